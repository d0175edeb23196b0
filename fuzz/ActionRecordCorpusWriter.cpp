// Writes the seed corpus of action_record_fuzzer from the documented record
// layout (the test builders, not the player's own writer):
//   action_record_corpus_writer <fuzz/corpus directory>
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
  // Closing comes first in the test so that the file is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only then.
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 0, bit 7 for stream mode 1) and classes
// (byte 1).
enum Version { k1_0_808, k1_0_809, k1_0_815, k1_0_816, k1_0_831, k1_0_836, k1_0_838, k3_0_27, k4_5_0 };
// Combined with a version index: k1_0_838 is 6, so the byte becomes 0x86. The fuzzer masks off bit
// 7 to get 6 back and sets stream format 1.
constexpr std::uint8_t kModeOne = 0x80;
// The order must match the cases of the fuzzer's makeAction, which receives this value as a
// number.
enum Kind { kSet, kAnimate, kKeyframe, kComposite, kSwapGeometry, kSwapMaterial, kSound, kText };
// The fuzzer world's reference indexes.
enum Ref : std::int32_t { kTransform, kMesh, kGeometry, kMaterial, kSoundData, kAnimator, kPlain };

constexpr std::int32_t kFloatType = 2;
constexpr std::int32_t kVector3Type = 15;

// The fuzzer strips these two lead bytes and reads the rest as the record, so the text seed starts
// with 8 and 7.
Bytes seed(std::uint8_t version, Kind kind, const RecordBuilder& rest) {
  RecordBuilder b;
  b.U8(version).U8(static_cast<std::uint8_t>(kind)).Raw(rest.Build());
  return b.Build();
}

// The object body of a stream from 1.5.123 on: no name, no properties.
RecordBuilder body() {
  RecordBuilder b;
  b.U8(0x00);
  return b;
}

// A typed value is its type number followed by its data, here 16 bytes in all.
void vector3(RecordBuilder* b, float x, float y, float z) { b->I32(kVector3Type).F32(x).F32(y).F32(z); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "action_record_fuzzer";
  std::filesystem::create_directories(dir);

  RecordBuilder set = body();
  vector3(&set, 1, 2, 3);
  vector3(&set, 0, 0, 0);
  // References are positions in the fuzzer world's object list. One that is out of range or names
  // an object of the wrong class makes the read fail.
  set.I32(0).I32(kTransform).I32(20002000).I32(0);
  RecordBuilder setSaved = body();
  // Layout and version byte belong together: this record is paired with 1.0.838 in mode 1 in the
  // table below. Changing only one of them would make the reader take fields from the wrong
  // places.
  setSaved.I32(kFloatType).F32(1.0f).I32(0).I32(0).U8(1).I32(kFloatType).F32(0.5f);
  setSaved.I32(kTransform).I32(20002001).I32(0);
  RecordBuilder setOld = body();
  setOld.I32(kFloatType).F32(1.0f).I32(0).U8(1).I32(7).I32(kTransform).I32(20002001).I32(0);

  RecordBuilder animate = body();
  animate.U8(1);
  vector3(&animate, 1, 0, 0);
  animate.F32(2.0f).U8(1).I32(kTransform).I32(20002000).I32(0).U8(1).I32(kAnimator);
  RecordBuilder animateOld = body();
  animateOld.U8(0).I32(kFloatType).F32(3.0f).I32(kTransform).I32(20002001).I32(0);

  RecordBuilder keyframe = body();
  keyframe.I32(kAnimator);
  RecordBuilder keyframeSaved = body();
  keyframeSaved.U8(1);
  vector3(&keyframeSaved, 1, 1, 1);
  keyframeSaved.I32(kAnimator);

  RecordBuilder composite = body();
  // The last number is the entry count and must equal the rounds of the loop below.
  composite.U8(4).I32(7).I32(2);
  for (int i = 0; i < 2; ++i) {
    composite.U8(1).U8(1).U8(1).U8(2).I32(0).I32(100000).F32(i * 0.5f).F32(0.0f).I32(kPlain);
  }
  RecordBuilder compositeHuge = body();
  // The count is the largest signed 32-bit value and no entry follows, so the record promises far
  // more than it holds.
  compositeHuge.U8(2).I32(-1).I32(0x7fffffff);

  RecordBuilder swapGeometry;
  // The swap records start directly with their references, without the leading byte that body()
  // gives the others.
  swapGeometry.I32(kMesh).I32(kGeometry).U8(1).I32(kGeometry).I32(-1).I32(0);
  RecordBuilder swapMaterial;
  swapMaterial.I32(kMesh).I32(kMaterial).U8(0).U8(1).I32(kMaterial).I32(-1).I32(0);

  RecordBuilder sound = body();
  sound.U8(1).F32(1.5f).F32(-2.0f).I32(kSoundData);
  RecordBuilder soundOld = body();
  soundOld.U8(0).I32(kSoundData);

  RecordBuilder text = body();
  text.Text("Label");
  for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.88f, 1.0f}) text.F32(f);
  text.I32(kMesh);

  // The name becomes the seed's file name, so renaming an entry leaves the old file in the corpus
  // directory.
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"set_property", seed(k4_5_0, kSet, set)},
      {"set_property_saved", seed(k1_0_838 | kModeOne, kSet, setSaved)},
      {"set_property_old", seed(k1_0_836, kSet, setOld)},
      {"animate_property", seed(k3_0_27, kAnimate, animate)},
      {"animate_property_old", seed(k1_0_808, kAnimate, animateOld)},
      {"keyframe", seed(k1_0_831, kKeyframe, keyframe)},
      {"keyframe_saved", seed(k4_5_0 | kModeOne, kKeyframe, keyframeSaved)},
      {"composite", seed(k4_5_0, kComposite, composite)},
      {"composite_huge_count", seed(k4_5_0, kComposite, compositeHuge)},
      {"swap_geometry", seed(k1_0_838 | kModeOne, kSwapGeometry, swapGeometry)},
      {"swap_material", seed(k1_0_838 | kModeOne, kSwapMaterial, swapMaterial)},
      {"sound", seed(k1_0_816, kSound, sound)},
      {"sound_old", seed(k1_0_815, kSound, soundOld)},
      {"text", seed(k4_5_0, kText, text)},
  };
  for (const auto& entry : seeds) {
    // The first failure ends the run with 1; seeds written before it stay on disk.
    if (!writeFile(dir / entry.name, entry.bytes)) {
      std::fprintf(stderr, "cannot write %s\n", entry.name);
      return 1;
    }
  }
  return 0;
}
