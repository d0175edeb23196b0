// Writes the seed corpus of merge_block_fuzzer, byte by byte from the
// documented layouts (not with the player's own writer):
//   merge_block_corpus_writer <fuzz/corpus/merge_block_fuzzer directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using kestrane::test::BuildUniverseBlock;
using kestrane::test::Bytes;
using kestrane::test::UniverseBlockPlan;

// The file is closed before the write's result is looked at, so a short write doesn't leak the
// handle. The close counts too, since buffered bytes may only reach the disk then.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 1).
struct Version {
  // Row in the fuzzer's own version table, which is longer than this one: 7 selects 3.0.4 there.
  // The index and the numbers beside it must name the same version, or the block is read by other
  // rules than it was built with.
  std::uint8_t index;
  std::int16_t major, minor, build;
};
constexpr Version kVersions[] = {{1, 1, 0, 835}, {2, 1, 5, 109}, {3, 1, 5, 110},
                                 {7, 3, 0, 4},   {8, 3, 0, 38},  {11, 4, 5, 0}};

// The fuzzer computes the mode as 1 + byte 0 % 4, so mode 1 is stored as 0 and mode 4 as 3.
Bytes withHead(std::uint8_t mode, std::uint8_t version, const Bytes& block) {
  Bytes out = {static_cast<std::uint8_t>(mode - 1), version};
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  bool ok = true;
  const auto put = [&](const std::string& name, const Bytes& bytes) {
    // The write stands left of && so that later seeds are still written after one has failed.
    ok = writeFile(dir / name, bytes) && ok;
  };

  for (std::uint8_t mode = 1; mode <= 4; ++mode) {
    for (const Version& v : kVersions) {
      UniverseBlockPlan plan;
      plan.major = v.major;
      plan.minor = v.minor;
      plan.build = v.build;
      plan.childGroups = 2;
      plan.nodes = {true, false};
      const std::string suffix = std::to_string(v.major) + "_" + std::to_string(v.minor) + "_" +
                                 std::to_string(v.build);
      put("mode" + std::to_string(mode) + "_" + suffix,
          withHead(mode, v.index, BuildUniverseBlock(plan)));
    }
    UniverseBlockPlan selfHolding;
    selfHolding.childGroups = 1;
    selfHolding.rootHoldsItself = true;
    // Row 3 makes the fuzzer read this block as 1.5.110, while the plan keeps its default version.
    put("mode" + std::to_string(mode) + "_self_holding",
        withHead(mode, 3, BuildUniverseBlock(selfHolding)));
  }
  return ok ? 0 : 1;
}
