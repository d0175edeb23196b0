// The object table's loads into the running world: Merge and
// MergeAndConnect, the substitution load, the Merge form of registration
// with its deletion rules, the move of the block's children into the
// current root group, the index map and the connection by name.
#include "format/ObjectTable.h"

#include "animation/ActionBase.h"
#include "animation/ActionBinding.h"
#include "animation/NotifyTrigger.h"
#include "animation/SelectionTrigger.h"
#include "animation/TimeListTrigger.h"
#include "animation/TouchTrigger.h"
#include "animation/TriggerBase.h"
#include "scene/Camera.h"
#include "scene/GroupComponent.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "world/TriggerManager.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "core/IntArray.h"
#include "core/ObjectLink.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrane {

namespace {

// Reads a block from a stream with the table's links as working state, then gives what survives to
// the current section. LoadMerge and LoadSubstitute both check the root group, call
// readAndRegisterMerged, and build the index map before Clear drops the links it is made from.
// Registration settles each object on its own: it is registered, folded into a counterpart in the
// world, or deleted. A plain merge then empties the block's root groups into the current one,
// while a substitution registers resources alone and deletes the rest. Failures leave through
// failMerged, which sets the load mode back to idle.
bool hasGraph(const BinaryStream& stream) { return stream.IsVersionAtLeast(3, 0, 4); }

// A stored name that is not empty.
bool keepsName(const ObjectBase* object) {
  // Null is accepted, so callers can pass a child slot or a link's target without testing it
  // first.
  return object != nullptr && object->HasStoredName() && object->name() != nullptr &&
         object->name()[0] != '\0';
}

bool isSettingsGroup(const ObjectBase* object) {
  // The spatial test has to come first: the cast is valid only for spatial nodes, and users and
  // holders arrive here as plain ObjectBase pointers.
  return object != nullptr && object->IsSpatialNode() &&
         static_cast<const SpatialNode*>(object)->IsSettingsGroup();
}

// The visual items that a merged stream does not bring along.
bool isDiscardedInMerge(ObjectBase* object) {
  if (!object->IsSpatialNode()) return false;
  auto* item = static_cast<SpatialNode*>(object);
  // Cameras and lights go only when their own flag says so; screen switch nodes and selectable
  // groups always go. Anything that is not spatial is kept.
  if (item->IsCamera() && static_cast<Camera*>(item)->discardOnLoad()) return true;
  if (item->IsLight() && static_cast<Light*>(item)->isStored()) return true;
  return item->IsScreenSwitchNode() || item->IsSelectableGroup();
}

// The stored update graph, for a universe without an engine clock.
ResultCode passOverGraph(BinaryStreamReader& reader) {
  std::int32_t length = 0;
  if (reader.ReadInt32(&length) != kOk) return kReadFailed;
  // The length comes from the stream, so it is checked before it is used: a negative one would
  // seek backwards, one beyond the remaining bytes past the end. Zero is valid and leaves the
  // position as it is.
  if (length < 0 || length > reader.Remaining()) return kReadFailed;
  // The position already lies behind the length field, which the length does not count. With the
  // field ending at 100 and a length of 40, reading goes on at 140.
  return reader.SeekRead(reader.position() + length) == kOk ? kOk : kReadFailed;
}

// Every stored name of the node and, for a group, of everything below it
// gets the prefix. Child lists come from streams and may share members: the
// walk keeps its own stack and visits each node once.
void prefixNames(SpatialNode* top) {
  std::vector<SpatialNode*> stack{top};
  std::unordered_set<const SpatialNode*> seen{top};
  while (!stack.empty()) {
    SpatialNode* node = stack.back();
    stack.pop_back();
    if (keepsName(node)) {
      // "Box" becomes "_Box". A second visit would make it "__Box", which is why a node enters the
      // seen set when it is pushed and not when it is popped.
      std::string prefixed(1, '_');
      prefixed += node->name();
      node->SetName(prefixed.c_str());
    }
    if (const ShapeGroup* group = ShapeGroup::asShapeGroup(node)) {
      for (int i = 0; i < group->childCount(); ++i) {
        SpatialNode* child = group->childAt(i);
        if (child != nullptr && seen.insert(child).second) stack.push_back(child);
      }
    }
  }
}

void clearLinks(PointerArray& list) {
  // The array owns its ObjectLink objects, so they are deleted before the array forgets them. The
  // targets stay alive; only the table's hold on them ends.
  for (int i = 0; i < list.count(); ++i) delete list.getAs<ObjectLink>(i);
  list.Clear();
}

}  // namespace

// --- shared steps ------------------------------------------------------------------------

ShapeGroup* ObjectTable::currentRootGroup() const {
  // Null comes back when any step is missing: no universe, no registry, no current section, or a
  // section group that is not a shape group. The loads test this before they read, so later steps
  // can use mUniverse and its registry directly.
  UniverseRegistry* registry = mUniverse != nullptr ? mUniverse->registry() : nullptr;
  RegistrySection* section = registry != nullptr ? registry->GetCurrentRoot() : nullptr;
  return section != nullptr ? ShapeGroup::asShapeGroup(section->sectionGroup()) : nullptr;
}

ResultCode ObjectTable::failMerged(ResultCode result, IntArray* indexMap) {
  // The caller's map is emptied so that entries from an earlier load are not taken for this one.
  // The result is handed back unchanged, which lets callers return this call directly.
  if (indexMap != nullptr) indexMap->Clear();
  mLoadMode = kLoadIdle;
  return result;
}

// Maps each resource's place in the block to its place among the resources that still exist, or to
// -1. With the second of three gone, the map is 0, -1, 1. It has to run after the deletions and
// before Clear, since the links tell which targets are left.
void ObjectTable::BuildIndexMap(IntArray* indexMap) const {
  if (indexMap == nullptr) return;
  indexMap->Clear();
  const PointerArray& list = mLists[listIndex(kCategoryResources)];
  indexMap->reserve(list.count());
  int position = 0;
  for (int i = 0; i < list.count(); ++i) {
    const bool exists = list.getAs<ObjectLink>(i)->target() != nullptr;
    indexMap->append(exists ? position++ : -1);
  }
}

// The shared core of the merging loads. It leaves the lists filled on success, because the callers
// still need them for the index map, and it leaves the load mode set: resetting that is the
// callers' part, on success as on failure.
ResultCode ObjectTable::readAndRegisterMerged(BinaryStreamReader& reader, int loadMode,
                                              int downloadMode) {
  EngineClockInterface* clock = mUniverse->engineClock();
  Clear();
  mLoadMode = loadMode;
  mDownloadMode = downloadMode;
  mGroupsRead = 0;
  mFormat2 = reader.format() == 2;

  // Before the registration no object of the block is in the world: the
  // ones made so far are simply deleted.
  int current = kNoSourceIndex;
  ResultCode result = ReadUniverseBlock(reader, true, false, &current);
  // The flag is read only to move the stream on to the graph. Reading it before the registration
  // means that a stream ending here can still be undone by the simple deletion below.
  if (!Failed(result) && hasGraph(reader)) {
    bool graphFlag = false;
    result = reader.ReadBool(&graphFlag);
  }
  if (Failed(result)) {
    deleteLoadedObjects();
    return result;
  }
  if (clock != nullptr) clock->SetGraphFrozen(false);

  if (loadMode == kLoadSubstitute) {
    const int source = mUniverse->registry()->currentIndex();
    const PointerArray& resources = mLists[listIndex(kCategoryResources)];
    // Only resources enter the world in a substitution, all under the current section's index. The
    // other categories stay unregistered until removeSubstitutedObjects deletes them.
    mUniverse->ReserveResources(source, resources.count());
    for (int i = 0; i < resources.count(); ++i) {
      registerMergedObject(kCategoryResources, objectAt(kCategoryResources, i), source);
    }
  } else {
    registerMerged();
    ReparentNewRoot();
  }

  // From here a failure takes out again what the load added to the world.
  if (hasGraph(reader)) {
    // The graph is read after the registration. Without a clock its bytes are still skipped, so
    // that the stream ends up behind the graph.
    result = clock != nullptr ? clock->ReadGraph(reader) : passOverGraph(reader);
    if (Failed(result)) {
      deleteLoadedObjectsFromWorld();
      return result;
    }
  }
  return kOk;
}

// --- the Merge form ----------------------------------------------------------------------

bool ObjectTable::registerMerged() {
  if (currentRootGroup() == nullptr) return false;
  registerCategories(mUniverse->registry()->currentIndex(), true);
  return true;
}

// Decides the fate of one loaded object. The cases that delete or fold it return early; whatever
// falls out of the switch is registered as it is.
void ObjectTable::registerMergedObject(ObjectCategory category, ObjectBase* object, int source) {
  if (object == nullptr) return;  // went away during the load
  switch (category) {
    case kCategoryAttributes:
      if (object->IsKindOf(kClassMaterial) && static_cast<Material*>(object)->isInternal()) {
        mUniverse->DeleteAttribute(object);
        return;
      }
      break;
    case kCategoryVisualItems:
      if (isDiscardedInMerge(object)) {
        mUniverse->DeleteVisualItem(object, true);
        return;
      }
      break;
    case kCategoryTriggers:
      if (object->IsTrigger()) {
        mergeTrigger(static_cast<TriggerBase*>(object), source);
        return;
      }
      break;
    case kCategoryTriggerActionGroups:
      if (object->IsTriggerActionGroup()) {
        mergeTriggerActionGroup(static_cast<TriggerActionGroup*>(object), source);
        return;
      }
      break;
    default:
      break;
  }
  registerObject(category, object, source, false);
}

void ObjectTable::mergeTrigger(TriggerBase* trigger, int source) {
  if (trigger->IsKindOf(kClassNotifyTrigger)) {
    TriggerManagerInterface* member = mUniverse->triggerManager();
    TriggerManager* manager = member != nullptr ? member->asTriggerManager() : nullptr;
    NotifyTrigger* existing = manager != nullptr ? manager->notifyTrigger() : nullptr;
    // When the manager already holds this very trigger there is nothing to fold, and it must not
    // be deleted as its own duplicate; it goes on to the registration at the end.
    if (existing != nullptr && existing != trigger) {
      // The bindings of the events that the world's trigger has under the
      // same name at the same place go over to it.
      TriggerActionGroup* group = existing->ownerGroup();
      // Events are paired by index, and the names must match too. If the incoming trigger has
      // events a, b, c and the existing one a, x, only the bindings of a are copied.
      const int events = std::min(trigger->GetEventCount(), existing->GetEventCount());
      for (int e = 0; e < events; ++e) {
        if (std::strcmp(trigger->GetEventName(e), existing->GetEventName(e)) != 0) continue;
        for (int b = 0; b < trigger->GetBindingCount(e); ++b) {
          const ActionBinding* binding = trigger->GetBinding(b, e);
          ActionBase* action = binding != nullptr ? binding->action() : nullptr;
          if (action == nullptr) continue;
          // The action joins the group that owns the surviving trigger before it is bound there,
          // so it has a place in the world once the incoming trigger is deleted.
          if (group != nullptr) group->AddAction(action);
          if (ActionBinding* made = existing->AddBinding(action, e)) made->CopySettingsFrom(*binding);
        }
      }
      mUniverse->DeleteTrigger(trigger);
      return;
    }
  } else if (trigger->IsKindOf(kClassTimeListTrigger)) {
    TriggerManagerInterface* member = mUniverse->triggerManager();
    TriggerManager* manager = member != nullptr ? member->asTriggerManager() : nullptr;
    TriggerBase* slot = manager != nullptr ? manager->timeListTrigger() : nullptr;
    if (slot != nullptr && slot != trigger && slot->IsKindOf(kClassTimeListTrigger)) {
      // Every binding goes over to the world's time list, each on a time of
      // its own at the time of its event.
      auto* existing = static_cast<TimeListTrigger*>(slot);
      auto* incoming = static_cast<TimeListTrigger*>(trigger);
      TriggerActionGroup* group = existing->ownerGroup();
      for (int e = 0; e < incoming->GetEventCount(); ++e) {
        const float time = incoming->timeAt(e);
        for (int b = 0; b < incoming->GetBindingCount(e); ++b) {
          const ActionBinding* binding = incoming->GetBinding(b, e);
          ActionBase* action = binding != nullptr ? binding->action() : nullptr;
          if (action == nullptr) continue;
          if (group != nullptr) group->AddAction(action);
          // An event at 2.0 with two bindings leads to two calls at 2.0, one for each binding.
          if (ActionBinding* made = existing->AddBindingAtTime(action, time)) made->CopySettingsFrom(*binding);
        }
      }
      mUniverse->DeleteTrigger(trigger);
      return;
    }
  } else if (trigger->IsKindOf(kClassSelectionTrigger)) {
    // The world's selection trigger stays as it is; nothing is copied from the incoming one.
    if (mUniverse->GetSelectionTrigger() != nullptr) {
      mUniverse->DeleteTrigger(trigger);
      return;
    }
  } else if (trigger->IsKindOf(kClassTouchTrigger)) {
    const int mode = static_cast<TouchTrigger*>(trigger)->attachMode();
    // Touch triggers in these two attach modes are dropped even when the world has none of that
    // kind. Those in other modes are registered.
    if (mode == TouchTrigger::kAttachViewWide || mode == TouchTrigger::kAttachBackground) {
      mUniverse->DeleteTrigger(trigger);
      return;
    }
  }
  registerObject(kCategoryTriggers, trigger, source, false);
}

void ObjectTable::mergeTriggerActionGroup(TriggerActionGroup* group, int source) {
  auto* existing = static_cast<TriggerActionGroup*>(mUniverse->GetFirstTriggerActionGroup());
  if (existing == nullptr) {
    // A world without a main group keeps the first group of its section.
    RegistrySection* section = mUniverse->registry()->rootAt(source);
    const PointerArray* groups = section != nullptr ? section->sectionList(kCategoryTriggerActionGroups)
                                                    : nullptr;
    if (groups != nullptr && !groups->empty()) existing = groups->getAs<TriggerActionGroup>(0);
  }
  // A group that is itself the existing one must stop here: folding it into itself would end with
  // its deletion.
  if (existing == nullptr || existing == group) {
    registerObject(kCategoryTriggerActionGroups, group, source, false);
    return;
  }
  // The triggers are copied out first, because AddTrigger may change the list of the group they
  // come from.
  std::vector<TriggerBase*> triggers;
  triggers.reserve(static_cast<std::size_t>(group->triggerCount()));
  for (int i = 0; i < group->triggerCount(); ++i) triggers.push_back(group->triggerAt(i));
  for (TriggerBase* trigger : triggers) {
    if (trigger != nullptr) existing->AddTrigger(trigger);
  }
  PointerArray actions;
  group->CollectTopLevelActions(&actions);
  for (int i = 0; i < actions.count(); ++i) existing->AddAction(actions.getAs<ActionBase>(i));
  mUniverse->DeleteTriggerActionGroup(group);
}

void ObjectTable::ReparentNewRoot() {
  ShapeGroup* current = currentRootGroup();
  std::vector<ObjectLink> groups = linksToTargets(mRootGroups);
  clearLinks(mRootGroups);
  mRootGroup = nullptr;
  mRootSection = nullptr;
  for (ObjectLink& link : groups) {
    ShapeGroup* root = ShapeGroup::asShapeGroup(link.target());
    if (root == nullptr) continue;
    // Going from the end keeps the remaining indexes valid while children are removed. It also
    // turns the order round: children A, B, C are appended as C, B, A.
    for (int i = root->childCount() - 1; i >= 0; --i) {
      SpatialNode* child = root->childAt(i);
      if (child != nullptr) mUniverse->RetargetTransformAnimators(root, child);
      root->RemoveChildAt(i);
      if (current != nullptr && child != nullptr) (void)current->AppendChild(child, nullptr);
    }
    // The component is linked before its group is deleted, so that afterwards it can be seen
    // whether it still exists and has a group. It is deleted only when it exists without one.
    ObjectLink component(root->component());
    link.Release();
    // The transform goes with the group unless a child shares it.
    mUniverse->DeleteVisualItem(root, false);
    if (auto* held = static_cast<GroupComponent*>(component.target());
        held != nullptr && held->group() == nullptr) {
      component.Release();
      mUniverse->DeleteResource(held);
    }
  }
}

// --- Merge and MergeAndConnect -----------------------------------------------------------

ResultCode ObjectTable::LoadMerge(BinaryStreamReader& reader, bool keepTime, bool connect,
                                  IntArray* indexMap) {
  (void)keepTime;  // the root clock record is passed over
  ShapeGroup* root = currentRootGroup();
  if (root == nullptr) return failMerged(kFailed, indexMap);
  // Taken before the read: the block's children are appended behind the existing ones, so this
  // count is the index of the first new child.
  const int start = root->childCount();
  const ResultCode result = readAndRegisterMerged(reader, kLoadMerge, connect ? 3 : 1);
  if (Failed(result)) return failMerged(result, indexMap);
  BuildIndexMap(indexMap);
  Clear();
  mLoadMode = kLoadIdle;
  if (connect) ConnectByName(start);
  return kOk;
}

void ObjectTable::ConnectByName(int start) {
  ShapeGroup* root = currentRootGroup();
  if (root == nullptr) return;
  const int count = root->childCount();
  // With a start of 3 and 5 children, 0 to 2 are the old ones and 3 and 4 are looked at. If the
  // root now has fewer children than start, there is nothing to connect.
  start = std::clamp(start, 0, count);
  // The first child of each name among those before start.
  std::unordered_map<std::string_view, SpatialNode*> earlier;
  earlier.reserve(static_cast<std::size_t>(start));
  for (int i = 0; i < start; ++i) {
    SpatialNode* child = root->childAt(i);
    // The keys are views of the nodes' own names, not copies, so the names of these earlier
    // children must not change while the map is in use.
    if (keepsName(child)) earlier.emplace(child->name(), child);
  }
  // Connecting moves children: the ones to look at are taken first.
  std::vector<ObjectLink> later;
  later.reserve(static_cast<std::size_t>(count - start));
  for (int i = start; i < count; ++i) later.emplace_back(root->childAt(i));
  for (const ObjectLink& link : later) {
    auto* q = static_cast<SpatialNode*>(link.target());
    // Only a named node held by nothing but a section root is connected. One that is shared with
    // another group or user stays as it was loaded, name included.
    if (q == nullptr || q->userCount() != 1 || !isSettingsGroup(q->userAt(0)) || !keepsName(q)) {
      continue;
    }
    const auto found = earlier.find(q->name());
    if (found == earlier.end()) continue;
    SpatialNode* s = found->second;
    if (q->transform() != nullptr && s->transform() != nullptr) {
      q->transform()->Assign(*s->transform());
    }
    // Deeper in the tree: the new node joins the old one's group.
    ObjectBase* holder = s->firstHolder();
    // The old node is a child of the root, but its first holder may be another group. If that
    // holder is a section root, the new node stays where it is and only takes the transform and
    // the prefix.
    if (holder != nullptr && !isSettingsGroup(holder)) {
      if (ShapeGroup* group = ShapeGroup::asShapeGroup(holder)) (void)group->AppendChild(q, nullptr);
      mUniverse->RetargetTransformAnimators(s, q);
    }
    prefixNames(q);
  }
}

// --- substitution ------------------------------------------------------------------------

void ObjectTable::removeSubstitutedObjects() {
  // The loop runs over a separate list of links, so deletions cannot disturb it. Each target is
  // tested again because an earlier deletion may have taken it along.
  for (ObjectLink& link : linksToTargets(mLists[listIndex(kCategoryTriggerActionGroups)])) {
    if (ObjectBase* group = link.target()) {
      link.Release();
      mUniverse->DeleteTriggerActionGroup(group);
    }
  }
  for (ObjectLink& link : linksToTargets(mLists[listIndex(kCategoryTriggers)])) {
    if (ObjectBase* trigger = link.target()) {
      link.Release();
      mUniverse->DeleteTrigger(trigger);
    }
  }
  for (ObjectLink& link : linksToTargets(mLists[listIndex(kCategoryActions)])) {
    if (ObjectBase* action = link.target()) {
      link.Release();
      mUniverse->DeleteAction(action);
    }
  }
  // Nodes, attributes, visual items and root groups are not registered and
  // are deleted as they are: the resources they used stay in the world for
  // the substitution. Each lets go of the others before any is deleted.
  std::vector<ObjectBase*> objects;
  // An object can stand in more than one of these lists; the set makes sure it is detached and
  // deleted once.
  std::unordered_set<ObjectBase*> seen;
  const auto collect = [&objects, &seen](const PointerArray& list) {
    for (int i = 0; i < list.count(); ++i) {
      ObjectBase* object = list.getAs<ObjectLink>(i)->target();
      if (object != nullptr && seen.insert(object).second) objects.push_back(object);
    }
  };
  collect(mLists[listIndex(kCategoryNodes)]);
  collect(mLists[listIndex(kCategoryAttributes)]);
  collect(mConverted[kConvertedAttributes]);
  collect(mLists[listIndex(kCategoryVisualItems)]);
  collect(mConverted[kConvertedVisuals]);
  collect(mRootGroups);
  for (ObjectBase* object : objects) {
    if (object->IsSpatialNode() && static_cast<SpatialNode*>(object)->IsMeshNode()) {
      // Mesh nodes let go of their geometry first, as it may be one of the resources just
      // registered.
      static_cast<MeshNode*>(object)->ReleaseGeometry();
    }
  }
  mRootGroup = nullptr;
  mRootSection = nullptr;
  clearLinks(mRootGroups);
  for (ObjectBase* object : objects) object->Detach();
  for (ObjectBase* object : objects) mUniverse->DeleteObject(object);
}

ResultCode ObjectTable::LoadSubstitute(BinaryStreamReader& reader, IntArray* indexMap) {
  if (currentRootGroup() == nullptr) return failMerged(kFailed, indexMap);
  const ResultCode result = readAndRegisterMerged(reader, kLoadSubstitute, 2);
  if (Failed(result)) return failMerged(result, indexMap);
  // This comes before the index map, so a resource that goes away with the other objects is marked
  // -1 there.
  removeSubstitutedObjects();
  BuildIndexMap(indexMap);
  Clear();
  mLoadMode = kLoadIdle;
  return kOk;
}

}  // namespace kestrane
