// Writes the seed corpus of group_record_fuzzer from the documented record
// layout (the test builders, not the player's own writer):
//   group_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>

namespace {

using kestrane::test::Bytes;
using kestrane::test::RecordBuilder;

// Writes the bytes as they are, since seed() has already put the version and reader selectors in
// front.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 0) and readers (byte 1).
enum Version { k1_5_123, k3_0_14, k3_0_46, k3_0_47, k3_0_51, k3_0_53, k3_0_54, k4_5_0 };
// Indexed by Version, whose order must match the fuzzer's kVersions. Each number is major *
// 1000000 + minor * 1000 + build, so 3.0.47 becomes 3000047 and versions compare as plain
// integers.
constexpr long kVersionNumbers[] = {1005123, 3000014, 3000046, 3000047, 3000051, 3000053, 3000054, 4005000};
enum Reader { kSettings = 0, kExclusiveLinks = 1, kSharedLinks = 2, kTriggerActionGroup = 3, kSelectable = 4,
              kContents = 5 };

// The fuzzer world's reference indexes.
enum Ref : std::int32_t {
  // The values are positions in the objects list of the fuzzer's World, so a change of order there
  // must be repeated here. References there are checked for range and class.
  kTransform = 0, kComponent = 1, kSpareComponent = 2, kLeaf = 3, kLeaf2 = 4, kLeaf3 = 5, kGroupTop = 6,
  kGroupMiddle = 7, kGroupBottom = 8, kSettingsGroup = 9, kTrigger = 10, kTrigger2 = 11, kAction = 12,
  kAction2 = 13, kAction3 = 14, kAction4 = 15, kSelection = 16, kMaterial = 17,
};

// The fuzzer reduces byte 0 modulo 8 and byte 1 modulo 6. The enum values lie below those limits,
// so each one selects itself.
Bytes seed(Version version, Reader reader, const RecordBuilder& body) {
  RecordBuilder b;
  b.U8(static_cast<std::uint8_t>(version)).U8(static_cast<std::uint8_t>(reader)).Raw(body.Build());
  return b.Build();
}

// The visual-node body of the version: no name, stored integer 0, the flags
// in the version's form, the transparency from 3.0.43 on.
void nodeBody(RecordBuilder* b, Version version) {
  // For 1.5.123 this gives the bytes 00 00 03 and no transparency; for 3.0.46 it gives 00 00 33
  // followed by the float 0.25.
  const long v = kVersionNumbers[version];
  b->U8(0x00).U8(0);
  if (v <= 3000014) {
    b->U8(0x03);  // visible, smooth lines
  } else if (v <= 3000035) {
    b->U8(0x1B);
  } else {
    b->U8(0x33);
  }
  if (v >= 3000043) b->F32(0.25f);
}

// Arguments that the version has no field for are dropped: 3.0.46 and 1.5.123 get the node body
// alone, and 3.0.47 adds just one float. The seeds pass zeros there.
RecordBuilder settingsBody(Version version, std::uint8_t switches, std::int32_t samples, std::uint8_t mode) {
  const long v = kVersionNumbers[version];
  RecordBuilder b;
  nodeBody(&b, version);
  if (v >= 3000047) b.F32(0.02f);
  if (v >= 3000051) {
    b.U8(switches).I32(6).I32(2).I32(400).U8(mode);
    // These fields go between the mode and the closing group, so a 3.0.51 record is not simply the
    // start of a 3.0.53 one.
    if (v >= 3000053) b.U8(3).I32(samples).F32(0.2f);
    b.U8(1).I32(30000).I32(5).F32(0.1f).F32(0.6f);
  }
  return b;
}

// The count comes from the list and so agrees with the children written. The seed with a huge
// count is therefore built by hand in main.
RecordBuilder groupLinks(std::int32_t component, std::initializer_list<std::int32_t> children) {
  RecordBuilder b;
  b.I32(kTransform).I32(component).I32(static_cast<std::int32_t>(children.size()));
  for (std::int32_t child : children) b.I32(child);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "group_record_fuzzer";
  std::filesystem::create_directories(dir);

  // Body and links form one record, because the fuzzer calls ReadBody and then ReadLinks on the
  // same reader. Each reference list starts with its count.
  RecordBuilder panel;
  panel.U8(0x01).Text("Panel").U8(0x01);  // named, triggers enabled
  panel.I32(2).I32(kTrigger).I32(kTrigger2);
  panel.I32(3).I32(kAction).I32(kAction3).I32(kAction4);
  RecordBuilder mainGroup;
  mainGroup.U8(0x00).U8(0x02).I32(0).I32(1).I32(kAction2);
  // The second entry of the trigger list is an action. Its index is in range, so only a check of
  // the class can tell it from a valid reference.
  RecordBuilder brokenPanel;
  brokenPanel.U8(0x00).U8(0x01).I32(2).I32(kTrigger).I32(kAction).I32(1).I32(kAction);

  RecordBuilder selection;
  nodeBody(&selection, k4_5_0);
  selection.U8(0x03).F32(1.0f).F32(0.5f).F32(0.0f).F32(1.0f);
  selection.I32(kTransform).U8(1).I32(0).I32(kMaterial);
  // Unlike the record above, this one has 0 in the byte after the transform and ends without a
  // material reference.
  RecordBuilder oldSelection;
  nodeBody(&oldSelection, k3_0_46);
  oldSelection.U8(0x01).F32(0.0f).F32(0.0f).F32(1.0f).F32(1.0f);
  oldSelection.I32(kTransform).U8(0).I32(0);

  RecordBuilder contents;
  contents.I32(kSelection);

  struct Seed {
    const char* name;
    Bytes bytes;
  };
  // The link seeds reach different cases. kComponent is already attached to the World's top group,
  // the shared list names kLeaf twice, and kAction is no visual node. The huge count promises
  // 0x40000000 children with none following; at four bytes each that is 2^32 bytes, which wraps to
  // 0 in 32 bits.
  const Seed seeds[] = {
      {"settings_3_0_46", seed(k3_0_46, kSettings, settingsBody(k3_0_46, 0, 0, 0))},
      {"settings_3_0_47", seed(k3_0_47, kSettings, settingsBody(k3_0_47, 0, 0, 0))},
      {"settings_3_0_51", seed(k3_0_51, kSettings, settingsBody(k3_0_51, 0x05, 0, 3))},
      {"settings_3_0_53", seed(k3_0_53, kSettings, settingsBody(k3_0_53, 0x0F, 9, 1))},
      {"settings_3_0_54", seed(k3_0_54, kSettings, settingsBody(k3_0_54, 0x1F, 16, 5))},
      {"settings_current_out_of_range", seed(k4_5_0, kSettings, settingsBody(k4_5_0, 0xFF, 300, 9))},
      {"settings_1_5_123", seed(k1_5_123, kSettings, settingsBody(k1_5_123, 0, 0, 0))},
      {"group_links_exclusive", seed(k4_5_0, kExclusiveLinks, groupLinks(kSpareComponent, {kLeaf2, kLeaf3}))},
      {"group_links_shared",
       seed(k4_5_0, kSharedLinks, groupLinks(kSpareComponent, {kLeaf, kGroupMiddle, kLeaf, kSettingsGroup}))},
      {"group_links_taken_component", seed(k4_5_0, kExclusiveLinks, groupLinks(kComponent, {kLeaf2}))},
      {"group_links_not_visual", seed(k4_5_0, kExclusiveLinks, groupLinks(kSpareComponent, {kLeaf2, kAction}))},
      {"group_links_count_huge",
       seed(k4_5_0, kSharedLinks, RecordBuilder().I32(kTransform).I32(kSpareComponent).I32(0x40000000))},
      {"trigger_action_group", seed(k4_5_0, kTriggerActionGroup, panel)},
      {"trigger_action_group_main", seed(k4_5_0, kTriggerActionGroup, mainGroup)},
      {"trigger_action_group_broken_ref", seed(k4_5_0, kTriggerActionGroup, brokenPanel)},
      {"selectable_group", seed(k4_5_0, kSelectable, selection)},
      {"selectable_group_3_0_46", seed(k3_0_46, kSelectable, oldSelection)},
      {"group_contents", seed(k4_5_0, kContents, contents)},
  };
  // Stops at the first failed write with exit code 1; the seeds written before it stay on disk.
  for (const Seed& s : seeds) {
    if (!writeFile(dir / s.name, s.bytes)) return 1;
  }
  return 0;
}
