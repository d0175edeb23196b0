/*
 * Sweeps the points of a profile path into rings of vertices, joins neighbouring rings with quads
 * and closes the ends with caps where the shape allows. BuildMeshFrom is the entry: it clears the
 * mesh, notes whether the profile is closed and hands over to BuildSweep, which flattens the
 * profile, finds a position and frame for each ring and fills the mesh. The rings follow either a
 * straight line of mLength or the curve of a second node. Setters, property table and record only
 * store parameters, since the geometry also depends on nodes this object does not keep.
 */
#include "scene/ExtrudedShape.h"

#include "scene/MeshNode.h"
#include "scene/PathCurve.h"
#include "scene/Transform.h"
#include "core/BinaryStream.h"
#include "core/GeometryQueries.h"
#include "core/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrane {

namespace {

ExtrudedShape& asExtruded(ObjectBase& object) { return static_cast<ExtrudedShape&>(object); }

// The change word BuildSweep passes to BeginChange for this object, nested inside the regenerate
// change of BuildMeshFrom.
constexpr std::uint32_t kSweepWord = 0x8101;

// A frame as its three axes.
struct Frame {
  Vector3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  // Takes v from the frame's own coordinates to the outer ones, as the sum of the axes weighted by
  // its components.
  [[nodiscard]] Vector3 apply(const Vector3& v) const {
    return axis[0].times(v.x).plus(axis[1].times(v.y)).plus(axis[2].times(v.z));
  }
  // Turns the axes themselves, so r acts after the rotation the frame already holds.
  void turn(const Rotation& r) {
    for (Vector3& a : axis) r.TransformVectorInPlace(&a);
  }
};

Frame frameOf(const Rotation& r) {
  Frame f;
  for (int i = 0; i < 3; ++i) f.axis[i] = r.GetAxis(i);
  return f;
}

// The mesh node's path geometry, or null.
PathCurve* pathOf(ObjectBase* node, const Transform** outTransform) {
  // Answers null unless the node is a mesh node whose geometry is a path. The transform is written
  // only on success and may itself be null, so callers start theirs at null and test it before
  // use.
  if (node == nullptr || !node->IsKindOf(kClassMeshNode)) return nullptr;
  auto* mesh = static_cast<MeshNode*>(node);
  VertexGeometry* geometry = mesh->geometry();
  if (geometry == nullptr || !geometry->IsKindOf(kClassAnyPath)) return nullptr;
  *outTransform = mesh->transform();
  return static_cast<PathCurve*>(geometry);
}

bool finite2(const Vector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

// The write entries answer kOk even when the setter ignores the value because the shape is frozen
// or nothing changes.
const PropertyDescriptor ExtrudedShape::kProperties[] = {
    {kPropertyExtrudedTwist, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector2(asExtruded(o).twists());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asExtruded(o).setTwists(v.asVector2());
       return kOk;
     }},
    {kPropertyExtrudedScale, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector2(asExtruded(o).scales());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asExtruded(o).setScales(v.asVector2());
       return kOk;
     }},
    {kPropertyExtrudedSegments, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asExtruded(o).segments());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asExtruded(o).setSegments(v.asInt());
       return kOk;
     }},
    {kPropertyExtrudedLength, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asExtruded(o).length());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asExtruded(o).setLength(v.asFloat());
       return kOk;
     }},
    {kPropertyExtrudedStartCap, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asExtruded(o).startCap());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asExtruded(o).setStartCap(v.asBool());
       return kOk;
     }},
    {kPropertyExtrudedEndCap, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asExtruded(o).endCap());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asExtruded(o).setEndCap(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* ExtrudedShape::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Shape::findProperty(id);
}

ExtrudedShape::ExtrudedShape() = default;

ExtrudedShape::~ExtrudedShape() = default;

bool ExtrudedShape::IsKindOf(ClassCode code) const { return code == kClassExtrudedShape || Shape::IsKindOf(code); }

// Also copies mProfileClosed, which the record does not hold: it describes the profile last built
// from, not a parameter the user sets.
void ExtrudedShape::CopyFrom(const ObjectBase& other) {
  Shape::CopyFrom(other);
  if (!other.IsKindOf(kClassExtrudedShape)) return;
  const auto& e = static_cast<const ExtrudedShape&>(other);
  mSegments = e.mSegments;
  mLength = e.mLength;
  mScales = e.mScales;
  mTwists = e.mTwists;
  mStartCap = e.mStartCap;
  mEndCap = e.mEndCap;
  mFollowPath = e.mFollowPath;
  mProfileClosed = e.mProfileClosed;
}

bool ExtrudedShape::UsesSingleQuadNormal() const {
  // With a straight sweep and equal twists, ring edges stay parallel even when the scale changes,
  // so each quad is flat and one normal serves it. A path or a changing twist can bend the quads.
  return Shape::UsesSingleQuadNormal() && !mFollowPath && mTwists.x == mTwists.y;
}

bool ExtrudedShape::IsPropertyWritable(PropertyId id) const {
  // A range test, so the ids from twist to end cap must stay consecutive.
  if (id >= kPropertyExtrudedTwist && id <= kPropertyExtrudedEndCap) return !isFrozen();
  return Shape::IsPropertyWritable(id);
}

DisplayUnitCode ExtrudedShape::GetDisplayUnit(PropertyId id) const {
  // Concerns display only; the build passes the stored twist directly to cos and sin, so it is
  // held in radians.
  return id == kPropertyExtrudedTwist ? kDisplayUnitSweepAngle : kDisplayUnitNone;
}

// --- parameters -------------------------------------------------------------------------------

void ExtrudedShape::setSegments(int segments) {
  // Clamped before the comparison, so asking for 500 twice stores 100 once and makes one change.
  segments = std::clamp(segments, kMinSegments, kMaxSegments);
  if (isFrozen() || segments == mSegments) return;
  BeginChange(change::kParameters);
  mSegments = segments;
  EndChange();
}

void ExtrudedShape::setLength(float length) {
  if (isFrozen() || FloatsEqual(length, mLength)) return;
  BeginChange(change::kParameters);
  mLength = length;
  EndChange();
}

void ExtrudedShape::setScales(const Vector2& scales) {
  if (isFrozen() || scales.Equals(mScales)) return;
  BeginChange(change::kParameters);
  mScales = scales;
  EndChange();
}

void ExtrudedShape::setTwists(const Vector2& twists) {
  if (isFrozen() || twists.Equals(mTwists)) return;
  BeginChange(change::kParameters);
  mTwists = twists;
  EndChange();
}

// Shared by both cap setters; field must point to a member of this object, since the change is
// announced on it.
void ExtrudedShape::setSwitch(bool* field, bool on) {
  if (isFrozen() || *field == on) return;
  BeginChange(change::kParameters);
  *field = on;
  EndChange();
}

void ExtrudedShape::setStartCap(bool on) { setSwitch(&mStartCap, on); }
void ExtrudedShape::setEndCap(bool on) { setSwitch(&mEndCap, on); }

// --- build ------------------------------------------------------------------------------------

void ExtrudedShape::BuildMeshFrom(ObjectBase* profileNode, ObjectBase* pathNode) {
  const Transform* unused = nullptr;
  PathCurve* profile = pathOf(profileNode, &unused);
  // Leaves before ClearMesh, so a node without a path keeps the mesh built earlier.
  if (profile == nullptr) return;
  BeginChange(change::kRegenerate);
  ClearMesh();
  // Must be set before BuildSweep, which takes the number of profile edges and the permission for
  // caps from it.
  mProfileClosed = profile->IsClosed();
  BuildSweep(profileNode, pathNode);
  EndChange();
}

// Expects a cleared mesh and a current mProfileClosed. The steps run inside do ... while (false),
// so that each break still reaches the EndChange calls at the bottom.
void ExtrudedShape::BuildSweep(ObjectBase* profileNode, ObjectBase* pathNode) {
  const Transform* profileTransform = nullptr;
  PathCurve* profile = pathOf(profileNode, &profileTransform);
  if (profile == nullptr) return;
  // Step 1: the profile points in the order list.
  profile->BeginChange(change::kDraw);
  std::vector<Vector3> points;
  points.reserve(profile->order().size());
  for (const std::int32_t v : profile->order()) {
    // Order entries that name no vertex are skipped; a vertex listed twice gives two points.
    if (v < 0 || v >= profile->vertexCount()) continue;
    Vector3 p;
    profile->GetVertexPosition(v, &p);
    points.push_back(p);
  }
  const int n = static_cast<int>(points.size());
  const Transform* pathTransform = nullptr;
  // When mFollowPath is set but the node has no path, this stays null and the straight line is
  // built instead.
  PathCurve* path = mFollowPath ? pathOf(pathNode, &pathTransform) : nullptr;
  if (path != nullptr) path->BeginChange(change::kPositions);
  BeginChange(kSweepWord);
  do {
    if (n == 0) break;
    // Step 2: the profile flat and centred in its own plane.
    Vector3 normal;
    PolygonNormal(n, points.data(), &normal);
    // Points the normal towards positive z, so a profile drawn clockwise or counterclockwise in
    // the xy plane is pushed the same way.
    if (normal.z < 0.0f) normal = normal.negated();
    Vector3 centre;
    Centroid(n, points.data(), &centre);
    Rotation toPlane;
    toPlane.SetBetweenVectors(normal, {0.0f, 0.0f, 1.0f});
    const Vector3 scale = profileTransform != nullptr ? profileTransform->GetScale() : Vector3(1, 1, 1);
    // Scaling comes before the turn because the scale belongs to the profile's own axes.
    // Afterwards a flat profile lies around the origin with z near 0.
    for (Vector3& p : points) {
      Vector3 d = p.minus(centre);
      d.MultiplyComponents(scale);
      toPlane.TransformVector(d, &p);
    }
    // Step 3: the path or the straight line.
    int rings = 0;
    std::vector<std::int32_t> pathOrder;
    Vector3 start = centre;
    Frame base;
    Vector3 startNormal = normal;
    Vector3 endNormal = normal;
    if (path != nullptr) {
      for (const std::int32_t v : path->order()) {
        if (v >= 0 && v < path->vertexCount()) pathOrder.push_back(v);
      }
      // One point gives no span to sweep. From here on rings is at least 1 in both branches, which
      // the divisions by S need.
      if (pathOrder.size() < 2) break;
      rings = static_cast<int>(pathOrder.size()) - 1;
    } else {
      rings = std::clamp(mSegments, kMinSegments, kMaxSegments);
      if (profileTransform != nullptr) profileTransform->MapPoint(centre, &start);
      Vector3 xAxis;
      // Turns the x axis back through toPlane, so that base undoes the flattening: with scale 1
      // and twist 0 the first ring falls on the profile itself.
      toPlane.InverseTransformVector({1.0f, 0.0f, 0.0f}, &xAxis);
      base.axis[0] = xAxis;
      base.axis[1] = normal.cross(xAxis);
      base.axis[2] = normal;
      if (profileTransform != nullptr) {
        // The points already carry the scale, so the axes take only the transform's rotation.
        base.turn(profileTransform->rotation());
        profileTransform->MapDirection(normal, &startNormal);
        endNormal = startNormal;
      }
    }
    const int S = rings;
    // Step 4: limits.
    const bool closedPath = path != nullptr && path->IsClosed();
    // Caps need an area to fill and open ends: a closed path joins its last ring to the first and
    // has no ends.
    const bool capsAllowed = mProfileClosed && !closedPath && n >= 3;
    const bool startCap = capsAllowed && mStartCap;
    const bool endCap = capsAllowed && mEndCap;
    const int edges = mProfileClosed ? n : n - 1;
    // A closed square profile with S = 3 has 4 edges and 16 vertices: 12 quads on an open path, 16
    // on a closed one. Each cap of 4 points takes 2 triangles.
    const int quadCount = edges * S + (closedPath ? edges : 0);
    const int triangles = (startCap ? n - 2 : 0) + (endCap ? n - 2 : 0);
    if (InsertVertices(n * (S + 1), 0) != kOk || AddTriangleSlots(triangles) != kOk ||
        AddQuadSlots(std::max(quadCount, 0)) != kOk) {
      break;
    }
    // Step 5: the rings.
    auto vertexOf = [S](int j, int w) { return j * (S + 1) + w; };
    // Carries the path frame from ring to ring, in the path's own space, so the rings must be
    // visited in order.
    Frame local;
    for (int w = 0; w <= S; ++w) {
      // Runs from 0 at the first ring to 1 at the last: with S = 4 and scales (1, 3), ring 1 has f
      // = 0.25 and s = 1.5.
      const float f = static_cast<float>(w) / static_cast<float>(S);
      const float s = mScales.x + f * (mScales.y - mScales.x);
      const float a = mTwists.x + f * (mTwists.y - mTwists.x);
      Vector3 position = start;
      Frame frame = base;
      float offset = static_cast<float>(w) * mLength / static_cast<float>(S);
      if (path != nullptr) {
        // On a path the position already places the ring, so nothing is added along the tangent.
        offset = 0.0f;
        Vector3 control;
        path->GetVertexPosition(pathOrder[static_cast<std::size_t>(w)], &control);
        float t = 0.0f;
        path->GetNearestParameter(control, &t);
        if (w == 0) {
          // The path's frame has the tangent as its x axis; the ring's z
          // axis must be the tangent, as every later ring's turn assumes,
          // so the axes (tangent, normal, binormal) become (z, x, y).
          Rotation r;
          path->EvaluateFrame(t, &position, &r);
          const Frame pathFrame = frameOf(r);
          local.axis[0] = pathFrame.axis[1];
          local.axis[1] = pathFrame.axis[2];
          local.axis[2] = pathFrame.axis[0];
        } else {
          Vector3 tangent;
          path->GetPointAndTangentAt(t, 2, &position, &tangent);
          Rotation turn;
          // Turns the previous frame by the rotation from the old tangent to the new one, instead
          // of evaluating a fresh frame whose normal need not continue the last.
          turn.SetBetweenVectors(local.axis[2], tangent);
          local.turn(turn);
        }
        // The path's transform is applied to a copy; turning local itself would add that rotation
        // again at each ring.
        frame = local;
        if (pathTransform != nullptr) {
          pathTransform->MapPoint(position, &position);
          frame.turn(pathTransform->rotation());
        }
        Vector3 z = local.axis[2];
        if (pathTransform != nullptr) pathTransform->MapDirection(local.axis[2], &z);
        if (w == 0) startNormal = z;
        if (w == S) endNormal = z;
      }
      const float c = std::cos(a);
      const float sn = std::sin(a);
      for (int j = 0; j < n; ++j) {
        const Vector3& p = points[static_cast<std::size_t>(j)];
        // Twist turns about the ring's z axis and scale follows, while offset stays unscaled so
        // the length holds. With a quarter turn and s = 2, the point (1, 0, 0) becomes (0, 2,
        // offset).
        const Vector3 twisted(s * (c * p.x - sn * p.y), s * (sn * p.x + c * p.y), s * p.z + offset);
        SetVertexPosition(vertexOf(j, w), position.plus(frame.apply(twisted)));
      }
    }
    // Step 6: caps.
    const bool flipped = isFlipped();
    std::vector<int> ring(static_cast<std::size_t>(n));
    int slot = 0;
    if (startCap) {
      for (int j = 0; j < n; ++j) ring[static_cast<std::size_t>(j)] = vertexOf(j, 0);
      // The start normal points into the sweep, so this cap takes the opposite flip to the end cap
      // and faces outwards.
      AddPolygon(slot, ring.data(), n, startNormal, !flipped, nullptr);
      slot += n - 2;
    }
    if (endCap) {
      for (int j = 0; j < n; ++j) ring[static_cast<std::size_t>(j)] = vertexOf(j, S);
      AddPolygon(slot, ring.data(), n, endNormal, flipped, nullptr);
    }
    // Step 7: quads.
    int q = 0;
    for (int w = 0; w < S; ++w) {
      for (int j = 0; j < edges; ++j) {
        // Only a closed profile reaches the wrap from the last point to the first; an open one has
        // n - 1 edges.
        const int k = (j + 1) % n;
        SetQuad(q++, vertexOf(j, w + 1), vertexOf(j, w), vertexOf(k, w), vertexOf(k, w + 1), flipped);
      }
    }
    // Joins ring S back to ring 0 with the same corner order as above, ring 0 standing in for w +
    // 1.
    if (closedPath) {
      for (int j = 0; j < edges; ++j) {
        const int k = (j + 1) % n;
        SetQuad(q++, vertexOf(j, 0), vertexOf(j, S), vertexOf(k, S), vertexOf(k, 0), flipped);
      }
    }
  } while (false);
  // Step 8.
  EndChange();
  if (path != nullptr) path->EndChange();
  profile->EndChange();
}

// --- record -----------------------------------------------------------------------------------

ResultCode ExtrudedShape::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Shape::WriteBody(writer);
  if (!Failed(result)) result = writer.WriteInt32(mSegments);
  if (!Failed(result)) result = writeFloat(writer, mLength);
  const float values[4] = {mScales.x, mScales.y, mTwists.x, mTwists.y};
  if (!Failed(result)) result = writeFloats(writer, values, 4);
  if (!Failed(result)) result = writer.WriteBool(mStartCap);
  if (!Failed(result)) result = writer.WriteBool(mEndCap);
  if (!Failed(result)) result = writer.WriteBool(mFollowPath);
  return result;
}

// Reads into locals in WriteBody's order, so a failed read or a non-finite value leaves this
// object's own parameters untouched. The closed state is not in the record; BuildMeshFrom sets it.
ResultCode ExtrudedShape::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Shape::ReadBody(reader);
  std::int32_t segments = 0;
  float length = 0.0f;
  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool startCap = false;
  bool endCap = false;
  bool followPath = false;
  if (!Failed(result)) result = reader.ReadInt32(&segments);
  if (!Failed(result)) result = readFloat(reader, &length);
  if (!Failed(result)) result = readFloats(reader, values, 4);
  if (!Failed(result)) result = reader.ReadBool(&startCap);
  if (!Failed(result)) result = reader.ReadBool(&endCap);
  if (!Failed(result)) result = reader.ReadBool(&followPath);
  if (Failed(result)) return result;
  const Vector2 scales(values[0], values[1]);
  const Vector2 twists(values[2], values[3]);
  if (!std::isfinite(length) || !finite2(scales) || !finite2(twists)) {
    reader.markFailed();
    return kReadFailed;
  }
  // A count out of range is corrected, not refused: 0 becomes 1 and 250 becomes 100.
  mSegments = std::clamp(segments, kMinSegments, kMaxSegments);
  mLength = length;
  mScales = scales;
  mTwists = twists;
  mStartCap = startCap;
  mEndCap = endCap;
  mFollowPath = followPath;
  return kOk;
}

}  // namespace kestrane
