// Computational geometry shared by the shapes, the placement code and the
// ray tracer: point-in-polygon and point-in-triangle tests, closest points,
// polygon normals and projections, ear tests of triangulation, interval,
// segment, ray and triangle intersections, and the five-word record copy.
// Unless a name says 3D, polygon functions read only x and y of their points.
#pragma once

#include "core/Vector3.h"
#include "core/Ray.h"

#include <cmath>
#include <cstdint>

namespace kestrane {

// A node of a circular list of polygon vertices, as ear clipping keeps it.
struct PolygonVertexNode {
  int index = 0;
  PolygonVertexNode* next = nullptr;
  PolygonVertexNode* previous = nullptr;
};

// ---- Polygons and triangles ------------------------------------------------

// 0 inside, 1 outside, 2 on the boundary, 3 for count <= 0.
int ClassifyPointInPolygon2D(const Vector3& point, const Vector3* points, int count);
// Edges and vertices count as inside.
bool IsPointInTriangle2D(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
bool IsPointInTriangle2D(const Vector2& p, const Vector2& a, const Vector2& b, const Vector2& c);
// The test in the plane of the two axes other than the normal's dominant
// one; out receives the weights (u, v) of b and c.
bool IsPointInTriangle3D(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                         const Vector3& normal, Vector2* out);
// Squared distance from p to the triangle; out receives the closest point's
// weights (u, v) of b and c.
float ClosestPointOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                             const Vector3& normal, Vector2* out);
// True when x^2 <= twice the polygon's area sum.
bool IsPolygonAreaAtLeast(const Vector3* points, int count, float x);
// True when the polygon runs counter-clockwise with a signed area above tol.
bool IsCounterClockwise2D(const Vector3* points, int count, float tol);
// Newell's normal, normalised; (0, 0, 1) and false when it has no length.
bool PolygonNormal(int count, const Vector3* points, Vector3* outNormal);
void Centroid(int count, const Vector3* points, Vector3* out);
void ReversePointArray(Vector3* points, int count);
// Rotates the polygon so that normal becomes +z and keeps x and y.
void ProjectPolygonTo2D(int count, const Vector3* points, const Vector3& normal, Vector2* out, bool* outClockwise);
// A null list answers true.
bool IsEarVertex(const Vector2* points, const PolygonVertexNode* vertex, const PolygonVertexNode* list,
                 bool orientation);
bool IsDirectionInsideCorner(const Vector3* points, int count, int vertexIndex, const Vector3& direction);
// The closest point over the edges of the closed polygon.
void ClosestPointOnPolygonEdges(const Vector3& point, const Vector3* points, int count, Vector3* out);
// -1, 0 or 1: minus the sign of (b - a) x (c - a).
int Orientation2D(const Vector3& a, const Vector3& b, const Vector3& c);
int Orientation2D(const Vector2& a, const Vector2& b, const Vector2& c);
bool IsTurnOrCollinear2D(const Vector3& a, const Vector3& b, const Vector3& c, bool flag);

// ---- Intersections ---------------------------------------------------------

// 0 disjoint, 1 a single common point (outStart), 2 an overlap.
int IntersectIntervals(float lo1, float hi1, float lo2, float hi2, float* outStart, float* outEnd);
// 0 none, 1 a crossing or touching point, 2 a collinear overlap (with the
// collinear flag); parameters along A and B, and their ends for overlaps.
int IntersectSegments2D(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, bool collinear,
                        float* outSA, float* outTB, float* outSAEnd, float* outTBEnd);
// 0 none, else 1 or 2 with the ray parameter t and the segment parameter s.
int IntersectRayWithSegment2D(const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b,
                              float* outT, float* outS);
// 1 when a crossing of segment a-b with an edge was found (the nearest to a
// with findNearest, else the first), 0 otherwise.
int IntersectSegmentWithPolygon(const Vector3& a, const Vector3& b, const Vector3* points, int count,
                                bool findNearest, bool endPoints, Vector3* outPoint, int* outCount);
bool PolygonsCross(const Vector3* pointsA, int countA, const Vector3* pointsB, int countB);
// Ray casts against the polygon's edges; answer the ray parameter, with the
// edge index (-1 for none) and the edge parameter.
float FindForwardEdgeCrossing(const Vector3& origin, const Vector3& direction, const Vector3* points, int count,
                              int* outEdge, float* outS);
float FindNearestEdgeCrossing(const Vector3& origin, const Vector3& direction, const Vector3* points, int count,
                              int* outEdge, float* outS);
// Moeller-Trumbore against the ray's range (lower, nearest); a hit with an
// out record stores t as the ray's nearest hit and (u, v) in out.
inline bool IntersectRayTriangle(Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c, Vector2* out);

// ---- Records ---------------------------------------------------------------

// Copies a record of five 32-bit words.
void CopyFiveWordRecord(std::uint32_t* destination, const std::uint32_t* source);

inline bool IntersectRayTriangle(Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c, Vector2* out) {
  const Vector3 e1 = b.minus(a);
  const Vector3 e2 = c.minus(a);
  const Vector3 p = ray.direction.cross(e2);
  const float det = e1.dot(p);
  if (!(std::fabs(det) >= ray.length * 1e-5f)) {
    return false;
  }
  const Vector3 s = ray.origin.minus(a);
  const float u = s.dot(p) / det;
  if (!(u >= 0.0f && u <= 1.0f)) {
    return false;
  }
  const Vector3 q = s.cross(e1);
  const float v = ray.direction.dot(q) / det;
  if (!(v >= 0.0f && v <= 1.0f)) {
    return false;
  }
  const float t = e2.dot(q) / det;
  if (!(t > ray.lower) || !(t < ray.nearest) || u + v > 1.0f) {
    return false;
  }
  if (out != nullptr) {
    ray.nearest = t;
    *out = {u, v};
  }
  return true;
}

}  // namespace kestrane
