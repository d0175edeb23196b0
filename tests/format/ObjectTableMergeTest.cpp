/*
 * Drives the object table's merge, listener and substitution loads, and the replace load for older
 * streams, on worlds built in memory. The merge tests write a source world as a universe block,
 * read that block into a target world and compare the target's lists, tree and names with what it
 * held before. The trigger and binding tests skip the block: they fill the table's category lists
 * by hand, call registerMerged and then Clear. Objects taken in end up in the current section's
 * lists, while the table's own lists must be empty and its mode idle after a load. The tests watch
 * objects that may be deleted through an ObjectLink, which loses its target when the object goes.
 */
#include "format/ObjectTable.h"

#include "tests/format/TestWorld.h"
#include "tests/support/StreamBuilder.h"
#include "animation/ActionBase.h"
#include "animation/ActionBinding.h"
#include "animation/NotifyTrigger.h"
#include "animation/TimeListTrigger.h"
#include "animation/SelectionTrigger.h"
#include "animation/TouchTrigger.h"
#include "format/WorldBlockLoader.h"
#include "host/DownloadListener.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/GroupComponent.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/ScreenSwitchNode.h"
#include "scene/SelectableGroup.h"
#include "scene/GroupContents.h"
#include "scene/Shape.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "world/TriggerManager.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "core/IntArray.h"
#include "core/Matrix4.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

ObjectTable& tableOf(Universe& universe) { return *universe.objectTable()->asObjectTable(); }

// A block as the loader hands it over: a memory reader with the stream's
// version and format 2.
class BlockReader : public MemoryStreamReader {
 public:
  // The reader works on the block's bytes, so the tests keep the block alive until the load is
  // over. The tests of older streams use a plain MemoryStreamReader instead, since they need a
  // version other than the one set here.
  explicit BlockReader(const Bytes& block) : MemoryStreamReader(block.data(), block.size()) {
    setVersion(4, 5, 0, 0);
    setFormat(2);
  }
};

// Runs one merge into the universe's current section. A caller that does not care about the index
// map passes none and a local one takes its place, so LoadMerge gets a map to fill either way.
ResultCode merge(Universe& universe, const Bytes& block, bool connect, IntArray* map = nullptr) {
  IntArray own;
  BlockReader reader(block);
  return tableOf(universe).LoadMerge(reader, false, connect, map != nullptr ? map : &own);
}

// Needs a current section, because the result is dereferenced unchecked. The test without a
// section therefore goes to the registry and the table directly and stays away from this helper
// and those built on it.
RegistrySection& sectionOf(Universe& universe) { return *universe.registry()->GetCurrentRoot(); }

ShapeGroup& rootOf(Universe& universe) {
  return *static_cast<ShapeGroup*>(sectionOf(universe).sectionGroup());
}

// The first object of the category in the current section with the name.
ObjectBase* findNamed(Universe& universe, ObjectCategory category, const char* name) {
  // Unnamed objects are passed over. With several namesakes the earliest in the list wins, which
  // is the world's own object when merged ones were appended after it.
  const PointerArray* list = sectionOf(universe).sectionList(category);
  for (int i = 0; list != nullptr && i < list->count(); ++i) {
    auto* object = list->getAs<ObjectBase>(i);
    if (object->name() != nullptr && std::string(object->name()) == name) return object;
  }
  return nullptr;
}

int countOf(Universe& universe, ObjectCategory category) {
  return sectionOf(universe).sectionList(category)->count();
}

Transform* addPlace(TestWorld& world, const char* name, const Vector3& position) {
  auto* place = static_cast<Transform*>(world.AddAttribute(kClassTransform, name, 0));
  place->SetPosition(position);
  return place;
}

// A visual item under the section root, with a transform of its own named
// "<name>Place" (and a group its component).
SpatialNode* addChild(TestWorld& world, ClassCode code, const char* name,
                      const Vector3& position = {}) {
  // The transform's name is derived from the item's, so a test can look for "ItemPlace" and learn
  // whether a dropped item left its transform behind.
  const std::string placeName = std::string(name) + "Place";
  Transform* place = addPlace(world, placeName.c_str(), position);
  auto* item = static_cast<SpatialNode*>(world.AddVisual(code, name, 0, place));
  rootOf(world.universe).AppendChild(item, nullptr);
  return item;
}

// Adds one object to each of three lists: the transform to the attributes, the component to the
// resources and the group to the visual items. The component matters for index maps, since each
// group made here takes up one resource number. A null parent stands for the section root.
ShapeGroup* addGroup(TestWorld& world, const char* name, ShapeGroup* parent,
                     const Vector3& position = {}) {
  const std::string placeName = std::string(name) + "Place";
  auto* group = static_cast<ShapeGroup*>(world.universe.CreateVisual(kClassShapeGroup));
  group->SetName(name);
  group->SetTransform(addPlace(world, placeName.c_str(), position));
  group->attachComponent(
      static_cast<GroupComponent*>(world.AddResource(kClassGroupComponent, nullptr, 0)));
  world.universe.AddVisualAt(group, 0);
  (parent != nullptr ? parent : &rootOf(world.universe))->AppendChild(group, nullptr);
  return group;
}

// An action of no particular class.
class PlainAction final : public ActionBase {
 public:
  ClassCode TypeCode() const override { return 180; }
  TypedObject* Self() override { return this; }
};

// Holds what the loads give it; hands over what it holds.
class HoldingListener final : public DownloadListener {
 public:
  void OnProgress(float) override {}
  void OnLocalFile(const FilePath&) override {}
  void OnFinished(int) override {}
  // The load asks here which object is to be replaced. A bound held is assigned to the load's
  // link; otherwise the link is released, which leaves the load with nothing to replace. The call
  // is counted even when the link is null.
  void ReleaseLink(ObjectLink* link) override {
    ++released;
    if (link == nullptr) return;
    if (held.isBound()) {
      link->Assign(held);
    } else {
      link->Release();
    }
  }
  // Receives the new node, overwriting the old target of held, so after a load the tests read the
  // result from there.
  void HoldLink(ObjectBase* object) override {
    ++holds;
    held.SetTarget(object);
  }

  // Before a load this is the object to replace, after it the object that was loaded.
  ObjectLink held;
  int released = 0;
  int holds = 0;
};

// --- the deletion rules of visual items and attributes ----------------------------------

struct VisualRuleRow {
  const char* name;
  std::function<void(TestWorld&)> add;  // adds the object named "Item" to the source
  ObjectCategory category;
  // Whether the item is expected in the target world after the merge.
  bool kept;
};

class MergeVisualRuleTest : public testing::TestWithParam<VisualRuleRow> {};

TEST_P(MergeVisualRuleTest, ItemsOfTheRuleStayBehind) {
  const VisualRuleRow& row = GetParam();
  TestWorld source;
  source.AddSection();
  row.add(source);
  const Bytes block = source.WriteUniverseBlock();
  ASSERT_FALSE(block.empty());

  TestWorld target;
  target.AddRichSection();
  // The counts are taken before the merge because the rich section already has children and
  // attributes of its own; the checks below look only at the difference.
  const int children = rootOf(target.universe).childCount();
  const int attributes = countOf(target.universe, kCategoryAttributes);
  ASSERT_EQ(merge(target.universe, block, false), kOk);

  ObjectBase* item = findNamed(target.universe, row.category, "Item");
  EXPECT_EQ(item != nullptr, row.kept);
  if (row.category == kCategoryVisualItems) {
    // A dropped item takes its transform with it; a kept one joins the root.
    EXPECT_EQ(findNamed(target.universe, kCategoryAttributes, "ItemPlace") != nullptr, row.kept);
    EXPECT_EQ(rootOf(target.universe).childCount(), children + (row.kept ? 1 : 0));
    if (row.kept) {
      EXPECT_EQ(rootOf(target.universe).childAt(children), item);
    }
    // A kept item adds exactly one attribute, its own transform. The transform of the block's root
    // group was read as well, so a difference of two would mean that it stayed behind.
    EXPECT_EQ(countOf(target.universe, kCategoryAttributes), attributes + (row.kept ? 1 : 0));
  } else {
    EXPECT_EQ(countOf(target.universe, kCategoryAttributes), attributes + (row.kept ? 1 : 0));
  }
  // After the load the table must not hold on to visual items: the kept ones belong to the section
  // and the others are gone.
  EXPECT_EQ(tableOf(target.universe).categoryList(kCategoryVisualItems)->count(), 0);
}

void addCamera(TestWorld& world, bool discard) {
  static_cast<Camera*>(addChild(world, kClassCamera, "Item"))->setDiscardOnLoad(discard);
}

void addLight(TestWorld& world, bool stored) {
  static_cast<Light*>(addChild(world, kClassPointLight, "Item"))->setStored(stored);
}

void addMaterial(TestWorld& world, bool internal) {
  static_cast<Material*>(world.AddAttribute(kClassMaterial, "Item", 0))->SetInternal(internal);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MergeVisualRuleTest,
    testing::Values(
        VisualRuleRow{"DiscardedCamera", [](TestWorld& w) { addCamera(w, true); },
                      kCategoryVisualItems, false},
        VisualRuleRow{"Camera", [](TestWorld& w) { addCamera(w, false); }, kCategoryVisualItems,
                      true},
        VisualRuleRow{"StoredLight", [](TestWorld& w) { addLight(w, true); },
                      kCategoryVisualItems, false},
        VisualRuleRow{"Light", [](TestWorld& w) { addLight(w, false); }, kCategoryVisualItems,
                      true},
        VisualRuleRow{"SelectableGroup",
                      [](TestWorld& w) { addChild(w, kClassSelectableGroup, "Item"); },
                      kCategoryVisualItems, false},
        VisualRuleRow{"ShapeGroup", [](TestWorld& w) { addGroup(w, "Item", nullptr); },
                      kCategoryVisualItems, true},
        // The switch node stores no name: its transform and the root's
        // children tell whether it came along.
        VisualRuleRow{"ScreenSwitchNode",
                      [](TestWorld& w) { addChild(w, kClassScreenSwitchNode, "Item"); },
                      kCategoryVisualItems, false},
        VisualRuleRow{"ShapeNode", [](TestWorld& w) { addChild(w, kClassShapeNode, "Item"); },
                      kCategoryVisualItems, true},
        // An internal material's name is not stored: it is told apart by
        // the attribute count alone.
        VisualRuleRow{"InternalMaterial", [](TestWorld& w) { addMaterial(w, true); },
                      kCategoryAttributes, false},
        VisualRuleRow{"Material", [](TestWorld& w) { addMaterial(w, false); },
                      kCategoryAttributes, true}),
    [](const testing::TestParamInfo<VisualRuleRow>& info) { return info.param.name; });

// --- the deletion and merge rules of triggers --------------------------------------------

struct TriggerRuleRow {
  const char* name;
  std::function<ObjectBase*(Universe&)> make;  // the incoming trigger
  bool worldHasOne;  // the world already has a trigger of the kind
  bool kept;
};

ObjectBase* touchTrigger(Universe& universe, int mode) {
  auto* trigger = static_cast<TouchTrigger*>(universe.CreateTrigger(kClassTouchTrigger));
  trigger->setAttachMode(mode);
  return trigger;
}

// Built with new, so the owner has to be set by hand before the trigger is given to the table.
ObjectBase* selectionTrigger(Universe& universe) {
  auto* trigger = new SelectionTrigger;
  trigger->SetOwner(&universe);
  return trigger;
}

class MergeTriggerRuleTest : public testing::TestWithParam<TriggerRuleRow> {};

TEST_P(MergeTriggerRuleTest, TriggersOfTheRuleGo) {
  const TriggerRuleRow& row = GetParam();
  TestWorld world;
  world.AddSection();
  Universe& universe = world.universe;
  ObjectBase* incoming = row.make(universe);
  ObjectBase* own = nullptr;
  if (row.worldHasOne) {
    // The world's selection trigger comes with its selection group, so it is made through the
    // group. For the other kinds a second trigger from the same maker, added to the section, plays
    // the world's own.
    if (incoming->IsKindOf(kClassSelectionTrigger)) {
      universe.CreateSelectionGroup();
      own = universe.GetSelectionTrigger();
    } else {
      own = row.make(universe);
      universe.AddTriggerAt(own, 0);
    }
    ASSERT_NE(own, nullptr);
  }
  // Counted after the world's own trigger was added, so that only the incoming one can change the
  // number.
  const int triggers = countOf(universe, kCategoryTriggers);
  const bool notify = incoming->IsKindOf(kClassNotifyTrigger);
  const bool selection = incoming->IsKindOf(kClassSelectionTrigger);
  // A trigger that is turned down gets deleted, so it must not be touched through the incoming
  // pointer after registerMerged. That is why its kind is noted above the calls and its fate is
  // read from this link.
  ObjectLink watch(incoming);
  ObjectTable& table = tableOf(universe);
  // These three calls stand for the part of a merge that follows the reading: the table lists the
  // incoming trigger, registerMerged applies the rules and moves what is kept into the section,
  // and Clear empties the table's lists.
  ASSERT_TRUE(table.appendToCategory(kCategoryTriggers, incoming));
  ASSERT_TRUE(table.registerMerged());
  table.Clear();

  EXPECT_EQ(watch.isBound(), row.kept);
  EXPECT_EQ(countOf(universe, kCategoryTriggers), triggers + (row.kept ? 1 : 0));
  // The world's own trigger keeps its place, in the section and as the
  // trigger manager's trigger of its kind.
  TriggerManager* manager = universe.triggerManager()->asTriggerManager();
  if (own != nullptr) {
    EXPECT_GE(sectionOf(universe).sectionList(kCategoryTriggers)->Find(own), 0);
  }
  if (notify || selection) {
    const ObjectBase* slot = selection ? manager->selectionTrigger() : manager->notifyTrigger();
    // A kept first trigger becomes the manager's trigger of its kind. When the world had one
    // already, the manager must still point to it and not to the deleted newcomer.
    EXPECT_EQ(slot, own != nullptr ? own : watch.target());
  }
}

// Touch triggers go by their attach mode alone: 0 stays, 2 and 3 are dropped even though the world
// has none. Notify and selection triggers go by the world: the first of a kind stays, a second one
// is dropped.
INSTANTIATE_TEST_SUITE_P(
    Rules, MergeTriggerRuleTest,
    testing::Values(
        TriggerRuleRow{"TouchUnattached", [](Universe& u) { return touchTrigger(u, 0); }, false,
                       true},
        TriggerRuleRow{"TouchViewWide", [](Universe& u) { return touchTrigger(u, 2); }, false,
                       false},
        TriggerRuleRow{"TouchBackground", [](Universe& u) { return touchTrigger(u, 3); }, false,
                       false},
        TriggerRuleRow{"FirstNotify",
                       [](Universe& u) { return u.CreateTrigger(kClassNotifyTrigger); }, false,
                       true},
        TriggerRuleRow{"SecondNotify",
                       [](Universe& u) { return u.CreateTrigger(kClassNotifyTrigger); }, true,
                       false},
        TriggerRuleRow{"FirstSelection", selectionTrigger, false, true},
        TriggerRuleRow{"SecondSelection", selectionTrigger, true, false}),
    [](const testing::TestParamInfo<TriggerRuleRow>& info) { return info.param.name; });

// The incoming notify trigger's bindings of same-named events go over to the
// world's notify trigger with their settings; its group's triggers and
// top-level actions join the world's main group.
TEST(MergeBindingTest, NotifyBindingsAndGroupMembersMoveToTheWorld) {
  TestWorld world;
  world.AddSection();
  Universe& universe = world.universe;
  auto* main = static_cast<TriggerActionGroup*>(universe.CreateTriggerActionGroup());
  // The internal mark makes this the world's main group, the one that takes over the members of
  // the merged group.
  main->SetInternal(true);
  ASSERT_TRUE(universe.AddTriggerActionGroupAt(main, 0));
  auto* existing = static_cast<NotifyTrigger*>(universe.CreateTrigger(kClassNotifyTrigger));
  existing->AddEvent("OnStreamLoaded");
  existing->AddEvent("OnWorldStarted");
  ASSERT_TRUE(universe.AddTriggerAt(existing, 0));
  main->AddTrigger(existing);

  auto* group = static_cast<TriggerActionGroup*>(universe.CreateTriggerActionGroup());
  auto* incoming = static_cast<NotifyTrigger*>(universe.CreateTrigger(kClassNotifyTrigger));
  incoming->AddEvent("OnStreamLoaded");
  // This event has the index 1, as OnWorldStarted has in the world's trigger, but a different
  // name. A transfer by index would bind it to the wrong event; a transfer by name finds no
  // partner and drops the binding.
  incoming->AddEvent("SomethingElse");
  auto* touch = static_cast<TouchTrigger*>(touchTrigger(universe, 0));
  auto* moved = new PlainAction;
  auto* unmatched = new PlainAction;
  moved->SetOwner(&universe);
  unmatched->SetOwner(&universe);
  group->AddTrigger(incoming);
  group->AddTrigger(touch);
  group->AddAction(moved);
  group->AddAction(unmatched);
  ActionBinding* first = incoming->AddBinding(moved, 0);
  ASSERT_NE(first, nullptr);
  // The delay and the filter are set so that the copy can be told from a fresh binding between the
  // same event and action.
  ASSERT_EQ(first->SetPropertyValue(kPropertyBindingDelay, ValueVariant::fromFloat(2.5f)), kOk);
  ASSERT_EQ(first->SetPropertyValue(kPropertyBindingModifierFilter, ValueVariant::fromInt(2)), kOk);
  ASSERT_NE(incoming->AddBinding(unmatched, 1), nullptr);

  ObjectTable& table = tableOf(universe);
  // The actions are listed in the table themselves. Being members of the group puts them into the
  // main group, but it is this list that brings them into the section's action list, counted as 2
  // at the end.
  for (ObjectBase* action : {static_cast<ObjectBase*>(moved), static_cast<ObjectBase*>(unmatched)}) {
    ASSERT_TRUE(table.appendToCategory(kCategoryActions, action));
  }
  ASSERT_TRUE(table.appendToCategory(kCategoryTriggers, incoming));
  ASSERT_TRUE(table.appendToCategory(kCategoryTriggers, touch));
  ASSERT_TRUE(table.appendToCategory(kCategoryTriggerActionGroups, group));
  ObjectLink incomingLink(incoming);
  ObjectLink groupLink(group);
  ASSERT_TRUE(table.registerMerged());
  table.Clear();

  EXPECT_FALSE(incomingLink.isBound());
  EXPECT_FALSE(groupLink.isBound());
  // The world's trigger had no bindings before, so the one found here is the copy made for
  // OnStreamLoaded.
  ASSERT_EQ(existing->GetBindingCount(0), 1);
  const ActionBinding* copy = existing->GetBinding(0, 0);
  EXPECT_EQ(copy->action(), moved);
  EXPECT_EQ(copy->delay(), 2.5f);
  EXPECT_EQ(copy->modifierFilter(), 2);
  EXPECT_EQ(existing->GetBindingCount(1), 0);
  // The dropped binding must also be gone from the action's side; otherwise the surviving action
  // would still refer to a binding of the deleted trigger.
  EXPECT_EQ(unmatched->boundBindingCount(), 0);
  // Both actions and the other trigger are the main group's now.
  EXPECT_TRUE(moved->isInGroup(main));
  EXPECT_TRUE(unmatched->isInGroup(main));
  EXPECT_EQ(touch->ownerGroup(), main);
  // The two are the world's notify trigger and the touch trigger. The incoming notify trigger was
  // in the merged group too but is not taken over.
  EXPECT_EQ(main->triggerCount(), 2);
  EXPECT_EQ(countOf(universe, kCategoryTriggerActionGroups), 1);
  EXPECT_EQ(countOf(universe, kCategoryActions), 2);
}

// A second time list gives every binding to the world's one, each on a new
// time of its own at its event's time, with its settings; then it goes.
TEST(MergeBindingTest, TimeListBindingsMoveToTheWorldsTimeList) {
  TestWorld world;
  world.AddSection();
  Universe& universe = world.universe;
  auto* main = static_cast<TriggerActionGroup*>(universe.CreateTriggerActionGroup());
  main->SetInternal(true);
  ASSERT_TRUE(universe.AddTriggerActionGroupAt(main, 0));
  auto* existing = static_cast<TimeListTrigger*>(universe.CreateTrigger(kClassTimeListTrigger));
  ASSERT_NE(existing, nullptr);
  auto* kept = new PlainAction;
  kept->SetOwner(&universe);
  main->AddTrigger(existing);
  main->AddAction(kept);
  // The world's own binding sits at time 2, the same time as one of the incoming ones, to show
  // that equal times are not merged into one event.
  ASSERT_NE(existing->AddBindingAtTime(kept, 2.0f), nullptr);
  ASSERT_TRUE(universe.AddTriggerAt(existing, 0));
  ASSERT_TRUE(universe.AddActionAt(kept, 0));

  auto* group = static_cast<TriggerActionGroup*>(universe.CreateTriggerActionGroup());
  auto* incoming = static_cast<TimeListTrigger*>(universe.CreateTrigger(kClassTimeListTrigger));
  auto* early = new PlainAction;
  auto* late = new PlainAction;
  early->SetOwner(&universe);
  late->SetOwner(&universe);
  group->AddTrigger(incoming);
  group->AddAction(early);
  group->AddAction(late);
  // Collides with the world's binding at time 2. The delay set on it must arrive on the new
  // binding, not on the world's existing one.
  ActionBinding* atTwo = incoming->AddBindingAtTime(early, 2.0f);
  ASSERT_NE(atTwo, nullptr);
  ASSERT_EQ(atTwo->SetPropertyValue(kPropertyBindingDelay, ValueVariant::fromFloat(1.5f)), kOk);
  ASSERT_NE(incoming->AddBindingAtTime(late, 7.0f), nullptr);

  ObjectTable& table = tableOf(universe);
  ASSERT_TRUE(table.appendToCategory(kCategoryActions, early));
  ASSERT_TRUE(table.appendToCategory(kCategoryActions, late));
  ASSERT_TRUE(table.appendToCategory(kCategoryTriggers, incoming));
  ASSERT_TRUE(table.appendToCategory(kCategoryTriggerActionGroups, group));
  ObjectLink incomingLink(incoming);
  ASSERT_TRUE(table.registerMerged());
  table.Clear();

  EXPECT_FALSE(incomingLink.isBound());
  TriggerManager* manager = universe.triggerManager()->asTriggerManager();
  // Creating the second time list must not leave the manager pointing to it, nor counting it, once
  // it is deleted.
  EXPECT_EQ(manager->timeListTrigger(), existing);
  EXPECT_EQ(manager->timeListTriggerCount(), 1);
  // Times 2 (kept), 2 (early, a new entry) and 7 (late).
  ASSERT_EQ(existing->timeCount(), 3);
  ASSERT_EQ(existing->GetEventCount(), 3);
  EXPECT_EQ(existing->timeAt(0), 2.0f);
  EXPECT_EQ(existing->timeAt(1), 2.0f);
  EXPECT_EQ(existing->timeAt(2), 7.0f);
  // The first argument is the binding's number within an event and the second is the event. Event
  // 0 is still the world's own, so the new entry for the same time was put behind it as event 1.
  EXPECT_EQ(existing->GetBindingTarget(0, 0), kept);
  ASSERT_NE(existing->GetBinding(0, 1), nullptr);
  EXPECT_EQ(existing->GetBinding(0, 1)->action(), early);
  EXPECT_EQ(existing->GetBinding(0, 1)->delay(), 1.5f);
  EXPECT_EQ(existing->GetBindingTarget(0, 2), late);
  EXPECT_TRUE(late->isInGroup(main));
}

// --- ReparentNewRoot and the index map ----------------------------------------------------

TEST(MergeTest, ChildrenJoinTheRootLastFirstAndTheIndexMapSkipsTheBlocksRoot) {
  TestWorld source;
  source.AddSection();
  // The boxes are added before the groups, so the block's resources are the root's component 0,
  // BoxA 1, BoxB 2 and the components of First and Second 3 and 4.
  source.AddResource(kClassBoxShape, "BoxA", 0);
  source.AddResource(kClassBoxShape, "BoxB", 0);
  addGroup(source, "First", nullptr);
  addGroup(source, "Second", nullptr);
  const Bytes block = source.WriteUniverseBlock();

  TestWorld target;
  target.AddRichSection();
  Universe& universe = target.universe;
  const int resources = countOf(universe, kCategoryResources);
  const int children = rootOf(universe).childCount();
  IntArray map;
  // A leftover entry that the load has to clear; if it only appended, the count below would be 6.
  map.append(99);
  ASSERT_EQ(merge(universe, block, false, &map), kOk);

  // The source's root component (r0) went with its root group; the two
  // groups' components follow the boxes.
  ASSERT_EQ(map.count(), 5);
  // The map goes from a resource's number in the block to its number among the merged ones, with
  // -1 for one that was dropped. Resource 0 went with the root group, so the map reads -1, 0, 1,
  // 2, 3.
  EXPECT_EQ(map.get(0), -1);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(map.get(i), i - 1) << i;
  const PointerArray* list = sectionOf(universe).sectionList(kCategoryResources);
  // Four of the five resources arrive, and they follow the world's own. A merged number therefore
  // becomes a position in the list by adding the earlier count: BoxA has 0 and stands at resources
  // + 0.
  ASSERT_EQ(list->count(), resources + 4);
  EXPECT_STREQ(list->getAs<ObjectBase>(resources)->name(), "BoxA");
  EXPECT_STREQ(list->getAs<ObjectBase>(resources + 1)->name(), "BoxB");

  ShapeGroup& root = rootOf(universe);
  ASSERT_EQ(root.childCount(), children + 2);
  // The children are taken from the block's root starting with the last, which turns their order
  // around: First, Second in the source become Second, First here.
  EXPECT_STREQ(root.childAt(children)->name(), "Second");
  EXPECT_STREQ(root.childAt(children + 1)->name(), "First");
  for (int i = children; i < children + 2; ++i) {
    // One user, and that is the target's root: the block's root group must have let go of the
    // child before it was deleted.
    EXPECT_EQ(root.childAt(i)->userCount(), 1);
    EXPECT_EQ(root.childAt(i)->firstHolder(), &root);
  }
  // Nothing of the block's root group stays: its transform was the only
  // unnamed one the source had.
  EXPECT_EQ(universe.registry()->rootCount(), 1);
  EXPECT_EQ(tableOf(universe).loadMode(), kLoadIdle);
  EXPECT_EQ(tableOf(universe).categoryList(kCategoryResources)->count(), 0);
}

TEST(MergeTest, WithoutACurrentSectionNothingIsRead) {
  TestWorld source;
  source.AddRichSection();
  const Bytes block = source.WriteUniverseBlock();
  TestWorld target;
  IntArray map;
  map.append(1);
  BlockReader reader(block);
  EXPECT_EQ(tableOf(target.universe).LoadMerge(reader, false, false, &map), kFailed);
  // The section is checked before the first byte is read, so the reader has not moved. The old
  // entry in the map is cleared all the same, so a caller cannot mistake it for a result.
  EXPECT_EQ(reader.position(), 0);
  EXPECT_EQ(map.count(), 0);
  EXPECT_EQ(target.universe.registry()->rootCount(), 0);
}

// --- failures -----------------------------------------------------------------------------

// A world for the failure tests: a main group, a notify trigger with a
// binding, and named children; and a block that reaches every one of them.
struct FailureWorlds {
  FailureWorlds() {
    target.AddRichSection();
    Universe& universe = target.universe;
    main = static_cast<TriggerActionGroup*>(universe.CreateTriggerActionGroup());
    main->SetInternal(true);
    universe.AddTriggerActionGroupAt(main, 0);
    notify = static_cast<NotifyTrigger*>(universe.CreateTrigger(kClassNotifyTrigger));
    notify->AddEvent("OnStreamLoaded");
    universe.AddTriggerAt(notify, 0);
    main->AddTrigger(notify);
    // The source has a Wheel too, so with connect on there is a name to match, and a failed load
    // has placement and renaming to avoid or take back.
    addGroup(target, "Wheel", nullptr, {5.0f, 0.0f, 0.0f});

    source.AddSection();
    addGroup(source, "Wheel", nullptr, {1.0f, 1.0f, 1.0f});
    // A camera that the merge drops, so the failing loads also meet an object that is to be
    // deleted.
    addCamera(source, true);
    // The group's touch trigger would move to the target's main group and its notify trigger would
    // be dropped in favor of the target's own. A load that fails late has to leave both steps
    // without a trace.
    auto* group = static_cast<TriggerActionGroup*>(source.universe.CreateTriggerActionGroup());
    source.universe.AddTriggerActionGroupAt(group, 0);
    ObjectBase* touch = touchTrigger(source.universe, 0);
    source.universe.AddTriggerAt(touch, 0);
    group->AddTrigger(static_cast<TriggerBase*>(touch));
    ObjectBase* incoming = source.universe.CreateTrigger(kClassNotifyTrigger);
    static_cast<TriggerBase*>(incoming)->AddEvent("OnStreamLoaded");
    source.universe.AddTriggerAt(incoming, 0);
    group->AddTrigger(static_cast<TriggerBase*>(incoming));
    block = source.WriteUniverseBlock();
  }

  TestWorld target;
  TestWorld source;
  TriggerActionGroup* main = nullptr;
  NotifyTrigger* notify = nullptr;
  Bytes block;
};

struct FailureRow {
  const char* name;
  bool connect;
  std::size_t cutFromEnd;  // bytes taken off the block's end (at most all)
};

class MergeFailureTest : public testing::TestWithParam<FailureRow> {};

TEST_P(MergeFailureTest, AFailedMergeLeavesTheWorldAsItWas) {
  const FailureRow& row = GetParam();
  FailureWorlds worlds;
  Universe& universe = worlds.target.universe;
  // The world's description is compared as text, which catches changes in places that the single
  // checks below do not look at.
  const std::string before = worlds.target.Describe();
  // Limited to the block's size, so SIZE_MAX gives an empty block instead of an iterator before
  // its start.
  const std::size_t cutBytes = std::min(row.cutFromEnd, worlds.block.size());
  const Bytes cut(worlds.block.begin(),
                  worlds.block.end() - static_cast<std::ptrdiff_t>(cutBytes));
  IntArray map;
  map.append(5);
  // Only a negative result is asked for, because the cuts fail at different points of the load and
  // need not give the same code.
  EXPECT_LT(merge(universe, cut, row.connect, &map), 0);

  EXPECT_EQ(worlds.target.Describe(), before);
  EXPECT_EQ(map.count(), 0);
  // Equal descriptions do not prove that these are the same objects, so the group and the trigger
  // made before the load are also checked through their own pointers.
  EXPECT_EQ(worlds.main->triggerCount(), 1);
  EXPECT_EQ(worlds.notify->GetBindingCount(0), 0);
  EXPECT_STREQ(findNamed(universe, kCategoryVisualItems, "Wheel")->name(), "Wheel");
  TriggerManager* manager = universe.triggerManager()->asTriggerManager();
  EXPECT_EQ(manager->notifyTrigger(), worlds.notify);
  EXPECT_EQ(manager->mainTriggerActionGroup(), worlds.main);
  EXPECT_EQ(tableOf(universe).loadMode(), kLoadIdle);
  EXPECT_EQ(tableOf(universe).categoryList(kCategoryTriggers)->count(), 0);

  // The world takes the whole block afterwards.
  EXPECT_EQ(merge(universe, worlds.block, row.connect), kOk);
  // The repeat must work on the same table, which shows that the failure left nothing behind
  // there. The second trigger is the touch trigger from the block; the notify trigger of the block
  // goes, since the world has one.
  EXPECT_EQ(worlds.main->triggerCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, MergeFailureTest,
    testing::Values(
        // The graph is the block's last item, read after the registration.
        FailureRow{"InTheGraph", false, 1}, FailureRow{"InTheGraphConnecting", true, 1},
        FailureRow{"InTheWorldList", false, 200}, FailureRow{"Empty", true, SIZE_MAX}),
    [](const testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

// --- MergeAndConnect ----------------------------------------------------------------------

TEST(ConnectByNameTest, ANamedNewcomerTakesTheFirstNamesakesPlacementAndIsRenamed) {
  TestWorld target;
  target.AddSection();
  ShapeGroup* first = addGroup(target, "Wheel", nullptr, {5.0f, 0.0f, 0.0f});
  Rotation turn;
  turn.SetEulerAngles(0.0f, 0.0f, 1.5f);
  first->transform()->SetOrientation(turn);
  first->transform()->SetScaleXyz(2.0f, 2.0f, 2.0f);
  // A second Wheel at another place. If the last namesake were used instead of the first, the
  // newcomer would end up at x = 9.
  addGroup(target, "Wheel", nullptr, {9.0f, 9.0f, 9.0f});
  addGroup(target, "Lone", nullptr, {3.0f, 0.0f, 0.0f});
  const int start = rootOf(target.universe).childCount();

  TestWorld source;
  source.AddSection();
  ShapeGroup* wheel = addGroup(source, "Wheel", nullptr, {0.0f, 1.0f, 0.0f});
  ShapeGroup* hub = addGroup(source, "Hub", wheel, {0.0f, 2.0f, 0.0f});
  // Two shared groups hold one member: it is renamed once.
  for (const char* name : {"LeftShared", "RightShared"}) {
    // Shared mode is set before the member is added, so that a child can have a second holder. The
    // Bolt is then held by both groups and is reached twice on the way through the tree.
    ShapeGroup* shared = addGroup(source, name, hub);
    shared->SetMode(ShapeGroup::kModeShared);
  }
  ShapeGroup* left = ShapeGroup::asShapeGroup(hub->childAt(0));
  ShapeGroup* right = ShapeGroup::asShapeGroup(hub->childAt(1));
  ShapeGroup* member = addGroup(source, "Bolt", left);
  right->AppendChild(member, nullptr);
  ASSERT_EQ(member->userCount(), 2);
  addGroup(source, "Stranger", nullptr, {7.0f, 0.0f, 0.0f});
  const Bytes block = source.WriteUniverseBlock();

  ASSERT_EQ(merge(target.universe, block, true), kOk);
  ShapeGroup& root = rootOf(target.universe);
  // Only the two children directly under the block's root arrive as children here. Hub, the shared
  // groups and Bolt come along inside the wheel.
  ASSERT_EQ(root.childCount(), start + 2);
  // The children came last first: the stranger, then the wheel.
  SpatialNode* stranger = root.childAt(start);
  SpatialNode* newcomer = root.childAt(start + 1);
  EXPECT_STREQ(stranger->name(), "Stranger");
  EXPECT_EQ(stranger->transform()->GetPosition().x, 7.0f);
  ASSERT_STREQ(newcomer->name(), "_Wheel");
  const Transform& placed = *newcomer->transform();
  // The newcomer was stored at (0, 1, 0) without a scale of its own. It takes position, scale and
  // rotation from the first Wheel, so x is 5, y falls back to 0 and the scale is 2.
  EXPECT_EQ(placed.GetPosition().x, 5.0f);
  EXPECT_EQ(placed.GetPosition().y, 0.0f);
  EXPECT_EQ(placed.GetScale().x, 2.0f);
  // The turn is about z alone, so x and y of the quaternion are zero and w and z describe all of
  // it.
  EXPECT_NEAR(placed.rotation().quaternion().w, first->transform()->rotation().quaternion().w, 1e-6);
  EXPECT_NEAR(placed.rotation().quaternion().z, first->transform()->rotation().quaternion().z, 1e-6);
  EXPECT_EQ(newcomer->firstHolder(), &root);

  const auto* newHub = ShapeGroup::asShapeGroup(ShapeGroup::asShapeGroup(newcomer)->childAt(0));
  ASSERT_NE(newHub, nullptr);
  EXPECT_STREQ(newHub->name(), "_Hub");
  // Below the newcomer only the names change.
  EXPECT_EQ(newHub->transform()->GetPosition().y, 2.0f);
  EXPECT_STREQ(newHub->childAt(0)->name(), "_LeftShared");
  EXPECT_STREQ(newHub->childAt(1)->name(), "_RightShared");
  // Reached through the left group only, but renamed while both groups were walked: a second
  // renaming would show as "__Bolt".
  EXPECT_STREQ(ShapeGroup::asShapeGroup(newHub->childAt(0))->childAt(0)->name(), "_Bolt");

  // The world's own nodes keep their names and places.
  EXPECT_STREQ(root.childAt(0)->name(), "Wheel");
  EXPECT_STREQ(root.childAt(1)->name(), "Wheel");
  EXPECT_EQ(root.childAt(1)->transform()->GetPosition().x, 9.0f);
  EXPECT_STREQ(root.childAt(2)->name(), "Lone");
}

TEST(ConnectByNameTest, MergeWithoutConnectLeavesNamesAndPlacesAlone) {
  TestWorld target;
  target.AddSection();
  addGroup(target, "Wheel", nullptr, {5.0f, 0.0f, 0.0f});
  TestWorld source;
  source.AddSection();
  addGroup(source, "Wheel", nullptr, {0.0f, 1.0f, 0.0f});
  ASSERT_EQ(merge(target.universe, source.WriteUniverseBlock(), false), kOk);
  // Child 0 is the world's own Wheel; the merged one was appended behind it.
  SpatialNode* newcomer = rootOf(target.universe).childAt(1);
  EXPECT_STREQ(newcomer->name(), "Wheel");
  EXPECT_EQ(newcomer->transform()->GetPosition().y, 1.0f);
}

// A namesake deeper in the tree: the newcomer joins its group (the world's
// root here holds its members shared, so the namesake's first holder is its
// own group).
TEST(ConnectByNameTest, ANamesakeDeeperInTheTreeTakesTheNewcomerIntoItsGroup) {
  TestWorld target;
  target.AddSection();
  ShapeGroup& root = rootOf(target.universe);
  ShapeGroup* body = addGroup(target, "Body", nullptr);
  ShapeGroup* door = addGroup(target, "Door", body, {0.0f, 0.0f, 4.0f});
  // Has to come before the append: with shared members the root can hold the door next to the
  // body, whereas otherwise the door would not stay in the body's group. The body held it first,
  // so it remains the first holder.
  root.SetMode(ShapeGroup::kModeShared);
  ASSERT_EQ(root.AppendChild(door, nullptr), kOk);
  ASSERT_EQ(door->firstHolder(), body);
  const int start = root.childCount();

  TestWorld source;
  source.AddSection();
  addGroup(source, "Door", nullptr);
  ASSERT_EQ(merge(target.universe, source.WriteUniverseBlock(), true), kOk);
  // The newcomer is a child of the root as any merged item is, and in addition joins the body
  // behind the door, at index 1. Its first holder must still be the body, as it is for its
  // namesake.
  ASSERT_EQ(root.childCount(), start + 1);
  SpatialNode* newcomer = root.childAt(start);
  EXPECT_STREQ(newcomer->name(), "_Door");
  EXPECT_EQ(newcomer->firstHolder(), body);
  EXPECT_EQ(body->indexOfChild(newcomer), 1);
  EXPECT_EQ(newcomer->transform()->GetPosition().z, 4.0f);
}

// --- the load for a listener --------------------------------------------------------------

struct ListenerWorlds {
  ListenerWorlds() {
    target.AddSection();
    holder = addGroup(target, "Holder", nullptr);
    Transform* place = addPlace(target, "OldPlace", {1.0f, 2.0f, 3.0f});
    Rotation turn;
    turn.SetEulerAngles(0.0f, 0.0f, 1.5707964f);
    place->SetOrientation(turn);
    place->SetScaleXyz(2.0f, 2.0f, 2.0f);
    auto* old = static_cast<MeshNode*>(target.AddVisual(kClassMeshNode, "Old", 0, place));
    oldBox = target.AddResource(kClassBoxShape, "OldBox", 0);
    old->SetGeometry(static_cast<VertexGeometry*>(oldBox));
    paint = static_cast<Material*>(target.AddAttribute(kClassMaterial, "Paint", 0));
    old->SetMaterial(paint, false);
    holder->AppendChild(old, nullptr);
    oldNode = old;
    // The listener starts out holding the old node, which makes it the node that the load
    // replaces. A test that wants another case changes held before loading.
    listener.held.SetTarget(old);

    source.AddSection();
    ShapeGroup* group = addGroup(source, "New", nullptr, {0.5f, 0.0f, 0.0f});
    Rotation tilt;
    tilt.SetEulerAngles(0.0f, 0.5f, 0.0f);
    // The new group has a turn and a scale unlike those of the old node, so that multiplying the
    // matrices in the wrong order, or leaving out the inverse, gives a visibly different result.
    group->transform()->SetOrientation(tilt);
    group->transform()->SetScaleXyz(0.5f, 0.5f, 0.5f);
    Transform* partPlace = addPlace(source, "PartPlace", {0.0f, 0.0f, 1.0f});
    partPlace->SetScaleXyz(1.0f, 3.0f, 1.0f);
    auto* part = static_cast<MeshNode*>(source.AddVisual(kClassMeshNode, "Part", 0, partPlace));
    // The part gets a geometry but no material, which leaves room for it to take over the old
    // node's.
    part->SetGeometry(static_cast<VertexGeometry*>(source.AddResource(kClassBoxShape, "PartBox", 0)));
    group->AppendChild(part, nullptr);
    // Both matrices are taken from the source before any load, as the inputs for working out by
    // hand where the part must end up.
    newInverse = group->transform()->GetInverseMatrix();
    partMatrix = partPlace->GetMatrix();
    block = source.WriteUniverseBlock();
  }

  TestWorld target;
  TestWorld source;
  HoldingListener listener;
  ShapeGroup* holder = nullptr;
  ObjectBase* oldBox = nullptr;
  Material* paint = nullptr;
  ObjectBase* oldNode = nullptr;
  Matrix4 newInverse;
  Matrix4 partMatrix;
  Bytes block;
};

void expectMatrixNear(const Matrix4& actual, const Matrix4& expected) {
  // The placement is taken apart into position, rotation and scale and put together again, so the
  // entries agree only up to rounding.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], 2e-5f) << i;
}

TEST(ListenerLoadTest, TheNewNodeTakesTheOldOnesPlacementParentAndMaterial) {
  ListenerWorlds worlds;
  Universe& universe = worlds.target.universe;
  // A copy, because the old node and its transform no longer exist after the load.
  const Matrix4 oldMatrix = static_cast<SpatialNode*>(worlds.oldNode)->transform()->GetMatrix();
  ObjectLink old(worlds.oldNode);
  ObjectLink oldBox(worlds.oldBox);
  WorldBlockLoader loader;
  // Mode 4 sends the block to the load for a listener.
  loader.setDownloadMode(4);
  BlockReader reader(worlds.block);
  ASSERT_EQ(loader.LoadBlockContent(reader, 1, &universe, &worlds.listener), kOk);

  EXPECT_EQ(worlds.listener.released, 1);
  EXPECT_EQ(worlds.listener.holds, 1);
  auto* newNode = static_cast<ShapeGroup*>(worlds.listener.held.target());
  ASSERT_NE(newNode, nullptr);
  EXPECT_STREQ(newNode->name(), "New");
  // The old node is gone with the geometry only it used.
  EXPECT_FALSE(old.isBound());
  EXPECT_FALSE(oldBox.isBound());
  EXPECT_EQ(newNode->firstHolder(), worlds.holder);
  // The new node takes the old one's place in the holder instead of standing beside it, and the
  // next but one check makes sure that it is not left under the section root, where a plain merge
  // would put it.
  EXPECT_EQ(worlds.holder->childCount(), 1);
  EXPECT_EQ(rootOf(universe).indexOfChild(newNode), -1);

  // new matrix := (parent-to-local of new, then local-to-parent of old)
  // applied after it: the old placement; the scale is the old one's.
  expectMatrixNear(newNode->transform()->GetMatrix(), oldMatrix);
  EXPECT_NEAR(newNode->transform()->GetScale().x, 2.0f, 1e-5f);
  // The subtree moves with it: the part's matrix gets the same parent
  // matrix, old placement after the new group's inverse.
  auto* part = static_cast<MeshNode*>(newNode->childAt(0));
  ASSERT_NE(part, nullptr);
  // PostMultiply applies its argument after the matrix it is called on. The move first undoes the
  // new group's own placement and then applies the old node's; the part's own matrix comes before
  // both.
  Matrix4 move = worlds.newInverse;
  move.PostMultiply(oldMatrix);
  Matrix4 expected = worlds.partMatrix;
  expected.PostMultiply(move);
  expectMatrixNear(part->transform()->GetMatrix(), expected);
  // The part's own 3, times 2 for undoing the group's scale of 0.5, times the old node's 2, gives
  // 12. The group's turn is about y and the old scale is uniform, so neither mixes other axes into
  // it.
  EXPECT_NEAR(part->transform()->GetScale().y, 12.0f, 1e-4f);
  // A mesh node without a material of its own takes the old node's.
  EXPECT_EQ(part->material(), worlds.paint);
  EXPECT_EQ(static_cast<Shape*>(part->geometry())->texCoordMode(), Shape::kTexCoordsNone);

  // Later blocks still find the download's resources, though one older
  // resource went before them.
  const ObjectBase* partBox = loader.FindMergedResource(GroupObjectRef(0, 3, 2), &universe);
  // The last number of the reference is the resource's number in the block: the root's component
  // is 0, the component of New is 1 and PartBox is 2. The loader has to go through its index map
  // to find it.
  ASSERT_NE(partBox, nullptr);
  EXPECT_STREQ(partBox->name(), "PartBox");
}

// The product of the two scales tells the decomposition the signs: a
// mirrored old node gives a mirrored new one, not a turned one.
TEST(ListenerLoadTest, AMirroredPlacementKeepsItsSign) {
  ListenerWorlds worlds;
  Transform* oldPlace = static_cast<SpatialNode*>(worlds.oldNode)->transform();
  // The product of the scales is -2 * 2 * 2 = -8, and the negative sign marks the mirror. Three
  // positive scales could not rebuild this matrix with any rotation.
  oldPlace->SetScaleXyz(-2.0f, 2.0f, 2.0f);
  const Matrix4 oldMatrix = oldPlace->GetMatrix();
  IntArray map;
  BlockReader reader(worlds.block);
  ASSERT_EQ(tableOf(worlds.target.universe).LoadForListener(reader, false, &worlds.listener, &map),
            kOk);
  auto* newNode = static_cast<SpatialNode*>(worlds.listener.held.target());
  ASSERT_NE(newNode, nullptr);
  expectMatrixNear(newNode->transform()->GetMatrix(), oldMatrix);
  EXPECT_NEAR(newNode->transform()->GetScale().x, -2.0f, 1e-5f);
  EXPECT_NEAR(newNode->transform()->GetScale().y, 2.0f, 1e-5f);
}

TEST(ListenerLoadTest, WithoutAListenerTheWorldStaysAsItWas) {
  ListenerWorlds worlds;
  const std::string before = worlds.target.Describe();
  IntArray map;
  map.append(3);
  BlockReader reader(worlds.block);
  // A missing listener is not an error: the result is kOk, nothing joins the world, and the map is
  // cleared so that its old entry does not look like a result.
  EXPECT_EQ(tableOf(worlds.target.universe).LoadForListener(reader, false, nullptr, &map), kOk);
  EXPECT_EQ(worlds.target.Describe(), before);
  EXPECT_EQ(map.count(), 0);
}

TEST(ListenerLoadTest, AListenerHoldingNothingGetsTheNewNodeAndNothingIsReplaced) {
  ListenerWorlds worlds;
  // With held unbound, ReleaseLink releases the load's link. The new node then stays under the
  // section root, where its first holder is looked for below, and the old node lives on.
  worlds.listener.held.Release();
  ObjectLink old(worlds.oldNode);
  IntArray map;
  BlockReader reader(worlds.block);
  ASSERT_EQ(tableOf(worlds.target.universe).LoadForListener(reader, false, &worlds.listener, &map),
            kOk);
  EXPECT_TRUE(old.isBound());
  ASSERT_NE(worlds.listener.held.target(), nullptr);
  EXPECT_STREQ(worlds.listener.held.target()->name(), "New");
  EXPECT_EQ(static_cast<SpatialNode*>(worlds.listener.held.target())->firstHolder(),
            &rootOf(worlds.target.universe));
}

TEST(ListenerLoadTest, TheSectionRootIsNeverReplaced) {
  ListenerWorlds worlds;
  ShapeGroup& root = rootOf(worlds.target.universe);
  // The held object is one that must not go, since the section's tree hangs from it. The load has
  // to ignore the request and leave the new node as the root's last child.
  worlds.listener.held.SetTarget(&root);
  IntArray map;
  BlockReader reader(worlds.block);
  ASSERT_EQ(tableOf(worlds.target.universe).LoadForListener(reader, false, &worlds.listener, &map),
            kOk);
  EXPECT_EQ(worlds.target.universe.registry()->rootCount(), 1);
  EXPECT_EQ(&rootOf(worlds.target.universe), &root);
  EXPECT_STREQ(root.childAt(root.childCount() - 1)->name(), "New");
}

// --- substitution -------------------------------------------------------------------------

TEST(SubstituteLoadTest, OnlyTheResourcesStayAndNamesakesAreSubstituted) {
  TestWorld source;
  source.AddRichSection();
  const Bytes block = source.WriteUniverseBlock();
  TestWorld target;
  target.AddRichSection();
  Universe& universe = target.universe;
  const int resources = countOf(universe, kCategoryResources);
  const int counts[] = {countOf(universe, kCategoryAttributes),
                        countOf(universe, kCategoryVisualItems), countOf(universe, kCategoryNodes),
                        countOf(universe, kCategoryTriggerActionGroups)};
  const int children = rootOf(universe).childCount();
  ObjectBase* box = findNamed(universe, kCategoryResources, "Box");
  // The world's Box is remembered as an object and as a position in the section's list, because
  // the substitution map names resources by position.
  const int boxIndex = sectionOf(universe).sectionList(kCategoryResources)->Find(box);

  WorldBlockLoader loader;
  // Mode 2 selects the load for substitution.
  loader.setDownloadMode(2);
  BlockReader reader(block);
  ASSERT_EQ(loader.LoadBlockContent(reader, 1, &universe, nullptr), kOk);

  // All four resources of the block stay, so the index map has four entries as well. Objects of
  // the other categories were read only to be thrown away, which is why their counts and the
  // root's children must not change.
  EXPECT_EQ(countOf(universe, kCategoryResources), resources + 4);
  EXPECT_EQ(countOf(universe, kCategoryAttributes), counts[0]);
  EXPECT_EQ(countOf(universe, kCategoryVisualItems), counts[1]);
  EXPECT_EQ(countOf(universe, kCategoryNodes), counts[2]);
  EXPECT_EQ(countOf(universe, kCategoryTriggerActionGroups), counts[3]);
  EXPECT_EQ(rootOf(universe).childCount(), children);
  ASSERT_EQ(loader.indexMap().count(), 4);
  // The stream's "Box" (its resource 1) stands for the world's.
  ASSERT_EQ(loader.substitutionMap().size(), 4u);
  // Two steps lead from the block to the world: the index map turns the block's number 1 into the
  // number among the loaded resources, and the substitution map turns that into the position of
  // the world's namesake.
  EXPECT_EQ(loader.substitutionMap()[static_cast<std::size_t>(loader.indexMap().get(1))], boxIndex);
  EXPECT_EQ(loader.FindSubstitutedResource(GroupObjectRef(0, 3, 1), &universe), box);
  EXPECT_EQ(tableOf(universe).loadMode(), kLoadIdle);
}

// --- the download modes through the block loader ------------------------------------------

TEST(MergeDownloadTest, ModesOneAndThreeMergeAndConnect) {
  TestWorld source;
  source.AddSection();
  addGroup(source, "Wheel", nullptr, {0.0f, 1.0f, 0.0f});
  const Bytes block = source.WriteUniverseBlock();
  // The same block is loaded into a fresh target for each mode, so the second merge does not meet
  // the names left by the first.
  for (const int mode : {1, 3}) {
    TestWorld target;
    target.AddSection();
    addGroup(target, "Wheel", nullptr, {5.0f, 0.0f, 0.0f});
    WorldBlockLoader loader;
    loader.setDownloadMode(mode);
    BlockReader reader(block);
    ASSERT_EQ(loader.LoadBlockContent(reader, 1, &target.universe, nullptr), kOk) << mode;
    SpatialNode* newcomer = rootOf(target.universe).childAt(1);
    ASSERT_NE(newcomer, nullptr) << mode;
    EXPECT_STREQ(newcomer->name(), mode == 3 ? "_Wheel" : "Wheel");
    // Mode 3 takes the namesake's x of 5, while mode 1 keeps the stored 0.
    EXPECT_EQ(newcomer->transform()->GetPosition().x, mode == 3 ? 5.0f : 0.0f);
    // The base is the number of resources the target had before the load: the components of its
    // root and of its Wheel. The block has the same two, so its map also has two entries, although
    // the root's component is dropped.
    EXPECT_EQ(loader.baseCount(), 2);
    EXPECT_EQ(loader.indexMap().count(), 2);
  }
}

// --- conversions of older streams ---------------------------------------------------------

struct LegacyRow {
  const char* name;
  std::int16_t major;
  std::int16_t minor;
  std::int16_t build;
  // Whether the load is expected to make an internal trigger-action group, as the stream has none.
  bool internalGroup;
  // Whether the load is expected to make a selection group with its trigger and its node.
  bool selectionGroup;
};

class LegacyConversionTest : public testing::TestWithParam<LegacyRow> {};

TEST_P(LegacyConversionTest, OlderStreamsGetWhatTheyLack) {
  const LegacyRow& row = GetParam();
  UniverseBlockPlan plan;
  plan.major = row.major;
  plan.minor = row.minor;
  plan.build = row.build;
  plan.childGroups = 1;
  plan.nodes = {true};
  const Bytes block = BuildUniverseBlock(plan);
  TestWorld world;
  Universe& universe = world.universe;
  // The reader's version has to match the one the block was built with, because the load decides
  // by it what to add.
  MemoryStreamReader reader(block.data(), block.size());
  reader.setVersion(row.major, row.minor, row.build, 0);
  reader.setFormat(2);
  ASSERT_EQ(tableOf(universe).LoadReplace(reader), kOk);
  tableOf(universe).Clear();

  auto* main = static_cast<TriggerActionGroup*>(universe.GetFirstTriggerActionGroup());
  EXPECT_EQ(main != nullptr, row.internalGroup);
  ObjectBase* group = universe.selectionGroup();
  // An assertion, since the checks further down use the group and would go through a null pointer
  // if it were missing.
  ASSERT_EQ(group != nullptr, row.selectionGroup);
  if (!row.selectionGroup) {
    EXPECT_EQ(universe.GetSelectionTrigger(), nullptr);
    return;
  }
  // A selectable group with a transform of its own, its built-in trigger
  // (in the main group when there is one) and the node that keeps its box.
  auto* selectable = static_cast<SelectableGroup*>(group);
  EXPECT_TRUE(selectable->IsSelectableGroup());
  ASSERT_NE(selectable->transform(), nullptr);
  // The made objects must also be listed in the section, just as if they had been read from the
  // stream.
  EXPECT_GE(sectionOf(universe).sectionList(kCategoryAttributes)->Find(selectable->transform()), 0);
  EXPECT_GE(sectionOf(universe).sectionList(kCategoryVisualItems)->Find(selectable), 0);
  auto* trigger = static_cast<SelectionTrigger*>(universe.GetSelectionTrigger());
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->selectionGroup(), selectable);
  EXPECT_FALSE(trigger->isEnabled());
  EXPECT_GE(sectionOf(universe).sectionList(kCategoryTriggers)->Find(trigger), 0);
  // In the rows without an internal group main is null here, and the trigger must then belong to
  // no group.
  EXPECT_EQ(trigger->ownerGroup(), main);
  const PointerArray* nodes = sectionOf(universe).sectionList(kCategoryNodes);
  // One node comes from the plan and the other was added for the selection group. The added one
  // follows those that were read, so it has the index 1.
  ASSERT_EQ(nodes->count(), 2);
  auto* contents = nodes->getAs<SceneNode>(1);
  EXPECT_EQ(contents->TypeCode(), kClassGroupContents);
  EXPECT_TRUE(contents->isActive());
}

// The rows stand on both sides of each limit: build 109 of 1.5 still gets an internal group and
// 110 does not, build 38 of 3.0 still gets a selection group and 39 does not.
INSTANTIATE_TEST_SUITE_P(
    Versions, LegacyConversionTest,
    testing::Values(LegacyRow{"ParticleEra1_0_835", 1, 0, 835, true, true},
                    LegacyRow{"LooseTriggers1_5_109", 1, 5, 109, true, true},
                    LegacyRow{"Groups1_5_110", 1, 5, 110, false, true},
                    LegacyRow{"NoSelectionGroup3_0_38", 3, 0, 38, false, true},
                    LegacyRow{"SelectionGroup3_0_39", 3, 0, 39, false, false}),
    [](const testing::TestParamInfo<LegacyRow>& info) { return info.param.name; });

// A stream up to 1.0.835 with a particle animator among its nodes: the class
// is not part of this player, so the load fails without leaving anything.
TEST(LegacyConversionTest, AParticleAnimatorOfAnOldStreamIsNotHandled) {
  UniverseBlockPlan plan;
  plan.major = 1;
  plan.minor = 0;
  plan.build = 835;
  plan.childGroups = 1;
  plan.nodes = {true};
  // Apart from this node type the plan is that of the 1.0.835 row above, which loads, so the
  // refusal comes from the node's class and not from the version.
  plan.nodeType = 10302;
  const Bytes block = BuildUniverseBlock(plan);
  TestWorld world;
  MemoryStreamReader reader(block.data(), block.size());
  reader.setVersion(1, 0, 835, 0);
  reader.setFormat(2);
  EXPECT_EQ(tableOf(world.universe).LoadReplace(reader), kNotHandled);
  tableOf(world.universe).Clear();
  // No section and no selection group may be left: the additions for old streams must not show up
  // after a load that failed.
  EXPECT_EQ(world.universe.registry()->rootCount(), 0);
  EXPECT_EQ(world.universe.selectionGroup(), nullptr);
}

}  // namespace
}  // namespace kestrane::test
