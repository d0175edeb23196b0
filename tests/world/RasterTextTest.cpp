// Screen-mode text through a live view on llvmpipe: the bitmap drawn by a
// frame lies inside the screen bounds the text shape computes, alignment
// moves both alike, and picking finds the text on its bounds in front of
// the world, with the projection the views give it.
#include "render/PickingGlRenderer.h"
#include "scene/MeshNode.h"
#include "scene/TextShape.h"
#include "scene/Transform.h"
#include "tests/render/GlTestSupport.h"
#include "tests/world/ViewTestSupport.h"
#include "world/PickingCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kestrane::test {
namespace {

constexpr int kSize = 96;

// A square in the xy plane at depth z, in its own frame.
class BackQuad : public GroupNode {
 public:
  explicit BackQuad(float z) : mZ(z) {}
  ClassCode TypeCode() const override { return 908; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
  void Draw(RenderContext&, Renderer& renderer) override {
    renderer.BeginQuads();
    renderer.Vertex(-9.0f, -9.0f, mZ);
    renderer.Vertex(9.0f, -9.0f, mZ);
    renderer.Vertex(9.0f, 9.0f, mZ);
    renderer.Vertex(-9.0f, 9.0f, mZ);
    renderer.End();
  }

 private:
  float mZ;
};

// Pixel columns and rows (from the bottom) of a box in normalised view
// coordinates: the first covered and the one past the last.
struct PixelBox {
  int x0, y0, x1, y1;
};

PixelBox pixelsOf(const BoundingBox& box) {
  auto pixel = [](float ndc) { return static_cast<int>(std::lround((ndc + 1.0f) * 0.5f * kSize)); };
  return {pixel(box.min.x), pixel(box.min.y), pixel(box.max.x), pixel(box.max.y)};
}

// The smallest box of the red pixels; x1 < x0 when there are none.
PixelBox inkOf(const Image& image) {
  PixelBox ink{kSize, kSize, -1, -1};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (p[0] < 128 || p[1] > 60 || p[2] > 60) continue;
      ink = {std::min(ink.x0, x), std::min(ink.y0, y), std::max(ink.x1, x + 1), std::max(ink.y1, y + 1)};
    }
  }
  return ink;
}

// An orthographic camera 4 units high at the origin looking along -z (so a
// quad in normalised view coordinates drawn under the camera would come
// out at half its size), a view of kSize x kSize that is the active one,
// and a red screen text "HH" on a mesh node placed at (0.2, -1, -3).
class RasterTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRANE_REQUIRE_GL();
    world.camera.SetViewHeight(4.0f);
    world.overlay.edge = -10.0f;  // the support overlay draws nothing on the view
    ASSERT_EQ(world.view.AttachDeviceContext(&services, nullptr, kSize, kSize), kOk);
    world.view.SetCamera(&world.camera);
    world.manager->SetActiveView(&world.view);
    picker = world.manager->GetPickingCache();
    ASSERT_NE(picker, nullptr);

    text = static_cast<TextShape*>(world.universe->CreateResource(kClassTextShape));
    ASSERT_NE(text, nullptr);
    world.universe->AddResourceAt(text, 0);
    text->SetScreenMode(true);
    text->SetTextColour(RgbaColor(1.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(text->SetPointSize(60), kOk);  // 60 x 96 / 300 + 0.5: 19 points on this view
    ASSERT_EQ(text->SetText("HH"), kOk);
    place = static_cast<Transform*>(world.universe->CreateAttribute(kClassTransform));
    world.universe->AddAttributeAt(place, 0);
    place->SetPosition({0.2f, -1.0f, -3.0f});
    node = static_cast<MeshNode*>(world.universe->CreateVisual(kClassMeshNode));
    node->SetTransformAndGeometry(place, text);
    world.universe->AddVisualAt(node, 0);
    ASSERT_TRUE(node->IsRasterText());
  }
  void TearDown() override { world.view.DetachDeviceContext(); }

  // One frame of the view, read back.
  Image frame() {
    EXPECT_EQ(world.view.Render(false, true, false), kOk);
    EXPECT_EQ(world.view.target()->MakeCurrent(), kOk);
    return readImage(kSize, kSize);
  }
  // The bounds as a frame or a pick computes them: the anchor projects
  // through the camera of the view that draws.
  BoundingBox bounds() {
    text->SetScreenPosition(text->screenPosition());  // the box is stale
    world.manager->SetPickView(&world.view);
    const BoundingBox box = text->GetBounds();
    world.manager->SetPickView(nullptr);
    return box;
  }
  // The nearest hit of a 2 x 2 pick around the pixel (x, row y from the bottom).
  ObjectBase* pickAt(int x, int y) {
    EXPECT_EQ(world.view.Pick(false, false, 1, x, kSize - 1 - y, 2, 2), kOk);
    return world.view.GetNearestHit();
  }

  ViewWorld world;
  RecordingServices services;
  PickingCache* picker = nullptr;
  TextShape* text = nullptr;
  Transform* place = nullptr;
  MeshNode* node = nullptr;
};

TEST_F(RasterTextTest, TheBitmapOfAFrameLiesInsideTheScreenBounds) {
  struct Case {
    bool anchored;
    int alignment;
  };
  for (const Case c : {Case{true, 0}, Case{false, 0}, Case{false, 1}, Case{false, 2}}) {
    SCOPED_TRACE(testing::Message() << "anchored " << c.anchored << ", alignment " << c.alignment);
    text->SetAnchored(c.anchored);
    text->SetScreenPosition({0.6f, 0.5f});
    text->SetAlignment(c.alignment);
    const Image image = frame();
    ASSERT_NE(text->raster(), nullptr) << "the frame made the raster for the view's height";
    const int width = text->raster()->width();
    const int descent = text->raster()->yOrigin();
    ASSERT_GT(width, 10);

    // The anchor: the node's projection (0.2, -1) on a 4-unit view, or the
    // screen position; alignment pulls it left by half or all the width.
    const float anchorX = (c.anchored ? 0.1f : 0.2f) - static_cast<float>(c.alignment * width) / kSize;
    const float anchorY = c.anchored ? -0.5f : 0.0f;
    const BoundingBox box = bounds();
    EXPECT_NEAR(box.min.x, anchorX, 1e-5f);
    EXPECT_NEAR(box.min.y, anchorY - 2.0f * static_cast<float>(descent) / kSize, 1e-5f);
    EXPECT_NEAR(box.max.x - box.min.x, 2.0f * static_cast<float>(width) / kSize, 1e-5f);
    EXPECT_NEAR(box.max.y - box.min.y, 2.0f * static_cast<float>(text->raster()->height()) / kSize, 1e-5f);
    EXPECT_FLOAT_EQ(box.min.z, -0.99f);

    const PixelBox inBounds = pixelsOf(box);
    const PixelBox ink = inkOf(image);
    ASSERT_LT(ink.x0, ink.x1) << "the text is drawn: " << saveImage(image, "raster_text");
    EXPECT_GE(ink.x0, inBounds.x0);
    EXPECT_LE(ink.x1, inBounds.x1);
    EXPECT_GE(ink.y0, inBounds.y0);
    EXPECT_LE(ink.y1, inBounds.y1);
    // "HH" stands on the baseline at the anchor's row and, but for its side
    // bearings, fills the width.
    EXPECT_NEAR(ink.y0, std::lround((anchorY + 1.0f) * 0.5f * kSize), 1);
    EXPECT_GT(ink.x1 - ink.x0, (inBounds.x1 - inBounds.x0) / 2);
  }
}

TEST_F(RasterTextTest, PickingFindsTheTextOnItsBoundsInFrontOfTheWorld) {
  auto* back = new BackQuad(-5.0f);
  world.universe->AddVisualAt(back, 0);
  for (const bool anchored : {true, false}) {
    SCOPED_TRACE(anchored);
    text->SetAnchored(anchored);
    text->SetScreenPosition({0.6f, 0.5f});
    (void)frame();  // a frame before the click, as the player draws one
    const PixelBox box = pixelsOf(bounds());
    ASSERT_LT(box.x0 + 4, box.x1);
    ASSERT_LT(box.y0 + 4, box.y1);
    const int x = (box.x0 + box.x1) / 2;
    const int y = (box.y0 + box.y1) / 2;
    EXPECT_EQ(pickAt(x, y), node) << "inside the bounds";
    EXPECT_EQ(world.view.GetHits()->count(), 2) << "the world behind is hit too";
    EXPECT_EQ(pickAt(box.x0 + 2, box.y1 - 2), node) << "near a corner";
    EXPECT_EQ(pickAt(box.x1 + 3, y), back) << "right of the bounds";
    EXPECT_EQ(pickAt(x, box.y0 - 3), back) << "below the bounds";
  }
  world.universe->DeleteVisualItem(back, false);
}

TEST_F(RasterTextTest, PickingLeavesTheMatrixStacksBalanced) {
  (void)frame();
  const PixelBox box = pixelsOf(bounds());
  ASSERT_NE(pickAt((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2), nullptr);
  PickingGlRenderer* device = picker->device();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->refusedMatrixOperations(), 0);
  EXPECT_EQ(device->matrixDepth(kProjectionMatrixQuery), 0);
  EXPECT_EQ(device->matrixDepth(kModelviewMatrixQuery), 0);
  // Without bits nothing is drawn, so nothing is hit there.
  ASSERT_EQ(text->SetText(""), kOk);
  EXPECT_EQ(pickAt((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2), nullptr);
}

}  // namespace
}  // namespace kestrane::test
