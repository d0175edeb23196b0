/*
 * Turns window messages into cursor, modifier-key and button state, then forwards presses,
 * releases, keys and hover changes to the trigger manager while triggers are on. Messages enter
 * through HandleMessage; the frame-step cycles work from the state those messages left, so a lost
 * release or a hover change needs no message of its own. Initialize has to come first: until then,
 * and again after Reset, the universe pointer is null and messages are refused. Update notices
 * wait in a queue until a delivery cycle. Both lists own their link records, not the objects
 * linked to.
 */
#include "world/InputDispatcher.h"

#include "animation/ActionBase.h"
#include "host/WindowServices.h"
#include "world/CursorObject.h"
#include "world/TriggerManager.h"
#include "world/Universe.h"

#include <vector>

namespace kestrane {

namespace {

// The signed halves of a message word.
int lowSigned16(std::intptr_t word) {
  // Narrowing to 16 bits before the signed cast keeps points left of the window negative: a low
  // word of 0xFFF6 gives -10, not 65526.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uintptr_t>(word) & 0xFFFFu));
}
int highSigned16(std::uintptr_t word) {
  // Serves the wheel too: a wParam of 0xFF880000 gives a delta of -120.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((word >> 16) & 0xFFFFu));
}

// Listeners are told through the FinishListener side of the object.
FinishListener* asListener(ObjectBase* object) { return dynamic_cast<FinishListener*>(object); }

}  // namespace

InputDispatcher::InputDispatcher() = default;

InputDispatcher::~InputDispatcher() {
  freeNotices(mNotices);
  for (int i = 0; i < mListeners.count(); ++i) delete mListeners.getAs<ObjectLink>(i);
  mListeners.Clear();
  Reset();
}

void InputDispatcher::Initialize(Universe* universe, ExternalInputHandler* externalHandler) {
  mUniverse = universe;
  // A gap anywhere in these chains leaves a null member, which later methods test for. Press
  // count, pending flags and hover are not touched here; Reset clears those.
  TriggerManagerInterface* triggers = universe != nullptr ? universe->triggerManager() : nullptr;
  mTriggerManager = triggers != nullptr ? triggers->asTriggerManager() : nullptr;
  CursorObjectInterface* cursor = universe != nullptr ? universe->GetCursor() : nullptr;
  mCursor = cursor != nullptr ? cursor->asCursorObject() : nullptr;
  mModifierKeys = universe != nullptr ? universe->GetModifierKeys() : nullptr;
  mExternalHandler = externalHandler;
  mTriggersOn = true;
  mExternalHandlerOn = false;
}

void InputDispatcher::freeNotices(PointerArray& notices) {
  for (int i = 0; i < notices.count(); ++i) delete notices.getAs<TypedObjectLink>(i);
  notices.Clear();
}

void InputDispatcher::Stop() {
  freeNotices(mNotices);
  // Over a copy: a listener may leave while it hears the end.
  for (const ObjectLink& link : linksToTargets(mListeners)) {
    // A target that has gone since the copy casts to null and is skipped. Deliveries pass an
    // object, so null tells a listener that this is the end.
    if (FinishListener* listener = asListener(link.target())) listener->OnObjectFinished(nullptr);
  }
}

// Listeners, queued notices and mInputEnabled survive this. With mTriggersOn false, OnButton,
// OnKey and NotifyHover answer false until the next Initialize.
void InputDispatcher::Reset() {
  mHovered.Release();
  mUniverse = nullptr;
  mTriggerManager = nullptr;
  mCursor = nullptr;
  mModifierKeys = nullptr;
  mExternalHandler = nullptr;
  mTriggersOn = false;
  mExternalHandlerOn = false;
  mPressCount = 0;
  mLeftPending = false;
  mRightPending = false;
  mMiddlePending = false;
  mCursorInside = false;
  mOverPickable = false;
  mCameraChanged = false;
  mKeysDown = 0;
}

InputViewAccess* InputDispatcher::viewAccess() const {
  return mTriggerManager != nullptr ? &mTriggerManager->viewAccess() : nullptr;
}

bool InputDispatcher::isPending(int button) const {
  switch (button) {
    case kLeft:
      return mLeftPending;
    case kMiddle:
      return mMiddlePending;
    case kRight:
      return mRightPending;
    default:
      return false;
  }
}

void InputDispatcher::setPending(int button, bool pending) {
  switch (button) {
    case kLeft:
      mLeftPending = pending;
      break;
    case kMiddle:
      mMiddlePending = pending;
      break;
    case kRight:
      mRightPending = pending;
      break;
    default:
      break;
  }
}

// --- messages ----------------------------------------------------------------------------

bool InputDispatcher::interactionRefused() const {
  if (mUniverse == nullptr || mUniverse->isNoRealTime()) return true;
  PageScriptingLayerInterface* page = mUniverse->pageLayer();
  if (page != nullptr && page->IsDownloadInProgress()) return true;
  // With triggers off the interaction switch is not consulted, so messages still update the cursor
  // and key state although no trigger hears them.
  return mTriggersOn && (mTriggerManager == nullptr || !mTriggerManager->IsInteractionOn());
}

void InputDispatcher::storeMouseState(int x, int y, std::uintptr_t wParam,
                                      const ClientRect* clientRect) {
  // Built from nothing rather than merged, so a modifier whose key-up was missed is corrected by
  // the next button or move message.
  std::uint32_t keys = 0;
  if ((wParam & kInputControlKey) != 0) keys |= ModifierKeys::kCtrl;
  if ((wParam & kInputShiftKey) != 0) keys |= ModifierKeys::kShift;
  if ((wParam & kInputAltKey) != 0) keys |= ModifierKeys::kAlt;
  mKeysDown = keys;
  if (mModifierKeys != nullptr) mModifierKeys->noteKeysDown(mKeysDown);
  if (mCursor == nullptr) return;
  mCursor->SetPosition(x, y, clientRect);
  // The message's own button bits overwrite the cursor's state but leave the pending flags alone.
  // That difference is what CheckMissedReleases looks for.
  mCursor->setButtonDown(kLeft, (wParam & kInputLeftButton) != 0);
  mCursor->setButtonDown(kMiddle, (wParam & kInputMiddleButton) != 0);
  mCursor->setButtonDown(kRight, (wParam & kInputRightButton) != 0);
}

void InputDispatcher::noteModifierKey(int keyCode, bool down) {
  std::uint32_t bit = 0;
  switch (keyCode & 0xFF) {
    case kVirtualKeyControl:
      bit = ModifierKeys::kCtrl;
      break;
    case kVirtualKeyShift:
      bit = ModifierKeys::kShift;
      break;
    case kVirtualKeyAlt:
      bit = ModifierKeys::kAlt;
      break;
    default:
      return;
  }
  // Changes one bit and keeps the others: with Ctrl and Shift down, releasing Shift leaves Ctrl
  // set.
  mKeysDown = down ? (mKeysDown | bit) : (mKeysDown & ~bit);
  if (mModifierKeys != nullptr) mModifierKeys->noteKeysDown(mKeysDown);
}

bool InputDispatcher::press(int button, int x, int y, std::uintptr_t wParam,
                            const ClientRect* clientRect) {
  storeMouseState(x, y, wParam, clientRect);
  // Shows the button as down even if wParam lacks its bit.
  if (mCursor != nullptr) mCursor->setButtonDown(button, true);
  // A press whose release never came is released first.
  if (isPending(button)) OnButton(button, false);
  // The early release lowered the press count, so a repeated press is not counted twice: 1 falls
  // to 0, then rises to 1 again if handled.
  return OnButton(button, true);
}

bool InputDispatcher::releaseMessage(int button, int x, int y, std::uintptr_t wParam,
                                     const ClientRect* clientRect) {
  storeMouseState(x, y, wParam, clientRect);
  if (mCursor != nullptr) mCursor->setButtonDown(button, false);
  setPending(button, false);
  // Sent whether or not the press was handled, so the trigger manager can hear a release for a
  // press it declined.
  return OnButton(button, false);
}

bool InputDispatcher::HandleMessage(std::uintptr_t window, std::uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam) {
  // 1.
  if (interactionRefused()) return false;
  // 2. The point in the active view's client coordinates.
  InputViewAccess* access = viewAccess();
  // Without a view there is no client rectangle, and the point is used as the message gave it.
  WindowServices* services = access != nullptr && access->hasView() ? access->windowServices() : nullptr;
  ClientRect rect;
  bool hasRect = false;
  int x = lowSigned16(lParam);
  int y = highSigned16(static_cast<std::uintptr_t>(lParam));
  if (services != nullptr) {
    WindowRect client;
    services->GetClientRect(&client);
    rect = ClientRect{client.left, client.top, client.right, client.bottom};
    hasRect = true;
    if (window != services->GetWindowHandle()) services->MapPointFromWindow(window, &x, &y);
  }
  const ClientRect* clientRect = hasRect ? &rect : nullptr;
  // 3.
  switch (message) {
    case kMessageSetCursor:
      // The low word is the hit-test code here, not a coordinate. Outside the client area the
      // message is reported as unhandled.
      if (lowSigned16(lParam) != kHitTestClient) return false;
      if (mTriggersOn && mCursor != nullptr && mCursor->cursorId() != CursorObject::kArrowCursor) {
        mCursor->ApplyCursor(true);
        return true;
      }
      return false;
    case kMessageKeyDown:
      // Auto-repeated key-downs are dropped only while triggers are off; with triggers on, each
      // repeat reaches the trigger manager.
      if (!mTriggersOn && (lParam & kKeyRepeatFlag) != 0) return false;
      noteModifierKey(static_cast<int>(wParam), true);
      return OnKey(static_cast<int>(wParam), true);
    case kMessageKeyUp:
      noteModifierKey(static_cast<int>(wParam), false);
      return OnKey(static_cast<int>(wParam), false);
    case kMessageMouseMove:
      storeMouseState(x, y, wParam, clientRect);
      // Answers from the last RefreshHover, not from a pick at this new point, so a move costs no
      // selection pass.
      return mOverPickable;
    // Windows sends a double-click message in place of the second button-down, so it has to count
    // as a press.
    case kMessageLeftButtonDown:
    case kMessageLeftButtonDoubleClick:
      return press(kLeft, x, y, wParam, clientRect);
    case kMessageMiddleButtonDown:
    case kMessageMiddleButtonDoubleClick:
      return press(kMiddle, x, y, wParam, clientRect);
    case kMessageRightButtonDown:
    case kMessageRightButtonDoubleClick:
      return press(kRight, x, y, wParam, clientRect);
    case kMessageLeftButtonUp:
      return releaseMessage(kLeft, x, y, wParam, clientRect);
    case kMessageMiddleButtonUp:
      return releaseMessage(kMiddle, x, y, wParam, clientRect);
    case kMessageRightButtonUp:
      return releaseMessage(kRight, x, y, wParam, clientRect);
    case kMessageMouseWheel:
      if (mCursor != nullptr) {
        // storeMouseState is bypassed, so buttons and modifier keys stay as they were. The cursor
        // collects the delta although OnWheel answers false.
        mCursor->SetPosition(x, y, clientRect);
        mCursor->addWheelDelta(highSigned16(wParam));
      }
      return OnWheel();
    default:
      return false;
  }
}

bool InputDispatcher::OnButton(int button, bool down, int) {
  if (button < kLeft || button > kRight) return false;
  InputViewAccess* access = viewAccess();
  if (down) {
    PageScriptingLayerInterface* page = mUniverse != nullptr ? mUniverse->pageLayer() : nullptr;
    // Focus is taken on any valid press, even one that no trigger handles.
    if (page != nullptr) page->SetKeyboardFocus(true);
    // The external handler would be asked first; this player never has one.
    const bool handled = mTriggersOn && mTriggerManager != nullptr && mTriggerManager->OnButton(button, true);
    if (handled) {
      // Capture keeps mouse messages coming when the pointer leaves the window during the press,
      // so that the release can still arrive.
      if (access != nullptr && access->hasView()) access->captureMouse(true);
      setPending(button, true);
      ++mPressCount;
    }
    return handled;
  }
  setPending(button, false);
  --mPressCount;
  // Two handled presses give 2, so the first release leaves 1 and the capture stays. A release
  // without a counted press would give -1; the clamp stops that from offsetting the next press.
  if (mPressCount <= 0) {
    mPressCount = 0;
    if (access != nullptr && access->hasView()) access->captureMouse(false);
  }
  return mTriggersOn && mTriggerManager != nullptr && mTriggerManager->OnButton(button, false);
}

bool InputDispatcher::OnKey(int keyCode, bool down) {
  return mTriggersOn && mTriggerManager != nullptr && mTriggerManager->OnKey(keyCode, down);
}

bool InputDispatcher::OnWheel() { return false; }

// RefreshHover passes null when nothing was, or nothing now is, under the cursor, and the null
// goes on to OnPointerOver.
bool InputDispatcher::NotifyHover(ObjectBase* object, bool entering) {
  return mTriggersOn && mTriggerManager != nullptr && mTriggerManager->OnPointerOver(object, entering);
}

// --- cycles ------------------------------------------------------------------------------

void InputDispatcher::CheckMissedReleases() {
  if (mCursor == nullptr) return;
  for (const int button : {kLeft, kRight, kMiddle}) {
    // Pending means a handled press is still open. If left went up unseen and a later move lacks
    // the left bit, the cursor shows it up and the release is made here.
    if (isPending(button) && !mCursor->buttonDown(button)) OnButton(button, false);
  }
}

void InputDispatcher::RefreshHover() {
  // A camera change noted while input is disabled stays flagged until this cycle runs again.
  if (!mInputEnabled) return;
  // 1. A new camera: what was under the cursor is gone.
  if (mCameraChanged) {
    // Keeps the old object reachable for the leave call, as the next line empties mHovered.
    ObjectLink old(mHovered.target());
    mHovered.Release();
    if (old.target() != nullptr) NotifyHover(old.target(), false);
    mOverPickable = false;
    // Clearing mCursorInside afterwards makes step 3 report an entry again if the cursor is still
    // inside, so a camera change gives a leave and then an enter without any mouse movement.
    if (mCursorInside && mTriggerManager != nullptr) mTriggerManager->OnPointerLeftWindow();
    mCursorInside = false;
    mCameraChanged = false;
  }
  // 2.
  InputViewAccess* access = viewAccess();
  if (access == nullptr || !access->hasView() || !access->isViewActive()) return;
  WindowServices* services = access->windowServices();
  // Hover is frozen while a button is held, so dragging across objects causes no enter or leave
  // calls.
  if (services == nullptr || (mCursor != nullptr && mCursor->anyButtonDown())) return;
  // 3.
  ObjectBase* under = nullptr;
  bool left = false;
  if (services->IsCursorInside()) {
    if (!mCursorInside) {
      mCursorInside = true;
      mTriggerManager->OnPointerEnteredWindow();
    }
    // With no touch triggers the pick is skipped and the result is null, which also ends any hover
    // still in place.
    if (mTriggerManager->touchTriggerCount() > 0) {
      const int x = mCursor != nullptr ? mCursor->x() : 0;
      const int y = mCursor != nullptr ? mCursor->y() : 0;
      under = access->pickNearest(x, y, kPickSize, kPickSize);
    }
    mOverPickable = under != nullptr;
  } else if (mCursorInside) {
    mCursorInside = false;
    mOverPickable = false;
    left = true;
  }
  // 4.
  if (under != mHovered.target()) {
    // Links rather than raw pointers: the leave call may destroy the next object, whose link then
    // answers null. mHovered is set first, so code run by either call already sees the new state.
    ObjectLink old(mHovered.target());
    ObjectLink next(under);
    mHovered.SetTarget(under);
    NotifyHover(old.target(), false);
    NotifyHover(next.target(), true);
  }
  // Comes last so that the object hears its leave before the window's leave is reported, the same
  // order as in step 1.
  if (left) mTriggerManager->OnPointerLeftWindow();
}

void InputDispatcher::DeliverUpdateNotices() {
  if (mNotices.empty()) return;
  // The notices of this delivery; new ones queue for the next.
  PointerArray notices;
  for (int i = 0; i < mNotices.count(); ++i) notices.append(mNotices.get(i));
  // Ownership has passed to the local array, so the records are dropped here without being
  // deleted.
  mNotices.Clear();
  for (int i = 0; i < notices.count(); ++i) {
    auto* notice = notices.getAs<TypedObjectLink>(i);
    // The notice's target is tested again before each listener, since an earlier one may have
    // destroyed the object.
    for (int l = mListeners.count() - 1; l >= 0 && notice->link.target() != nullptr; --l) {
      // A listener may remove several entries during its call. If five shrink to two after index
      // 4, indexes 3 and 2 are skipped and the walk resumes at 1.
      if (l >= mListeners.count()) continue;
      ObjectLink listener(mListeners.getAs<ObjectLink>(l)->target());
      if (FinishListener* target = asListener(listener.target())) {
        target->OnObjectFinished(notice->link.target());
      }
    }
  }
  freeNotices(notices);
}

// --- listeners and notices ---------------------------------------------------------------

void InputDispatcher::AddUpdateListener(ObjectBase* listener) {
  if (asListener(listener) == nullptr) return;
  // Walking backwards lets RemoveAt drop dead entries without skipping any. Finding the listener
  // ends the walk, so dead entries before it can remain.
  for (int i = mListeners.count() - 1; i >= 0; --i) {
    auto* link = mListeners.getAs<ObjectLink>(i);
    if (link->target() == listener) return;
    // A listener that went away leaves no entry behind.
    if (link->target() == nullptr) {
      delete link;
      mListeners.RemoveAt(i);
    }
  }
  auto* link = new ObjectLink(listener);
  if (!mListeners.append(link)) delete link;
}

int InputDispatcher::RemoveUpdateListener(ObjectBase* listener) {
  for (int i = 0; i < mListeners.count(); ++i) {
    auto* link = mListeners.getAs<ObjectLink>(i);
    // Dead links also have a null target; without the null test, passing null would remove one of
    // them and report success.
    if (link->target() != listener || listener == nullptr) continue;
    delete link;
    mListeners.RemoveAt(i);
    return kOk;
  }
  return kFailed;
}

int InputDispatcher::QueueUpdateNotice(ObjectBase* object) {
  // Null queues nothing and answers the current length.
  if (object == nullptr) return mNotices.count();
  auto* notice = new TypedObjectLink;
  notice->link.SetTarget(object);
  // Read now because the object may be gone by delivery. Duplicates are not filtered: an object
  // queued twice is announced twice.
  notice->code = object->TypeCode();
  if (!mNotices.append(notice)) delete notice;
  return mNotices.count();
}

}  // namespace kestrane
