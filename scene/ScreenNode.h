// ScreenNode: a Texture shown as a flat picture that faces the camera at its
// exact pixel size. Its anchor point is given as fractions of the view
// (screen-anchored) or taken from the node's own position (world-anchored).
// The views call PlaceInView before drawing it each frame, which moves and
// turns the node's transform in front of the camera; Draw then puts the
// texture's pixels on the screen, or a plain rectangle in picking passes.
// The node is in the texture's users (with a notice, so that a texture that
// goes is dropped); it does not own it.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector3.h"
#include "media/Texture.h"
#include "scene/SpatialNode.h"

#include <cstdint>

namespace kestrane {

class Camera;
class Renderer;

inline constexpr ClassCode kClassScreenNode = 19;

inline constexpr PropertyId kPropertyWorldAnchored = 30500000;
inline constexpr PropertyId kPropertyScreenDistance = 30500001;
inline constexpr PropertyId kPropertyScreenPosition = 30500002;
inline constexpr PropertyId kPropertyHorizontalAlignment = 30500003;
inline constexpr PropertyId kPropertyVerticalAlignment = 30500004;
inline constexpr PropertyId kPropertyWorldDistance = 30500005;
inline constexpr PropertyId kPropertyKeepDepth = 30500006;

class ScreenNode : public GroupNode, public TextureUser {
 public:
  static constexpr float kDefaultScreenDistance = 0.0001f;

  ScreenNode();
  // Detaches.
  ~ScreenNode() override;

  // --- object operations --------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassScreenNode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 3300; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 3301; }
  // Leaves the texture (null, bounds stale), then the visual-node detach.
  void Detach() override;
  // The texture went: forgotten without being touched, bounds stale.
  void OnTextureDeleted(Texture* texture) override;

  // --- family operations --------------------------------------------------------------
  [[nodiscard]] bool IsScreenNode() const override { return true; }
  // Both brought up to date for the active camera and view when stale.
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override;
  [[nodiscard]] const BoundingSphere* GetExactBoundingSphere() override;
  [[nodiscard]] bool AllowsPositionChange() const override { return mWorldAnchored; }
  [[nodiscard]] bool AllowsOrientationChange() const override { return false; }
  [[nodiscard]] bool AllowsScaleChange() const override { return false; }
  // The picture (or in picking passes its rectangle); an axis cross for a
  // built-in camera; nothing without a camera or a texture, or in the
  // smooth-line pass.
  void Draw(RenderContext& context, Renderer& renderer) override;

  // --- operations ---------------------------------------------------------------------
  // Puts the transform in front of the camera, turned like it, at scale 1,
  // and rebuilds the bounds. Nothing for a built-in camera.
  void PlaceInView(Camera& camera, Renderer& renderer);
  // The picture's lower-left and upper-right corners in the node's frame;
  // a node without a texture has a picture of no size.
  void GetPictureCorners(Camera& camera, Renderer& renderer, Vector3* outLower, Vector3* outUpper);
  // The local box and the sphere for the camera (null: none) and renderer.
  void UpdateBounds(Camera* camera, Renderer* renderer);
  // Leaves the old texture, joins the new one (null: none), bounds stale.
  void SetTexture(Texture* texture);

  // --- property protocol --------------------------------------------------------------
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;

  // --- record -------------------------------------------------------------------------
  // The visual-node body, the two packed bools, the screen distance and
  // position as float bits, both alignments (sized, maximum 3).
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Streams up to 3.0.29 hold one bool for both switches. The alignments
  // are clamped as the setter clamps them.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The visual-node links, then the texture (-1 for none).
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // A stored "none" leaves the node without a texture.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------
  [[nodiscard]] Texture* texture() const { return mTexture; }
  [[nodiscard]] bool worldAnchored() const { return mWorldAnchored; }
  // False also clears KeepDepth.
  void setWorldAnchored(bool on);
  [[nodiscard]] bool keepDepth() const { return mKeepDepth; }
  // Ignored while not world-anchored.
  void setKeepDepth(bool on);
  [[nodiscard]] const Vector2& screenPosition() const { return mScreenPosition; }
  void setScreenPosition(const Vector2& position) { mScreenPosition = position; }
  [[nodiscard]] float screenDistance() const { return mScreenDistance; }
  void setScreenDistance(float distance) { mScreenDistance = distance; }
  [[nodiscard]] float worldDistance() const { return mWorldDistance; }
  [[nodiscard]] int horizontalAlignment() const { return mHorizontalAlignment; }
  [[nodiscard]] int verticalAlignment() const { return mVerticalAlignment; }
  // Clamped to 0..2; the bounds become stale.
  void setHorizontalAlignment(int value);
  void setVerticalAlignment(int value);
  [[nodiscard]] bool boundsStale() const { return mBoundsStale; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void leaveTexture();
  // The active camera and view of the owner universe, or nulls.
  void activeView(Camera** outCamera, Renderer** outRenderer) const;

  Texture* mTexture = nullptr;  // not owned; this node is in its users
  bool mWorldAnchored = false;
  bool mKeepDepth = false;
  Vector2 mScreenPosition;
  float mScreenDistance = kDefaultScreenDistance;
  float mWorldDistance = 0.0f;
  std::int32_t mHorizontalAlignment = 0;
  std::int32_t mVerticalAlignment = 2;
  bool mBoundsStale = true;
  BoundingBox mLocalBox;
  BoundingSphere mSphere;
};

}  // namespace kestrane
