/*
 * Turns picked objects into the objects to select, keeps the selection group in step with them and
 * draws the boxes round its members. The selection lives in two places: the member links in the
 * SelectableGroup and a selected bit in the movable record of the object. The ancestor rules read
 * the bits, while IsMember reads the links, so Add, Remove and Clear change both. Select and
 * SelectList are built from those three. The id and mode texts are derived from the links and are
 * written after the links have changed.
 */
#include "world/SelectionSet.h"

#include "behaviours/SubtreeIndex.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/AttributeBase.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/SelectableGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "core/ObjectLink.h"

#include <algorithm>

namespace kestrane {

namespace {

struct ModeName {
  int code;
  const char* name;
};

// The names of the mode codes, in the order the texts list them.
constexpr ModeName kMoveModeNames[] = {
    {9, "Horizontal"}, {10, "Vertical"}, {11, "Front/Back"}, {14, "Back/Front"},
    {3, "X-Axis"},     {4, "Y-Axis"},    {5, "Z-Axis"},      {1, "Free"},
};
// Separate from the move table because the same code reads differently: 11 is Front/Back for a
// move and Roll for a rotation.
constexpr ModeName kRotationModeNames[] = {
    {11, "Roll"}, {9, "Tilt"}, {10, "Turn"}, {13, "Tilt or Turn"},
    {3, "X"},     {4, "Y"},    {5, "Z"},     {1, "Free"},
};

// The corner brackets of a member box: each a fifth of its side, on the box
// grown by 2 percent.
constexpr float kBracketFraction = 0.2f;
constexpr float kBracketScale = 1.02f;
// Lines are widened in the smooth-line pass, whose lines look thinner.
constexpr float kSmoothLineWidening = 1.3f;

// A null or non-spatial object gives null, so a holder walk can end on this result without a test
// of its own.
SpatialNode* asSpatial(ObjectBase* object) {
  return object != nullptr && object->IsSpatialNode() ? static_cast<SpatialNode*>(object) : nullptr;
}

// The holder a node is drawn under, when it is a visual node.
SpatialNode* firstSpatialHolder(const SpatialNode& node) { return asSpatial(node.firstHolder()); }

// An object without a record counts as having no flag, so the ancestor walks pass through it and
// go on upwards.
bool hasFlag(ObjectBase* object, std::uint8_t flag) {
  MovableRecord* record = SelectionSet::movableRecordOf(object);
  return record != nullptr && (record->movableFlags() & flag) != 0;
}

// The byte is read, changed in one bit and written back, so the other marks survive. With
// kSelected (2), flags 5 become 7 when switched on and 7 becomes 5 when switched off.
void setFlag(MovableRecord& record, std::uint8_t flag, bool on) {
  const std::uint8_t flags = record.movableFlags();
  record.setMovableFlags(on ? static_cast<std::uint8_t>(flags | flag)
                            : static_cast<std::uint8_t>(flags & ~flag));
}

// The blank goes before the id and not after it: an empty text becomes "12", then "12 7", with no
// blank at the end.
void appendId(OwnString& text, int id) {
  if (!text.empty()) text.Append(" ");
  text.AppendInt(id);
}

bool isGroup(ObjectBase* object) {
  SpatialNode* node = asSpatial(object);
  return node != nullptr && node->IsShapeGroup();
}

// The codes every record allows, in the order of the first record's list.
using ModeCount = int (MovableRecord::*)() const;
using ModeAt = int (MovableRecord::*)(int) const;

// The first record's codes are the candidates, and later records strike out what they lack. If one
// member allows the move codes 3, 9, 1 and the next allows 1, 9, then 9 and 1 remain and the text
// is "Horizontal Free".
void writeCommonModes(const SelectableGroup& group, ModeCount count, ModeAt at,
                      const ModeName* names, int nameCount, OwnString& out) {
  out.Assign("");
  PointerArray candidates;  // mode codes stored as integers
  // An empty candidate list cannot stand for "no record seen yet": once two members share no mode,
  // a third would fill the list again.
  bool started = false;
  for (int i = 0; i < group.memberCount(); ++i) {
    MovableRecord* record = SelectionSet::movableRecordOf(group.memberAt(i));
    // A member without a record puts no limit on the modes.
    if (record == nullptr) continue;
    const int n = (record->*count)();
    if (!started) {
      for (int j = 0; j < n; ++j) {
        candidates.append(reinterpret_cast<PointerArray::Element>(
            static_cast<std::intptr_t>((record->*at)(j))));
      }
      started = true;
      continue;
    }
    // Runs from the end so that a removal does not shift entries still to be tested.
    for (int c = candidates.count() - 1; c >= 0; --c) {
      const auto code = static_cast<int>(reinterpret_cast<std::intptr_t>(candidates.get(c)));
      bool present = false;
      for (int j = 0; j < n && !present; ++j) present = (record->*at)(j) == code;
      if (!present) candidates.RemoveAt(c);
    }
  }
  // The name table sets the order of the text, whatever the order of the members. A code that has
  // no name here is left out.
  for (int t = 0; t < nameCount; ++t) {
    const void* code = reinterpret_cast<const void*>(static_cast<std::intptr_t>(names[t].code));
    if (candidates.Find(code) < 0) continue;
    if (!out.empty()) out.Append(" ");
    out.Append(names[t].name);
  }
}

}  // namespace

// --- ancestor rules ----------------------------------------------------------------------

MovableRecord* SelectionSet::movableRecordOf(ObjectBase* object) {
  SpatialNode* node = asSpatial(object);
  if (node == nullptr || !node->isMovableObject() || node->anchorPoints() == nullptr) return nullptr;
  return node->anchorPoints()->movableRecord();
}

bool SelectionSet::FindSelectedAncestor(ObjectBase* object, ObjectBase** outFound) {
  *outFound = nullptr;
  SpatialNode* node = asSpatial(object);
  // A chain longer than any real nesting is a cycle.
  for (int depth = 0; node != nullptr && depth <= SpatialNode::kMaxHolderDepth; ++depth) {
    if (hasFlag(node, MovableRecord::kSelected)) {
      *outFound = node;
      return true;
    }
    // Only the first holder is followed; a selected node that holds this one in another place is
    // not found.
    node = firstSpatialHolder(*node);
  }
  return false;
}

ObjectBase* SelectionSet::FindSelectableAncestor(ObjectBase* object) {
  SpatialNode* node = asSpatial(object);
  for (int depth = 0; node != nullptr && depth <= SpatialNode::kMaxHolderDepth; ++depth) {
    if (hasFlag(node, MovableRecord::kSelectable)) return node;
    node = firstSpatialHolder(*node);
  }
  return nullptr;
}

// Repeated clicks climb one level at a time. Take a selectable part in group A in group B: with
// nothing selected the part is returned, with the part selected A, with A selected B. With B
// selected nothing lies above, so the answer is the part again.
ObjectBase* SelectionSet::ResolveClickTarget(ObjectBase* object) {
  ObjectBase* r = FindSelectableAncestor(object);
  ObjectBase* selected = nullptr;
  if (r == nullptr || !FindSelectedAncestor(r, &selected)) return r;
  for (int depth = 0; depth <= SpatialNode::kMaxHolderDepth; ++depth) {
    // FindSelectedAncestor stores a spatial node whenever it returns true, which is what this cast
    // relies on.
    SpatialNode* holder = firstSpatialHolder(*static_cast<SpatialNode*>(selected));
    ObjectBase* next = FindSelectableAncestor(holder);
    if (next == nullptr) return r;
    // When next lies in a selection too, selected moves up to that one and the next round starts
    // above it.
    if (!FindSelectedAncestor(next, &selected)) return next;
  }
  return r;
}

// Entries already in the list on entry take part in the tests. For a part followed by its group,
// the part is appended first, then taken out again when the group arrives; in the opposite order
// the part is skipped.
void SelectionSet::CollectTopmostSelectable(const PointerArray& objects, bool resolve,
                                            PointerArray* outList) {
  for (int i = 0; i < objects.count(); ++i) {
    auto* object = objects.getAs<ObjectBase>(i);
    ObjectBase* candidate = resolve ? ResolveClickTarget(object) : FindSelectableAncestor(object);
    if (candidate == nullptr || outList->Find(candidate) >= 0) continue;
    auto* node = static_cast<SpatialNode*>(candidate);
    bool inside = false;
    for (int j = 0; j < outList->count() && !inside; ++j) {
      ObjectBase* entry = outList->getAs<ObjectBase>(j);
      inside = isGroup(entry) && node->IsHeldBy(entry);
    }
    if (inside) continue;
    if (isGroup(candidate)) {
      // The new group replaces members of it that were listed before; going backwards keeps the
      // remaining indexes valid.
      for (int j = outList->count() - 1; j >= 0; --j) {
        SpatialNode* entry = asSpatial(outList->getAs<ObjectBase>(j));
        if (entry != nullptr && entry->IsHeldBy(candidate)) outList->RemoveAt(j);
      }
    }
    outList->append(candidate);
  }
}

// --- selection operations ----------------------------------------------------------------

int SelectionSet::memberIndex(const ObjectBase* object) const {
  // A member whose object has vanished reads as null, so a null argument would otherwise match
  // that stale link.
  if (object == nullptr) return -1;
  for (int i = 0; i < mGroup.memberCount(); ++i) {
    if (mGroup.memberAt(i) == object) return i;
  }
  return -1;
}

bool SelectionSet::IsMember(const ObjectBase* object) const { return memberIndex(object) >= 0; }

// Written anew from the links, so the link of a removed member has to be gone before this is
// called.
void SelectionSet::rebuildCurrentIds() {
  OwnString& ids = mGroup.memberIds();
  ids.Assign("");
  for (int i = 0; i < mGroup.memberCount(); ++i) {
    if (MovableRecord* record = movableRecordOf(mGroup.memberAt(i))) appendId(ids, record->movableId());
  }
}

void SelectionSet::recomputeCommonModes() {
  writeCommonModes(mGroup, &MovableRecord::moveModeCount, &MovableRecord::moveModeAt,
                   kMoveModeNames, static_cast<int>(std::size(kMoveModeNames)), mGroup.idText4200());
  writeCommonModes(mGroup, &MovableRecord::rotationModeCount, &MovableRecord::rotationModeAt,
                   kRotationModeNames, static_cast<int>(std::size(kRotationModeNames)),
                   mGroup.idText4201());
}

void SelectionSet::giveSubtreeIndex(ObjectBase* object) {
  ShapeGroup* group = ShapeGroup::asShapeGroup(object);
  // An index that already hangs on the group is kept, so selecting the same group again does not
  // create a second one.
  if (group == nullptr || group->FindOutputDependant(kClassSubtreeIndex, kWholeObject) != nullptr) return;
  UniverseServices* services = mGroup.owner();
  Universe* world = services != nullptr ? services->asUniverse() : nullptr;
  if (world == nullptr) return;
  ObjectBase* made = world->CreateNode(kClassSubtreeIndex);
  if (made == nullptr || !made->IsKindOf(kClassSubtreeIndex)) return;
  auto* index = static_cast<SubtreeIndex*>(made);
  index->SetTarget(group);
  // A node the world does not take in is deleted here.
  if (!world->AddNode(index, true)) world->DeleteNode(index);
}

void SelectionSet::Add(ObjectBase* object) {
  MovableRecord* record = movableRecordOf(object);
  if (record == nullptr) return;
  // The texts follow only when the group has accepted the link; recomputeCommonModes walks the
  // links and must find the new member there.
  if (!IsMember(object) && mGroup.appendMemberLink(object)) {
    appendId(mGroup.memberIds(), record->movableId());
    appendId(mGroup.addedIds(), record->movableId());
    recomputeCommonModes();
    giveSubtreeIndex(object);
  }
  setFlag(*record, MovableRecord::kSelected, true);
}

void SelectionSet::Remove(ObjectBase* object) {
  MovableRecord* record = movableRecordOf(object);
  const int index = memberIndex(object);
  if (index >= 0) {
    // The link goes first, because the current ids and the common modes are both worked out from
    // the links that remain.
    mGroup.removeMemberLinkAt(index);
    rebuildCurrentIds();
    if (record != nullptr) appendId(mGroup.removedIds(), record->movableId());
    recomputeCommonModes();
  }
  if (record != nullptr) setFlag(*record, MovableRecord::kSelected, false);
}

void SelectionSet::Clear() {
  for (int i = mGroup.memberCount() - 1; i >= 0; --i) {
    // The target is read before its link is removed, as it is still needed for the mark and the
    // id.
    ObjectBase* target = mGroup.memberAt(i);
    mGroup.removeMemberLinkAt(i);
    if (MovableRecord* record = movableRecordOf(target)) {
      setFlag(*record, MovableRecord::kSelected, false);
      appendId(mGroup.removedIds(), record->movableId());
    }
  }
  mGroup.memberIds().Assign("");
  mGroup.idText4200().Assign("");
  mGroup.idText4201().Assign("");
}

void SelectionSet::Select(ObjectBase* object, int mode) {
  switch (mode) {
    case kModeReplace:
      // Replacing with a current member leaves the whole selection alone: with A and B selected,
      // choosing A keeps both.
      if (IsMember(object)) return;
      // Clearing comes before Add looks for a record, so replacing with null empties the
      // selection.
      Clear();
      Add(object);
      break;
    case kModeToggle:
      if (IsMember(object)) {
        Remove(object);
      } else {
        Add(object);
      }
      break;
    case kModeAdd:
      Add(object);
      break;
    default:
      break;
  }
}

void SelectionSet::SelectList(const PointerArray& objects, int mode) {
  if (mode != kModeReplace && mode != kModeToggle && mode != kModeAdd) return;
  // Unlike in Select, this happens even for objects that are members already; their ids then go to
  // both the removed and the added ids.
  if (mode == kModeReplace) Clear();
  for (int i = 0; i < objects.count(); ++i) {
    auto* object = objects.getAs<ObjectBase>(i);
    // Membership is asked afresh for each entry, so an object listed twice is added and then
    // removed again.
    if (mode == kModeToggle && IsMember(object)) {
      Remove(object);
    } else {
      Add(object);
    }
  }
}

void SelectionSet::PruneVanished() {
  bool dropped = false;
  for (int i = mGroup.memberCount() - 1; i >= 0; --i) {
    // The object is gone, so there is no record left to unmark or to read an id from.
    if (mGroup.memberAt(i) != nullptr) continue;
    mGroup.removeMemberLinkAt(i);
    dropped = true;
  }
  if (!dropped) return;
  mGroup.memberIds().Assign("");
  mGroup.addedIds().Assign("");
  mGroup.removedIds().Assign("");
  mGroup.idText4200().Assign("");
  mGroup.idText4201().Assign("");
}

void SelectionSet::UpdateBoundingBox() { mGroup.UpdateBoundingBox(); }

// --- highlight ---------------------------------------------------------------------------

namespace {

// The wire cube of edge 1 scaled onto the box; nothing for an empty box.
void drawPlainOutline(Renderer& device, const BoundingBox& box) {
  if (box.IsEmpty()) return;
  Vector3 centre;
  Vector3 size;
  box.GetCenter(&centre);
  box.GetSize(&size);
  device.PushMatrix();
  // Translation before scaling keeps the centre itself unscaled. A box from 2 to 6 on one axis has
  // centre 4 and size 4, and the cube's -0.5 to 0.5 lands on 2 to 6.
  device.Translate(centre);
  device.Scale(size);
  DrawWireCube(device, 1.0f);
  device.PopMatrix();
}

}  // namespace

void SelectionSet::drawMemberBox(Renderer& device, SpatialNode& child, const RgbaColor& color,
                                 bool brackets) {
  const BoundingBox* box = child.GetLocalBoundingBox();
  if (box == nullptr || box->IsEmpty()) return;
  Transform* transform = child.transform();
  // The box is in the child's own space, so its transform must be in force while drawing. The
  // early return stands before the push to keep push and pop paired.
  if (transform != nullptr) transform->PushMatrix(device);
  if (hasFlag(&child, MovableRecord::kHighlighted)) {
    device.SetColor(mGroup.selectionColor());
  } else {
    device.SetColor(color);
  }
  if (brackets) {
    DrawBoxCorners(device, *box, kBracketFraction, kBracketScale);
  } else {
    drawPlainOutline(device, *box);
  }
  if (transform != nullptr) transform->PopMatrix(device);
}

void SelectionSet::DrawSelectionHighlight(RenderContext& frame, Renderer& device) {
  const int children = mGroup.memberCount();
  if (children == 0) return;
  Material* material = mGroup.GetMaterial();
  // The group's material comes first, then the frame's default; with neither, a default-built
  // colour and width 1 are used.
  if (material == nullptr) material = frame.defaultMaterial;
  const RgbaColor color = material != nullptr ? material->GetMainColor() : RgbaColor{};
  const float oldWidth = device.GetLineWidth();
  // A material width below 1 is raised to 1 before widening: 0.5 draws as 1, and as 1.3 in the
  // smooth-line pass.
  float width = std::max(material != nullptr ? material->lineWidth() : 1.0f, 1.0f);
  if (frame.smoothLinePass != 0) width *= kSmoothLineWidening;
  device.SetLineWidth(width);
  if (mGroup.showGroupBox()) {
    // A lone member is outlined by its own local box under its own transform instead of by the
    // group's box.
    if (children == 1) {
      if (SpatialNode* child = asSpatial(mGroup.memberAt(0))) drawMemberBox(device, *child, color, false);
    } else {
      device.SetColor(color);
      drawPlainOutline(device, mGroup.box());
    }
  }
  // Brackets need at least two members; a single one is outlined by the branch above, and only
  // when the group box is shown.
  if (mGroup.showMemberBoxes() && children > 1) {
    for (int i = 0; i < children; ++i) {
      if (SpatialNode* child = asSpatial(mGroup.memberAt(i))) drawMemberBox(device, *child, color, true);
    }
  }
  // The width is device state that outlives this call, so the old value is put back.
  device.SetLineWidth(oldWidth);
}

}  // namespace kestrane
