/*
 * Checks how a screen node turns a camera's view into a position, a picture size and drawing
 * calls. Most tests draw into a recorder that claims a view of 200 x 100 pixels, and the last one
 * reads back real GL pixels. The two fixtures join a camera and a node to transforms of their own.
 * Placement tests push the camera's projection on the target, call PlaceInView, and then look at
 * the node, its transform or the calls that Draw makes. The record test writes a node and reads it
 * back, then feeds in hand-built bytes of an older form and a reference that fails.
 */
#include "scene/ScreenNode.h"

#include "format/ObjectFactory.h"
#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/Transform.h"
#include "tests/render/GlTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestPicture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace kestrane::test {
namespace {

// The fixed size of 200 x 100 makes the pixel arithmetic in the tests predictable, while the base
// class keeps the calls that countOf and calls() report.
class SizedRecorder : public RecordingRenderer {
 public:
  void GetViewport(PixelRect* outRect) override { *outRect = {0, 0, 200, 100}; }
  int GetWidth() override { return 200; }
  int GetHeight() override { return 100; }
};

// A camera registered in a section (not built in), looking down -z from z = 5.
struct PlacedCamera {
  // With the eye at z = 5 and the near distance 1, the near plane is at z = 4. Table index 0 makes
  // this an ordinary camera; one test changes it to 4094 to get a built-in one.
  PlacedCamera(bool perspective) {
    camera.SetTransform(&eye);
    camera.SetOrthographic(!perspective);
    camera.SetNearDistance(1.0f);
    camera.SetTableIndex(0);
    eye.SetPositionXyz(0.0f, 0.0f, 5.0f);
  }
  // Members are destroyed in reverse order, so the eye goes before the camera. Detaching here
  // breaks the link while both still exist.
  ~PlacedCamera() { camera.Detach(); }
  Camera camera;
  Transform eye;
};

// The transform is declared first and so outlives the node. A picture declared after this fixture
// is destroyed before it, which the node copes with by dropping the texture, as
// ATextureThatGoesIsDropped shows.
struct PlacedNode {
  PlacedNode() { node.SetTransform(&place); }
  ~PlacedNode() { node.Detach(); }
  Transform place;
  ScreenNode node;
};

// --- properties ----------------------------------------------------------------------------------

TEST(ScreenNodeTest, DefaultsAndFactory) {
  ScreenNode node;
  EXPECT_TRUE(node.IsScreenNode());
  EXPECT_TRUE(node.IsKindOf(7) && node.IsKindOf(6) && node.IsKindOf(1));
  EXPECT_FALSE(node.IsSubstitutable());
  EXPECT_TRUE(node.HasStoredName());
  EXPECT_FLOAT_EQ(node.screenDistance(), 0.0001f);
  // Horizontal 0 puts the picture's left edge on the node's position and vertical 2 its bottom
  // edge, so the picture extends right and up from there. PictureCornersFollowTheAlignments shows
  // this in units.
  EXPECT_EQ(node.horizontalAlignment(), 0);
  EXPECT_EQ(node.verticalAlignment(), 2);
  EXPECT_TRUE(node.boundsStale());
  EXPECT_FALSE(node.AllowsPositionChange());
  ObjectBase* made = nullptr;
  ASSERT_EQ(CreateByStreamTypeA(3300, &made), kOk);
  // The factory hands over a raw pointer, which the test has to delete.
  std::unique_ptr<ObjectBase> owned(made);
  EXPECT_EQ(made->TypeCode(), kClassScreenNode);
}

TEST(ScreenNodeTest, SettersClampAndSwitchesDependOnEachOther) {
  ScreenNode node;
  // Alignments run from 0 to 2. A value outside is clamped and still reported as kOk, so 5 becomes
  // 2 and -1 becomes 0.
  EXPECT_EQ(node.SetInt(kPropertyHorizontalAlignment, 0, 5), kOk);
  EXPECT_EQ(node.GetInt(kPropertyHorizontalAlignment, 0), 2);
  node.SetInt(kPropertyVerticalAlignment, 0, -1);
  EXPECT_EQ(node.GetInt(kPropertyVerticalAlignment, 0), 0);

  node.SetBool(kPropertyKeepDepth, 0, true);
  EXPECT_FALSE(node.keepDepth()) << "ignored while not world-anchored";
  EXPECT_FALSE(node.IsPropertyWritable(kPropertyKeepDepth));
  // The earlier KeepDepth was dropped and not remembered, so it has to be set again once
  // WorldAnchored is on. Code that restores both switches must keep this order.
  node.SetBool(kPropertyWorldAnchored, 0, true);
  node.SetBool(kPropertyKeepDepth, 0, true);
  EXPECT_TRUE(node.keepDepth());
  EXPECT_TRUE(node.AllowsPositionChange());
  // With both switches on, the node's place in the world decides its distance and screen position,
  // so these properties can't be written.
  EXPECT_FALSE(node.IsPropertyWritable(kPropertyScreenDistance)) << "world-anchored and keeping depth";
  EXPECT_FALSE(node.IsPropertyWritable(kPropertyScreenPosition));
  EXPECT_FALSE(node.SecondPropertyTest(kPropertyScreenPosition));
  node.SetBool(kPropertyWorldAnchored, 0, false);
  EXPECT_FALSE(node.keepDepth()) << "clearing WorldAnchored clears KeepDepth";
  EXPECT_TRUE(node.IsPropertyWritable(kPropertyScreenDistance));
  // Without a world anchor the roles are swapped: ScreenDistance can be written and WorldDistance
  // can't.
  EXPECT_FALSE(node.IsPropertyWritable(kPropertyWorldDistance));
  EXPECT_EQ(node.GetDisplayUnit(kPropertyScreenPosition), 1u);
  // The qualified call skips the override and asks the base class, which shows that ScreenDistance
  // keeps the inherited unit while ScreenPosition has its own.
  EXPECT_EQ(node.GetDisplayUnit(kPropertyScreenDistance), node.GroupNode::GetDisplayUnit(kPropertyScreenDistance));
}

// --- placement -----------------------------------------------------------------------------------

struct WorldDistanceRow {
  const char* name;
  float z;  // the node's z; the eye is at 5 with the near plane at 4
  // Measured along the view from the near plane, not from the eye. For z = -6 that is 11 - 1 = 10,
  // and for z = 7, behind the eye, -2 - 1 = -3.
  float worldDistance;
};

class WorldDistanceTest : public testing::TestWithParam<WorldDistanceRow> {};

TEST_P(WorldDistanceTest, IsTheDepthBeyondTheNearPlane) {
  const WorldDistanceRow& row = GetParam();
  PlacedCamera view(true);
  PlacedNode screen;
  SizedRecorder target;
  view.camera.PushProjection(target, true);
  // With a world anchor PlaceInView works from the world to the screen: it reads the transform and
  // updates the distance and the screen position.
  screen.node.setWorldAnchored(true);
  // A starting value away from the centre tells a position that was kept from one that was
  // computed as 0.5, 0.5.
  screen.node.setScreenPosition({0.3f, 0.7f});
  screen.place.SetPositionXyz(0.0f, 0.0f, row.z);
  screen.node.PlaceInView(view.camera, target);
  EXPECT_NEAR(screen.node.worldDistance(), row.worldDistance, 1e-5f);
  EXPECT_TRUE(screen.place.GetPosition().Equals({0.0f, 0.0f, row.z})) << "a world anchor is not moved";
  const Vector2 at = screen.node.screenPosition();
  // Adding the near distance of 1 gives the depth from the eye. At the eye it is -1 + 1 = 0 and
  // behind it -3 + 1 = -2; neither can be projected, so the old screen position stays. The far row
  // has depth 11 and is projected.
  if (row.worldDistance + 1.0f <= 0.0f) {
    EXPECT_TRUE(at.Equals({0.3f, 0.7f})) << "no place on the screen: kept";
  } else {
    EXPECT_TRUE(at.Equals({0.5f, 0.5f})) << "on the viewing axis";
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, WorldDistanceTest,
                         testing::Values(WorldDistanceRow{"JustBeyondTheNearPlane", 3.995f, 0.0001f},
                                         WorldDistanceRow{"BehindTheNearPlane", 7.0f, -3.0f},
                                         WorldDistanceRow{"AtTheEye", 5.0f, -1.0f},
                                         WorldDistanceRow{"Far", -6.0f, 10.0f}),
                         [](const testing::TestParamInfo<WorldDistanceRow>& info) { return info.param.name; });

// Without a world anchor PlaceInView works the other way and writes the transform from the screen
// position and the camera. The camera is turned and the scale is uneven beforehand, so a placement
// that ignores either would fail.
TEST(ScreenNodeTest, ScreenAnchoredPlacementFacesTheCamera) {
  PlacedCamera view(true);
  Rotation turn;
  turn.SetEulerAngles(0.0f, 0.5f, 0.0f);
  view.eye.SetOrientation(turn);
  PlacedNode screen;
  SizedRecorder target;
  view.camera.PushProjection(target, true);
  screen.place.SetScaleXyz(2.0f, 3.0f, 4.0f);
  screen.node.setScreenPosition({0.5f, 0.5f});
  screen.node.PlaceInView(view.camera, target);
  // On the viewing axis, ScreenDistance beyond the near plane.
  const Vector3 offset = screen.place.GetPosition().minus(view.eye.GetPosition());
  // A camera looks down its own negative z axis, hence the sign.
  const Vector3 forward = turn.GetZAxis().times(-1.0f);
  // The near distance of 1 plus the default screen distance of 0.0001.
  EXPECT_NEAR(offset.dot(forward), 1.0001f, 1e-4f);
  // Taking away the part along the view leaves the sideways error, which must vanish for a
  // position in the middle of the screen.
  EXPECT_NEAR(offset.minus(forward.times(offset.dot(forward))).length(), 0.0f, 1e-5f);
  EXPECT_TRUE(screen.place.rotation().Equals(turn));
  EXPECT_TRUE(screen.place.GetScale().Equals({1.0f, 1.0f, 1.0f}));
  EXPECT_FALSE(screen.node.boundsStale());
}

// At 0.1 units per pixel the 8 x 4 picture measures 0.8 x 0.4 units. The corners are relative to
// the node's position and are asked for here without placing the node first.
TEST(ScreenNodeTest, PictureCornersFollowTheAlignments) {
  PlacedCamera view(false);
  view.camera.SetViewHeight(10.0f);
  PlacedNode screen;
  SizedRecorder target;
  view.camera.PushProjection(target, true);  // aspect 2: 20 x 10 units on 200 x 100 pixels
  TestPicture picture(8, 4, 255);
  screen.node.SetTexture(&picture);
  Vector3 lower;
  Vector3 upper;
  screen.node.GetPictureCorners(view.camera, target, &lower, &upper);
  EXPECT_TRUE(lower.Equals({0.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(upper.Equals({0.8f, 0.4f, 0.0f}));
  // Horizontal 1 centres the picture, from -0.4 to 0.4, and vertical 0 hangs it below the
  // position, from -0.4 to 0.
  screen.node.setHorizontalAlignment(1);
  screen.node.setVerticalAlignment(0);
  screen.node.GetPictureCorners(view.camera, target, &lower, &upper);
  EXPECT_TRUE(lower.Equals({-0.4f, -0.4f, 0.0f}));
  EXPECT_TRUE(upper.Equals({0.4f, 0.0f, 0.0f}));
}

// --- drawing -------------------------------------------------------------------------------------

TEST(ScreenNodeTest, ABuiltInCameraShowsAnAxisCross) {
  PlacedCamera view(true);
  // This index marks a built-in camera. PlaceInView then leaves the transform alone, and Draw
  // issues lines without preparing the texture.
  view.camera.SetTableIndex(4094);
  PlacedNode screen;
  TestPicture picture(4, 4, 255);
  screen.node.SetTexture(&picture);
  SizedRecorder target;
  RenderContext context;
  context.camera = &view.camera;
  screen.node.PlaceInView(view.camera, target);
  EXPECT_TRUE(screen.place.GetPosition().Equals({0.0f, 0.0f, 0.0f})) << "not placed";
  screen.node.Draw(context, target);
  EXPECT_GT(target.countOf("BeginLines"), 0);
  EXPECT_EQ(picture.prepares, 0);
  EXPECT_FLOAT_EQ(picture.drawnAt.x, -9.0f);
}

TEST(ScreenNodeTest, PickingDrawsThePicturesRectangle) {
  PlacedCamera view(true);
  PlacedNode screen;
  TestPicture picture(4, 4, 255);
  screen.node.SetTexture(&picture);
  SizedRecorder target;
  view.camera.PushProjection(target, true);
  screen.node.PlaceInView(view.camera, target);
  RenderContext context;
  context.camera = &view.camera;
  // In this kind of pass the picture is replaced by a fan of four corner vertices, so its whole
  // rectangle can be hit and no pixels are drawn.
  context.passKind = 1;
  // Drops the calls made by the projection and the placement, so the counts below belong to Draw
  // alone.
  target.clearCalls();
  screen.node.Draw(context, target);
  EXPECT_EQ(target.countOf("BeginTriangleFan"), 1);
  EXPECT_EQ(target.countOf("Vertex"), 4);
  EXPECT_EQ(target.countOf("End"), 1);
  EXPECT_EQ(target.countOf("DrawPixels"), 0);
  // Nothing in the smooth-line pass, nor without a texture.
  context.passKind = 0;
  context.smoothLinePass = 1;
  target.clearCalls();
  screen.node.Draw(context, target);
  EXPECT_TRUE(target.calls().empty());
}

TEST(ScreenNodeTest, ATextureThatGoesIsDropped) {
  PlacedNode screen;
  // Held by pointer so that the texture can be destroyed while the node still uses it.
  auto picture = std::make_unique<TestPicture>(4, 4, 255);
  screen.node.SetTexture(picture.get());
  EXPECT_EQ(picture->userCount(), 1);
  EXPECT_NE(screen.node.GetLocalBoundingBox(), nullptr);
  picture.reset();
  EXPECT_EQ(screen.node.texture(), nullptr);
  EXPECT_TRUE(screen.node.boundsStale());
  RenderContext context;
  SizedRecorder target;
  // The context was given no camera, so this also shows that a node without a texture draws
  // nothing in that state.
  screen.node.Draw(context, target);
  EXPECT_TRUE(target.calls().empty());
}

// --- record --------------------------------------------------------------------------------------

TEST(ScreenNodeTest, RecordRoundTripAndOldForms) {
  RefTable table;
  Transform place;
  TestPicture picture(4, 4, 255);
  // A reference in the record is an index into this list: 0 is the transform and 1 the picture.
  table.objects = {&place, &picture};
  ScreenNode source;
  source.SetOwner(&table);
  source.SetTransform(&place);
  source.SetTexture(&picture);
  // World anchoring comes first, because KeepDepth is ignored without it.
  source.setWorldAnchored(true);
  source.setKeepDepth(true);
  source.setScreenPosition({0.25f, 0.75f});
  source.setScreenDistance(0.5f);
  source.setHorizontalAlignment(1);
  source.setVerticalAlignment(0);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);
  ASSERT_EQ(source.WriteLinks(writer), kOk);
  ScreenNode copy;
  copy.SetOwner(&table);
  // One reader takes the body and then the links, in the order they were written.
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  ASSERT_EQ(copy.ReadLinks(reader), kOk);
  EXPECT_TRUE(copy.worldAnchored() && copy.keepDepth());
  EXPECT_TRUE(copy.screenPosition().Equals({0.25f, 0.75f}));
  EXPECT_FLOAT_EQ(copy.screenDistance(), 0.5f);
  EXPECT_EQ(copy.horizontalAlignment(), 1);
  EXPECT_EQ(copy.verticalAlignment(), 0);
  EXPECT_EQ(copy.texture(), &picture);
  // The source and the copy each count as a user of the picture.
  EXPECT_EQ(picture.userCount(), 2);

  // 3.0.29: one bool for both switches; an alignment of 3 is clamped; no texture.
  RecordBuilder old;
  appendNodeBody(&old, 3, 0, 29);
  // The order is the switch byte, the screen distance, the two position values and then the two
  // alignments. Both alignments are stored as 3 and come back as 2.
  old.U8(1).F32(0.0001f).F32(0.0f).F32(0.0f).U8(3).U8(3);
  old.I32(0).I32(-1);
  ScreenNode legacy;
  legacy.SetOwner(&table);
  VersionedReader oldReader(old.Build(), 3, 0, 29);
  ASSERT_EQ(legacy.ReadBody(oldReader), kOk);
  ASSERT_EQ(legacy.ReadLinks(oldReader), kOk);
  EXPECT_TRUE(legacy.worldAnchored() && legacy.keepDepth());
  EXPECT_EQ(legacy.horizontalAlignment(), 2);
  EXPECT_EQ(legacy.verticalAlignment(), 2);
  EXPECT_EQ(legacy.texture(), nullptr) << "a stored none is no texture";

  // A texture reference that does not resolve fails the links.
  RecordBuilder bad;
  // The transform reference 0 resolves, but 7 lies past the two objects in the table, so the
  // texture stays null and the read fails.
  bad.I32(0).I32(7);
  ScreenNode broken;
  broken.SetOwner(&table);
  VersionedReader badReader(bad.Build(), 4, 5, 0);
  EXPECT_EQ(broken.ReadLinks(badReader), kReadFailed);
  EXPECT_EQ(broken.texture(), nullptr);
  // The nodes share one transform and one picture, so each gives up its links before the locals
  // are destroyed.
  legacy.Detach();
  broken.Detach();
  copy.Detach();
  source.Detach();
}

// --- on llvmpipe ---------------------------------------------------------------------------------

TEST(ScreenNodeGlTest, TheDefaultsPutThePictureTexelForPixelAtTheLowerLeft) {
  KESTRANE_REQUIRE_GL();
  constexpr int kWidth = 32;
  constexpr int kHeight = 24;
  ImageGlRenderer target;
  ASSERT_EQ(target.Create(kWidth, kHeight, nullptr, nullptr), kOk);
  ASSERT_EQ(target.MakeCurrent(), kOk);
  PlacedCamera view(true);
  PlacedNode screen;
  TestPicture picture(4, 4, 255);
  screen.node.SetTexture(&picture);

  target.SetClearColor(0.0f, 0.0f, 0.0f);
  target.Clear(nullptr, false);
  view.camera.PushProjection(target, true);
  target.LoadIdentity();
  view.camera.ApplyViewMatrix(target);
  // Placement rewrites the node's transform, so it has to come before PushMatrix puts that
  // transform on the matrix stack.
  screen.node.PlaceInView(view.camera, target);
  RenderContext context;
  context.camera = &view.camera;
  screen.place.PushMatrix(target);
  screen.node.Draw(context, target);
  screen.place.PopMatrix(target);
  view.camera.PopProjection(target);
  // The frame is ended before the pixels are read back.
  target.EndFrame(true);
  const Image image = readImage(kWidth, kHeight);
  // The three regions don't overlap and together cover the image: 16 + 672 + 80 = 768 = 32 x 24
  // pixels. A picture shifted or stretched by one pixel would therefore fail.
  EXPECT_TRUE(regionIs(image, 0, 0, 4, 4, 255, 0, 0)) << "the 4 x 4 picture";
  EXPECT_TRUE(regionIs(image, 4, 0, kWidth, kHeight, 0, 0, 0)) << "right of it";
  EXPECT_TRUE(regionIs(image, 0, 4, 4, kHeight, 0, 0, 0)) << "above it";
}

}  // namespace
}  // namespace kestrane::test
