/*
 * Checks how the page scripting layer writes and reads the section of published parameters: the
 * named handles bound to object properties, and the groups that refer to them by index.
 * PublishedWorld sets up a world with known handles and groups and serialises it, while
 * publishedPlan describes the same content for BuildParameterSection, so written bytes can be
 * compared with bytes built field by field. In the other direction readSection feeds such bytes to
 * a fresh world's layer, and the tests look at the handles, the groups and the reader's final
 * position. Corrupt sections come from plans with overridden counts or cut ends. The last test
 * sends the section through a whole universe block.
 */
#include "host/PageScriptingLayer.h"

#include "core/BinaryStream.h"
#include "core/PropertyReference.h"
#include "format/ObjectTable.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "tests/host/PageScriptingLayerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Stream ids the fixture gives to the three target objects, so that the object references in the
// written link records are known in advance. They must differ from one another to show which
// object a record points to.
constexpr std::uint32_t kDoorRef = 0x11;
constexpr std::uint32_t kTurnRef = 0x22;
constexpr std::uint32_t kPaintRef = 0x33;

// Three handles (one with degrees) and three groups whose members are not
// in handle order: {Shade, Speed}, {}, {Turn}.
class PublishedWorld {
 public:
  explicit PublishedWorld(bool interactive = true) : world(interactive) {
    world.door->setStreamObjectId(static_cast<std::int32_t>(kDoorRef));
    world.lamp->transform()->setStreamObjectId(static_cast<std::int32_t>(kTurnRef));
    world.paint->setStreamObjectId(static_cast<std::int32_t>(kPaintRef));
    // The order of publishing sets the handle indices: Speed is 0, Turn is 1, Shade is 2.
    // publishedPlan and the expected groups depend on it.
    speed = world.publish("Speed", world.door, kPropertyVisible);
    turn = world.publish("Turn", world.lamp->transform(), kPropertyTransformOrientation);
    shade = world.publish("Shade", world.paint, kPropertyMaterialTransparency);
    // Shade goes in before Speed, so this group must be written as {2, 0}. A writer that put down
    // positions within the group would give {0, 1} and be caught.
    PointerArray* first = world.layer->addParameterGroup();
    PageScriptingLayer::addGroupMember(first, shade);
    PageScriptingLayer::addGroupMember(first, speed);
    (void)world.layer->addParameterGroup();
    // The group added just before stays empty on purpose, to cover a member count of zero between
    // two filled groups.
    PageScriptingLayer::addGroupMember(world.layer->addParameterGroup(), turn);
  }

  // The version matters because it decides whether the group section is written at all. The bytes
  // come back even when writing fails, so a caller that cares about failure passes outResult.
  Bytes write(std::int16_t major = 4, std::int16_t minor = 5, std::int16_t build = 0,
              ResultCode* outResult = nullptr) {
    BinaryStreamWriter writer;
    writer.setVersion(major, minor, build, 0);
    writer.setFormat(2);
    const ResultCode result = world.layer->WriteParameters(writer, world.universe);
    if (outResult != nullptr) *outResult = result;
    return writer.takeBytes();
  }

  PageWorld world;
  PropertyReference* speed = nullptr;
  PropertyReference* turn = nullptr;
  PropertyReference* shade = nullptr;
};

// The same content as PublishedWorld, as a plan. The two must be changed together, since the
// writer tests compare their bytes.
ParameterSectionPlan publishedPlan() {
  ParameterSectionPlan plan;
  plan.handles = {{"Speed", 0, kDoorRef, kPropertyVisible, 0},
                  {"Turn", kDisplayUnitDegrees, kTurnRef, kPropertyTransformOrientation, 0},
                  {"Shade", 0, kPaintRef, kPropertyMaterialTransparency, 0}};
  // Members are handle indices: {Shade, Speed}, nothing, {Turn}.
  plan.groups = {{2, 0}, {}, {1}};
  return plan;
}

// Reads bytes as a section in the given download mode. outPosition receives where the reader
// stopped, which lets a test check that the whole section was consumed. The build number comes
// before major and minor here, unlike in PublishedWorld::write.
ResultCode readSection(PageScriptingLayer* layer, Universe& universe, const Bytes& bytes, int mode,
                       std::int64_t* outPosition = nullptr, std::int16_t build = 0,
                       std::int16_t major = 4, std::int16_t minor = 5) {
  MemoryStreamReader reader(bytes.data(), bytes.size());
  reader.setVersion(major, minor, build, 0);
  reader.setFormat(2);
  const ResultCode result = layer->ReadParameters(reader, universe, mode);
  if (outPosition != nullptr) *outPosition = reader.position();
  return result;
}

// A group that does not exist gives an empty list, just as an empty group does, so tests check
// parameterGroupCount as well.
std::vector<std::string> groupNames(const PageScriptingLayer& layer, int group) {
  std::vector<std::string> names;
  const PointerArray* members = layer.parameterGroupAt(group);
  for (int i = 0; members != nullptr && i < members->count(); ++i) {
    names.emplace_back(members->getAs<PropertyReference>(i)->name());
  }
  return names;
}

// --- the writer ---------------------------------------------------------------------------

// Each member is written as its own handle index, and the group count is
// the number of groups that follow.
TEST(PublishedParameterSectionTest, WriterWritesOwnIndicesAndTheAnnouncedGroups) {
  PublishedWorld published;
  ResultCode result = kFailed;
  // The group section's length field is 28 here: 4 bytes for the group count, 12 for {2, 0} with
  // its member count, 4 for the empty group and 8 for {1}.
  EXPECT_EQ(published.write(4, 5, 0, &result), BuildParameterSection(publishedPlan()));
  EXPECT_EQ(result, kOk);
}

TEST(PublishedParameterSectionTest, WriterWithoutInteractionWritesNoGroups) {
  PublishedWorld published(false);
  ParameterSectionPlan plan = publishedPlan();
  // Only the groups go, not the section: a length of 4 and a group count of 0 are still expected
  // after the handles.
  plan.groups.clear();
  EXPECT_EQ(published.write(), BuildParameterSection(plan));
}

TEST(PublishedParameterSectionTest, WriterOfOldStreamsHasNoGroupSection) {
  PublishedWorld published;
  ParameterSectionPlan plan = publishedPlan();
  // At version 3.0.4 the bytes end with the last handle record, without even a length field.
  plan.groupSection = false;
  EXPECT_EQ(published.write(3, 0, 4), BuildParameterSection(plan));
}

TEST(PublishedParameterSectionTest, WriterPrunesHandlesOfDeletedObjects) {
  PublishedWorld published;
  // Speed's target goes away, so its handle must not be written.
  published.world.universe.DeleteVisualItem(published.world.door, false);
  published.world.door = nullptr;
  ParameterSectionPlan plan = publishedPlan();
  plan.handles.erase(plan.handles.begin());
  // Without Speed the indices move down, Turn from 1 to 0 and Shade from 2 to 1. The first group
  // {2, 0} loses Speed and becomes {1}, and the last group {1} becomes {0}. The empty group keeps
  // its place.
  plan.groups = {{1}, {}, {0}};
  EXPECT_EQ(published.write(), BuildParameterSection(plan));
}

TEST(PublishedParameterSectionTest, WriterFailsForAMemberOutsideTheHandles) {
  PublishedWorld published;
  // Bound like a real handle but never published, so the writer has no index for it.
  PropertyReference stray;
  stray.SetName("Stray");
  ASSERT_EQ(stray.Bind(published.world.door, kPropertyVisible, 0, 0), kOk);
  PageScriptingLayer::addGroupMember(published.world.layer->addParameterGroup(), &stray);
  // Starts as kOk so that the failure must come from the write.
  ResultCode result = kOk;
  (void)published.write(4, 5, 0, &result);
  EXPECT_EQ(result, kFailed);
  // The group holds a pointer to stray, which is declared after published and so is destroyed
  // before it. Clearing here drops the group while stray still exists.
  published.world.layer->ClearParameters();
}

// --- the reader ---------------------------------------------------------------------------

TEST(PublishedParameterSectionTest, RoundTripReadsGroupsInMergeMode) {
  PublishedWorld published;
  const Bytes bytes = published.write();
  PageWorld target;
  std::int64_t position = 0;
  ASSERT_EQ(readSection(target.layer, target.universe, bytes, kDownloadMerge, &position), kOk);
  // The reader must stop exactly at the end, because in a universe block other data can follow the
  // section.
  EXPECT_EQ(position, static_cast<std::int64_t>(bytes.size()));
  ASSERT_EQ(target.layer->parameterHandleCount(), 3);
  const char* const kNames[] = {"Speed", "Turn", "Shade"};
  const DisplayUnitCode kUnits[] = {0, kDisplayUnitDegrees, 0};
  const std::int32_t kIds[] = {kPropertyVisible, kPropertyTransformOrientation,
                               kPropertyMaterialTransparency};
  for (int i = 0; i < 3; ++i) {
    const PropertyReference* handle = target.layer->parameterHandleAt(i);
    EXPECT_STREQ(handle->name(), kNames[i]);
    EXPECT_EQ(handle->displayUnit(), kUnits[i]);
  }
  ASSERT_EQ(target.layer->parameterGroupCount(), 3);
  EXPECT_EQ(groupNames(*target.layer, 0), (std::vector<std::string>{"Shade", "Speed"}));
  EXPECT_EQ(groupNames(*target.layer, 1), (std::vector<std::string>{}));
  EXPECT_EQ(groupNames(*target.layer, 2), (std::vector<std::string>{"Turn"}));
  // Bound to the same objects and written again, the section is the same
  // (the references do not resolve outside a load).
  for (int i = 0; i < 3; ++i) {
    // Picks the object for each handle in publishing order: door, lamp transform, paint. Each gets
    // the stream id it had in the source world, since that id is part of the bytes compared below.
    ObjectBase* object = i == 0 ? static_cast<ObjectBase*>(target.door)
                                : i == 1 ? static_cast<ObjectBase*>(target.lamp->transform())
                                         : target.paint;
    const std::uint32_t kRefs[] = {kDoorRef, kTurnRef, kPaintRef};
    object->setStreamObjectId(static_cast<std::int32_t>(kRefs[i]));
    ASSERT_EQ(target.layer->parameterHandleAt(i)->Bind(object, kIds[i], 0, kUnits[i]), kOk);
  }
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  ASSERT_EQ(target.layer->WriteParameters(writer, target.universe), kOk);
  EXPECT_EQ(writer.takeBytes(), bytes);
}

// In a merge the group indices count the handles of the section, after the
// handles the world had before.
TEST(PublishedParameterSectionTest, MergedGroupsIndexTheSectionsHandles) {
  PageWorld target;
  target.publish("Before", target.door, kPropertyVisible);
  ASSERT_EQ(readSection(target.layer, target.universe, BuildParameterSection(publishedPlan()),
                        kDownloadMerge),
            kOk);
  EXPECT_EQ(target.layer->parameterHandleCount(), 4);
  // The section's handles land at 1 to 3, after "Before". Its group {2, 0} therefore means handles
  // 3 and 1, Shade and Speed; counted from the start of the whole list it would give Turn and
  // Before.
  EXPECT_EQ(groupNames(*target.layer, 0), (std::vector<std::string>{"Shade", "Speed"}));
}

TEST(PublishedParameterSectionTest, ReplaceSkipsGroupsAndSubstitutionGathersThem) {
  const Bytes bytes = BuildParameterSection(publishedPlan());
  {
    PageWorld target;
    std::int64_t position = 0;
    ASSERT_EQ(readSection(target.layer, target.universe, bytes, kDownloadReplace, &position), kOk);
    // No group is made, yet the reader has moved past the group section.
    EXPECT_EQ(position, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(target.layer->parameterHandleCount(), 3);
    EXPECT_EQ(target.layer->parameterGroupCount(), 0);
  }
  {
    PageWorld target;
    ASSERT_EQ(readSection(target.layer, target.universe, bytes, kDownloadSubstitute), kOk);
    ASSERT_EQ(target.layer->parameterGroupCount(), 1);
    // The single group holds every handle in handle order, whatever the section's own groups say;
    // those would have started with Shade.
    EXPECT_EQ(groupNames(*target.layer, 0), (std::vector<std::string>{"Speed", "Turn", "Shade"}));
  }
  {
    // In a world without interaction substitution makes no group either.
    PageWorld target(false);
    ASSERT_EQ(readSection(target.layer, target.universe, bytes, kDownloadSubstitute), kOk);
    EXPECT_EQ(target.layer->parameterGroupCount(), 0);
  }
}

TEST(PublishedParameterSectionTest, OldStreamsEndAfterTheHandles) {
  ParameterSectionPlan plan = publishedPlan();
  plan.groupSection = false;
  const Bytes bytes = BuildParameterSection(plan);
  PageWorld target;
  std::int64_t position = 0;
  // The last three arguments are build, major and minor, so this is version 3.0.4. With no group
  // section in the bytes, the reader must not look for a length after the handles.
  ASSERT_EQ(readSection(target.layer, target.universe, bytes, kDownloadMerge, &position, 4, 3, 0),
            kOk);
  EXPECT_EQ(position, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(target.layer->parameterHandleCount(), 3);
  EXPECT_EQ(target.layer->parameterGroupCount(), 0);
}

// Hostile sections: every count and the length are checked against the
// bytes left; a failed read takes back what it added.
struct HostileRow {
  const char* name;
  ParameterSectionPlan plan;
  int mode;
  ResultCode code;
  int handles;  // after the read, with one handle there before
  int groups;
  std::size_t truncate = 0;  // bytes cut off the end
};

// GoogleTest finds this by argument lookup and prints the row's name in messages, where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.name; }

class HostileSectionTest : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileSectionTest, FailsCleanly) {
  const HostileRow& row = GetParam();
  PageWorld target;
  // One handle and one group exist before the read. A failed row must come back to exactly 1 and
  // 1, while an accepted one has 1 + 3 = 4 handles.
  target.publish("Before", target.door, kPropertyVisible);
  (void)target.layer->addParameterGroup();
  Bytes bytes = BuildParameterSection(row.plan);
  // truncate must not be larger than the section, as the subtraction is unsigned.
  bytes.resize(bytes.size() - row.truncate);
  EXPECT_EQ(readSection(target.layer, target.universe, bytes, row.mode), row.code);
  EXPECT_EQ(target.layer->parameterHandleCount(), row.handles);
  EXPECT_EQ(target.layer->parameterGroupCount(), row.groups);
  // The count alone would not show that the handle left over is the one from before the read.
  EXPECT_STREQ(target.layer->parameterHandleAt(0)->name(), "Before");
}

// Applies one change to a fresh copy of the valid plan, so a row differs from good input only in
// what its lambda touches. The lambdas capture nothing and therefore convert to a plain function
// pointer.
ParameterSectionPlan withPlan(void (*change)(ParameterSectionPlan*)) {
  ParameterSectionPlan plan = publishedPlan();
  change(&plan);
  return plan;
}

// Overriding a count field leaves the real bytes in place, so the count disagrees with what
// follows. The override fields are 64 bits wide with -1 for no override, which leaves room for
// 0xFFFFFFFF, a count of -1 when read as signed. A failure is expected even for a skipped group
// section if its length runs past the end, as LengthBeyondTheBytes shows in Replace mode.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostileSectionTest,
    ::testing::Values(
        HostileRow{"HandleCountBeyondTheBytes",
                   withPlan([](ParameterSectionPlan* p) { p->handleCountField = 1000000; }),
                   kDownloadMerge, kReadFailed, 1, 1},
        HostileRow{"NegativeHandleCount",
                   withPlan([](ParameterSectionPlan* p) { p->handleCountField = 0xFFFFFFFFu; }),
                   kDownloadMerge, kReadFailed, 1, 1},
        HostileRow{"NegativeLength",
                   withPlan([](ParameterSectionPlan* p) { p->groupLengthField = 0x80000000u; }),
                   kDownloadMerge, kReadFailed, 1, 1},
        HostileRow{"LengthBeyondTheBytes",
                   withPlan([](ParameterSectionPlan* p) { p->groupLengthField = 4096; }),
                   kDownloadReplace, kReadFailed, 1, 1},
        HostileRow{"GroupCountBeyondTheSection",
                   withPlan([](ParameterSectionPlan* p) { p->groupCountField = 0x7FFFFFFF; }),
                   kDownloadMerge, kReadFailed, 1, 1},
        HostileRow{"MemberCountBeyondTheSection",
                   withPlan([](ParameterSectionPlan* p) {
                     // The body is really 20 bytes, but the length says 16, which ends right after
                     // the second group's member count of 1. The four bytes of that member are in
                     // the stream but outside the section, so checking against the stream's end
                     // would not be enough.
                     p->groups = {{0}, {1}};
                     p->groupLengthField = 4 + 4 + 4 + 4;  // the second group's members cut off
                   }),
                   kDownloadMerge, kReadFailed, 1, 1},
        HostileRow{"UnitAboveTen",
                   withPlan([](ParameterSectionPlan* p) { p->handles[2].unit = 11; }),
                   kDownloadMerge, kReadFailed, 1, 1},
        HostileRow{"NameWithoutTerminator",
                   withPlan([](ParameterSectionPlan* p) {
                     // The section is 38 bytes: 4 for the count, 21 for the name with its
                     // terminator, 1 for the unit and 12 for the link record. Cutting 15 leaves 19
                     // of the name's 20 letters and no terminator. The group section is left out
                     // so that the cut reaches the name.
                     p->handles = {{"SpeedSpeedSpeedSpeed", 0, kDoorRef, kPropertyVisible, 0}};
                     p->groupSection = false;
                   }),
                   kDownloadMerge, kReadFailed, 1, 1, 15},
        HostileRow{"TruncatedGroupSection", publishedPlan(), kDownloadMerge, kReadFailed, 1, 1,
                   2},
        // Indices outside the section's handles are skipped.
        HostileRow{"MemberIndexOutsideTheHandles",
                   withPlan([](ParameterSectionPlan* p) { p->groups = {{-1, 3, 1, 7}}; }),
                   kDownloadMerge, kOk, 4, 2},
        // Skipped by its length in other modes, whatever it holds.
        HostileRow{"GarbageGroupsSkippedInReplace",
                   withPlan([](ParameterSectionPlan* p) { p->groupCountField = 0x7FFFFFFF; }),
                   kDownloadReplace, kOk, 4, 1}));

// --- a whole world ------------------------------------------------------------------------

// The universe block carries the section: after a Replace load of the
// written world the handles reach the loaded objects again.
TEST(PublishedParameterSectionTest, WorldRoundTripKeepsTheTargets) {
  PublishedWorld published;
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(published.world.universe.objectTable()->asObjectTable()->WriteUniverseBlock(writer),
            kOk);
  const Bytes block = writer.takeBytes();

  // Declared before the universe that keeps its address, so it is destroyed after it. It is set
  // before Initialize, and the cast of pageLayer() below relies on the members it makes.
  PageWorldFactory factory(true);
  Universe loaded(false, false);
  loaded.setMemberFactory(&factory);
  ASSERT_EQ(loaded.Initialize(), kOk);
  MemoryStreamReader reader(block.data(), block.size());
  // Version and format are set on the reader by hand and must equal those of the writer above.
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  ObjectTable& table = *loaded.objectTable()->asObjectTable();
  ASSERT_EQ(table.LoadReplace(reader), kOk);
  // Cleared before the checks, so the targets below are reached through the handles' own links.
  table.Clear();
  auto* layer = static_cast<PageScriptingLayer*>(loaded.pageLayer());
  ASSERT_EQ(layer->parameterHandleCount(), 3);
  // The middle entry is Turn, whose target is a transform; it is checked by its class after the
  // loop instead of by name.
  const char* const kTargets[] = {"Door", nullptr, "Paint"};
  for (int i = 0; i < 3; ++i) {
    const ObjectBase* target = layer->parameterHandleAt(i)->link().target();
    ASSERT_NE(target, nullptr) << i;
    if (kTargets[i] != nullptr) {
      EXPECT_STREQ(target->name(), kTargets[i]);
    }
  }
  EXPECT_TRUE(layer->parameterHandleAt(1)->link().target()->IsKindOf(kClassTransform));
  char* text = nullptr;
  int length = 0;
  EXPECT_EQ(layer->GetWebParam("Turn", &text, &length, &loaded), kOk);
  // The text is taken with its returned length, not up to a terminator. The lamp's orientation
  // reads in degrees, as the unit stored with the handle asks.
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "30.00 0.00 90.00");
  EXPECT_EQ(layer->GetWebParam("Door.Visible", &text, &length, &loaded), kOk);
  loaded.Teardown();
}

}  // namespace
}  // namespace kestrane::test
