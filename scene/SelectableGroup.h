// SelectableGroup: the selection set of a universe, kept as a visual node:
// links to the selected movable objects, the id texts that the page reads
// (current members, added and removed by the last change, two more), how the
// selection is drawn (group box, member boxes, a colour, an optional
// material) and the box around the members. The selection operations that
// fill it are the selection set's; this class holds their data.
#pragma once

#include "core/BoundingBox.h"
#include "core/ObjectLink.h"
#include "core/OwnString.h"
#include "core/PointerArray.h"
#include "core/RgbaColor.h"
#include "scene/MeshNode.h"  // kClassSelectableGroup
#include "scene/SpatialNode.h"

#include <cstdint>

namespace kestrane {

// Selectable group properties.
inline constexpr PropertyId kPropertyMemberCount = 30004000;
inline constexpr PropertyId kPropertyMemberIds = 30004001;
inline constexpr PropertyId kPropertyAddedIds = 30004002;
inline constexpr PropertyId kPropertyRemovedIds = 30004003;
inline constexpr PropertyId kPropertyShowGroupBox = 30004100;
inline constexpr PropertyId kPropertyShowMemberBoxes = 30004101;
inline constexpr PropertyId kPropertyIdText4200 = 30004200;
inline constexpr PropertyId kPropertyIdText4201 = 30004201;
inline constexpr PropertyId kPropertySelectionColor = 30004202;

class SelectableGroup : public GroupNode {
 public:
  SelectableGroup();
  // Detaches.
  ~SelectableGroup() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSelectableGroup; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 110; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 111; }
  // Releases and deletes every member link, leaves the material's UserList,
  // then the visual-node detach.
  void Detach() override;

  // --- family operations --------------------------------------------------------------------
  [[nodiscard]] bool IsSelectableGroup() const override { return true; }
  [[nodiscard]] bool AllowsPositionChange() const override { return false; }
  [[nodiscard]] bool AllowsOrientationChange() const override { return false; }
  [[nodiscard]] bool AllowsScaleChange() const override { return false; }
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override { return &mBox; }
  [[nodiscard]] Material* GetMaterial() const override;
  // Nothing for the selection group.
  void CopyFromWithTransform(const SpatialNode& source, Transform* transform) override;
  // The selection highlight (SelectionSet::DrawSelectionHighlight).
  void Draw(RenderContext& context, Renderer& renderer) override;

  // --- operations ---------------------------------------------------------------------------
  // SetTransform, then clears node flag bit 1, so that picking passes skip
  // the selection group.
  void AttachTransform(Transform* transform);
  // Nothing when unchanged; otherwise leaves the old material's UserList
  // (unless the old material is going away), joins the new one's (null
  // allowed) and stores it. The universe is not told.
  void SetMaterial(ObjectBase* material, bool goingAway);
  // Empties the added-ids and removed-ids texts.
  void ClearChangeTexts();
  // The box becomes empty, then grows by the eight corners of each member's
  // own box mapped through its transform.
  void UpdateBoundingBox();

  // --- the member links ---------------------------------------------------------------------
  // What the selection operations build on: a new link on the object at the
  // end (false for null or when memory runs out), and the removal of one.
  bool appendMemberLink(ObjectBase* object);
  void removeMemberLinkAt(int index);
  [[nodiscard]] int memberCount() const { return mMembers.count(); }
  // The member's object, null when it went away or out of range.
  [[nodiscard]] ObjectBase* memberAt(int index) const;

  // --- fields -------------------------------------------------------------------------------
  [[nodiscard]] OwnString& memberIds() { return mMemberIds; }
  [[nodiscard]] OwnString& addedIds() { return mAddedIds; }
  [[nodiscard]] OwnString& removedIds() { return mRemovedIds; }
  [[nodiscard]] OwnString& idText4200() { return mIdText4200; }
  [[nodiscard]] OwnString& idText4201() { return mIdText4201; }
  [[nodiscard]] const RgbaColor& selectionColor() const { return mSelectionColor; }
  void setSelectionColor(const RgbaColor& color);
  [[nodiscard]] bool showGroupBox() const { return mShowGroupBox; }
  [[nodiscard]] bool showMemberBoxes() const { return mShowMemberBoxes; }
  void setShowGroupBox(bool on) { mShowGroupBox = on; }
  void setShowMemberBoxes(bool on) { mShowMemberBoxes = on; }
  [[nodiscard]] ObjectBase* material() const { return mMaterial.target(); }
  [[nodiscard]] const BoundingBox& box() const { return mBox; }

  // --- record -------------------------------------------------------------------------------
  // The visual-node body, the two box switches and, from 3.0.46, the colour.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The visual-node links, a material flag, a 32-bit 0 and the material
  // (class 50) when set. Members are not streamed.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void releaseMembers();
  void leaveMaterial();

  PointerArray mMembers;  // heap ObjectLinks, owned
  OwnString mMemberIds;
  OwnString mAddedIds;
  OwnString mRemovedIds;
  OwnString mIdText4200;
  OwnString mIdText4201;
  RgbaColor mSelectionColor{1.0f, 0.0f, 0.0f, 1.0f};
  bool mShowGroupBox = true;
  bool mShowMemberBoxes = true;
  // The material, held through a link so that one that goes away is gone;
  // the group stands in its UserList while it is set.
  ObjectLink mMaterial;
  BoundingBox mBox;
};

}  // namespace kestrane
