// libFuzzer target: the readers of block content as the block loader gets
// them, raw (no inflate in front): a universe block read by the Replace load
// (root clock record, sections, object records, references, registration,
// current index and stored graph), an object-data block read into a small
// world in one of the five download modes, and the root clock record alone.
// After a load the world is written back, so what was read is also used.
//
// Input: byte 0 picks the reader (0 universe block, 1 object-data block,
// 2 root clock record), byte 1 the stream version, byte 2 the download mode
// (object-data block) or the keep-time flag (root clock record); the rest
// is the block.
#include "fuzz/WorldFuzzProcess.h"
#include "format/WorldBlockLoader.h"
#include "format/ObjectTable.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/SettingsGroup.h"
#include "scene/Shape.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kestrane {
namespace {

struct VersionRow {
  std::int16_t major, minor, build;
};
// The versions where the readers change course.
constexpr VersionRow kVersions[] = {
    {1, 0, 811}, {1, 0, 812}, {1, 5, 109}, {1, 5, 110}, {1, 5, 115}, {1, 5, 116},
    {1, 5, 123}, {3, 0, 3},   {3, 0, 4},   {3, 0, 5},   {3, 0, 43},  {3, 0, 54},
    {4, 5, 0},
};
constexpr std::size_t kVersionCount = sizeof kVersions / sizeof kVersions[0];

enum Reader : std::uint8_t { kUniverseBlock = 0, kObjectData = 1, kClockRecord = 2 };

void openReader(MemoryStreamReader* reader, const std::uint8_t* data, std::size_t size,
                const VersionRow& version) {
  reader->Open(data, size);
  reader->setVersion(version.major, version.minor, version.build, 0);
  reader->setFormat(2);
}

// A section with a transform and a component for the root, and three
// resources with a part 2: two shapes named "A" and "B" and a box named "A".
void buildWorld(Universe& universe) {
  auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  const int source = universe.registry()->AddRoot(root);
  ObjectBase* transform = universe.CreateAttribute(kClassTransform);
  universe.AddAttributeAt(transform, source);
  root->SetTransform(static_cast<Transform*>(transform));
  ObjectBase* component = universe.CreateResource(kClassGroupComponent);
  universe.AddResourceAt(component, source);
  root->attachComponent(static_cast<GroupComponent*>(component));
  const struct {
    ClassCode code;
    const char* name;
  } kResources[] = {{kClassShape, "A"}, {kClassShape, "B"}, {kClassBoxShape, "A"}};
  for (const auto& entry : kResources) {
    ObjectBase* resource = universe.CreateResource(entry.code);
    resource->SetName(entry.name);
    resource->setPartFlags(ObjectBase::kMainPart | (1u << 2));
    universe.AddResourceAt(resource, source);
  }
}

// What was loaded is written out again, into the fingerprint.
void writeBack(Universe& universe, fuzz::Fingerprint* print) {
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  print->add(universe.objectTable()->asObjectTable()->WriteUniverseBlock(writer));
  print->add(writer.data(), static_cast<std::size_t>(writer.size()));
}

// Answers a fingerprint of the results and the world written back.
std::uint64_t run(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t target = data[0] % 3;
  const VersionRow& version = kVersions[data[1] % kVersionCount];
  const std::uint8_t option = data[2];
  data += 3;
  size -= 3;

  Universe universe(false, false);
  if (universe.Initialize() != kOk) std::abort();
  MemoryStreamReader reader;
  openReader(&reader, data, size, version);
  fuzz::Fingerprint print;
  switch (target) {
    case kUniverseBlock: {
      ObjectTable* table = universe.objectTable()->asObjectTable();
      const ResultCode result = table->LoadReplace(reader);
      table->Clear();
      print.add(result);
      if (!Failed(result)) writeBack(universe, &print);
      break;
    }
    case kObjectData: {
      buildWorld(universe);
      WorldBlockLoader loader;
      const int mode = option % 5;
      loader.setDownloadMode(mode);
      if (mode != 0) {
        // The stream's resources 0 to 3 were appended after the component.
        loader.setBaseCount(1);
        for (int i = 0; i < 4; ++i) loader.indexMap().append(i);
      }
      if (mode == 2) {
        // The box is the older one: "A" takes its place.
        loader.setBaseCount(3);
        (void)loader.SubstituteByName(&universe, universe.registry()->GetCurrentRoot());
      }
      const ResultCode result = loader.LoadObjectDataBlock(reader, 2 + (option >> 7), &universe);
      print.add(result);
      if (!Failed(result)) writeBack(universe, &print);
      break;
    }
    default:
      print.add(universe.registry()->ReadRootClockRecord(reader, (option & 1) != 0));
      break;
  }
  universe.Teardown();
  return print.value();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrane::fuzz::prepareWorldProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrane::fuzz::runChecked(kestrane::run, data, size);
  return 0;
}
