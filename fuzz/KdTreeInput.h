// The shape the kd-tree fuzz target and its corpus writer share: a small
// UV sphere of triangle fans and quads, so stored trees name both kinds.
#pragma once

#include "scene/Shape.h"

#include <cmath>

namespace kestrane::fuzz {

// Vertex 0 is the north pole, 1 to 32 are the four rings of eight, and 33 is the south pole, 34 in
// all. Faces go into slots reserved beforehand, and all edits sit between BeginChange and
// EndChange.
inline void buildKdTreeShape(Shape* shape) {
  constexpr int kSlices = 8;
  constexpr int kStacks = 5;
  shape->BeginChange(change::kRegenerate);
  const int vertices = 2 + kSlices * (kStacks - 1);
  (void)shape->InsertVertices(vertices, 0);
  shape->SetVertexPosition(0, {0, 0, 1});
  for (int s = 1; s < kStacks; ++s) {
    const float theta = 3.14159265f * static_cast<float>(s) / kStacks;
    for (int k = 0; k < kSlices; ++k) {
      const float phi = 6.2831853f * static_cast<float>(k) / kSlices;
      shape->SetVertexPosition(1 + (s - 1) * kSlices + k,
                               {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  }
  const int south = vertices - 1;
  shape->SetVertexPosition(south, {0, 0, -1});
  // The modulo closes each ring: ring(1, 8) is vertex 1 again, while ring(4, 7) is 32, the last
  // one before the south pole.
  auto ring = [](int s, int k) { return 1 + (s - 1) * kSlices + (k % kSlices); };
  (void)shape->AddTriangleSlots(2 * kSlices);
  (void)shape->AddQuadSlots(kSlices * (kStacks - 2));
  for (int k = 0; k < kSlices; ++k) {
    const int a[3] = {0, ring(1, k), ring(1, k + 1)};
    // The ring corners run the other way round than in the north fan, so both caps wind
    // counter-clockwise seen from outside, as the quads do.
    const int b[3] = {south, ring(kStacks - 1, k + 1), ring(kStacks - 1, k)};
    for (int c = 0; c < 3; ++c) {
      shape->SetTriangleCorner(2 * k, c, a[c]);
      shape->SetTriangleCorner(2 * k + 1, c, b[c]);
    }
    for (int s = 1; s + 1 < kStacks; ++s) {
      // Each slice owns three quads in a row, so slice 7 with s = 3 fills slot 23, the last of the
      // 24 reserved.
      shape->SetQuad(k * (kStacks - 2) + s - 1, ring(s, k), ring(s + 1, k), ring(s + 1, k + 1), ring(s, k + 1), false);
    }
  }
  shape->EndChange();
}

}  // namespace kestrane::fuzz
