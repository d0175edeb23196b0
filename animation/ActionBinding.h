// ActionBinding: the link from one event of a trigger (or one entry of a
// composite action) to one action, with what a firing does to it: value
// filter (trigger mode), action code, play mode, end behaviour, modifier
// filter, repeat limit, delay and minimum interval. Never a stream record of
// its own: its 24-byte record sits in the links pass of its owner. Also:
// BindingOwner, the interface of what owns bindings (events, composites).
#pragma once

#include "core/ObjectBase.h"

#include <cstdint>

namespace kestrane {

class ActionBase;
class ActionBinding;
class Universe;

inline constexpr ClassCode kClassActionBinding = 174;

inline constexpr PropertyId kPropertyBindingTriggerMode = 70000001;
inline constexpr PropertyId kPropertyBindingActionCode = 70000002;
inline constexpr PropertyId kPropertyBindingPlayMode = 70000003;
inline constexpr PropertyId kPropertyBindingEndBehaviour = 70000004;
inline constexpr PropertyId kPropertyBindingModifierFilter = 70000005;
inline constexpr PropertyId kPropertyBindingRepeatLimit = 70000006;
inline constexpr PropertyId kPropertyBindingDelay = 70000007;
inline constexpr PropertyId kPropertyBindingMinimumInterval = 70000008;

// What owns a binding: an ObjectEvent of a trigger, or a composite action.
// A binding keeps a pointer to its owner through this interface.
class BindingOwner {
 public:
  virtual ~BindingOwner() = default;

  // Index of the binding in the owner's list, -1 when absent.
  [[nodiscard]] virtual int IndexOfBinding(const ActionBinding* binding) const = 0;
  // Takes the binding out of the owner's list, detaches and deletes it.
  virtual void RemoveBinding(ActionBinding* binding) = 0;
  [[nodiscard]] virtual bool IsEvent() const = 0;
  // The event's index in its trigger (-1 when it is not there); 0 for a
  // composite action.
  [[nodiscard]] virtual int IndexInTrigger() const = 0;
  [[nodiscard]] virtual const char* GetName() const { return nullptr; }
  [[nodiscard]] virtual ActionBase* GetOwnerAction() const { return nullptr; }
};

class ActionBinding : public ObjectBase {
 public:
  // Size of the binding record in the owner's links pass.
  static constexpr int kRecordSize = 24;
  static constexpr std::int32_t kDefaultRepeatLimit = 100000;
  // The last-firing times before any firing.
  static constexpr float kNeverFired = 3.4028235e38f;
  // Firings nested deeper than this (composite actions starting composite
  // actions) are refused, so that no chain of actions exhausts the stack.
  static constexpr int kMaxFiringDepth = 64;

  ActionBinding();
  // Detaches.
  ~ActionBinding() override;

  // --- TypedObject and ObjectBase -------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassActionBinding; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 0; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 1; }
  // The action drops the binding; action, owner, the four modes and the
  // modifier filter are cleared; then the ObjectBase detach.
  void Detach() override;

  // --- operations ----------------------------------------------------------------------

  // Binds to the action for the owner and takes the action's defaults where
  // the action accepts them; the binding joins the action's binding list.
  void Initialise(ActionBase* action, BindingOwner* owner);
  // Settings of a binding for the same pair brought by a merged stream.
  void CopySettingsFrom(const ActionBinding& other);
  // A true (forward) or false (backward) value reaches the action; the
  // overshoot is how late the firing is, in seconds. False when refused
  // (no action, disabled action, repeat limit, minimum interval, unknown
  // action code). Called by the owning event, by the trigger manager for
  // timed firings and by composite actions.
  bool FireForward(float overshoot);
  bool FireBackward(float overshoot);
  // FireForward for true, FireBackward for false: the timed link's firing.
  bool fire(bool value, float overshoot) {
    return value ? FireForward(overshoot) : FireBackward(overshoot);
  }
  void StartAction(float overshoot);
  void StopAction();
  // The owner's name when the owner is an event, else null.
  [[nodiscard]] const char* GetEventName() const;

  // --- the 24-byte record --------------------------------------------------------------

  ResultCode writeRecord(BinaryStreamWriter& writer, ObjectRefTable& table) const;
  // Reads the values without the set rules, resolves the action (kind 173),
  // joins its binding list and takes the owner. kReadFailed for a short or
  // failed stream and an unresolvable or wrong-kind reference; the binding
  // is then left unbound.
  [[nodiscard]] ResultCode readRecord(BinaryStreamReader& reader, ObjectRefTable& table,
                                      BindingOwner* owner);

  // --- fields --------------------------------------------------------------------------

  [[nodiscard]] ActionBase* action() const { return mAction; }
  [[nodiscard]] BindingOwner* bindingOwner() const { return mOwner; }
  [[nodiscard]] int triggerMode() const { return mTriggerMode; }
  [[nodiscard]] int actionCode() const { return mActionCode; }
  [[nodiscard]] int playMode() const { return mPlayMode; }
  [[nodiscard]] int endBehaviour() const { return mEndBehaviour; }
  [[nodiscard]] std::int32_t modifierFilter() const { return mModifierFilter; }
  [[nodiscard]] std::int32_t repeatLimit() const { return mRepeatLimit; }
  [[nodiscard]] float delay() const { return mDelay; }
  [[nodiscard]] float minimumInterval() const { return mMinimumInterval; }
  [[nodiscard]] bool isRunning() const { return mRunning; }
  [[nodiscard]] bool isFiring() const { return mFiring; }
  [[nodiscard]] std::int32_t forwardCount() const { return mForwardCount; }
  [[nodiscard]] std::int32_t backwardCount() const { return mBackwardCount; }
  [[nodiscard]] float lastForwardTime() const { return mLastForwardTime; }
  [[nodiscard]] float lastBackwardTime() const { return mLastBackwardTime; }
  // The action lets go of a binding it is dropping: only the pointer is
  // cleared (the action's list is the caller's).
  void forgetAction() { mAction = nullptr; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  // The world of the bound action, or null.
  [[nodiscard]] Universe* actionWorld() const;
  // The action code, then running := code is 4 or 8.
  void storeActionCode(int code);
  void enableAction();
  void disableAction();
  bool fireDirection(bool forward, float overshoot);
  void performCode(bool forward, float overshoot);

  // Property setters with their rules.
  static ResultCode setTriggerMode(ObjectBase& object, int, const ValueVariant& value);
  static ResultCode setActionCode(ObjectBase& object, int, const ValueVariant& value);
  static ResultCode setPlayMode(ObjectBase& object, int, const ValueVariant& value);
  static ResultCode setEndBehaviour(ObjectBase& object, int, const ValueVariant& value);
  static ResultCode setModifierFilter(ObjectBase& object, int, const ValueVariant& value);
  static ResultCode setRepeatLimit(ObjectBase& object, int, const ValueVariant& value);
  static ResultCode setDelay(ObjectBase& object, int, const ValueVariant& value);
  static ResultCode setMinimumInterval(ObjectBase& object, int, const ValueVariant& value);

  int mTriggerMode = 0;
  int mActionCode = 0;
  int mPlayMode = 0;
  int mEndBehaviour = 0;
  std::int32_t mRepeatLimit = kDefaultRepeatLimit;
  std::int32_t mModifierFilter = 0;
  float mDelay = 0.0f;
  float mMinimumInterval = 0.0f;
  ActionBase* mAction = nullptr;    // not owned
  BindingOwner* mOwner = nullptr;   // not owned: the owner owns the binding
  bool mRunning = false;
  // Set while this binding's firing is under way: a firing that comes back
  // to it (a cycle through composite actions) is refused.
  bool mFiring = false;
  std::int32_t mForwardCount = 0;
  std::int32_t mBackwardCount = 0;
  float mLastForwardTime = kNeverFired;
  float mLastBackwardTime = kNeverFired;
};

}  // namespace kestrane
