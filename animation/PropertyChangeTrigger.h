// PropertyChangeTrigger (class code 213, stream type 40408): a watched
// property's value moved by more than a tolerance since the value last
// reported (event 0). Also here the two other watchers of one object:
// ObjectStateTrigger (209, 40406: the object's changed flag rose, event 0)
// and PropertyCompareTrigger (214, 40410: the value entered (event 0) or
// left (event 1) a range whose bounds are the dynamic-looking properties
// 60008000 and 60008001). A property that reads no value fires nothing.
#pragma once

#include "animation/PolledTrigger.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassObjectStateTrigger = 209;
inline constexpr ClassCode kClassPropertyChangeTrigger = 213;
inline constexpr ClassCode kClassPropertyCompareTrigger = 214;

inline constexpr PropertyId kPropertyChangeTolerance = 60007000;
inline constexpr PropertyId kPropertyCompareLow = 60008000;
inline constexpr PropertyId kPropertyCompareHigh = 60008001;

class ObjectStateTrigger : public PolledTrigger {
 public:
  ObjectStateTrigger();
  ~ObjectStateTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassObjectStateTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40406; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40407; }
  // Leaves the object and clears both fields.
  void Detach() override;

  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  [[nodiscard]] int GetWatchedCount() const override { return mObject.isBound() ? 1 : 0; }
  [[nodiscard]] LinkedObject* GetWatched(int index) const override;
  // Event 0 once per rising edge of the object's changed flag.
  void Update() override;

  // Watches the object, taking its changed flag as the last one seen.
  void setObject(LinkedObject* object);
  [[nodiscard]] LinkedObject* object() const { return linkedTarget(mObject); }
  [[nodiscard]] bool lastChanged() const { return mLastChanged; }

 private:
  ObjectLink mObject;
  bool mLastChanged = false;
};

// What the change and compare triggers share: the watched property.
class WatchedPropertyTrigger : public PolledTrigger {
 public:
  // True only while a property is watched.
  [[nodiscard]] bool IsSaved() const override { return mWatched.isBound(); }
  [[nodiscard]] int GetWatchedCount() const override { return mWatched.isBound() ? 1 : 0; }
  [[nodiscard]] LinkedObject* GetWatched(int index) const override;
  [[nodiscard]] bool IsOperational() const override { return mWatched.isBound(); }
  // The watched object, with the property id matching by the object's rule.
  [[nodiscard]] bool ReadsProperty(const ObjectBase* object, PropertyId id) const override;
  // The watched property (whole: the same object and id; else the same
  // link) goes: the trigger stops watching the object.
  void OnWatchedPropertyReleased(const ObjectLink& link, bool wholeProperty) override;

  // Watches (object, id, element); null forgets. The trigger starts over.
  void setWatched(LinkedObject* object, PropertyId id, int element);
  [[nodiscard]] const ObjectLink& watched() const { return mWatched; }

 protected:
  // Leaves the object and releases the link.
  void leaveWatched();
  ResultCode writeWatched(BinaryStreamWriter& writer);
  [[nodiscard]] ResultCode readWatched(BinaryStreamReader& reader);
  // The property's value into *out; false when it reads none.
  bool readCurrent(ValueVariant* out);
  virtual void restart() = 0;

  ObjectLink mWatched;
};

class PropertyChangeTrigger : public WatchedPropertyTrigger {
 public:
  PropertyChangeTrigger();
  ~PropertyChangeTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPropertyChangeTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40408; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40409; }
  void Detach() override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // The first value read is the reference; later, a value not equal to it
  // within the tolerance fires event 0 and becomes the reference.
  void Update() override;

  [[nodiscard]] float tolerance() const { return mTolerance; }
  // Stored when >= 0, else 0.
  void setTolerance(float tolerance);
  [[nodiscard]] const ValueVariant& lastValue() const { return mLast; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  void restart() override;

 private:
  static const PropertyDescriptor kProperties[];

  float mTolerance = 0.0f;
  ValueVariant mLast;
  ValueVariant mCurrent;  // kept so that a frame reuses its storage
  bool mFirst = true;
};

class PropertyCompareTrigger : public WatchedPropertyTrigger {
 public:
  PropertyCompareTrigger();
  ~PropertyCompareTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPropertyCompareTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40410; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40411; }
  // Also only while both bounds hold a value: an empty bound has no record.
  [[nodiscard]] bool IsSaved() const override;
  void Detach() override;

  // The bounds' type for 60008000 and 60008001 (kNone while empty).
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  // The bounds answer every typed access; writing replaces value and type.
  ResultCode GetDynamicProperty(PropertyId id, ValueVariant* value) override;
  ResultCode SetDynamicProperty(PropertyId id, const ValueVariant& value) override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // The first Update only records whether the value is in range.
  void Update() override;

  [[nodiscard]] const ValueVariant& low() const { return mLow; }
  [[nodiscard]] const ValueVariant& high() const { return mHigh; }
  void setBounds(const ValueVariant& low, const ValueVariant& high);
  [[nodiscard]] bool state() const { return mState; }

 protected:
  void restart() override;

 private:
  ValueVariant mLow;
  ValueVariant mHigh;
  ValueVariant mCurrent;
  bool mState = true;
  bool mFirst = true;
};

}  // namespace kestrane
