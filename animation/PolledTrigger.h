// PolledTrigger (class code 200): the abstract level of the triggers that the
// trigger manager asks once per frame step (Update) whether their condition
// changed; each fires event 0 when it became true and event 1 when it became
// false. Also here, the three that watch transforms:
// TwoObjectProximityTrigger (205, two positions closer than a distance),
// PointProximityTrigger (207, a position within a radius of a point) and
// TransformMatchTrigger (208, a rotation within an angle of a reference).
// Watched objects are held through links, so an object deleted under a
// trigger leaves nothing dangling.
#pragma once

#include "animation/TriggerBase.h"
#include "core/ObjectLink.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <cstdint>

namespace kestrane {

class Transform;

inline constexpr ClassCode kClassPolledTrigger = 200;
inline constexpr ClassCode kClassTwoObjectProximityTrigger = 205;
inline constexpr ClassCode kClassPointProximityTrigger = 207;
inline constexpr ClassCode kClassTransformMatchTrigger = 208;

inline constexpr PropertyId kPropertyProximityDistance = 60001000;
inline constexpr PropertyId kPropertyPointProximityPoint = 60002000;
inline constexpr PropertyId kPropertyPointProximityRadius = 60002001;
inline constexpr PropertyId kPropertyMatchRotation = 60003000;
inline constexpr PropertyId kPropertyMatchTolerance = 60003001;

class PolledTrigger : public TriggerBase {
 public:
  static constexpr int kEventBecameTrue = 0;
  static constexpr int kEventBecameFalse = 1;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;

 protected:
  // The link's target as a linked object, or null.
  [[nodiscard]] static LinkedObject* linkedTarget(const ObjectLink& link);
  // The link follows the object (null forgets), joining its watching
  // triggers and leaving the previous target's, unless `keep` (another
  // link of this trigger) still holds that one.
  void watch(ObjectLink* link, LinkedObject* object, const ObjectLink* keep = nullptr);
  // Reads an ObjectRef expecting the class into *outObject; null (and kOk)
  // for a reference that resolves to nothing on a sound stream.
  [[nodiscard]] ResultCode readRef(BinaryStreamReader& reader, ClassCode expected,
                                   LinkedObject** outObject);
  ResultCode writeRef(BinaryStreamWriter& writer, const ObjectBase* object);
  // The edge rule: fires event 0 when the condition rose, 1 when it fell.
  void applyEdge(bool condition, bool* state);
  // The node that shows the transform (its first user), else the transform.
  [[nodiscard]] static LinkedObject* shownObject(const ObjectLink& transformLink);
};

class TwoObjectProximityTrigger : public PolledTrigger {
 public:
  TwoObjectProximityTrigger();
  ~TwoObjectProximityTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTwoObjectProximityTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40400; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40401; }
  // Leaves both transforms, distance 0, state false, then the trigger detach.
  void Detach() override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  [[nodiscard]] int GetWatchedCount() const override;
  [[nodiscard]] LinkedObject* GetWatched(int index) const override;
  // Without both transforms nothing; else the edge of distance < threshold.
  void Update() override;

  void setTransforms(Transform* first, Transform* second);
  [[nodiscard]] Transform* firstTransform() const;
  [[nodiscard]] Transform* secondTransform() const;
  [[nodiscard]] float distance() const { return mDistance; }
  // Stored when > 0, else 0.
  void setDistance(float distance);
  [[nodiscard]] bool state() const { return mState; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  ObjectLink mFirst;
  ObjectLink mSecond;
  float mDistance = 0.0f;
  bool mState = false;
};

class PointProximityTrigger : public PolledTrigger {
 public:
  static constexpr float kDefaultRadius = 0.01f;

  PointProximityTrigger();
  ~PointProximityTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPointProximityTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40402; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40403; }
  // Leaves the transform, point (0, 0, 0), radius 0.01, state false.
  void Detach() override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  [[nodiscard]] int GetWatchedCount() const override { return mTransform.isBound() ? 1 : 0; }
  [[nodiscard]] LinkedObject* GetWatched(int index) const override;
  // The edge of |position - point| < radius.
  void Update() override;

  void setTransform(Transform* transform);
  [[nodiscard]] Transform* transform() const;
  [[nodiscard]] const Vector3& point() const { return mPoint; }
  void setPoint(const Vector3& point) { mPoint = point; }
  [[nodiscard]] float radius() const { return mRadius; }
  // Stored when > 0, else 0.
  void setRadius(float radius);
  [[nodiscard]] bool state() const { return mState; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  ObjectLink mTransform;
  Vector3 mPoint;
  float mRadius = kDefaultRadius;
  bool mState = false;
};

class TransformMatchTrigger : public PolledTrigger {
 public:
  // One degree.
  static constexpr float kDefaultTolerance = 0.017453292f;

  TransformMatchTrigger();
  ~TransformMatchTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTransformMatchTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40404; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40405; }
  // Leaves the transform, identity reference, one degree, state false.
  void Detach() override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  [[nodiscard]] int GetWatchedCount() const override { return mTransform.isBound() ? 1 : 0; }
  [[nodiscard]] LinkedObject* GetWatched(int index) const override;
  // The edge of the transform's rotation being near the reference (within
  // the tolerance of no turn or a whole turn).
  void Update() override;

  void setTransform(Transform* transform);
  [[nodiscard]] Transform* transform() const;
  [[nodiscard]] const Rotation& reference() const { return mReference; }
  void setReference(const Rotation& rotation) { mReference.Assign(rotation); }
  [[nodiscard]] float tolerance() const { return mTolerance; }
  // Clamped to [0, pi].
  void setTolerance(float tolerance);
  [[nodiscard]] bool state() const { return mState; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  ObjectLink mTransform;
  Rotation mReference;
  float mTolerance = kDefaultTolerance;
  bool mState = false;
};

}  // namespace kestrane
