// SelectionSet: the selection operations of the world's selection group
// (SelectableGroup): the rules that turn a picked object into the object to
// select (its selectable ancestor, climbing past selected ones, outermost
// targets of a rubber band), adding, removing, clearing and selecting by
// mode with the id and mode texts the page reads, dropping vanished
// members, and drawing the selection highlight. A SelectionSet is a view on
// one group and owns nothing. Also here: MovableRecord, the movable-object
// record (the AnchorPointSet) as the selection reads and marks it.
#pragma once

#include "core/PointerArray.h"

#include <cstdint>

namespace kestrane {

class ObjectBase;
class RenderContext;
class Renderer;
class SelectableGroup;
struct RgbaColor;
class SpatialNode;

// The movable-object record of a visual node whose node flag bit 3 is set:
// its id, its flag byte and the move and rotation modes it allows.
class MovableRecord {
 public:
  static constexpr std::uint8_t kSelectable = 1u << 0;
  static constexpr std::uint8_t kSelected = 1u << 1;
  // Drawn in the group's selection colour (colliding).
  static constexpr std::uint8_t kHighlighted = 1u << 2;

  virtual ~MovableRecord() = default;

  [[nodiscard]] virtual int movableId() const = 0;
  [[nodiscard]] virtual std::uint8_t movableFlags() const = 0;
  virtual void setMovableFlags(std::uint8_t flags) = 0;
  [[nodiscard]] virtual int moveModeCount() const = 0;
  [[nodiscard]] virtual int moveModeAt(int index) const = 0;
  [[nodiscard]] virtual int rotationModeCount() const = 0;
  [[nodiscard]] virtual int rotationModeAt(int index) const = 0;
};

class SelectionSet {
 public:
  // Selection modes of Select and SelectList.
  static constexpr int kModeReplace = 0;
  static constexpr int kModeToggle = 1;
  static constexpr int kModeAdd = 2;

  explicit SelectionSet(SelectableGroup& group) : mGroup(group) {}

  // --- ancestor rules (any object) -----------------------------------------------------------

  // The record of a visual node with node flag bit 3 set, or null.
  [[nodiscard]] static MovableRecord* movableRecordOf(ObjectBase* object);
  // Walks from a spatial node up its first holders to the first whose record
  // is selected; false (and *outFound null) when none or not spatial.
  static bool FindSelectedAncestor(ObjectBase* object, ObjectBase** outFound);
  // The object or its first first-holder ancestor whose record is
  // selectable; null when none, or for null or a non-spatial object.
  [[nodiscard]] static ObjectBase* FindSelectableAncestor(ObjectBase* object);
  // The selectable ancestor, or, when that lies inside a selection, the
  // next selectable ancestor above the selected ones (itself when none).
  [[nodiscard]] static ObjectBase* ResolveClickTarget(ObjectBase* object);
  // Appends to *outList the outermost targets of the objects (ObjectBase
  // pointers) in first-seen order, without nulls or duplicates.
  static void CollectTopmostSelectable(const PointerArray& objects, bool resolve,
                                       PointerArray* outList);

  // --- selection operations -----------------------------------------------------------------

  // Only for an object with a movable record: appended when not a member
  // (ids and modes follow); its record is marked selected in every case.
  void Add(ObjectBase* object);
  // For a member: dropped, its id to the removed ids; an object with a
  // record loses its selected mark.
  void Remove(ObjectBase* object);
  // Every member from the last: released, unmarked, its id to the removed
  // ids; then members, current ids and the mode texts emptied.
  void Clear();
  // 0 replace (nothing when selected already), 1 toggle, 2 add; any other
  // mode does nothing.
  void Select(ObjectBase* object, int mode);
  // The list (ObjectBase pointers) by the same modes.
  void SelectList(const PointerArray& objects, int mode);
  // Drops members whose object went away; when any went, the id and mode
  // texts are emptied.
  void PruneVanished();
  void UpdateBoundingBox();
  [[nodiscard]] bool IsMember(const ObjectBase* object) const;

  // The group's drawing hook: box outlines of the members in the material's
  // colour (members marked highlighted in the group's selection colour).
  void DrawSelectionHighlight(RenderContext& frame, Renderer& device);

 private:
  [[nodiscard]] int memberIndex(const ObjectBase* object) const;
  void rebuildCurrentIds();
  void recomputeCommonModes();
  // A selected group without a subtree index gets one, added active.
  void giveSubtreeIndex(ObjectBase* object);
  void drawMemberBox(Renderer& device, SpatialNode& child, const RgbaColor& color, bool brackets);

  SelectableGroup& mGroup;
};

}  // namespace kestrane
