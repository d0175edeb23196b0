// Writes the seed corpus of track_record_fuzzer from the documented track
// record layout (the test builders, not the player's own writer):
//   track_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

using kestrane::test::Bytes;
using kestrane::test::RecordBuilder;

// The result covers the close as well as the write, because buffered bytes may reach the disk only
// in fclose.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's track classes (byte 0) and versions (byte 1).
enum Kind : std::uint8_t { kFloat, kBool, kInt, kVector2, kVector3, kRotation, kVertexData, kColor };
// The enumerators are written as byte 1 and index kVersions in TrackRecordFuzzer.cpp, so their
// order must follow that table.
enum Version : std::uint8_t { k1_0_812, k3_0_46, k4_5_0 };

// A default Track is a float track with three keys that store their own values; a seed names only
// what differs. Designated initialisers must keep declaration order, so moving a field can break
// the seed table.
struct Track {
  Kind kind = kFloat;
  float tension = 0.25f;
  std::vector<float> times{0.0f, 1.0f, 2.0f};
  std::int32_t sourceIndex = -1;
  std::int32_t count = -1;  // -1: the number of times
  std::int32_t points = 2;  // vertex data: points a key
  std::size_t truncate = 0;  // bytes cut off the end
};

Bytes seed(const Track& t) {
  RecordBuilder b;
  b.U8(t.kind).U8(k4_5_0);
  b.U8(0);  // ObjectBase: no name, no dynamic properties
  b.U8(2);  // storedKind
  b.F32(t.tension);
  // The count is written apart from the keys, so the two can disagree: count_too_big announces
  // 1000000 keys and three follow.
  b.I32(t.count >= 0 ? t.count : static_cast<std::int32_t>(t.times.size()));
  for (std::size_t k = 0; k < t.times.size(); ++k) {
    const auto v = static_cast<float>(k + 1);
    b.F32(t.times[k]).I32(t.sourceIndex);
    // The tangents come before the shared-value check below, so a float key holds them whether or
    // not it stores a value.
    if (t.kind == kFloat) b.F32(0.0f).F32(0.0f);  // tangents, recomputed on reading
    // A source index of zero or more replaces the value, and the key ends here. In shared_values
    // all three keys give index 2, so after its count that record holds only times and indexes.
    if (t.sourceIndex >= 0) continue;
    switch (t.kind) {
      case kFloat: b.F32(v); break;
      case kBool: b.U8(k % 2); break;
      case kInt: b.I32(static_cast<std::int32_t>(k) * 7 - 3); break;
      case kVector2: b.F32(v).F32(-v); break;
      case kVector3: b.F32(v).F32(0.5f * v).F32(-v); break;
      case kRotation: b.U8(1).F32(0.3f * v).F32(0.1f).F32(-0.2f * v); break;  // Euler form
      case kVertexData:
        b.I32(t.points);
        for (std::int32_t p = 0; p < t.points; ++p) b.F32(v).F32(static_cast<float>(p)).F32(0.0f);
        break;
      case kColor: b.F32(0.1f * v).F32(0.5f).F32(0.9f).F32(1.0f); break;
    }
  }
  Bytes bytes = b.Build();
  // truncate must not exceed the record size, since the unsigned subtraction would wrap. In
  // truncated_key a rotation value takes 1 + 3 * 4 = 13 bytes, so cutting 5 leaves the last key's
  // first byte, its first angle and three bytes of the second.
  bytes.resize(bytes.size() - t.truncate);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "track_record_fuzzer";
  std::filesystem::create_directories(dir);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Seed {
    const char* name;
    Track track;
  };
  const Seed seeds[] = {
      {"float", {}},
      {"bool", {.kind = kBool}},
      {"int", {.kind = kInt}},
      {"vector2", {.kind = kVector2}},
      {"vector3", {.kind = kVector3, .times = {0.0f, 0.5f, 1.5f, 4.0f}}},
      {"rotation", {.kind = kRotation, .tension = 1.0f, .times = {0.0f, 1.0f, 2.0f, 3.0f}}},
      {"vertex_data", {.kind = kVertexData}},
      {"vertex_data_many_points", {.kind = kVertexData, .times = {0.0f, 1.0f}, .points = 40}},
      {"color", {.kind = kColor}},
      {"one_key", {.kind = kVector3, .times = {3.0f}}},
      {"no_keys", {.times = {}}},
      {"tension_out_of_range", {.kind = kInt, .tension = 7.0f}},
      {"shared_values", {.kind = kVector3, .sourceIndex = 2}},
      {"unordered_times", {.times = {0.0f, 2.0f, 1.0f}}},
      {"nan_time", {.kind = kColor, .times = {0.0f, nan}}},
      {"count_too_big", {.kind = kBool, .count = 1000000}},
      {"negative_count", {.count = -4}},
      {"truncated_key", {.kind = kRotation, .truncate = 5}},
      {"points_too_many", {.kind = kVertexData, .times = {0.0f}, .points = 0x10000000, .truncate = 0}},
  };
  for (const Seed& s : seeds) {
    Track track = s.track;
    // A point count far beyond the bytes: the record stops after the count.
    if (track.points > 1000) {
      // seed() would write 12 bytes for each of 0x10000000 points, about 3.2 GB, so this record is
      // put together by hand. Its fields repeat the order in seed() and must change with it.
      RecordBuilder b;
      b.U8(kVertexData).U8(k4_5_0).U8(0).U8(2).F32(0.25f).I32(1).F32(0.0f).I32(-1).I32(track.points);
      if (!writeFile(dir / s.name, b.Build())) return 1;
      continue;
    }
    if (!writeFile(dir / s.name, seed(track))) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
