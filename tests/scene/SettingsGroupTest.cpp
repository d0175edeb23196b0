/*
 * Exercises a SettingsGroup from its property interface down to its streamed form. Table-driven
 * rows set one value on a fresh group and check what was kept, since setters clamp, snap or ignore
 * input while still returning kOk. Later tests cover the lists a group keeps for registered
 * objects, the values it takes from a live Universe, and its record body. settingsBody builds
 * expected bytes by hand for a given version, and both the reading and the writing tests rely on
 * it, so a change of layout must be made there too.
 */
#include "scene/SettingsGroup.h"

#include "core/BinaryStream.h"
#include "format/ObjectFactory.h"
#include "scene/ResourceBase.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace kestrane::test {
namespace {

// Used only as input in the rows below. A NaN compares unequal even to itself, so it could not
// serve as an expected value in EXPECT_FLOAT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A resource answering a chosen type code (130 is embedded data).
class TestResource : public ResourceBase {
 public:
  explicit TestResource(ClassCode code) : mCode(code) {}
  // Accepts the chosen code in addition to whatever the base class accepts, so one type can stand
  // for embedded data (130) or some other resource (131) without a subclass for each.
  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == mCode || ResourceBase::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return mCode; }
  [[nodiscard]] TypedObject* Self() override { return this; }

 private:
  ClassCode mCode;
};

// --- the class ------------------------------------------------------------------------------

TEST(SettingsGroupTest, ClassAndFactories) {
  SettingsGroup group;
  EXPECT_EQ(group.TypeCode(), 10);
  for (ClassCode code : {10, 9, 6, 5, 4, 1}) EXPECT_TRUE(group.IsKindOf(code)) << code;
  EXPECT_EQ(group.BeginTag(), 106);
  EXPECT_EQ(group.EndTag(), 107);
  EXPECT_FALSE(group.HasStoredName());
  EXPECT_TRUE(group.IsSettingsGroup());
  EXPECT_TRUE(group.IsShapeGroup());
  EXPECT_FALSE(group.AllowsPositionChange());
  EXPECT_FALSE(group.AllowsOrientationChange());
  EXPECT_FALSE(group.AllowsScaleChange());
  // A settings group is its own section group, so the lookup has to end at the object itself.
  EXPECT_EQ(group.sectionGroup(), &group);

  // The universe makes it by class code; its stream type is refused.
  std::unique_ptr<ObjectBase> made(CreateFamilyAObject(kClassSettingsGroup));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->TypeCode(), kClassSettingsGroup);
  // This address is never dereferenced. It is neither null nor a real object, so finding it
  // unchanged afterwards shows that the refusing factory did not write to its output at all, not
  // even a null.
  auto* const sentinel = reinterpret_cast<ObjectBase*>(0x10);
  ObjectBase* out = sentinel;
  EXPECT_EQ(CreateByStreamTypeA(106, &out), kNotHandled);
  EXPECT_EQ(out, sentinel);
}

// Expected type and access of one property. The table is written with literal ids rather than the
// named constants, so a constant that changed its number would not silently change the expectation
// with it.
struct SettingsPropertyRow {
  PropertyId id;
  ValueType type;
  bool writable;
};

TEST(SettingsGroupTest, PropertyTable) {
  const SettingsPropertyRow rows[] = {
      {30003001, ValueType::kInt, false},   {30003002, ValueType::kInt, false},
      {30003003, ValueType::kFloat, false}, {30003004, ValueType::kFloat, true},
      {30003005, ValueType::kFloat, false}, {30003101, ValueType::kInt, true},
      {30003102, ValueType::kInt, true},    {30003103, ValueType::kBool, true},
      {30003104, ValueType::kBool, true},   {30003105, ValueType::kBool, true},
      {30003106, ValueType::kInt, true},    {30003107, ValueType::kInt, true},
      {30003108, ValueType::kInt, true},    {30003109, ValueType::kInt, true},
      {30003110, ValueType::kFloat, true},  {30003111, ValueType::kBool, true},
      {30003112, ValueType::kBool, true},   {30003201, ValueType::kBool, true},
      {30003202, ValueType::kInt, true},    {30003203, ValueType::kInt, true},
      {30003204, ValueType::kFloat, true},  {30003205, ValueType::kFloat, true},
      {30003206, ValueType::kFloat, true},
  };
  SettingsGroup group;
  for (const SettingsPropertyRow& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(group.PropertyType(row.id), row.type);
    EXPECT_EQ(group.IsPropertyWritable(row.id), row.writable);
  }
  // The group's own ids behave as in a shape group.
  EXPECT_EQ(group.PropertyType(kPropertyChildCount), ValueType::kInt);
  EXPECT_FALSE(group.IsPropertyWritable(kPropertyChildCount));
  // Writing a read-only property reports kWriteFailed. That differs from a writable property given
  // an unusable value, which returns kOk and keeps the old value, as the ChoiceOutsideIgnored row
  // shows.
  EXPECT_EQ(group.SetInt(kPropertyViewportWidth, 0, 5), kWriteFailed);
}

TEST(SettingsGroupTest, InitialValues) {
  SettingsGroup group;
  EXPECT_FLOAT_EQ(group.GetFloat(kPropertySectionValue, 0), 0.01f);
  EXPECT_TRUE(group.GetBool(kPropertyTraceSwitchA, 0));
  EXPECT_EQ(group.GetInt(kPropertyTraceLevelA, 0), 4);
  EXPECT_EQ(group.GetInt(kPropertyTraceLevelB, 0), 1);
  EXPECT_EQ(group.GetInt(kPropertyTraceChoice, 0), 2);
  EXPECT_EQ(group.GetInt(kPropertySamplesPerPixel, 0), 5);
  EXPECT_FLOAT_EQ(group.GetFloat(kPropertyTraceThreshold, 0), 0.1f);
  EXPECT_TRUE(group.GetBool(kPropertyTraceSwitchB, 0));
  EXPECT_TRUE(group.GetBool(kPropertyShowChangedObjects, 0));
  EXPECT_FALSE(group.GetBool(kPropertyProgressBar, 0));
  // The stored mode and the public property code are different numberings that happen to agree at
  // 5, hence the check through both the record and the property.
  EXPECT_EQ(group.rayTracingSettings().worldRenderMode, 5);
  EXPECT_EQ(group.GetInt(kPropertyWorldRenderMode, 0), 5);
  EXPECT_EQ(group.GetInt(kPropertyTraceTimeSlice, 0), 500);
  EXPECT_TRUE(group.GetBool(kPropertyTraceSwitchC, 0));
  EXPECT_TRUE(group.GetBool(kPropertyTracerEnabled, 0));
  EXPECT_EQ(group.GetInt(kPropertyTracerBudget, 0), 20000);
  EXPECT_EQ(group.GetInt(kPropertyTracerCount, 0), 4);
  EXPECT_FLOAT_EQ(group.GetFloat(kPropertyTracerFactorA, 0), 0.07f);
  EXPECT_FLOAT_EQ(group.GetFloat(kPropertyTracerFactorB, 0), 0.5f);
  EXPECT_FLOAT_EQ(group.GetFloat(kPropertyTracerOffset, 0), 0.0f);
  // Without a universe the live values read as zeros.
  EXPECT_EQ(group.GetInt(kPropertyViewportWidth, 0), 0);
  EXPECT_FLOAT_EQ(group.GetFloat(kPropertyViewFrameRate, 0), 0.0f);
  EXPECT_FLOAT_EQ(group.GetFloat(kPropertyActiveCameraValue, 0), 0.0f);
}

// --- setters --------------------------------------------------------------------------------

struct IntSetRow {
  const char* name;
  PropertyId id;
  std::int32_t value;
  std::int32_t stored;
};

// GoogleTest finds this overload through argument-dependent lookup, so it must stay in the
// namespace of the row type. Without it a failing row would be printed as raw bytes, including the
// pointer held in name.
void PrintTo(const IntSetRow& row, std::ostream* os) { *os << row.name; }

class SettingsIntSetTest : public testing::TestWithParam<IntSetRow> {};

TEST_P(SettingsIntSetTest, StoresTheAdjustedValue) {
  const IntSetRow& row = GetParam();
  SettingsGroup group;
  // The result is kOk for every row, including those whose value is adjusted or dropped. A caller
  // can learn what was really stored only by reading the property back.
  EXPECT_EQ(group.SetInt(row.id, 0, row.value), kOk);
  EXPECT_EQ(group.GetInt(row.id, 0), row.stored);
}

// The rows show four kinds of adjustment. Time slice, budget and count are raised to a minimum
// (50, 1000 and 1), levels are clamped (15 becomes 10, -3 becomes 0), and sample counts snap to
// the nearest candidate. The choice is not clamped: 4 and 0 both leave the initial 2 in place. Row
// names become part of the test names and must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsIntSetTest,
    testing::Values(IntSetRow{"TimeSliceRaised", 30003107, 10, 50},
                    IntSetRow{"TimeSliceKept", 30003107, 75, 75},
                    IntSetRow{"SamplesOne", 30003109, 1, 1},
                    IntSetRow{"SamplesTieGoesDown", 30003109, 7, 5},
                    IntSetRow{"SamplesNearerNine", 30003109, 12, 9},
                    IntSetRow{"SamplesTieSixteen", 30003109, 136, 16},
                    IntSetRow{"SamplesNearer256", 30003109, 137, 256},
                    IntSetRow{"SamplesAboveTheTop", 30003109, 300, 256},
                    IntSetRow{"SamplesNegative", 30003109, -4, 1},
                    IntSetRow{"SamplesTieThree", 30003109, 3, 1},
                    IntSetRow{"LevelAClampedHigh", 30003101, 15, 10},
                    IntSetRow{"LevelBClampedLow", 30003102, -3, 0},
                    IntSetRow{"BudgetRaised", 30003202, 500, 1000},
                    IntSetRow{"BudgetKept", 30003202, 123456, 123456},
                    IntSetRow{"CountRaised", 30003203, 0, 1},
                    IntSetRow{"ChoiceOutsideIgnored", 30003108, 4, 2},
                    IntSetRow{"ChoiceZeroIgnored", 30003108, 0, 2},
                    IntSetRow{"ChoiceStored", 30003108, 3, 3}),
    [](const testing::TestParamInfo<IntSetRow>& info) { return std::string(info.param.name); });

// The results come from the candidates 1, 5, 9, 16 and 256, with a tie going to the smaller one.
// For example 12 is 3 away from 9 and 4 away from 16, giving 9, while 13 gives 16. 136 lies 120
// from both 16 and 256 and gives 16, and 137 gives 256. The two extreme inputs matter because a
// plain 32-bit difference between INT32_MIN and a candidate would overflow.
TEST(SettingsGroupTest, SnapSampleCountCandidates) {
  const std::int32_t inputs[] = {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 135, 136, 137, 256, INT32_MAX};
  // Matched to inputs by position. The loop runs over the length of inputs alone, so both arrays
  // must be extended together.
  const std::int32_t snapped[] = {1, 1, 1, 1, 1, 1, 5, 5, 5, 9, 9, 9, 16, 16, 16, 16, 256, 256, 256};
  for (std::size_t i = 0; i < std::size(inputs); ++i) EXPECT_EQ(SnapSampleCount(inputs[i]), snapped[i]) << inputs[i];
}

// The float counterpart of IntSetRow, with stored again being the value read back after the write.
struct FloatSetRow {
  const char* name;
  PropertyId id;
  float value;
  float stored;
};

void PrintTo(const FloatSetRow& row, std::ostream* os) { *os << row.name; }

class SettingsFloatSetTest : public testing::TestWithParam<FloatSetRow> {};

TEST_P(SettingsFloatSetTest, StoresTheAdjustedValue) {
  const FloatSetRow& row = GetParam();
  SettingsGroup group;
  EXPECT_EQ(group.SetFloat(row.id, 0, row.value), kOk);
  EXPECT_FLOAT_EQ(group.GetFloat(row.id, 0), row.stored);
}

// A NaN ends up at the lower bound of its property: 0.0001 for the section value and 0 for the
// threshold. The threshold and both factors are limited to 0 through 1, whereas the section value
// and the offset have only a floor in these rows, so 2.5 and 2.0 pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsFloatSetTest,
    testing::Values(FloatSetRow{"SectionValueRaised", 30003004, 0.0f, 0.0001f},
                    FloatSetRow{"SectionValueAtTheFloor", 30003004, 0.0001f, 0.0001f},
                    FloatSetRow{"SectionValueNaN", 30003004, kNaN, 0.0001f},
                    FloatSetRow{"SectionValueKept", 30003004, 2.5f, 2.5f},
                    FloatSetRow{"ThresholdHigh", 30003110, 1.5f, 1.0f},
                    FloatSetRow{"ThresholdNegative", 30003110, -1.0f, 0.0f},
                    FloatSetRow{"ThresholdNaN", 30003110, kNaN, 0.0f},
                    FloatSetRow{"FactorAHigh", 30003204, 2.0f, 1.0f},
                    FloatSetRow{"FactorBLow", 30003205, -0.5f, 0.0f},
                    FloatSetRow{"OffsetNegative", 30003206, -1.0f, 0.0f},
                    FloatSetRow{"OffsetKept", 30003206, 2.0f, 2.0f}),
    [](const testing::TestParamInfo<FloatSetRow>& info) { return std::string(info.param.name); });

// Separates the public code passed to SetInt from the mode kept in the record. Code 1, for
// example, is stored as 3 and reads back as 1.
struct RenderModeRow {
  const char* name;
  std::int32_t code;
  std::int32_t stored;  // after setting it on a group in mode 5
  // Public code returned by GetInt afterwards. It need not equal the code that was set: -1 is
  // stored as mode 2, which reads as 0.
  std::int32_t reads;
};

void PrintTo(const RenderModeRow& row, std::ostream* os) { *os << row.name; }

class SettingsRenderModeTest : public testing::TestWithParam<RenderModeRow> {};

TEST_P(SettingsRenderModeTest, PublicCodesMapToModes) {
  const RenderModeRow& row = GetParam();
  SettingsGroup group;
  const std::int32_t revision = group.rayTracingSettings().displayRevision;
  EXPECT_EQ(group.SetInt(kPropertyWorldRenderMode, 0, row.code), kOk);
  EXPECT_EQ(group.rayTracingSettings().worldRenderMode, row.stored);
  EXPECT_EQ(group.GetInt(kPropertyWorldRenderMode, 0), row.reads);
  // The display revision moves only if the stored mode moved. A new group is in mode 5, so refused
  // codes and code 5 itself must leave the counter alone, and each other row must raise it by
  // exactly one.
  EXPECT_EQ(group.rayTracingSettings().displayRevision, revision + (row.stored != 5 ? 1 : 0));
}

// Codes 1 and 3 swap places (1 is stored as 3, 3 as 1), so mixing up the two numberings shows at
// once. Codes 2 and 6 are refused, and 9 is refused after clamping, which leaves mode 5, while -1
// is clamped to 0 and accepted.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsRenderModeTest,
    testing::Values(RenderModeRow{"Code1", 1, 3, 1}, RenderModeRow{"Code3", 3, 1, 3},
                    RenderModeRow{"Code4", 4, 0, 4}, RenderModeRow{"Code0", 0, 2, 0},
                    RenderModeRow{"CodeMinus1", -1, 2, 0}, RenderModeRow{"Code2Refused", 2, 5, 5},
                    RenderModeRow{"Code6Refused", 6, 5, 5}, RenderModeRow{"Code9ClampedAndRefused", 9, 5, 5},
                    RenderModeRow{"Code5Unchanged", 5, 5, 5}),
    [](const testing::TestParamInfo<RenderModeRow>& info) { return std::string(info.param.name); });

// Each setting belongs to one of three revision counters. Every row writes a changed value and
// then the same value again, so a difference of 1 proves both that the change was counted and that
// the repeated write was not. The zeros in a row prove that the other two counters stayed still.
TEST(SettingsGroupTest, EachRecordCountsItsOwnChanges) {
  SettingsGroup group;
  // Both references stay bound to the group's own records, so the counters read after the writes
  // are current without being fetched again.
  const RayTracingSettings& s = group.rayTracingSettings();
  const RayTracerParameters& p = group.tracerParameters();
  struct Row {
    PropertyId id;
    int tracer;
    int display;
    int parameters;
  };
  const Row rows[] = {
      {30003101, 1, 0, 0}, {30003102, 1, 0, 0}, {30003103, 1, 0, 0}, {30003104, 0, 1, 0},
      {30003105, 0, 1, 0}, {30003107, 0, 1, 0}, {30003108, 1, 0, 0}, {30003109, 1, 0, 0},
      {30003110, 1, 0, 0}, {30003111, 0, 1, 0}, {30003112, 1, 0, 0}, {30003201, 0, 0, 1},
      {30003202, 0, 0, 1}, {30003203, 0, 0, 1}, {30003204, 0, 0, 1}, {30003205, 0, 0, 1},
      {30003206, 0, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const int tracer = s.tracerRevision;
    const int display = s.displayRevision;
    const int parameters = p.revision;
    // A value that differs from the initial one (3 is in range or adjusted
    // for every int row), then the stored value again.
    switch (group.PropertyType(row.id)) {
      case ValueType::kBool:
        group.SetBool(row.id, 0, !group.GetBool(row.id, 0));
        group.SetBool(row.id, 0, group.GetBool(row.id, 0));
        break;
      case ValueType::kInt:
        // After adjustment 3 still differs from each initial value: the time slice goes from 500
        // to 50, the sample count from 5 to 1, the budget from 20000 to 1000 and the choice from 2
        // to 3. A new int row whose initial value equals the adjusted 3 would count no change and
        // fail.
        group.SetInt(row.id, 0, 3);
        group.SetInt(row.id, 0, group.GetInt(row.id, 0));
        break;
      default:
        // 0.75 lies inside the limits of every float row and equals none of their initial values
        // (0.1, 0.07, 0.5 and 0), so the first write is a change and the second is not.
        group.SetFloat(row.id, 0, 0.75f);
        group.SetFloat(row.id, 0, group.GetFloat(row.id, 0));
        break;
    }
    EXPECT_EQ(s.tracerRevision - tracer, row.tracer);
    EXPECT_EQ(s.displayRevision - display, row.display);
    EXPECT_EQ(p.revision - parameters, row.parameters);
  }
}

// --- registry lists -------------------------------------------------------------------------

TEST(SettingsGroupTest, AppendsFileByCategoryAndStampTheTableIndex) {
  SettingsGroup group;
  // An index other than zero makes the stamp recognisable on the appended objects. They must take
  // over the index of the group, not their position in a list, which is 0 here.
  group.SetTableIndex(3);
  TestNode node;
  TestNode item;
  TestAttribute attribute(49);
  TestResource resource(131);
  using Append = bool (SettingsGroup::*)(ObjectBase*);
  struct Row {
    ObjectCategory category;
    Append append;
    ObjectBase* object;
  };
  const Row rows[] = {
      {kCategoryTriggerActionGroups, &SettingsGroup::AppendTriggerActionGroup, &node},
      {kCategoryTriggers, &SettingsGroup::AppendTrigger, &node},
      {kCategoryActions, &SettingsGroup::AppendAction, &node},
      {kCategoryNodes, &SettingsGroup::AppendNode, &node},
      {kCategoryVisualItems, &SettingsGroup::AppendVisualItem, &item},
      {kCategoryAttributes, &SettingsGroup::AppendAttribute, &attribute},
      {kCategoryResources, &SettingsGroup::AppendResource, &resource},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.category);
    // The same node is filed in four categories, so the stamp left by the previous row has to be
    // cleared. Otherwise an append that forgot to set the index would still pass.
    row.object->SetTableIndex(ObjectBase::kNotRegistered);
    EXPECT_TRUE((group.*row.append)(row.object));
    // A null object is refused and must not take up an entry, which the count of 1 below confirms.
    EXPECT_FALSE((group.*row.append)(nullptr));
    PointerArray* list = group.sectionList(row.category);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->get(0), row.object);
    EXPECT_EQ(row.object->tableIndex(), 3);
    // Each list grows by 64 entries at a time.
    EXPECT_EQ(list->capacity(), 64);
  }
  EXPECT_EQ(group.sectionList(kCategoryRoot), nullptr);
  EXPECT_TRUE(group.anchoredObjects()->empty()) << "the item carries no AnchorPointSet";
  // With the node from the loop this makes 65 entries, one more than the first block holds, so the
  // list has to grow to 128. Listing the same node repeatedly is allowed here, unlike in the
  // anchored list.
  for (int i = 0; i < 64; ++i) group.AppendNode(&node);
  EXPECT_EQ(group.sectionList(kCategoryNodes)->capacity(), 128);
  group.reserveList(kCategoryResources, 0);
  EXPECT_EQ(group.sectionList(kCategoryResources)->capacity(), 64);
  // The request counts additional entries: one resource is already listed, so room for 100 more
  // means a capacity of at least 101. A request for 0 above leaves the capacity as it was.
  group.reserveList(kCategoryResources, 100);
  EXPECT_GE(group.sectionList(kCategoryResources)->capacity(), 101);
  // The root category has no list, as the null result above shows, so this call only has to return
  // without touching anything.
  group.reserveList(kCategoryRoot, 100);
}

// Two lists follow the movable items. The anchored list closes up when an object leaves it, while
// the slot list keeps positions stable for the objects that remain.
TEST(SettingsGroupTest, AnchoredObjectsAndTheirSlots) {
  SettingsGroup group;
  TestNode movable;
  movable.SetMovableObject(true);
  TestNode second;
  second.SetMovableObject(true);
  // Appending an item flagged as movable also enters it in the anchored list, so the flag has to
  // be set before the append.
  ASSERT_TRUE(group.AppendVisualItem(&movable));
  ASSERT_TRUE(group.AppendVisualItem(&second));
  ASSERT_EQ(group.anchoredObjects()->count(), 2);
  group.AddAnchoredObject(&movable);
  EXPECT_EQ(group.anchoredObjects()->count(), 2) << "listed once";
  group.RemoveAnchoredObject(&movable);
  ASSERT_EQ(group.anchoredObjects()->count(), 1);
  EXPECT_EQ(group.anchoredObjects()->get(0), &second);
  // The slot list keeps its length; the emptied slot holds null.
  ASSERT_EQ(group.anchorSlots().count(), 2);
  EXPECT_EQ(group.anchorSlots().get(0), nullptr);
  EXPECT_EQ(group.anchorSlots().get(1), &second);
  // Removing an object that is no longer listed must change nothing, in particular not shorten the
  // slot list or clear another slot.
  group.RemoveAnchoredObject(&movable);
  EXPECT_EQ(group.anchorSlots().count(), 2);
  group.Detach();
  EXPECT_EQ(group.anchorSlots().count(), 0);
  movable.SetMovableObject(false);
  second.SetMovableObject(false);
}

// The attribute is filed between two nodes of the same class. Asking for the node class must give
// the later one, asking for 49 must step past the last entry to reach the attribute, and a class
// that is not listed gives null.
TEST(SettingsGroupTest, FindLastNodeOfClassSearchesFromTheEnd) {
  SettingsGroup group;
  TestNode first;
  TestNode last;
  TestAttribute other(49);
  group.AppendNode(&first);
  group.AppendNode(&other);
  group.AppendNode(&last);
  EXPECT_EQ(group.FindLastNodeOfClass(TestNode::kClass), &last);
  EXPECT_EQ(group.FindLastNodeOfClass(49), &other);
  EXPECT_EQ(group.FindLastNodeOfClass(12), nullptr);
}

// Part settings made on the group are passed on to its resources of type 130, and later changes
// follow too: the load class of the data goes from 2 to 1 when the part number is set, and the
// part flag is dropped when the property is cleared.
TEST(SettingsGroupTest, PartFlagReachesEmbeddedData) {
  SettingsGroup group;
  TestResource data(130);
  TestResource track(131);
  TestNode child;
  group.AppendResource(&data);
  group.AppendResource(&track);
  ASSERT_EQ(group.AppendChild(&child, nullptr), kOk);
  group.setLoadClass(2);
  EXPECT_EQ(group.SetBool(kPropertyInSecondPart, 0, true), kOk);
  EXPECT_TRUE(group.GetBool(kPropertyInSecondPart, 0));
  EXPECT_TRUE(data.HasPart(2));
  EXPECT_EQ(data.loadClass(), 2);
  EXPECT_FALSE(track.HasPart(2)) << "only embedded data";
  EXPECT_EQ(track.loadClass(), 0);
  EXPECT_EQ(group.SetInt(kPropertyPartNumber, 0, 1), kOk);
  EXPECT_EQ(data.loadClass(), 1);
  EXPECT_EQ(group.SetBool(kPropertyInSecondPart, 0, false), kOk);
  EXPECT_FALSE(data.HasPart(2));
  // Locals are destroyed in reverse order, so the child goes before the group. Detaching here
  // happens while the child and the resources are all still alive.
  group.Detach();
}

// --- in a universe --------------------------------------------------------------------------

class CountingRenderManager : public FakeRenderManager {
 public:
  float activeViewFrameRate() override { return 12.5f; }
  void activeViewportSize(int* outWidth, int* outHeight) override {
    *outWidth = 640;
    *outHeight = 480;
  }
  int RefreshRayTracedCameras() override { return ++refreshes; }

  int refreshes = 0;
};

class CountingFactory : public UniverseMemberFactory {
 public:
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe&, OverlayHandler*) override {
    auto manager = std::make_unique<CountingRenderManager>();
    // Ownership goes to the caller with the returned pointer. This copy only observes, and is
    // valid no longer than the manager itself.
    renderManager = manager.get();
    return manager;
  }
  CountingRenderManager* renderManager = nullptr;
};

TEST(SettingsGroupTest, LiveValuesAndCameraRefreshInAUniverse) {
  // Declared before the universe and therefore destroyed after it, so the pointer handed to
  // setMemberFactory stays valid for the whole life of the universe.
  CountingFactory factory;
  Universe universe(false, false);
  universe.setMemberFactory(&factory);
  ASSERT_EQ(universe.Initialize(), kOk);
  auto* group = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  ASSERT_NE(group, nullptr);
  // The returned 0 is the table index of this root. AddVisualAt uses the same index below, and the
  // item is expected to carry it.
  ASSERT_EQ(universe.registry()->AddRoot(group), 0);
  EXPECT_EQ(group->GetInt(kPropertyViewportWidth, 0), 640);
  EXPECT_EQ(group->GetInt(kPropertyViewportHeight, 0), 480);
  EXPECT_FLOAT_EQ(group->GetFloat(kPropertyViewFrameRate, 0), 12.5f);
  EXPECT_FLOAT_EQ(group->GetFloat(kPropertyActiveCameraValue, 0), 0.0f);
  // Setting the property on the group must be visible through the universe, which reports the
  // section value of its current group.
  group->SetFloat(kPropertySectionValue, 0, 0.5f);
  EXPECT_FLOAT_EQ(universe.GetCurrentSectionValue(), 0.5f);
  // Only a stored change refreshes the ray-traced cameras.
  group->SetInt(kPropertyWorldRenderMode, 0, 2);
  EXPECT_EQ(factory.renderManager->refreshes, 0);
  group->SetInt(kPropertyWorldRenderMode, 0, 3);
  EXPECT_EQ(factory.renderManager->refreshes, 1);
  group->SetInt(kPropertyWorldRenderMode, 0, 3);
  EXPECT_EQ(factory.renderManager->refreshes, 1);
  // Items filed through the registry land in the group's lists.
  auto* item = static_cast<SpatialNode*>(universe.CreateVisual(kClassShapeGroup));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(universe.AddVisualAt(item, 0));
  ASSERT_EQ(group->sectionList(kCategoryVisualItems)->count(), 1);
  EXPECT_EQ(item->tableIndex(), 0);
}

// --- record ---------------------------------------------------------------------------------

struct Version {
  int major;
  int minor;
  int build;
};

// The body as the given version writes it: the visual-node body, then the
// fields that version has.
struct BodyPlan {
  float sectionValue = 0.25f;
  std::uint8_t switches = 0x1F;
  std::int32_t levelA = 7;
  std::int32_t levelB = 2;
  std::int32_t timeSlice = 300;
  // Holds the stored mode, not the public code: 1 here corresponds to property value 3.
  std::uint8_t renderMode = 1;
  std::uint8_t choice = 3;
  std::int32_t samples = 16;
  float threshold = 0.5f;
  std::uint8_t enabled = 0;
  std::int32_t budget = 5000;
  std::int32_t count = 6;
  float factorA = 0.25f;
  float factorB = 0.75f;
};

Bytes settingsBody(const Version& v, const BodyPlan& plan) {
  RecordBuilder builder;
  appendNodeBody(&builder, v.major, v.minor, v.build);
  // Folds the three parts into one comparable number, so 3.0.47 becomes 3000047 and 4.5.0 becomes
  // 4005000. The order holds as long as minor and build stay below 1000.
  const long version = v.major * 1000000L + v.minor * 1000L + v.build;
  if (version >= 3000047L) builder.F32(plan.sectionValue);
  if (version >= 3000051L) {
    builder.U8(plan.switches).I32(plan.levelA).I32(plan.levelB).I32(plan.timeSlice).U8(plan.renderMode);
    // These three fields sit in the middle of the record, ahead of the tracer parameters. A reader
    // that misjudged the version would take every following field from the wrong offset.
    if (version >= 3000053L) builder.U8(plan.choice).I32(plan.samples).F32(plan.threshold);
    builder.U8(plan.enabled).I32(plan.budget).I32(plan.count).F32(plan.factorA).F32(plan.factorB);
  }
  return builder.Build();
}

// The state expected after reading a body of the given version. Fields the version lacks are
// listed with the default that applies to it, the others with the value from BodyPlan.
struct VersionRow {
  const char* name;
  Version version;
  float sectionValue;
  bool switchA, switchB, showChanged, progress, switchC;
  std::int32_t levelA, timeSlice, choice, samples, count;
  float threshold;
  bool enabled;
};

void PrintTo(const VersionRow& row, std::ostream* os) { *os << row.name; }

class SettingsVersionTest : public testing::TestWithParam<VersionRow> {};

TEST_P(SettingsVersionTest, ReadsTheFieldsOfItsVersion) {
  const VersionRow& row = GetParam();
  BodyPlan plan;
  // Bits for 3.0.54: A, B, show, progress, C. Older layouts take the low
  // bits in their own order.
  plan.switches = 0x0E;
  VersionedReader reader(settingsBody(row.version, plan), row.version.major, row.version.minor,
                         row.version.build);
  SettingsGroup group;
  ASSERT_EQ(group.ReadBody(reader), kOk);
  // Checks that the reader consumed exactly the fields of this version. Leftover bytes would put
  // whatever follows in a real stream out of step.
  EXPECT_EQ(reader.Remaining(), 0);
  const RayTracingSettings& s = group.rayTracingSettings();
  const RayTracerParameters& p = group.tracerParameters();
  EXPECT_FLOAT_EQ(group.sectionValue(), row.sectionValue);
  EXPECT_EQ(s.switchA, row.switchA);
  EXPECT_EQ(s.switchB, row.switchB);
  EXPECT_EQ(s.showChangedObjects, row.showChanged);
  EXPECT_EQ(s.progressBar, row.progress);
  EXPECT_EQ(s.switchC, row.switchC);
  EXPECT_EQ(s.levelA, row.levelA);
  EXPECT_EQ(s.timeSlice, row.timeSlice);
  EXPECT_EQ(s.choice, row.choice);
  EXPECT_EQ(s.samplesPerPixel, row.samples);
  EXPECT_FLOAT_EQ(s.threshold, row.threshold);
  EXPECT_EQ(p.count, row.count);
  EXPECT_EQ(p.enabled, row.enabled);
  // Looking at the build number alone is enough because every row is a 3.0 version. A row such as
  // 4.5.0 would need the full comparison. Bodies before 3.0.51 do change some defaults, yet both
  // revisions must stay at zero.
  const bool records = row.version.build >= 51;
  EXPECT_EQ(s.tracerRevision > 0, records);
  EXPECT_EQ(p.revision > 0, records);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SettingsVersionTest,
    testing::Values(
        // Before 3.0.47: no section value; before 3.0.51 the older defaults.
        VersionRow{"V3_0_46", {3, 0, 46}, 0.01f, true, true, true, false, false, 4, 250, 2, 5, 10, 0.1f, true},
        VersionRow{"V3_0_50", {3, 0, 50}, 0.25f, true, true, true, false, false, 4, 250, 2, 5, 10, 0.1f, true},
        // Three bools (B, show, progress) from 0x0E: B off, show and progress on.
        VersionRow{"V3_0_51", {3, 0, 51}, 0.25f, true, false, true, true, true, 7, 300, 2, 5, 6, 0.1f, false},
        // Four bools (B, show, progress, C): B off, the others on.
        VersionRow{"V3_0_53", {3, 0, 53}, 0.25f, true, false, true, true, true, 7, 300, 3, 16, 6, 0.5f, false},
        // Five bools (A, B, show, progress, C): A off, B, show, progress on, C off.
        VersionRow{"V3_0_54", {3, 0, 54}, 0.25f, false, true, true, true, false, 7, 300, 3, 16, 6, 0.5f, false}),
    [](const testing::TestParamInfo<VersionRow>& info) { return std::string(info.param.name); });

// A stream gets no special treatment: out-of-range values are adjusted just as through the
// properties, and the read still succeeds. A level of 15 becomes 10, 7 samples become 5, a NaN
// threshold becomes 0 and an unusable choice leaves 2.
TEST(SettingsGroupTest, ReadValuesGoThroughTheSetters) {
  BodyPlan plan;
  plan.sectionValue = -1.0f;
  plan.levelA = 15;
  plan.levelB = -3;
  plan.timeSlice = 10;
  plan.renderMode = 9;  // no render mode
  plan.choice = 4;
  plan.samples = 7;
  plan.threshold = kNaN;
  plan.budget = 5;
  plan.count = 0;
  plan.factorA = 2.0f;
  plan.factorB = kNaN;
  VersionedReader reader(settingsBody({4, 5, 0}, plan), 4, 5, 0);
  SettingsGroup group;
  ASSERT_EQ(group.ReadBody(reader), kOk);
  const RayTracingSettings& s = group.rayTracingSettings();
  const RayTracerParameters& p = group.tracerParameters();
  EXPECT_FLOAT_EQ(group.sectionValue(), 0.0001f);
  EXPECT_EQ(s.levelA, 10);
  EXPECT_EQ(s.levelB, 0);
  EXPECT_EQ(s.timeSlice, 50);
  EXPECT_EQ(s.worldRenderMode, 5);
  EXPECT_EQ(s.choice, 2);
  EXPECT_EQ(s.samplesPerPixel, 5);
  EXPECT_FLOAT_EQ(s.threshold, 0.0f);
  EXPECT_EQ(p.budget, 1000);
  EXPECT_EQ(p.count, 1);
  EXPECT_FLOAT_EQ(p.factorA, 1.0f);
  EXPECT_FLOAT_EQ(p.factorB, 0.0f);
  // A refused mode read from a stream is refused as well.
  plan.renderMode = 4;
  // Read as a public code, 4 would be accepted and stored as mode 0. Staying at 5 shows that the
  // byte is taken as a stored mode. The remaining fields of the plan are still out of range, but
  // only the mode matters here.
  VersionedReader refused(settingsBody({4, 5, 0}, plan), 4, 5, 0);
  SettingsGroup other;
  ASSERT_EQ(other.ReadBody(refused), kOk);
  EXPECT_EQ(other.rayTracingSettings().worldRenderMode, 5);
}

// The values set here match the defaults of BodyPlan, so the written bytes can be compared with a
// handmade 4.5.0 body. When a default in the plan changes, the matching setter call has to change
// as well.
TEST(SettingsGroupTest, WriterLayoutAndRoundTrip) {
  SettingsGroup group;
  group.SetFloat(kPropertySectionValue, 0, 0.25f);
  group.SetBool(kPropertyTraceSwitchA, 0, false);
  group.SetBool(kPropertyProgressBar, 0, true);
  group.SetInt(kPropertyTraceLevelA, 0, 7);
  group.SetInt(kPropertyTraceLevelB, 0, 2);
  group.SetInt(kPropertyTraceTimeSlice, 0, 300);
  group.SetInt(kPropertyWorldRenderMode, 0, 3);  // stored mode 1
  group.SetInt(kPropertyTraceChoice, 0, 3);
  group.SetInt(kPropertySamplesPerPixel, 0, 16);
  group.SetFloat(kPropertyTraceThreshold, 0, 0.5f);
  group.SetBool(kPropertyTracerEnabled, 0, false);
  group.SetInt(kPropertyTracerBudget, 0, 5000);
  group.SetInt(kPropertyTracerCount, 0, 6);
  group.SetFloat(kPropertyTracerFactorA, 0, 0.25f);
  group.SetFloat(kPropertyTracerFactorB, 0, 0.75f);
  group.SetFloat(kPropertyTracerOffset, 0, 2.0f);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(group.WriteBody(writer), kOk);
  BodyPlan plan;
  plan.switches = 0x1E;  // B, show, progress and C on, A off
  // Compares the whole body byte for byte, which fixes the order and width of the fields and the
  // switch bits: 0x1E sets bits 1 to 4 and leaves bit 0, switch A, clear.
  EXPECT_EQ(writer.bytes(), settingsBody({4, 5, 0}, plan));

  VersionedReader reader(writer.bytes(), 4, 5, 0);
  SettingsGroup copy;
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  // The round trip crosses both numberings: code 3 was stored and written as mode 1, and the copy
  // turns it back into 3.
  EXPECT_EQ(copy.GetInt(kPropertyWorldRenderMode, 0), 3);
  EXPECT_EQ(copy.GetInt(kPropertyTracerBudget, 0), 5000);
  EXPECT_FALSE(copy.GetBool(kPropertyTraceSwitchA, 0));
  // The offset is not streamed.
  EXPECT_FLOAT_EQ(copy.GetFloat(kPropertyTracerOffset, 0), 0.0f);
}

// Cuts the body after every possible number of bytes, from none up to one short of complete, so
// cuts inside a field and exactly between two fields are both covered. Each must give kReadFailed,
// never a partial success. The full length is left out because that body reads successfully.
TEST(SettingsGroupTest, TruncatedBodiesFail) {
  const Bytes whole = settingsBody({4, 5, 0}, BodyPlan());
  for (std::size_t n = 0; n < whole.size(); ++n) {
    VersionedReader reader(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), 4, 5, 0);
    SettingsGroup group;
    EXPECT_EQ(group.ReadBody(reader), kReadFailed) << n;
  }
}

}  // namespace
}  // namespace kestrane::test
