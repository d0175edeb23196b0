// The input layout of material_record_fuzzer, shared with its corpus
// writer: byte 0 the record kind, byte 1 an index into the version table,
// then the record bytes. Standard types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kestrane::fuzz {

enum MaterialRecordKind : std::uint8_t {
  kMaterialBody,    // a material body (with its texture attribute block)
  kTextureBlock,    // the texture attribute block alone
  kMaterialLinks,   // a material's links: the texture
  kMeshNodeLinks,   // a mesh node's links: transform, flags, geometry, material
  kMaterialRecordKindCount,
};

// Every version at which the material or texture-block reader switches its
// layout, and the versions on both sides; the last is the current one.
inline constexpr std::int16_t kMaterialRecordVersions[][3] = {
    {1, 0, 700}, {1, 0, 800}, {1, 0, 801}, {1, 0, 804}, {1, 0, 805}, {1, 0, 818}, {1, 0, 819},
    {1, 0, 838}, {1, 0, 839}, {1, 5, 117}, {1, 5, 118}, {1, 5, 123}, {3, 0, 13},  {3, 0, 14},
    {3, 0, 15},  {3, 0, 16},  {3, 0, 33},  {3, 0, 34},  {3, 0, 35},  {3, 0, 49},  {3, 0, 50},
    {4, 5, 0},
};
inline constexpr int kMaterialRecordVersionCount = static_cast<int>(std::size(kMaterialRecordVersions));
inline constexpr int kCurrentMaterialRecordVersion = kMaterialRecordVersionCount - 1;

// The table index of a version, or -1.
constexpr int materialRecordVersionIndex(int major, int minor, int build) {
  for (int i = 0; i < kMaterialRecordVersionCount; ++i) {
    if (kMaterialRecordVersions[i][0] == major && kMaterialRecordVersions[i][1] == minor &&
        kMaterialRecordVersions[i][2] == build) {
      return i;
    }
  }
  return -1;
}

// Objects of the fuzzer's reference table, by reference.
inline constexpr std::int32_t kRefTransform = 0;
inline constexpr std::int32_t kRefShape = 1;
inline constexpr std::int32_t kRefMaterial = 2;
inline constexpr std::int32_t kRefTexture = 3;

}  // namespace kestrane::fuzz
