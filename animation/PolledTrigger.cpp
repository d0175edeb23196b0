/*
 * Triggers that compare transforms with a condition at each Update and fire only when the answer
 * changes. The shared base turns a condition into events with applyEdge, and moves links with
 * watch, which also registers the trigger with the object it watches. The derived triggers supply
 * the condition: two transforms near each other, one near a point, or one turned close to a
 * reference rotation. Their bodies store the settings and the last answer, their links the
 * transforms. Detach lets go of the transforms before the base detaches.
 */
#include "animation/PolledTrigger.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "core/ValueVariant.h"
#include "scene/Transform.h"

#include <algorithm>

namespace kestrane {

namespace {

// The cast is unchecked: the links passed here are bound only through setters that take a
// Transform or through readRef with the transform class code. An unbound link gives null.
Transform* transformOf(const ObjectLink& link) { return static_cast<Transform*>(link.target()); }

}  // namespace

// --- PolledTrigger -----------------------------------------------------------------------

bool PolledTrigger::IsKindOf(ClassCode code) const {
  return code == kClassPolledTrigger || TriggerBase::IsKindOf(code);
}

LinkedObject* PolledTrigger::linkedTarget(const ObjectLink& link) {
  ObjectBase* object = link.target();
  return object != nullptr && object->IsKindOf(kClassLinkedObject) ? static_cast<LinkedObject*>(object)
                                                                   : nullptr;
}

// Moves a link to another object and the trigger's registration with it. An unchanged target
// returns early, so it is not registered twice. The optional keep is a second link of the same
// trigger: if it still points at the previous object, the registration there must stay, or that
// object would no longer know the trigger.
void PolledTrigger::watch(ObjectLink* link, LinkedObject* object, const ObjectLink* keep) {
  LinkedObject* previous = linkedTarget(*link);
  if (previous == object) return;
  if (previous != nullptr && (keep == nullptr || keep->target() != previous)) {
    (void)previous->RemoveWatchingTrigger(this);
  }
  link->Release();
  if (object == nullptr) return;
  link->SetTarget(object);
  (void)object->AddWatchingTrigger(this);
}

// Success does not mean that an object was found: callers get kOk with null as well, and pass the
// null on to their setters, which then unbind the link.
ResultCode PolledTrigger::readRef(BinaryStreamReader& reader, ClassCode expected, LinkedObject** outObject) {
  *outObject = nullptr;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, expected, &object);
  // A reference to nothing, or to an object the load did not make, leaves
  // the trigger without it; only a stream that could not be read ends it.
  if (Failed(result)) return reader.failed() ? result : kOk;
  // An object of another kind is treated like a missing one, not as a failed read.
  if (object == nullptr || !object->IsKindOf(kClassLinkedObject)) return kOk;
  *outObject = static_cast<LinkedObject*>(object);
  return kOk;
}

ResultCode PolledTrigger::writeRef(BinaryStreamWriter& writer, const ObjectBase* object) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return table->WriteObjectRef(writer, object);
}

// Fires on the change, not on the condition: the answers true, true, false from a false start give
// one became-true event, nothing, then one became-false event. The state is stored before
// FireEvent, so a call that comes back into the trigger from an event already sees the new value.
void PolledTrigger::applyEdge(bool condition, bool* state) {
  if (condition && !*state) {
    *state = true;
    (void)FireEvent(kEventBecameTrue, true, 0.0f);
  } else if (!condition && *state) {
    *state = false;
    (void)FireEvent(kEventBecameFalse, true, 0.0f);
  }
}

// Gives the object to present for a watched transform: its first user when that is a linked
// object, otherwise the transform itself. The count is tested before the first user is fetched.
LinkedObject* PolledTrigger::shownObject(const ObjectLink& transformLink) {
  Transform* transform = transformOf(transformLink);
  if (transform == nullptr) return nullptr;
  ObjectBase* user = transform->userCount() > 0 ? transform->userAt(0) : nullptr;
  if (user != nullptr && user->IsKindOf(kClassLinkedObject)) return static_cast<LinkedObject*>(user);
  return transform;
}

// --- TwoObjectProximityTrigger -------------------------------------------------------------

const PropertyDescriptor TwoObjectProximityTrigger::kProperties[] = {
    {kPropertyProximityDistance, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(static_cast<TwoObjectProximityTrigger&>(o).distance());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<TwoObjectProximityTrigger&>(o).setDistance(v.asFloat());
       return kOk;
     }},
};

// The class's own table is searched first, then the base class is asked.
const PropertyDescriptor* TwoObjectProximityTrigger::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return PolledTrigger::findProperty(id);
}

TwoObjectProximityTrigger::TwoObjectProximityTrigger() = default;

// The qualified call runs this class's Detach, so the transforms are told that the trigger is gone
// before its links are destroyed.
TwoObjectProximityTrigger::~TwoObjectProximityTrigger() { TwoObjectProximityTrigger::Detach(); }

bool TwoObjectProximityTrigger::IsKindOf(ClassCode code) const {
  return code == kClassTwoObjectProximityTrigger || PolledTrigger::IsKindOf(code);
}

void TwoObjectProximityTrigger::Detach() {
  // Done before the base detach. The distance of 0 set next matches nothing, as no distance is
  // below 0.
  setTransforms(nullptr, nullptr);
  mDistance = 0.0f;
  mState = false;
  PolledTrigger::Detach();
}

// Each call names the other link as the one to keep. When the two transforms are swapped, the
// first call moves mFirst to the old second one; the second call then finds it still held by
// mFirst and leaves its registration in place.
void TwoObjectProximityTrigger::setTransforms(Transform* first, Transform* second) {
  watch(&mFirst, first, &mSecond);
  watch(&mSecond, second, &mFirst);
}

Transform* TwoObjectProximityTrigger::firstTransform() const { return transformOf(mFirst); }

Transform* TwoObjectProximityTrigger::secondTransform() const { return transformOf(mSecond); }

// Negative values and NaN fail the comparison and become 0, which turns the condition off.
void TwoObjectProximityTrigger::setDistance(float distance) { mDistance = distance > 0.0f ? distance : 0.0f; }

// Both or nothing: with a single transform bound there is no pair to watch, so the count is 0 and
// GetWatched gives null for any index.
int TwoObjectProximityTrigger::GetWatchedCount() const {
  return mFirst.isBound() && mSecond.isBound() ? 2 : 0;
}

LinkedObject* TwoObjectProximityTrigger::GetWatched(int index) const {
  if (GetWatchedCount() == 0) return nullptr;
  if (index == 0) return shownObject(mFirst);
  if (index == 1) return shownObject(mSecond);
  return nullptr;
}

void TwoObjectProximityTrigger::Update() {
  const Transform* first = firstTransform();
  const Transform* second = secondTransform();
  // With a transform missing the last state stays and no became-false event is fired.
  if (first == nullptr || second == nullptr) return;
  // Strictly below: with a distance of 5, a gap of 4.9 is near and a gap of exactly 5 is not.
  applyEdge(Distance(first->GetPosition(), second->GetPosition()) < mDistance, &mState);
}

ResultCode TwoObjectProximityTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteBody(writer);
  if (Failed(result)) return result;
  (void)writeFloat(writer, mDistance);
  // The last answer is stored too, so a trigger loaded while its condition holds does not report
  // it as new.
  return writer.WriteBool(mState);
}

ResultCode TwoObjectProximityTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadBody(reader);
  if (Failed(result)) return result;
  // Read into locals and taken over only after the last read succeeds. The order matches
  // WriteBody.
  float distance = 0.0f;
  bool state = false;
  (void)readFloat(reader, &distance);
  result = reader.ReadBool(&state);
  if (Failed(result)) return result;
  // The setter is used so that a negative or NaN distance in the stream also becomes 0.
  setDistance(distance);
  mState = state;
  return kOk;
}

ResultCode TwoObjectProximityTrigger::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteLinks(writer);
  if (Failed(result)) return result;
  (void)writeRef(writer, firstTransform());
  return writeRef(writer, secondTransform());
}

ResultCode TwoObjectProximityTrigger::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadLinks(reader);
  if (Failed(result)) return result;
  // Both references are read before either link is changed, so a failure at the second leaves the
  // pair as it was. A reference without an object arrives as null and unbinds its link.
  LinkedObject* first = nullptr;
  LinkedObject* second = nullptr;
  result = readRef(reader, kClassTransform, &first);
  if (Failed(result)) return result;
  result = readRef(reader, kClassTransform, &second);
  if (Failed(result)) return result;
  setTransforms(static_cast<Transform*>(first), static_cast<Transform*>(second));
  return kOk;
}

// --- PointProximityTrigger -----------------------------------------------------------------

const PropertyDescriptor PointProximityTrigger::kProperties[] = {
    {kPropertyPointProximityPoint, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(static_cast<PointProximityTrigger&>(o).point());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<PointProximityTrigger&>(o).setPoint(v.asVector3());
       return kOk;
     }},
    {kPropertyPointProximityRadius, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(static_cast<PointProximityTrigger&>(o).radius());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<PointProximityTrigger&>(o).setRadius(v.asFloat());
       return kOk;
     }},
};

const PropertyDescriptor* PointProximityTrigger::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return PolledTrigger::findProperty(id);
}

PointProximityTrigger::PointProximityTrigger() = default;

PointProximityTrigger::~PointProximityTrigger() { PointProximityTrigger::Detach(); }

bool PointProximityTrigger::IsKindOf(ClassCode code) const {
  return code == kClassPointProximityTrigger || PolledTrigger::IsKindOf(code);
}

void PointProximityTrigger::Detach() {
  // Unregisters from the transform first; the remaining fields then return to the values of a new
  // trigger.
  setTransform(nullptr);
  mPoint = Vector3();
  mRadius = kDefaultRadius;
  mState = false;
  PolledTrigger::Detach();
}

// There is only one link here, so no second one has to be considered when the old transform is let
// go.
void PointProximityTrigger::setTransform(Transform* transform) { watch(&mTransform, transform); }

Transform* PointProximityTrigger::transform() const { return transformOf(mTransform); }

// As with the pair's distance, negative values and NaN give 0, and a radius of 0 can never be met.
void PointProximityTrigger::setRadius(float radius) { mRadius = radius > 0.0f ? radius : 0.0f; }

LinkedObject* PointProximityTrigger::GetWatched(int index) const {
  return index == 0 ? shownObject(mTransform) : nullptr;
}

void PointProximityTrigger::Update() {
  const Transform* watched = transform();
  if (watched == nullptr) return;
  // The point is compared as it stands with what GetPosition returns, so both must be given in the
  // same space. A transform exactly on the radius counts as outside.
  applyEdge(Distance(watched->GetPosition(), mPoint) < mRadius, &mState);
}

ResultCode PointProximityTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteBody(writer);
  if (Failed(result)) return result;
  // The point and the radius travel as one run of four floats, x, y, z, radius; ReadBody picks
  // them out by the same indices.
  const float values[4] = {mPoint.x, mPoint.y, mPoint.z, mRadius};
  (void)writeFloats(writer, values, 4);
  return writer.WriteBool(mState);
}

ResultCode PointProximityTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadBody(reader);
  if (Failed(result)) return result;
  float values[4] = {};
  bool state = false;
  (void)readFloats(reader, values, 4);
  result = reader.ReadBool(&state);
  if (Failed(result)) return result;
  mPoint = Vector3(values[0], values[1], values[2]);
  // The point is taken as stored, while the radius passes through its setter and so cannot end up
  // negative.
  setRadius(values[3]);
  mState = state;
  return kOk;
}

ResultCode PointProximityTrigger::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteLinks(writer);
  if (Failed(result)) return result;
  return writeRef(writer, transform());
}

ResultCode PointProximityTrigger::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadLinks(reader);
  if (Failed(result)) return result;
  LinkedObject* object = nullptr;
  result = readRef(reader, kClassTransform, &object);
  if (Failed(result)) return result;
  setTransform(static_cast<Transform*>(object));
  return kOk;
}

// --- TransformMatchTrigger -----------------------------------------------------------------

const PropertyDescriptor TransformMatchTrigger::kProperties[] = {
    {kPropertyMatchRotation, ValueType::kRotation, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetRotation(static_cast<TransformMatchTrigger&>(o).reference());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // The only setter here that checks the type first: a value that is not a rotation leaves
       // the reference alone and reports that nothing was done.
       if (v.type() != ValueType::kRotation) return kNothingDone;
       static_cast<TransformMatchTrigger&>(o).setReference(v.rotation());
       return kOk;
     }},
    {kPropertyMatchTolerance, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(static_cast<TransformMatchTrigger&>(o).tolerance());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<TransformMatchTrigger&>(o).setTolerance(v.asFloat());
       return kOk;
     }},
};

const PropertyDescriptor* TransformMatchTrigger::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return PolledTrigger::findProperty(id);
}

// Until a reference is set, the trigger compares with no rotation at all, the identity.
TransformMatchTrigger::TransformMatchTrigger() { mReference.setIdentity(); }

TransformMatchTrigger::~TransformMatchTrigger() { TransformMatchTrigger::Detach(); }

bool TransformMatchTrigger::IsKindOf(ClassCode code) const {
  return code == kClassTransformMatchTrigger || PolledTrigger::IsKindOf(code);
}

void TransformMatchTrigger::Detach() {
  setTransform(nullptr);
  mReference.setIdentity();
  mTolerance = kDefaultTolerance;
  mState = false;
  PolledTrigger::Detach();
}

void TransformMatchTrigger::setTransform(Transform* transform) { watch(&mTransform, transform); }

Transform* TransformMatchTrigger::transform() const { return transformOf(mTransform); }

// Holds the tolerance between 0 and pi radians: 4 becomes about 3.1416, and -1 becomes 0.
void TransformMatchTrigger::setTolerance(float tolerance) {
  // NaN compares false both ways and becomes 0.
  mTolerance = tolerance > 0.0f ? std::min(tolerance, kPi) : 0.0f;
}

LinkedObject* TransformMatchTrigger::GetWatched(int index) const {
  return index == 0 ? shownObject(mTransform) : nullptr;
}

void TransformMatchTrigger::Update() {
  const Transform* watched = transform();
  if (watched == nullptr) return;
  const Rotation& rotation = watched->rotation();
  // The Euler angles are brought up to date before IsNear makes its comparison.
  rotation.UpdateEulerAngles();
  applyEdge(rotation.IsNear(mReference, mTolerance), &mState);
}

ResultCode TransformMatchTrigger::WriteBody(BinaryStreamWriter& writer) {
  // The reference, the tolerance and the last answer follow the base body in this order, which
  // ReadBody repeats.
  const ResultCode result = PolledTrigger::WriteBody(writer);
  if (Failed(result)) return result;
  (void)mReference.Write(writer);
  (void)writeFloat(writer, mTolerance);
  return writer.WriteBool(mState);
}

ResultCode TransformMatchTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadBody(reader);
  if (Failed(result)) return result;
  // The rotation is read into a local and assigned only at the end, so a stream that breaks off in
  // the tolerance or the state does not leave a new reference beside an old tolerance.
  Rotation reference;
  result = reference.Read(reader);
  if (Failed(result)) return result;
  float tolerance = 0.0f;
  bool state = false;
  (void)readFloat(reader, &tolerance);
  result = reader.ReadBool(&state);
  if (Failed(result)) return result;
  mReference.Assign(reference);
  setTolerance(tolerance);
  mState = state;
  return kOk;
}

ResultCode TransformMatchTrigger::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteLinks(writer);
  if (Failed(result)) return result;
  return writeRef(writer, transform());
}

ResultCode TransformMatchTrigger::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadLinks(reader);
  if (Failed(result)) return result;
  LinkedObject* object = nullptr;
  result = readRef(reader, kClassTransform, &object);
  if (Failed(result)) return result;
  // The cast relies on the class code given to readRef. Null is a normal result and leaves the
  // trigger without a transform, so Update does nothing.
  setTransform(static_cast<Transform*>(object));
  return kOk;
}

}  // namespace kestrane
