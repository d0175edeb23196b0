// Ray and RayHit: the ray record that the box slab test, the triangle test,
// the shapes' ray queries and the ray tracer share, and the hit record the
// shapes fill. Fields keep the order in which the geometry code reads them.
#pragma once

#include "core/Vector3.h"

#include <cstdint>

namespace kestrane {

// Face reference of no face.
inline constexpr std::uint32_t kNoFaceRef = 0xFFFFFFFFu;
// Ray types read by the shapes' back-face rejection.
inline constexpr std::int32_t kRayTypeNoBackFaceRejection = 1;
inline constexpr std::int32_t kRayTypeReversedRejection = 3;

struct Ray {
  Vector3 origin;
  Vector3 direction;
  float reciprocal[3] = {0.0f, 0.0f, 0.0f};  // 1 / direction per axis, +-infinity for 0
  Vector3 reversed;                          // -direction
  float length = 0.0f;                       // length of direction
  float lower = 0.0f;                        // parameter range: hits at or below are rejected
  float upper = 0.0f;                        // far end of the range
  float nearest = 0.0f;                      // parameter of the nearest hit so far
  std::uint32_t startFace = kNoFaceRef;      // face the ray starts from
  std::int32_t type = 0;

  // Fills every derived field from origin and direction; the nearest hit
  // starts at the upper bound.
  void set(const Vector3& rayOrigin, const Vector3& rayDirection, float lowerBound, float upperBound);
};

struct RayHit {
  std::uint32_t face = kNoFaceRef;  // triangle i | 0x80000000, quad j: j or j | 0x40000000
  std::int16_t extraA = -1;
  std::int16_t extraB = -1;
  float u = 0.0f;  // barycentric weights of the triangle's second and third corners
  float v = 0.0f;
  Vector3 normal;
  Vector2 texCoord;
  Vector3 derivativeU;  // surface derivatives
  Vector3 derivativeV;
};

}  // namespace kestrane
