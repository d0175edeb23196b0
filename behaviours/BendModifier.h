// BendModifier: bends a mesh about an axis. Points of the bend frame above
// y = 0 and up to the bend length go onto a circle arc of radius
// length / angle; points beyond the length move rigidly with the arc's end.
// While started, the angle grows with the pointer's drag, on the wall clock.
#pragma once

#include "behaviours/MeshModifier.h"
#include "core/Pose.h"
#include "core/Vector3.h"

namespace kestrane {

class MeshNode;
class Transform;

inline constexpr ClassCode kClassBendModifier = 111;

inline constexpr PropertyId kPropertyBendOrigin = 40500000;
inline constexpr PropertyId kPropertyBendDirection = 40500001;
inline constexpr PropertyId kPropertyBendAngle = 40500002;
inline constexpr PropertyId kPropertyBendLength = 40500004;
inline constexpr PropertyId kPropertyBendRangeStart = 40500005;
inline constexpr PropertyId kPropertyBendRangeEnd = 40500006;
inline constexpr PropertyId kPropertyBendDirectionCode = 40500007;

class BendModifier : public MeshModifier {
 public:
  // The origin property's qualifier for the reference transform's parent frame.
  static constexpr int kParentFrame = 3;
  // Display units of the origin (a length) and of the angles.
  static constexpr DisplayUnitCode kOriginUnit = 1;
  static constexpr DisplayUnitCode kAngleUnit = 10;
  // Angles nearer 0 than this bend nothing.
  static constexpr float kMinimumAngle = 0.001f;

  BendModifier();
  ~BendModifier() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassBendModifier; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 10404; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 10405; }
  void Detach() override;
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  // The origin with qualifier 3 is answered in the parent frame.
  ResultCode GetVector3(PropertyId id, int sub, Vector3* out) override;
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;

  // --- operations ---------------------------------------------------------------------
  // Reference transform and geometry of the node; the length becomes the
  // top of the geometry's box.
  void SetTarget(MeshNode* node);
  // Also for the links: the geometry and the transform of its first user.
  void SetGeometry(VertexGeometry* geometry, Transform* reference);
  void SetOrigin(int qualifier, const Vector3& point);
  [[nodiscard]] Vector3 GetOrigin(int qualifier) const;
  void SetBendDirection(const Vector3& v);
  void SetAngle(float angle);
  void SetRangeStart(float v);
  void SetRangeEnd(float v);
  void SetLength(float v) { mLength = v < 0.0f ? 0.0f : v; }
  // 0 +x, 1 +y, 2 +z, 3 -x, 4 -y, 5 -z, 6 any other direction.
  [[nodiscard]] int GetDirectionCode() const;
  void SetDirectionCode(int code);
  void SetForwardRate(float r);
  void SetBackwardRate(float r);
  void StartForward();
  // True when there was nothing to undo (finished at once).
  bool StartReverse();

  // --- the update graph ---------------------------------------------------------------
  [[nodiscard]] bool UsesUpdateGraph() const override { return true; }
  [[nodiscard]] bool NeedsEvaluation() const override;
  [[nodiscard]] int GetInputCount() const override { return 2; }
  [[nodiscard]] int GetOutputCount() const override { return 1; }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  ResultCode Evaluate() override;
  [[nodiscard]] VertexGeometry* GetTarget() const override;

  // --- record -------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Streams of 1.0.803 or older carry one more value before the length.
  // The read values pass the setters' rules.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------
  [[nodiscard]] Transform* referenceTransform() const;
  [[nodiscard]] const Pose& bendPose() const { return mPose; }
  [[nodiscard]] float angle() const { return mAngle; }
  [[nodiscard]] float rangeStart() const { return mRangeStart; }
  [[nodiscard]] float rangeEnd() const { return mRangeEnd; }
  [[nodiscard]] float length() const { return mLength; }
  [[nodiscard]] float progress() const { return mProgress; }
  [[nodiscard]] float dragFactor() const { return mDragFactor; }
  [[nodiscard]] bool running() const { return mRunning; }
  [[nodiscard]] bool returning() const { return mReturning; }
  [[nodiscard]] bool finished() const { return mFinished; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  struct Applied {
    float angle = 0.0f;
    float rangeStart = 0.0f;
    float rangeEnd = 0.0f;
    float length = 0.0f;
    Pose pose;
    std::int32_t positionChanges = -1;
    bool valid = false;
  };

  void bendVertices();
  void followPointer();

  ObjectLink mGeometry;
  ObjectLink mReference;
  Pose mPose;
  float mAngle = 0.0f;
  float mRangeStart = -6.2831855f;
  float mRangeEnd = 6.2831855f;
  float mLength = 5.0f;
  Applied mApplied;
  Vector3 mMotionOrigin;
  Vector3 mMotionDirection;
  float mSavedAngle = 0.0f;
  float mProgress = 0.0f;
  float mRate = 0.0f;
  float mForwardRate = 0.5f;
  float mBackwardRate = 0.5f;
  float mDragFactor = 0.0f;
  WallClockStep mClock;
  bool mRunning = false;
  bool mReturning = false;
  bool mFinished = true;
};

}  // namespace kestrane
