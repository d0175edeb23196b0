/*
 * Holds what joints share: angle and axis arithmetic, checked stream reads, and the Joint base
 * that ties a reference transform, a driven transform and an output node together. SetObjects and
 * releaseAll keep those pointers and the dependant lists of the linked objects in step. Evaluate
 * measures the joint's value, asks computeTargets for a placement and adds it to the output node
 * by weight; FollowDrag can go the other way and rederive the driven pose. rebindJointsForMove
 * turns chains of joints round so that a moved transform becomes their reference.
 */
#include "behaviours/Joint.h"

#include "world/Universe.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kestrane {

namespace {

// The walk of rebindJointsForMove goes no deeper than this many references.
constexpr int kMaxRebindDepth = 4096;

bool nearZero(const Vector3& v) { return v.IsNearZero(1e-6f); }

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool isFinite(const Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// The scene-frame size of the box of the transform's first user node.
float placedSize(const Transform* transform) {
  if (transform == nullptr || transform->userCount() == 0) return 0.0f;
  ObjectBase* user = transform->userAt(0);
  if (user == nullptr || !user->IsSpatialNode()) return 0.0f;
  const BoundingBox* box = static_cast<SpatialNode*>(user)->GetLocalBoundingBox();
  if (box == nullptr || box->IsEmpty()) return 0.0f;
  Vector3 size;
  box->GetSize(&size);
  Vector3 placed;
  transform->MapDirection(size, &placed);
  const float length = placed.length();
  return std::isfinite(length) ? length : 0.0f;
}

// Turns the chain round from its far end. With A placing B and B placing C, moving C first
// reverses A-B, then B-C, so that C places B and B places A. The visited list ends loops of
// joints.
void rebindFrom(Transform* moved, int depth, std::vector<Transform*>* visited) {
  if (moved == nullptr || depth > kMaxRebindDepth) return;
  if (std::find(visited->begin(), visited->end(), moved) != visited->end()) return;
  visited->push_back(moved);
  std::vector<Joint*> joints;
  // Collected into a separate list because Reverse changes the dependant lists this is read from.
  collectJointsOf(moved, &joints);
  for (Joint* joint : joints) {
    if (joint->GetDrivenTransform() != moved) continue;
    Transform* reference = joint->GetReferenceTransform();
    if (reference == nullptr || reference == moved) continue;
    // Must come before this joint's Reverse: once reversed, the joint would be among those driving
    // the reference, and the deeper walk would turn it back.
    rebindFrom(reference, depth + 1, visited);
    UniverseServices* services = joint->owner();
    Universe* world = services != nullptr ? services->asUniverse() : nullptr;
    if (world == nullptr) continue;
    TransformNode* node = world->FindOrCreateTransformNode(reference, joint->EvaluationOrder(), true);
    if (node != nullptr) joint->Reverse(node);
  }
}

}  // namespace

// --- angle functions ---------------------------------------------------------------------------

float Wrap(float x) {
  // Brings an angle into [-pi, pi]: 4 becomes 4 - 6.283 = -2.283. It is not a general modulo;
  // input beyond one full turn is clamped first, so 7 gives 0.
  x = std::clamp(x, -kTwoPi, kTwoPi);
  if (x > kPi) return x - kTwoPi;
  if (x < -kPi) return x + kTwoPi;
  return x;
}

float ToLimitSide(float x, float lo, float hi) {
  x = std::clamp(x, -kPi, kPi);
  if (lo >= 0.0f && hi >= 0.0f && x < 0.0f) return x + kTwoPi;
  if (lo <= 0.0f && hi <= 0.0f && x > 0.0f) return x - kTwoPi;
  return x;
}

// Returns the equivalent of x nearest the previous angle, so that a turn runs on past half a
// circle instead of jumping: previous 3.1 and x = -3.1 give 3.183. A tie keeps x.
float Unwrap(float x, float previous) {
  x = std::clamp(x, -kPi, kPi);
  previous = std::clamp(previous, -kTwoPi, kTwoPi);
  if (x != 0.0f) {
    const float a = x < 0.0f ? x + kTwoPi : x - kTwoPi;
    return std::fabs(previous - a) < std::fabs(previous - x) ? a : x;
  }
  // Zero has equivalents a full turn either way, so three distances are compared: previous 6 gives
  // 2pi, -6 gives -2pi, 3 gives 0.
  const double p = previous;
  const double h = std::fabs(p);
  const double l = std::fabs(p - kTwoPiDouble);
  const double f = std::fabs(p + kTwoPiDouble);
  if (h <= l && h <= f) return 0.0f;
  if (h >= l && l <= f) return kTwoPi;
  return -kTwoPi;
}

bool InArc(float a, float lo, float hi) {
  if (lo <= hi) return lo <= a && a <= hi;
  return a >= lo || a <= hi;
}

// --- axis presets ------------------------------------------------------------------------------

int axisPresetOf(const Vector3& axis) {
  static constexpr Vector3 kPresets[6] = {{1.0f, 0.0f, 0.0f},  {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, 1.0f},
                                          {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
  for (int i = 0; i < 6; ++i) {
    if (axis.IsNear(kPresets[i], 0.001f)) return i;
  }
  return kAxisPresetOther;
}

Vector3 axisPresetDirection(int preset) {
  Vector3 direction{1.0f, 1.0f, 1.0f};
  if (preset >= 0 && preset < kAxisPresetOther) {
    direction = {0.0f, 0.0f, 0.0f};
    AxisDirectionVector(preset, &direction);
  } else {
    direction.Normalize();
  }
  return direction;
}

// --- shared helpers ----------------------------------------------------------------------------

void pivotSwing(const Vector3& referencePivot, const Transform& reference, const Vector3& drivenPivot,
                const Transform& driven, Rotation* out) {
  // Finds the turn about the driven object's own position that points its pivot at the reference's
  // pivot. Identity is set first because the early return leaves it: the pivots already meet, or
  // an arm is too short to give a direction.
  out->setIdentity();
  Vector3 a;
  reference.MapPoint(referencePivot, &a);
  Vector3 b;
  driven.MapPoint(drivenPivot, &b);
  const Vector3& p = driven.GetPosition();
  if (nearZero(a.minus(b)) || nearZero(drivenPivot) || nearZero(a.minus(p))) return;
  out->SetBetweenVectors(b.minus(p), a.minus(p));
  if (!isFinite(out->quaternion())) out->setIdentity();
}

ResultCode readFiniteFloat(BinaryStreamReader& reader, float* out) {
  float value = 0.0f;
  const ResultCode result = readFloat(reader, &value);
  if (Failed(result)) return result;
  if (!std::isfinite(value)) {
    reader.markFailed();
    return kReadFailed;
  }
  *out = value;
  return kOk;
}

ResultCode readFiniteVector(BinaryStreamReader& reader, Vector3* out) {
  Vector3 value;
  const ResultCode result = value.Read(reader);
  if (Failed(result)) return result;
  if (!isFinite(value)) {
    reader.markFailed();
    return kReadFailed;
  }
  *out = value;
  return kOk;
}

ResultCode readJointRotation(BinaryStreamReader& reader, Rotation* out) {
  Rotation value;
  const ResultCode result = value.Read(reader);
  if (Failed(result)) return result;
  // The stale flags tell which of the two forms the read filled. Each form present must pass its
  // check, even if the other one is then used.
  const bool hasEuler = (value.staleFlags() & Rotation::kEulerStale) == 0;
  const bool hasQuaternion = (value.staleFlags() & Rotation::kQuaternionStale) == 0;
  bool good = true;
  if (hasEuler && !isFinite(value.eulerAngles())) good = false;
  if (hasQuaternion) {
    const Quaternion& q = value.quaternion();
    // Finite components can still overflow when squared, so the length is tested too; one near
    // zero could not be normalised.
    const float length = q.lengthSquared();
    if (!isFinite(q) || !std::isfinite(length) || length < 1e-12f) good = false;
  }
  if (!good) {
    reader.markFailed();
    return kReadFailed;
  }
  if (hasEuler) {
    // The angles are the value written back; the quaternion follows them.
    const Vector3 euler = value.eulerAngles();
    out->SetEulerVector(euler);
  } else if (hasQuaternion) {
    Quaternion q = value.quaternion();
    q.Normalize();
    out->SetQuaternion(q);
  } else {
    out->setIdentity();
  }
  return kOk;
}

// --- Joint -------------------------------------------------------------------------------------

Joint::Joint() = default;

Joint::~Joint() { releaseAll(); }

bool Joint::IsKindOf(ClassCode code) const { return code == kClassJoint || Constraint::IsKindOf(code); }

Universe* Joint::universe() const {
  UniverseServices* services = owner();
  return services != nullptr ? services->asUniverse() : nullptr;
}

void Joint::tellUniverse() {
  if (Universe* world = universe()) world->RefreshNode(this);
}

// Mirrors SetObjects: a transform serving on both sides was registered once and is removed once.
// Nulling the pointers makes a repeat harmless, as when Detach is followed by the destructor.
void Joint::releaseAll() {
  if (mReference != nullptr) mReference->RemoveInputDependant(this);
  if (mDriven != nullptr && mDriven != mReference) mDriven->RemoveInputDependant(this);
  if (mOutput != nullptr) mOutput->RemoveOutputDependant(this);
  mReference = nullptr;
  mDriven = nullptr;
  mOutput = nullptr;
}

void Joint::Detach() {
  releaseAll();
  Constraint::Detach();
}

// Old links go first, so that passing the same objects again does not register the joint twice.
// Null is accepted for each of the three.
void Joint::SetObjects(Transform* reference, Transform* driven, TransformNode* output) {
  MarkChanged();
  releaseAll();
  mReference = reference;
  mDriven = driven;
  mOutput = output;
  if (mReference != nullptr) mReference->AddInputDependant(this);
  if (mDriven != nullptr && mDriven != mReference) mDriven->AddInputDependant(this);
  if (mOutput != nullptr) mOutput->AddOutputDependant(this);
  markBoxStale();
}

bool Joint::IsPropertyWritable(PropertyId id) const {
  if (const Universe* world = universe(); world != nullptr && !world->IsHostFeatureOn()) return false;
  return Constraint::IsPropertyWritable(id);
}

ResultCode Joint::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = Constraint::WriteBody(writer);
  if (Failed(result)) return result;
  return writer.WriteBool(mJointSwitch);
}

ResultCode Joint::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Constraint::ReadBody(reader);
  if (Failed(result)) return result;
  bool on = false;
  result = reader.ReadBool(&on);
  if (Failed(result)) return result;
  mJointSwitch = on;
  return kOk;
}

ResultCode Joint::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  // referenceLinkFirst decides the order of the transforms here and in ReadLinks, so it must
  // answer the same in both.
  Transform* first = referenceLinkFirst() ? mReference : mDriven;
  Transform* second = referenceLinkFirst() ? mDriven : mReference;
  ResultCode result = table->WriteObjectRef(writer, first);
  if (Failed(result)) return result;
  result = table->WriteObjectRef(writer, second);
  if (Failed(result)) return result;
  return table->WriteObjectRef(writer, mOutput);
}

ResultCode Joint::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* first = nullptr;
  ObjectBase* second = nullptr;
  ObjectBase* node = nullptr;
  if (Failed(table->ReadObjectRef(reader, kClassTransform, &first)) ||
      Failed(table->ReadObjectRef(reader, kClassTransform, &second)) ||
      Failed(table->ReadObjectRef(reader, kClassTransformNode, &node))) {
    return kReadFailed;
  }
  // The casts below are static, so each kind is checked here. All three links are required, and
  // SetObjects runs only after the checks, so a failed read leaves the old links in place.
  if (first == nullptr || !first->IsKindOf(kClassTransform) || second == nullptr ||
      !second->IsKindOf(kClassTransform) || node == nullptr || !node->IsKindOf(kClassTransformNode)) {
    return kReadFailed;
  }
  auto* a = static_cast<Transform*>(first);
  auto* b = static_cast<Transform*>(second);
  auto* output = static_cast<TransformNode*>(node);
  if (referenceLinkFirst()) {
    SetObjects(a, b, output);
  } else {
    SetObjects(b, a, output);
  }
  return kOk;
}

ResultCode Joint::GetBox(PropertyId id, int sub, BoundingBox* out) {
  const PropertyId position = boxPositionFor(id);
  if (position == 0) return kNothingDone;
  Vector3 point;
  const ResultCode result = GetVector3(position, sub, &point);
  if (result == kOk) out->min = out->max = point;
  return result;
}

ResultCode Joint::SetBox(PropertyId id, int sub, const BoundingBox& value) {
  const PropertyId position = boxPositionFor(id);
  if (position == 0) return kNothingDone;
  return SetVector3(position, sub, value.min);
}

ResultCode Joint::getPoint(const Transform* t, const Vector3& stored, int sub, Vector3* out) {
  if (sub != kSceneFrameQualifier) {
    *out = stored;
    return kOk;
  }
  if (t == nullptr) return kNothingDone;
  t->MapPoint(stored, out);
  return kOk;
}

ResultCode Joint::setPoint(const Transform* t, const Vector3& value, int sub, Vector3* stored) {
  if (!isFinite(value)) return kNothingDone;
  if (sub != kSceneFrameQualifier) {
    *stored = value;
    return kOk;
  }
  if (t == nullptr) return kNothingDone;
  t->ParentToLocalPoint(value, stored);
  return kOk;
}

ResultCode Joint::getOrientation(const Transform* t, const Rotation& stored, int sub, Rotation* out) {
  if (sub != kSceneFrameQualifier) {
    out->Assign(stored);
    return kOk;
  }
  if (t == nullptr) return kNothingDone;
  // The scene rotation is the object's times the stored one; setOrientation multiplies by the
  // inverse on the same side, so the two undo each other.
  out->SetProduct(t->rotation(), stored);
  return kOk;
}

ResultCode Joint::setOrientation(const Transform* t, const Rotation& value, int sub, Rotation* stored) {
  if (!isFinite(value.quaternion())) return kNothingDone;
  if (sub != kSceneFrameQualifier) {
    stored->Assign(value);
    return kOk;
  }
  if (t == nullptr) return kNothingDone;
  Rotation inverse;
  inverse.SetInverse(t->rotation());
  stored->SetProduct(inverse, value);
  return kOk;
}

// --- the update graph --------------------------------------------------------------------------

void Joint::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  *outId = kAnyProperty;
  if (index == 0) {
    *outObject = const_cast<Joint*>(this);
  } else if (index == 1) {
    *outObject = mReference;
  } else if (index == 2) {
    *outObject = mDriven;
  }
}

// The driven transform is both measured and placed by the joint, so as an input it gets the order
// just below the joint's own.
int Joint::GetInputOrder(int index) const { return index == 2 ? EvaluationOrder() - 1 : 1000000; }

void Joint::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index == 0) {
    *outObject = mOutput;
    *outId = kChannelAbsolutePositionOrientation;
  } else if (index == 1) {
    *outObject = const_cast<Joint*>(this);
    *outId = valueProperty();
  }
}

PropertyId Joint::MapDependentProperty(int modeFlags, PropertyId) const {
  return (modeFlags & 1) != 0 ? valueProperty() : kWholeObject;
}

// Mode bit 1 only re-measures, and wins if both bits are set. Bit 2 takes the output's placement
// as given and rederives the driven pose; false means nothing was taken over.
bool Joint::FollowDrag(int modeFlags, PropertyId id) {
  if ((modeFlags & 1) != 0) {
    Measure();
    markBoxStale();
    return true;
  }
  if ((modeFlags & 2) == 0) return false;
  if (switchBlocksFollow() && mJointSwitch) return false;
  if (!isBound()) return false;
  bool done = false;
  if (mOutput->PropertyIdMatches(id, kChannelAllAbsolute)) {
    rederiveDrivenPosition();
    done = true;
  }
  if (mOutput->PropertyIdMatches(id, kChannelAbsoluteOrientation)) {
    rederiveDrivenOrientation();
    done = true;
  }
  if (done) markBoxStale();
  return done;
}

// The kind is checked before the old node is let go, so a refusal changes nothing. A null
// replacement is accepted and leaves the joint without output.
bool Joint::ReplaceOutput(ObjectBase* oldOutput, ObjectBase* newOutput) {
  if (oldOutput == nullptr || oldOutput != mOutput) return false;
  if (newOutput != nullptr && !newOutput->IsKindOf(kClassTransformNode)) return false;
  mOutput->RemoveOutputDependant(this);
  mOutput = static_cast<TransformNode*>(newOutput);
  if (mOutput != nullptr) mOutput->AddOutputDependant(this);
  return true;
}

// Only the release of a whole object counts, not of one property. Losing one side drops all three
// links, so the remaining objects stop listing the joint too.
void Joint::ReleaseInput(ObjectBase* object, PropertyId id) {
  if (id != kAnyProperty || object == nullptr) return;
  if (object == mReference || object == mDriven) releaseAll();
}

void Joint::ReleaseOutput(ObjectBase* object, PropertyId id) {
  if (id != kAnyProperty || object == nullptr) return;
  if (object == mOutput) releaseAll();
}

ResultCode Joint::Evaluate() {
  // The gizmo follows the objects: its box is rebuilt when next asked for.
  markBoxStale();
  if (!isBound()) return kNothingDone;
  // Measured before the weight test, so the joint's value can follow the objects even at zero
  // weight.
  Measure();
  float w = weight();
  // Written this way round to catch a NaN weight as well; an infinite one is capped just below.
  if (!(w > 0.0f)) return kNothingDone;
  if (w > FLT_MAX) w = FLT_MAX;
  Vector3 position;
  Rotation orientation;
  if (!computeTargets(&position, &orientation)) return kNothingDone;
  // Both parts are checked before either is added, so the node gets neither half a placement nor a
  // non-finite one.
  if (!isFinite(position) || !isFinite(orientation.quaternion())) return kNothingDone;
  mOutput->AddPosition(position, w);
  mOutput->AddOrientation(orientation, w);
  return kOk;
}

// --- joint operations --------------------------------------------------------------------------

void Joint::Reverse(TransformNode* newDrivenNode) {
  // Both transforms stay inputs, so their dependant lists need no change; only the output moves.
  // newDrivenNode has to be a node of the old reference, now the driven object.
  MarkChanged();
  std::swap(mDriven, mReference);
  reverseFields();
  if (mOutput != nullptr) mOutput->RemoveOutputDependant(this);
  mOutput = newDrivenNode;
  if (mOutput != nullptr) mOutput->AddOutputDependant(this);
  markBoxStale();
  tellUniverse();
}

float Joint::gizmoSize(float k) const {
  const float sum = placedSize(mDriven) + placedSize(mReference);
  // Falls back to a fixed size of 1, without k, when neither object has a size or the sum
  // overflows. Sizes 2 and 3 with k = 0.1 give 0.5.
  if (!(sum > 0.0f) || !std::isfinite(sum)) return 1.0f;
  return k * sum;
}

const RgbaColor& Joint::colorFor(PropertyId id, const RgbaColor& color) const {
  return IsPropertyMarked(id) ? kJointMarkedColor : color;
}

// --- rebinding ---------------------------------------------------------------------------------

void collectJointsOf(const Transform* transform, std::vector<Joint*>* out) {
  // Goes from the transform to its output nodes and on to the joints writing those. Joints that
  // only use the transform as reference are not found. Results are appended to out without
  // duplicates.
  if (transform == nullptr) return;
  const int nodes = transform->outputDependantCount();
  for (int i = 0; i < nodes; ++i) {
    SceneNode* node = transform->outputDependantAt(i);
    if (node == nullptr || !node->IsKindOf(kClassTransformNode)) continue;
    const int writers = node->outputDependantCount();
    for (int k = 0; k < writers; ++k) {
      SceneNode* writer = node->outputDependantAt(k);
      if (writer == nullptr || !writer->IsKindOf(kClassJoint)) continue;
      auto* joint = static_cast<Joint*>(writer);
      if (std::find(out->begin(), out->end(), joint) == out->end()) out->push_back(joint);
    }
  }
}

void rebindJointsForMove(Transform* moved) {
  std::vector<Transform*> visited;
  rebindFrom(moved, 0, &visited);
}

}  // namespace kestrane
