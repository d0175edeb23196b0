/*
 * Turns the truth value of an expression into events. Update evaluates the expression, converts
 * the result to bool and compares it with the value of the last good evaluation to decide what to
 * fire. The trigger stays registered with the expression and with the objects it reads:
 * SetExpression sets this up, and the Before and After callbacks renew it when the tree changes.
 * mFirst marks an evaluation that has nothing to compare against, and mValid tells whether the
 * last Update arrived at a bool.
 */
#include "animation/ExpressionConditionTrigger.h"

#include "core/BinaryStream.h"
#include "core/ExpressionValueForms.h"
#include "world/Universe.h"

#include <algorithm>

namespace kestrane {

namespace {

// The evaluation codes that carry a value.
bool evaluated(int code) { return code == 1 || code == 3 || code == 5 || code == 7; }

}  // namespace

ExpressionConditionTrigger::ExpressionConditionTrigger() = default;

ExpressionConditionTrigger::~ExpressionConditionTrigger() { ExpressionConditionTrigger::Detach(); }

bool ExpressionConditionTrigger::IsKindOf(ClassCode code) const {
  return code == kClassExpressionConditionTrigger || PolledTrigger::IsKindOf(code);
}

void ExpressionConditionTrigger::Detach() {
  leaveExpression();
  mResult.Clear();
  PolledTrigger::Detach();
}

bool ExpressionConditionTrigger::IsPropertyWritable(PropertyId id) const {
  Universe* universe = world();
  if (universe != nullptr && !universe->IsHostFeatureOn()) return false;
  return id != kAnyProperty;
}

// --- the expression ----------------------------------------------------------------------

void ExpressionConditionTrigger::joinInputs() {
  // Starting from an empty list drops objects that the new tree no longer reads.
  leaveInputs();
  if (mExpression == nullptr) return;
  const int count = mExpression->InputCount();
  for (int i = 0; i < count; ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = kWholeObject;
    if (!mExpression->GetInput(i, &object, &id) || object == nullptr) continue;
    if (!object->IsKindOf(kClassLinkedObject)) continue;
    // An expression that reads two properties of one object lists it twice. It is registered once,
    // to match the single removal in leaveInputs.
    const bool seen = std::any_of(mInputs.begin(), mInputs.end(),
                                  [object](const ObjectLink& link) { return link.target() == object; });
    if (seen) continue;
    mInputs.emplace_back(object);
    (void)static_cast<LinkedObject*>(object)->AddWatchingTrigger(this);
  }
}

void ExpressionConditionTrigger::leaveInputs() {
  for (ObjectLink& link : mInputs) {
    if (LinkedObject* object = linkedTarget(link)) (void)object->RemoveWatchingTrigger(this);
  }
  mInputs.clear();
}

void ExpressionConditionTrigger::leaveExpression() {
  leaveInputs();
  if (mExpression != nullptr) {
    // A negative index means the trigger is not among the users, so there is nothing to remove.
    const int index = mExpression->findUser(this);
    if (index >= 0) (void)mExpression->RemoveUserAt(index);
  }
  mExpression = nullptr;
  mValid = false;
}

void ExpressionConditionTrigger::SetExpression(NamedExpression* expression) {
  if (expression == mExpression) return;
  leaveExpression();
  mExpression = expression;
  // A value of the previous expression must not count as the last one, or the new expression could
  // report a change.
  mFirst = true;
  if (mExpression == nullptr) return;
  (void)mExpression->AddUser(this, nullptr);
  joinInputs();
}

void ExpressionConditionTrigger::BeforeExpressionChange() { leaveInputs(); }

void ExpressionConditionTrigger::AfterExpressionChange() {
  joinInputs();
  mFirst = true;
  mValid = false;
}

// Unlike leaveExpression, this leaves the expression's user list alone; the entry there is up to
// the caller.
void ExpressionConditionTrigger::ForgetExpression() {
  leaveInputs();
  mExpression = nullptr;
  mValid = false;
}

// --- watching ----------------------------------------------------------------------------

int ExpressionConditionTrigger::GetWatchedCount() const { return static_cast<int>(mInputs.size()); }

LinkedObject* ExpressionConditionTrigger::GetWatched(int index) const {
  if (index < 0 || index >= GetWatchedCount()) return nullptr;
  return linkedTarget(mInputs[static_cast<std::size_t>(index)]);
}

bool ExpressionConditionTrigger::IsOperational() const {
  return mExpression != nullptr && mExpression->IsValid();
}

// Dropping the tree also ends the watches, through BeforeExpressionChange and
// AfterExpressionChange.
void ExpressionConditionTrigger::OnWatchedPropertyReleased(const ObjectLink&, bool) {
  if (mExpression != nullptr) mExpression->SetRoot(nullptr);
}

void ExpressionConditionTrigger::OnReadPropertyChanged(ObjectBase* object, PropertyId id) {
  if (mExpression != nullptr && mValid && mExpression->Mentions(object, id)) mExpression->SetRoot(nullptr);
}

void ExpressionConditionTrigger::Update() {
  // 1.
  if (mExpression == nullptr || !mExpression->IsValid()) {
    // mLast and mFirst stay as they are, so a gap without a value is bridged: true, no value, true
    // fires nothing the second time.
    mValid = false;
    return;
  }
  // 2.
  if (!evaluated(mExpression->Evaluate(&mResult))) {
    mValid = false;
    return;
  }
  // 3.
  if (!CanConvertValueType(mResult.type(), ValueType::kBool)) {
    mValid = false;
    return;
  }
  mResult.ConvertTo(ValueType::kBool);
  const bool v = mResult.asBool();
  // 4. Whatever the bindings do, this Update's state is settled first.
  const bool first = mFirst;
  const bool last = mLast;
  mLast = v;
  mValid = true;
  mFirst = false;
  // For the values true, true, false the three Updates fire event 0, then nothing, then events 1
  // and 2.
  if (v && (first || !last)) (void)FireEvent(kEventTrue, true, 0.0f);
  if (!v && (first || last)) (void)FireEvent(kEventFalse, true, 0.0f);
  if (!first && v != last) (void)FireEvent(kEventChanged, true, 0.0f);
}

// --- record ------------------------------------------------------------------------------

ResultCode ExpressionConditionTrigger::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteLinks(writer);
  if (Failed(result)) return result;
  return writeRef(writer, mExpression);
}

ResultCode ExpressionConditionTrigger::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadLinks(reader);
  if (Failed(result)) return result;
  LinkedObject* object = nullptr;
  result = readRef(reader, kClassNamedExpression, &object);
  if (Failed(result)) return result;
  // A missing reference or one to another class leaves the trigger without an expression, and the
  // read still succeeds.
  SetExpression(object != nullptr && object->IsKindOf(kClassNamedExpression)
                    ? static_cast<NamedExpression*>(object)
                    : nullptr);
  return kOk;
}

}  // namespace kestrane
