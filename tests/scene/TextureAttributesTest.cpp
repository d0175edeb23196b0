/*
 * Tests the texture settings block and the shading ramp of a material, first as plain values, then
 * as renderer calls and, where a context exists, as real OpenGL state. Setters clamp, count
 * changes and mark the cached transform stale; Apply turns the block into texture matrix calls and
 * Reset undoes them. The record tests read the block in the layouts of several stream versions. A
 * ramp goes from a material change to UpdateShadingRamp, which fills its texels, and then to
 * BindShadingRamp, which creates or refreshes the texture.
 */
#include "scene/TextureAttributes.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "render/FrameLight.h"
#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "scene/Material.h"
#include "scene/ShadingRamp.h"
#include "tests/render/GlTestSupport.h"
#include "tests/scene/MaterialRecordBuilder.h"
#include "tests/scene/MeshTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// --- the block -------------------------------------------------------------------------------------

TEST(TextureAttributesTest, NewBlockHasThePartsDefaults) {
  TextureAttributes t;
  EXPECT_TRUE(t.enabled());
  EXPECT_EQ(t.mode(), 0);
  EXPECT_TRUE(t.repeatS());
  EXPECT_TRUE(t.repeatT());
  EXPECT_TRUE(t.linearFiltering());
  EXPECT_FALSE(t.environment());
  EXPECT_TRUE(t.mipmapping());
  EXPECT_TRUE(t.offset().Equals(Vector2(0.0f, 0.0f)));
  EXPECT_FLOAT_EQ(t.rotation(), 0.0f);
  EXPECT_TRUE(t.scale().Equals(Vector2(1.0f, 1.0f)));
  // A new block has no computed transform yet, so it starts stale and the first use has to work it
  // out.
  EXPECT_TRUE(t.transformStale());
  EXPECT_EQ(t.changeCounter(), 0);
}

TEST(TextureAttributesTest, PropertyTypesAndForeignIds) {
  // The ten ids from 20001500 to 20001509 belong to the block. The rows also try the neighbours on
  // both sides and an id from elsewhere, which must have no type and not be writable.
  const struct {
    PropertyId id;
    ValueType type;
  } rows[] = {{20001500, ValueType::kBool},    {20001501, ValueType::kInt},   {20001502, ValueType::kBool},
              {20001503, ValueType::kBool},    {20001504, ValueType::kBool},  {20001505, ValueType::kVector2},
              {20001506, ValueType::kFloat},   {20001507, ValueType::kVector2}, {20001508, ValueType::kBool},
              {20001509, ValueType::kBool},    {20001499, ValueType::kNone},  {20001510, ValueType::kNone},
              {20001007, ValueType::kNone}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(TextureAttributes::PropertyType(row.id), row.type);
    EXPECT_EQ(TextureAttributes::IsPropertyWritable(row.id), row.type != ValueType::kNone);
  }
  TextureAttributes t;
  bool b = false;
  float f = 0.0f;
  std::int32_t i = 0;
  Vector2 v;
  // A foreign id, or the right id asked for with the wrong type, answers kNothingDone rather than
  // an error.
  EXPECT_EQ(t.GetBool(20001007, &b), kNothingDone);
  EXPECT_EQ(t.SetFloat(20001007, 1.0f), kNothingDone);
  EXPECT_EQ(t.GetInt(20001500, &i), kNothingDone) << "the enabled switch is a bool";
  EXPECT_EQ(t.GetFloat(20001506, &f), kOk);
  EXPECT_EQ(t.GetVector2(20001505, &v), kOk);
}

TEST(TextureAttributesTest, SettersClampAndCountOnlyChanges) {
  TextureAttributes t;
  // The scale keeps a magnitude of at least 0.01 together with its sign, since the matrix divides
  // by it: 0 becomes 0.01 and -0.001 becomes -0.01.
  EXPECT_EQ(t.SetVector2(kPropertyTextureScale, Vector2(0.0f, -0.001f)), kOk);
  EXPECT_TRUE(t.scale().Equals(Vector2(0.01f, -0.01f)));
  EXPECT_EQ(t.changeCounter(), 1);
  // The comparison comes after clamping: -0.005 also ends at -0.01, so nothing changed and the
  // counter stays.
  EXPECT_EQ(t.SetVector2(kPropertyTextureScale, Vector2(0.0f, -0.005f)), kOk);
  EXPECT_EQ(t.changeCounter(), 1) << "the same value after clamping";
  t.SetVector2(kPropertyTextureScale, Vector2(std::numeric_limits<float>::quiet_NaN(), 3.0f));
  EXPECT_TRUE(t.scale().Equals(Vector2(0.01f, 3.0f))) << "NaN counts as 0";
  EXPECT_EQ(t.SetInt(kPropertyTextureMode, 9), kOk);
  EXPECT_EQ(t.mode(), 2);
  EXPECT_EQ(t.SetInt(kPropertyTextureMode, -9), kOk);
  EXPECT_EQ(t.mode(), 0);
  const int before = t.changeCounter();
  t.SetBool(kPropertyTextureEnvironment, true);
  t.SetBool(kPropertyTextureEnvironment, true);
  EXPECT_EQ(t.changeCounter(), before + 1);
  EXPECT_TRUE(t.environment());
  TextureAttributes fresh;
  // The call is made for its side effect: it refreshes the cached transform even when no output is
  // wanted.
  fresh.TransformHitUv(Vector2(), nullptr, nullptr, nullptr);
  EXPECT_FALSE(fresh.transformStale());
  fresh.SetFloat(kPropertyTextureRotation, 1.0f);
  EXPECT_TRUE(fresh.transformStale()) << "the transform setters flag it";
}

TEST(TextureAttributesTest, CopyTakesEveryFieldAndBumps) {
  TextureAttributes a;
  a.SetBool(kPropertyTextureRepeatT, false);
  a.SetInt(kPropertyTextureMode, 1);
  a.SetVector2(kPropertyTextureOffset, Vector2(0.5f, 0.25f));
  a.SetFloat(kPropertyTextureRotation, 0.3f);
  TextureAttributes b;
  // Clears the stale flag first, so that finding it set later proves CopyFrom raised it.
  b.TransformHitUv(Vector2(), nullptr, nullptr, nullptr);
  b.CopyFrom(a);
  EXPECT_FALSE(b.repeatT());
  EXPECT_EQ(b.mode(), 1);
  EXPECT_TRUE(b.offset().Equals(Vector2(0.5f, 0.25f)));
  EXPECT_FLOAT_EQ(b.rotation(), 0.3f);
  EXPECT_TRUE(b.transformStale());
  // The counter is not copied. The source stands at 4 after its four changes, while the target
  // goes from 0 to 1 for the copy as a whole.
  EXPECT_EQ(b.changeCounter(), 1);
}

TEST(TextureAttributesTest, ApplySetsTheStateAndTheTextureMatrix) {
  TextureAttributes t;
  t.SetInt(kPropertyTextureMode, 2);
  t.SetBool(kPropertyTextureRepeatS, false);
  t.SetBool(kPropertyTextureLinearFiltering, false);
  t.SetVector2(kPropertyTextureOffset, Vector2(0.5f, 0.25f));
  t.SetFloat(kPropertyTextureRotation, kPi / 2.0f);
  t.SetVector2(kPropertyTextureScale, Vector2(2.0f, 4.0f));
  RecordingRenderer renderer;
  t.Apply(renderer, 1);
  // The order matters: translate, rotate, scale means a coordinate is scaled first and moved last.
  // Ending on the modelview matrix keeps later matrix calls away from the texture matrix.
  EXPECT_EQ(renderer.callNames(),
            (std::vector<std::string>{"SetTextureEnvMode", "SetTextureWrap", "SetNearestFiltering",
                                      "SelectTextureMatrix", "Translate", "Rotate", "Scale",
                                      "SelectModelviewMatrix"}));
  const auto& calls = renderer.calls();
  EXPECT_EQ(calls[0].arguments, (std::vector<double>{2}));
  EXPECT_EQ(calls[1].arguments, (std::vector<double>{0, 1}));
  // The renderer is asked for nearest filtering, the opposite of the stored linear switch, so
  // false arrives as 1.
  EXPECT_EQ(calls[2].arguments, (std::vector<double>{1}));
  // The block stores radians and the renderer takes degrees.
  EXPECT_NEAR(calls[5].arguments[0], 90.0, 1e-4);
  // The scale goes out as its reciprocal: 2 and 4 become 0.5 and 0.25, so a larger scale makes the
  // image larger on the surface.
  EXPECT_EQ(calls[6].arguments, (std::vector<double>{0.5, 0.25, 1}));
  renderer.clearCalls();
  // Apply records no LoadIdentity, so it multiplies onto the matrix it finds. Reset has to run
  // before another block is applied, or the transforms pile up.
  t.Reset(renderer);
  EXPECT_EQ(renderer.callNames(),
            (std::vector<std::string>{"SelectTextureMatrix", "LoadIdentity", "SelectModelviewMatrix"}));
}

TEST(TextureAttributesTest, HitCoordinatesGoThroughTheTransform) {
  TextureAttributes t;
  t.SetVector2(kPropertyTextureOffset, Vector2(0.5f, 0.0f));
  t.SetFloat(kPropertyTextureRotation, kPi / 2.0f);
  t.SetVector2(kPropertyTextureScale, Vector2(2.0f, 1.0f));
  const Vector2 derivatives[2] = {Vector2(1.0f, 0.0f), Vector2(0.0f, 1.0f)};
  Vector2 uv;
  Vector2 out[2];
  // For the point (1, 0), scaling by 1/2 gives (0.5, 0), the quarter turn gives (0, 0.5) and the
  // offset brings it to (0.5, 0.5), the same order as in Apply.
  t.TransformHitUv(Vector2(1.0f, 0.0f), derivatives, &uv, out);
  // Rows (cos a / sx, sin a / sx), (-sin a / sy, cos a / sy), (offset).
  EXPECT_NEAR(uv.x, 0.5f, 1e-6f);
  EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
  // Derivatives are directions, so they are scaled and turned but not moved: (1, 0) becomes (0,
  // 0.5) and (0, 1) becomes (-1, 0).
  EXPECT_NEAR(out[0].x, 0.0f, 1e-6f);
  EXPECT_NEAR(out[0].y, 0.5f, 1e-6f);
  EXPECT_NEAR(out[1].x, -1.0f, 1e-6f);
  EXPECT_NEAR(out[1].y, 0.0f, 1e-6f);
  EXPECT_FALSE(t.transformStale());
}

// Gives a test a current off-screen context. A skip or a failed ASSERT in SetUp keeps the test
// body from running, so the bodies can call OpenGL directly.
class TextureGlTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!offscreenGlAvailable()) GTEST_SKIP() << "no EGL context";
    ASSERT_EQ(renderer.Create(8, 8, nullptr, nullptr), kOk);
    ASSERT_EQ(renderer.MakeCurrent(), kOk);
  }
  ImageGlRenderer renderer;
};

TEST_F(TextureGlTest, ApplyWithAQuarterTurnRotatesTheTextureMatrix) {
  TextureAttributes t;
  t.SetFloat(kPropertyTextureRotation, kPi / 2.0f);
  t.SetVector2(kPropertyTextureOffset, Vector2(0.25f, 0.5f));
  t.SetVector2(kPropertyTextureScale, Vector2(2.0f, 4.0f));
  t.Apply(renderer, 0);
  GLfloat m[16];
  // Read back in column order: the first column is (0.5, 0) turned to (0, 0.5), the second is (0,
  // 0.25) turned to (-0.25, 0), and the last holds the offset.
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  // T(0.25, 0.5) R(90) S(0.5, 0.25) in column order.
  const float expected[16] = {0.0f, 0.5f, 0.0f, 0.0f, -0.25f, 0.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, 1.0f, 0.0f, 0.25f, 0.5f, 0.0f, 1.0f};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  t.Reset(renderer);
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  // Indices 0, 5, 10 and 15 are the diagonal, so this expects the identity.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

// --- the block's record ----------------------------------------------------------------------------

struct BlockRow {
  const char* name;
  Version3 version;
  TextureBlockPlan stored;
  bool linear;
  bool mipmapping;
  Vector2 scale;
  int mode;
};

// The test name must be made of letters, digits and underscores, which is why the rows are called
// V1_0_700 and not 1.0.700.
std::string blockRowName(const ::testing::TestParamInfo<BlockRow>& info) { return info.param.name; }

class TextureBlockLayoutTest : public testing::TestWithParam<BlockRow> {};

TEST_P(TextureBlockLayoutTest, ReadsTheLayoutOfItsVersion) {
  const BlockRow& row = GetParam();
  RecordBuilder b;
  appendTextureBlock(&b, row.version, row.stored);
  VersionedReader reader(b.Build(), row.version.major, row.version.minor, row.version.build);
  TextureAttributes t;
  // The rows of older layouts store true for mipmapping, so a block that still says false shows
  // that the field was not read.
  t.SetBool(kPropertyTextureMipmapping, false);  // a value older layouts keep
  ASSERT_EQ(t.Read(reader), kOk);
  // Nothing may be left over: a wrong field width would otherwise pass here and upset whatever
  // follows the block in a stream.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(t.linearFiltering(), row.linear);
  EXPECT_EQ(t.mipmapping(), row.mipmapping);
  EXPECT_NEAR(t.scale().x, row.scale.x, 1e-6f);
  EXPECT_NEAR(t.scale().y, row.scale.y, 1e-6f);
  EXPECT_EQ(t.mode(), row.mode);
  EXPECT_EQ(t.repeatS(), row.stored.repeatS);
  EXPECT_FLOAT_EQ(t.rotation(), row.stored.rotation);
  EXPECT_TRUE(t.transformStale());
}

TextureBlockPlan stored(bool linear, bool mipmapping, float sx, float sy, std::uint8_t mode) {
  TextureBlockPlan s;
  s.linear = linear;
  s.mipmapping = mipmapping;
  s.scale[0] = sx;
  s.scale[1] = sy;
  s.mode = mode;
  // Wrap and rotation differ from the defaults of a new block, so finding them afterwards proves
  // they came from the record.
  s.repeatS = false;
  s.rotation = 0.75f;
  return s;
}

// Up to 1.0.802 the stored scale is turned over: 2 and 4 read as 0.5 and 0.25, while 500 gives
// 0.002 and is raised to 0.01, where a stored 0 ends as well. Later layouts take it as it stands,
// with the same lower limit. An unknown mode of 3 in a record is ignored, unlike SetInt, which
// would clamp it to 2.
INSTANTIATE_TEST_SUITE_P(
    Versions, TextureBlockLayoutTest,
    testing::Values(
        // The reciprocal scale and linear filtering always on.
        BlockRow{"V1_0_700", {1, 0, 700}, stored(false, true, 2.0f, 4.0f, 1), true, false, {0.5f, 0.25f}, 1},
        BlockRow{"V1_0_800ZeroScale", {1, 0, 800}, stored(false, true, 0.0f, 500.0f, 0), true, false,
                 {0.01f, 0.01f}, 0},
        // Linear filtering as stored, the scale still reciprocal.
        BlockRow{"V1_0_802", {1, 0, 802}, stored(false, true, 2.0f, -4.0f, 2), false, false, {0.5f, -0.25f}, 2},
        // A plain linear-filtering byte; mipmapping keeps its value.
        BlockRow{"V3_0_10", {3, 0, 10}, stored(false, true, 2.0f, 4.0f, 1), false, false, {2.0f, 4.0f}, 1},
        BlockRow{"V3_0_14", {3, 0, 14}, stored(false, true, 2.0f, 0.001f, 1), false, true, {2.0f, 0.01f}, 1},
        // A mode the renderer does not know keeps the previous one.
        BlockRow{"V4_5_0BadMode", {4, 5, 0}, stored(true, false, 1.0f, 1.0f, 3), true, false, {1.0f, 1.0f}, 0}),
    blockRowName);

TEST(TextureBlockRecordTest, WriteReadsBackAndTruncationsFail) {
  TextureAttributes t;
  t.SetInt(kPropertyTextureMode, 1);
  t.SetBool(kPropertyTextureMipmapping, false);
  t.SetBool(kPropertyTextureEnvironment, true);
  t.SetVector2(kPropertyTextureOffset, Vector2(0.125f, 0.5f));
  t.SetFloat(kPropertyTextureRotation, -1.5f);
  t.SetVector2(kPropertyTextureScale, Vector2(3.0f, -2.0f));
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(t.Write(writer), kOk);
  // Pins the layout: a field added or widened changes this size and would break readers of the
  // same version.
  EXPECT_EQ(writer.size(), 26);
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  TextureAttributes back;
  ASSERT_EQ(back.Read(reader), kOk);
  EXPECT_EQ(back.mode(), 1);
  EXPECT_FALSE(back.mipmapping());
  EXPECT_TRUE(back.environment());
  EXPECT_TRUE(back.offset().Equals(Vector2(0.125f, 0.5f)));
  EXPECT_FLOAT_EQ(back.rotation(), -1.5f);
  EXPECT_TRUE(back.scale().Equals(Vector2(3.0f, -2.0f)));
  EXPECT_EQ(back.changeCounter(), 2) << "one for the read, one for the new mode";
  // Cuts the record at each length from 0 to 25. Every shorter form must fail, so no trailing
  // field is optional.
  for (std::size_t n = 0; n < writer.bytes().size(); ++n) {
    SCOPED_TRACE(n);
    VersionedReader cut(Bytes(writer.bytes().begin(), writer.bytes().begin() + static_cast<long>(n)), 4, 5, 0);
    TextureAttributes c;
    EXPECT_EQ(c.Read(cut), kReadFailed);
  }
}

// --- the shading ramp -------------------------------------------------------------------------------

std::vector<int> texelsOf(const ShadingRamp& ramp, int channel) {
  std::vector<int> out;
  // Texels are packed as three bytes each, so green of texel 64 is at 64 x 3 + 1 = 193.
  for (int i = 0; i < ShadingRamp::kTexels; ++i) out.push_back(ramp.pixels()[i * 3 + channel]);
  return out;
}

// One white light: ambient 0.2, diffuse and specular 1.
FrameLight whiteLight() {
  FrameLight light;
  for (int k = 0; k < 3; ++k) {
    light.ambient[k] = 0.2f;
    light.diffuse[k] = 2.0f;  // unclamped in the record, clamped by the ramp
    light.specular[k] = 1.0f;
  }
  return light;
}

TEST(ShadingRampTest, WorkedExampleBands) {
  Material m;
  // Each term of the light sum gets a colour channel of its own (ambient red, diffuse green,
  // specular blue), so each band can be checked separately.
  m.SetBool(kPropertyMaterialExplicitColors, 0, true);
  m.SetColor(kPropertyMaterialAmbient, 0, RgbaColor(0.5f, 0.0f, 0.0f));
  m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.0f, 0.5f, 0.0f));
  m.SetColor(kPropertyMaterialSpecular, 0, RgbaColor(0.0f, 0.0f, 1.0f));
  m.SetColor(kPropertyMaterialEmission, 0, RgbaColor(0.0f, 0.0f, 0.0f));
  const FrameLight light = whiteLight();
  m.UpdateShadingRamp(&light, 1);
  const ShadingRamp* ramp = m.shadingRamp();
  ASSERT_NE(ramp, nullptr);
  float low = 0.0f;
  float high = 0.0f;
  m.GetShadingRampThresholds(&low, &high);
  // Thresholds are texel positions divided by 128: 64 / 128 = 0.5 and 121 / 128 = 0.9453125, the
  // same borders as in the loop below.
  EXPECT_FLOAT_EQ(low, 0.5f);
  EXPECT_FLOAT_EQ(high, 0.9453125f);
  // dark = ambient 0.2 x 0.5 red; mid adds diffuse 1 x 0.5 green; bright adds blue.
  const std::vector<int> red = texelsOf(*ramp, 0);
  const std::vector<int> green = texelsOf(*ramp, 1);
  const std::vector<int> blue = texelsOf(*ramp, 2);
  for (int i = 0; i < 128; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(red[static_cast<std::size_t>(i)], 26);  // round(0.1 x 255)
    // Also shows the clamping of the light: a diffuse of 2 taken as it is would give 255 here
    // instead of 128.
    const int expectedGreen = i < 64 ? 0 : 128;      // round(0.5 x 255)
    EXPECT_EQ(green[static_cast<std::size_t>(i)], expectedGreen);
    EXPECT_EQ(blue[static_cast<std::size_t>(i)], i < 121 ? 0 : 255);
  }
  EXPECT_FALSE(m.shadingRamp()->isDirty());
  EXPECT_EQ(ramp->buildCount(), 1);
  // The light is the same and no property changed, so this call must leave the texels alone.
  m.UpdateShadingRamp(&light, 1);
  EXPECT_EQ(ramp->buildCount(), 1) << "rebuilt only when dirty";
  // The setter only marks the ramp dirty; texels and thresholds follow with the next
  // UpdateShadingRamp. With no dark band left, texel 0 already shows the middle colour.
  m.SetFloat(kPropertyMaterialDarkBandAngle, 0, 0.0f);
  EXPECT_TRUE(ramp->isDirty());
  m.UpdateShadingRamp(&light, 1);
  m.GetShadingRampThresholds(&low, &high);
  EXPECT_FLOAT_EQ(low, 0.0f) << "no dark texels";
  EXPECT_EQ(texelsOf(*ramp, 1)[0], 128);
}

TEST(ShadingRampTest, NonFiniteAnglesStayInsideTheRamp) {
  for (float angle : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 1e30f, kPi}) {
    SCOPED_TRACE(angle);
    Material m;
    m.SetFloat(kPropertyMaterialDarkBandAngle, 0, angle);
    // The ramp can be updated with no lights at all. A bad angle must be settled before it becomes
    // a texel index, since converting NaN to an integer is undefined in C++.
    m.UpdateShadingRamp(nullptr, 0);
    float low = 0.0f;
    float high = 0.0f;
    m.GetShadingRampThresholds(&low, &high);
    // A NaN threshold would fail here too, because comparisons with NaN are false.
    EXPECT_GE(low, 0.0f);
    EXPECT_LE(low, 1.0f);
    EXPECT_LE(high, 1.0f);
  }
  Material m;
  m.SetFloat(kPropertyMaterialDarkBandAngle, 0, kPi);
  m.UpdateShadingRamp(nullptr, 0);
  float low = 0.0f;
  float high = 0.0f;
  m.GetShadingRampThresholds(&low, &high);
  // The dark band ends at 64 - l, here 64 + 64 = 128 of 128 texels, which gives 1.
  EXPECT_FLOAT_EQ(low, 1.0f) << "l = -64: every texel dark before the bright ones";
}

TEST(ShadingRampTest, BindCreatesOncePerKindAndRefreshesWhenStale) {
  Material m;
  m.UpdateShadingRamp(nullptr, 0);
  RecordingRenderer renderer;
  // The recorder's answers steer the code: this one picks the accelerated kind, whose texture
  // comes from CreateTexture, while the other kind uses CreateTexture2. Each kind keeps its own
  // name.
  renderer.SetAnswer("IsHardwareAccelerated", 1);
  renderer.SetAnswer("CreateTexture", 21);
  m.BindShadingRamp(renderer);
  EXPECT_EQ(renderer.countOf("CreateTexture"), 1);
  // A texture just created already holds the current texels, so no update follows.
  EXPECT_EQ(renderer.countOf("UpdateTexture"), 0);
  m.BindShadingRamp(renderer);
  EXPECT_EQ(renderer.countOf("CreateTexture"), 1);
  EXPECT_EQ(renderer.countOf("UpdateTexture"), 0) << "not stale";
  m.SetFloat(kPropertyMaterialDarkBandAngle, 0, 0.5f);
  m.UpdateShadingRamp(nullptr, 0);
  // Clears the earlier calls so that the whole sequence of one bind can be compared. The changed
  // texels go into the existing texture 21 and no new one is created.
  renderer.clearCalls();
  m.BindShadingRamp(renderer);
  EXPECT_EQ(renderer.callNames(),
            (std::vector<std::string>{"IsHardwareAccelerated", "UpdateTexture", "BindTexture", "SetTextureEnvMode",
                                      "SetTextureWrap", "SetNearestFiltering"}));
  EXPECT_EQ(renderer.calls()[2].arguments, (std::vector<double>{21}));
  EXPECT_EQ(renderer.calls()[3].arguments, (std::vector<double>{1}));
  // The other kind makes its own name; a failed creation binds nothing.
  renderer.SetAnswer("IsHardwareAccelerated", 0);
  renderer.SetAnswer("CreateTexture2", -1);
  renderer.clearCalls();
  // After the failed creation the name stays -1 and BindTexture is left out, though the
  // environment mode is still set.
  m.BindShadingRamp(renderer);
  EXPECT_EQ(renderer.countOf("CreateTexture2"), 1);
  EXPECT_EQ(renderer.countOf("BindTexture"), 0);
  EXPECT_EQ(renderer.countOf("SetTextureEnvMode"), 1);
  EXPECT_EQ(m.shadingRamp()->softwareName(), -1);
  m.UnbindShadingRamp(renderer);
  // Unbinding must mirror this: with no texture bound for this kind there is nothing to release.
  EXPECT_EQ(renderer.countOf("UnbindTexture"), 0);
}

TEST_F(TextureGlTest, RampTextureHoldsTheTexels) {
  Material m;
  const FrameLight light = whiteLight();
  m.UpdateShadingRamp(&light, 1);
  m.BindShadingRamp(renderer);
  // The material keeps a name for each kind of renderer, and only the one matching the current
  // renderer was created by the bind.
  const int name = renderer.IsHardwareAccelerated() ? m.shadingRamp()->acceleratedName()
                                                     : m.shadingRamp()->softwareName();
  ASSERT_GT(name, 0);
  // Room for 128 RGB texels in a single row, 384 bytes. glGetTexImage writes the whole level, so a
  // larger ramp texture would need a larger buffer.
  std::vector<std::uint8_t> texels(128 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Reads whichever texture is bound, so this has to come between the bind and the unbind.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  for (int i = 0; i < 128 * 3; ++i) EXPECT_EQ(texels[static_cast<std::size_t>(i)], m.shadingRamp()->pixels()[i]) << i;
  m.UnbindShadingRamp(renderer);
  // OpenGL keeps an error flag until it is read, so this one check covers the earlier calls as
  // well.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kestrane::test
