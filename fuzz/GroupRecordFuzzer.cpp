// libFuzzer target: the record readers of the groups over a memory reader:
// the settings group's body, a shape group's links (exclusive or shared),
// the trigger-action group's body and links, the selectable group's body
// and links and the group contents' links. References are indexes into a
// small world (a transform, components, leaves, a tree of groups, triggers,
// compound actions whose bindings lead back, a selection group, a
// material). What was read is then used as the player uses it (counts,
// walks, flags, transparency, vertex tables, run-time inserts and removals,
// the action lists), and what read without fault writes and reads back to
// the same bytes.
//
// Input: byte 0 picks the stream version, byte 1 the reader (0 settings
// body, 1 exclusive group links, 2 shared group links, 3 trigger-action
// group, 4 selectable group, 5 group contents); the rest is the record.
#include "animation/ActionBase.h"
#include "animation/TriggerBase.h"
#include "core/BinaryStream.h"
#include "scene/GroupComponent.h"
#include "scene/GroupContents.h"
#include "scene/Material.h"
#include "scene/SelectableGroup.h"
#include "scene/SettingsGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace kestrane {
namespace {

constexpr std::int16_t kVersions[][3] = {{1, 5, 123}, {3, 0, 14}, {3, 0, 46}, {3, 0, 47}, {3, 0, 51},
                                         {3, 0, 53},  {3, 0, 54}, {4, 5, 0}};

void configure(BinaryStream& stream, std::uint8_t versionByte) {
  const auto& version = kVersions[versionByte % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

class Leaf : public GroupNode {
 public:
  ClassCode TypeCode() const override { return 240; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
};

class Trigger : public TriggerBase {
 public:
  ClassCode TypeCode() const override { return 201; }
  TypedObject* Self() override { return this; }
};

class Action : public ActionBase {
 public:
  ClassCode TypeCode() const override { return 180; }
  TypedObject* Self() override { return this; }
  bool HoldsActions() const override { return !targets.empty(); }
  int bindingCount() const override { return static_cast<int>(targets.size()); }
  ActionBase* bindingTarget(int index) const override {
    return index >= 0 && index < bindingCount() ? targets[static_cast<std::size_t>(index)] : nullptr;
  }
  std::vector<ActionBase*> targets;
};

// Object references are indexes into the world's list.
class World : public UniverseServices {
 public:
  World() {
    // 0 transform, 1-2 components, 3-5 leaves, 6-8 groups (6 holds 7 holds
    // 8), 9 settings group, 10-11 triggers, 12-15 actions, 16 selection
    // group, 17 material.
    groups[0].SetMode(ShapeGroup::kModeExclusive);
    groups[1].SetMode(ShapeGroup::kModeShared);
    groups[0].attachComponent(&components[0]);
    (void)groups[0].AppendChild(&groups[1], nullptr);
    (void)groups[1].AppendChild(&groups[2], nullptr);
    (void)groups[2].AppendChild(&leaves[0], nullptr);
    actions[0].targets = {&actions[1], &actions[2]};
    actions[1].targets = {&actions[0]};
    actions[2].targets = {&actions[3], &actions[2]};
    objects = {&transform, &components[0], &components[1], &leaves[0], &leaves[1], &leaves[2],
               &groups[0], &groups[1],     &groups[2],     &settings, &triggers[0], &triggers[1],
               &actions[0], &actions[1],   &actions[2],    &actions[3], &selection, &material};
    for (std::size_t i = 0; i < objects.size(); ++i) {
      objects[i]->SetOwner(this);
      objects[i]->setStreamObjectId(static_cast<std::int32_t>(i));
    }
  }
  ~World() override {
    for (ObjectBase* object : objects) object->Detach();
  }

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == object) return writer.WriteInt32(static_cast<std::int32_t>(i));
    }
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    if (ref < 0 || static_cast<std::size_t>(ref) >= objects.size()) return kReadFailed;
    ObjectBase* object = objects[static_cast<std::size_t>(ref)];
    if (!object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }
  void ActivateNode(SceneNode*) override {}
  void DeactivateNode(SceneNode*) override {}

  Transform transform;
  GroupComponent components[2];
  Leaf leaves[3];
  ShapeGroup groups[3];
  SettingsGroup settings;
  Trigger triggers[2];
  Action actions[4];
  SelectableGroup selection;
  Material material;
  std::vector<ObjectBase*> objects;
};

MemoryStreamReader* open(MemoryStreamReader* reader, const std::uint8_t* data, std::size_t size,
                         std::uint8_t versionByte) {
  (void)reader->Open(data, size);
  configure(*reader, versionByte);
  return reader;
}

std::vector<std::uint8_t> written(BinaryStreamWriter& writer) {
  if (Failed(writer.status())) std::abort();  // what was read must write
  return writer.takeBytes();
}

// Uses a group as the player does: counts, walks, flags, transparency, the
// vertex table, the box, and a few run-time changes.
void exercise(World& world, ShapeGroup& group) {
  (void)group.DescendantCount();
  (void)group.GetInt(kPropertyChildCount, 0);
  for (ObjectBase* object : world.objects) {
    if (object->IsSpatialNode()) (void)group.Contains(static_cast<SpatialNode*>(object));
  }
  group.RefreshLeafIndex();
  group.SetBool(kPropertyVisible, 0, false);
  group.SetBool(kPropertyNodeFlagBit5, 0, true);
  group.SetTransparency(0.5f);
  group.ClearInheritedTransparency();
  group.SetBool(kPropertyInSecondPart, 0, true);
  group.SetMarked(true);
  BoundingBox box;
  group.GetBoundingBox(GroupComponent::kBoxAll, &box);
  (void)group.GetLocalBoundingBox();
  (void)group.GetExactBoundingSphere();
  for (ShapeGroup& other : world.groups) {
    (void)group.InsertChild(&other, 1);
    (void)other.InsertChild(&group, 0);
  }
  (void)group.InsertChild(&world.leaves[1], 0);
  while (group.childCount() > 2) (void)group.RemoveChildAt(group.childCount() / 2);
  group.RefreshLeafIndex();
  (void)group.DescendantCount();
}

void checkGroupLinks(World& world, ShapeGroup& group, int mode, std::uint8_t versionByte) {
  BinaryStreamWriter writer;
  configure(writer, versionByte);
  (void)group.WriteLinks(writer);
  const std::vector<std::uint8_t> first = written(writer);
  // One component numbers one group: the copy reads it while the group
  // lets go of it, then hands it back.
  GroupComponent* held = group.component();
  group.attachComponent(nullptr);
  ShapeGroup copy;
  copy.SetMode(mode);
  copy.SetOwner(&world);
  MemoryStreamReader reader;
  if (copy.ReadLinks(*open(&reader, first.data(), first.size(), versionByte)) != kOk) std::abort();
  if (copy.childCount() != group.childCount()) std::abort();
  for (int i = 0; i < copy.childCount(); ++i) {
    if (copy.childAt(i) != group.childAt(i)) std::abort();
  }
  copy.Detach();
  group.attachComponent(held);
}

void fuzzSettings(World& world, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  MemoryStreamReader reader;
  if (world.settings.ReadBody(*open(&reader, data, size, versionByte)) != kOk) return;
  // What was read writes, and the written form reads back to the same bytes.
  constexpr std::uint8_t kCurrent = std::size(kVersions) - 1;
  BinaryStreamWriter writer;
  configure(writer, kCurrent);
  (void)world.settings.WriteBody(writer);
  const std::vector<std::uint8_t> first = written(writer);
  SettingsGroup again;
  MemoryStreamReader back;
  if (again.ReadBody(*open(&back, first.data(), first.size(), kCurrent)) != kOk) std::abort();
  BinaryStreamWriter second;
  configure(second, kCurrent);
  (void)again.WriteBody(second);
  if (written(second) != first) std::abort();
  (void)again.GetInt(kPropertyWorldRenderMode, 0);
  again.SetInt(kPropertyWorldRenderMode, 0, again.GetInt(kPropertyWorldRenderMode, 0));
}

void fuzzGroupLinks(World& world, int mode, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  ShapeGroup group;
  group.SetMode(mode);
  group.SetOwner(&world);
  world.objects.push_back(&group);
  MemoryStreamReader reader;
  const ResultCode result = group.ReadLinks(*open(&reader, data, size, versionByte));
  if (result == kOk) checkGroupLinks(world, group, mode, versionByte);
  exercise(world, group);
  exercise(world, world.groups[0]);
  world.objects.pop_back();
  group.Detach();
}

void fuzzTriggerActionGroup(World& world, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  TriggerActionGroup group;
  group.SetOwner(&world);
  MemoryStreamReader reader;
  open(&reader, data, size, versionByte);
  ResultCode result = group.ReadBody(reader);
  if (result == kOk) result = group.ReadLinks(reader);
  for (int i = 0; i < group.triggerCount(); ++i) {
    if (group.triggerAt(i) == nullptr) std::abort();
  }
  for (int i = 0; i < group.actionCount(); ++i) {
    if (group.actionAt(i) == nullptr) std::abort();
  }
  group.DisableTriggers();
  for (Action& action : world.actions) (void)group.AddAction(&action);
  PointerArray topLevel;
  group.CollectTopLevelActions(&topLevel);
  (void)group.RemoveAction(&world.actions[0]);
  (void)group.AddTrigger(&world.triggers[1]);
  if (result == kOk) {
    BinaryStreamWriter writer;
    configure(writer, versionByte);
    (void)group.WriteBody(writer);
    (void)group.WriteLinks(writer);
    (void)written(writer);
  }
  group.Detach();
}

void fuzzSelectableGroup(World& world, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  SelectableGroup group;
  group.SetOwner(&world);
  MemoryStreamReader reader;
  open(&reader, data, size, versionByte);
  ResultCode result = group.ReadBody(reader);
  if (result == kOk) result = group.ReadLinks(reader);
  (void)group.GetString(kPropertyMemberIds, 0);
  (void)group.GetMaterial();
  group.appendMemberLink(&world.groups[0]);
  group.UpdateBoundingBox();
  if (result == kOk) {
    BinaryStreamWriter writer;
    configure(writer, versionByte);
    (void)group.WriteBody(writer);
    (void)group.WriteLinks(writer);
    (void)written(writer);
  }
  group.Detach();
}

void fuzzGroupContents(World& world, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  GroupContents contents;
  contents.SetOwner(&world);
  MemoryStreamReader reader;
  (void)contents.ReadLinks(*open(&reader, data, size, versionByte));
  world.selection.appendMemberLink(&world.groups[1]);
  (void)contents.Evaluate();
  for (int i = 0; i < contents.GetInputCount(); ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = 0;
    contents.GetInput(i, &object, &id);
    if (object != nullptr) contents.ReleaseInput(object, id);
  }
  (void)contents.Evaluate();
  contents.Detach();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  const std::uint8_t versionByte = data[0];
  const int reader = data[1] % 6;
  World world;
  switch (reader) {
    case 0:
      fuzzSettings(world, data + 2, size - 2, versionByte);
      break;
    case 1:
    case 2:
      fuzzGroupLinks(world, reader, data + 2, size - 2, versionByte);
      break;
    case 3:
      fuzzTriggerActionGroup(world, data + 2, size - 2, versionByte);
      break;
    case 4:
      fuzzSelectableGroup(world, data + 2, size - 2, versionByte);
      break;
    default:
      fuzzGroupContents(world, data + 2, size - 2, versionByte);
      break;
  }
  return 0;
}
