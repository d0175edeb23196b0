/*
 * Sets up a plane from a point and a normal, and projects or intersects against it. normal.dot(p)
 * + d is the signed distance of p only for a unit normal, which the projections and the ray angle
 * rely on; the intersection points hold for any nonzero length.
 */
#include "core/Plane.h"

#include "core/MathConstants.h"

namespace kestrane {

void Plane::Set(const Vector3& point, const Vector3& planeNormal, bool normalise) {
  normal = planeNormal;
  if (normalise) {
    normal.Normalize();
  }
  d = -normal.dot(point);
}

void Plane::ProjectPoint(const Vector3& p, Vector3* out) const {
  *out = p.minus(normal.times(normal.dot(p) + d));
}

void Plane::ProjectVector(const Vector3& v, Vector3* out) const {
  *out = v.minus(normal.times(normal.dot(v)));
}

// A parallel line gives false even when it lies in the plane, and *out stays untouched.
bool Plane::IntersectLine(const Vector3& p, const Vector3& v, Vector3* out) const {
  const float k = normal.dot(v);
  if (k == 0.0f) {
    return false;
  }
  const float t = (normal.dot(p) + d) / k;
  *out = p.minus(v.times(t));
  return true;
}

bool Plane::IntersectRay(const Vector3& origin, const Vector3& direction, Vector3* outPoint,
                         float* outAngle) const {
  const float s = normal.dot(origin) + d;
  const float k = normal.dot(direction);
  // The ray heads for the plane when s and k have opposite signs; from a point on the plane, any
  // direction that is not parallel counts.
  const bool heading = (s >= 0.0f && k < 0.0f) || (s <= 0.0f && k > 0.0f);
  if (!heading) {
    if (outAngle != nullptr) {
      *outAngle = 0.0f;
    }
    return false;
  }
  // s and k differ in sign, so t is never positive and subtracting moves forward: s = 2 and k = -1
  // give t = -2.
  const float t = s / k;
  *outPoint = origin.minus(direction.times(t));
  if (outAngle != nullptr) {
    const Vector3 w = origin.minus(*outPoint);
    const Vector3 inPlane = w.minus(normal.times(normal.dot(w)));
    // A ray along the normal has no in-plane part to measure against, yet
    // stands at a right angle to the plane.
    *outAngle = inPlane.IsZero() && !w.IsZero() ? kPi / 2.0f : AngleBetween(w, inPlane);
  }
  return true;
}

}  // namespace kestrane
