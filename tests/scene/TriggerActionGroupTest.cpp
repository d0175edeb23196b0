/*
 * Tests how a group takes in, orders, releases and stores triggers and actions. Two stub classes
 * stand in for real members: a trigger belongs to one group at a time, while an action may sit in
 * several and draws in whatever its bindings target. The membership tests add and remove stubs,
 * then compare the group's ordered lists and the owner links held by the members. The record tests
 * write flags and links to bytes and read them back, with a RefTable turning objects into
 * positions and positions into objects. A table of damaged link records then fixes what stays in
 * the group after a failed read.
 */
#include "scene/TriggerActionGroup.h"

#include "animation/ActionBase.h"
#include "animation/TriggerBase.h"
#include "core/BinaryStream.h"
#include "format/ObjectFactory.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A concrete trigger with just enough overrides to be created. The fixed class code 250 serves the
// stub alone, and the action stub uses 251 so that the two kinds differ.
class TestTrigger : public TriggerBase {
 public:
  [[nodiscard]] ClassCode TypeCode() const override { return 250; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSaved() const override { return saved; }

  // Answer of IsSaved for this object. It is separate from the flag set through setSavedFlag, and
  // the link tests use the two as different reasons to leave a trigger out.
  bool saved = true;
};

// An action whose bindings target the actions given; each target lists the
// action among the actions that hold it.
class TestAction : public ActionBase {
 public:
  [[nodiscard]] ClassCode TypeCode() const override { return 251; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSaved() const override { return saved; }
  [[nodiscard]] bool HoldsActions() const override { return !targets.empty(); }
  [[nodiscard]] int bindingCount() const override { return static_cast<int>(targets.size()); }
  [[nodiscard]] ActionBase* bindingTarget(int index) const override {
    // An index outside 0 to bindingCount() - 1 gives null instead of reading past the vector. The
    // cast comes after the range check, so a negative index never turns into a huge unsigned one.
    return index >= 0 && index < bindingCount() ? targets[static_cast<std::size_t>(index)] : nullptr;
  }

  // Links both ways: the target goes into this action's list, and this action is registered as a
  // user of the target. Filling targets alone would leave the target unaware of its holder, which
  // top-level collection has to tell apart.
  void bind(TestAction* target) {
    targets.push_back(target);
    target->AddUser(this, nullptr);
  }

  // Plain pointers that own nothing, so the test keeps the targets alive. Their order matters,
  // since the group lists targets in binding order.
  std::vector<ActionBase*> targets;
  bool saved = true;
};

// Copies the group's actions in index order, so that a test can compare membership and order in
// one expectation.
std::vector<ActionBase*> actionsOf(const TriggerActionGroup& group) {
  std::vector<ActionBase*> actions;
  for (int i = 0; i < group.actionCount(); ++i) actions.push_back(group.actionAt(i));
  return actions;
}

std::vector<TriggerBase*> triggersOf(const TriggerActionGroup& group) {
  std::vector<TriggerBase*> triggers;
  for (int i = 0; i < group.triggerCount(); ++i) triggers.push_back(group.triggerAt(i));
  return triggers;
}

TEST(TriggerActionGroupTest, Class) {
  TriggerActionGroup group;
  EXPECT_EQ(group.TypeCode(), 11);
  for (ClassCode code : {11, 5, 4, 1}) EXPECT_TRUE(group.IsKindOf(code)) << code;
  EXPECT_FALSE(group.IsKindOf(kClassSpatialNode));
  EXPECT_EQ(group.BeginTag(), 41000);
  EXPECT_EQ(group.EndTag(), 41001);
  EXPECT_TRUE(group.IsTriggerActionGroup());
  EXPECT_TRUE(group.triggersEnabled());
  EXPECT_FALSE(group.isMainGroup());
  EXPECT_TRUE(group.HasStoredName());
  EXPECT_EQ(group.PropertyType(kPropertyTriggersEnabled), ValueType::kBool);
  EXPECT_TRUE(group.IsPropertyWritable(kPropertyTriggersEnabled));
  // The changed mark is cleared first, so the isChanged check below can be met only by
  // SetInternal. Becoming the main group also takes the stored name away.
  group.clearChanged();
  group.SetInternal(true);
  EXPECT_TRUE(group.isChanged());
  EXPECT_TRUE(group.isMainGroup());
  EXPECT_FALSE(group.HasStoredName());
  // The factory hands back a raw pointer that the caller must delete, hence the unique_ptr around
  // it.
  std::unique_ptr<ObjectBase> made(CreateTriggerActionGroupObject());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->TypeCode(), 11);
}

// --- triggers -------------------------------------------------------------------------------

TEST(TriggerActionGroupTest, TriggersHaveOneOwner) {
  TriggerActionGroup group;
  TriggerActionGroup other;
  TestTrigger trigger;
  EXPECT_TRUE(group.AddTrigger(&trigger));
  // Adding a trigger to the group that already owns it reports false and makes no second entry.
  EXPECT_FALSE(group.AddTrigger(&trigger));
  EXPECT_EQ(group.triggerCount(), 1);
  EXPECT_EQ(trigger.ownerGroup(), &group);
  EXPECT_FALSE(other.RemoveTrigger(&trigger));
  EXPECT_EQ(trigger.ownerGroup(), &group) << "a group that does not hold it leaves its owner";
  // Added to another group, the trigger leaves the first.
  EXPECT_TRUE(other.AddTrigger(&trigger));
  EXPECT_EQ(group.triggerCount(), 0);
  EXPECT_EQ(trigger.ownerGroup(), &other);
  EXPECT_TRUE(other.RemoveTrigger(&trigger));
  EXPECT_EQ(trigger.ownerGroup(), nullptr);
  EXPECT_FALSE(group.AddTrigger(nullptr));
}

TEST(TriggerActionGroupTest, TheSwitchReachesOwnedTriggers) {
  TriggerActionGroup group;
  TestTrigger first;
  TestTrigger second;
  group.AddTrigger(&first);
  group.AddTrigger(&second);
  // Setting the property does more than store a group flag: it passes the value on to the triggers
  // held at that moment, as the two trigger checks show.
  EXPECT_EQ(group.SetBool(kPropertyTriggersEnabled, 0, false), kOk);
  EXPECT_FALSE(group.GetBool(kPropertyTriggersEnabled, 0));
  EXPECT_FALSE(first.GetBool(kPropertyTriggerEnabled, 0));
  EXPECT_FALSE(second.isEnabled());
  // A trigger added afterwards keeps its own flag.
  TestTrigger later;
  group.AddTrigger(&later);
  EXPECT_TRUE(later.isEnabled());
  group.EnableTriggers();
  EXPECT_TRUE(group.triggersEnabled());
  for (TestTrigger* trigger : {&first, &second, &later}) EXPECT_TRUE(trigger->isEnabled());
  group.DisableTriggers();
  for (TestTrigger* trigger : {&first, &second, &later}) EXPECT_FALSE(trigger->isEnabled());
}

// --- actions --------------------------------------------------------------------------------

// a holds b and c, b holds d.
struct CompoundActions {
  // The resulting tree is a -> (b, c) and b -> d. Binding b before c is what puts b's branch ahead
  // of c in the expected lists.
  CompoundActions() {
    a.bind(&b);
    a.bind(&c);
    b.bind(&d);
  }
  TestAction a;
  TestAction b;
  TestAction c;
  TestAction d;
};

TEST(TriggerActionGroupTest, CompoundActionsBringTheirTargets) {
  CompoundActions actions;
  TriggerActionGroup group;
  EXPECT_TRUE(group.AddAction(&actions.a));
  // The order is depth first: a, then b with its own target d, and c last. A walk level by level
  // would give a, b, c, d instead.
  EXPECT_EQ(actionsOf(group), (std::vector<ActionBase*>{&actions.a, &actions.b, &actions.d, &actions.c}));
  for (TestAction* action : {&actions.a, &actions.b, &actions.c, &actions.d}) {
    ASSERT_EQ(action->ownerGroupCount(), 1);
    EXPECT_EQ(action->ownerGroupAt(0), &group);
  }
  // The result speaks for the action passed in: a is already held, so the answer is false and the
  // count stays at 4.
  EXPECT_FALSE(group.AddAction(&actions.a));
  EXPECT_EQ(group.actionCount(), 4);

  PointerArray topLevel;
  // Of the four held actions only a has no other action holding it, so b, c and d are filtered
  // out.
  group.CollectTopLevelActions(&topLevel);
  ASSERT_EQ(topLevel.count(), 1);
  EXPECT_EQ(topLevel.get(0), &actions.a);

  EXPECT_TRUE(group.RemoveAction(&actions.a));
  EXPECT_EQ(group.actionCount(), 0);
  for (TestAction* action : {&actions.a, &actions.b, &actions.c, &actions.d}) {
    EXPECT_EQ(action->ownerGroupCount(), 0);
  }
  EXPECT_FALSE(group.RemoveAction(&actions.a));
}

TEST(TriggerActionGroupTest, TargetsAlreadyHeldAreStillFollowed) {
  CompoundActions actions;
  TriggerActionGroup group;
  EXPECT_TRUE(group.AddAction(&actions.b));
  EXPECT_EQ(actionsOf(group), (std::vector<ActionBase*>{&actions.b, &actions.d}));
  // b is already held and keeps its place, and so does d. Only a and c are new, so they go to the
  // end: b, d, a, c.
  EXPECT_TRUE(group.AddAction(&actions.a));
  EXPECT_EQ(actionsOf(group), (std::vector<ActionBase*>{&actions.b, &actions.d, &actions.a, &actions.c}));
  // Removing a target alone removes what it targets as well.
  EXPECT_TRUE(group.RemoveAction(&actions.b));
  EXPECT_EQ(actionsOf(group), (std::vector<ActionBase*>{&actions.a, &actions.c}));
  // An action that is not held still takes its targets out.
  EXPECT_FALSE(group.RemoveAction(&actions.d));
  EXPECT_TRUE(group.AddAction(&actions.d));
  // The group is a, c, d at this point. b is not held, so the call returns false, yet its target d
  // is taken out all the same.
  EXPECT_FALSE(group.RemoveAction(&actions.b));
  EXPECT_EQ(actionsOf(group), (std::vector<ActionBase*>{&actions.a, &actions.c}));
  EXPECT_EQ(actions.d.ownerGroupCount(), 0);
}

TEST(TriggerActionGroupTest, BindingsThatLeadBackEnd) {
  TestAction a;
  TestAction b;
  TestAction self;
  // Two kinds of loop: a and b target each other, and self targets itself. The walk must notice
  // actions it has already visited, or neither adding nor removing would end.
  a.bind(&b);
  b.bind(&a);
  self.bind(&self);
  TriggerActionGroup group;
  EXPECT_TRUE(group.AddAction(&a));
  EXPECT_EQ(actionsOf(group), (std::vector<ActionBase*>{&a, &b}));
  EXPECT_TRUE(group.AddAction(&self));
  EXPECT_EQ(group.actionCount(), 3);
  EXPECT_EQ(self.ownerGroupCount(), 1);
  // Starting from b, the walk reaches a through the back binding, so both leave and self alone
  // remains.
  EXPECT_TRUE(group.RemoveAction(&b));
  EXPECT_EQ(actionsOf(group), (std::vector<ActionBase*>{&self}));
  EXPECT_TRUE(group.RemoveAction(&self));
  EXPECT_EQ(group.actionCount(), 0);
}

TEST(TriggerActionGroupTest, LongChainsCostNoCallDepth) {
  // Long enough that a walk using one nested call per link could exhaust the stack. Both adding
  // and removing must therefore keep their pending actions in a container.
  constexpr int kLength = 20000;
  std::vector<std::unique_ptr<TestAction>> chain;
  for (int i = 0; i < kLength; ++i) chain.push_back(std::make_unique<TestAction>());
  // The condition i + 1 < kLength stops one short of the end, so the last action has no target and
  // chain[i + 1] stays in range.
  for (int i = 0; i + 1 < kLength; ++i) chain[i]->bind(chain[i + 1].get());
  TriggerActionGroup group;
  EXPECT_TRUE(group.AddAction(chain[0].get()));
  EXPECT_EQ(group.actionCount(), kLength);
  EXPECT_TRUE(group.RemoveAction(chain[0].get()));
  EXPECT_EQ(group.actionCount(), 0);
}

TEST(TriggerActionGroupTest, MembersThatGoAwayLeaveTheGroup) {
  TriggerActionGroup group;
  auto trigger = std::make_unique<TestTrigger>();
  CompoundActions actions;
  group.AddTrigger(trigger.get());
  group.AddAction(&actions.a);
  // Destroying the trigger must unhook it from the group, which would otherwise keep a dangling
  // pointer.
  trigger.reset();
  EXPECT_EQ(group.triggerCount(), 0);
  // Only the action itself leaves: its targets stay held.
  actions.b.Detach();
  EXPECT_EQ(actionsOf(group), (std::vector<ActionBase*>{&actions.a, &actions.d, &actions.c}));

  // The group that goes lets go of all of them.
  TestTrigger kept;
  group.AddTrigger(&kept);
  group.Detach();
  EXPECT_EQ(kept.ownerGroup(), nullptr);
  EXPECT_EQ(actions.a.ownerGroupCount(), 0);
  EXPECT_EQ(group.triggerCount(), 0);
  EXPECT_EQ(group.actionCount(), 0);
}

// --- record ---------------------------------------------------------------------------------

TEST(TriggerActionGroupTest, BodyPacksTheTwoFlags) {
  // One row gives the group's two flags and the exact body expected. In the final byte 0x01 stands
  // for enabled triggers and 0x02 for the main group. The named row has a leading 0x01 and its
  // text, while the main group has a leading 0x00 and no text.
  struct Row {
    const char* name;
    bool main;
    bool enabled;
    Bytes bytes;
  };
  const Row rows[] = {
      {"Named", false, true, RecordBuilder().U8(0x01).Text("Panel").U8(0x01).Build()},
      {"MainGroupKeepsNoName", true, false, RecordBuilder().U8(0x00).U8(0x02).Build()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TriggerActionGroup group;
    // The name is set in both rows, so its absence from the main group's bytes comes from the main
    // flag and not from an empty name.
    group.SetName("Panel");
    group.SetInternal(row.main);
    if (!row.enabled) group.DisableTriggers();
    BinaryStreamWriter writer;
    prepareWriter(&writer);
    ASSERT_EQ(group.WriteBody(writer), kOk);
    EXPECT_EQ(writer.bytes(), row.bytes);
    TriggerActionGroup read;
    VersionedReader reader(row.bytes, 4, 5, 0);
    ASSERT_EQ(read.ReadBody(reader), kOk);
    EXPECT_EQ(read.isMainGroup(), row.main);
    EXPECT_EQ(read.triggersEnabled(), row.enabled);
  }
}

// Shares one table of six objects between a group that writes and a group that reads. A number in
// a link record is a position in that table, so 3 means action and 5 means a node that is neither
// trigger nor action.
class TriggerActionGroupLinksTest : public testing::Test {
 protected:
  void SetUp() override {
    // 0..2 triggers, 3..4 actions, 5 neither.
    table.objects = {&saved, &unsavedFlag, &unsavedClass, &action, &unsavedAction, &notAnAction};
    unsavedFlag.setSavedFlag(false);
    unsavedClass.saved = false;
    unsavedAction.setSavedFlag(false);
    group.SetOwner(&table);
    read.SetOwner(&table);
  }
  void TearDown() override {
    // Both groups let go of their members here, while the triggers, actions and table still exist.
    group.Detach();
    read.Detach();
  }

  RefTable table;
  TestTrigger saved;
  TestTrigger unsavedFlag;
  TestTrigger unsavedClass;
  TestAction action;
  TestAction unsavedAction;
  TestNode notAnAction;
  TriggerActionGroup group;
  TriggerActionGroup read;
};

TEST_F(TriggerActionGroupLinksTest, TheStreamFileFormatWritesOnlySavedObjects) {
  for (TestTrigger* trigger : {&saved, &unsavedFlag, &unsavedClass}) group.AddTrigger(trigger);
  // unsavedAction goes in first, so the expected bytes list position 4 before 3 and prove that
  // group order is kept, not table order.
  group.AddAction(&unsavedAction);
  group.AddAction(&action);
  // Any other format writes them all.
  BinaryStreamWriter all;
  prepareWriter(&all);
  all.setFormat(1);
  ASSERT_EQ(group.WriteLinks(all), kOk);
  // Read as three triggers 0, 1, 2, followed by two actions 4, 3. Each list is preceded by its
  // count.
  EXPECT_EQ(all.bytes(), RecordBuilder().I32(3).I32(0).I32(1).I32(2).I32(2).I32(4).I32(3).Build());

  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(group.WriteLinks(writer), kOk);
  const Bytes saved2 = RecordBuilder()
                           .I32(1)  // trigger count, corrected
                           .I32(0)  // saved
                           .I32(1)  // action count, corrected
                           .I32(3)  // action
                           .Build();
  EXPECT_EQ(writer.bytes(), saved2);

  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(read.ReadLinks(reader), kOk);
  EXPECT_EQ(triggersOf(read), (std::vector<TriggerBase*>{&saved}));
  EXPECT_EQ(actionsOf(read), (std::vector<ActionBase*>{&action}));
  // Reading moved the trigger from group to read, as a trigger has one owner. The action was added
  // to read without leaving group, so it counts two owners.
  EXPECT_EQ(saved.ownerGroup(), &read);
  EXPECT_EQ(action.ownerGroupCount(), 2);
}

// The two counts are what must be held after the read, including after a failed one. The name
// becomes part of the test name, so it has to be unique and made of letters, digits or
// underscores.
struct BadGroupLinksRow {
  const char* name;
  Bytes bytes;
  ResultCode expected;
  int triggers;
  int actions;
};

// GoogleTest finds this overload through the namespace of the row and prints the short name where
// it would otherwise dump the raw fields.
void PrintTo(const BadGroupLinksRow& row, std::ostream* os) { *os << row.name; }

class TriggerActionGroupBadLinksTest : public TriggerActionGroupLinksTest,
                                       public testing::WithParamInterface<BadGroupLinksRow> {};

TEST_P(TriggerActionGroupBadLinksTest, KeepOnlyResolvedEntries) {
  const BadGroupLinksRow& row = GetParam();
  VersionedReader reader(row.bytes, 4, 5, 0);
  EXPECT_EQ(read.ReadLinks(reader), row.expected);
  EXPECT_EQ(read.triggerCount(), row.triggers);
  EXPECT_EQ(read.actionCount(), row.actions);
  // Entries that could not be resolved must not leave null places in the lists, so the members are
  // checked as well as the counts.
  for (int i = 0; i < read.triggerCount(); ++i) EXPECT_NE(read.triggerAt(i), nullptr);
  for (int i = 0; i < read.actionCount(); ++i) EXPECT_NE(read.actionAt(i), nullptr);
}

// Entries read before a failure stay, and nothing after it is read. In
// FailedTriggerEndsTheReading, 0 is a trigger but 3 is an action, so one trigger remains and the
// valid action list behind it is ignored. In UnresolvedTrigger, 99 lies outside the six table
// entries. HugeActionCount announces 0x7FFFFFFF actions with a single number left, so it must fail
// without taking the one that is there. A repeated trigger is no error: it is read as kOk and
// listed once.
INSTANTIATE_TEST_SUITE_P(
    Rows, TriggerActionGroupBadLinksTest,
    testing::Values(
        BadGroupLinksRow{"NegativeTriggerCount", RecordBuilder().I32(-1).I32(0).Build(), kReadFailed, 0, 0},
        BadGroupLinksRow{"TriggerCountBeyondTheBytes", RecordBuilder().I32(1000).I32(0).Build(), kReadFailed, 0,
                         0},
        BadGroupLinksRow{"FailedTriggerEndsTheReading",
                         RecordBuilder().I32(3).I32(0).I32(3).I32(1).I32(1).I32(3).Build(), kReadFailed, 1, 0},
        BadGroupLinksRow{"UnresolvedTrigger", RecordBuilder().I32(2).I32(0).I32(99).I32(0).Build(), kReadFailed,
                         1, 0},
        BadGroupLinksRow{"RepeatedTriggerListedOnce", RecordBuilder().I32(2).I32(0).I32(0).I32(0).Build(), kOk, 1,
                         0},
        BadGroupLinksRow{"HugeActionCount", RecordBuilder().I32(1).I32(0).I32(0x7FFFFFFF).I32(3).Build(),
                         kReadFailed, 1, 0},
        BadGroupLinksRow{"NotAnAction", RecordBuilder().I32(0).I32(2).I32(3).I32(5).Build(), kReadFailed, 0, 1},
        BadGroupLinksRow{"TriggerWhereAnActionBelongs", RecordBuilder().I32(0).I32(1).I32(0).Build(), kReadFailed,
                         0, 0},
        BadGroupLinksRow{"MissingActionCount", RecordBuilder().I32(1).I32(0).Build(), kReadFailed, 1, 0}),
    [](const testing::TestParamInfo<BadGroupLinksRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrane::test
