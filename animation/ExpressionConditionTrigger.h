// ExpressionConditionTrigger (class code 215, stream type 40412): the bool
// result of a NamedExpression became true (event 0), became false (event 1)
// or changed (event 2). The first evaluation fires 0 or 1 for the initial
// value and never 2. It watches every object the expression reads, and
// hears from the expression before and after its tree changes.
#pragma once

#include "animation/NamedExpression.h"
#include "animation/PolledTrigger.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <cstdint>
#include <vector>

namespace kestrane {

inline constexpr ClassCode kClassExpressionConditionTrigger = 215;

class ExpressionConditionTrigger : public PolledTrigger, public ExpressionUser {
 public:
  static constexpr int kEventTrue = 0;
  static constexpr int kEventFalse = 1;
  static constexpr int kEventChanged = 2;

  ExpressionConditionTrigger();
  ~ExpressionConditionTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassExpressionConditionTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40412; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40413; }
  // Leaves the inputs and the expression's users, then the trigger detach.
  void Detach() override;
  // False for every id while the world refuses property writes, else true
  // for all but kAnyProperty.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // The expression's inputs, as objects.
  [[nodiscard]] int GetWatchedCount() const override;
  [[nodiscard]] LinkedObject* GetWatched(int index) const override;
  // An expression that is there and valid.
  [[nodiscard]] bool IsOperational() const override;
  [[nodiscard]] bool ReadsProperty(const ObjectBase*, PropertyId) const override { return false; }
  // A property of a watched object goes: the expression drops its tree.
  void OnWatchedPropertyReleased(const ObjectLink& link, bool wholeProperty) override;
  void OnReadPropertyChanged(ObjectBase* object, PropertyId id) override;
  void Update() override;

  // --- ExpressionUser ------------------------------------------------------------------------
  void BeforeExpressionChange() override;
  // Joins the new inputs; the next Update is a first one again.
  void AfterExpressionChange() override;
  void ForgetExpression() override;

  // Joins the expression's users (leaving a previous one) and its inputs.
  void SetExpression(NamedExpression* expression);
  [[nodiscard]] NamedExpression* expression() const { return mExpression; }
  [[nodiscard]] bool isValid() const { return mValid; }
  [[nodiscard]] bool lastValue() const { return mLast; }

 private:
  void joinInputs();
  void leaveInputs();
  void leaveExpression();

  NamedExpression* mExpression = nullptr;  // not owned; the trigger is one of its users
  // The distinct objects the expression reads, each watched; links, so an
  // input deleted meanwhile is skipped.
  std::vector<ObjectLink> mInputs;
  ValueVariant mResult;  // reused by every evaluation
  bool mLast = false;
  bool mValid = false;
  bool mFirst = true;
};

}  // namespace kestrane
