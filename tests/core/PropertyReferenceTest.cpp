/*
 * Tests a reference to one property of an object, given by id and element index, whose value is
 * read as a variant and written as text, with a display unit in between. Bind takes the value type
 * from the target and fails when there is none; reading and writing need a bound link first. In a
 * record the target is a number that the universe resolves, so the stream tests register their
 * object there before reading or writing.
 */
#include "core/PropertyReference.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "tests/core/ObjectModelTestObjects.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

TEST(PropertyReferenceTest, BindTakesTheTypeOrRefuses) {
  TestObject object;
  PropertyReference reference;
  EXPECT_EQ(reference.Bind(&object, kTestMissing, 0, kDisplayUnitNone), kFailed);
  EXPECT_FALSE(reference.link().isBound());
  EXPECT_EQ(reference.Bind(nullptr, kTestFloat, 0, kDisplayUnitNone), kFailed);
  ASSERT_EQ(reference.Bind(&object, kTestVector3, 0, kDisplayUnitNone), kOk);
  EXPECT_EQ(reference.valueType(), ValueType::kVector3);
  EXPECT_EQ(reference.link().target(), &object);
  EXPECT_TRUE(reference.IsKindOf(kClassPropertyReference));
  EXPECT_EQ(reference.TypeCode(), kClassPropertyReference);
}

TEST(PropertyReferenceTest, ValuesPassThroughDisplayUnits) {
  TestObject object;
  // The object keeps radians while the reference speaks degrees: pi is read as 180, and the text
  // "90" stores pi/2.
  object.f = kPi;
  PropertyReference reference;
  ASSERT_EQ(reference.Bind(&object, kTestFloat, 0, kDisplayUnitDegrees), kOk);
  ValueVariant value;
  ASSERT_EQ(reference.GetValue(&value), kOk);
  EXPECT_NEAR(value.asFloat(), 180.0f, 1e-3f);
  ASSERT_EQ(reference.SetFromText("90", nullptr), kOk);
  EXPECT_NEAR(object.f, kPi / 2, 1e-6f);
}

TEST(PropertyReferenceTest, SetFromTextRefusals) {
  TestObject object;
  PropertyReference reference;
  EXPECT_EQ(reference.SetFromText("1", nullptr), kFailed);  // unbound
  ValueVariant value;
  EXPECT_EQ(reference.GetValue(&value), kFailed);
  // Binding a read-only property succeeds; the refusal comes on writing, with a code of its own.
  // An unbound reference gives kFailed and unreadable text kReadFailed, so callers can tell the
  // cases apart.
  ASSERT_EQ(reference.Bind(&object, kTestReadOnly, 0, kDisplayUnitNone), kOk);
  EXPECT_EQ(reference.SetFromText("1", nullptr), kWriteFailed);
  ASSERT_EQ(reference.Bind(&object, kTestVector2, 0, kDisplayUnitNone), kOk);
  object.v2 = {3, 4};
  // The first number is readable and the second is not. The property may be written only after the
  // whole text has been read, or {3, 4} would be left half changed.
  EXPECT_EQ(reference.SetFromText("1 x", nullptr), kReadFailed);
  EXPECT_TRUE(object.v2.Equals({3, 4}));
  EXPECT_EQ(reference.SetFromText("1 2", nullptr), kOk);
  EXPECT_TRUE(object.v2.Equals({1, 2}));
}

// Says 50000001 is not writable; a reference writes it anyway.
class GuardedObject : public TestObject {
 public:
  bool IsPropertyWritable(PropertyId id) const override {
    return id != kPropertyAlwaysSettable && TestObject::IsPropertyWritable(id);
  }
  // Bind needs a type for the id, so the guarded property reports kInt even though it claims not
  // to be writable.
  ValueType PropertyType(PropertyId id) const override {
    return id == kPropertyAlwaysSettable ? ValueType::kInt : TestObject::PropertyType(id);
  }
  ResultCode SetInt(PropertyId id, int sub, std::int32_t value) override {
    if (id == kPropertyAlwaysSettable) {
      // Stored in a plain member so that the test can see that the write arrived.
      i = value;
      return kOk;
    }
    return TestObject::SetInt(id, sub, value);
  }
};

TEST(PropertyReferenceTest, Property50000001IsAlwaysSettable) {
  GuardedObject object;
  PropertyReference reference;
  ASSERT_EQ(reference.Bind(&object, kPropertyAlwaysSettable, 0, kDisplayUnitNone), kOk);
  EXPECT_EQ(reference.SetFromText("12", nullptr), kOk);
  EXPECT_EQ(object.i, 12);
}

// Without the pose applier a transform takes the value itself, so a page
// write is never answered with success while nothing changed.
TEST(PropertyReferenceTest, TransformTargetsAreSetDirectly) {
  KindObject transform(kClassTransform);
  PropertyReference reference;
  // The kind object has no table; a dynamic-looking id is enough to bind.
  TestReader reader(RecordBuilder().U8(0x02).U8(0x02).I32(1).I32(10500001).U32(2).F32(1).U16(0).Build());
  reader.setPass(kPassBodies);
  ASSERT_EQ(transform.ReadRecord(reader), kOk);
  ASSERT_EQ(reference.Bind(&transform, 10500001, 0, kDisplayUnitNone), kOk);
  EXPECT_EQ(reference.SetFromText("5", nullptr), kOk);
  // Read back from the transform, since the result code alone would not show that the value
  // arrived.
  EXPECT_FLOAT_EQ(transform.GetFloat(10500001, 0), 5.0f);
}

// An element index from a stream reaches the list accessor only in range.
TEST(PropertyReferenceTest, ElementIndexFromAStreamIsChecked) {
  FakeUniverse universe;
  TestObject object;
  universe.objects = {&object};
  const Bytes bytes = RecordBuilder()
                          .Text("Floats")
                          .U8(0)  // display unit
                          .I32(0).I32(kTestFloatList).I32(1000)
                          .Build();
  PropertyReference reference;
  TestReader reader(bytes);
  // The list has three elements, yet a record with index 1000 is read without complaint and the
  // index is kept. The range is enforced on use: getting and setting both fail, and the list stays
  // untouched.
  ASSERT_EQ(reference.Read(reader, universe), kOk);
  EXPECT_EQ(reference.valueType(), ValueType::kFloat);
  EXPECT_EQ(reference.link().elementIndex(), 1000);
  ValueVariant value;
  EXPECT_EQ(reference.GetValue(&value), kFailed);
  EXPECT_EQ(reference.SetFromText("5", &universe), kFailed);
  EXPECT_EQ(object.floats, (std::vector<float>{1, 2, 3}));
}

TEST(PropertyReferenceTest, RecordRoundTripsAndRefusesUnknownUnits) {
  FakeUniverse universe;
  TestObject object;
  universe.objects = {&object};
  PropertyReference reference;
  reference.SetName("Box.Angle");
  ASSERT_EQ(reference.Bind(&object, kTestFloatList, 2, kDisplayUnitDegrees), kOk);
  BinaryStreamWriter writer;
  ASSERT_EQ(reference.Write(writer, universe), kOk);
  // The order in the record is name, display unit, target, property id and element index, with
  // degrees written as the unit 2.
  const Bytes expected =
      RecordBuilder().Text("Box.Angle").U8(2).I32(0).I32(kTestFloatList).I32(2).Build();
  EXPECT_EQ(writer.bytes(), expected);

  PropertyReference read;
  TestReader reader(expected);
  ASSERT_EQ(read.Read(reader, universe), kOk);
  EXPECT_STREQ(read.name(), "Box.Angle");
  EXPECT_EQ(read.displayUnit(), kDisplayUnitDegrees);
  EXPECT_TRUE(read.link().Equals(reference.link()));
  EXPECT_EQ(read.valueType(), ValueType::kFloat);

  PropertyReference bad;
  // No display unit has the number 11, so the whole record is refused instead of falling back to
  // no unit.
  TestReader badReader(RecordBuilder().Text("x").U8(11).I32(0).I32(kTestFloat).I32(0).Build());
  EXPECT_EQ(bad.Read(badReader, universe), kReadFailed);

  read.Clear();
  // A cleared reference has a null name, but setting a null name gives an empty string, so code
  // that uses the name must cope with both.
  EXPECT_EQ(read.name(), nullptr);
  EXPECT_FALSE(read.link().isBound());
  PropertyReference unnamed;
  unnamed.SetName(nullptr);
  EXPECT_STREQ(unnamed.name(), "");
}

}  // namespace
}  // namespace kestrane::test
