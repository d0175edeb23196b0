/*
 * Gathers weighted position, orientation and scale contributions, absolute and relative, and
 * writes the blended result to one linked Transform in Evaluate. Each accumulator pairs a pending
 * value with a total weight; a total of 0 means nothing has arrived, and both the Add calls and
 * Evaluate rely on that. Evaluate applies the absolute value of a component before the relative
 * one, empties the accumulators and, when a snapshot is held, lets SuppressSpuriousChange take
 * back the counters of a rewrite that changed nothing. The component bits from channelInfo serve
 * both id matching and FindDrivenChannels.
 */
#include "scene/TransformNode.h"

#include "behaviours/MovableObjectRelations.h"
#include "core/BinaryStream.h"
#include "scene/Transform.h"

#include <climits>

namespace kestrane {

namespace {

// Components of a channel: bit 0 position, bit 1 orientation, bit 2 scale.
constexpr unsigned kPosition = 1u;
constexpr unsigned kOrientation = 2u;
constexpr unsigned kScale = 4u;

struct ChannelInfo {
  unsigned components = 0;  // 0: not a channel
  bool relative = false;
};

// Maps an id to its component bits and kind by its offset from the first channel, so the table
// order must follow the id order. 40400010 has index 10: position and scale, relative because 10
// >= 9. An id that is not a channel gives components 0, which shares no bit with anything.
ChannelInfo channelInfo(PropertyId id) {
  constexpr unsigned kComponents[] = {kPosition,
                                      kPosition,
                                      kOrientation,
                                      kOrientation,
                                      kScale,
                                      kScale,
                                      kPosition | kOrientation,
                                      kPosition | kScale,
                                      kOrientation | kScale,
                                      kPosition | kOrientation,
                                      kPosition | kScale,
                                      kOrientation | kScale,
                                      kPosition | kOrientation | kScale,
                                      kPosition | kOrientation | kScale};
  // Tested before the range check, because 40302000 lies below the first channel and would be
  // rejected there.
  if (id == kChannelMovablePosition) return {kPosition, false};
  if (id < kChannelAbsolutePosition || id > kChannelAllRelative) return {};
  const int index = id - kChannelAbsolutePosition;
  // The single channels alternate absolute and relative; the combinations
  // come as three absolute, three relative, then one of each.
  bool relative = false;
  if (index < 6) {
    relative = (index % 2) == 1;
  } else if (index < 12) {
    relative = index >= 9;
  } else {
    relative = index == 13;
  }
  return {kComponents[index], relative};
}

// Letting only positive weights through keeps a total of 0 usable as the empty mark and keeps the
// later divisions by the total away from zero.
bool isPositiveWeight(float weight) { return weight > 0.0f; }  // false for NaN too

}  // namespace

TransformNode::TransformNode() = default;

TransformNode::~TransformNode() { TransformNode::Detach(); }

bool TransformNode::IsKindOf(ClassCode code) const {
  return code == kClassTransformNode || SceneNode::IsKindOf(code);
}

// The unchecked cast holds because Attach, which takes a Transform, is the one place that sets the
// link.
Transform* TransformNode::transform() const {
  ObjectBase* target = mTransform.target();
  return target != nullptr ? static_cast<Transform*>(target) : nullptr;
}

// The dependant entries go first: once the link is released, transform() can no longer find the
// object to remove them from.
void TransformNode::leaveTransform() {
  if (Transform* driven = transform()) {
    driven->RemoveInputDependant(this);
    driven->RemoveOutputDependant(this);
  }
  mTransform.Release();
}

void TransformNode::Detach() {
  leaveTransform();
  mSnapshot.reset();
  SceneNode::Detach();
}

// --- property protocol ------------------------------------------------------------------------

bool TransformNode::PropertyIdMatches(PropertyId a, PropertyId b) const {
  if (SceneNode::PropertyIdMatches(a, b)) return true;
  const ChannelInfo first = channelInfo(a);
  const ChannelInfo second = channelInfo(b);
  // Two ids that are not channels are both non-relative, so the shared-bit test is what keeps them
  // from matching. 40400006 matches 40400002 through orientation, while 40400000 and 40400001
  // differ in kind and do not match.
  return first.relative == second.relative && (first.components & second.components) != 0;
}

ValueType TransformNode::PropertyType(PropertyId id) const {
  // Must precede the range test below, which covers these two ids as well and would call them
  // vectors.
  if (id == kChannelAbsoluteOrientation || id == kChannelRelativeRotation) return ValueType::kRotation;
  if (id >= kChannelAbsolutePosition && id <= kChannelRelativeScaleFactor) return ValueType::kVector3;
  return SceneNode::PropertyType(id);
}

// --- operations -------------------------------------------------------------------------------

void TransformNode::Attach(Transform* driven, int evaluationOrder) {
  MarkChanged();
  // The snapshot holds the old transform's values and counters, which mean nothing for another
  // one. Attaching the same transform again, for instance with a new order, keeps the snapshot.
  if (driven != transform()) {
    leaveTransform();
    mSnapshot.reset();
  }
  mTransform.SetTarget(driven);
  mEvaluationOrder = evaluationOrder;
  if (driven != nullptr) {
    driven->AddInputDependant(this);
    driven->AddOutputDependant(this);
  }
}

void TransformNode::resetAccumulators() {
  mPosition = Vector3();
  mPositionWeight = 0.0f;
  mTranslation = Vector3();
  mTranslationWeight = 0.0f;
  mOrientation.setIdentity();
  mOrientationWeight = 0.0f;
  mRotation.setIdentity();
  mRotationWeight = 0.0f;
  mScale = Vector3(1.0f, 1.0f, 1.0f);
  mScaleWeight = 0.0f;
  mScaleFactor = Vector3(1.0f, 1.0f, 1.0f);
  mScaleFactorWeight = 0.0f;
}

namespace {

// pending += (value - pending) x w / total, after total += w.
void addAverage(Vector3* pending, float* total, const Vector3& value, float weight) {
  // The first contribution replaces the pending value, so the reset value never enters the
  // average. With 10 at weight 1 and then 20 at weight 3, the total is 4 and the result 10 + 10 x
  // 3/4 = 17.5.
  if (*total == 0.0f) {
    *pending = value;
    *total = weight;
    return;
  }
  *total += weight;
  pending->Add(value.minus(*pending).times(weight / *total));
}

// pending = (pending + w x value) / (total + w); the first is w x value.
void addWeightedSum(Vector3* pending, float* total, const Vector3& value, float weight) {
  // A lone contribution stays scaled by its weight: 4 at weight 0.5 is pending as 2. Adding 6 at
  // weight 0.5 then gives (2 + 3) / 1 = 5.
  if (*total == 0.0f) {
    *pending = value.times(weight);
    *total = weight;
    return;
  }
  *pending = pending->plus(value.times(weight)).times(1.0f / (*total + weight));
  *total += weight;
}

}  // namespace

void TransformNode::AddPosition(const Vector3& position, float weight) {
  if (isPositiveWeight(weight)) addAverage(&mPosition, &mPositionWeight, position, weight);
}

void TransformNode::AddScale(const Vector3& scale, float weight) {
  if (isPositiveWeight(weight)) addAverage(&mScale, &mScaleWeight, scale, weight);
}

void TransformNode::AddTranslation(const Vector3& translation, float weight) {
  if (isPositiveWeight(weight)) addWeightedSum(&mTranslation, &mTranslationWeight, translation, weight);
}

void TransformNode::AddScaleFactor(const Vector3& factors, float weight) {
  if (isPositiveWeight(weight)) addWeightedSum(&mScaleFactor, &mScaleFactorWeight, factors, weight);
}

void TransformNode::AddOrientation(const Rotation& rotation, float weight) {
  if (!isPositiveWeight(weight)) return;
  if (mOrientationWeight == 0.0f) {
    mOrientation.Assign(rotation);
    mOrientationWeight = weight;
    return;
  }
  mOrientationWeight += weight;
  // Copied because mOrientation is also the target of the interpolation. The total already
  // includes the new weight, so a second contribution of equal weight moves it half way and a
  // third moves it one third.
  const Quaternion from = mOrientation.quaternion();
  mOrientation.SetQuaternionSlerp(from, rotation.quaternion(), weight / mOrientationWeight);
}

void TransformNode::AddOrientationQuaternion(const Quaternion& quaternion, float weight) {
  if (!isPositiveWeight(weight)) return;
  Rotation rotation;
  rotation.SetQuaternion(quaternion);
  AddOrientation(rotation, weight);
}

void TransformNode::AddRotation(const Rotation& rotation, float weight) {
  if (!isPositiveWeight(weight)) return;
  if (mRotationWeight == 0.0f) {
    // A weight of 1 or more leaves the rotation whole but still counts in full towards the total
    // that later contributions are divided by.
    if (weight < 1.0f) {
      mRotation.SetScaledAngle(rotation, weight);
    } else {
      mRotation.Assign(rotation);
    }
    mRotationWeight = weight;
    return;
  }
  Quaternion step = rotation.quaternion();
  if (weight < 1.0f) step.SetPower(rotation.quaternion(), weight);
  mRotationWeight += weight;
  mRotation.PreMultiplyQuaternion(step);
  const Rotation combined = mRotation;
  // Brings the combined angle back to an average. Turns of 90 and 30 degrees about the same axis,
  // both at weight 1, combine to 120 and end as 60.
  mRotation.SetScaledAngle(combined, 1.0f / mRotationWeight);
}

// Walks the objects registered as output dependants of this node and turns their output ids into
// flags. Since flags are only raised, the caller must set them to false beforehand.
void TransformNode::FindDrivenChannels(bool skipJoints, bool* outPosition, bool* outOrientation,
                                       bool* outScale) const {
  const int count = outputDependantCount();
  for (int i = 0; i < count; ++i) {
    const SceneNode* driver = outputDependantAt(i);
    if (driver == nullptr || !driver->isActive()) continue;
    if (skipJoints && driver->IsKindOf(kClassJoint) && driver->IsJointSwitchOn()) continue;
    const int outputs = driver->GetOutputCount();
    for (int k = 0; k < outputs; ++k) {
      ObjectBase* object = nullptr;
      PropertyId id = kWholeObject;
      driver->GetOutput(k, &object, &id);
      // A driver may have outputs on other objects too; those say nothing about this node.
      if (object != this) continue;
      unsigned components = 0;
      if (id == kAnyProperty) {
        // An output on the whole node counts as driving all three components. The movable-object
        // position channel is deliberately kept at 0 here, although channelInfo maps it to
        // position for id matching.
        components = kPosition | kOrientation | kScale;
      } else if (id != kChannelMovablePosition) {
        components = channelInfo(id).components;
      }
      if ((components & kPosition) != 0) *outPosition = true;
      if ((components & kOrientation) != 0) *outOrientation = true;
      if ((components & kScale) != 0) *outScale = true;
    }
    if (*outOrientation && *outScale) return;
  }
}

void TransformNode::DiscardSnapshot() { mSnapshot.reset(); }

void TransformNode::captureSnapshotIfNone() {
  const Transform* driven = transform();
  // An existing snapshot is kept, since its counters are the baseline that later rewrites are
  // compared with.
  if (mSnapshot || driven == nullptr) return;
  mSnapshot.emplace();
  mSnapshot->Capture(*driven);
}

void TransformNode::SuppressSpuriousChange(std::int32_t counterBeforeWrite) {
  Transform* driven = transform();
  if (!mSnapshot || driven == nullptr) return;
  // If the snapshot and the counter before writing are both 7 and the writes end within tolerance,
  // the counter returns to 7 and the snapshot stays valid. If something else moved the counter to
  // 8 beforehand, or the values really differ, the present state becomes the new baseline.
  if (!driven->RestoreCounters(*mSnapshot, counterBeforeWrite)) mSnapshot->Capture(*driven);
}

// --- the update graph -------------------------------------------------------------------------

int TransformNode::GetInputCount() const {
  // The transform counts as an input only strictly above order 1000; at 1000 itself the node is
  // its sole input.
  return mEvaluationOrder > 1000 && transform() != nullptr ? 2 : 1;
}

void TransformNode::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index == 0) {
    *outObject = const_cast<TransformNode*>(this);
    *outId = kAnyProperty;
  } else if (index == 1 && GetInputCount() == 2) {
    *outObject = transform();
    *outId = kAnyProperty;
  }
}

int TransformNode::GetInputOrder(int index) const {
  // A node at order 1500 asks for its transform at 1499, so that writes made at lower orders count
  // as its input.
  if (index != 1) return 1000000;
  // Below every order there is nothing to come before.
  return mEvaluationOrder == INT_MIN ? INT_MIN : mEvaluationOrder - 1;
}

int TransformNode::GetOutputCount() const { return transform() != nullptr ? 1 : 0; }

void TransformNode::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index != 0 || transform() == nullptr) return;
  *outObject = transform();
  *outId = mOutputId;
}

void TransformNode::OnActivated() {
  if (Transform* driven = transform()) SelectDrivingTransformNode(driven, nullptr);
}

void TransformNode::OnDeactivated() {
  if (Transform* driven = transform()) SelectDrivingTransformNode(driven, this);
}

ResultCode TransformNode::Evaluate() {
  Transform* driven = transform();
  if (driven == nullptr) {
    // Without this, contributions made while no transform was linked would be applied after a
    // later Attach.
    resetAccumulators();
    return kNothingDone;
  }
  // Must be read before the first setter: it lets SuppressSpuriousChange tell this node's own
  // writes from earlier ones by others.
  const std::int32_t counterBefore = driven->changeCounter();
  // 1. Each setter compares with the stored value first.
  if (mPositionWeight > 0.0f) driven->SetPosition(mPosition);
  // 2.
  if (mTranslationWeight > 0.0f) driven->Translate(mTranslation);
  // 3.
  if (mOrientationWeight > 0.0f) driven->SetOrientation(mOrientation);
  // 4.
  if (mRotationWeight > 0.0f && !mRotation.IsIdentity()) {
    // Works on a copy so that SetOrientation can still compare the stored rotation with the new
    // one. Step 3 has already run, so the relative turn goes on top of any absolute orientation
    // from this step.
    Rotation combined = driven->rotation();
    combined.PreMultiply(mRotation);
    driven->SetOrientation(combined);
  }
  // 5.
  if (mScaleWeight > 0.0f) driven->SetScale(mScale);
  // 6.
  if (mScaleFactorWeight > 0.0f) driven->ScaleBy(mScaleFactor);
  // Contributions last for one evaluation; a translation left pending would move the transform
  // again at the next one.
  resetAccumulators();
  // 7.
  if (mSnapshot) SuppressSpuriousChange(counterBefore);
  return kOk;
}

// --- record -----------------------------------------------------------------------------------

ResultCode TransformNode::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  const ResultCode result = table->WriteObjectRef(writer, transform());
  if (Failed(result)) return result;
  return writer.WriteInt32(mEvaluationOrder);
}

ResultCode TransformNode::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  ResultCode result = table->ReadObjectRef(reader, kClassTransform, &object);
  if (Failed(result)) return result;
  // The class is checked before the downcast below, so a reference to another kind of object fails
  // the read.
  if (object == nullptr || !object->IsKindOf(kClassTransform)) return kReadFailed;
  std::int32_t order = 0;
  result = reader.ReadInt32(&order);
  if (Failed(result)) return result;
  // Linking comes last, so a failed read of the reference or the order leaves the node's link and
  // order as they were.
  Attach(static_cast<Transform*>(object), order);
  return kOk;
}

}  // namespace kestrane
