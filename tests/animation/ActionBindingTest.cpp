/*
 * Checks how a binding turns a forward or backward firing into calls on its action, and how its
 * settings are created, changed, copied, read and written. A firing has to pass the enabled test,
 * the repeat limit and the minimum interval before the action code chooses between starting,
 * stopping and switching the enabled flag. Starting then follows the play mode and stopping the
 * end behaviour, while the running flag records which of the two comes next for toggles. Setters
 * ask the action which modes it accepts, so a binding needs its action first; the 24-byte record
 * bypasses most of those rules. RecordingAction logs the calls it receives, and the tables compare
 * that log.
 */
#include "animation/ActionBinding.h"

#include "animation/NamedEvent.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kestrane::test {
namespace {

// A binding owned by an unnamed event, bound to a recording action of a
// test world; the world is interactive with the root clock at 0.
struct BindingFixture : ::testing::Test {
  // The action joins the world before it is bound, since the world supplies the clock and the
  // interactive state that firings depend on.
  BindingFixture() {
    world.add(&action);
    binding = event.AddBinding(&action);
  }

  // Members are destroyed in reverse order, so the event goes first and takes its binding along
  // while the action and the world still exist. Keep this order.
  TestWorld world;
  RecordingAction action;
  ObjectEvent event;
  ActionBinding* binding = nullptr;
};

// --- action codes -------------------------------------------------------------------------

struct CodeRow {
  const char* name;
  // Codes 1 and 2 start and stop in opposite directions, and 5 and 6 enable and disable in
  // opposite directions. Codes 3 and 4 toggle between start and stop, 7 and 8 between enabling and
  // disabling. Codes 0 and 9 do nothing.
  int code;
  bool value;       // forward (true) or backward (false)
  // On a disabled action, codes 1 and 2 forward and 5 and 6 backward are refused, while 5, 7 and 8
  // forward still go through. Code 6 backward therefore enables only an action that is already
  // enabled, where its visible effect is the running flag.
  bool enabled;     // the action's enabled flag before
  // Code 3 goes by this flag and not by the direction: an idle binding starts even on a backward
  // firing. Codes 4 and 8 begin with it set, so their first firing stops or disables.
  bool running;     // the binding's running flag before
  // False means that the firing was refused or that the code has no effect; in those rows the log
  // stays empty too.
  bool answer;
  // The calls in order, joined by spaces. Enabling and disabling change only the flags, so they
  // leave it empty.
  const char* log;  // what the action was told
  bool enabledAfter;
  bool runningAfter;
};

// GoogleTest finds this overload by the row's namespace and prints the name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const CodeRow& row, std::ostream* os) { *os << row.name; }

// The fixture derives from the plain Test class, so the parameter interface is mixed in here. Each
// row gets a fresh world, action and binding.
class ActionCodeTest : public BindingFixture, public ::testing::WithParamInterface<CodeRow> {};

TEST_P(ActionCodeTest, DoesWhatTheCodeSays) {
  const CodeRow& row = GetParam();
  ASSERT_NE(binding, nullptr);
  (void)binding->SetInt(kPropertyBindingActionCode, 0, row.code);
  // The setter drops a code the action refuses, and the row would then silently test another code.
  ASSERT_EQ(binding->actionCode(), row.code);
  // Running as the row wants it: codes 4 and 8 start running, a toggle on
  // the others changes it.
  if (binding->isRunning() != row.running) {
    if (row.running) {
      binding->StartAction(0.0f);
    } else {
      binding->StopAction();
    }
  }
  // Bringing the running flag into place may have logged a Start or Stop, so the log is cleared
  // before the firing under test. The enabled flag is set last, so that this preparation runs
  // before the action is disabled.
  action.log.clear();
  action.setEnabled(row.enabled);

  // The offset 0.5 must arrive unchanged in Start, which is why the table expects "Start(0.5)".
  const bool answer = row.value ? binding->FireForward(0.5f) : binding->FireBackward(0.5f);

  EXPECT_EQ(answer, row.answer);
  EXPECT_EQ(action.joinedLog(), row.log);
  EXPECT_EQ(action.isEnabled(), row.enabledAfter);
  EXPECT_EQ(binding->isRunning(), row.runningAfter);
}

// Play mode 1 (Start) and end behaviour 2 (Stop).
INSTANTIATE_TEST_SUITE_P(
    Table, ActionCodeTest,
    ::testing::Values(
        CodeRow{"Code1Forward", 1, true, true, false, true, "Start(0.5)", true, true},
        CodeRow{"Code1Backward", 1, false, true, true, true, "Stop", true, false},
        CodeRow{"Code2Forward", 2, true, true, true, true, "Stop", true, false},
        CodeRow{"Code2Backward", 2, false, true, false, true, "Start(0.5)", true, true},
        CodeRow{"Code3ForwardIdle", 3, true, true, false, true, "Start(0.5)", true, true},
        CodeRow{"Code3ForwardRunning", 3, true, true, true, true, "Stop", true, false},
        CodeRow{"Code3BackwardIdle", 3, false, true, false, true, "Start(0.5)", true, true},
        CodeRow{"Code4FirstFiringStops", 4, true, true, true, true, "Stop", true, false},
        CodeRow{"Code4BackwardIdle", 4, false, true, false, true, "Start(0.5)", true, true},
        CodeRow{"Code5ForwardEnables", 5, true, false, false, true, "", true, true},
        CodeRow{"Code5BackwardDisables", 5, false, true, true, true, "", false, false},
        CodeRow{"Code6ForwardDisables", 6, true, true, true, true, "", false, false},
        CodeRow{"Code6BackwardOnDisabledRefused", 6, false, false, false, false, "", false, false},
        CodeRow{"Code6BackwardEnables", 6, false, true, false, true, "", true, true},
        CodeRow{"Code7ForwardEnablesDisabled", 7, true, false, false, true, "", true, true},
        CodeRow{"Code7ForwardRunningDisables", 7, true, true, true, true, "", false, false},
        CodeRow{"Code8FirstFiringDisables", 8, true, true, true, true, "", false, false},
        CodeRow{"Code8ForwardOnDisabled", 8, true, false, true, true, "", false, false},
        CodeRow{"Code1OnDisabledRefused", 1, true, false, false, false, "", false, false},
        CodeRow{"Code2OnDisabledRefused", 2, true, false, false, false, "", false, false},
        CodeRow{"Code5BackwardOnDisabledRefused", 5, false, false, false, false, "", false, false},
        CodeRow{"Code9DoesNothing", 9, true, true, false, false, "", true, false},
        CodeRow{"Code0DoesNothing", 0, false, true, false, false, "", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- end behaviours and play modes ----------------------------------------------------------

struct EndRow {
  const char* name;
  int endBehaviour;
  // Only end behaviours 1 and 3 look at this: 1 pauses unless already paused, and 3 skips its
  // Pause and goes straight to ResumeReverse.
  bool paused;
  const char* log;
};

void PrintTo(const EndRow& row, std::ostream* os) { *os << row.name; }

class EndBehaviourTest : public BindingFixture, public ::testing::WithParamInterface<EndRow> {};

TEST_P(EndBehaviourTest, StopActionByEndBehaviour) {
  const EndRow& row = GetParam();
  // Every value in the table has to be accepted, even 0 and 7, or the setter would keep the old
  // one and the row could not show that they do nothing.
  action.endBehaviours = {0, 1, 2, 3, 4, 5, 6, 7};
  (void)binding->SetInt(kPropertyBindingEndBehaviour, 0, row.endBehaviour);
  ASSERT_EQ(binding->endBehaviour(), row.endBehaviour);
  // The binding has to be running first, so that the last check shows StopAction clearing the
  // flag.
  binding->StartAction(0.0f);
  action.log.clear();
  action.paused = row.paused;

  binding->StopAction();

  EXPECT_EQ(action.joinedLog(), row.log);
  // The flag is cleared whatever the end behaviour did, even for 0, 4 and 7, which tell the action
  // nothing.
  EXPECT_FALSE(binding->isRunning());
}

// The generator makes each row's name part of the test name, so the names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, EndBehaviourTest,
                         ::testing::Values(EndRow{"PauseWhenPlaying", 1, false, "Pause"},
                                           EndRow{"PauseWhenPausedDoesNothing", 1, true, ""},
                                           EndRow{"Stop", 2, false, "Stop"},
                                           EndRow{"PauseThenReverse", 3, false, "Pause ResumeReverse"},
                                           EndRow{"ReverseWhenPaused", 3, true, "ResumeReverse"},
                                           EndRow{"Nothing", 4, false, ""},
                                           EndRow{"EndThenStop", 5, false, "GoToEnd Stop"},
                                           EndRow{"RewindThenStop", 6, false, "Rewind Stop"},
                                           EndRow{"ZeroNothing", 0, false, ""},
                                           EndRow{"SevenNothing", 7, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BindingFixture, PlayModesStartResumeOrNothing) {
  // The base accepts play mode 1 alone; without this, modes 2 and 3 would not be stored.
  action.anyPlayMode = true;
  const struct {
    int mode;
    const char* log;
  } rows[] = {{1, "Start(0.25)"}, {2, "Resume"}, {3, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    (void)binding->SetInt(kPropertyBindingPlayMode, 0, row.mode);
    action.log.clear();
    // Only mode 1 passes the offset on. Mode 3 leaves the action alone, yet the binding counts as
    // running. The flag is still set from the row before, so a running binding can be started
    // again.
    binding->StartAction(0.25f);
    EXPECT_EQ(action.joinedLog(), row.log);
    EXPECT_TRUE(binding->isRunning());
  }
}

// --- repeat limit and minimum interval --------------------------------------------------------

TEST_F(BindingFixture, RepeatLimitCountsInteractiveFiringsPerDirection) {
  (void)binding->SetInt(kPropertyBindingActionCode, 0, 3);
  (void)binding->SetInt(kPropertyBindingRepeatLimit, 0, 2);
  EXPECT_TRUE(binding->FireForward(0.0f));
  EXPECT_TRUE(binding->FireForward(0.0f));
  // With a limit of 2 the toggle starts, then stops, and the third firing is refused. A refused
  // firing does not raise the count, which stays at 2.
  EXPECT_FALSE(binding->FireForward(0.0f));
  EXPECT_EQ(binding->forwardCount(), 2);
  // The other direction has its own count.
  EXPECT_TRUE(binding->FireBackward(0.0f));
  EXPECT_EQ(binding->backwardCount(), 1);
}

TEST_F(BindingFixture, FiringsOutsideAnInteractiveWorldAreNotCounted) {
  world.setInteractive(false);
  (void)binding->SetInt(kPropertyBindingRepeatLimit, 0, 1);
  // The limit of 1 is neither tested nor used up here: both firings run and the count stays 0.
  EXPECT_TRUE(binding->FireForward(0.0f));
  EXPECT_TRUE(binding->FireForward(0.0f));
  EXPECT_EQ(binding->forwardCount(), 0);
}

TEST_F(BindingFixture, DefaultRepeatLimitRefusesAfterOneHundredThousand) {
  EXPECT_EQ(binding->repeatLimit(), 100000);
  (void)binding->SetInt(kPropertyBindingActionCode, 0, 5);
  // Code 5 forward enables the action again and again and logs nothing, so the loop does not fill
  // the log with a hundred thousand calls.
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(binding->FireForward(0.0f)) << i;
  EXPECT_FALSE(binding->FireForward(0.0f));
  // Backward firings have their own count, still 0, so this one runs although the forward side is
  // used up.
  EXPECT_TRUE(binding->FireBackward(0.0f));
}

TEST_F(BindingFixture, MinimumIntervalInRootClockTime) {
  (void)binding->SetFloat(kPropertyBindingMinimumInterval, 0, 2.0f);
  // The time is measured from the last firing that ran: 11.9 is refused without moving it, so 12
  // runs, exactly 2 after 10, and an equal interval is enough. At 3 the clock has gone back behind
  // 14 and the firing runs at once; 4 is then only 1 later and is refused.
  const struct {
    float clock;
    bool runs;
  } steps[] = {{10.0f, true}, {11.0f, false}, {11.9f, false}, {12.0f, true},
               {13.5f, false}, {14.0f, true}, {3.0f, true}, {4.0f, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.clock);
    world.setClock(step.clock);
    EXPECT_EQ(binding->FireForward(0.0f), step.runs);
    if (step.runs) {
      EXPECT_FLOAT_EQ(binding->lastForwardTime(), step.clock);
    }
  }
  // Backward firings keep their own time.
  world.setClock(4.5f);
  // Only 1.5 has passed since the forward firing at 3, less than the interval of 2, but that time
  // does not hold back the other direction.
  EXPECT_TRUE(binding->FireBackward(0.0f));
  EXPECT_FLOAT_EQ(binding->lastBackwardTime(), 4.5f);
}

TEST_F(BindingFixture, MinimumIntervalIsNotTestedOutsideAnInteractiveWorld) {
  world.setInteractive(false);
  (void)binding->SetFloat(kPropertyBindingMinimumInterval, 0, 2.0f);
  world.setClock(5.0f);
  // Both firings happen at the same clock time, which an interactive world would refuse for the
  // second one.
  EXPECT_TRUE(binding->FireForward(0.0f));
  EXPECT_TRUE(binding->FireForward(0.0f));
  // The time is kept all the same.
  EXPECT_FLOAT_EQ(binding->lastForwardTime(), 5.0f);
}

TEST(ActionBindingTest, WithoutAnActionNothingFires) {
  ActionBinding binding;
  EXPECT_FALSE(binding.FireForward(0.0f));
  EXPECT_FALSE(binding.FireBackward(0.0f));
  // A firing without an action is refused before the time is kept, so the binding still reads as
  // never fired.
  EXPECT_FLOAT_EQ(binding.lastForwardTime(), ActionBinding::kNeverFired);
}

// --- initialisation and properties ----------------------------------------------------------

TEST(ActionBindingTest, InitialiseTakesTheDefaultsTheActionAccepts) {
  // The first fields set up what the action accepts and proposes; the last five are what a new
  // binding must then hold.
  struct Row {
    const char* name;
    bool anyTriggerMode;
    int defaultTriggerMode;
    int defaultActionCode;
    std::set<int> endBehaviours;
    int defaultEndBehaviour;
    int triggerMode, actionCode, playMode, endBehaviour;
    bool running;
  };
  // A refused default falls back: trigger mode and end behaviour to 0, the action code to 1. The
  // last row proposes code 3, but an action whose only end behaviour is 4 cannot be toggled by
  // start and stop, so it gets 1. A default code of 4 makes the binding begin as running.
  const Row rows[] = {
      // The base answers: trigger mode 0, code 1, play mode 1, end 0.
      {"Plain", false, 1, 1, {}, 1, 0, 1, 1, 0, false},
      {"TriggerMode2End2", true, 2, 1, {2}, 2, 2, 1, 1, 2, false},
      {"PageLinkLike", true, 1, 1, {4}, 4, 1, 1, 1, 4, false},
      {"ToggleCodeRuns", true, 1, 4, {2}, 2, 1, 4, 1, 2, true},
      {"RefusedCodeBecomesOne", true, 1, 3, {4}, 4, 1, 1, 1, 4, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingAction action;
    action.anyTriggerMode = row.anyTriggerMode;
    action.anyPlayMode = false;
    action.defaultTriggerMode = row.defaultTriggerMode;
    action.defaultActionCode = row.defaultActionCode;
    action.endBehaviours = row.endBehaviours;
    action.defaultEndBehaviour = row.defaultEndBehaviour;
    ObjectEvent event;
    // AddBinding takes the defaults at this moment, so the action has to be set up completely
    // beforehand.
    ActionBinding* binding = event.AddBinding(&action);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->triggerMode(), row.triggerMode);
    EXPECT_EQ(binding->actionCode(), row.actionCode);
    EXPECT_EQ(binding->playMode(), row.playMode);
    EXPECT_EQ(binding->endBehaviour(), row.endBehaviour);
    EXPECT_EQ(binding->isRunning(), row.running);
    // A new binding already counts as changed, before a setter has been called.
    EXPECT_TRUE(binding->isChanged());
    EXPECT_EQ(action.boundBindingAt(0), binding);
  }
}

TEST(ActionBindingTest, ActionWithEndBehaviourFourAcceptsOnlyCodesOneAndFiveToEight) {
  RecordingAction action;
  action.endBehaviours = {4};
  action.defaultEndBehaviour = 4;
  ObjectEvent event;
  ActionBinding* binding = event.AddBinding(&action);
  for (int code = 0; code <= 9; ++code) {
    // The code goes back to 1 before each try, because a refused code leaves the old one in place:
    // without the reset, 9 would read as 8 from the round before.
    SCOPED_TRACE(code);
    (void)binding->SetInt(kPropertyBindingActionCode, 0, 1);
    (void)binding->SetInt(kPropertyBindingActionCode, 0, code);
    const bool accepted = code == 1 || (code >= 5 && code <= 8);
    EXPECT_EQ(binding->actionCode(), accepted ? code : 1);
  }
}

TEST(ActionBindingTest, SetRulesOfTheProperties) {
  RecordingAction action;
  // Trigger mode 2 is refused so that the second row can show the setter keeping the earlier 3.
  action.refusedTriggerModes = {2};
  ObjectEvent event;
  ActionBinding* binding = event.AddBinding(&action);
  struct Row {
    const char* name;
    PropertyId id;
    bool isFloat;
    float value;
    float stored;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows run in order on one binding and build on each other: a refused trigger mode leaves
  // the 3 of the row before, and a negative repeat limit leaves the 0. The delay is rounded to
  // tenths with halves going up, so 0.25 becomes 0.3 and 1.24 becomes 1.2. A negative or NaN time
  // is stored as 0 and not ignored.
  const Row rows[] = {
      {"TriggerModeAccepted", kPropertyBindingTriggerMode, false, 3, 3},
      {"TriggerModeRefused", kPropertyBindingTriggerMode, false, 2, 3},
      {"EndBehaviourRefused", kPropertyBindingEndBehaviour, false, 7, 2},
      {"ModifierFilterAsIs", kPropertyBindingModifierFilter, false, 6, 6},
      {"RepeatLimitZero", kPropertyBindingRepeatLimit, false, 0, 0},
      {"RepeatLimitNegativeIgnored", kPropertyBindingRepeatLimit, false, -3, 0},
      {"DelayRoundedToATenth", kPropertyBindingDelay, true, 0.25f, 0.3f},
      {"DelayRoundedDown", kPropertyBindingDelay, true, 1.24f, 1.2f},
      {"DelayNegativeIsZero", kPropertyBindingDelay, true, -1.0f, 0.0f},
      {"DelayNaNIsZero", kPropertyBindingDelay, true, nan, 0.0f},
      {"IntervalNotRounded", kPropertyBindingMinimumInterval, true, 0.25f, 0.25f},
      {"IntervalNegativeIsZero", kPropertyBindingMinimumInterval, true, -2.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.isFloat) {
      (void)binding->SetFloat(row.id, 0, row.value);
      EXPECT_FLOAT_EQ(binding->GetFloat(row.id, 0), row.stored);
    } else {
      (void)binding->SetInt(row.id, 0, static_cast<int>(row.value));
      EXPECT_EQ(binding->GetInt(row.id, 0), static_cast<int>(row.stored));
    }
  }
}

TEST(ActionBindingTest, ModesAreNotStoredWithoutAnAction) {
  ActionBinding binding;
  (void)binding.SetInt(kPropertyBindingTriggerMode, 0, 1);
  (void)binding.SetInt(kPropertyBindingActionCode, 0, 3);
  (void)binding.SetInt(kPropertyBindingModifierFilter, 0, 2);
  // The trigger mode and action code need an action to accept them, so without one they stay 0.
  // The modifier filter is stored without asking.
  EXPECT_EQ(binding.triggerMode(), 0);
  EXPECT_EQ(binding.actionCode(), 0);
  EXPECT_EQ(binding.modifierFilter(), 2);
}

TEST(ActionBindingTest, CopySettingsFromTakesWhatTheActionAccepts) {
  RecordingAction action;
  action.refusedTriggerModes = {3};
  // End behaviour 6 must be accepted for the setter on the other binding and for the copy; with 2
  // accepted as well, the default can apply first.
  action.endBehaviours = {2, 6};
  ObjectEvent first;
  ObjectEvent second;
  ActionBinding* mine = first.AddBinding(&action);
  ActionBinding* other = second.AddBinding(&action);
  (void)mine->SetInt(kPropertyBindingModifierFilter, 0, 1);
  (void)other->SetInt(kPropertyBindingActionCode, 0, 8);
  (void)other->SetInt(kPropertyBindingEndBehaviour, 0, 6);
  (void)other->SetInt(kPropertyBindingModifierFilter, 0, 4);
  (void)other->SetInt(kPropertyBindingRepeatLimit, 0, 5);
  (void)other->SetFloat(kPropertyBindingMinimumInterval, 0, 1.5f);
  (void)other->SetFloat(kPropertyBindingDelay, 0, 0.7f);

  // The modifier filter is merged, 1 | 4 = 5, where the other checked settings are replaced.
  // Taking over code 8 also sets the running flag, as setting that code does.
  mine->CopySettingsFrom(*other);

  EXPECT_EQ(mine->actionCode(), 8);
  EXPECT_TRUE(mine->isRunning());
  EXPECT_EQ(mine->endBehaviour(), 6);
  EXPECT_EQ(mine->modifierFilter(), 5);  // OR of both
  EXPECT_EQ(mine->repeatLimit(), 5);
  EXPECT_FLOAT_EQ(mine->minimumInterval(), 1.5f);
  EXPECT_FLOAT_EQ(mine->delay(), 0.7f);
}

TEST(ActionBindingTest, EventNameOnlyForAnEventOwner) {
  RecordingAction action;
  ObjectEvent event;
  event.SetName("OnClick");
  ActionBinding* binding = event.AddBinding(&action);
  EXPECT_STREQ(binding->GetEventName(), "OnClick");
  TestComposite composite;
  // The name comes from the owner: a binding held by a composite action has no event behind it, so
  // callers must expect null.
  EXPECT_EQ(composite.hold(&action)->GetEventName(), nullptr);
}

TEST(ActionBindingTest, DetachLeavesTheActionAndClearsTheSettings) {
  RecordingAction action;
  ObjectEvent event;
  ActionBinding* binding = event.AddBinding(&action);
  (void)binding->SetInt(kPropertyBindingModifierFilter, 0, 3);
  // Detach does not delete the binding, so it can still be read below. The settings go to 0 and
  // not back to the action's defaults: the action code is 0, where a new binding had 1.
  binding->Detach();
  EXPECT_EQ(action.boundBindingCount(), 0);
  EXPECT_EQ(binding->action(), nullptr);
  EXPECT_EQ(binding->bindingOwner(), nullptr);
  EXPECT_EQ(binding->actionCode(), 0);
  EXPECT_EQ(binding->modifierFilter(), 0);
}

TEST(ActionBindingTest, IsKindOfTheBindingAndTheObjectBase) {
  ActionBinding binding;
  EXPECT_TRUE(binding.IsKindOf(174));
  EXPECT_TRUE(binding.IsKindOf(4));
  EXPECT_TRUE(binding.IsKindOf(1));
  // Code 5 belongs to the action's chain; a binding shares only 4 and 1 with it.
  EXPECT_FALSE(binding.IsKindOf(5));
  EXPECT_EQ(binding.TypeCode(), 174);
  EXPECT_EQ(binding.BeginTag(), 0);
}

// --- the 24-byte record ----------------------------------------------------------------------

TEST(ActionBindingRecordTest, ReadsTheFieldsAsStoredWithoutTheSetRules) {
  TestWorld world;
  RecordingAction action;
  action.anyTriggerMode = false;  // the set rule would refuse every mode
  // The world returns the reference number under which the record names the action, and reading
  // resolves it through the same world.
  const std::int32_t ref = world.add(&action);
  Bytes bytes;
  appendBinding(&bytes, {.triggerMode = 3,
                         .actionCode = 4,
                         .playMode = 2,
                         .endBehaviour = 5,
                         .modifierFilter = 2,
                         .repeatLimit = 9,
                         .delay = 0.25f,
                         .minimumInterval = 1.5f,
                         .action = ref});
  ASSERT_EQ(bytes.size(), 24u);
  TestReader reader(bytes, 3, 0, 50);
  ObjectEvent event;
  ActionBinding binding;

  // Reading fills the settings, resolves the action and enters the binding in the action's list.
  // Code 4 sets the running flag here too, and the delay of 0.25 stays as stored where the setter
  // would make it 0.3.
  ASSERT_EQ(binding.readRecord(reader.get(), world, &event), kOk);

  EXPECT_EQ(binding.triggerMode(), 3);
  EXPECT_EQ(binding.actionCode(), 4);
  EXPECT_TRUE(binding.isRunning());
  EXPECT_EQ(binding.playMode(), 2);
  EXPECT_EQ(binding.endBehaviour(), 5);
  EXPECT_EQ(binding.modifierFilter(), 2);
  EXPECT_EQ(binding.repeatLimit(), 9);
  EXPECT_FLOAT_EQ(binding.delay(), 0.25f);  // not rounded
  EXPECT_FLOAT_EQ(binding.minimumInterval(), 1.5f);
  EXPECT_EQ(binding.action(), &action);
  EXPECT_EQ(binding.bindingOwner(), &event);
  EXPECT_EQ(action.boundBindingAt(0), &binding);
}

TEST(ActionBindingRecordTest, EndBehaviourTwoOfOldStreamsIsRewindThenStop) {
  // In version 1 streams up to 1.5.105, a stored 2 is read as 6, which rewinds before stopping.
  // From 1.5.106 on, 2 keeps its meaning, and 5 is left alone even in the old stream.
  const struct {
    std::int16_t minor, build;
    std::uint8_t stored;
    int endBehaviour;
  } rows[] = {{5, 105, 2, 6}, {5, 104, 2, 6}, {5, 106, 2, 2}, {5, 105, 5, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.build);
    TestWorld world;
    RecordingAction action;
    Bytes bytes;
    appendBinding(&bytes, {.endBehaviour = row.stored, .action = world.add(&action)});
    TestReader reader(bytes, 1, row.minor, row.build);
    ActionBinding binding;
    // The owner may be null: the record is still read and bound to its action.
    ASSERT_EQ(binding.readRecord(reader.get(), world, nullptr), kOk);
    EXPECT_EQ(binding.endBehaviour(), row.endBehaviour);
  }
}

TEST(ActionBindingRecordTest, BadInputFailsAndLeavesTheBindingUnbound) {
  TestWorld world;
  RecordingAction action;
  PlainTrigger notAnAction;
  const std::int32_t actionRef = world.add(&action);
  const std::int32_t triggerRef = world.add(&notAnAction);
  struct Row {
    const char* name;
    Bytes bytes;
  };
  // Three records are complete but name no usable action: a trigger, the number 77 that the world
  // never gave out, and the null reference -1.
  Bytes wrongKind;
  appendBinding(&wrongKind, {.action = triggerRef});
  Bytes unresolved;
  appendBinding(&unresolved, {.action = 77});
  Bytes none;
  appendBinding(&none, {.action = -1});
  Bytes truncated;
  appendBinding(&truncated, {.action = actionRef});
  // One byte short of the full 24, with a valid action reference written, so that only the length
  // can make the read fail.
  truncated.resize(23);
  const Row rows[] = {{"WrongKind", wrongKind}, {"Unresolved", unresolved}, {"Null", none},
                      {"Truncated", truncated}, {"Empty", {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestReader reader(row.bytes, 3, 0, 50);
    ActionBinding binding;
    EXPECT_EQ(binding.readRecord(reader.get(), world, nullptr), kReadFailed);
    EXPECT_EQ(binding.action(), nullptr);
  }
  // A failed read must not leave the binding in the action's list, since each one is destroyed at
  // the end of its round.
  EXPECT_EQ(action.boundBindingCount(), 0);
}

TEST(ActionBindingRecordTest, DelayAndIntervalThatNoSetterGivesReadAsZero) {
  TestWorld world;
  RecordingAction action;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Negative, NaN and infinite times are replaced by 0 and the read still succeeds; unlike a bad
  // action reference, they do not make the record fail.
  const struct {
    float stored;
    float read;
  } rows[] = {{-1.0f, 0.0f}, {nan, 0.0f}, {inf, 0.0f}, {2.5f, 2.5f}};
  const std::int32_t ref = world.add(&action);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    Bytes bytes;
    appendBinding(&bytes, {.delay = row.stored, .minimumInterval = row.stored, .action = ref});
    TestReader reader(bytes, 3, 0, 50);
    ActionBinding binding;
    ASSERT_EQ(binding.readRecord(reader.get(), world, nullptr), kOk);
    EXPECT_EQ(binding.delay(), row.read);
    EXPECT_EQ(binding.minimumInterval(), row.read);
  }
}

TEST(ActionBindingRecordTest, WriteThenReadGivesTheSameBytes) {
  TestWorld world;
  RecordingAction action;
  // The action has to be in the world before writing, because the record stores its reference and
  // not the object.
  world.add(&action);
  ObjectEvent event;
  ActionBinding* binding = event.AddBinding(&action);
  (void)binding->SetInt(kPropertyBindingActionCode, 0, 3);
  (void)binding->SetInt(kPropertyBindingEndBehaviour, 0, 5);
  (void)binding->SetInt(kPropertyBindingModifierFilter, 0, 6);
  (void)binding->SetInt(kPropertyBindingRepeatLimit, 0, 12);
  (void)binding->SetFloat(kPropertyBindingDelay, 0, 1.5f);
  (void)binding->SetFloat(kPropertyBindingMinimumInterval, 0, 0.75f);
  // The same version is used for both writers and the reader. In an old stream, reading could
  // change the end behaviour, and the bytes would then differ.
  auto writer = makeWriter(3, 0, 50);
  ASSERT_EQ(binding->writeRecord(*writer, world), kOk);
  const Bytes written = writer->bytes();
  ASSERT_EQ(written.size(), 24u);

  TestReader reader(written, 3, 0, 50);
  ActionBinding copy;
  ASSERT_EQ(copy.readRecord(reader.get(), world, &event), kOk);
  auto again = makeWriter(3, 0, 50);
  ASSERT_EQ(copy.writeRecord(*again, world), kOk);
  // Comparing the bytes covers the fields that have no check of their own below, such as the
  // repeat limit and the interval.
  EXPECT_EQ(again->bytes(), written);
  EXPECT_EQ(copy.actionCode(), 3);
  EXPECT_FLOAT_EQ(copy.delay(), 1.5f);
  // The copy was bound by readRecord and not created by the event. Detach takes it out of the
  // action's list and clears its owner before these objects are destroyed.
  copy.Detach();
}

}  // namespace
}  // namespace kestrane::test
