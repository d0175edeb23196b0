// HelperBoxShape: the box that a camera links as its render box. While the
// view's render-box mode is on, the view asks it for the pixel rectangle
// that its eight corners cover on screen and redraws only that area. Its
// outline is drawn in red; its name is not written.
#pragma once

#include "scene/BoxShape.h"
#include "render/Renderer.h"

#include <cstdint>

namespace kestrane {

class Camera;

class HelperBoxShape : public BoxShape {
 public:
  HelperBoxShape();
  ~HelperBoxShape() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassHelperBoxShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return false; }
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20216; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20217; }
  // Both also forget the screen rectangle.
  void DropDynamicProperties() override;
  void ClearMesh() override;
  // The shape outline in red.
  void DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) override;

  // Projects the corners, placed by the first holder's transform, through
  // the camera into the viewport: the minimums truncated, the maximums
  // rounded up from x + 0.5; valid once a corner projects.
  void ComputeScreenRect(const PixelRect& viewport, Camera& camera);
  // The four values; answers whether they are valid.
  bool GetScreenRect(int* outMinX, int* outMaxX, int* outMinY, int* outMaxY) const;

 private:
  void resetScreenRect();

  bool mScreenRectValid = false;
  std::int32_t mScreenMinX = -1;
  std::int32_t mScreenMaxX = -1;
  std::int32_t mScreenMinY = -1;
  std::int32_t mScreenMaxY = -1;
};

}  // namespace kestrane
