// BehaviourBase: the common base of the objects that move or change other
// objects every step (constraints, joints, path motion, animators, the
// manipulator and the navigation animators): a SceneNode with a blend weight,
// the scheduled flag and ReplaceOutput. What makes an object a behaviour is
// the SceneNode contract the update graph and the universe use (SceneNode.h).
#pragma once

#include "core/SceneNode.h"

namespace kestrane {

inline constexpr ClassCode kClassBehaviourBase = 61;
inline constexpr PropertyId kPropertyBehaviourWeight = 40001000;

class BehaviourBase : public SceneNode {
 public:
  BehaviourBase();
  ~BehaviourBase() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }

  // The SceneNode body, then the weight as raw float bits.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // A behaviour that holds `oldOutput` as an output rebinds it to
  // `newOutput`, moves its output-dependant registration and answers true;
  // the base holds nothing and answers false.
  virtual bool ReplaceOutput(ObjectBase* oldOutput, ObjectBase* newOutput);

  // Stored unchanged, NaN and negatives included; the transform nodes ignore
  // contributions whose weight is not above 0.
  [[nodiscard]] float weight() const { return mWeight; }
  void setWeight(float weight) { mWeight = weight; }
  // For a run-time driver: it also gets an update-graph node of its own.
  [[nodiscard]] bool isScheduled() const { return mScheduled; }
  void setScheduled(bool on) { mScheduled = on; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  float mWeight = 1.0f;
  bool mScheduled = true;
};

}  // namespace kestrane
