// Writes the seed corpus of universe_block_fuzzer, byte by byte from the
// documented layouts (not with the player's own writer):
//   universe_block_corpus_writer <fuzz/corpus/universe_block_fuzzer directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using kestrane::test::AppendFaceBlock;
using kestrane::test::AppendVertexData;
using kestrane::test::BuildUniverseBlock;
using kestrane::test::Bytes;
using kestrane::test::GroupObjectRef;
using kestrane::test::MakeCubeShapeBody;
using kestrane::test::RecordBuilder;
using kestrane::test::UniverseBlockPlan;

// Succeeds only if the whole buffer was written and the close succeeded. The close stands first in
// the return so that it also runs after a short write, and because buffered bytes may fail only
// then.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's readers (byte 0) and its version table (byte 1).
constexpr std::uint8_t kUniverseBlock = 0;
constexpr std::uint8_t kObjectData = 1;
constexpr std::uint8_t kClockRecord = 2;
// The index must be the row of the same version in the fuzzer's own table, since only the index
// goes into the seed; 3.0.43, for example, is row 10 there.
struct Version {
  std::uint8_t index;
  std::int16_t major, minor, build;
};
constexpr Version kVersions[] = {{0, 1, 0, 811},  {2, 1, 5, 109}, {3, 1, 5, 110},
                                 {7, 3, 0, 3},    {8, 3, 0, 4},   {10, 3, 0, 43},
                                 {11, 3, 0, 54},  {12, 4, 5, 0}};
constexpr Version k1_5_115 = {4, 1, 5, 115};
constexpr Version k4_5_0 = {12, 4, 5, 0};

// Puts the three bytes the fuzzer strips before reading in front of the block: {1, 12, 3} selects
// the object-data reader, version 4.5.0 and download mode 3.
Bytes withHead(std::uint8_t reader, std::uint8_t version, std::uint8_t option, const Bytes& block) {
  Bytes out = {reader, version, option};
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// The part-2 record of a shape: the cube's vertex data and faces.
Bytes shapePart() {
  kestrane::test::ShapeBodyPlan cube = MakeCubeShapeBody();
  cube.vertices.sevenBits = false;
  RecordBuilder b;
  b.Record(20210);
  AppendVertexData(&b, cube.vertices);
  b.U8(0).U8(0);  // colour binding, texture-coordinate mode
  AppendFaceBlock(&b, cube.faces);
  b.End();
  return b.Build();
}

// Builds an entry count of 3, then the entries. The flag must suit the version in the seed's head:
// the callers ask for lengths with 4.5.0 and leave them out with 1.5.115.
Bytes dataBlock(bool lengths) {
  const Bytes part = shapePart();
  const Bytes declined = RecordBuilder().Record(20218).End().Build();
  RecordBuilder b;
  b.U32(3);
  const auto entry = [&](std::uint32_t ref, const Bytes& record) {
    b.U32(ref);
    // The length covers the record alone, not the reference or the length field itself.
    if (lengths) b.U32(static_cast<std::uint32_t>(record.size()));
    b.Raw(record);
  };
  entry(GroupObjectRef(0, 3, 1), part);
  entry(GroupObjectRef(0, 3, 0), declined);
  // The fuzzer's small world adds only four resources, so index 9 lies past the last of them.
  entry(GroupObjectRef(0, 3, 9), part);
  return b.Build();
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
    // The write comes before the old flag, so one failed file doesn't stop the later ones from
    // being written, yet still makes the exit code 1.
    ok = writeFile(dir / name, bytes) && ok;
  };

  for (const Version& v : kVersions) {
    UniverseBlockPlan plan;
    plan.major = v.major;
    plan.minor = v.minor;
    plan.build = v.build;
    plan.childGroups = 2;
    plan.nodes = {true, false};
    const std::string suffix =
        std::to_string(v.major) + "_" + std::to_string(v.minor) + "_" + std::to_string(v.build);
    put("world_" + suffix, withHead(kUniverseBlock, v.index, 0, BuildUniverseBlock(plan)));
  }
  UniverseBlockPlan selfHolding;
  selfHolding.childGroups = 1;
  selfHolding.rootHoldsItself = true;
  // Head index 3 has the fuzzer read this as 1.5.110, while the plan keeps its default version.
  put("world_self_holding", withHead(kUniverseBlock, 3, 0, BuildUniverseBlock(selfHolding)));
  UniverseBlockPlan badIndex;
  badIndex.currentIndex = 1;
  put("world_bad_current_index", withHead(kUniverseBlock, 3, 0, BuildUniverseBlock(badIndex)));

  // Modes 0 to 4 pass unchanged through the fuzzer's modulo 5 and leave the option's top bit
  // clear, so the loader is always called with 2 + 0.
  for (std::uint8_t mode = 0; mode < 5; ++mode) {
    put("data_mode" + std::to_string(mode) + "_lengths",
        withHead(kObjectData, k4_5_0.index, mode, dataBlock(true)));
    put("data_mode" + std::to_string(mode) + "_plain",
        withHead(kObjectData, k1_5_115.index, mode, dataBlock(false)));
  }

  RecordBuilder clock;
  clock.Record(100, true).U8(1).Text("Clock").U8(0);
  clock.F32(3.0f).F32(1.0f).U8(1).U8(0).U8(1).F32(1.0f).F32(90.0f).End();
  // Both clock seeds hold the same record; only bit 0 of the option differs, which the fuzzer
  // passes on as the keep-time flag.
  put("clock_record", withHead(kClockRecord, k4_5_0.index, 0, clock.Build()));
  put("clock_record_merge", withHead(kClockRecord, k4_5_0.index, 1, clock.Build()));
  return ok ? 0 : 1;
}
