/*
 * Pushes a dent with a ripple into a mesh where the viewing ray meets it, scaled by a phase that
 * runs between 0 and 1. SetTarget links a node, its geometry and its transform and registers the
 * modifier in the update graph; StartForward and StartReverse only choose the rate. Evaluate then
 * moves the phase by the wall clock and, while it is above 0, lets deform rewrite vertex positions
 * inside a geometry change. The work is done in world space and the results are taken back to
 * local space. The record holds the shape values, phase and ray, and the node as a reference.
 */
#include "behaviours/WaveModifier.h"

#include "core/BinaryStream.h"
#include "core/Matrix4.h"
#include "core/Plane.h"
#include "scene/Camera.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kestrane {

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
// Three quarters of a turn of the ripple over the pushed region.
constexpr float kRippleTurn = 4.71238898038469f;
constexpr float kRippleHeight = 0.15f;

// Unchecked cast: the property entries may only be run on a WaveModifier.
WaveModifier& asWave(ObjectBase& o) { return static_cast<WaveModifier&>(o); }

// Getter and setter are template arguments, so the lambdas capture nothing. Writes pass through
// the setter and its limits: 0.05 written to the reach property is stored as 0.1.
template <float (WaveModifier::*kGet)() const, void (WaveModifier::*kSet)(float)>
constexpr PropertyDescriptor floatProperty(PropertyId id) {
  return {id, ValueType::kFloat, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->setFloat((asWave(o).*kGet)());
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            (asWave(o).*kSet)(v.asFloat());
            return kOk;
          }};
}

// The distance of p from the line through origin along the unit direction.
float distanceFromLine(const Vector3& p, const Vector3& origin, const Vector3& direction) {
  // Takes away the part of d that runs along the line. For d (3, 4, 0) and direction (1, 0, 0)
  // this leaves (0, 4, 0), so 4. A direction that is not of unit length would give a wrong
  // distance.
  const Vector3 d = p.minus(origin);
  return d.minus(direction.times(d.dot(direction))).length();
}

}  // namespace

const PropertyDescriptor WaveModifier::kProperties[] = {
    floatProperty<&WaveModifier::reach, &WaveModifier::SetReach>(kPropertyWaveReach),
    floatProperty<&WaveModifier::holeRadius, &WaveModifier::SetHoleRadius>(kPropertyWaveHoleRadius),
    floatProperty<&WaveModifier::depth, &WaveModifier::SetDepth>(kPropertyWaveDepth),
};

WaveModifier::WaveModifier() = default;

// Detach may have run already by the time it is called here, so it must stand being run twice.
WaveModifier::~WaveModifier() { WaveModifier::Detach(); }

bool WaveModifier::IsKindOf(ClassCode code) const { return code == kClassWaveModifier || MeshModifier::IsKindOf(code); }

// The own table is searched first, then the base class answers for the ids it knows.
const PropertyDescriptor* WaveModifier::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return MeshModifier::findProperty(id);
}

ValueType WaveModifier::PropertyType(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry->type;
  return MeshModifier::PropertyType(id);
}

// The registrations are dropped while the links still name their objects; the base class part
// comes last.
void WaveModifier::Detach() {
  leaveAll();
  freeBuffers();
  mTarget.Release();
  mGeometry.Release();
  mTransform.Release();
  MeshModifier::Detach();
}

MeshNode* WaveModifier::target() const {
  ObjectBase* object = mTarget.target();
  return object != nullptr && object->IsKindOf(kClassMeshNode) ? static_cast<MeshNode*>(object) : nullptr;
}

// Answers the geometry, not the node, which target() gives. An empty link and an object of another
// kind both read as null.
VertexGeometry* WaveModifier::GetTarget() const {
  ObjectBase* object = mGeometry.target();
  return object != nullptr && object->IsKindOf(kClassVertexGeometry) ? static_cast<VertexGeometry*>(object)
                                                                      : nullptr;
}

Transform* WaveModifier::transform() const {
  ObjectBase* object = mTransform.target();
  return object != nullptr && object->IsKindOf(kClassTransform) ? static_cast<Transform*>(object) : nullptr;
}

void WaveModifier::sizeBuffers(int n) {
  const auto count = static_cast<std::size_t>(std::max(n, 0));
  // The three buffers are always sized together, so the size of one stands for all.
  if (mDist.size() == count) return;
  mFlag.resize(count);
  mDist.resize(count);
  mAlong.resize(count);
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void WaveModifier::freeBuffers() {
  std::vector<std::uint8_t>().swap(mFlag);
  std::vector<float>().swap(mDist);
  std::vector<float>().swap(mAlong);
}

// --- operations --------------------------------------------------------------------------------

void WaveModifier::SetTarget(MeshNode* node) {
  MarkChanged();
  leaveAll();
  freeBuffers();
  mTarget.Release();
  mGeometry.Release();
  mTransform.Release();
  if (node == nullptr) return;
  mTarget.SetTarget(node);
  VertexGeometry* geometry = node->geometry();
  Transform* place = node->transform();
  if (geometry != nullptr) mGeometry.SetTarget(geometry);
  if (place != nullptr) mTransform.SetTarget(place);
  // Registered on both sides of the geometry, since deform reads its vertices and writes them too;
  // the transform is only read.
  dependOn(geometry, true);
  dependOn(geometry, false);
  dependOn(place, true);
  if (geometry != nullptr) {
    geometry->BeginChange(change::kCounts);
    sizeBuffers(geometry->vertexCount());
    geometry->EndChange();
  }
}

// Kept to 0..1, so 2 becomes 1. StartForward copies the rate, so a new value does not touch a run
// already under way.
void WaveModifier::SetForwardRate(float r) { mForwardRate = std::clamp(r, 0.0f, 1.0f); }

void WaveModifier::SetBackwardRate(float r) { mBackwardRate = std::clamp(r, 0.0f, 1.0f); }

void WaveModifier::StartForward() {
  mRate = mForwardRate;
  mReturning = false;
  mFinished = false;
}

// With the phase above 0 the way back is left to Evaluate, which posts the notice at its end. At 0
// the modifier is finished at once and the caller learns it from the result, without a notice.
bool WaveModifier::StartReverse() {
  mRate = -mBackwardRate;
  if (mPhase > 0.0f) {
    mReturning = true;
    return false;
  }
  mFinished = true;
  return true;
}

// The direction is brought to unit length because distanceFromLine and the facing tests in deform
// work with it. The origin is stored as given.
void WaveModifier::setRay(const Vector3& origin, const Vector3& direction) {
  mRayOrigin = origin;
  mRayDirection = direction;
  mRayDirection.Normalize();
}

// --- the update graph --------------------------------------------------------------------------

void WaveModifier::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  // An index outside 0..2 leaves both results untouched. The inputs are the modifier itself, the
  // geometry and the transform, and the last two may be null.
  if (index < 0 || index >= 3) return;
  *outId = kAnyProperty;
  if (index == 0) {
    *outObject = const_cast<WaveModifier*>(this);
  } else if (index == 1) {
    *outObject = GetTarget();
  } else {
    *outObject = transform();
  }
}

void WaveModifier::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index != 0) return;
  *outObject = GetTarget();
  *outId = kAnyProperty;
}

void WaveModifier::followPointer() {
  Vector3 p;
  Camera* eye = nullptr;
  // Without a pointer the last ray stays in force, so the dent keeps its place.
  if (!pointerOnNearPlane(&p, &eye)) return;
  Vector3 direction;
  // Orthographic viewing rays are parallel, so the direction is the camera's negative Z axis
  // wherever the pointer is. In perspective it runs from the camera's position through the
  // pointer's point.
  if (eye->isOrthographic()) {
    Rotation turn;
    if (const Transform* placement = eye->transform()) placement->GetRotation(&turn);
    direction = turn.GetZAxis().times(-1.0f);
  } else {
    const Transform* placement = eye->transform();
    direction = p.minus(placement != nullptr ? placement->GetPosition() : Vector3{});
  }
  setRay(p, direction);
}

ResultCode WaveModifier::Evaluate() {
  VertexGeometry* geometry = GetTarget();
  // Without a geometry the clock is not advanced either, so the phase stands still.
  if (geometry == nullptr) return kOk;
  // Step 1: the phase.
  if (mClock.Advance(mRate, &mPhase)) {
    mReturning = false;
    mFinished = true;
    queueFinished();
  }
  // At phase 0 the dent has no depth, so the geometry is not opened for change. The negated test
  // also stops a phase that is not a number.
  if (!(mPhase > 0.0f)) return kOk;
  geometry->BeginChange(0x1007);
  deform(*geometry);
  geometry->EndChange();
  return kOk;
}

void WaveModifier::deform(VertexGeometry& geometry) {
  // The face search needs faces: only a shape has them.
  if (!geometry.IsKindOf(kClassShape)) return;
  auto& shape = static_cast<Shape&>(geometry);
  const Transform* place = transform();
  const Matrix4 identity;
  const Matrix4& toWorld = place != nullptr ? place->GetMatrix() : identity;
  const Matrix4& toLocal = place != nullptr ? place->GetInverseMatrix() : identity;

  // Step 3: sizes relative to the world box.
  const BoundingBox box = geometry.GetBounds();
  Vector3 corners[2];
  corners[0].SetTransformedPoint(box.min, toWorld);
  corners[1].SetTransformedPoint(box.max, toWorld);
  // The diagonal of the box in world units makes the settings independent of the mesh's size. For
  // a diagonal of 5, a depth setting of 0.2 and phase 0.5 the dent is 0.5 deep, and a hole radius
  // of 0.2 becomes 1.
  const float size = corners[1].minus(corners[0]).length();
  const float depth = size * mDepth * mPhase;
  const float holeRadius = size * mHoleRadius;
  const float reach = size * mReach;

  // Step 4: the ray, only while not returning.
  if (!mReturning) followPointer();

  // Step 5: the front faces near the ray.
  Vector3 normalSum;
  float nearest = FLT_MAX;
  Vector3 nearestCentre;
  bool hit = false;
  const int faces = shape.faceCount();
  for (int f = 0; f < faces; ++f) {
    Vector3 normal;
    // Normals go through the transposed inverse matrix, which keeps them perpendicular to their
    // faces under uneven scaling.
    normal.SetTransposedDirection(toLocal, shape.GetFaceNormal(f));
    // Only faces turned against the ray count; the far side of the mesh lies near the same line.
    if (normal.dot(mRayDirection) >= 0.0f) continue;
    Vector3 centre;
    centre.SetTransformedPoint(shape.GetFaceCentre(f), toWorld);
    const float d = distanceFromLine(centre, mRayOrigin, mRayDirection);
    if (d < holeRadius) {
      normalSum.Add(normal);
      hit = true;
    }
    // The nearest face is sought among all front faces, but it is used only if some face lies
    // within the hole radius.
    if (d < nearest) {
      nearest = d;
      nearestCentre = centre;
    }
  }
  if (!hit) return;
  Vector3 axis = normalSum;
  axis.Normalize();
  // The summed normals point against the ray, so the axis is turned to run with it, into the mesh.
  if (!(axis.dot(mRayDirection) > 0.0f)) axis = axis.times(-1.0f);
  Vector3 meet = nearestCentre;
  const Plane surface(nearestCentre, normalSum, true);
  // If the ray does not cross the averaged plane, the nearest face's centre serves as the meeting
  // point.
  if (!surface.IntersectLine(mRayOrigin, mRayDirection, &meet)) meet = nearestCentre;
  // Steps back from the surface along the axis by the length of the ray. Points on the surface
  // there get a positive distance along the axis.
  const Vector3 centre = meet.minus(axis.times(meet.minus(mRayOrigin).length()));

  // Step 6: how far a vertex may be pushed.
  const float limit = std::max(axis.dot(corners[0].minus(centre)), axis.dot(corners[1].minus(centre))) + depth;

  // Step 7: each vertex against the axis. The buffers follow the vertex
  // count: a streamed modifier never sized them.
  const int n = geometry.vertexCount();
  sizeBuffers(n);
  VertexRecord* records = geometry.vertices();
  float maxDist = 0.0f;
  bool flagged = false;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    Vector3 w;
    w.SetTransformedPoint(records[i].position(), toWorld);
    const Vector3 rel = w.minus(centre);
    // Splits the vertex's offset from centre into its length along the axis and its distance from
    // the axis.
    mAlong[k] = rel.dot(axis);
    mDist[k] = rel.minus(axis.times(mAlong[k])).length();
    mFlag[k] = 0;
    if (mDist[k] < reach) {
      // The ring's radius comes from every vertex within reach, including those that are not
      // flagged for moving.
      maxDist = std::max(maxDist, mDist[k]);
      if (mAlong[k] > 0.0f && geometry.GetVertexNormal(i).dot(axis) < 0.0f) {
        mFlag[k] = 1;
        flagged = true;
      }
    }
  }
  if (!flagged) return;

  // Step 8: the dent and the ripple.
  geometry.EndChange();
  // Evaluate's change was closed just above, and its EndChange closes this one. The earlier
  // returns leave the first change open for that same call, so each path stays balanced.
  geometry.BeginChange(0x101);
  // Guards the division: when all vertices in reach lie on the axis, maxDist is about 0 and they
  // get the full depth.
  const bool ring = maxDist >= kMinimumRingRadius;
  const float q = ring ? 1.0f / maxDist : 0.0f;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (mFlag[k] == 0) continue;
    Vector3 w;
    w.SetTransformedPoint(records[i].position(), toWorld);
    const float room = std::max(limit - mAlong[k], 0.0f);
    // A cosine slope: full depth on the axis, half of it at half of maxDist and nothing at
    // maxDist. The room caps the push at the limit of step 6.
    const float push = ring ? (std::cos(kHalfTurn * q * mDist[k]) + 1.0f) * 0.5f * depth : depth;
    w.Add(axis.times(std::min(push, room)));
    // A vertex on the axis has no outward direction, and its distance of 0 would be a divisor
    // below.
    if (ring && mDist[k] > 0.0f) {
      // Strongest at a third of maxDist and zero at the rim. With maxDist 2 and phase 1 the peak
      // is 0.3, and close to the axis it is 0.15.
      const float s = (std::sin(kRippleTurn * q * mDist[k]) + 1.0f) * 0.5f * maxDist * mPhase * kRippleHeight;
      const Vector3 away = w.minus(centre).minus(axis.times(mAlong[k]));
      w.Add(away.times(s / mDist[k]));
    }
    Vector3 local;
    local.SetTransformedPoint(w, toLocal);
    records[i].setPosition(local);
  }
}

// --- record ------------------------------------------------------------------------------------

ResultCode WaveModifier::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = MeshModifier::WriteBody(writer);
  if (Failed(result)) return result;
  // ReadBody takes the values back by position, so the order here must match it. The rates and the
  // running flags are not among them.
  const float values[10] = {mHoleRadius,    mReach,          mDepth,          mPhase,
                            mRayOrigin.x,   mRayOrigin.y,    mRayOrigin.z,    mRayDirection.x,
                            mRayDirection.y, mRayDirection.z};
  result = writeFloats(writer, values, 10);
  return Failed(result) ? result : kOk;
}

ResultCode WaveModifier::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = MeshModifier::ReadBody(reader);
  if (Failed(result)) return result;
  float values[10] = {};
  result = readFloats(reader, values, 10);
  if (Failed(result)) return result;
  SetHoleRadius(values[0]);
  SetReach(values[1]);
  SetDepth(values[2]);
  // A phase of 1.5 becomes 1; a negative one, or one that is not a number, becomes 0.
  mPhase = values[3] > 0.0f ? std::min(values[3], 1.0f) : 0.0f;
  mRayOrigin = {values[4], values[5], values[6]};
  mRayDirection = {values[7], values[8], values[9]};
  return kOk;
}

ResultCode WaveModifier::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  // Only the node is written, because SetTarget finds the geometry and transform through it again
  // on reading.
  const ResultCode result = table->WriteObjectRef(writer, target());
  return Failed(result) ? result : kOk;
}

ResultCode WaveModifier::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, kClassMeshNode, &object);
  if (Failed(result)) return result;
  if (object == nullptr || !object->IsKindOf(kClassMeshNode)) return kReadFailed;
  SetTarget(static_cast<MeshNode*>(object));
  return kOk;
}

}  // namespace kestrane
