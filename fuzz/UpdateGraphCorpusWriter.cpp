// Writes the seed corpus of update_graph_fuzzer from the documented layout of
// the stored update graph (the test builders, not the player's own writer):
//   update_graph_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kestrane::test::AppendBytes;
using kestrane::test::AppendU16;
using kestrane::test::AppendU32;
using kestrane::test::AppendU8;
using kestrane::test::Bytes;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

struct StoredNode {
  std::uint32_t ref;
  std::uint8_t flags;  // linked, coupled, sub-step, active, every step (bit 0 first)
  std::vector<std::uint16_t> weak;
  std::vector<std::uint16_t> strong;
  bool resolves = true;  // the fuzzer's table knows the reference
};

// The length, the present byte and the graph (16-bit indexes).
Bytes storedGraph(const std::vector<StoredNode>& nodes, const std::vector<std::uint16_t>& order,
                  std::uint32_t couplingFlags) {
  Bytes body;
  AppendU8(&body, 1);
  AppendU32(&body, static_cast<std::uint32_t>(nodes.size()));
  for (const StoredNode& node : nodes) {
    AppendU32(&body, node.ref);
    AppendU8(&body, node.flags);
    AppendU32(&body, 0);
  }
  AppendU32(&body, static_cast<std::uint32_t>(order.size()));
  for (std::uint16_t index : order) AppendU16(&body, index);
  // Edges only for the nodes that were made.
  std::uint32_t made = 0;
  for (const StoredNode& node : nodes) made += node.resolves ? 1 : 0;
  AppendU32(&body, made);
  for (const StoredNode& node : nodes) {
    if (!node.resolves) continue;
    AppendU16(&body, static_cast<std::uint16_t>(node.weak.size()));
    AppendU16(&body, static_cast<std::uint16_t>(node.strong.size()));
    for (std::uint16_t index : node.weak) AppendU16(&body, index);
    for (std::uint16_t index : node.strong) AppendU16(&body, index);
  }
  AppendU32(&body, couplingFlags);
  Bytes bytes;
  AppendU32(&bytes, static_cast<std::uint32_t>(body.size()));
  AppendBytes(&bytes, body);
  return bytes;
}

constexpr std::uint8_t kLinked = 1u << 0;
constexpr std::uint8_t kSubStep = 1u << 2;
constexpr std::uint8_t kActive = 1u << 3;
constexpr std::uint8_t kEveryStep = 1u << 4;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "update_graph_fuzzer";
  std::filesystem::create_directories(dir);

  const std::uint8_t live = kLinked | kActive;
  std::vector<StoredNode> chain;
  std::vector<std::uint16_t> chainOrder;
  for (std::uint16_t i = 0; i < 8; ++i) {
    StoredNode node{0x100u + i, live, {}, {}};
    if (i + 1 < 8) node.strong.push_back(static_cast<std::uint16_t>(i + 1));
    if (i + 2 < 8) node.weak.push_back(static_cast<std::uint16_t>(i + 2));
    chain.push_back(node);
    chainOrder.push_back(i);
  }
  std::vector<StoredNode> cycle = {
      {0x100, live, {}, {1}},
      {0x101, live | kSubStep, {}, {2}},
      {0x102, live | kEveryStep, {0}, {0}},
  };
  // A node whose reference resolves to nothing, and that nothing names.
  std::vector<StoredNode> unresolved = {
      {0x100, live, {}, {}},
      {0x1FF, live, {}, {}, false},
      {0x102, live, {}, {0}},
  };
  std::vector<StoredNode> inactive = {
      {0x103, 0, {}, {}},
      {0x104, kActive, {}, {0}},
  };

  struct Seed {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"chain_of_eight", storedGraph(chain, chainOrder, 0)},
      {"cycle_of_three", storedGraph(cycle, {2, 0, 1}, 3)},
      {"partial_order", storedGraph(inactive, {1}, 1)},
      {"unresolved_node", storedGraph(unresolved, {2, 0}, 0)},
      {"empty_graph", storedGraph({}, {}, 0)},
      {"not_present", Bytes{1, 0, 0, 0, 0}},
  };
  for (const Seed& s : seeds) {
    if (!writeFile(dir / s.name, s.bytes)) return 1;
  }
  return 0;
}
