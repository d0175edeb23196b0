// InputDispatcher: the window messages of the plug-in's window (or the
// browser's events translated into them) as they reach the world. It keeps
// the CursorObject and the universe's modifier-key word up to date, tracks
// which buttons hold the mouse capture, passes presses, releases, keys and
// hover changes to the TriggerManager, and runs the slower input cycles of
// the frame step: missed releases, hover re-evaluation and the delivery of
// update notices. Also here: TypedObjectLink, the record of a notice.
#pragma once

#include "world/UniverseMembers.h"
#include "core/ObjectLink.h"
#include "core/PointerArray.h"

#include <cstdint>

namespace kestrane {

class CursorObject;
class InputViewAccess;
class ModifierKeys;
class TriggerManager;

// A link to an object together with the object's class code when the
// record was made.
struct TypedObjectLink {
  ObjectLink link;
  ClassCode code = 0;
};

class InputDispatcher final : public InputDispatcherInterface {
 public:
  // Buttons: 0 left, 1 middle, 2 right.
  static constexpr int kLeft = 0;
  static constexpr int kMiddle = 1;
  static constexpr int kRight = 2;
  static constexpr int kPickSize = 4;

  InputDispatcher();
  ~InputDispatcher() override;
  InputDispatcher(const InputDispatcher&) = delete;
  InputDispatcher& operator=(const InputDispatcher&) = delete;

  // Takes the universe's trigger manager, cursor and modifier keys and
  // keeps the callback object; triggers on, external handler off.
  void Initialize(Universe* universe, ExternalInputHandler* externalHandler);
  // Every queued notice is dropped undelivered, then every listener hears
  // null.
  void Stop() override;
  // Releases the hovered object and clears every pointer, flag and count.
  void Reset();
  [[nodiscard]] InputDispatcher* asInputDispatcher() override { return this; }

  // --- messages ---------------------------------------------------------------------------
  // False at once while the universe is not real-time, a download is in
  // progress, or interaction is off; otherwise by message (the window
  // layer's numbering), answering whether it was handled.
  bool HandleMessage(std::uintptr_t window, std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
  // A press takes the keyboard focus and, when handled, the mouse capture;
  // a release ends the capture when it was the last press holding it.
  bool OnButton(int button, bool down, int extra = 0);
  bool OnKey(int keyCode, bool down);
  // The wheel reaches only an external handler, which this player never
  // has: false.
  bool OnWheel();
  bool NotifyHover(ObjectBase* object, bool entering);

  // --- cycles of the frame step -----------------------------------------------------------
  // Releases whose message was lost: left, right, middle.
  void CheckMissedReleases() override;
  // What lies under the cursor, while input is enabled.
  void RefreshHover() override;
  // Each queued notice whose object still exists goes to every listener,
  // the last first; notices queued meanwhile wait for the next delivery.
  void DeliverUpdateNotices() override;

  // --- listeners and notices --------------------------------------------------------------
  // Listeners are objects that are FinishListeners (others are not kept);
  // appended unless present. A listener that goes away is dropped.
  void AddUpdateListener(ObjectBase* listener) override;
  // kOk, or kFailed when it was not listed.
  int RemoveUpdateListener(ObjectBase* listener) override;
  int QueueUpdateNotice(ObjectBase* object);
  int queueUpdateNotice(ObjectBase* object) override { return QueueUpdateNotice(object); }

  // --- flags ------------------------------------------------------------------------------
  [[nodiscard]] bool HasExternalHandler() const { return mExternalHandlerOn; }
  [[nodiscard]] bool IsInteractive() const { return mTriggersOn; }
  [[nodiscard]] bool routesInputToTriggers() const override { return mTriggersOn; }
  [[nodiscard]] bool externalHandlerOn() const override { return mExternalHandlerOn; }
  void setCameraChanged() override { mCameraChanged = true; }
  [[nodiscard]] int pressCount() const { return mPressCount; }
  [[nodiscard]] bool isPending(int button) const;
  [[nodiscard]] ObjectBase* hoveredObject() const { return mHovered.target(); }
  [[nodiscard]] bool cursorInside() const { return mCursorInside; }
  [[nodiscard]] bool overPickableObject() const { return mOverPickable; }
  [[nodiscard]] bool cameraChanged() const { return mCameraChanged; }
  [[nodiscard]] bool inputEnabled() const { return mInputEnabled; }
  [[nodiscard]] int updateListenerCount() const { return mListeners.count(); }
  [[nodiscard]] int updateNoticeCount() const { return mNotices.count(); }

 private:
  [[nodiscard]] InputViewAccess* viewAccess() const;
  [[nodiscard]] bool interactionRefused() const;
  void setPending(int button, bool pending);
  // The point and the button and modifier bits of a mouse message.
  void storeMouseState(int x, int y, std::uintptr_t wParam, const ClientRect* clientRect);
  void noteModifierKey(int keyCode, bool down);
  bool press(int button, int x, int y, std::uintptr_t wParam, const ClientRect* clientRect);
  bool releaseMessage(int button, int x, int y, std::uintptr_t wParam, const ClientRect* clientRect);
  void freeNotices(PointerArray& notices);

  Universe* mUniverse = nullptr;
  TriggerManager* mTriggerManager = nullptr;
  CursorObject* mCursor = nullptr;
  ModifierKeys* mModifierKeys = nullptr;
  ExternalInputHandler* mExternalHandler = nullptr;
  PointerArray mListeners;  // owned ObjectLinks to the listeners
  PointerArray mNotices;    // owned TypedObjectLinks
  bool mTriggersOn = false;
  bool mExternalHandlerOn = false;
  int mPressCount = 0;
  bool mLeftPending = false;
  bool mRightPending = false;
  bool mMiddlePending = false;
  ObjectLink mHovered;
  bool mInputEnabled = true;
  bool mCursorInside = false;
  bool mOverPickable = false;
  bool mCameraChanged = false;
  // The keys the window layer reported last.
  std::uint32_t mKeysDown = 0;
};

}  // namespace kestrane
