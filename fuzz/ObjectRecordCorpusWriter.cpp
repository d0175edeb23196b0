// Writes the seed corpus of object_record_fuzzer, byte by byte from the record
// layout (not with the player's own writer):
//   object_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using kestrane::test::Bytes;
using kestrane::test::RecordBuilder;

// An empty byte list counts as success and leaves an empty file. Closing comes first in the final
// test, so the handle is released after a short write as well.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 0) and mode bits (byte 1).
enum Version { k1_0_835, k1_0_836, k1_5_122, k1_5_123, k3_0_4, k4_5_0 };
// The fuzzer takes bit 0 as the format, bits 1 and 2 as the pass and bit 3 as the record lengths.
// Bodies and links together give 2 | 4 = 6, which it shifts down to pass 3.
constexpr std::uint8_t kFormat1 = 1;
constexpr std::uint8_t kBodies = 1 << 1;
constexpr std::uint8_t kLinks = 2 << 1;
constexpr std::uint8_t kLengths = 1 << 3;

// Objects of the fuzzer's universe, by reference.
constexpr std::int32_t kTarget = 0;
// References are positions in the fuzzer's object list, so these values depend on the order in
// which it lists its objects; a reference outside the list fails the read.
constexpr std::int32_t kParticles = 1;
constexpr std::int32_t kTransform = 2;
constexpr std::int32_t kNone = -1;
constexpr std::int32_t kFloatList = 70002000;
constexpr std::int32_t kText = 70002001;
constexpr std::uint16_t kTag = 7020;

// The defaults describe a complete 4.5.0 record in format 2, and a seed names just the fields it
// changes. Designated initializers must follow the declaration order, so moving a field can break
// the seed table.
struct Record {
  int version = k4_5_0;
  std::uint8_t mode = kBodies | kLinks;
  bool packed = true;           // name and dynamic-properties bools in one byte
  bool dynamic = true;
  bool names = false;           // format 1: names in the custom list
  // Written as it stands, whatever the number of entries that follow. The list below holds four,
  // so 0x7FFFFFFF claims far more than the record contains.
  std::int32_t count = 4;       // custom entries claimed
  std::int32_t linkTarget = kTarget;
  std::int32_t linkId = kFloatList;
  // The target's list has three floats, so 1 and the reference's 2 are valid elements, whereas
  // 1000 and -7 are not.
  std::int32_t linkIndex = 1;
  std::int32_t referenceTarget = kTarget;
  std::int32_t referenceIndex = 2;
};

// Emits the two selector bytes, then the record in reading order: tag, flags, body, links. The tag
// has to equal the fuzzer node's begin tag, 7020, or the record is refused before its body is
// read.
Bytes build(const Record& r) {
  RecordBuilder b;
  b.U8(static_cast<std::uint8_t>(r.version)).U8(r.mode);
  const bool format1 = (r.mode & kFormat1) != 0;
  b.Record(kTag, (r.mode & kLengths) != 0);
  b.U8(0x02);              // part flags: the main record
  if (format1) b.U8(1);    // load class
  if ((r.mode & kBodies) != 0) {
    // In the packed form bit 0 stands for the name and bit 1 for the dynamic properties, so 0x03
    // announces both. The unpacked form announces the name alone, and no custom list may follow
    // it.
    if (r.packed) {
      b.U8(r.dynamic ? 0x03 : 0x01);
    } else {
      b.U8(0x01);
    }
    b.Text("Node");
    if (format1) b.U8(1);  // format-1 body byte
    if (r.packed && r.dynamic) {
      b.I32(r.count);
      // Format 1 has a name field in each entry, which stays present as an empty text when names
      // are off; format 2 has no such field.
      auto name = [&](const char* text) {
        if (format1) b.Text(r.names ? text : "");
      };
      b.I32(10500000);
      name("Door width");
      b.U32(2).F32(0.75f);
      b.I32(10500001);
      name("Label");
      b.U32(22).Text("front door");
      b.I32(10600000);
      name("Offset");
      b.U32(15).F32(1).F32(2).F32(3);
      b.I32(10600001);  // outside the range: read and dropped
      name("Outline");
      // The 2 counts points of three floats, so six floats follow.
      b.U32(23).I32(2).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
    }
    b.U8(0x02);  // scene node: node flag
  }
  if ((r.mode & kLinks) != 0) {
    // The order matches the fuzzer node's link reading: first link, second link, property
    // reference. Each link is target, property id and element index.
    b.I32(r.linkTarget).I32(r.linkId).I32(r.linkIndex);
    // A link without a target still takes up its three fields, with -1 as the reference.
    b.I32(kNone).I32(kText).I32(0);
    b.Text("Target.Floats").U8(2);
    b.I32(r.referenceTarget).I32(kFloatList).I32(r.referenceIndex);
  }
  b.End();
  return b.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "object_record_fuzzer";
  std::filesystem::create_directories(dir);

  struct Seed {
    const char* name;
    Record record;
  };
  const Seed seeds[] = {
      {"format2_both_passes", Record{}},
      {"format2_record_length", Record{.mode = kBodies | kLinks | kLengths}},
      {"format2_bodies", Record{.mode = kBodies}},
      {"format2_links", Record{.mode = kLinks}},
      {"format1_names", Record{.mode = kFormat1 | kBodies | kLinks, .names = true}},
      {"version_1_5_122_single_name_bool", Record{.version = k1_5_122, .packed = false}},
      {"version_1_0_835_particle_active",
       Record{.version = k1_0_835, .packed = false, .linkTarget = kParticles, .linkId = 40000001, .linkIndex = 0}},
      {"version_1_0_836_particle_active",
       Record{.version = k1_0_836, .packed = false, .linkTarget = kParticles, .linkId = 40000001, .linkIndex = 0}},
      {"element_index_out_of_range", Record{.linkIndex = 1000, .referenceIndex = -7}},
      {"transform_reference", Record{.referenceTarget = kTransform}},
      {"custom_count_too_large", Record{.count = 0x7FFFFFFF}},
      {"no_dynamic_properties", Record{.version = k3_0_4, .dynamic = false}},
  };
  for (const Seed& seed : seeds) {
    // Stops at the first failure; seeds written before it stay in the directory.
    if (!writeFile(dir / seed.name, build(seed.record))) return 1;
  }
  return 0;
}
