/*
 * Drives ObjectTable's reading and writing of universe blocks and checks what ends up in a
 * Universe. A block is built from a plan, put together from raw records, or written by a
 * TestWorld; loadReplace then reads it into a world under a stated version. The tests look at the
 * registry's section lists, the root clock, the result code and sometimes the stream position. The
 * live object count is shared by the worlds that exist at the time, so a test that compares it
 * takes its baseline once its worlds are built. The version given to the load has to be the one
 * the block was built for.
 */
#include "format/ObjectTable.h"

#include "tests/format/TestWorld.h"
#include "tests/support/StreamBuilder.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "world/RootClockNode.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Dereferences both lookups unchecked, so it may only be given a universe that has its table.
ObjectTable& tableOf(Universe& universe) { return *universe.objectTable()->asObjectTable(); }

// Loads a universe block in Replace mode as the loader hands it over: a
// memory reader with the stream's version and format 2.
ResultCode loadReplace(Universe& universe, const Bytes& block, std::int16_t major = 4,
                       std::int16_t minor = 5, std::int16_t build = 0,
                       std::int64_t* outPosition = nullptr) {
  MemoryStreamReader reader(block.data(), block.size());
  // The version selects the layout that is read. The default arguments, 4.5.0, go with blocks that
  // TestWorld writes; blocks from the plan need the plan's own version passed in.
  reader.setVersion(major, minor, build, 0);
  reader.setFormat(2);
  ObjectTable& table = tableOf(universe);
  const ResultCode result = table.LoadReplace(reader);
  // Filled in on failure as well as on success. After a successful load it lets the caller check
  // that the block was read to its last byte.
  if (outPosition != nullptr) *outPosition = reader.position();
  // Runs whatever the result was, so a second load into the same universe starts from an empty
  // table. Objects that a successful load registered stay in their section, and the live counts
  // that callers compare are those after this call.
  table.Clear();
  return result;
}

// --- fixtures from the byte builder ------------------------------------------------------

constexpr std::uint16_t kTagGroupComponent = 20218;
constexpr std::uint16_t kTagTransform = 4002;
constexpr std::uint16_t kTagSettingsGroup = 106;
// First byte in the body of the hand-built part records in badBlocks.
constexpr std::uint8_t kPartFlags = 0x02;

// Kept in the order setVersion takes its arguments; loadReplace passes 0 as the fourth number.
struct Version {
  std::int16_t major;
  std::int16_t minor;
  std::int16_t build;
};

// The block of the tests: one node, the root clock at 2.5 of 60 seconds.
UniverseBlockPlan fixturePlan(Version version = {1, 5, 110}) {
  // Without an argument the plan is for 1.5.110, not for the 4.5.0 that loadReplace assumes, so
  // callers have to pass 1, 5, 110 to the load themselves.
  UniverseBlockPlan plan;
  plan.major = version.major;
  plan.minor = version.minor;
  plan.build = version.build;
  plan.clockValue = 2.5f;
  plan.clockEnd = 60.0f;
  // One entry per node, the entry being that node's active byte. NodeActiveTest swaps the value to
  // follow it through the load.
  plan.nodes = {true};
  return plan;
}

Bytes fixtureBlock(const UniverseBlockPlan& plan) { return BuildUniverseBlock(plan); }

// A presence byte comes first and the text follows only if there is a name, so a null name takes a
// single 0 byte.
void objectBody(RecordBuilder& b, const char* name) {
  b.U8(name != nullptr ? 1 : 0);
  if (name != nullptr) b.Text(name);
}

void clockFields(RecordBuilder& b, float value, float end) {
  // The order is fixed by the record: value first, end last, 19 bytes in all (four floats and
  // three single bytes). HugeGroupCount spells out the same sequence by hand and has to change
  // together with this one.
  b.F32(value).F32(1.0f).U8(0).U8(1).U8(1).F32(0.0f).F32(end);
}

// GoogleTest builds a new fixture object for each test, so no test sees sections that another one
// added to this world.
class ObjectTableTest : public testing::Test {
 protected:
  TestWorld world;
};

// --- version fixtures --------------------------------------------------------------------

struct LayoutRow {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  Version version;
  bool internalGroup;  // the loose triggers and actions get a group of their own
  bool selectionGroup;  // the world gets its selection group (3.0.38 and older)
};

// Has no world of its own; the test body builds one for its row.
class GroupLayoutTest : public testing::TestWithParam<LayoutRow> {};

// Expected counts follow from the plan. A root and two child groups each bring one component and
// one transform, which gives 3 resources and 3 attributes. Only the two children are visual items,
// because the root is the section's group and not a list entry. Where a selection group is due,
// attributes, visual items, nodes and triggers each grow by one (for 1.5.110: 4, 3, 2 and 1),
// while resources stay at 3.
TEST_P(GroupLayoutTest, ReadsTheGroupBlockOfItsVersion) {
  TestWorld world;
  const LayoutRow& row = GetParam();
  UniverseBlockPlan plan = fixturePlan(row.version);
  plan.childGroups = 2;
  const Bytes block = fixtureBlock(plan);
  std::int64_t position = 0;
  ASSERT_EQ(loadReplace(world.universe, block, row.version.major, row.version.minor,
                        row.version.build, &position),
            kOk);
  // Reading must stop exactly at the end. A field taken by mistake or left out for this version
  // could still give a plausible world, but the position would be off.
  EXPECT_EQ(position, static_cast<std::int64_t>(block.size()));

  UniverseRegistry* registry = world.universe.registry();
  ASSERT_EQ(registry->rootCount(), 1);
  EXPECT_EQ(registry->currentIndex(), 0);
  RegistrySection* section = registry->GetCurrentRoot();
  ASSERT_NE(section, nullptr);
  auto* root = static_cast<ShapeGroup*>(section->sectionGroup());
  EXPECT_EQ(root->TypeCode(), kClassSettingsGroup);
  // The selection group comes with a transform, a visual item, its
  // contents node and its trigger.
  const int added = row.selectionGroup ? 1 : 0;
  // These counts are fatal assertions because the code below indexes into the same lists.
  ASSERT_EQ(section->sectionList(kCategoryResources)->count(), 3);
  ASSERT_EQ(section->sectionList(kCategoryAttributes)->count(), 3 + added);
  ASSERT_EQ(section->sectionList(kCategoryVisualItems)->count(), 2 + added);
  ASSERT_EQ(section->sectionList(kCategoryNodes)->count(), 1 + added);
  ASSERT_EQ(section->sectionList(kCategoryTriggers)->count(), added);
  ASSERT_EQ(root->childCount(), 2);
  // Index 0 of resources and attributes belongs to the root, so child i has its component and
  // transform at i + 1: child 0 at 1, child 1 at 2.
  for (int i = 0; i < 2; ++i) {
    auto* child = static_cast<ShapeGroup*>(root->childAt(i));
    EXPECT_EQ(child, section->sectionList(kCategoryVisualItems)->get(i));
    EXPECT_EQ(child->component(), section->sectionList(kCategoryResources)->get(i + 1));
    EXPECT_EQ(child->transform(), section->sectionList(kCategoryAttributes)->get(i + 1));
  }
  EXPECT_EQ(root->component(), section->sectionList(kCategoryResources)->get(0));
  EXPECT_EQ(root->transform(), section->sectionList(kCategoryAttributes)->get(0));
  // The node read from the block stays first, also in the rows where the selection group adds a
  // second node to the list.
  auto* node = section->sectionList(kCategoryNodes)->getAs<SceneNode>(0);
  EXPECT_STREQ(node->name(), "Clock0");
  EXPECT_TRUE(node->isActive());
  // The root clock belongs to the universe and not to a section list, so its values are checked
  // there. They are the plan's 2.5 and 60.
  EXPECT_EQ(world.universe.GetRootClock()->value(), 2.5f);
  EXPECT_EQ(world.universe.GetRootClock()->end(), 60.0f);

  const PointerArray* groups = section->sectionList(kCategoryTriggerActionGroups);
  ASSERT_EQ(groups->count(), row.internalGroup ? 1 : 0);
  if (row.internalGroup) {
    EXPECT_TRUE(groups->getAs<TriggerActionGroup>(0)->isMainGroup());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, GroupLayoutTest,
    testing::Values(LayoutRow{"NoResourceLinks1_0_811", {1, 0, 811}, true, true},
                    LayoutRow{"Older1_5_109", {1, 5, 109}, true, true},
                    LayoutRow{"Newer1_5_110", {1, 5, 110}, false, true},
                    LayoutRow{"NoGraph3_0_3", {3, 0, 3}, false, true},
                    LayoutRow{"Graph3_0_4", {3, 0, 4}, false, true},
                    LayoutRow{"FiveNodeFlags3_0_20", {3, 0, 20}, false, true},
                    LayoutRow{"Transparency3_0_43", {3, 0, 43}, false, false},
                    LayoutRow{"SettingsRecords3_0_52", {3, 0, 52}, false, false},
                    LayoutRow{"SettingsRecords3_0_53", {3, 0, 53}, false, false},
                    LayoutRow{"Current4_5_0", {4, 5, 0}, false, false}),
    [](const testing::TestParamInfo<LayoutRow>& info) { return info.param.name; });

TEST(GraphVersionTest, From3_0_4TheGraphFlagAndGraphMustBePresent) {
  TestWorld world;
  UniverseBlockPlan plan = fixturePlan({3, 0, 4});
  // Leaves the graph out of a block whose version demands it. Nothing of the partly read block may
  // survive: the live count and the number of roots are as before the load.
  plan.graph = false;
  const long before = ObjectBase::liveObjectCount();
  EXPECT_EQ(loadReplace(world.universe, fixtureBlock(plan), 3, 0, 4), kReadFailed);
  EXPECT_EQ(ObjectBase::liveObjectCount(), before);
  EXPECT_EQ(world.universe.registry()->rootCount(), 0);
}

TEST(GraphVersionTest, Before3_0_4NothingFollowsThePageParameters) {
  TestWorld world;
  UniverseBlockPlan plan = fixturePlan({3, 0, 3});
  // The same omission one build earlier is a complete block, so the load succeeds and the position
  // ends at the block's size.
  plan.graph = false;
  const Bytes block = fixtureBlock(plan);
  std::int64_t position = 0;
  EXPECT_EQ(loadReplace(world.universe, block, 3, 0, 3, &position), kOk);
  EXPECT_EQ(position, static_cast<std::int64_t>(block.size()));
}

TEST(NodeActiveTest, TheNodesActiveByteIsKeptForRegistration) {
  // Both values are tried, so a node that simply started out active or inactive could not pass.
  for (const bool active : {false, true}) {
    TestWorld world;
    UniverseBlockPlan plan = fixturePlan();
    plan.nodes = {active};
    ASSERT_EQ(loadReplace(world.universe, fixtureBlock(plan), 1, 5, 110), kOk);
    auto* node = world.universe.registry()->GetCurrentRoot()->sectionList(kCategoryNodes)->getAs<SceneNode>(0);
    EXPECT_EQ(node->isActive(), active);
  }
}

// --- bad input ---------------------------------------------------------------------------

struct BadBlockRow {
  const char* name;
  Bytes block;
  // The exact code is compared, not just failure, because a broken block can be refused in
  // different places: kFailed, kReadFailed and kNotHandled tell them apart.
  ResultCode expected;
};

// Takes a plain function pointer, so only lambdas without captures fit. The edit is applied before
// the bytes are built, which keeps the rest of the block consistent with it.
Bytes withFixture(void (*edit)(UniverseBlockPlan*)) {
  UniverseBlockPlan plan = fixturePlan();
  edit(&plan);
  return fixtureBlock(plan);
}

// A new-layout block (1.5.110) whose first section after the root clock
// record is replaced by the given bytes; the rest of the block follows.
Bytes withResourceSection(const Bytes& section) {
  RecordBuilder b;
  b.Record(kRootClockRecordBeginTag, true);
  objectBody(b, nullptr);
  b.U8(0);
  clockFields(b, 0.0f, 120.0f);
  b.End();
  // The first number is the group count, one group here; HugeGroupCount puts its oversized count
  // at this same place.
  b.U32(1).U32(0).Raw(section);
  // Room that a whole group block would take, so that the group count is
  // believed and the section itself is what fails.
  b.Raw(Bytes(32, 0));
  return b.Build();
}

std::vector<BadBlockRow> badBlocks() {
  // BadBlockTest loads these rows as 1.5.110, so new rows have to be laid out for that version,
  // whether they come from the plan, from withResourceSection or from raw records.
  std::vector<BadBlockRow> rows;
  // As a resource, type 99 gives kFailed. In the action section further down the same number gives
  // kNotHandled, because there it gets as far as the factory.
  rows.push_back({"ResourceTypeBelow100", withFixture([](UniverseBlockPlan* o) { o->componentType = 99; }),
                  kFailed});
  rows.push_back({"GroupTagOfAnotherClass",
                  withFixture([](UniverseBlockPlan* o) { o->groupTag = 102; }), kFailed});
  // The block holds one root, so 0 is the only index that fits. This row and the next take the
  // nearest values on either side, 1 and -1.
  rows.push_back({"CurrentIndexBeyondTheRoots",
                  withFixture([](UniverseBlockPlan* o) { o->currentIndex = 1; }), kReadFailed});
  rows.push_back({"NegativeCurrentIndex",
                  withFixture([](UniverseBlockPlan* o) { o->currentIndex = -1; }), kReadFailed});
  // A count that four bytes can state and no block can hold: refused before
  // anything is reserved for it.
  rows.push_back({"HugeResourceCount", withResourceSection(RecordBuilder().U32(0x7FFFFFFF).Build()),
                  kReadFailed});
  // The sign bit alone: as a signed 32-bit number these four bytes are -2147483648, so a check
  // against an upper bound only would let the count through.
  rows.push_back({"NegativeResourceCount",
                  withResourceSection(RecordBuilder().U32(0x80000000u).Build()), kReadFailed});
  // 20202 is answered without an object: nothing can read its record.
  rows.push_back({"ResourceTypeWithoutAnObject",
                  withResourceSection(
                      RecordBuilder().U32(1).Record(20202).U8(kPartFlags).U8(0).End().Build()),
                  kReadFailed});
  // In contrast to 20202, this type is turned down by the factory, and the factory's answer is
  // what the load returns.
  rows.push_back({"UnknownResourceType",
                  withResourceSection(
                      RecordBuilder().U32(1).Record(20204).U8(kPartFlags).U8(0).End().Build()),
                  kNotHandled});
  // The action section hands type 99 to the factory, which does not know it.
  rows.push_back({"ActionTypeBelow100",
                  withResourceSection(RecordBuilder()
                                          .U32(0)  // resources
                                          .U32(0)  // nodes
                                          .U32(1)
                                          .Record(99)
                                          .U8(kPartFlags)
                                          .End()
                                          .Build()),
                  kNotHandled});
  // The root clock record type among the visual items has no object either.
  rows.push_back({"VisualTypeOfTheClockRecord",
                  withResourceSection(RecordBuilder()
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)  // attributes
                                          .U32(1)
                                          .Record(100)
                                          .U8(kPartFlags)
                                          .End()
                                          .Build()),
                  kReadFailed});
  // The settings group's own tag is refused by the factory.
  rows.push_back({"VisualTypeOfTheSettingsGroup",
                  withResourceSection(RecordBuilder()
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)
                                          .U32(1)
                                          .Record(106)
                                          .U8(kPartFlags)
                                          .End()
                                          .Build()),
                  kNotHandled});
  // The clock record is valid, so the count is what fails: 0x40000000 announces 1,073,741,824
  // groups, and the block ends right after it.
  rows.push_back({"HugeGroupCount",
                  RecordBuilder()
                      .Record(kRootClockRecordBeginTag, true)
                      .U8(0)
                      .U8(0)
                      .F32(0.0f)
                      .F32(1.0f)
                      .U8(0)
                      .U8(1)
                      .U8(1)
                      .F32(0.0f)
                      .F32(120.0f)
                      .End()
                      .U32(0x40000000)
                      .Build(),
                  kReadFailed});
  // The block opens with tag 102 where the root clock record has to stand, so it fails at its
  // first record.
  rows.push_back({"ClockRecordOfAnotherTag",
                  RecordBuilder().Record(102, true).U8(0).End().U32(0).Build(), kReadFailed});
  return rows;
}

class BadBlockTest : public testing::TestWithParam<BadBlockRow> {};

// The baselines are taken after the world exists, so its own objects cancel out of the comparison.
// Blocks made from the plan carry a clock end of 60; if a failing load had already applied it to
// the universe's clock, the last check would show it.
TEST_P(BadBlockTest, FailsAndLeavesNoObjectAndNoSection) {
  TestWorld world;
  const float clockBefore = world.universe.GetRootClock()->end();
  const long before = ObjectBase::liveObjectCount();
  EXPECT_EQ(loadReplace(world.universe, GetParam().block, 1, 5, 110), GetParam().expected);
  EXPECT_EQ(ObjectBase::liveObjectCount(), before);
  EXPECT_EQ(world.universe.registry()->rootCount(), 0);
  // With no section registered the current index must be the "none" value, not an index taken from
  // the block.
  EXPECT_EQ(world.universe.registry()->currentIndex(), kNoSourceIndex);
  EXPECT_EQ(world.universe.GetRootClock()->end(), clockBefore);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BadBlockTest, testing::ValuesIn(badBlocks()),
                         [](const testing::TestParamInfo<BadBlockRow>& info) {
                           return info.param.name;
                         });

TEST(WorldObjectCapTest, ALoadBeyondTheObjectCapFails) {
  TestWorld world;
  Limits limits;
  // The block needs four objects, so the load is stopped after it has already made some, and those
  // must be gone again afterwards.
  limits.worldObjectMax = 2;  // the root group and the component
  tableOf(world.universe).setLimits(limits);
  const long before = ObjectBase::liveObjectCount();
  EXPECT_EQ(loadReplace(world.universe, fixtureBlock(fixturePlan()), 1, 5, 110), kReadFailed);
  EXPECT_EQ(ObjectBase::liveObjectCount(), before);
}

TEST(WorldObjectCapTest, TheObjectsAreHeldToTheStreamsMemoryBudget) {
  // One byte of budget an object, one object a byte of input: the root
  // group, the component, the transform and the node need four.
  Limits limits;
  limits.inflateMemoryFactor = 1;
  limits.inflateMemoryBase = 0;
  limits.worldObjectBytes = 1;
  // The budget is input times factor plus base, divided by the bytes per object: 3 * 1 + 0 allows
  // three objects and fails, 4 allows exactly the four needed and passes, so the limit itself is
  // still permitted. The selection group that 1.5.110 also gets is not charged, or four would be
  // too few.
  for (const std::uint64_t input : {3u, 4u}) {
    TestWorld world;
    ObjectTable& table = tableOf(world.universe);
    table.setLimits(limits);
    // The input size is told to the table and not measured from the reader, which is why 3 and 4
    // work with a block that is longer than that.
    table.setInputBytes(input);
    EXPECT_EQ(loadReplace(world.universe, fixtureBlock(fixturePlan()), 1, 5, 110),
              input == 3 ? kReadFailed : kOk);
  }
}

// --- references --------------------------------------------------------------------------

TEST_F(ObjectTableTest, ResolvesTheRootClockAndNothingForTheAllOnesReference) {
  ObjectTable& table = tableOf(world.universe);
  EXPECT_EQ(table.ResolveRef(kRootClockObjectRef), world.universe.GetRootClock());
  EXPECT_EQ(table.ResolveRef(kNoObjectRef), nullptr);
}

TEST_F(ObjectTableTest, ResolvesOnlyTheCurrentGroupsObjectsInRange) {
  ObjectTable& table = tableOf(world.universe);
  ObjectBase* transform = world.universe.CreateAttribute(kClassTransform);
  ObjectBase* other = world.universe.CreateAttribute(kClassTransform);
  ASSERT_TRUE(table.appendToCategory(kCategoryAttributes, transform));
  ASSERT_TRUE(table.appendToCategory(kCategoryAttributes, other));
  // Still idle: the table's source id is none (4095).
  EXPECT_EQ(table.Resolve(kNoSourceIndex, kCategoryAttributes, 1), other);
  // Each of the next lines departs from a reference that would resolve: source 0 while the table's
  // source is none, index 2 where the two entries are 0 and 1, and a category with no entries.
  EXPECT_EQ(table.Resolve(0, kCategoryAttributes, 0), nullptr);
  EXPECT_EQ(table.Resolve(kNoSourceIndex, kCategoryAttributes, 2), nullptr);
  EXPECT_EQ(table.Resolve(kNoSourceIndex, kCategoryResources, 0), nullptr);
  EXPECT_EQ(table.Resolve(kNoSourceIndex, 4, 0), nullptr);
  // An entry whose object went away resolves to nothing.
  world.universe.DeleteObject(other);
  EXPECT_EQ(table.Resolve(kNoSourceIndex, kCategoryAttributes, 1), nullptr);
  // Clear forgets the entries but does not delete the objects. The transform is still alive, so
  // the null that follows comes from the emptied table, and the test has to delete the object
  // itself.
  table.Clear();
  EXPECT_EQ(table.Resolve(kNoSourceIndex, kCategoryAttributes, 0), nullptr);
  world.universe.DeleteObject(transform);
}

// --- round trips -------------------------------------------------------------------------

TEST_F(ObjectTableTest, AWrittenWorldReadsBackTheSameAndWritesTheSameBytes) {
  world.AddRichSection();
  const std::string described = world.Describe();
  const Bytes first = world.WriteUniverseBlock();
  ASSERT_FALSE(first.empty());

  TestWorld copy;
  ASSERT_EQ(loadReplace(copy.universe, first), kOk);
  EXPECT_EQ(copy.Describe(), described);
  // Comparing bytes as well as descriptions also catches a difference in order or references that
  // a description might not show.
  EXPECT_EQ(copy.WriteUniverseBlock(), first);
}

TEST_F(ObjectTableTest, ReferencesAfterTheLoadCarryTheWrittenIds) {
  world.AddRichSection();
  const Bytes block = world.WriteUniverseBlock();
  TestWorld copy;
  ASSERT_EQ(loadReplace(copy.universe, block), kOk);
  RegistrySection* section = copy.universe.registry()->GetCurrentRoot();
  // Written again, every object's stream id is its place in its list.
  (void)copy.WriteUniverseBlock();
  const PointerArray* visuals = section->sectionList(kCategoryVisualItems);
  for (int i = 0; i < visuals->count(); ++i) {
    // The copy has a single section, hence source 0. The id is stored signed and references are
    // unsigned, so the cast keeps the comparison between like types.
    EXPECT_EQ(static_cast<std::uint32_t>(visuals->getAs<ObjectBase>(i)->streamObjectId()),
              MakeObjectRef(0, kCategoryVisualItems, i));
  }
  // The section's root is in none of the category lists, so its id is not made from a list
  // position. The hex digit E is category 14, the one through which a root group is named.
  EXPECT_EQ(static_cast<std::uint32_t>(section->sectionGroup()->streamObjectId()), 0x000EFFFEu);
  EXPECT_EQ(static_cast<std::uint32_t>(copy.universe.GetRootClock()->streamObjectId()),
            kRootClockObjectRef);
}

TEST_F(ObjectTableTest, AnUnsavedResourceIsLeftOutAndTheCountPatched) {
  SettingsGroup* root = world.AddSection();
  const int source = root->tableIndex();
  PartResource* skipped = world.AddPartResource("Skipped", source, 1);
  // PartResource is not in the factories: a resource they know follows it.
  ObjectBase* box = world.AddResource(kClassBoxShape, "Box", source);
  // Cleared only after the resource was added, so it still sits in the section's list between the
  // other two. In memory the order is component, Skipped, Box at 0, 1, 2; in the block Box moves
  // up to 1.
  skipped->setSavedFlag(false);
  const Bytes block = world.WriteUniverseBlock();
  ASSERT_FALSE(block.empty());
  // The component written first, the box second: indexes 0 and 1 of the
  // written ones, the unsaved resource between them left out.
  EXPECT_EQ(static_cast<std::uint32_t>(box->streamObjectId()),
            MakeObjectRef(0, kCategoryResources, 1));
  TestWorld copy;
  ASSERT_EQ(loadReplace(copy.universe, block), kOk);
  const PointerArray* resources =
      copy.universe.registry()->GetCurrentRoot()->sectionList(kCategoryResources);
  // Two, not three: a count that still included the skipped resource would make the reader take
  // the bytes after Box for another resource.
  ASSERT_EQ(resources->count(), 2);
  EXPECT_STREQ(resources->getAs<ObjectBase>(1)->name(), "Box");
}

TEST_F(ObjectTableTest, EveryTruncationFailsAndLeavesNoObjectBehind) {
  world.AddRichSection();
  const Bytes block = world.WriteUniverseBlock();
  // Guards the loop below, which would prove little on an empty or tiny block.
  ASSERT_GT(block.size(), 64u);
  TestWorld target;
  const long before = ObjectBase::liveObjectCount();
  // Tries each prefix from zero bytes to one byte short of the whole, on the same target, so
  // anything left by one failure would disturb the next round.
  for (std::size_t size = 0; size < block.size(); ++size) {
    const Bytes cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
    // Accepts any negative code, since the place where the data runs out, and with it the kind of
    // failure, changes with the length.
    ASSERT_LT(loadReplace(target.universe, cut), 0) << size;
    ASSERT_EQ(ObjectBase::liveObjectCount(), before) << size;
    ASSERT_EQ(target.universe.registry()->rootCount(), 0) << size;
  }
  // The complete block still loads after all those failures, which shows that they left the
  // universe and its table usable.
  EXPECT_EQ(loadReplace(target.universe, block), kOk);
}

TEST_F(ObjectTableTest, AFailedLoadLeavesTheWorldBeforeItUntouched) {
  world.AddRichSection();
  const std::string before = world.Describe();
  const float clockValue = world.universe.GetRootClock()->value();

  TestWorld source;
  // Gives the source clock an end of 300 and a time of 200, where the target's clock ends at 120,
  // so a value carried over by the failed load would be noticed.
  source.universe.GetRootClock()->SetEnd(300.0f);
  source.universe.GetRootClock()->SetTime(200.0f);
  source.AddRichSection();
  Bytes block = source.WriteUniverseBlock();
  // Cutting just three bytes puts the damage at the very end, behind the clock record and nearly
  // all of the group's data.
  block.resize(block.size() - 3);
  const long alive = ObjectBase::liveObjectCount();

  EXPECT_LT(loadReplace(world.universe, block), 0);
  EXPECT_EQ(world.Describe(), before);
  EXPECT_EQ(world.universe.GetRootClock()->value(), clockValue);
  EXPECT_EQ(world.universe.GetRootClock()->end(), 120.0f);
  EXPECT_EQ(ObjectBase::liveObjectCount(), alive);
}

TEST_F(ObjectTableTest, OfSeveralGroupsTheLastIsTheSectionAndTheOthersGo) {
  // Two sections written; read back, both groups' objects land in the one
  // section, each group's references resolving to its own objects.
  world.AddRichSection();
  SettingsGroup* second = world.AddSection();
  world.AddResource(kClassBoxShape, "SecondBox", second->tableIndex());
  // Index 0 goes into the block; after reading there is one root left, and 0 is its index.
  world.universe.registry()->setCurrentIndex(0);
  const Bytes block = world.WriteUniverseBlock();

  TestWorld copy;
  const long before = ObjectBase::liveObjectCount();
  ASSERT_EQ(loadReplace(copy.universe, block), kOk);
  UniverseRegistry* registry = copy.universe.registry();
  ASSERT_EQ(registry->rootCount(), 1);
  RegistrySection* section = registry->GetCurrentRoot();
  auto* root = static_cast<ShapeGroup*>(section->sectionGroup());
  const PointerArray* resources = section->sectionList(kCategoryResources);
  const PointerArray* attributes = section->sectionList(kCategoryAttributes);
  // The second group's component and transform come after the first's.
  const int firstResources = 4;
  const int firstAttributes = 4;
  // The first group supplies 4 resources and the second its component and SecondBox, 6 in total,
  // with the component at index 4 and SecondBox at 5. Changing what AddRichSection creates means
  // changing the two constants.
  ASSERT_EQ(resources->count(), firstResources + 2);
  EXPECT_EQ(root->component(), resources->get(firstResources));
  EXPECT_EQ(root->transform(), attributes->get(firstAttributes));
  EXPECT_STREQ(resources->getAs<ObjectBase>(firstResources + 1)->name(), "SecondBox");
  // The first group's root is gone; its children stay, registered.
  const PointerArray* visuals = section->sectionList(kCategoryVisualItems);
  auto* group = static_cast<ShapeGroup*>(visuals->get(visuals->count() - 1));
  EXPECT_STREQ(group->name(), "Group");
  // No user is left now that the root which held it is gone, yet the object lives on because the
  // section lists it.
  EXPECT_EQ(group->userCount(), 0);
  // Nothing but the section's objects and its root is left of the load.
  long listed = 1;
  constexpr ObjectCategory kAll[] = {kCategoryResources, kCategoryAttributes, kCategoryVisualItems,
                                     kCategoryNodes, kCategoryActions, kCategoryTriggers,
                                     kCategoryTriggerActionGroups};
  // The count starts at 1 for the section's root, which is in no list. An object left over from
  // the load, such as the first group's root, would make the live count larger than this sum.
  for (ObjectCategory category : kAll) listed += section->sectionList(category)->count();
  EXPECT_EQ(ObjectBase::liveObjectCount() - before, listed);
}

TEST_F(ObjectTableTest, AGroupThatHoldsItselfIsRefused) {
  // The root group names itself (category 14) among its children.
  UniverseBlockPlan plan = fixturePlan();
  plan.childGroups = 1;
  plan.rootHoldsItself = true;
  const long before = ObjectBase::liveObjectCount();
  EXPECT_EQ(loadReplace(world.universe, fixtureBlock(plan), 1, 5, 110), kReadFailed);
  EXPECT_EQ(ObjectBase::liveObjectCount(), before);
  // The same plan without the self-reference loads into the same world, so the refusal above was
  // due to that reference alone.
  plan.rootHoldsItself = false;
  EXPECT_EQ(loadReplace(world.universe, fixtureBlock(plan), 1, 5, 110), kOk);
}

TEST_F(ObjectTableTest, AReplaceBesideAnotherSectionFilesIntoItsOwnSection) {
  world.AddRichSection();
  const Bytes block = world.WriteUniverseBlock();
  ASSERT_EQ(loadReplace(world.universe, block), kOk);
  UniverseRegistry* registry = world.universe.registry();
  ASSERT_EQ(registry->rootCount(), 2);
  // The index read (0) counts from the sections that were there before.
  EXPECT_EQ(registry->currentIndex(), 1);
  RegistrySection* section = registry->rootAt(1);
  const PointerArray* visuals = section->sectionList(kCategoryVisualItems);
  ASSERT_EQ(visuals->count(), 3);
  for (int i = 0; i < visuals->count(); ++i) {
    // The objects were written from section 0 but must carry the index of the section they now
    // belong to, as must the root checked below.
    EXPECT_EQ(visuals->getAs<ObjectBase>(i)->tableIndex(), 1);
  }
  EXPECT_EQ(section->sectionGroup()->tableIndex(), 1);
}

}  // namespace
}  // namespace kestrane::test
