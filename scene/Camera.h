// Camera: a visual node whose Transform is the eye, looking along its -z axis
// with its y axis up. It holds the orthographic or perspective viewing
// volume with its limits, the render mode and anti-aliasing settings the
// views read, the background colour, an optional render-box link, and four
// matrices (projection, its inverse, world-to-clip, clip-to-world) cached on
// stale bytes and the transform's change counter; it projects and
// unprojects points, culls spheres and draws its frustum.
// Also here: RenderContext, the record the camera carries and every Draw gets.
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix4.h"
#include "core/ObjectLink.h"
#include "core/RgbaColor.h"
#include "core/Vector3.h"
#include "render/Renderer.h"
#include "scene/SpatialNode.h"

#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class Camera;
class Material;
struct FrameLight;

// Property ids of the camera.
inline constexpr PropertyId kPropertyOrthographic = 30200000;
inline constexpr PropertyId kPropertyShowTarget = 30200001;
inline constexpr PropertyId kPropertyNearDistance = 30200002;
inline constexpr PropertyId kPropertyFarDistance = 30200003;
inline constexpr PropertyId kPropertyTargetDistance = 30200004;
inline constexpr PropertyId kPropertyViewHeight = 30200005;
inline constexpr PropertyId kPropertyFieldOfView = 30200006;
inline constexpr PropertyId kPropertyBackgroundColor = 30200007;
inline constexpr PropertyId kPropertyRenderModeZero = 30200008;
inline constexpr PropertyId kPropertyRenderMode = 30200009;
inline constexpr PropertyId kPropertyAntialiasMode = 30200010;
inline constexpr PropertyId kPropertyTransitionDuration = 30200011;
inline constexpr PropertyId kPropertyActiveCamera = 30200012;
inline constexpr PropertyId kPropertyAntialiasQuality = 30200013;
inline constexpr PropertyId kPropertyCameraValue14 = 30200014;

// The record every draw operation receives; the views fill the per-pass
// fields. Only the drawing mode and the render flags are streamed.
class RenderContext {
 public:
  std::int32_t drawingMode = 1;
  std::uint32_t renderFlags = 0;
  std::uint8_t frameFlag1 = 0;
  std::uint8_t frameFlag2 = 0;
  std::uint8_t noOverlay = 0;
  Camera* camera = nullptr;
  std::int32_t lightTotal = 0;
  FrameLight* lights = nullptr;
  std::int32_t lightsUsed = 0;
  Material* defaultMaterial = nullptr;
  std::int32_t passKind = 0;  // 0 drawing, non-zero picking
  std::uint8_t smoothLinePass = 0;
  std::int32_t styledPass = 0;
  // Filled only by the reader of streams older than 1.0.828.
  std::uint8_t legacyAntialias = 0;

  // Every field but the legacy byte.
  void Assign(const RenderContext& other);
  // Drawing mode (sized, maximum 4), render flags (32-bit).
  ResultCode Write(BinaryStreamWriter& writer) const;
  // With `legacy`, a boolean follows into the legacy byte.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader, bool legacy);
};

class Camera : public GroupNode {
 public:
  // Limits of the viewing volume.
  static constexpr float kMinFieldOfView = 0.017453292f;  // 1 degree
  static constexpr float kMaxFieldOfView = 2.9670596f;    // 170 degrees
  static constexpr float kMinOrthoViewHeight = 0.0001f;
  static constexpr float kMinNearFarGap = 0.1f;  // far - near at least
  // Near, far and target distances stay below this, so that the view height
  // (up to 2 x near x tan 85 degrees) and the projection's far x near stay finite.
  static constexpr float kMaxDistance = 1e18f;
  // Cameras registered at table indexes above this are the built-in ones.
  static constexpr int kLastWorldTableIndex = 4092;
  static constexpr int kRenderModeCount = 7;

  Camera();
  ~Camera() override;

  // --- object operations -----------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassCamera; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  // Drops the dynamic properties, copies the node state and the camera values.
  void SubstituteFrom(ObjectBase& other) override;
  // Releases the render-box link, then the visual-node detach.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 3100; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 3101; }

  // --- family operations ------------------------------------------------------------------
  // Also copies the camera values and links to the source's render box.
  void CopyFromWithTransform(const SpatialNode& source, Transform* transform) override;
  [[nodiscard]] bool IsCamera() const override { return true; }
  // The frustum box.
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override;
  // True only while registered in a world section.
  [[nodiscard]] bool AllowsOrientationChange() const override;
  [[nodiscard]] bool AllowsScaleChange() const override { return false; }
  // The frustum lines, and an axis cross at the target with ShowTarget.
  void Draw(RenderContext& context, Renderer& renderer) override;

  // --- record ----------------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Every layout from 1.0.800 on; the setters' limits are applied to what
  // was read, and the matrices end stale whatever the result.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // A bool (a render box is linked), then the box as an ObjectRef.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // The box must be of class 28.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- viewing volume --------------------------------------------------------------------------
  // Each does nothing when the limited value equals the stored one or is
  // NaN; every change but one of the target marks the matrices and the
  // frustum box stale and bumps the projection counter.
  void SetNearDistance(float near);
  void SetFarDistance(float far);
  void SetTargetDistance(float target);
  // The field of view follows, clamped to 1..170 degrees in both projections.
  void SetViewHeight(float height);
  // Ignored in orthographic projection.
  void SetFieldOfView(float fov);
  // Re-applies the near distance (and in perspective the view height that
  // belongs to the field of view) under the new projection's limits.
  void SetOrthographic(bool on);
  // Width over height of the viewport; non-positive or NaN values are ignored.
  void SetAspect(float aspect);
  // Stored modes 0..6; other values are ignored. A change is reported to the universe.
  void SetRenderMode(int mode);
  void SetBackgroundColor(float r, float g, float b);
  [[nodiscard]] const RgbaColor& GetBackgroundColor() const { return mBackgroundColor; }
  [[nodiscard]] Vector3 GetBackgroundRgb() const;
  void SetJitterEnabled(bool on);
  void SetJitterOffset(float x, float y);
  // Null releases the link and clears the render-box switch.
  void SetRenderBox(ObjectBase* box);
  [[nodiscard]] ObjectBase* GetRenderBox() const { return mRenderBox.target(); }
  // SetTransform and the discard-on-load switch.
  void AttachTransform(Transform* transform, bool discardOnLoad);
  // Copies the render mode, transition, anti-aliasing, viewing volume,
  // projection, view kind, ShowTarget, render context, background and
  // render-box switch; clears discard-on-load and marks the matrices stale.
  void CopyCameraValues(const Camera& source);
  // Clears the two frame flags and the pass kind.
  RenderContext& ResetRenderContext();

  // --- renderer ----------------------------------------------------------------------------------
  // Takes the aspect from the renderer's viewport, pushes the projection
  // matrix (identity first when asked), multiplies by the projection and
  // selects the model-view matrix again.
  void PushProjection(Renderer& renderer, bool loadIdentity);
  void PopProjection(Renderer& renderer);
  // The look-at from the eye towards the target with the rotation's y axis up.
  void ApplyViewMatrix(Renderer& renderer);

  // --- points ------------------------------------------------------------------------------------
  [[nodiscard]] Vector3 GetTargetPoint() const;
  [[nodiscard]] Vector3 GetNearPlaneCenter() const;
  // The aspect from the viewport, then the matrix, rebuilt only when stale
  // or when the transform changed since.
  const Matrix4& GetViewProjection(const PixelRect& viewport);
  const Matrix4& GetInverseViewProjection(const PixelRect& viewport);
  const Matrix4& GetInverseViewProjectionOnRenderer(Renderer& renderer);
  // Window coordinates with y from the bottom and depth in [0, 1]; false and
  // zeros when w is 0 or the depth is outside the clip volume.
  static bool ProjectPoint(const Vector3& point, const PixelRect& viewport, const Matrix4& worldToClip,
                           Vector3* out);
  // The world point on the near plane under the pixel, y from the top;
  // false and zeros for a viewport without area or w = 0.
  static bool UnprojectPixel(float x, float y, const PixelRect& viewport, const Matrix4& clipToWorld,
                             Vector3* out);
  bool WorldToPixel(const Vector3& point, const PixelRect& viewport, Vector3* out);
  bool PixelToWorld(float x, float y, const PixelRect& viewport, Vector3* out);
  bool WorldToPixelOnRenderer(const Vector3& point, Renderer& renderer, Vector3* out);
  bool PixelToWorldOnRenderer(float x, float y, Renderer& renderer, Vector3* out);
  // The viewing line of the point (from the eye, or along z in orthographic
  // projection) meets the plane through planePoint facing the camera; false
  // when it does not.
  bool ProjectOntoViewPlane(const Vector3& point, const Vector3& planePoint, Vector3* out) const;
  // The point relative to the view: x and y -1..1 across the near plane, z
  // the depth along the z axis; (-2, -2, -2) and false when the line misses.
  bool MapToViewPlane(const Vector3& point, Vector3* out) const;

  // --- culling ---------------------------------------------------------------------------------
  // The sphere (centre relative to the eye) against the viewing volume.
  [[nodiscard]] bool IsSphereInView(const Vector3& centreFromEye, float radius) const;
  // Nodes other than mesh nodes, text nodes and nodes without a sphere are
  // always in view.
  [[nodiscard]] bool IsNodeInView(SpatialNode& node) const;

  // --- fields ----------------------------------------------------------------------------------
  [[nodiscard]] int renderMode() const { return mRenderMode; }
  [[nodiscard]] float transitionDuration() const { return mTransitionDuration; }
  void setTransitionDuration(float seconds);
  [[nodiscard]] int antialiasMode() const { return mAntialiasMode; }
  void setAntialiasMode(int mode);
  [[nodiscard]] int antialiasQuality() const { return mAntialiasQuality; }
  void setAntialiasQuality(int quality);
  [[nodiscard]] float nearDistance() const { return mNear; }
  [[nodiscard]] float farDistance() const { return mFar; }
  [[nodiscard]] float targetDistance() const { return mTarget; }
  [[nodiscard]] float viewHeight() const { return mViewHeight; }
  [[nodiscard]] float fieldOfView() const { return mFieldOfView; }
  [[nodiscard]] float aspect() const { return mAspect; }
  [[nodiscard]] float effectiveAspect() const { return mEffectiveAspect; }
  [[nodiscard]] bool isOrthographic() const { return mOrthographic; }
  [[nodiscard]] bool showsTarget() const { return mShowTarget; }
  void setShowTarget(bool on) { mShowTarget = on; }
  [[nodiscard]] int viewKind() const { return mViewKind; }
  void setViewKind(int kind) { mViewKind = kind; }
  [[nodiscard]] bool renderBoxSwitch() const { return mRenderBoxSwitch; }
  void setRenderBoxSwitch(bool on) { mRenderBoxSwitch = on; }
  [[nodiscard]] bool discardOnLoad() const { return mDiscardOnLoad; }
  void setDiscardOnLoad(bool on) { mDiscardOnLoad = on; }
  [[nodiscard]] int viewIndex() const { return mViewIndex; }
  void setViewIndex(int index) { mViewIndex = index; }
  [[nodiscard]] bool jitterEnabled() const { return mJitterEnabled; }
  [[nodiscard]] std::int32_t projectionCounter() const { return mProjectionCounter; }
  [[nodiscard]] RenderContext& renderContext() { return mRenderContext; }
  // The projection and its inverse, brought up to date (the viewport for the jitter).
  const Matrix4& GetProjection(const PixelRect* viewport);
  const Matrix4& GetInverseProjection(const PixelRect* viewport);
  // How many times a cached matrix was rebuilt; for tests and benchmarks.
  [[nodiscard]] std::int64_t matrixRebuilds() const { return mMatrixRebuilds; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  // Everything derived from the viewing volume goes stale.
  void projectionChanged();
  void updateEffectiveAspect();
  void updateProjection(const PixelRect* viewport);
  void updateViewProjection();
  void updateInverseViewProjection();
  void setAspectFromViewport(const PixelRect& viewport);
  // The eye, and the rotation's unit axes (identity without a transform).
  [[nodiscard]] Vector3 eye() const;
  void axes(Vector3* x, Vector3* y, Vector3* z) const;
  [[nodiscard]] std::int32_t transformCounter() const;
  // The limits applied to the values a stream gave.
  void applyLimitsAfterRead();
  [[nodiscard]] float minPerspectiveNear() const;

  std::int32_t mRenderMode = 4;
  float mTransitionDuration = 0.0f;
  std::int32_t mAntialiasMode = 2;
  std::int32_t mAntialiasQuality = 1;
  float mNear = 1.0f;
  float mFar = 100.0f;
  float mTarget = 20.0f;
  float mAspect = 1.0f;
  float mEffectiveAspect = 1.0f;
  float mViewHeight = 0.0f;
  float mFieldOfView = 0.0f;
  // tan(field of view / 2), kept with the field of view.
  float mTanHalfFov = 0.0f;
  bool mJitterEnabled = false;
  float mJitterX = 0.0f;
  float mJitterY = 0.0f;
  std::int32_t mProjectionCounter = 0;
  Matrix4 mProjection;
  Matrix4 mInverseProjection;
  Matrix4 mViewProjection;
  Matrix4 mInverseViewProjection;
  bool mProjectionStale = true;
  bool mInverseProjectionStale = true;
  bool mViewProjectionStale = true;
  bool mInverseViewProjectionStale = true;
  std::int32_t mViewProjectionCounter = -1;
  std::int32_t mInverseViewProjectionCounter = -1;
  // The viewport size a jittered projection was built for.
  int mJitterWidth = 0;
  int mJitterHeight = 0;
  BoundingBox mFrustumBox;
  bool mFrustumBoxStale = true;
  bool mOrthographic = true;
  std::int32_t mViewKind = 4;
  bool mShowTarget = true;
  RenderContext mRenderContext;
  RgbaColor mBackgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
  ObjectLink mRenderBox;
  bool mRenderBoxSwitch = false;
  bool mDiscardOnLoad = false;
  std::int32_t mViewIndex = -1;
  std::int64_t mMatrixRebuilds = 0;
};

}  // namespace kestrane
