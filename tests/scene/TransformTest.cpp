/*
 * Tests a transform built from a position, a rotation and a scale, from which a matrix and its
 * inverse are derived. Setters step a change counter, and a second one for scale, when a value
 * really differs, and they keep each scale factor at least 0.01 away from zero. Tests of mapping,
 * property access, drawing and the binary record rest on these values. The snapshot tests at the
 * end follow a writer that captures the state, writes, and then asks for the old counter back if
 * the values ended up the same.
 */
#include "scene/Transform.h"

#include "core/BinaryStream.h"
#include "core/Quaternion.h"
#include "core/ValueVariant.h"
#include "format/ObjectFactory.h"
#include "render/RecordingRenderer.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace kestrane::test {
namespace {

// The tolerance is absolute and applies to each component separately, so large coordinates need a
// larger one.
void expectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectIdentity(const Matrix4& m, float tolerance = 1e-5f) {
  // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, whether it is stored by rows or by
  // columns.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f, tolerance) << "element " << i;
}

Rotation eulerRotation(float x, float y, float z) {
  Rotation r;
  r.SetEulerAngles(x, y, z);
  return r;
}

// A transform with a turn, a non-uniform scale and an offset.
void placeGenerally(Transform* t) {
  t->SetPosition({1.0f, -2.0f, 3.0f});
  t->SetOrientation(eulerRotation(0.3f, -0.7f, 1.1f));
  // The negative factor also mirrors, since 2 * 0.5 * -3 = -3. Code that assumes positive scales
  // or one handedness shows up in the tests that use this placement.
  t->SetScale({2.0f, 0.5f, -3.0f});
}

TEST(TransformTest, StartsAtTheIdentity) {
  Transform t;
  EXPECT_EQ(t.TypeCode(), kClassTransform);
  for (ClassCode code : {49, 48, 5, 4, 1}) EXPECT_TRUE(t.IsKindOf(code)) << code;
  EXPECT_FALSE(t.IsKindOf(kClassSpatialNode));
  EXPECT_TRUE(t.IsAttribute());
  EXPECT_TRUE(t.GetPosition().Equals({0.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(t.GetScale().Equals({1.0f, 1.0f, 1.0f}));
  // Both counters start at zero, so an expected value of 1 further down means exactly one counted
  // change.
  EXPECT_EQ(t.changeCounter(), 0);
  EXPECT_EQ(t.scaleCounter(), 0);
  expectIdentity(t.GetMatrix());
  expectIdentity(t.GetInverseMatrix());
  // No auxiliary record exists until CreateAuxiliaryRecord is called or a body that carries the
  // records is read.
  EXPECT_EQ(t.auxiliaryRecord(), nullptr);
  EXPECT_EQ(t.BeginTag(), 4002);
  EXPECT_EQ(t.EndTag(), 4003);
}

TEST(TransformTest, TheAttributeFactoryMakesIt) {
  std::unique_ptr<ObjectBase> object(CreateFamilyBObject(kClassTransform));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->TypeCode(), kClassTransform);
  ObjectBase* byType = nullptr;
  ASSERT_EQ(CreateByStreamTypeB(4002, &byType), kOk);
  // Takes ownership before the next assertion, which returns from the test when it fails and would
  // otherwise leak the object.
  std::unique_ptr<ObjectBase> owned(byType);
  ASSERT_NE(byType, nullptr);
  EXPECT_TRUE(byType->IsKindOf(kClassTransform));
}

TEST(TransformTest, ScaleIsKeptAwayFromZero) {
  Transform t;
  EXPECT_EQ(t.SetScale({0.0f, -0.001f, 5.0f}), 1);
  // The magnitude is raised to 0.01 and the sign is kept: 0 becomes 0.01, -0.001 becomes -0.01,
  // and 5 passes unchanged. A zero factor would leave the matrix without an inverse.
  EXPECT_TRUE(t.GetScale().Equals({0.01f, -0.01f, 5.0f}));
  EXPECT_EQ(t.changeCounter(), 1);
  EXPECT_EQ(t.scaleCounter(), 1);
  // The same input again changes neither counter.
  EXPECT_EQ(t.SetScale({0.0f, -0.001f, 5.0f}), 1);
  // The clamped input is what gets compared with the stored scale, otherwise 0 would differ from
  // 0.01 on each call. The return value is 1 both times, so it does not report a change.
  EXPECT_EQ(t.changeCounter(), 1);
  t.SetScale({NAN, 1.0f, 1.0f});
  EXPECT_FLOAT_EQ(t.GetScale().x, 0.01f) << "NaN is no magnitude";
  // The product 0.01 * 0 = 0 is clamped again, so repeated scaling cannot reach zero either.
  t.ScaleBy({0.0f, 1.0f, 1.0f});
  EXPECT_FLOAT_EQ(t.GetScale().x, 0.01f);
}

struct CounterRow {
  const char* name;
  // Acts on a fresh transform at the identity, which is why the "same" rows pass zeros and ones.
  std::function<void(Transform&)> act;
  // The exact number of steps expected. A scale change moves both counters, so its rows hold 1 and
  // 1.
  int changeSteps;
  int scaleSteps;
};

void PrintTo(const CounterRow& row, std::ostream* os) { *os << row.name; }

class TransformCounterTest : public testing::TestWithParam<CounterRow> {};

// Values are compared exactly, without a tolerance: a translation by 1e-9 counts as a change,
// while one by zero does not.
TEST_P(TransformCounterTest, CountersMoveOnlyOnRealChanges) {
  const CounterRow& row = GetParam();
  Transform t;
  const std::int32_t change = t.changeCounter();
  const std::int32_t scale = t.scaleCounter();
  // A copy rather than a reference, because a later GetMatrix may recompose the matrix in place.
  const Matrix4 before = t.GetMatrix();
  row.act(t);
  EXPECT_EQ(t.changeCounter() - change, row.changeSteps);
  EXPECT_EQ(t.scaleCounter() - scale, row.scaleSteps);
  // Without a counted change the elements must be identical to the last bit, so no tolerance is
  // used.
  if (row.changeSteps == 0) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.GetMatrix().m[i], before.m[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransformCounterTest,
    testing::Values(
        CounterRow{"SamePosition", [](Transform& t) { t.SetPosition({0, 0, 0}); }, 0, 0},
        CounterRow{"NewPosition", [](Transform& t) { t.SetPositionXyz(1, 2, 3); }, 1, 0},
        CounterRow{"TranslateByZero", [](Transform& t) { t.Translate({0, 0, 0}); }, 0, 0},
        CounterRow{"TranslateByTiny", [](Transform& t) { t.Translate({0, 0, 1e-9f}); }, 1, 0},
        CounterRow{"SameOrientation", [](Transform& t) { t.SetOrientation(Rotation()); }, 0, 0},
        CounterRow{"NewOrientation",
                   [](Transform& t) { t.SetOrientation(eulerRotation(0.0f, 0.5f, 0.0f)); }, 1, 0},
        CounterRow{"SameScale", [](Transform& t) { t.SetScaleXyz(1, 1, 1); }, 0, 0},
        CounterRow{"ScaleByOne", [](Transform& t) { t.ScaleBy({1, 1, 1}); }, 0, 0},
        CounterRow{"ScaleByTwo", [](Transform& t) { t.ScaleBy({2, 1, 1}); }, 1, 1},
        CounterRow{"PositionXProperty",
                   [](Transform& t) { EXPECT_EQ(t.SetFloat(20002001, 0, 4.0f), kOk); }, 1, 0},
        CounterRow{"ScaleZProperty",
                   [](Transform& t) { EXPECT_EQ(t.SetFloat(20002008, 0, 4.0f), kOk); }, 1, 1},
        CounterRow{"AssignEqualValues",
                   [](Transform& t) {
                     // Assign steps both counters without comparing, even though both transforms
                     // are at the identity. The setters above would have counted nothing.
                     Transform other;
                     t.Assign(other);
                   },
                   1, 1}),
    [](const testing::TestParamInfo<CounterRow>& info) { return std::string(info.param.name); });

struct PropertyRow {
  PropertyId id;
  ValueType type;
  DisplayUnitCode unit;
};

TEST(TransformTest, PropertyTable) {
  const PropertyRow rows[] = {
      {20002000, ValueType::kVector3, 1}, {20002001, ValueType::kFloat, 1}, {20002002, ValueType::kFloat, 1},
      {20002003, ValueType::kFloat, 1},   {20002004, ValueType::kRotation, 9}, {20002005, ValueType::kVector3, 8},
      {20002006, ValueType::kFloat, 8},   {20002007, ValueType::kFloat, 8}, {20002008, ValueType::kFloat, 8},
      {20002009, ValueType::kRotation, 9},
  };
  Transform t;
  for (const PropertyRow& row : rows) {
    // Adds the property id to each failure message, since the rows share the same expectations.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(t.PropertyType(row.id), row.type);
    EXPECT_EQ(t.GetDisplayUnit(row.id), row.unit);
    // Without a single node user: writable, but not for the second test.
    EXPECT_TRUE(t.IsPropertyWritable(row.id));
    EXPECT_FALSE(t.SecondPropertyTest(row.id));
  }
  // The wildcard stands for no single value and is refused, while 20002010, which has no row in
  // the table, is accepted.
  EXPECT_FALSE(t.IsPropertyWritable(kAnyProperty));
  EXPECT_TRUE(t.IsPropertyWritable(20002010));

  // Values through the variant protocol.
  ASSERT_EQ(t.SetPropertyValue(20002000, ValueVariant::fromVector3({1, 2, 3})), kOk);
  // The vector written as one property is read back by component: 20002002 is the y of (1, 2, 3).
  EXPECT_FLOAT_EQ(t.GetFloat(20002002, 0), 2.0f);
  ASSERT_EQ(t.SetPropertyValue(20002005, ValueVariant::fromVector3({0, 2, 3})), kOk);
  // The variant route goes through the same clamp as SetScale, so the 0 is stored as 0.01.
  EXPECT_FLOAT_EQ(t.GetFloat(20002006, 0), 0.01f);
  ASSERT_EQ(t.SetPropertyValue(20002004, ValueVariant::fromRotation(eulerRotation(0.1f, 0.2f, 0.3f))), kOk);
  Rotation read;
  ASSERT_EQ(t.GetRotation(20002004, 0, &read), kOk);
  expectNear(read.eulerAngles(), {0.1f, 0.2f, 0.3f});
  // The alias keeps no value of its own.
  const std::int32_t counter = t.changeCounter();
  t.SetPropertyValue(20002009, ValueVariant::fromRotation(eulerRotation(1.0f, 0.0f, 0.0f)));
  // Id 20002009 is typed as a rotation and passes the writable test, but writing it changes
  // nothing, and reading it below yields no value.
  EXPECT_EQ(t.changeCounter(), counter);
  ValueVariant value;
  EXPECT_EQ(t.GetDynamicProperty(20002009, &value), kNothingDone);
}

TEST(TransformTest, WritableTestsFollowASingleNodeUser) {
  Transform t;
  TestNode node;
  node.allowPosition = false;
  node.allowOrientation = true;
  node.allowScale = false;
  // This makes the node the one user of the transform, and from here on its three flags decide
  // what is writable.
  node.SetTransform(&t);
  for (PropertyId id : {20002000, 20002001, 20002003}) {
    EXPECT_FALSE(t.IsPropertyWritable(id)) << id;
    EXPECT_FALSE(t.SecondPropertyTest(id)) << id;
  }
  for (PropertyId id : {20002004, 20002009}) {
    // With a single user both tests follow its flags. They part when there is no user: then a
    // property is writable but fails the second test.
    EXPECT_TRUE(t.IsPropertyWritable(id)) << id;
    EXPECT_TRUE(t.SecondPropertyTest(id)) << id;
  }
  for (PropertyId id : {20002005, 20002007}) EXPECT_FALSE(t.IsPropertyWritable(id)) << id;
  // Two node users: the rule no longer applies, whatever they allow.
  TestNode second;
  second.allowPosition = false;
  second.SetTransform(&t);
  // Both users forbid the position, yet it is writable again, because the flags are consulted for
  // a single user alone.
  EXPECT_TRUE(t.IsPropertyWritable(20002000));
  EXPECT_FALSE(t.SecondPropertyTest(20002000));
  node.SetTransform(nullptr);
  second.SetTransform(nullptr);
}

TEST(TransformTest, PropertyIdsMatchTheirGroups) {
  struct Row {
    PropertyId a;
    PropertyId b;
    bool matches;
  };
  // A group matches its components in either order, as 20002000 and 20002002 do, but two
  // components such as 20002001 and 20002003 do not match each other. Id 20002010 overlaps
  // 20002000 and 20002004 but not 20002005, and 0 matches nothing here.
  const Row rows[] = {
      {20002000, 20002000, true},  {20002000, kAnyProperty, true}, {20002000, 20002002, true},
      {20002002, 20002000, true},  {20002001, 20002003, false},    {20002000, 20002010, true},
      {20002000, 20002011, true},  {20002000, 20002012, false},    {20002000, 20002023, true},
      {20002004, 20002010, true},  {20002004, 20002011, false},    {20002004, 20002012, true},
      {20002005, 20002007, true},  {20002006, 20002005, true},     {20002006, 20002010, false},
      {20002010, 20002004, true},  {20002010, 20002005, false},    {20002011, 20002007, true},
      {20002011, 20002004, false}, {20002011, 20002023, true},     {20002023, 20002011, true},
      {20002012, 20002000, false}, {20002012, 20002008, true},
      {20002020, 20002022, true},  {20002021, 20002023, true},     {20002020, 20002000, false},
      {20002022, 20002021, true},  {20002023, 20002003, true},     {20002023, 20002022, false},
      {20002004, 20002009, false}, {20002004, 0, false},          {20002020, 0, false},
  };
  Transform t;
  for (const Row& row : rows) {
    EXPECT_EQ(t.PropertyIdMatches(row.a, row.b), row.matches) << row.a << " " << row.b;
  }
}

TEST(TransformTest, MatricesAndInversesAgree) {
  Transform t;
  placeGenerally(&t);
  Matrix4 product;
  // A matrix times its inverse gives the identity. The two are derived from the same three values,
  // so a stale one would show here.
  product.SetProduct(t.GetMatrix(), t.GetInverseMatrix());
  expectIdentity(product);
  // Local to parent: R (s v) + p.
  Vector3 mapped;
  t.MapPoint({1.0f, 1.0f, 1.0f}, &mapped);
  // The expected point is worked out by hand. It starts as (1, 1, 1) times the scale, then is
  // rotated, then moved. With unequal factors another order gives another point.
  Vector3 expected{2.0f, 0.5f, -3.0f};
  t.rotation().RotateVector(&expected);
  expected.Add({1.0f, -2.0f, 3.0f});
  expectNear(mapped, expected);
  Vector3 back;
  t.ParentToLocalPoint(mapped, &back);
  expectNear(back, {1.0f, 1.0f, 1.0f});
  // Works on a copy, because the call overwrites its argument; both versions must give the same
  // point.
  Vector3 inPlace = mapped;
  t.ParentToLocalPointInPlace(&inPlace);
  expectNear(inPlace, back);
  Vector3 direction{0.0f, 1.0f, 0.0f};
  // A direction has no place, so the offset must not enter. Going to the parent and back has to
  // return the same vector.
  t.TransformDirection(&direction);
  t.ParentToLocalDirectionInPlace(&direction);
  expectNear(direction, {0.0f, 1.0f, 0.0f});
  // Setting again recomposes only when something changed.
  t.SetPosition({5.0f, 5.0f, 5.0f});
  // Element 12 is the x of the offset, so reading the matrix after the setter shows the new
  // position.
  EXPECT_FLOAT_EQ(t.GetMatrix().m[12], 5.0f);
  // Row 0 of the inverse (elements 0, 4, 8) times column 0 of the matrix (0, 1, 2) must be 1. The
  // fourth product is left out, since element 3 of such a matrix is 0.
  EXPECT_FLOAT_EQ(t.GetInverseMatrix().m[0] * t.GetMatrix().m[0] + t.GetInverseMatrix().m[4] * t.GetMatrix().m[1] +
                      t.GetInverseMatrix().m[8] * t.GetMatrix().m[2],
                  1.0f);
}

TEST(TransformTest, NormalsStayPerpendicularUnderNonUniformScale) {
  Transform t;
  placeGenerally(&t);
  const Vector3 tangents[] = {{1.0f, 2.0f, 0.0f}, {0.0f, -1.0f, 3.0f}, {2.0f, 0.0f, 1.0f}};
  for (const Vector3& tangent : tangents) {
    // A normal perpendicular to the tangent.
    const Vector3 normal = tangent.cross({0.3f, 0.9f, -0.2f});
    Vector3 mappedNormal;
    // Normals need the inverse transpose of the matrix, since (M t) . (M^-T n) = t . n = 0. Mapped
    // like a direction, the normal would lean over under the factors 2, 0.5 and -3.
    t.LocalToParentNormal(normal, &mappedNormal);
    Vector3 mappedTangent;
    t.MapDirection(tangent, &mappedTangent);
    EXPECT_NEAR(mappedNormal.dot(mappedTangent), 0.0f, 1e-4f);
  }
}

TEST(TransformTest, MapsBetweenTwoFrames) {
  Transform a;
  placeGenerally(&a);
  Transform b;
  b.SetPosition({-4.0f, 1.0f, 0.5f});
  b.SetOrientation(eulerRotation(-1.0f, 0.2f, 0.4f));
  b.SetScale({1.5f, 1.5f, 0.25f});
  const Vector3 point{0.3f, -0.6f, 2.0f};
  // The reference route has two steps, from a's space to the parent and from there into b's.
  // MapPointFrom must give the same in one call on the destination.
  Vector3 viaParent;
  a.MapPoint(point, &viaParent);
  Vector3 expected;
  b.ParentToLocalPoint(viaParent, &expected);
  Vector3 mapped;
  b.MapPointFrom(point, a, &mapped);
  expectNear(mapped, expected);
  // A normal mapped across stays perpendicular to a mapped tangent.
  const Vector3 tangent{1.0f, 0.0f, 1.0f};
  // Perpendicular to the tangent by construction: 1 * 1 + 0 * 0 + 1 * -1 = 0.
  Vector3 normal{1.0f, 0.0f, -1.0f};
  b.MapNormalFrom(&normal, a);
  Vector3 parentTangent;
  a.MapDirection(tangent, &parentTangent);
  Vector3 localTangent;
  b.ParentToLocalDirection(parentTangent, &localTangent);
  EXPECT_NEAR(normal.dot(localTangent), 0.0f, 1e-4f);
}

TEST(TransformTest, RayToLocalKeepsParentDistances) {
  Transform t;
  t.SetPosition({1.0f, 0.0f, 0.0f});
  t.SetScale({2.0f, 2.0f, 2.0f});
  Ray ray;
  ray.set({3.0f, 0.0f, 0.0f}, {0.0f, 4.0f, 0.0f}, 0.5f, 10.0f);
  // Set by hand so that the test can tell whether fields without a geometric meaning are carried
  // over.
  ray.nearest = 7.0f;
  ray.startFace = 12;
  ray.type = 3;
  Ray local;
  t.ParentToLocalRay(ray, &local);
  expectNear(local.origin, {1.0f, 0.0f, 0.0f});
  // A point on the ray is origin + d * direction, and d must mean the same in both spaces. For d =
  // 2 the parent point (3, 8, 0) maps to (1, 4, 0), which is (1, 0, 0) + 2 * (0, 2, 0). A unit
  // direction would break this.
  expectNear(local.direction, {0.0f, 2.0f, 0.0f});
  EXPECT_FLOAT_EQ(local.length, 2.0f) << "half the length, not renormalised";
  EXPECT_FLOAT_EQ(local.reciprocal[1], 0.5f);
  expectNear(local.reversed, {0.0f, -2.0f, 0.0f});
  // The limits and the nearest hit are distances along the ray in that sense, so they are copied
  // without scaling.
  EXPECT_FLOAT_EQ(local.lower, 0.5f);
  EXPECT_FLOAT_EQ(local.upper, 10.0f);
  EXPECT_FLOAT_EQ(local.nearest, 7.0f);
  EXPECT_EQ(local.startFace, 12u);
  EXPECT_EQ(local.type, 3);
  // In place.
  t.ParentToLocalRay(ray, &ray);
  // The same object is input and output here, so the conversion may not read a field that it has
  // already overwritten.
  expectNear(ray.direction, {0.0f, 2.0f, 0.0f});
}

TEST(TransformTest, ParentMatrixIsDecomposedBack) {
  Transform t;
  t.SetPosition({1.0f, 2.0f, 3.0f});
  Matrix4 parent;
  // For the point (1, 2, 3) this scales to (2, 4, 6), turns to (-4, 2, 6) and moves by 10 in x,
  // giving (6, 2, 6).
  parent.Compose({10.0f, 0.0f, 0.0f}, eulerRotation(0.0f, 0.0f, 1.5707964f), {2.0f, 2.0f, 2.0f});
  const std::int32_t scaleCounter = t.scaleCounter();
  t.ApplyParentMatrix(parent, nullptr);
  // The product applies the local matrix first: p' = parent (p).
  expectNear(t.GetPosition(), {10.0f - 4.0f, 2.0f, 6.0f}, 1e-4f);
  expectNear(t.GetScale(), {2.0f, 2.0f, 2.0f}, 1e-4f);
  // Scale went from 1 to 2, which counts as a single step although the position and rotation were
  // replaced too.
  EXPECT_EQ(t.scaleCounter(), scaleCounter + 1);
  expectNear(t.rotation().eulerAngles(), {0.0f, 0.0f, 1.5707964f}, 1e-4f);
  // The reference scale gives the sign of each axis.
  Transform negative;
  // A mirrored matrix alone does not tell which axis was flipped, since a turn can move the flip
  // to another one. These signs settle that it is x.
  const Vector3 factors{-1.0f, 1.0f, 1.0f};
  Matrix4 mirror;
  mirror.Compose({0.0f, 0.0f, 0.0f}, Rotation(), {-1.0f, 1.0f, 1.0f});
  negative.ApplyParentMatrix(mirror, &factors);
  expectNear(negative.GetScale(), {-1.0f, 1.0f, 1.0f}, 1e-4f);
}

TEST(TransformTest, AssignTakesValuesAndCurrentMatrices) {
  Transform source;
  placeGenerally(&source);
  (void)source.GetMatrix();
  Transform copy;
  // The source's matrix was requested just before, so it is current when it is copied, and the
  // copy must return the same elements.
  copy.Assign(source);
  expectNear(copy.GetPosition(), source.GetPosition());
  expectNear(copy.GetScale(), source.GetScale());
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(copy.GetMatrix().m[i], source.GetMatrix().m[i]);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(copy.GetInverseMatrix().m[i], source.GetInverseMatrix().m[i], 1e-6f);
  Transform viaCopy;
  viaCopy.CopyFrom(source);
  expectNear(viaCopy.GetPosition(), source.GetPosition());
}

// --- record --------------------------------------------------------------------------------------

Bytes bodyOf(Transform& t) {
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  // EXPECT and not ASSERT, because a fatal assertion can be used just in functions that return
  // void.
  EXPECT_EQ(t.WriteBody(writer), kOk);
  return writer.bytes();
}

TEST(TransformTest, BodyLayoutWithAndWithoutAuxiliaryRecords) {
  Transform t;
  t.SetPosition({1.0f, 2.0f, 3.0f});
  t.SetScale({4.0f, 5.0f, 6.0f});
  t.SetOrientation(eulerRotation(0.5f, 0.0f, 0.0f));
  // Taken before any auxiliary record exists. The layout below adds up to 2 + 12 + 1 + 13 + 12 =
  // 40 bytes.
  const Bytes plain = bodyOf(t);
  // Name flags and empty name, position, flag 0, rotation (Euler form), scale.
  const Bytes expected = RecordBuilder()
                             .U8(0x01).U8(0)
                             .F32(1.0f).F32(2.0f).F32(3.0f)
                             .U8(0)
                             .U8(0x01).F32(0.5f).F32(0.0f).F32(0.0f)
                             .F32(4.0f).F32(5.0f).F32(6.0f)
                             .Build();
  EXPECT_EQ(plain, expected);

  t.CreateAuxiliaryRecord();
  ASSERT_NE(t.auxiliaryRecord(), nullptr);
  ASSERT_NE(t.secondAuxiliaryRecord(), nullptr);
  // Twelve different numbers, so swapped fields or swapped records would show in the bytes.
  t.auxiliaryRecord()->Set(1, 2, 3, 4, 5, 6);
  t.secondAuxiliaryRecord()->Set(-1, -2, -3, -4, -5, -6);
  const Bytes withRecords = bodyOf(t);
  // Two records of six 4-byte floats each: 2 * 6 * 4 = 48.
  ASSERT_EQ(withRecords.size(), plain.size() + 48);
  // The flag follows two name bytes and three position floats: 2 + 12 = 14. The first record then
  // fills bytes 15 to 38.
  EXPECT_EQ(withRecords[14], 1);
  // The first record right after the flag, the second after the scale.
  RecordBuilder first;
  first.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);
  EXPECT_EQ(Bytes(withRecords.begin() + 15, withRecords.begin() + 39), first.Build());
  RecordBuilder second;
  second.F32(-1).F32(-2).F32(-3).F32(-4).F32(-5).F32(-6);
  EXPECT_EQ(Bytes(withRecords.end() - 24, withRecords.end()), second.Build());

  // And back.
  Transform read;
  VersionedReader reader(withRecords, 4, 5, 0);
  ASSERT_EQ(read.ReadBody(reader), kOk);
  // The reader has to consume the whole body, or whatever follows in a stream would be read from
  // the wrong place.
  EXPECT_EQ(reader.Remaining(), 0);
  expectNear(read.GetPosition(), {1, 2, 3});
  expectNear(read.GetScale(), {4, 5, 6});
  ASSERT_NE(read.secondAuxiliaryRecord(), nullptr);
  EXPECT_FLOAT_EQ(read.secondAuxiliaryRecord()->max.z, -6.0f);
  // A read counts as one change in total, not one for each field.
  EXPECT_EQ(read.changeCounter(), 1);
  EXPECT_EQ(read.scaleCounter(), 1);
}

struct BodyRow {
  const char* name;
  Bytes bytes;
  ResultCode expected;
  // The scale expected after the read, including after a failed one.
  Vector3 scale;
};

void PrintTo(const BodyRow& row, std::ostream* os) { *os << row.name; }

class TransformBodyTest : public testing::TestWithParam<BodyRow> {};

TEST_P(TransformBodyTest, ReadingEndsWithAClampedScaleAndNewCounters) {
  const BodyRow& row = GetParam();
  Transform t;
  VersionedReader reader(row.bytes, 4, 5, 0);
  EXPECT_EQ(t.ReadBody(reader), row.expected);
  // The bodies use a zero rotation, so element 0 of the matrix, checked last, is the x scale
  // itself.
  expectNear(t.GetScale(), row.scale);
  // The counters also step when the read fails. Values read before the failure may already be in
  // place, so anything derived from the old ones has to be refreshed.
  EXPECT_EQ(t.changeCounter(), 1);
  EXPECT_EQ(t.scaleCounter(), 1);
  // The matrix is recomposed from what was read.
  EXPECT_FLOAT_EQ(t.GetMatrix().m[0], row.scale.x);
}

Bytes transformBody(std::uint8_t flag, float sx) {
  return RecordBuilder()
      .U8(0x00)                      // no name, no dynamic properties
      .F32(0).F32(0).F32(0)          // position
      .U8(flag)                      // auxiliary flag
      .U8(0x01).F32(0).F32(0).F32(0) // rotation: Euler angles
      .F32(sx).F32(1).F32(1)         // scale
      .Build();
}

// The failing rows built with a scale of 2 still expect 1, because the scale comes late in the
// body and is not reached. With flag 1 the first record uses up 24 of the 25 bytes left, and the
// rotation then runs out of input.
INSTANTIATE_TEST_SUITE_P(
    Table, TransformBodyTest,
    testing::Values(BodyRow{"ZeroScaleIsClamped", transformBody(0, 0.0f), kOk, {0.01f, 1, 1}},
                    BodyRow{"NegativeTinyScale", transformBody(0, -0.0001f), kOk, {-0.01f, 1, 1}},
                    BodyRow{"NaNScale", transformBody(0, NAN), kOk, {0.01f, 1, 1}},
                    BodyRow{"FlagTwoIsBadData", transformBody(2, 2.0f), kReadFailed, {1, 1, 1}},
                    // Flag 1 promises 48 more bytes that are not there.
                    BodyRow{"MissingAuxiliaryRecords", transformBody(1, 2.0f), kReadFailed, {1, 1, 1}},
                    BodyRow{"Truncated", RecordBuilder().U8(0).F32(1).Build(), kReadFailed, {1, 1, 1}}),
    [](const testing::TestParamInfo<BodyRow>& info) { return std::string(info.param.name); });

// --- snapshots and counters ------------------------------------------------------------------------

TEST(TransformTest, SnapshotMatchesOnlyAfterARewriteWithTheSameValues) {
  Transform t;
  placeGenerally(&t);
  TransformSnapshot snapshot;
  snapshot.Capture(t);
  // Matches asks for two things at once: the counter has moved and the values are still close.
  // Right after Capture the first one fails.
  EXPECT_FALSE(snapshot.Matches(t)) << "the counter has not moved";
  // Within tolerance, but the counter moved: a spurious change.
  const Vector3 p = t.GetPosition();
  // The factor is just large enough to give a different float, so the setter counts a change while
  // the values stay within tolerance.
  t.SetPosition({p.x * (1.0f + 2e-7f), p.y, p.z});
  EXPECT_TRUE(snapshot.Matches(t));
  t.SetPosition({p.x + 0.01f, p.y, p.z});
  EXPECT_FALSE(snapshot.Matches(t));
  // Puts the position back, so the orientation alone is responsible for the next mismatch.
  t.SetPosition(p);
  t.SetOrientation(eulerRotation(0.3f, -0.7f, 1.2f));
  EXPECT_FALSE(snapshot.Matches(t));
}

TEST(TransformTest, RestoredCountersNeverHandOutAValueTwice) {
  Transform t;
  TransformSnapshot snapshot;
  snapshot.Capture(t);
  const std::int32_t before = t.changeCounter();
  // The driver's own rewrite with (nearly) the same values.
  t.SetPosition({0.0f, 0.0f, 1e-9f});
  // Two counted writes take the counter from 0 to 2 and end on the captured values, so the restore
  // below may bring it back to 0.
  t.SetPosition({0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(t.RestoreCounters(snapshot, before));
  EXPECT_EQ(t.changeCounter(), snapshot.changeCounter);
  // A cache keyed on a value seen in between can never match a later change.
  const std::int32_t seenInBetween = snapshot.changeCounter + 1;
  t.SetPosition({1.0f, 0.0f, 0.0f});
  // After the restore the counter shows 0 again, but 1 was already handed out. The next change has
  // to skip past it and not continue from 0.
  EXPECT_NE(t.changeCounter(), seenInBetween);
  EXPECT_GT(t.changeCounter(), seenInBetween);

  // Someone else changed the transform before the driver wrote: no restore.
  TransformSnapshot second;
  second.Capture(t);
  t.SetPosition({1.0f, 0.0f, 1e-9f});  // another writer
  // Already differs from the counter in the second snapshot. That mismatch makes the restore fail
  // although the values agree.
  const std::int32_t beforeOwnWrite = t.changeCounter();
  t.SetPosition({1.0f, 0.0f, 0.0f});  // the driver puts the captured values back
  const std::int32_t current = t.changeCounter();
  EXPECT_FALSE(t.RestoreCounters(second, beforeOwnWrite));
  // A refused restore leaves the counter as it was, so readers still notice both writes.
  EXPECT_EQ(t.changeCounter(), current);
}

TEST(TransformTest, NodesForgetATransformThatGoesAway) {
  // On the heap, so that it can be destroyed while the node still refers to it.
  auto transform = std::make_unique<Transform>();
  TestNode node;
  node.SetTransform(transform.get());
  EXPECT_EQ(transform->userCount(), 1);
  transform.reset();
  // The transform clears the pointer of its user when destroyed, so the node is not left dangling.
  EXPECT_EQ(node.transform(), nullptr);
}

TEST(TransformTest, DrawingPushesItsMatrixAndTheAxes) {
  Transform t;
  t.SetPosition({1.0f, 2.0f, 3.0f});
  RecordingRenderer renderer;
  t.PushMatrix(renderer);
  // Each PushMatrix needs this counterpart. The push made two renderer calls, saving the current
  // matrix and multiplying it, and the pop undoes both.
  t.PopMatrix(renderer);
  const std::vector<std::string> names = {"PushMatrix", "MultiplyMatrix", "PopMatrix"};
  EXPECT_EQ(renderer.callNames(), names);
  // Call 1 is MultiplyMatrix, and its arguments 12 to 14 hold the offset (1, 2, 3).
  EXPECT_DOUBLE_EQ(renderer.calls()[1].arguments[12], 1.0);
  EXPECT_DOUBLE_EQ(renderer.calls()[1].arguments[14], 3.0);

  renderer.clearCalls();
  t.DrawAxes(renderer);
  const std::size_t plain = renderer.calls().size();
  EXPECT_GT(plain, 0u);
  // Cleared so that the second drawing is counted from zero and can be compared with the first.
  renderer.clearCalls();
  t.MarkProperty(kAnyProperty);
  t.DrawAxes(renderer);
  EXPECT_GT(renderer.calls().size(), plain) << "marked axes carry arrow heads";
}

}  // namespace
}  // namespace kestrane::test
