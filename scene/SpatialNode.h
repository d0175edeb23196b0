// SpatialNode: the base of every visual item (shape and mesh nodes, groups,
// cameras, lights, screen nodes, the selection group): its Transform link,
// the UserList of the groups that hold it (the first is the group it is
// drawn under), the node flag byte, own and inherited transparency, the
// movable-object switch, a cached distance to the camera, an optional text
// label and the per-frame draw state; and the family operations through
// which views, picking and the ray tracer treat all visual items alike.
// Also here: GroupNode, the base of the leaf visual nodes, which adds no data.
#pragma once

#include "core/BoundingBox.h"
#include "core/LinkedObject.h"
#include "core/RgbaColor.h"
#include "core/UserList.h"
#include "core/Vector3.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class AttributeBase;
class Camera;
class Material;
class RenderContext;
class Renderer;
class TextRasterizer;
class Transform;
class Universe;

// Property ids of the visual nodes.
inline constexpr PropertyId kPropertyVisible = 30000002;
inline constexpr PropertyId kPropertySmoothLines = 30000004;
inline constexpr PropertyId kPropertyDrawnInFrame = 30000005;
inline constexpr PropertyId kPropertyNodeFlagBit1 = 30000006;
inline constexpr PropertyId kPropertyScaledSize = 30000007;
inline constexpr PropertyId kPropertyNodeFlagBit4 = 30000008;
inline constexpr PropertyId kPropertyNodeFlagBit5 = 30000009;
inline constexpr PropertyId kPropertyCentreOffset = 30000010;
inline constexpr PropertyId kPropertyCentre = 30000011;
inline constexpr PropertyId kPropertyFreeTravelPlus = 30000012;
inline constexpr PropertyId kPropertyFreeTravelMinus = 30000013;
inline constexpr PropertyId kPropertyMovableObjectFlag = 30000015;
inline constexpr PropertyId kPropertyTransparency = 30000016;
inline constexpr PropertyId kPropertyEffectiveTransparency = 30000017;

class SpatialNode : public LinkedObject, public UserList {
 public:
  // Node flag bits.
  static constexpr std::uint8_t kFlagVisible = 1u << 0;
  static constexpr std::uint8_t kFlagBit1 = 1u << 1;  // drawn (pickable) in picking passes
  static constexpr std::uint8_t kFlagSmoothLines = 1u << 2;
  static constexpr std::uint8_t kFlagMovableObject = 1u << 3;
  static constexpr std::uint8_t kFlagBit4 = 1u << 4;  // taken into the ray trace
  static constexpr std::uint8_t kFlagBit5 = 1u << 5;  // casts shadows
  static constexpr std::uint8_t kDefaultFlags = 0x33;
  // Draw-state bits.
  static constexpr std::uint8_t kDrawnInFrame = 1u << 0;
  static constexpr std::uint8_t kDrawStateTracedLight = 1u << 1;
  static constexpr std::uint8_t kDrawStateTracedShape = 1u << 2;
  static constexpr std::uint8_t kDrawStateTraced = 1u << 3;
  static constexpr std::uint8_t kDrawStateMarked = 1u << 4;
  static constexpr std::uint8_t kDrawStateTracerListed = 1u << 5;  // in a tracer's object list
  // Holder chains longer than this are treated as cycles.
  static constexpr int kMaxHolderDepth = 256;

  SpatialNode();
  // Detaches, then frees the holder list.
  ~SpatialNode() override;

  // --- TypedObject and ObjectBase -------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return true; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }

  // Holders remove the node (the last first), it leaves its transform's
  // UserList, the movable-object switch goes off, the label is freed, then
  // LinkedObject::Detach.
  void Detach() override;
  // Turns MovableObject off, then the base behaviour.
  void DropDynamicProperties() override;

  // --- family operations, in slot order ---------------------------------------------------

  // ObjectBase::CopyFrom, CopyNodeState, then the transform is attached
  // (nothing for null).
  virtual void CopyFromWithTransform(const SpatialNode& source, Transform* transform);
  [[nodiscard]] virtual bool IsCamera() const { return false; }
  [[nodiscard]] virtual bool IsLight() const { return false; }
  [[nodiscard]] virtual bool IsMeshNode() const { return false; }
  [[nodiscard]] virtual bool IsChainSegmentNode() const { return false; }
  // True for GroupNode and every class below it.
  [[nodiscard]] virtual bool IsGroupNode() const { return false; }
  [[nodiscard]] virtual bool IsShapeGroup() const { return false; }
  [[nodiscard]] virtual bool IsSettingsGroup() const { return false; }
  [[nodiscard]] virtual bool IsScreenSwitchNode() const { return false; }
  [[nodiscard]] virtual bool IsScreenNode() const { return false; }
  [[nodiscard]] virtual bool IsSelectableGroup() const { return false; }
  [[nodiscard]] virtual bool IsTextNode() const { return false; }
  // The local box into out (the mode is the shape group's); an empty box
  // when there is none.
  virtual void GetBoundingBox(int mode, BoundingBox* out);
  // The box in the node's own coordinates, or null.
  [[nodiscard]] virtual const BoundingBox* GetLocalBoundingBox() = 0;
  // The world sphere, or null.
  [[nodiscard]] virtual const BoundingSphere* GetExactBoundingSphere() { return nullptr; }
  // The cheap sphere used for culling.
  [[nodiscard]] virtual const BoundingSphere* GetBoundingSphere() { return GetExactBoundingSphere(); }
  // Whether the node's transform may take such a change.
  [[nodiscard]] virtual bool AllowsPositionChange() const { return true; }
  [[nodiscard]] virtual bool AllowsOrientationChange() const { return true; }
  [[nodiscard]] virtual bool AllowsScaleChange() const { return true; }
  // Draw-state bit 4, the obstacle code's scratch mark.
  virtual void SetMarked(bool marked);
  // Called between Transform::PushMatrix and PopMatrix; nothing here.
  virtual void Draw(RenderContext& context, Renderer& renderer);
  virtual void SetNodeFlagBit5(bool on);
  [[nodiscard]] virtual bool IsRasterText() const { return false; }
  // 0 here; the mesh node answers its drawing transparency.
  [[nodiscard]] virtual float GetEffectiveTransparency() const { return 0.0f; }
  [[nodiscard]] virtual Material* GetMaterial() const { return nullptr; }
  // Stores the value and its source depth (0 own, n > 0 from the group n
  // levels above); groups hand it on to their members.
  virtual void SetInheritedTransparency(float value, int depth);
  virtual void ClearInheritedTransparency();
  // The vertex bookkeeping of the groups that hold mesh nodes: a mesh node
  // calls them on each of its holders when it becomes or stops being its
  // geometry's first user. Nothing here; shape groups keep the counts.
  virtual void AddVertexCount(SpatialNode* child, int n) {
    (void)child;
    (void)n;
  }
  virtual void SubtractVertexCount(SpatialNode* child, int n) {
    (void)child;
    (void)n;
  }

  // --- operations ------------------------------------------------------------------------

  // Marks the node changed, leaves the old transform's UserList and joins
  // the new one's (null: no transform).
  void SetTransform(Transform* transform);
  [[nodiscard]] Transform* transform() const { return mTransform; }
  // A transform whose users include the node is going away: the node lets
  // it go (its own transform becomes null; a node that uses it otherwise
  // drops that use).
  virtual void transformGone(Transform* transform);
  // Each sets or clears its bit and answers the new flag byte; nothing else
  // changes and nobody is told.
  std::uint8_t SetVisibleFlag(bool on);
  std::uint8_t SetNodeFlagBit1(bool on);
  std::uint8_t SetSmoothLinesFlag(bool on);
  std::uint8_t SetNodeFlagBit4(bool on);
  // Switches flag bit 3 and keeps the universe's anchored objects in step.
  // A set read from a stream is kept while the switch is on; switching off
  // leaves its UserList and queues it for deletion in the owner universe.
  // Switching on in a world makes a selectable obstacle AnchorPointSet,
  // listed with the node's section attributes.
  void SetMovableObject(bool on);
  // Clamped to [0, 1] (NaN: 0). Handed on as the effective transparency
  // unless a group's value is in force.
  void SetTransparency(float value);
  // Frees the old label; keeps a copy of a non-empty text and rasterises it
  // (the raster is dropped, the text kept, when that fails).
  void SetLabelText(const char* text);
  // The label box and raster on the overlay layers, beside the point that
  // labelAnchor answers; nothing without a raster.
  void DrawLabel(RenderContext& context, Renderer& renderer);
  // Distance between the two transforms' positions, cached while the camera
  // and both change counters stay; 0 when either has no transform.
  float GetDistanceToCamera(Camera* camera);
  // The free travel towards minus (first) and plus (second) per axis; false
  // with both (-1, -1, -1) when nothing answers.
  bool GetTravelLimits(Vector3* first, Vector3* second);
  // True when the object holds the node, directly or through its holders.
  [[nodiscard]] bool IsHeldBy(const ObjectBase* object) const;
  // True at the first holder up the first-holder chain whose draw-state bit
  // 4 is set.
  [[nodiscard]] bool HasMarkedHolder() const;
  // The stored integer and flag bits 0, 1, 2, 4 and 5; turns MovableObject on
  // when the source has it, the new set taking over the source's.
  void CopyNodeState(const SpatialNode& source);
  // ObjectBase::CopyFrom, then CopyNodeState; the transform is not touched.
  void SubstituteNodeFrom(const SpatialNode& source);

  // --- property protocol -------------------------------------------------------------------
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;

  // --- record ----------------------------------------------------------------------------------
  // The ObjectBase body, the stored integer (sized, maximum 4), the flag
  // byte and the own transparency.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Streams up to 3.0.14 carry three packed bools for the flags, up to
  // 3.0.35 five; the transparency only from 3.0.43 on.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The transform, and with flag bit 3 the AnchorPointSet, as ObjectRefs.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // A reference that does not resolve, or to another class, fails with -4.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields ------------------------------------------------------------------------------------
  [[nodiscard]] std::uint8_t nodeFlags() const { return mFlags; }
  [[nodiscard]] bool isVisible() const { return (mFlags & kFlagVisible) != 0; }
  [[nodiscard]] bool isMovableObject() const { return (mFlags & kFlagMovableObject) != 0; }
  [[nodiscard]] std::int32_t storedInteger() const { return mStoredInteger; }
  void setStoredInteger(std::int32_t value) { mStoredInteger = value; }
  [[nodiscard]] float transparency() const { return mTransparency; }
  [[nodiscard]] float effectiveTransparency() const { return mEffectiveTransparency; }
  [[nodiscard]] int transparencyDepth() const { return mTransparencyDepth; }
  [[nodiscard]] std::uint8_t drawState() const { return mDrawState; }
  void setDrawState(std::uint8_t state) { mDrawState = state; }
  void setDrawnInFrame(bool drawn);
  [[nodiscard]] AttributeBase* anchorPoints() const { return mAnchorPoints; }
  [[nodiscard]] const char* labelText() const { return mLabelText.get(); }
  [[nodiscard]] const TextRasterizer* labelRaster() const { return mLabelRaster.get(); }
  [[nodiscard]] const RgbaColor& labelTextColor() const { return mLabelTextColor; }
  [[nodiscard]] const RgbaColor& labelBackgroundColor() const { return mLabelBackgroundColor; }
  void setLabelColours(const RgbaColor& text, const RgbaColor& background) {
    mLabelTextColor = text;
    mLabelBackgroundColor = background;
  }
  // The holder the node is drawn under, or null.
  [[nodiscard]] ObjectBase* firstHolder() const { return userAt(0); }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // The universe that owns the node, or null.
  [[nodiscard]] Universe* universe() const;
  // A holder that is a group takes the child out of its children (and so
  // off the child's holders). Nothing here; a detaching node drops a holder
  // entry that is left over itself.
  virtual void releaseChild(SpatialNode* child);
  // The label's anchor in normalised device coordinates: the transform's
  // position mapped onto the context camera's view plane. False: no label.
  virtual bool labelAnchor(RenderContext& context, Renderer& renderer, float* outX, float* outY);

 private:
  static const PropertyDescriptor kProperties[];

  std::uint8_t setFlag(std::uint8_t bit, bool on);
  // The local box's size times the transform's scale (non-negative), its
  // centre mapped through the transform, and that minus the position.
  Vector3 scaledSize();
  Vector3 centre();
  Vector3 centreOffset();
  // SetMovableObject, but a write through the property switches off only
  // while an external input handler is installed.
  void setMovableFromProperty(bool on);
  void releaseAnchorPoints();
  void freeLabel();
  bool isHeldBy(const ObjectBase* object, int depth) const;

  Transform* mTransform = nullptr;       // not owned
  AttributeBase* mAnchorPoints = nullptr;  // the world's; deleted through its queue
  std::int32_t mStoredInteger = 0;
  std::uint8_t mFlags = kDefaultFlags;
  float mTransparency = 0.0f;
  float mEffectiveTransparency = 0.0f;
  std::int32_t mTransparencyDepth = 0;
  float mCameraDistance = -1.0f;
  std::int32_t mCameraCounter = 0;
  std::int32_t mNodeCounter = 0;
  const Camera* mDistanceCamera = nullptr;  // compared only, never followed
  std::unique_ptr<char[]> mLabelText;
  std::unique_ptr<TextRasterizer> mLabelRaster;
  RgbaColor mLabelTextColor{0.0f, 0.0f, 0.0f, 1.0f};
  RgbaColor mLabelBackgroundColor{1.0f, 1.0f, 225.0f / 255.0f, 1.0f};
  std::uint8_t mDrawState = 0;
};

class GroupNode : public SpatialNode {
 public:
  GroupNode();
  ~GroupNode() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool IsGroupNode() const override { return true; }
};

}  // namespace kestrane
