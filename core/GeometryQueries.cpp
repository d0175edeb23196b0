/*
 * Answers 2D and 3D questions about points, triangles, polygons, segments and rays. Polygons are
 * plain point arrays whose last point joins the first by taking the next index modulo count. The
 * larger queries are built from the smaller ones: the ear test uses the orientation and triangle
 * tests, polygon crossing runs each edge of one outline through the segment query, and the two
 * edge ray casts share one selection loop. No state is kept between calls; results go through the
 * return value and out pointers, some of which stay unwritten when nothing is found.
 */
#include "core/GeometryQueries.h"

#include "core/CurveFunctions.h"
#include "core/MathConstants.h"
#include "core/Plane.h"
#include "core/Rotation.h"
#include "core/SegmentPrimitive.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// Tolerances of the polygon code.
constexpr float kDegenerateTolerance = 1e-4f;
// Compared with squared cross products over squared lengths, so it bounds the squared sine of an
// angle: 3e-10 treats directions within about 1.7e-5 radians as parallel.
constexpr float kParallelTolerance = 3e-10f;
// Decides when two ray parameters count as the same crossing, as happens where two edges share a
// vertex.
constexpr float kParameterTolerance = 0.001f;

Vector2 flat(const Vector3& p) { return {p.x, p.y}; }

Vector2 difference2(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }

// Solves p = a + u(b - a) + v(c - a) and accepts u >= 0, 0 <= v <= 1 and u + v <= 1. Dividing by
// the signed denominator makes the answer independent of the winding. The template serves Vector2
// and Vector3 alike because only x and y are read.
template <typename Point>
bool isPointInTriangle2D(const Point& p, const Point& a, const Point& b, const Point& c) {
  const float e1x = b.x - a.x;
  const float e1y = b.y - a.y;
  const float e2x = c.x - a.x;
  const float e2y = c.y - a.y;
  const float wx = p.x - a.x;
  const float wy = p.y - a.y;
  float u = 0.0f;
  float v = 0.0f;
  if (e1x != 0.0f) {
    if (e2x == 0.0f && e2y == 0.0f) {
      return false;
    }
    const float denominator = e1x * e2y - e2x * e1y;
    if (denominator == 0.0f) {
      return false;
    }
    v = (e1x * wy - wx * e1y) / denominator;
    // Written as a negated range so that a NaN is refused too.
    if (!(v >= 0.0f && v <= 1.0f)) {
      return false;
    }
    u = (wx - v * e2x) / e1x;
  } else {
    // With e1x zero the x equation holds only v, so v comes from it directly and u from the y
    // equation. This avoids dividing by e1x.
    if (e2x == 0.0f) {
      return false;
    }
    v = wx / e2x;
    if (!(v >= 0.0f && v <= 1.0f) || e1y == 0.0f) {
      return false;
    }
    u = (wy - v * e2y) / e1y;
  }
  return u >= 0.0f && u + v <= 1.0f;
}

// The sign is opposite to the usual cross product: a=(0,0), b=(1,0), c=(0,1) turns
// counter-clockwise and gives r = -1. IsEarVertex and IsTurnOrCollinear2D depend on this sign.
template <typename Point>
int orientation2D(const Point& a, const Point& b, const Point& c) {
  const float r = (a.y - c.y) * (b.x - a.x) - (b.y - a.y) * (a.x - c.x);
  if (r > 0.0f) {
    return 1;
  }
  return r < 0.0f ? -1 : 0;
}

// Shoelace sum x_i y_(i+1) - y_i x_(i+1), positive and negative terms apart.
float shoelaceSum(const Vector3* points, int count) {
  float positive = 0.0f;
  float negative = 0.0f;
  for (int i = 0; i < count; ++i) {
    const Vector3& p = points[i];
    const Vector3& q = points[(i + 1) % count];
    positive += p.x * q.y;
    negative += p.y * q.x;
  }
  return positive - negative;
}

// One edge's crossing with the ray's line. t is the ray parameter and s the edge parameter; inside
// tells whether s lies in 0..1, and distance is the squared distance from the ray's origin to the
// edge, used to settle ties.
struct EdgeCandidate {
  float t = 0.0f;
  float s = 0.0f;
  bool inside = false;
  float distance = 0.0f;
  int edge = -1;
};

// The shared walk of the two edge ray casts; nearest selects the rules of
// FindNearestEdgeCrossing.
float findEdgeCrossing(const Vector3& origin, const Vector3& direction, const Vector3* points, int count,
                       bool nearest, int* outEdge, float* outS) {
  *outEdge = -1;
  if (points == nullptr || count < 2) {
    return 0.0f;
  }
  bool found = false;
  EdgeCandidate best;
  for (int i = 0; i < count; ++i) {
    const Vector3& a = points[i];
    const Vector3& b = points[(i + 1) % count];
    EdgeCandidate candidate;
    if (IntersectRayWithSegment2D(origin, direction, a, b, &candidate.t, &candidate.s) == 0) {
      continue;
    }
    // The ray query accepts crossings beyond the edge's ends, so these are only marked here, not
    // dropped. When no better candidate exists one of them is returned, and the caller then sees
    // an s outside 0..1.
    candidate.inside = candidate.s >= 0.0f && candidate.s <= 1.0f;
    candidate.distance = DistanceSquaredToSegment(origin, a, b);
    candidate.edge = i;
    if (!found) {
      best = candidate;
      found = true;
      continue;
    }
    bool wins = false;
    // In forward mode this comparison applies only when both crossings lie ahead. In it a crossing
    // within its edge beats one beyond its edge's ends, and only then does the smaller parameter
    // decide.
    if (nearest || (best.t >= 0.0f && candidate.t >= 0.0f)) {
      if (RelativeCompare(candidate.t, best.t, kParameterTolerance) != 0) {
        if (candidate.inside != best.inside) {
          wins = candidate.inside;
        } else {
          wins = nearest ? std::fabs(candidate.t) < std::fabs(best.t) : candidate.t < best.t;
        }
      } else {
        // Nearly equal parameters usually mean the ray meets a shared vertex, where rounding can
        // put s just outside one edge. The edge closer to the origin wins, and both take the
        // inside mark if either has it, so the winner doesn't lose it.
        const bool anyInside = candidate.inside || best.inside;
        wins = candidate.distance < best.distance;
        candidate.inside = anyInside;
        best.inside = anyInside;
      }
    }
    // In forward mode a best crossing behind the origin gives way to any with a larger t, so a
    // forward one replaces it even if it lies beyond its edge's ends. If all are behind, the one
    // closest to zero remains.
    if (!wins && !nearest && best.t < 0.0f && best.t < candidate.t) {
      wins = true;
    }
    if (wins) {
      best = candidate;
    }
  }
  if (!found) {
    return 0.0f;
  }
  *outEdge = best.edge;
  *outS = best.s;
  return best.t;
}

}  // namespace

// ---- Polygons and triangles ------------------------------------------------

int ClassifyPointInPolygon2D(const Vector3& point, const Vector3* points, int count) {
  if (points == nullptr || count <= 0) {
    return 3;
  }
  bool inside = false;
  for (int k = 0; k < count; ++k) {
    const Vector3& p = points[k];
    const Vector3& q = points[(k + 1) % count];
    if (point.x == p.x && point.y == p.y) {
      return 2;
    }
    // The half-open comparison puts a vertex at the point's height on one fixed side, so a chain
    // passing through that vertex is counted once and a peak there zero or two times. It also
    // ensures p.y and q.y differ before the division below.
    if ((p.y >= point.y) != (q.y >= point.y)) {
      if ((point.x <= p.x) != (point.x <= q.x)) {
        // The edge's x at the point's height. For p=(0,0), q=(4,2) and point (1,1) it is 4 -
        // (-4)(1)/(-2) = 2; since 1 < 2 the edge lies to the right and flips inside.
        const float xc = q.x - (p.x - q.x) * (q.y - point.y) / (p.y - q.y);
        if (point.x == xc) {
          return 2;
        }
        if (point.x < xc) {
          inside = !inside;
        }
      } else if (point.x == p.x && p.x == q.x) {
        return 2;
      } else if (point.x <= p.x) {
        inside = !inside;
      }
    }
  }
  return inside ? 0 : 1;
}

bool IsPointInTriangle2D(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
  return isPointInTriangle2D(p, a, b, c);
}

bool IsPointInTriangle2D(const Vector2& p, const Vector2& a, const Vector2& b, const Vector2& c) {
  return isPointInTriangle2D(p, a, b, c);
}

bool IsPointInTriangle3D(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                         const Vector3& normal, Vector2* out) {
  const float ax = std::fabs(normal.x);
  const float ay = std::fabs(normal.y);
  const float az = std::fabs(normal.z);
  int dominant = 0;
  float largest = ax;
  // Dropping the axis where the normal is largest keeps the projected triangle as wide as
  // possible. The normal needs no unit length, but a zero or NaN one fails the check below.
  if (az > ax && az > ay) {
    dominant = 2;
    largest = az;
  } else if (ay > ax) {
    dominant = 1;
    largest = ay;
  }
  if (!(largest > 0.0f)) {
    return false;
  }
  const int i = (dominant + 1) % 3;
  const int j = (dominant + 2) % 3;
  const Vector3 e1 = b.minus(a);
  const Vector3 e2 = c.minus(a);
  const Vector3 w = p.minus(a);
  const float denominator = e1[i] * e2[j] - e1[j] * e2[i];
  if (denominator == 0.0f) {
    return false;
  }
  const float v = (e1[i] * w[j] - e1[j] * w[i]) / denominator;
  if (!(v >= 0.0f && v <= 1.0f)) {
    return false;
  }
  float u = 0.0f;
  // Divides by the larger component of e1 to limit rounding error.
  if (std::fabs(e1[j]) < std::fabs(e1[i])) {
    u = (w[i] - e2[i] * v) / e1[i];
  } else {
    if (e1[j] == 0.0f) {
      return false;
    }
    u = (w[j] - e2[j] * v) / e1[j];
  }
  if (!(u >= 0.0f && u + v <= 1.0f)) {
    return false;
  }
  *out = {u, v};
  return true;
}

// Projects p onto the triangle's plane and takes that point if it is inside; otherwise the closest
// point lies on one of the three edges. Edges are compared by distance from the projection, which
// ranks them as distance from p would, but the returned value is measured from p itself.
float ClosestPointOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                             const Vector3& normal, Vector2* out) {
  const Plane plane(a, normal, false);
  Vector3 projected;
  plane.ProjectPoint(p, &projected);
  Vector2 weights;
  if (IsPointInTriangle3D(projected, a, b, c, normal, &weights)) {
    *out = weights;
    return DistanceSquared(p, projected);
  }
  float t = 0.0f;
  Vector3 closest;
  float best = ClosestPointOnSegment(projected, a, b, &t, &closest);
  *out = {t, 0.0f};
  Vector3 candidate;
  float d = ClosestPointOnSegment(projected, b, c, &t, &candidate);
  if (d < best) {
    best = d;
    closest = candidate;
    *out = {1.0f - t, t};
  }
  // This edge runs from c to a, so t is the weight of a and 1 - t that of c: t = 0.25 gives (0,
  // 0.75).
  d = ClosestPointOnSegment(projected, c, a, &t, &candidate);
  if (d < best) {
    closest = candidate;
    *out = {0.0f, 1.0f - t};
  }
  return DistanceSquared(p, closest);
}

bool IsPolygonAreaAtLeast(const Vector3* points, int count, float x) {
  if (points == nullptr || count <= 0) {
    return false;
  }
  // The shoelace sum is already twice the area, so x squared is compared with four times the
  // signed area. A counter-clockwise unit square passes for x up to 2; a clockwise polygon has a
  // negative sum and fails for any x.
  return x * x <= 2.0f * shoelaceSum(points, count);
}

bool IsCounterClockwise2D(const Vector3* points, int count, float tol) {
  if (points == nullptr || count < 3) {
    return false;
  }
  return shoelaceSum(points, count) / 2.0f > tol;
}

// Sums over the edges instead of crossing two of them, so collinear neighbours or slightly
// non-planar points still give a usable normal. Counter-clockwise order in the xy plane gives +z.
// Null input skips the loop and ends in the fallback.
bool PolygonNormal(int count, const Vector3* points, Vector3* outNormal) {
  Vector3 n;
  for (int i = 0; points != nullptr && i < count; ++i) {
    const Vector3& p = points[i];
    const Vector3& q = points[(i + 1) % count];
    n.x += (p.y - q.y) * (p.z + q.z);
    n.y += (p.z - q.z) * (p.x + q.x);
    n.z += (p.x - q.x) * (p.y + q.y);
  }
  const float l = n.length();
  if (!(l > 0.0f)) {
    *outNormal = {0.0f, 0.0f, 1.0f};
    return false;
  }
  *outNormal = {n.x / l, n.y / l, n.z / l};
  return true;
}

// The plain average of the vertices, not the centre of area: a side split by extra points pulls
// the result toward it.
void Centroid(int count, const Vector3* points, Vector3* out) {
  if (points == nullptr || count <= 0) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  Vector3 sum;
  for (int i = 0; i < count; ++i) {
    sum.Add(points[i]);
  }
  *out = sum.times(1.0f / static_cast<float>(count));
}

// Reversing the order also flips the winding; the former last point becomes the first.
void ReversePointArray(Vector3* points, int count) {
  if (points == nullptr || count <= 1) {
    return;
  }
  std::reverse(points, points + count);
}

void ProjectPolygonTo2D(int count, const Vector3* points, const Vector3& normal, Vector2* out, bool* outClockwise) {
  *outClockwise = false;
  if (points == nullptr || count <= 0) {
    return;
  }
  Rotation r;
  r.SetBetweenVectors(normal, {0.0f, 0.0f, 1.0f});
  const Matrix3& m = r.matrix();
  int extreme = 0;
  for (int i = 0; i < count; ++i) {
    Vector3 q;
    q.SetMatrix3Product(m, points[i]);
    out[i] = {q.x, q.y};
    // Tracks the leftmost vertex, the lowest one on ties. It lies on the convex hull, so its turn
    // shows the winding even for a concave polygon, where another corner might turn the opposite
    // way.
    if (out[i].x < out[extreme].x || (out[i].x == out[extreme].x && out[i].y < out[extreme].y)) {
      extreme = i;
    }
  }
  // The expression below is the cross product of the incoming and outgoing edges at that vertex; a
  // negative value is a right turn, hence clockwise.
  const Vector2& p = out[extreme];
  const Vector2& previous = out[(extreme + count - 1) % count];
  const Vector2& next = out[(extreme + 1) % count];
  *outClockwise = (p.y - next.y) * (previous.x - p.x) - (previous.y - p.y) * (p.x - next.x) < 0.0f;
}

// A vertex is an ear when its corner is convex and no listed vertex lies in the triangle it forms
// with its neighbours. orientation is true for a clockwise outline and false for a
// counter-clockwise one.
bool IsEarVertex(const Vector2* points, const PolygonVertexNode* vertex, const PolygonVertexNode* list,
                 bool orientation) {
  if (list == nullptr) {
    return true;
  }
  const int b = vertex->index;
  const int c = vertex->next->index;
  const int d = vertex->previous->index;
  const int r = Orientation2D(points[b], points[d], points[c]);
  // The corner is passed first and the previous vertex second, so a convex corner of a
  // counter-clockwise outline gives 1: corner (0,0), previous (0,1), next (1,0). Collinear corners
  // are refused for both windings.
  if (r == 0 || (r == 1 && orientation) || (r == -1 && !orientation)) {
    return false;
  }
  const PolygonVertexNode* node = list;
  // Nodes are skipped by index, not position, so another vertex at the same coordinates as a
  // corner still blocks the ear. The walk ends at a null link or on returning to the start.
  do {
    // The corner itself lies on its own triangle and is no obstacle.
    if (node->index != d && node->index != c && node->index != b &&
        IsPointInTriangle2D(points[node->index], points[d], points[b], points[c])) {
      return false;
    }
    node = node->next;
  } while (node != nullptr && node != list);
  return true;
}

bool IsDirectionInsideCorner(const Vector3* points, int count, int vertexIndex, const Vector3& direction) {
  if (points == nullptr || count < 1 || vertexIndex < 0 || vertexIndex >= count) {
    return false;
  }
  const Vector2 corner = flat(points[vertexIndex]);
  const Vector2 u = difference2(flat(points[(vertexIndex + 1) % count]), corner);
  // Adding count before subtracting keeps the index non-negative: vertex 0 of 4 gives 3.
  const Vector2 w = difference2(flat(points[(vertexIndex + count - 1) % count]), corner);
  return Vector2::ClassifyInSector(flat(direction), u, w) != 1;
}

// An empty polygon returns the point itself. out is updated while point is still being read, so
// the two must not be the same object.
void ClosestPointOnPolygonEdges(const Vector3& point, const Vector3* points, int count, Vector3* out) {
  *out = point;
  if (points == nullptr || count <= 0) {
    return;
  }
  float best = 0.0f;
  for (int i = 0; i < count; ++i) {
    float t = 0.0f;
    Vector3 closest;
    const float d = ClosestPointOnSegment(point, points[i], points[(i + 1) % count], &t, &closest);
    if (i == 0 || d < best) {
      best = d;
      *out = closest;
    }
  }
}

int Orientation2D(const Vector3& a, const Vector3& b, const Vector3& c) { return orientation2D(a, b, c); }

int Orientation2D(const Vector2& a, const Vector2& b, const Vector2& c) { return orientation2D(a, b, c); }

// With flag true it accepts clockwise turns, with false counter-clockwise ones. This is the same
// condition on which IsEarVertex refuses a corner.
bool IsTurnOrCollinear2D(const Vector3& a, const Vector3& b, const Vector3& c, bool flag) {
  const int r = Orientation2D(a, b, c);
  return r == 0 || (r == 1 && flag) || (r == -1 && !flag);
}

// ---- Intersections ---------------------------------------------------------

int IntersectIntervals(float lo1, float hi1, float lo2, float hi2, float* outStart, float* outEnd) {
  if (hi1 < lo2 || hi2 < lo1) {
    return 0;
  }
  const float lo = std::max(lo1, lo2);
  const float hi = std::min(hi1, hi2);
  *outStart = lo;
  if (lo == hi) {
    return 1;
  }
  *outEnd = hi;
  return 2;
}

int IntersectSegments2D(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, bool collinear,
                        float* outSA, float* outTB, float* outSAEnd, float* outTBEnd) {
  const Vector2 pa0 = flat(a0);
  const Vector2 pa1 = flat(a1);
  const Vector2 pb0 = flat(b0);
  const Vector2 pb1 = flat(b1);
  if (pa1.IsNearRelative(pa0, kDegenerateTolerance) || pb1.IsNearRelative(pb0, kDegenerateTolerance)) {
    return 0;
  }
  const Vector2 dA = difference2(pa1, pa0);
  const Vector2 dB = difference2(pb1, pb0);
  const Vector2 w = difference2(pb0, pa0);
  const float c = dA.cross(dB);
  const float lA = dA.lengthSquared();
  const float lB = dB.lengthSquared();
  // Both sides are squared, so the test needs no square root and doesn't depend on the segments'
  // lengths.
  if (c * c > lA * lB * kParallelTolerance) {
    // Crossing a0 + sA*dA = b0 + tB*dB with dB removes tB, and crossing it with dA removes sA.
    const float sA = w.cross(dB) / c;
    const float tB = w.cross(dA) / c;
    if (!(sA >= 0.0f && sA <= 1.0f) || !(tB >= 0.0f && tB <= 1.0f)) {
      return 0;
    }
    *outSA = sA;
    *outTB = tB;
    return 1;
  }
  if (!collinear) {
    return 0;
  }
  // The longer segment is the reference R, the other one O.
  const bool referenceIsA = lB < lA;
  const Vector2 r0 = referenceIsA ? pa0 : pb0;
  const Vector2 dR = referenceIsA ? dA : dB;
  const float lR = referenceIsA ? lA : lB;
  const Vector2 o0 = referenceIsA ? pb0 : pa0;
  const Vector2 o1 = referenceIsA ? pb1 : pa1;
  auto offLine = [&](const Vector2& p) {
    const Vector2 v = difference2(p, r0);
    const float k = v.cross(dR);
    return k * k > v.lengthSquared() * lR * kParallelTolerance;
  };
  // One end on the reference line is enough to go on, since the directions are already known to be
  // parallel.
  if (offLine(o0) && offLine(o1)) {
    return 0;
  }
  // Places O's ends on R's scale, where R runs from 0 to 1; the overlap is then an interval
  // problem. q0 > q1 means the two segments run in opposite directions.
  const float q0 = difference2(o0, r0).dot(dR) / lR;
  const float q1 = difference2(o1, r0).dot(dR) / lR;
  float lo = 0.0f;
  float hi = 0.0f;
  const int overlap = IntersectIntervals(0.0f, 1.0f, std::min(q0, q1), std::max(q0, q1), &lo, &hi);
  if (overlap == 0) {
    return 0;
  }
  // Route the results back so that the sA outputs always describe A and the tB outputs B,
  // whichever one is the reference.
  float* rStart = referenceIsA ? outSA : outTB;
  float* rEnd = referenceIsA ? outSAEnd : outTBEnd;
  float* oStart = referenceIsA ? outTB : outSA;
  float* oEnd = referenceIsA ? outTBEnd : outSAEnd;
  // A single common point joins an end of R to an end of O, so O's parameter is exactly 0 or 1,
  // chosen by its direction.
  if (overlap == 1) {
    *rStart = lo;
    *oStart = (lo > 0.0f && q0 >= q1) || (lo <= 0.0f && q0 < q1) ? 1.0f : 0.0f;
    return 1;
  }
  *rStart = lo;
  *rEnd = hi;
  *oStart = lo > 0.0f ? (q0 < q1 ? 0.0f : 1.0f) : clampedFloat(q0 / (q0 - q1), 0.0f, 1.0f);
  *oEnd = hi < 1.0f ? (q0 < q1 ? 1.0f : 0.0f) : clampedFloat((1.0f - q0) / (q1 - q0), 0.0f, 1.0f);
  // Rounding can collapse a tiny overlap to one parameter on either segment; it is then reported
  // as a single point.
  if (*outSA == *outSAEnd || *outTB == *outTBEnd) {
    return 1;
  }
  return 2;
}

// Treats the ray as a full line and the segment as unbounded when they aren't parallel: t may be
// negative and s outside 0..1, and callers must check the ranges themselves. t is in units of the
// direction's length.
int IntersectRayWithSegment2D(const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b,
                              float* outT, float* outS) {
  const Vector2 pa = flat(a);
  const Vector2 pb = flat(b);
  if (direction.IsNearZero(kDegenerateTolerance) || pb.IsNearRelative(pa, kDegenerateTolerance)) {
    return 0;
  }
  const Vector2 o = flat(origin);
  const Vector2 v = flat(direction);
  const Vector2 d = difference2(pb, pa);
  const Vector2 w = difference2(pa, o);
  const float lV = v.lengthSquared();
  const float lD = d.lengthSquared();
  const float l = v.cross(d);
  if (l * l > lD * lV * kParallelTolerance) {
    *outT = w.cross(d) / l;
    *outS = w.cross(v) / l;
    return 1;
  }
  const Vector2 wb = difference2(pb, o);
  auto offLine = [&](const Vector2& p) {
    const float k = p.cross(v);
    return k * k > lV * p.lengthSquared() * kParallelTolerance;
  };
  if (offLine(w) && offLine(wb)) {
    return 0;
  }
  // A direction of only z was refused above; lV is 0 only for such a one.
  if (lV == 0.0f) {
    return 0;
  }
  const float ta = v.dot(w) / lV;
  const float tb = v.dot(wb) / lV;
  // Both ends of a collinear segment are ahead, so the nearer one is the hit. With ends at 2 and 5
  // along a unit direction, t = 2 and s = 0.
  if (ta > 0.0f && tb > 0.0f) {
    *outT = std::min(ta, tb);
    *outS = ta <= tb ? 0.0f : 1.0f;
    return 2;
  }
  // Both ends are behind the origin; the one closest to it is reported, with a negative t.
  if (ta < 0.0f && tb < 0.0f) {
    *outT = std::max(ta, tb);
    *outS = ta >= tb ? 0.0f : 1.0f;
    return 1;
  }
  *outT = 0.0f;
  *outS = -d.dot(w) / lD;
  // The origin lies on the segment, so t is 0; the code is 2 only if part of the segment extends
  // ahead.
  return (ta > 0.0f || tb > 0.0f) ? 2 : 1;
}

int IntersectSegmentWithPolygon(const Vector3& a, const Vector3& b, const Vector3* points, int count,
                                bool findNearest, bool endPoints, Vector3* outPoint, int* outCount) {
  *outCount = 0;
  if (points == nullptr || count <= 1) {
    return 0;
  }
  bool found = false;
  float best = 0.0f;
  const Vector3 ab = b.minus(a);
  for (int i = 0; i < count; ++i) {
    float sA = 0.0f;
    float tB = 0.0f;
    float sAEnd = 0.0f;
    float tBEnd = 0.0f;
    // Collinear overlaps are switched off, so an edge parallel to a-b never counts.
    if (IntersectSegments2D(a, b, points[i], points[(i + 1) % count], false, &sA, &tB, &sAEnd, &tBEnd) != 1) {
      continue;
    }
    const bool counts = endPoints ? (sA >= 0.0f && sA <= 1.0f) : (sA > 0.0f && sA < 1.0f);
    if (!counts) {
      continue;
    }
    // With findNearest this counts crossings per edge, so passing through a shared vertex can
    // count twice. Without it the loop stops at the first, and the count is at most 1.
    ++*outCount;
    const Vector3 point = a.plus(ab.times(sA));
    const float d = DistanceSquared(a, point);
    if (!found || d < best) {
      best = d;
      *outPoint = point;
      found = true;
    }
    if (!findNearest) {
      break;
    }
  }
  return found ? 1 : 0;
}

// Only crossings strictly within an edge of A count, so touching B with just a vertex of A
// doesn't. A polygon lying wholly within the other gives false, as no edges meet.
bool PolygonsCross(const Vector3* pointsA, int countA, const Vector3* pointsB, int countB) {
  if (pointsA == nullptr || pointsB == nullptr || countA <= 1 || countB <= 1) {
    return false;
  }
  for (int i = 0; i < countA; ++i) {
    Vector3 point;
    int crossings = 0;
    if (IntersectSegmentWithPolygon(pointsA[i], pointsA[(i + 1) % countA], pointsB, countB, false, false, &point,
                                    &crossings) == 1) {
      return true;
    }
  }
  return false;
}

// For crossings at t = -1 and t = 3, both within their edges, this returns 3, while
// FindNearestEdgeCrossing returns -1. When no edge is found the result is 0 and outS is left
// unwritten, so outEdge must be checked first.
float FindForwardEdgeCrossing(const Vector3& origin, const Vector3& direction, const Vector3* points, int count,
                              int* outEdge, float* outS) {
  return findEdgeCrossing(origin, direction, points, count, false, outEdge, outS);
}

float FindNearestEdgeCrossing(const Vector3& origin, const Vector3& direction, const Vector3* points, int count,
                              int* outEdge, float* outS) {
  return findEdgeCrossing(origin, direction, points, count, true, outEdge, outS);
}

// ---- Records ---------------------------------------------------------------

void CopyFiveWordRecord(std::uint32_t* destination, const std::uint32_t* source) {
  for (int i = 0; i < 5; ++i) {
    destination[i] = source[i];
  }
}

}  // namespace kestrane
