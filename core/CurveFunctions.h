// Scalar and curve helpers of animation and geometry: exact and relative
// comparisons, angle wrap-around and arcs, cubic Bernstein weights, the ease
// curve and the cone sampling of the ray tracer. Angles are radians.
#pragma once

#include "core/Vector3.h"

namespace kestrane {

bool DoublesEqual(double a, double b);
// 1, -1 or 0 as a exceeds, falls below or matches b within the relative
// tolerance (an absolute one when the signs differ).
int RelativeCompare(float a, float b, float tol);
// Into [-pi, pi].
float WrapAngle(float x);
// The turn from a to b, through the shorter way round.
float AngleDifference(float a, float b);
// start > end denotes an arc that wraps through +-pi.
bool IsAngleInArc(float a, float start, float end);
void CubicBernsteinWeights(float t, float* outW0, float* outW1, float* outW2, float* outW3);
float Exp(float x);
// A direction within the cone of half-angle acos(cosMax) about +z, uniform
// in z, from u and v in [0, 1].
void SampleConeDirection(float cosMax, float u, float v, Vector3* out);
// 0 for t <= 0, 1 for t >= 1, an S-shaped ease in between.
float EaseCurve(float t);

}  // namespace kestrane
