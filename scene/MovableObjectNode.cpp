/*
 * Moves a Transform by integrating velocity and acceleration over the time read from the root
 * clock. Attaching links the node to the clock and the transform and registers it with both;
 * activation then prepares the motion records that live on the transform. Each evaluation turns
 * the accumulated force into an acceleration, advances the position, updates the velocity and
 * clears the force. The clock is looked up through the owner, so an owner must be set before
 * attaching. An optional snapshot of the transform is used after each evaluation to handle its
 * change counters.
 */
#include "scene/MovableObjectNode.h"

#include "behaviours/MovableObjectRelations.h"
#include "core/BinaryStream.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

namespace {

RootClockNode* rootClockOf(UniverseServices* services) {
  Universe* universe = services != nullptr ? services->asUniverse() : nullptr;
  return universe != nullptr ? universe->GetRootClock() : nullptr;
}

}  // namespace

MovableObjectNode::MovableObjectNode() = default;

// Leaves the dependant lists of the transform and the clock, which would otherwise keep a pointer
// to a destroyed node.
MovableObjectNode::~MovableObjectNode() { MovableObjectNode::Detach(); }

bool MovableObjectNode::IsKindOf(ClassCode code) const {
  return code == kClassMovableObjectNode || SceneNode::IsKindOf(code);
}

// The downcast relies on attachTo, which links nothing but a Transform here.
Transform* MovableObjectNode::transform() const {
  ObjectBase* target = mTransform.target();
  return target != nullptr ? static_cast<Transform*>(target) : nullptr;
}

RootClockNode* MovableObjectNode::rootClock() const {
  ObjectBase* target = mRootClock.target();
  return target != nullptr ? static_cast<RootClockNode*>(target) : nullptr;
}

// The links are released last, because transform() and rootClock() read them to find whom to
// leave. With nothing linked this does nothing, so repeated calls are harmless.
void MovableObjectNode::leaveAll() {
  if (Transform* moved = transform()) {
    moved->RemoveInputDependant(this);
    moved->RemoveOutputDependant(this);
  }
  if (RootClockNode* clock = rootClock()) clock->RemoveInputDependant(this);
  mTransform.Release();
  mRootClock.Release();
}

void MovableObjectNode::Detach() {
  leaveAll();
  mSnapshot.reset();
  SceneNode::Detach();
}

void MovableObjectNode::setMass(float mass) {
  mMass = mass;
  // A mass so small that its inverse overflows counts as no mass, as 0 does:
  // an infinite inverse would carry the object off to infinity.
  const float inverse = 1.0f / mass;
  // A mass of 4 stores 0.25. For a mass of 0 the division gives a value that this test discards.
  if (mass != 0.0f && std::isfinite(inverse)) mInverseMass = inverse;
}

// --- property protocol ------------------------------------------------------------------------

bool MovableObjectNode::PropertyIdMatches(PropertyId a, PropertyId b) const {
  if (SceneNode::PropertyIdMatches(a, b)) return true;
  auto pair = [a, b](PropertyId x, PropertyId y) { return (a == x && b == y) || (a == y && b == x); };
  // The relation is symmetric but not transitive: position and orientation both match the combined
  // channel, yet do not match each other here.
  return pair(kChannelMovablePosition, kChannelMovablePositionOrientation) ||
         pair(kChannelMovableOrientation, kChannelMovablePositionOrientation) ||
         pair(kChannelMovablePosition, kChannelAbsolutePosition);
}

// --- operations -------------------------------------------------------------------------------

void MovableObjectNode::attachTo(Transform* moved) {
  MarkChanged();
  RootClockNode* clock = rootClockOf(owner());
  // Compared before leaveAll, after which transform() is null. A snapshot describes one transform,
  // so it survives only a re-attachment to the same one.
  if (moved != transform()) mSnapshot.reset();
  leaveAll();
  mTransform.SetTarget(moved);
  mRootClock.SetTarget(clock);
  if (clock != nullptr) clock->AddInputDependant(this);
  if (moved != nullptr) {
    moved->AddInputDependant(this);
    moved->AddOutputDependant(this);
  }
}

void MovableObjectNode::Attach(SpatialNode* node) {
  // The owner is adopted first because attachTo finds the clock through it; an owner already set
  // is kept. A null node drops the transform but still links the clock.
  if (node != nullptr && owner() == nullptr) SetOwner(node->owner());
  attachTo(node != nullptr ? node->transform() : nullptr);
}

// Flags are only ever raised, so the caller must clear all three beforehand. Inactive drivers are
// ignored.
void MovableObjectNode::FindDrivenChannels(bool* outPosition, bool* outOrientation,
                                           bool* outScale) const {
  const int count = outputDependantCount();
  for (int i = 0; i < count; ++i) {
    const SceneNode* driver = outputDependantAt(i);
    if (driver == nullptr || !driver->isActive()) continue;
    const int outputs = driver->GetOutputCount();
    for (int k = 0; k < outputs; ++k) {
      // Reset for each output, so a call that fills in nothing cannot match this node by a
      // leftover value.
      ObjectBase* object = nullptr;
      PropertyId id = kWholeObject;
      driver->GetOutput(k, &object, &id);
      if (object != this) continue;
      if (id == kChannelMovablePosition || id == kChannelMovablePositionOrientation || id == kAnyProperty) {
        *outPosition = true;
      }
      if (id == kChannelMovableOrientation || id == kChannelMovablePositionOrientation ||
          id == kAnyProperty) {
        *outOrientation = true;
      }
      if (id == kAnyProperty) *outScale = true;
    }
    // Scale is raised only together with the other two, so nothing is left to find once it is set.
    if (*outOrientation && *outScale) return;
  }
}

void MovableObjectNode::TakeSnapshot() {
  const Transform* moved = transform();
  // An existing snapshot is kept; a new one needs DiscardSnapshot or a change of transform first.
  if (mSnapshot || moved == nullptr) return;
  mSnapshot.emplace();
  mSnapshot->Capture(*moved);
}

void MovableObjectNode::DiscardSnapshot() { mSnapshot.reset(); }

void MovableObjectNode::SuppressSpuriousChange(std::int32_t counterBeforeWrite) {
  Transform* moved = transform();
  if (!mSnapshot || moved == nullptr) return;
  // When the counters are not restored, the snapshot is taken again, so the next evaluation starts
  // from the transform's present state.
  if (!moved->RestoreCounters(*mSnapshot, counterBeforeWrite)) mSnapshot->Capture(*moved);
}

// --- the update graph -------------------------------------------------------------------------

void MovableObjectNode::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  // An index outside 0 to 2 leaves both outputs untouched. The clock and transform inputs may be
  // null when unlinked.
  if (index < 0 || index > 2) return;
  if (index == 0) {
    *outObject = const_cast<MovableObjectNode*>(this);
  } else if (index == 1) {
    *outObject = rootClock();
  } else {
    *outObject = transform();
  }
  *outId = kAnyProperty;
}

int MovableObjectNode::GetInputOrder(int index) const {
  // The transform is both an input and the output of this node; as an input it gets an order one
  // below the node's own.
  return index == 2 ? kEvaluationOrder - 1 : 1000000;
}

int MovableObjectNode::GetOutputCount() const { return transform() != nullptr ? 1 : 0; }

void MovableObjectNode::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index != 0 || transform() == nullptr) return;
  *outObject = transform();
  *outId = kAnyProperty;
}

float MovableObjectNode::GetMaxTimeStep() const {
  const Transform* moved = transform();
  const BoundingBox* motion = moved != nullptr ? moved->auxiliaryRecord() : nullptr;
  const BoundingBox* second = moved != nullptr ? moved->secondAuxiliaryRecord() : nullptr;
  // Evaluate keeps the acceleration in max and the velocity in min, so steady motion alone does
  // not limit the step. The same constant serves as tolerance and as step limit.
  const bool accelerating = (motion != nullptr && !motion->max.IsNearZero(kAcceleratingStep)) ||
                            (second != nullptr && !second->max.IsNearZero(kAcceleratingStep));
  return accelerating ? kAcceleratingStep : FLT_MAX;
}

void MovableObjectNode::OnActivated() {
  // Starts timing at activation, so the time spent inactive is not integrated in the first step.
  if (const RootClockNode* clock = rootClock()) mLastTime = clock->value();
  Transform* moved = transform();
  // Existing records are kept, so an object activated again carries on with its earlier velocity.
  if (moved != nullptr && moved->auxiliaryRecord() == nullptr) {
    // Created together, both zeroed.
    moved->CreateAuxiliaryRecord();
    moved->CreateSecondAuxiliaryRecord();
  }
  // Forces gathered before activation are dropped.
  mForce = Vector3();
  mSecondAccumulator = Vector3();
  if (moved != nullptr) SelectDrivingTransformNode(moved, nullptr);
}

void MovableObjectNode::OnDeactivated() {
  if (Transform* moved = transform()) SelectDrivingTransformNode(moved, this);
}

ResultCode MovableObjectNode::Evaluate() {
  const RootClockNode* clock = rootClock();
  Transform* moved = transform();
  if (clock == nullptr || moved == nullptr) return kNothingDone;
  const float t = clock->value();
  // Read before any write to the transform, since SuppressSpuriousChange needs the earlier value.
  const std::int32_t counterBefore = moved->changeCounter();
  ResultCode result = kNothingDone;
  BoundingBox* motion = moved->auxiliaryRecord();
  if (clock->isRunning() && clock->isForward() && motion != nullptr) {
    const float dt = t - mLastTime;
    // Steps of zero, backward steps and jumps of 1 or more are skipped, not split up. The force is
    // then kept for the next accepted step.
    if (dt > 0.0f && dt < 1.0f) {
      // 1. The world-frame matrices R M R^T.
      const Matrix3& r = moved->rotation().matrix();
      Matrix3 rt;
      rt.SetTranspose(r);
      for (int i = 0; i < 2; ++i) {
        mWorldMatrices[i] = r;
        mWorldMatrices[i].PostMultiply(mBodyMatrices[i]);
        mWorldMatrices[i].PostMultiply(rt);
      }
      // 2.
      motion->max = mForce.times(mInverseMass).plus(mConstantAcceleration);
      // Cleared once used, so a force acts for one step unless it is applied again.
      mForce = Vector3();
      // 3. The position moves by the velocity before the velocity changes.
      moved->SetPosition(moved->GetPosition().plus(motion->min.times(dt)));
      // 4.
      motion->min = motion->min.plus(motion->max.times(dt)).times(mDamping);
      result = kOk;
    }
  }
  // Updated even when the step was skipped, so a jump is never made up: after 10 to 15, a reading
  // of 15.5 integrates only 0.5.
  mLastTime = t;
  if (mSnapshot) SuppressSpuriousChange(counterBefore);
  return result;
}

// --- record -----------------------------------------------------------------------------------

ResultCode MovableObjectNode::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = SceneNode::WriteBody(writer);
  if (Failed(result)) return result;
  result = mConstantAcceleration.Write(writer);
  if (Failed(result)) return result;
  // The mass is stored, not its inverse, which setMass derives again on reading. This order must
  // match the indices in ReadBody.
  const float values[3] = {mMass, mDamping, mFurtherValue};
  return writeFloats(writer, values, 3);
}

ResultCode MovableObjectNode::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = SceneNode::ReadBody(reader);
  if (Failed(result)) return result;
  float values[6] = {};
  result = readFloats(reader, values, 6);
  if (Failed(result)) return result;
  for (float value : values) {
    // All six values are checked before any is assigned, so a bad record leaves these fields as
    // they were.
    if (!std::isfinite(value)) return kReadFailed;
  }
  mConstantAcceleration = Vector3(values[0], values[1], values[2]);
  setMass(values[3]);
  mDamping = values[4];
  mFurtherValue = values[5];
  return kOk;
}

ResultCode MovableObjectNode::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  // Only the transform is recorded; the clock is found again through the owner when the links are
  // read.
  return table->WriteObjectRef(writer, transform());
}

ResultCode MovableObjectNode::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, kClassTransform, &object);
  if (Failed(result)) return result;
  // The class is checked before the cast, and a null reference also counts as a failed read.
  if (object == nullptr || !object->IsKindOf(kClassTransform)) return kReadFailed;
  attachTo(static_cast<Transform*>(object));
  return kOk;
}

}  // namespace kestrane
