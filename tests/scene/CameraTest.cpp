/*
 * Checks the camera's viewing volume, matrices, culling, properties and stored records, and the
 * ground grid that is drawn through a camera. Matrices and pixel mappings are compared with what
 * OpenGL and GLU compute in an offscreen context, while line drawing is checked from the calls
 * that a recording renderer captures. The record tests assemble bytes by hand for several stream
 * versions, read them into a fresh camera and look at the values and the bytes left over. A camera
 * borrows its transform, so the tests detach it with SetTransform(nullptr) while both are alive.
 */
#include "scene/Camera.h"

#include "core/BinaryStream.h"
#include "core/ValueVariant.h"
#include "format/ObjectFactory.h"
#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "scene/GroundGrid.h"
#include "scene/Transform.h"
#include "tests/render/GlTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"
#include "world/Universe.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Pi / 180, for limits stated in degrees where the camera works in radians.
constexpr float kDegree = 0.017453292f;

// Takes radians: the rendered frustum test passes 1.5707964 for a quarter turn about y.
Rotation eulerRotation(float x, float y, float z) {
  Rotation r;
  r.SetEulerAngles(x, y, z);
  return r;
}

// A camera with its own transform; the transform outlives the camera's use.
struct PlacedCamera {
  PlacedCamera() { camera.SetTransform(&transform); }
  ~PlacedCamera() { camera.SetTransform(nullptr); }

  Transform transform;
  Camera camera;
};

void expectMatrixNear(const Matrix4& actual, const float* expected, float tolerance) {
  for (int i = 0; i < 16; ++i) {
    // The tolerance is relative for elements larger than 1 and absolute below that. With 2e-6, an
    // expected -200 may be off by 4e-4, while an expected 0 may be off by 2e-6.
    const float scale = std::fabs(expected[i]) > 1.0f ? std::fabs(expected[i]) : 1.0f;
    EXPECT_NEAR(actual.m[i], expected[i], tolerance * scale) << "element " << i;
  }
}

// A recording renderer with a viewport of its own size.
class SizedRenderer : public RecordingRenderer {
 public:
  SizedRenderer(int width, int height) : mWidth(width), mHeight(height) {}
  void GetViewport(PixelRect* outRect) override { *outRect = {0, 0, mWidth, mHeight}; }

 private:
  int mWidth;
  int mHeight;
};

TEST(CameraTest, NewCameraDefaults) {
  Camera camera;
  EXPECT_TRUE(camera.isOrthographic());
  EXPECT_FLOAT_EQ(camera.nearDistance(), 1.0f);
  EXPECT_FLOAT_EQ(camera.farDistance(), 100.0f);
  EXPECT_FLOAT_EQ(camera.targetDistance(), 20.0f);
  EXPECT_FLOAT_EQ(camera.viewHeight(), 10.0f);
  // The angle follows from the view height and the near plane: 2 x atan((10 / 2) / 1) is 157.38
  // degrees, even though the new camera is orthographic.
  EXPECT_NEAR(camera.fieldOfView(), 157.38f * kDegree, 1e-3f);
  EXPECT_EQ(camera.renderMode(), 4);
  // The property numbers the render modes differently from the stored field, so stored mode 4
  // reads as 2. RenderModePropertyMapping has the whole table.
  EXPECT_EQ(camera.GetInt(kPropertyRenderMode, 0), 2);
  EXPECT_EQ(camera.antialiasMode(), 2);
  EXPECT_EQ(camera.antialiasQuality(), 1);
  EXPECT_TRUE(camera.GetBackgroundColor().Equals(RgbaColor(0, 0, 0, 1)));
  EXPECT_FLOAT_EQ(camera.transitionDuration(), 0.0f);
  EXPECT_EQ(camera.viewKind(), 4);
  EXPECT_TRUE(camera.showsTarget());
  EXPECT_FALSE(camera.discardOnLoad());
  EXPECT_FALSE(camera.renderBoxSwitch());
  EXPECT_EQ(camera.viewIndex(), -1);
  EXPECT_EQ(camera.renderContext().camera, &camera);
  EXPECT_EQ(camera.renderContext().drawingMode, 1);
  EXPECT_TRUE(camera.IsCamera());
  EXPECT_TRUE(camera.IsGroupNode());
  for (ClassCode code : {47, 7, 6, 5, 4, 1}) EXPECT_TRUE(camera.IsKindOf(code)) << code;
  EXPECT_EQ(camera.BeginTag(), 3100);
  EXPECT_EQ(camera.EndTag(), 3101);
  EXPECT_FALSE(camera.AllowsScaleChange());
  EXPECT_FALSE(camera.AllowsOrientationChange()) << "not registered";
  // A table index stands for registration, which the orientation change depends on; index 4093 is
  // registered too, yet belongs to a built-in camera and is refused.
  camera.SetTableIndex(0);
  EXPECT_TRUE(camera.AllowsOrientationChange());
  camera.SetTableIndex(4093);
  EXPECT_FALSE(camera.AllowsOrientationChange()) << "a built-in camera";
}

TEST(CameraTest, TheVisualFactoryMakesIt) {
  std::unique_ptr<ObjectBase> byCode(CreateFamilyAObject(kClassCamera));
  ASSERT_NE(byCode, nullptr);
  EXPECT_EQ(byCode->TypeCode(), kClassCamera);
  ObjectBase* byType = nullptr;
  ASSERT_EQ(CreateByStreamTypeA(3100, &byType), kOk);
  // The factory hands back a raw pointer that the caller must delete, so it goes into a unique_ptr
  // before the checks that might leave the test.
  std::unique_ptr<ObjectBase> owned(byType);
  ASSERT_NE(byType, nullptr);
  EXPECT_TRUE(byType->IsKindOf(kClassCamera));
}

TEST(CameraTest, LimitsOfTheViewingVolume) {
  Camera camera;
  // The near plane stays at least 0.1 in front of the far plane, so 200 against a far distance of
  // 100 becomes 99.9. The target, 20 until now, is pushed out so that it does not lie before the
  // near plane.
  camera.SetNearDistance(200.0f);
  EXPECT_FLOAT_EQ(camera.nearDistance(), 99.9f);
  EXPECT_GE(camera.targetDistance(), 99.9f);
  camera.SetNearDistance(1.0f);
  // The same gap from the other side: with near at 1, a far distance of 0.5 is raised to 1.1.
  camera.SetFarDistance(0.5f);
  EXPECT_FLOAT_EQ(camera.farDistance(), 1.1f);
  camera.SetFarDistance(100.0f);
  camera.SetTargetDistance(1000.0f);
  EXPECT_FLOAT_EQ(camera.targetDistance(), 100.0f);
  camera.SetNearDistance(-5.0f);
  EXPECT_FLOAT_EQ(camera.nearDistance(), 0.0f) << "orthographic allows 0";
  camera.SetViewHeight(0.0f);
  EXPECT_FLOAT_EQ(camera.viewHeight(), 0.0001f);
  // The perspective limits on the view height scale with the near distance, so it goes back to 1
  // before the expected numbers below are worked out.
  camera.SetNearDistance(1.0f);

  camera.SetOrthographic(false);
  // In perspective the height is bounded through the angle. At near 1 the 170 degree limit allows
  // 2 x tan(85 degrees) = 22.860, so 100 is cut to that and the field of view follows. The lower
  // limit is one degree.
  camera.SetViewHeight(100.0f);
  EXPECT_NEAR(camera.viewHeight(), 22.860f, 1e-3f);
  EXPECT_NEAR(camera.fieldOfView(), 170.0f * kDegree, 1e-5f);
  camera.SetViewHeight(0.0f);
  EXPECT_NEAR(camera.viewHeight(), 2.0f * std::tan(0.5f * kDegree), 1e-6f);
  camera.SetFieldOfView(3.2f);
  EXPECT_FLOAT_EQ(camera.fieldOfView(), 2.9670596f);
  camera.SetFieldOfView(0.0f);
  EXPECT_FLOAT_EQ(camera.fieldOfView(), 0.017453292f);
  // Perspective cannot have a near plane at 0. The field of view is one degree here, and the floor
  // is 0.0001 / 0.0174533 = 0.0057296, the distance at which such a view is still about 0.0001
  // high.
  camera.SetNearDistance(0.0f);
  EXPECT_NEAR(camera.nearDistance(), 0.0057296f, 1e-6f);
  // The view height follows the near plane in perspective.
  EXPECT_NEAR(camera.viewHeight(), 2.0f * camera.nearDistance() * std::tan(camera.fieldOfView() / 2.0f), 1e-7f);
  // NaN and infinities change nothing.
  const float near = camera.nearDistance();
  camera.SetNearDistance(NAN);
  camera.SetFarDistance(INFINITY);
  camera.SetViewHeight(NAN);
  camera.SetFieldOfView(NAN);
  EXPECT_FLOAT_EQ(camera.nearDistance(), near);
  EXPECT_FLOAT_EQ(camera.farDistance(), 100.0f);
}

TEST(CameraTest, EffectiveAspectKeepsTheHorizontalAngle) {
  Camera camera;
  camera.SetOrthographic(false);
  camera.SetFieldOfView(1.0f);
  // The aspect is not set by hand: asking for a matrix takes it from the viewport, here 1000 / 100
  // = 10.
  const PixelRect wide{0, 0, 1000, 100};
  (void)camera.GetViewProjection(wide);
  EXPECT_FLOAT_EQ(camera.aspect(), 10.0f);
  // The aspect property keeps 10, but the one used for the projection is cut down. The expected
  // value is the 170 degree limit, 2.9670596, over the field of view of 1 radian. An orthographic
  // view has no angle to limit and uses the full 10.
  EXPECT_FLOAT_EQ(camera.effectiveAspect(), 2.9670596f);
  camera.SetOrthographic(true);
  EXPECT_FLOAT_EQ(camera.effectiveAspect(), 10.0f);
  // Zero and NaN are ignored rather than clamped, so the last good aspect stays.
  camera.SetAspect(0.0f);
  camera.SetAspect(NAN);
  EXPECT_FLOAT_EQ(camera.aspect(), 10.0f);
}

TEST(CameraTest, OrthographicAndPerspectiveSwitches) {
  Camera camera;
  camera.SetOrthographic(false);
  camera.SetFieldOfView(0.8f);
  const float height = camera.viewHeight();
  camera.SetOrthographic(true);
  EXPECT_FLOAT_EQ(camera.viewHeight(), height) << "the view height is kept";
  camera.SetNearDistance(0.0f);
  EXPECT_FLOAT_EQ(camera.nearDistance(), 0.0f);

  // With a near plane of 0 the derived angle would be pi; it stays within
  // the limits, and the switch back gives a sound perspective.
  camera.SetViewHeight(12.0f);
  EXPECT_FLOAT_EQ(camera.fieldOfView(), Camera::kMaxFieldOfView);
  camera.SetOrthographic(false);
  // The near distance of 0 was legal while orthographic; the switch has to lift it, since a
  // perspective matrix with near 0 is degenerate and the view height would collapse to 0.
  EXPECT_GT(camera.nearDistance(), 0.0f);
  EXPECT_GT(camera.viewHeight(), 0.0f);
  EXPECT_NEAR(camera.viewHeight(), 2.0f * camera.nearDistance() * std::tan(Camera::kMaxFieldOfView / 2.0f), 1e-6f);
  const Matrix4& projection = camera.GetProjection(nullptr);
  for (float value : projection.m) EXPECT_TRUE(std::isfinite(value));
  // Half an angle beyond 90 degrees would have a negative tangent and turn this element negative,
  // which mirrors the picture.
  EXPECT_GT(projection.at(1, 1), 0.0f) << "not flipped";
  // A tall orthographic volume switched to perspective stays within 170 degrees.
  Camera tall;
  // At near 1 a height of 100 would need an angle of about 178 degrees, so the switch must reduce
  // the height; the factor 1.0001 leaves room for float rounding.
  tall.SetViewHeight(100.0f);
  tall.SetOrthographic(false);
  EXPECT_LE(tall.viewHeight(), 2.0f * tall.nearDistance() * std::tan(85.0f * kDegree) * 1.0001f);
}

TEST(CameraTest, ProjectionCounterAndStaleMatrices) {
  PlacedCamera placed;
  Camera& camera = placed.camera;
  const PixelRect viewport{0, 0, 200, 100};
  (void)camera.GetViewProjection(viewport);
  (void)camera.GetInverseViewProjection(viewport);
  // Both directions were asked for once, so the matrices are built and the counts taken here are a
  // clean base for the checks below.
  const std::int64_t built = camera.matrixRebuilds();
  const std::int32_t counter = camera.projectionCounter();
  // Unchanged camera: no rebuild, however often asked.
  Vector3 out;
  for (int i = 0; i < 100; ++i) {
    camera.WorldToPixel({0.5f, 0.5f, -3.0f}, viewport, &out);
    camera.PixelToWorld(10.0f, 10.0f, viewport, &out);
  }
  EXPECT_EQ(camera.matrixRebuilds(), built);
  camera.SetTargetDistance(30.0f);
  EXPECT_EQ(camera.projectionCounter(), counter) << "the target is not part of the projection";
  placed.transform.SetPosition({0.0f, 0.0f, 5.0f});
  camera.WorldToPixel({0.5f, 0.5f, -3.0f}, viewport, &out);
  // The projection does not depend on where the camera stands, so moving the transform leaves it
  // valid and costs one rebuild.
  EXPECT_EQ(camera.matrixRebuilds(), built + 1) << "only world-to-clip";
  camera.SetNearDistance(2.0f);
  EXPECT_NE(camera.projectionCounter(), counter);
  camera.WorldToPixel({0.5f, 0.5f, -3.0f}, viewport, &out);
  // A new near distance invalidates the projection and the world-to-clip matrix built on it, hence
  // two more rebuilds. The inverses are stale as well, but WorldToPixel does not ask for them, so
  // they are not built.
  EXPECT_EQ(camera.matrixRebuilds(), built + 3);
  camera.SetJitterEnabled(true);
  camera.SetJitterOffset(0.5f, -0.25f);
  (void)camera.GetProjection(&viewport);
  // The expected offsets are -0.005 in x and +0.005 in y. They can be read straight from the last
  // column because this camera is orthographic, where clip w is 1.
  const Matrix4 jittered = camera.GetProjection(&viewport);
  // The window moves by the jitter in pixels: -2 jitter / size in clip units.
  EXPECT_NEAR(jittered.at(0, 3), -2.0f * 0.5f / 200.0f, 1e-6f);
  EXPECT_NEAR(jittered.at(1, 3), -2.0f * -0.25f / 100.0f, 1e-6f);
}

// --- against OpenGL ------------------------------------------------------------------------------

class CameraGlTest : public testing::Test {
 protected:
  // The tests call GL directly, so the renderer's context has to be current before a body starts.
  // ASSERT in SetUp keeps the body from running without one.
  void SetUp() override {
    if (!offscreenGlAvailable()) GTEST_SKIP() << "no EGL context";
    ASSERT_EQ(renderer.Create(kWidth, kHeight, nullptr, nullptr), kOk);
    ASSERT_EQ(renderer.MakeCurrent(), kOk);
  }

  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
  ImageGlRenderer renderer;
};

struct VolumeRow {
  const char* name;
  bool orthographic;
  float near;
  float far;
  // A view height for orthographic rows and a field of view in radians for perspective ones.
  float heightOrFov;
};

TEST_F(CameraGlTest, ProjectionsEqualGlFrustumAndGlOrtho) {
  const VolumeRow rows[] = {
      {"Orthographic", true, 1.0f, 100.0f, 10.0f},
      {"OrthographicNearZero", true, 0.0f, 5.0f, 3.0f},
      {"Perspective", false, 1.0f, 100.0f, 1.0f},
      {"PerspectiveWide", false, 0.1f, 1000.0f, 2.5f},
      {"PerspectiveNarrow", false, 5.0f, 6.0f, 0.05f},
  };
  for (const VolumeRow& row : rows) {
    SCOPED_TRACE(row.name);
    Camera camera;
    camera.SetOrthographic(row.orthographic);
    // Each distance is clamped against the other. With the far plane first, the smallest far value
    // in the table, 5, still clears the default near of 1, so both distances are kept as given.
    camera.SetFarDistance(row.far);
    camera.SetNearDistance(row.near);
    if (row.orthographic) {
      camera.SetViewHeight(row.heightOrFov);
    } else {
      camera.SetFieldOfView(row.heightOrFov);
    }
    // Through the renderer: what the camera loads into GL.
    camera.PushProjection(renderer, true);
    GLfloat loaded[16];
    glGetFloatv(GL_PROJECTION_MATRIX, loaded);
    camera.PopProjection(renderer);
    // The reference straight from GL.
    const double h = camera.viewHeight();
    const double a = camera.effectiveAspect();
    EXPECT_FLOAT_EQ(camera.aspect(), static_cast<float>(kWidth) / kHeight);
    glMatrixMode(GL_PROJECTION);
    // The reference is built on a pushed copy of the projection matrix and popped again, so a row
    // leaves nothing behind for the next one.
    glPushMatrix();
    glLoadIdentity();
    if (row.orthographic) {
      glOrtho(-a * h / 2, a * h / 2, -h / 2, h / 2, camera.nearDistance(), camera.farDistance());
    } else {
      // The view height is measured at the near plane, which is where glFrustum takes its bounds,
      // so the same four numbers serve both calls.
      glFrustum(-a * h / 2, a * h / 2, -h / 2, h / 2, camera.nearDistance(), camera.farDistance());
    }
    GLfloat reference[16];
    glGetFloatv(GL_PROJECTION_MATRIX, reference);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    const PixelRect viewport{0, 0, kWidth, kHeight};
    expectMatrixNear(camera.GetProjection(&viewport), reference, 2e-6f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(loaded[i], reference[i], 2e-6f * std::fmax(1.0f, std::fabs(reference[i])));
    // And the closed-form inverse.
    Matrix4 product;
    product.SetProduct(camera.GetProjection(&viewport), camera.GetInverseProjection(&viewport));
    // In a 4 x 4 matrix stored as 16 values the diagonal sits at 0, 5, 10 and 15, the multiples of
    // 5. The tolerance is wide because the float product mixes near and far distances of very
    // different size.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-3f) << i;
  }
}

TEST_F(CameraGlTest, ViewMatrixEqualsGluLookAt) {
  PlacedCamera placed;
  placed.transform.SetPosition({3.0f, -2.0f, 7.0f});
  placed.transform.SetOrientation(eulerRotation(0.4f, -0.9f, 0.3f));
  Camera& camera = placed.camera;
  renderer.SelectModelviewMatrix();
  renderer.LoadIdentity();
  camera.ApplyViewMatrix(renderer);
  GLfloat ours[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, ours);
  const Vector3 eye = placed.transform.GetPosition();
  // gluLookAt uses the target just for its direction, so the target distance does not influence
  // the matrix. The up vector is the transform's own y axis, which carries the roll.
  const Vector3 target = camera.GetTargetPoint();
  const Vector3 up = placed.transform.rotation().GetYAxis();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
  GLfloat reference[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, reference);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours[i], reference[i], 1e-5f) << i;
  // It is the transform's inverse for a camera without scale.
  const Matrix4& inverse = placed.transform.GetInverseMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(inverse.m[i], reference[i], 1e-5f) << i;
}

TEST_F(CameraGlTest, PixelMappingsAgreeWithGlu) {
  for (bool orthographic : {true, false}) {
    SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
    PlacedCamera placed;
    placed.transform.SetPosition({1.0f, 2.0f, 10.0f});
    placed.transform.SetOrientation(eulerRotation(0.1f, 0.2f, -0.15f));
    Camera& camera = placed.camera;
    camera.SetOrthographic(orthographic);
    if (!orthographic) camera.SetFieldOfView(0.9f);
    const PixelRect viewport{0, 0, kWidth, kHeight};
    // The aspect comes from the viewport first.
    (void)camera.GetViewProjection(viewport);
    GLdouble model[16];
    GLdouble proj[16];
    // A camera's view matrix is the inverse of its transform, so this takes the place of the
    // modelview matrix in the GLU calls.
    const Matrix4& inverse = placed.transform.GetInverseMatrix();
    const Matrix4& projection = camera.GetProjection(&viewport);
    for (int i = 0; i < 16; ++i) {
      model[i] = inverse.m[i];
      proj[i] = projection.m[i];
    }
    const GLint glViewport[4] = {0, 0, kWidth, kHeight};
    // The camera is near z = 10 with a range of 1 to 100, so these points differ in depth and side
    // while staying inside the view, where WorldToPixel must succeed.
    const Vector3 points[] = {{0.0f, 0.0f, 0.0f}, {1.5f, 2.5f, -3.0f}, {-2.0f, 1.0f, 4.0f}, {0.3f, -0.8f, -20.0f}};
    for (const Vector3& p : points) {
      Vector3 ours;
      ASSERT_TRUE(camera.WorldToPixel(p, viewport, &ours));
      GLdouble x = 0;
      GLdouble y = 0;
      GLdouble z = 0;
      ASSERT_EQ(gluProject(p.x, p.y, p.z, model, proj, glViewport, &x, &y, &z), GL_TRUE);
      EXPECT_NEAR(ours.x, x, 1e-3);
      // WorldToPixel measures y upwards from the bottom, as GLU does. PixelToWorld below takes
      // rows from the top, so feeding one's y to the other needs a flip by height - 1 - y.
      EXPECT_NEAR(ours.y, y, 1e-3);
      EXPECT_NEAR(ours.z, z, 1e-5);
    }
    // Corners of the image, a point between pixels and one off-centre pixel. GLU is given window
    // depth 0, so the world points compared lie on the near plane.
    const float pixels[][2] = {{0.0f, 0.0f}, {31.5f, 23.5f}, {63.0f, 47.0f}, {10.0f, 40.0f}};
    for (const auto& pixel : pixels) {
      Vector3 ours;
      ASSERT_TRUE(camera.PixelToWorld(pixel[0], pixel[1], viewport, &ours));
      GLdouble x = 0;
      GLdouble y = 0;
      GLdouble z = 0;
      // Our rows count from the top, GLU's from the bottom.
      ASSERT_EQ(gluUnProject(pixel[0], kHeight - 1 - pixel[1], 0.0, model, proj, glViewport, &x, &y, &z), GL_TRUE);
      EXPECT_NEAR(ours.x, x, 1e-3);
      EXPECT_NEAR(ours.y, y, 1e-3);
      EXPECT_NEAR(ours.z, z, 1e-3);
    }
  }
}

TEST_F(CameraGlTest, RenderedFrustumLandsWhereExpected) {
  // The viewer looks down -z at the frustum of a second camera that looks
  // along -x: an orthographic box from x = -1 to -3 and y = -1 to 1. At 8
  // pixels a unit, moved by half a pixel so the lines hit pixel centres, the
  // outline covers columns 7 and 23 and rows 23 and 39.
  ImageGlRenderer square;
  ASSERT_EQ(square.Create(64, 64, nullptr, nullptr), kOk);
  ASSERT_EQ(square.MakeCurrent(), kOk);
  PlacedCamera viewer;
  // 64 pixels over a view height of 8 give 8 pixels a unit, so an offset of 0.0625 is half a
  // pixel.
  viewer.transform.SetPosition({0.0625f, 0.0625f, 10.0f});
  viewer.camera.SetViewHeight(8.0f);
  PlacedCamera shown;
  // A quarter turn about y takes the viewing direction from -z to -x, so near 1 and far 3 show up
  // as x = -1 and x = -3 in front of the viewer.
  shown.transform.SetOrientation(eulerRotation(0.0f, 1.5707964f, 0.0f));
  shown.camera.SetFarDistance(3.0f);
  shown.camera.SetNearDistance(1.0f);
  shown.camera.SetViewHeight(2.0f);
  shown.camera.SetAspect(1.0f);
  // The target cross would add lines of its own and spoil the black regions checked below.
  shown.camera.setShowTarget(false);

  square.SetClearColor(0.0f, 0.0f, 0.0f);
  square.Clear(nullptr, false);
  // The order matters: the viewer's projection, then its view matrix, then the shown camera's
  // transform on top, because Draw emits the frustum in the shown camera's own coordinates.
  viewer.camera.PushProjection(square, true);
  square.LoadIdentity();
  viewer.camera.ApplyViewMatrix(square);
  shown.transform.PushMatrix(square);
  square.SetColor(1.0f, 1.0f, 1.0f, 1.0f);
  shown.camera.Draw(shown.camera.renderContext(), square);
  shown.transform.PopMatrix(square);
  viewer.camera.PopProjection(square);
  square.EndFrame(true);
  const Image image = readImage(64, 64);
  // x = -1 lands at (-1 - 0.0625) x 8 + 32 = 23.5, the centre of column 23, and x = -3 at 7.5. The
  // upper bounds of a region are exclusive, and the ranges stop short of the corners, where two
  // lines meet.
  EXPECT_TRUE(regionIs(image, 23, 25, 24, 38, 255, 255, 255)) << "near end";
  EXPECT_TRUE(regionIs(image, 7, 25, 8, 38, 255, 255, 255)) << "far end";
  EXPECT_TRUE(regionIs(image, 9, 23, 22, 24, 255, 255, 255)) << "lower edge";
  EXPECT_TRUE(regionIs(image, 9, 39, 22, 40, 255, 255, 255)) << "upper edge";
  EXPECT_TRUE(regionIs(image, 9, 25, 22, 38, 0, 0, 0)) << "inside";
  EXPECT_TRUE(regionIs(image, 26, 0, 64, 64, 0, 0, 0)) << "right of the frustum";
  EXPECT_TRUE(regionIs(image, 0, 0, 64, 21, 0, 0, 0)) << "below";
  EXPECT_TRUE(regionIs(image, 0, 42, 64, 64, 0, 0, 0)) << "above";
}

// --- projections and culling ---------------------------------------------------------------------

TEST(CameraTest, PointsOutsideTheClipVolumeDoNotProject) {
  PlacedCamera placed;
  const PixelRect viewport{0, 0, 100, 100};
  // Starts at a non-zero value so that the check below can tell that a failed projection clears
  // the output.
  Vector3 out{1.0f, 1.0f, 1.0f};
  EXPECT_FALSE(placed.camera.WorldToPixel({0.0f, 0.0f, -150.0f}, viewport, &out)) << "behind the far plane";
  EXPECT_TRUE(out.Equals({0, 0, 0}));
  EXPECT_FALSE(placed.camera.WorldToPixel({0.0f, 0.0f, 5.0f}, viewport, &out)) << "behind the eye";
  ASSERT_TRUE(placed.camera.WorldToPixel({0.0f, 0.0f, -50.0f}, viewport, &out));
  EXPECT_FLOAT_EQ(out.x, 50.0f);
  EXPECT_FLOAT_EQ(out.y, 50.0f);
  // A viewport without width or height is refused, as no pixel can be mapped to it.
  EXPECT_FALSE(placed.camera.WorldToPixel({0.0f, 0.0f, -50.0f}, PixelRect{0, 0, 0, 10}, &out));
  EXPECT_FALSE(placed.camera.PixelToWorld(1.0f, 1.0f, PixelRect{0, 0, 10, 0}, &out));
  // A zero matrix turns a point into w = 0, which would mean a division by zero, so both static
  // helpers have to report failure.
  Matrix4 zero;
  zero.SetZero();
  EXPECT_FALSE(Camera::UnprojectPixel(1.0f, 1.0f, viewport, zero, &out));
  EXPECT_FALSE(Camera::ProjectPoint({1, 2, 3}, viewport, zero, &out));
}

// Culling must agree with the projection: a point is in view exactly when it
// lands inside the clip volume, also at the sides of portrait views.
TEST(CameraTest, CullingAgreesWithTheProjection) {
  struct Row {
    const char* name;
    bool orthographic;
    int width;
    int height;
  };
  const Row rows[] = {{"PortraitPerspective", false, 50, 100},
                      {"LandscapePerspective", false, 160, 90},
                      {"SquarePerspective", false, 64, 64},
                      {"PortraitOrthographic", true, 50, 100}};
  // The fixed seed repeats the same points on each run, so a failure can be reproduced.
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlacedCamera placed;
    placed.transform.SetPosition({2.0f, -1.0f, 3.0f});
    placed.transform.SetOrientation(eulerRotation(0.2f, 0.5f, -0.1f));
    Camera& camera = placed.camera;
    camera.SetOrthographic(row.orthographic);
    if (!row.orthographic) camera.SetFieldOfView(1.0f);
    const PixelRect viewport{0, 0, row.width, row.height};
    const Matrix4& worldToClip = camera.GetViewProjection(viewport);
    int inside = 0;
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
      // Points in view coordinates up to 1.3 times the view's extent.
      const float depth = 1.0f + (spread(random) + 1.0f) * 30.0f;
      // Depths run from 1 to 61, inside the near and far planes, so the sides alone decide. In
      // perspective the half height grows with depth by tan(0.5), half of the 1 radian field of
      // view.
      const float halfHeight = row.orthographic ? camera.viewHeight() / 2.0f : depth * std::tan(0.5f);
      const float halfWidth = halfHeight * camera.effectiveAspect();
      const Vector3 local{spread(random) * 1.3f * halfWidth, spread(random) * 1.3f * halfHeight, -depth};
      Vector3 world;
      placed.transform.MapPoint(local, &world);
      Vector4 clip;
      clip.SetTransformed({world.x, world.y, world.z, 1.0f}, worldToClip);
      // Dividing by w gives coordinates in which the visible sides lie at -1 and 1, for both kinds
      // of projection.
      const float nx = clip.x / clip.w;
      const float ny = clip.y / clip.w;
      // Points too near an edge for float rounding are left out.
      if (std::fabs(std::fabs(nx) - 1.0f) < 1e-3f || std::fabs(std::fabs(ny) - 1.0f) < 1e-3f) continue;
      const bool projected = std::fabs(nx) <= 1.0f && std::fabs(ny) <= 1.0f;
      // IsSphereInView takes the centre relative to the camera's position but still along the
      // world axes. Radius 0 reduces the sphere to the point itself.
      const bool culled = !camera.IsSphereInView(world.minus(placed.transform.GetPosition()), 0.0f);
      EXPECT_EQ(projected, !culled) << "ndc " << nx << " " << ny;
      ++compared;
      inside += projected ? 1 : 0;
    }
    // Guards against a loop that compares nothing. Points spread over 1.3 times the extent fall
    // inside in about 1 / 1.69 or 59 percent of cases, some 2360 of 4000, so 1000 is a lenient
    // floor.
    EXPECT_GT(compared, 3000);
    EXPECT_GT(inside, 1000);
  }
}

TEST(CameraTest, SpheresAndNodesInView) {
  PlacedCamera placed;
  Camera& camera = placed.camera;
  camera.SetOrthographic(false);
  camera.SetFieldOfView(1.0f);
  camera.SetAspect(0.5f);
  // Just beyond the near and far planes, with and without a radius.
  EXPECT_FALSE(camera.IsSphereInView({0.0f, 0.0f, -0.5f}, 0.4f));
  // A sphere counts as soon as part of it crosses a plane. Centred 0.5 in front of the eye, radius
  // 0.4 reaches 0.9 and misses the near plane at 1, while 0.6 reaches 1.1. At depth 101, radius
  // 0.5 stops at 100.5 and 1.5 reaches 99.5, within the far distance of 100.
  EXPECT_TRUE(camera.IsSphereInView({0.0f, 0.0f, -0.5f}, 0.6f));
  EXPECT_FALSE(camera.IsSphereInView({0.0f, 0.0f, -101.0f}, 0.5f));
  EXPECT_TRUE(camera.IsSphereInView({0.0f, 0.0f, -101.0f}, 1.5f));
  // At the side of a portrait view: half width 0.5 x tan(0.5) = 0.2732 at
  // depth 1, where tan(0.25) = 0.2553 would wrongly cull it.
  EXPECT_TRUE(camera.IsSphereInView({0.265f * 10.0f, 0.0f, -10.0f}, 0.0f));
  EXPECT_FALSE(camera.IsSphereInView({0.28f * 10.0f, 0.0f, -10.0f}, 0.0f));

  TestNode node;
  EXPECT_TRUE(camera.IsNodeInView(node)) << "not a mesh node";
  node.mesh = true;
  EXPECT_TRUE(camera.IsNodeInView(node)) << "no sphere";
  // Now the node has what culling needs: a mesh and a sphere. The sphere sits at z = 10, behind an
  // eye that looks down -z, so it is rejected until the text flag overrides the test.
  node.hasSphere = true;
  node.sphere.centre = {0.0f, 0.0f, 10.0f};
  node.sphere.radius = 1.0f;
  EXPECT_FALSE(camera.IsNodeInView(node));
  node.text = true;
  EXPECT_TRUE(camera.IsNodeInView(node)) << "text nodes are always in view";
}

TEST(CameraTest, ViewPlaneMappings) {
  for (bool orthographic : {true, false}) {
    SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
    PlacedCamera placed;
    placed.transform.SetPosition({0.0f, 0.0f, 10.0f});
    Camera& camera = placed.camera;
    camera.SetOrthographic(orthographic);
    camera.SetAspect(2.0f);
    if (!orthographic) camera.SetFieldOfView(1.0f);
    const float h = camera.viewHeight();
    // The top right corner of the view at depth 20.
    const float scale = orthographic ? 1.0f : 20.0f / camera.nearDistance();
    const Vector3 corner{h * 2.0f / 2.0f * scale, h / 2.0f * scale, 10.0f - 20.0f};
    Vector3 mapped;
    // The edges of the view map to 1 in x and y whatever the depth, and z keeps the signed view
    // depth, here -20.
    ASSERT_TRUE(camera.MapToViewPlane(corner, &mapped));
    EXPECT_NEAR(mapped.x, 1.0f, 1e-4f);
    EXPECT_NEAR(mapped.y, 1.0f, 1e-4f);
    EXPECT_NEAR(mapped.z, -20.0f, 1e-4f);
    Vector3 hit;
    // The second argument is a point on the target plane, here 5 units in front of the eye. In
    // perspective the ray to the corner has covered 5 / 20 of its way there, so x shrinks by that
    // ratio; an orthographic ray keeps its x.
    ASSERT_TRUE(camera.ProjectOntoViewPlane(corner, {0.0f, 0.0f, 5.0f}, &hit));
    EXPECT_NEAR(hit.z, 5.0f, 1e-4f);
    EXPECT_NEAR(hit.x, orthographic ? corner.x : corner.x * 5.0f / 20.0f, 1e-3f);
  }
  PlacedCamera placed;
  placed.camera.SetOrthographic(false);
  Vector3 mapped;
  // A point at the eye has no direction to project along. The call fails and fills the result with
  // -2, which lies outside the -1 to 1 range of the view.
  EXPECT_FALSE(placed.camera.MapToViewPlane({0.0f, 0.0f, 0.0f}, &mapped)) << "the eye itself";
  EXPECT_TRUE(mapped.Equals({-2, -2, -2}));
  const Vector3 target = placed.camera.GetTargetPoint();
  EXPECT_TRUE(target.Equals({0.0f, 0.0f, -20.0f}));
  EXPECT_TRUE(placed.camera.GetNearPlaneCenter().Equals({0.0f, 0.0f, -placed.camera.nearDistance()}));
}

TEST(CameraTest, FrustumBoxUsesTheScaledTangent) {
  Camera camera;
  camera.SetAspect(0.5f);
  const BoundingBox* box = camera.GetLocalBoundingBox();
  ASSERT_NE(box, nullptr);
  // The half height is 10 / 2 = 5, and the aspect of 0.5 makes the half width 2.5. The box runs
  // from the far plane at -100 to 0.5 behind the eye.
  EXPECT_FLOAT_EQ(box->max.x, 2.5f);
  EXPECT_FLOAT_EQ(box->max.y, 5.0f);
  EXPECT_FLOAT_EQ(box->min.z, -100.0f);
  EXPECT_FLOAT_EQ(box->max.z, 0.5f);
  camera.SetOrthographic(false);
  camera.SetFieldOfView(1.0f);
  box = camera.GetLocalBoundingBox();
  EXPECT_NEAR(box->max.y, 100.0f * std::tan(0.5f), 1e-3f);
  // The width is the aspect times the tangent, 100 x 0.5 x 0.5463 = 27.3. Scaling the angle first
  // would give 100 x tan(0.25) = 25.5 and a box narrower than the drawn frustum.
  EXPECT_NEAR(box->max.x, 100.0f * 0.5f * std::tan(0.5f), 1e-3f);
  EXPECT_NEAR(box->min.x, -box->max.x, 1e-6f);
}

TEST(CameraTest, DrawsItsFrustumLines) {
  Camera camera;
  camera.SetOrthographic(false);
  camera.SetFieldOfView(1.0f);
  camera.SetAspect(2.0f);
  camera.setShowTarget(false);
  RecordingRenderer renderer;
  camera.Draw(camera.renderContext(), renderer);
  const std::vector<std::string> begins = {"BeginLineLoop", "BeginLineLoop", "BeginLines"};
  std::vector<std::string> seen;
  for (const RecordedCall& call : renderer.calls()) {
    if (call.name.rfind("Begin", 0) == 0) seen.push_back(call.name);
  }
  EXPECT_EQ(seen, begins);
  // Two rectangles of four corners and four connecting edges of two ends make 4 + 4 + 8 = 16.
  ASSERT_EQ(renderer.countOf("Vertex"), 16);
  // Call 0 opens the first loop, so call 1 is its first vertex: the lower left corner of the near
  // rectangle, at x = -aspect x tan(0.5) and z = -1.
  const RecordedCall& first = renderer.calls()[1];
  const double t = std::tan(0.5);
  EXPECT_NEAR(first.arguments[0], -2.0 * t, 1e-5);
  EXPECT_NEAR(first.arguments[1], -t, 1e-5);
  EXPECT_NEAR(first.arguments[2], -1.0, 1e-6);
  camera.setShowTarget(true);
  renderer.clearCalls();
  camera.Draw(camera.renderContext(), renderer);
  // Six more vertices than before are the three lines of the cross.
  EXPECT_EQ(renderer.countOf("Vertex"), 22) << "with the target cross";
  EXPECT_EQ(renderer.countOf("PushMatrix"), 1);
  ASSERT_GE(renderer.calls().size(), 3u);
  EXPECT_EQ(renderer.calls()[1].name, "Translate");
  EXPECT_DOUBLE_EQ(renderer.calls()[1].arguments[2], -20.0);
  // The argument after the translation grows with the target distance: a tenth of the half width
  // plus half height of the view at depth 20, about 3.28. The cross thus keeps its proportion to
  // the view.
  EXPECT_NEAR(renderer.calls()[2].arguments[0], 0.1 * 20.0 * (2.0 * t + t), 1e-4);
}

// --- properties ------------------------------------------------------------------------------------

TEST(CameraTest, RenderModePropertyMapping) {
  struct Row {
    int property;
    int stored;
    int readBack;
  };
  // The property value is first limited to 0 through 6 and then translated: 0, 1, 2, 3 and 4
  // become 2, 3, 4, 1 and 0, while 5 and 6 stay. So 9 ends as 6, and -3 is treated as 0 and stored
  // as 2.
  const Row rows[] = {{0, 2, 0}, {1, 3, 1}, {2, 4, 2}, {3, 1, 3}, {4, 0, 4},
                      {5, 5, 5}, {6, 6, 6}, {9, 6, 6}, {-3, 2, 0}};
  Camera camera;
  for (const Row& row : rows) {
    ASSERT_EQ(camera.SetInt(kPropertyRenderMode, 0, row.property), kOk);
    EXPECT_EQ(camera.renderMode(), row.stored) << row.property;
    EXPECT_EQ(camera.GetInt(kPropertyRenderMode, 0), row.readBack) << row.property;
  }
  camera.SetBool(kPropertyRenderModeZero, 0, true);
  EXPECT_EQ(camera.renderMode(), 0);
  EXPECT_TRUE(camera.GetBool(kPropertyRenderModeZero, 0));
  // Switching the flag off cannot bring back an earlier mode; it selects stored mode 4.
  camera.SetBool(kPropertyRenderModeZero, 0, false);
  EXPECT_EQ(camera.renderMode(), 4);
  // The direct setter ignores numbers outside the range, unlike the property path above, which
  // clamps them.
  camera.SetRenderMode(7);
  camera.SetRenderMode(-1);
  EXPECT_EQ(camera.renderMode(), 4);
}

TEST(CameraTest, PropertyTableAndClamps) {
  Camera camera;
  struct Row {
    PropertyId id;
    ValueType type;
    bool writable;
  };
  const Row rows[] = {
      {30200000, ValueType::kBool, true},  {30200001, ValueType::kBool, true},  {30200002, ValueType::kFloat, true},
      {30200003, ValueType::kFloat, true}, {30200004, ValueType::kFloat, true}, {30200005, ValueType::kFloat, true},
      {30200006, ValueType::kFloat, true}, {30200007, ValueType::kColor, true}, {30200008, ValueType::kBool, true},
      {30200009, ValueType::kInt, true},   {30200010, ValueType::kInt, true},   {30200011, ValueType::kFloat, true},
      {30200012, ValueType::kBool, true},  {30200013, ValueType::kInt, true},   {30200014, ValueType::kFloat, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(camera.PropertyType(row.id), row.type) << row.id;
    EXPECT_EQ(camera.IsPropertyWritable(row.id), row.writable) << row.id;
    EXPECT_EQ(camera.SecondPropertyTest(row.id), row.writable) << row.id;
  }
  EXPECT_FALSE(camera.SecondPropertyTest(kPropertyMovableObjectFlag));
  EXPECT_TRUE(camera.IsPropertyWritable(kPropertyVisible)) << "the visual-node ids keep their meaning";
  EXPECT_FALSE(camera.IsPropertyWritable(kPropertyScaledSize));

  // Selectors are clamped and not refused: the mode to 0 through 3, the quality to 1 through 3, as
  // quality has no 0.
  camera.SetInt(kPropertyAntialiasMode, 0, 7);
  EXPECT_EQ(camera.antialiasMode(), 3);
  camera.SetInt(kPropertyAntialiasMode, 0, -1);
  EXPECT_EQ(camera.antialiasMode(), 0);
  camera.SetInt(kPropertyAntialiasQuality, 0, 0);
  EXPECT_EQ(camera.antialiasQuality(), 1);
  camera.SetInt(kPropertyAntialiasQuality, 0, 9);
  EXPECT_EQ(camera.antialiasQuality(), 3);
  camera.SetFloat(kPropertyTransitionDuration, 0, -2.0f);
  EXPECT_FLOAT_EQ(camera.transitionDuration(), 0.0f);
  camera.SetFloat(kPropertyTransitionDuration, 0, 1.5f);
  EXPECT_FLOAT_EQ(camera.transitionDuration(), 1.5f);
  // The read-only property reports an error and keeps its 0, whereas the clamped ones above accept
  // the call.
  EXPECT_NE(camera.SetFloat(kPropertyCameraValue14, 0, 3.0f), kOk);
  EXPECT_FLOAT_EQ(camera.GetFloat(kPropertyCameraValue14, 0), 0.0f);
  camera.SetFloat(kPropertyNearDistance, 0, 3.0f);
  EXPECT_FLOAT_EQ(camera.nearDistance(), 3.0f);
  camera.SetBool(kPropertyOrthographic, 0, false);
  EXPECT_FALSE(camera.isOrthographic());
  camera.SetFloat(kPropertyFieldOfView, 0, 0.7f);
  EXPECT_FLOAT_EQ(camera.GetFloat(kPropertyFieldOfView, 0), 0.7f);
  camera.SetColor(kPropertyBackgroundColor, 0, RgbaColor(0.2f, 0.4f, 0.6f, 0.5f));
  EXPECT_TRUE(camera.GetBackgroundColor().Equals(RgbaColor(0.2f, 0.4f, 0.6f, 0.5f)));
  // The three-value setter limits each channel to 0 through 1 and sets alpha to 1, so the 0.5
  // alpha given through the property just before is gone.
  camera.SetBackgroundColor(2.0f, -1.0f, 0.5f);
  EXPECT_TRUE(camera.GetBackgroundColor().Equals(RgbaColor(1.0f, 0.0f, 0.5f, 1.0f)));
  EXPECT_TRUE(camera.GetBackgroundRgb().Equals({1.0f, 0.0f, 0.5f}));
  EXPECT_FALSE(camera.GetBool(kPropertyActiveCamera, 0)) << "no universe";
}

TEST(CameraTest, TheUniverseHearsOfRenderModesAndActiveCameras) {
  SceneMemberFactory factory;
  Universe universe(false, false);
  // The factory has to be in place before Initialize, which makes the universe's members through
  // it; the test reads them from the factory afterwards.
  universe.setMemberFactory(&factory);
  ASSERT_EQ(universe.Initialize(), kOk);
  ASSERT_NE(factory.renderManager, nullptr);
  Camera camera;
  camera.SetOwner(&universe);
  camera.SetRenderMode(6);
  camera.SetRenderMode(6);
  // Property value 6 translates to stored mode 6, which the camera already has, so neither this
  // call nor the repeated setter sends a second notice.
  camera.SetInt(kPropertyRenderMode, 0, 6);
  ASSERT_EQ(factory.renderManager->refreshedCameras.size(), 1u) << "one change, one notice";
  EXPECT_EQ(factory.renderManager->refreshedCameras[0], &camera);
  EXPECT_FALSE(camera.GetBool(kPropertyActiveCamera, 0));
  // Setting false on a camera that is not active does nothing and says so with kNothingDone.
  EXPECT_EQ(camera.SetBool(kPropertyActiveCamera, 0, false), kNothingDone);
  EXPECT_EQ(factory.renderManager->shown, nullptr);
  EXPECT_EQ(camera.SetBool(kPropertyActiveCamera, 0, true), kOk);
  EXPECT_EQ(factory.renderManager->shown, &camera);
  EXPECT_EQ(factory.inputDispatcher->cameraChanges, 1);
  EXPECT_TRUE(camera.GetBool(kPropertyActiveCamera, 0));
  // The camera is declared after the universe and dies first, so the manager's pointer to it is
  // cleared beforehand.
  factory.renderManager->shown = nullptr;
}

TEST(CameraTest, CopiesTakeTheCameraValues) {
  Camera source;
  source.SetRenderMode(5);
  source.setTransitionDuration(2.0f);
  source.setAntialiasMode(3);
  source.setAntialiasQuality(2);
  source.SetOrthographic(false);
  source.SetFieldOfView(0.6f);
  source.SetFarDistance(40.0f);
  source.setViewKind(1);
  source.setShowTarget(false);
  source.SetBackgroundColor(0.1f, 0.2f, 0.3f);
  source.setRenderBoxSwitch(true);
  source.setDiscardOnLoad(true);
  source.setViewIndex(3);
  source.SetAspect(3.0f);
  source.renderContext().renderFlags = 0x22;
  source.renderContext().legacyAntialias = 1;
  TestAttribute box(kClassHelperBoxShape);
  source.SetRenderBox(&box);

  Camera copy;
  // Copies the camera's own settings but leaves out what ties a camera to its place: view index,
  // aspect, render box link and the context's pointer back to its camera.
  copy.CopyCameraValues(source);
  EXPECT_EQ(copy.renderMode(), 5);
  EXPECT_FLOAT_EQ(copy.transitionDuration(), 2.0f);
  EXPECT_EQ(copy.antialiasMode(), 3);
  EXPECT_EQ(copy.antialiasQuality(), 2);
  EXPECT_FALSE(copy.isOrthographic());
  EXPECT_FLOAT_EQ(copy.fieldOfView(), 0.6f);
  EXPECT_FLOAT_EQ(copy.farDistance(), 40.0f);
  EXPECT_EQ(copy.viewKind(), 1);
  EXPECT_FALSE(copy.showsTarget());
  EXPECT_TRUE(copy.renderBoxSwitch());
  EXPECT_FALSE(copy.discardOnLoad()) << "cleared";
  EXPECT_EQ(copy.viewIndex(), -1) << "not copied";
  EXPECT_FLOAT_EQ(copy.aspect(), 1.0f) << "not copied";
  EXPECT_EQ(copy.GetRenderBox(), nullptr) << "the link is not copied";
  EXPECT_EQ(copy.renderContext().renderFlags, 0x22u);
  EXPECT_EQ(copy.renderContext().legacyAntialias, 0) << "the legacy byte stays";
  EXPECT_EQ(copy.renderContext().camera, &copy);

  Transform t;
  Camera linked;
  // This variant, unlike CopyCameraValues, also takes over the render box link, and it attaches
  // the given transform instead of the source's.
  linked.CopyFromWithTransform(source, &t);
  EXPECT_EQ(linked.GetRenderBox(), &box);
  EXPECT_EQ(linked.transform(), &t);
  EXPECT_EQ(linked.renderMode(), 5);
  // Without a box the switch has nothing to show, so dropping the link turns it off as well.
  linked.SetRenderBox(nullptr);
  EXPECT_FALSE(linked.renderBoxSwitch());
  Camera substitute;
  substitute.SubstituteFrom(source);
  EXPECT_EQ(substitute.renderMode(), 5);
  linked.SetTransform(nullptr);
}

TEST(CameraTest, ResetRenderContextClearsThePassFields) {
  Camera camera;
  RenderContext& context = camera.renderContext();
  context.frameFlag1 = 1;
  context.frameFlag2 = 1;
  context.passKind = 2;
  context.renderFlags = 0x40;
  // The context is reset in place: the same object comes back with its frame flags and pass kind
  // cleared, while the render flags survive as a setting.
  EXPECT_EQ(&camera.ResetRenderContext(), &context);
  EXPECT_EQ(context.frameFlag1, 0);
  EXPECT_EQ(context.frameFlag2, 0);
  EXPECT_EQ(context.passKind, 0);
  EXPECT_EQ(context.renderFlags, 0x40u);
  Transform t;
  // The second argument ends up in discardOnLoad. Attaching also registers the camera as a user of
  // the transform, and SetTransform(nullptr) below ends that before the two locals die.
  camera.AttachTransform(&t, true);
  EXPECT_TRUE(camera.discardOnLoad());
  EXPECT_EQ(t.userCount(), 1);
  camera.SetTransform(nullptr);
}

// --- record ----------------------------------------------------------------------------------------

struct CameraBodyRow {
  const char* name;
  int major, minor, build;
  Bytes camera;  // the bytes after the visual-node body
  int renderMode;
  float transition;
  int antialiasMode;
  int antialiasQuality;
  bool discardOnLoad;
  int drawingMode;
  std::uint32_t renderFlags;
};

// GoogleTest finds this by argument type and shows the row's name in messages instead of dumping
// its bytes.
void PrintTo(const CameraBodyRow& row, std::ostream* os) { *os << row.name; }

// The five floats: near 2, far 50, target 10, view height 8, field of view 0.5.
RecordBuilder& volume(RecordBuilder& b) { return b.F32(2.0f).F32(50.0f).F32(10.0f).F32(8.0f).F32(0.5f); }
// Red, green, blue and alpha, in that order.
RecordBuilder& background(RecordBuilder& b) { return b.F32(0.5f).F32(0.25f).F32(0.0f).F32(1.0f); }

// Builds the newer camera layout. The three flags drop the parts that earlier versions did not
// have yet, so one function covers the steps between them; the order of the fields must match what
// the reader consumes.
Bytes currentLayout(bool transition, bool quality, bool fourSwitches) {
  RecordBuilder b;
  b.U8(3);                          // render mode
  if (transition) b.F32(1.5f);      // transition duration
  b.U8(0);                          // anti-aliasing mode
  if (quality) b.U8(3);             // anti-aliasing quality
  volume(b);
  // The switches are packed from the lowest bit up. Bit 0 means orthographic, so it is clear here,
  // and bit 3, the discard switch, exists just in the four-switch form.
  b.U8(fourSwitches ? 0b1110 : 0b110);  // perspective, show target, render box, [discard]
  b.U8(2);                          // view kind
  b.U8(3).U32(0x10);                // render context: drawing mode, flags
  background(b);
  return b.Build();
}

// Builds the older layout, which has no transition or anti-aliasing bytes. A legacy bool after the
// render context stands in for the anti-aliasing mode, and the earliest streams have no render
// mode byte either.
Bytes oldLayout(bool hasMode, std::uint8_t mode, std::uint8_t drawingMode, bool legacy) {
  RecordBuilder b;
  if (hasMode) b.U8(mode);
  volume(b);
  b.U8(0b110);                             // perspective, show target, render box
  b.U8(2);                                 // view kind
  b.U8(drawingMode).U32(0x10).U8(legacy);  // render context with the legacy bool
  background(b);
  return b.Build();
}

class CameraBodyTest : public testing::TestWithParam<CameraBodyRow> {};

TEST_P(CameraBodyTest, EveryLayoutReads) {
  const CameraBodyRow& row = GetParam();
  RecordBuilder builder;
  // Streams up to 3.0.14 carry the node flags as three packed bools.
  appendNodeBody(&builder, row.major, row.minor, row.build, row.major >= 4 ? 0x33 : 0b001);
  builder.Raw(row.camera);
  Camera camera;
  VersionedReader reader(builder.Build(), row.major, row.minor, row.build);
  ASSERT_EQ(camera.ReadBody(reader), kOk);
  // Nothing may be left over: a reader that skips or adds a field for a version would shift
  // everything behind it, and a leftover is the first sign.
  EXPECT_EQ(reader.Remaining(), 0);
  // The old packed bools and the newer flags byte must lead to the same node flags.
  EXPECT_EQ(camera.nodeFlags(), 0x33);
  EXPECT_EQ(camera.renderMode(), row.renderMode);
  EXPECT_FLOAT_EQ(camera.transitionDuration(), row.transition);
  EXPECT_EQ(camera.antialiasMode(), row.antialiasMode);
  EXPECT_EQ(camera.antialiasQuality(), row.antialiasQuality);
  EXPECT_FALSE(camera.isOrthographic());
  EXPECT_TRUE(camera.showsTarget());
  EXPECT_TRUE(camera.renderBoxSwitch());
  EXPECT_EQ(camera.discardOnLoad(), row.discardOnLoad);
  EXPECT_EQ(camera.viewKind(), 2);
  EXPECT_FLOAT_EQ(camera.nearDistance(), 2.0f);
  EXPECT_FLOAT_EQ(camera.farDistance(), 50.0f);
  EXPECT_FLOAT_EQ(camera.targetDistance(), 10.0f);
  EXPECT_FLOAT_EQ(camera.viewHeight(), 8.0f);
  EXPECT_FLOAT_EQ(camera.fieldOfView(), 0.5f);
  EXPECT_EQ(camera.renderContext().drawingMode, row.drawingMode);
  EXPECT_EQ(camera.renderContext().renderFlags, row.renderFlags);
  EXPECT_TRUE(camera.GetBackgroundColor().Equals(RgbaColor(0.5f, 0.25f, 0.0f, 1.0f)));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CameraBodyTest,
    testing::Values(
        CameraBodyRow{"V4_5_0", 4, 5, 0, currentLayout(true, true, true), 3, 1.5f, 0, 3, true, 3, 0x10},
        CameraBodyRow{"V1_5_123", 1, 5, 123, currentLayout(true, true, true), 3, 1.5f, 0, 3, true, 3, 0x10},
        CameraBodyRow{"V1_5_121_NoQuality", 1, 5, 121, currentLayout(true, false, true), 3, 1.5f, 0, 1, true, 3,
                      0x10},
        CameraBodyRow{"V1_5_120_NoTransition", 1, 5, 120, currentLayout(false, false, true), 3, 0.0f, 0, 1, true, 3,
                      0x10},
        CameraBodyRow{"V1_5_107_ThreeSwitches", 1, 5, 107, currentLayout(false, false, false), 3, 0.0f, 0, 1, false,
                      3, 0x10},
        CameraBodyRow{"V1_0_828", 1, 0, 828, currentLayout(false, false, false), 3, 0.0f, 0, 1, false, 3, 0x10},
        CameraBodyRow{"V1_0_825_LegacyOn", 1, 0, 825, oldLayout(true, 1, 3, true), 1, 0.0f, 2, 1, false, 3, 0x10},
        CameraBodyRow{"V1_0_823_LegacyOff", 1, 0, 823, oldLayout(true, 5, 3, false), 5, 0.0f, 1, 1, false, 3, 0x10},
        CameraBodyRow{"V1_0_822_ModeOneIsFour", 1, 0, 822, oldLayout(true, 1, 3, false), 4, 0.0f, 1, 1, false, 3,
                      0x10},
        CameraBodyRow{"V1_0_819_ModeKept", 1, 0, 819, oldLayout(true, 2, 3, true), 2, 0.0f, 2, 1, false, 3, 0x10},
        CameraBodyRow{"V1_0_818_NoModeDrawingOne", 1, 0, 818, oldLayout(false, 0, 1, false), 4, 0.0f, 1, 1, false,
                      1, 0x10},
        CameraBodyRow{"V1_0_818_NoModeDrawingTwo", 1, 0, 818, oldLayout(false, 0, 2, false), 0, 0.0f, 1, 1, false,
                      2, 0x10},
        CameraBodyRow{"V1_0_800_SetsFlagBit2", 1, 0, 800, oldLayout(false, 0, 1, true), 4, 0.0f, 2, 1, false, 1,
                      0x14}),
    [](const testing::TestParamInfo<CameraBodyRow>& info) { return std::string(info.param.name); });

TEST(CameraTest, BodyRoundTrip) {
  Camera source;
  source.SetRenderMode(1);
  source.setTransitionDuration(0.25f);
  source.setAntialiasMode(1);
  source.setAntialiasQuality(3);
  source.SetOrthographic(false);
  source.SetFieldOfView(1.2f);
  // The far plane moves before the target, since the target is limited to the range between near
  // and far.
  source.SetFarDistance(70.0f);
  source.SetTargetDistance(33.0f);
  source.setDiscardOnLoad(true);
  source.setViewKind(3);
  source.renderContext().drawingMode = 2;
  source.renderContext().renderFlags = 0x2000000;
  source.SetBackgroundColor(0.1f, 0.2f, 0.3f);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);
  Camera copy;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(copy.renderMode(), 1);
  EXPECT_FLOAT_EQ(copy.transitionDuration(), 0.25f);
  EXPECT_EQ(copy.antialiasMode(), 1);
  EXPECT_EQ(copy.antialiasQuality(), 3);
  EXPECT_FALSE(copy.isOrthographic());
  EXPECT_FLOAT_EQ(copy.fieldOfView(), 1.2f);
  // View height and field of view are stored as two separate floats although one follows from the
  // other in perspective, so both have to come back in agreement.
  EXPECT_FLOAT_EQ(copy.viewHeight(), source.viewHeight());
  EXPECT_FLOAT_EQ(copy.farDistance(), 70.0f);
  EXPECT_FLOAT_EQ(copy.targetDistance(), 33.0f);
  EXPECT_TRUE(copy.discardOnLoad());
  EXPECT_EQ(copy.viewKind(), 3);
  EXPECT_EQ(copy.renderContext().drawingMode, 2);
  EXPECT_EQ(copy.renderContext().renderFlags, 0x2000000u);
  EXPECT_TRUE(copy.GetBackgroundColor().Equals(source.GetBackgroundColor()));
}

TEST(CameraTest, BadBodiesFailAndKeepASoundCamera) {
  RecordBuilder prefix;
  appendNodeBody(&prefix, 4, 5, 0);
  const Bytes node = prefix.Build();
  Bytes full = node;
  AppendBytes(&full, currentLayout(true, true, true));
  // Every truncation fails, and the matrices are stale afterwards.
  for (std::size_t cut = node.size(); cut < full.size(); ++cut) {
    Camera camera;
    const PixelRect viewport{0, 0, 10, 10};
    (void)camera.GetViewProjection(viewport);
    const std::int64_t built = camera.matrixRebuilds();
    VersionedReader reader(Bytes(full.begin(), full.begin() + static_cast<long>(cut)), 4, 5, 0);
    EXPECT_EQ(camera.ReadBody(reader), kReadFailed) << cut;
    // The stored near distance is 2, so seeing the default 1 proves that values are taken over
    // after the whole body has been read.
    EXPECT_FLOAT_EQ(camera.nearDistance(), 1.0f) << "nothing half-read is kept";
    (void)camera.GetViewProjection(viewport);
    // Even a failed read marks the matrices as stale, so a later request builds them again and
    // does not trust the ones from before.
    EXPECT_GT(camera.matrixRebuilds(), built) << cut;
  }
  struct Row {
    const char* name;
    Bytes bytes;
    ResultCode expected;
  };
  // Writes one current-version body with chosen trouble spots. The anti-aliasing mode and the
  // drawing mode are both 9, beyond their maxima of 3 and 4, in each row.
  auto layout = [&](float near, float far, float height, std::uint8_t mode, std::uint8_t quality) {
    RecordBuilder b;
    b.Raw(node).U8(mode).F32(0.0f).U8(9).U8(quality);
    b.F32(near).F32(far).F32(5.0f).F32(height).F32(0.5f);
    b.U8(0b0011).U8(2).U8(9).U32(0);
    background(b);
    return b.Build();
  };
  const Row rows[] = {
      {"NaNNear", layout(NAN, 50.0f, 8.0f, 2, 1), kReadFailed},
      {"InfiniteFar", layout(1.0f, INFINITY, 8.0f, 2, 1), kReadFailed},
      {"OutOfRangeSelectorsAreClamped", layout(1.0f, 50.0f, 8.0f, 8, 4), kOk},
      {"NegativeNearAndFarBelowIt", layout(-4.0f, -10.0f, -1.0f, 2, 1), kOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Camera camera;
    VersionedReader reader(row.bytes, 4, 5, 0);
    // Non-finite distances make the read fail, whereas finite values out of range are repaired.
    // The bounds below must hold in both cases, since a failed read leaves a camera that is still
    // usable.
    EXPECT_EQ(camera.ReadBody(reader), row.expected);
    EXPECT_LE(camera.renderMode(), 6);
    EXPECT_LE(camera.antialiasMode(), 3);
    EXPECT_GE(camera.antialiasQuality(), 1);
    EXPECT_LE(camera.antialiasQuality(), 3);
    EXPECT_LE(camera.renderContext().drawingMode, 4);
    EXPECT_GE(camera.nearDistance(), 0.0f);
    // The gap kept between the planes is 0.1; the check asks for 0.09 to allow for float rounding.
    // For near -4 and far -10 the near plane is lifted to at least 0 and the far plane must follow
    // beyond it.
    EXPECT_GE(camera.farDistance(), camera.nearDistance() + 0.09f);
    EXPECT_GE(camera.viewHeight(), 0.0001f);
    const PixelRect viewport{0, 0, 10, 10};
    for (float value : camera.GetViewProjection(viewport).m) EXPECT_TRUE(std::isfinite(value));
  }
}

// Found by scene_record_fuzzer: a near distance of 2^127 overflowed the
// perspective view-height bounds (2 x near x tan) to infinity, so the camera
// kept an infinite view height and wrote a body that its own reader refused.
TEST(CameraTest, HugeDistancesKeepTheVolumeFiniteAndTheBodyReadable) {
  struct Row {
    const char* name;
    int major, minor, build;
    Bytes bytes;
  };
  // The target distance and, in the first row, far and height are 1e-40, below the smallest normal
  // float. They test the lower limits in the same read as the huge near distance tests the upper
  // ones.
  auto oldPerspective = [](float near, float far, float height) {
    RecordBuilder b;
    appendNodeBody(&b, 1, 0, 800, 0b001);
    b.F32(near).F32(far).F32(1e-40f).F32(height).F32(0.0f);  // the five floats
    b.U8(0b000);                                             // perspective
    b.U8(0);                                                 // view kind
    b.U8(0).U32(0).U8(0);                                    // render context, legacy bool
    background(b);
    return b.Build();
  };
  auto currentPerspective = [](float near, float far, float height, float fov) {
    RecordBuilder b;
    appendNodeBody(&b, 4, 5, 0);
    b.U8(3).F32(0.0f).U8(0).U8(1);
    b.F32(near).F32(far).F32(near).F32(height).F32(fov);
    b.U8(0b0010).U8(2).U8(1).U32(0);
    background(b);
    return b.Build();
  };
  // The first near distance is 2^127. Doubling it gives 2^128, just beyond the largest float of
  // about 3.4028e38, so the multiplication overflows even before the tangent is applied.
  const Row rows[] = {
      {"V1_0_800_NearTwoToThe127", 1, 0, 800, oldPerspective(1.7014118e38f, 1e-40f, 1e-40f)},
      {"V1_0_800_LargestFloats", 1, 0, 800, oldPerspective(3.4028235e38f, 3.4028235e38f, 3.4028235e38f)},
      {"CurrentWideAndFar", 4, 5, 0, currentPerspective(3e38f, 3.4e38f, 1e38f, 3.0f)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Camera camera;
    VersionedReader reader(row.bytes, row.major, row.minor, row.build);
    ASSERT_EQ(camera.ReadBody(reader), kOk);
    EXPECT_FALSE(camera.isOrthographic());
    EXPECT_LE(camera.farDistance(), Camera::kMaxDistance);
    EXPECT_LE(camera.nearDistance(), camera.farDistance());
    EXPECT_TRUE(std::isfinite(camera.viewHeight()));
    EXPECT_GT(camera.viewHeight(), 0.0f);
    // Writing and reading again closes the loop: an infinite height kept in the camera would show
    // up here as a refused record.
    BinaryStreamWriter writer;
    prepareWriter(&writer);
    ASSERT_EQ(camera.WriteBody(writer), kOk);
    Camera copy;
    VersionedReader again(writer.bytes(), 4, 5, 0);
    ASSERT_EQ(copy.ReadBody(again), kOk) << "what the camera writes reads back";
    EXPECT_FLOAT_EQ(copy.viewHeight(), camera.viewHeight());
  }
  // The same bound holds for the setters.
  Camera camera;
  // At 170 degrees the height is about 22.86 times the near distance, so any near distance above
  // roughly 1.5e37 would overflow; the distance limit has to hold both planes well under that.
  camera.SetOrthographic(false);
  camera.SetFieldOfView(Camera::kMaxFieldOfView);
  camera.SetFarDistance(3.4e38f);
  camera.SetNearDistance(3e38f);
  EXPECT_LE(camera.farDistance(), Camera::kMaxDistance);
  EXPECT_TRUE(std::isfinite(camera.viewHeight()));
}

TEST(CameraTest, RenderBoxLinks) {
  RefTable table;
  Transform transform;
  TestAttribute box(kClassHelperBoxShape);
  TestAttribute wrong(kClassAnchorPointSet);
  // Links are stored as positions in this table: the transform is 0, the box 1 and the object of
  // the wrong class 2.
  table.objects = {&transform, &box, &wrong};
  Camera camera;
  camera.SetOwner(&table);
  camera.SetTransform(&transform);
  camera.SetRenderBox(&box);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(camera.WriteLinks(writer), kOk);
  // The transform's index comes first, then a byte telling whether a render box follows, then the
  // box's index.
  EXPECT_EQ(writer.bytes(), RecordBuilder().U32(0).U8(1).U32(1).Build());

  struct Row {
    const char* name;
    Bytes bytes;
    ResultCode expected;
    ObjectBase* box;
  };
  const Row rows[] = {
      {"NoBox", RecordBuilder().U32(0).U8(0).Build(), kOk, nullptr},
      {"Box", RecordBuilder().U32(0).U8(1).U32(1).Build(), kOk, &box},
      {"WrongClass", RecordBuilder().U32(0).U8(1).U32(2).Build(), kReadFailed, nullptr},
      {"Missing", RecordBuilder().U32(0).U8(1).Build(), kReadFailed, nullptr},
  };
  for (const Row& row : rows) {
    Camera reading;
    reading.SetOwner(&table);
    VersionedReader reader(row.bytes, 4, 5, 0);
    EXPECT_EQ(reading.ReadLinks(reader), row.expected) << row.name;
    EXPECT_EQ(reading.GetRenderBox(), row.box) << row.name;
    // The links just read may have attached the shared transform, so it is released before this
    // camera goes out of scope.
    reading.SetTransform(nullptr);
  }
  camera.SetTransform(nullptr);
}

TEST(CameraTest, RenderContextRecord) {
  RenderContext context;
  context.drawingMode = 3;
  context.renderFlags = 0xABCDEF01u;
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(context.Write(writer), kOk);
  EXPECT_EQ(writer.bytes(), RecordBuilder().U8(3).U32(0xABCDEF01u).Build());
  RenderContext read;
  // A drawing mode of 9 is above the field's maximum and is clamped to 4. The trailing byte is the
  // legacy bool, which is consumed because Read is called with true.
  VersionedReader reader(RecordBuilder().U8(9).U32(7).U8(1).Build(), 1, 0, 820);
  ASSERT_EQ(read.Read(reader, true), kOk);
  EXPECT_EQ(read.drawingMode, 4) << "within the field's maximum";
  EXPECT_EQ(read.renderFlags, 7u);
  EXPECT_EQ(read.legacyAntialias, 1);
  RenderContext copy;
  copy.passKind = 5;
  // Assign carries the settings over but not the state of a pass: passKind falls from 5 to 0, and
  // the legacy byte stays 0 though the source has 1.
  copy.Assign(read);
  EXPECT_EQ(copy.passKind, 0);
  EXPECT_EQ(copy.legacyAntialias, 0);
  EXPECT_EQ(copy.renderFlags, 7u);
}

// --- ground grid -------------------------------------------------------------------------------------

// The colours the grid draws on a background.
RgbaColor adapted(float grey, const RgbaColor& background) {
  // Repeats the adaptation that the grid applies to its greys, so the expected colours follow the
  // background instead of being fixed numbers.
  RgbaColor c(grey, grey, grey, 1.0f);
  c.AdaptToBackground(background);
  return c;
}

int colouredLines(const RecordingRenderer& renderer, const RgbaColor& colour) {
  int count = 0;
  for (const RecordedCall& call : renderer.calls()) {
    // The argument count is checked before indexing. Red and alpha are what is compared; green and
    // blue play no part. The result is the number of colour changes, which matches the number of
    // lines as long as a colour is set for each line.
    if (call.name == "SetColor" && call.arguments.size() == 4 &&
        std::fabs(call.arguments[0] - colour.r) < 1e-6 && std::fabs(call.arguments[3] - colour.a) < 1e-6) {
      ++count;
    }
  }
  return count;
}

TEST(GroundGridTest, LineCountsAndAxisColours) {
  struct Row {
    const char* name;
    std::int32_t kind;
    std::int32_t cells1;
    std::int32_t cells2;
    float size;
    int lines;
    int axisLines;
  };
  // n cells need n + 1 lines in a direction, so 30 x 30 gives 62 and 10 x 3 gives 11 + 4 = 15. A
  // line falls on an axis where the cell count is even: both ways for 30 x 30, once for 10 x 3,
  // not at all for 31 x 31.
  const Row rows[] = {
      {"Default30x30", GroundGrid::kPlaneXz, 30, 30, 1.0f, 62, 2},
      {"OddCellsMissTheAxes", GroundGrid::kPlaneXy, 31, 31, 1.0f, 64, 0},
      {"Mixed", GroundGrid::kPlaneYz, 10, 3, 0.5f, 15, 1},
      {"OneCell", GroundGrid::kPlaneXz, 1, 1, 2.0f, 4, 0},
  };
  PlacedCamera placed;
  placed.camera.SetOrthographic(false);
  placed.camera.SetBackgroundColor(0.9f, 0.9f, 0.9f);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GroundGrid grid;
    grid.planeKind = row.kind;
    grid.cells1 = row.cells1;
    grid.cells2 = row.cells2;
    grid.cellSize = row.size;
    RecordingRenderer renderer;
    grid.Draw(renderer, placed.camera);
    EXPECT_EQ(renderer.countOf("Vertex"), 2 * row.lines);
    const RgbaColor axis = adapted(0.6f, placed.camera.GetBackgroundColor());
    const RgbaColor line = adapted(0.3f, placed.camera.GetBackgroundColor());
    EXPECT_EQ(colouredLines(renderer, axis), row.axisLines);
    EXPECT_EQ(colouredLines(renderer, line), row.lines - row.axisLines);
    EXPECT_EQ(renderer.countOf("PushMatrix"), 0) << "no backdrop in perspective";
    // Every vertex lies in the plane.
    const int zeroAxis = row.kind == GroundGrid::kPlaneXy ? 2 : (row.kind == GroundGrid::kPlaneYz ? 0 : 1);
    for (const RecordedCall& call : renderer.calls()) {
      if (call.name == "Vertex") {
        EXPECT_EQ(call.arguments[static_cast<std::size_t>(zeroAxis)], 0.0);
      }
    }
  }
}

TEST(GroundGridTest, BackdropAndScreenGrid) {
  PlacedCamera placed;
  placed.transform.SetPosition({1.0f, 2.0f, 3.0f});
  GroundGrid grid;
  RecordingRenderer renderer;
  grid.Draw(renderer, placed.camera);
  ASSERT_GE(renderer.calls().size(), 2u);
  EXPECT_EQ(renderer.calls()[0].name, "PushMatrix");
  EXPECT_EQ(renderer.calls()[1].name, "Translate");
  // The camera is orthographic by default and stands at z = 3 with a far distance of 100. The
  // backdrop is moved along with it to a depth of 99.9, that is z = -96.9, so the far plane does
  // not clip it.
  EXPECT_NEAR(renderer.calls()[1].arguments[2], 3.0 - 99.9, 1e-4) << "just in front of the far plane";
  EXPECT_EQ(renderer.calls().back().name, "PopMatrix");

  grid.planeKind = GroundGrid::kScreenGrid;
  renderer.clearCalls();
  grid.Draw(renderer, placed.camera);
  // The default cell size of 1 becomes a step of 0.1 across the view from -1 to 1, which needs 21
  // lines each way, with two vertices a line.
  EXPECT_EQ(renderer.countOf("Vertex"), 2 * 42) << "21 lines each way at steps of 0.1";
  const std::vector<std::string> head = {"SelectProjectionMatrix", "PushMatrix", "LoadIdentity",
                                         "SelectModelviewMatrix", "PushMatrix", "LoadIdentity"};
  const std::vector<std::string> names = renderer.callNames();
  // Both matrices are saved and replaced by the identity, so the lines are given directly in view
  // coordinates. The tail undoes this in reverse and ends with the modelview matrix selected, the
  // state that later drawing expects.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6), head);
  const std::vector<std::string> tail = {"PopMatrix", "SelectProjectionMatrix", "PopMatrix",
                                         "SelectModelviewMatrix"};
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()), tail);
  EXPECT_EQ(colouredLines(renderer, adapted(0.6f, placed.camera.GetBackgroundColor())), 2);
  // A tiny cell size cannot make thousands of lines a frame.
  grid.cellSize = 1e-6f;
  renderer.clearCalls();
  grid.Draw(renderer, placed.camera);
  // Two directions of at most kMaxScreenLines lines, with two vertices each, give the factor 4.
  EXPECT_EQ(renderer.countOf("Vertex"), 4 * GroundGrid::kMaxScreenLines);
}

// A stored grid with the fields expected after reading; for a failing row these are the defaults
// of an untouched grid.
struct GridReadRow {
  const char* name;
  Bytes bytes;
  ResultCode expected;
  std::int32_t kind;
  std::int32_t cells1;
  std::int32_t cells2;
  float size;
};

void PrintTo(const GridReadRow& row, std::ostream* os) { *os << row.name; }

// The last byte is the subdivision count, which the table below leaves at 5.
Bytes gridRecord(std::uint8_t kind, std::uint32_t cells1, std::uint32_t cells2, float size) {
  return RecordBuilder().U8(kind).U32(cells1).U32(cells2).F32(size).U8(5).Build();
}

class GroundGridReadTest : public testing::TestWithParam<GridReadRow> {};

TEST_P(GroundGridReadTest, ValuesFromAStreamAreBounded) {
  const GridReadRow& row = GetParam();
  GroundGrid grid;
  VersionedReader reader(row.bytes, 4, 5, 0);
  // The result is not asserted, so the field checks also run for failing records, where they show
  // that nothing was half-read.
  EXPECT_EQ(grid.Read(reader), row.expected);
  EXPECT_EQ(grid.planeKind, row.kind);
  EXPECT_EQ(grid.cells1, row.cells1);
  EXPECT_EQ(grid.cells2, row.cells2);
  EXPECT_FLOAT_EQ(grid.cellSize, row.size);
}

// Cell counts are held between 1 and 1000; 0x80000000 is negative as a signed value and so becomes
// 1. A size that is NaN, infinite, zero or negative falls back to 1, while a usable one is held
// between 1e-6 and 1e6. A plane kind above 4 makes the read fail. The truncated record offers kind
// 1 and 3 cells before it ends, yet the grid keeps its defaults of 2, 30 and 1.
INSTANTIATE_TEST_SUITE_P(
    Table, GroundGridReadTest,
    testing::Values(GridReadRow{"Plain", gridRecord(1, 12, 8, 0.5f), kOk, 1, 12, 8, 0.5f},
                    GridReadRow{"HugeCounts", gridRecord(0, 0x7FFFFFFF, 0x80000000u, 1.0f), kOk, 0, 1000, 1, 1.0f},
                    GridReadRow{"ZeroCounts", gridRecord(2, 0, 0, 1.0f), kOk, 2, 1, 1, 1.0f},
                    GridReadRow{"NaNSize", gridRecord(2, 4, 4, NAN), kOk, 2, 4, 4, 1.0f},
                    GridReadRow{"ZeroSize", gridRecord(2, 4, 4, 0.0f), kOk, 2, 4, 4, 1.0f},
                    GridReadRow{"NegativeSize", gridRecord(2, 4, 4, -3.0f), kOk, 2, 4, 4, 1.0f},
                    GridReadRow{"InfiniteSize", gridRecord(2, 4, 4, INFINITY), kOk, 2, 4, 4, 1.0f},
                    GridReadRow{"TinySize", gridRecord(2, 4, 4, 1e-30f), kOk, 2, 4, 4, 1e-6f},
                    GridReadRow{"HugeSize", gridRecord(2, 4, 4, 1e30f), kOk, 2, 4, 4, 1e6f},
                    GridReadRow{"KindFourIsAllowed", gridRecord(4, 4, 4, 1.0f), kOk, 4, 4, 4, 1.0f},
                    GridReadRow{"KindBeyondTheField", gridRecord(5, 4, 4, 1.0f), kReadFailed, 2, 30, 30, 1.0f},
                    GridReadRow{"Truncated", RecordBuilder().U8(1).U32(3).Build(), kReadFailed, 2, 30, 30, 1.0f}),
    [](const testing::TestParamInfo<GridReadRow>& info) { return std::string(info.param.name); });

TEST(GroundGridTest, DefaultsAndRoundTrip) {
  GroundGrid grid;
  EXPECT_EQ(grid.planeKind, GroundGrid::kPlaneXz);
  EXPECT_EQ(grid.cells1, 30);
  EXPECT_EQ(grid.cells2, 30);
  EXPECT_FLOAT_EQ(grid.cellSize, 1.0f);
  EXPECT_EQ(grid.subdivisions, 5);
  EXPECT_TRUE(grid.lineColor.Equals(RgbaColor(0.3f, 0.3f, 0.3f, 1.0f)));
  EXPECT_TRUE(grid.axisColor.Equals(RgbaColor(0.6f, 0.6f, 0.6f, 1.0f)));
  grid.planeKind = GroundGrid::kScreenGrid;
  grid.cells1 = 7;
  grid.cellSize = 2.5f;
  grid.subdivisions = 13;
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(grid.Write(writer), kOk);
  // cells2 was not touched, so its default of 30 appears between the changed values. The two
  // colours are not part of the record.
  EXPECT_EQ(writer.bytes(), RecordBuilder().U8(3).U32(7).U32(30).F32(2.5f).U8(13).Build());
  GroundGrid read;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(read.Read(reader), kOk);
  EXPECT_EQ(read.planeKind, 3);
  EXPECT_EQ(read.cells1, 7);
  EXPECT_FLOAT_EQ(read.cellSize, 2.5f);
  EXPECT_EQ(read.subdivisions, 13);
  // A grid with values set out of range still draws a bounded number of lines.
  GroundGrid wild;
  wild.cells1 = -9;
  wild.cells2 = 1 << 30;
  wild.cellSize = NAN;
  Camera camera;
  camera.SetOrthographic(false);
  RecordingRenderer renderer;
  wild.Draw(renderer, camera);
  // The count of -9 is treated as 1 cell and needs 2 lines; 1 << 30 is cut to 1000 cells and needs
  // 1001. With two vertices a line that makes 2006, and the NaN size does not stop the drawing.
  EXPECT_EQ(renderer.countOf("Vertex"), 2 * (2 + 1001));
}

}  // namespace
}  // namespace kestrane::test
