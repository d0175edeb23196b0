/*
 * Checks directional, point and spot lights from construction to lit pixels: defaults, clamped
 * setters, the values derived from them, copies and stream bodies. The numeric tests drive a light
 * through its setters or property ids and compare the getters, with the attenuation and cone
 * formulas worked out again in the test. Icon tests draw into a recording renderer and look up
 * calls by name and index, and the stream tests build a body for a given version and read it back.
 * The last tests render a small quad with OpenGL and read its grey level. Lights borrow their
 * transforms, so the tests detach a light before its transform goes away.
 */
#include "scene/Light.h"

#include "core/BinaryStream.h"
#include "core/ValueVariant.h"
#include "format/ObjectFactory.h"
#include "render/HelperGeometry.h"
#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/PointLight.h"
#include "scene/SpotLight.h"
#include "scene/Transform.h"
#include "tests/render/GlTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// The float nearest to pi / 2, a little above the true value. It serves both as the default spread
// angle that the tests expect and as a quarter turn.
constexpr float kHalfPi = 1.5707964f;

// The vertices of the recorded Vertex calls from index `from` on, up to the
// next call of `until` (or the end).
std::vector<Vector3> verticesBetween(const RecordingRenderer& renderer, std::size_t from, const char* until) {
  std::vector<Vector3> out;
  const auto& calls = renderer.calls();
  // The scan starts at `from` itself, so a caller can pass the index of a Begin call directly:
  // that call is neither a Vertex nor the end marker and is stepped over. If `until` doesn't turn
  // up, the vertices up to the end of the recording are returned.
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].name == until) break;
    if (calls[i].name == "Vertex") {
      // Recorded arguments are doubles. The casts are needed because a braced initialiser rejects
      // the narrowing to float.
      out.push_back({static_cast<float>(calls[i].arguments[0]), static_cast<float>(calls[i].arguments[1]),
                     static_cast<float>(calls[i].arguments[2])});
    }
  }
  return out;
}

// Gives positions rather than the calls themselves, in recording order, so that a test can go on
// to look at the neighbours, such as the Translate that follows a PushMatrix. The result is empty
// when the name was not recorded.
std::vector<std::size_t> indexesOf(const RecordingRenderer& renderer, const std::string& name) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < renderer.calls().size(); ++i) {
    if (renderer.calls()[i].name == name) out.push_back(i);
  }
  return out;
}

// The tolerance is absolute because many expected components are 0. A quarter turn in floats
// leaves a residue of around 4e-8 there, which EXPECT_FLOAT_EQ would reject, since it allows only
// four representable steps around zero.
void expectVertex(const Vector3& actual, float x, float y, float z) {
  EXPECT_NEAR(actual.x, x, 1e-6f);
  EXPECT_NEAR(actual.y, y, 1e-6f);
  EXPECT_NEAR(actual.z, z, 1e-6f);
}

// The size check has to come first, as the loop indexes both lists by the expected length.
// ASSERT_EQ leaves only this helper, so the calling test runs on after a mismatch. Expected values
// are often written as floats, and the tolerance absorbs the difference: 0.1f is about 1.5e-9 away
// from the double 0.1.
void expectArguments(const RecordedCall& call, std::vector<double> expected) {
  ASSERT_EQ(call.arguments.size(), expected.size()) << call.name;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(call.arguments[i], expected[i], 1e-6) << call.name;
}

void expectBox(const BoundingBox* box, Vector3 min, Vector3 max) {
  // A null box ends the helper here, before the corners are read through the pointer.
  ASSERT_NE(box, nullptr);
  expectVertex(box->min, min.x, min.y, min.z);
  expectVertex(box->max, max.x, max.y, max.z);
}

// --- kinds and defaults -----------------------------------------------------------------------------

struct KindRow {
  const char* name;
  ClassCode code;
  // The tag that opens the class's record in a stream. The matching end tag is expected to be one
  // higher, so 3006 goes with 3007.
  std::uint16_t beginTag;
  // Codes the object must answer to, its own first and then those of its bases. The spot row
  // includes 45, the point light's code, while the point row lists 43 among the codes it must
  // refuse only by way of its `notKinds`.
  std::vector<ClassCode> kinds;
  std::vector<ClassCode> notKinds;
};

// Each class has to be reachable in two ways, by class code and by stream tag, and both must give
// an object with the same type code. The numbers are written out instead of using named constants,
// so that renumbering a constant shows up here.
TEST(LightTest, KindsTagsAndFactories) {
  const KindRow rows[] = {
      {"Directional", 46, 3006, {46, 42, 7, 6, 5, 4, 1}, {45, 43, 47}},
      {"Point", 45, 3004, {45, 42, 7, 6, 5, 4, 1}, {46, 43}},
      {"Spot", 43, 3000, {43, 45, 42, 7, 6, 5, 4, 1}, {46}},
  };
  for (const KindRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<ObjectBase> byCode(CreateFamilyAObject(row.code));
    ASSERT_NE(byCode, nullptr);
    EXPECT_EQ(byCode->TypeCode(), row.code);
    EXPECT_EQ(byCode->BeginTag(), row.beginTag);
    EXPECT_EQ(byCode->EndTag(), row.beginTag + 1);
    EXPECT_FALSE(byCode->IsSubstitutable());
    for (ClassCode code : row.kinds) EXPECT_TRUE(byCode->IsKindOf(code)) << code;
    for (ClassCode code : row.notKinds) EXPECT_FALSE(byCode->IsKindOf(code)) << code;
    // The factory returns the common base, and the node queries sit on SpatialNode. The static
    // cast relies on every row naming a node class, which holds for the three lights listed.
    const auto* node = static_cast<SpatialNode*>(byCode.get());
    EXPECT_TRUE(node->IsLight());
    EXPECT_TRUE(node->IsGroupNode());
    EXPECT_FALSE(node->IsCamera());
    ObjectBase* byType = nullptr;
    ASSERT_EQ(CreateByStreamTypeA(row.beginTag, &byType), kOk);
    // Takes ownership as soon as the factory has reported success, so that the object is released
    // even when a later assertion leaves the test.
    std::unique_ptr<ObjectBase> owned(byType);
    ASSERT_NE(byType, nullptr);
    EXPECT_EQ(byType->TypeCode(), row.code);
  }
  EXPECT_EQ(CreateFamilyAObject(kClassLight), nullptr) << "the base is abstract";
}

TEST(LightTest, NewLightDefaults) {
  SpotLight spot;
  EXPECT_TRUE(spot.isOn());
  EXPECT_FALSE(spot.isStored());
  for (const RgbaColor& color : {spot.firstColor(), spot.secondColor(), spot.thirdColor()}) {
    EXPECT_TRUE(color.Equals(RgbaColor(1, 1, 1, 1)));
  }
  EXPECT_FLOAT_EQ(spot.intensity(), 1.0f);
  EXPECT_FLOAT_EQ(spot.ambientFactor(), 0.2f);
  // 0x33 sets bits 0, 1, 4 and 5. Bit 5 being set from the start is why the setter test further
  // down counts SetNodeFlagBit5(true) as no change.
  EXPECT_EQ(spot.nodeFlags(), 0x33);
  EXPECT_TRUE(spot.iconStale());
  EXPECT_EQ(spot.attenuationMode(), PointLight::kAttenuationNone);
  EXPECT_FLOAT_EQ(spot.halfDistance(), 3.0f);
  EXPECT_FLOAT_EQ(spot.spreadAngle(), kHalfPi);
  EXPECT_FLOAT_EQ(spot.innerAngle(), 0.9f * kHalfPi);
  EXPECT_FLOAT_EQ(spot.falloff(), 0.8f);
  // Derived from the falloff 0.8 and the spread pi / 2. The half-strength angle is 0.2 / (5 * 0.8
  // * 0.5 + 1) * 1.466821 + 0.103975 = 0.20176, its cosine is 0.979715, and ln 2 / (128 *
  // 0.020494) gives 0.26424.
  EXPECT_NEAR(spot.exponentValue(), 0.26423573f, 1e-6f);
  // With attenuation mode 0 the strength is 1 / 1 at every distance. There is then no distance
  // where it falls to a tenth, and 0 stands for that.
  PointLight point;
  EXPECT_FLOAT_EQ(point.constantAttenuation(), 1.0f);
  EXPECT_FLOAT_EQ(point.linearAttenuation(), 0.0f);
  EXPECT_FLOAT_EQ(point.quadraticAttenuation(), 0.0f);
  EXPECT_FLOAT_EQ(point.tenthDistance(), 0.0f);
}

// --- properties -------------------------------------------------------------------------------------

struct LightPropertyRow {
  PropertyId id;
  // The type each class reports for the id, with kNone where the class doesn't offer it. Ids
  // starting 30101 are shared by point and spot, and those starting 30102 belong to the spot
  // alone.
  ValueType spot;
  ValueType point;
  ValueType directional;
};

// Ids are given as numbers, which pins the values as well as the types. A change to an id's number
// would otherwise pass unseen when both sides use the same constant.
TEST(LightTest, PropertyTable) {
  const LightPropertyRow rows[] = {
      {30100000, ValueType::kBool, ValueType::kBool, ValueType::kBool},
      {30100001, ValueType::kNone, ValueType::kNone, ValueType::kNone},
      {30100002, ValueType::kColor, ValueType::kColor, ValueType::kColor},
      {30100003, ValueType::kColor, ValueType::kColor, ValueType::kColor},
      {30100004, ValueType::kColor, ValueType::kColor, ValueType::kColor},
      {30100005, ValueType::kFloat, ValueType::kFloat, ValueType::kFloat},
      {30100006, ValueType::kFloat, ValueType::kFloat, ValueType::kFloat},
      {30101003, ValueType::kInt, ValueType::kInt, ValueType::kNone},
      {30101004, ValueType::kFloat, ValueType::kFloat, ValueType::kNone},
      {30101005, ValueType::kFloat, ValueType::kFloat, ValueType::kNone},
      {30102000, ValueType::kFloat, ValueType::kNone, ValueType::kNone},
      {30102001, ValueType::kFloat, ValueType::kNone, ValueType::kNone},
      {30102002, ValueType::kFloat, ValueType::kNone, ValueType::kNone},
      {30102011, ValueType::kFloat, ValueType::kNone, ValueType::kNone},
      {30000002, ValueType::kBool, ValueType::kBool, ValueType::kBool},
  };
  SpotLight spot;
  PointLight point;
  DirectionalLight directional;
  for (const LightPropertyRow& row : rows) {
    EXPECT_EQ(spot.PropertyType(row.id), row.spot) << row.id;
    EXPECT_EQ(point.PropertyType(row.id), row.point) << row.id;
    EXPECT_EQ(directional.PropertyType(row.id), row.directional) << row.id;
    // Writability is tried on the spot light only. It is the widest of the three: no row gives a
    // type for the point or directional light while giving none for the spot.
    if (row.spot != ValueType::kNone) {
      EXPECT_TRUE(spot.IsPropertyWritable(row.id)) << row.id;
      EXPECT_TRUE(spot.SecondPropertyTest(row.id)) << row.id;
    }
  }
}

// The rows run in order on one light, so each starts from what the previous row for the same
// property left. Out-of-range input is not an error: the setter still answers kOk and stores the
// nearest limit, as with a spread of 4, which becomes pi.
TEST(LightTest, PropertiesReachTheSettersAndTheirClamps) {
  SpotLight spot;
  struct Row {
    const char* name;
    PropertyId id;
    float value;
    float expected;
  };
  // Infinity is treated by range. The half distance has an upper limit, so infinity is clamped to
  // kMaxHalfDistance. Intensity has none, and the check after the loop shows infinity being
  // ignored there.
  const Row rows[] = {
      {"Intensity", kPropertyLightIntensity, 2.5f, 2.5f},
      {"NegativeIntensity", kPropertyLightIntensity, -1.0f, 0.0f},
      {"AmbientFactor", kPropertyLightAmbientFactor, 0.5f, 0.5f},
      {"NegativeAmbientFactor", kPropertyLightAmbientFactor, -0.5f, 0.0f},
      {"HalfDistance", kPropertyHalfDistance, 4.0f, 4.0f},
      {"HalfDistanceMinimum", kPropertyHalfDistance, 0.05f, 0.1f},
      {"HalfDistanceNegative", kPropertyHalfDistance, -7.0f, 0.1f},
      {"HalfDistanceInfinite", kPropertyHalfDistance, INFINITY, PointLight::kMaxHalfDistance},
      {"Spread", kPropertySpreadAngle, 1.0f, 1.0f},
      {"SpreadAbovePi", kPropertySpreadAngle, 4.0f, kPi},
      {"SpreadNegative", kPropertySpreadAngle, -1.0f, 0.0f},
      {"Falloff", kPropertySpotFalloff, 0.3f, 0.3f},
      {"FalloffAboveOne", kPropertySpotFalloff, 7.0f, 1.0f},
      {"FalloffBelowZero", kPropertySpotFalloff, -7.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(spot.SetFloat(row.id, 0, row.value), kOk);
    EXPECT_FLOAT_EQ(spot.GetFloat(row.id, 0), row.expected);
    // NaN and infinities where the range is open change nothing.
    const std::int32_t counter = spot.changeCounter();
    (void)spot.SetFloat(row.id, 0, NAN);
    // A NaN passes neither side of a comparison, so a plain clamp could let it through or turn it
    // into a limit. The value must stay as it was, and the counter must not move either.
    EXPECT_FLOAT_EQ(spot.GetFloat(row.id, 0), row.expected);
    EXPECT_EQ(spot.changeCounter(), counter);
  }
  (void)spot.SetFloat(kPropertyLightIntensity, 0, INFINITY);
  // The 0 comes from the table: the last intensity it wrote was -1, which was clamped to 0.
  EXPECT_FLOAT_EQ(spot.intensity(), 0.0f) << "infinity is ignored";

  // The mode is clamped to 0 to 2 and not rejected: 7 is read back as 2 and -3 as 0.
  EXPECT_EQ(spot.SetInt(kPropertyAttenuationMode, 0, 7), kOk);
  EXPECT_EQ(spot.GetInt(kPropertyAttenuationMode, 0), 2);
  EXPECT_EQ(spot.SetInt(kPropertyAttenuationMode, 0, -3), kOk);
  EXPECT_EQ(spot.GetInt(kPropertyAttenuationMode, 0), 0);

  EXPECT_EQ(spot.SetColor(kPropertyLightSecondColor, 0, RgbaColor(0.2f, 0.4f, 0.6f, 0.5f)), kOk);
  RgbaColor color;
  EXPECT_EQ(spot.GetColor(kPropertyLightSecondColor, 0, &color), kOk);
  EXPECT_TRUE(color.Equals(RgbaColor(0.2f, 0.4f, 0.6f, 0.5f)));
  EXPECT_EQ(spot.SetBool(kPropertyLightOn, 0, false), kOk);
  EXPECT_FALSE(spot.GetBool(kPropertyLightOn, 0));
}

// What counts is the value after clamping. A first colour of (5, 5, 5, 1) ends up as the white
// already held, so it must not register as a change.
TEST(LightTest, EverySetterMovesTheCounterOnlyOnAChange) {
  SpotLight spot;
  struct Step {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing and
    // convert to one.
    void (*apply)(SpotLight&);
    bool changes;
  };
  // The order matters, as the steps share one light. ModeClampedToTheSame sends 9, which becomes
  // 2, and that is no change only because NewMode has already stored 2.
  const Step steps[] = {
      {"SameIntensity", [](SpotLight& l) { l.SetIntensity(1.0f); }, false},
      {"NewIntensity", [](SpotLight& l) { l.SetIntensity(3.0f); }, true},
      {"SameColour", [](SpotLight& l) { l.SetFirstColor(RgbaColor(1, 1, 1, 1)); }, false},
      {"ColourClampedToTheSame", [](SpotLight& l) { l.SetFirstColor(RgbaColor(5, 5, 5, 1)); }, false},
      {"NewColour", [](SpotLight& l) { l.SetThirdColor(RgbaColor(0, 1, 0, 1)); }, true},
      {"OnAgain", [](SpotLight& l) { l.SetOn(true); }, false},
      {"Off", [](SpotLight& l) { l.SetOn(false); }, true},
      {"SameFlagBit5", [](SpotLight& l) { l.SetNodeFlagBit5(true); }, false},
      {"FlagBit5Off", [](SpotLight& l) { l.SetNodeFlagBit5(false); }, true},
      {"SameMode", [](SpotLight& l) { l.SetAttenuationMode(0); }, false},
      {"NewMode", [](SpotLight& l) { l.SetAttenuationMode(2); }, true},
      {"ModeClampedToTheSame", [](SpotLight& l) { l.SetAttenuationMode(9); }, false},
      {"SameSpread", [](SpotLight& l) { l.SetSpreadAngle(kHalfPi); }, false},
      {"SameFalloff", [](SpotLight& l) { l.SetFalloff(0.8f); }, false},
      {"NewInner", [](SpotLight& l) { l.SetInnerAngle(0.1f); }, true},
  };
  for (const Step& step : steps) {
    // The counter is read before the changed flag is cleared. For the steps that change nothing,
    // this also requires that clearing the flag leaves the counter alone.
    const std::int32_t before = spot.changeCounter();
    spot.clearChanged();
    step.apply(spot);
    EXPECT_EQ(spot.changeCounter() != before, step.changes) << step.name;
    EXPECT_EQ(spot.isChanged(), step.changes) << step.name;
  }
  EXPECT_FALSE(spot.GetBool(kPropertyNodeFlagBit5, 0));
}

// --- colours ------------------------------------------------------------------------------------------

TEST(LightTest, ColourGettersScaleByIntensityAndFactor) {
  DirectionalLight light;
  light.SetIntensity(2.0f);
  light.SetFirstColor(RgbaColor(0.5f, 1.0f, 0.25f, 0.5f));
  light.SetThirdColor(RgbaColor(0.25f, 0.25f, 0.25f, 1.0f));
  light.SetAmbientFactor(0.5f);
  RgbaColor color;
  // Second colour times intensity, so white at 2 gives 2 in each channel, with no upper clamp.
  // Alpha is left out of the scaling and stays 1.
  light.GetDiffuseColor(&color, false);
  EXPECT_FLOAT_EQ(color.r, 2.0f);
  EXPECT_FLOAT_EQ(color.g, 2.0f);
  EXPECT_FLOAT_EQ(color.b, 2.0f);
  EXPECT_FLOAT_EQ(color.a, 1.0f);
  light.GetDiffuseColor(&color, true);
  EXPECT_TRUE(color.Equals(RgbaColor(1, 1, 1, 1))) << "the ramp's contribution";
  // First colour times intensity times ambient factor. Here 2 * 0.5 is 1, so the colour comes back
  // as it was set; alpha is again not scaled.
  light.GetAmbientColor(&color, false);
  EXPECT_FLOAT_EQ(color.r, 0.5f);
  EXPECT_FLOAT_EQ(color.g, 1.0f);
  EXPECT_FLOAT_EQ(color.b, 0.25f);
  EXPECT_FLOAT_EQ(color.a, 0.5f);
  // Third colour times intensity: 0.25 * 2 = 0.5. The ambient factor has no part in it.
  light.GetSpecularColor(&color, false);
  EXPECT_FLOAT_EQ(color.r, 0.5f);
  EXPECT_FLOAT_EQ(color.a, 1.0f);
}

// --- attenuation and the spot cone --------------------------------------------------------------------

TEST(LightTest, AttenuationFollowsTheModeAndTheHalfDistance) {
  struct Row {
    const char* name;
    std::int32_t mode;
    float halfDistance;
    float tenth;
    float linear;
    float quadratic;
  };
  // Mode 1 uses a quadratic term of 1 / r^2 and reaches a tenth at 3r, since 1 + 9 = 10. Mode 2
  // uses a linear term of 1 / r and reaches it at 9r. In the last row 0.05 is first raised to the
  // minimum 0.1, which gives 1 / 0.1 = 10 and 9 * 0.1 = 0.9.
  const Row rows[] = {
      {"None", 0, 3.0f, 0.0f, 0.0f, 0.0f},
      {"QuadraticAtThree", 1, 3.0f, 9.0f, 0.0f, 1.0f / 9.0f},
      {"LinearAtThree", 2, 3.0f, 27.0f, 1.0f / 3.0f, 0.0f},
      {"QuadraticAtHalf", 1, 0.5f, 1.5f, 0.0f, 4.0f},
      {"LinearAtMinimum", 2, 0.05f, 0.9f, 10.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PointLight light;
    light.SetAttenuationMode(row.mode);
    // Set after the mode, so the coefficients already worked out for the default distance of 3
    // have to be worked out again here.
    light.SetHalfDistance(row.halfDistance);
    EXPECT_FLOAT_EQ(light.constantAttenuation(), 1.0f);
    EXPECT_FLOAT_EQ(light.tenthDistance(), row.tenth);
    EXPECT_FLOAT_EQ(light.linearAttenuation(), row.linear);
    EXPECT_FLOAT_EQ(light.quadraticAttenuation(), row.quadratic);
    // The identities: half at r, a tenth at the tenth distance.
    if (row.mode != 0) {
      // Taken from the light and not from the row, because the light may have clamped the
      // distance; the identity holds for the value in use.
      const float r = light.halfDistance();
      const float d = light.tenthDistance();
      auto strength = [&](float x) {
        return 1.0f / (light.constantAttenuation() + x * (light.linearAttenuation() + light.quadraticAttenuation() * x));
      };
      EXPECT_NEAR(strength(r), 0.5f, 1e-6f);
      EXPECT_NEAR(strength(d), 0.1f, 1e-6f);
    }
  }
}

// The tenth distance is not independent: writing it divides by 3 in mode 1 or by 9 in mode 2 and
// stores the half distance. In mode 0 there is no such ratio, so the write is dropped and the
// counter stays.
TEST(LightTest, TenthDistanceSetsTheHalfDistance) {
  PointLight light;
  const std::int32_t counter = light.changeCounter();
  light.SetFloat(kPropertyTenthDistance, 0, 12.0f);
  EXPECT_FLOAT_EQ(light.halfDistance(), 3.0f) << "mode 0 ignores it";
  EXPECT_EQ(light.changeCounter(), counter);
  light.SetAttenuationMode(1);
  light.SetFloat(kPropertyTenthDistance, 0, 12.0f);
  // 12 / 3 = 4. The switch to mode 2 below keeps this half distance, so the tenth distance becomes
  // 9 * 4 = 36, and writing 18 then gives 18 / 9 = 2.
  EXPECT_FLOAT_EQ(light.halfDistance(), 4.0f);
  EXPECT_FLOAT_EQ(light.GetFloat(kPropertyTenthDistance, 0), 12.0f);
  light.SetAttenuationMode(2);
  EXPECT_FLOAT_EQ(light.tenthDistance(), 36.0f);
  light.SetFloat(kPropertyTenthDistance, 0, 18.0f);
  EXPECT_FLOAT_EQ(light.halfDistance(), 2.0f);
  EXPECT_TRUE(light.iconStale());
  light.SetFloat(kPropertyTenthDistance, 0, 0.0f);
  // 0 / 9 is 0, which the half distance's own minimum raises to 0.1.
  EXPECT_FLOAT_EQ(light.halfDistance(), 0.1f);
}

// exponentValueFor and falloffFor are inverses at a fixed spread. The first part checks the
// forward formula against its meaning and then the way back; the second part checks that writing
// the exponent property ends up in the falloff.
TEST(LightTest, SpotExponentValueAndFalloffRoundTrip) {
  const float spreads[] = {0.0f, 0.3f, 1.0f, kHalfPi, 2.5f, kPi};
  // Falloff 0 is left out of the grid because it puts the half-strength angle at pi / 2, where the
  // cosine vanishes. It is checked separately below with a looser tolerance.
  const float falloffs[] = {0.05f, 0.2f, 0.5f, 0.8f, 0.95f, 1.0f};
  for (float spread : spreads) {
    for (float f : falloffs) {
      SCOPED_TRACE(testing::Message() << "spread " << spread << " falloff " << f);
      const float v = SpotLight::exponentValueFor(f, spread);
      ASSERT_GT(v, 0.0f);
      ASSERT_LE(v, 1.0f);
      // The cosine power falls to one half at the computed angle.
      const double k = 1.0 - spread / 3.141592653589793;
      // Theta runs from pi / 2 at falloff 0 down to 0.103975 at falloff 1. At that lower angle the
      // cosine to the power 128 is already one half, so v comes out as 1 there, the top of its
      // range. The spread only bends the path between the two ends, through k, which goes from 1
      // at spread 0 to about 0 at spread pi.
      const double theta = ((1.0 - f) / (5.0 * f * k + 1.0)) * (1.5707963267948966 - 0.103975425625185) +
                           0.103975425625185;
      EXPECT_NEAR(std::pow(std::cos(theta), 128.0 * v), 0.5, 1e-5);
      EXPECT_NEAR(SpotLight::falloffFor(v, spread), f, 2e-5f);
    }
  }
  // Theta reaches pi / 2, where the value tends to 0 (double rounding
  // leaves cos(theta) at about 6e-17).
  EXPECT_NEAR(SpotLight::exponentValueFor(0.0f, kHalfPi), 0.0f, 2e-4f);
  EXPECT_FLOAT_EQ(SpotLight::falloffFor(0.0f, kHalfPi), 0.0f);
  EXPECT_NEAR(SpotLight::falloffFor(1.0f, kHalfPi), 1.0f, 1e-6f);

  SpotLight spot;
  // At the default spread of pi / 2 this exponent belongs to the default falloff 0.8, so the write
  // should lead back to where the light started.
  spot.SetFloat(kPropertySpotExponent, 0, 0.26423573f);
  EXPECT_NEAR(spot.falloff(), 0.8f, 1e-6f);
  spot.SetFloat(kPropertySpotExponent, 0, 5.0f);
  EXPECT_NEAR(spot.falloff(), 1.0f, 1e-6f) << "clamped to 1";
  EXPECT_NEAR(spot.GetFloat(kPropertySpotExponent, 0), 1.0f, 1e-5f);
  spot.SetFloat(kPropertySpotExponent, 0, -1.0f);
  EXPECT_FLOAT_EQ(spot.falloff(), 0.0f);
  // Not exactly 0: with a cosine of about 6e-17 the logarithm is about -37.3, and ln 2 / (128 *
  // 37.3) is roughly 1.5e-4, just inside the tolerance.
  EXPECT_NEAR(spot.exponentValue(), 0.0f, 2e-4f);
}

// The inner angle is kept between 0 and the spread. Narrowing the spread drags it down from its
// default of about 1.41, but widening doesn't restore it, so the order of the two setters matters
// to a caller.
TEST(LightTest, SpreadAndInnerAngles) {
  SpotLight spot;
  spot.SetSpreadAngle(1.0f);
  EXPECT_FLOAT_EQ(spot.innerAngle(), 1.0f) << "pulled down to the spread";
  EXPECT_FLOAT_EQ(spot.exponentValue(), SpotLight::exponentValueFor(0.8f, 1.0f));
  spot.SetInnerAngle(2.0f);
  EXPECT_FLOAT_EQ(spot.innerAngle(), 1.0f);
  spot.SetInnerAngle(-1.0f);
  EXPECT_FLOAT_EQ(spot.innerAngle(), 0.0f);
  spot.SetSpreadAngle(2.0f);
  EXPECT_FLOAT_EQ(spot.innerAngle(), 0.0f) << "widening leaves it";
  (void)spot.GetLocalBoundingBox();
  // A new light starts with a stale icon, which is why the bounding box is asked for just before
  // this. Without that call the flag could simply be left over from construction.
  spot.SetFalloff(0.3f);
  EXPECT_TRUE(spot.iconStale());
}

// --- renderer records -----------------------------------------------------------------------------------

struct PlacedLights {
  // One transform serves all three lights, so the records can be compared for a single placement:
  // moved to (1, 2, 3), turned a quarter about y and scaled by 2. With intensity 2 the second
  // colour yields a diffuse of (1, 0.5, 2).
  PlacedLights() {
    Rotation rotation;
    rotation.SetEulerAngles(0.0f, kHalfPi, 0.0f);
    transform.SetPosition({1.0f, 2.0f, 3.0f});
    transform.SetOrientation(rotation);
    transform.SetScale({2.0f, 2.0f, 2.0f});
    // The casts give the list a single element type; the three addresses alone would have
    // different pointer types.
    for (Light* light : {static_cast<Light*>(&directional), static_cast<Light*>(&point), static_cast<Light*>(&spot)}) {
      light->SetTransform(&transform);
      light->SetIntensity(2.0f);
      light->SetSecondColor(RgbaColor(0.5f, 0.25f, 1.0f, 1.0f));
    }
  }
  ~PlacedLights() {
    directional.SetTransform(nullptr);
    point.SetTransform(nullptr);
    spot.SetTransform(nullptr);
  }

  // Declared before the lights and therefore destroyed after them.
  Transform transform;
  DirectionalLight directional;
  PointLight point;
  SpotLight spot;
};

// A record whose every field holds a marker, to see which fields a kind writes.
LightRecord markedRecord() {
  LightRecord record;
  // Each group of fields has its own number, and none of them is a value the placed lights produce
  // for that field. An untouched field can thus be told from a written one.
  record.position = {9.0f, 9.0f, 9.0f};
  record.direction = {7.0f, 7.0f, 7.0f};
  record.constantAttenuation = 5.0f;
  record.linearAttenuation = 5.0f;
  record.quadraticAttenuation = 5.0f;
  record.coneAngle = 4.0f;
  record.exponent = 4.0f;
  return record;
}

TEST(LightTest, RendererRecordsByKind) {
  PlacedLights lights;
  lights.point.SetAttenuationMode(1);
  lights.spot.SetAttenuationMode(2);
  lights.spot.SetSpreadAngle(1.0f);

  LightRecord record = markedRecord();
  lights.directional.FillRendererLight(&record);
  EXPECT_TRUE(record.directional);
  EXPECT_FALSE(record.positional);
  EXPECT_FALSE(record.spot);
  // (0, 0, -1) turned about y by 90 degrees and scaled by 2, not renormalised.
  expectVertex(record.direction, -2.0f, 0.0f, 0.0f);
  // A directional light fills neither the position nor the attenuation nor the cone, so the
  // markers must still be there.
  expectVertex(record.position, 9.0f, 9.0f, 9.0f);
  EXPECT_FLOAT_EQ(record.constantAttenuation, 5.0f);
  EXPECT_FLOAT_EQ(record.coneAngle, 4.0f);
  EXPECT_FLOAT_EQ(record.diffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(record.diffuse.g, 0.5f);
  EXPECT_FLOAT_EQ(record.diffuse.b, 2.0f) << "unclamped";
  // White first colour * intensity 2 * default ambient factor 0.2 = 0.4.
  EXPECT_FLOAT_EQ(record.ambient.r, 0.4f);
  EXPECT_FLOAT_EQ(record.specular.b, 2.0f);

  // Marked afresh for every kind. Otherwise values written by the previous light could pass for
  // fields that this one left alone.
  record = markedRecord();
  lights.point.FillRendererLight(&record);
  EXPECT_FALSE(record.directional);
  EXPECT_TRUE(record.positional);
  EXPECT_FALSE(record.spot);
  expectVertex(record.position, 1.0f, 2.0f, 3.0f);
  expectVertex(record.direction, 7.0f, 7.0f, 7.0f);
  EXPECT_FLOAT_EQ(record.constantAttenuation, 1.0f);
  EXPECT_FLOAT_EQ(record.linearAttenuation, 0.0f);
  // The half distance is still the default 3, so mode 1 gives 1 / 3^2.
  EXPECT_FLOAT_EQ(record.quadraticAttenuation, 1.0f / 9.0f);
  EXPECT_FLOAT_EQ(record.coneAngle, 4.0f);

  record = markedRecord();
  lights.spot.FillRendererLight(&record);
  EXPECT_FALSE(record.directional);
  // The three flags exclude each other. A spot does write a position, yet it reports only `spot`.
  EXPECT_FALSE(record.positional);
  EXPECT_TRUE(record.spot);
  expectVertex(record.position, 1.0f, 2.0f, 3.0f);
  expectVertex(record.direction, -2.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(record.linearAttenuation, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(record.quadraticAttenuation, 0.0f);
  // The record carries the full spread, not half of it. The cut-off on either side of the axis is
  // half this angle, as the rendering test below relies on.
  EXPECT_FLOAT_EQ(record.coneAngle, 1.0f);
  EXPECT_FLOAT_EQ(record.exponent, SpotLight::exponentValueFor(0.8f, 1.0f));

  // The world matrix is recomposed after a move.
  lights.transform.SetPosition({-4.0f, 0.0f, 0.0f});
  lights.point.FillRendererLight(&record);
  expectVertex(record.position, -4.0f, 0.0f, 0.0f);
  // Without a transform: the origin and -z.
  SpotLight loose;
  record = markedRecord();
  loose.FillRendererLight(&record);
  expectVertex(record.position, 0.0f, 0.0f, 0.0f);
  expectVertex(record.direction, 0.0f, 0.0f, -1.0f);
}

// --- icons ------------------------------------------------------------------------------------------------

TEST(LightTest, DirectionalIcon) {
  // The icon is a square in the z = 0 plane, four lines running down -z from points halfway to its
  // corners, and a small pyramid at the end of each line. The geometry is read back from the
  // recorded calls, so it also fixes the order of drawing.
  DirectionalLight light;
  light.SetSecondColor(RgbaColor(0.5f, 0.25f, 1.0f, 1.0f));
  RecordingRenderer renderer;
  RenderContext context;
  light.Draw(context, renderer);
  ASSERT_FALSE(renderer.calls().empty());
  EXPECT_EQ(renderer.calls()[0].name, "SetColor");
  expectArguments(renderer.calls()[0], {0.5, 0.25, 1.0, 1.0});
  const auto loops = indexesOf(renderer, "BeginLineLoop");
  ASSERT_EQ(loops.size(), 5u) << "the square and four pyramids";
  const auto square = verticesBetween(renderer, loops[0], "End");
  ASSERT_EQ(square.size(), 4u);
  expectVertex(square[0], 1, 1, 0);
  expectVertex(square[1], -1, 1, 0);
  expectVertex(square[2], -1, -1, 0);
  expectVertex(square[3], 1, -1, 0);
  const auto lines = verticesBetween(renderer, indexesOf(renderer, "BeginLines")[0], "End");
  ASSERT_EQ(lines.size(), 8u);
  // The same order round the square as its own corners, at half the size. Line i, and then pyramid
  // i, belongs to entry i.
  const float corners[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
  for (int i = 0; i < 4; ++i) {
    expectVertex(lines[2 * i], corners[i][0], corners[i][1], 0.0f);
    expectVertex(lines[2 * i + 1], corners[i][0], corners[i][1], -1.0f);
  }
  const auto pushes = indexesOf(renderer, "PushMatrix");
  ASSERT_EQ(pushes.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const auto& calls = renderer.calls();
    // The calls after each push are addressed by offset, so another call slipped in between push
    // and scale would fail the test even if the picture stayed the same.
    const std::size_t at = pushes[static_cast<std::size_t>(i)];
    EXPECT_EQ(calls[at + 1].name, "Translate");
    expectArguments(calls[at + 1], {corners[i][0], corners[i][1], -1.1f});
    EXPECT_EQ(calls[at + 2].name, "Rotate");
    expectArguments(calls[at + 2], {-90.0, 1.0, 0.0, 0.0});
    EXPECT_EQ(calls[at + 3].name, "Scale");
    expectArguments(calls[at + 3], {0.1f, 0.2f, 0.1f});
  }
  EXPECT_EQ(renderer.countOf("PopMatrix"), 4);
  // The rotation by -90 degrees about x turns the pyramid's y axis to -z, so the 0.2 scale runs
  // along the line. Half of it beyond the centre at -1.1 gives the lower limit of -1.2.
  expectBox(light.GetLocalBoundingBox(), {-1, -1, -1.2f}, {1, 1, 0});
  EXPECT_FALSE(light.iconStale());
}

// The radii of the circles of one DrawWireSphere call are r (five great or
// axis circles) and r cos(pi/4) (two of latitude), so the largest vertex
// distance from the centre of every circle is r.
float largestRadius(const std::vector<Vector3>& vertices) {
  float largest = 0.0f;
  for (const Vector3& v : vertices) largest = std::fmax(largest, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
  return largest;
}

TEST(LightTest, PointIcon) {
  struct Row {
    const char* name;
    float halfDistance;
    bool outerSphere;
    float box;
  };
  // A fixed sphere of radius 0.5 is drawn in each row. The second one, at the half distance, is
  // added only above 0.5; at exactly 0.5 the two would coincide and it is left out. The box
  // follows the larger of the two.
  const Row rows[] = {
      {"LargeRadius", 3.0f, true, 3.0f},
      {"SmallRadius", 0.4f, false, 0.5f},
      {"RadiusHalf", 0.5f, false, 0.5f},
  };
  // Counts the vertices of one sphere from the helper itself, so the test doesn't depend on how
  // finely the circles are divided.
  RecordingRenderer reference;
  DrawWireSphere(reference, 1.0f);
  const int perSphere = reference.countOf("Vertex");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PointLight light;
    light.SetHalfDistance(row.halfDistance);
    RecordingRenderer renderer;
    RenderContext context;
    light.Draw(context, renderer);
    const auto& calls = renderer.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "SetColor");
    EXPECT_EQ(calls[1].name, "PushMatrix");
    EXPECT_EQ(calls[2].name, "Rotate");
    expectArguments(calls[2], {90.0, 1.0, 0.0, 0.0});
    EXPECT_EQ(calls.back().name, "PopMatrix");
    // With the outer sphere there are two full spheres plus three axis lines of two vertices each.
    // The slices below rely on that order: inner sphere, outer sphere, axes.
    EXPECT_EQ(renderer.countOf("Vertex"), row.outerSphere ? 2 * perSphere + 6 : perSphere);
    const auto all = verticesBetween(renderer, 0, "");
    // Vertices are in each circle's frame; the first sphere's are within 0.5.
    const std::vector<Vector3> first(all.begin(), all.begin() + perSphere);
    EXPECT_NEAR(largestRadius(first), 0.5f, 1e-5f);
    if (row.outerSphere) {
      const std::vector<Vector3> second(all.begin() + perSphere, all.begin() + 2 * perSphere);
      EXPECT_NEAR(largestRadius(second), row.halfDistance, 1e-5f);
      const std::vector<Vector3> axes(all.end() - 6, all.end());
      const float r = row.halfDistance;
      expectVertex(axes[0], -r, 0, 0);
      expectVertex(axes[1], r, 0, 0);
      expectVertex(axes[2], 0, -r, 0);
      expectVertex(axes[3], 0, r, 0);
      expectVertex(axes[4], 0, 0, -r);
      expectVertex(axes[5], 0, 0, r);
    }
    const float h = row.box;
    expectBox(light.GetLocalBoundingBox(), {-h, -h, -h}, {h, h, h});
  }
}

TEST(LightTest, SpotIcon) {
  SpotLight spot;
  spot.SetSecondColor(RgbaColor(0.0f, 1.0f, 0.0f, 1.0f));
  spot.SetHalfDistance(5.0f);
  spot.SetSpreadAngle(1.2f);
  // The cone's side is a fifth of the half distance, here 1, and opens by half the spread. That
  // gives a base radius of sin(0.6) = 0.565 and a height of cos(0.6) = 0.825.
  const float c = 0.2f * 5.0f * std::sin(0.6f);
  const float h = 0.2f * 5.0f * std::cos(0.6f);
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "plain");
    // The mark is set in the second pass and not taken back. It recolours only the cone: after the
    // pop the light's own second colour is set again, so the axis line looks the same in both
    // passes.
    if (marked) spot.MarkProperty(kPropertySpreadAngle);
    RecordingRenderer renderer;
    RenderContext context;
    spot.Draw(context, renderer);
    const auto& calls = renderer.calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "PushMatrix");
    EXPECT_EQ(calls[1].name, "Translate");
    expectArguments(calls[1], {0.0, 0.0, -h});
    EXPECT_EQ(calls[2].name, "SetColor");
    if (marked) {
      expectArguments(calls[2], {1.0, 0.5, 0.0, 1.0});
    } else {
      expectArguments(calls[2], {0.0, 1.0, 0.0, 1.0});
    }
    // The cone's four lines from the apex, then the line along -z.
    const auto lines = indexesOf(renderer, "BeginLines");
    ASSERT_GE(lines.size(), 2u);
    // The cone's lines are the last group but one and the axis is the last. Counting from the end
    // keeps this independent of what the cone drawing emits before them.
    const auto cone = verticesBetween(renderer, lines[lines.size() - 2], "End");
    ASSERT_EQ(cone.size(), 8u);
    // In the cone's own frame the apex is at +h and the base at 0. The translation by -h puts the
    // apex at the light and the base further along -z.
    expectVertex(cone[0], 0, 0, h);
    expectVertex(cone[1], c, 0, 0);
    expectVertex(cone[7], 0, -c, 0);
    const auto pop = indexesOf(renderer, "PopMatrix");
    ASSERT_EQ(pop.size(), 1u);
    EXPECT_EQ(calls[pop[0] - 1].name, "Translate");
    expectArguments(calls[pop[0] - 1], {0.0, 0.0, h});
    EXPECT_EQ(calls[pop[0] + 1].name, "SetColor");
    expectArguments(calls[pop[0] + 1], {0.0, 1.0, 0.0, 1.0});
    const auto axis = verticesBetween(renderer, lines.back(), "End");
    ASSERT_EQ(axis.size(), 2u);
    expectVertex(axis[0], 0, 0, 0);
    // The axis line is as long as the half distance itself.
    expectVertex(axis[1], 0, 0, -5.0f);
  }
  // The box covers the cone only. The axis line reaches to -5, well below -h, and doesn't enlarge
  // it.
  expectBox(spot.GetLocalBoundingBox(), {-c, -c, -h}, {c, c, 0});
  spot.SetHalfDistance(10.0f);
  EXPECT_TRUE(spot.iconStale()) << "the half distance sizes the cone";
  expectBox(spot.GetLocalBoundingBox(), {-2 * c, -2 * c, -2 * h}, {2 * c, 2 * c, 0});
}

// --- copies ----------------------------------------------------------------------------------------------

TEST(LightTest, CopiesTakeTheLightFieldsAndClearTheStoredFlag) {
  // The source differs from the defaults in its colours, numbers and switches, so a field that a
  // copy forgets would show up as a default value.
  SpotLight source;
  source.SetFirstColor(RgbaColor(0.1f, 0.2f, 0.3f, 1.0f));
  source.SetSecondColor(RgbaColor(0.4f, 0.5f, 0.6f, 1.0f));
  source.SetThirdColor(RgbaColor(0.7f, 0.8f, 0.9f, 1.0f));
  source.SetIntensity(0.7f);
  source.SetAmbientFactor(0.4f);
  source.SetOn(false);
  source.setStored(true);
  source.SetAttenuationMode(1);
  source.SetHalfDistance(2.0f);
  source.SetSpreadAngle(1.1f);
  source.SetInnerAngle(0.5f);
  source.SetFalloff(0.4f);
  source.SetVisibleFlag(false);

  auto expectLightFields = [&](const Light& copy) {
    EXPECT_TRUE(copy.firstColor().Equals(source.firstColor()));
    EXPECT_TRUE(copy.secondColor().Equals(source.secondColor()));
    EXPECT_TRUE(copy.thirdColor().Equals(source.thirdColor()));
    EXPECT_FLOAT_EQ(copy.intensity(), 0.7f);
    EXPECT_FLOAT_EQ(copy.ambientFactor(), 0.4f);
    EXPECT_FALSE(copy.isOn());
    // The source has the stored flag set. It is the one light field that a copy must not take
    // over.
    EXPECT_FALSE(copy.isStored());
    EXPECT_FALSE(copy.isVisible());
  };
  Transform transform;
  SpotLight spot;
  spot.CopyFromWithTransform(source, &transform);
  expectLightFields(spot);
  EXPECT_EQ(spot.transform(), &transform);
  EXPECT_EQ(spot.attenuationMode(), 1);
  EXPECT_FLOAT_EQ(spot.halfDistance(), 2.0f);
  // 1 / 2^2: the copy has to carry working coefficients for its mode and distance, not just the
  // two inputs.
  EXPECT_FLOAT_EQ(spot.quadraticAttenuation(), 0.25f);
  EXPECT_FLOAT_EQ(spot.spreadAngle(), 1.1f);
  EXPECT_FLOAT_EQ(spot.innerAngle(), 0.5f);
  EXPECT_FLOAT_EQ(spot.falloff(), 0.4f);
  EXPECT_FLOAT_EQ(spot.exponentValue(), source.exponentValue());
  spot.SetTransform(nullptr);

  PointLight point;
  // A spot counts as a point light, so a point can be substituted from it and takes the light and
  // point parts. The other direction, at the end of the test, has to leave the target as it was.
  point.SubstituteFrom(source);
  expectLightFields(point);
  EXPECT_FLOAT_EQ(point.halfDistance(), 2.0f);
  DirectionalLight directional;
  directional.CopyFromWithTransform(source, nullptr);
  expectLightFields(directional);
  // A substitution takes only a source of its own class.
  SpotLight untouched;
  untouched.SubstituteFrom(point);
  EXPECT_TRUE(untouched.isOn());
  EXPECT_FLOAT_EQ(untouched.halfDistance(), 3.0f);
}

// --- records ----------------------------------------------------------------------------------------------

long versionNumber(int major, int minor, int build) { return major * 1000000L + minor * 1000L + build; }

// What to write into a light body; the defaults describe a 4.5.0 stream. The first colour's
// largest channel is 0.4, chosen so that the older layouts, which split a factor off that colour,
// give round results.
struct LightBodyPlan {
  int major = 4, minor = 5, build = 0;
  std::uint8_t flags = 0b11;  // stored, on
  RgbaColor first{0.4f, 0.2f, 0.1f, 0.5f};
  RgbaColor second{0.0f, 0.5f, 1.0f, 0.75f};
  float intensity = 1.5f;
  float ambientFactor = 0.3f;
};

void appendColor(RecordBuilder* b, const RgbaColor& c) { b->F32(c.r).F32(c.g).F32(c.b).F32(c.a); }

// The visual-node body and the light body of the stream's version.
RecordBuilder lightBody(const LightBodyPlan& s) {
  RecordBuilder b;
  // Streams up to 3.0.14 carry the node flags as three packed bools.
  appendNodeBody(&b, s.major, s.minor, s.build, versionNumber(s.major, s.minor, s.build) > 3000035L ? 0x33 : 0b001);
  b.U8(s.flags);
  appendColor(&b, s.first);
  appendColor(&b, s.second);
  appendColor(&b, RgbaColor(0.25f, 0.25f, 0.25f, 1.0f));
  b.F32(s.intensity);
  // Streams from 3.0.18 on carry the ambient factor; versionNumber turns that into 3000018. For
  // older ones the field is missing, and the reader has to derive it.
  if (versionNumber(s.major, s.minor, s.build) >= 3000018L) b.F32(s.ambientFactor);
  return b;
}

struct LightBodyRow {
  const char* name;
  LightBodyPlan plan;
  // From here on the row holds what the light should report after reading, which differs from the
  // plan where an old version or a bad number is converted.
  bool stored;
  bool on;
  RgbaColor first;
  float intensity;
  float ambientFactor;
};

// Found by GoogleTest through the row's namespace. It makes a failing case print its name instead
// of the raw bytes of the struct.
void PrintTo(const LightBodyRow& row, std::ostream* os) { *os << row.name; }

class LightBodyTest : public testing::TestWithParam<LightBodyRow> {};

TEST_P(LightBodyTest, EveryLayoutReads) {
  const LightBodyRow& row = GetParam();
  DirectionalLight light;
  const std::int32_t counter = light.changeCounter();
  VersionedReader reader(lightBody(row.plan).Build(), row.plan.major, row.plan.minor, row.plan.build);
  ASSERT_EQ(light.ReadBody(reader), kOk);
  // Nothing may be left over. Together with the kOk above this shows that the reader took exactly
  // the fields this version has.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(light.isStored(), row.stored);
  EXPECT_EQ(light.isOn(), row.on);
  // Compared with a tolerance because the older layouts divide the colour by its largest channel,
  // and 0.2 / 0.4 or 0.1 / 0.4 need not be exact in floats.
  EXPECT_TRUE(light.firstColor().EqualsWithin(row.first, 1e-6f));
  EXPECT_TRUE(light.secondColor().Equals(row.plan.second));
  EXPECT_TRUE(light.thirdColor().Equals(RgbaColor(0.25f, 0.25f, 0.25f, 1.0f)));
  EXPECT_FLOAT_EQ(light.intensity(), row.intensity);
  EXPECT_FLOAT_EQ(light.ambientFactor(), row.ambientFactor);
  EXPECT_NE(light.changeCounter(), counter);
  EXPECT_TRUE(light.isVisible());
}

// Cases sit on both sides of a layout change. Before 3.0.18 the first colour's largest channel
// becomes the factor: (0.4, 0.2, 0.1) turns into (1, 0.5, 0.25) and 0.4, with alpha 1. A black
// first colour has nothing to divide by, so the second colour is taken and the factor is 0. The
// stored bit counts at 1.5.108 but not at 1.5.107. A NaN intensity leaves the default 1.
INSTANTIATE_TEST_SUITE_P(
    Versions, LightBodyTest,
    testing::Values(
        LightBodyRow{"V4_5_0", {}, true, true, RgbaColor(0.4f, 0.2f, 0.1f, 0.5f), 1.5f, 0.3f},
        LightBodyRow{"V4_5_0_OffAndNotStored", {.flags = 0}, false, false, RgbaColor(0.4f, 0.2f, 0.1f, 0.5f), 1.5f, 0.3f},
        LightBodyRow{"V3_0_18_FactorRead", {.major = 3, .minor = 0, .build = 18}, true, true,
                     RgbaColor(0.4f, 0.2f, 0.1f, 0.5f), 1.5f, 0.3f},
        LightBodyRow{"V3_0_10_FactorFromTheFirstColour", {.major = 3, .minor = 0, .build = 10}, true, true,
                     RgbaColor(1.0f, 0.5f, 0.25f, 1.0f), 1.5f, 0.4f},
        LightBodyRow{"V3_0_17_BlackFirstColourTakesTheSecond",
                     {.major = 3, .minor = 0, .build = 17, .first = RgbaColor(0, 0, 0, 0.2f)}, true, true,
                     RgbaColor(0.0f, 0.5f, 1.0f, 1.0f), 1.5f, 0.0f},
        LightBodyRow{"V1_5_108_StoredKept", {.major = 1, .minor = 5, .build = 108}, true, true,
                     RgbaColor(1.0f, 0.5f, 0.25f, 1.0f), 1.5f, 0.4f},
        LightBodyRow{"V1_5_107_StoredIgnored", {.major = 1, .minor = 5, .build = 107}, false, true,
                     RgbaColor(1.0f, 0.5f, 0.25f, 1.0f), 1.5f, 0.4f},
        LightBodyRow{"NaNIntensityIgnoredInfiniteNegativeFactorZero",
                     {.intensity = NAN, .ambientFactor = -INFINITY}, true, true, RgbaColor(0.4f, 0.2f, 0.1f, 0.5f), 1.0f,
                     0.0f}),
    [](const testing::TestParamInfo<LightBodyRow>& info) { return std::string(info.param.name); });

struct PointBodyRow {
  const char* name;
  int major, minor, build;
  std::uint8_t mode;
  // The meaning depends on the version: the half distance from 3.0.18 on, and at 3.0.17 a distance
  // that has to be divided first.
  float value;
  std::int32_t expectedMode;
  float halfDistance;
};

void PrintTo(const PointBodyRow& row, std::ostream* os) { *os << row.name; }

class PointBodyTest : public testing::TestWithParam<PointBodyRow> {};

TEST_P(PointBodyTest, EveryLayoutReads) {
  const PointBodyRow& row = GetParam();
  RecordBuilder b = lightBody({.major = row.major, .minor = row.minor, .build = row.build});
  b.U8(row.mode).F32(row.value);
  PointLight light;
  (void)light.GetLocalBoundingBox();
  VersionedReader reader(b.Build(), row.major, row.minor, row.build);
  ASSERT_EQ(light.ReadBody(reader), kOk);
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(light.attenuationMode(), row.expectedMode);
  EXPECT_FLOAT_EQ(light.halfDistance(), row.halfDistance);
  // The ratio of tenth to half distance, indexed by mode. It checks that the derived distance was
  // refreshed after both fields were read.
  const float factors[3] = {0.0f, 3.0f, 9.0f};
  EXPECT_FLOAT_EQ(light.tenthDistance(), factors[row.expectedMode] * light.halfDistance());
  EXPECT_TRUE(light.iconStale());
}

// At 3.0.17 the stored distance is divided by 3 in modes 0 and 1 and by 9 in mode 2, so 9, 27 and
// 6 become 3, 3 and 2. Mode bytes above 2 are lowered to 2, including 255, which must not be taken
// for a negative number. A NaN distance keeps the default 3, while infinity goes to the maximum.
INSTANTIATE_TEST_SUITE_P(
    Versions, PointBodyTest,
    testing::Values(PointBodyRow{"V4_5_0_Quadratic", 4, 5, 0, 1, 2.0f, 1, 2.0f},
                    PointBodyRow{"V3_0_18_HalfDistance", 3, 0, 18, 2, 4.0f, 2, 4.0f},
                    PointBodyRow{"V3_0_17_QuadraticTenth", 3, 0, 17, 1, 9.0f, 1, 3.0f},
                    PointBodyRow{"V3_0_17_LinearTenth", 3, 0, 17, 2, 27.0f, 2, 3.0f},
                    PointBodyRow{"V3_0_17_NoneThreeHalves", 3, 0, 17, 0, 6.0f, 0, 2.0f},
                    PointBodyRow{"ModeThreeIsTwo", 4, 5, 0, 3, 1.0f, 2, 1.0f},
                    PointBodyRow{"ModeByteAtMostTwo", 4, 5, 0, 255, 1.0f, 2, 1.0f},
                    PointBodyRow{"TinyHalfDistance", 4, 5, 0, 0, 0.01f, 0, 0.1f},
                    PointBodyRow{"NegativeHalfDistance", 4, 5, 0, 1, -5.0f, 1, 0.1f},
                    PointBodyRow{"NaNHalfDistanceKeepsTheDefault", 4, 5, 0, 1, NAN, 1, 3.0f},
                    PointBodyRow{"InfiniteHalfDistance", 4, 5, 0, 2, INFINITY, 2, PointLight::kMaxHalfDistance}),
    [](const testing::TestParamInfo<PointBodyRow>& info) { return std::string(info.param.name); });

struct SpotBodyRow {
  const char* name;
  int major, minor, build;
  Bytes spot;  // the bytes after the point-light body
  float falloff;
  float spread;
  float inner;
};

void PrintTo(const SpotBodyRow& row, std::ostream* os) { *os << row.name; }

// Builds the spot's part of a body: an optional byte, the floats, then filler words, in the order
// the older layouts store them. The byte and the filler are meant to be skipped by the reader.
Bytes spotFields(std::initializer_list<float> floats, bool droppedBool = false, int droppedWords = 0) {
  RecordBuilder b;
  if (droppedBool) b.U8(1);
  for (float f : floats) b.F32(f);
  // The filler is recognisable and not zero, so a word read by mistake as a field would give a
  // value far from the expected one.
  for (int i = 0; i < droppedWords; ++i) b.U32(0xDEADBEEFu);
  return b.Build();
}

class SpotBodyTest : public testing::TestWithParam<SpotBodyRow> {};

TEST_P(SpotBodyTest, EveryLayoutReads) {
  const SpotBodyRow& row = GetParam();
  RecordBuilder b = lightBody({.major = row.major, .minor = row.minor, .build = row.build});
  b.U8(0).F32(6.0f).Raw(row.spot);
  SpotLight spot;
  VersionedReader reader(b.Build(), row.major, row.minor, row.build);
  ASSERT_EQ(spot.ReadBody(reader), kOk);
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_NEAR(spot.falloff(), row.falloff, 2e-5f);
  EXPECT_FLOAT_EQ(spot.spreadAngle(), row.spread);
  EXPECT_FLOAT_EQ(spot.innerAngle(), row.inner);
  // The exponent must agree with the falloff and spread as finally stored, after clamping, and not
  // with the raw numbers in the stream.
  EXPECT_FLOAT_EQ(spot.exponentValue(), SpotLight::exponentValueFor(spot.falloff(), spot.spreadAngle()));
}

// The rows mark where the layout changes: at 3.0.55 the inner angle is present, and without it the
// angle is 0. The 3.0.19 and 3.0.32 rows have a byte and seven words to skip, 3.0.18 has three
// words, and at 3.0.17 the first float is an exponent to be turned into a falloff. Bad numbers end
// differently: a NaN falloff becomes 0, but a NaN spread keeps the default.
INSTANTIATE_TEST_SUITE_P(
    Versions, SpotBodyTest,
    testing::Values(
        SpotBodyRow{"V4_5_0", 4, 5, 0, spotFields({0.5f, 1.0f, 0.4f}), 0.5f, 1.0f, 0.4f},
        SpotBodyRow{"V3_0_55_Inner", 3, 0, 55, spotFields({0.5f, 1.0f, 0.4f}), 0.5f, 1.0f, 0.4f},
        SpotBodyRow{"V3_0_54_NoInner", 3, 0, 54, spotFields({0.5f, 1.0f}), 0.5f, 1.0f, 0.0f},
        SpotBodyRow{"V3_0_33_NoInner", 3, 0, 33, spotFields({0.5f, 1.0f}), 0.5f, 1.0f, 0.0f},
        SpotBodyRow{"V3_0_32_SevenWordsDropped", 3, 0, 32, spotFields({0.5f, 1.0f}, true, 7), 0.5f, 1.0f, 0.0f},
        SpotBodyRow{"V3_0_19_SevenWordsDropped", 3, 0, 19, spotFields({0.5f, 1.0f}, true, 7), 0.5f, 1.0f, 0.0f},
        SpotBodyRow{"V3_0_18_ThreeWordsDropped", 3, 0, 18, spotFields({0.5f, 1.0f}, true, 3), 0.5f, 1.0f, 0.0f},
        SpotBodyRow{"V3_0_17_ExponentValue", 3, 0, 17,
                    spotFields({SpotLight::exponentValueFor(0.5f, 1.0f), 1.0f}), 0.5f, 1.0f, 0.0f},
        SpotBodyRow{"V3_0_17_HostileExponent", 3, 0, 17, spotFields({NAN, 1.0f}), 0.0f, 1.0f, 0.0f},
        SpotBodyRow{"WideSpreadClamped", 4, 5, 0, spotFields({2.0f, 10.0f, 9.0f}), 1.0f, kPi, kPi},
        SpotBodyRow{"InnerAboveSpread", 4, 5, 0, spotFields({0.5f, 1.0f, 3.0f}), 0.5f, 1.0f, 1.0f},
        SpotBodyRow{"NaNFalloffAndSpread", 4, 5, 0, spotFields({NAN, NAN, -1.0f}), 0.0f, kHalfPi, 0.0f}),
    [](const testing::TestParamInfo<SpotBodyRow>& info) { return std::string(info.param.name); });

TEST(LightTest, BodyRoundTrip) {
  SpotLight source;
  source.SetFirstColor(RgbaColor(0.1f, 0.2f, 0.3f, 0.4f));
  source.SetIntensity(1.25f);
  source.SetAmbientFactor(0.5f);
  source.SetOn(false);
  source.setStored(true);
  source.SetAttenuationMode(2);
  source.SetHalfDistance(7.0f);
  source.SetSpreadAngle(0.9f);
  source.SetInnerAngle(0.3f);
  source.SetFalloff(0.6f);
  // Moves the node flags away from their default. Otherwise the comparison at the end would also
  // hold if the flags were not written at all.
  source.SetNodeFlagBit5(false);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);
  SpotLight copy;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_TRUE(copy.firstColor().Equals(source.firstColor()));
  EXPECT_FLOAT_EQ(copy.intensity(), 1.25f);
  EXPECT_FLOAT_EQ(copy.ambientFactor(), 0.5f);
  EXPECT_FALSE(copy.isOn());
  // The stream keeps the stored flag, unlike the copy operations, which clear it.
  EXPECT_TRUE(copy.isStored());
  EXPECT_EQ(copy.attenuationMode(), 2);
  EXPECT_FLOAT_EQ(copy.halfDistance(), 7.0f);
  EXPECT_FLOAT_EQ(copy.linearAttenuation(), 1.0f / 7.0f);
  EXPECT_FLOAT_EQ(copy.spreadAngle(), 0.9f);
  EXPECT_FLOAT_EQ(copy.innerAngle(), 0.3f);
  EXPECT_FLOAT_EQ(copy.falloff(), 0.6f);
  EXPECT_FLOAT_EQ(copy.exponentValue(), source.exponentValue());
  EXPECT_EQ(copy.nodeFlags(), source.nodeFlags());
}

TEST(LightTest, TruncatedBodiesFailAndLeaveASoundLight) {
  // The length of the node part alone, so that the cuts begin where the light's own fields begin.
  const Bytes node = [] {
    RecordBuilder b;
    appendNodeBody(&b, 4, 5, 0);
    return b.Build();
  }();
  RecordBuilder whole = lightBody({});
  whole.U8(1).F32(2.0f).F32(0.5f).F32(1.0f).F32(0.4f);
  const Bytes full = whole.Build();
  // Every length from no light fields up to one byte short. The body ends with falloff, spread and
  // inner angle, four bytes each, so the inner angle is incomplete at each cut and the falloff is
  // whole once no more than eight bytes are missing.
  for (std::size_t cut = node.size(); cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    SpotLight spot;
    VersionedReader reader(Bytes(full.begin(), full.begin() + static_cast<long>(cut)), 4, 5, 0);
    EXPECT_EQ(spot.ReadBody(reader), kReadFailed);
    EXPECT_FLOAT_EQ(spot.innerAngle(), 0.0f);
    // A failed read must still leave the derived value in step with its inputs, whatever part of
    // them arrived.
    EXPECT_FLOAT_EQ(spot.exponentValue(), SpotLight::exponentValueFor(spot.falloff(), spot.spreadAngle()));
    // The falloff read so far, or 0.
    EXPECT_FLOAT_EQ(spot.falloff(), cut >= full.size() - 8 ? 0.5f : 0.0f);
    EXPECT_GE(spot.halfDistance(), PointLight::kMinHalfDistance);
    EXPECT_LE(spot.attenuationMode(), 2);
    EXPECT_TRUE(spot.iconStale());
  }
}

// --- lighting on llvmpipe -----------------------------------------------------------------------------------

class LightGlTest : public testing::Test {
 protected:
  void SetUp() override {
    KESTRANE_REQUIRE_GL();
    // A failed assertion here makes GoogleTest skip the test body, so litGrey isn't reached
    // without a current context.
    ASSERT_EQ(renderer.Create(kSize, kSize, nullptr, nullptr), kOk);
    ASSERT_EQ(renderer.MakeCurrent(), kOk);
    // An orthographic view of a 0.02-wide quad at the origin that fills the
    // target, so that its corners lie as far from the light as its centre.
    eye.SetPosition({0.0f, 0.0f, 50.0f});
    camera.SetTransform(&eye);
    camera.SetFarDistance(100.0f);
    camera.SetNearDistance(1.0f);
    // The quad spans -0.01 to 0.01, so this height makes it cover the square target exactly.
    camera.SetViewHeight(0.02f);
  }
  void TearDown() override { camera.SetTransform(nullptr); }

  // The grey level of the lit quad: white diffuse material, no ambient or
  // specular part, the quad's normal +z.
  int litGrey(Light& light) {
    renderer.SetClearColor(0.0f, 0.0f, 0.0f);
    renderer.Clear(nullptr, false);
    // The view matrix has to be in place before SetLight, because OpenGL transforms a light's
    // position and direction by the modelview matrix current at the moment they are set.
    camera.PushProjection(renderer, true);
    renderer.LoadIdentity();
    camera.ApplyViewMatrix(renderer);
    LightRecord record;
    light.FillRendererLight(&record);
    // Removes the light's ambient part, so the grey level measures the diffuse term alone.
    record.ambient.Set(0.0f, 0.0f, 0.0f, 1.0f);
    renderer.SetLight(0, record);
    renderer.EnableLight(0);
    renderer.EnableLighting();
    // With colour material on, the current colour could replace the material that is set next.
    renderer.DisableColorMaterial();
    renderer.SetMaterial(RgbaColor(0, 0, 0, 1), RgbaColor(1, 1, 1, 1), RgbaColor(0, 0, 0, 1), RgbaColor(0, 0, 0, 1),
                         0.0f);
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    renderer.BeginQuads();
    renderer.Normal(normal);
    renderer.Vertex(-0.01f, -0.01f, 0.0f);
    renderer.Vertex(0.01f, -0.01f, 0.0f);
    renderer.Vertex(0.01f, 0.01f, 0.0f);
    renderer.Vertex(-0.01f, 0.01f, 0.0f);
    renderer.End();
    // Undoes the lighting and projection set above, since a test may call this several times with
    // the same renderer.
    renderer.DisableLighting();
    renderer.DisableLight(0);
    camera.PopProjection(renderer);
    renderer.Finish();
    const Image image = readImage(kSize, kSize);
    // Every pixel is compared with the one returned below, allowing a difference of 1. An uneven
    // quad would make a single sample meaningless.
    EXPECT_TRUE(regionIs(image, 0, 0, kSize, kSize, image.at(4, 4)[0], image.at(4, 4)[0], image.at(4, 4)[0], 1))
        << "evenly lit";
    return image.at(kSize / 2, kSize / 2)[0];
  }

  static constexpr int kSize = 8;
  ImageGlRenderer renderer;
  Transform eye;
  Camera camera;
};

TEST_F(LightGlTest, AttenuationIdentities) {
  struct Row {
    const char* name;
    std::int32_t mode;
    float halfDistance;
    float distanceInHalves;  // the light's distance from the quad, in r
    double expected;         // the share of full strength
  };
  // With the distance given in half distances, the share is 1 / (1 + x^2) for mode 1 and 1 / (1 +
  // x) for mode 2. The last row uses the square root of 3, so 1 / (1 + 3) = 0.25.
  const Row rows[] = {
      {"NoneIsConstant", 0, 3.0f, 5.0f, 1.0},
      {"QuadraticHalfAtR", 1, 3.0f, 1.0f, 0.5},
      {"QuadraticTenthAt3R", 1, 3.0f, 3.0f, 0.1},
      {"LinearHalfAtR", 2, 2.0f, 1.0f, 0.5},
      {"LinearTenthAt9R", 2, 2.0f, 9.0f, 0.1},
      {"QuadraticQuarterStrength", 1, 0.5f, 1.7320508f, 0.25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Transform place;
    PointLight light;
    light.SetTransform(&place);
    light.SetAttenuationMode(row.mode);
    light.SetHalfDistance(row.halfDistance);
    // Straight above the quad along its normal, so the angle of incidence takes nothing away and
    // only the attenuation is measured.
    place.SetPosition({0.0f, 0.0f, row.distanceInHalves * row.halfDistance});
    EXPECT_NEAR(litGrey(light), 255.0 * row.expected, 1.6);
    light.SetTransform(nullptr);
  }
}

TEST_F(LightGlTest, SpotFallsToHalfAtItsAngle) {
  // The quad lies theta off the spot's axis, where cos(theta)^(128 v) = 1/2.
  Transform place;
  SpotLight spot;
  spot.SetTransform(&place);
  const double v = spot.exponentValue();
  // The cosine power solved for the angle. With the default exponent value of 0.2642 it is about
  // 0.202 radians.
  const float theta = static_cast<float>(std::acos(std::pow(0.5, 1.0 / (128.0 * v))));
  // Far enough that the cosine power hardly varies across the quad.
  place.SetPosition({0.0f, 0.0f, 40.0f});
  // The spot is turned and not moved. It stays on the quad's normal, so the loss comes from the
  // cone alone and not from slanting light.
  Rotation rotation;
  rotation.SetEulerAngles(0.0f, theta, 0.0f);
  place.SetOrientation(rotation);
  EXPECT_NEAR(litGrey(spot), 127.5, 1.6);
  // Beyond the cut-off (half the spread) nothing arrives.
  rotation.SetEulerAngles(0.0f, 0.8f, 0.0f);
  // The default spread of pi / 2 puts the cut-off at about 0.785, and 0.8 is just past it.
  place.SetOrientation(rotation);
  EXPECT_EQ(litGrey(spot), 0);
  // On the axis, at full strength.
  place.SetOrientation(Rotation());
  EXPECT_GE(litGrey(spot), 254);
  spot.SetTransform(nullptr);
}

TEST_F(LightGlTest, DirectionalColoursArriveUnclamped) {
  Transform place;
  DirectionalLight light;
  light.SetTransform(&place);
  place.SetPosition({5.0f, -3.0f, 2.0f});  // a directional light's position plays no part
  light.SetSecondColor(RgbaColor(0.25f, 0.25f, 0.25f, 1.0f));
  light.SetIntensity(2.0f);
  // 0.25 * 2 = 0.5 of full strength. At intensity 4 the product reaches 1, so an intensity clamped
  // to 1 on the way would show as a quarter in both cases.
  EXPECT_NEAR(litGrey(light), 127.5, 1.6);
  light.SetIntensity(4.0f);
  EXPECT_GE(litGrey(light), 254);
  // Tilted by 60 degrees: half of it.
  Rotation rotation;
  // pi / 3, whose cosine is 0.5. The intensity is still 4, so the full strength from before is
  // halved.
  rotation.SetEulerAngles(1.0471976f, 0.0f, 0.0f);
  place.SetOrientation(rotation);
  EXPECT_NEAR(litGrey(light), 127.5, 1.6);
  light.SetTransform(nullptr);
}

}  // namespace
}  // namespace kestrane::test
