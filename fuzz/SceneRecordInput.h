// The input layout of scene_record_fuzzer, shared with its corpus writer:
// byte 0 the record kind, byte 1 an index into the version table, byte 2
// the options, then the record bytes. Standard types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kestrane::fuzz {

enum SceneRecordKind : std::uint8_t {
  kTransformBody,
  kVisualNode,
  kCameraRecord,
  kGroundGridRecord,
  kRenderContextRecord,
  kDirectionalLight,
  kPointLight,
  kSpotLight,
  kTransformNodeRecord,
  kMovableObjectNodeRecord,
  kChainSegmentNodeRecord,
  kScreenNodeRecord,
  kScreenSwitchNodeRecord,
  kCameraAnchorRecord,
  kSceneRecordKindCount,
};

// Option bits.
inline constexpr std::uint8_t kWithLinks = 1;         // the links follow the body
inline constexpr std::uint8_t kLegacyContext = 2;     // the render context of streams before 1.0.828

// Every version at which one of the readers switches its layout, and the
// versions on both sides of each switch; the last is the current one.
inline constexpr std::int16_t kSceneRecordVersions[][3] = {
    {1, 0, 799}, {1, 0, 800}, {1, 0, 801}, {1, 0, 818}, {1, 0, 819}, {1, 0, 822}, {1, 0, 823},
    {1, 0, 827}, {1, 0, 828}, {1, 5, 107}, {1, 5, 108}, {1, 5, 120}, {1, 5, 121}, {1, 5, 122},
    {1, 5, 123}, {3, 0, 14},  {3, 0, 15},  {3, 0, 17},  {3, 0, 18},  {3, 0, 19},  {3, 0, 32},
    {3, 0, 29},  {3, 0, 30},  {3, 0, 33},  {3, 0, 35},  {3, 0, 36},  {3, 0, 42},  {3, 0, 43},  {3, 0, 54},  {3, 0, 55},
    {4, 5, 0},
};
inline constexpr int kSceneRecordVersionCount = static_cast<int>(std::size(kSceneRecordVersions));
inline constexpr int kCurrentSceneRecordVersion = kSceneRecordVersionCount - 1;

// The table index of a version, or -1.
constexpr int sceneRecordVersionIndex(int major, int minor, int build) {
  for (int i = 0; i < kSceneRecordVersionCount; ++i) {
    if (kSceneRecordVersions[i][0] == major && kSceneRecordVersions[i][1] == minor &&
        kSceneRecordVersions[i][2] == build) {
      return i;
    }
  }
  return -1;
}

}  // namespace kestrane::fuzz
