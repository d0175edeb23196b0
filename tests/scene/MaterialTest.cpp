/*
 * Checks how a material derives its colours, answers its generic property calls, draws, shares
 * textures and survives being written and read. Most tests write through the property setters and
 * look at the result through the typed getters, with the return code and the change counter
 * telling a real change from a repeated value. Drawing goes to a recording renderer, and once to
 * an offscreen GL context whose state is read back. The record tests turn a plan into bytes for a
 * chosen stream version, hand them to a reader set to the same version and compare the fields.
 * Fake textures are declared before the materials that use them, so they outlive their users.
 */
#include "scene/Material.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "scene/MeshNode.h"
#include "scene/SelectableGroup.h"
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

// The shininess that belongs to the default roughness of 0.5. It also shows up as the grey level
// of the default specular colour.
constexpr float kDefaultShininess = 0.019875709f;

::testing::AssertionResult colorNear(const RgbaColor& actual, float r, float g, float b, float a,
                                     float tol = 1e-6f) {
  // The tolerance is absolute and applies to each channel. A NaN channel fails as well, because a
  // comparison with NaN is false.
  if (std::fabs(actual.r - r) <= tol && std::fabs(actual.g - g) <= tol && std::fabs(actual.b - b) <= tol &&
      std::fabs(actual.a - a) <= tol) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                       << actual.a << ") is not (" << r << ", " << g << ", " << b << ", " << a
                                       << ")";
}

// --- defaults and derived values -------------------------------------------------------------

TEST(MaterialTest, NewMaterialHasThePartsDefaults) {
  Material m;
  EXPECT_TRUE(m.IsKindOf(50));
  EXPECT_TRUE(m.IsKindOf(48));
  EXPECT_TRUE(m.IsKindOf(5));
  EXPECT_TRUE(m.IsKindOf(4));
  EXPECT_TRUE(m.IsKindOf(1));
  // The kind test follows the chain 50, 48, 5, 4, 1 and is no range check: 49 lies between two
  // accepted codes and is refused.
  EXPECT_FALSE(m.IsKindOf(49));
  EXPECT_EQ(m.TypeCode(), 50);
  EXPECT_EQ(m.BeginTag(), 4100);
  EXPECT_EQ(m.EndTag(), 4101);
  EXPECT_TRUE(m.IsSubstitutable());
  EXPECT_TRUE(m.IsAttribute());
  // The green value is 200 / 255. With no emission and the shaded model, the ambient and diffuse
  // colours below equal this main colour.
  EXPECT_TRUE(colorNear(m.GetMainColor(), 1.0f, 0.78431374f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(m.roughness(), 0.5f);
  EXPECT_FLOAT_EQ(m.shininess(), kDefaultShininess);
  EXPECT_FLOAT_EQ(shininessOfRoughness(0.5f), kDefaultShininess);
  EXPECT_TRUE(colorNear(m.ambientColor(), 1.0f, 0.78431374f, 0.0f, 1.0f));
  EXPECT_TRUE(colorNear(m.diffuseColor(), 1.0f, 0.78431374f, 0.0f, 1.0f));
  EXPECT_TRUE(colorNear(m.specularColor(), kDefaultShininess, kDefaultShininess, kDefaultShininess, 1.0f));
  EXPECT_TRUE(colorNear(m.emissionColor(), 0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_TRUE(colorNear(m.referenceColor(), 1.0f, 0.78431374f, 0.0f, 1.0f));
  // The public code and the stored one differ: public 0 is the shaded model, which is stored as 2.
  // The other pairs are 1 to 3, 2 to 1 and 3 to 5.
  EXPECT_EQ(m.GetPublicColorModel(), 0);
  EXPECT_EQ(m.colorModel(), Material::kModelShaded);
  EXPECT_EQ(m.shadingVariant(), 1);
  EXPECT_FALSE(m.explicitColors());
  EXPECT_FLOAT_EQ(m.transparency(), 0.0f);
  EXPECT_FLOAT_EQ(m.darkBandAngle(), kPi / 2.0f);
  EXPECT_TRUE(colorNear(m.lineColor(), 0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(m.lineWidth(), 1.0f);
  EXPECT_FLOAT_EQ(m.offsetFactor(), 0.0f);
  EXPECT_TRUE(m.silhouette());
  EXPECT_TRUE(m.roundedEnds());
  EXPECT_TRUE(m.switchC());
  EXPECT_FLOAT_EQ(m.glossyWeight(), 0.3f);
  EXPECT_EQ(m.glossySamples(), 0);
  EXPECT_EQ(m.texture(), nullptr);
  EXPECT_EQ(m.shadingRamp(), nullptr);
  EXPECT_TRUE(m.HasStoredName());
  EXPECT_FLOAT_EQ(m.GetFloat(kPropertyMaterialConstant20, 0), 1000000000.0f);
  EXPECT_FLOAT_EQ(m.GetFloat(kPropertyMaterialConstant21, 0), 1.0f);
  EXPECT_FALSE(m.GetBool(kPropertyMaterialConstant22, 0));
  // The renderer takes the shininess times 128 as the GL exponent.
  EXPECT_NEAR(m.shininess() * 128.0f, 2.5441, 1e-4);
}

// Pins the ends of the mapping, which runs in opposite directions: full roughness means no
// shininess. Values below the range and NaN count as 0, so either function returns 1 for NaN.
TEST(MaterialTest, RoughnessAndShininessMapOntoEachOther) {
  EXPECT_FLOAT_EQ(shininessOfRoughness(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(shininessOfRoughness(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(roughnessOfShininess(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(roughnessOfShininess(-3.0f), 1.0f);
  EXPECT_FLOAT_EQ(roughnessOfShininess(std::numeric_limits<float>::quiet_NaN()), 1.0f);
  EXPECT_FLOAT_EQ(shininessOfRoughness(std::numeric_limits<float>::quiet_NaN()), 1.0f) << "NaN counts as 0";
  // Walks the shininess from 0.025 to 1 in steps of 0.025, there and back. The last step is
  // skipped, since shininess 1 gives roughness 0.
  for (int i = 1; i <= 40; ++i) {
    const float s = i / 40.0f;
    const float r = roughnessOfShininess(s);
    if (r <= 0.0f || r >= 1.0f) continue;  // clamped ends do not map back
    SCOPED_TRACE(s);
    // The allowed error grows with the value and has a small floor: at 0.5 it is 0.000101.
    EXPECT_NEAR(shininessOfRoughness(r), s, 2e-4f * s + 1e-6f);
  }
}

// Setting either value rewrites the other, so the pair cannot drift apart. Clamping comes before
// the comparison with the stored value; an out of range input that clamps to the present value is
// therefore no change and leaves the counter alone.
TEST(MaterialTest, ShininessAndRoughnessSettersFollowEachOther) {
  Material m;
  EXPECT_EQ(m.SetFloat(kPropertyMaterialShininess, 0, 0.0f), kOk);
  EXPECT_FLOAT_EQ(m.roughness(), 1.0f);
  EXPECT_FLOAT_EQ(m.shininess(), 0.0f);
  EXPECT_TRUE(colorNear(m.specularColor(), 0.0f, 0.0f, 0.0f, 1.0f)) << "derived colours follow";
  EXPECT_EQ(m.SetFloat(kPropertyMaterialRoughness, 0, 0.0f), kOk);
  EXPECT_FLOAT_EQ(m.shininess(), 1.0f);
  EXPECT_EQ(m.SetFloat(kPropertyMaterialRoughness, 0, -5.0f), kNothingDone) << "clamped to 0: unchanged";
  const int before = m.changeCounter();
  EXPECT_EQ(m.SetFloat(kPropertyMaterialShininess, 0, 2.0f), kNothingDone) << "clamped to 1: unchanged";
  EXPECT_EQ(m.changeCounter(), before);
}

TEST(MaterialTest, FactorDerivationOfColourModelOne) {
  Material m;
  m.SetInt(kPropertyMaterialColorModel, 0, 2);  // internal 1
  m.SetFloat(kPropertyMaterialRoughness, 0, 0.4f);
  m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.5f, 0.25f, 1.0f));
  m.SetFloat(kPropertyMaterialEmissiveFraction, 0, 0.2f);
  const float a = 0.4f;
  const float e = 0.2f;
  const float c = std::pow(1.0f - a, 8.0f);
  const float b = 1.0f - 3.0f * a * a + 2.0f * a * a * a;
  const float diffuseScale = (1.0f - std::pow(1.0f - a, 32.0f)) * (0.3f + 0.7f * a * a * a) * (1.0f - e);
  // Ambient is the base colour times 1 - e, here 0.8, and emission further down is the base times
  // e, so the two add up to the base again.
  EXPECT_TRUE(colorNear(m.ambientColor(), 0.5f * 0.8f, 0.25f * 0.8f, 0.8f, 1.0f, 1e-5f));
  EXPECT_TRUE(colorNear(m.diffuseColor(), 0.5f * diffuseScale, 0.25f * diffuseScale, diffuseScale, 1.0f, 1e-5f));
  const float sr = 0.5f * (1.0f - c) * b + c * b;
  const float sg = 0.25f * (1.0f - c) * b + c * b;
  const float sb = 1.0f * (1.0f - c) * b + c * b;
  EXPECT_TRUE(colorNear(m.specularColor(), sr, sg, sb, 1.0f, 1e-5f));
  EXPECT_TRUE(colorNear(m.emissionColor(), 0.1f, 0.05f, 0.2f, 1.0f, 1e-6f));
}

// --- properties --------------------------------------------------------------------------------

struct PropertyRow {
  PropertyId id;
  ValueType type;
  bool writable;
};

// Runs on a fresh material, where explicit colours are off; that is why the lighting colours in
// the table are read-only. The second writability test has to agree with the first on every row.
TEST(MaterialTest, PropertyTypesAndWritability) {
  const PropertyRow rows[] = {
      {20001000, ValueType::kColor, false}, {20001002, ValueType::kColor, false},
      {20001003, ValueType::kColor, false}, {20001004, ValueType::kFloat, false},
      {20001005, ValueType::kColor, true},  {20001006, ValueType::kFloat, true},
      {20001007, ValueType::kFloat, true},  {20001009, ValueType::kInt, true},
      {20001010, ValueType::kBool, true},   {20001011, ValueType::kFloat, true},
      {20001012, ValueType::kColor, true},  {20001013, ValueType::kFloat, true},
      {20001014, ValueType::kFloat, true},  {20001015, ValueType::kBool, true},
      {20001016, ValueType::kBool, true},   {20001017, ValueType::kBool, true},
      {20001018, ValueType::kFloat, true},  {20001019, ValueType::kBool, true},
      {20001020, ValueType::kFloat, false}, {20001021, ValueType::kFloat, false},
      {20001022, ValueType::kBool, false},  {20001023, ValueType::kFloat, true},
      {20001024, ValueType::kBool, true},   {20001025, ValueType::kColor, true},
      {20001026, ValueType::kInt, true},    {20001027, ValueType::kFloat, true},
      {20001028, ValueType::kInt, true},    {20001500, ValueType::kBool, true},
      {20001501, ValueType::kInt, true},    {20001502, ValueType::kBool, true},
      {20001503, ValueType::kBool, true},   {20001504, ValueType::kBool, true},
      {20001505, ValueType::kVector2, true}, {20001506, ValueType::kFloat, true},
      {20001507, ValueType::kVector2, true}, {20001508, ValueType::kBool, true},
      {20001509, ValueType::kBool, true},
  };
  Material m;
  for (const PropertyRow& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(m.PropertyType(row.id), row.type);
    EXPECT_EQ(m.IsPropertyWritable(row.id), row.writable);
    EXPECT_EQ(m.SecondPropertyTest(row.id), row.writable);
  }
  // No field stands behind 20001001 and 20001008: the dynamic table answers.
  EXPECT_EQ(m.PropertyType(20001001), ValueType::kNone);
  EXPECT_EQ(m.PropertyType(20001008), ValueType::kNone);
  // Writable although its type is none: an id without a field is not refused here.
  EXPECT_TRUE(m.IsPropertyWritable(20001008));
  // The lighting colours become writable with explicit colours under models 2 and 3.
  EXPECT_EQ(m.SetBool(kPropertyMaterialExplicitColors, 0, true), kOk);
  // 20001001 answers as writable along with its neighbours, although it has no type of its own.
  for (PropertyId id : {20001000, 20001001, 20001002, 20001003}) EXPECT_TRUE(m.IsPropertyWritable(id)) << id;
  // This one stays read-only; the explicit switch does not open it.
  EXPECT_FALSE(m.IsPropertyWritable(20001004));
}

struct ClampRow {
  const char* name;
  PropertyId id;
  float value;
  float expected;
};

// Each row uses its own material, so a value left by one row cannot hide a failure in the next.
// NaN ends at the lower limit for the emissive fraction, and the dark band angle is stored as
// given.
TEST(MaterialTest, FloatSettersClamp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ClampRow rows[] = {
      {"EmissiveHigh", 20001006, 3.0f, 1.0f},       {"EmissiveNaN", 20001006, nan, 0.0f},
      {"TransparencyLow", 20001007, -1.0f, 0.0f},   {"TransparencyHigh", 20001007, 1.5f, 1.0f},
      {"DarkBandUnclamped", 20001011, 7.0f, 7.0f},  {"LineWidthHigh", 20001013, 25.0f, 20.0f},
      {"LineWidthLow", 20001013, -2.0f, 0.0f},      {"OffsetHigh", 20001014, 2.0f, 1.0f},
      {"GlossyWeightLow", 20001027, -0.5f, 0.0f},   {"RoughnessHigh", 20001023, 4.0f, 1.0f},
  };
  for (const ClampRow& row : rows) {
    SCOPED_TRACE(row.name);
    Material m;
    m.SetFloat(row.id, 0, row.value);
    EXPECT_FLOAT_EQ(m.GetFloat(row.id, 0), row.expected);
  }
  Material m;
  m.SetInt(kPropertyMaterialGlossySamples, 0, -4);
  EXPECT_EQ(m.GetInt(kPropertyMaterialGlossySamples, 0), 0);
  // The shading variant runs from 1 to 3, so a negative input gives 1 and not 0.
  m.SetInt(kPropertyMaterialShadingVariant, 0, 9);
  EXPECT_EQ(m.GetInt(kPropertyMaterialShadingVariant, 0), 3);
  m.SetInt(kPropertyMaterialShadingVariant, 0, -9);
  EXPECT_EQ(m.GetInt(kPropertyMaterialShadingVariant, 0), 1);
}

// These three switches report a change through their return code while the counter stands still,
// so code that watches the counter alone does not notice them. The glossy switch does move it,
// once per real change.
TEST(MaterialTest, SwitchesStoredWithoutCounterBump) {
  Material m;
  const int before = m.changeCounter();
  EXPECT_EQ(m.SetBool(kPropertyMaterialSilhouette, 0, false), kOk);
  EXPECT_EQ(m.SetBool(kPropertyMaterialRoundedEnds, 0, false), kOk);
  EXPECT_EQ(m.SetBool(kPropertyMaterialSwitchC, 0, false), kOk);
  EXPECT_FALSE(m.silhouette());
  EXPECT_FALSE(m.roundedEnds());
  EXPECT_FALSE(m.switchC());
  EXPECT_EQ(m.changeCounter(), before);
  EXPECT_EQ(m.SetBool(kPropertyMaterialGlossy, 0, true), kOk);
  EXPECT_EQ(m.changeCounter(), before + 1);
  EXPECT_EQ(m.SetBool(kPropertyMaterialGlossy, 0, true), kNothingDone);
  EXPECT_EQ(m.changeCounter(), before + 1);
}

// The public code is clamped to 0 .. 3 and then mapped: 7 becomes 3 and is stored as 5, -1 becomes
// 0 and is stored as 2. The universe passes refreshes on to the recorder, which makes them
// countable.
TEST(MaterialTest, ColourModelCodesClampAndMap) {
  RecordingMemberFactory factory;
  Universe universe(false, false);
  universe.setMemberFactory(&factory);
  ASSERT_EQ(universe.Initialize(), kOk);
  Material m;
  m.SetOwner(&universe);
  EXPECT_EQ(m.SetInt(kPropertyMaterialColorModel, 0, 7), kOk);
  EXPECT_EQ(m.GetInt(kPropertyMaterialColorModel, 0), 3);
  EXPECT_EQ(m.colorModel(), 5);
  EXPECT_EQ(m.SetInt(kPropertyMaterialColorModel, 0, -1), kOk);
  EXPECT_EQ(m.GetInt(kPropertyMaterialColorModel, 0), 0);
  EXPECT_EQ(m.colorModel(), 2);
  const int counter = m.changeCounter();
  // Setting the present code again must not reach the recorder; the count of three below covers
  // the changes to 7, -1 and 1.
  EXPECT_EQ(m.SetInt(kPropertyMaterialColorModel, 0, 0), kNothingDone);
  EXPECT_EQ(m.changeCounter(), counter);
  EXPECT_EQ(m.SetInt(kPropertyMaterialColorModel, 0, 1), kOk);
  EXPECT_EQ(m.colorModel(), 3);
  ASSERT_EQ(factory.recorder->refreshedMaterials.size(), 3u) << "each change refreshes the users";
  EXPECT_EQ(factory.recorder->refreshedMaterials[0], &m);
  m.SetOwner(nullptr);
}

// Leaving explicit mode folds the colours back into base and fraction. Diffuse 0.4 plus emission
// 0.1 gives base 0.5, and 0.1 / 0.5 gives the fraction 0.2.
TEST(MaterialTest, ModelsOneAndFiveSwitchExplicitColoursOff) {
  Material m;
  m.SetBool(kPropertyMaterialExplicitColors, 0, true);
  m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.4f, 0.4f, 0.4f));
  m.SetColor(kPropertyMaterialEmission, 0, RgbaColor(0.1f, 0.1f, 0.1f));
  m.SetInt(kPropertyMaterialColorModel, 0, 1);  // banded keeps them
  EXPECT_TRUE(m.explicitColors());
  m.SetInt(kPropertyMaterialColorModel, 0, 3);  // lines: switched off
  EXPECT_FALSE(m.explicitColors());
  EXPECT_TRUE(colorNear(m.baseColor(), 0.5f, 0.5f, 0.5f, 1.0f, 1e-6f));
  EXPECT_NEAR(m.emissiveFraction(), 0.2f, 1e-6f);
  // Explicit colours cannot be switched on under the line model.
  EXPECT_EQ(m.SetBool(kPropertyMaterialExplicitColors, 0, true), kNothingDone);
}

// Base 0.5 with fraction 0.2 splits into diffuse 0.4 and emission 0.1. Switching to explicit keeps
// these derived colours as the starting values, and this is why switching back can restore the
// original pair.
TEST(MaterialTest, ExplicitColoursRoundTripReproducesBaseAndFraction) {
  Material m;
  m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.5f, 0.5f, 0.5f));
  m.SetFloat(kPropertyMaterialEmissiveFraction, 0, 0.2f);
  EXPECT_TRUE(colorNear(m.diffuseColor(), 0.4f, 0.4f, 0.4f, 1.0f));
  EXPECT_TRUE(colorNear(m.emissionColor(), 0.1f, 0.1f, 0.1f, 1.0f));
  EXPECT_EQ(m.SetBool(kPropertyMaterialExplicitColors, 0, true), kOk);
  EXPECT_TRUE(colorNear(m.GetMainColor(), 0.4f, 0.4f, 0.4f, 1.0f)) << "the diffuse colour now";
  EXPECT_EQ(m.SetBool(kPropertyMaterialExplicitColors, 0, false), kOk);
  EXPECT_TRUE(colorNear(m.baseColor(), 0.5f, 0.5f, 0.5f, 1.0f));
  EXPECT_NEAR(m.emissiveFraction(), 0.2f, 1e-6f);
  EXPECT_EQ(m.SetBool(kPropertyMaterialExplicitColors, 0, false), kNothingDone);
}

// One channel decides the fraction: p is its emission divided by diffuse plus emission. Blue gives
// 0.6 / (0.3 + 0.6), about 0.667, and the whole base colour then comes from the emission, (0, 0,
// 0.9). The red and green of the diffuse colour are lost on the way.
TEST(MaterialTest, BaseFromLightingColoursFollowsTheChannelRule) {
  Material m;
  m.SetBool(kPropertyMaterialExplicitColors, 0, true);
  m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.1f, 0.2f, 0.3f));
  m.SetColor(kPropertyMaterialEmission, 0, RgbaColor(0.0f, 0.0f, 0.6f));  // blue: p = 0.6 / 0.9
  m.SetBool(kPropertyMaterialExplicitColors, 0, false);
  const float p = 0.6f / 0.9f;
  EXPECT_NEAR(m.emissiveFraction(), p, 1e-6f);
  EXPECT_TRUE(colorNear(m.baseColor(), 0.0f, 0.0f, 0.6f / p, 1.0f, 1e-6f)) << "E / p when p >= 0.5";
  // Black colours give the diffuse colour and no emission.
  m.SetBool(kPropertyMaterialExplicitColors, 0, true);
  m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.0f, 0.0f, 0.0f));
  m.SetColor(kPropertyMaterialEmission, 0, RgbaColor(0.0f, 0.0f, 0.0f));
  m.SetBool(kPropertyMaterialExplicitColors, 0, false);
  // With both colours black the quotient would be 0 / 0; the fraction must come out as 0 and not
  // as NaN.
  EXPECT_FLOAT_EQ(m.emissiveFraction(), 0.0f);
  EXPECT_TRUE(colorNear(m.baseColor(), 0.0f, 0.0f, 0.0f, 1.0f));
}

// While the colours are derived, a write to the ambient colour is turned away and the derived
// value stays. Once explicit, the alpha of 0 passed in is dropped and the stored alpha remains 1.
TEST(MaterialTest, LightingColoursAreSetOnlyWhileExplicit) {
  Material m;
  EXPECT_EQ(m.SetColor(kPropertyMaterialAmbient, 0, RgbaColor(0.1f, 0.2f, 0.3f)), kNothingDone);
  EXPECT_TRUE(colorNear(m.ambientColor(), 1.0f, 0.78431374f, 0.0f, 1.0f));
  m.SetBool(kPropertyMaterialExplicitColors, 0, true);
  EXPECT_EQ(m.SetColor(kPropertyMaterialAmbient, 0, RgbaColor(0.1f, 0.2f, 0.3f, 0.0f)), kOk);
  EXPECT_TRUE(colorNear(m.ambientColor(), 0.1f, 0.2f, 0.3f, 1.0f)) << "RGB only";
  EXPECT_EQ(m.SetColor(kPropertyMaterialSpecular, 0, RgbaColor(0.9f, 0.9f, 0.9f)), kOk);
  EXPECT_EQ(m.SetColor(kPropertyMaterialEmission, 0, RgbaColor(0.05f, 0.0f, 0.0f)), kOk);
  EXPECT_TRUE(colorNear(m.specularColor(), 0.9f, 0.9f, 0.9f, 1.0f));
  EXPECT_TRUE(colorNear(m.emissionColor(), 0.05f, 0.0f, 0.0f, 1.0f));
  // The emissive fraction is ignored while explicit.
  EXPECT_EQ(m.SetFloat(kPropertyMaterialEmissiveFraction, 0, 0.5f), kNothingDone);
}

TEST(MaterialTest, ReflectivityReadsBackAndIsClamped) {
  for (float a : {0.01f, 0.2f, 0.5f, 0.75f, 1.0f}) {
    SCOPED_TRACE(a);
    Material m;
    const int before = m.changeCounter();
    EXPECT_EQ(m.SetFloat(kPropertyMaterialReflectivity, 0, a), kOk);
    EXPECT_NEAR(m.GetFloat(kPropertyMaterialReflectivity, 0), a, 1e-5f);
    EXPECT_EQ(m.changeCounter(), before) << "no counter bump";
    // The steps are exclusive at their lower end: 0.01 gives 0, 0.2 and 0.5 give 1, 0.75 gives 2
    // and 1.0 gives 4.
    EXPECT_EQ(m.glossySamples(), a > 0.9f ? 4 : (a > 0.5f ? 2 : (a > 0.05f ? 1 : 0)));
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A negative or NaN input must not reach the square root unguarded, or NaN would spread into
  // roughness and shininess.
  for (float a : {-1.0f, -0.25f, 4.0f, nan}) {
    SCOPED_TRACE(a);
    Material m;
    m.SetFloat(kPropertyMaterialReflectivity, 0, a);
    EXPECT_FALSE(std::isnan(m.roughness()));
    EXPECT_FALSE(std::isnan(m.shininess()));
    EXPECT_GE(m.roughness(), 0.0f);
    EXPECT_LE(m.roughness(), 1.0f);
  }
  Material m;
  m.SetFloat(kPropertyMaterialReflectivity, 0, -1.0f);
  EXPECT_FLOAT_EQ(m.roughness(), 0.5f) << "a negative reflectivity counts as 0";
  m.SetFloat(kPropertyMaterialReflectivity, 0, 4.0f);
  EXPECT_FLOAT_EQ(m.roughness(), 0.0f) << "above 1 counts as 1";
  // Glossy only while opaque, rough enough and weighted.
  Material g;
  g.SetFloat(kPropertyMaterialReflectivity, 0, 0.04f);  // roughness 0.4
  EXPECT_TRUE(g.glossyReflection());
  g.SetFloat(kPropertyMaterialTransparency, 0, 0.5f);
  // The same reflectivity is set again after the transparency has changed, so the setter runs on a
  // half transparent material and must now refuse glossy.
  g.SetFloat(kPropertyMaterialReflectivity, 0, 0.04f);
  EXPECT_FALSE(g.glossyReflection());
}

// Whether a name is stored follows from the internal mark and is not a one-way switch: clearing
// the mark brings the stored name back.
TEST(MaterialTest, InternalMaterialsStoreNoName) {
  Material m;
  m.SetInternal(true);
  EXPECT_FALSE(m.HasStoredName());
  EXPECT_TRUE(m.isChanged());
  m.SetInternal(false);
  EXPECT_TRUE(m.HasStoredName());
}

// --- drawing -----------------------------------------------------------------------------------

TEST(MaterialTest, ApplySendsTheLightingColoursOnlyWithLighting) {
  Material m;
  m.SetFloat(kPropertyMaterialTransparency, 0, 0.25f);
  RecordingRenderer renderer;
  m.Apply(renderer, 0.25f);
  EXPECT_EQ(renderer.countOf("SetMaterial"), 0);
  ASSERT_EQ(renderer.countOf("SetColor"), 1);
  // The vectors are compared exactly. Green is therefore divided as float and then widened; a
  // division in double would give a slightly different number.
  EXPECT_EQ(renderer.calls().back().arguments,
            (std::vector<double>{1.0, 200.0f / 255.0f, 0.0, 0.75}));
  renderer.clearCalls();
  renderer.EnableLighting();
  // The transparency passed in counts, not the 0.25 set on the material: the alpha would otherwise
  // be 0.75 again.
  m.Apply(renderer, 2.0f);
  ASSERT_EQ(renderer.countOf("SetMaterial"), 1);
  const RecordedCall* found = nullptr;
  // SetMaterial is not the last call of Apply, so the list is searched for it; the last call is
  // the one that carries the plain colour.
  for (const RecordedCall& c : renderer.calls()) {
    if (c.name == "SetMaterial") found = &c;
  }
  ASSERT_NE(found, nullptr);
  const RecordedCall& call = *found;
  // Four colours of four channels and the shininess make 17. The diffuse colour is the second,
  // which puts its alpha at index 7, and the shininess comes last at 16.
  ASSERT_EQ(call.arguments.size(), 17u);
  EXPECT_DOUBLE_EQ(call.arguments[7], 0.0) << "diffuse alpha clamp(1 - 2, 0, 1)";
  EXPECT_DOUBLE_EQ(call.arguments[16], kDefaultShininess);
  EXPECT_DOUBLE_EQ(renderer.calls().back().arguments[3], 0.0);
}

class MaterialGlTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so machines without an offscreen context
    // do not report a failure.
    if (!offscreenGlAvailable()) GTEST_SKIP() << "no EGL context";
    ASSERT_EQ(renderer.Create(8, 8, nullptr, nullptr), kOk);
    ASSERT_EQ(renderer.MakeCurrent(), kOk);
  }
  ImageGlRenderer renderer;
};

// Follows the colours into the GL state. Base (0.5, 0.25, 1) with fraction 0.5 gives (0.25, 0.125,
// 0.5) for ambient and for emission, and the transparency 0.25 ends up as alpha 0.75.
TEST_F(MaterialGlTest, ApplyReadsBackWithGlGetMaterial) {
  Material m;
  m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.5f, 0.25f, 1.0f));
  m.SetFloat(kPropertyMaterialEmissiveFraction, 0, 0.5f);
  renderer.EnableLighting();
  // With colour material enabled, GL would overwrite the tracked material colours with the current
  // colour, and the values read back would not be those sent by Apply.
  renderer.DisableColorMaterial();
  m.Apply(renderer, 0.25f);
  GLfloat v[4];
  glGetMaterialfv(GL_FRONT, GL_AMBIENT, v);
  EXPECT_NEAR(v[0], 0.25f, 1e-6f);
  EXPECT_NEAR(v[1], 0.125f, 1e-6f);
  EXPECT_NEAR(v[2], 0.5f, 1e-6f);
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
  EXPECT_NEAR(v[0], 0.25f, 1e-6f);
  EXPECT_NEAR(v[3], 0.75f, 1e-6f) << "1 - transparency";
  // Read from the back face, unlike the others, to show that the material reaches both sides.
  glGetMaterialfv(GL_BACK, GL_EMISSION, v);
  EXPECT_NEAR(v[0], 0.25f, 1e-6f);
  EXPECT_NEAR(v[2], 0.5f, 1e-6f);
  glGetMaterialfv(GL_FRONT, GL_SPECULAR, v);
  EXPECT_NEAR(v[0], kDefaultShininess, 1e-6f);
  glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
  EXPECT_NEAR(v[0], kDefaultShininess * 128.0f, 1e-5f);
  GLfloat current[4];
  glGetFloatv(GL_CURRENT_COLOR, current);
  // The current colour carries the main colour 0.5, not the diffuse 0.25 that the lighting uses.
  EXPECT_NEAR(current[0], 0.5f, 1e-6f);
  EXPECT_NEAR(current[3], 0.75f, 1e-6f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- textures ----------------------------------------------------------------------------------

TEST(MaterialTest, BindTextureWaitsForAReadyTexture) {
  // Takes one texture through the states not ready, ready, already bound, released and failed
  // bind. A texture that is not ready is asked to prepare itself, and the renderer sees no call
  // until a bind can go through.
  FakeTexture texture;
  texture.ready = false;
  Material m;
  m.AttachTexture(&texture);
  // findUser gives the position in the texture's list of users, 0 for the first, and -1 once the
  // material is detached.
  EXPECT_EQ(texture.findUser(&m), 0);
  RecordingRenderer renderer;
  EXPECT_FALSE(m.BindTexture(renderer));
  EXPECT_EQ(texture.prepares, 1);
  EXPECT_TRUE(texture.binds.empty());
  EXPECT_EQ(renderer.countOf("SelectTextureMatrix"), 0);
  m.UnbindTexture(renderer);
  EXPECT_TRUE(texture.unbinds.empty()) << "nothing but clearing the flag";
  EXPECT_TRUE(renderer.calls().empty());

  texture.ready = true;
  EXPECT_TRUE(m.BindTexture(renderer));
  ASSERT_EQ(texture.binds.size(), 1u);
  EXPECT_EQ(texture.binds[0], 1) << "image texture with mipmapping: the mipmapped variant";
  EXPECT_EQ(renderer.countOf("SetTextureEnvMode"), 1);
  EXPECT_EQ(renderer.countOf("SetLinearFiltering"), 1);
  // A second bind reports success without calling the texture again, so the count below stays at
  // 1.
  EXPECT_TRUE(m.BindTexture(renderer)) << "already bound";
  EXPECT_EQ(texture.binds.size(), 1u);
  m.UnbindTexture(renderer);
  ASSERT_EQ(texture.unbinds.size(), 1u);
  EXPECT_EQ(renderer.countOf("LoadIdentity"), 1) << "the texture matrix reset";
  EXPECT_FALSE(m.isTextureBound());

  // With mipmapping off the plain variant 0 is requested. The bind is made to fail at the same
  // time, and a failed bind must leave the renderer's texture settings untouched.
  m.SetBool(kPropertyTextureMipmapping, 0, false);
  texture.bindResult = false;
  renderer.clearCalls();
  EXPECT_FALSE(m.BindTexture(renderer));
  EXPECT_EQ(texture.binds.back(), 0);
  EXPECT_EQ(renderer.countOf("SetTextureEnvMode"), 0) << "no block state without a bound texture";
  m.DetachTexture(&texture, false);
  EXPECT_EQ(texture.findUser(&m), -1);
}

// Each mode mixes the material colour with the average texel (0.5, 1, 0, 0.5). Modulate multiplies
// the channels, so red is 0.8 * 0.5 = 0.4 and alpha 0.5 * 0.5 = 0.25. Replace takes the texel.
// Decal blends by the texel alpha: red is 0.8 * 0.5 + 0.5 * 0.5 = 0.65.
TEST(MaterialTest, SurfaceColourCombinesByTheTextureMode) {
  FakeTexture texture;
  texture.average = RgbaColor(0.5f, 1.0f, 0.0f, 0.5f);
  Material m;
  m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.8f, 0.4f, 0.2f));
  RgbaColor out;
  m.GetSurfaceColor(false, 0.5f, &out);
  EXPECT_TRUE(colorNear(out, 0.8f, 0.4f, 0.2f, 0.5f)) << "no texture";
  m.AttachTexture(&texture);
  m.GetSurfaceColor(false, 0.5f, &out);
  EXPECT_TRUE(colorNear(out, 0.4f, 0.4f, 0.0f, 0.25f)) << "modulate";
  m.SetInt(kPropertyTextureMode, 0, 1);
  m.GetSurfaceColor(false, 0.5f, &out);
  EXPECT_TRUE(colorNear(out, 0.5f, 1.0f, 0.0f, 0.5f)) << "replace, RGBA texture";
  texture.format = kPixelFormatRgb;
  m.GetSurfaceColor(false, 0.0f, &out);
  EXPECT_TRUE(colorNear(out, 0.5f, 1.0f, 0.0f, 1.0f)) << "replace keeps alpha without texture alpha";
  m.SetInt(kPropertyTextureMode, 0, 2);
  m.GetSurfaceColor(false, 0.0f, &out);
  EXPECT_TRUE(colorNear(out, 0.65f, 0.7f, 0.1f, 1.0f)) << "decal";
  m.SetBool(kPropertyTextureEnabled, 0, false);
  m.GetSurfaceColor(false, 0.0f, &out);
  EXPECT_TRUE(colorNear(out, 0.8f, 0.4f, 0.2f, 1.0f)) << "disabled block";
  m.DetachTexture(&texture, false);
}

TEST(MaterialTest, TransparencyBoundsFollowTheTextureAlpha) {
  FakeTexture texture;
  Material m;
  EXPECT_FLOAT_EQ(m.GetMaxTransparency(0.3f), 0.3f);
  m.AttachTexture(&texture);
  EXPECT_NEAR(m.GetMaxTransparency(0.2f), 1.0f - 0.25f * 0.8f, 1e-6f) << "modulate";
  EXPECT_NEAR(m.GetMinTransparency(0.2f), 1.0f - 0.75f * 0.8f, 1e-6f);
  m.SetInt(kPropertyTextureMode, 0, 1);
  EXPECT_NEAR(m.GetMaxTransparency(0.2f), 0.75f, 1e-6f) << "replace";
  EXPECT_NEAR(m.GetMinTransparency(0.2f), 0.25f, 1e-6f);
  m.SetInt(kPropertyTextureMode, 0, 2);
  EXPECT_FLOAT_EQ(m.GetMaxTransparency(0.2f), 0.2f) << "decal";
  m.SetInt(kPropertyTextureMode, 0, 1);
  texture.format = kPixelFormatRgb;
  EXPECT_FLOAT_EQ(m.GetMinTransparency(0.2f), 0.2f) << "no alpha";
  texture.format = kPixelFormatLuminanceAlpha;
  texture.ready = false;
  EXPECT_FLOAT_EQ(m.GetMinTransparency(0.2f), 0.2f) << "not ready";
  m.DetachTexture(&texture, false);
}

// Asking for the revision twice must give the same number, or a cache keyed on it would never hit.
// A change in the material, in its texture block, in the attachment or inside the texture itself
// must each move it.
TEST(MaterialTest, RevisionMovesWithMaterialBlockAndTexture) {
  FakeTexture texture;
  Material m;
  const int r0 = m.GetRevision();
  EXPECT_EQ(m.GetRevision(), r0);
  m.SetFloat(kPropertyMaterialTransparency, 0, 0.5f);
  const int r1 = m.GetRevision();
  EXPECT_NE(r1, r0);
  EXPECT_EQ(m.GetRevision(), r1);
  m.SetFloat(kPropertyTextureRotation, 0, 1.0f);
  const int r2 = m.GetRevision();
  EXPECT_NE(r2, r1);
  m.AttachTexture(&texture);
  const int r3 = m.GetRevision();
  EXPECT_NE(r3, r2);
  texture.change();
  EXPECT_NE(m.GetRevision(), r3);
  m.DetachTexture(&texture, false);
}

// --- life ---------------------------------------------------------------------------------------

TEST(MaterialTest, DetachClearsItsMeshNodesAndTexture) {
  // The material sits in a pointer so that it can die before its users. The group is attached
  // between the two nodes, which makes the clearing pass over users of mixed kinds without leaving
  // one out.
  FakeTexture texture;
  auto material = std::make_unique<Material>();
  MeshNode a;
  MeshNode b;
  SelectableGroup group;
  a.SetMaterial(material.get(), false);
  group.SetMaterial(material.get(), false);
  b.SetMaterial(material.get(), false);
  material->AttachTexture(&texture);
  ASSERT_EQ(material->userCount(), 3);
  material.reset();
  EXPECT_EQ(a.material(), nullptr);
  EXPECT_EQ(b.material(), nullptr);
  EXPECT_EQ(group.material(), nullptr);
  EXPECT_EQ(texture.userCount(), 0);
}

TEST(MaterialTest, DetachHandsTheRampNamesToTheUniverse) {
  RecordingMemberFactory factory;
  Universe universe(false, false);
  universe.setMemberFactory(&factory);
  ASSERT_EQ(universe.Initialize(), kOk);
  RecordingRenderer renderer;
  {
    Material m;
    m.SetOwner(&universe);
    m.UpdateShadingRamp(nullptr, 0);
    // The answers steer the two binds: the accelerated renderer creates name 11, the other one
    // name 12. A material can hold both at once and must hand each to its own deletion list.
    renderer.SetAnswer("IsHardwareAccelerated", 1);
    renderer.SetAnswer("CreateTexture", 11);
    m.BindShadingRamp(renderer);
    renderer.SetAnswer("IsHardwareAccelerated", 0);
    renderer.SetAnswer("CreateTexture2", 12);
    m.BindShadingRamp(renderer);
    // Detached by hand first and then once more at the end of the scope. Each list below still
    // holds its name a single time.
    m.Detach();
  }
  EXPECT_EQ(factory.recorder->deletions, (std::vector<int>{11}));
  EXPECT_EQ(factory.recorder->softwareDeletions, (std::vector<int>{12}));
}

// A copy takes the source's texture when it has none, and then counts as a second user. A material
// with a texture of its own keeps it, and substitution takes the fields but no texture.
TEST(MaterialTest, CopyTakesEveryFieldAndATextureOnlyWhenNoneIsSet) {
  FakeTexture texture;
  FakeTexture other;
  Material source;
  source.SetInt(kPropertyMaterialColorModel, 0, 1);
  source.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.1f, 0.2f, 0.3f));
  source.SetFloat(kPropertyMaterialLineWidth, 0, 4.0f);
  source.SetFloat(kPropertyTextureRotation, 0, 0.5f);
  source.SetBool(kPropertyMaterialSilhouette, 0, false);
  source.AttachTexture(&texture);
  Material copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.colorModel(), 3);
  EXPECT_TRUE(colorNear(copy.GetMainColor(), 0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_FLOAT_EQ(copy.lineWidth(), 4.0f);
  EXPECT_FLOAT_EQ(copy.textureAttributes().rotation(), 0.5f);
  EXPECT_FALSE(copy.silhouette());
  EXPECT_EQ(copy.texture(), &texture);
  EXPECT_EQ(texture.userCount(), 2);
  Material keeps;
  keeps.AttachTexture(&other);
  keeps.CopyFrom(source);
  EXPECT_EQ(keeps.texture(), &other);
  Material substitute;
  substitute.SubstituteFrom(source);
  EXPECT_EQ(substitute.texture(), nullptr) << "substitution leaves the texture";
  EXPECT_FLOAT_EQ(substitute.lineWidth(), 4.0f);
}

// --- record ------------------------------------------------------------------------------------

struct LayoutRow {
  const char* name;
  Version3 version;
  bool explicitColors;
};

// Supplies the instance names shown in the test list. The framework wants them unique and made of
// letters, digits and underscores.
std::string rowName(const ::testing::TestParamInfo<LayoutRow>& info) { return info.param.name; }

class MaterialLayoutTest : public testing::TestWithParam<LayoutRow> {};

// Every layout is read from builder-made bytes and checked field by field
// against what the layout carries and what the reader derives.
TEST_P(MaterialLayoutTest, ReadsTheLayoutOfItsVersion) {
  const LayoutRow& row = GetParam();
  MaterialBodyPlan plan;
  plan.version = row.version;
  plan.explicitColors = row.explicitColors;
  plan.nameStored = true;
  plan.name = "Brass";
  plan.internal = false;
  // These three are set against the material's defaults of true. A layout that carries a flag must
  // read false, and one that lacks it must leave true.
  plan.roundedEnds = false;
  plan.silhouette = false;
  plan.switchC = false;
  plan.glossy = true;
  plan.ignoredFlag = true;
  // The alpha 0.75 matters to the layouts before 1.0.839, which must turn it into transparency
  // 0.25. Later layouts store the transparency separately.
  plan.diffuse = {0.8f, 0.4f, 0.2f, 0.75f};
  plan.emission = {0.1f, 0.0f, 0.0f, 1.0f};
  plan.texture.mode = 2;
  plan.texture.rotation = 0.25f;
  RecordBuilder b;
  appendMaterialBody(&b, plan);
  const Version3& v = row.version;
  VersionedReader reader(b.Build(), v.major, v.minor, v.build);
  Material m;
  ASSERT_EQ(m.ReadBody(reader), kOk);
  EXPECT_EQ(reader.Remaining(), 0) << "every byte read";
  EXPECT_STREQ(m.name(), "Brass");
  EXPECT_EQ(m.textureAttributes().mode(), 2);
  EXPECT_FLOAT_EQ(m.textureAttributes().rotation(), 0.25f);
  const bool old819 = !v.atLeast(1, 0, 819);
  const bool old839 = !v.atLeast(1, 0, 839);
  if (old839) {
    // Lighting colours with the transparency in the diffuse alpha.
    EXPECT_FLOAT_EQ(m.transparency(), 0.25f);
    EXPECT_FLOAT_EQ(m.shininess(), 0.25f);
    EXPECT_FLOAT_EQ(m.roughness(), roughnessOfShininess(0.25f));
    // Before 1.0.819 the stream has no explicit flag, so the result is false whatever the row asks
    // for.
    EXPECT_EQ(m.explicitColors(), !old819 && row.explicitColors);
    if (!m.explicitColors()) {
      // Base colour from diffuse (0.8, 0.4, 0.2) and emission (0.1, 0, 0):
      // green beats the emission's red and blue the emission's green, so
      // the blue channel decides: p = 0, the base is the diffuse colour.
      EXPECT_FLOAT_EQ(m.emissiveFraction(), 0.0f);
      EXPECT_TRUE(colorNear(m.baseColor(), 0.8f, 0.4f, 0.2f, 1.0f, 1e-6f));
    }
    if (!old819) {
      EXPECT_FLOAT_EQ(m.lineWidth(), 2.5f);
      EXPECT_FLOAT_EQ(m.darkBandAngle(), 1.0f);
    }
    // The old layouts end here: they have no base colour, reference colour or glossy fields that
    // could be compared.
    return;
  }
  EXPECT_EQ(m.explicitColors(), row.explicitColors);
  if (row.explicitColors) {
    EXPECT_TRUE(colorNear(m.diffuseColor(), 0.8f, 0.4f, 0.2f, 1.0f)) << "diffuse alpha kept at 1";
    EXPECT_TRUE(colorNear(m.ambientColor(), 0.2f, 0.2f, 0.2f, 1.0f));
  } else {
    EXPECT_TRUE(colorNear(m.baseColor(), 0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(m.emissiveFraction(), 0.25f);
    EXPECT_TRUE(colorNear(m.emissionColor(), 0.125f, 0.0625f, 0.25f, 1.0f)) << "derived after reading";
  }
  const bool hasFour = !v.notNewerThan(1, 5, 117);
  EXPECT_EQ(m.roundedEnds(), !hasFour);
  EXPECT_EQ(m.silhouette(), !hasFour);
  EXPECT_EQ(m.switchC(), !v.atLeast(3, 0, 15));
  // The glossy flag is in the stream from 3.0.34 on; the older rows must stay without it even
  // though the plan sets it.
  EXPECT_EQ(m.glossyReflection(), v.atLeast(3, 0, 34));
  if (v.atLeast(3, 0, 34)) {
    EXPECT_TRUE(colorNear(m.referenceColor(), 0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(m.roughness(), 0.75f);
    EXPECT_FLOAT_EQ(m.glossyWeight(), 0.5f);
    EXPECT_EQ(m.glossySamples(), 3);
  } else if (v.atLeast(3, 0, 15)) {
    // The reflectivity 0.64 decides roughness, shininess and sample level.
    EXPECT_NEAR(m.roughness(), 0.1f, 1e-6f);
    EXPECT_EQ(m.glossySamples(), 2);
  } else {
    EXPECT_FLOAT_EQ(m.shininess(), 0.25f);
  }
  if (v.atLeast(3, 0, 35)) {
    EXPECT_EQ(m.shadingVariant(), 1);
  }
  EXPECT_FLOAT_EQ(m.transparency(), 0.125f);
  EXPECT_FLOAT_EQ(m.lineWidth(), 2.5f);
  EXPECT_FLOAT_EQ(m.offsetFactor(), 0.5f);
  EXPECT_TRUE(colorNear(m.lineColor(), 0.0f, 0.5f, 1.0f, 1.0f));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, MaterialLayoutTest,
    testing::Values(LayoutRow{"V1_0_700", {1, 0, 700}, false}, LayoutRow{"V1_0_830", {1, 0, 830}, false},
                    LayoutRow{"V1_0_830Explicit", {1, 0, 830}, true}, LayoutRow{"V1_0_839", {1, 0, 839}, false},
                    LayoutRow{"V1_5_117", {1, 5, 117}, true}, LayoutRow{"V3_0_14", {3, 0, 14}, false},
                    LayoutRow{"V3_0_15", {3, 0, 15}, false}, LayoutRow{"V3_0_20", {3, 0, 20}, true},
                    LayoutRow{"V3_0_33", {3, 0, 33}, false}, LayoutRow{"V3_0_34", {3, 0, 34}, false},
                    LayoutRow{"V3_0_40", {3, 0, 40}, true}, LayoutRow{"V3_0_50", {3, 0, 50}, false},
                    LayoutRow{"V4_5_0", {4, 5, 0}, false}, LayoutRow{"V4_5_0Explicit", {4, 5, 0}, true}),
    rowName);

// Cuts the bytes at each length from 0 to one short of complete, for versions from all three
// layout families. The read must fail every time, and the half-filled material must still hold a
// line width within 0 .. 20.
TEST(MaterialRecordTest, EveryTruncationFailsWithReadFailed) {
  for (const Version3 v : {Version3{1, 0, 700}, Version3{1, 0, 830}, Version3{3, 0, 20}, Version3{4, 5, 0}}) {
    MaterialBodyPlan plan;
    plan.version = v;
    RecordBuilder b;
    appendMaterialBody(&b, plan);
    const Bytes full = b.Build();
    for (std::size_t n = 0; n < full.size(); ++n) {
      SCOPED_TRACE(testing::Message() << v.key() << " cut at " << n);
      VersionedReader reader(Bytes(full.begin(), full.begin() + static_cast<long>(n)), v.major, v.minor,
                             v.build);
      Material m;
      EXPECT_EQ(m.ReadBody(reader), kReadFailed);
      EXPECT_GE(m.lineWidth(), 0.0f);
      EXPECT_LE(m.lineWidth(), 20.0f);
    }
  }
}

// A failed read does not roll the material back: the roughness is already 0.1, from the plan's
// reflectivity 0.64, and no longer the default 0.5.
TEST(MaterialRecordTest, TheReflectivityIsAppliedEvenWhenALaterFieldFails) {
  MaterialBodyPlan plan;
  plan.version = {3, 0, 20};
  RecordBuilder b;
  appendMaterialBody(&b, plan);
  Bytes bytes = b.Build();
  // Cut inside the two dropped words that follow the reflectivity.
  bytes.resize(bytes.size() - (4 * 2 + 4 * 4 + 4 * 2) - 22 - 2);
  VersionedReader reader(bytes, 3, 0, 20);
  Material m;
  EXPECT_EQ(m.ReadBody(reader), kReadFailed);
  EXPECT_NEAR(m.roughness(), 0.1f, 1e-6f);
}

// The reader has to apply the same limits as the setters, because the bytes bypass them. NaN ends
// at 0 for roughness and for a colour channel, and the base alpha is forced to 1.
TEST(MaterialRecordTest, HostileValuesAreHeldToTheSettersLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MaterialBodyPlan plan;
  plan.colorModel = 200;
  plan.shadingVariant = 9;
  plan.emissive = 7.0f;
  plan.roughness = nan;
  plan.glossyWeight = -3.0f;
  plan.glossySamples = -8;
  plan.transparency = 1e30f;
  plan.lineWidth = 1e9f;
  plan.offsetFactor = -2.0f;
  plan.base = {nan, 2.0f, -1.0f, 0.0f};
  plan.darkBandAngle = std::numeric_limits<float>::infinity();
  RecordBuilder b;
  appendMaterialBody(&b, plan);
  VersionedReader reader(b.Build(), 4, 5, 0);
  Material m;
  ASSERT_EQ(m.ReadBody(reader), kOk);
  // An unknown stored code falls back to the shaded model. The public setter behaves differently:
  // it clamps a high code to the line model.
  EXPECT_EQ(m.colorModel(), Material::kModelShaded);
  EXPECT_EQ(m.shadingVariant(), 3);
  EXPECT_FLOAT_EQ(m.emissiveFraction(), 1.0f);
  EXPECT_FLOAT_EQ(m.roughness(), 0.0f);
  EXPECT_FLOAT_EQ(m.glossyWeight(), 0.0f);
  EXPECT_EQ(m.glossySamples(), 0);
  EXPECT_FLOAT_EQ(m.transparency(), 1.0f);
  EXPECT_FLOAT_EQ(m.lineWidth(), 20.0f);
  EXPECT_FLOAT_EQ(m.offsetFactor(), 0.0f);
  EXPECT_TRUE(colorNear(m.baseColor(), 0.0f, 1.0f, 0.0f, 1.0f));
  // The ramp stays inside its texels whatever the angle.
  m.UpdateShadingRamp(nullptr, 0);
  float low = 0.0f;
  float high = 0.0f;
  m.GetShadingRampThresholds(&low, &high);
  EXPECT_GE(low, 0.0f);
  EXPECT_LE(high, 1.0f);
}

// Writes and reads back both colour forms. The public model 1 is chosen because it allows explicit
// colours, so the same steps serve both rounds.
TEST(MaterialRecordTest, WrittenBodyReadsBackTheSame) {
  for (bool explicitColors : {false, true}) {
    SCOPED_TRACE(explicitColors);
    Material m;
    m.SetName("Copper");
    m.SetInt(kPropertyMaterialColorModel, 0, 1);
    if (explicitColors) {
      m.SetBool(kPropertyMaterialExplicitColors, 0, true);
      m.SetColor(kPropertyMaterialSpecular, 0, RgbaColor(0.3f, 0.6f, 0.9f));
    }
    // Set after the explicit switch, so this goes to the diffuse colour in the explicit round and
    // to the base colour in the other.
    m.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.7f, 0.3f, 0.1f));
    m.SetFloat(kPropertyMaterialRoughness, 0, 0.3f);
    m.SetFloat(kPropertyMaterialTransparency, 0, 0.4f);
    m.SetFloat(kPropertyMaterialLineWidth, 0, 3.0f);
    m.SetInt(kPropertyMaterialShadingVariant, 0, 2);
    m.SetBool(kPropertyMaterialRoundedEnds, 0, false);
    m.SetVector2(kPropertyTextureScale, 0, Vector2(2.0f, 0.5f));
    m.SetBool(kPropertyTextureLinearFiltering, 0, false);
    BinaryStreamWriter writer;
    prepareWriter(&writer);
    ASSERT_EQ(m.WriteBody(writer), kOk);
    VersionedReader reader(writer.bytes(), 4, 5, 0);
    Material back;
    ASSERT_EQ(back.ReadBody(reader), kOk);
    EXPECT_EQ(reader.Remaining(), 0);
    EXPECT_STREQ(back.name(), "Copper");
    EXPECT_EQ(back.colorModel(), 3);
    EXPECT_EQ(back.explicitColors(), explicitColors);
    EXPECT_TRUE(back.GetMainColor().Equals(m.GetMainColor()));
    EXPECT_TRUE(back.specularColor().Equals(m.specularColor()));
    EXPECT_FLOAT_EQ(back.roughness(), 0.3f);
    // This layout stores the roughness and not the shininess, so the value read back has been
    // derived again.
    EXPECT_FLOAT_EQ(back.shininess(), m.shininess());
    EXPECT_FLOAT_EQ(back.transparency(), 0.4f);
    EXPECT_FLOAT_EQ(back.lineWidth(), 3.0f);
    EXPECT_EQ(back.shadingVariant(), 2);
    EXPECT_FALSE(back.roundedEnds());
    EXPECT_TRUE(back.textureAttributes().scale().Equals(Vector2(2.0f, 0.5f)));
    EXPECT_FALSE(back.textureAttributes().linearFiltering());
  }
}

// The texture travels as a reference that the owner's table resolves, so writer and reader share
// one table. Reading it must also enter the new material as a user of the texture and move its
// revision.
TEST(MaterialRecordTest, LinksCarryTheTexture) {
  FakeTexture texture;
  RefTable table;
  table.objects = {&texture};
  Material m;
  m.SetOwner(&table);
  m.AttachTexture(&texture);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(m.WriteLinks(writer), kOk);
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  Material back;
  back.SetOwner(&table);
  const int revision = back.GetRevision();
  ASSERT_EQ(back.ReadLinks(reader), kOk);
  EXPECT_EQ(back.texture(), &texture);
  EXPECT_GE(texture.findUser(&back), 0);
  EXPECT_NE(back.GetRevision(), revision);
  // A reference to an object that is not a texture fails.
  Material wrongClass;
  // The same bytes now resolve to a material instead of a texture. The read must fail and leave
  // the texture pointer null, without taking the object for what it is not.
  table.objects = {&wrongClass};
  VersionedReader bad(writer.bytes(), 4, 5, 0);
  Material other;
  other.SetOwner(&table);
  EXPECT_EQ(other.ReadLinks(bad), kReadFailed);
  EXPECT_EQ(other.texture(), nullptr);
  m.DetachTexture(&texture, false);
  back.DetachTexture(&texture, false);
}

}  // namespace
}  // namespace kestrane::test
