/*
 * Delivers buttons, pointer hover, keys, due times and per-frame polling to the registered
 * triggers and works out the cursor to show. Registration sorts a trigger by kind into a list or a
 * single slot, and input is then offered in a fixed order of stages. Triggers that take a press, a
 * hover or a key are remembered, so that the matching release can reach them. A trigger that fires
 * may unregister or delete others, hence the walks over snapshots of links. Input, polling and
 * timed links wait for Start, and Stop lets go of whatever is still held.
 */
#include "world/TriggerManager.h"

#include "animation/ActionBinding.h"
#include "animation/KeyTrigger.h"
#include "animation/NamedEvent.h"
#include "animation/NotifyTrigger.h"
#include "animation/PolledTrigger.h"
#include "animation/SelectionTrigger.h"
#include "animation/TimeListTrigger.h"
#include "animation/TouchTrigger.h"
#include "animation/TriggerBase.h"
#include "scene/Camera.h"
#include "scene/SelectableGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "world/CursorObject.h"
#include "world/PickingCache.h"
#include "world/RenderManager.h"
#include "world/RootClockNode.h"
#include "world/SelectionSet.h"
#include "world/Universe.h"
#include "world/View.h"
#include "core/SceneNode.h"
#include "core/ValueVariant.h"

#include <memory>
#include <vector>

namespace kestrane {

namespace {

// The bindings a press, release or key fires at once run inside it.
class UserGesture {
 public:
  // The constructor and destructor pair the two calls, so the gesture ends on whichever path the
  // caller returns by.
  explicit UserGesture(Universe* universe) : mUniverse(universe) {
    if (mUniverse != nullptr) mUniverse->BeginUserGesture();
  }
  ~UserGesture() {
    if (mUniverse != nullptr) mUniverse->EndUserGesture();
  }
  // A copy would end the same gesture a second time.
  UserGesture(const UserGesture&) = delete;
  UserGesture& operator=(const UserGesture&) = delete;

 private:
  Universe* mUniverse;
};

// Class codes the trigger manager sorts by.
constexpr ClassCode kClassObjectManipulator = 96;
constexpr ClassCode kClassTransformNode = 120;
// The pick mode of input picking.
constexpr int kInputPickMode = 1;

// Links to the members of a list of objects, taken before a walk that may
// unregister or delete them.
class Snapshot {
 public:
  explicit Snapshot(const PointerArray& list) : mLinks(linksToObjects(list)) {}
  [[nodiscard]] int count() const { return static_cast<int>(mLinks.size()); }
  // The member, or null when it went away meanwhile.
  template <class T>
  [[nodiscard]] T* at(int i) const {
    // The cast is unchecked: T has to fit what the list was filled with. The walks over an
    // object's own triggers ask for ObjectBase and let asTouch test the class.
    return static_cast<T*>(mLinks[static_cast<std::size_t>(i)].target());
  }

 private:
  std::vector<ObjectLink> mLinks;
};

// The touch triggers that an object's list holds, as a snapshot.
Snapshot touchTriggersOf(const LinkedObject& object) {
  // The array is only a carrier; the links made from it are what outlives this function.
  PointerArray list;
  for (int i = 0; i < object.touchTriggerCount(); ++i) {
    list.append(static_cast<ObjectBase*>(object.touchTriggerAt(i)));
  }
  return Snapshot(list);
}

TouchTrigger* asTouch(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassTouchTrigger) ? static_cast<TouchTrigger*>(object)
                                                                   : nullptr;
}

LinkedObject* asLinked(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassLinkedObject) ? static_cast<LinkedObject*>(object)
                                                                   : nullptr;
}

// Numbers count as true when they are not zero, so -2 is true and 0.0 is false; types other than
// the three listed are false.
bool truthOf(const ValueVariant& value) {
  switch (value.type()) {
    case ValueType::kBool:
      return value.asBool();
    case ValueType::kInt:
      return value.asInt() != 0;
    case ValueType::kFloat:
      return value.asFloat() != 0.0f;
    default:
      return false;
  }
}

// The trigger whose event owns the binding, or null.
TriggerBase* triggerOfBinding(const ActionBinding& binding) {
  // A binding owned by something other than an event has no trigger, so dropTimedLinks for one
  // trigger leaves its links alone.
  BindingOwner* owner = binding.bindingOwner();
  if (owner == nullptr || !owner->IsEvent()) return nullptr;
  return static_cast<ObjectEvent*>(owner)->ownerTrigger();
}

// The transform that a transform node drives: its first output that is one.
Transform* drivenTransform(SceneNode& node) {
  for (int i = 0; i < node.GetOutputCount(); ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = kWholeObject;
    node.GetOutput(i, &object, &id);
    if (object != nullptr && object->IsKindOf(kClassTransform)) return static_cast<Transform*>(object);
  }
  return nullptr;
}

// The cursor rule of hover and selection-group offers: a trigger with a
// cursor id is kept when none is kept yet or the kept one shows the arrow.
void rememberCursorTrigger(TouchTrigger* trigger, TouchTrigger** remembered) {
  // Offers are made in list order, and the first cursor other than the arrow wins. From no cursor,
  // the arrow, A and B, the arrow is kept first, then replaced by A, and B is ignored.
  if (trigger->cursor() == 0) return;
  if (*remembered == nullptr || (*remembered)->cursor() == TriggerManager::kDefaultCursor) {
    *remembered = trigger;
  }
}

// The default access: the render manager's active View.
class ActiveViewAccess final : public InputViewAccess {
 public:
  explicit ActiveViewAccess(Universe* universe) : mUniverse(universe) {}

  bool hasView() override { return view() != nullptr; }
  bool isViewActive() override {
    View* v = view();
    return v != nullptr && v->IsActive();
  }
  WindowServices* windowServices() override {
    View* v = view();
    return v != nullptr ? v->windowServices() : nullptr;
  }
  ObjectBase* camera() override {
    View* v = view();
    return v != nullptr ? static_cast<ObjectBase*>(v->camera()) : nullptr;
  }
  int captureMouse(bool on) override {
    View* v = view();
    return v != nullptr ? v->CaptureMouse(on) : 0;
  }
  ObjectBase* pickNearest(int x, int y, int width, int height) override {
    View* v = view();
    // The pick must have succeeded before the nearest hit is read, as the hit belongs to the last
    // pick.
    if (v == nullptr || !pick(*v, x, y, width, height)) return nullptr;
    return v->GetNearestHit();
  }
  void pickAll(int x, int y, int width, int height, PointerArray* outHits) override {
    View* v = view();
    if (v == nullptr || !pick(*v, x, y, width, height)) return;
    RenderManager* render = v->renderManager();
    PickingCache* picker = render != nullptr ? render->GetPickingCache() : nullptr;
    if (picker == nullptr) return;
    const PointerArray& hits = picker->GetHits();
    // The list is the cache's own, so the entries are copied into the caller's list, behind
    // whatever it already holds.
    for (int i = 0; i < hits.count(); ++i) outHits->append(hits.get(i));
  }

 private:
  // Looked up for each question, so a change of the active view takes effect at the next one. The
  // type code is tested before the cast, and another kind of view counts as none.
  View* view() const {
    RenderManagerInterface* render = mUniverse != nullptr ? mUniverse->renderManager() : nullptr;
    FrameViewInterface* active = render != nullptr ? render->activeView() : nullptr;
    if (active == nullptr || active->TypeCode() != kClassView) return nullptr;
    return static_cast<View*>(active);
  }
  bool pick(View& v, int x, int y, int width, int height) {
    // The universe is used without a test here: view() gives a View only when there is a universe,
    // and the callers have one in hand.
    const bool frameFlag1 = mUniverse->isSharedList();
    const bool frameFlag2 = mUniverse->HasExternalInputHandler();
    return v.Pick(frameFlag1, frameFlag2, kInputPickMode, x, y, width, height) == kOk;
  }

  Universe* mUniverse;
};

}  // namespace

TriggerManager::TriggerManager() {
  // An access without a universe answers "no view" to everything, so mViewAccess can be used
  // without a null test even before Initialize.
  mDefaultViewAccess = std::make_unique<ActiveViewAccess>(nullptr);
  mViewAccess = mDefaultViewAccess.get();
}

TriggerManager::~TriggerManager() {
  // The arrays hold plain pointers, so the records in them are deleted by hand.
  for (int i = 0; i < mPressedKeys.count(); ++i) delete mPressedKeys.getAs<PressedKey>(i);
  for (int i = 0; i < mTimedLinks.count(); ++i) delete mTimedLinks.getAs<TimedLink>(i);
  for (int i = 0; i < mManipulators.count(); ++i) delete mManipulators.getAs<ManipulatorRecord>(i);
}

// --- life --------------------------------------------------------------------------------

void TriggerManager::Initialize(Universe* universe) {
  mUniverse = universe;
  // Asked before the old default is destroyed by the next assignment. Without it mViewAccess would
  // be left pointing at the dead object, or an access set by the caller would be overwritten.
  const bool wasDefault = mViewAccess == mDefaultViewAccess.get();
  mDefaultViewAccess = std::make_unique<ActiveViewAccess>(universe);
  if (wasDefault) mViewAccess = mDefaultViewAccess.get();
}

// The access is not taken over: the caller keeps it alive while it is set. Null goes back to the
// default one.
void TriggerManager::setViewAccess(InputViewAccess* access) {
  mViewAccess = access != nullptr ? access : mDefaultViewAccess.get();
}

void TriggerManager::Start() {
  if (mRunning) return;
  mRunning = true;
  mInteractionOn = true;
}

void TriggerManager::Stop() {
  if (!mRunning) return;
  // Both flags fall before the releases go out, so a trigger that answers its release with new
  // input or polling finds the manager closed.
  mRunning = false;
  mInteractionOn = false;
  releaseHeld();
  for (int i = mManipulators.count() - 1; i >= 0; --i) delete mManipulators.getAs<ManipulatorRecord>(i);
  mManipulators.Clear();
  // A null owner means the links of all triggers.
  dropTimedLinks(nullptr);
}

void TriggerManager::EnableUserInteractions() {
  // Has no effect while stopped; Start switches interaction on itself.
  if (mRunning) mInteractionOn = true;
}

void TriggerManager::DisableUserInteractions() {
  if (!mRunning || !mInteractionOn) return;
  // Switched off first, so that input arriving during the releases is refused.
  mInteractionOn = false;
  releaseHeld();
}

// Passing false releases enabled and disabled triggers alike, unlike the per-frame calls in
// PollTriggers.
void TriggerManager::releaseHeld() {
  for (int button = 0; button < kButtonCount; ++button) releaseCaptured(button, false);
  releaseHovered(false);
  releasePressedKeys(false);
}

namespace {

// Whether any member of a list of triggers is disabled, so that the frame's
// check takes no snapshot while all are active.
bool anyInactive(const PointerArray& list) {
  for (int i = 0; i < list.count(); ++i) {
    const auto* trigger = list.getAs<TriggerBase>(i);
    if (trigger != nullptr && !trigger->isEnabled()) return true;
  }
  return false;
}

}  // namespace

void TriggerManager::releaseCaptured(int button, bool onlyInactive) {
  PointerArray& list = mCaptured[button];
  if (onlyInactive && !anyInactive(list)) return;
  Snapshot held(list);
  for (int i = 0; i < held.count(); ++i) {
    TouchTrigger* trigger = held.at<TouchTrigger>(i);
    if (trigger == nullptr || (onlyInactive && trigger->isEnabled())) continue;
    // Taken off the list before the call, so a trigger that unregisters itself in answer is not
    // released a second time by UnregisterTrigger.
    list.removeValue(trigger);
    trigger->OnMouseButton(button, false);
  }
  // After a full release nothing may stay held, not even an entry added during the walk.
  if (!onlyInactive) list.Clear();
}

void TriggerManager::releaseHovered(bool onlyInactive) {
  if (onlyInactive && !anyInactive(mHovered)) return;
  // The cursor is settled once after the walk, when the leaving triggers have all been told.
  bool ownerWent = false;
  Snapshot held(mHovered);
  for (int i = 0; i < held.count(); ++i) {
    TouchTrigger* trigger = held.at<TouchTrigger>(i);
    if (trigger == nullptr || (onlyInactive && trigger->isEnabled())) continue;
    mHovered.removeValue(trigger);
    if (trigger == mCursorOwner) ownerWent = true;
    trigger->OnPointerOver(false);
  }
  if (!onlyInactive) mHovered.Clear();
  if (ownerWent) {
    mCursorOwner = nullptr;
    showCursor(GetDefaultCursor());
  }
}

// Hands back copies and removes the records first, so callers can fire triggers without walking
// the live list. A null trigger and a negative key code match everything: (nullptr, 65, false)
// takes all records of key 65.
std::vector<TriggerManager::PressedKey> TriggerManager::takePressedKeys(const KeyTrigger* trigger,
                                                                       int keyCode,
                                                                       bool onlyInactive) {
  std::vector<PressedKey> taken;
  // The index advances only past records that stay; after a removal the next record has moved into
  // the same place.
  for (int i = 0; i < mPressedKeys.count();) {
    auto* record = mPressedKeys.getAs<PressedKey>(i);
    const bool match = (trigger == nullptr || record->trigger == trigger) &&
                       (keyCode < 0 || record->keyCode == keyCode) &&
                       (!onlyInactive || !record->trigger->isEnabled());
    if (!match) {
      ++i;
      continue;
    }
    taken.push_back(*record);
    mPressedKeys.RemoveAt(i);
    delete record;
  }
  return taken;
}

// Asked on key-downs, so that auto-repeat does not add a second record for the same trigger and
// key.
bool TriggerManager::hasPressedKey(const KeyTrigger* trigger, int keyCode) const {
  for (int i = 0; i < mPressedKeys.count(); ++i) {
    const auto* record = mPressedKeys.getAs<PressedKey>(i);
    if (record->trigger == trigger && record->keyCode == keyCode) return true;
  }
  return false;
}

void TriggerManager::releasePressedKeys(bool onlyInactive) {
  for (const PressedKey& record : takePressedKeys(nullptr, -1, onlyInactive)) {
    record.trigger->OnKey(record.keyCode, false);
  }
}

CursorObject* TriggerManager::cursor() const {
  // Asked each time: the universe lets its cursor go before this manager.
  CursorObjectInterface* member = mUniverse != nullptr ? mUniverse->GetCursor() : nullptr;
  return member != nullptr ? member->asCursorObject() : nullptr;
}

void TriggerManager::showCursor(int id) {
  if (CursorObject* object = cursor()) object->SetCursor(id);
}

// --- registration ------------------------------------------------------------------------

void TriggerManager::registerObject(ObjectBase* object) {
  if (object == nullptr) return;
  // The first test that matches decides, so an object goes to one register method only.
  if (object->IsTrigger()) {
    RegisterTrigger(static_cast<TriggerBase*>(object));
  } else if (object->IsTriggerActionGroup()) {
    RegisterGroup(static_cast<TriggerActionGroup*>(object));
  } else if (object->IsSpatialNode()) {
    RegisterVisual(static_cast<SpatialNode*>(object));
  } else if (object->IsSceneNode()) {
    RegisterNode(static_cast<SceneNode*>(object));
  }
}

void TriggerManager::unregisterObject(ObjectBase* object) {
  if (object == nullptr) return;
  // The tests stand in the same order as in registerObject, so an object comes to the counterpart
  // of the method that took it in.
  if (object->IsTrigger()) {
    UnregisterTrigger(static_cast<TriggerBase*>(object));
  } else if (object->IsTriggerActionGroup()) {
    UnregisterGroup(static_cast<TriggerActionGroup*>(object));
  } else if (object->IsSpatialNode()) {
    UnregisterVisual(static_cast<SpatialNode*>(object));
  } else if (object->IsSceneNode()) {
    UnregisterNode(static_cast<SceneNode*>(object));
  }
}

void TriggerManager::RegisterTrigger(TriggerBase* trigger) {
  if (trigger == nullptr) return;
  if (TouchTrigger* touch = asTouch(trigger)) {
    // Registering the same trigger again adds no second entry, which would have to be removed
    // twice.
    if (mTouchTriggers.Find(touch) < 0) mTouchTriggers.append(touch);
    // Only a trigger that watches no object can serve as background or press trigger. A later one
    // takes over the slot from an earlier one.
    if (touch->watchedObject() == nullptr) {
      if (touch->attachMode() == TouchTrigger::kAttachBackground) mBackgroundTrigger = touch;
      if (touch->attachMode() == TouchTrigger::kAttachViewWide) mPressTrigger = touch;
    }
  } else if (trigger->IsKindOf(kClassPolledTrigger)) {
    // Every time-list trigger is polled; the slot names the one that merged
    // streams hand their time bindings to.
    if (trigger->IsKindOf(kClassTimeListTrigger)) {
      if (mTimeListTriggers.Find(trigger) < 0) mTimeListTriggers.append(trigger);
      // Here the first one registered keeps the slot; later ones wait in the list and move up when
      // it goes.
      if (mTimeListTrigger == nullptr) mTimeListTrigger = trigger;
    } else if (mPolledTriggers.Find(trigger) < 0) {
      mPolledTriggers.append(trigger);
    }
    // PollTriggers walks kept links, not these lists, and makes the links anew when it sees this
    // flag.
    mPollListChanged = true;
  } else if (trigger->IsKindOf(kClassNotifyTrigger)) {
    mNotifyTrigger = static_cast<NotifyTrigger*>(trigger);
  } else if (trigger->IsKindOf(kClassSelectionTrigger)) {
    mSelectionTrigger = static_cast<SelectionTrigger*>(trigger);
  } else if (trigger->IsKindOf(kClassKeyTrigger)) {
    if (mKeyTriggers.Find(trigger) < 0) mKeyTriggers.append(trigger);
  }
}

void TriggerManager::UnregisterTrigger(TriggerBase* trigger) {
  if (trigger == nullptr) return;
  // Done while the chain from binding through event to trigger can still be followed.
  dropTimedLinks(trigger);
  if (TouchTrigger* touch = asTouch(trigger)) {
    for (int button = 0; button < kButtonCount; ++button) {
      // An enabled trigger that still holds a press is told of the release, since the real one
      // will no longer reach it. It has left the list by then, so the call cannot come back to the
      // same entry.
      if (mCaptured[button].removeValue(touch) && touch->isEnabled()) touch->OnMouseButton(button, false);
    }
    if (mHovered.removeValue(touch)) {
      touch->OnPointerOver(false);
      if (mCursorOwner == touch) {
        // The owner is dropped before the cursor is worked out anew.
        mCursorOwner = nullptr;
        showCursor(GetDefaultCursor());
      }
    }
    mTouchTriggers.removeValue(touch);
    if (mPressTrigger == touch) mPressTrigger = nullptr;
    if (mBackgroundTrigger == touch) mBackgroundTrigger = nullptr;
  } else if (trigger->IsKindOf(kClassPolledTrigger)) {
    if (trigger->IsKindOf(kClassTimeListTrigger)) {
      mTimeListTriggers.removeValue(trigger);
      if (mTimeListTrigger == trigger) {
        // The next in registration order moves up: with A, B, C registered, removing A hands the
        // slot to B.
        mTimeListTrigger = mTimeListTriggers.empty() ? nullptr : mTimeListTriggers.getAs<TriggerBase>(0);
      }
    } else {
      mPolledTriggers.removeValue(trigger);
    }
    mPollListChanged = true;
  } else if (trigger->IsKindOf(kClassNotifyTrigger)) {
    // Compared first, because a trigger registered later may have taken the slot; that one must
    // stay.
    if (mNotifyTrigger == trigger) mNotifyTrigger = nullptr;
  } else if (trigger->IsKindOf(kClassSelectionTrigger)) {
    if (mSelectionTrigger == trigger) mSelectionTrigger = nullptr;
  } else if (trigger->IsKindOf(kClassKeyTrigger)) {
    auto* key = static_cast<KeyTrigger*>(trigger);
    mKeyTriggers.removeValue(trigger);
    // The records hold plain pointers to the trigger, so none may outlive its registration. Keys
    // still held get their release now.
    for (const PressedKey& record : takePressedKeys(key, -1, false)) key->OnKey(record.keyCode, false);
  }
  // A trigger that goes no longer shows the cursor.
  if (mCursorOwner == trigger) mCursorOwner = nullptr;
}

void TriggerManager::RegisterGroup(TriggerActionGroup* group) {
  if (group != nullptr && group->isMainGroup()) mMainGroup = group;
}

void TriggerManager::UnregisterGroup(TriggerActionGroup* group) {
  // Only the group in the slot empties it; unregistering another group changes nothing.
  if (group != nullptr && group == mMainGroup) mMainGroup = nullptr;
}

void TriggerManager::RegisterVisual(SpatialNode* item) {
  if (item != nullptr && item->IsScreenSwitchNode()) mScreenSwitchNode = item;
}

void TriggerManager::UnregisterVisual(SpatialNode* item) {
  if (item != nullptr && item == mScreenSwitchNode) mScreenSwitchNode = nullptr;
}

void TriggerManager::RegisterNode(SceneNode* node) {
  // Records are built only while running, as Stop throws them all away.
  if (!mRunning || node == nullptr || !node->IsKindOf(kClassObjectManipulator)) return;
  addManipulatorRecords(node);
}

void TriggerManager::UnregisterNode(SceneNode* node) {
  if (!mRunning || node == nullptr || !node->IsKindOf(kClassObjectManipulator)) return;
  dropManipulatorRecords(node);
  pruneManipulatorRecords();
}

void TriggerManager::NodeChanged(ObjectBase* node) {
  if (!mRunning || node == nullptr || !node->IsSceneNode() || !node->IsKindOf(kClassObjectManipulator)) {
    return;
  }
  auto* manipulator = static_cast<SceneNode*>(node);
  // The records are rebuilt because the outputs may lead elsewhere now. This also takes the
  // present change counters as the new starting point, so the transforms count as not manipulated
  // until they change again.
  dropManipulatorRecords(manipulator);
  addManipulatorRecords(manipulator);
}

// Follows two steps, from the manipulator to a transform node and from there to the transform it
// drives, and keeps a record for each output that completes the path.
void TriggerManager::addManipulatorRecords(SceneNode* manipulator) {
  for (int i = 0; i < manipulator->GetOutputCount(); ++i) {
    ObjectBase* output = nullptr;
    PropertyId id = kWholeObject;
    manipulator->GetOutput(i, &output, &id);
    if (output == nullptr || !output->IsSceneNode() || !output->IsKindOf(kClassTransformNode)) continue;
    Transform* transform = drivenTransform(*static_cast<SceneNode*>(output));
    if (transform == nullptr) continue;
    auto* record = new ManipulatorRecord;
    record->manipulator.SetTarget(manipulator);
    record->transform.SetTarget(transform);
    // The starting point for the queries: with 4 stored here, a transform whose counter reads 5
    // later counts as manipulated.
    record->changeCounter = transform->changeCounter();
    // The array owns the record once it has taken it; when it does not, the record is freed here.
    if (!mManipulators.append(record)) delete record;
  }
}

void TriggerManager::dropManipulatorRecords(const SceneNode* manipulator) {
  for (int i = mManipulators.count() - 1; i >= 0; --i) {
    auto* record = mManipulators.getAs<ManipulatorRecord>(i);
    if (record->manipulator.target() != manipulator) continue;
    mManipulators.RemoveAt(i);
    delete record;
  }
}

void TriggerManager::pruneManipulatorRecords() {
  for (int i = mManipulators.count() - 1; i >= 0; --i) {
    auto* record = mManipulators.getAs<ManipulatorRecord>(i);
    // A record is of use only while both ends exist, so losing either one drops it.
    if (record->manipulator.isBound() && record->transform.isBound()) continue;
    mManipulators.RemoveAt(i);
    delete record;
  }
}

// --- queries -----------------------------------------------------------------------------

ObjectBase* TriggerManager::selectionTrigger() { return mSelectionTrigger; }

ObjectBase* TriggerManager::mainTriggerActionGroup() { return mMainGroup; }

ObjectBase* TriggerManager::screenSwitchNode() { return mScreenSwitchNode; }

bool TriggerManager::IsManipulated(ObjectBase* object) {
  pruneManipulatorRecords();
  if (object == nullptr) return false;
  ObjectBase* transform = object;
  // A spatial node stands for its transform; another object is compared as it is.
  if (object->IsSpatialNode()) transform = static_cast<SpatialNode*>(object)->transform();
  if (transform == nullptr) return false;
  for (int i = 0; i < mManipulators.count(); ++i) {
    auto* record = mManipulators.getAs<ManipulatorRecord>(i);
    if (record->transform.target() != transform) continue;
    // The cast holds because the object has just matched a record's target, and records link only
    // to transforms.
    if (static_cast<Transform*>(transform)->changeCounter() != record->changeCounter) return true;
  }
  return false;
}

bool TriggerManager::AnyManipulated() {
  // Pruning first is what lets the loop read the transform's counter without a null test.
  pruneManipulatorRecords();
  for (int i = 0; i < mManipulators.count(); ++i) {
    auto* record = mManipulators.getAs<ManipulatorRecord>(i);
    auto* transform = static_cast<Transform*>(record->transform.target());
    if (transform->changeCounter() != record->changeCounter) return true;
  }
  return false;
}

SelectionTrigger* TriggerManager::activeSelectionTrigger() const {
  return mSelectionTrigger != nullptr && mSelectionTrigger->isEnabled() ? mSelectionTrigger : nullptr;
}

// Whether the trigger is enabled does not matter here: one disabled in mid-drag still counts as
// dragging, so release can end the drag.
bool TriggerManager::selectionDragging() const {
  return mSelectionTrigger != nullptr && mSelectionTrigger->isDragging();
}

LinkedObject* TriggerManager::selectionGroupObject() const {
  return mUniverse != nullptr ? asLinked(mUniverse->selectionGroup()) : nullptr;
}

// Asks the enabled selection trigger first, then the camera's triggers, then the background
// trigger, and ends with the arrow.
int TriggerManager::GetDefaultCursor() {
  if (SelectionTrigger* selection = activeSelectionTrigger();
      selection != nullptr && selection->cursor() != kDefaultCursor) {
    return selection->cursor();
  }
  if (LinkedObject* camera = asLinked(mViewAccess->camera())) {
    for (int i = 0; i < camera->touchTriggerCount(); ++i) {
      TouchTrigger* trigger = asTouch(camera->touchTriggerAt(i));
      if (trigger == nullptr || !trigger->isEnabled() || trigger->cursor() == 0) continue;
      // An arrow on the camera does not end the search, so a later camera trigger or the
      // background can still give another cursor.
      if (trigger->cursor() != kDefaultCursor) return trigger->cursor();
    }
  }
  if (mBackgroundTrigger != nullptr && mBackgroundTrigger->isEnabled() &&
      mBackgroundTrigger->cursor() != 0) {
    return mBackgroundTrigger->cursor();
  }
  return kDefaultCursor;
}

const PointerArray& TriggerManager::capturedTriggers(int button) const {
  // Static, so that the reference handed out for a button out of range stays valid after the
  // return.
  static const PointerArray sEmpty;
  return button >= 0 && button < kButtonCount ? mCaptured[button] : sEmpty;
}

// --- time --------------------------------------------------------------------------------

void TriggerManager::AddTimedLink(ActionBinding* binding, float time, bool value) {
  if (binding == nullptr) return;
  auto* link = new TimedLink;
  // The link does not keep the binding alive. When the binding goes before its time, the record
  // finds null on its due date and is simply dropped.
  link->binding.SetTarget(binding);
  link->time = time;
  link->value = value ? 1 : 0;
  if (!mTimedLinks.append(link)) delete link;
}

void TriggerManager::addTimedLink(ActionBinding* binding, float time, const ValueVariant& value) {
  AddTimedLink(binding, time, truthOf(value));
}

bool TriggerManager::hasTimedLinks() const {
  for (int i = 0; i < mTimedLinks.count(); ++i) {
    // Fired records stay in the list until the firing walk ends, so they must not be counted as
    // waiting.
    if (mTimedLinks.getAs<TimedLink>(i)->fired == 0) return true;
  }
  return false;
}

void TriggerManager::dropTimedLinks(const TriggerBase* owner) {
  // Backwards, as records may be removed on the way.
  for (int i = mTimedLinks.count() - 1; i >= 0; --i) {
    auto* link = mTimedLinks.getAs<TimedLink>(i);
    if (owner != nullptr) {
      auto* binding = static_cast<ActionBinding*>(link->binding.target());
      // A link whose binding has gone cannot be traced to an owner; it stays until it falls due.
      if (binding == nullptr || triggerOfBinding(*binding) != owner) continue;
    }
    if (mFiringLinks) {
      // The walk holds the records: they go when it ends.
      link->binding.Release();
      link->fired = 1;
      continue;
    }
    mTimedLinks.RemoveAt(i);
    delete link;
  }
}

void TriggerManager::FireDueTimedLinks() {
  // The mFiringLinks test refuses a call made from inside a firing binding, which would compact
  // the list under the outer walk.
  if (!mRunning || mFiringLinks || mUniverse == nullptr || mUniverse->GetRootClock() == nullptr) return;
  const float t = mUniverse->GetRootClock()->value();
  mFiringLinks = true;
  // Only the links that were there when the walk began: one scheduled by a
  // firing waits for the next frame even when it is due already.
  const int scheduled = mTimedLinks.count();
  for (int i = 0; i < scheduled && i < mTimedLinks.count(); ++i) {
    auto* link = mTimedLinks.getAs<TimedLink>(i);
    // Written as a negated comparison so that a time that is not a number stays waiting instead of
    // firing at once.
    if (link->fired != 0 || !(link->time <= t)) continue;
    ObjectBase* target = link->binding.target();
    const bool forward = link->value != 0;
    // Tells the binding how far past its time it fires: due at 2.0 with the clock at 2.25 gives
    // 0.25.
    const float lateness = t - link->time;
    link->binding.Release();
    // Marked before the binding fires, so a hasTimedLinks call from inside it no longer counts
    // this link.
    link->fired = 1;
    if (target != nullptr && target->IsKindOf(kClassActionBinding)) {
      auto* binding = static_cast<ActionBinding*>(target);
      if (forward) {
        binding->FireForward(lateness);
      } else {
        binding->FireBackward(lateness);
      }
    }
  }
  mFiringLinks = false;
  // One compacting pass keeps the waiting links in order, so many links due
  // at once cost no more than one walk.
  int kept = 0;
  // With fired marks 1, 0, 1, 0 the second and fourth links move to places 0 and 1, and the list
  // is cut to two.
  for (int i = 0; i < mTimedLinks.count(); ++i) {
    auto* link = mTimedLinks.getAs<TimedLink>(i);
    if (link->fired != 0) {
      delete link;
    } else {
      mTimedLinks.set(kept++, link);
    }
  }
  mTimedLinks.truncate(kept);
}

void TriggerManager::PollTriggers() {
  if (!mRunning) return;
  // Triggers disabled since the last frame let go of buttons, hover and keys before the polled
  // ones run; enabled ones keep what they hold.
  for (int button = 0; button < kButtonCount; ++button) releaseCaptured(button, true);
  releaseHovered(true);
  releasePressedKeys(true);
  // The links to the polled triggers (time lists first) are kept from frame
  // to frame and made anew only when the lists changed: a trigger that goes
  // during the walk reads as null, and the frame allocates nothing.
  if (mPollListChanged) {
    mPollSnapshot.clear();
    mPollSnapshot.reserve(static_cast<std::size_t>(mTimeListTriggers.count() + mPolledTriggers.count()));
    // Time lists come first in the braces, and that sets the order in which Update runs below.
    for (const PointerArray* list : {&mTimeListTriggers, &mPolledTriggers}) {
      for (int i = 0; i < list->count(); ++i) mPollSnapshot.emplace_back(list->getAs<ObjectBase>(i));
    }
    mPollListChanged = false;
  }
  const std::size_t count = mPollSnapshot.size();
  // The length is fixed before the walk, so a trigger registered by an Update waits for the next
  // frame. It is checked again because a nested call could rebuild the snapshot.
  for (std::size_t i = 0; i < count && i < mPollSnapshot.size(); ++i) {
    auto* trigger = static_cast<TriggerBase*>(mPollSnapshot[i].target());
    if (trigger != nullptr && trigger->isEnabled()) trigger->Update();
  }
}

void TriggerManager::FireNotifyOutput(int n) {
  if (mRunning && mNotifyTrigger != nullptr && mNotifyTrigger->isEnabled()) {
    mNotifyTrigger->FireByNumber(n);
  }
}

// --- buttons -----------------------------------------------------------------------------

bool TriggerManager::isCaptured(int button, const TriggerBase* trigger) const {
  return mCaptured[button].Find(trigger) >= 0;
}

// A trigger is held once per button however often it fires, so release tells it once. The result
// is true in every case, which lets press assign it to fired.
bool TriggerManager::capture(int button, TouchTrigger* trigger) {
  if (!isCaptured(button, trigger)) mCaptured[button].append(trigger);
  return true;
}

bool TriggerManager::OnButton(int button, bool down) {
  if (!mInteractionOn || button < 0 || button >= kButtonCount) return false;
  // Lives until the return, so whatever press or release fires runs inside the gesture.
  const UserGesture gesture(mUniverse);
  return down ? press(button) : release(button);
}

// Offers the button to every enabled camera trigger of the asked kind, early or not; one that
// fires does not stop the rest. skipCaptured leaves out those that heard the release already, and
// captureFired is set for presses.
bool TriggerManager::offerCameraTriggers(int button, bool down, bool early, bool skipCaptured,
                                         bool captureFired) {
  LinkedObject* camera = asLinked(mViewAccess->camera());
  if (camera == nullptr) return false;
  bool fired = false;
  Snapshot triggers = touchTriggersOf(*camera);
  for (int i = 0; i < triggers.count(); ++i) {
    TouchTrigger* trigger = asTouch(triggers.at<ObjectBase>(i));
    // Tested inside the loop, since an earlier trigger may have deleted or disabled this one.
    if (trigger == nullptr || !trigger->isEnabled() || trigger->isEarly() != early) continue;
    if (skipCaptured && isCaptured(button, trigger)) continue;
    if (!trigger->OnMouseButton(button, down)) continue;
    fired = true;
    if (captureFired) capture(button, trigger);
  }
  return fired;
}

// The first two stages never stop the press: the picked object is asked even when the press
// trigger or an early camera trigger fired. From the third stage on, the first stage that acts
// ends it, so the background hears only what the others left.
bool TriggerManager::press(int button) {
  bool fired = false;
  // 1. The press trigger.
  if (mPressTrigger != nullptr && mPressTrigger->isEnabled() &&
      mPressTrigger->OnMouseButton(button, true)) {
    fired = capture(button, mPressTrigger);
  }
  // 2. The camera's triggers that come before picking.
  if (offerCameraTriggers(button, true, true, false, true)) fired = true;
  // 3. The object under the cursor and the selection.
  if (pickDispatch(button, true)) return true;
  // 4. The camera's other triggers.
  if (offerCameraTriggers(button, true, false, false, true)) return true;
  // 5. The background.
  if (mBackgroundTrigger != nullptr && mBackgroundTrigger->isEnabled() &&
      mBackgroundTrigger->OnMouseButton(button, true)) {
    fired = capture(button, mBackgroundTrigger);
  }
  return fired;
}

// Works through the triggers that took the press before looking at what lies under the cursor now,
// so a press and its release reach the same trigger even when the pointer has moved.
bool TriggerManager::release(int button) {
  // 1. The triggers that took the press.
  bool capturedActed = false;
  // The list itself stays filled until the end, because the later stages use it to pass over
  // triggers already told.
  Snapshot captured(mCaptured[button]);
  for (int i = 0; i < captured.count(); ++i) {
    TouchTrigger* trigger = captured.at<TouchTrigger>(i);
    if (trigger != nullptr && trigger->isEnabled() && trigger->OnMouseButton(button, false)) {
      capturedActed = true;
    }
  }
  // 2. The end of a rubber-band drag.
  bool dragEnded = false;
  // Only button 0 ends a rubber band; releasing another button during the drag leaves it going.
  if (button == 0 && selectionDragging()) dragEnded = endSelectionDrag(button);
  // 3. The press trigger, when it did not take the press.
  bool pressActed = false;
  if (mPressTrigger != nullptr && mPressTrigger->isEnabled() && !isCaptured(button, mPressTrigger)) {
    pressActed = mPressTrigger->OnMouseButton(button, false);
  }
  // 4. The camera's early triggers that did not take it.
  offerCameraTriggers(button, false, true, true, false);
  // 5. Nobody held the press: the object under the cursor, then the rest.
  bool restActed = false;
  // Looks only at the captured triggers and the drag; a press trigger that acted just above does
  // not hold this stage back.
  if (!capturedActed && !dragEnded) {
    restActed = pickDispatch(button, false);
    if (!restActed) {
      restActed = offerCameraTriggers(button, false, false, true, false);
      if (mBackgroundTrigger != nullptr && mBackgroundTrigger->isEnabled() &&
          !isCaptured(button, mBackgroundTrigger) && mBackgroundTrigger->OnMouseButton(button, false)) {
        restActed = true;
      }
    }
  }
  // 6.
  mCaptured[button].Clear();
  // True when at least one of these stages acted, even if the button was not captured by a
  // trigger.
  return capturedActed || dragEnded || pressActed || restActed;
}

// All enabled triggers of the object get the offer, and the result tells pickDispatch whether to
// climb to the holder.
bool TriggerManager::offerObjectTriggers(LinkedObject* object, int button, bool down) {
  bool fired = false;
  Snapshot triggers = touchTriggersOf(*object);
  for (int i = 0; i < triggers.count(); ++i) {
    TouchTrigger* trigger = asTouch(triggers.at<ObjectBase>(i));
    if (trigger == nullptr || !trigger->isEnabled()) continue;
    // A release counts only for a trigger that took the press: pressing elsewhere and letting go
    // over this object does not reach it.
    if (!down && !isCaptured(button, trigger)) continue;
    if (!trigger->OnMouseButton(button, down)) continue;
    fired = true;
    if (down) capture(button, trigger);
  }
  return fired;
}

bool TriggerManager::pickDispatch(int button, bool down) {
  // 1.
  if (!mViewAccess->hasView() || selectionDragging()) return false;
  // 2.
  CursorObject* pointer = cursor();
  // Without a cursor object the pick is made at 0, 0.
  const int x = pointer != nullptr ? pointer->x() : 0;
  const int y = pointer != nullptr ? pointer->y() : 0;
  // Held by a link because the triggers offered below may delete the hit object; the later stages
  // ask the link again.
  ObjectLink hit(mViewAccess->pickNearest(x, y, kPickSize, kPickSize));
  // 3. The object, then up its first holders to the first that fires.
  LinkedObject* object = asLinked(hit.target());
  for (int depth = 0; object != nullptr && depth <= SpatialNode::kMaxHolderDepth; ++depth) {
    // An object that fires ends the dispatch, so the selection trigger does not see a press on it.
    if (offerObjectTriggers(object, button, down)) return true;
    if (!object->IsSpatialNode()) break;
    object = asLinked(static_cast<SpatialNode*>(object)->firstHolder());
  }
  // 4. The selection trigger.
  bool selectionActed = false;
  // Presses only; the end of a drag comes through endSelectionDrag. The hit may be null here,
  // which is a press on empty space.
  if (SelectionTrigger* selection = activeSelectionTrigger(); selection != nullptr && down) {
    selectionActed = selection->OnMouseDown(button, hit.target());
    EngineClockInterface* clock = mUniverse != nullptr ? mUniverse->engineClock() : nullptr;
    if (selectionActed && clock != nullptr) {
      clock->RequestUpdate();
      clock->RequestRedraw();
      // Set only when this press began a drag; endSelectionDrag takes it back.
      if (selection->isDragging()) clock->setSelectionDragActive(true);
    }
  }
  // 5. A hit inside the selection: the selection group's own triggers.
  bool groupActed = false;
  ObjectBase* selected = nullptr;
  LinkedObject* group = selectionGroupObject();
  // Asked after the selection trigger has run, so it sees the selection as that call left it. A
  // press that began a drag skips the group.
  if (hit.target() != nullptr && mSelectionTrigger != nullptr && !selectionDragging() &&
      group != nullptr && SelectionSet::FindSelectedAncestor(hit.target(), &selected)) {
    TouchTrigger* remembered = nullptr;
    Snapshot triggers = touchTriggersOf(*group);
    for (int i = 0; i < triggers.count(); ++i) {
      TouchTrigger* trigger = asTouch(triggers.at<ObjectBase>(i));
      if (trigger == nullptr || !trigger->isEnabled()) continue;
      // These triggers are not captured, so a release finds them through a new pick that again
      // hits a selected object.
      if (trigger->OnMouseButton(button, down)) groupActed = true;
      rememberCursorTrigger(trigger, &remembered);
    }
    // The cursor changes only when both the selection trigger and a group trigger acted on this
    // press.
    if (selectionActed && groupActed && remembered != nullptr) {
      showCursor(remembered->cursor());
      mCursorOwner = remembered;
    }
  }
  // 6.
  return selectionActed || groupActed;
}

bool TriggerManager::endSelectionDrag(int button) {
  // Used without a null test: release calls this only while selectionDragging() holds, which needs
  // a selection trigger.
  SelectionTrigger* selection = mSelectionTrigger;
  PointerArray hits;
  int centreX = 0;
  int centreY = 0;
  int width = 0;
  int height = 0;
  // Without a band the hits stay empty, and OnMouseUp is still called so that the drag can end.
  if (selection->GetRubberBand(&centreX, &centreY, &width, &height)) {
    mViewAccess->pickAll(centreX, centreY, width, height, &hits);
  }
  const bool acted = selection->OnMouseUp(button, hits);
  EngineClockInterface* clock = mUniverse != nullptr ? mUniverse->engineClock() : nullptr;
  if (acted && clock != nullptr) {
    clock->RequestUpdate();
    clock->RequestRedraw();
  }
  // Asked again after OnMouseUp, so the clock's mark falls only when the drag is really over.
  if (!selection->isDragging() && clock != nullptr) clock->setSelectionDragActive(false);
  return acted;
}

// --- hover -------------------------------------------------------------------------------

bool TriggerManager::offerHover(LinkedObject* object, bool entering, TouchTrigger** remembered) {
  bool fired = false;
  Snapshot triggers = touchTriggersOf(*object);
  for (int i = 0; i < triggers.count(); ++i) {
    TouchTrigger* trigger = asTouch(triggers.at<ObjectBase>(i));
    if (trigger == nullptr || !trigger->isEnabled()) continue;
    if (trigger->OnPointerOver(entering)) {
      fired = true;
      // Those that fired on entering are kept for the leave call; the search stops a second entry
      // from telling them twice.
      if (entering && mHovered.Find(trigger) < 0) mHovered.append(trigger);
    }
    // The cursor counts even when the trigger did not fire, so an object can show its cursor
    // without reacting to hover.
    if (entering) rememberCursorTrigger(trigger, remembered);
  }
  return fired;
}

// Leaving goes to the remembered triggers, and the object passed in is not looked at. Entering
// climbs from the object through its first holders to the first level that fires, then tries the
// selection group.
bool TriggerManager::OnPointerOver(ObjectBase* object, bool entering) {
  if (!mInteractionOn) return false;
  // 1. Leaving: the hovered triggers hear it.
  if (!entering) {
    bool fired = false;
    Snapshot hovered(mHovered);
    // Emptied before the calls, so a trigger that unregisters in answer is not told of the leave
    // twice.
    mHovered.Clear();
    for (int i = 0; i < hovered.count(); ++i) {
      TouchTrigger* trigger = hovered.at<TouchTrigger>(i);
      if (trigger != nullptr && trigger->isEnabled() && trigger->OnPointerOver(false)) fired = true;
    }
    // When no trigger reacted to the leave, the cursor and its owner stay as they are.
    if (!fired) return false;
    mCursorOwner = nullptr;
    showCursor(GetDefaultCursor());
    return true;
  }
  // 2. Entering the object, then up its first holders.
  ObjectLink held(asLinked(object));
  TouchTrigger* remembered = nullptr;
  bool fired = false;
  LinkedObject* current = asLinked(held.target());
  for (int depth = 0; current != nullptr && depth <= SpatialNode::kMaxHolderDepth && !fired; ++depth) {
    fired = offerHover(current, true, &remembered);
    // Holders above the first level that fires hear nothing. The remembered cursor may still come
    // from a lower level that did not fire.
    if (fired || !current->IsSpatialNode()) break;
    current = asLinked(static_cast<SpatialNode*>(current)->firstHolder());
  }
  LinkedObject* group = selectionGroupObject();
  // A selectable ancestor is enough for hover, while the group's button triggers in pickDispatch
  // need a selected one.
  if (!fired && held.target() != nullptr && !selectionDragging() && group != nullptr &&
      SelectionSet::FindSelectableAncestor(held.target()) != nullptr) {
    fired = offerHover(group, true, &remembered);
  }
  // 3.
  if (remembered != nullptr) {
    showCursor(remembered->cursor());
    mCursorOwner = remembered;
  } else {
    // Without an owner, a trigger that goes later no longer resets the cursor on its way out.
    mCursorOwner = nullptr;
    showCursor(GetDefaultCursor());
  }
  return fired;
}

void TriggerManager::OnPointerEnteredWindow() {
  // Inside the window the triggers decide the cursor, whereas leaving it goes straight to the
  // arrow.
  if (mInteractionOn) showCursor(GetDefaultCursor());
}

void TriggerManager::OnPointerLeftWindow() {
  if (mInteractionOn) showCursor(kDefaultCursor);
}

// --- keys --------------------------------------------------------------------------------

bool TriggerManager::OnKey(int keyCode, bool down) {
  if (!mInteractionOn) return false;
  const UserGesture gesture(mUniverse);
  if (!down) {
    bool fired = false;
    // Takes the records of this key for all triggers, so each one that got the key-down hears the
    // key-up once. They are removed even when their trigger is disabled by now.
    for (const PressedKey& record : takePressedKeys(nullptr, keyCode, false)) {
      if (record.trigger->isEnabled() && record.trigger->OnKey(keyCode, false)) fired = true;
    }
    // Only when none of the holders reacted is the key-up offered to every key trigger below.
    if (fired) return true;
  }
  bool fired = false;
  Snapshot triggers(mKeyTriggers);
  for (int i = 0; i < triggers.count(); ++i) {
    KeyTrigger* trigger = triggers.at<KeyTrigger>(i);
    // One trigger that fires does not end the walk; several may answer the same key.
    if (trigger == nullptr || !trigger->isEnabled() || !trigger->OnKey(keyCode, down)) continue;
    fired = true;
    // Auto-repeat sends key-downs without key-ups: one record per trigger
    // and key, so that the release is told once.
    if (down && !hasPressedKey(trigger, keyCode)) {
      auto* record = new PressedKey{trigger, keyCode};
      if (!mPressedKeys.append(record)) delete record;
    }
  }
  return fired;
}

}  // namespace kestrane
