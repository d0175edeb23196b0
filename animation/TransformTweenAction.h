// TransformTweenAction (class code 191, stream type 40120): moves, turns or
// scales a Transform to a target position, rotation or scale (or sets all
// three), at once or over a duration through a two-key transform animator,
// and can put the transform back.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <cstdint>

namespace kestrane {

class Animator;
class KeyframeTrack;
class Transform;

inline constexpr ClassCode kClassTransformTweenAction = 191;
inline constexpr PropertyId kPropertyTweenPosition = 50013000;
inline constexpr PropertyId kPropertyTweenRotation = 50013001;
inline constexpr PropertyId kPropertyTweenScale = 50013002;
inline constexpr PropertyId kPropertyTweenDuration = 50013003;
inline constexpr PropertyId kPropertyTweenRelative = 50013004;
inline constexpr PropertyId kPropertyTweenLocal = 50013005;
inline constexpr PropertyId kPropertyTweenEndMode = 50013006;

class TransformTweenAction : public ActionBase, public FinishListener {
 public:
  // Parts.
  static constexpr int kPartPosition = 20002000;
  static constexpr int kPartOrientation = 20002004;
  static constexpr int kPartScale = 20002005;
  static constexpr int kPartAll = -2;

  TransformTweenAction();
  ~TransformTweenAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTransformTweenAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Stops while running, leaves the transform's and the animator's lists.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40120; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40121; }

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The transform, then the animator when there is one.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;

  void Start(float overshoot) override;
  void Stop() override;
  void Restore() override;
  [[nodiscard]] float GetDuration() const override { return mDuration; }
  [[nodiscard]] bool IsPlaying() const override { return mRunning; }
  [[nodiscard]] bool IsTimed() const override { return mDuration > 0.0f; }
  [[nodiscard]] int GetUsedObjectCount() const override { return mAnimator.isBound() ? 1 : 0; }
  [[nodiscard]] ObjectBase* GetUsedObject(int index) const override {
    return index == 0 ? mAnimator.target() : nullptr;
  }
  [[nodiscard]] int GetTargetCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mTransform.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  // Its own animator finished: stop (the tween is not undone).
  void OnObjectFinished(ObjectBase* object) override;

  // --- fields ------------------------------------------------------------------------------
  // The action becomes a driving action of the transform.
  void setTransform(Transform* transform);
  [[nodiscard]] Transform* transform() const;
  // Kept only when its track is a keyframe track with exactly two keys;
  // the action then reads it and it leaves the world's active nodes.
  void setAnimator(Animator* animator);
  [[nodiscard]] Animator* animator() const;
  [[nodiscard]] int part() const { return mPart; }
  void setPart(int part) { mPart = part; }
  [[nodiscard]] const Vector3& targetPosition() const { return mTargetPosition; }
  void setTargetPosition(const Vector3& v) { mTargetPosition = v; }
  [[nodiscard]] const Rotation& targetRotation() const { return mTargetRotation; }
  void setTargetRotation(const Rotation& r) { mTargetRotation.Assign(r); }
  [[nodiscard]] const Vector3& targetScale() const { return mTargetScale; }
  void setTargetScale(const Vector3& v) { mTargetScale = v; }
  [[nodiscard]] float duration() const { return mDuration; }
  // Rounded to a tenth while an animator is attached, else 0.
  void setDuration(float seconds);
  [[nodiscard]] int endMode() const { return mEndMode; }
  // Only 1 and 3.
  void setEndMode(int mode) {
    if (mode == 1 || mode == 3) mEndMode = mode;
  }
  [[nodiscard]] bool relative() const { return mRelative; }
  // Ignored while local is set.
  void setRelative(bool on) {
    if (!mLocal) mRelative = on;
  }
  [[nodiscard]] bool local() const { return mLocal; }
  // True also makes the tween relative.
  void setLocal(bool on) {
    mLocal = on;
    if (on) mRelative = true;
  }
  [[nodiscard]] bool saved() const { return mSaved; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  [[nodiscard]] KeyframeTrack* twoKeyTrack() const;
  [[nodiscard]] Vector3 computedPosition() const;
  [[nodiscard]] Rotation computedRotation() const;
  [[nodiscard]] Vector3 computedScale() const;
  void tween(float overshoot);
  void apply();
  void recapturePairOffsets();

  ObjectLink mTransform;
  ObjectLink mAnimator;
  int mPart = -1;
  Vector3 mTargetPosition{0.0f, 0.0f, 0.0f};
  Rotation mTargetRotation;
  Vector3 mTargetScale{1.0f, 1.0f, 1.0f};
  float mDuration = 0.0f;
  int mEndMode = 3;
  bool mRelative = false;
  bool mLocal = false;
  bool mRunning = false;
  bool mSaved = false;
  bool mListening = false;
  Vector3 mSavedPosition{0.0f, 0.0f, 0.0f};
  Rotation mSavedRotation;
  Vector3 mSavedScale{1.0f, 1.0f, 1.0f};
};

}  // namespace kestrane
