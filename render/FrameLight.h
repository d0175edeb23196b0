// FrameLight: one of the up to eight lights a view collects for a frame,
// filled from a light node and the camera and handed with the render
// context to everything that shades by hand (the shading ramp, the banded
// draw mode) and to the ray tracer. A plain record.
#pragma once

#include "core/Vector3.h"

#include <cstdint>

namespace kestrane {

class SpatialNode;

struct FrameLight {
  // The most entries a view fills.
  static constexpr int kMaxPerView = 8;

  SpatialNode* light = nullptr;  // the light node, not owned
  std::uint8_t directional = 0;
  std::uint8_t positional = 0;
  std::uint8_t spot = 0;
  float spotCosine = 0.0f;      // max(cos(cone angle / 2), 0)
  float spotExponent = 0.0f;    // the light's exponent value x 128
  Vector3 worldPosition;        // positional and spot lights
  Vector3 eyePosition;          // the world position in the camera's frame
  Vector3 worldDirection;       // directional and spot lights, normalised
  Vector3 eyeDirection;         // the world direction in the camera's frame
  // The light's colours times its intensity, unclamped.
  float ambient[3] = {0.0f, 0.0f, 0.0f};
  float diffuse[3] = {0.0f, 0.0f, 0.0f};
  float specular[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace kestrane
