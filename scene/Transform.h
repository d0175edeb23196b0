// Transform: where a visual node is placed: a position, a Rotation and a
// per-axis scale kept at least 0.01 away from 0, with the local-to-parent
// matrix and its inverse recomposed lazily. Changes are never pushed: every
// change bumps the change counter (and the scale counter for the scale), and
// users compare the counters with the values their caches were built with.
// Also here: TransformSnapshot, the values and counters of a transform at
// one moment, used to recognise rewrites with the same values.
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix4.h"
#include "core/Ray.h"
#include "core/Rotation.h"
#include "core/Vector3.h"
#include "scene/AttributeBase.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class Renderer;
class Transform;

// Property ids of the transform; 20002010 and above take part in matching
// only.
inline constexpr PropertyId kPropertyTransformPositionX = 20002001;
inline constexpr PropertyId kPropertyTransformPositionY = 20002002;
inline constexpr PropertyId kPropertyTransformPositionZ = 20002003;
inline constexpr PropertyId kPropertyTransformScaleX = 20002006;
inline constexpr PropertyId kPropertyTransformScaleY = 20002007;
inline constexpr PropertyId kPropertyTransformScaleZ = 20002008;
inline constexpr PropertyId kPropertyTransformOrientationAlias = 20002009;
inline constexpr PropertyId kPropertyTransformPositionOrientation = 20002010;
inline constexpr PropertyId kPropertyTransformPositionScale = 20002011;
inline constexpr PropertyId kPropertyTransformOrientationScale = 20002012;

struct TransformSnapshot {
  Vector3 position;
  Quaternion quaternion;
  Vector3 scale{1.0f, 1.0f, 1.0f};
  std::int32_t changeCounter = 0;
  std::int32_t scaleCounter = 0;

  void Capture(const Transform& transform);
  // True only when the change counter moved since the capture and yet the
  // position and scale are within relative tolerance 1e-6 and the
  // quaternion within 1e-4 of the captured ones.
  [[nodiscard]] bool Matches(const Transform& transform) const;
};

class Transform : public AttributeBase {
 public:
  // No scale component is nearer 0 than this.
  static constexpr float kMinScale = 0.01f;

  Transform();
  ~Transform() override;

  // Its nodes forget it first (they leave its UserList), then the base
  // behaviour.
  void Detach() override;

  // --- object operations -------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTransform; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  // ObjectBase::CopyFrom, then Assign when the other is a transform.
  void CopyFrom(const ObjectBase& other) override;
  // Drops the dynamic properties, then as CopyFrom.
  void SubstituteFrom(ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 4002; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 4003; }

  // --- property protocol ----------------------------------------------------------------
  // Equal ids, -2, and the groups of combined ids (20002010.. stand for two
  // of position, orientation and scale; 20002020..23 are tied to the position).
  [[nodiscard]] bool PropertyIdMatches(PropertyId a, PropertyId b) const override;
  // 20002009 is typed like the orientation; its value lives in the dynamic table.
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  // For 20002000..20002009: the single visual-node user's Allows* answer,
  // else true (writable) and false (second test).
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;

  // --- record ---------------------------------------------------------------------------
  // After the ObjectBase body: position, auxiliary flag byte, [first
  // auxiliary record], rotation, scale, [second auxiliary record].
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Whatever the result, the scale ends clamped, both matrices stale and
  // both counters bumped. An auxiliary flag other than 0 or 1 is bad data.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- setters ----------------------------------------------------------------------------
  // Each compares with the stored value first and changes nothing when equal.
  void SetPosition(const Vector3& position);
  void SetPositionXyz(float x, float y, float z) { SetPosition({x, y, z}); }
  void SetOrientation(const Rotation& rotation);
  // Clamped away from zero first; bumps both counters. Answers the scale counter.
  std::int32_t SetScale(const Vector3& scale);
  std::int32_t SetScaleXyz(float x, float y, float z) { return SetScale({x, y, z}); }
  void ScaleBy(const Vector3& factors);
  // Nothing when all three components are 0.
  void Translate(const Vector3& offset);
  // Takes the other's values and its current matrices; both counters are
  // bumped whether anything differed or not.
  void Assign(const Transform& other);
  // This matrix times the given one, decomposed back into position, rotation
  // and scale (the current scale times the factors as the reference, when given).
  void ApplyParentMatrix(const Matrix4& matrix, const Vector3* factors);

  // --- getters ----------------------------------------------------------------------------
  [[nodiscard]] const Vector3& GetPosition() const { return mPosition; }
  // Euler angles brought up to date, then copied.
  void GetRotation(Rotation* out) const;
  using AttributeBase::GetRotation;
  [[nodiscard]] const Rotation& rotation() const { return mRotation; }
  [[nodiscard]] const Vector3& GetScale() const { return mScale; }
  // Local to parent, recomposed when stale.
  [[nodiscard]] const Matrix4& GetMatrix() const;
  // Parent to local, recomposed when stale.
  [[nodiscard]] const Matrix4& GetInverseMatrix() const;

  // --- mapping ----------------------------------------------------------------------------
  // Local to parent, with translation.
  void TransformPoint(Vector3* point) const;
  void MapPoint(const Vector3& point, Vector3* out) const;
  // Local to parent, without translation.
  void TransformDirection(Vector3* vector) const;
  void MapDirection(const Vector3& vector, Vector3* out) const;
  // Parent to local through the inverse.
  void ParentToLocalPoint(const Vector3& point, Vector3* out) const;
  void ParentToLocalPointInPlace(Vector3* point) const;
  void ParentToLocalDirection(const Vector3& vector, Vector3* out) const;
  void ParentToLocalDirectionInPlace(Vector3* vector) const;
  // Through the transposed inverse: normals stay perpendicular under
  // non-uniform scale.
  void LocalToParentNormal(const Vector3& normal, Vector3* out) const;
  // From the other transform's local frame into this one's.
  void MapPointFrom(const Vector3& point, const Transform& other, Vector3* out) const;
  void MapNormalFrom(Vector3* normal, const Transform& other) const;
  // Origin as a point, direction as a direction, not renormalised, so that
  // distances along the ray keep their parent-space meaning; the derived
  // fields are recomputed and the range, nearest hit, start face and type kept.
  void ParentToLocalRay(const Ray& ray, Ray* out) const;

  // --- drawing ----------------------------------------------------------------------------
  // Pushes the renderer's current matrix and multiplies by this matrix.
  void PushMatrix(Renderer& renderer) const;
  void PopMatrix(Renderer& renderer) const;
  // The axis tripod of length 1: brighter and with arrow heads while the
  // transform, or its first user, has all its properties marked.
  void DrawAxes(Renderer& renderer) const;

  // --- counters -----------------------------------------------------------------------------
  [[nodiscard]] std::int32_t changeCounter() const { return mChangeCounter; }
  [[nodiscard]] std::int32_t scaleCounter() const { return mScaleCounter; }
  // Suppresses a rewrite with the same values: when the snapshot matches and
  // the counters moved since `counterBeforeWrite` only through the caller's
  // own writes (the snapshot's counter equals `counterBeforeWrite`), the
  // counters take back the captured values and true is answered. A value
  // once handed out is never handed out again, so a cache keyed on a
  // skipped value can never match a later change.
  bool RestoreCounters(const TransformSnapshot& snapshot, std::int32_t counterBeforeWrite);

  // --- auxiliary records ----------------------------------------------------------------------
  // Placement data of the movable-object code; the transform only stores,
  // copies and streams them. Both are created together, zeroed.
  void CreateAuxiliaryRecord();
  void CreateSecondAuxiliaryRecord();
  [[nodiscard]] BoundingBox* auxiliaryRecord() const { return mAuxiliary.get(); }
  [[nodiscard]] BoundingBox* secondAuxiliaryRecord() const { return mSecondAuxiliary.get(); }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  // Both stale bytes set; the change counter (and with `scale` the scale
  // counter) take new values.
  void changed(bool scale);
  void bumpChangeCounter();
  void bumpScaleCounter();
  void createAuxiliaryRecords();
  // The single visual-node user's answer for the id, or false with
  // *outApplies false when the rule does not apply.
  bool userAllows(PropertyId id, bool* outApplies) const;

  Vector3 mPosition;
  Rotation mRotation;
  Vector3 mScale{1.0f, 1.0f, 1.0f};
  mutable Matrix4 mMatrix;
  mutable Matrix4 mInverse;
  std::unique_ptr<BoundingBox> mAuxiliary;
  std::unique_ptr<BoundingBox> mSecondAuxiliary;
  mutable bool mMatrixStale = false;
  mutable bool mInverseStale = false;
  std::int32_t mChangeCounter = 0;
  std::int32_t mScaleCounter = 0;
  // The highest values handed out: a restore may take the counters back,
  // the next change still goes above every value seen before.
  std::int32_t mChangeCounterIssued = 0;
  std::int32_t mScaleCounterIssued = 0;
};

// A scale with every component at least Transform::kMinScale away from 0
// (0 counts as positive); NaN becomes +kMinScale.
[[nodiscard]] Vector3 clampedScale(const Vector3& scale);

}  // namespace kestrane
