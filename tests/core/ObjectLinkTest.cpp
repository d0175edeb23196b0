/*
 * Checks that a link's target, property id and element index stay in step with the referrer list
 * of the object it points at. The tests bind, rebind, copy and release links, then compare
 * referrerCount() with the number of links bound at that moment. Objects are declared before the
 * links bound to them, so the links are destroyed first and can still unregister. The record tests
 * pass through a FakeUniverse, which stores a target as its index in `objects`; writing and
 * reading therefore need the same vector. A table of older builds covers property ids that change
 * on reading.
 */
#include "core/ObjectLink.h"

#include "core/BinaryStream.h"
#include "tests/core/ObjectModelTestObjects.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Unbound means all three fields are at their defaults, not just a null target: a leftover id or
// index counts as a failure.
void expectUnbound(const ObjectLink& link) {
  EXPECT_EQ(link.target(), nullptr);
  EXPECT_EQ(link.propertyId(), kWholeObject);
  EXPECT_EQ(link.elementIndex(), 0);
}

TEST(ObjectLinkTest, StartsUnboundAndBindsToAWholeObject) {
  ObjectLink unbound;
  expectUnbound(unbound);
  EXPECT_EQ(unbound.Release(), 0);
  TestObject object;
  ObjectLink link(&object);
  EXPECT_EQ(link.target(), &object);
  EXPECT_EQ(link.propertyId(), kWholeObject);
  EXPECT_EQ(object.referrerCount(), 1);
  EXPECT_EQ(link.Release(), kOk);
  expectUnbound(link);
  EXPECT_EQ(object.referrerCount(), 0);
}

TEST(ObjectLinkTest, RebindingToTheSameObjectKeepsOneEntry) {
  TestObject object;
  ObjectLink link(&object, kTestFloat, 0);
  // Entries are counted per link, not per property, so a new id and index on the same object must
  // not add a second one.
  link.Set(&object, kTestFloatList, 2);
  link.SetTarget(&object);
  EXPECT_EQ(object.referrerCount(), 1);
  EXPECT_EQ(object.referrerAt(0), &link);
  // Source and destination are one link here; releasing the target before reading the source would
  // lose the binding.
  link.Assign(link);  // from itself
  EXPECT_EQ(object.referrerCount(), 1);
  EXPECT_EQ(link.target(), &object);
}

TEST(ObjectLinkTest, SettingAnotherTargetMovesTheRegistration) {
  TestObject a;
  TestObject b;
  ObjectLink link(&a, kTestInt, 3);
  // No index is passed, so the 3 from the constructor must fall back to 0 and not carry over to
  // the new target.
  link.SetTargetProperty(&b, kTestFloat);
  EXPECT_EQ(a.referrerCount(), 0);
  EXPECT_EQ(b.referrerCount(), 1);
  EXPECT_EQ(link.propertyId(), kTestFloat);
  EXPECT_EQ(link.elementIndex(), 0);
  // A null target wins over the other arguments: id and index 4 are dropped.
  link.Set(nullptr, kTestFloat, 4);
  expectUnbound(link);
  EXPECT_EQ(b.referrerCount(), 0);
}

TEST(ObjectLinkTest, AssignAndCopyRegisterSeparately) {
  TestObject object;
  ObjectLink a(&object, kTestFloatList, 1);
  ObjectLink b;
  b.Assign(a);
  EXPECT_TRUE(b.Equals(a));
  ObjectLink c(a);
  EXPECT_TRUE(c.Equals(a));
  // One entry each for a, b and c. Unbinding b leaves 2, and unbinding c through operator= leaves
  // 1.
  EXPECT_EQ(object.referrerCount(), 3);
  ObjectLink unbound;
  b.Assign(unbound);
  expectUnbound(b);
  EXPECT_EQ(object.referrerCount(), 2);
  c = unbound;
  EXPECT_FALSE(c.Equals(a));
  EXPECT_EQ(object.referrerCount(), 1);
}

TEST(ObjectLinkTest, DestructorReleases) {
  TestObject object;
  {
    ObjectLink link(&object);
    EXPECT_EQ(object.referrerCount(), 1);
  }
  EXPECT_EQ(object.referrerCount(), 0);
}

// Links are released in any order; each bound link stays registered once.
TEST(ObjectLinkTest, ReleasesInAnyOrderKeepTheListSound) {
  TestObject object;
  std::vector<std::unique_ptr<ObjectLink>> links;
  for (int i = 0; i < 200; ++i) links.push_back(std::make_unique<ObjectLink>(&object, kTestFloatList, i));
  // The fixed seed repeats the same release order on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::shuffle(links.begin(), links.end(), random);
  while (!links.empty()) {
    links.pop_back();
    ASSERT_EQ(object.referrerCount(), static_cast<int>(links.size()));
    // Looks up each survivor and reads it back by position, which would expose a removal that
    // dropped or misplaced another link's entry.
    for (const auto& link : links) ASSERT_EQ(object.referrerAt(object.findReferrer(link.get())), link.get());
  }
}

TEST(ObjectLinkTest, WritesAndReadsItsRecord) {
  FakeUniverse universe;
  TestObject a;
  TestObject b;
  universe.objects = {&a, &b};
  ObjectLink link(&b, kTestFloatList, 2);
  BinaryStreamWriter writer;
  ASSERT_EQ(link.Write(writer, universe), kOk);
  // Three 32-bit values: 1 because b is the second entry of `objects`, then the property id and
  // the element index.
  EXPECT_EQ(writer.bytes(), RecordBuilder().I32(1).I32(kTestFloatList).I32(2).Build());

  // Starts bound to a, so that Read has an earlier registration to give up.
  ObjectLink read(&a);
  TestReader reader(writer.bytes());
  ASSERT_EQ(read.Read(reader, universe), kOk);
  EXPECT_TRUE(read.Equals(link));
  EXPECT_EQ(a.referrerCount(), 0);  // the old binding was released
  EXPECT_EQ(b.referrerCount(), 2);

  ObjectLink none;
  BinaryStreamWriter noneWriter;
  ASSERT_EQ(none.Write(noneWriter, universe), kOk);
  EXPECT_EQ(noneWriter.bytes(), RecordBuilder().I32(-1).I32(-1).I32(0).Build());
}

TEST(ObjectLinkTest, AnUnresolvedReferenceLeavesTheLinkUnboundAndReadingGoesOn) {
  FakeUniverse universe;
  TestObject a;
  universe.objects = {&a};
  // Index 9 lies outside the one-object vector, so ReadObjectRef fails after taking its four
  // bytes. Read must still consume the id and index, or the next byte would not be 0x5A.
  TestReader reader(RecordBuilder().I32(9).I32(kTestFloat).I32(4).U8(0x5A).Build());
  ObjectLink link(&a);
  ASSERT_EQ(link.Read(reader, universe), kOk);
  expectUnbound(link);
  std::uint8_t next = 0;
  EXPECT_EQ(reader.ReadByte(&next), kOk);
  EXPECT_EQ(next, 0x5A);
}

TEST(ObjectLinkTest, AFailedStreamAnswersReadFailed) {
  FakeUniverse universe;
  TestObject a;
  universe.objects = {&a};
  const Bytes whole = RecordBuilder().I32(0).I32(kTestFloat).I32(4).Build();
  // Tries each cut of the 12-byte record from 0 to 11 bytes. From 4 bytes on the target already
  // resolves, yet the link must stay unbound.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    TestReader reader(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    ObjectLink link;
    EXPECT_EQ(link.Read(reader, universe), kReadFailed);
    expectUnbound(link);
  }
  EXPECT_EQ(a.referrerCount(), 0);
}

struct LegacyRow {
  const char* name;
  int build;  // of 1.0.x
  ClassCode targetClass;
  PropertyId id;
  PropertyId expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the row in
// failure messages.
void PrintTo(const LegacyRow& row, std::ostream* os) { *os << row.name; }

class LegacyPropertyIdTest : public ::testing::TestWithParam<LegacyRow> {};

TEST_P(LegacyPropertyIdTest, ReadLinksUpgradeOldParticleIds) {
  const LegacyRow& row = GetParam();
  FakeUniverse universe;
  KindObject target(row.targetClass);
  universe.objects = {&target};
  TestReader reader(RecordBuilder().I32(0).I32(row.id).I32(0).Build(), 1, 0, row.build);
  ObjectLink link;
  ASSERT_EQ(link.Read(reader, universe), kOk);
  EXPECT_EQ(link.target(), &target);
  EXPECT_EQ(link.propertyId(), row.expected);
}

// The first two rows differ only in build, which pins the limit between 835 and 836; the later
// ones change the class or the id at build 835.
const LegacyRow kLegacyRows[] = {
    {"At835ActiveBecomesAnimatorActive", 835, kClassParticleSystem, kPropertyActive,
     kPropertyParticleAnimatorActive},
    {"At836ActiveIsKept", 836, kClassParticleSystem, kPropertyActive, kPropertyActive},
    {"At835OtherClassIsKept", 835, kClassTransform, kPropertyActive, kPropertyActive},
    {"At835OtherIdIsKept", 835, kClassParticleSystem, 40301001, 40301001},
    {"At835ColourWithoutMeshNodeIsKept", 835, kClassParticleSystem, kPropertyLegacyParticleColor,
     kPropertyLegacyParticleColor},
};

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, LegacyPropertyIdTest, ::testing::ValuesIn(kLegacyRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrane::test
