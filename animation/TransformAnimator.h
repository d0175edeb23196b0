// TransformAnimator: the animator whose target is one channel of a
// TransformNode, optionally expressed in a reference Transform's frame, and
// its three concrete classes: PositionAnimator and ScaleAnimator play a
// Vector3Track, OrientationAnimator a RotationTrack. Each step's value goes
// to the node as a weighted absolute or relative contribution.
#pragma once

#include "animation/Animator.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <cstdint>

namespace kestrane {

class KeyframeTrack;
class RotationTrack;
class Transform;
class TransformNode;

inline constexpr ClassCode kClassTransformAnimator = 91;
inline constexpr ClassCode kClassPositionAnimator = 92;
inline constexpr ClassCode kClassOrientationAnimator = 93;
inline constexpr ClassCode kClassScaleAnimator = 94;
inline constexpr PropertyId kPropertyRelativeToReference = 40101000;

class TransformAnimator : public Animator {
 public:
  TransformAnimator();
  ~TransformAnimator() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Disconnects, drops the track, target and reference.
  void Detach() override;

  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  // 40101000 only while a reference is set.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // The animator body, then relativeToReference (one byte).
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The animator links, the target node, a reference flag and the
  // reference, then the track; reading ends with Connect.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- the update graph ----------------------------------------------------------------
  [[nodiscard]] int GetInputCount() const override;
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  [[nodiscard]] int GetOutputCount() const override { return 1; }
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  [[nodiscard]] bool ReadsProperty(ObjectBase* object, PropertyId id) const override;
  bool ReplaceOutput(ObjectBase* oldOutput, ObjectBase* newOutput) override;
  void ReleaseInput(ObjectBase*, PropertyId) override {}

  // --- animator ------------------------------------------------------------------------
  [[nodiscard]] TrackBase* GetTrack() const override;
  [[nodiscard]] ObjectBase* GetTargetObject() const override;
  [[nodiscard]] PropertyId GetTargetPropertyId() const override { return AbsoluteChannel(); }
  void Connect() override;
  void Disconnect() override;

  // --- the concrete classes' part ------------------------------------------------------
  [[nodiscard]] virtual PropertyId AbsoluteChannel() const = 0;
  // The reference property the value depends on (kAnyProperty: the whole transform).
  [[nodiscard]] virtual PropertyId ReferenceInputId() const = 0;
  [[nodiscard]] virtual ClassCode TrackKind() const = 0;

  // --- operations ----------------------------------------------------------------------
  void SetReferenceObject(Transform* reference);
  void SetRelativeToReference(bool on);
  // Stores the track and the target and connects (run-time creation).
  void SetTrackAndTarget(KeyframeTrack* track, TransformNode* target);

  [[nodiscard]] TransformNode* targetNode() const { return mTarget; }
  [[nodiscard]] Transform* reference() const { return mReference; }
  [[nodiscard]] bool relativeToReference() const { return mRelativeToReference; }
  [[nodiscard]] KeyframeTrack* track() const { return mTrack; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  KeyframeTrack* mTrack = nullptr;   // not owned
  TransformNode* mTarget = nullptr;  // not owned
  bool mRelativeToReference = false;
  Transform* mReference = nullptr;  // not owned
};

class PositionAnimator : public TransformAnimator {
 public:
  static constexpr std::uint16_t kBeginTag = 10618;
  ~PositionAnimator() override;
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPositionAnimator; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  [[nodiscard]] PropertyId AbsoluteChannel() const override { return 40400000; }
  [[nodiscard]] PropertyId ReferenceInputId() const override { return kAnyProperty; }
  [[nodiscard]] ClassCode TrackKind() const override { return 138; }
  void ApplyAt(float t, int beforeStartMode, int afterEndMode) override;
  [[nodiscard]] const Vector3& value() const { return mValue; }

 private:
  Vector3 mValue;
};

class OrientationAnimator : public TransformAnimator {
 public:
  static constexpr std::uint16_t kBeginTag = 10620;
  ~OrientationAnimator() override;
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassOrientationAnimator; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  [[nodiscard]] int EvaluationOrder() const override { return 5000; }
  [[nodiscard]] bool AcceptsInterpolation(int mode) const override {
    return mode == 0 || mode == 1 || mode == 3;
  }
  [[nodiscard]] PropertyId AbsoluteChannel() const override { return 40400002; }
  [[nodiscard]] PropertyId ReferenceInputId() const override { return 20002004; }
  [[nodiscard]] ClassCode TrackKind() const override { return 139; }
  // A stored smooth interpolation plays as linear.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;
  void ApplyAt(float t, int beforeStartMode, int afterEndMode) override;
  [[nodiscard]] const Rotation& value() const { return mValue; }

 private:
  Rotation mValue;
};

class ScaleAnimator : public TransformAnimator {
 public:
  static constexpr std::uint16_t kBeginTag = 10622;
  ~ScaleAnimator() override;
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassScaleAnimator; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  [[nodiscard]] PropertyId AbsoluteChannel() const override { return 40400004; }
  [[nodiscard]] PropertyId ReferenceInputId() const override { return 20002005; }
  [[nodiscard]] ClassCode TrackKind() const override { return 138; }
  void ApplyAt(float t, int beforeStartMode, int afterEndMode) override;
  [[nodiscard]] const Vector3& value() const { return mValue; }

 private:
  Vector3 mValue;
};

}  // namespace kestrane
