// ActionBase (Action, class code 173): the root of the actions: the bindings
// that target it, the composite actions that hold it (its UserList), the
// groups that hold it and its enabled flag; the playback operations that
// bindings call, and the acceptance tests and defaults of binding settings.
// Also: FinishListener, the companion of timed actions that the world tells
// when an animator finished.
#pragma once

#include "core/ClassCode.h"
#include "core/LinkedObject.h"
#include "core/PointerArray.h"
#include "core/UserList.h"

namespace kestrane {

class ActionBinding;
class BinaryStream;
class SceneNode;
class TriggerActionGroup;
class Universe;
struct Vector3;

// Run switch: reads false; true starts, false stops where end behaviour 2
// is accepted.
inline constexpr PropertyId kPropertyActionRun = 50000001;

// What a timed action registers with the world while its animator runs.
class FinishListener {
 public:
  virtual ~FinishListener() = default;
  // An object that finished in the last update step; null when the world is
  // torn down.
  virtual void OnObjectFinished(ObjectBase* object) = 0;
};

class ActionBase : public LinkedObject, public UserList {
 public:
  ActionBase();
  // Detaches, then frees the lists.
  ~ActionBase() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return true; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  // Every binding to it is removed by its owner, every holder drops its
  // binding to it, it leaves every group, then the LinkedObject detach.
  void Detach() override;
  // LinkedObject's notice, answered as OnWatchedPropertyReleased.
  void OnLinkedPropertyRemoved(const ObjectLink& link, bool whole) override;

  // --- operations the actions add (base behaviour in the comment) ----------------------------

  // True when the action holds bindings whose targets are further actions.
  [[nodiscard]] virtual bool HoldsActions() const { return false; }
  // Starts part-way by the overshoot (seconds). Nothing here.
  virtual void Start(float overshoot) { (void)overshoot; }
  virtual void StartReverse() {}
  virtual void Resume() {}
  virtual void ResumeReverse() {}
  virtual void Stop() {}
  virtual void Pause() {}
  virtual void Rewind() {}
  virtual void GoToEnd() {}
  [[nodiscard]] virtual float GetDuration() const { return 0.0f; }
  [[nodiscard]] virtual bool IsPlaying() const { return false; }
  [[nodiscard]] virtual bool IsPaused() const { return false; }
  virtual void OnClockStarted() {}
  virtual void OnClockStopped() {}
  [[nodiscard]] virtual bool IsComplete() const { return true; }
  // A property (or one element) of an object the action reads or drives
  // goes away. Nothing here.
  virtual void OnWatchedPropertyReleased(const ObjectLink& link, bool wholeProperty);
  // True only for kAnyProperty.
  [[nodiscard]] virtual bool WritesProperty(const ObjectBase* object, PropertyId id) const;
  virtual void OnPropertyChanged(ObjectBase* object, PropertyId id);
  [[nodiscard]] virtual int GetUsedObjectCount() const { return 0; }
  [[nodiscard]] virtual ObjectBase* GetUsedObject(int index) const {
    (void)index;
    return nullptr;
  }
  [[nodiscard]] virtual int GetTargetCount() const { return 0; }
  [[nodiscard]] virtual ObjectBase* GetTarget(int index) const {
    (void)index;
    return nullptr;
  }
  [[nodiscard]] virtual bool AcceptsTriggerMode(int mode) const;
  // Every code, except that with a default end behaviour of 4 only 1, 5, 6,
  // 7 and 8.
  [[nodiscard]] virtual bool AcceptsActionCode(int code) const;
  [[nodiscard]] virtual bool AcceptsPlayMode(int mode) const;
  [[nodiscard]] virtual bool AcceptsEndBehaviour(int value) const;
  [[nodiscard]] virtual int DefaultTriggerMode() const { return 1; }
  [[nodiscard]] virtual int DefaultActionCode() const { return 1; }
  [[nodiscard]] virtual int DefaultPlayMode() const { return 1; }
  [[nodiscard]] virtual int DefaultEndBehaviour() const { return 1; }
  [[nodiscard]] virtual bool AllowedWithExternalInput() const { return false; }
  // Puts back the values the action replaced when it started. Nothing here.
  virtual void Restore() {}
  [[nodiscard]] virtual bool IsTimed() const { return false; }

  // The bindings' target actions of a compound action, in binding order;
  // null out of range.
  [[nodiscard]] virtual int bindingCount() const { return 0; }
  [[nodiscard]] virtual ActionBase* bindingTarget(int index) const {
    (void)index;
    return nullptr;
  }
  // A compound action drops its own binding to the target (its holder
  // entry included). Nothing here.
  virtual void releaseHeldTarget(ActionBase* target) { (void)target; }

  // --- bindings to this action ---------------------------------------------------------

  // Appended once; kept by ActionBinding.
  bool AddBinding(ActionBinding* binding);
  bool RemoveBinding(ActionBinding* binding);
  [[nodiscard]] int boundBindingCount() const { return mBindings.count(); }
  [[nodiscard]] ActionBinding* boundBindingAt(int index) const;

  // --- dependency registration ---------------------------------------------------------

  void AddReadObject(LinkedObject* object);
  void RemoveReadObject(LinkedObject* object);
  void AddDrivenObject(LinkedObject* object);
  void RemoveDrivenObject(LinkedObject* object);
  // The first MovableObjectNode among the output dependants of the visual
  // node's transform, or null.
  [[nodiscard]] static SceneNode* FindMovableObjectNode(ObjectBase* node);
  // out1 := v * (a * b), out2 := -out1.
  static void OpposingVectors(const Vector3& v, float a, float b, Vector3* out1, Vector3* out2);

  // --- fields --------------------------------------------------------------------------

  [[nodiscard]] bool isEnabled() const { return mEnabled; }
  void setEnabled(bool on) { mEnabled = on; }
  // Saved state of replaced values is written and read only in stream mode
  // 1 and from stream version 1.0.838 on.
  [[nodiscard]] static bool streamsSavedState(const BinaryStream& stream);
  // The world of the action, or null.
  [[nodiscard]] Universe* world() const;

  // The groups that hold the action; kept by TriggerActionGroup.
  bool addOwnerGroup(TriggerActionGroup* group) { return mOwnerGroups.append(group); }
  bool removeOwnerGroup(TriggerActionGroup* group) { return mOwnerGroups.removeValue(group); }
  [[nodiscard]] int ownerGroupCount() const { return mOwnerGroups.count(); }
  // Null out of range.
  [[nodiscard]] TriggerActionGroup* ownerGroupAt(int index) const {
    if (index < 0 || index >= mOwnerGroups.count()) return nullptr;
    return mOwnerGroups.getAs<TriggerActionGroup>(index);
  }
  [[nodiscard]] bool isInGroup(const TriggerActionGroup* group) const {
    return group != nullptr && mOwnerGroups.Find(group) >= 0;
  }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  PointerArray mBindings;     // ActionBinding pointers, not owned
  PointerArray mOwnerGroups;  // TriggerActionGroup pointers, not owned
  bool mEnabled = true;
};

// The short name the action classes and their callers use.
using Action = ActionBase;

}  // namespace kestrane
