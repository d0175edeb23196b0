/*
 * Measures how far a point lies from a segment, or from the infinite line through the same two
 * points, as a squared distance. Set derives the values the queries reuse, so it must run before
 * them. SegmentPrimitive clamps the closest point to its ends; LinePrimitive overrides the two
 * distance queries to leave it free.
 */
#include "core/SegmentPrimitive.h"

namespace kestrane {

void SegmentPrimitive::Set(const Vector3& start, const Vector3& end) {
  mStart = start;
  mEnd = end;
  // Not normalized: the parameter is therefore 0 at the start and 1 at the end, whatever the
  // length.
  mDirection = end.minus(start);
  mMidpoint = {(start.x + end.x) / 2.0f, (start.y + end.y) / 2.0f, (start.z + end.z) / 2.0f};
  mSquaredLength = mDirection.dot(mDirection);
}

float SegmentPrimitive::SquaredDistance(const Vector3& point) const {
  float parameter = 0.0f;
  Vector3 closest;
  // The qualified name bypasses virtual dispatch, so the clamped segment version runs.
  return SegmentPrimitive::SquaredDistanceWithClosest(point, &parameter, &closest);
}

float SegmentPrimitive::SquaredDistanceWithClosest(const Vector3& point, float* outParameter,
                                                   Vector3* outClosest) const {
  // With start (0,0,0), end (4,0,0) and point (1,2,0), k is 4 and the squared length 16: parameter
  // 0.25, closest (1,0,0), result 4.
  const float k = point.minus(mStart).dot(mDirection);
  // A segment of zero length gives k = 0 and ends here, before the division.
  if (k <= 0.0f) {
    *outParameter = 0.0f;
    *outClosest = mStart;
  } else if (k >= mSquaredLength) {
    *outParameter = 1.0f;
    *outClosest = mEnd;
  } else {
    *outParameter = k / mSquaredLength;
    *outClosest = mStart.plus(mDirection.times(*outParameter));
  }
  return DistanceSquared(point, *outClosest);
}

void SegmentPrimitive::ClosestPoint(const Vector3& point, Vector3* outClosest) const {
  float parameter = 0.0f;
  SegmentPrimitive::SquaredDistanceWithClosest(point, &parameter, outClosest);
}

float LinePrimitive::SquaredDistance(const Vector3& point) const {
  const Vector3 w = point.minus(mStart);
  if (mSquaredLength == 0.0f) {
    return w.LengthSquared();
  }
  // The cross product's length is base times height: direction (4,0,0) and w (1,2,0) give 64 / 16
  // = 4.
  return mDirection.cross(w).LengthSquared() / mSquaredLength;
}

float LinePrimitive::SquaredDistanceWithClosest(const Vector3& point, float* outParameter,
                                                Vector3* outClosest) const {
  if (mSquaredLength == 0.0f) {
    *outParameter = 0.0f;
    *outClosest = mStart;
  } else {
    *outParameter = point.minus(mStart).dot(mDirection) / mSquaredLength;
    *outClosest = mStart.plus(mDirection.times(*outParameter));
  }
  return DistanceSquared(point, *outClosest);
}

float ClosestPointOnSegment(const Vector3& p, const Vector3& a, const Vector3& b, float* outParameter,
                            Vector3* outClosest) {
  const SegmentPrimitive segment(a, b);
  return segment.SquaredDistanceWithClosest(p, outParameter, outClosest);
}

float DistanceSquaredToSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
  const SegmentPrimitive segment(a, b);
  return segment.SquaredDistance(p);
}

}  // namespace kestrane
