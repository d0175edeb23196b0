// ExpressionBinding: the behaviour that keeps a property equal to an
// expression. Every step it evaluates its NamedExpression, converts the
// value to the target's type and writes it into an object property, or as a
// weighted contribution into a transform node channel. The expression's
// inputs are its inputs, so the update graph orders it after what it reads;
// reading its own target gives the previous step's value instead of a cycle.
#pragma once

#include "animation/NamedExpression.h"
#include "behaviours/BehaviourBase.h"

#include "core/ObjectLink.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class TransformNode;

inline constexpr ClassCode kClassExpressionBinding = 62;

class ExpressionBinding final : public BehaviourBase, public ExpressionUser {
 public:
  static constexpr std::uint16_t kBeginTag = 10102;
  static constexpr int kEvaluationOrder = 8000;

  ExpressionBinding();
  ~ExpressionBinding() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassExpressionBinding; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  // Leaves the target, the expression's inputs and the expression.
  void Detach() override;
  // The scene-node rule while the world allows property writes.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // The expression, the target flags and target, the display unit.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- the update graph ---------------------------------------------------------------------
  // A valid expression and a target.
  [[nodiscard]] bool IsComplete() const override;
  [[nodiscard]] int GetInputCount() const override;
  [[nodiscard]] int GetOutputCount() const override;
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  [[nodiscard]] int EvaluationOrder() const override { return kEvaluationOrder; }
  // One less than the evaluation order for the property it writes itself.
  [[nodiscard]] int GetInputOrder(int index) const override;
  [[nodiscard]] bool WritesProperty(ObjectBase* object, PropertyId id) const override;
  [[nodiscard]] bool ReadsProperty(ObjectBase*, PropertyId) const override { return false; }
  // A property the tree mentions went away: the tree is dropped.
  void ReleaseOutput(ObjectBase* object, PropertyId id) override;
  void ReleaseInput(ObjectBase* object, PropertyId id) override;
  // The clock keeps running while the expression reads the root clock.
  [[nodiscard]] bool NeedsTimeStep() const override;
  // The tree forgets its history.
  void OnActivated() override;
  // kOk when it wrote, kNothingDone otherwise.
  ResultCode Evaluate() override;

  // --- ExpressionUser ------------------------------------------------------------------------
  void BeforeExpressionChange() override;
  void AfterExpressionChange() override;
  // Leaves the expression's inputs and the expression.
  void ForgetExpression() override { leaveExpression(); }

  // --- set-up --------------------------------------------------------------------------------
  // Joins the expression's users (leaving a previous one) and its inputs.
  void SetExpression(NamedExpression* expression);
  // Either target; the other is cleared. Registers as output dependant.
  void SetTargetNode(TransformNode* node, PropertyId channel);
  void SetTargetObject(ObjectBase* object, PropertyId id, int element);
  void setDisplayUnit(int unit) { mDisplayUnit = unit; }

  [[nodiscard]] NamedExpression* expression() const { return mExpression; }
  [[nodiscard]] TransformNode* targetNode() const { return mTargetNode; }
  [[nodiscard]] ObjectBase* targetObject() const { return mTargetObject; }
  [[nodiscard]] PropertyId targetPropertyId() const { return mTargetPropertyId; }
  [[nodiscard]] int targetElement() const { return mTargetElement; }
  [[nodiscard]] int displayUnit() const { return mDisplayUnit; }

 private:
  [[nodiscard]] ObjectBase* target() const;
  // The input and output objects of the expression learn of this binding.
  void Connect();
  void Disconnect();
  void leaveTarget();
  void leaveExpression();
  // The object and property that the binding writes as the inputs see it.
  void writtenProperty(ObjectBase** outObject, PropertyId* outId) const;
  void tellWorld();

  NamedExpression* mExpression = nullptr;  // not owned; the binding is one of its users
  TransformNode* mTargetNode = nullptr;    // not owned
  ObjectBase* mTargetObject = nullptr;     // not owned
  PropertyId mTargetPropertyId = -1;
  int mTargetElement = 0;
  int mDisplayUnit = 0;
  bool mSavedKeepsClock = false;
  // The objects Connect registered with (input, output), so that Disconnect
  // leaves the same ones; links, so that a deleted object drops out.
  std::vector<ObjectLink> mConnectedInputs;
  std::vector<ObjectLink> mConnectedOutputs;
  ValueVariant mValue;  // the evaluation's result, kept to spare allocations
};

}  // namespace kestrane
