/*
 * Feeds button, key, hover and clock input to the trigger manager and checks which triggers hear
 * it, in what order, and what the manager still holds afterwards. Most triggers run an action that
 * appends its name to one shared log, with "+" for a start and "-" for the reverse, so a whole
 * dispatch can be compared as a list of strings. A test first sets what a pick will find or what
 * time the clock shows, and only then calls the manager, which reads both during the call. Presses
 * are remembered per button until released, and timed links until they fall due. The manager keeps
 * plain pointers, so a trigger that lives in a test or fixture is unregistered before it is
 * destroyed.
 */
#include "world/TriggerManager.h"

#include "tests/world/InputTestWorld.h"
#include "tests/world/WorldSpies.h"
#include "tests/world/WorldTestObjects.h"
#include "animation/NotifyTrigger.h"
#include "animation/PolledTrigger.h"
#include "animation/PageLinkAction.h"
#include "animation/SelectionTrigger.h"
#include "animation/TimeListTrigger.h"
#include "world/RootClockNode.h"
#include "scene/SelectableGroup.h"
#include "scene/Transform.h"
#include "world/EngineClock.h"
#include "world/RootClockNode.h"
#include "world/SelectionSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// These are button numbers for OnButton, but kLeft is also passed below as the event number of
// bindings, as in GetBinding(0, kLeft).
constexpr int kLeft = 0;
constexpr int kRight = 2;

// A selection trigger whose hooks log and, when asked, start a band drag.
class TestSelectionTrigger : public SelectionTrigger {
 public:
  // The log is borrowed, not owned, so it has to outlive the trigger.
  explicit TestSelectionTrigger(InputLog* log) : mLog(log) {}

  bool OnMouseDown(int button, ObjectBase* picked) override {
    mLog->push_back(picked != nullptr ? "select.down(hit)" : "select.down(none)");
    // The drag starts at a fixed point, whatever the cursor position, so the band a test expects
    // depends only on where it moves the cursor.
    if (startsDrag) {
      mDragStarted = mBandShown = mDragging = 1;
      mDragStartX = 10;
      mDragStartY = 20;
    }
    (void)button;
    return acts;
  }
  bool OnMouseUp(int, const PointerArray& hits) override {
    mLog->push_back("select.up(" + std::to_string(hits.count()) + ")");
    // Read before the flags are cleared on the next line. Asked for afterwards, the answer would
    // be false even when a drag had just ended.
    const bool wasDragging = mDragging != 0;
    mDragStarted = mBandShown = mDragging = 0;
    return wasDragging;
  }

  // What OnMouseDown returns. With true the press counts as taken and goes no further, so the
  // background trigger does not hear it.
  bool acts = true;
  bool startsDrag = false;

 private:
  InputLog* mLog;
};

class TriggerManagerTest : public testing::Test {
 protected:
  TriggerManagerTest() {
    world.camera.SetOwner(&world.universe);
    // With child inside parent, a pick that finds child can also reach a trigger attached to
    // parent, which several tests rely on.
    child.holdIn(parent);
  }

  bool press(int button = kLeft) { return world.triggers->OnButton(button, true); }
  bool release(int button = kLeft) { return world.triggers->OnButton(button, false); }

  InputWorld world;
  InputItem parent;
  InputItem child;
};

// --- dispatch order ----------------------------------------------------------------------

struct PressRow {
  const char* name;
  bool hitChild;       // the pick finds the child (else nothing)
  bool childTrigger;   // the child has a trigger of its own
  bool lateTrigger;    // the camera has a trigger without the before-picking flag
  // Each entry must end in "+", because the test turns it into the expected release by replacing
  // its last character.
  std::vector<std::string> expected;
};

class PressOrderTest : public TriggerManagerTest, public testing::WithParamInterface<PressRow> {};

TEST_P(PressOrderTest, PressReachesTriggersInOrderAndStopsAtTheFirstTaker) {
  const PressRow& row = GetParam();
  world.touch("press", TouchTrigger::kAttachViewWide);
  // The last two arguments are the cursor number and the before-picking flag. The flag is what
  // separates this trigger from "late", which is attached to the same camera.
  world.touch("early", TouchTrigger::kAttachObject, &world.camera, 7, true);
  if (row.lateTrigger) world.touch("late", TouchTrigger::kAttachObject, &world.camera);
  if (row.childTrigger) world.touch("child", TouchTrigger::kAttachObject, &child);
  world.touch("parent", TouchTrigger::kAttachObject, &parent);
  world.touch("background", TouchTrigger::kAttachBackground);
  world.access.nearest = row.hitChild ? &child : nullptr;

  EXPECT_TRUE(press());
  EXPECT_EQ(world.log, row.expected);
  EXPECT_EQ(world.access.lastPickSize, 4004) << "a 4 x 4 pixel pick";
  // The release goes to exactly the triggers that took the press.
  const int taken = world.triggers->capturedTriggers(kLeft).count();
  // The press triggers that did not stop the dispatch are captured as well. For press+, early+,
  // child+ the count is 3, not 1.
  EXPECT_EQ(taken, static_cast<int>(row.expected.size()));
  world.log.clear();
  // The pick now finds nothing, so the releases that follow can only come from the captured list
  // and not from a new search.
  world.access.nearest = nullptr;
  EXPECT_TRUE(release());
  std::vector<std::string> released;
  // Turns "child+" into "child-". The order is kept, so releases are expected in the order of the
  // presses.
  for (const std::string& entry : row.expected) released.push_back(entry.substr(0, entry.size() - 1) + "-");
  EXPECT_EQ(world.log, released);
  EXPECT_EQ(world.triggers->capturedTriggers(kLeft).count(), 0);
}

// In ObjectTriggerTakesIt "press" and "early" run without ending the dispatch, and then "child"
// takes it, so "parent", "late" and "background" stay silent. Without a hit the object triggers
// are out of reach, and the press falls to "late" or, if there is none, to "background".
INSTANTIATE_TEST_SUITE_P(
    Table, PressOrderTest,
    testing::Values(PressRow{"ObjectTriggerTakesIt", true, true, true, {"press+", "early+", "child+"}},
                    PressRow{"ParentTakesWhatTheChildHasNot", true, false, true, {"press+", "early+", "parent+"}},
                    PressRow{"LateCameraTriggerWithoutHit", false, true, true, {"press+", "early+", "late+"}},
                    PressRow{"BackgroundLast", false, true, false, {"press+", "early+", "background+"}}),
    [](const testing::TestParamInfo<PressRow>& info) { return info.param.name; });

TEST_F(TriggerManagerTest, CapturedTriggerHearsTheReleaseAfterTheCursorLeftTheObject) {
  world.touch("child", TouchTrigger::kAttachObject, &child);
  world.touch("background", TouchTrigger::kAttachBackground);
  world.access.nearest = &child;
  // Uses the right button to show that capture is not limited to the left one. Since "child" holds
  // the press, the release skips the background although the cursor is over nothing.
  EXPECT_TRUE(press(kRight));
  world.access.nearest = nullptr;
  EXPECT_TRUE(release(kRight));
  EXPECT_EQ(world.log, (std::vector<std::string>{"child+", "child-"}));
}

TEST_F(TriggerManagerTest, UncapturedReleaseGoesThroughPickThenBackground) {
  world.touch("child", TouchTrigger::kAttachObject, &child);
  world.touch("background", TouchTrigger::kAttachBackground);
  // A release without a press: the object's trigger did not take a press,
  // so only the background hears it.
  world.access.nearest = &child;
  EXPECT_TRUE(release());
  EXPECT_EQ(world.log, (std::vector<std::string>{"background-"}));
}

TEST_F(TriggerManagerTest, InactiveTriggersAndInteractionOffAreNotOffered) {
  // This local hides the fixture's press(), which is why the calls below are written
  // this->press().
  TouchTrigger* press = world.touch("press", TouchTrigger::kAttachViewWide);
  press->setEnabled(false);
  world.touch("background", TouchTrigger::kAttachBackground);
  EXPECT_TRUE(this->press());
  EXPECT_EQ(world.log, (std::vector<std::string>{"background+"}));
  // Gives back the press the background trigger holds, so the part about switched-off interaction
  // starts with nothing captured.
  release();
  world.log.clear();

  world.triggers->DisableUserInteractions();
  EXPECT_FALSE(world.triggers->IsInteractionOn());
  EXPECT_FALSE(this->press());
  EXPECT_FALSE(world.triggers->OnKey('A', true));
  EXPECT_TRUE(world.log.empty());
  world.triggers->EnableUserInteractions();
  EXPECT_TRUE(this->press());
}

TEST_F(TriggerManagerTest, DisablingInteractionReleasesWhatIsHeld) {
  world.touch("press", TouchTrigger::kAttachViewWide);
  world.key("keys", KeyTrigger::kGroupLetters, 26);
  press();
  world.triggers->OnKey('B', true);
  // Clears the two start entries, so what remains to compare is only what DisableUserInteractions
  // itself sends out.
  world.log.clear();
  world.triggers->DisableUserInteractions();
  // Held buttons are released before held keys. Both lists are empty afterwards, so no trigger
  // stays pressed while input is off.
  EXPECT_EQ(world.log, (std::vector<std::string>{"press-", "keys-"}));
  EXPECT_EQ(world.triggers->capturedTriggers(kLeft).count(), 0);
  EXPECT_EQ(world.triggers->pressedKeyCount(), 0);
}

// --- registration ------------------------------------------------------------------------

TEST_F(TriggerManagerTest, UnattachedTouchTriggersTakeTheSlotOfTheirMode) {
  TouchTrigger* first = world.touch("a", TouchTrigger::kAttachBackground);
  TouchTrigger* second = world.touch("b", TouchTrigger::kAttachBackground);
  // Attached to an object, so it must not take the background slot in spite of its mode. It is
  // registered after "b" and would otherwise have replaced it.
  TouchTrigger* attached = world.touch("c", TouchTrigger::kAttachBackground, &child);
  TouchTrigger* press = world.touch("d", TouchTrigger::kAttachViewWide);
  EXPECT_EQ(world.triggers->backgroundTrigger(), second) << "the last one wins";
  EXPECT_EQ(world.triggers->pressTrigger(), press);
  EXPECT_EQ(world.triggers->touchTriggerCount(), 4);
  world.triggers->UnregisterTrigger(second);
  // The slot becomes empty and does not fall back to "a", although that one is still registered.
  // The time-list slot differs: it passes to the next trigger.
  EXPECT_EQ(world.triggers->backgroundTrigger(), nullptr);
  EXPECT_EQ(world.triggers->touchTriggerCount(), 3);
  (void)first;
  (void)attached;
}

TEST_F(TriggerManagerTest, ANewWindowOpensOnlyFromInsideThePressThatFiredIt) {
  PageLinkAction link;
  link.SetOwner(&world.universe);
  link.setText("https://other.example/x");
  link.setNewWindow(true);
  world.group.AddAction(&link);
  TouchTrigger* trigger = world.touch("press", TouchTrigger::kAttachViewWide);
  // Added beside the logging action the trigger already has, on the event that a press fires, so
  // the press starts the link from inside the manager.
  ASSERT_NE(trigger->AddBinding(&link, kLeft), nullptr);
  // Started directly, with no press around it, so the new window must not open.
  link.Start(0.0f);
  EXPECT_TRUE(world.page->opens.empty()) << "no gesture";
  EXPECT_TRUE(press());
  EXPECT_EQ(world.page->opens, std::vector<std::string>{"https://other.example/x _blank"});
  // The gesture lasts only as long as the OnButton call. Already here, with the button still held,
  // it is over.
  EXPECT_FALSE(world.universe.IsInUserGesture());
  release();
  world.page->opens.clear();
  link.Start(0.0f);
  EXPECT_TRUE(world.page->opens.empty()) << "the press is over";
  // The same window in place needs no gesture.
  link.setNewWindow(false);
  link.Start(0.0f);
  EXPECT_EQ(world.page->opens, std::vector<std::string>{"https://other.example/x _self"});
  // The link is a local while the trigger and the group belong to the world, so both must let go
  // of it before it is destroyed.
  EXPECT_TRUE(trigger->RemoveBinding(&link, kLeft));
  world.group.RemoveAction(&link);
}

TEST_F(TriggerManagerTest, UnregisteringACapturedTriggerTellsItOfTheRelease) {
  TouchTrigger* trigger = world.touch("press", TouchTrigger::kAttachViewWide);
  press();
  world.triggers->UnregisterTrigger(trigger);
  // The trigger gets its release during UnregisterTrigger. It leaves the captured list at that
  // moment, so the real release later finds nobody to tell.
  EXPECT_EQ(world.log, (std::vector<std::string>{"press+", "press-"}));
  EXPECT_EQ(world.triggers->capturedTriggers(kLeft).count(), 0);
  world.log.clear();
  release();
  EXPECT_TRUE(world.log.empty());
  world.triggers->RegisterTrigger(trigger);  // unregistered again by the world
}

TEST_F(TriggerManagerTest, PollingReleasesTriggersThatBecameInactive) {
  TouchTrigger* trigger = world.touch("press", TouchTrigger::kAttachViewWide);
  press();
  world.log.clear();
  // The first poll must leave the capture alone, because the trigger is still enabled. Only the
  // poll after setEnabled(false) sends the release and drops the trigger from the list.
  world.triggers->PollTriggers();
  EXPECT_TRUE(world.log.empty()) << "still active";
  trigger->setEnabled(false);
  world.triggers->PollTriggers();
  EXPECT_EQ(world.log, (std::vector<std::string>{"press-"}));
  EXPECT_EQ(world.triggers->capturedTriggers(kLeft).count(), 0);
}

// --- keys --------------------------------------------------------------------------------

TEST_F(TriggerManagerTest, KeyDownIsRecordedAndItsReleaseGoesToThatTrigger) {
  KeyTrigger* letters = world.key("letters", KeyTrigger::kGroupLetters, 26);
  world.key("digits", KeyTrigger::kGroupDigits, 10);
  EXPECT_TRUE(world.triggers->OnKey('C', true));
  // A key that no trigger takes is not recorded either, so the count below is 1 after two key
  // presses and no release is owed for '#'.
  EXPECT_FALSE(world.triggers->OnKey('#', true)) << "no group has the key";
  EXPECT_EQ(world.triggers->pressedKeyCount(), 1);
  EXPECT_TRUE(world.triggers->OnKey('C', false));
  EXPECT_EQ(world.log, (std::vector<std::string>{"letters+", "letters-"}));
  EXPECT_EQ(world.triggers->pressedKeyCount(), 0);

  // A trigger that went inactive is not told of the release, only dropped.
  world.log.clear();
  world.triggers->OnKey('D', true);
  letters->setEnabled(false);
  EXPECT_FALSE(world.triggers->OnKey('D', false));
  EXPECT_EQ(world.log, (std::vector<std::string>{"letters+"}));
  // The record has to go even though nobody was told, or the key would count as held from then on.
  // A captured button trigger is treated differently: polling does send it the release.
  EXPECT_EQ(world.triggers->pressedKeyCount(), 0);
}

// --- hover and cursor --------------------------------------------------------------------

TEST_F(TriggerManagerTest, DefaultCursorPrefersSelectionThenCameraThenBackground) {
  // With no trigger registered the answer is 7, the same number the camera trigger "arrow" carries
  // below. A camera trigger showing 7 is passed over, so it cannot hide a later one with its own
  // cursor.
  EXPECT_EQ(world.triggers->GetDefaultCursor(), 7);
  TouchTrigger* background = world.touch("bg", TouchTrigger::kAttachBackground, nullptr, 12);
  EXPECT_EQ(world.triggers->GetDefaultCursor(), 12);
  world.touch("arrow", TouchTrigger::kAttachObject, &world.camera, 7);
  TouchTrigger* cameraTrigger = world.touch("cam", TouchTrigger::kAttachObject, &world.camera, 5);
  EXPECT_EQ(world.triggers->GetDefaultCursor(), 5) << "the first camera trigger that is not 7";
  // Disabling the triggers one at a time walks down the order of preference: 5 from the camera,
  // then 12 from the background, then 7.
  cameraTrigger->setEnabled(false);
  EXPECT_EQ(world.triggers->GetDefaultCursor(), 12);
  background->setEnabled(false);
  EXPECT_EQ(world.triggers->GetDefaultCursor(), 7);
}

TEST_F(TriggerManagerTest, HoverFiresPointerOverAndShowsTheTriggersCursor) {
  world.touch("child", TouchTrigger::kAttachObject, &child, 3);
  world.touch("parent", TouchTrigger::kAttachObject, &parent, 9);
  EXPECT_TRUE(world.triggers->OnPointerOver(&child, true));
  // Only the object's own trigger hears the pointer. The parent's stays silent, and the cursor is
  // 3 and not its 9.
  EXPECT_EQ(world.log, (std::vector<std::string>{"child+"}));
  EXPECT_EQ(world.cursor->cursorId(), 3);
  EXPECT_EQ(world.triggers->hoveredTriggers().count(), 1);
  EXPECT_TRUE(world.triggers->OnPointerOver(&child, false));
  EXPECT_EQ(world.log, (std::vector<std::string>{"child+", "child-"}));
  EXPECT_EQ(world.cursor->cursorId(), 7);
  // The trigger that set the cursor has to be forgotten together with the hover, so that no
  // pointer to it stays behind.
  EXPECT_EQ(world.triggers->cursorOwner(), nullptr);
  EXPECT_EQ(world.triggers->hoveredTriggers().count(), 0);
}

TEST_F(TriggerManagerTest, WindowEnterAndLeaveSetTheCursor) {
  world.touch("bg", TouchTrigger::kAttachBackground, nullptr, 4);
  world.triggers->OnPointerEnteredWindow();
  EXPECT_EQ(world.cursor->cursorId(), 4);
  // Leaving the window goes back to 7 and not to the background trigger's 4, even though that
  // trigger is still enabled.
  world.triggers->OnPointerLeftWindow();
  EXPECT_EQ(world.cursor->cursorId(), 7);
}

// --- selection trigger -------------------------------------------------------------------

class SelectionDispatchTest : public TriggerManagerTest {
 protected:
  // The base fixture is complete before this runs, so world can already supply the clock and the
  // log. The cast presumes that the universe's clock really is an EngineClock.
  SelectionDispatchTest() : engine(static_cast<EngineClock*>(world.universe.engineClock())) {
    selection.SetOwner(&world.universe);
    selection.setEnabled(true);
    world.triggers->RegisterTrigger(&selection);
  }
  // Runs before the selection member is destroyed, so the manager never holds a pointer to a dead
  // trigger.
  ~SelectionDispatchTest() override { world.triggers->UnregisterTrigger(&selection); }

  EngineClock* engine;
  TestSelectionTrigger selection{&world.log};
};

TEST_F(SelectionDispatchTest, SelectionTriggerComesAfterTheObjectChainAndBeforeTheBackground) {
  world.touch("background", TouchTrigger::kAttachBackground);
  world.access.nearest = &child;
  engine->RequestRedraw();
  // The pick finds child, but neither child nor parent has a trigger here, so the press passes
  // through the chain to the selection trigger. That one returns true, and the background is not
  // asked.
  EXPECT_TRUE(press());
  EXPECT_EQ(world.log, (std::vector<std::string>{"select.down(hit)"}));
  world.log.clear();
  release();
  // Without a drag the release goes to the pick and the background.
  EXPECT_EQ(world.log, (std::vector<std::string>{"background-"}));
}

TEST_F(SelectionDispatchTest, BandDragPicksTheBandAndEndsOnLeftRelease) {
  selection.startsDrag = true;
  // From the fixed drag start (10, 20) to (30, 21) the centre is (40 / 2, 41 / 2), or (20, 20) in
  // integers. The width is 30 - 10 = 20, and the height would be 1.
  world.cursor->SetPosition(30, 21, nullptr);
  world.access.band = {&child, &parent};
  EXPECT_TRUE(press());
  EXPECT_TRUE(selection.isDragging());
  // While dragging nothing is picked.
  world.log.clear();
  // Taken after the press, which did pick, so that the comparison covers only the release.
  const int picks = world.access.picks;
  EXPECT_TRUE(release());
  EXPECT_EQ(world.access.picks, picks);
  EXPECT_EQ(world.log, (std::vector<std::string>{"select.up(2)"}));
  // Centre between the drag start (10, 20) and the cursor; the height is
  // raised to 4 pixels.
  EXPECT_EQ(world.access.lastBand, (std::vector<int>{20, 20, 20, 4}));
}

TEST_F(SelectionDispatchTest, OnlyLeftReleaseEndsTheDrag) {
  selection.startsDrag = true;
  press();
  world.log.clear();
  // The right release must neither end the drag nor reach the trigger: the log stays empty,
  // without even a "select.up" entry.
  release(kRight);
  EXPECT_TRUE(selection.isDragging());
  EXPECT_TRUE(world.log.empty());
}

// --- polled triggers ---------------------------------------------------------------------

TEST_F(TriggerManagerTest, EveryTimeListIsPolledAndTheFirstStaysTheSlot) {
  TimeListTrigger first;
  TimeListTrigger second;
  for (TimeListTrigger* trigger : {&first, &second}) {
    trigger->SetOwner(&world.universe);
    LogAction* action = world.bind(*trigger, trigger == &first ? "first" : "second", 0);
    // Returns 0, the index of the first time in the list. The action is then bound to that same
    // number, which is how this time finds its action.
    ASSERT_EQ(trigger->AddTriggerTime(1.0f, false), 0);
    ASSERT_NE(trigger->AddBinding(action, 0), nullptr);
    world.triggers->RegisterTrigger(trigger);
  }
  EXPECT_EQ(world.triggers->timeListTrigger(), &first);
  EXPECT_EQ(world.triggers->timeListTriggerCount(), 2);
  RootClockNode& clock = *world.universe.GetRootClock();
  clock.setRunning(true);
  // The two polls lie on either side of the trigger time: 1.0 falls between 0.0 and 1.5, so each
  // trigger fires exactly once.
  clock.SetTime(0.0f);
  world.triggers->PollTriggers();
  clock.SetTime(1.5f);
  world.triggers->PollTriggers();
  EXPECT_EQ(world.log, (std::vector<std::string>{"first+", "second+"}));
  // The slot passes on when its trigger leaves; a disabled one is not polled.
  world.triggers->UnregisterTrigger(&first);
  EXPECT_EQ(world.triggers->timeListTrigger(), &second);
  second.setEnabled(false);
  world.log.clear();
  // Setting the clock back to 0.5 puts 1.0 between two polls once more. An enabled trigger would
  // have its time passed again, so the empty log is due to setEnabled(false).
  clock.SetTime(0.5f);
  world.triggers->PollTriggers();
  clock.SetTime(1.5f);
  world.triggers->PollTriggers();
  EXPECT_TRUE(world.log.empty());
  world.triggers->UnregisterTrigger(&second);
  EXPECT_EQ(world.triggers->timeListTrigger(), nullptr);
}

// --- timed links -------------------------------------------------------------------------

class TimedLinkTest : public TriggerManagerTest {
 protected:
  RootClockNode& clock() { return *world.universe.GetRootClock(); }
};

TEST_F(TimedLinkTest, DelayedBindingFiresOnTheFirstFrameAtOrAfterItsTimeWithItsLateness) {
  TouchTrigger* trigger = world.touch("late", TouchTrigger::kAttachViewWide);
  ActionBinding* binding = trigger->GetBinding(0, kLeft);
  ASSERT_NE(binding, nullptr);
  ASSERT_EQ(binding->SetFloat(kPropertyBindingDelay, 0, 0.5f), kOk);
  // Pressed at 2.0 with a delay of 0.5, the link is due at 2.5. The frame at 2.4 is too early, and
  // the frame at 2.6 fires it about 0.1 late.
  clock().SetTime(2.0f);
  EXPECT_TRUE(press()) << "scheduling counts as running";
  EXPECT_TRUE(world.log.empty());
  EXPECT_TRUE(world.triggers->hasTimedLinks());
  clock().SetTime(2.4f);
  world.triggers->FireDueTimedLinks();
  EXPECT_TRUE(world.log.empty());
  clock().SetTime(2.6f);
  world.triggers->FireDueTimedLinks();
  EXPECT_EQ(world.log, (std::vector<std::string>{"late+"}));
  EXPECT_NEAR(world.lastAction->lastOvershoot, 0.1f, 1e-5f);
  EXPECT_FALSE(world.triggers->hasTimedLinks());
  EXPECT_EQ(world.triggers->timedLinkCount(), 0);
}

TEST_F(TimedLinkTest, LatenessIsPassedToTheAction) {
  auto action = std::make_unique<LogAction>("a", &world.log);
  action->SetOwner(&world.universe);
  TouchTrigger* trigger = world.touch("t", TouchTrigger::kAttachViewWide);
  world.group.AddAction(action.get());
  ActionBinding* binding = trigger->AddBinding(action.get(), 1);
  ASSERT_NE(binding, nullptr);
  clock().SetTime(3.25f);
  // Queues the link directly, without a press. It is due at 3.0 while the clock shows 3.25, so the
  // action is told 0.25.
  world.triggers->AddTimedLink(binding, 3.0f, true);
  world.triggers->FireDueTimedLinks();
  EXPECT_EQ(world.log, (std::vector<std::string>{"a+"}));
  EXPECT_NEAR(action->lastOvershoot, 0.25f, 1e-6f);
  // A link for value 0 runs the binding backward.
  world.triggers->AddTimedLink(binding, 3.0f, false);
  world.triggers->FireDueTimedLinks();
  EXPECT_EQ(world.log, (std::vector<std::string>{"a+", "a-"}));
}

// An action that schedules its own binding again, due at once.
class RetriggeringAction : public LogAction {
 public:
  RetriggeringAction(InputLog* log, TriggerManager* triggers) : LogAction("again", log), mTriggers(triggers) {}
  void Start(float overshoot) override {
    LogAction::Start(overshoot);
    // Called while the manager is still firing links, so its list changes during the pass over it.
    mTriggers->AddTimedLink(binding, time, true);
  }
  // Set after construction, because the binding can only be made once the action exists.
  ActionBinding* binding = nullptr;
  float time = 0.0f;

 private:
  TriggerManager* mTriggers;
};

TEST_F(TimedLinkTest, LinksScheduledWhileFiringWaitForTheNextFrame) {
  RetriggeringAction action(&world.log, world.triggers);
  action.SetOwner(&world.universe);
  TouchTrigger* trigger = world.touch("t", TouchTrigger::kAttachViewWide);
  world.group.AddAction(&action);
  action.binding = trigger->AddBinding(&action, 1);
  ASSERT_NE(action.binding, nullptr);
  clock().SetTime(1.0f);
  action.time = 1.0f;
  world.triggers->AddTimedLink(action.binding, 1.0f, true);
  // The action queues itself for 1.0 while the clock stays at 1.0, so the new link is due at once.
  // If it were fired in the same pass, the pass would never end. Instead one link fires per call
  // and one is left waiting.
  for (int frame = 1; frame <= 3; ++frame) {
    world.triggers->FireDueTimedLinks();
    EXPECT_EQ(static_cast<int>(world.log.size()), frame) << "one firing per frame";
    EXPECT_EQ(world.triggers->timedLinkCount(), 1);
  }
  // Drops the link still waiting. It leads to a local action, which must not be started after this
  // test.
  world.triggers->Stop();
  EXPECT_EQ(world.triggers->timedLinkCount(), 0);
  world.group.RemoveAction(&action);
}

TEST_F(TimedLinkTest, LinksOfAnUnregisteredTriggerAndOfAGoneBindingAreDropped) {
  TouchTrigger* trigger = world.touch("t", TouchTrigger::kAttachViewWide);
  ActionBinding* binding = trigger->GetBinding(0, kLeft);
  // Both are due at 9.0, which the clock does not reach, so only UnregisterTrigger can remove
  // them.
  world.triggers->AddTimedLink(binding, 9.0f, true);
  world.triggers->AddTimedLink(binding, 9.0f, false);
  world.triggers->AddTimedLink(nullptr, 9.0f, true);
  // The link with a null binding is refused when it is added: three calls leave two links.
  EXPECT_EQ(world.triggers->timedLinkCount(), 2);
  world.triggers->UnregisterTrigger(trigger);
  EXPECT_EQ(world.triggers->timedLinkCount(), 0);
  world.triggers->RegisterTrigger(trigger);

  // A binding deleted meanwhile leaves a link that fires nothing.
  world.triggers->AddTimedLink(binding, 0.0f, true);
  // The link stays queued after its binding is gone. Firing must notice that and discard the link
  // without using the old pointer.
  trigger->ClearBindings(kLeft);
  clock().SetTime(1.0f);
  world.triggers->FireDueTimedLinks();
  EXPECT_TRUE(world.log.empty());
  EXPECT_EQ(world.triggers->timedLinkCount(), 0);
}

TEST_F(TimedLinkTest, NothingFiresWhileStopped) {
  TouchTrigger* trigger = world.touch("t", TouchTrigger::kAttachViewWide);
  // Due at 0.0, so the link has no time left to wait, and the silence that follows comes from
  // Stop.
  world.triggers->AddTimedLink(trigger->GetBinding(0, kLeft), 0.0f, true);
  world.triggers->Stop();
  world.triggers->FireDueTimedLinks();
  EXPECT_TRUE(world.log.empty());
}

// A trigger of the polled family (or the time-list trigger) that logs its
// per-frame check.
class PolledTrigger : public TriggerBase {
 public:
  PolledTrigger(std::string name, InputLog* log, ClassCode code) : mName(std::move(name)), mLog(log), mCode(code) {}
  bool IsKindOf(ClassCode code) const override {
    // Answers to 200 whatever code it was given, as well as to that code, so one class can stand
    // in for several kinds of trigger.
    return code == mCode || code == 200 || TriggerBase::IsKindOf(code);
  }
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  void Update() override { mLog->push_back(mName + ".Update"); }

 private:
  std::string mName;
  InputLog* mLog;
  ClassCode mCode;
};

TEST_F(TriggerManagerTest, PollingRunsTheTimeListTriggerThenThePolledOnes) {
  // The code alone decides where a trigger is filed: 205 and 206 are counted as polled, while 203
  // takes the time-list slot.
  PolledTrigger first("first", &world.log, 205);
  PolledTrigger second("second", &world.log, 206);
  PolledTrigger timeList("timeList", &world.log, 203);
  for (TriggerBase* trigger : {static_cast<TriggerBase*>(&first), static_cast<TriggerBase*>(&timeList),
                               static_cast<TriggerBase*>(&second)}) {
    world.triggers->RegisterTrigger(trigger);
  }
  EXPECT_EQ(world.triggers->polledTriggerCount(), 2);
  EXPECT_EQ(world.triggers->timeListTrigger(), &timeList);
  second.setEnabled(false);
  world.triggers->PollTriggers();
  // "timeList" is registered after "first" yet updated before it, so the order follows the kind
  // and not the registration. "second" is missing because it is disabled.
  EXPECT_EQ(world.log, (std::vector<std::string>{"timeList.Update", "first.Update"}));
  world.log.clear();
  world.triggers->Stop();
  world.triggers->PollTriggers();
  EXPECT_TRUE(world.log.empty()) << "only while running";
  for (TriggerBase* trigger : {static_cast<TriggerBase*>(&first), static_cast<TriggerBase*>(&timeList),
                               static_cast<TriggerBase*>(&second)}) {
    world.triggers->UnregisterTrigger(trigger);
  }
  EXPECT_EQ(world.triggers->polledTriggerCount(), 0);
  EXPECT_EQ(world.triggers->timeListTrigger(), nullptr);
}

// --- notify trigger and manipulators -----------------------------------------------------

TEST_F(TriggerManagerTest, NotifyOutputFiresTheNumberedEventOfAnActiveTrigger) {
  NotifyTrigger notify;
  notify.SetOwner(&world.universe);
  world.bind(notify, "notify", 2);
  world.triggers->RegisterTrigger(&notify);
  world.triggers->FireNotifyOutput(1);
  // Output 1 runs the action and output 5 runs nothing, so the log holds a single entry. A number
  // without a binding is ignored.
  world.triggers->FireNotifyOutput(5);
  EXPECT_EQ(world.log, (std::vector<std::string>{"notify+"}));
  notify.setEnabled(false);
  world.triggers->FireNotifyOutput(0);
  EXPECT_EQ(world.log.size(), 1u);
  world.triggers->UnregisterTrigger(&notify);
  EXPECT_EQ(world.triggers->notifyTrigger(), nullptr);
}

TEST_F(TriggerManagerTest, ManipulatedObjectsAreThoseWhoseDrivenTransformChanged) {
  Transform transform;
  InputItem item;
  item.SetTransform(&transform);
  // Builds the chain the manager has to follow: manipulator drives transformNode, which drives the
  // transform that item uses. Item itself appears in no node and is found only through its
  // transform.
  GraphNode transformNode("node", nullptr, 120);
  transformNode.addOutput(&transform, kWholeObject);
  GraphNode manipulator("manipulator", nullptr, 96);
  manipulator.addOutput(&transformNode, kWholeObject);
  world.triggers->RegisterNode(&manipulator);
  EXPECT_EQ(world.triggers->manipulatorRecordCount(), 1);
  // Registering alone marks nothing. Only a change to the transform made after that, here the new
  // position, makes the item count as manipulated.
  EXPECT_FALSE(world.triggers->IsManipulated(&item));
  EXPECT_FALSE(world.triggers->AnyManipulated());
  transform.SetPosition(Vector3{1.0f, 0.0f, 0.0f});
  EXPECT_TRUE(world.triggers->IsManipulated(&item));
  EXPECT_TRUE(world.universe.IsManipulated(&item));
  EXPECT_TRUE(world.triggers->AnyManipulated());
  world.triggers->UnregisterNode(&manipulator);
  EXPECT_EQ(world.triggers->manipulatorRecordCount(), 0);
  // The item lets go of the transform while both locals still exist.
  item.SetTransform(nullptr);
}

}  // namespace
}  // namespace kestrane::test
