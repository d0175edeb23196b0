/*
 * Evaluates a named expression and writes the result to one target, either a channel of a
 * transform node, blended by weight, or a property of a linked object. Besides being a user of the
 * expression and an output dependant of the target, the binding registers with the objects the
 * expression reads and writes, and two lists remember those for Disconnect. Whoever changes the
 * expression must call BeforeExpressionChange first and AfterExpressionChange afterwards, so that
 * these registrations and the universe's view of the node follow the new inputs. Evaluate returns
 * kNothingDone whenever no value reaches the target.
 */
#include "animation/ExpressionBinding.h"

#include "core/BinaryStream.h"
#include "core/DisplayUnits.h"
#include "core/ExpressionValueForms.h"
#include "core/LinkedObject.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

namespace kestrane {

namespace {

// One below the binding's own evaluation order; GetInputOrder gives it to an input that is also
// the written property.
constexpr int kOwnInputOrder = ExpressionBinding::kEvaluationOrder - 1;

Universe* universeOf(const ObjectBase* object) {
  UniverseServices* services = object->owner();
  return services != nullptr ? services->asUniverse() : nullptr;
}

// Registers (or removes) the node with the distinct linked objects among
// the pairs, remembering them in the list.
template <typename Get>
void connectObjects(std::vector<ObjectLink>& list, int count, Get get, SceneNode* node, bool inputs) {
  for (int i = 0; i < count; ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = kWholeObject;
    get(i, &object, &id);
    if (object == nullptr || !object->IsKindOf(kClassLinkedObject)) continue;
    bool seen = false;
    // One registration per object, however many of its properties are used: an expression reading
    // two properties of one object adds one entry, which matches the single removal in
    // disconnectObjects.
    for (const ObjectLink& link : list) seen = seen || link.target() == object;
    if (seen) continue;
    auto* linked = static_cast<LinkedObject*>(object);
    if (inputs) linked->AddInputDependant(node);
    else linked->AddOutputDependant(node);
    list.emplace_back(object);
  }
}

void disconnectObjects(std::vector<ObjectLink>& list, SceneNode* node, bool inputs) {
  for (ObjectLink& link : list) {
    // The cast holds because connectObjects lists linked objects only. Links without a target are
    // skipped.
    if (auto* linked = static_cast<LinkedObject*>(link.target())) {
      if (inputs) linked->RemoveInputDependant(node);
      else linked->RemoveOutputDependant(node);
    }
  }
  list.clear();
}

}  // namespace

ExpressionBinding::ExpressionBinding() = default;

ExpressionBinding::~ExpressionBinding() { ExpressionBinding::Detach(); }

bool ExpressionBinding::IsKindOf(ClassCode code) const {
  return code == kClassExpressionBinding || BehaviourBase::IsKindOf(code);
}

// Leaves the target and the expression before the base detaches, and both steps do nothing when
// repeated.
void ExpressionBinding::Detach() {
  leaveTarget();
  leaveExpression();
  BehaviourBase::Detach();
}

// While the host feature is off, every property is read-only. Without a universe the base class
// alone decides.
bool ExpressionBinding::IsPropertyWritable(PropertyId id) const {
  Universe* world = universeOf(this);
  if (world != nullptr && !world->IsHostFeatureOn()) return false;
  return BehaviourBase::IsPropertyWritable(id);
}

// The node takes precedence over the object; the setters and leaveTarget keep at most one of them
// set.
ObjectBase* ExpressionBinding::target() const {
  return mTargetNode != nullptr ? static_cast<ObjectBase*>(mTargetNode) : mTargetObject;
}

// The cast is valid for both kinds of target, since SetTargetObject turns away anything that is
// not a linked object and ReadLinks asks for that class. The property id and element are left as
// they were.
void ExpressionBinding::leaveTarget() {
  if (ObjectBase* object = target()) static_cast<LinkedObject*>(object)->RemoveOutputDependant(this);
  mTargetNode = nullptr;
  mTargetObject = nullptr;
}

void ExpressionBinding::leaveExpression() {
  Disconnect();
  if (mExpression != nullptr) {
    const int index = mExpression->findUser(this);
    if (index >= 0) mExpression->RemoveUserAt(index);
  }
  mExpression = nullptr;
}

void ExpressionBinding::SetExpression(NamedExpression* expression) {
  // Setting the same expression again must not drop and renew its user entry and connections.
  if (expression == mExpression) return;
  leaveExpression();
  mExpression = expression;
  if (mExpression != nullptr) {
    mExpression->AddUser(this, nullptr);
    Connect();
  }
}

// A null node leaves the binding without a target, though the channel is still stored.
void ExpressionBinding::SetTargetNode(TransformNode* node, PropertyId channel) {
  leaveTarget();
  mTargetNode = node;
  mTargetPropertyId = channel;
  if (node != nullptr) node->AddOutputDependant(this);
}

void ExpressionBinding::SetTargetObject(ObjectBase* object, PropertyId id, int element) {
  leaveTarget();
  // An object that cannot keep dependants counts as no target, and the old target has already been
  // left by then.
  if (object != nullptr && !object->IsKindOf(kClassLinkedObject)) object = nullptr;
  mTargetObject = object;
  mTargetPropertyId = id;
  mTargetElement = element;
  if (object != nullptr) static_cast<LinkedObject*>(object)->AddOutputDependant(this);
}

// --- links ---------------------------------------------------------------------------------

ResultCode ExpressionBinding::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  ResultCode result = table->WriteObjectRef(writer, mExpression);
  if (Failed(result)) return result;
  const bool hasNode = mTargetNode != nullptr;
  // At most one flag is written as true, and the fields that follow depend on it: a node has a
  // channel, an object a property id and an element.
  const bool hasObject = !hasNode && mTargetObject != nullptr;
  result = writer.WritePackedBools2(hasNode, hasObject);
  if (Failed(result)) return result;
  if (hasNode) {
    result = table->WriteObjectRef(writer, mTargetNode);
    if (Failed(result)) return result;
    result = writer.WriteInt32(mTargetPropertyId);
    if (Failed(result)) return result;
  }
  if (hasObject) {
    result = table->WriteObjectRef(writer, mTargetObject);
    if (Failed(result)) return result;
    result = writer.WriteInt32(mTargetPropertyId);
    if (Failed(result)) return result;
    result = writer.WriteInt32(mTargetElement);
    if (Failed(result)) return result;
  }
  // The sized integer is written with a limit of 10, so a unit outside 0..10 is stored as 0.
  const int unit = mDisplayUnit >= 0 && mDisplayUnit <= 10 ? mDisplayUnit : 0;
  return writer.WriteSizedInt(10, static_cast<std::uint32_t>(unit));
}

ResultCode ExpressionBinding::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* expression = nullptr;
  ResultCode result = table->ReadObjectRef(reader, kClassNamedExpression, &expression);
  if (Failed(result)) return result;
  SetExpression(static_cast<NamedExpression*>(expression));

  bool hasNode = false;
  bool hasObject = false;
  // Streams up to this version hold a single flag: true means a node, false an object. Later ones
  // hold a flag for each, so neither may be set.
  if (reader.IsNotNewerThan(1, 5, 113)) {
    result = reader.ReadBool(&hasNode);
    hasObject = !hasNode;
  } else {
    result = reader.ReadPackedBools2(&hasNode, &hasObject);
  }
  if (Failed(result)) return result;
  // SetExpression has already connected; this is undone here and done again once the target is
  // known.
  Disconnect();
  // The old target must be left before its pointer is replaced, or it would keep this binding as a
  // dependant.
  leaveTarget();
  if (hasNode) {
    ObjectBase* node = nullptr;
    result = table->ReadObjectRef(reader, kClassTransformNode, &node);
    if (Failed(result)) return result;
    result = reader.ReadInt32(&mTargetPropertyId);
    if (Failed(result)) return result;
    mTargetNode = static_cast<TransformNode*>(node);
  }
  if (hasObject) {
    ObjectBase* object = nullptr;
    result = table->ReadObjectRef(reader, kClassLinkedObject, &object);
    if (Failed(result)) return result;
    result = reader.ReadInt32(&mTargetPropertyId);
    if (Failed(result)) return result;
    result = reader.ReadInt32(&mTargetElement);
    if (Failed(result)) return result;
    // With both bits set the node wins; the object is not kept.
    if (mTargetNode == nullptr) mTargetObject = object;
  }
  // Older streams end before the unit, and mDisplayUnit then keeps its present value.
  if (reader.IsNewerThan(1, 0, 812)) {
    std::uint32_t unit = 0;
    result = reader.ReadSizedInt(10, &unit);
    if (Failed(result)) return result;
    mDisplayUnit = static_cast<int>(unit);
  }
  if (ObjectBase* object = target()) static_cast<LinkedObject*>(object)->AddOutputDependant(this);
  Connect();
  return kOk;
}

// --- the update graph ----------------------------------------------------------------------

bool ExpressionBinding::IsComplete() const {
  return mExpression != nullptr && mExpression->IsValid() && target() != nullptr;
}

int ExpressionBinding::GetInputCount() const {
  return mExpression != nullptr ? mExpression->InputCount() : 0;
}

// The target is output 0 and the expression's own outputs follow: with two of them the count is 3,
// and GetOutput(2) asks the expression for its output 1. Without a target the count is 0, even if
// the expression has outputs.
int ExpressionBinding::GetOutputCount() const {
  if (target() == nullptr) return 0;
  return 1 + (mExpression != nullptr ? mExpression->OutputCount() : 0);
}

// Both results are filled in even when there is no such input, so GetInputOrder can use them
// without a further test.
void ExpressionBinding::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (mExpression == nullptr || !mExpression->GetInput(index, outObject, outId)) {
    *outObject = nullptr;
    *outId = kWholeObject;
  }
}

void ExpressionBinding::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index == 0) {
    *outObject = target();
    *outId = mTargetPropertyId;
    return;
  }
  if (mExpression == nullptr || !mExpression->GetOutput(index - 1, outObject, outId)) {
    *outObject = nullptr;
    *outId = kWholeObject;
  }
}

// Gives the property that really changes. A node channel ends up in the node's transform, where
// the absolute and the relative channel of a kind share one property; both position channels take
// the default case.
void ExpressionBinding::writtenProperty(ObjectBase** outObject, PropertyId* outId) const {
  if (mTargetNode != nullptr) {
    *outObject = mTargetNode->transform();
    switch (mTargetPropertyId) {
      case kChannelAbsoluteOrientation:
      case kChannelRelativeRotation: *outId = kPropertyTransformOrientation; break;
      case kChannelAbsoluteScale:
      case kChannelRelativeScaleFactor: *outId = kPropertyTransformScale; break;
      default: *outId = kPropertyTransformPosition; break;
    }
    return;
  }
  *outObject = mTargetObject;
  *outId = mTargetPropertyId;
}

int ExpressionBinding::GetInputOrder(int index) const {
  ObjectBase* input = nullptr;
  PropertyId inputId = kWholeObject;
  GetInput(index, &input, &inputId);
  ObjectBase* written = nullptr;
  PropertyId writtenId = kWholeObject;
  writtenProperty(&written, &writtenId);
  // Catches an expression that reads what it writes, such as a position computed from the same
  // transform's position. The null test keeps an absent input from matching an absent target.
  if (input != nullptr && input == written && input->PropertyIdMatches(inputId, writtenId)) {
    return kOwnInputOrder;
  }
  return SceneNode::GetInputOrder(index);
}

// Compares with the target itself, so for a node it expects the node and a channel, not the
// transform that writtenProperty names. Outputs of the expression are not considered.
bool ExpressionBinding::WritesProperty(ObjectBase* object, PropertyId id) const {
  ObjectBase* own = target();
  return own != nullptr && object == own && own->PropertyIdMatches(id, mTargetPropertyId);
}

void ExpressionBinding::ReleaseOutput(ObjectBase* object, PropertyId id) {
  if (mExpression != nullptr && mExpression->HasRoot() && mExpression->Mentions(object, id)) {
    // The whole expression loses its root, not just the part that mentions the property; Evaluate
    // then does nothing until a new root is set.
    mExpression->SetRoot(nullptr);
  }
}

// Mentions is given no direction, so inputs and outputs are released in the same way.
void ExpressionBinding::ReleaseInput(ObjectBase* object, PropertyId id) { ReleaseOutput(object, id); }

// True if the expression reads a clock value from any object, or the root clock as a whole.
// AfterExpressionChange compares this answer with the one saved before the change.
bool ExpressionBinding::NeedsTimeStep() const {
  if (mExpression == nullptr) return false;
  const int count = mExpression->InputCount();
  for (int i = 0; i < count; ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = kWholeObject;
    if (!mExpression->GetInput(i, &object, &id)) continue;
    if (id == kPropertyClockValue) return true;
    if (object != nullptr && object->IsKindOf(kClassRootClockNode) && id == kAnyProperty) return true;
  }
  return false;
}

void ExpressionBinding::OnActivated() {
  if (mExpression != nullptr) mExpression->ResetState();
}

ResultCode ExpressionBinding::Evaluate() {
  if (mExpression == nullptr || !mExpression->HasRoot()) return kNothingDone;
  // Clears the last step's result, so that an evaluation yielding nothing cannot leave an old
  // value to be written.
  mValue.SetType(ValueType::kNone);
  // Runs before the target is looked at, so the expression is evaluated even when there is none.
  const int code = mExpression->Evaluate(&mValue);
  ObjectBase* own = target();
  if (own == nullptr || !HasExpressionValue(code)) return kNothingDone;
  const ValueType type = own->PropertyType(mTargetPropertyId);
  if (type == ValueType::kNone || !CanConvertValueType(mValue.type(), type)) return kNothingDone;
  mValue.ConvertTo(type);
  // Comes after the conversion, so the unit is applied to a value of the target's type. Unit 0
  // leaves the value alone.
  if (mDisplayUnit != 0) ConvertFromDisplayUnits(mValue, static_cast<DisplayUnitCode>(mDisplayUnit));
  if (mTargetNode != nullptr) {
    // The weight matters for node channels only, where the value is added as a weighted
    // contribution; an object's property is simply set.
    const float w = weight();
    switch (mTargetPropertyId) {
      case kChannelAbsolutePosition: mTargetNode->AddPosition(mValue.asVector3(), w); break;
      case kChannelRelativeTranslation: mTargetNode->AddTranslation(mValue.asVector3(), w); break;
      case kChannelAbsoluteOrientation: mTargetNode->AddOrientation(mValue.rotation(), w); break;
      case kChannelRelativeRotation: mTargetNode->AddRotation(mValue.rotation(), w); break;
      case kChannelAbsoluteScale: mTargetNode->AddScale(mValue.asVector3(), w); break;
      case kChannelRelativeScaleFactor: mTargetNode->AddScaleFactor(mValue.asVector3(), w); break;
      default: return kNothingDone;
    }
    return kOk;
  }
  if (Failed(own->SetPropertyValueAt(mTargetPropertyId, mTargetElement, mValue))) return kNothingDone;
  return kOk;
}

// --- expression changes ----------------------------------------------------------------------

void ExpressionBinding::Connect() {
  // Makes repeated calls possible without registering twice. An object that is both read and
  // written goes into both lists, once as input and once as output dependant.
  Disconnect();
  if (mExpression == nullptr) return;
  NamedExpression* expression = mExpression;
  connectObjects(
      mConnectedInputs, expression->InputCount(),
      [expression](int i, ObjectBase** o, PropertyId* id) { expression->GetInput(i, o, id); }, this, true);
  connectObjects(
      mConnectedOutputs, expression->OutputCount(),
      [expression](int i, ObjectBase** o, PropertyId* id) { expression->GetOutput(i, o, id); }, this, false);
}

// Works from the remembered lists and not from the expression, whose inputs may already differ
// from those that were connected.
void ExpressionBinding::Disconnect() {
  disconnectObjects(mConnectedInputs, this, true);
  disconnectObjects(mConnectedOutputs, this, false);
}

void ExpressionBinding::BeforeExpressionChange() {
  // Has to be asked while the old inputs are still there; AfterExpressionChange needs the answer.
  mSavedKeepsClock = NeedsTimeStep();
  Disconnect();
}

void ExpressionBinding::AfterExpressionChange() {
  // Connections are renewed even without a universe; only the notices below need one.
  Connect();
  Universe* world = universeOf(this);
  if (world == nullptr) return;
  world->RefreshNode(this);
  const bool keeps = NeedsTimeStep();
  // Sent on a change only: an expression that gains a clock input goes from false to true and
  // reports true, while an edit that keeps its clock input reports nothing.
  if (keeps != mSavedKeepsClock) world->NotifyAnimating(this, keeps);
}

}  // namespace kestrane
