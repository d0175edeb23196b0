/*
 * Finds the shift that moves one polygon out of conflict with another in the xy plane, and uses it
 * to lay one quad face against another. Resolve repeats step on a moved copy of polygon A and sums
 * the moves; step classifies the vertices of both polygons, collects proposed pushes and keeps the
 * longest. The per-vertex buffers are members sized by prepare, so a resolver keeps state between
 * calls and is not for use by two threads at once. FaceAlignment flattens both faces into the
 * target's plane, runs the resolver there and turns the result back, while FaceDistance works on
 * its own in 3D.
 */
#include "behaviours/PolygonResolver.h"

#include "behaviours/AnchorPointSet.h"
#include "core/GeometryQueries.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kestrane {

namespace {

// Limits the repetition in Resolve, because a push that frees one vertex can bring another into
// conflict.
constexpr int kMaxPasses = 4;
constexpr float kNearZero = 0.0001f;

Vector3 scaled(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

bool nearZero(const Vector3& v) {
  return std::fabs(v.x) < kNearZero && std::fabs(v.y) < kNearZero && std::fabs(v.z) < kNearZero;
}

// The closest point of segment a-b to p, in the xy plane.
Vector3 closestOnEdge(const Vector3& p, const Vector3& a, const Vector3& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float l2 = dx * dx + dy * dy;
  // t is the projection of p on the edge as a fraction of its length; a zero-length edge gives 0
  // and so the point a. For a = (0,0), b = (4,0), p = (6,3), t is 24 / 16 = 1.5, which the clamp
  // turns into 1, giving (4,0).
  float t = l2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.x + t * dx, a.y + t * dy, 0.0f};
}

float length2D(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The push direction at vertex i: towards the edge points next to the run
// of wrong vertices around it, scaled to the mean of the two distances.
template <typename Wrong>
bool pushDirection(const Vector3* points, int count, int i, const Vector3* edgePoints, Wrong wrong, Vector3* out) {
  // Edge i runs from vertex i to vertex i + 1. With four vertices and vertex 1 alone wrong, the
  // forward search stops at vertex 2 and picks edge 1, and the backward search stops at vertex 0
  // and picks edge 0: the two edges where the wrong run ends.
  int forward = -1;
  for (int step = 1; step < count; ++step) {
    const int k = (i + step) % count;
    if (!wrong(k)) {
      forward = (k + count - 1) % count;  // the edge that leads into k
      break;
    }
  }
  int backward = -1;
  for (int step = 1; step < count; ++step) {
    const int k = (i - step + count) % count;
    if (!wrong(k)) {
      backward = k;  // the edge that leaves k
      break;
    }
  }
  // No correct vertex exists besides i, so there is no end of the run to aim at and the caller
  // falls back to the nearest edge.
  if (forward < 0 || backward < 0) return false;
  const Vector3& v = points[i];
  Vector3 sum;
  float total = 0.0f;
  for (int edge : {forward, backward}) {
    const Vector3 d = edgePoints[edge].minus(v);
    const float l = length2D(d);
    // Unit vectors are summed, so the nearer edge point counts as much as the farther one; a point
    // at the vertex itself has no direction and is skipped.
    if (l > 0.0f) sum.Add(scaled(d, 1.0f / l));
    total += l;
  }
  sum.z = 0.0f;
  // Two opposite directions cancel, and the division by the length below would then have no usable
  // divisor.
  if (nearZero(sum)) return false;
  const float l = length2D(sum);
  *out = scaled(sum, total * 0.5f / l);
  return true;
}

void fillEdgePoints(const Vector3* points, int count, const Vector3* other, int otherCount,
                    const std::uint8_t* wrong, Vector3* out) {
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    const Vector3& a = points[i];
    const Vector3& b = points[j];
    Vector3 middle = a.plus(b);
    middle.Scale(0.5f);
    out[i] = middle;
    // The midpoint stays when both ends agree. When they differ, the edge passes from wrong to
    // right, and the crossing with the other polygon marks the place more exactly.
    if ((wrong[i] != 0) == (wrong[j] != 0)) continue;
    const Vector3& from = wrong[i] != 0 ? a : b;
    const Vector3& to = wrong[i] != 0 ? b : a;
    Vector3 crossing;
    int crossings = 0;
    if (IntersectSegmentWithPolygon(from, to, other, otherCount, true, true, &crossing, &crossings) == 1) {
      out[i] = crossing;
    }
  }
}

}  // namespace

void PolygonResolver::SetMode(std::uint8_t mode) {
  if (mode == mMode) return;
  mMode = mode;
  Reset();
}

void PolygonResolver::Reset() {
  std::fill(mStatesA.begin(), mStatesA.end(), 0);
  std::fill(mStatesB.begin(), mStatesB.end(), 0);
}

void PolygonResolver::prepare(int countA, int countB) {
  // The buffers of one polygon share its vertex count, so one size test covers them. When the size
  // is unchanged the old content stays, which is harmless because step rewrites the entries before
  // reading them.
  if (static_cast<int>(mStatesA.size()) != countA) {
    mStatesA.assign(static_cast<std::size_t>(countA), 0);
    mWrongA.assign(static_cast<std::size_t>(countA), 0);
    mEdgePointsA.assign(static_cast<std::size_t>(countA), Vector3());
    mMoved.assign(static_cast<std::size_t>(countA), Vector3());
  }
  if (static_cast<int>(mStatesB.size()) != countB) {
    mStatesB.assign(static_cast<std::size_t>(countB), 0);
    mWrongB.assign(static_cast<std::size_t>(countB), 0);
    mEdgePointsB.assign(static_cast<std::size_t>(countB), Vector3());
  }
}

Vector3 PolygonResolver::Resolve(const Vector3* a, int countA, float size, const Vector3* b, int countB) {
  Vector3 offset;
  if (a == nullptr || b == nullptr || countA < 1 || countB < 1) return offset;
  prepare(countA, countB);
  // Larger polygons get a single step, with no second look at the moved result.
  if (countA > 8) {
    step(a, countA, size, b, countB, &offset);
    offset.z = 0.0f;
    return offset;
  }
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    // The copy is made from the original points plus the total offset, so a is not modified and
    // each pass judges the position reached so far.
    for (int i = 0; i < countA; ++i) mMoved[static_cast<std::size_t>(i)] = a[i].plus(offset);
    Vector3 move;
    const bool done = step(mMoved.data(), countA, size, b, countB, &move);
    offset.Add(move);
    // A total still near zero means that the next pass would start from practically the same
    // points and find the same answer.
    if (done || nearZero(offset)) break;
  }
  offset.z = 0.0f;
  return offset;
}

bool PolygonResolver::step(const Vector3* a, int countA, float size, const Vector3* b, int countB, Vector3* outMove) {
  *outMove = {};
  std::uint8_t* statesA = mStatesA.data();
  std::uint8_t* statesB = mStatesB.data();
  bool whollyWrong = true;
  bool anyWrong = false;
  for (int i = 0; i < countA; ++i) {
    statesA[i] = static_cast<std::uint8_t>(ClassifyPointInPolygon2D(a[i], b, countB));
    const bool wrong = needsPush(statesA[i]);
    whollyWrong = whollyWrong && wrong;
    anyWrong = anyWrong || wrong;
  }
  bool anyInside = false;
  for (int j = 0; j < countB; ++j) {
    statesB[j] = static_cast<std::uint8_t>(ClassifyPointInPolygon2D(b[j], a, countA));
    anyInside = anyInside || statesB[j] == 0;
  }
  // These flags must be complete before the edge points are filled, as an edge is judged by the
  // flags at both of its ends.
  for (int i = 0; i < countA; ++i) mWrongA[static_cast<std::size_t>(i)] = needsPush(statesA[i]) ? 1 : 0;
  for (int j = 0; j < countB; ++j) mWrongB[static_cast<std::size_t>(j)] = statesB[j] == 0 ? 1 : 0;
  fillEdgePoints(a, countA, b, countB, mWrongA.data(), mEdgePointsA.data());
  fillEdgePoints(b, countB, a, countA, mWrongB.data(), mEdgePointsB.data());
  auto wrongA = [&](int i) { return needsPush(statesA[i]); };
  auto insideA = [&](int j) { return statesB[j] == 0; };

  // A pass.
  Vector3 kept;
  float kept2 = 0.0f;
  // With each vertex wrong there is no run end to push towards, so the polygon moves as a whole
  // along the line from its centre to the nearest edge of b.
  if (whollyWrong) {
    Vector3 centre;
    for (int i = 0; i < countA; ++i) centre.Add(a[i]);
    centre.Scale(1.0f / static_cast<float>(countA));
    Vector3 nearest;
    ClosestPointOnPolygonEdges(centre, b, countB, &nearest);
    const Vector3 u{nearest.x - centre.x, nearest.y - centre.y, 0.0f};
    float best = FLT_MAX;
    for (int i = 0; i < countA; ++i) {
      int edge = -1;
      float s = 0.0f;
      const float t = FindForwardEdgeCrossing(a[i], u, b, countB, &edge, &s);
      // Crossings outside the edge's own extent, s from 0 to 1, are ignored.
      if (edge < 0 || s < 0.0f || s > 1.0f) continue;
      const float t2 = t * t;
      // The shortest non-zero travel wins, and t is a multiple of u, so the move is u scaled by t.
      if (t2 > 0.0f && t2 < best) {
        best = t2;
        kept = scaled(u, t);
      }
    }
    const float l = length2D(kept);
    // Goes a thousandth of size further than the crossing, so the vertex does not stop exactly on
    // the edge: size 10 and a move of 2 give 2.01.
    if (l > 0.0f) kept = scaled(kept, std::fabs(l + 0.001f * size) / l);
    kept2 = kept.LengthSquared();
  } else if (anyWrong) {
    for (int i = 0; i < countA; ++i) {
      if (!wrongA(i)) continue;
      const Vector3& v = a[i];
      Vector3 direction;
      Vector3 target;
      bool hit = false;
      if (pushDirection(a, countA, i, mEdgePointsA.data(), wrongA, &direction)) {
        int edge = -1;
        float s = 0.0f;
        (void)FindNearestEdgeCrossing(v, direction, b, countB, &edge, &s);
        if (edge >= 0) {
          target = closestOnEdge(v, b[edge], b[(edge + 1) % countB]);
          hit = true;
        }
      }
      if (!hit) ClosestPointOnPolygonEdges(v, b, countB, &target);
      const Vector3 proposal{target.x - v.x, target.y - v.y, 0.0f};
      const float p2 = proposal.LengthSquared();
      // One shift applies to the whole polygon, so the longest proposal is kept rather than a sum;
      // of equal ones the first stays.
      if (p2 > kept2) {
        kept2 = p2;
        kept = proposal;
      }
    }
  }
  if (kept2 > 0.0f) *outMove = kept;

  // B pass.
  const bool cornerRule = mMode == 1;
  Vector3 keptB;
  float keptB2 = 0.0f;
  for (int j = 0; j < countB && anyInside; ++j) {
    if (!insideA(j)) continue;
    const Vector3& w = b[j];
    Vector3 u;
    Vector3 proposal;
    bool hit = false;
    if (pushDirection(b, countB, j, mEdgePointsB.data(), insideA, &u)) {
      // The corner test can reverse the search direction: mode 1 reverses directions inside the
      // corner at j, the other modes those outside it.
      if (IsDirectionInsideCorner(b, countB, j, u) == cornerRule) u = scaled(u, -1.0f);
      int edge = -1;
      float s = 0.0f;
      (void)FindNearestEdgeCrossing(w, u, a, countA, &edge, &s);
      if (edge >= 0) {
        const Vector3 closest = closestOnEdge(w, a[edge], a[(edge + 1) % countA]);
        // Polygon b stays fixed, so a moves until its edge point reaches w: with w.x = 1 and
        // closest.x = 3, a moves by -2.
        proposal = {w.x - closest.x, w.y - closest.y, 0.0f};
        hit = true;
      }
    }
    if (!hit) {
      Vector3 nearest;
      ClosestPointOnPolygonEdges(w, a, countA, &nearest);
      u = {nearest.x - w.x, nearest.y - w.y, 0.0f};
      if (IsDirectionInsideCorner(b, countB, j, u) == cornerRule) u = scaled(u, -1.0f);
      proposal = scaled(u, -1.0f);
    }
    const float p2 = proposal.LengthSquared();
    if (p2 > keptB2) {
      keptB2 = p2;
      keptB = proposal;
    }
  }
  // The two passes compete and the longer move is taken; whatever it leaves unsolved is for the
  // next pass.
  if (keptB2 > outMove->LengthSquared()) *outMove = keptB;
  outMove->z = 0.0f;
  // This judges a as it was passed in, before the move, so a push is confirmed only by a further
  // pass. The crossing test is needed because two bars can overlap in a cross with no vertex
  // inside the other.
  return !anyWrong && !anyInside && !PolygonsCross(a, countA, b, countB);
}

// --- faces ------------------------------------------------------------------------------------

void QuadFrame(const SnapFace& face, Rotation* out) {
  const Vector3& n = face.plane.normal;
  Vector3 x = face.corners[1].minus(face.corners[0]);
  // Corners 0 and 1 may coincide, in which case the edge to corner 3 supplies the x axis. If that
  // is empty too, the turn about the normal is arbitrary.
  if (x.LengthSquared() == 0.0f) x = face.corners[3].minus(face.corners[0]);
  if (x.LengthSquared() == 0.0f) {
    out->SetBetweenVectors({0.0f, 0.0f, 1.0f}, n);
    return;
  }
  x.Normalize();
  const Vector3 y = n.cross(x);
  out->SetAxes(x, y, n);
}

namespace {

Vector3 rotatedAbout(const Rotation& r, const Vector3& p, const Vector3& pivot) {
  Vector3 out;
  r.TransformVector(p.minus(pivot), &out);
  out.Add(pivot);
  return out;
}

// The frame with the given axes as a rotation.
Rotation frameOf(const Vector3& x, const Vector3& y, const Vector3& z) {
  Rotation r;
  r.SetAxes(x, y, z);
  return r;
}

}  // namespace

bool FaceAlignment(PolygonResolver& resolver, const Vector3& pivot, const SnapFace& source, const SnapFace& target,
                   Vector3* outOffset, Rotation* outRotation) {
  const Vector3& s = source.plane.normal;
  const Vector3& n = target.plane.normal;
  const Vector3 minusN = scaled(n, -1.0f);
  // 1. Turn the source normal against the target's.
  Rotation r1;
  const float facing = s.dot(minusN);
  // Parallel normals are handled apart because two opposite vectors do not determine a turning
  // axis. An axis with no component along n lies in the target's plane, and half a turn about it
  // reverses the normal: s = n = (1,0,0) gives facing -1 and a half turn about z, which takes s to
  // (-1,0,0).
  if (std::fabs(std::fabs(facing) - 1.0f) < 1e-5f) {
    const float angle = facing > 0.0f ? 0.0f : 3.14159265f;
    if (std::fabs(n.z) < 1e-4f) {
      r1.SetAxisAngle({0.0f, 0.0f, 1.0f}, angle);
    } else if (std::fabs(n.y) < 1e-4f) {
      r1.SetAxisAngle({0.0f, 1.0f, 0.0f}, angle);
    } else if (std::fabs(n.x) < 1e-4f) {
      r1.SetAxisAngle({1.0f, 0.0f, 0.0f}, angle);
    } else {
      r1.SetBetweenVectors(s, minusN);
    }
  } else {
    r1.SetBetweenVectors(s, minusN);
  }
  // 2. Lift onto the target's plane.
  const Vector3 turnedCentre = rotatedAbout(r1, source.centre, pivot);
  Vector3 pivotOnTarget;
  target.plane.ProjectPoint(pivot, &pivotOnTarget);
  // Any point of the target plane gives the same distance along n, so the projected pivot serves
  // as one. A turned centre 5 above the plane yields a move of -5 along n.
  const Vector3 normalMove = scaled(n, pivotOnTarget.minus(turnedCentre).dot(n));
  // 3. Flatten both faces into the target's 2D frame.
  Rotation r2;
  r2.SetBetweenVectors(n, {0.0f, 0.0f, 1.0f});
  Vector3 a[4];
  Vector3 b[4];
  for (int k = 0; k < 4; ++k) {
    Vector3 projected;
    // The turned source faces against the target, which reverses its winding as seen along n;
    // taking the corners from 3 down to 0 restores a matching order when both quads wind alike
    // about their own normals.
    target.plane.ProjectPoint(rotatedAbout(r1, source.corners[3 - k], pivot), &projected);
    r2.TransformVector(projected.minus(target.centre), &a[k]);
    r2.TransformVector(target.corners[k].minus(target.centre), &b[k]);
  }
  // 4. Push inside.
  resolver.Reset();
  const float size = source.corners[0].minus(source.corners[2]).length();
  Vector3 move = resolver.Resolve(a, 4, size, b, 4);
  Vector3 back;
  // The move has z = 0 in the flat frame, so turned back it lies in the target plane and does not
  // disturb normalMove.
  r2.InverseTransformVector(move, &back);
  *outOffset = back.plus(normalMove);
  // 5. Align edges that are nearly aligned already.
  Rotation sourceFrame;
  QuadFrame(source, &sourceFrame);
  Rotation turnedFrame;
  turnedFrame.SetProduct(r1, sourceFrame);
  const Vector3 u = turnedFrame.GetAxis(0);
  Rotation targetFrame;
  QuadFrame(target, &targetFrame);
  const Vector3 xt = targetFrame.GetAxis(0);
  const Vector3 yt = targetFrame.GetAxis(1);
  const float alongX = u.dot(xt);
  const float alongY = u.dot(yt);
  Rotation wanted;
  bool aligned = true;
  // A cosine of 0.99985 is an angle of about one degree. Within it the source axis snaps to the
  // target's x or y axis, in whichever sense is nearer.
  if (std::fabs(alongX) >= 0.99985f) {
    const float sign = alongX > 0.0f ? 1.0f : -1.0f;
    // The y axis takes the opposite sign so that the frame stays right-handed with minusN as its z
    // axis; in the branch below, swapping x and y does the same with equal signs.
    wanted = frameOf(scaled(xt, sign), scaled(yt, -sign), minusN);
  } else if (std::fabs(alongY) >= 0.99985f) {
    const float sign = alongY > 0.0f ? 1.0f : -1.0f;
    wanted = frameOf(scaled(yt, sign), scaled(xt, sign), minusN);
  } else {
    aligned = false;
  }
  if (aligned) {
    Rotation inverse;
    inverse.SetInverse(sourceFrame);
    // Undoes the source's own frame and then applies the wanted one, so this replaces r1 instead
    // of adding to it.
    outRotation->SetProduct(wanted, inverse);
  } else {
    outRotation->Assign(r1);
  }
  return true;
}

float FaceDistance(const SnapFace& source, const SnapFace& target) {
  Vector3 onTarget[4];
  Vector3 onSource[4];
  for (int k = 0; k < 4; ++k) {
    target.plane.ProjectPoint(source.corners[k], &onTarget[k]);
    source.plane.ProjectPoint(target.corners[k], &onSource[k]);
  }
  auto insideQuad = [](const Vector3& p, const SnapFace& face) {
    Vector2 weights;
    const Vector3* c = face.corners;
    // The quad is split along the diagonal from corner 0 to corner 2; a point in either triangle
    // counts as inside.
    return IsPointInTriangle3D(p, c[0], c[1], c[2], face.plane.normal, &weights) ||
           IsPointInTriangle3D(p, c[0], c[2], c[3], face.plane.normal, &weights);
  };
  float best = FLT_MAX;
  bool found = false;
  for (int k = 0; k < 4; ++k) {
    if (insideQuad(onTarget[k], target)) {
      // The projection runs along the plane normal, so this is the squared gap between the corner
      // and the other plane.
      best = std::min(best, source.corners[k].minus(onTarget[k]).LengthSquared());
      found = true;
    }
    if (insideQuad(onSource[k], source)) {
      best = std::min(best, target.corners[k].minus(onSource[k]).LengthSquared());
      found = true;
    }
  }
  if (found) return best;
  // Nearest corner-to-edge pair in the plane; the answer is measured from
  // the corner itself.
  float bestInPlane = FLT_MAX;
  float answer = FLT_MAX;
  auto consider = [&](const Vector3& corner, const Vector3& projected, const SnapFace& face) {
    for (int e = 0; e < 4; ++e) {
      SegmentPrimitive edge;
      edge.Set(face.corners[e], face.corners[(e + 1) % 4]);
      Vector3 closest;
      float t = 0.0f;
      const float d2 = edge.SquaredDistanceWithClosest(projected, &t, &closest);
      // The pair is chosen by distance in the plane but measured from the unprojected corner: 3
      // from the edge and 4 above the plane compares as 9 and answers 25.
      if (d2 < bestInPlane) {
        bestInPlane = d2;
        answer = corner.minus(closest).LengthSquared();
      }
    }
  };
  for (int k = 0; k < 4; ++k) {
    consider(source.corners[k], onTarget[k], target);
    consider(target.corners[k], onSource[k], source);
  }
  return answer;
}

}  // namespace kestrane
