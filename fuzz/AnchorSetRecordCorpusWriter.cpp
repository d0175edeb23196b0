// Writes the seed corpus of anchor_set_record_fuzzer from the documented
// record layout (the test builder, not the player's own writer):
//   anchor_set_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/AnchorSetBuilder.h"

#include <cstdio>
#include <filesystem>

namespace {

using kestrane::test::AnchorEntryPlan;
using kestrane::test::AnchorSetPlan;
using kestrane::test::Bytes;

// Creates or truncates the file. fclose stands left of the && so that the handle is closed even
// after a short write, and an error on flushing the last buffer at close counts as a failure too.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 0).
enum Version : std::uint8_t { k3_0_36, k3_0_37, k3_0_39, k3_0_40, k3_0_46, k4_5_0 };
// Indexed by Version, so both lists must keep the same order. 4.5.0 takes build 46 as well: its
// seed has the same body as the 3.0.46 one and differs only in byte 0.
constexpr int kBuilds[] = {36, 37, 39, 40, 46, 46};

AnchorEntryPlan entry(std::uint8_t flags, std::uint8_t nature, std::vector<std::uint8_t> parameters) {
  AnchorEntryPlan e;
  e.flags = flags;
  e.nature = nature;
  e.parameters = std::move(parameters);
  e.snapTypes = "Shelf";
  return e;
}

// Takes the plan by value, because setting the build must not change the plan that several seeds
// share. The result is the version byte followed by the body.
Bytes seed(Version version, AnchorSetPlan plan) {
  plan.build = kBuilds[version];
  Bytes bytes{static_cast<std::uint8_t>(version)};
  const Bytes body = kestrane::test::anchorSetBody(plan);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "anchor_set_record_fuzzer";
  std::filesystem::create_directories(dir);
  AnchorSetPlan every;
  every.snapTypes = "Shelf Box";
  every.translationModes = "Free X-Axis 14";
  every.rotationModes = "Tilt or Turn";
  // Even natures get flags 1 and become targets, odd ones get flags 4 and become sources, six of
  // each. Natures 1 and 7 keep an empty parameter list.
  for (std::uint8_t nature = 1; nature <= 12; ++nature) {
    std::vector<std::uint8_t> parameters;
    if (nature == 2 || nature == 3 || nature == 6 || nature == 8 || nature == 12) parameters = {4};
    if (nature == 4 || nature == 9 || nature == 11) parameters = {2, 0};
    if (nature == 5 || nature == 10) parameters = {0, 4};
    AnchorEntryPlan e = entry(nature % 2 == 0 ? 1 : 4, nature, parameters);
    if (nature == 7) e.pose[1] = 1.0f;
    if ((e.flags & 1) != 0) {
      every.targets.push_back(e);
    } else {
      every.sources.push_back(e);
    }
  }
  AnchorSetPlan holes;
  holes.sources = {entry(0, 1, {}), entry(0, 9, {1, 2})};
  holes.targets = {entry(1, 12, {0})};
  holes.defaultMap = false;
  // Five slots for three entries: 0, 1 and 2 each appear once, out of order, and the two other
  // slots hold -1.
  holes.map = {2, -1, 0, -1, 1};
  AnchorSetPlan empty;
  struct Seed {
    const char* name;
    Version version;
    const AnchorSetPlan* plan;
  };
  // The seeds hold pointers to the plans above, which must outlive the loop below.
  const Seed seeds[] = {
      {"every_nature_3_0_46", k3_0_46, &every}, {"every_nature_4_5_0", k4_5_0, &every},
      {"every_nature_3_0_36", k3_0_36, &every}, {"every_nature_3_0_37", k3_0_37, &every},
      {"every_nature_3_0_39", k3_0_39, &every}, {"every_nature_3_0_40", k3_0_40, &every},
      {"free_numbers", k3_0_46, &holes},        {"empty", k3_0_46, &empty},
  };
  for (const Seed& s : seeds) {
    if (!writeFile(dir / s.name, seed(s.version, *s.plan))) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
