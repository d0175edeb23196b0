/*
 * Checks what an action gives through its base class: its default answers, the list of bindings
 * bound to it, the run switch, and how it comes apart cleanly. An action is reached through an
 * ActionBinding, which an event or a composite action owns and the action lists. Firing the
 * binding starts or stops the action, and a composite in turn fires the bindings it holds, so
 * starts can chain or loop. The later tests cover the base's small static helpers.
 */
#include "animation/ActionBase.h"

#include "animation/NamedEvent.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::test {
namespace {

// A plain action: every answer is the base's.
class PlainAction : public ActionBase {
 public:
  ClassCode TypeCode() const override { return 176; }
  TypedObject* Self() override { return this; }
  void Start(float) override { ++starts; }
  void Stop() override { ++stops; }
  int starts = 0;
  int stops = 0;
};

TEST(ActionBaseTest, BaseAnswers) {
  PlainAction action;
  // Codes 4 and 1 are shared with ActionBinding, which refuses 5; 199 below stands for a code
  // outside the chain.
  for (ClassCode code : {173, 5, 4, 1}) EXPECT_TRUE(action.IsKindOf(code)) << code;
  EXPECT_FALSE(action.IsKindOf(199));
  EXPECT_FALSE(action.HoldsActions());
  EXPECT_TRUE(action.IsComplete());
  EXPECT_FALSE(action.IsTimed());
  EXPECT_FALSE(action.IsPlaying());
  EXPECT_FALSE(action.IsPaused());
  EXPECT_EQ(action.GetDuration(), 0.0f);
  EXPECT_TRUE(action.isEnabled());
  // Asked about itself, the base claims to write properties in general but excludes its own run
  // switch.
  EXPECT_TRUE(action.WritesProperty(&action, kAnyProperty));
  EXPECT_FALSE(action.WritesProperty(&action, kPropertyActionRun));
  EXPECT_FALSE(action.AllowedWithExternalInput());
  EXPECT_EQ(action.GetUsedObjectCount(), 0);
  EXPECT_EQ(action.GetTargetCount(), 0);
  EXPECT_EQ(action.GetTarget(0), nullptr);
  for (int mode = 0; mode <= 4; ++mode) {
    EXPECT_FALSE(action.AcceptsTriggerMode(mode));
    // Play mode 1 is the one mode the base accepts; trigger modes and end behaviours from 0 to 4
    // are refused.
    EXPECT_EQ(action.AcceptsPlayMode(mode), mode == 1);
    EXPECT_FALSE(action.AcceptsEndBehaviour(mode));
  }
  for (int code = 0; code <= 9; ++code) EXPECT_TRUE(action.AcceptsActionCode(code)) << code;
  // A default is only a proposal: the base proposes trigger mode 1 and end behaviour 1 although it
  // refuses both, so a new binding keeps 0 for them, as the next test shows.
  EXPECT_EQ(action.DefaultTriggerMode(), 1);
  EXPECT_EQ(action.DefaultActionCode(), 1);
  EXPECT_EQ(action.DefaultPlayMode(), 1);
  EXPECT_EQ(action.DefaultEndBehaviour(), 1);
}

TEST(ActionBaseTest, APlainActionsBindingPassesValuesAndOnlyClearsRunningOnFalse) {
  PlainAction action;
  ObjectEvent event;
  ActionBinding* binding = event.AddBinding(&action);
  // The proposed trigger mode 1 and end behaviour 1 are refused and stay 0, while action code 1
  // and play mode 1 are accepted.
  EXPECT_EQ(binding->triggerMode(), 0);
  EXPECT_EQ(binding->actionCode(), 1);
  EXPECT_EQ(binding->playMode(), 1);
  EXPECT_EQ(binding->endBehaviour(), 0);
  // With code 1, forward starts the action and backward stops it by the end behaviour. That is 0
  // here, so the backward firing returns true and clears the running flag without calling Stop.
  EXPECT_TRUE(binding->FireForward(0.0f));
  EXPECT_TRUE(binding->FireBackward(0.0f));
  EXPECT_EQ(action.starts, 1);
  EXPECT_EQ(action.stops, 0);
  EXPECT_FALSE(binding->isRunning());
}

TEST(ActionBaseTest, RunSwitchStartsAndStopsWhereEndBehaviourTwoIsAccepted) {
  RecordingAction stoppable;  // accepts 1..6
  RecordingAction linkLike;   // accepts only 4
  linkLike.endBehaviours = {4};
  EXPECT_FALSE(stoppable.GetBool(kPropertyActionRun, 0));
  EXPECT_EQ(stoppable.PropertyType(kPropertyActionRun), ValueType::kBool);

  (void)stoppable.SetBool(kPropertyActionRun, 0, true);
  (void)stoppable.SetBool(kPropertyActionRun, 0, false);
  (void)linkLike.SetBool(kPropertyActionRun, 0, true);
  (void)linkLike.SetBool(kPropertyActionRun, 0, false);

  // Switching on calls Start with offset 0. Switching off calls Stop only where end behaviour 2 is
  // accepted, so the second action, which accepts just 4, is left with its Start.
  EXPECT_EQ(stoppable.joinedLog(), "Start(0) Stop");
  EXPECT_EQ(linkLike.joinedLog(), "Start(0)");
  EXPECT_FALSE(stoppable.GetBool(kPropertyActionRun, 0));
}

TEST(ActionBaseTest, DetachLeavesNoBindingThatPointsToIt) {
  TestWorld world;
  TriggerActionGroup group;
  auto action = std::make_unique<RecordingAction>();
  TestComposite composite;
  PlainTrigger a;
  PlainTrigger b;
  for (ObjectBase* object : std::initializer_list<ObjectBase*>{&group, action.get(), &composite, &a, &b}) {
    world.add(object);
  }
  groupTogether(&group, &a, {action.get(), &composite});
  group.AddTrigger(&b);
  a.AddEvent("A");
  b.AddEvent("B");
  ASSERT_NE(a.AddBinding(action.get(), 0), nullptr);
  ASSERT_NE(b.AddBinding(action.get(), 0), nullptr);
  composite.hold(action.get());  // now held: no further trigger binding
  // The three bindings are one from each trigger's event and one from the composite; only the
  // composite counts as a user.
  ASSERT_EQ(action->boundBindingCount(), 3);
  ASSERT_EQ(action->userCount(), 1);

  // Detach has to undo the links from both sides: the owners drop their bindings, and the group
  // drops the action but keeps the composite, which leaves an action count of 1.
  action->Detach();

  EXPECT_EQ(action->boundBindingCount(), 0);
  EXPECT_EQ(action->userCount(), 0);
  EXPECT_EQ(action->ownerGroupCount(), 0);
  EXPECT_EQ(a.GetBindingCount(0), 0);
  EXPECT_EQ(b.GetBindingCount(0), 0);
  EXPECT_EQ(composite.bindingCount(), 0);
  EXPECT_EQ(group.actionCount(), 1);
  // The action is deleted while both triggers and the composite are still alive, so a binding left
  // in one of them would now dangle.
  action.reset();
  // Firing what is left touches nothing of the deleted action.
  EXPECT_FALSE(a.FireEvent(0, true, 0.0f));
  composite.Start(0.0f);
}

TEST(ActionBaseTest, ACycleThroughCompositeActionsEnds) {
  TestComposite first;
  TestComposite second;
  first.hold(&second);
  second.hold(&first);
  TestComposite self;
  self.hold(&self);

  // Trace: first starts and fires its binding to second, which starts and fires its binding to
  // first. First starts again, but its own binding is still firing and refuses, giving 2 and 1.
  // The composite that holds itself starts twice for the same reason.
  first.Start(0.0f);
  self.Start(0.0f);

  // The cycle comes round once; then the binding whose firing is still
  // under way is refused, and everything returns.
  EXPECT_EQ(first.starts, 2);
  EXPECT_EQ(second.starts, 1);
  EXPECT_EQ(self.starts, 2);
  // This composite owns a binding that is bound to itself, so the link is cut before the object is
  // destroyed.
  self.Detach();
}

TEST(ActionBaseTest, ALongChainOfCompositesStopsAtTheDepthLimit) {
  constexpr int kLength = 200;
  std::vector<std::unique_ptr<TestComposite>> chain;
  for (int i = 0; i < kLength; ++i) chain.push_back(std::make_unique<TestComposite>());
  for (int i = 0; i + 1 < kLength; ++i) chain[i]->hold(chain[i + 1].get());
  chain[0]->Start(0.0f);
  int started = 0;
  for (const auto& composite : chain) started += composite->starts;
  // The first composite is started directly and not through a binding, hence the one on top of the
  // depth limit. The 200 composites have 199 links between them, so the limit must be below 199
  // for this to test it.
  EXPECT_EQ(started, ActionBinding::kMaxFiringDepth + 1);
  // Destroyed holder first: each removes its binding from the next one.
  for (auto& composite : chain) composite.reset();
}

TEST(ActionBaseTest, BindingListKeepsEachBindingOnce) {
  PlainAction action;
  ActionBinding binding;
  EXPECT_TRUE(action.AddBinding(&binding));
  // Adding a binding again succeeds but does not list it twice, so one removal empties the list
  // and the second removal reports false.
  EXPECT_TRUE(action.AddBinding(&binding));
  EXPECT_EQ(action.boundBindingCount(), 1);
  EXPECT_FALSE(action.AddBinding(nullptr));
  EXPECT_TRUE(action.RemoveBinding(&binding));
  EXPECT_FALSE(action.RemoveBinding(&binding));
  EXPECT_EQ(action.boundBindingAt(0), nullptr);
}

TEST(ActionBaseTest, ReadAndDrivenObjectsAreListedOnce) {
  PlainAction action;
  PlainTrigger object;  // any linked object
  action.AddReadObject(&object);
  // The repeated add is not counted, and the read and driven lists are separate, so one removal
  // from each brings both counts back to 0.
  action.AddReadObject(&object);
  action.AddDrivenObject(&object);
  EXPECT_EQ(object.readingActionCount(), 1);
  EXPECT_EQ(object.writingActionCount(), 1);
  action.RemoveReadObject(&object);
  action.RemoveDrivenObject(&object);
  EXPECT_EQ(object.readingActionCount(), 0);
  EXPECT_EQ(object.writingActionCount(), 0);
}

TEST(ActionBaseTest, OpposingVectors) {
  Vector3 out1;
  Vector3 out2;
  // Both results are the vector scaled by the product of the two factors, 2 * 3 = 6, the second
  // one negated: y = -2 gives -12 and 12.
  ActionBase::OpposingVectors(Vector3{1.0f, -2.0f, 0.5f}, 2.0f, 3.0f, &out1, &out2);
  EXPECT_FLOAT_EQ(out1.x, 6.0f);
  EXPECT_FLOAT_EQ(out1.y, -12.0f);
  EXPECT_FLOAT_EQ(out1.z, 3.0f);
  EXPECT_FLOAT_EQ(out2.x, -6.0f);
  EXPECT_FLOAT_EQ(out2.y, 12.0f);
  EXPECT_FLOAT_EQ(out2.z, -3.0f);
}

TEST(ActionBaseTest, SavedStateOnlyInStreamModeOneFrom1_0_838) {
  // Minor is compared before build, so 1.5.0 saves although its build is below 838. Format 2 does
  // not save, whatever the version in these rows.
  const struct {
    int format;
    std::int16_t minor, build;
    bool saved;
  } rows[] = {{1, 0, 838, true}, {1, 0, 837, false}, {1, 5, 0, true}, {2, 0, 838, false},
              {2, 5, 0, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.build);
    BinaryStreamWriter writer;
    writer.setVersion(1, row.minor, row.build, 0);
    writer.setFormat(row.format);
    EXPECT_EQ(ActionBase::streamsSavedState(writer), row.saved);
  }
}

TEST(ActionBaseTest, FindMovableObjectNodeOfANodeWithoutTransformIsNull) {
  PlainAction notANode;
  // A null pointer and an action that is no node both give null, so a caller has to test the
  // result.
  EXPECT_EQ(ActionBase::FindMovableObjectNode(nullptr), nullptr);
  EXPECT_EQ(ActionBase::FindMovableObjectNode(&notANode), nullptr);
}

}  // namespace
}  // namespace kestrane::test
