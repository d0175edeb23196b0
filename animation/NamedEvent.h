// ObjectEvent: one named output of a trigger with its ordered, owned list of
// action bindings. Not a stream object of its own: its bindings and name are
// written in its trigger's links pass. Firing runs each binding through its
// trigger mode, its delay (handed to the world as a timed link) and then the
// binding's forward or backward firing.
#pragma once

#include "animation/ActionBinding.h"
#include "core/PointerArray.h"
#include "core/TypedObject.h"

#include <cstdint>

namespace kestrane {

class ActionBase;
class TriggerBase;
class Universe;

inline constexpr ClassCode kClassObjectEvent = 210;

class ObjectEvent : public TypedObject, public BindingOwner {
 public:
  ObjectEvent() = default;
  // Clears the bindings and frees the name.
  ~ObjectEvent() override;

  // --- TypedObject ---------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassObjectEvent; }
  [[nodiscard]] TypedObject* Self() override { return this; }

  // --- BindingOwner --------------------------------------------------------------------
  [[nodiscard]] int IndexOfBinding(const ActionBinding* binding) const override;
  void RemoveBinding(ActionBinding* binding) override;
  [[nodiscard]] bool IsEvent() const override { return true; }
  // The index of this event in its owner trigger, -1 when it is not there.
  [[nodiscard]] int IndexInTrigger() const override;
  [[nodiscard]] const char* GetName() const override { return mName; }

  // --- bindings ------------------------------------------------------------------------

  // Null when a binding to the action exists already; else a new binding
  // initialised from the action, appended and answered.
  ActionBinding* AddBinding(ActionBase* action);
  // Removes, detaches and deletes the first binding to the action; false
  // when there is none.
  bool RemoveBindingForAction(const ActionBase* action);
  // Every binding, first to last.
  void ClearBindings();
  [[nodiscard]] int GetBindingCount() const { return mBindings.count(); }
  // Null out of range.
  [[nodiscard]] ActionBinding* GetBinding(int j) const;
  [[nodiscard]] ActionBase* GetBindingAction(int j) const;
  [[nodiscard]] ActionBinding* FindBindingForAction(const ActionBase* action) const;
  // Appends a binding the event takes ownership of (the links reader).
  bool adoptBinding(ActionBinding* binding);

  // --- name, owner, flags --------------------------------------------------------------

  // Copy; null clears.
  void SetName(const char* text);
  [[nodiscard]] TriggerBase* ownerTrigger() const { return mOwnerTrigger; }
  void setOwnerTrigger(TriggerBase* trigger) { mOwnerTrigger = trigger; }
  [[nodiscard]] bool isMarked() const { return mMarked; }
  void setMarked(bool marked) { mMarked = marked; }
  // Value and at least one binding ran, at the last firing.
  [[nodiscard]] bool isOn() const { return mOn; }

  // --- firing --------------------------------------------------------------------------

  // Runs every binding in order; answers whether any ran, and sets the on
  // flag to (value and any ran).
  bool Fire(bool value, float elapsed, Universe* world);
  // The same for the bindings whose modifier filter equals the word.
  bool FireForModifiers(bool value, std::uint32_t modifiers, float elapsed, Universe* world);

  // --- record (inside the trigger's links pass) -----------------------------------------

  // Binding count, the binding records, the name.
  ResultCode Write(BinaryStreamWriter& writer, ObjectRefTable& table) const;
  // Reads the bindings (appended) and the name. The first failing read
  // deletes the binding being read and answers its code; the bindings read
  // so far stay.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader, ObjectRefTable& table);

 private:
  bool fireBindings(bool value, bool filtered, std::uint32_t modifiers, float elapsed,
                    Universe* world);
  // One binding: external-input filter, trigger mode, delay, firing.
  bool runBinding(ActionBinding& binding, bool value, float elapsed, Universe* world);

  PointerArray mBindings;  // owned ActionBinding pointers, in firing order
  char* mName = nullptr;
  TriggerBase* mOwnerTrigger = nullptr;  // not owned
  bool mMarked = false;
  bool mOn = false;
};

}  // namespace kestrane
