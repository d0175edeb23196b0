// WaveModifier: pushes a dent with a ripple ring into a mesh where the
// pointer's viewing ray meets it. The dent's phase grows while started and
// falls back to 0 when reversed, on the wall clock; reaching 0 on the way
// back posts a finished notice.
#pragma once

#include "behaviours/MeshModifier.h"
#include "core/Vector3.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class MeshNode;
class Transform;

inline constexpr ClassCode kClassWaveModifier = 102;

inline constexpr PropertyId kPropertyWaveReach = 40501000;
inline constexpr PropertyId kPropertyWaveHoleRadius = 40501001;
inline constexpr PropertyId kPropertyWaveDepth = 40501002;

class WaveModifier : public MeshModifier {
 public:
  static constexpr float kMinimumRadius = 0.1f;
  // A ripple ring narrower than this is no ring: the dent alone is pushed.
  static constexpr float kMinimumRingRadius = 1e-6f;

  WaveModifier();
  ~WaveModifier() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassWaveModifier; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 10400; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 10401; }
  // Unregisters, frees the per-vertex buffers and forgets the links.
  void Detach() override;
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  // --- operations ---------------------------------------------------------------------
  // The node, its geometry and its transform; input and output dependant of
  // the geometry, input dependant of the transform.
  void SetTarget(MeshNode* node);
  void SetHoleRadius(float r) { mHoleRadius = r > kMinimumRadius ? r : kMinimumRadius; }
  void SetReach(float r) { mReach = r > kMinimumRadius ? r : kMinimumRadius; }
  void SetDepth(float d) { mDepth = d > 0.0f ? d : 0.0f; }
  void SetForwardRate(float r);
  void SetBackwardRate(float r);
  void StartForward();
  // True when there was nothing to undo (finished at once).
  bool StartReverse();
  // The pick ray used while no pointer can be read (and by builders).
  void setRay(const Vector3& origin, const Vector3& direction);

  // --- the update graph ---------------------------------------------------------------
  [[nodiscard]] bool IsActivationLocked() const override { return true; }
  [[nodiscard]] bool UsesUpdateGraph() const override { return true; }
  [[nodiscard]] int GetInputCount() const override { return 3; }
  [[nodiscard]] int GetOutputCount() const override { return 1; }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  ResultCode Evaluate() override;
  [[nodiscard]] VertexGeometry* GetTarget() const override;

  // --- record -------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // The read values pass the setters' rules; the phase is kept to 0..1.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------
  [[nodiscard]] MeshNode* target() const;
  [[nodiscard]] Transform* transform() const;
  [[nodiscard]] float holeRadius() const { return mHoleRadius; }
  [[nodiscard]] float reach() const { return mReach; }
  [[nodiscard]] float depth() const { return mDepth; }
  [[nodiscard]] float phase() const { return mPhase; }
  [[nodiscard]] bool returning() const { return mReturning; }
  [[nodiscard]] bool finished() const { return mFinished; }
  [[nodiscard]] const Vector3& rayOrigin() const { return mRayOrigin; }
  [[nodiscard]] const Vector3& rayDirection() const { return mRayDirection; }
  [[nodiscard]] std::size_t bufferSize() const { return mDist.size(); }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void followPointer();
  // Buffers for the geometry's present vertex count.
  void sizeBuffers(int n);
  void freeBuffers();
  void deform(VertexGeometry& geometry);

  ObjectLink mTarget;
  ObjectLink mGeometry;
  ObjectLink mTransform;
  float mHoleRadius = 0.2f;
  float mReach = 0.2f;
  float mDepth = 0.2f;
  float mForwardRate = 0.5f;
  float mBackwardRate = 0.5f;
  WallClockStep mClock;
  bool mReturning = false;
  bool mFinished = true;
  float mPhase = 0.0f;
  float mRate = 0.0f;
  Vector3 mRayOrigin;
  Vector3 mRayDirection{0.0f, 0.0f, -1.0f};
  std::vector<std::uint8_t> mFlag;
  std::vector<float> mDist;
  std::vector<float> mAlong;
};

}  // namespace kestrane
