// ExpressionRouteAction (class code 197, stream type 40144): on start,
// evaluates a NamedExpression and writes the result, converted to the type
// of the target property and from display units, into one property element
// of one object. It keeps its place in the dependency lists of the objects
// the expression reads and writes across changes of the expression.
#pragma once

#include "animation/ActionBase.h"
#include "animation/NamedExpression.h"
#include "core/DisplayUnits.h"
#include "core/ObjectLink.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassExpressionRouteAction = 197;

class ExpressionRouteAction : public ActionBase, public ExpressionUser {
 public:
  static constexpr DisplayUnitCode kMaxDisplayUnit = 10;

  ExpressionRouteAction();
  ~ExpressionRouteAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassExpressionRouteAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Leaves the target's and the inputs' lists and the expression's users.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40144; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40145; }

  // Links pass only: expression, target, property id, element, display unit.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  void Start(float overshoot) override;
  [[nodiscard]] bool IsComplete() const override;
  [[nodiscard]] bool WritesProperty(const ObjectBase* object, PropertyId id) const override;
  void OnPropertyChanged(ObjectBase* object, PropertyId id) override;
  [[nodiscard]] int GetTargetCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mTarget.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int mode) const override { return mode != 2; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 4; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 4; }

  // --- ExpressionUser ----------------------------------------------------------------------
  void BeforeExpressionChange() override { leaveInputs(); }
  void AfterExpressionChange() override { joinInputs(); }
  void ForgetExpression() override;

  // --- fields ------------------------------------------------------------------------------
  // The action becomes a user of the expression and joins its inputs.
  void setExpression(NamedExpression* expression);
  [[nodiscard]] NamedExpression* expression() const { return mExpression; }
  // The action becomes a driving action of the object.
  void setTarget(LinkedObject* object, PropertyId id, int element);
  [[nodiscard]] ObjectBase* target() const { return mTarget.target(); }
  [[nodiscard]] PropertyId targetProperty() const { return mTargetId; }
  [[nodiscard]] int element() const { return mElement; }
  [[nodiscard]] DisplayUnitCode displayUnit() const { return mDisplayUnit; }
  // Codes beyond 10 are none.
  void setDisplayUnit(DisplayUnitCode code) { mDisplayUnit = code <= kMaxDisplayUnit ? code : 0; }

 private:
  void joinInputs();
  void leaveInputs();

  NamedExpression* mExpression = nullptr;  // not owned; it tells us when it goes
  ObjectLink mTarget;
  PropertyId mTargetId = -1;
  int mElement = 0;
  DisplayUnitCode mDisplayUnit = 0;
  bool mJoined = false;
};

}  // namespace kestrane
