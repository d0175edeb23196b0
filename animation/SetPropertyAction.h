// SetPropertyAction (class code 180, stream type 40112): writes one property
// of one object: the on value on Start, the off value on Stop; the value
// that Start replaced can be put back (Restore). The on and off values are
// properties 50003000 and 50003001, of whatever type was last stored.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassSetPropertyAction = 180;
inline constexpr PropertyId kPropertySetOnValue = 50003000;
inline constexpr PropertyId kPropertySetOffValue = 50003001;

class SetPropertyAction : public ActionBase {
 public:
  SetPropertyAction();
  ~SetPropertyAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSetPropertyAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40112; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40113; }
  // Leaves the target's driving list, releases the target, clears saved,
  // then the action detach.
  void Detach() override;
  [[nodiscard]] bool IsSaved() const override { return IsComplete(); }

  // 50003000 and 50003001 answer the stored value's type; a write replaces
  // value and type.
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  ResultCode GetDynamicProperty(PropertyId id, ValueVariant* value) override;
  ResultCode SetDynamicProperty(PropertyId id, const ValueVariant& value) override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // Makes the action a driving action of the target.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- action ------------------------------------------------------------------------
  void Start(float overshoot) override;
  void Stop() override;
  void Restore() override;
  [[nodiscard]] bool IsComplete() const override { return mTarget.isBound(); }
  [[nodiscard]] bool WritesProperty(const ObjectBase* object, PropertyId id) const override;
  void OnWatchedPropertyReleased(const ObjectLink& link, bool wholeProperty) override;
  [[nodiscard]] int GetTargetCount() const override { return mTarget.isBound() ? 1 : 0; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mTarget.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultActionCode() const override { return 3; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  // --- fields ------------------------------------------------------------------------
  [[nodiscard]] const ObjectLink& target() const { return mTarget; }
  // Leaves the old target's driving list and joins the new one's.
  void setTarget(ObjectBase* object, PropertyId id, int element);
  [[nodiscard]] const ValueVariant& onValue() const { return mOnValue; }
  [[nodiscard]] const ValueVariant& offValue() const { return mOffValue; }
  [[nodiscard]] bool saved() const { return mSaved; }
  [[nodiscard]] const ValueVariant& savedValue() const { return mSavedValue; }

 private:
  void write(const ValueVariant& value);

  ObjectLink mTarget;
  ValueVariant mOnValue;
  ValueVariant mOffValue;
  std::int32_t mReserved = 0;
  ValueVariant mSavedValue;
  bool mSaved = false;
};

}  // namespace kestrane
