// LinkedObject: ObjectBase plus the six lists of the objects that depend on
// it (behaviours that read or write it, actions that read or write it,
// triggers that watch it, and the touch triggers among those), told when one
// of its properties, or one element of one, is removed. Base of every world
// object but the action binding. Members add and remove themselves.
#pragma once

#include "core/ObjectBase.h"
#include "core/PointerArray.h"

namespace kestrane {

class SceneNode;

class LinkedObject : public ObjectBase {
 public:
  LinkedObject();
  ~LinkedObject() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Forwards to ObjectBase::Detach; every derived Detach calls it last.
  void Detach() override;
  // The dependants are told first (the last member of each list first, so
  // that a member may remove itself meanwhile), then the links on the
  // property or element are released.
  void NotifyPropertyChangedAt(PropertyId id, int index) override;
  void NotifyPropertyChanged(PropertyId id) override;

  // The notice that scene nodes, actions and triggers answer when a property
  // (whole) or one element of it (not whole) of an object they use is
  // removed; `link` names that object, property and element. Nothing here.
  virtual void OnLinkedPropertyRemoved(const ObjectLink& link, bool whole);

  // Scene nodes that have this object among their inputs: appended unless
  // present; *outIndex receives the (existing) index.
  ResultCode AddInputDependant(SceneNode* node, int* outIndex = nullptr);
  // Scene nodes that have this object among their outputs.
  ResultCode AddOutputDependant(SceneNode* node, int* outIndex = nullptr);
  // kFailed when absent.
  ResultCode RemoveInputDependant(SceneNode* node);
  ResultCode RemoveOutputDependant(SceneNode* node);
  // Actions that read this object's properties, and that change them.
  ResultCode AddReadingAction(LinkedObject* action, int* outIndex = nullptr);
  ResultCode RemoveReadingAction(LinkedObject* action);
  ResultCode AddWritingAction(LinkedObject* action, int* outIndex = nullptr);
  ResultCode RemoveWritingAction(LinkedObject* action);
  // Triggers that observe this object; a TouchTrigger also joins (and
  // leaves) the touch triggers.
  ResultCode AddWatchingTrigger(LinkedObject* trigger, int* outIndex = nullptr);
  ResultCode RemoveWatchingTrigger(LinkedObject* trigger);

  // From index start on, the first input dependant that IsKindOf(kind) and,
  // unless id is kWholeObject, has (this object, id) among its inputs (an
  // input on kAnyProperty matches every id); -1 when none.
  [[nodiscard]] int FindInputDependantIndex(ClassCode kind, PropertyId id, int start) const;
  // The same over the output dependants and their outputs.
  [[nodiscard]] int FindOutputDependantIndex(ClassCode kind, PropertyId id, int start) const;
  // FindOutputDependantIndex from index 0, as the dependant; null when none.
  [[nodiscard]] SceneNode* FindOutputDependant(ClassCode kind, PropertyId id) const;

  [[nodiscard]] int inputDependantCount() const { return mInputDependants.count(); }
  [[nodiscard]] SceneNode* inputDependantAt(int index) const;
  [[nodiscard]] int outputDependantCount() const { return mOutputDependants.count(); }
  [[nodiscard]] SceneNode* outputDependantAt(int index) const;
  [[nodiscard]] int readingActionCount() const { return mReadingActions.count(); }
  [[nodiscard]] LinkedObject* readingActionAt(int index) const;
  [[nodiscard]] int writingActionCount() const { return mWritingActions.count(); }
  [[nodiscard]] LinkedObject* writingActionAt(int index) const;
  [[nodiscard]] int watchingTriggerCount() const { return mWatchingTriggers.count(); }
  [[nodiscard]] LinkedObject* watchingTriggerAt(int index) const;
  [[nodiscard]] int touchTriggerCount() const { return mTouchTriggers.count(); }
  [[nodiscard]] LinkedObject* touchTriggerAt(int index) const;

 private:
  // Tells the members of the five lists, on a snapshot of links to them: a
  // member that went away, or left its list, meanwhile is skipped. Stops when
  // this object itself goes away.
  void notifyDependants(const ObjectLink& link, bool whole);
  int findDependantIndex(const PointerArray& list, bool inputs, ClassCode kind, PropertyId id,
                         int start) const;

  PointerArray mInputDependants;   // LinkedObject pointers of SceneNodes
  PointerArray mOutputDependants;  // LinkedObject pointers of SceneNodes
  PointerArray mReadingActions;
  PointerArray mWritingActions;
  PointerArray mWatchingTriggers;
  PointerArray mTouchTriggers;
};

}  // namespace kestrane
