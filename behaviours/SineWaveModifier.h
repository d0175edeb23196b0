// SineWaveModifier: runs a travelling sine wave through a mesh in step with
// the root clock. A shape's vertices move along their normals; any other
// geometry gets z := the wave's height.
#pragma once

#include "behaviours/MeshModifier.h"

namespace kestrane {

class MeshNode;
class RootClockNode;

inline constexpr ClassCode kClassSineWaveModifier = 110;

inline constexpr PropertyId kPropertySineAmplitude = 40502000;
inline constexpr PropertyId kPropertySineSpeed = 40502001;
inline constexpr PropertyId kPropertySineWavelength = 40502002;

class SineWaveModifier : public MeshModifier {
 public:
  static constexpr float kMinimumWavelength = 0.0001f;

  SineWaveModifier();
  ~SineWaveModifier() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSineWaveModifier; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 10402; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 10403; }
  void Detach() override;
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  // Takes the node, its geometry and the universe's root clock; input and
  // output dependant of the geometry, input dependant of the clock.
  void SetTarget(MeshNode* node);
  void SetAmplitude(float a) { mAmplitude = a > 0.0f ? a : 0.0f; }
  void SetSpeed(float s) { mSpeed = s > 0.0f ? s : 0.0f; }
  void SetWavelength(float w) { mWavelength = w > kMinimumWavelength ? w : kMinimumWavelength; }

  // --- the update graph ---------------------------------------------------------------
  [[nodiscard]] bool UsesUpdateGraph() const override { return true; }
  [[nodiscard]] int GetInputCount() const override;
  [[nodiscard]] int GetOutputCount() const override;
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  ResultCode Evaluate() override;
  [[nodiscard]] VertexGeometry* GetTarget() const override;

  // --- record -------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // The read values pass the setters' clamps (a zero wavelength never reaches
  // the division).
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------
  [[nodiscard]] MeshNode* target() const;
  [[nodiscard]] RootClockNode* clock() const;
  [[nodiscard]] float amplitude() const { return mAmplitude; }
  [[nodiscard]] float speed() const { return mSpeed; }
  [[nodiscard]] float wavelength() const { return mWavelength; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  ObjectLink mTarget;
  ObjectLink mGeometry;
  ObjectLink mClock;
  float mAmplitude = 0.35f;
  float mSpeed = 0.2f;
  float mWavelength = 5.0f;
};

}  // namespace kestrane
