// Helpers shared by the generated primitive shapes (grid, cylinder, cone,
// sphere): the count limits that keep the product of two counts at or
// below 5000, and the float steps that angles and sizes are built from.
#pragma once

#include <algorithm>
#include <cmath>

namespace kestrane {

// The most the product of a primitive's two counts may reach, times two.
inline constexpr int kPrimitiveCountBudget = 10000;

// A count brought to at least minimum and at most budget / (2 x other).
inline int limitPrimitiveCount(int value, int minimum, int other) {
  const int maximum = kPrimitiveCountBudget / (2 * std::max(other, 1));
  if (value < minimum) return minimum;
  return std::min(value, std::max(maximum, minimum));
}

// Two counts read together (from a record) brought within their limits:
// each first against the other's minimum, then the first against the second.
inline void limitPrimitiveCounts(int* a, int minimumA, int* b, int minimumB) {
  *a = limitPrimitiveCount(*a, minimumA, minimumB);
  *b = limitPrimitiveCount(*b, minimumB, minimumA);
  *a = limitPrimitiveCount(*a, minimumA, *b);
  *b = limitPrimitiveCount(*b, minimumB, *a);
}

// total / n divided in double precision and rounded to a float, the step
// that is then multiplied by the index.
inline float primitiveStep(float total, int n) {
  return static_cast<float>(static_cast<double>(total) / static_cast<double>(n));
}

}  // namespace kestrane
