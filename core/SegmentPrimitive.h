// SegmentPrimitive: a segment prepared for repeated distance queries (start,
// end, direction, midpoint, squared length), and LinePrimitive, the infinite
// line through the same two points. The free segment queries build a
// temporary segment.
#pragma once

#include "core/Vector3.h"

namespace kestrane {

class SegmentPrimitive {
 public:
  SegmentPrimitive() = default;
  SegmentPrimitive(const Vector3& start, const Vector3& end) { Set(start, end); }
  virtual ~SegmentPrimitive() = default;

  void Set(const Vector3& start, const Vector3& end);

  virtual float SquaredDistance(const Vector3& point) const;
  // The parameter lies in [0, 1] along the segment.
  virtual float SquaredDistanceWithClosest(const Vector3& point, float* outParameter, Vector3* outClosest) const;
  // The closest point of the segment (also for a LinePrimitive).
  virtual void ClosestPoint(const Vector3& point, Vector3* outClosest) const;

  const Vector3& start() const { return mStart; }
  const Vector3& end() const { return mEnd; }
  const Vector3& direction() const { return mDirection; }
  const Vector3& midpoint() const { return mMidpoint; }
  float squaredLength() const { return mSquaredLength; }

 protected:
  Vector3 mStart;
  Vector3 mEnd;
  Vector3 mDirection;
  Vector3 mMidpoint;
  float mSquaredLength = 0.0f;
};

class LinePrimitive : public SegmentPrimitive {
 public:
  using SegmentPrimitive::SegmentPrimitive;

  float SquaredDistance(const Vector3& point) const override;
  // The parameter is not clamped.
  float SquaredDistanceWithClosest(const Vector3& point, float* outParameter, Vector3* outClosest) const override;
};

float ClosestPointOnSegment(const Vector3& p, const Vector3& a, const Vector3& b, float* outParameter,
                            Vector3* outClosest);
float DistanceSquaredToSegment(const Vector3& p, const Vector3& a, const Vector3& b);

}  // namespace kestrane
