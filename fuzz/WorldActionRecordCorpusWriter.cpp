// Writes the seed corpus of world_action_record_fuzzer from the documented
// record layout (the test builders, not the player's own writer):
//   world_action_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using kestrane::test::Bytes;
using kestrane::test::RecordBuilder;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes before the test of ok, so a short write does not leak the handle, and an error
  // while flushing makes the seed fail as well.
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 0; bit 7 for stream format 1) and
// action classes (byte 1).
enum Version : std::uint8_t { k1_0_826, k1_0_827, k1_0_838, k1_5_109, k1_5_115, k1_5_120, k3_0_10,
                              // The values are positions in the fuzzer's kVersions, so both lists
                              // must keep the same order. It must also run from old to new,
                              // because tween compares with >=.
                              k3_0_11, k3_0_26, k3_0_27, k3_0_50 };
// Combined with a version by OR: k3_0_50 | kFormat1 is 10 | 0x80 = 0x8A, and masking with 0x7f
// gives 10 back.
constexpr std::uint8_t kFormat1 = 0x80;
// The order matches the cases of the fuzzer's makeAction, where kTween (7) is reached through the
// default case.
enum Kind : std::uint8_t { kCamera, kSeek, kLoad, kRun, kLink, kRoute, kCommand, kTween };
// The fuzzer world's references.
enum Ref : std::int32_t { rCamera = 0, rExpression = 1, rTransform = 2, rAnimator = 3, rPlain = 4, rOther = 5 };

// These two bytes are taken off by the fuzzer before the action reads, so what the callers append
// is the record proper.
RecordBuilder start(std::uint8_t version, Kind kind) {
  RecordBuilder b;
  b.U8(version).U8(kind);
  return b;
}

// The object body without name or dynamic properties.
RecordBuilder& body(RecordBuilder& b) { return b.U8(0); }

Bytes camera(std::uint8_t version, bool saved) {
  RecordBuilder b = start(version, kCamera);
  b.I32(rCamera);
  // The saved-state byte exists only in format 1. With any other version byte, the saved argument
  // has no effect.
  if ((version & kFormat1) != 0) {
    b.U8(saved ? 1 : 0);
    if (saved) b.I32(rCamera).I32(-1).I32(0);
  }
  return b.Build();
}

Bytes seek(float t) {
  RecordBuilder b = start(k3_0_50, kSeek);
  body(b).F32(t);
  return b.Build();
}

Bytes load(std::uint8_t version, const std::string& url, std::uint8_t mode, bool immediateByte) {
  RecordBuilder b = start(version, kLoad);
  body(b).Text(url).U8(mode);
  if (immediateByte) b.U8(0);
  // The three link values follow mode 4, and at 1.5.115 also mode 3, so load_old_numbering carries
  // them and load_merge does not. The comparison uses the whole version byte, so it matches only
  // when kFormat1 is not set.
  if (mode == 4 || (version == k1_5_115 && mode == 3)) b.I32(rPlain).I32(-1).I32(0);
  return b.Build();
}

Bytes link(const std::string& text, std::uint8_t flags) {
  RecordBuilder b = start(k3_0_50, kLink);
  body(b).Text(text).U8(flags);
  return b.Build();
}

// Starts directly with the references, without the byte that body() adds. The fuzzer's world
// refuses a reference whose object is not of the expected class, which route_wrong_kind tries by
// passing rPlain as the expression.
Bytes route(std::int32_t expression, std::int32_t target, std::uint8_t unit) {
  RecordBuilder b = start(k3_0_50, kRoute);
  b.I32(expression).I32(target).I32(50010000).I32(0).U8(unit);
  return b.Build();
}

Bytes tween(std::uint8_t version, std::int32_t part, bool animator) {
  RecordBuilder b = start(version, kTween);
  body(b);
  // The oldest layout has ten fixed floats and the transform reference, 47 bytes with the header
  // and body byte. It returns early, so part and animator are ignored here.
  if ((version & 0x7f) == k1_0_826) {
    b.F32(1).F32(2).F32(3).F32(1).F32(0).F32(0).F32(0).F32(2).F32(2).F32(2).I32(rTransform);
    return b.Build();
  }
  b.I32(part);
  // The blocks follow the part code in this fixed order. A code of -2 writes all three, 12 + 13 +
  // 12 = 37 bytes, while tween_other_part, with 7, writes none and goes straight on to the next
  // float.
  if (part == 20002000 || part == -2) b.F32(1).F32(0).F32(0);
  if (part == 20002004 || part == -2) b.U8(1).F32(0.1f).F32(0.2f).F32(0.3f);  // Euler angles
  if (part == 20002005 || part == -2) b.F32(2).F32(2).F32(2);
  b.F32(1.5f);
  // Position 9 and later have this extra byte. tween_orientation_3_0_26 is at position 8 and goes
  // without it.
  if ((version & 0x7f) >= k3_0_27) b.U8(3);
  b.U8(1);
  // The saved state is written in full whatever the part is: two bytes and ten floats, 42 bytes.
  // Its second block has kind byte 2 with four floats, where kind 1 above has three.
  if ((version & kFormat1) != 0) b.U8(1).F32(0).F32(0).F32(0).U8(2).F32(1).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
  // The links come last, after the whole body. The byte after the transform tells whether an
  // animator reference follows, so it must agree with the next condition.
  b.I32(rTransform).U8(animator ? 1 : 0);
  if (animator) b.I32(rAnimator);
  return b.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "world_action_record_fuzzer";
  // Creates missing parent directories as well, and throws if it cannot, so writeFile never runs
  // without its directory.
  std::filesystem::create_directories(dir);
  struct Seed {
    const char* name;
    Bytes bytes;
  };
  const Seed seeds[] = {
      {"camera", camera(k3_0_50, false)},
      {"camera_saved_mode_1", camera(k3_0_50 | kFormat1, true)},
      {"camera_1_0_837_mode_1", camera(k1_0_827 | kFormat1, false)},
      {"seek", seek(12.34f)},
      {"seek_nan", seek(__builtin_nanf(""))},
      {"load_merge", load(k3_0_50, "part2.kvs", 1, true)},
      {"load_for_listener", load(k3_0_50, "part2.kvs", 4, true)},
      {"load_mode_6", load(k3_0_50, "x.kvs", 6, true)},
      {"load_old_numbering", load(k1_5_115, "x.kvs", 3, false)},
      {"load_3_0_10", load(k3_0_10, "javascript:alert(1)", 0, false)},
      {"run", start(k3_0_50, kRun).U8(0).Build()},
      {"link_script", link("started()", 2)},
      {"link_blank", link("https://site.example/help", 1)},
      {"link_empty", link("", 0)},
      {"route", route(rExpression, rPlain, 3)},
      {"route_unit_too_large", route(rExpression, rPlain, 200)},
      {"route_wrong_kind", route(rPlain, rPlain, 0)},
      {"command", start(k3_0_50, kCommand).I32(rPlain).Build()},
      {"tween_position", tween(k3_0_50, 20002000, true)},
      {"tween_all_mode_1", tween(k3_0_50 | kFormat1, -2, false)},
      {"tween_orientation_3_0_26", tween(k3_0_26, 20002004, true)},
      {"tween_1_0_826", tween(k1_0_826, -2, false)},
      {"tween_other_part", tween(k3_0_50, 7, true)},
  };
  for (const Seed& s : seeds) {
    // Stops at the first seed that cannot be written and names it. Files left from earlier runs
    // under other names are not removed.
    if (!writeFile(dir / s.name, s.bytes)) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
