// AnimatePropertyAction (class code 181, stream type 40128): sets one
// property of one object to a target value (absolute, or added to the
// current value), at once or over a duration through a two-key animator,
// which the action plays from the current value to the end value. Stop
// halts a running interpolation, or puts the old value back.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <cstdint>

namespace kestrane {

class Animator;
class KeyframeTrack;

inline constexpr ClassCode kClassAnimatePropertyAction = 181;
inline constexpr PropertyId kPropertyAnimateTargetValue = 50004000;
inline constexpr PropertyId kPropertyAnimateRelative = 50004001;
inline constexpr PropertyId kPropertyAnimateDuration = 50004002;
inline constexpr PropertyId kPropertyAnimateEndMode = 50004003;

class AnimatePropertyAction : public ActionBase, public FinishListener {
 public:
  static constexpr int kDefaultEndMode = 3;

  AnimatePropertyAction();
  ~AnimatePropertyAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassAnimatePropertyAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40128; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40129; }
  // Leaves the target's driving and the animator's reading list, stops a
  // running interpolation, forgets target, animator and track, then the
  // action detach.
  void Detach() override;
  [[nodiscard]] bool IsSaved() const override { return IsComplete(); }

  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  ResultCode GetDynamicProperty(PropertyId id, ValueVariant* value) override;
  ResultCode SetDynamicProperty(PropertyId id, const ValueVariant& value) override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Durations that are not finite read as 0, end modes other than 1 and 3
  // as 3.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // Keeps the animator only when it plays a keyframe track of two keys.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- action ------------------------------------------------------------------------
  void Start(float overshoot) override;
  void Stop() override;
  void Restore() override;
  [[nodiscard]] float GetDuration() const override { return mDuration; }
  [[nodiscard]] bool IsPlaying() const override { return mRunning; }
  [[nodiscard]] bool IsTimed() const override { return mDuration > 0.0f; }
  [[nodiscard]] bool IsComplete() const override { return mTarget.isBound(); }
  [[nodiscard]] bool WritesProperty(const ObjectBase* object, PropertyId id) const override;
  void OnWatchedPropertyReleased(const ObjectLink& link, bool wholeProperty) override;
  [[nodiscard]] int GetUsedObjectCount() const override { return mAnimator.isBound() ? 1 : 0; }
  [[nodiscard]] ObjectBase* GetUsedObject(int index) const override {
    return index == 0 ? mAnimator.target() : nullptr;
  }
  [[nodiscard]] int GetTargetCount() const override { return mTarget.isBound() ? 1 : 0; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mTarget.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  // The world's finish notice: its own animator while running stops it;
  // null (teardown) stops it while running, else unregisters.
  void OnObjectFinished(ObjectBase* object) override;

  // --- fields ------------------------------------------------------------------------
  [[nodiscard]] const ObjectLink& target() const { return mTarget; }
  void setTarget(ObjectBase* object, PropertyId id, int element);
  // Kept under the rule of the links pass (a keyframe track of two keys);
  // false when it was dropped.
  bool setAnimator(Animator* animator);
  [[nodiscard]] Animator* animator() const;
  [[nodiscard]] const ValueVariant& targetValue() const { return mTargetValue; }
  [[nodiscard]] bool relative() const { return mRelative; }
  void setRelative(bool on) { mRelative = on; }
  // Rounded to a tenth; 0 without an animator; not finite or negative: ignored.
  void setDuration(float seconds);
  [[nodiscard]] int endMode() const { return mEndMode; }
  // 1 and 3 only.
  void setEndMode(int mode);
  [[nodiscard]] bool saved() const { return mSaved; }
  [[nodiscard]] const ValueVariant& savedValue() const { return mSavedValue; }
  [[nodiscard]] bool running() const { return mRunning; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void write(const ValueVariant& value);
  void releaseAnimator();
  [[nodiscard]] KeyframeTrack* track() const;

  ObjectLink mTarget;
  ValueVariant mTargetValue;
  bool mRelative = false;
  ObjectLink mAnimator;
  ObjectLink mTrack;
  float mDuration = 0.0f;
  int mEndMode = kDefaultEndMode;
  ValueVariant mSavedValue;
  bool mSaved = false;
  bool mRunning = false;
};

}  // namespace kestrane
