/*
 * Exercises the object base through a small test class: property access by id, links that refer to
 * an object or to one element of a property, and the byte form of its records. Property calls
 * travel from a variant or typed accessor to the test class's fields, and result codes tell a
 * missing property, a type mismatch and a bad index apart. Link tests change a property's elements
 * and check that the registered links follow or are released. Record tests compare written bytes
 * with hand-built ones, then read them back under chosen stream versions, formats and passes.
 * Reading a record starts after its begin tag, so inputs for ReadRecord leave that tag out.
 */
#include "core/ObjectBase.h"

#include "core/BinaryStream.h"
#include "core/CustomPropertyList.h"
#include "tests/core/ObjectModelTestObjects.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

TEST(ObjectBaseTest, StartsUnregisteredWithTheMainPart) {
  TestObject object;
  EXPECT_EQ(object.tableIndex(), ObjectBase::kNotRegistered);
  EXPECT_EQ(object.owner(), nullptr);
  EXPECT_EQ(object.name(), nullptr);
  EXPECT_EQ(object.streamObjectId(), -1);
  // Part n is bit n of the flag byte, so 0x02 means part 1 alone.
  EXPECT_EQ(object.partFlags(), 0x02);
  EXPECT_TRUE(object.HasPart(1));
  EXPECT_FALSE(object.HasPart(2));
  EXPECT_EQ(object.loadClass(), 0);
  EXPECT_TRUE(object.savedFlag());
  EXPECT_FALSE(object.isChanged());
  EXPECT_TRUE(object.format1Byte());
  EXPECT_EQ(object.dynamicProperties(), nullptr);
}

TEST(ObjectBaseTest, KindsFollowTheBases) {
  TestObject object;
  // The object answers to its own class code and to those of its bases; the scene node code is a
  // class outside that chain.
  for (ClassCode code : {TestObject::kClass, kClassLinkedObject, kClassObjectBase, kClassTypedObject}) {
    EXPECT_TRUE(object.IsKindOf(code)) << code;
  }
  EXPECT_FALSE(object.IsKindOf(kClassSceneNode));
}

TEST(ObjectBaseTest, HasPartOutsideTheByteIsFalse) {
  TestObject object;
  // With every bit set, a wrong answer can only come from the range check. Numbers such as -1 or
  // 32 are not valid shift counts for a 32-bit int, so they must be rejected before any shift.
  object.setPartFlags(0xFF);
  EXPECT_TRUE(object.HasPart(7));
  for (int n : {-1, 8, 31, 32, 1000}) EXPECT_FALSE(object.HasPart(n)) << n;
}

TEST(ObjectBaseTest, PropertyIdMatchesEqualIdsOrAny) {
  TestObject object;
  EXPECT_TRUE(object.PropertyIdMatches(5, kAnyProperty));
  // The wildcard works on either side, so callers need not care which argument is the stored id
  // and which is the requested one.
  EXPECT_TRUE(object.PropertyIdMatches(kAnyProperty, 7));
  EXPECT_TRUE(object.PropertyIdMatches(5, 5));
  EXPECT_FALSE(object.PropertyIdMatches(5, 7));
}

TEST(ObjectBaseTest, SetNameCopiesAndKeepsAnEqualName) {
  TestObject object;
  std::string text = "Cube";
  object.SetName(text.c_str());
  // Changing the caller's buffer afterwards proves that the object holds its own text.
  text[0] = 'X';
  ASSERT_STREQ(object.name(), "Cube");
  // The pointer is compared, not the characters: setting equal text must leave the stored string
  // in place, so pointers already handed out by name() stay valid.
  const char* before = object.name();
  object.SetName("Cube");
  EXPECT_EQ(object.name(), before);  // equal text: nothing replaced
  object.SetName(nullptr);
  EXPECT_EQ(object.name(), nullptr);
  // Clearing a name that is already missing is accepted and leaves it null.
  object.SetName(nullptr);
  EXPECT_EQ(object.name(), nullptr);
}

// --- variant dispatch, one row per value tag -----------------------------------------

struct DispatchRow {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  PropertyId id;
  ValueType type;
  // A factory rather than a stored variant, so each test builds a fresh value when it runs.
  std::function<ValueVariant()> make;
};

// GoogleTest finds this overload by argument lookup and uses it for the parameter in its messages;
// without it the row would be printed as raw bytes.
void PrintTo(const DispatchRow& row, std::ostream* os) { *os << row.name; }

ValueVariant makeRotation() {
  Rotation r;
  r.SetEulerAngles(0.1f, 0.2f, 0.3f);
  return ValueVariant::fromRotation(r);
}

ValueVariant makePoints() {
  const Vector3 points[] = {{1, 2, 3}, {4, 5, 6}};
  ValueVariant v;
  // The round-trip test expects exactly two points with {4, 5, 6} as the second, so a change here
  // has to be made there too.
  v.setPoints(points, 2);
  return v;
}

const DispatchRow kDispatchRows[] = {
    {"Bool", kTestBool, ValueType::kBool, [] { return ValueVariant::fromBool(true); }},
    {"Float", kTestFloat, ValueType::kFloat, [] { return ValueVariant::fromFloat(2.5f); }},
    {"Int", kTestInt, ValueType::kInt, [] { return ValueVariant::fromInt(-42); }},
    {"Vector2", kTestVector2, ValueType::kVector2, [] { return ValueVariant::fromVector2({1, -2}); }},
    {"Vector3", kTestVector3, ValueType::kVector3, [] { return ValueVariant::fromVector3({1, 2, 3}); }},
    {"Vector4", kTestVector4, ValueType::kVector4,
     [] { return ValueVariant::fromVector4({1, 2, 3, 4}); }},
    {"Quaternion", kTestQuaternion, ValueType::kQuaternion,
     [] { return ValueVariant::fromQuaternion({0.5f, 0.5f, 0.5f, 0.5f}); }},
    {"Rotation", kTestRotation, ValueType::kRotation, makeRotation},
    {"Color", kTestColor, ValueType::kColor,
     [] { return ValueVariant::fromColor(RgbaColor(0.25f, 0.5f, 0.75f, 0.5f)); }},
    {"String", kTestString, ValueType::kString, [] { return ValueVariant::fromText("hello"); }},
    {"PointList", kTestPointList, ValueType::kPointList, makePoints},
};

class ObjectDispatchTest : public ::testing::TestWithParam<DispatchRow> {};

TEST_P(ObjectDispatchTest, SetThenGetByIdRoundTrips) {
  const DispatchRow& row = GetParam();
  TestObject object;
  const ValueVariant value = row.make();
  EXPECT_EQ(object.PropertyType(row.id), row.type);
  EXPECT_EQ(object.SetPropertyValue(row.id, value), kOk);
  // A successful write through the variant must also set the changed flag, which starts out false.
  EXPECT_TRUE(object.isChanged());

  ValueVariant read;  // tag None: the property's type decides
  ASSERT_EQ(object.GetPropertyValue(row.id, &read), kOk);
  EXPECT_EQ(read.type(), row.type);
  // Point lists are compared by count and second point, and quaternions within 1e-6 to allow for
  // rounding; the remaining types go through Equals.
  if (row.type == ValueType::kPointList) {
    ASSERT_EQ(read.pointCount(), 2);
    EXPECT_TRUE(read.points()[1].Equals({4, 5, 6}));
  } else if (row.type == ValueType::kQuaternion) {
    EXPECT_TRUE(read.asQuaternion().IsNear(value.asQuaternion(), 1e-6f));
  } else {
    EXPECT_TRUE(read.Equals(value));
  }

  // The indexed forms take the same road for a property that is no list.
  ValueVariant typed(row.type);
  // Index 3 would be out of range in a three-element list, but here the property is a single
  // value, so the index has no effect.
  ASSERT_EQ(object.GetPropertyValueAt(row.id, 3, &typed), kOk);
  EXPECT_EQ(typed.type(), row.type);
  EXPECT_EQ(object.SetPropertyValueAt(row.id, 3, value), kOk);
}

TEST_P(ObjectDispatchTest, AVariantOfAnotherTypeChangesNothing) {
  const DispatchRow& row = GetParam();
  TestObject object;
  ASSERT_EQ(object.SetPropertyValue(row.id, row.make()), kOk);
  ValueVariant before;
  ASSERT_EQ(object.GetPropertyValue(row.id, &before), kOk);
  // The mismatching value is an int for each row except the int row, where an int would be a legal
  // write; that row gets a float instead.
  const ValueVariant other = row.type == ValueType::kInt ? ValueVariant::fromFloat(9.0f)
                                                         : ValueVariant::fromInt(9);
  // A type mismatch answers kNothingDone, unlike a missing property, which answers kFailed, or a
  // read-only one, which answers kWriteFailed.
  EXPECT_EQ(object.SetPropertyValue(row.id, other), kNothingDone);
  ValueVariant after;
  ASSERT_EQ(object.GetPropertyValue(row.id, &after), kOk);
  if (row.type != ValueType::kPointList && row.type != ValueType::kQuaternion) {
    EXPECT_TRUE(after.Equals(before));
  }
}

INSTANTIATE_TEST_SUITE_P(Tags, ObjectDispatchTest, ::testing::ValuesIn(kDispatchRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectBaseTest, TypedAccessorsReadTheTable) {
  TestObject object;
  object.b = true;
  object.f = 1.25f;
  object.i = 12;
  object.v3 = {1, 2, 3};
  object.text = "abc";
  EXPECT_TRUE(object.GetBool(kTestBool, 0));
  EXPECT_FLOAT_EQ(object.GetFloat(kTestFloat, 0), 1.25f);
  EXPECT_EQ(object.GetInt(kTestInt, 0), 12);
  Vector3 v;
  EXPECT_EQ(object.GetVector3(kTestVector3, 0, &v), kOk);
  EXPECT_TRUE(v.Equals({1, 2, 3}));
  EXPECT_STREQ(object.GetString(kTestString, 0), "abc");
  // A typed getter of another type reads nothing.
  EXPECT_EQ(object.GetInt(kTestFloat, 0), 0);
  // The vector getter can report the mismatch through its result code, while GetInt above has only
  // its return value and answers 0.
  EXPECT_EQ(object.GetVector3(kTestVector2, 0, &v), kNothingDone);
}

TEST(ObjectBaseTest, GetStringAnswersACachedCopy) {
  TestObject object;
  object.text = "first";
  const char* first = object.GetString(kTestString, 0);
  object.text = "second";
  // The earlier pointer is checked before the next GetString call, since the test makes no promise
  // that it survives one.
  EXPECT_STREQ(first, "first");  // a copy, not the object's own text
  EXPECT_STREQ(object.GetString(kTestString, 0), "second");
}

TEST(ObjectBaseTest, MissingPropertyAnswersFailedWithTheVariantUntouched) {
  TestObject object;
  EXPECT_EQ(object.PropertyType(kTestMissing), ValueType::kNone);
  ValueVariant value;
  value.setElementIndex(5);
  // The type word is saved with a nonzero element index in place, so a failed read that reset or
  // retagged the variant would show up in the comparison.
  const std::uint32_t word = value.typeWord();
  EXPECT_EQ(object.GetPropertyValue(kTestMissing, &value), kFailed);
  EXPECT_EQ(object.GetPropertyValueAt(kTestMissing, 0, &value), kFailed);
  EXPECT_EQ(value.typeWord(), word);
  // Typed reads of a missing property answer zeros.
  EXPECT_FALSE(object.GetBool(kTestMissing, 0));
  Vector3 v{7, 7, 7};
  // Unlike the variant read, which fails, the typed vector read succeeds and overwrites the 7s
  // with zeros. Callers cannot detect a missing property from this result code.
  EXPECT_EQ(object.GetVector3(kTestMissing, 0, &v), kOk);
  EXPECT_TRUE(v.Equals({0, 0, 0}));
  EXPECT_EQ(object.GetString(kTestMissing, 0), nullptr);
}

// A box fills nothing through the variant: not a positive "success".
TEST(ObjectBaseTest, BoxThroughTheVariantIsNothingDone) {
  TestObject object;
  object.box.Set(1, 2, 3, 4, 5, 6);
  ValueVariant value;
  EXPECT_EQ(object.GetPropertyValue(kTestBox, &value), kNothingDone);
  EXPECT_EQ(value.type(), ValueType::kNone);
  ValueVariant boxValue(ValueType::kBox);
  // The variant's own tag can ask for a box as well; asking that of a float property is also
  // answered with kNothingDone.
  EXPECT_EQ(object.GetPropertyValueAt(kTestFloat, 0, &boxValue), kNothingDone);

  BoundingBox other;
  other.Set(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(object.SetPropertyValue(kTestBox, ValueVariant::fromBox(other)), kNothingDone);
  EXPECT_EQ(object.SetPropertyValueAt(kTestBox, 0, ValueVariant::fromBox(other)), kNothingDone);
  // The box was set with minimum (1, 2, 3) and maximum (4, 5, 6), so a minimum x of 1 shows that
  // neither write got through.
  EXPECT_FLOAT_EQ(object.box.min.x, 1.0f);
  // The typed box accessors do reach the class's own box property.
  BoundingBox read;
  EXPECT_EQ(object.GetBox(kTestBox, 0, &read), kOk);
  EXPECT_FLOAT_EQ(read.max.z, 6.0f);
}

TEST(ObjectBaseTest, QuaternionAndBoxDefaultsDoNothing) {
  TestObject object;
  Quaternion q{0.5f, 0.5f, 0.5f, 0.5f};
  // A missing quaternion is treated differently from a missing vector: the result is kNothingDone
  // and the caller's value stays as it was.
  EXPECT_EQ(object.GetQuaternion(kTestMissing, 0, &q), kNothingDone);
  EXPECT_FLOAT_EQ(q.w, 0.5f);
  EXPECT_EQ(object.SetQuaternion(kTestMissing, 0, q), kNothingDone);
  ValueVariant value(ValueType::kQuaternion);
  // The preset tag picks the quaternion road, so the answer is kNothingDone; an untagged variant
  // on the same missing property gets kFailed.
  EXPECT_EQ(object.GetPropertyValue(kTestMissing, &value), kNothingDone);
  BoundingBox box;
  EXPECT_EQ(object.GetBox(kTestMissing, 0, &box), kNothingDone);
  EXPECT_EQ(object.SetBox(kTestMissing, 0, box), kNothingDone);
}

TEST(ObjectBaseTest, ReadOnlyAndComputedEntries) {
  TestObject object;
  object.i = 4;
  EXPECT_FALSE(object.IsPropertyWritable(kTestReadOnly));
  EXPECT_FALSE(object.SecondPropertyTest(kTestReadOnly));
  // The value is computed from the int field on each read: 4 is read as 8. There is no storage of
  // its own to write, so the writes below fail and the field stays 4.
  EXPECT_EQ(object.GetInt(kTestReadOnly, 0), 8);
  EXPECT_EQ(object.SetInt(kTestReadOnly, 0, 1), kWriteFailed);
  EXPECT_EQ(object.SetPropertyValue(kTestReadOnly, ValueVariant::fromInt(1)), kWriteFailed);
  EXPECT_EQ(object.i, 4);
  EXPECT_TRUE(object.IsPropertyWritable(kTestInt));
  EXPECT_TRUE(object.SecondPropertyTest(kTestInt));
  // A missing property counts as writable, so a true answer does not prove that the property
  // exists. The wildcard id, which names no single property, counts as not writable.
  EXPECT_TRUE(object.IsPropertyWritable(kTestMissing));
  EXPECT_FALSE(object.IsPropertyWritable(kAnyProperty));
  EXPECT_FALSE(object.SecondPropertyTest(kAnyProperty));
}

// Element indexes arrive from streams (links): every indexed access of a list
// property checks them.
TEST(ObjectBaseTest, ListPropertyIndexesAreChecked) {
  TestObject object;
  EXPECT_EQ(object.PropertyElementCount(kTestFloatList, 0), 3);
  float f = -1.0f;
  // Indexes are zero-based, so 2 is the last valid one in a list of three.
  EXPECT_EQ(object.GetFloatAt(kTestFloatList, 2, 0, &f), kOk);
  EXPECT_FLOAT_EQ(f, 3.0f);
  EXPECT_EQ(object.SetFloatAt(kTestFloatList, 1, 0, 20.0f), kOk);
  EXPECT_FLOAT_EQ(object.floats[1], 20.0f);
  ValueVariant value;
  ASSERT_EQ(object.GetPropertyValueAt(kTestFloatList, 1, &value), kOk);
  EXPECT_FLOAT_EQ(value.asFloat(), 20.0f);

  // The values cover a negative index, the first one past the end, the largest 16-bit number, and
  // 1 << 30, whose byte offset of four times that would wrap to 0 in 32 bits and look like element
  // 0.
  for (int bad : {-1, 3, 65535, 1 << 30}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(object.GetFloatAt(kTestFloatList, bad, 0, &f), kFailed);
    EXPECT_EQ(object.SetFloatAt(kTestFloatList, bad, 0, 5.0f), kFailed);
    ValueVariant untouched;
    EXPECT_EQ(object.GetPropertyValueAt(kTestFloatList, bad, &untouched), kFailed);
    // A refused read must leave the variant untagged, so a caller cannot mistake it for a value.
    EXPECT_TRUE(untouched.isNone());
    EXPECT_EQ(object.SetPropertyValueAt(kTestFloatList, bad, ValueVariant::fromFloat(5.0f)), kFailed);
  }
  // With the list empty, even index 0 is out of range. The indexed getter reports that, while the
  // plain getter falls back to 0.
  object.floats.clear();
  EXPECT_EQ(object.GetFloatAt(kTestFloatList, 0, 0, &f), kFailed);
  EXPECT_FLOAT_EQ(object.GetFloat(kTestFloatList, 0), 0.0f);  // element 0 of nothing
}

TEST(ObjectBaseTest, AddToPropertyValueAddsAndWritesBack) {
  TestObject object;
  object.f = 1.5f;
  // Reads the current value, adds the argument and stores the sum: 1.5 + 2 = 3.5.
  EXPECT_EQ(object.AddToPropertyValue(kTestFloat, 0, ValueVariant::fromFloat(2.0f)), kOk);
  EXPECT_FLOAT_EQ(object.f, 3.5f);
  EXPECT_EQ(object.AddToPropertyValue(kTestFloatList, 2, ValueVariant::fromFloat(1.0f)), kOk);
  EXPECT_FLOAT_EQ(object.floats[2], 4.0f);
  // When the read half fails, for a missing property or for index 9 in a list of three, the
  // failure is passed on to the caller.
  EXPECT_EQ(object.AddToPropertyValue(kTestMissing, 0, ValueVariant::fromFloat(1.0f)), kFailed);
  EXPECT_EQ(object.AddToPropertyValue(kTestFloatList, 9, ValueVariant::fromFloat(1.0f)), kFailed);
}

// --- marked properties --------------------------------------------------------------------

TEST(ObjectBaseTest, MarkingAnyPropertyUsesOnlyTheFlag) {
  TestObject object;
  EXPECT_FALSE(object.HasMarkedProperties());
  object.MarkProperty(kAnyProperty);
  // The wildcard mark and the mark of a single id are kept apart: setting one does not make the
  // other appear set, yet HasMarkedProperties counts the wildcard too.
  EXPECT_TRUE(object.IsPropertyMarked(kAnyProperty));
  EXPECT_FALSE(object.IsPropertyMarked(12));
  EXPECT_TRUE(object.HasMarkedProperties());
  object.UnmarkProperty(kAnyProperty);
  EXPECT_FALSE(object.HasMarkedProperties());

  object.MarkProperty(12);
  // The second call must not add another entry, or the single unmark below would leave one behind.
  object.MarkProperty(12);
  EXPECT_TRUE(object.IsPropertyMarked(12));
  EXPECT_FALSE(object.IsPropertyMarked(kAnyProperty));
  object.UnmarkProperty(12);
  EXPECT_FALSE(object.IsPropertyMarked(12));  // marked once, unmarked once
  object.MarkProperty(12);
  // ForgetProperty clears the mark just as UnmarkProperty does.
  object.ForgetProperty(12);
  EXPECT_FALSE(object.IsPropertyMarked(12));
}

// --- referrer maintenance -----------------------------------------------------------------

constexpr PropertyId kListId = kTestFloatList;
// Belongs to the bystander link, which must stay still while elements of the list property move.
constexpr PropertyId kOtherId = kTestFloat;

// Entry k of both vectors describes the same link, so they need equal lengths, and the first
// vector must not be empty because the bystander takes its first index. Indexes may repeat: two
// links can refer to one element.
struct ReferrerRow {
  const char* name;
  std::function<void(ObjectBase&)> change;
  std::vector<int> before;
  std::vector<int> after;  // -1: released
};

void PrintTo(const ReferrerRow& row, std::ostream* os) { *os << row.name; }

class ReferrerMaintenanceTest : public ::testing::TestWithParam<ReferrerRow> {};

TEST_P(ReferrerMaintenanceTest, LinksFollowTheirElements) {
  const ReferrerRow& row = GetParam();
  TestObject object;
  std::vector<std::unique_ptr<ObjectLink>> links;
  // Links are held by pointer because the object finds them by address, and a growing vector of
  // plain links would relocate them.
  for (int index : row.before) links.push_back(std::make_unique<ObjectLink>(&object, kListId, index));
  // A link on another property with the same element indexes never moves.
  ObjectLink bystander(&object, kOtherId, row.before.front());

  row.change(object);

  for (std::size_t k = 0; k < links.size(); ++k) {
    SCOPED_TRACE(k);
    if (row.after[k] < 0) {
      // A released link is reset completely: no target, the whole-object id and element 0, so no
      // old index can be applied to a later target.
      EXPECT_FALSE(links[k]->isBound());
      EXPECT_EQ(links[k]->propertyId(), kWholeObject);
      EXPECT_EQ(links[k]->elementIndex(), 0);
    } else {
      EXPECT_TRUE(links[k]->isBound());
      EXPECT_EQ(links[k]->elementIndex(), row.after[k]);
    }
  }
  EXPECT_EQ(bystander.elementIndex(), row.before.front());
  EXPECT_TRUE(bystander.isBound());
  // Every bound link is registered exactly once.
  int bound = 1;
  for (const auto& link : links) {
    if (!link->isBound()) continue;
    ++bound;
    EXPECT_GE(object.findReferrer(link.get()), 0);
  }
  EXPECT_EQ(object.referrerCount(), bound);
}

// Removing element 2 from links {1, 2, 5} releases the second and lowers 5 to 4. Moving 1 to 4
// sends that link to 4 and lowers 2, 3 and 4 by one, while 0 and 5 lie outside the range and stay.
// Inserting at 2 raises indexes from 2 upwards. In the last row 5 + 0x7FFFFFFF would overflow to a
// negative index, so the result stops at the largest int.
const ReferrerRow kReferrerRows[] = {
    {"RemoveElement2", [](ObjectBase& o) { o.NotifyPropertyChangedAt(kListId, 2); }, {1, 2, 5}, {1, -1, 4}},
    {"RemoveElement0", [](ObjectBase& o) { o.NotifyPropertyChangedAt(kListId, 0); }, {0, 0, 3}, {-1, -1, 2}},
    {"RemoveWholeProperty", [](ObjectBase& o) { o.NotifyPropertyChanged(kListId); }, {1, 2, 5}, {-1, -1, -1}},
    {"Move1To4", [](ObjectBase& o) { o.MoveReferrerIndex(kListId, 1, 4); }, {1, 2, 3, 4, 0, 5}, {4, 1, 2, 3, 0, 5}},
    {"Move4To1", [](ObjectBase& o) { o.MoveReferrerIndex(kListId, 4, 1); }, {1, 2, 3, 4, 0, 5}, {2, 3, 4, 1, 0, 5}},
    {"MoveToItself", [](ObjectBase& o) { o.MoveReferrerIndex(kListId, 2, 2); }, {1, 2, 3}, {1, 2, 3}},
    {"InsertAt2", [](ObjectBase& o) { o.ShiftReferrerIndices(kListId, 2); }, {1, 2, 5}, {1, 3, 6}},
    {"InsertThreeAt2", [](ObjectBase& o) { EXPECT_EQ(o.ShiftReferrerIndicesBy(kListId, 2, 3), 4); },
     {1, 2, 5}, {1, 5, 8}},
    {"InsertSaturates", [](ObjectBase& o) { o.ShiftReferrerIndicesBy(kListId, 0, 0x7FFFFFFF); },
     {0, 5}, {0x7FFFFFFF, 0x7FFFFFFF}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReferrerMaintenanceTest, ::testing::ValuesIn(kReferrerRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectBaseTest, DetachUnbindsEveryLink) {
  TestObject object;
  ObjectLink whole(&object);
  ObjectLink property(&object, kTestFloat, 0);
  // Three kinds of link are registered: to the object as a whole, to a property, and to one
  // element of a list. Detach has to release them alike.
  ObjectLink element(&object, kTestFloatList, 2);
  ASSERT_EQ(object.referrerCount(), 3);
  object.SetName("named");
  object.Detach();
  for (const ObjectLink* link : {&whole, &property, &element}) {
    EXPECT_EQ(link->target(), nullptr);
    EXPECT_EQ(link->propertyId(), kWholeObject);
    EXPECT_EQ(link->elementIndex(), 0);
  }
  EXPECT_EQ(object.referrerCount(), 0);
  EXPECT_EQ(object.name(), nullptr);
  object.Detach();  // twice is harmless
}

TEST(ObjectBaseTest, DestroyingAnObjectUnbindsItsLinks) {
  // The links are declared outside the block so that they outlive the object; the destructor must
  // unbind them, or they would keep pointing at a destroyed object.
  ObjectLink links[3];
  {
    TestObject object;
    links[0].SetTarget(&object);
    links[1].SetTargetProperty(&object, kTestInt);
    links[2].Set(&object, kTestFloatList, 1);
  }
  for (const ObjectLink& link : links) EXPECT_FALSE(link.isBound());
}

// --- record bytes ---------------------------------------------------------------------------

struct RecordRow {
  // Used as the case name, so the same limits apply as for the dispatch rows.
  const char* name;
  int format;
  // Selects what is written: the bodies pass adds the name and its flag byte, while the links pass
  // in format 2 leaves just the part flags between the tags.
  std::uint16_t pass;
  bool recordLengths;
  // Prepares the object before writing; the copy that reads the bytes back does not get this
  // treatment and has to learn its state from the stream.
  std::function<void(TestObject&)> setup;
  Bytes expected;
};

void PrintTo(const RecordRow& row, std::ostream* os) { *os << row.name; }

class ObjectRecordWriteTest : public ::testing::TestWithParam<RecordRow> {};

TEST_P(ObjectRecordWriteTest, WritesTheGoldenBytes) {
  const RecordRow& row = GetParam();
  TestObject object;
  row.setup(object);
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(row.format);
  writer.setPass(row.pass);
  writer.setRecordLengths(row.recordLengths);
  ASSERT_EQ(object.WriteRecord(writer), kOk);
  EXPECT_EQ(writer.bytes(), row.expected);
  // Both expectations are back at 0 once the record is closed, so no tag is left pending in the
  // writer.
  EXPECT_EQ(writer.expectedBeginTag(), 0);
  EXPECT_EQ(writer.expectedEndTag(), 0);

  // The same bytes read back (the section reader takes the begin tag).
  TestObject copy;
  TestReader reader(row.expected, 4, 5, 0, row.format);
  // The reader needs the same format, pass and length setting as the writer, because the record's
  // layout depends on them.
  reader.setPass(row.pass);
  reader.setRecordLengths(row.recordLengths);
  std::uint16_t tag = 0;
  ASSERT_EQ(reader.ReadInt16(&tag), kOk);
  EXPECT_EQ(tag, kTestObjectTag);
  ASSERT_EQ(copy.ReadRecord(reader), kOk);
  // Nothing may be left over: a field written but not read would otherwise go unnoticed here.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(copy.partFlags(), object.partFlags());
  // The name travels in the bodies pass alone, and only for objects that store it; in the other
  // cases the copy's name stays null.
  if ((row.pass & kPassBodies) != 0 && object.HasStoredName()) {
    EXPECT_STREQ(copy.name(), object.name());
  }
}

// A plain format 2 body is the begin tag, the part flags, a byte of packed bools whose bit 0 means
// that a name follows, the text with its closing zero, and the end tag. Requesting both passes
// gives the same bytes as bodies alone for this object.
const RecordRow kRecordRows[] = {
    {"Format2Bodies", 2, kPassBodies, false, [](TestObject& o) { o.SetName("Box"); },
     RecordBuilder().Record(kTestObjectTag).U8(0x02).U8(0x01).Text("Box").End().Build()},
    {"Format2Links", 2, kPassLinks, false, [](TestObject& o) { o.SetName("Box"); },
     RecordBuilder().Record(kTestObjectTag).U8(0x02).End().Build()},
    {"Format2Both", 2, kPassBodies | kPassLinks, false, [](TestObject& o) { o.SetName("Box"); },
     RecordBuilder().Record(kTestObjectTag).U8(0x02).U8(0x01).Text("Box").End().Build()},
    {"Format1CarriesLoadClassAndBodyByte", 1, kPassBodies, false,
     [](TestObject& o) {
       o.SetName("Box");
       // Format 1 puts the load class right after the part flags and one more byte after the name.
       // Values 2 and 0x06 differ from the defaults, so a missing or misplaced byte shows.
       o.setLoadClass(2);
       o.setPartFlags(0x06);
     },
     RecordBuilder().Record(kTestObjectTag).U8(0x06).U8(2).U8(0x01).Text("Box").U8(1).End().Build()},
    {"MissingNameIsTheNulAlone", 2, kPassBodies, false, [](TestObject&) {},
     RecordBuilder().Record(kTestObjectTag).U8(0x02).U8(0x01).U8(0).End().Build()},
    {"UnstoredName", 2, kPassBodies, false,
     [](TestObject& o) {
       o.SetName("Box");
       // The object does have a name, but with this switch off the packed byte becomes 0x00 and no
       // text is written.
       o.mStoresName = false;
     },
     RecordBuilder().Record(kTestObjectTag).U8(0x02).U8(0x00).End().Build()},
    {"WithRecordLength", 2, kPassBodies, true, [](TestObject& o) { o.SetName("Box"); },
     RecordBuilder().Record(kTestObjectTag, true).U8(0x02).U8(0x01).Text("Box").End().Build()},
};

INSTANTIATE_TEST_SUITE_P(Records, ObjectRecordWriteTest, ::testing::ValuesIn(kRecordRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A body with dynamic properties: packed bools 0x03, name, then the list.
Bytes bodyWithDynamicProperties() {
  // The bytes begin after the record's begin tag, as ReadRecord expects, and close with the end
  // tag, which is the begin tag plus one. A loose part flag, bool or list field would shift that
  // tag and make the read fail.
  return RecordBuilder()
      .U8(0x02)  // part flags
      .U8(0x03)  // name stored, dynamic properties present
      .Text("Box")
      .I32(1)                    // one custom property
      .I32(10500001)             // its id
      .U32(2).F32(1.5f)          // Float 1.5
      .U16(kTestObjectTag + 1)   // end tag
      .Build();
}

// Pairs a stream build number with body bytes, the result expected from reading them, and whether
// a dynamic property list must exist afterwards.
struct BodyVersionRow {
  const char* name;
  int build;  // of 1.5.x
  Bytes bytes;
  ResultCode expected;
  bool hasDynamic;
};

void PrintTo(const BodyVersionRow& row, std::ostream* os) { *os << row.name; }

class ObjectBodyVersionTest : public ::testing::TestWithParam<BodyVersionRow> {};

TEST_P(ObjectBodyVersionTest, PackedNameFlagFrom1_5_123) {
  const BodyVersionRow& row = GetParam();
  TestObject object;
  TestReader reader(row.bytes, 1, 5, row.build);
  // Without the bodies pass the name and the list would not be read, and the version difference
  // would never come into play.
  reader.setPass(kPassBodies);
  EXPECT_EQ(object.ReadRecord(reader), row.expected);
  // After a failed read, name and position are left unchecked, but the check for the list below
  // still applies.
  if (row.expected == kOk) {
    EXPECT_STREQ(object.name(), "Box");
    EXPECT_EQ(reader.Remaining(), 0);
  }
  EXPECT_EQ(object.dynamicProperties() != nullptr, row.hasDynamic);
  if (row.hasDynamic) {
    // The custom property is reached by its id through the ordinary typed accessors, just like a
    // built-in one.
    EXPECT_FLOAT_EQ(object.GetFloat(10500001, 0), 1.5f);
    EXPECT_EQ(object.PropertyType(10500001), ValueType::kFloat);
  }
}

// The first two rows read identical bytes on either side of the version boundary. The last row
// sets bit 1 without a list behind it, which can only succeed if the old reader ignores that bit.
const BodyVersionRow kBodyVersionRows[] = {
    {"At123PackedWithList", 123, bodyWithDynamicProperties(), kOk, true},
    // Before 1.5.123 the byte is a single bool: the list bytes that follow
    // are not part of the body, so the end tag does not match.
    {"At122SingleBoolNoList", 122, bodyWithDynamicProperties(), kReadFailed, false},
    {"At122SingleBool", 122,
     RecordBuilder().U8(0x02).U8(0x01).Text("Box").U16(kTestObjectTag + 1).Build(), kOk, false},
    // Bit 1 is no dynamic-properties flag in an old stream.
    {"At122BitOneIgnored", 122,
     RecordBuilder().U8(0x02).U8(0x03).Text("Box").U16(kTestObjectTag + 1).Build(), kOk, false},
};

INSTANTIATE_TEST_SUITE_P(Versions, ObjectBodyVersionTest, ::testing::ValuesIn(kBodyVersionRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectBaseTest, DynamicPropertiesRoundTripThroughTheBody) {
  TestObject object;
  TestReader reader(bodyWithDynamicProperties(), 4, 5, 0);
  reader.setPass(kPassBodies);
  ASSERT_EQ(object.ReadRecordAndComplete(reader), kOk);
  // Completing the load marks the object as changed, even though no setter has been called yet.
  EXPECT_TRUE(object.isChanged());
  // Writing 4.0 over the loaded 1.5 proves that the list is saved from its current values and not
  // from the bytes it was read from.
  EXPECT_EQ(object.SetFloat(10500001, 0, 4.0f), kOk);

  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  // The expected bytes follow format 2; format 1 would add the load class and the extra byte after
  // the name.
  writer.setFormat(2);
  writer.setPass(kPassBodies);
  ASSERT_EQ(object.WriteRecord(writer), kOk);
  const Bytes expected = RecordBuilder()
                             .Record(kTestObjectTag)
                             .U8(0x02).U8(0x03).Text("Box")
                             .I32(1).I32(10500001).U32(2).F32(4.0f)
                             .End()
                             .Build();
  EXPECT_EQ(writer.bytes(), expected);
}

TEST(ObjectBaseTest, UnstoredNameIsConsumedButNotKept) {
  TestObject object;
  // The stream says that a name follows although this object does not keep one. Its text still has
  // to be read, or the end tag would be looked for inside the name.
  object.mStoresName = false;
  const Bytes bytes = RecordBuilder().U8(0x02).U8(0x01).Text("Box").U16(kTestObjectTag + 1).Build();
  TestReader reader(bytes);
  reader.setPass(kPassBodies);
  ASSERT_EQ(object.ReadRecord(reader), kOk);
  EXPECT_EQ(object.name(), nullptr);
  EXPECT_EQ(reader.Remaining(), 0);
}

TEST(ObjectBaseTest, EveryTruncationOfARecordFails) {
  const Bytes whole = bodyWithDynamicProperties();
  // The loop stops one short of the full size, so each prefix lacks at least the last byte of the
  // end tag. Any negative code counts as failure, since the code may differ with the place of the
  // cut.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    TestObject object;
    TestReader reader(part);
    reader.setPass(kPassBodies | kPassLinks);
    EXPECT_LT(object.ReadRecord(reader), 0);
  }
}

TEST(ObjectBaseTest, LoadClassAboveThreeIsClamped) {
  const Bytes bytes = RecordBuilder().U8(0x02).U8(200).U16(kTestObjectTag + 1).Build();
  TestObject object;
  // The last argument selects format 1, which carries the load class byte. With the links pass no
  // name or flag byte follows, so 200 is directly before the end tag, and it is stored as 3.
  TestReader reader(bytes, 4, 5, 0, 1);
  reader.setPass(kPassLinks);
  ASSERT_EQ(object.ReadRecord(reader), kOk);
  EXPECT_EQ(object.loadClass(), 3);
}

TEST(ObjectBaseTest, PartsOtherThanTheRecordAreFramedByTags) {
  TestObject object;
  object.setPartFlags(0x06);  // parts 1 and 2
  BinaryStreamWriter writer;
  writer.setFormat(2);
  // Part 3 is not in the flags, 0x06 covering parts 1 and 2, so the call must leave the stream
  // empty, without even a pair of tags.
  EXPECT_EQ(object.WritePart(writer, 3), kNothingDone);
  EXPECT_EQ(writer.size(), 0);
  ASSERT_EQ(object.WritePart(writer, 2), kOk);
  EXPECT_EQ(writer.bytes(), RecordBuilder().Record(kTestObjectTag).End().Build());

  // Here the begin tag stays in the input: ReadPart for a part other than 1 reads it itself, as
  // the wrong tag below confirms.
  TestReader reader(writer.bytes());
  EXPECT_EQ(object.ReadPart(reader, 3), kNothingDone);
  EXPECT_EQ(object.ReadPart(reader, 2), kOk);
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_FALSE(object.isChanged());  // the default part reader completes nothing

  TestReader wrongTag(RecordBuilder().U16(kTestObjectTag + 5).U16(kTestObjectTag + 1).Build());
  EXPECT_EQ(object.ReadPart(wrongTag, 2), kReadFailed);
}

TEST(ObjectBaseTest, ReadingPartOneCompletesOnlyWithoutLaterParts) {
  // The two inputs differ only in the part flags: 0x02 announces the main part alone, 0x06
  // announces part 2 as well.
  const Bytes onlyMain = RecordBuilder().U8(0x02).U8(0x00).U16(kTestObjectTag + 1).Build();
  const Bytes withPart2 = RecordBuilder().U8(0x06).U8(0x00).U16(kTestObjectTag + 1).Build();
  TestObject a;
  TestReader readerA(onlyMain);
  readerA.setPass(kPassBodies);
  ASSERT_EQ(a.ReadPart(readerA, 1), kOk);
  EXPECT_TRUE(a.isChanged());
  TestObject b;
  TestReader readerB(withPart2);
  readerB.setPass(kPassBodies);
  ASSERT_EQ(b.ReadPart(readerB, 1), kOk);
  // Completion has to wait while part 2 is still to come, so the object is not yet marked as
  // changed although the read succeeded.
  EXPECT_FALSE(b.isChanged());
  EXPECT_TRUE(b.HasPart(2));
}

TEST(ObjectBaseTest, CopyFromTakesPartsLoadClassAndDynamicProperties) {
  TestObject source;
  TestReader reader(bodyWithDynamicProperties());
  reader.setPass(kPassBodies);
  ASSERT_EQ(source.ReadRecord(reader), kOk);
  source.setLoadClass(2);
  source.setPartFlags(0x06);
  TestObject copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.partFlags(), 0x06);
  EXPECT_EQ(copy.loadClass(), 2);
  ASSERT_NE(copy.dynamicProperties(), nullptr);
  // The copy gets a list that names it as owner; sharing the source's list would tie the copy's
  // properties to another object.
  EXPECT_EQ(copy.dynamicProperties()->owner(), &copy);
  EXPECT_FLOAT_EQ(copy.GetFloat(10500001, 0), 1.5f);
  // The source was loaded with the name "Box", but a name is not passed on by CopyFrom.
  EXPECT_EQ(copy.name(), nullptr);
}

TEST(ObjectBaseTest, DroppingDynamicPropertiesReleasesTheirLinks) {
  TestObject object;
  TestReader reader(bodyWithDynamicProperties());
  reader.setPass(kPassBodies);
  ASSERT_EQ(object.ReadRecord(reader), kOk);
  ObjectLink link(&object, 10500001, 0);
  // This link targets a built-in property of the same object and must survive, which shows that
  // links are released by property id.
  ObjectLink other(&object, kTestFloat, 0);
  object.MarkProperty(10500001);
  object.DropDynamicProperties();
  EXPECT_FALSE(link.isBound());
  EXPECT_TRUE(other.isBound());
  // The mark goes together with the property, so no mark remains for an id that no longer resolves
  // to a type.
  EXPECT_FALSE(object.IsPropertyMarked(10500001));
  EXPECT_EQ(object.PropertyType(10500001), ValueType::kNone);
}

}  // namespace
}  // namespace kestrane::test
