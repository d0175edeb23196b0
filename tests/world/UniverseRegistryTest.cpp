/*
 * Exercises a registry that keeps one root section per source index and files objects by category
 * into the section that index picks. Filing stamps an object with its source index, and removal
 * puts the stamp back to kNoSourceIndex. The category tests drive matching add and remove
 * functions through one table of member pointers. The later tests build root clock records byte by
 * byte and check that reading and writing agree on tags, length and body, and that the stream's
 * framing state is cleared afterwards, also on failure.
 */
#include "world/UniverseRegistry.h"

#include "tests/support/StreamBuilder.h"
#include "tests/world/WorldTestObjects.h"
#include "world/RootClockNode.h"
#include "core/BinaryStream.h"

#include <gtest/gtest.h>

#include <bit>

namespace kestrane::test {
namespace {

TEST(UniverseRegistryTest, Kinds) {
  UniverseRegistry registry;
  EXPECT_EQ(registry.TypeCode(), kClassUniverseRegistry);
  EXPECT_TRUE(registry.IsKindOf(3));
  EXPECT_TRUE(registry.IsKindOf(1));
  EXPECT_FALSE(registry.IsKindOf(4));
  EXPECT_EQ(registry.Self(), &registry);
  // An empty registry has no current source, so the index holds the sentinel and the current root
  // is null.
  EXPECT_EQ(registry.currentIndex(), kNoSourceIndex);
  EXPECT_EQ(registry.GetCurrentRoot(), nullptr);
}

TEST(UniverseRegistryTest, FirstRootBecomesCurrentAndKeepsIt) {
  UniverseRegistry registry;
  WorldSection first;
  WorldSection second;
  // AddRoot returns the zero-based position it gave the root. The first root also becomes current,
  // while adding a second leaves the current index at 0.
  EXPECT_EQ(registry.AddRoot(&first), 0);
  EXPECT_EQ(registry.currentIndex(), 0);
  EXPECT_EQ(registry.AddRoot(&second), 1);
  EXPECT_EQ(registry.currentIndex(), 0);
  EXPECT_EQ(first.tableIndex(), 0);
  EXPECT_EQ(second.tableIndex(), 1);
  EXPECT_EQ(registry.GetCurrentRoot(), &first);
  EXPECT_EQ(registry.rootAt(1), &second);
  // Two roots occupy positions 0 and 1, so 2 and -1 probe just past both ends; each answers null.
  EXPECT_EQ(registry.rootAt(2), nullptr);
  EXPECT_EQ(registry.rootAt(-1), nullptr);
  EXPECT_EQ(registry.AddRoot(nullptr), -1);
}

// One removal case: how many roots to add, which is current beforehand, which is removed, and the
// current index and count that must remain.
struct RemoveRow {
  const char* name;
  int roots;
  int current;
  int removed;
  int expectedCurrent;
  int expectedCount;
};

TEST(UniverseRegistryTest, RemoveRootTakesThePositionFirst) {
  // With two roots and index 1 current, removing position 1 steps back to 0. Removing position 0
  // while it is current keeps 0, which then names the former second root. Removing the last root
  // leaves kNoSourceIndex.
  const RemoveRow rows[] = {
      {"CurrentOfTwo", 2, 1, 1, 0, 1},
      {"FirstOfTwoCurrent", 2, 0, 0, 0, 1},
      {"OnlyRoot", 1, 0, 0, kNoSourceIndex, 0},
      {"NotCurrent", 3, 0, 2, 0, 2},
  };
  for (const RemoveRow& row : rows) {
    UniverseRegistry registry;
    WorldSection sections[3];
    for (int i = 0; i < row.roots; ++i) registry.AddRoot(&sections[i]);
    // Adding roots leaves index 0 current, so each row has to select its own starting point.
    ASSERT_TRUE(registry.setCurrentIndex(row.current)) << row.name;
    registry.RemoveRoot(&sections[row.removed]);
    EXPECT_EQ(registry.currentIndex(), row.expectedCurrent) << row.name;
    EXPECT_EQ(registry.rootCount(), row.expectedCount) << row.name;
    EXPECT_EQ(sections[row.removed].tableIndex(), kNoSourceIndex) << row.name;
    // The removed root is gone, not just renumbered.
    for (int i = 0; i < registry.rootCount(); ++i) {
      EXPECT_NE(registry.rootAt(i), &sections[row.removed]) << row.name;
    }
  }
}

TEST(UniverseRegistryTest, RemoveRootFindsARootWithAStaleIndex) {
  UniverseRegistry registry;
  WorldSection first;
  WorldSection second;
  registry.AddRoot(&first);
  registry.AddRoot(&second);
  // Both roots now claim position 0. A removal that trusted the stored index would take out the
  // first root, so the registry has to match the pointer itself.
  second.SetTableIndex(0);
  registry.RemoveRoot(&second);
  ASSERT_EQ(registry.rootCount(), 1);
  EXPECT_EQ(registry.rootAt(0), &first);
  // A root that is not listed changes nothing but its own index.
  WorldSection stranger;
  // The stranger claims a position that another root really holds, and that root must stay listed.
  stranger.SetTableIndex(0);
  registry.RemoveRoot(&stranger);
  EXPECT_EQ(registry.rootCount(), 1);
  EXPECT_EQ(stranger.tableIndex(), kNoSourceIndex);
}

TEST(UniverseRegistryTest, CurrentIndexIsCheckedAgainstTheRoots) {
  UniverseRegistry registry;
  WorldSection section;
  registry.AddRoot(&section);
  // With one root the valid range is just 0. Both 1 and -1 are refused and leave the current index
  // alone. Since kNoSourceIndex is accepted below, it is a different value from -1.
  EXPECT_FALSE(registry.setCurrentIndex(1));
  EXPECT_FALSE(registry.setCurrentIndex(-1));
  EXPECT_EQ(registry.currentIndex(), 0);
  // The sentinel is accepted although it names no root; it clears the selection while the root
  // stays listed.
  EXPECT_TRUE(registry.setCurrentIndex(kNoSourceIndex));
  EXPECT_EQ(registry.GetCurrentRoot(), nullptr);
}

using AddFunction = bool (UniverseRegistry::*)(ObjectBase*, int);
using RemoveFunction = void (UniverseRegistry::*)(ObjectBase*);

// Pairs a category with the member functions that file and unfile objects in it, so one test body
// can run for each pair.
struct CategoryRow {
  const char* name;
  ObjectCategory category;
  AddFunction add;
  RemoveFunction remove;
};

// Two tests loop over this table. A category left out of it gets neither the filing check nor the
// stale index check.
const CategoryRow kCategories[] = {
    {"TriggerActionGroup", kCategoryTriggerActionGroups, &UniverseRegistry::AddTriggerActionGroup,
     &UniverseRegistry::RemoveTriggerActionGroup},
    {"Trigger", kCategoryTriggers, &UniverseRegistry::AddTrigger, &UniverseRegistry::RemoveTrigger},
    {"Action", kCategoryActions, &UniverseRegistry::AddAction, &UniverseRegistry::RemoveAction},
    {"Node", kCategoryNodes, &UniverseRegistry::AddNode, &UniverseRegistry::RemoveNode},
    {"VisualItem", kCategoryVisualItems, &UniverseRegistry::AddVisualItem,
     &UniverseRegistry::RemoveVisualItem},
    {"Attribute", kCategoryAttributes, &UniverseRegistry::AddAttribute,
     &UniverseRegistry::RemoveAttribute},
    {"Resource", kCategoryResources, &UniverseRegistry::AddResource,
     &UniverseRegistry::RemoveResource},
};

TEST(UniverseRegistryTest, ObjectsAreFiledInTheirSectionAndStamped) {
  for (const CategoryRow& row : kCategories) {
    UniverseRegistry registry;
    WorldSection root0;
    WorldSection root1;
    registry.AddRoot(&root0);
    registry.AddRoot(&root1);
    WorldObject object;
    // The inner parentheses are required, because a call binds tighter than the .* operator.
    ASSERT_TRUE((registry.*row.add)(&object, 1)) << row.name;
    // The stamp is the source index, not the place in the list: the object carries 1 here while it
    // sits at position 0 of root1's list.
    EXPECT_EQ(object.tableIndex(), 1) << row.name;
    EXPECT_EQ(root1.find(row.category, &object), 0) << row.name;
    EXPECT_EQ(root0.find(row.category, &object), -1) << row.name;
    (registry.*row.remove)(&object);
    EXPECT_EQ(object.tableIndex(), kNoSourceIndex) << row.name;
    EXPECT_EQ(root1.find(row.category, &object), -1) << row.name;
    // A source without a root files nothing.
    EXPECT_FALSE((registry.*row.add)(&object, 2)) << row.name;
    // A null object is refused even for source 0, which does have a root.
    EXPECT_FALSE((registry.*row.add)(nullptr, 0)) << row.name;
    // A refused add must not leave a stamp behind, or the object would look registered.
    EXPECT_EQ(object.tableIndex(), kNoSourceIndex) << row.name;
  }
}

TEST(UniverseRegistryTest, RemovingAnUnlistedObjectStillResetsItsIndex) {
  for (const CategoryRow& row : kCategories) {
    UniverseRegistry registry;
    WorldSection root;
    registry.AddRoot(&root);
    WorldObject listed;
    WorldObject unlisted;
    (registry.*row.add)(&listed, 0);
    // The stamp points at a real section that does not list this object. Removal finds nothing to
    // take out, yet must still reset the stamp and leave the listed neighbour at position 0.
    unlisted.SetTableIndex(0);
    (registry.*row.remove)(&unlisted);
    EXPECT_EQ(unlisted.tableIndex(), kNoSourceIndex) << row.name;
    EXPECT_EQ(root.find(row.category, &listed), 0) << row.name;
    // An index that names no root is reset as well.
    unlisted.SetTableIndex(77);
    (registry.*row.remove)(&unlisted);
    EXPECT_EQ(unlisted.tableIndex(), kNoSourceIndex) << row.name;
  }
}

TEST(UniverseRegistryTest, AnchoredVisualItemsJoinAndLeaveTheAnchoredList) {
  UniverseRegistry registry;
  WorldSection root;
  registry.AddRoot(&root);
  // Both items are spatial, so the anchored flag alone separates them. Each is filed as a visual
  // item, but just the first joins the anchored list as well.
  WorldObject anchored;
  anchored.spatial = true;
  anchored.anchored = true;
  WorldObject plain;
  plain.spatial = true;
  registry.AddVisualItem(&anchored, 0);
  registry.AddVisualItem(&plain, 0);
  ASSERT_EQ(root.anchoredObjects()->count(), 1);
  EXPECT_EQ(root.anchoredObjects()->get(0), &anchored);
  registry.RemoveVisualItem(&anchored);
  EXPECT_EQ(root.anchoredObjects()->count(), 0);
  // The plain item was added second and moves up to position 0 once the anchored one has left the
  // visual list.
  EXPECT_EQ(root.find(kCategoryVisualItems, &plain), 0);
}

TEST(UniverseRegistryTest, FreeStandingObjectsAreListedOnce) {
  UniverseRegistry registry;
  WorldObject clockLike(59);
  WorldObject other(70);
  EXPECT_EQ(registry.addFreeStanding(&other), 0);
  EXPECT_EQ(registry.addFreeStanding(&clockLike), 1);
  // A repeated add returns the position already held, 1, and the count stays at 2.
  EXPECT_EQ(registry.addFreeStanding(&clockLike), 1);
  EXPECT_EQ(registry.freeStandingObjects().count(), 2);
  // Free-standing objects belong to no section, so they carry a marker index of their own instead
  // of a source index.
  EXPECT_EQ(clockLike.tableIndex(), kFreeStandingIndex);
  EXPECT_EQ(registry.findFreeStanding(59), &clockLike);
  EXPECT_EQ(registry.findFreeStanding(71), nullptr);
  registry.removeFreeStanding(&clockLike);
  EXPECT_EQ(clockLike.tableIndex(), kNoSourceIndex);
  EXPECT_EQ(registry.findFreeStanding(59), nullptr);
  EXPECT_EQ(registry.addFreeStanding(nullptr), -1);
}

TEST(UniverseRegistryTest, ReserveReachesTheSourceList) {
  UniverseRegistry registry;
  WorldSection root;
  registry.AddRoot(&root);
  registry.reserve(kCategoryNodes, 0, 100);
  // The list may grow beyond the request, so the check is a lower bound.
  EXPECT_GE(root.sectionList(kCategoryNodes)->capacity(), 100);
  registry.reserve(kCategoryNodes, 5, 100);  // no such source: nothing
}

TEST(UniverseRegistryTest, MediaListsAddRemoveAndClear) {
  // The lists refer to objects that live on the stack here, so removing or clearing must not
  // delete them.
  MediaObjectLists lists;
  WorldObject movie(128);
  WorldObject data(130);
  EXPECT_TRUE(lists.addMovieTexture(&movie));
  EXPECT_TRUE(lists.addDataObject(&data));
  EXPECT_FALSE(lists.addDataObject(nullptr));
  EXPECT_EQ(lists.movieTextures().count(), 1);
  lists.removeDataObject(&data);
  EXPECT_EQ(lists.dataObjects().count(), 0);
  lists.clear();
  EXPECT_EQ(lists.movieTextures().count(), 0);
}

// --- root clock record -------------------------------------------------------------------

Bytes RecordBytes(std::uint16_t beginTag, const Bytes& body, std::uint16_t endTag) {
  // The record is a two-byte begin tag, a four-byte length, the body and a two-byte end tag. The
  // length counts the body alone, which puts it at offsets 2 to 5 and the body at offset 6.
  Bytes bytes;
  AppendU16(&bytes, beginTag);
  AppendU32(&bytes, static_cast<std::uint32_t>(body.size()));
  AppendBytes(&bytes, body);
  AppendU16(&bytes, endTag);
  return bytes;
}

// Builds a 22-byte body: three single bytes, two floats, three single bytes, two floats. The
// floats are stored as their raw bits, so comparing bytes is exact.
Bytes ClockBody(float value, float start, float end) {
  Bytes body;
  AppendU8(&body, 0x01);  // name stored
  AppendU8(&body, 0x00);  // empty name
  AppendU8(&body, 0x00);  // scene-node bools
  AppendU32(&body, std::bit_cast<std::uint32_t>(value));
  AppendU32(&body, std::bit_cast<std::uint32_t>(1.0f));
  AppendU8(&body, 0);
  AppendU8(&body, 1);
  AppendU8(&body, 1);
  AppendU32(&body, std::bit_cast<std::uint32_t>(start));
  AppendU32(&body, std::bit_cast<std::uint32_t>(end));
  return body;
}

ResultCode ReadRecord(UniverseRegistry* registry, const Bytes& bytes, bool keepTime = false,
                      MemoryStreamReader* keep = nullptr) {
  MemoryStreamReader local;
  // A caller that wants to inspect the framing state after the read passes its own reader; the
  // local one is gone on return.
  MemoryStreamReader& reader = keep != nullptr ? *keep : local;
  reader.Open(bytes.data(), bytes.size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  return registry->ReadRootClockRecord(reader, keepTime);
}

TEST(UniverseRegistryTest, RootClockRecordIsFramedByTagsAndALength) {
  RootClockNode clock;
  clock.SetEnd(40.0f);
  clock.SetTime(8.0f);
  UniverseRegistry registry;
  registry.setRootClock(&clock);
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(registry.WriteRootClockRecord(writer), kOk);
  EXPECT_EQ(writer.bytes(), RecordBytes(100, ClockBody(8.0f, 0.0f, 40.0f), 101));
  // Writing the record also gives the clock the fixed reference id by which streams refer to the
  // root clock.
  EXPECT_EQ(static_cast<std::uint32_t>(clock.streamObjectId()), kRootClockObjectRef);
  // Length framing and the expected tag apply to this one record and must be off again afterwards,
  // or they would affect whatever is written next.
  EXPECT_FALSE(writer.recordLengths());
  EXPECT_EQ(writer.expectedBeginTag(), 0);

  RootClockNode copy;
  UniverseRegistry other;
  other.setRootClock(&copy);
  MemoryStreamReader reader;
  ASSERT_EQ(ReadRecord(&other, writer.bytes(), false, &reader), kOk);
  EXPECT_EQ(copy.value(), 8.0f);
  EXPECT_EQ(copy.end(), 40.0f);
  EXPECT_FALSE(reader.recordLengths());
  // The reader must end exactly behind the end tag: 2 + 4 + 22 + 2 = 30 bytes consumed.
  EXPECT_EQ(reader.Remaining(), 0);
}

TEST(UniverseRegistryTest, RootClockRecordWithKeepTimeOnlyWidensTheBounds) {
  RootClockNode clock;
  clock.SetTime(30.0f);
  UniverseRegistry registry;
  registry.setRootClock(&clock);
  // The stored time 5 must not replace the running time 30, while the stored end 300 is still
  // taken over.
  ASSERT_EQ(ReadRecord(&registry, RecordBytes(100, ClockBody(5.0f, 0.0f, 300.0f), 101), true), kOk);
  EXPECT_EQ(clock.value(), 30.0f);
  EXPECT_EQ(clock.end(), 300.0f);
}

struct BadRecordRow {
  const char* name;
  Bytes bytes;
};

TEST(UniverseRegistryTest, MalformedRootClockRecordsFail) {
  const Bytes body = ClockBody(1.0f, 0.0f, 120.0f);
  Bytes longer = body;
  longer.push_back(0);  // the length covers a byte the body does not read
  Bytes shortLength = RecordBytes(100, body, 101);
  // Offset 2 is the low byte of the length, so 22 becomes 21 and the body needs one byte more than
  // its record allows.
  shortLength[2] = static_cast<std::uint8_t>(body.size() - 1);
  Bytes hugeLength = RecordBytes(100, body, 101);
  // Offset 5 is the high byte, giving a length of 0x7f000016, far beyond the data but still
  // positive as a signed 32-bit number.
  hugeLength[5] = 0x7f;
  Bytes truncated = RecordBytes(100, body, 101);
  // Cuts the end tag in half; the length and body remain whole.
  truncated.resize(truncated.size() - 1);
  const BadRecordRow rows[] = {
      {"WrongBeginTag", RecordBytes(102, body, 101)},
      {"WrongEndTag", RecordBytes(100, body, 103)},
      {"LengthBeyondTheBody", RecordBytes(100, longer, 101)},
      {"LengthShortOfTheBody", shortLength},
      {"LengthBeyondTheData", hugeLength},
      {"Truncated", truncated},
      {"Empty", Bytes{}},
  };
  for (const BadRecordRow& row : rows) {
    RootClockNode clock;
    UniverseRegistry registry;
    registry.setRootClock(&clock);
    MemoryStreamReader reader;
    EXPECT_EQ(ReadRecord(&registry, row.bytes, false, &reader), kReadFailed) << row.name;
    // The failures strike at different points, from the begin tag to the end tag, and each exit
    // has to restore the framing state.
    EXPECT_FALSE(reader.recordLengths()) << row.name;
    EXPECT_EQ(reader.expectedBeginTag(), 0) << row.name;
  }
}

TEST(UniverseRegistryTest, WithoutAClockTheRecordIsSkippedOnReadAndNotWritten) {
  UniverseRegistry registry;
  // Reading without a clock still succeeds, so a stream that carries the record can be loaded.
  EXPECT_EQ(ReadRecord(&registry, RecordBytes(100, ClockBody(1, 0, 9), 101)), kOk);
  BinaryStreamWriter writer;
  EXPECT_EQ(registry.WriteRootClockRecord(writer), kFailed);
  // The writer must stay empty: a failed write may not leave a begin tag or length behind.
  EXPECT_EQ(writer.size(), 0);
}

}  // namespace
}  // namespace kestrane::test
