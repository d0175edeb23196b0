// TriggerManager: connects user input and time to the triggers of a world.
// It keeps the registered triggers by kind, decides which triggers a press,
// release, hover or key reaches (picking the object under the cursor), holds
// the triggers that captured a button or a key so that the release goes to
// them, chooses the cursor shape, fires delayed action bindings (timed
// links) when the root clock reaches their time, runs the per-frame check
// of the polled triggers and fires the notify trigger. Also here: TimedLink
// and ManipulatorRecord, its two record kinds.
#pragma once

#include "world/UniverseMembers.h"
#include "core/ObjectLink.h"
#include "core/PointerArray.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

class CursorObject;
class KeyTrigger;
class LinkedObject;
class NotifyTrigger;
class SceneNode;
class SelectionTrigger;
class SpatialNode;
class TouchTrigger;
class TriggerActionGroup;
class TriggerBase;
class View;
class WindowServices;

// The active view as input reaches it: whether it is there and active, its
// window services and camera, its mouse capture, and what its picker finds
// around a point. The trigger manager's default goes through the render
// manager's active View; tests install their own.
class InputViewAccess {
 public:
  virtual ~InputViewAccess() = default;

  [[nodiscard]] virtual bool hasView() = 0;
  [[nodiscard]] virtual bool isViewActive() = 0;
  [[nodiscard]] virtual WindowServices* windowServices() = 0;
  [[nodiscard]] virtual ObjectBase* camera() = 0;
  virtual int captureMouse(bool on) = 0;
  // Picks the area centred on (x, y): the nearest object, or null.
  [[nodiscard]] virtual ObjectBase* pickNearest(int x, int y, int width, int height) = 0;
  // Picks the area and appends every object hit (ObjectBase pointers).
  virtual void pickAll(int x, int y, int width, int height, PointerArray* outHits) = 0;
};

// A delayed firing of an action binding at a root-clock time, forward for
// value 1 and backward for value 0.
struct TimedLink {
  ObjectLink binding;
  float time = 0.0f;
  std::uint8_t value = 0;
  std::uint8_t fired = 0;
};

// A transform that a registered object manipulator drives through one of
// its transform nodes, with the transform's change counter at the time the
// record was made.
struct ManipulatorRecord {
  ObjectLink manipulator;
  ObjectLink transform;
  std::int32_t changeCounter = 0;
};

class TriggerManager final : public TriggerManagerInterface {
 public:
  // Mouse buttons: 0 left, 1 middle, 2 right.
  static constexpr int kButtonCount = 3;
  // The pick area around the cursor, in pixels.
  static constexpr int kPickSize = 4;
  static constexpr int kDefaultCursor = 7;

  TriggerManager();
  ~TriggerManager() override;
  TriggerManager(const TriggerManager&) = delete;
  TriggerManager& operator=(const TriggerManager&) = delete;

  // --- life -------------------------------------------------------------------------------
  // Keeps the universe, through which the cursor is reached.
  void Initialize(Universe* universe);
  // When not running: running and interaction on.
  void Start() override;
  // When running: both off, every captured, hovered and pressed-key trigger
  // told of its release, manipulator records and timed links dropped.
  void Stop() override;
  // While running.
  void EnableUserInteractions() override;
  // While running with interaction on: off, and the held triggers released.
  void DisableUserInteractions() override;
  [[nodiscard]] bool IsRunning() const override { return mRunning; }
  [[nodiscard]] bool IsInteractionOn() const override { return mInteractionOn; }
  [[nodiscard]] TriggerManager* asTriggerManager() override { return this; }
  // The active view as input reaches it; null restores the default.
  void setViewAccess(InputViewAccess* access);
  [[nodiscard]] InputViewAccess& viewAccess() const { return *mViewAccess; }

  // --- registration -----------------------------------------------------------------------
  // By family: triggers, trigger-action groups, visual items, scene nodes.
  void registerObject(ObjectBase* object) override;
  void unregisterObject(ObjectBase* object) override;
  // By kind, the first match: touch (unattached mode 2 and 3 also become
  // the press and the background trigger), polled (the time-list trigger in
  // its slot), notify, selection, key.
  void RegisterTrigger(TriggerBase* trigger);
  void UnregisterTrigger(TriggerBase* trigger);
  void RegisterGroup(TriggerActionGroup* group);
  void UnregisterGroup(TriggerActionGroup* group);
  void RegisterVisual(SpatialNode* item);
  void UnregisterVisual(SpatialNode* item);
  // Only while running and only for object manipulators.
  void RegisterNode(SceneNode* node);
  void UnregisterNode(SceneNode* node);
  void NodeChanged(ObjectBase* node) override;

  // --- queries ----------------------------------------------------------------------------
  [[nodiscard]] ObjectBase* selectionTrigger() override;
  [[nodiscard]] ObjectBase* screenSwitchNode() override;
  [[nodiscard]] ObjectBase* mainTriggerActionGroup() override;
  // A record's transform is the object's (or the object) and changed.
  [[nodiscard]] bool IsManipulated(ObjectBase* object);
  [[nodiscard]] bool isManipulated(ObjectBase* object) override { return IsManipulated(object); }
  // Any record's transform changed.
  [[nodiscard]] bool AnyManipulated();
  // The cursor id to show when no hovered trigger owns the cursor.
  [[nodiscard]] int GetDefaultCursor();

  // --- time -------------------------------------------------------------------------------
  // Appended in scheduling order; null bindings are ignored.
  void AddTimedLink(ActionBinding* binding, float time, bool value);
  void addTimedLink(ActionBinding* binding, float time, const ValueVariant& value) override;
  [[nodiscard]] bool hasTimedLinks() const override;
  // While running: every link due at the root clock's value fires with its
  // lateness. Links scheduled meanwhile wait for the next call, so that a
  // binding that schedules itself cannot hold the frame.
  void FireDueTimedLinks() override;
  // While running: held triggers that became inactive are told of their
  // release and dropped; then the active polled triggers run their check.
  void PollTriggers() override;
  // While running, with an active notify trigger: its output n.
  void FireNotifyOutput(int n) override;

  // --- input (from the input dispatcher) --------------------------------------------------
  // Nothing (false) while interaction is off.
  bool OnButton(int button, bool down);
  bool OnKey(int keyCode, bool down);
  bool OnPointerOver(ObjectBase* object, bool entering);
  void OnPointerEnteredWindow();
  void OnPointerLeftWindow();

  // --- fields -----------------------------------------------------------------------------
  [[nodiscard]] int touchTriggerCount() const { return mTouchTriggers.count(); }
  [[nodiscard]] int keyTriggerCount() const { return mKeyTriggers.count(); }
  [[nodiscard]] int polledTriggerCount() const { return mPolledTriggers.count(); }
  [[nodiscard]] TouchTrigger* pressTrigger() const { return mPressTrigger; }
  [[nodiscard]] TouchTrigger* backgroundTrigger() const { return mBackgroundTrigger; }
  // The first time-list trigger registered (the merge target); every one
  // registered is polled.
  [[nodiscard]] TriggerBase* timeListTrigger() const { return mTimeListTrigger; }
  [[nodiscard]] int timeListTriggerCount() const { return mTimeListTriggers.count(); }
  [[nodiscard]] NotifyTrigger* notifyTrigger() const { return mNotifyTrigger; }
  // Touch triggers that fired on the button's press (0..2).
  [[nodiscard]] const PointerArray& capturedTriggers(int button) const;
  [[nodiscard]] const PointerArray& hoveredTriggers() const { return mHovered; }
  [[nodiscard]] TriggerBase* cursorOwner() const { return mCursorOwner; }
  [[nodiscard]] int pressedKeyCount() const { return mPressedKeys.count(); }
  [[nodiscard]] int timedLinkCount() const { return mTimedLinks.count(); }
  [[nodiscard]] int manipulatorRecordCount() const { return mManipulators.count(); }

 private:
  struct PressedKey {
    KeyTrigger* trigger;
    int keyCode;
  };

  [[nodiscard]] CursorObject* cursor() const;
  // The cursor shows the id.
  void showCursor(int id);
  void releaseHeld();
  void releaseCaptured(int button, bool onlyInactive);
  void releaseHovered(bool onlyInactive);
  void releasePressedKeys(bool onlyInactive);
  // Takes the pressed-key records of the trigger (null: any) and key (-1:
  // any), only inactive ones when asked, out of the list in list order.
  std::vector<PressedKey> takePressedKeys(const KeyTrigger* trigger, int keyCode, bool onlyInactive);
  [[nodiscard]] bool hasPressedKey(const KeyTrigger* trigger, int keyCode) const;
  void dropTimedLinks(const TriggerBase* owner);
  void dropManipulatorRecords(const SceneNode* manipulator);
  void addManipulatorRecords(SceneNode* manipulator);
  void pruneManipulatorRecords();
  void removeFromCaptured(const TriggerBase* trigger);
  [[nodiscard]] bool isCaptured(int button, const TriggerBase* trigger) const;
  bool capture(int button, TouchTrigger* trigger);

  bool press(int button);
  bool release(int button);
  // The active touch triggers attached to the camera, those with the
  // before-picking flag or the others.
  bool offerCameraTriggers(int button, bool down, bool early, bool skipCaptured, bool captureFired);
  bool pickDispatch(int button, bool down);
  bool endSelectionDrag(int button);
  // Offers the button to the touch triggers attached to the object; on a
  // release only to those captured. Answers whether any fired.
  bool offerObjectTriggers(LinkedObject* object, int button, bool down);
  // Offers pointer-over to the object's active touch triggers, keeping a
  // remembered trigger by the cursor rule.
  bool offerHover(LinkedObject* object, bool entering, TouchTrigger** remembered);

  [[nodiscard]] SelectionTrigger* activeSelectionTrigger() const;
  [[nodiscard]] bool selectionDragging() const;
  [[nodiscard]] LinkedObject* selectionGroupObject() const;

  bool mRunning = false;
  bool mInteractionOn = false;
  TriggerActionGroup* mMainGroup = nullptr;
  PointerArray mPolledTriggers;  // TriggerBase pointers, time lists apart
  PointerArray mTimeListTriggers;  // TriggerBase pointers, in registration order
  // Links to the time lists and the other polled triggers, kept between
  // frames; remade when either list changed.
  std::vector<ObjectLink> mPollSnapshot;
  bool mPollListChanged = true;
  PointerArray mTouchTriggers;   // TouchTrigger pointers
  TouchTrigger* mPressTrigger = nullptr;
  TouchTrigger* mBackgroundTrigger = nullptr;
  PointerArray mKeyTriggers;  // KeyTrigger pointers
  TriggerBase* mTimeListTrigger = nullptr;
  NotifyTrigger* mNotifyTrigger = nullptr;
  SelectionTrigger* mSelectionTrigger = nullptr;
  SpatialNode* mScreenSwitchNode = nullptr;
  Universe* mUniverse = nullptr;
  PointerArray mCaptured[kButtonCount];  // TouchTrigger pointers
  PointerArray mHovered;                 // TouchTrigger pointers
  TriggerBase* mCursorOwner = nullptr;
  PointerArray mPressedKeys;    // owned PressedKey records
  PointerArray mTimedLinks;     // owned TimedLink records
  PointerArray mManipulators;   // owned ManipulatorRecord records
  // While due links fire, dropped links are only marked fired.
  bool mFiringLinks = false;
  std::unique_ptr<InputViewAccess> mDefaultViewAccess;
  InputViewAccess* mViewAccess = nullptr;
};

}  // namespace kestrane
