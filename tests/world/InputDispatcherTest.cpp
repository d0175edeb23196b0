/*
 * Sends window messages to the input dispatcher of a small test world and checks what comes out:
 * trigger log entries, mouse capture, cursor state and the number of picks. Button messages lead
 * to touch triggers and key messages to key triggers, while moves store position, buttons and
 * modifiers in shared state that the hover refresh and the cursor cycle read later. Order
 * therefore matters in many tests, since a move has to be sent before the refresh or poll that
 * should see it. Further tests cover queued update notices and the cursor object on its own.
 */
#include "world/InputDispatcher.h"

#include "tests/world/InputTestWorld.h"
#include "world/CursorObject.h"
#include "world/EngineClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// The lParam of a client point.
std::intptr_t point(int x, int y) {
  // x goes in the low 16 bits and y in the high 16. Narrowing to 16 bits first keeps the sign bits
  // of a negative x out of y: point(-3, 70) is 0x0046FFFD.
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                                    static_cast<std::uint16_t>(x));
}

// The wParam of a wheel message.
std::uintptr_t wheel(int delta, std::uintptr_t keys = 0) {
  // The signed delta fills the high half and the key flags the low half, so wheel(-120) is
  // 0xFF880000.
  return (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(delta)) << 16) | keys;
}

class InputDispatcherTest : public testing::Test {
 protected:
  // Sends to the view's own window, so the point needs no mapping. The result tells whether the
  // message was handled.
  bool send(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    return world.dispatcher->HandleMessage(world.window.handle, message, wParam, lParam);
  }

  InputWorld world;
  InputItem item;
};

// --- refusal -----------------------------------------------------------------------------

TEST(InputDispatcherRefusalTest, InputIsRefusedWithoutRealTimeDuringDownloadsAndWithoutInteraction) {
  struct Row {
    const char* name;
    bool noRealTime;
    bool downloading;
    bool interactionOff;
  };
  // Each row sets exactly one reason, so a refusal can't come from one of the others.
  const Row rows[] = {
      {"NotRealTime", true, false, false},
      {"DownloadPending", false, true, false},
      {"InteractionOff", false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InputWorld world(row.noRealTime);
    // Both triggers would accept the press and the key below, so a false result really comes from
    // the refusal.
    world.touch("press", TouchTrigger::kAttachViewWide);
    world.key("keys", KeyTrigger::kGroupLetters, 26);
    world.page->downloading = row.downloading;
    if (row.interactionOff) world.triggers->DisableUserInteractions();
    const std::uintptr_t window = world.window.handle;
    EXPECT_FALSE(world.dispatcher->HandleMessage(window, kMessageLeftButtonDown, kInputLeftButton, 0));
    EXPECT_FALSE(world.dispatcher->HandleMessage(window, kMessageKeyDown, 'A', 0));
    EXPECT_FALSE(world.dispatcher->HandleMessage(window, kMessageMouseMove, 0, point(5, 6)));
    EXPECT_TRUE(world.log.empty());
    // The move to (5, 6) was refused before its point was stored, so x keeps its starting value.
    EXPECT_EQ(world.cursor->x(), 0) << "nothing is recorded either";
    EXPECT_EQ(world.dispatcher->pressCount(), 0);
  }
}

// --- buttons and capture -----------------------------------------------------------------

TEST_F(InputDispatcherTest, CaptureIsHeldUntilBothButtonsAreUp) {
  world.touch("press", TouchTrigger::kAttachViewWide);
  EXPECT_TRUE(send(kMessageLeftButtonDown, kInputLeftButton, point(10, 10)));
  EXPECT_TRUE(send(kMessageRightButtonDown, kInputLeftButton | kInputRightButton, point(10, 10)));
  EXPECT_EQ(world.dispatcher->pressCount(), 2);
  EXPECT_EQ(world.page->focusRequests, 2) << "every press asks for the keyboard focus";
  // The wParam of an up message names the buttons still down, here the right one. The window
  // records true for each capture taken and false for a release, so no false may appear yet.
  EXPECT_TRUE(send(kMessageLeftButtonUp, kInputRightButton, point(10, 10)));
  EXPECT_EQ(world.window.captures, (std::vector<bool>{true, true})) << "the right button still holds it";
  EXPECT_TRUE(send(kMessageRightButtonUp, 0, point(10, 10)));
  EXPECT_EQ(world.window.captures, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(world.dispatcher->pressCount(), 0);
  EXPECT_EQ(world.log, (std::vector<std::string>{"press+", "press+", "press-", "press-"}));
}

TEST_F(InputDispatcherTest, UnhandledPressTakesNoCapture) {
  // No trigger is set up, so nobody takes the press. It must leave no pending release and no
  // capture behind.
  EXPECT_FALSE(send(kMessageLeftButtonDown, kInputLeftButton, point(1, 1)));
  EXPECT_TRUE(world.window.captures.empty());
  EXPECT_FALSE(world.dispatcher->isPending(InputDispatcher::kLeft));
  EXPECT_EQ(world.dispatcher->pressCount(), 0);
}

TEST_F(InputDispatcherTest, LostReleaseIsCaughtByTheCursorCycle) {
  world.touch("press", TouchTrigger::kAttachViewWide);
  send(kMessageLeftButtonDown, kInputLeftButton, point(3, 4));
  ASSERT_TRUE(world.dispatcher->isPending(InputDispatcher::kLeft));
  auto* engine = static_cast<EngineClock*>(world.universe.engineClock());
  engine->PollCursor(0.0f);  // a cycle while the button is still down
  EXPECT_EQ(world.log, (std::vector<std::string>{"press+"}));
  // The release happened outside the window: only a move without buttons
  // comes back.
  send(kMessageMouseMove, 0, point(5, 4));
  engine->PollCursor(0.01f);
  EXPECT_EQ(world.log, (std::vector<std::string>{"press+"})) << "before the 0.05 s cycle";
  // Elapsed times add up between cycles: 0.01 + 0.045 = 0.055 s passes the 0.05 s limit. The cycle
  // then finds the button up while a release is still pending, so it sends the release and gives
  // up the capture.
  engine->PollCursor(0.045f);
  EXPECT_EQ(world.log, (std::vector<std::string>{"press+", "press-"}));
  EXPECT_FALSE(world.dispatcher->isPending(InputDispatcher::kLeft));
  EXPECT_EQ(world.window.captures, (std::vector<bool>{true, false}));
}

TEST_F(InputDispatcherTest, DoubleClickIsAPressAndAPendingReleaseComesFirst) {
  world.touch("press", TouchTrigger::kAttachViewWide);
  EXPECT_TRUE(send(kMessageMiddleButtonDown, kInputMiddleButton, point(0, 0)));
  // The up message was lost; the double click releases first.
  EXPECT_TRUE(send(kMessageMiddleButtonDoubleClick, kInputMiddleButton, point(0, 0)));
  // The pending release is sent before the new press, so presses and releases stay paired and the
  // count ends at 1 instead of 2.
  EXPECT_EQ(world.log, (std::vector<std::string>{"press+", "press-", "press+"}));
  EXPECT_EQ(world.dispatcher->pressCount(), 1);
}

// --- points, buttons and modifiers -------------------------------------------------------

TEST_F(InputDispatcherTest, MovesStoreSignedPointsButtonsAndModifiers) {
  EXPECT_FALSE(send(kMessageMouseMove, kInputRightButton | kInputControlKey | kInputAltKey,
                    point(-3, 70)));
  // The low word 0xFFFD has to be read as a signed number; unsigned it would be 65533. Negative
  // points do occur, for instance when the mouse is dragged out of the window under capture.
  EXPECT_EQ(world.cursor->x(), -3);
  EXPECT_EQ(world.cursor->y(), 70);
  EXPECT_TRUE(world.cursor->rightDown());
  EXPECT_FALSE(world.cursor->leftDown());
  EXPECT_EQ(world.universe.GetModifierKeys()->Update(), ModifierKeys::kCtrl | ModifierKeys::kAlt);
  // With clamp on, the point stays inside the client rectangle.
  world.cursor->setClamp(true);
  send(kMessageMouseMove, 0, point(-3, 170));
  // -3 is raised to 0 and 170 is lowered to 100, the bottom edge of the test window.
  EXPECT_EQ(world.cursor->x(), 0);
  EXPECT_EQ(world.cursor->y(), 100);
  // A point of another window is mapped into the view's window.
  world.cursor->setClamp(false);
  world.window.mapOffset = 5;
  // The handle differs from the view's window, so the point passes through the mapping: (1, 2)
  // plus the offset 5 is (6, 7).
  world.dispatcher->HandleMessage(world.window.handle + 1, kMessageMouseMove, 0, point(1, 2));
  EXPECT_EQ(world.cursor->x(), 6);
  EXPECT_EQ(world.cursor->y(), 7);
}

TEST_F(InputDispatcherTest, ModifierKeyMessagesFeedTheModifierWord) {
  send(kMessageKeyDown, kVirtualKeyShift, 0);
  EXPECT_EQ(world.universe.GetModifierKeys()->Update(), ModifierKeys::kShift);
  send(kMessageKeyDown, kVirtualKeyControl, 0);
  // Releasing Shift clears only its own bit; Control, pressed just before, stays set.
  send(kMessageKeyUp, kVirtualKeyShift, 0);
  EXPECT_EQ(world.universe.GetModifierKeys()->Update(), ModifierKeys::kCtrl);
}

TEST_F(InputDispatcherTest, TheWheelOnlyChangesTheTotal) {
  // The two triggers and the object under the cursor are there to be missed: a wheel message taken
  // for a press would show in the log, and one that started a pick would show in the pick count.
  world.touch("press", TouchTrigger::kAttachViewWide);
  world.touch("item", TouchTrigger::kAttachObject, &item);
  world.access.nearest = &item;
  EXPECT_FALSE(send(kMessageMouseWheel, wheel(240), point(4, 5)));
  EXPECT_FALSE(send(kMessageMouseWheel, wheel(-120), point(4, 5)));
  // The deltas are signed and summed: 240 - 120 = 120.
  EXPECT_EQ(world.cursor->wheelTotal(), 120);
  EXPECT_TRUE(world.log.empty());
  EXPECT_EQ(world.access.picks, 0);
}

TEST_F(InputDispatcherTest, KeysReachTheKeyTriggers) {
  world.key("letters", KeyTrigger::kGroupLetters, 26);
  // Virtual-key codes of letters equal their uppercase ASCII codes, so 'Q' can be passed as it is.
  EXPECT_TRUE(send(kMessageKeyDown, 'Q', 0));
  // Triggers are on, so a repeated key-down is passed on.
  EXPECT_TRUE(send(kMessageKeyDown, 'Q', kKeyRepeatFlag));
  EXPECT_TRUE(send(kMessageKeyUp, 'Q', 0));
  EXPECT_EQ(world.log, (std::vector<std::string>{"letters+", "letters+", "letters-"}));
  EXPECT_FALSE(send(0x0400, 0, 0)) << "other messages are not handled";
}

// --- cursor ------------------------------------------------------------------------------

TEST_F(InputDispatcherTest, SetCursorInTheClientAreaAppliesANonDefaultCursor) {
  EXPECT_FALSE(send(kMessageSetCursor, 0, kHitTestClient)) << "the arrow is the browser's";
  world.cursor->SetCursor(4);
  EXPECT_FALSE(send(kMessageSetCursor, 0, 2)) << "not the client area";
  // Handling the message needs both a client-area hit and a cursor other than the default; the two
  // calls above each lack one of these.
  EXPECT_TRUE(send(kMessageSetCursor, 0, kHitTestClient));
  ASSERT_NE(world.window.shown, nullptr);
  EXPECT_EQ(world.window.shown->id, 4);
  EXPECT_EQ(world.window.shown->resource, 202);
}

// --- hover -------------------------------------------------------------------------------

TEST_F(InputDispatcherTest, WithoutTouchTriggersHoverNeverPicks) {
  world.access.nearest = &item;
  world.dispatcher->RefreshHover();
  // Without touch triggers a pick could have no effect, so it is skipped. Whether the cursor is
  // inside the window is still kept up to date.
  EXPECT_EQ(world.access.picks, 0);
  EXPECT_TRUE(world.dispatcher->cursorInside());
  EXPECT_FALSE(world.dispatcher->overPickableObject());
  EXPECT_EQ(world.dispatcher->hoveredObject(), nullptr);
}

TEST_F(InputDispatcherTest, HoverEntersAndLeavesObjectsAndTheWindow) {
  // The last argument is the cursor id to show while the object is under the cursor; the check for
  // 6 below relies on it.
  world.touch("item", TouchTrigger::kAttachObject, &item, 6);
  world.access.nearest = &item;
  world.dispatcher->RefreshHover();
  EXPECT_EQ(world.access.picks, 1);
  EXPECT_EQ(world.access.lastPickSize, 4004);
  EXPECT_EQ(world.dispatcher->hoveredObject(), &item);
  EXPECT_TRUE(world.dispatcher->overPickableObject());
  EXPECT_TRUE(send(kMessageMouseMove, 0, point(1, 1))) << "moves over an object are handled";
  EXPECT_EQ(world.cursor->cursorId(), 6);
  EXPECT_EQ(world.log, (std::vector<std::string>{"item+"}));
  // Nothing changes while the same object stays under the cursor.
  world.dispatcher->RefreshHover();
  // The trigger fires when the hovered object changes, not on each refresh, so the log keeps its
  // single entry.
  EXPECT_EQ(world.log.size(), 1u);
  // The cursor leaves the window.
  world.window.inside = false;
  world.dispatcher->RefreshHover();
  EXPECT_EQ(world.log, (std::vector<std::string>{"item+", "item-"}));
  EXPECT_EQ(world.dispatcher->hoveredObject(), nullptr);
  EXPECT_FALSE(world.dispatcher->cursorInside());
  // Leaving the object also puts back the default cursor, id 7.
  EXPECT_EQ(world.cursor->cursorId(), 7);
}

TEST_F(InputDispatcherTest, HoverWaitsWhileAButtonIsDownOrTheViewIsInactive) {
  world.touch("item", TouchTrigger::kAttachObject, &item);
  world.access.nearest = &item;
  // The button state comes from the flags of the last move message, so a move is enough to hold
  // hover back and another to free it.
  send(kMessageMouseMove, kInputLeftButton, point(1, 1));
  world.dispatcher->RefreshHover();
  EXPECT_EQ(world.access.picks, 0);
  send(kMessageMouseMove, 0, point(1, 1));
  world.access.active = false;
  world.dispatcher->RefreshHover();
  EXPECT_EQ(world.access.picks, 0);
  world.access.active = true;
  world.dispatcher->RefreshHover();
  // The last refresh does pick, which shows that the zeros above came from the button and the
  // inactive view and not from a broken setup.
  EXPECT_EQ(world.access.picks, 1);
}

TEST_F(InputDispatcherTest, ANewCameraDropsTheHoveredObject) {
  world.touch("item", TouchTrigger::kAttachObject, &item);
  world.access.nearest = &item;
  world.dispatcher->RefreshHover();
  world.dispatcher->setCameraChanged();
  // With no view present there can be no new pick, so the "item-" entry can only come from the
  // camera change. The flag is used up by that one refresh.
  world.access.present = false;  // only the camera step runs
  world.dispatcher->RefreshHover();
  EXPECT_EQ(world.log, (std::vector<std::string>{"item+", "item-"}));
  EXPECT_EQ(world.dispatcher->hoveredObject(), nullptr);
  EXPECT_FALSE(world.dispatcher->cursorInside());
  EXPECT_FALSE(world.dispatcher->cameraChanged());
}

// --- update notices ----------------------------------------------------------------------

class NoticeListener : public LinkedObject, public FinishListener {
 public:
  NoticeListener(std::string name, std::vector<std::string>* log) : mName(std::move(name)), mLog(log) {}
  ClassCode TypeCode() const override { return 951; }
  TypedObject* Self() override { return this; }
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return false; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }
  void OnObjectFinished(ObjectBase* object) override {
    mLog->push_back(mName + (object == nullptr ? ":null" : ":object"));
    if (onNotice) onNotice(object);
  }
  std::function<void(ObjectBase*)> onNotice;

 private:
  std::string mName;
  std::vector<std::string>* mLog;
};

TEST_F(InputDispatcherTest, NoticesReachEveryListenerLastFirstWhileTheObjectLives) {
  std::vector<std::string> heard;
  NoticeListener first("first", &heard);
  NoticeListener second("second", &heard);
  world.universe.AddUpdateListener(&first);
  world.universe.AddUpdateListener(&second);
  world.universe.AddUpdateListener(&first);
  world.universe.AddUpdateListener(&item);  // not a listener: not kept
  // Three of the four additions name a valid listener, but the repeated one is kept once, which
  // leaves 2.
  EXPECT_EQ(world.dispatcher->updateListenerCount(), 2);

  auto doomed = std::make_unique<InputItem>();
  // The return value is the number of notices now waiting.
  EXPECT_EQ(world.universe.QueueUpdateNotice(&item), 1);
  EXPECT_EQ(world.universe.QueueUpdateNotice(doomed.get()), 2);
  doomed.reset();
  world.dispatcher->DeliverUpdateNotices();
  // The notice for the deleted object vanished with it, so only one was delivered, to both
  // listeners. The one added last hears it first.
  EXPECT_EQ(heard, (std::vector<std::string>{"second:object", "first:object"}));
  EXPECT_EQ(world.dispatcher->updateNoticeCount(), 0);

  // A listener that deletes the object stops the delivery of that notice;
  // a notice queued meanwhile waits for the next delivery.
  heard.clear();
  auto victim = std::make_unique<InputItem>();
  // The second listener is called first, so deleting the object here keeps the first listener from
  // getting a dead pointer.
  second.onNotice = [&](ObjectBase*) {
    victim.reset();
    world.universe.QueueUpdateNotice(&item);
  };
  world.universe.QueueUpdateNotice(victim.get());
  world.dispatcher->DeliverUpdateNotices();
  EXPECT_EQ(heard, (std::vector<std::string>{"second:object"}));
  // The notice queued by the hook is not delivered in the same pass. This keeps a listener that
  // queues again on each call from making the delivery endless.
  EXPECT_EQ(world.dispatcher->updateNoticeCount(), 1);
  second.onNotice = nullptr;

  // Stop drops the notices and tells every listener.
  heard.clear();
  EXPECT_EQ(world.universe.RemoveUpdateListener(&second), kOk);
  // Removing a listener that is no longer in the list is reported as a failure and changes
  // nothing.
  EXPECT_EQ(world.universe.RemoveUpdateListener(&second), kFailed);
  world.dispatcher->Stop();
  // A null object means that no more notices follow. One notice was still waiting and is dropped
  // without being delivered.
  EXPECT_EQ(heard, (std::vector<std::string>{"first:null"}));
  EXPECT_EQ(world.dispatcher->updateNoticeCount(), 0);
}

TEST_F(InputDispatcherTest, FlagsAndReset) {
  EXPECT_TRUE(world.dispatcher->IsInteractive());
  EXPECT_TRUE(world.universe.IsInteractive());
  EXPECT_FALSE(world.dispatcher->HasExternalHandler());
  EXPECT_FALSE(world.universe.HasExternalInputHandler());
  world.touch("item", TouchTrigger::kAttachObject, &item);
  world.access.nearest = &item;
  // This refresh sets the hovered object and the inside flag, so that Reset has something to
  // clear.
  world.dispatcher->RefreshHover();
  world.dispatcher->Reset();
  EXPECT_EQ(world.dispatcher->hoveredObject(), nullptr);
  EXPECT_FALSE(world.dispatcher->IsInteractive());
  EXPECT_FALSE(world.dispatcher->cursorInside());
}

// --- the cursor object -------------------------------------------------------------------

TEST(CursorObjectTest, IdsMapToTheirImages) {
  struct Row {
    int id;
    int resource;  // 0: the system arrow; -1: nothing
  };
  const Row rows[] = {{0, 0},    {1, 119},  {2, 115},  {3, 118},  {4, 202},  {5, 201},  {6, 113},
                      {7, 0},    {8, 116},  {9, 109},  {10, 111}, {11, 114}, {12, 112}, {13, 110},
                      {14, 120}, {15, 108}, {16, 124}, {17, 125}, {18, 126}, {19, 123}, {20, -1},
                      {-1, -1},  {255, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    CursorObject cursor(nullptr);
    // Setting the id that is already current loads nothing, so each row starts from a different
    // one: 7 for most rows, and 0 for row 7 itself.
    cursor.SetCursor(row.id == 7 ? 0 : 7);  // from another shape
    const CursorImage* image = cursor.SetCursor(row.id);
    EXPECT_EQ(cursor.cursorId(), row.id);
    EXPECT_TRUE(cursor.shapeChanged());
    if (row.resource < 0) {
      // An id without an image is still stored as the current id, but it leaves the handle null.
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(cursor.cursorHandle(), nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->resource, row.resource);
    EXPECT_EQ(image->systemArrow, row.resource == 0);
    // The system arrow belongs to the system, so its handle is marked as shared: the cursor object
    // may use it but must not destroy it.
    EXPECT_EQ(cursor.sharedHandle(), row.resource == 0);
    EXPECT_EQ(image->ownSize, row.id == 15);
    // The arrow has no pixel rows of its own to check.
    if (row.resource == 0) continue;
    ASSERT_NE(image->rows, nullptr);
    for (int y = 0; y < image->height; ++y) {
      // Each row must be exactly as long as the stated width, because code that reads width
      // characters from a shorter string would run past its end.
      ASSERT_EQ(static_cast<int>(std::string(image->rows[y]).size()), image->width);
    }
    EXPECT_LT(image->hotX, image->width);
    EXPECT_LT(image->hotY, image->height);
  }
}

TEST(CursorObjectTest, TheSameIdChangesNothingAndApplyShowsOnlyChanges) {
  InputWorld world;
  CursorObject& cursor = *world.cursor;
  EXPECT_EQ(cursor.cursorId(), 7);
  EXPECT_EQ(cursor.SetCursor(7), nullptr) << "the current id: nothing loaded";
  EXPECT_FALSE(cursor.shapeChanged());
  cursor.SetCursor(12);
  cursor.ApplyCursor(false);
  ASSERT_NE(world.window.shown, nullptr);
  EXPECT_EQ(world.window.shown->id, 12);
  EXPECT_FALSE(cursor.shapeChanged());
  // Clearing the record shows whether the next call really puts a cursor on screen or skips it.
  world.window.shown = nullptr;
  cursor.ApplyCursor(false);
  EXPECT_EQ(world.window.shown, nullptr) << "unchanged";
  // True shows the cursor even when its shape hasn't changed; false shows it only after a change,
  // which the first apply used up.
  cursor.ApplyCursor(true);
  EXPECT_NE(world.window.shown, nullptr);
  // Id 20 loads nothing: the shape on screen stays.
  cursor.SetCursor(20);
  world.window.shown = nullptr;
  cursor.ApplyCursor(true);
  // Even a forced apply needs a loaded handle, and id 20 has none.
  EXPECT_EQ(world.window.shown, nullptr);
  cursor.Release();
  EXPECT_EQ(cursor.cursorHandle(), nullptr);
  EXPECT_FALSE(cursor.anyButtonDown());
}

TEST(CursorObjectTest, PositionsSaturateAndTheWheelTotalDoesNotOverflow) {
  CursorObject cursor(nullptr);
  cursor.SetPosition(70000, -70000, nullptr);
  // Coordinates stop at the limits of a signed 16-bit number. A plain cast would turn 70000 into
  // 4464.
  EXPECT_EQ(cursor.x(), 32767);
  EXPECT_EQ(cursor.y(), -32768);
  cursor.addWheelDelta(2147483647);
  // The total is already the largest 32-bit int, and adding 120 would overflow, which is undefined
  // for signed numbers, so it stays at the maximum.
  cursor.addWheelDelta(120);
  EXPECT_EQ(cursor.wheelTotal(), 2147483647);
}

}  // namespace
}  // namespace kestrane::test
