// TriggerBase (Trigger, class code 199): the root of the triggers. It keeps
// the trigger's named events (property 60000002, one element per event) with
// their action bindings, the enabled flag (60000003) that the trigger
// manager tests before it offers anything, and the group that owns the
// trigger; it fires events, plain or filtered by the modifier keys, and
// reads and writes the common body and links of every trigger record.
#pragma once

#include "core/ClassCode.h"
#include "core/LinkedObject.h"
#include "core/PointerArray.h"

#include <cstdint>

namespace kestrane {

class ActionBase;
class ActionBinding;
class ObjectEvent;
class TriggerActionGroup;
class Universe;

inline constexpr PropertyId kPropertyTriggerEvents = 60000002;
inline constexpr PropertyId kPropertyTriggerEnabled = 60000003;

class TriggerBase : public LinkedObject {
 public:
  // The name of an event index out of range.
  static constexpr const char* kInvalidEventName = "InvalidEvent";

  TriggerBase();
  // Detaches, then frees the event array.
  ~TriggerBase() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool IsTrigger() const override { return true; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  // Every event is emptied and deleted (60000002 changes), the trigger
  // leaves its owner group, then the LinkedObject detach.
  void Detach() override;

  // --- properties ----------------------------------------------------------------------
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] int PropertyElementCountOf(PropertyId id) const override;
  // 60000002 element i: event i's marked flag (MarkPropertyAt and friends);
  // the id forms without an element work on the whole-object flags.
  void markEvent(int index, bool marked);
  [[nodiscard]] bool isEventMarked(int index) const;

  // --- record --------------------------------------------------------------------------
  // Body: the object body, then the enabled byte (read only from streams
  // newer than 1.5.110).
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // Links: event count, then per event its binding count, bindings and name.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- operations the triggers add -------------------------------------------------------

  // Scene objects the trigger watches (0, 1 or 2) and watched object i
  // (null for a bad i).
  [[nodiscard]] virtual int GetWatchedCount() const { return 0; }
  [[nodiscard]] virtual LinkedObject* GetWatched(int index) const {
    (void)index;
    return nullptr;
  }
  [[nodiscard]] virtual bool IsOperational() const { return true; }
  // A property (whole) or one element of a watched object goes away.
  virtual void OnWatchedPropertyReleased(const ObjectLink& link, bool wholeProperty);
  // True only for kAnyProperty.
  [[nodiscard]] virtual bool ReadsProperty(const ObjectBase* object, PropertyId id) const;
  virtual void OnReadPropertyChanged(ObjectBase* object, PropertyId id);
  // For a valid event index: removes the event's first binding to the
  // action (detached and deleted). Answers whether any binding remains.
  virtual bool RemoveBinding(ActionBase* action, int eventIndex);
  // For a valid event index: every binding of the event, first to last.
  // Answers whether any binding remains.
  virtual bool ClearBindings(int eventIndex);
  // Polled triggers: the test run once per frame step by the trigger
  // manager while the world is interactive. Nothing here.
  virtual void Update() {}

  // LinkedObject's notice, answered as OnWatchedPropertyReleased.
  void OnLinkedPropertyRemoved(const ObjectLink& link, bool whole) override;

  // --- events --------------------------------------------------------------------------

  // A new event with a copy of the name; answers its index (-1 when memory
  // runs out).
  int AddEvent(const char* name);
  // At 0..count; links on 60000002 at or above the index move up.
  bool InsertEvent(const char* name, int index);
  // Links on 60000002 follow the event.
  bool MoveEvent(int from, int to);
  // Bindings cleared, event deleted, links on it released, those above down.
  void RemoveEvent(int index);
  [[nodiscard]] int GetEventCount() const { return mEvents.count(); }
  // "InvalidEvent" out of range.
  [[nodiscard]] const char* GetEventName(int index) const;
  // Null out of range.
  [[nodiscard]] ObjectEvent* eventAt(int index) const;
  // The index of the event, -1 when it is not one of this trigger's.
  [[nodiscard]] int indexOfEvent(const ObjectEvent* event) const;

  // --- bindings ------------------------------------------------------------------------

  // 0 for a bad index.
  [[nodiscard]] int GetBindingCount(int eventIndex) const;
  // Binding j of event i (binding index first); null for a bad index.
  [[nodiscard]] ActionBinding* GetBinding(int bindingIndex, int eventIndex) const;
  [[nodiscard]] ActionBase* GetBindingTarget(int bindingIndex, int eventIndex) const;
  [[nodiscard]] ActionBinding* FindBinding(const ActionBase* action, int eventIndex) const;
  [[nodiscard]] bool HasBindings() const;
  // Null when the trigger's group does not hold the action, the index is
  // bad, a composite holds the action, or the event has a binding to it.
  ActionBinding* AddBinding(ActionBase* action, int eventIndex);

  // --- firing --------------------------------------------------------------------------

  // Every binding of event i with the value; elapsed is how long ago the
  // condition occurred (seconds). Answers whether any binding ran; the
  // event's on flag becomes (value and any ran). False for a bad index.
  bool FireEvent(int eventIndex, bool value, float elapsed);
  // Only the bindings whose modifier filter equals the word (Ctrl 1,
  // Shift 2, Alt 4) exactly.
  bool FireEventForModifiers(int eventIndex, bool value, std::uint32_t modifiers, float elapsed);

  // --- fields --------------------------------------------------------------------------

  [[nodiscard]] bool isEnabled() const { return mEnabled; }
  void setEnabled(bool on) { mEnabled = on; }
  // Kept by the group: TriggerActionGroup::AddTrigger and RemoveTrigger.
  [[nodiscard]] TriggerActionGroup* ownerGroup() const { return mOwnerGroup; }
  void setOwnerGroup(TriggerActionGroup* group) { mOwnerGroup = group; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // The world of the trigger, or null.
  [[nodiscard]] Universe* world() const;
  // The modifier word held now, read fresh; 0 without a world.
  [[nodiscard]] std::uint32_t currentModifiers() const;
  // Deletes every event (bindings first) and empties the array.
  void clearEvents();

 private:
  static const PropertyDescriptor kProperties[];

  PointerArray mEvents;  // owned ObjectEvent pointers, in index order
  TriggerActionGroup* mOwnerGroup = nullptr;  // not owned
  bool mEnabled = true;
};

// The short name the trigger classes and their callers use.
using Trigger = TriggerBase;

}  // namespace kestrane
