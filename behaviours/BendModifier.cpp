/*
 * Bends the vertices of a geometry in place about an axis, either to a set angle or to one that
 * grows with the pointer's drag and unwinds on return. The setters, the property table and
 * ReadBody change the same pose, angle, range and length. NeedsEvaluation compares these with
 * mApplied, the values of the last idle bend, and Evaluate, after advancing the angle if running,
 * hands over to bendVertices. Starting a drag or a return only sets state; the motion itself
 * happens in Evaluate. Without a geometry bound through SetGeometry, Evaluate does nothing.
 */
#include "behaviours/BendModifier.h"

#include "core/BinaryStream.h"
#include "scene/Camera.h"
#include "scene/MeshNode.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// One tenth of a radian per second of full drag.
constexpr float kDragGain = 0.174533f;

BendModifier& asBend(ObjectBase& o) { return static_cast<BendModifier&>(o); }

// The accessors are template arguments, so the lambdas need no captures. Writes go through the
// setter and so obey its clamping.
template <float (BendModifier::*kGet)() const, void (BendModifier::*kSet)(float)>
constexpr PropertyDescriptor floatProperty(PropertyId id) {
  return {id, ValueType::kFloat, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->setFloat((asBend(o).*kGet)());
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            (asBend(o).*kSet)(v.asFloat());
            return kOk;
          }};
}

bool isListedId(PropertyId id) {
  return id == kPropertyBendOrigin || id == kPropertyBendDirection || id == kPropertyBendAngle ||
         id == kPropertyBendLength || id == kPropertyBendRangeStart || id == kPropertyBendRangeEnd ||
         id == kPropertyBendDirectionCode;
}

bool samePose(const Pose& a, const Pose& b) {
  return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
         a.rotation.Equals(b.rotation);
}

// The transform of the geometry's first user, or null.
Transform* firstUserTransform(VertexGeometry* geometry) {
  ObjectBase* user = geometry->userCount() > 0 ? geometry->userAt(0) : nullptr;
  if (user == nullptr || !user->IsKindOf(kClassSpatialNode)) return nullptr;
  return static_cast<SpatialNode*>(user)->transform();
}

}  // namespace

const PropertyDescriptor BendModifier::kProperties[] = {
    {kPropertyBendOrigin, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(asBend(o).GetOrigin(0));
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asBend(o).SetOrigin(v.elementIndex(), v.asVector3());
       return kOk;
     }},
    {kPropertyBendDirection, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(asBend(o).bendPose().rotation.GetZAxis());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asBend(o).SetBendDirection(v.asVector3());
       return kOk;
     }},
    floatProperty<&BendModifier::angle, &BendModifier::SetAngle>(kPropertyBendAngle),
    floatProperty<&BendModifier::length, &BendModifier::SetLength>(kPropertyBendLength),
    floatProperty<&BendModifier::rangeStart, &BendModifier::SetRangeStart>(kPropertyBendRangeStart),
    floatProperty<&BendModifier::rangeEnd, &BendModifier::SetRangeEnd>(kPropertyBendRangeEnd),
    {kPropertyBendDirectionCode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asBend(o).GetDirectionCode());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asBend(o).SetDirectionCode(v.asInt());
       return kOk;
     }},
};

BendModifier::BendModifier() = default;

BendModifier::~BendModifier() { BendModifier::Detach(); }

bool BendModifier::IsKindOf(ClassCode code) const { return code == kClassBendModifier || MeshModifier::IsKindOf(code); }

const PropertyDescriptor* BendModifier::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return MeshModifier::findProperty(id);
}

ValueType BendModifier::PropertyType(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry->type;
  return MeshModifier::PropertyType(id);
}

bool BendModifier::SecondPropertyTest(PropertyId id) const { return isListedId(id) || id != kAnyProperty; }

// Passes sub on as the frame qualifier, whereas the getter in the table returns the origin as
// stored.
ResultCode BendModifier::GetVector3(PropertyId id, int sub, Vector3* out) {
  if (id == kPropertyBendOrigin) {
    *out = GetOrigin(sub);
    return kOk;
  }
  return MeshModifier::GetVector3(id, sub, out);
}

DisplayUnitCode BendModifier::GetDisplayUnit(PropertyId id) const {
  if (id == kPropertyBendOrigin) return kOriginUnit;
  if (id == kPropertyBendAngle || id == kPropertyBendRangeStart || id == kPropertyBendRangeEnd) return kAngleUnit;
  return MeshModifier::GetDisplayUnit(id);
}

void BendModifier::Detach() {
  leaveAll();
  mGeometry.Release();
  mReference.Release();
  MeshModifier::Detach();
}

// Null also when the link holds an object of another class, so callers need only the null test.
VertexGeometry* BendModifier::GetTarget() const {
  ObjectBase* object = mGeometry.target();
  return object != nullptr && object->IsKindOf(kClassVertexGeometry) ? static_cast<VertexGeometry*>(object)
                                                                      : nullptr;
}

Transform* BendModifier::referenceTransform() const {
  ObjectBase* object = mReference.target();
  return object != nullptr && object->IsKindOf(kClassTransform) ? static_cast<Transform*>(object) : nullptr;
}

// --- operations --------------------------------------------------------------------------------

void BendModifier::SetGeometry(VertexGeometry* geometry, Transform* reference) {
  // Clearing mApplied.valid makes NeedsEvaluation answer true for the new geometry, even if the
  // angle, range, length and pose are unchanged. The reference is kept even when the geometry is
  // null.
  MarkChanged();
  leaveAll();
  mGeometry.Release();
  mReference.Release();
  mApplied.valid = false;
  if (reference != nullptr) mReference.SetTarget(reference);
  if (geometry == nullptr) return;
  mGeometry.SetTarget(geometry);
  dependOn(geometry, true);
  dependOn(geometry, false);
}

void BendModifier::SetTarget(MeshNode* node) {
  if (node == nullptr) {
    SetGeometry(nullptr, nullptr);
    return;
  }
  VertexGeometry* geometry = node->geometry();
  SetGeometry(geometry, node->transform());
  // A box from y = -2 to y = 3 gives length 3. A top at or below 0 gives length 0, with which
  // Evaluate bends nothing.
  if (geometry != nullptr) SetLength(geometry->GetBounds().max.y);
}

// mPose.position is kept in the reference's local frame. Without a reference, a point given in the
// parent frame is stored unconverted, and GetOrigin returns it the same way.
void BendModifier::SetOrigin(int qualifier, const Vector3& point) {
  const Transform* reference = referenceTransform();
  if (qualifier == kParentFrame && reference != nullptr) {
    reference->ParentToLocalPoint(point, &mPose.position);
  } else {
    mPose.position = point;
  }
}

Vector3 BendModifier::GetOrigin(int qualifier) const {
  const Transform* reference = referenceTransform();
  if (qualifier != kParentFrame || reference == nullptr) return mPose.position;
  Vector3 out;
  reference->MapPoint(mPose.position, &out);
  return out;
}

void BendModifier::SetBendDirection(const Vector3& v) {
  // A zero vector has no direction, so the present rotation stays.
  if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return;
  // Starting again from the identity makes the result depend on v alone and not on earlier
  // directions.
  mPose.rotation = Rotation();
  mPose.rotation.AlignAxis(2, v);
}

// The upper bound is the larger of the two ends because std::clamp is undefined when its bounds
// are reversed.
void BendModifier::SetAngle(float angle) { mAngle = std::clamp(angle, mRangeStart, std::max(mRangeStart, mRangeEnd)); }

// Neither end can pass the other: with the end at 2, a start of 5 becomes 2. The angle is not
// clamped again here.
void BendModifier::SetRangeStart(float v) { mRangeStart = std::min(v, mRangeEnd); }

void BendModifier::SetRangeEnd(float v) { mRangeEnd = std::max(v, mRangeStart); }

int BendModifier::GetDirectionCode() const {
  const Vector3 z = mPose.rotation.GetZAxis();
  for (int code = 0; code < 6; ++code) {
    Vector3 axis;
    AxisDirectionVector(code, &axis);
    if (z.IsNear(axis, 1e-5f)) return code;
  }
  return 6;
}

void BendModifier::SetDirectionCode(int code) {
  // Code 6 moves the direction to the diagonal only if it lies on an axis now; one that is already
  // oblique is kept. Codes outside 0 to 6 give +z.
  if (code == 6) {
    if (GetDirectionCode() != 6) SetBendDirection(Vector3{1.0f, 1.0f, 1.0f});
    return;
  }
  Vector3 axis{0.0f, 0.0f, 1.0f};
  if (code >= 0 && code < 6) AxisDirectionVector(code, &axis);
  SetBendDirection(axis);
}

void BendModifier::SetForwardRate(float r) { mForwardRate = std::clamp(r, 0.0f, 1.0f); }

void BendModifier::SetBackwardRate(float r) { mBackwardRate = std::clamp(r, 0.0f, 1.0f); }

void BendModifier::StartForward() {
  mRate = mForwardRate;
  mRunning = true;
  mReturning = false;
  mFinished = false;
}

// Progress is put to 1 so that the return begins at the full saved angle, however far the forward
// run had come. At progress 0 there is nothing to unwind.
bool BendModifier::StartReverse() {
  mRate = -mBackwardRate;
  if (mProgress > 0.0f) {
    mReturning = true;
    mDragFactor = 0.0f;
    mProgress = 1.0f;
    return false;
  }
  mFinished = true;
  return true;
}

// --- the update graph --------------------------------------------------------------------------

void BendModifier::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  // The geometry is both the second input and the only output; the first input is the modifier
  // itself.
  if (index < 0 || index >= 2) return;
  *outObject = index == 0 ? const_cast<BendModifier*>(this) : static_cast<ObjectBase*>(GetTarget());
  *outId = kAnyProperty;
}

void BendModifier::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index != 0) return;
  *outObject = GetTarget();
  *outId = kAnyProperty;
}

// A running bend is evaluated at each request. An idle one is skipped only while the geometry and
// all the settings match the last applied bend.
bool BendModifier::NeedsEvaluation() const {
  const VertexGeometry* geometry = GetTarget();
  if (geometry == nullptr) return false;
  if (mRunning) return true;
  const bool geometryStill = mApplied.valid && geometry->positionChanges() == mApplied.positionChanges &&
                             !geometry->isChanged();
  return !(geometryStill && mAngle == mApplied.angle && mRangeStart == mApplied.rangeStart &&
           mRangeEnd == mApplied.rangeEnd && mLength == mApplied.length && samePose(mPose, mApplied.pose));
}

// Updates the direction of the drag. If the pointer cannot be placed on the near plane, the
// previous direction stays.
void BendModifier::followPointer() {
  Vector3 p;
  Camera* eye = nullptr;
  if (!pointerOnNearPlane(&p, &eye)) return;
  Vector3 m = p.minus(mMotionOrigin);
  if (eye->isOrthographic()) {
    Rotation turn;
    if (const Transform* placement = eye->transform()) placement->GetRotation(&turn);
    m = turn.GetXAxis().times(-1.0f);
    // Turns the camera's sideways axis to the side the pointer moved to. With camera x = (1,0,0),
    // m starts as (-1,0,0); a move of (0.2,0,0) gives a dot product of -0.2, so m becomes (1,0,0).
    if (m.dot(p.minus(mMotionOrigin)) < 0.0f) m = m.times(-1.0f);
  }
  // Only now, since the movement above is measured from the previous point.
  mMotionOrigin = p;
  m.Normalize();
  mMotionDirection = m;
}

ResultCode BendModifier::Evaluate() {
  VertexGeometry* geometry = GetTarget();
  // Written as a negated comparison so that a NaN length is refused along with 0.
  if (geometry == nullptr || !(mLength > 0.0f)) return kOk;
  if (mRunning) {
    if (!mReturning) {
      followPointer();
      Vector3 turnedX;
      mPose.rotation.TransformVector(mPose.rotation.GetXAxis(), &turnedX);
      const float d = turnedX.dot(mMotionDirection);
      // A drag almost square to the axis keeps the last factor instead of stopping the bend.
      if (d <= -0.001f || d >= 0.001f) mDragFactor = d;
    }
    if (mClock.Advance(mRate, &mProgress)) {
      mReturning = false;
      mFinished = true;
      queueFinished();
    }
    if (!(mProgress > 0.0f)) return kOk;
    const float high = std::max(mRangeStart, mRangeEnd);
    if (!mReturning) {
      // This step is added on each evaluation: factor 1 at progress 0.5 adds 0.5 * 0.174533, about
      // 0.087 radians. The result is saved as the starting point for a return.
      mAngle = std::clamp(mAngle + mDragFactor * mProgress * kDragGain, mRangeStart, high);
      mSavedAngle = mAngle;
    } else {
      // Equals the saved angle times the progress: 2 radians at progress 0.25 gives 2 - 0.75 * 2 =
      // 0.5. The clamp holds it at the nearer end if the range leaves out 0.
      mAngle = std::clamp(mSavedAngle - (1.0f - mProgress) * mSavedAngle, mRangeStart, high);
    }
  }
  if (mAngle > -kMinimumAngle && mAngle < kMinimumAngle) return kOk;
  // A bend so slight over so long a zone that its radius passes the float
  // range would only write NaN into the mesh.
  if (!std::isfinite(mLength / mAngle)) return kOk;
  bendVertices();
  if (!mRunning) {
    mApplied.angle = mAngle;
    mApplied.rangeStart = mRangeStart;
    mApplied.rangeEnd = mRangeEnd;
    mApplied.length = mLength;
    mApplied.pose = mPose;
    // Taken after bendVertices, so that the position change made by this bend does not count as a
    // new one.
    mApplied.positionChanges = geometry->positionChanges();
    mApplied.valid = true;
  }
  return kOk;
}

// Reads and overwrites the positions in the geometry's own records; this class keeps no unbent
// copy. Evaluate has already ruled out a zero length and a near-zero angle, so both divisions are
// defined.
void BendModifier::bendVertices() {
  VertexGeometry* geometry = GetTarget();
  geometry->BeginChange(0x101);
  const float k = mAngle / mLength;
  // The arc's centre lies at x = r in the bend frame. A positive angle bends towards +x and a
  // negative one, through a negative r, towards -x.
  const float r = 1.0f / k;
  const float fullTurn = k * mLength;
  const float fullCos = std::cos(fullTurn);
  const float fullSin = std::sin(fullTurn);
  VertexRecord* records = geometry->vertices();
  const int n = geometry->vertexCount();
  for (int i = 0; i < n; ++i) {
    Vector3 q = records[i].position();
    mPose.InverseTransformPointInPlace(&q);
    // Points at or below the base plane are left untouched, as are those whose y is NaN.
    if (!(q.y > 0.0f)) continue;
    q.x -= r;
    float c = fullCos;
    float s = fullSin;
    // With length 10 and angle pi/2, r is about 6.37. The point (0,5,0) turns by pi/4 and lands at
    // about (1.86, 4.50, 0).
    if (q.y < mLength) {
      const float theta = q.y * k;
      c = std::cos(theta);
      s = std::sin(theta);
      q.y = 0.0f;
    } else {
      // Only the part beyond the zone is kept, and it turns by the full angle. In the same example
      // (0,12,0) keeps y = 2 and lands at about (8.37, 6.37, 0).
      q.y -= mLength;
    }
    const Vector3 turned{c * q.x + s * q.y, -s * q.x + c * q.y, q.z};
    Vector3 bent{turned.x + r, turned.y, turned.z};
    Vector3 p;
    mPose.TransformPoint(bent, &p);
    records[i].setPosition(p);
  }
  geometry->EndChange();
}

// --- record ------------------------------------------------------------------------------------

ResultCode BendModifier::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = MeshModifier::WriteBody(writer);
  if (!Failed(result)) result = mPose.Write(writer);
  const float values[4] = {mAngle, mRangeStart, mRangeEnd, mLength};
  // The length is held back from this call because older streams have an integer between the range
  // and the length.
  if (!Failed(result)) result = writeFloats(writer, values, 3);
  if (!Failed(result) && !writer.IsVersionAtLeast(1, 0, 804)) result = writer.WriteInt32(0);
  if (!Failed(result)) result = writeFloat(writer, values[3]);
  return Failed(result) ? result : kOk;
}

ResultCode BendModifier::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = MeshModifier::ReadBody(reader);
  if (Failed(result)) return result;
  // All values go into locals first, so a failure partway leaves the bend's own fields as they
  // were.
  Pose pose;
  result = pose.Read(reader);
  if (Failed(result)) return result;
  float values[3] = {};
  result = readFloats(reader, values, 3);
  if (Failed(result)) return result;
  if (!reader.IsVersionAtLeast(1, 0, 804)) {
    std::int32_t ignored = 0;
    result = reader.ReadInt32(&ignored);
    if (Failed(result)) return result;
  }
  float length = 0.0f;
  result = readFloat(reader, &length);
  if (Failed(result)) return result;
  mPose = pose;
  // The range first, so that the angle is clamped to the range read.
  mRangeStart = values[1];
  mRangeEnd = values[2];
  // A reversed range collapses onto its start: 2 to 1 becomes 2 to 2. The negated test also
  // catches a NaN end.
  if (!(mRangeEnd >= mRangeStart)) mRangeEnd = mRangeStart;
  SetAngle(values[0]);
  SetLength(length);
  mApplied.valid = false;
  return kOk;
}

// Only the geometry is recorded; ReadLinks finds the reference again from the geometry's first
// user.
ResultCode BendModifier::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  const ResultCode result = table->WriteObjectRef(writer, GetTarget());
  return Failed(result) ? result : kOk;
}

ResultCode BendModifier::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, kClassVertexGeometry, &object);
  if (Failed(result)) return result;
  if (object == nullptr || !object->IsKindOf(kClassVertexGeometry)) return kReadFailed;
  auto* geometry = static_cast<VertexGeometry*>(object);
  // SetGeometry rather than SetTarget, which would replace the length read from the record with
  // the top of the box.
  SetGeometry(geometry, firstUserTransform(geometry));
  return kOk;
}

}  // namespace kestrane
