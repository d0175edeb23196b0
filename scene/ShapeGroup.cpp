/*
 * Keeps a scene node's ordered child list, in which groups may nest and a child may have several
 * holders, in step with a component table of running vertex indexes that has one entry per child.
 * Inserting or removing a child edits the list, the table and the child's holder links, then
 * syncHolders() carries the changed total to the groups above. Marks, flags, part numbers and
 * inherited transparency travel down instead, through walks with an explicit stack that visit a
 * shared group once. Loading links the children with zero counts, and RefreshLeafIndex() must run
 * afterwards to fill in the real ones.
 */
#include "scene/ShapeGroup.h"

#include "core/BinaryStream.h"
#include "render/HelperGeometry.h"
#include "scene/MeshNode.h"
#include "scene/VertexGeometry.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace kestrane {

namespace {

// Unchecked cast: the object must already be known to be a ShapeGroup, as it is for entries found
// through ShapeGroup::findProperty().
ShapeGroup& asGroup(ObjectBase& object) { return static_cast<ShapeGroup&>(object); }

MeshNode* asMeshNode(SpatialNode* node) {
  return node != nullptr && node->IsKindOf(kClassMeshNode) ? static_cast<MeshNode*>(node) : nullptr;
}

// Changes the one bit and writes the other part flags back as they were.
void setPartBit(ObjectBase& object, bool on) {
  const std::uint8_t flags = object.partFlags();
  object.setPartFlags(on ? static_cast<std::uint8_t>(flags | ShapeGroup::kPartFlagSecond)
                         : static_cast<std::uint8_t>(flags & ~ShapeGroup::kPartFlagSecond));
}

// Goes through the node's own setters instead of writing the flag byte. A bit outside these four
// is ignored.
void applyFlag(SpatialNode& node, std::uint8_t bit, bool on) {
  switch (bit) {
    case SpatialNode::kFlagVisible:
      node.SetVisibleFlag(on);
      break;
    case SpatialNode::kFlagBit1:
      node.SetNodeFlagBit1(on);
      break;
    case SpatialNode::kFlagBit4:
      node.SetNodeFlagBit4(on);
      break;
    case SpatialNode::kFlagBit5:
      node.SetNodeFlagBit5(on);
      break;
    default:
      break;
  }
}

// Reports the flag of the group itself; members that were changed one by one since are not
// consulted.
ResultCode getFlag(ObjectBase& object, std::uint8_t bit, ValueVariant* out) {
  out->setBool((asGroup(object).nodeFlags() & bit) != 0);
  return kOk;
}

// Saturates at INT_MAX, because adding one there would be signed overflow.
int nextDepth(int depth) { return depth < INT_MAX ? depth + 1 : depth; }

int clampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// The vertex total of a group as its holders count it.
std::int64_t totalOf(const ShapeGroup* group) {
  // A missing group and a group without a component both count as 0 vertices, so callers can
  // subtract totals without testing first.
  const GroupComponent* component = group != nullptr ? group->component() : nullptr;
  return component != nullptr ? component->GetVertexTotal() : 0;
}

// True when putting `child` into `parent` would close a cycle: the child is
// the parent, or the parent lies below the child. Searches down from the
// child and up from the parent in turn and stops as soon as either search
// runs dry, so a check costs about twice the smaller of the two sides (one
// of them is empty while a stream's groups are linked in order).
bool wouldCycle(const ShapeGroup* parent, const SpatialNode* child) {
  if (child == parent) return true;
  const ShapeGroup* top = ShapeGroup::asShapeGroup(child);
  // A child that is not a group has nothing below it, so the parent cannot be there.
  if (top == nullptr) return false;
  std::vector<const ShapeGroup*> down{top};
  std::vector<const ShapeGroup*> up{parent};
  std::unordered_set<const ShapeGroup*> seenDown{top};
  std::unordered_set<const ShapeGroup*> seenUp{parent};
  for (;;) {
    // Everything below the child has been looked at without meeting the parent, which settles the
    // answer whatever is left above.
    if (down.empty()) return false;
    const ShapeGroup* below = down.back();
    down.pop_back();
    for (int i = 0; i < below->childCount(); ++i) {
      const SpatialNode* node = below->childAt(i);
      if (node == parent) return true;
      const ShapeGroup* group = ShapeGroup::asShapeGroup(node);
      if (group != nullptr && seenDown.insert(group).second) down.push_back(group);
    }
    // The same conclusion from the other side: all groups above the parent are known and the child
    // is not among them.
    if (up.empty()) return false;
    const ShapeGroup* above = up.back();
    up.pop_back();
    for (int i = 0; i < above->userCount(); ++i) {
      const ShapeGroup* holder = ShapeGroup::asShapeGroup(above->userAt(i));
      if (holder == nullptr) continue;
      if (holder == top) return true;
      if (seenUp.insert(holder).second) up.push_back(holder);
    }
  }
}

}  // namespace

// The flag setters reach all members, while the getters read the group alone. The two count
// entries have no setter, since their values follow from the child lists.
const PropertyDescriptor ShapeGroup::kProperties[] = {
    // The node flags that a group hands to all its members.
    {kPropertyVisible, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFlag(o, kFlagVisible, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGroup(o).setFlagOnMembers(kFlagVisible, v.asBool());
       return kOk;
     }},
    {kPropertyNodeFlagBit1, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFlag(o, kFlagBit1, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGroup(o).setFlagOnMembers(kFlagBit1, v.asBool());
       return kOk;
     }},
    {kPropertyNodeFlagBit4, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFlag(o, kFlagBit4, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGroup(o).setFlagOnMembers(kFlagBit4, v.asBool());
       return kOk;
     }},
    {kPropertyNodeFlagBit5, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFlag(o, kFlagBit5, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGroup(o).setFlagOnMembers(kFlagBit5, v.asBool());
       return kOk;
     }},
    {kPropertyInSecondPart, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(o.HasPart(2));
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGroup(o).setInSecondPart(v.asBool());
       return kOk;
     }},
    {kPropertyPartNumber, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(o.loadClass());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGroup(o).SetPartIndex(v.asInt());
       return kOk;
     }},
    {kPropertyDescendantCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asGroup(o).DescendantCount());
       return kOk;
     },
     nullptr},
    {kPropertyChildCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asGroup(o).childCount());
       return kOk;
     },
     nullptr},
};


// This table is searched first, so an entry here takes the place of a SpatialNode entry with the
// same id.
const PropertyDescriptor* ShapeGroup::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return SpatialNode::findProperty(id);
}

ShapeGroup::ShapeGroup() = default;

ShapeGroup::~ShapeGroup() { ShapeGroup::Detach(); }

bool ShapeGroup::IsKindOf(ClassCode code) const {
  return code == kClassShapeGroup || SpatialNode::IsKindOf(code);
}

std::uint16_t ShapeGroup::BeginTag() const {
  // The shared mode has a tag of its own, so that a written group reads back
  // in its mode.
  if (mMode == kModeExclusive) return kExclusiveTag;
  if (mMode == kModeShared) return kSharedTag;
  return kNotStreamedTag;
}

// The end tag is the begin tag plus one, so the tags of the two modes must not be adjacent
// numbers. The not-streamed tag is returned unchanged.
std::uint16_t ShapeGroup::EndTag() const {
  const std::uint16_t tag = BeginTag();
  return tag == kNotStreamedTag ? tag : static_cast<std::uint16_t>(tag + 1);
}

ShapeGroup* ShapeGroup::asShapeGroup(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassShapeGroup) ? static_cast<ShapeGroup*>(object) : nullptr;
}

const ShapeGroup* ShapeGroup::asShapeGroup(const ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassShapeGroup) ? static_cast<const ShapeGroup*>(object)
                                                                 : nullptr;
}

SpatialNode* ShapeGroup::childAt(int index) const {
  if (index < 0 || index >= mChildren.count()) return nullptr;
  return mChildren.getAs<SpatialNode>(index);
}

void ShapeGroup::Detach() {
  if (GroupComponent* held = component()) {
    // Read before the component is released, because afterwards there is no table left to tell
    // whether the groups above had counted anything here. Those groups are updated while this
    // node's holder links still exist, that is, before SpatialNode::Detach().
    const int n = held->GetVertexTotal();
    if (held->group() == this) held->SetGroup(nullptr);
    mComponent.Release();
    // The group now counts no vertices: the groups above drop its n.
    if (n > 0) syncHolders();
  }
  // Every child leaves, first to last; the list goes at once, so that a
  // large group is let go of in linear time.
  for (int i = 0; i < mChildren.count(); ++i) leaveChild(childAt(i));
  mChildren.Clear();
  SpatialNode::Detach();
}

// Removes the first occurrence only, and does nothing when the node is not a child.
void ShapeGroup::releaseChild(SpatialNode* child) {
  const int index = mChildren.Find(child);
  if (index >= 0) RemoveChildAt(index);
}

// --- the component ----------------------------------------------------------------------------

GroupComponent* ShapeGroup::component() const {
  // The kind is tested on each call, so a target of another kind reads as no component. Callers
  // must be ready for null.
  ObjectBase* target = mComponent.target();
  return target != nullptr && target->IsKindOf(kClassGroupComponent) ? static_cast<GroupComponent*>(target)
                                                                     : nullptr;
}

// Keeps both directions of the link equal. The old component's back link is cleared only if it
// still names this group, since another group may have claimed it. Null just lets the old one go,
// and passing the current component again merely repairs its back link.
void ShapeGroup::attachComponent(GroupComponent* held) {
  GroupComponent* old = component();
  if (old != held) {
    if (old != nullptr && old->group() == this) old->SetGroup(nullptr);
    mComponent.Release();
    if (held != nullptr) mComponent.SetTarget(held);
  }
  if (held != nullptr && held->group() != this) held->SetGroup(this);
}

GroupComponent* ShapeGroup::componentOfChild(int index) const {
  const ShapeGroup* group = asShapeGroup(childAt(index));
  return group != nullptr ? group->component() : nullptr;
}

// Null for an index out of range, for a child that is not a mesh node and for a mesh node without
// geometry.
VertexGeometry* ShapeGroup::geometryOfChild(int index) const {
  const MeshNode* node = asMeshNode(childAt(index));
  return node != nullptr ? node->geometry() : nullptr;
}

// --- family operations ------------------------------------------------------------------------

void ShapeGroup::GetBoundingBox(int mode, BoundingBox* out) {
  if (GroupComponent* held = component()) {
    held->ComputeBoxOfKind(mode, out);
  } else {
    out->SetEmpty();
  }
}

// Null without a component, as are the spheres below, whereas GetBoundingBox() then hands out an
// empty box.
const BoundingBox* ShapeGroup::GetLocalBoundingBox() {
  GroupComponent* held = component();
  return held != nullptr ? &held->GetBox() : nullptr;
}

const BoundingSphere* ShapeGroup::GetExactBoundingSphere() {
  GroupComponent* held = component();
  return held != nullptr ? &held->GetSphere() : nullptr;
}

const BoundingSphere* ShapeGroup::GetBoundingSphere() { return GetExactBoundingSphere(); }

// Lists each node below the group once, however many groups share it, with a group always ahead of
// its own members. The seen set starts with this group, so the result never contains it and the
// walk ends even on a cycle. Inner groups are in the result too, so callers must not recurse into
// them again.
void ShapeGroup::collectMembers(std::vector<SpatialNode*>* out) const {
  std::unordered_set<const SpatialNode*> seen{this};
  std::vector<const ShapeGroup*> pending{this};
  while (!pending.empty()) {
    const ShapeGroup* group = pending.back();
    pending.pop_back();
    for (int i = 0; i < group->childCount(); ++i) {
      SpatialNode* child = group->childAt(i);
      if (child == nullptr || !seen.insert(child).second) continue;
      out->push_back(child);
      if (const ShapeGroup* inner = asShapeGroup(child)) pending.push_back(inner);
    }
  }
}

void ShapeGroup::SetMarked(bool marked) {
  SpatialNode::SetMarked(marked);
  std::vector<SpatialNode*> members;
  collectMembers(&members);
  for (SpatialNode* member : members) {
    // Groups are reached by the walk itself.
    if (asShapeGroup(member) != nullptr) {
      // The qualified call marks this one node. The virtual call would start a fresh walk of the
      // subtree for each nested group.
      member->SpatialNode::SetMarked(marked);
    } else {
      member->SetMarked(marked);
    }
  }
}

// Draws a cross for the group itself and does not pass the call on to the children.
void ShapeGroup::Draw(RenderContext&, Renderer& renderer) { DrawAxisCross(renderer); }

void ShapeGroup::setFlagOnMembers(std::uint8_t bit, bool on) {
  applyFlag(*this, bit, on);
  std::vector<SpatialNode*> members;
  collectMembers(&members);
  for (SpatialNode* member : members) applyFlag(*member, bit, on);
}

// Groups take the bit directly, because calling their SetPartFlag() would repeat the walk; mesh
// nodes use their own setter. Members of other kinds are left as they are.
void ShapeGroup::SetPartFlag(bool on) {
  setPartBit(*this, on);
  std::vector<SpatialNode*> members;
  collectMembers(&members);
  for (SpatialNode* member : members) {
    if (asShapeGroup(member) != nullptr) {
      setPartBit(*member, on);
    } else if (MeshNode* node = asMeshNode(member)) {
      node->SetPartFlag(on);
    }
  }
}

// Same split as SetPartFlag(): the bare field for groups, the node's own method for mesh nodes,
// nothing for other kinds.
void ShapeGroup::SetPartIndex(int value) {
  setLoadClass(value);
  std::vector<SpatialNode*> members;
  collectMembers(&members);
  for (SpatialNode* member : members) {
    if (asShapeGroup(member) != nullptr) {
      member->setLoadClass(value);
    } else if (MeshNode* node = asMeshNode(member)) {
      node->SetPartIndex(value);
    }
  }
}

void ShapeGroup::setInSecondPart(bool on) {
  SetPartFlag(on);
  // Switching on also hands the group's current part number to all members, so that they agree
  // with it. Switching off leaves their numbers alone.
  if (on) SetPartIndex(loadClass());
}

// --- transparency -----------------------------------------------------------------------------

void ShapeGroup::SetInheritedTransparency(float value, int depth) { setTransparencyWalk(value, depth); }

void ShapeGroup::setTransparencyWalk(float value, int depth) {
  // Groups below are walked here (each once), leaves told one by one.
  std::unordered_set<const ShapeGroup*> seen{this};
  std::vector<std::pair<ShapeGroup*, int>> pending{{this, depth}};
  while (!pending.empty()) {
    // Copied out of the vector rather than referenced, because the entry is popped at once and
    // emplace_back may move the storage. Depth grows by one per level: called with 0, the children
    // get 1 and their children 2. A group reachable by several paths keeps the depth of the path
    // that found it first.
    auto [group, level] = pending.back();
    pending.pop_back();
    group->SpatialNode::SetInheritedTransparency(value, level);
    for (int i = 0; i < group->childCount(); ++i) {
      SpatialNode* child = group->childAt(i);
      if (child == nullptr) continue;
      if (ShapeGroup* inner = asShapeGroup(child)) {
        if (seen.insert(inner).second) pending.emplace_back(inner, nextDepth(level));
      } else {
        child->SetInheritedTransparency(value, nextDepth(level));
      }
    }
  }
}

void ShapeGroup::ClearInheritedTransparency() {
  std::unordered_set<const ShapeGroup*> seen{this};
  std::vector<ShapeGroup*> pending{this};
  while (!pending.empty()) {
    ShapeGroup* group = pending.back();
    pending.pop_back();
    group->SpatialNode::ClearInheritedTransparency();
    for (int i = 0; i < group->childCount(); ++i) {
      SpatialNode* child = group->childAt(i);
      if (child == nullptr) continue;
      ShapeGroup* inner = asShapeGroup(child);
      // A child with a transparency of its own falls back to that value, and if it is a group its
      // own walk passes the value down, so it is not queued here. A group without one is queued,
      // and a leaf without one is simply cleared.
      if (child->transparency() > 0.0f || inner == nullptr) {
        restoreOwnTransparency(child);
      } else if (seen.insert(inner).second) {
        pending.push_back(inner);
      }
    }
  }
}

// An own value counts as starting at this child, hence depth 0: a child with 0.4 inherits 0.4 at
// depth 0, and one with 0 has its inherited value cleared.
void ShapeGroup::restoreOwnTransparency(SpatialNode* child) {
  const float own = child->transparency();
  if (own > 0.0f) {
    child->SetInheritedTransparency(own, 0);
  } else {
    child->ClearInheritedTransparency();
  }
}

// --- children ---------------------------------------------------------------------------------

ResultCode ShapeGroup::InsertChild(SpatialNode* child, int index) {
  // Tested before anything is changed, so a refused child leaves the list, the table and the links
  // untouched. The walks upward in syncHolders() depend on there being no cycles.
  if (child == nullptr || wouldCycle(this, child)) return kFailed;
  // Out-of-range positions are pulled in: with 3 children, -1 becomes 0 and 9 becomes 3.
  index = std::clamp(index, 0, mChildren.count());
  if (!mChildren.insertAt(index, child)) return kFailed;
  if (GroupComponent* held = component()) {
    // The count is asked for the slot just filled, so the list insert has to come first. A
    // negative count becomes 0, and headroom() keeps the running index from passing kMaxEntry.
    held->InsertChildEntry(std::min(std::max(held->ChildVertexCount(index), 0), headroom()), index);
  }

  // An exclusive group takes the child away from the exclusive group that is its first holder.
  // Holders in shared mode keep it.
  if (mMode == kModeExclusive) {
    ShapeGroup* previous = asShapeGroup(child->firstHolder());
    if (previous != nullptr && previous->mode() == kModeExclusive) {
      if (previous == this) {
        // Inserted again into its own group: the child moves.
        int old = -1;
        // The child is in the list twice at this point, and the search skips the new slot to find
        // the old one. Inserting A at 3 into A B C gives A B C A, so old is 0 and B C A remains.
        // RemoveChildAt() also drops the old holder entry, which leaves room for exactly one new
        // one below.
        for (int i = 0; i < mChildren.count() && old < 0; ++i) {
          if (i != index && childAt(i) == child) old = i;
        }
        if (old >= 0) {
          RemoveChildAt(old);
          if (old < index) --index;
        }
      } else if (const int old = previous->indexOfChild(child); old >= 0) {
        previous->RemoveChildAt(old);
      } else {
        // The previous group is named as holder but does not list the child, so there is only the
        // holder entry to remove.
        child->RemoveUserAt(0);
      }
    }
    // The exclusive holder goes to the front, where the firstHolder() test above looks for it on a
    // later insert.
    child->InsertUserAt(this, 0);
  } else {
    child->AddUser(this, nullptr);
  }

  syncHolders();
  // Must follow the move above, because RemoveChildAt() resets the child to its own transparency.
  if (effectiveTransparency() > 0.0f) {
    child->SetInheritedTransparency(effectiveTransparency(), nextDepth(transparencyDepth()));
  }
  return kOk;
}

ResultCode ShapeGroup::AppendChild(SpatialNode* child, int* outIndex) {
  // The returned index is read after the insert, since a move does not lengthen the list:
  // appending A to A B C asks for position 3, ends as B C A and reports 2.
  const int index = mChildren.count();
  const ResultCode result = InsertChild(child, index);
  // Inserted at the end, the child is last even when it moved.
  if (!Failed(result) && outIndex != nullptr) *outIndex = mChildren.count() - 1;
  return result;
}

// List and table lose the same index together, so that entry i keeps describing child i. The
// groups above are synchronised only after the table has changed. An index out of range gives
// kFailed with nothing touched.
ResultCode ShapeGroup::RemoveChildAt(int index) {
  SpatialNode* child = childAt(index);
  if (child == nullptr) return kFailed;
  mChildren.RemoveAt(index);
  if (GroupComponent* held = component()) held->RemoveChildEntry(index);
  leaveChild(child);
  syncHolders();
  restoreOwnTransparency(child);
  return kOk;
}

// Drops one holder entry per call, so a child listed twice in a shared group stays held by its
// other occurrence.
void ShapeGroup::leaveChild(SpatialNode* child) {
  const int holder = child->findUser(this);
  if (holder >= 0) child->RemoveUserAt(holder);
}

// Searches all levels below and stops at the first match. The group does not contain itself, and
// null is never found.
bool ShapeGroup::Contains(const SpatialNode* node) const {
  if (node == nullptr) return false;
  std::unordered_set<const ShapeGroup*> seen{this};
  std::vector<const ShapeGroup*> pending{this};
  while (!pending.empty()) {
    const ShapeGroup* group = pending.back();
    pending.pop_back();
    for (int i = 0; i < group->childCount(); ++i) {
      const SpatialNode* child = group->childAt(i);
      if (child == node) return true;
      const ShapeGroup* inner = asShapeGroup(child);
      if (inner != nullptr && seen.insert(inner).second) pending.push_back(inner);
    }
  }
  return false;
}

int ShapeGroup::DescendantCount() const {
  // Counted with repeats, as the child lists say, but each group's count is
  // worked out once. A group met again on its own path (a cycle) adds nothing.
  std::unordered_map<const ShapeGroup*, std::int64_t> counts;
  std::unordered_set<const ShapeGroup*> onPath;
  // Each entry is met twice: first it pushes its uncounted inner groups, then, with those counted,
  // it adds them up. For a group listing one leaf and twice a group of 2 leaves, the inner count
  // is 2 and the result 3 + 2 + 2 = 7.
  std::vector<std::pair<const ShapeGroup*, bool>> pending{{this, false}};
  while (!pending.empty()) {
    auto& [group, expanded] = pending.back();
    // A group can be queued more than once before it is counted, and the later entries are dropped
    // here.
    if (counts.count(group) != 0) {
      pending.pop_back();
      continue;
    }
    if (!expanded) {
      expanded = true;
      onPath.insert(group);
      // A copy, because emplace_back in the loop may move the storage that the reference points
      // into.
      const ShapeGroup* current = group;
      for (int i = 0; i < current->childCount(); ++i) {
        const ShapeGroup* inner = asShapeGroup(current->childAt(i));
        if (inner != nullptr && counts.count(inner) == 0 && onPath.count(inner) == 0) {
          pending.emplace_back(inner, false);
        }
      }
      continue;
    }
    std::int64_t total = 0;
    for (int i = 0; i < group->childCount(); ++i) {
      ++total;
      if (const ShapeGroup* inner = asShapeGroup(group->childAt(i))) {
        const auto it = counts.find(inner);
        if (it != counts.end()) total += it->second;
      }
    }
    const ShapeGroup* done = group;
    // Capped per group, since shared nesting can double the count at each level; with terms no
    // larger than INT_MAX the 64-bit sum cannot overflow.
    counts[done] = std::min<std::int64_t>(total, INT_MAX);
    onPath.erase(done);
    pending.pop_back();
  }
  return clampToInt(counts[this]);
}

// --- vertex bookkeeping -----------------------------------------------------------------------

void ShapeGroup::RefreshLeafIndex() {
  // Children first, each group once: a group that many others share is
  // numbered once, and deep or shared nesting costs neither stack nor time.
  std::vector<ShapeGroup*> order;
  std::unordered_set<const ShapeGroup*> seen{this};
  std::vector<std::pair<ShapeGroup*, int>> pending{{this, 0}};
  while (!pending.empty()) {
    auto& [group, next] = pending.back();
    if (next < group->childCount()) {
      // The position is advanced before emplace_back may move the entry, and the loop then starts
      // over with a fresh reference. A group enters the order only once its whole child list has
      // been passed.
      ShapeGroup* inner = asShapeGroup(group->childAt(next++));
      if (inner != nullptr && seen.insert(inner).second) pending.emplace_back(inner, 0);
      continue;
    }
    order.push_back(group);
    pending.pop_back();
  }
  for (ShapeGroup* group : order) group->renumberEntries();
}

// Rebuilds the table from nothing, so it also serves after a load, when all entries are 0 counts.
// The children's own tables must be right already. A group without a component is skipped.
void ShapeGroup::renumberEntries() {
  GroupComponent* held = component();
  if (held == nullptr) return;
  // One entry per child, from the children's counts (a child group's total
  // is already renumbered).
  while (!held->vertexIndexTable().empty()) held->RemoveChildEntry(held->vertexIndexTable().count() - 1);
  for (int i = 0; i < mChildren.count(); ++i) {
    // The room left is worked out anew for each child, as every entry appended uses some of it.
    held->AppendChildEntry(std::min(std::max(held->ChildVertexCount(i), 0), headroom()));
  }
}

// How many more vertices the table can number before its last entry passes kMaxEntry. An empty
// table counts as ending at -1, because entries are indexes of last vertices and not counts.
int ShapeGroup::headroom() const {
  const GroupComponent* held = component();
  if (held == nullptr) return 0;
  const std::int64_t last = held->vertexIndexTable().empty()
                                ? -1
                                : static_cast<std::int64_t>(
                                      held->vertexIndexTable().get(held->vertexIndexTable().count() - 1));
  return clampToInt(std::max<std::int64_t>(kMaxEntry - last, 0));
}

// An entry is the last vertex index up to and including its child, so a count is the difference
// from the entry before, with -1 ahead of the first. Entries 3, 3, 6 mean counts of 4, 0 and 3.
int ShapeGroup::entryCountAt(int index) const {
  const GroupComponent* held = component();
  if (held == nullptr) return 0;
  const std::int64_t before = index == 0 ? -1 : held->entryAt(index - 1);
  return clampToInt(static_cast<std::int64_t>(held->entryAt(index)) - before);
}

void ShapeGroup::AddVertexCount(SpatialNode* child, int n) {
  GroupComponent* held = component();
  if (held == nullptr || child == nullptr || n <= 0) return;
  if (const MeshNode* node = asMeshNode(child)) {
    // Geometry can be used by several nodes, and its vertices are counted only through its first
    // user. Calls for the other nodes are ignored, or shared vertices would be added repeatedly.
    const VertexGeometry* geometry = node->geometry();
    if (geometry == nullptr || geometry->userAt(0) != child) return;
  }
  const int index = mChildren.Find(child);
  if (index < 0) return;
  // The growth is cut to the room left, so at the limit the table may record less than n.
  held->ShiftEntriesUp(index, std::min(n, headroom()));
  syncHolders();
}

void ShapeGroup::SubtractVertexCount(SpatialNode* child, int n) {
  GroupComponent* held = component();
  if (held == nullptr || child == nullptr || n <= 0) return;
  if (const MeshNode* node = asMeshNode(child)) {
    // The same first-user rule as in AddVertexCount(); with a different one, additions and
    // subtractions would not cancel out.
    const VertexGeometry* geometry = node->geometry();
    if (geometry == nullptr || geometry->userAt(0) != child) return;
  }
  const int index = mChildren.Find(child);
  if (index < 0) return;
  held->ShiftEntriesDown(index, n);
  syncHolders();
}

bool ShapeGroup::syncChildGroupEntries() {
  GroupComponent* held = component();
  if (held == nullptr) return false;
  const std::int64_t before = totalOf(this);
  // The table can be shorter than the child list or the reverse, so only positions present in both
  // are compared.
  const int entries = std::min(mChildren.count(), held->vertexIndexTable().count());
  for (int i = 0; i < entries; ++i) {
    const ShapeGroup* inner = asShapeGroup(childAt(i));
    if (inner == nullptr) continue;
    // Only child groups are compared, as mesh nodes report through AddVertexCount() and
    // SubtractVertexCount(). With entries 3, 3, 6 and a middle group now totalling 2, the
    // difference is 2 - 0 = 2. Correcting one entry leaves the later counts valid, since those are
    // differences between neighbours.
    const std::int64_t difference = totalOf(inner) - entryCountAt(i);
    if (difference > 0) {
      held->ShiftEntriesUp(i, std::min(clampToInt(difference), headroom()));
    } else if (difference < 0) {
      held->ShiftEntriesDown(i, clampToInt(-difference));
    }
  }
  return totalOf(this) != before;
}

void ShapeGroup::syncHolders() {
  bool held = false;
  // Leaves early when no group holds this one, which spares a top-level group the maps below.
  for (int i = 0; i < userCount() && !held; ++i) held = asShapeGroup(userAt(i)) != nullptr;
  if (!held) return;
  // The groups above, and for each how many of its holder entries come from
  // groups that may change: it is brought in line once all of them are.
  std::unordered_map<ShapeGroup*, int> waiting;
  std::unordered_set<ShapeGroup*> seen{this};
  std::vector<ShapeGroup*> pending{this};
  while (!pending.empty()) {
    ShapeGroup* group = pending.back();
    pending.pop_back();
    for (int i = 0; i < group->userCount(); ++i) {
      ShapeGroup* holder = asShapeGroup(group->userAt(i));
      if (holder == nullptr) continue;
      // Counted per holder entry and not per group, so a holder that lists the same group twice
      // waits for two. The second pass counts down in the same way.
      ++waiting[holder];
      if (seen.insert(holder).second) pending.push_back(holder);
    }
  }
  std::vector<ShapeGroup*> ready{this};
  while (!ready.empty()) {
    ShapeGroup* group = ready.back();
    ready.pop_back();
    for (int i = 0; i < group->userCount(); ++i) {
      ShapeGroup* holder = asShapeGroup(group->userAt(i));
      if (holder == nullptr) continue;
      const auto it = waiting.find(holder);
      // If this group is in A and B, and both are in C, then A and B wait for 1 and C for 2. C is
      // updated after both, once, instead of reading a total that is still out of date.
      if (it == waiting.end() || --it->second != 0) continue;
      holder->syncChildGroupEntries();
      // Passed on even when the holder's total did not change, because the groups above are
      // waiting for this countdown and would otherwise never be reached.
      ready.push_back(holder);
    }
  }
}

// --- record -----------------------------------------------------------------------------------

ResultCode ShapeGroup::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = SpatialNode::WriteLinks(writer);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  result = table->WriteObjectRef(writer, component());
  if (Failed(result)) return result;
  // The count is written before it is known how many children qualify, so its place is remembered.
  // With 5 children of which 2 have no stream id, 5 is written first and replaced by 3 at the end.
  const std::int64_t countAt = writer.position();
  result = writer.WriteInt32(mChildren.count());
  if (Failed(result)) return result;
  std::int32_t written = 0;
  for (int i = 0; i < mChildren.count(); ++i) {
    const SpatialNode* child = childAt(i);
    // Children that are not written (no stream id) are left out.
    if (child->streamObjectId() == -1) continue;
    result = table->WriteObjectRef(writer, child);
    if (Failed(result)) return result;
    ++written;
  }
  if (written != mChildren.count()) {
    result = writer.WriteInt32At(countAt, written);
    if (Failed(result)) return kWriteFailed;
  }
  return kOk;
}

// A failure part way leaves the children read so far both listed and linked, and Detach() lets go
// of them.
ResultCode ShapeGroup::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = SpatialNode::ReadLinks(reader);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  result = table->ReadObjectRef(reader, kClassGroupComponent, &object);
  if (Failed(result)) return result;
  // The component is required here, since the loop below adds one table entry per child to it.
  if (object == nullptr || !object->IsKindOf(kClassGroupComponent)) return kReadFailed;
  auto* held = static_cast<GroupComponent*>(object);
  // One component numbers one group.
  if (held->group() != nullptr && held->group() != static_cast<ComponentGroup*>(this)) return kReadFailed;
  attachComponent(held);

  std::int32_t count = 0;
  result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // Checked before Reserve(), so that a damaged count is refused instead of causing a huge
  // allocation. Each reference is taken as at least 4 bytes.
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), 4)) return kReadFailed;
  mChildren.Reserve(count);
  for (std::int32_t i = 0; i < count; ++i) {
    object = nullptr;
    result = table->ReadObjectRef(reader, kClassSpatialNode, &object);
    if (Failed(result)) return result;
    if (object == nullptr || !object->IsKindOf(kClassSpatialNode)) return kReadFailed;
    auto* child = static_cast<SpatialNode*>(object);
    // Tested for each child against the links made so far, so the reference that would close a
    // loop makes the read fail.
    if (wouldCycle(this, child)) return kReadFailed;
    if (!mChildren.append(child)) return kFailed;
    // The holder entry goes where InsertChild() puts it: in front for an exclusive group, added as
    // an ordinary user for a shared one.
    if (mMode == kModeExclusive) {
      child->InsertUserAt(this, 0);
    } else {
      child->AddUser(this, nullptr);
    }
    // The counts come when the table is rebuilt after the load.
    held->AppendChildEntry(0);
  }
  return kOk;
}

}  // namespace kestrane
