// libFuzzer target: a universe block loaded into a running world by the
// merge-type download modes (Merge, substitution, MergeAndConnect and the
// load for a listener), raw as the block loader gets it. The world has named
// children, a mesh node that the listener holds, a main trigger-action group
// and a notify trigger, so that the Merge rules, the move of the block's
// children, the connection by name, the replacement of the held node and the
// undoing of a failed load all see the input. After a load the world is
// written back, so what was merged is also used.
//
// Input: byte 0 picks the mode (1 to 4), byte 1 the stream version; the rest
// is the block.
#include "fuzz/WorldFuzzProcess.h"
#include "format/WorldBlockLoader.h"
#include "format/ObjectTable.h"
#include "host/DownloadListener.h"
#include "animation/NotifyTrigger.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "core/ObjectLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kestrane {
namespace {

struct VersionRow {
  std::int16_t major, minor, build;
};
// The versions where the readers and the conversions change course.
constexpr VersionRow kVersions[] = {
    {1, 0, 811}, {1, 0, 835}, {1, 5, 109}, {1, 5, 110}, {1, 5, 115}, {1, 5, 116},
    {3, 0, 3},   {3, 0, 4},   {3, 0, 38},  {3, 0, 39},  {3, 0, 54},  {4, 5, 0},
};
constexpr std::size_t kVersionCount = sizeof kVersions / sizeof kVersions[0];

// Holds what the listener load gives it.
class Listener final : public DownloadListener {
 public:
  void OnProgress(float) override {}
  void OnLocalFile(const FilePath&) override {}
  void OnFinished(int) override {}
  void ReleaseLink(ObjectLink* link) override {
    if (link == nullptr) return;
    if (held.isBound()) {
      link->Assign(held);
    } else {
      link->Release();
    }
  }
  void HoldLink(ObjectBase* object) override { held.SetTarget(object); }

  ObjectLink held;
};

ObjectBase* attribute(Universe& universe, ClassCode code, const char* name, int source) {
  ObjectBase* object = universe.CreateAttribute(code);
  object->SetName(name);
  universe.AddAttributeAt(object, source);
  return object;
}

ObjectBase* resource(Universe& universe, ClassCode code, const char* name, int source) {
  ObjectBase* object = universe.CreateResource(code);
  object->SetName(name);
  universe.AddResourceAt(object, source);
  return object;
}

// A section whose root holds a group "Group" (the builder's child name) and
// a mesh node "Old" with a box and a material; a main group and a notify
// trigger. Answers the mesh node.
ObjectBase* buildWorld(Universe& universe) {
  auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  const int source = universe.registry()->AddRoot(root);
  root->SetTransform(static_cast<Transform*>(attribute(universe, kClassTransform, nullptr, source)));
  root->attachComponent(
      static_cast<GroupComponent*>(resource(universe, kClassGroupComponent, nullptr, source)));

  auto* group = static_cast<ShapeGroup*>(universe.CreateVisual(kClassShapeGroup));
  group->SetName("Group");
  group->SetTransform(static_cast<Transform*>(attribute(universe, kClassTransform, "Place", source)));
  group->attachComponent(
      static_cast<GroupComponent*>(resource(universe, kClassGroupComponent, nullptr, source)));
  universe.AddVisualAt(group, source);
  root->AppendChild(group, nullptr);

  auto* mesh = static_cast<MeshNode*>(universe.CreateVisual(kClassMeshNode));
  mesh->SetName("Old");
  mesh->SetTransform(static_cast<Transform*>(attribute(universe, kClassTransform, "OldPlace", source)));
  mesh->SetGeometry(static_cast<VertexGeometry*>(resource(universe, kClassBoxShape, "Box", source)));
  mesh->SetMaterial(static_cast<Material*>(attribute(universe, kClassMaterial, "Paint", source)), false);
  universe.AddVisualAt(mesh, source);
  group->AppendChild(mesh, nullptr);

  auto* main = static_cast<TriggerActionGroup*>(universe.CreateTriggerActionGroup());
  main->SetInternal(true);
  universe.AddTriggerActionGroupAt(main, source);
  auto* notify = static_cast<NotifyTrigger*>(universe.CreateTrigger(kClassNotifyTrigger));
  notify->AddEvent("OnStreamLoaded");
  universe.AddTriggerAt(notify, source);
  main->AddTrigger(notify);
  return mesh;
}

// Answers a fingerprint of the load's result and the world written back.
std::uint64_t run(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int mode = 1 + data[0] % 4;
  const VersionRow& version = kVersions[data[1] % kVersionCount];
  data += 2;
  size -= 2;

  Universe universe(false, false);
  if (universe.Initialize() != kOk) std::abort();
  Listener listener;
  listener.held.SetTarget(buildWorld(universe));
  MemoryStreamReader reader;
  reader.Open(data, size);
  reader.setVersion(version.major, version.minor, version.build, 0);
  reader.setFormat(2);
  WorldBlockLoader loader;
  loader.setDownloadMode(mode);
  fuzz::Fingerprint print;
  const ResultCode result = loader.LoadBlockContent(reader, 1, &universe, &listener);
  print.add(result);
  if (!Failed(result)) {
    BinaryStreamWriter writer;
    writer.setVersion(4, 5, 0, 0);
    writer.setFormat(2);
    print.add(universe.objectTable()->asObjectTable()->WriteUniverseBlock(writer));
    print.add(writer.data(), static_cast<std::size_t>(writer.size()));
  }
  listener.held.Release();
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
