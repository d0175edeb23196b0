/*
 * Carries a value from a named expression to one property element of a target object when the
 * action starts. setTarget and setExpression keep the dependency lists in step with the current
 * links, and mJoined records whether the expression's inputs and outputs are registered, so a
 * repeated join or leave does nothing. leaveInputs finds its objects by walking the expression
 * again, so it has to run while mExpression still points to the old one. ReadLinks goes through
 * the same setters, so a loaded action is registered like one set up by calls.
 */
#include "animation/ExpressionRouteAction.h"

#include "behaviours/BasicPairConstraint.h"
#include "core/BinaryStream.h"
#include "core/ExpressionValueForms.h"
#include "core/ValueVariant.h"
#include "scene/Transform.h"
#include "world/Universe.h"

namespace kestrane {

ExpressionRouteAction::ExpressionRouteAction() = default;

ExpressionRouteAction::~ExpressionRouteAction() { ExpressionRouteAction::Detach(); }

bool ExpressionRouteAction::IsKindOf(ClassCode code) const {
  return code == kClassExpressionRouteAction || ActionBase::IsKindOf(code);
}

void ExpressionRouteAction::Detach() {
  // The target goes first. leaveInputs skips the current target, so with it cleared, an output
  // that was also the target is taken off the driven list as well.
  setTarget(nullptr, -1, 0);
  setExpression(nullptr);
  mDisplayUnit = 0;
  ActionBase::Detach();
}

void ExpressionRouteAction::setExpression(NamedExpression* expression) {
  if (expression == mExpression) return;
  if (mExpression != nullptr) {
    leaveInputs();
    const int index = mExpression->findUser(this);
    if (index >= 0) (void)mExpression->RemoveUserAt(index);
  }
  mExpression = expression;
  if (mExpression == nullptr) return;
  (void)mExpression->AddUser(this, nullptr);
  joinInputs();
}

// Unlike setExpression(nullptr), this leaves the expression's user list untouched. The pointer is
// cleared last because leaveInputs still reads through it.
void ExpressionRouteAction::ForgetExpression() {
  leaveInputs();
  mExpression = nullptr;
}

void ExpressionRouteAction::setTarget(LinkedObject* object, PropertyId id, int element) {
  // For the same object only the property and element change; its driven entry stays as it is.
  if (auto* previous = static_cast<LinkedObject*>(mTarget.target()); previous != object) {
    if (previous != nullptr) RemoveDrivenObject(previous);
    mTarget.Release();
    if (object != nullptr) {
      mTarget.SetTarget(object);
      AddDrivenObject(object);
    }
  }
  mTargetId = id;
  mElement = element;
}

void ExpressionRouteAction::joinInputs() {
  if (mJoined || mExpression == nullptr) return;
  mJoined = true;
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  for (int i = 0; i < mExpression->InputCount(); ++i) {
    if (mExpression->GetInput(i, &object, &id) && object != nullptr &&
        object->IsKindOf(kClassLinkedObject)) {
      AddReadObject(static_cast<LinkedObject*>(object));
    }
  }
  for (int i = 0; i < mExpression->OutputCount(); ++i) {
    if (mExpression->GetOutput(i, &object, &id) && object != nullptr &&
        object->IsKindOf(kClassLinkedObject)) {
      AddDrivenObject(static_cast<LinkedObject*>(object));
    }
  }
}

void ExpressionRouteAction::leaveInputs() {
  if (!mJoined || mExpression == nullptr) {
    // With no expression there is nothing to walk, but the flag is still cleared so that a later
    // join can run.
    mJoined = false;
    return;
  }
  mJoined = false;
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  for (int i = 0; i < mExpression->InputCount(); ++i) {
    if (mExpression->GetInput(i, &object, &id) && object != nullptr &&
        object->IsKindOf(kClassLinkedObject)) {
      RemoveReadObject(static_cast<LinkedObject*>(object));
    }
  }
  for (int i = 0; i < mExpression->OutputCount(); ++i) {
    // The target stays driven: the action writes it itself.
    if (mExpression->GetOutput(i, &object, &id) && object != nullptr &&
        object != mTarget.target() && object->IsKindOf(kClassLinkedObject)) {
      RemoveDrivenObject(static_cast<LinkedObject*>(object));
    }
  }
}

bool ExpressionRouteAction::IsPropertyWritable(PropertyId id) const {
  const Universe* universe = world();
  // Without a world the host feature is not consulted, and only kAnyProperty is refused.
  if (universe != nullptr && !universe->IsHostFeature2On()) return false;
  return id != kAnyProperty;
}

void ExpressionRouteAction::Start(float) {
  if (mExpression == nullptr || !mExpression->IsValid()) return;
  ObjectBase* object = mTarget.target();
  if (object == nullptr) return;
  ValueVariant value;
  const int code = mExpression->Evaluate(&value);
  // Only these four codes lead to a write; with any other, such as 2, the property keeps its
  // value.
  if (code != 1 && code != 3 && code != 5 && code != 7) return;
  const ValueType type = object->PropertyType(mTargetId);
  if (!CanConvertValueType(value.type(), type)) return;
  value.ConvertTo(type);
  // Units are applied after the type conversion, so they act on a value already in the property's
  // own type; 0 means no unit.
  if (mDisplayUnit != 0) ConvertFromDisplayUnits(value, mDisplayUnit);
  (void)object->SetPropertyValueAt(mTargetId, mElement, value);
  if (object->IsKindOf(kClassTransform)) {
    // The constraint is told after the write, so it finds the new value in place.
    if (BasicPairConstraint* pair = FindBasicPairConstraint(static_cast<Transform*>(object))) {
      pair->OnDrivenPropertyChanged(mTargetId);
    }
  }
}

bool ExpressionRouteAction::IsComplete() const {
  return mExpression != nullptr && mExpression->IsValid() && mTarget.isBound();
}

bool ExpressionRouteAction::WritesProperty(const ObjectBase* object, PropertyId id) const {
  // The null test is needed because an unbound target is null too and would otherwise compare
  // equal.
  return object != nullptr && object == mTarget.target() && object->PropertyIdMatches(id, mTargetId);
}

void ExpressionRouteAction::OnPropertyChanged(ObjectBase* object, PropertyId id) {
  if (mExpression == nullptr || !mExpression->IsValid() || !mExpression->Mentions(object, id)) {
    return;
  }
  // The inputs may have moved: the registrations follow them. The tree is
  // kept, as there is no text to build it again from.
  leaveInputs();
  joinInputs();
}

ResultCode ExpressionRouteAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  ResultCode result = table->WriteObjectRef(writer, mExpression);
  if (!Failed(result)) result = table->WriteObjectRef(writer, mTarget.target());
  if (!Failed(result)) result = writer.WriteInt32(mTargetId);
  if (!Failed(result)) result = writer.WriteInt32(mElement);
  // ReadLinks passes the same maximum, so the two calls have to change together.
  if (!Failed(result)) result = writer.WriteSizedInt(kMaxDisplayUnit, mDisplayUnit);
  return result;
}

ResultCode ExpressionRouteAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  // Everything is read into locals first, so a failed read or an unusable reference leaves the
  // action's current links alone.
  ObjectBase* expression = nullptr;
  ObjectBase* object = nullptr;
  std::int32_t id = -1;
  std::int32_t element = 0;
  std::uint32_t unit = 0;
  ResultCode result = table->ReadObjectRef(reader, kClassNamedExpression, &expression);
  if (!Failed(result)) result = table->ReadObjectRef(reader, kClassLinkedObject, &object);
  if (!Failed(result)) result = reader.ReadInt32(&id);
  if (!Failed(result)) result = reader.ReadInt32(&element);
  if (!Failed(result)) result = reader.ReadSizedInt(kMaxDisplayUnit, &unit);
  if (Failed(result)) return result;
  if (expression == nullptr || !expression->IsKindOf(kClassNamedExpression) || object == nullptr ||
      !object->IsKindOf(kClassLinkedObject)) {
    return kReadFailed;
  }
  // A negative element is stored as 0, so -1 becomes 0.
  setTarget(static_cast<LinkedObject*>(object), id, element < 0 ? 0 : element);
  setDisplayUnit(unit);
  setExpression(static_cast<NamedExpression*>(expression));
  return kOk;
}

}  // namespace kestrane
