// DemoWorld: the demo world of scripts/demo, made with the player's own
// objects and written with its stream writer: a camera looking at three
// turned boxes of distinct colours (red on the left, green in the middle,
// blue on the right) under a point light, on a dark grey background. The
// demo-stream writer, the tests and the benchmarks share it.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrane {

// The background colour of the demo's camera, 0..255.
inline constexpr int kDemoBackgroundLevel = 51;

// The demo world as a packed stream file; empty when it cannot be made. With
// extraTriangles above 0 a further mesh of about that many triangles joins
// the world (for load benchmarks).
[[nodiscard]] std::vector<std::uint8_t> WriteDemoStream(int extraTriangles = 0);

}  // namespace kestrane
