/*
 * Fills a ray record, working out the reciprocals, reverse direction and length once for later
 * tests.
 */
#include "core/Ray.h"

#include <cmath>
#include <limits>

namespace kestrane {

namespace {

float reciprocalOf(float d) {
  if (d == 0.0f) {
    // copysign keeps the sign of the zero, so a component of -0.0 gives minus infinity.
    return std::copysign(std::numeric_limits<float>::infinity(), d);
  }
  return 1.0f / d;
}

}  // namespace

void Ray::set(const Vector3& rayOrigin, const Vector3& rayDirection, float lowerBound, float upperBound) {
  origin = rayOrigin;
  direction = rayDirection;
  reciprocal[0] = reciprocalOf(direction.x);
  reciprocal[1] = reciprocalOf(direction.y);
  reciprocal[2] = reciprocalOf(direction.z);
  reversed = direction.negated();
  length = direction.length();
  lower = lowerBound;
  upper = upperBound;
  nearest = upperBound;
}

}  // namespace kestrane
