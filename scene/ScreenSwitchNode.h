// ScreenSwitchNode: the mouse cursor in the world. It draws nothing itself;
// its label is drawn beside the cursor, its read-only CursorPosition gives
// the cursor as fractions of the view, and it owns a list of entries, each an
// output Transform with a depth factor, that a CameraAnchor places along the
// cursor's viewing line. The trigger manager keeps the registered one.
// The entries are three parallel arrays of equal length: transforms (the node
// is in each one's UserList; they are deleted through the universe with their
// entry, or queued for deletion when the node detaches), depth factors (property 30300000) and per-entry mark bytes.
#pragma once

#include "scene/MeshNode.h"

#include <cstdint>
#include <vector>

namespace kestrane {

inline constexpr ClassCode kClassScreenSwitchNode = 18;

inline constexpr PropertyId kPropertyDepthFactor = 30300000;
inline constexpr PropertyId kPropertyCursorPosition = 30300001;

class ScreenSwitchNode : public ShapeNode {
 public:
  ScreenSwitchNode();
  // Detaches.
  ~ScreenSwitchNode() override;

  // --- object operations --------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassScreenSwitchNode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return false; }
  // The name is neither written nor read.
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 3250; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 3251; }
  // Every entry's transform is left and queued for deletion in the
  // universe, the arrays emptied, then the visual-node detach.
  void Detach() override;

  // --- family operations --------------------------------------------------------------
  [[nodiscard]] bool IsScreenSwitchNode() const override { return true; }
  [[nodiscard]] const BoundingSphere* GetExactBoundingSphere() override { return nullptr; }
  [[nodiscard]] bool AllowsPositionChange() const override { return false; }
  [[nodiscard]] bool AllowsOrientationChange() const override { return false; }
  [[nodiscard]] bool AllowsScaleChange() const override { return false; }
  void Draw(RenderContext& context, Renderer& renderer) override;
  // An entry whose transform goes is dropped (the transform is not deleted
  // again); the node's own transform is let go as usual.
  void transformGone(Transform* transform) override;

  // --- property protocol --------------------------------------------------------------
  // The entry count for DepthFactor, 1 for every other id.
  [[nodiscard]] int PropertyElementCountOf(PropertyId id) const override;
  using ShapeNode::IsPropertyMarked;
  using ShapeNode::MarkProperty;
  using ShapeNode::UnmarkProperty;
  // With DepthFactor the mark byte of the entry; other ids go to the base.
  void MarkProperty(PropertyId id, int entry);
  void UnmarkProperty(PropertyId id, int entry);
  [[nodiscard]] bool IsPropertyMarked(PropertyId id, int entry) const;

  // --- operations ---------------------------------------------------------------------
  // The cursor as fractions of the view, y from the bottom; (0, 0) without a
  // cursor or a view of some size.
  [[nodiscard]] Vector2 CursorPosition() const;
  // The node leaves the entry's transform, the universe deletes it, the
  // entry leaves the arrays and the links on that element are told. Nothing
  // out of range.
  void RemoveEntry(int index);
  // Appends an entry that owns the transform (the node joins its users).
  bool AddEntry(Transform* transform, float depthFactor);

  // --- record -------------------------------------------------------------------------
  // The visual-node body, the entry count, the depth factors' bits.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // A count above the bytes left / 4 is bad data. The node ends visible.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The visual-node links, the entry count, the entry transforms.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // A count other than the body's is bad data; reading stops at the first
  // reference that fails, the slots left null.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------
  [[nodiscard]] int entryCount() const { return static_cast<int>(mDepthFactors.size()); }
  // Null out of range or for a slot whose reference failed.
  [[nodiscard]] Transform* entryTransform(int index) const;
  [[nodiscard]] float depthFactor(int index) const;
  void setDepthFactor(int index, float value);

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // Beside the cursor.
  bool labelAnchor(RenderContext& context, Renderer& renderer, float* outX, float* outY) override;

 private:
  static const PropertyDescriptor kProperties[];

  // Takes entry i out of the arrays and answers its transform.
  Transform* takeEntry(int index);
  void deleteTransform(Transform* transform);

  std::vector<Transform*> mTransforms;  // owned through the universe; null for a failed slot
  std::vector<float> mDepthFactors;
  std::vector<std::uint8_t> mMarks;
  // Entries the last body read added; the links must name as many.
  std::int32_t mBodyCount = 0;
};

}  // namespace kestrane
