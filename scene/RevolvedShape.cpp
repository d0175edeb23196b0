/*
 * Builds a surface by turning a profile path about an axis. The setters change the parameters
 * inside a change bracket and do nothing while the shape is frozen; BuildMeshFrom then combines
 * those parameters with the path held by a mesh node. Profile points go into the frame of
 * mAxisPose, are turned about its y axis and come back, one ring of vertices per step. Caps and
 * quads refer to those vertices by ring and point number, so the vertex layout and the index
 * arithmetic must change together. The record stores the pose and parameters after the Shape body.
 */
#include "scene/RevolvedShape.h"

#include "scene/MeshNode.h"
#include "scene/PathCurve.h"
#include "scene/PrimitiveCounts.h"
#include "scene/Transform.h"
#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrane {

namespace {

RevolvedShape& asRevolved(ObjectBase& object) { return static_cast<RevolvedShape&>(object); }

// A sweep this close to a whole turn closes on itself.
constexpr float kFullTurnTolerance = 0.01f;
// Normalising and the trip through a rotation can leave small rounding errors, so an exact
// comparison with the presets could miss.
constexpr float kPresetTolerance = 0.001f;
// The position in this table is the preset number, and entry i + 3 is the opposite of entry i.
constexpr Vector3 kPresetAxes[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};

bool isFiniteVector(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Writes go through the setters and return kOk even when the shape is frozen or the value is
// ignored. The axis and the axis preset are two views of the same rotation, so writing one can
// change what the other reads.
const PropertyDescriptor RevolvedShape::kProperties[] = {
    {kPropertyRevolvedAxis, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(asRevolved(o).axis());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asRevolved(o).setAxis(v.asVector3());
       return kOk;
     }},
    {kPropertyRevolvedSegments, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asRevolved(o).segments());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asRevolved(o).setSegments(v.asInt());
       return kOk;
     }},
    {kPropertyRevolvedSweepAngle, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asRevolved(o).sweepAngle());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asRevolved(o).setSweepAngle(v.asFloat());
       return kOk;
     }},
    {kPropertyRevolvedStartCap, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asRevolved(o).startCap());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asRevolved(o).setStartCap(v.asBool());
       return kOk;
     }},
    {kPropertyRevolvedEndCap, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asRevolved(o).endCap());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asRevolved(o).setEndCap(v.asBool());
       return kOk;
     }},
    {kPropertyRevolvedCloseSweep, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asRevolved(o).closeSweep());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asRevolved(o).setCloseSweep(v.asBool());
       return kOk;
     }},
    {kPropertyRevolvedAxisPreset, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asRevolved(o).axisPreset());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asRevolved(o).setAxisPreset(v.asInt());
       return kOk;
     }},
};

const PropertyDescriptor* RevolvedShape::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Shape::findProperty(id);
}

RevolvedShape::RevolvedShape() = default;

RevolvedShape::~RevolvedShape() = default;

bool RevolvedShape::IsKindOf(ClassCode code) const { return code == kClassRevolvedShape || Shape::IsKindOf(code); }

void RevolvedShape::CopyFrom(const ObjectBase& other) {
  Shape::CopyFrom(other);
  // A source of another kind supplies only what Shape::CopyFrom takes; the sweep parameters here
  // stay as they are.
  if (!other.IsKindOf(kClassRevolvedShape)) return;
  const auto& revolved = static_cast<const RevolvedShape&>(other);
  mAxisPose.position = revolved.mAxisPose.position;
  mAxisPose.rotation.Assign(revolved.mAxisPose.rotation);
  mSegments = revolved.mSegments;
  mSweepAngle = revolved.mSweepAngle;
  mStartCap = revolved.mStartCap;
  mEndCap = revolved.mEndCap;
  mCloseSweep = revolved.mCloseSweep;
}

bool RevolvedShape::IsPropertyWritable(PropertyId id) const {
  // The range test covers the ids from the axis to the preset. A property given an id outside that
  // range would get Shape's answer instead of following the frozen state.
  if (id >= kPropertyRevolvedAxis && id <= kPropertyRevolvedAxisPreset) return !isFrozen();
  return Shape::IsPropertyWritable(id);
}

bool RevolvedShape::SecondPropertyTest(PropertyId id) const {
  if (id == kPropertyRevolvedAxis) return true;
  if (id == kPropertyRevolvedAxisPreset) return false;
  return Shape::SecondPropertyTest(id);
}

DisplayUnitCode RevolvedShape::GetDisplayUnit(PropertyId id) const {
  // Ids other than the sweep angle get no unit, and Shape is not asked.
  return id == kPropertyRevolvedSweepAngle ? kDisplayUnitSweepAngle : kDisplayUnitNone;
}

// --- parameters -------------------------------------------------------------------------------

void RevolvedShape::setAxis(const Vector3& value) {
  if (isFrozen() || value.Equals(axis())) return;
  BeginChange(change::kParameters);
  // A zero or non-finite vector has no direction to align to, so the rotation is kept, though the
  // change bracket still runs.
  if (!value.IsZero() && isFiniteVector(value)) {
    Vector3 direction = value;
    direction.Normalize();
    // Starting from identity makes the result depend on the new direction alone, not on earlier
    // axes. The position of the pose is untouched.
    mAxisPose.rotation.setIdentity();
    mAxisPose.rotation.AlignAxis(1, direction);
  }
  EndChange();
}

int RevolvedShape::axisPreset() const {
  // The preset is worked out from the axis on each call rather than stored: an axis of (0, 0, -1)
  // gives 5, and one that matches no entry gives kOtherAxis.
  const Vector3 a = axis();
  for (int i = 0; i < 6; ++i) {
    if (a.IsNear(kPresetAxes[i], kPresetTolerance)) return i;
  }
  return kOtherAxis;
}

void RevolvedShape::setAxisPreset(int preset) {
  if (isFrozen()) return;
  BeginChange(change::kParameters);
  // The y axis serves both preset 1 and numbers that nothing below recognises.
  Vector3 target = kPresetAxes[1];
  if (preset == 0 || (preset >= 2 && preset <= 5)) {
    target = kPresetAxes[preset];
  } else if (preset == kOtherAxis) {
    // An axis that is already off the presets is kept. Otherwise the diagonal is used, which
    // setAxis normalises to about 0.577 in each component, so axisPreset then reports kOtherAxis.
    target = axisPreset() == kOtherAxis ? axis() : Vector3(1.0f, 1.0f, 1.0f);
  }
  // setAxis opens its own change bracket inside this one, so the two calls nest.
  setAxis(target);
  EndChange();
}

void RevolvedShape::setSegments(int segments) {
  // Clamped before the comparison, so a request beyond a limit the shape already sits at is no
  // change.
  segments = std::clamp(segments, kMinSegments, kMaxSegments);
  if (isFrozen() || segments == mSegments) return;
  BeginChange(change::kParameters);
  mSegments = segments;
  EndChange();
}

void RevolvedShape::setSweepAngle(float angle) {
  // std::clamp would let a NaN through, because its comparisons are all false. Infinities do
  // clamp, to a whole turn either way.
  if (std::isnan(angle)) return;
  angle = std::clamp(angle, -kTwoPi, kTwoPi);
  if (isFrozen() || FloatsEqual(angle, mSweepAngle)) return;
  BeginChange(change::kParameters);
  mSweepAngle = angle;
  EndChange();
}

void RevolvedShape::setSwitch(bool* field, bool on) {
  if (isFrozen() || *field == on) return;
  BeginChange(change::kParameters);
  *field = on;
  EndChange();
}

void RevolvedShape::setStartCap(bool on) { setSwitch(&mStartCap, on); }
void RevolvedShape::setEndCap(bool on) { setSwitch(&mEndCap, on); }
void RevolvedShape::setCloseSweep(bool on) { setSwitch(&mCloseSweep, on); }

// --- build ------------------------------------------------------------------------------------

void RevolvedShape::BuildMeshFrom(ObjectBase* profileNode, ObjectBase* /*path*/) {
  // The profile must be a mesh node whose geometry is a path. Otherwise the method returns before
  // either change bracket opens, and the present mesh stays.
  if (profileNode == nullptr || !profileNode->IsKindOf(kClassMeshNode)) return;
  auto* node = static_cast<MeshNode*>(profileNode);
  VertexGeometry* geometry = node->geometry();
  if (geometry == nullptr || !geometry->IsKindOf(kClassAnyPath)) return;
  auto* profile = static_cast<PathCurve*>(geometry);
  const Transform* transform = node->transform();

  // The profile's bracket encloses this shape's own and closes last. Code added below must not
  // return early, or one or both would stay open.
  profile->BeginChange(change::kDraw);
  std::vector<Vector3> points;
  points.reserve(profile->order().size());
  for (const std::int32_t v : profile->order()) {
    // Entries that name no vertex are dropped, so n below may be smaller than the length of the
    // order.
    if (v < 0 || v >= profile->vertexCount()) continue;
    Vector3 p;
    profile->GetVertexPosition(v, &p);
    // The node's transform is applied here, so placing the profile node differently changes the
    // resulting surface.
    if (transform != nullptr) transform->MapPoint(p, &p);
    points.push_back(p);
  }
  const bool closedProfile = profile->IsClosed();

  BeginChange(change::kRegenerate);
  // Cleared before the points are counted, so a profile without usable points leaves an empty
  // mesh.
  ClearMesh();
  const int n = static_cast<int>(points.size());
  if (n > 0) {
    // Step 1: rings and columns.
    const int segments = std::clamp(mSegments, kMinSegments, kMaxSegments);
    const bool full = std::fabs(mSweepAngle) >= kTwoPi - kFullTurnTolerance;
    // A whole turn needs no last ring, since it would fall on the first. With 8 segments a full
    // sweep has 8 rings and 8 columns, a partial one 9 rings and 8 columns, and a partial one
    // closed back 9 and 9.
    const int rings = full ? segments : segments + 1;
    const int columns = segments + (mCloseSweep && !full ? 1 : 0);
    // Step 2: caps only on an open profile swept all round or closed back.
    const bool caps = !closedProfile && (full || mCloseSweep) && columns > 2;
    // A cap is a polygon with one corner per column, so 8 columns take 6 triangles.
    const int capTriangles = caps ? (mStartCap ? columns - 2 : 0) + (mEndCap ? columns - 2 : 0) : 0;
    // Each column has one quad per profile edge, and a closed profile has one edge more: 5 points
    // and 8 columns give 32 quads open, 40 closed.
    const int quads = (n - 1) * columns + (closedProfile ? columns : 0);
    // If any of these steps fails, the filling is skipped but control still reaches both EndChange
    // calls.
    if (InsertVertices(n * rings, 0) == kOk && AddTriangleSlots(capTriangles) == kOk && AddQuadSlots(quads) == kOk) {
      // Step 3: each ring turned about the pose's y axis.
      const float step = primitiveStep(mSweepAngle, segments);
      for (int i = 0; i < rings; ++i) {
        // Multiplying by the index, rather than adding up steps, keeps rounding from building up
        // around the sweep.
        const float a = static_cast<float>(i) * step;
        const float c = std::cos(a);
        const float s = std::sin(a);
        for (int j = 0; j < n; ++j) {
          Vector3 q = points[static_cast<std::size_t>(j)];
          mAxisPose.InverseTransformPointInPlace(&q);
          // The height along the axis is unchanged. A quarter turn takes (1, y, 0) to (0, y, 1).
          const Vector3 turned(q.x * c - q.z * s, q.y, q.x * s + q.z * c);
          Vector3 out;
          mAxisPose.TransformPoint(turned, &out);
          // Point j of ring i is vertex i * n + j: with 5 points, point 3 of ring 2 is vertex 13.
          SetVertexPosition(i * n + j, out);
        }
      }
      // Step 4: caps.
      const bool flipped = isFlipped();
      int slot = 0;
      std::vector<int> ring(static_cast<std::size_t>(columns));
      if (caps && mStartCap) {
        // The start cap spans the circle traced by the first profile point; the end cap uses the
        // last, hence the n - 1 below.
        for (int k = 0; k < columns; ++k) ring[static_cast<std::size_t>(k)] = (k % rings) * n;
        // The two caps pass opposite flip values because their corners run the same way round
        // while they face opposite ways.
        TriangulateStrip(slot, ring.data(), columns, !flipped, nullptr);
        // The end cap's triangles follow the start cap's, or begin at 0 when there is none, which
        // matches the count in capTriangles.
        slot += columns - 2;
      }
      if (caps && mEndCap) {
        for (int k = 0; k < columns; ++k) ring[static_cast<std::size_t>(k)] = (k % rings) * n + n - 1;
        TriangulateStrip(slot, ring.data(), columns, flipped, nullptr);
      }
      // Step 5: quads along each profile edge, then the closing edge.
      int q = 0;
      for (int j = 0; j + 1 < n; ++j) {
        for (int k = 0; k < columns; ++k) {
          const int a = k * n + j;
          // The remainder joins the last column to ring 0. In an open sweep k + 1 stays below
          // rings and nothing wraps.
          const int b = ((k + 1) % rings) * n + j;
          SetQuad(q++, a + 1, a, b, b + 1, flipped);
        }
      }
      if (closedProfile) {
        for (int k = 0; k < columns; ++k) {
          const int a = k * n;
          const int b = ((k + 1) % rings) * n;
          // The same corner order as above, for the edge from the last point back to the first, so
          // the winding agrees.
          SetQuad(q++, a, a + n - 1, b + n - 1, b, flipped);
        }
      }
    }
  }
  // Step 6.
  EndChange();
  profile->EndChange();
}

// --- record -----------------------------------------------------------------------------------

ResultCode RevolvedShape::WriteBody(BinaryStreamWriter& writer) {
  // The first failure stops the later writes and is returned. The order must match ReadBody; the
  // preset is left out because it follows from the rotation.
  ResultCode result = Shape::WriteBody(writer);
  if (!Failed(result)) result = mAxisPose.Write(writer);
  if (!Failed(result)) result = writer.WriteInt32(mSegments);
  if (!Failed(result)) result = writeFloat(writer, mSweepAngle);
  if (!Failed(result)) result = writer.WriteBool(mStartCap);
  if (!Failed(result)) result = writer.WriteBool(mEndCap);
  if (!Failed(result)) result = writer.WriteBool(mCloseSweep);
  return result;
}

ResultCode RevolvedShape::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Shape::ReadBody(reader);
  // Values are read into locals, so a short or rejected record leaves the revolve parameters as
  // they were, although the Shape part has already been read.
  Pose pose;
  std::int32_t segments = 0;
  float sweep = 0.0f;
  bool startCap = false;
  bool endCap = false;
  bool closeSweep = false;
  if (!Failed(result)) result = pose.Read(reader);
  if (!Failed(result)) result = reader.ReadInt32(&segments);
  if (!Failed(result)) result = readFloat(reader, &sweep);
  if (!Failed(result)) result = reader.ReadBool(&startCap);
  if (!Failed(result)) result = reader.ReadBool(&endCap);
  if (!Failed(result)) result = reader.ReadBool(&closeSweep);
  if (Failed(result)) return result;
  // Both stored forms of the rotation count: the writer may give back either.
  const Quaternion& q = pose.rotation.quaternion();
  const bool finiteRotation = isFiniteVector(pose.rotation.eulerAngles()) && std::isfinite(q.w) &&
                              std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                              isFiniteVector(pose.rotation.GetYAxis());
  // Unlike setSweepAngle, which clamps an infinite angle, reading rejects the record.
  if (!std::isfinite(sweep) || !isFiniteVector(pose.position) || !finiteRotation) {
    reader.markFailed();
    return kReadFailed;
  }
  mAxisPose.position = pose.position;
  mAxisPose.rotation.Assign(pose.rotation);
  // Finite values out of range are brought to the nearest limit instead of failing the read.
  mSegments = std::clamp(segments, kMinSegments, kMaxSegments);
  mSweepAngle = std::clamp(sweep, -kTwoPi, kTwoPi);
  mStartCap = startCap;
  mEndCap = endCap;
  mCloseSweep = closeSweep;
  return kOk;
}

}  // namespace kestrane
