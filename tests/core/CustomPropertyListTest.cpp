/*
 * Builds list records byte by byte, reads them into a property list and checks which entries
 * survive, how they change and what is written back. Most tests give the list a test object as
 * owner, since clearing the list also affects links and marks held on that object. Reads come
 * first in nearly every test, because Set changes existing entries and does not create new ones.
 * Malformed records have their own table, which pins how many entries remain after the failure.
 */
#include "core/CustomPropertyList.h"

#include "core/BinaryStream.h"
#include "tests/core/ObjectModelTestObjects.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kestrane::test {
namespace {

// A list record with one Float entry per id.
Bytes floatEntries(std::initializer_list<PropertyId> ids) {
  RecordBuilder builder;
  builder.I32(static_cast<std::int32_t>(ids.size()));
  float value = 1.0f;
  for (PropertyId id : ids) {
    // An entry is the id, the type tag 2 for Float and the value. Values count 1, 2, 3 in list
    // order, so a value tells which entry it came from.
    builder.I32(id).U32(2).F32(value);
    value += 1.0f;
  }
  return builder.Build();
}

struct IdFilterRow {
  PropertyId id;
  bool kept;
};

class CustomPropertyIdFilterTest : public ::testing::TestWithParam<IdFilterRow> {};

TEST_P(CustomPropertyIdFilterTest, KeepsOnlyTheCustomRange) {
  const IdFilterRow& row = GetParam();
  TestObject owner;
  CustomPropertyList list(&owner);
  // The filtered entry sits between two kept ones, whose values must survive.
  TestReader reader(floatEntries({10500000, row.id, 10500002}));
  ASSERT_EQ(list.Read(reader), kOk);
  // A filtered entry is still read to its end. If its value were left in the stream, the third
  // entry would start at the wrong byte and its value would not be 3.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(list.count(), row.kept ? 3 : 2);
  EXPECT_EQ(list.PropertyType(row.id), row.kept ? ValueType::kFloat : ValueType::kNone);
  ValueVariant last;
  ASSERT_TRUE(list.Get(10500002, &last));
  EXPECT_FLOAT_EQ(last.asFloat(), 3.0f);
}

// The rows sit on both edges of the range: 10500000 and 10600000 are kept, while one below and one
// above are dropped. Negative ids and zero are dropped as well.
INSTANTIATE_TEST_SUITE_P(Ids, CustomPropertyIdFilterTest,
                         ::testing::Values(IdFilterRow{10499999, false}, IdFilterRow{10500001, true},
                                           IdFilterRow{10600000, true}, IdFilterRow{10600001, false},
                                           IdFilterRow{-2, false}, IdFilterRow{0, false}),
                         [](const auto& info) {
                           const PropertyId id = info.param.id;
                           // Test names may hold only letters, digits and underscores, so -2
                           // becomes "IdMinus2" rather than carrying its sign.
                           return (id < 0 ? "IdMinus" : "Id") + std::to_string(id < 0 ? -id : id);
                         });

TEST(CustomPropertyListTest, SetKeepsTheEntryType) {
  TestObject owner;
  CustomPropertyList list(&owner);
  TestReader reader(floatEntries({10500001}));
  ASSERT_EQ(list.Read(reader), kOk);
  // An Int is refused by a Float entry instead of being converted; the reads below confirm that
  // the old value 1 is still there.
  EXPECT_FALSE(list.Set(10500001, ValueVariant::fromInt(5)));
  EXPECT_FALSE(list.Set(10500009, ValueVariant::fromFloat(5.0f)));  // no entry: none created
  EXPECT_EQ(list.count(), 1);
  ValueVariant value;
  ASSERT_TRUE(list.Get(10500001, &value));
  EXPECT_FLOAT_EQ(value.asFloat(), 1.0f);
  EXPECT_TRUE(list.Set(10500001, ValueVariant::fromFloat(5.0f)));
  ASSERT_TRUE(list.Get(10500001, &value));
  EXPECT_FLOAT_EQ(value.asFloat(), 5.0f);
  // A missing id leaves the variant as it was.
  ValueVariant untouched = ValueVariant::fromInt(3);
  EXPECT_FALSE(list.Get(10500009, &untouched));
  EXPECT_EQ(untouched.asInt(), 3);
}

TEST(CustomPropertyListTest, ObjectPropertiesReachTheList) {
  TestObject owner;
  TestReader reader(RecordBuilder().U8(0x02).U8(0x02).Raw(floatEntries({10500001})).U16(kTestObjectTag + 1).Build());
  reader.setPass(kPassBodies);
  ASSERT_EQ(owner.ReadRecord(reader), kOk);
  // Through the owner, a wrong type is reported as kNothingDone rather than as an error, and the
  // stored value stays 1. Setting an id without an entry, as in the last check, gives the same
  // answer.
  EXPECT_EQ(owner.SetPropertyValue(10500001, ValueVariant::fromInt(7)), kNothingDone);
  EXPECT_FLOAT_EQ(owner.GetFloat(10500001, 0), 1.0f);
  EXPECT_EQ(owner.SetPropertyValue(10500001, ValueVariant::fromFloat(7.0f)), kOk);
  ValueVariant value;
  ASSERT_EQ(owner.GetPropertyValue(10500001, &value), kOk);
  EXPECT_FLOAT_EQ(value.asFloat(), 7.0f);
  EXPECT_EQ(owner.SetFloat(10500002, 0, 1.0f), kNothingDone);
}

TEST(CustomPropertyListTest, MakeIdentifierReplacesWhatIsNoLetterOrDigit) {
  // This must be a writable array, not a pointer to a literal, because the text is changed in
  // place.
  char text[] = "my prop-name 2";
  MakeIdentifier(text);
  EXPECT_STREQ(text, "my_prop_name_2");
  MakeIdentifier(nullptr);
}

TEST(CustomPropertyListTest, Format1CarriesNames) {
  TestObject owner;
  CustomPropertyList list(&owner);
  const Bytes bytes = RecordBuilder()
                          .I32(2)
                          .I32(10500001).Text("Door width").U32(3).I32(80)
                          .I32(10500002).Text("").U32(1).U8(1)
                          .Build();
  TestReader reader(bytes, 4, 5, 0, 1);
  ASSERT_EQ(list.Read(reader), kOk);
  ASSERT_EQ(list.count(), 2);
  EXPECT_STREQ(list.entryAt(0)->name.get(), "Door width");
  // The identifier is not in the record: it is derived from the name while reading, with the space
  // turned into an underscore.
  EXPECT_STREQ(list.entryAt(0)->identifier.get(), "Door_width");
  EXPECT_EQ(list.entryAt(1)->name, nullptr);

  BinaryStreamWriter writer;
  writer.setFormat(1);
  ASSERT_EQ(list.Write(writer), kOk);
  // The same bytes must come back, so the derived identifier is not written, and the null name of
  // the second entry is written as an empty text.
  const Bytes expected = RecordBuilder()
                             .I32(2)
                             .I32(10500001).Text("Door width").U32(3).I32(80)
                             .I32(10500002).Text("").U32(1).U8(1)
                             .Build();
  EXPECT_EQ(writer.bytes(), expected);
}

TEST(CustomPropertyListTest, ClearTellsTheOwnerAndResetDoesNot) {
  TestObject owner;
  CustomPropertyList list(&owner);
  TestReader reader(floatEntries({10500001, 10500002}));
  ASSERT_EQ(list.Read(reader), kOk);
  ObjectLink link(&owner, 10500001, 0);
  owner.MarkProperty(10500002);
  // Clear goes through the owner: the link to 10500001 is unbound and the mark on 10500002 is
  // removed along with the entries.
  list.Clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_FALSE(link.isBound());
  EXPECT_FALSE(owner.IsPropertyMarked(10500002));

  TestReader again(floatEntries({10500001}));
  ASSERT_EQ(list.Read(again), kOk);
  link.Set(&owner, 10500001, 0);
  // Reset drops the entries and the owner pointer without telling the owner, which is why the
  // link, bound again just above, stays bound.
  list.Reset();
  EXPECT_TRUE(link.isBound());
  EXPECT_EQ(list.owner(), nullptr);
  EXPECT_EQ(list.count(), 0);
}

TEST(CustomPropertyListTest, CopyFromAppendsCopies) {
  TestObject owner;
  CustomPropertyList source(&owner);
  TestReader reader(RecordBuilder().I32(1).I32(10500001).Text("a b").U32(22).Text("text").Build(), 4, 5, 0, 1);
  ASSERT_EQ(source.Read(reader), kOk);
  CustomPropertyList copy(&owner);
  copy.CopyFrom(source);
  copy.CopyFrom(source);
  // Copying twice gives two entries with the same id: CopyFrom appends and does not merge
  // duplicates.
  ASSERT_EQ(copy.count(), 2);
  EXPECT_STREQ(copy.entryAt(1)->identifier.get(), "a_b");
  EXPECT_STREQ(copy.entryAt(1)->value.text(), "text");
  // Different addresses show that each list holds its own text, so one can go away without harming
  // the other.
  EXPECT_NE(copy.entryAt(1)->value.text(), source.entryAt(0)->value.text());
}

struct BadListRow {
  const char* name;
  Bytes bytes;
  int keptEntries;
};

// GoogleTest finds this by its parameter type and prints the row's name in messages instead of a
// dump of its bytes.
void PrintTo(const BadListRow& row, std::ostream* os) { *os << row.name; }

class CustomPropertyBadListTest : public ::testing::TestWithParam<BadListRow> {};

TEST_P(CustomPropertyBadListTest, FailsAndKeepsWhatWasRead) {
  const BadListRow& row = GetParam();
  TestObject owner;
  CustomPropertyList list(&owner);
  TestReader reader(row.bytes);
  EXPECT_LT(list.Read(reader), 0);
  EXPECT_EQ(list.count(), row.keptEntries);
}

// The last number is how many entries came before the bad one. CountBeyondTheBytes keeps 0
// although a whole entry follows, so the count is checked against the remaining bytes before
// entries are read. HugePointList claims 0x10000000 points with four bytes left and must fail on
// that.
const BadListRow kBadListRows[] = {
    {"NegativeCount", RecordBuilder().I32(-1).Build(), 0},
    {"CountBeyondTheBytes", RecordBuilder().I32(0x7FFFFFFF).I32(10500001).U32(1).U8(1).Build(), 0},
    {"UnknownTag", RecordBuilder().I32(2).I32(10500001).U32(1).U8(1).I32(10500002).U32(99).U32(0).Build(), 1},
    {"NoneValue", RecordBuilder().I32(2).I32(10500001).U32(1).U8(1).I32(10500002).U32(0).U32(0).U8(0).Build(), 1},
    {"QuaternionValue", RecordBuilder().I32(2).I32(10500001).U32(1).U8(1).I32(10500002).U32(19).U32(0).U8(0).Build(), 1},
    {"TruncatedValue", RecordBuilder().I32(2).I32(10500001).U32(1).U8(1).I32(10500002).U32(15).F32(1).F32(2).Build(), 1},
    {"HugePointList", RecordBuilder().I32(1).I32(10500001).U32(23).I32(0x10000000).U32(0).Build(), 0},
};

INSTANTIATE_TEST_SUITE_P(Lists, CustomPropertyBadListTest, ::testing::ValuesIn(kBadListRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CustomPropertyListTest, EveryValueTypeRoundTrips) {
  TestObject owner;
  CustomPropertyList list(&owner);
  Rotation rotation;
  rotation.SetEulerAngles(0.5f, 0, 0);
  const Bytes bytes = RecordBuilder()
                          .I32(5)
                          .I32(10500001).U32(15).F32(1).F32(2).F32(3)
                          .I32(10500002).U32(22).Text("name")
                          .I32(10500003).U32(21).F32(1).F32(0.5f).F32(0).F32(1)
                          .I32(10500004).U32(23).I32(1).F32(4).F32(5).F32(6)
                          .I32(10500005).U32(24).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1)
                          .Build();
  TestReader reader(bytes);
  ASSERT_EQ(list.Read(reader), kOk);
  ASSERT_EQ(list.count(), 5);
  BinaryStreamWriter writer;
  // In format 2 no name stands between the id and the type tag, so these bytes can be compared
  // directly with the input.
  writer.setFormat(2);
  ASSERT_EQ(list.Write(writer), kOk);
  EXPECT_EQ(writer.bytes(), bytes);
}

}  // namespace
}  // namespace kestrane::test
