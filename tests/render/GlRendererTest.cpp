/*
 * Runs the shared OpenGL renderer against a real off-screen context and compares its cached state
 * with what OpenGL reports. A minimal subclass supplies the target, and the fixture binds a fresh
 * one of 100 x 50 pixels for each test. Three kinds of evidence are used: the number of OpenGL
 * calls a function makes, values queried directly from OpenGL, and pixels read back after drawing.
 * The call counts show that repeated settings are filtered out, and the queries show that the
 * filtering cache still matches OpenGL.
 */
#include "render/GlRenderer.h"

#include "core/ResultCode.h"
#include "render/GlPixelFormat.h"
#include "tests/render/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace kestrane {
namespace {

// GlRenderer on an off-screen device of its own, with the least a target adds.
class BareGlRenderer final : public GlRenderer {
 public:
  // Brings the target up in the order OpenGL demands: device, pixel format, context, then making
  // the context current. InitGLState issues OpenGL calls, so it has to come after MakeCurrent. The
  // condition stops at the first failure, which keeps a null device from being dereferenced.
  int bind(int width, int height) {
    mDevice = platform::EglRenderContextService().CreateMemoryDevice(width, height);
    if (!mDevice || !SetupPixelFormat(mDevice.get(), false, false, kAccumEither) || !createContext()) {
      return kFailed;
    }
    if (MakeCurrent() != kOk) return kFailed;
    setSize(width, height);
    ResetUpdateRect();
    InitGLState();
    return kOk;
  }
  // Runs before the members and the base class are destroyed, so the context is released while the
  // device it was created on still exists.
  ~BareGlRenderer() override { releaseContext(); }

  // Ignores the rectangle passed in, so the tests can count on a clear reaching the whole target.
  void Clear(const PixelRect*, bool depthOnly) override { clearWholeTarget(depthOnly); }
  void EndFrame(bool) override { glFlush(); }
  void Finish() override { glFinish(); }
  void Present() override {}
  int Resize(int, int) override { return kFailed; }
};

class GlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRANE_REQUIRE_GL();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
    // half-bound renderer.
    ASSERT_EQ(r.bind(kWidth, kHeight), kOk);
  }

  // OpenGL calls made by the function.
  std::uint64_t callsOf(const std::function<void()>& f) {
    // The counter is static and keeps growing, so only the difference around the call has a
    // meaning.
    const std::uint64_t before = GlRenderer::glCallCount();
    f();
    return GlRenderer::glCallCount() - before;
  }

  static constexpr int kWidth = 100;
  static constexpr int kHeight = 50;
  BareGlRenderer r;
};

TEST_F(GlRendererTest, BareRendererIsKindOneAndSoftware) {
  EXPECT_EQ(r.GetKind(), kRendererKindGl);
  EXPECT_TRUE(r.IsCurrent());
  EXPECT_FALSE(r.IsHardwareAccelerated()) << "llvmpipe is a software rasteriser";
  EXPECT_GE(r.glVersion(), 1.3f);
  // Checks that these bits are present and lets others be set as well, since a driver may offer
  // more.
  const unsigned all = kCapsSeparateSpecular | kCapsEdgeClamp | kCapsMultitexture | kCapsCubeMap |
                       kCaps3dTexture | kCapsBgra;
  EXPECT_EQ(r.caps() & all, all);
  EXPECT_FALSE(r.accumBufferUsable()) << "EGL configurations have no accumulation buffer";
  // OpenGL guarantees at least eight lights.
  EXPECT_GE(r.GetMaxLights(), 8);
}

// One on/off switch of the renderer, given as member function pointers so that a single loop can
// test them all.
struct SwitchCase {
  const char* name;
  void (GlRenderer::*enable)();
  void (GlRenderer::*disable)();
  bool (GlRenderer::*query)();
  GLenum capability;  // 0: not a glIsEnabled capability
};

TEST_F(GlRendererTest, RepeatedSwitchesMakeNoOpenGlCall) {
  const SwitchCase cases[] = {
      {"lighting", &GlRenderer::EnableLighting, &GlRenderer::DisableLighting, &GlRenderer::IsLightingEnabled, GL_LIGHTING},
      {"smooth shading", &GlRenderer::EnableSmoothShading, &GlRenderer::DisableSmoothShading, &GlRenderer::IsSmoothShading, 0},
      {"blending", &GlRenderer::EnableBlending, &GlRenderer::DisableBlending, &GlRenderer::IsBlendingEnabled, GL_BLEND},
      {"culling", &GlRenderer::EnableBackFaceCulling, &GlRenderer::DisableBackFaceCulling, &GlRenderer::IsBackFaceCullingEnabled, GL_CULL_FACE},
      {"colour material", &GlRenderer::EnableColorMaterial, &GlRenderer::DisableColorMaterial, &GlRenderer::IsColorMaterialEnabled, GL_COLOR_MATERIAL},
      {"colour write", &GlRenderer::EnableColorWrite, &GlRenderer::DisableColorWrite, &GlRenderer::IsColorWriteEnabled, 0},
      {"depth write", &GlRenderer::EnableDepthWrite, &GlRenderer::DisableDepthWrite, &GlRenderer::IsDepthWriteEnabled, 0},
      {"depth test", &GlRenderer::EnableDepthTest, &GlRenderer::DisableDepthTest, &GlRenderer::IsDepthTestEnabled, GL_DEPTH_TEST},
      {"scissor test", &GlRenderer::EnableScissorTest, &GlRenderer::DisableScissorTest, &GlRenderer::IsScissorTestEnabled, GL_SCISSOR_TEST},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from the state reported by the renderer keeps the loop independent of the defaults.
    // The first pass flips the switch and the second flips it back, so both directions are tested
    // and each switch ends as it began.
    const bool initial = (r.*c.query)();
    for (const bool on : {!initial, initial}) {
      auto set = [&] { on ? (r.*c.enable)() : (r.*c.disable)(); };
      // The same lambda runs twice on purpose: the first run changes the state, the second finds
      // it already set.
      EXPECT_GT(callsOf(set), 0u) << "a change reaches OpenGL";
      EXPECT_EQ(callsOf(set), 0u) << "a repeat does not";
      EXPECT_EQ((r.*c.query)(), on);
      if (c.capability != 0) {
        EXPECT_EQ(glIsEnabled(c.capability) == GL_TRUE, on);
      }
    }
  }
  EXPECT_EQ(callsOf([&] { r.EnableLineSmoothing(true); }), 2u) << "the hint and the switch";
  EXPECT_EQ(callsOf([&] { r.EnableLineSmoothing(false); }), 0u);
  // The first call accounts for both OpenGL calls and the repeat adds none.
  EXPECT_EQ(callsOf([&] { r.EnablePointSmoothing(true); r.EnablePointSmoothing(true); }), 2u);
  EXPECT_EQ(callsOf([&] { r.EnableTwoSidedLighting(); r.EnableTwoSidedLighting(); }), 1u);
  // A width and a size of 1 are already in effect after InitGLState, so nothing is sent.
  EXPECT_EQ(callsOf([&] { r.SetLineWidth(1.0f); r.SetPointSize(1.0f); }), 0u);
  EXPECT_EQ(callsOf([&] { r.SetLineWidth(3.0f); r.SetLineWidth(3.0f); }), 1u);
  GLfloat width = 0.0f;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_FLOAT_EQ(width, 3.0f);
}

// The alpha mask follows blending and the colour masks follow the colour write switch, yet OpenGL
// sets all four in one call. Each switch therefore has to keep the other's setting: turning
// blending off while colour write is off gives back alpha but leaves red masked.
TEST_F(GlRendererTest, BlendingNeverWritesDestinationAlpha) {
  GLboolean mask[4];
  r.EnableBlending();
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[3], GL_FALSE);
  r.DisableColorWrite();
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0], GL_FALSE);
  EXPECT_EQ(mask[3], GL_FALSE);
  r.DisableBlending();
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0], GL_FALSE);
  EXPECT_EQ(mask[3], GL_TRUE);
}

// Reads one material colour back from OpenGL. The face must be GL_FRONT or GL_BACK, because OpenGL
// does not accept GL_FRONT_AND_BACK in this query.
void expectColor(GLenum face, GLenum parameter, const RgbaColor& c) {
  GLfloat v[4];
  glGetMaterialfv(face, parameter, v);
  EXPECT_FLOAT_EQ(v[0], c.r);
  EXPECT_FLOAT_EQ(v[1], c.g);
  EXPECT_FLOAT_EQ(v[2], c.b);
  EXPECT_FLOAT_EQ(v[3], c.a);
}

TEST_F(GlRendererTest, MaterialCacheSendsOnlyChanges) {
  r.DisableColorMaterial();
  const RgbaColor grey(0.5f, 0.5f, 0.5f, 1.0f);
  const RgbaColor red(1.0f, 0.0f, 0.0f, 1.0f);
  const RgbaColor dark(0.1f, 0.1f, 0.1f, 1.0f);
  const RgbaColor glow(0.0f, 0.25f, 0.0f, 1.0f);
  // Stale cache: all five, with equal ambient and diffuse as one call.
  EXPECT_EQ(callsOf([&] { r.SetMaterial(grey, grey, dark, glow, 0.5f); }), 4u);
  expectColor(GL_FRONT, GL_AMBIENT, grey);
  expectColor(GL_BACK, GL_DIFFUSE, grey);
  expectColor(GL_FRONT, GL_SPECULAR, dark);
  expectColor(GL_FRONT, GL_EMISSION, glow);
  GLfloat shininess = 0.0f;
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  // The renderer takes shininess from 0 to 1 and scales it to OpenGL's range of 0 to 128, so 0.5
  // becomes 64.
  EXPECT_FLOAT_EQ(shininess, 64.0f);
  EXPECT_EQ(callsOf([&] { r.SetMaterial(grey, grey, dark, glow, 0.5f); }), 0u);
  EXPECT_EQ(callsOf([&] { r.SetMaterial(grey, red, dark, glow, 0.5f); }), 1u) << "only the diffuse";
  expectColor(GL_FRONT, GL_DIFFUSE, red);
  // Ambient goes from grey to red and diffuse from red to grey. The two now differ, so they cannot
  // share a call.
  EXPECT_EQ(callsOf([&] { r.SetMaterial(red, grey, dark, glow, 0.5f); }), 2u) << "ambient and diffuse apart";
  // Colour material changed OpenGL's material behind the cache.
  r.EnableColorMaterial();
  r.DisableColorMaterial();
  // The values equal the last ones set, but the cache is stale after the switch and everything is
  // sent again. Ambient and diffuse differ here, which makes five calls instead of four.
  EXPECT_EQ(callsOf([&] { r.SetMaterial(red, grey, dark, glow, 0.5f); }), 5u);
}

// While colour material is on, OpenGL copies the current colour into ambient and diffuse. SetColor
// has to record the same change in the cache, or a later SetMaterial would skip a call that is
// needed or send one that is not.
TEST_F(GlRendererTest, ColourMaterialKeepsTheCacheEqualToTheColour) {
  const RgbaColor grey(0.5f, 0.5f, 0.5f, 1.0f);
  const RgbaColor pink(1.0f, 0.5f, 0.5f, 1.0f);
  r.DisableColorMaterial();
  r.SetMaterial(grey, grey, grey, grey, 0.0f);  // the cache is fresh now
  r.EnableColorMaterial();
  r.SetColor(2.0f, 0.5f, 0.5f, 1.0f);  // cached as ambient and diffuse, clamped
  // The red value 2.0 was clamped to 1.0, so the cache already holds pink. Specular, emission and
  // shininess are not resent either: switching colour material on does not make the cache stale.
  EXPECT_EQ(callsOf([&] { r.SetMaterial(pink, pink, grey, grey, 0.0f); }), 0u);
  EXPECT_EQ(callsOf([&] { r.SetMaterial(grey, grey, grey, grey, 0.0f); }), 1u);
  r.SetColor(RgbaColor(0.0f, 1.0f, 0.0f, 1.0f));
  // The green colour replaced the cached grey, so the same grey material as before costs one call
  // again.
  EXPECT_EQ(callsOf([&] { r.SetMaterial(grey, grey, grey, grey, 0.0f); }), 1u);
}

TEST_F(GlRendererTest, LightRecordReachesOpenGl) {
  struct Row {
    const char* name;
    LightRecord light;
    float position[4];
    float cutoff;
    float exponent;
    float attenuation[3];
  };
  // OpenGL expects the direction towards the light with w = 0, so the record's direction is
  // negated: (0, -1, 0.5) becomes (0, 1, -0.5, 0).
  LightRecord directional;
  directional.directional = true;
  directional.direction = Vector3(0.0f, -1.0f, 0.5f);
  directional.constantAttenuation = 3.0f;  // ignored: not attenuated
  directional.diffuse = RgbaColor(1.0f, 0.5f, 0.25f, 1.0f);
  LightRecord spot;
  spot.spot = true;
  spot.position = Vector3(1.0f, 2.0f, 3.0f);
  spot.direction = Vector3(0.0f, 0.0f, -1.0f);
  // The cone angle is the full opening in radians, while OpenGL wants half of it in degrees: 1.0
  // gives about 28.65. The exponent is scaled by 128, so 0.5 gives 64.
  spot.coneAngle = 1.0f;
  spot.exponent = 0.5f;
  spot.constantAttenuation = 0.5f;
  spot.linearAttenuation = 0.25f;
  spot.quadraticAttenuation = 0.125f;
  LightRecord point;
  // A light that is not a spot gets a cutoff of 180 degrees, which in OpenGL means that it shines
  // in all directions.
  point.positional = true;
  point.position = Vector3(-1.0f, 0.0f, 4.0f);
  point.linearAttenuation = 2.0f;
  const Row rows[] = {
      {"directional", directional, {0.0f, 1.0f, -0.5f, 0.0f}, 180.0f, 0.0f, {1.0f, 0.0f, 0.0f}},
      {"spot", spot, {1.0f, 2.0f, 3.0f, 1.0f}, float(0.5 * 57.29577951308232), 64.0f, {0.5f, 0.25f, 0.125f}},
      {"positional", point, {-1.0f, 0.0f, 4.0f, 1.0f}, 180.0f, 0.0f, {1.0f, 2.0f, 0.0f}},
  };
  for (int i = 0; i < 3; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    r.SetLight(i, row.light);
    const GLenum id = GL_LIGHT0 + GLenum(i);
    GLfloat v[4];
    // OpenGL transforms a light position by the model-view matrix in force when it is set and
    // returns the result. The values match the record only because that matrix is still the
    // identity.
    glGetLightfv(id, GL_POSITION, v);  // through the identity model-view
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[k], row.position[k]);
    glGetLightfv(id, GL_SPOT_CUTOFF, v);
    EXPECT_FLOAT_EQ(v[0], row.cutoff);
    glGetLightfv(id, GL_SPOT_EXPONENT, v);
    EXPECT_FLOAT_EQ(v[0], row.exponent);
    const GLenum attenuation[3] = {GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION};
    for (int k = 0; k < 3; ++k) {
      glGetLightfv(id, attenuation[k], v);
      EXPECT_FLOAT_EQ(v[0], row.attenuation[k]);
    }
    glGetLightfv(id, GL_DIFFUSE, v);
    EXPECT_FLOAT_EQ(v[0], row.light.diffuse.r);
    EXPECT_FLOAT_EQ(v[1], row.light.diffuse.g);
  }
  r.EnableLight(1);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
  r.DisableLight(1);
  EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
}

::testing::AssertionResult mirrorsOpenGl(GlRenderer& r) {
  // The renderer's matrix mode is itself the OpenGL query for the top of the selected stack. Only
  // that stack is compared; the other two are not looked at until they are selected.
  GLfloat actual[16];
  glGetFloatv(static_cast<GLenum>(r.matrixMode()), actual);
  const Matrix4& mirror = r.currentMatrix();
  // The tolerance grows with the largest element, because rounding errors do too: with a largest
  // element of 50 it is 0.005. Starting at 1 keeps it from shrinking to nothing for small
  // matrices.
  float largest = 1.0f;
  for (float a : actual) largest = std::max(largest, std::fabs(a));
  const float tolerance = 1e-4f * largest;
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(mirror.m[i] - actual[i]) > tolerance) {
      return ::testing::AssertionFailure() << "element " << i << ": mirror " << mirror.m[i] << ", OpenGL "
                                           << actual[i];
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(GlRendererTest, MirroredMatricesEqualOpenGlAfterRandomOperations) {
  // The fixed seed repeats the same generator output on each run. The floats may still differ
  // between standard libraries and compilers, which does no harm, since the renderer is compared
  // with OpenGL and not with stored numbers.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (int step = 0; step < 600; ++step) {
    const int op = static_cast<int>(random() % 10);
    switch (op) {
      case 0: r.SelectModelviewMatrix(); break;
      case 1: r.SelectProjectionMatrix(); break;
      case 2: r.SelectTextureMatrix(); break;
      case 3: r.PushMatrix(); break;  // refused when full: still equal
      case 4: r.PopMatrix(); break;
      case 5: r.LoadIdentity(); break;
      case 6: r.Translate(value(random), value(random), value(random)); break;
      case 7: r.Rotate(value(random) * 90.0f, value(random), value(random), value(random)); break;
      case 8: r.Scale(Vector3(value(random), value(random), value(random))); break;
      default: {
        Matrix4 m;
        for (float& e : m.m) e = value(random);
        r.MultiplyMatrix(m);
        r.LoadIdentity();  // keep the values in range for the comparison
        r.Translate(value(random), 0.0f, 1.0f);
      }
    }
    // Checking after each step and stopping at the first mismatch names the operation that caused
    // it, before later ones blur the picture.
    ASSERT_TRUE(mirrorsOpenGl(r)) << "after step " << step << " (operation " << op << ")";
  }
}

TEST_F(GlRendererTest, RotateAboutNoAxisChangesNothing) {
  // Starts from a matrix that is not the identity, so that a rotation which wrongly reset it would
  // be noticed. A zero axis has no length to divide by when it is normalised.
  r.Translate(1.0f, 2.0f, 3.0f);
  const Matrix4 before = r.currentMatrix();
  r.Rotate(45.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.currentMatrix().m[i], before.m[i]);
  EXPECT_TRUE(mirrorsOpenGl(r));
}

// Fills each stack to its limit and empties it again. The capacity counts the bottom entry, so a
// stack of 8 accepts 7 pushes and matrixDepth then reports 7.
TEST_F(GlRendererTest, MatrixStacksRefuseOverflowAndUnderflow) {
  struct Row {
    void (GlRenderer::*select)();
    int query;
    int entries;
  };
  const Row rows[] = {{&GlRenderer::SelectModelviewMatrix, kModelviewMatrixQuery, 8},
                      {&GlRenderer::SelectProjectionMatrix, kProjectionMatrixQuery, 5},
                      {&GlRenderer::SelectTextureMatrix, kTextureMatrixQuery, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entries);
    (r.*row.select)();
    EXPECT_EQ(r.PopMatrix(), kFailed) << "nothing below the bottom";
    EXPECT_EQ(r.matrixDepth(row.query), 0);
    for (int i = 1; i < row.entries; ++i) {
      // Gives each level a different matrix, so that a pop which restored the wrong level would
      // show.
      r.Translate(float(i), 0.0f, 0.0f);
      ASSERT_EQ(r.PushMatrix(), kOk);
    }
    EXPECT_EQ(r.matrixDepth(row.query), row.entries - 1);
    // Kept as a copy, so the refused push below cannot alter what it is compared with.
    const Matrix4 top = r.currentMatrix();
    EXPECT_EQ(r.PushMatrix(), kFailed) << "the stack is full";
    EXPECT_EQ(r.matrixDepth(row.query), row.entries - 1);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.currentMatrix().m[i], top.m[i]);
    for (int i = 1; i < row.entries; ++i) ASSERT_EQ(r.PopMatrix(), kOk);
    EXPECT_EQ(r.PopMatrix(), kFailed);
    EXPECT_TRUE(mirrorsOpenGl(r));
  }
  // Three refusals for each of the three stacks: the first pop, the push on the full stack and the
  // last pop.
  EXPECT_EQ(r.refusedMatrixOperations(), 9);
}

// Each SetUpdateRect makes the old current rectangle the previous one, and GetUpdateRect returns
// the union of both. The input is left, right, bottom, top in inclusive bottom-up pixels; the
// result is top-down with exclusive right and bottom edges. On a height of 50, rows 0 to 9 become
// top 40 and bottom 50.
TEST_F(GlRendererTest, UpdateRectangles) {
  PixelRect rect;
  r.SetUpdateRect(10, 19, 0, 9);
  r.GetUpdateRect(&rect);  // the union with the whole target before it
  EXPECT_EQ(rect.left, 0);
  r.SetUpdateRect(10, 19, 0, 9);
  r.GetUpdateRect(&rect);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right, 20);
  EXPECT_EQ(rect.bottom, 50);
  r.SetUpdateRect(120, 130, 0, 9);  // off the target: the union is the previous rectangle
  r.GetUpdateRect(&rect);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right, 20);
  EXPECT_EQ(rect.bottom, 50);
  // Columns -5 to 3 become 0 to 4, and rows 45 to 80 are cut at 49, which gives top 0 and bottom
  // 5.
  r.SetUpdateRect(-5, 3, 45, 80);  // clipped to the target, united with the empty one
  r.GetUpdateRect(&rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 4);
  EXPECT_EQ(rect.bottom, 5);
  // The union is the smallest rectangle around both, so it also covers the columns between them
  // that neither one touched.
  r.SetUpdateRect(90, 99, 40, 49);
  r.GetUpdateRect(&rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 100);
  EXPECT_EQ(rect.bottom, 10);
  r.ResetUpdateRect();
  r.GetUpdateRect(&rect);
  EXPECT_EQ(rect.right, kWidth);
  EXPECT_EQ(rect.bottom, kHeight);
}

// Asks OpenGL for the size of one mipmap level. It binds the texture directly and leaves it bound,
// without going through the renderer.
GLint textureLevelSize(int name, GLenum which, int level = 0) {
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
  GLint v = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, which, &v);
  return v;
}

// Sizes that are not powers of two are rounded up, so 300 x 200 becomes 512 x 256. A limit caps
// the result: 2000 would need 2048 but stops at 1024. With mipmaps GLU rounds to the nearest power
// instead, which takes 300 down to 256.
TEST_F(GlRendererTest, TexturesGrowToPowersOfTwo) {
  struct Row {
    int width, height, format, bytes, limit;
    bool mipmaps;
    int expectedWidth, expectedHeight;
  };
  const Row rows[] = {
      {300, 200, kPixelFormatRgb, 3, 0, false, 512, 256},
      {2000, 10, kPixelFormatRgb, 3, 1024, false, 1024, 16},
      {64, 32, kPixelFormatRgba, 4, 0, false, 64, 32},
      {3, 3, kPixelFormatLuminance, 1, 0, false, 4, 4},
      {5, 7, kPixelFormatLuminanceAlpha, 2, 0, false, 8, 8},
      {300, 200, kPixelFormatRgb, 3, 0, true, 256, 256},  // GLU picks its own powers
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    // Holds exactly width x height x bytes, so the rows are passed without padding, even where a
    // row of 3 or 10 bytes is not a multiple of four.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(row.width) * row.height * row.bytes, 128);
    r.setTextureSizeLimit(row.limit);
    const int name = r.CreateTexture(row.width, row.height, pixels.data(), row.format, row.bytes, row.mipmaps);
    ASSERT_GT(name, 0);
    EXPECT_EQ(textureLevelSize(name, GL_TEXTURE_WIDTH), row.expectedWidth);
    EXPECT_EQ(textureLevelSize(name, GL_TEXTURE_HEIGHT), row.expectedHeight);
    // A second level exists only if the mipmap chain was really built.
    if (row.mipmaps) {
      EXPECT_GT(textureLevelSize(name, GL_TEXTURE_WIDTH, 1), 0);
    }
    r.DeleteTexture(name);
  }
  r.setTextureSizeLimit(0);
}

TEST_F(GlRendererTest, TextureFailuresGiveMinusOne) {
  const unsigned char pixels[16] = {};
  // Red is a known source format but has no internal format to store a texture in, so the code
  // alone does not make the call valid.
  EXPECT_EQ(r.CreateTexture(2, 2, pixels, kPixelFormatRed, 1, false), -1) << "no internal format";
  EXPECT_EQ(r.CreateTexture(0, 2, pixels, kPixelFormatRgb, 3, false), -1);
  EXPECT_EQ(r.CreateTexture(2, 2, nullptr, kPixelFormatRgb, 3, false), -1);
}

TEST_F(GlRendererTest, GreyBytesAndOneBitRastersUploadAsLuminance) {
  // A grey image that needs rescaling is read as bytes.
  std::vector<unsigned char> grey(3 * 3, 200);
  const int greyName = r.CreateTexture(3, 3, grey.data(), kPixelFormatLuminance, 1, false);
  ASSERT_GT(greyName, 0);
  std::vector<unsigned char> texels(16, 0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(greyName));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  for (unsigned char t : texels) EXPECT_EQ(t, 200);
  // A one-bit raster at an accepted power-of-two size is widened, not read as bytes.
  std::vector<unsigned char> bits(4 * 32, 0);
  // Each row of 32 pixels takes 4 bytes, and the highest bit of a byte is its leftmost pixel, so
  // 0x80 sets column 0 only.
  for (int row = 0; row < 32; ++row) bits[static_cast<std::size_t>(row) * 4] = 0x80;  // column 0 set
  const int textName = r.CreateTexture(32, 32, bits.data(), kPixelFormatBitmap, 1, false);
  ASSERT_GT(textName, 0);
  // The filler 7 is neither 0 nor 255, so texels that were never written would fail the checks.
  std::vector<unsigned char> wide(32 * 32, 7);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textName));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, wide.data());
  EXPECT_EQ(wide[0], 255);
  EXPECT_EQ(wide[1], 0);
  EXPECT_EQ(wide[31 * 32], 255);
  EXPECT_EQ(wide[31 * 32 + 31], 0);
  r.DeleteTexture(greyName);
  r.DeleteTexture(textName);
}

TEST_F(GlRendererTest, BindCountAndParameters) {
  const unsigned char pixels[4 * 4 * 3] = {};
  const int name = r.CreateTexture(4, 4, pixels, kPixelFormatRgb, 3, false);
  EXPECT_FALSE(r.IsTextureBound());
  // Binding also switches texturing on, and unbinding switches it off. Creating a texture does not
  // count as binding it.
  r.BindTexture(name);
  EXPECT_TRUE(r.IsTextureBound());
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  // OpenGL applies wrap and filter settings to the texture bound at that moment, so these calls
  // have to stand between the bind and the unbind.
  r.SetTextureWrap(true, false);
  GLint wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  r.SetLinearFiltering(true);
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
  r.UnbindTexture(0);
  EXPECT_FALSE(r.IsTextureBound());
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  const unsigned char bgr[2 * 2 * 3] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
  const int bgrName = r.CreateBgrTexture(2, 2, bgr);
  unsigned char rgb[12] = {};
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bgrName));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[2], 255) << "blue first in BGR order";
  r.DeleteTexture(name);
  r.DeleteTexture(bgrName);
}

TEST_F(GlRendererTest, PixelBlockOffTheLeftEdgeIsMovedBack) {
  // 40 x 10: the left 20 columns red, the right 20 green.
  std::vector<unsigned char> block(40 * 10 * 3, 0);
  // The last term picks the channel: offset 0 is red for columns 0 to 19, offset 1 is green for
  // the rest.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 40; ++x) block[(static_cast<std::size_t>(y) * 40 + x) * 3 + (x < 20 ? 0 : 1)] = 255;
  }
  r.SetClearColor(0.0f, 0.0f, 0.0f);
  r.Clear(nullptr, false);
  r.Translate(0.3f, 0.0f, 0.0f);  // the placement uses identity matrices and restores these
  const Matrix4 before = r.currentMatrix();
  // At x = -1.4 the block starts 20 pixels (100 x 0.4 x 0.5) left of the target.
  ASSERT_TRUE(r.DrawPixels(40, 10, block.data(), kPixelFormatRgb, Vector3(-1.4f, 0.0f, 0.0f)));
  EXPECT_EQ(r.matrixMode(), kModelviewMatrixQuery);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.currentMatrix().m[i], before.m[i]);
  EXPECT_TRUE(mirrorsOpenGl(r));
  const test::Image image = test::readImage(kWidth, kHeight);
  EXPECT_TRUE(test::regionIs(image, 0, 25, 20, 35, 0, 255, 0)) << "the visible part is the right half";
  EXPECT_TRUE(test::regionIs(image, 20, 25, 100, 35, 0, 0, 0));
  // At x = 1.2 the block starts right of the target, where none of it can be seen.
  EXPECT_FALSE(r.DrawPixels(40, 10, block.data(), kPixelFormatRgb, Vector3(1.2f, 0.0f, 0.0f)));
  // The start is 50 pixels left of the target, more than the 40 the block is wide.
  EXPECT_FALSE(r.DrawPixels(40, 10, block.data(), kPixelFormatRgb, Vector3(-2.0f, 0.0f, 0.0f)))
      << "shifted by its whole width";
  // NaN fails every ordered comparison, and converting -1e30 to an integer would be undefined, so
  // both must be refused before a pixel offset is computed.
  EXPECT_FALSE(r.DrawPixels(40, 10, block.data(), kPixelFormatRgb, Vector3(NAN, 0.0f, 0.0f)));
  EXPECT_FALSE(r.DrawPixels(40, 10, block.data(), kPixelFormatRgb, Vector3(-1e30f, 0.0f, 0.0f)));
}

TEST_F(GlRendererTest, BitmapAtNormalisedPosition) {
  // 8 x 2 one-bit raster, all set, rows padded to 4 bytes.
  const unsigned char bits[8] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
  r.SetClearColor(0.0f, 0.0f, 0.0f);
  r.Clear(nullptr, false);
  // OpenGL takes the colour of a bitmap from the current colour when the raster position is set,
  // so the colour has to come before DrawBitmap.
  r.SetColor(1.0f, 1.0f, 0.0f, 1.0f);
  // Position (-1, -1) is the lower left corner, so the raster covers columns 0 to 7 of rows 0 and
  // 1.
  ASSERT_TRUE(r.DrawBitmap(8, 2, 0.0f, 0.0f, bits, Vector3(-1.0f, -1.0f, 0.0f)));
  const test::Image image = test::readImage(kWidth, kHeight);
  EXPECT_TRUE(test::regionIs(image, 0, 0, 8, 2, 255, 255, 0));
  EXPECT_TRUE(test::regionIs(image, 8, 0, 20, 4, 0, 0, 0));
}

TEST_F(GlRendererTest, FallbackAccumulationAveragesFourFrames) {
  const float frames[4][3] = {{0.0f, 0.2f, 1.0f}, {0.4f, 0.2f, 0.0f}, {0.8f, 0.6f, 0.0f}, {0.4f, 1.0f, 0.2f}};
  // A return without a loaded image must neither draw nor create the images.
  r.AccumReturn(1.0f);  // nothing loaded yet: nothing happens
  EXPECT_FALSE(r.hasAccumImages());
  for (int i = 0; i < 4; ++i) {
    r.SetClearColor(frames[i][0], frames[i][1], frames[i][2]);
    r.Clear(nullptr, false);
    // The first frame replaces the stored image and the others add to it. Four weights of 0.25 sum
    // to 1, which makes the result a mean.
    i == 0 ? r.AccumLoad(0.25f) : r.AccumAdd(0.25f);
  }
  // Clears the last frame away, so the pixels read below can only come from the accumulated image.
  r.SetClearColor(0.0f, 0.0f, 0.0f);
  r.Clear(nullptr, false);
  r.AccumReturn(1.0f);
  const test::Image image = test::readImage(kWidth, kHeight);
  // Red is (0 + 0.4 + 0.8 + 0.4) / 4 = 0.4, or 102. Green is 0.5, or 127.5, and blue 0.3, or 76.5,
  // so a tolerance of 1 covers either way of rounding.
  EXPECT_TRUE(test::regionIs(image, 0, 0, kWidth, kHeight, 102, 128, 77, 1)) << "the mean of the four";
  r.FreeAccumBuffers();
  EXPECT_FALSE(r.hasAccumImages());
}

TEST_F(GlRendererTest, DisplayListsAndArraysDraw) {
  const float quad[4][3] = {{-1.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}};
  const unsigned int list = r.CreateDisplayList();
  ASSERT_NE(list, 0u);
  r.BeginDisplayList(list, false);
  r.SetColor(0.0f, 0.0f, 1.0f, 1.0f);
  r.SetVertexArray(&quad[0][0], 0);
  // The count is in quads, not vertices. OpenGL reads the array while the list is being recorded,
  // so the list keeps the vertices themselves and not the pointer.
  r.DrawQuads(1);
  r.EndDisplayList();
  r.SetClearColor(0.0f, 0.0f, 0.0f);
  // Clearing after the recording ensures that the blue read below was drawn by CallDisplayList.
  r.Clear(nullptr, false);
  r.CallDisplayList(list);
  const std::uint32_t indices[3] = {0, 1, 2};
  const float tri[3][3] = {{0.2f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
  // The recorded colour stays current after the list has run, so green has to be set after the
  // call.
  r.SetColor(0.0f, 1.0f, 0.0f, 1.0f);
  r.SetVertexArray(&tri[0][0], 0);
  r.DrawIndexedTriangles(1, indices);
  const test::Image image = test::readImage(kWidth, kHeight);
  // The quad spans x from -1 to 0, which is columns 0 to 49. The triangle has its corners at (60,
  // 0), (100, 0) and (100, 50), so the last region lies between the two shapes and stays black.
  // The regions keep clear of the edges, where coverage depends on rasterisation.
  EXPECT_TRUE(test::regionIs(image, 2, 2, 48, 48, 0, 0, 255));
  EXPECT_TRUE(test::regionIs(image, 95, 2, 99, 5, 0, 255, 0));
  EXPECT_TRUE(test::regionIs(image, 52, 40, 60, 48, 0, 0, 0));
  r.DeleteDisplayList(list);
}

}  // namespace
}  // namespace kestrane
