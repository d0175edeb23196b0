/*
 * Keeps one group's bounding box current by watching the objects that box depends on. SetGroup and
 * ReadLinks choose the group and fill three lists from its members. GetInput and GetOutput show
 * the lists and the group to the update graph; Evaluate compares the lists with the members,
 * rebuilds them on a difference and has the group recompute its box. The transform and geometry
 * lists are parallel, index i of both belonging to one mesh node, so entries must be added and
 * removed in pairs.
 */
#include "scene/GroupContents.h"

#include "core/BinaryStream.h"
#include "scene/MeshNode.h"
#include "scene/SelectableGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/Universe.h"

namespace kestrane {

namespace {

LinkedObject* asLinked(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassLinkedObject) ? static_cast<LinkedObject*>(object) : nullptr;
}

const MeshNode* asMeshNode(const ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassMeshNode) ? static_cast<const MeshNode*>(object) : nullptr;
}

ObjectBase* transformOf(const MeshNode& node) { return node.transform(); }
ObjectBase* geometryOf(const MeshNode& node) { return node.geometry(); }

}  // namespace

GroupContents::GroupContents() = default;

GroupContents::~GroupContents() { GroupContents::Detach(); }

bool GroupContents::IsKindOf(ClassCode code) const {
  return code == kClassGroupContents || SceneNode::IsKindOf(code);
}

void GroupContents::Detach() {
  if (LinkedObject* watched = asLinked(mGroup.target())) {
    watched->RemoveInputDependant(this);
    watched->RemoveOutputDependant(this);
  }
  mGroup.Release();
  unwatchAll();
  SceneNode::Detach();
}

SelectableGroup* GroupContents::group() const {
  ObjectBase* target = mGroup.target();
  return target != nullptr && target->IsKindOf(kClassSelectableGroup) ? static_cast<SelectableGroup*>(target)
                                                                      : nullptr;
}

ObjectBase* GroupContents::at(const LinkList& list, int index) {
  if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
  return list[static_cast<std::size_t>(index)]->target();
}

ObjectBase* GroupContents::subGroupAt(int index) const { return at(mSubGroups, index); }
ObjectBase* GroupContents::transformAt(int index) const { return at(mTransforms, index); }
ObjectBase* GroupContents::geometryAt(int index) const { return at(mGeometries, index); }

// --- watch lists ------------------------------------------------------------------------------

void GroupContents::watch(LinkList* list, ObjectBase* object) {
  // A null object still gets a link, so a mesh node without a geometry keeps its place in both
  // parallel lists. Just the dependency is left out.
  list->push_back(std::make_unique<ObjectLink>(object));
  if (LinkedObject* linked = asLinked(object)) linked->AddInputDependant(this);
}

namespace {

// The dependency on the object goes only with its last watch entry: one
// transform may serve two members.
bool watchedElsewhere(const std::vector<std::unique_ptr<ObjectLink>>* lists[3], const ObjectBase* object) {
  for (int l = 0; l < 3; ++l) {
    for (const auto& link : *lists[l]) {
      if (link->target() == object) return true;
    }
  }
  return false;
}

}  // namespace

void GroupContents::unwatchAll() {
  // The lists are moved to locals first, so this node already shows no entries should
  // RemoveInputDependant call back into it, while the links stay alive until the loop is done.
  LinkList subGroups = std::move(mSubGroups);
  LinkList transforms = std::move(mTransforms);
  LinkList geometries = std::move(mGeometries);
  mSubGroups.clear();
  mTransforms.clear();
  mGeometries.clear();
  for (LinkList* list : {&subGroups, &transforms, &geometries}) {
    for (const auto& link : *list) {
      LinkedObject* linked = asLinked(link->target());
      // The group stays an input while it is the group.
      if (linked != nullptr && linked != mGroup.target()) linked->RemoveInputDependant(this);
    }
  }
}

void GroupContents::rebuildLists() {
  unwatchAll();
  SelectableGroup* watched = group();
  if (watched == nullptr) return;
  // The lists follow member order, which listsMatchMembers relies on; members of other kinds are
  // skipped. Mesh A, shape group S and mesh B give one sub-group and two entries, A's then B's,
  // and so five inputs.
  for (int i = 0; i < watched->memberCount(); ++i) {
    ObjectBase* member = watched->memberAt(i);
    if (ShapeGroup::asShapeGroup(member) != nullptr) {
      watch(&mSubGroups, member);
    } else if (const MeshNode* node = asMeshNode(member)) {
      watch(&mTransforms, transformOf(*node));
      watch(&mGeometries, geometryOf(*node));
    }
  }
}

bool GroupContents::listsMatchMembers() const {
  const SelectableGroup* watched = group();
  if (watched == nullptr) return mSubGroups.empty() && mTransforms.empty();
  // Two cursors walk the lists alongside the members, one for sub-groups and one for the transform
  // and geometry pairs, so a changed order within either kind is a mismatch too.
  std::size_t nextGroup = 0;
  std::size_t nextEntry = 0;
  for (int i = 0; i < watched->memberCount(); ++i) {
    ObjectBase* member = watched->memberAt(i);
    if (ShapeGroup::asShapeGroup(member) != nullptr) {
      if (nextGroup >= mSubGroups.size() || mSubGroups[nextGroup]->target() != member) return false;
      ++nextGroup;
    } else if (const MeshNode* node = asMeshNode(member)) {
      if (nextEntry >= mTransforms.size() || mTransforms[nextEntry]->target() != transformOf(*node) ||
          mGeometries[nextEntry]->target() != geometryOf(*node)) {
        return false;
      }
      ++nextEntry;
    }
  }
  // Entries left over belong to members that are gone: three stored transforms against two mesh
  // nodes end with nextEntry at 2, and the lists do not match.
  return nextGroup == mSubGroups.size() && nextEntry == mTransforms.size();
}

void GroupContents::tellUniverse() {
  UniverseServices* services = owner();
  if (Universe* world = services != nullptr ? services->asUniverse() : nullptr) world->RefreshNode(this);
}

// --- operations -------------------------------------------------------------------------------

void GroupContents::SetGroup(SelectableGroup* watched) {
  MarkChanged();
  if (LinkedObject* old = asLinked(mGroup.target()); old != nullptr && old != watched) {
    old->RemoveInputDependant(this);
    old->RemoveOutputDependant(this);
  }
  unwatchAll();
  // The target must change before rebuildLists, which reads the members through group(); with a
  // null group it leaves the lists empty.
  mGroup.SetTarget(watched);
  rebuildLists();
  if (watched != nullptr) {
    watched->AddInputDependant(this);
    watched->AddOutputDependant(this);
  }
}

void GroupContents::RemoveEntryAt(int index) {
  if (index < 0 || index >= static_cast<int>(mTransforms.size())) return;
  const auto position = static_cast<std::size_t>(index);
  std::unique_ptr<ObjectLink> transform = std::move(mTransforms[position]);
  std::unique_ptr<ObjectLink> geometry = std::move(mGeometries[position]);
  mTransforms.erase(mTransforms.begin() + index);
  mGeometries.erase(mGeometries.begin() + index);
  const LinkList* lists[3] = {&mSubGroups, &mTransforms, &mGeometries};
  for (ObjectLink* link : {transform.get(), geometry.get()}) {
    LinkedObject* linked = asLinked(link->target());
    // The lists no longer hold the erased pair here. If one transform served entries 0 and 2,
    // removing entry 0 still finds it at index 1 and keeps the dependency.
    if (linked != nullptr && linked != mGroup.target() && !watchedElsewhere(lists, linked)) {
      linked->RemoveInputDependant(this);
    }
  }
}

// --- the update graph -------------------------------------------------------------------------

int GroupContents::GetInputCount() const {
  return static_cast<int>(mSubGroups.size() + mTransforms.size() + mGeometries.size());
}

void GroupContents::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  const int groups = subGroupCount();
  const int entries = entryCount();
  // With one sub-group and two entries, index 0 is the sub-group, 1 and 2 the transforms, 3 and 4
  // the geometries. Any other index leaves both out parameters untouched.
  if (index >= 0 && index < groups) {
    *outObject = subGroupAt(index);
    *outId = kPropertyScaledSize;
  } else if (index >= groups && index < groups + entries) {
    *outObject = transformAt(index - groups);
    *outId = kAnyProperty;
  } else if (index >= groups + entries && index < groups + 2 * entries) {
    *outObject = geometryAt(index - groups - entries);
    *outId = kAnyProperty;
  }
}

int GroupContents::GetOutputCount() const { return group() != nullptr ? 3 : 0; }

void GroupContents::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  constexpr PropertyId kOutputs[] = {kPropertyScaledSize, kPropertyCentre, kPropertyCentreOffset};
  if (index < 0 || index >= 3 || group() == nullptr) return;
  *outObject = group();
  *outId = kOutputs[index];
}

bool GroupContents::ReadsProperty(ObjectBase* object, PropertyId id) const {
  // SetGroup makes this node a dependant of the group, yet GetInput does not list the group; this
  // answer covers it, and only for kAnyProperty.
  return object != nullptr && object == mGroup.target() && id == kAnyProperty;
}

void GroupContents::ReleaseInput(ObjectBase* object, PropertyId id) {
  if (id != kAnyProperty || object == nullptr || object == mGroup.target()) return;
  bool removed = false;
  // Both loops run backwards, so an erase shifts only entries already visited and an object listed
  // several times loses all its entries.
  for (std::size_t i = mSubGroups.size(); i-- > 0;) {
    if (mSubGroups[i]->target() != object) continue;
    mSubGroups.erase(mSubGroups.begin() + static_cast<std::ptrdiff_t>(i));
    removed = true;
  }
  for (int i = entryCount() - 1; i >= 0; --i) {
    if (transformAt(i) == object || geometryAt(i) == object) {
      // The whole pair goes, even when just one half of it is the departing object; this keeps the
      // two lists parallel.
      RemoveEntryAt(i);
      removed = true;
    }
  }
  if (!removed) return;
  // Erasing a sub-group link above does not touch its dependency, so it is dropped here, once no
  // entry refers to the object.
  if (LinkedObject* linked = asLinked(object)) linked->RemoveInputDependant(this);
  tellUniverse();
}

ResultCode GroupContents::Evaluate() {
  SelectableGroup* watched = group();
  if (watched == nullptr) return kNothingDone;
  if (!listsMatchMembers()) {
    rebuildLists();
    tellUniverse();
  }
  // The box is recomputed even when the lists matched, since a watched transform may have moved
  // without changing the membership.
  watched->UpdateBoundingBox();
  return kOk;
}

// --- record -----------------------------------------------------------------------------------

ResultCode GroupContents::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return table->WriteObjectRef(writer, mGroup.target());
}

ResultCode GroupContents::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, kClassSelectableGroup, &object);
  if (Failed(result)) return result;
  // The kind is checked before the cast, and a failed read returns before SetGroup, leaving the
  // earlier group and its lists in place.
  if (object == nullptr || !object->IsKindOf(kClassSelectableGroup)) return kReadFailed;
  SetGroup(static_cast<SelectableGroup*>(object));
  return kOk;
}

}  // namespace kestrane
