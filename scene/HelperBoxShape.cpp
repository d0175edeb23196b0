/*
 * Projects a box's vertices through a camera and keeps the pixel rectangle around them.
 * ComputeScreenRect fills the rectangle and GetScreenRect just hands out what was last stored, so
 * it needs a computation first. Dropping the dynamic properties or clearing the mesh puts the
 * rectangle back to invalid.
 */
#include "scene/HelperBoxShape.h"

#include "scene/Camera.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "core/MathConstants.h"

namespace kestrane {

HelperBoxShape::HelperBoxShape() = default;

HelperBoxShape::~HelperBoxShape() = default;

bool HelperBoxShape::IsKindOf(ClassCode code) const {
  return code == kClassHelperBoxShape || BoxShape::IsKindOf(code);
}

void HelperBoxShape::resetScreenRect() {
  mScreenRectValid = false;
  mScreenMinX = -1;
  mScreenMaxX = -1;
  mScreenMinY = -1;
  mScreenMaxY = -1;
}

void HelperBoxShape::DropDynamicProperties() {
  BoxShape::DropDynamicProperties();
  resetScreenRect();
}

void HelperBoxShape::ClearMesh() {
  BoxShape::ClearMesh();
  resetScreenRect();
}

void HelperBoxShape::DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) {
  renderer.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
  BoxShape::DrawOutline(node, context, renderer);
}

void HelperBoxShape::ComputeScreenRect(const PixelRect& viewport, Camera& camera) {
  // The bounds start inverted: for an 800 by 600 viewport the minimums are 801 and 601 and the
  // maximums -1, so a vertex inside the viewport replaces all four.
  mScreenMinX = saturatingTruncate(static_cast<double>(viewport.width()) + 1.0);
  mScreenMinY = saturatingTruncate(static_cast<double>(viewport.height()) + 1.0);
  mScreenMaxX = -1;
  mScreenMaxY = -1;
  mScreenRectValid = false;
  const Transform* transform = nullptr;
  if (ObjectBase* holder = userAt(0); holder != nullptr && holder->IsSpatialNode()) {
    transform = static_cast<SpatialNode*>(holder)->transform();
  }
  BeginChange(change::kPositions);
  for (int i = 0; i < vertexCount(); ++i) {
    Vector3 p;
    GetVertexPosition(i, &p);
    if (transform != nullptr) transform->TransformPoint(&p);
    Vector3 pixel;
    // A vertex that cannot be projected is left out; if none can, the rectangle stays invalid and
    // inverted.
    if (!camera.WorldToPixel(p, viewport, &pixel)) continue;
    if (pixel.x < static_cast<float>(mScreenMinX)) mScreenMinX = saturatingTruncate(pixel.x);
    // Adding 0.5 before truncating rounds the maximum to the nearest pixel: 10.6 gives 11 and 10.2
    // gives 10, while both give a minimum of 10.
    if (pixel.x > static_cast<float>(mScreenMaxX)) mScreenMaxX = saturatingTruncate(pixel.x + 0.5);
    if (pixel.y < static_cast<float>(mScreenMinY)) mScreenMinY = saturatingTruncate(pixel.y);
    if (pixel.y > static_cast<float>(mScreenMaxY)) mScreenMaxY = saturatingTruncate(pixel.y + 0.5);
    mScreenRectValid = true;
  }
  EndChange();
}

bool HelperBoxShape::GetScreenRect(int* outMinX, int* outMaxX, int* outMinY, int* outMaxY) const {
  *outMinX = mScreenMinX;
  *outMaxX = mScreenMaxX;
  *outMinY = mScreenMinY;
  *outMaxY = mScreenMaxY;
  return mScreenRectValid;
}

}  // namespace kestrane
