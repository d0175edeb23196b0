// TriggerActionGroup: the interactivity of a world section: the triggers it
// owns (each trigger belongs to at most one group) and the actions it holds
// (an action may be held by several groups), a switch for all its triggers
// at once, and the flag of the universe's main group, whose name is not
// stored. Neither list owns its objects: the universe does.
#pragma once

#include "core/LinkedObject.h"
#include "core/PointerArray.h"

#include <cstdint>

namespace kestrane {

class ActionBase;
class TriggerBase;

inline constexpr ClassCode kClassTriggerActionGroup = 11;
inline constexpr PropertyId kPropertyTriggersEnabled = 70001000;

class TriggerActionGroup : public LinkedObject {
 public:
  TriggerActionGroup();
  // Detaches, then frees both lists.
  ~TriggerActionGroup() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTriggerActionGroup; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return true; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  // The main group's name is not stored.
  [[nodiscard]] bool HasStoredName() const override { return !mMainGroup; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 41000; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 41001; }
  // Every owned trigger loses its owner, the group leaves every held
  // action's owner list, both lists are emptied, then the LinkedObject detach.
  void Detach() override;

  // --- operations ---------------------------------------------------------------------------
  // False when the trigger is listed already (or null); otherwise appends it
  // and becomes its owner, taking it from a group that owned it before.
  bool AddTrigger(TriggerBase* trigger);
  // False when it is not listed; otherwise clears its owner and removes it.
  bool RemoveTrigger(TriggerBase* trigger);
  // Appends the action and joins its owner list unless it is listed (the
  // answer says whether it was added); then, for a compound action, does the
  // same for the actions that its bindings target, at any depth. Each
  // action is entered once per call, so bindings that lead back end.
  bool AddAction(ActionBase* action);
  // The reverse of AddAction: removes the action (true when it was listed)
  // and the actions that its bindings target.
  bool RemoveAction(ActionBase* action);
  // Appends every held action that no other action holds, in list order.
  void CollectTopLevelActions(PointerArray* list) const;
  // Marks the object changed and sets the main-group flag.
  void SetInternal(bool flag);
  // Set or clear the triggers-enabled flag and every owned trigger's
  // enabled flag.
  void EnableTriggers();
  void DisableTriggers();
  // Takes the action out of the list alone (no target, no owner list): the
  // action is going away.
  void forgetAction(ActionBase* action);

  // --- fields -------------------------------------------------------------------------------
  [[nodiscard]] int triggerCount() const { return mTriggers.count(); }
  [[nodiscard]] int actionCount() const { return mActions.count(); }
  // Null out of range.
  [[nodiscard]] TriggerBase* triggerAt(int index) const;
  [[nodiscard]] ActionBase* actionAt(int index) const;
  [[nodiscard]] bool triggersEnabled() const { return mTriggersEnabled; }
  [[nodiscard]] bool isMainGroup() const { return mMainGroup; }

  // --- record -------------------------------------------------------------------------------
  // The ObjectBase body, then two packed bools: triggers enabled, main group.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The trigger count and references, the action count and references. In
  // the stream-file format (2) only the objects to be saved are written and
  // each count is corrected when some were left out.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // Counts must fit in the bytes left; a reference that does not resolve to
  // a trigger (class 199) or an action (class 173) ends the reading with its
  // code. Only resolved references enter the lists.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void setTriggersEnabled(bool on);
  // Adds (or removes) one action: true when the list changed.
  bool addOne(ActionBase* action);
  bool removeOne(ActionBase* action);
  // Every action that the bindings below a compound action target, each
  // once, in binding order depth first; then addOne or removeOne on each.
  void forEachTarget(ActionBase* action, bool add);
  // Writes the saved (format 2) or all objects of one list, count first.
  ResultCode writeList(BinaryStreamWriter& writer, const PointerArray& list);

  PointerArray mTriggers;  // TriggerBase pointers, not owned
  PointerArray mActions;   // ActionBase pointers, not owned
  bool mTriggersEnabled = true;
  bool mMainGroup = false;
};

}  // namespace kestrane
