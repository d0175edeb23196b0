// Plane: a normal and d, with normal . p + d = 0 for the points p on it;
// projections of points and vectors onto it and line and ray intersections.
#pragma once

#include "core/Vector3.h"

namespace kestrane {

struct Plane {
  Vector3 normal;
  float d = 0.0f;

  Plane() = default;
  Plane(const Vector3& point, const Vector3& planeNormal, bool normalise) { Set(point, planeNormal, normalise); }

  // d = -(normal . point), the normal normalised first when asked.
  void Set(const Vector3& point, const Vector3& planeNormal, bool normalise);
  void ProjectPoint(const Vector3& p, Vector3* out) const;
  void ProjectVector(const Vector3& v, Vector3* out) const;
  // The point p - v t on the plane; false when v is parallel to it.
  bool IntersectLine(const Vector3& p, const Vector3& v, Vector3* out) const;
  // False (angle 0) unless the ray heads towards the plane; the angle is the
  // one between the ray and the plane. outAngle may be null.
  bool IntersectRay(const Vector3& origin, const Vector3& direction, Vector3* outPoint, float* outAngle) const;
};

}  // namespace kestrane
