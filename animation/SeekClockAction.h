// SeekClockAction (class code 194, stream type 40132): moves the root clock
// forward to a time; a clock already at or past it is left alone. Also
// ClockRunAction (class code 196, stream type 40138): starts the root clock
// on start and stops it on stop.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassSeekClockAction = 194;
inline constexpr ClassCode kClassClockRunAction = 196;
inline constexpr PropertyId kPropertySeekTime = 50010000;

class SeekClockAction : public ActionBase {
 public:
  SeekClockAction();
  ~SeekClockAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSeekClockAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Leaves the clock's driving list and clears both fields.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40132; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40133; }

  // The object body, then the time.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // Nothing is stored; reading takes the world's root clock (kNothingDone).
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // Moves the clock to the time rounded to a tenth when it stands below it.
  void Start(float overshoot) override;
  [[nodiscard]] bool AcceptsTriggerMode(int mode) const override { return mode != 2; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 4; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 4; }

  [[nodiscard]] float time() const { return mTime; }
  // Rounded to a tenth; a value that is not finite is ignored.
  void setTime(float t);
  // The world's root clock; the action becomes its driving action.
  void takeRootClock();
  [[nodiscard]] ObjectBase* clock() const { return mClock.target(); }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  float mTime = 0.0f;
  ObjectLink mClock;
};

class ClockRunAction : public ActionBase {
 public:
  ClockRunAction();
  ~ClockRunAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassClockRunAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40138; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40139; }

  void Start(float overshoot) override;
  void Stop() override;
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
};

}  // namespace kestrane
