/*
 * Turns the box feature that a snap entry's nature selects into points, lines or a face.
 * BuildAnchorPoints works in two passes: the first switch takes the needed corners from the box
 * and maps them with the owner's Transform, and the second combines them by nature and stores the
 * result in the entry through setPoints, addLine or the face's Set. Without a box or a Transform
 * the entry's geometry is freed instead.
 */
#include "behaviours/AnchorGeometry.h"

#include "behaviours/AnchorPointSet.h"
#include "core/BoundingBox.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"

namespace kestrane {

namespace {

Vector3 mid(const Vector3& a, const Vector3& b) { return a.plus(b).times(0.5f); }

void mapAll(const Transform& t, Vector3* points, int n) {
  for (int i = 0; i < n; ++i) t.TransformPoint(&points[i]);
}

void setPoints(SnapEntry& entry, int count, const Vector3* values) {
  if (entry.points.size() != static_cast<std::size_t>(count)) entry.points.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) entry.points[static_cast<std::size_t>(i)] = values[i];
  entry.pointCount = count;
}

void addLine(SnapEntry& entry, const Vector3& a, const Vector3& b) {
  if (!(a.minus(b).LengthSquared() > 0.0f)) return;  // degenerate: the next line takes the slot
  entry.lines[static_cast<std::size_t>(entry.lineCount)].Set(a, b);
  ++entry.lineCount;
}

}  // namespace

void BuildAnchorPoints(SnapEntry& entry, const BoundingBox* box) {
  SpatialNode* owner = entry.owner();
  const Transform* t = owner != nullptr ? owner->transform() : nullptr;
  if (box == nullptr || t == nullptr) {
    entry.FreeGeometry();
    return;
  }
  Vector3 c[8];
  Vector3 f[4];
  Vector3 q[4];
  Vector3 e[2];
  Vector3 out[4];
  switch (entry.nature()) {
    case 1:
      box->GetCorners(c);
      mapAll(*t, c, 8);
      setPoints(entry, 8, c);
      return;
    case 2:
    case 3:
    case 6:
    case 8:
    case 12:
      box->GetFace(entry.parameter1(), f);
      mapAll(*t, f, 4);
      break;
    case 4:
    case 9:
    case 11:
      box->GetFaceQuadOrdered(entry.parameter1(), entry.parameter2(), q);
      mapAll(*t, q, 4);
      break;
    case 5:
    case 10:
      box->GetSharedEdge(entry.parameter1(), entry.parameter2(), e);
      mapAll(*t, e, 2);
      break;
    default: break;
  }
  // Four slots cover the largest case, nature 8 with four edges, so addLine stays inside the
  // array; lineCount then says how many slots hold a line.
  if (entry.nature() >= 8 && entry.nature() <= 11 && entry.lines.size() != 4) entry.lines.resize(4);
  if (entry.nature() >= 8 && entry.nature() <= 11) entry.lineCount = 0;
  switch (entry.nature()) {
    case 2: setPoints(entry, 4, f); break;
    case 3:
      // The modulo closes the loop: i = 3 pairs f[3] with f[0].
      for (int i = 0; i < 4; ++i) out[i] = mid(f[i], f[(i + 1) % 4]);
      setPoints(entry, 4, out);
      break;
    case 4:
      out[0] = mid(q[0], q[1]);
      out[1] = mid(q[2], q[3]);
      setPoints(entry, 2, out);
      break;
    case 5:
      out[0] = mid(e[0], e[1]);
      setPoints(entry, 1, out);
      break;
    case 6:
      out[0] = f[0].plus(f[1]).plus(f[2]).plus(f[3]).times(0.25f);
      setPoints(entry, 1, out);
      break;
    case 7:
      // A custom point is kept in the owner's local space and mapped here, not in the first
      // switch.
      out[0] = entry.pose() != nullptr ? entry.pose()->position : Vector3{};
      t->TransformPoint(&out[0]);
      setPoints(entry, 1, out);
      break;
    case 8:
      for (int i = 0; i < 4; ++i) addLine(entry, f[i], f[(i + 1) % 4]);
      break;
    case 9:
      addLine(entry, q[0], q[1]);
      addLine(entry, q[2], q[3]);
      break;
    case 10: addLine(entry, e[0], e[1]); break;
    // This needs q[0]-q[1] and q[2]-q[3] to run the same way; in round-the-face order both
    // midpoints would be the face's centre and addLine would drop the line.
    case 11: addLine(entry, mid(q[0], q[2]), mid(q[1], q[3])); break;
    case 12: entry.faceValid = entry.snapFace.Set(f); break;
    default: break;
  }
}

}  // namespace kestrane
