// ObjectCommandAction (class code 198, stream type 40146): on start, hands
// its object to the world's list of objects that join it at the next full
// frame step (only an interactive world takes it; an object already in the
// world stays as it is).
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassObjectCommandAction = 198;

class ObjectCommandAction : public ActionBase {
 public:
  ObjectCommandAction();
  ~ObjectCommandAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassObjectCommandAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Leaves the object's driving list and releases the link.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40146; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40147; }

  // Links pass only: the object.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  void Start(float overshoot) override;
  [[nodiscard]] bool IsComplete() const override { return mObject.isBound(); }
  [[nodiscard]] bool WritesProperty(const ObjectBase* object, PropertyId id) const override {
    return object != nullptr && object == mObject.target() && id == kAnyProperty;
  }
  [[nodiscard]] int GetTargetCount() const override { return mObject.isBound() ? 1 : 0; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mObject.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int mode) const override { return mode != 2; }
  [[nodiscard]] bool AcceptsPlayMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 4; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 4; }

  // The action becomes a driving action of the object.
  void setObject(LinkedObject* object);
  [[nodiscard]] ObjectBase* object() const { return mObject.target(); }

 private:
  ObjectLink mObject;
};

}  // namespace kestrane
