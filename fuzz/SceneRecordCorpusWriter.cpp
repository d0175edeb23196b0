// Writes the seed corpus of scene_record_fuzzer, byte by byte from the record
// layouts (not with the player's own writer):
//   scene_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "fuzz/SceneRecordInput.h"
#include "tests/support/StreamBuilder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kestrane::test::Bytes;
using kestrane::test::RecordBuilder;
namespace fz = kestrane::fuzz;

struct Version {
  int major = 4;
  int minor = 5;
  int build = 0;

  long number() const { return major * 1000000L + minor * 1000L + build; }
};

// References of the fuzzer's universe.
constexpr std::int32_t kTransform = 0;
constexpr std::int32_t kAnchors = 1;
constexpr std::int32_t kRenderBox = 2;
constexpr std::int32_t kOtherTransform = 3;
constexpr std::int32_t kSwitchNode = 4;
constexpr std::int32_t kCamera = 5;
constexpr std::int32_t kPicture = 6;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

RecordBuilder head(fz::SceneRecordKind kind, const Version& v, std::uint8_t options) {
  RecordBuilder b;
  b.U8(kind).U8(static_cast<std::uint8_t>(fz::sceneRecordVersionIndex(v.major, v.minor, v.build))).U8(options);
  return b;
}

// The ObjectBase body without name or dynamic properties, the stored integer,
// the node flags (three packed bools up to 3.0.14, five up to 3.0.35, then
// the byte) and from 3.0.43 the transparency.
void nodeBody(RecordBuilder& b, const Version& v, std::uint8_t flags = 0x33, float transparency = 0.25f) {
  b.U8(0x00).U8(0);
  if (v.number() <= 3000014L) {
    b.U8(0b001);  // visible, not smooth, pickable
  } else if (v.number() <= 3000035L) {
    b.U8(0b11001);  // and both ray-tracing bits
  } else {
    b.U8(flags);
  }
  if (v.number() >= 3000043L) b.F32(transparency);
}

void floats(RecordBuilder& b, std::initializer_list<float> values) {
  for (float f : values) b.F32(f);
}

Bytes transformSeed(bool auxiliary, bool euler) {
  RecordBuilder b = head(fz::kTransformBody, {}, 0);
  b.U8(0x00);                       // ObjectBase body
  floats(b, {1.0f, -2.0f, 3.5f});   // position
  b.U8(auxiliary ? 1 : 0);
  if (auxiliary) floats(b, {-1, -1, -1, 1, 1, 1});
  if (euler) {
    b.U8(0b001);
    floats(b, {0.5f, 0.25f, -1.0f});
  } else {
    b.U8(0b010);
    floats(b, {0.70710677f, 0.0f, 0.70710677f, 0.0f});
  }
  floats(b, {2.0f, 0.005f, -3.0f});  // scale, the y component below the limit
  if (auxiliary) floats(b, {0, 0, 0, 2, 2, 2});
  return b.Build();
}

Bytes visualNodeSeed(const Version& v, std::uint8_t flags, bool links) {
  RecordBuilder b = head(fz::kVisualNode, v, links ? fz::kWithLinks : 0);
  nodeBody(b, v, flags);
  if (links) {
    b.I32(kTransform);
    if ((flags & 0x08) != 0) b.I32(kAnchors);
  }
  return b.Build();
}

// The camera body after the node body, in the layout of the version.
Bytes cameraSeed(const Version& v, bool renderBox, float near = 2.0f) {
  RecordBuilder b = head(fz::kCameraRecord, v, fz::kWithLinks);
  nodeBody(b, v);
  const long n = v.number();
  if (n >= 1000828L) {
    b.U8(3);                               // render mode
    if (n >= 1005121L) b.F32(1.5f);        // transition
    b.U8(1);                               // anti-aliasing mode
    if (n >= 1005123L) b.U8(2);            // anti-aliasing quality
    floats(b, {near, 50.0f, 10.0f, 8.0f, 0.5f});
    b.U8(n <= 1005107L ? 0b110 : 0b1110);  // perspective, target, render box, [discard]
    b.U8(2);                               // view kind
    b.U8(3).U32(0x2000001);                // render context
  } else {
    if (n >= 1000819L) b.U8(1);
    floats(b, {near, 50.0f, 10.0f, 8.0f, 0.5f});
    b.U8(0b110);
    b.U8(2);
    b.U8(2).U32(0x10).U8(1);               // render context with the legacy bool
  }
  floats(b, {0.5f, 0.25f, 0.0f, 1.0f});     // background
  b.I32(kTransform).U8(renderBox ? 1 : 0);
  if (renderBox) b.I32(kRenderBox);
  return b.Build();
}

Bytes gridSeed(std::uint8_t plane, std::int32_t cells, float size) {
  RecordBuilder b = head(fz::kGroundGridRecord, {}, 0);
  b.U8(plane).I32(cells).I32(cells / 2 + 1).F32(size).U8(5);
  return b.Build();
}

Bytes renderContextSeed(bool legacy) {
  RecordBuilder b = head(fz::kRenderContextRecord, {}, legacy ? fz::kLegacyContext : 0);
  b.U8(2).U32(0x1000003);
  if (legacy) b.U8(1);
  return b.Build();
}

// The light body after the node body: stored and on, three colours, the
// intensity and, from 3.0.18, the ambient factor.
void lightBody(RecordBuilder& b, const Version& v) {
  nodeBody(b, v);
  b.U8(0b11);
  floats(b, {0.4f, 0.2f, 0.1f, 1.0f, 1.0f, 0.9f, 0.8f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f});
  b.F32(1.5f);
  if (v.number() >= 3000018L) b.F32(0.3f);
}

Bytes directionalSeed(const Version& v) {
  RecordBuilder b = head(fz::kDirectionalLight, v, fz::kWithLinks);
  lightBody(b, v);
  b.I32(kTransform);
  return b.Build();
}

void pointFields(RecordBuilder& b, std::uint8_t mode, float distance) { b.U8(mode).F32(distance); }

Bytes pointSeed(const Version& v, std::uint8_t mode) {
  RecordBuilder b = head(fz::kPointLight, v, fz::kWithLinks);
  lightBody(b, v);
  pointFields(b, mode, v.number() >= 3000018L ? 2.0f : 18.0f);
  b.I32(kTransform);
  return b.Build();
}

Bytes spotSeed(const Version& v) {
  RecordBuilder b = head(fz::kSpotLight, v, fz::kWithLinks);
  lightBody(b, v);
  pointFields(b, 1, 4.0f);
  const long n = v.number();
  if (n > 3000032L) {
    floats(b, {0.6f, 1.2f});                   // falloff, spread
    if (n >= 3000055L) b.F32(0.5f);            // inner angle
  } else if (n >= 3000018L) {
    b.U8(1);                                   // dropped
    floats(b, {0.6f, 1.2f, 0.0f, 0.0f, 0.0f}); // falloff, spread, three dropped
    if (n >= 3000019L) floats(b, {0.0f, 0.0f, 0.0f, 0.0f});
  } else {
    floats(b, {0.3f, 1.2f});                   // exponent value, spread
  }
  b.I32(kTransform);
  return b.Build();
}

// The scene-node body (no name, no dynamic properties; both flags clear).
Bytes transformNodeSeed(std::int32_t order) {
  RecordBuilder b = head(fz::kTransformNodeRecord, {}, fz::kWithLinks);
  b.U8(0x00).U8(0x00);
  b.I32(kTransform).I32(order);
  return b.Build();
}

Bytes movableObjectNodeSeed(float mass) {
  RecordBuilder b = head(fz::kMovableObjectNodeRecord, {}, fz::kWithLinks);
  b.U8(0x00).U8(0x00);
  floats(b, {0.0f, -10.0f, 0.0f});  // constant acceleration
  floats(b, {mass, 0.98f, 1.0f});   // mass, damping, the further float
  b.I32(kTransform);
  return b.Build();
}

Bytes chainSegmentSeed(std::uint8_t kind) {
  RecordBuilder b = head(fz::kChainSegmentNodeRecord, {}, fz::kWithLinks);
  nodeBody(b, {});
  b.U8(kind);
  b.I32(kTransform);
  return b.Build();
}

}  // namespace

// Packed bools (or one bool up to 3.0.29), distance, position, alignments;
// links: transform, texture.
Bytes screenNodeSeed(const Version& v, std::uint8_t switches, std::uint8_t horizontal, std::int32_t texture) {
  RecordBuilder b = head(fz::kScreenNodeRecord, v, fz::kWithLinks);
  nodeBody(b, v);
  b.U8(switches);
  floats(b, {0.0001f, 0.25f, 0.75f});
  b.U8(horizontal).U8(2);
  b.I32(kTransform).I32(texture);
  return b.Build();
}

// Entry count, depth factors; links: transform, count, entry transforms.
Bytes switchNodeSeed(int entries, std::int32_t linkCount) {
  RecordBuilder b = head(fz::kScreenSwitchNodeRecord, {}, fz::kWithLinks);
  nodeBody(b, {}, 0x32);  // stored invisible: reads visible
  b.I32(entries);
  for (int i = 0; i < entries; ++i) b.F32(0.5f * static_cast<float>(i + 1));
  b.I32(kTransform).I32(linkCount);
  for (int i = 0; i < linkCount; ++i) b.I32(i % 2 == 0 ? kOtherTransform : kTransform);
  return b.Build();
}

// The scene-node body; links: switch node, camera, count, anchored transforms.
Bytes cameraAnchorSeed(std::int32_t camera, int anchored) {
  RecordBuilder b = head(fz::kCameraAnchorRecord, {}, fz::kWithLinks);
  b.U8(0x00).U8(0x00);
  b.I32(kSwitchNode).I32(camera).I32(anchored);
  for (int i = 0; i < anchored; ++i) b.I32(i % 2 == 0 ? kTransform : kOtherTransform);
  return b.Build();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "scene_record_fuzzer";
  std::filesystem::create_directories(dir);

  struct Seed {
    std::string name;
    Bytes bytes;
  };
  std::vector<Seed> seeds = {
      {"transform_quaternion", transformSeed(false, false)},
      {"transform_euler_auxiliary", transformSeed(true, true)},
      {"node_current_with_links", visualNodeSeed({}, 0x33, true)},
      {"node_movable_with_anchors", visualNodeSeed({}, 0x3B, true)},
      {"node_3_0_14_three_bools", visualNodeSeed({3, 0, 14}, 0, false)},
      {"node_3_0_35_five_bools", visualNodeSeed({3, 0, 35}, 0, false)},
      {"node_3_0_42_no_transparency", visualNodeSeed({3, 0, 42}, 0x37, true)},
      {"camera_current_render_box", cameraSeed({}, true)},
      {"camera_1_5_122", cameraSeed({1, 5, 122}, false)},
      {"camera_1_5_107", cameraSeed({1, 5, 107}, false)},
      {"camera_1_0_828", cameraSeed({1, 0, 828}, false)},
      {"camera_1_0_823_legacy", cameraSeed({1, 0, 823}, false)},
      {"camera_1_0_800_no_mode", cameraSeed({1, 0, 800}, false)},
      // A near distance of 2^127 once overflowed the view height to infinity.
      {"camera_1_0_800_huge_near", cameraSeed({1, 0, 800}, false, 1.7014118e38f)},
      {"grid_xz", gridSeed(2, 30, 1.0f)},
      {"grid_screen", gridSeed(3, 10, 0.05f)},
      {"grid_huge", gridSeed(0, 0x7FFFFFFF, 1e30f)},
      {"render_context", renderContextSeed(false)},
      {"render_context_legacy", renderContextSeed(true)},
      {"directional_current", directionalSeed({})},
      {"directional_3_0_17_derived_factor", directionalSeed({3, 0, 17})},
      {"directional_1_5_107_stored_ignored", directionalSeed({1, 5, 107})},
      {"point_quadratic", pointSeed({}, 1)},
      {"point_3_0_17_linear_tenth", pointSeed({3, 0, 17}, 2)},
      {"point_mode_255", pointSeed({}, 255)},
      {"spot_current", spotSeed({})},
      {"spot_3_0_54", spotSeed({3, 0, 54})},
      {"spot_3_0_32", spotSeed({3, 0, 32})},
      {"spot_3_0_18", spotSeed({3, 0, 18})},
      {"spot_3_0_17_exponent", spotSeed({3, 0, 17})},
      {"transform_node_2000", transformNodeSeed(2000)},
      {"transform_node_lowest_order", transformNodeSeed(INT32_MIN)},
      {"movable_object_node", movableObjectNodeSeed(2.0f)},
      {"movable_object_node_massless", movableObjectNodeSeed(0.0f)},
      // A denormal mass once gave an infinite inverse mass.
      {"movable_object_node_denormal_mass", movableObjectNodeSeed(1e-39f)},
      {"chain_segment_bone", chainSegmentSeed(3)},
      {"chain_segment_joint_marker", chainSegmentSeed(0)},
      {"chain_segment_kind_6", chainSegmentSeed(6)},
      {"screen_node_screen_anchored", screenNodeSeed({}, 0, 1, kPicture)},
      {"screen_node_world_keep_depth", screenNodeSeed({}, 3, 2, kPicture)},
      {"screen_node_alignment_clamped", screenNodeSeed({}, 1, 3, -1)},
      {"screen_node_3_0_29_one_bool", screenNodeSeed({3, 0, 29}, 1, 0, kPicture)},
      {"switch_node_two_entries", switchNodeSeed(2, 2)},
      {"switch_node_link_count_differs", switchNodeSeed(2, 3)},
      {"camera_anchor", cameraAnchorSeed(kCamera, 2)},
      {"camera_anchor_no_camera", cameraAnchorSeed(-1, 1)},
  };
  for (const Seed& seed : seeds) {
    if (!writeFile(dir / seed.name, seed.bytes)) return 1;
  }
  return 0;
}
