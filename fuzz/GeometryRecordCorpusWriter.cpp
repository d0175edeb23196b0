// Writes the seed corpus of geometry_record_fuzzer from the documented record
// layout (the test builders, not the player's own writer):
//   geometry_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kestrane::test::AppendFaceBlock;
using kestrane::test::AppendShapeBody;
using kestrane::test::AppendVertexData;
using kestrane::test::Bytes;
using kestrane::test::FacePlan;
using kestrane::test::MakeCubeShapeBody;
using kestrane::test::RecordBuilder;
using kestrane::test::ShapeBodyPlan;
using kestrane::test::VertexDataPlan;

// An existing file is truncated. A short write returns false but leaves the partial file behind;
// the close runs either way, and its failure counts because it flushes the buffered bytes.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 0) and its class and mode bits (byte 1).
enum Version { k1_0_800, k1_0_808, k1_0_809, k1_5_122, k1_5_123, k4_5_0 };
// The value fills the low three bits of the mode byte, so 7 is the largest that fits before it
// would run into kPart.
enum Kind { kShape = 0, kBox = 1, kHelperBox = 2, kPlain = 3, kComponent = 4, kCurve = 5, kArc = 6, kRectangle = 7 };
// Flags are OR-ed onto the kind: kComponent | kPart | kProgressive is 4 + 8 + 16 = 28.
constexpr std::uint8_t kPart = 1 << 3;
constexpr std::uint8_t kProgressive = 1 << 4;
// With this bit the kind picks a primitive: grid, cylinder, cone, sphere, revolved, extruded.
constexpr std::uint8_t kPrimitive = 1 << 5;
// These share the low three bits with Kind and mean a primitive only together with kPrimitive: 3
// alone is kPlain, while 32 + 3 = 35 is a sphere.
enum PrimitiveKind { kGrid = 0, kCylinder = 1, kCone = 2, kSphere = 3, kRevolved = 4, kExtruded = 5 };

// Puts the two selector bytes in front of the record. The version only labels the input; the body
// is not converted to it, so the caller must supply a layout that suits.
Bytes seed(int version, std::uint8_t mode, const RecordBuilder& body) {
  RecordBuilder b;
  b.U8(static_cast<std::uint8_t>(version)).U8(mode).Raw(body.Build());
  return b.Build();
}

// Hands back a builder rather than finished bytes, so that callers can chain the fields a derived
// class stores after the shape part.
RecordBuilder shapeBody(const ShapeBodyPlan& plan) {
  RecordBuilder b;
  AppendShapeBody(&b, plan);
  return b;
}

RecordBuilder boxBody(const ShapeBodyPlan& plan, float x, float y, float z) {
  RecordBuilder b = shapeBody(plan);
  b.F32(x).F32(y).F32(z);
  return b;
}

// Four vertices, two triangles and a quad over the same corners, with colours, texture coordinates
// and creasing switched on, so that one record reaches many optional fields. Corner numbers must
// stay below the vertex count of 4.
ShapeBodyPlan colouredFan() {
  ShapeBodyPlan plan;
  plan.name = "Fan";
  plan.vertices.colours = true;
  plan.vertices.texCoords = true;
  plan.vertices.vertexCount = 4;
  // Nine floats a vertex, as both options are on: three for position, four for colour, two for
  // texture coordinates. The last row is position (0, 1, 0.5), colour (1, 1, 0, 1) and coordinates
  // (0, 1).
  const float entries[4][9] = {{0, 0, 0, 1, 0, 0, 1, 0, 0},
                               {1, 0, 0, 0, 1, 0, 1, 1, 0},
                               {1, 1, 0, 0, 0, 1, 1, 1, 1},
                               {0, 1, 0.5f, 1, 1, 0, 1, 0, 1}};
  for (const auto& e : entries) plan.vertices.entries.insert(plan.vertices.entries.end(), e, e + 9);
  plan.smoothingMode = 2;
  plan.creaseOn = true;
  plan.colourBinding = 1;
  plan.texCoordMode = 3;
  plan.faces.colours = true;
  FacePlan a;
  a.corners[0] = 0;
  a.corners[1] = 1;
  a.corners[2] = 2;
  a.ownTexCoords = true;
  // Two coordinates for each of three corners, running 0, 0.1 up to 0.5. Only this triangle sets
  // ownTexCoords, so the face list mixes faces with and without them.
  for (int k = 0; k < 6; ++k) a.texCoords[k] = 0.1f * static_cast<float>(k);
  FacePlan b;
  b.corners[0] = 0;
  b.corners[1] = 2;
  b.corners[2] = 3;
  plan.faces.triangles = {a, b};
  FacePlan q;
  q.corners[0] = 0;
  q.corners[1] = 1;
  q.corners[2] = 2;
  q.corners[3] = 3;
  plan.faces.quads = {q};
  return plan;
}

// A path body: no name, the vertex data, the order list, level and closed
// byte, then the parameters the class adds.
RecordBuilder pathBody(const VertexDataPlan& vertices, const std::vector<std::int32_t>& order, std::int32_t level,
                       std::uint8_t closed) {
  RecordBuilder b;
  b.U8(0x00);
  AppendVertexData(&b, vertices);
  // The count is taken from the list itself, so it always matches the entries that follow; an
  // empty list writes just a zero.
  b.I32(static_cast<std::int32_t>(order.size()));
  for (std::int32_t entry : order) b.I32(entry);
  b.I32(level).U8(closed);
  return b;
}

// Gives n distinct points on a parabola whose z alternates between 0 and 1, so the path is not
// flat; point 3 is (3, 2.25, 1). Three floats are added per point, in step with vertexCount.
VertexDataPlan pathPoints(int n) {
  VertexDataPlan plan;
  plan.vertexCount = n;
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(i);
    plan.entries.insert(plan.entries.end(), {x, x * x * 0.25f, i % 2 == 0 ? 0.0f : 1.0f});
  }
  return plan;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "geometry_record_fuzzer";
  // Creates missing parent directories as well and accepts one that already exists; on failure
  // this overload throws.
  std::filesystem::create_directories(dir);

  ShapeBodyPlan cube = MakeCubeShapeBody();
  ShapeBodyPlan fan = colouredFan();
  ShapeBodyPlan oldFan = colouredFan();
  oldFan.faces.colourOnly = true;
  // Carries neither vertex data nor faces, so the parameters appended after it are all the record
  // says about the geometry. The box seeds and most primitive seeds share it.
  ShapeBodyPlan liveBox;
  liveBox.vertices.dataBit = false;
  liveBox.faces.present = false;
  ShapeBodyPlan keptBase = cube;
  keptBase.vertices.keepBase = true;
  keptBase.vertices.flipped = true;
  // The damaged plans are copies, each changed in a few fields, so the rest of the record stays as
  // in the cube and cube itself remains usable for the seeds below.
  ShapeBodyPlan badCorner = cube;
  badCorner.faces.quads[2].corners[1] = 8;
  ShapeBodyPlan hugeCount = cube;
  // The stored count is set apart from the list of quads, which keeps its real length, so the
  // record announces far more faces than it holds.
  hugeCount.faces.quadCountField = 0x7FFFFFFF;
  ShapeBodyPlan hugeVertices = cube;
  hugeVertices.vertices.countField = 0x40000000;
  ShapeBodyPlan badModes = cube;
  badModes.smoothingMode = 3;
  badModes.colourBinding = 4;
  badModes.texCoordMode = 4;
  badModes.creaseAngle = -2.0f;

  // Part data has no name or other shape fields: just vertex data, two mode bytes and a face
  // block, in that order. The shape, box and curve seeds all reuse it.
  VertexDataPlan partVertices;
  partVertices.sevenBits = false;
  partVertices.writeData = true;
  partVertices.vertexCount = 3;
  partVertices.entries = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  RecordBuilder partData;
  AppendVertexData(&partData, partVertices);
  partData.U8(0).U8(1);  // colour binding, texture-coordinate mode
  kestrane::test::FaceBlockPlan partFaces;
  FacePlan triangle;
  triangle.corners[0] = 0;
  triangle.corners[1] = 1;
  triangle.corners[2] = 2;
  partFaces.triangles = {triangle};
  AppendFaceBlock(&partData, partFaces);

  RecordBuilder component;
  component.U8(0x00);

  VertexDataPlan generated;
  generated.dataBit = false;
  // Corners of a square from -1 to 1 on both axes, which agrees with the 2 by 2 size written for
  // the frozen rectangle below.
  VertexDataPlan frozenSquare;
  frozenSquare.frozen = true;
  frozenSquare.vertexCount = 4;
  frozenSquare.entries = {1, 1, 0, -1, 1, 0, -1, -1, 0, 1, -1, 0};
  // The order list names eight points, 0 to 7, to match the count of 8 written next; 6.2831855 is
  // a full turn in radians.
  RecordBuilder arc = pathBody(generated, {0, 1, 2, 3, 4, 5, 6, 7}, 2, 1);
  arc.I32(8).F32(1.5f).F32(6.2831855f);
  // An empty order list goes with a count of 20000, and -7.0 is larger in size than a full turn of
  // about 6.283.
  RecordBuilder halfArc = pathBody(generated, {}, 1, 0);
  halfArc.I32(20000).F32(2.0f).F32(-7.0f);
  RecordBuilder rectangle = pathBody(generated, {3, 2, 1, 0}, 0, 1);
  rectangle.F32(4.0f).F32(2.0f);
  RecordBuilder frozenRectangle = pathBody(frozenSquare, {0, 3, 2, 1}, 3, 1);
  frozenRectangle.F32(2.0f).F32(2.0f);

  // The name becomes the file name, so it must be unique: a repeated one would overwrite the
  // earlier seed.
  struct Seed {
    const char* name;
    Bytes bytes;
  };
  // Every record is built in memory before the first file is written. The fields chained after
  // shapeBody must keep the order and width of the class's own record, since nothing in the bytes
  // labels them.
  const Seed seeds[] = {
      {"shape_cube", seed(k4_5_0, kShape, shapeBody(cube))},
      {"shape_fan_coloured_crease", seed(k4_5_0, kShape, shapeBody(fan))},
      {"shape_fan_1_0_808_colour_only", seed(k1_0_808, kShape, shapeBody(oldFan))},
      {"shape_fan_progressive", seed(k4_5_0, kShape | kProgressive, shapeBody(fan))},
      {"shape_kept_base_flipped", seed(k4_5_0, kShape, shapeBody(keptBase))},
      {"shape_corner_out_of_range", seed(k4_5_0, kShape, shapeBody(badCorner))},
      {"shape_quad_count_huge", seed(k4_5_0, kShape, shapeBody(hugeCount))},
      {"shape_vertex_count_huge", seed(k4_5_0, kShape, shapeBody(hugeVertices))},
      {"shape_modes_out_of_range", seed(k4_5_0, kShape, shapeBody(badModes))},
      {"shape_part_data", seed(k4_5_0, kShape | kPart, partData)},
      {"plain_cube", seed(k1_5_122, kPlain, shapeBody(cube))},
      {"box_live", seed(k4_5_0, kBox, boxBody(liveBox, 2.0f, 3.0f, 4.0f))},
      {"box_frozen", seed(k4_5_0, kBox, boxBody(cube, 1.0f, 1.0f, 1.0f))},
      {"box_part_data", seed(k4_5_0, kBox | kPart, partData)},
      {"helper_box_live", seed(k1_0_809, kHelperBox, boxBody(liveBox, 1.0f, 2.0f, 1.0f))},
      {"group_component", seed(k4_5_0, kComponent, component)},
      {"group_component_part", seed(k1_0_809, kComponent | kPart | kProgressive, component)},
      {"path_curve", seed(k4_5_0, kCurve, pathBody(pathPoints(5), {0, 2, 1, 4, 3}, 2, 0))},
      {"path_curve_closed_level_11", seed(k4_5_0, kCurve, pathBody(pathPoints(4), {3, 2, 1, 0}, 11, 1))},
      {"path_curve_order_short", seed(k4_5_0, kCurve, pathBody(pathPoints(4), {0, 1, 2}, 0, 0))},
      {"path_curve_order_duplicate", seed(k4_5_0, kCurve, pathBody(pathPoints(3), {0, 1, 1}, 0, 0))},
      {"path_curve_order_out_of_range", seed(k4_5_0, kCurve, pathBody(pathPoints(3), {0, 1, 9}, 0, 0))},
      {"path_curve_part_data", seed(k4_5_0, kCurve | kPart, partData)},
      {"path_arc_circle", seed(k4_5_0, kArc, arc)},
      {"path_arc_clamped", seed(k4_5_0, kArc, halfArc)},
      {"path_rectangle", seed(k4_5_0, kRectangle, rectangle)},
      {"path_rectangle_frozen", seed(k4_5_0, kRectangle, frozenRectangle)},
      {"grid", seed(k4_5_0, kPrimitive | kGrid, shapeBody(liveBox).I32(4).I32(3).U8(1))},
      {"grid_counts_huge", seed(k4_5_0, kPrimitive | kGrid, shapeBody(liveBox).I32(0x7FFFFFFF).I32(0).U8(0))},
      {"grid_plane_4", seed(k4_5_0, kPrimitive | kGrid, shapeBody(liveBox).I32(2).I32(2).U8(4))},
      {"cylinder_capped", seed(k4_5_0, kPrimitive | kCylinder,
                               shapeBody(liveBox).F32(4.0f).F32(2.0f).I32(12).I32(2).U8(1).U8(1))},
      {"cylinder_zero_sides", seed(k4_5_0, kPrimitive | kCylinder,
                                   shapeBody(liveBox).F32(4.0f).F32(2.0f).I32(0).I32(-3).U8(1).U8(0))},
      {"cone", seed(k4_5_0, kPrimitive | kCone, shapeBody(liveBox).F32(2.0f).F32(2.0f).I32(8).I32(3))},
      {"sphere", seed(k4_5_0, kPrimitive | kSphere, shapeBody(liveBox).F32(1.0f).I32(6).I32(5))},
      {"sphere_stacks_one", seed(k4_5_0, kPrimitive | kSphere, shapeBody(liveBox).F32(1.0f).I32(6).I32(1))},
      {"sphere_nan_radius", seed(k4_5_0, kPrimitive | kSphere, shapeBody(liveBox).F32(NAN).I32(6).I32(5))},
      {"sphere_frozen_cube", seed(k4_5_0, kPrimitive | kSphere, shapeBody(cube).F32(1.0f).I32(6).I32(5))},
      {"revolved", seed(k4_5_0, kPrimitive | kRevolved,
                        shapeBody(liveBox).F32(0).F32(0).F32(0).U8(1).F32(0).F32(0).F32(0).I32(8).F32(3.0f).U8(1).U8(1).U8(1))},
      {"revolved_nan_euler", seed(k4_5_0, kPrimitive | kRevolved,
                                  shapeBody(liveBox).F32(0).F32(0).F32(0).U8(3).F32(0).F32(0).F32(NAN).F32(0.5f)
                                      .F32(0.5f).F32(0.5f).F32(0.5f).I32(8).F32(3.0f).U8(0).U8(0).U8(0))},
      {"extruded", seed(k4_5_0, kPrimitive | kExtruded,
                        shapeBody(liveBox).I32(500).F32(2.0f).F32(1).F32(0.5f).F32(0).F32(1).U8(1).U8(1).U8(0))},
  };
  // Stops at the first file that fails, leaving those already written in place. Files of seeds
  // since dropped from the table are not deleted.
  for (const Seed& s : seeds) {
    if (!writeFile(dir / s.name, s.bytes)) return 1;
  }
  return 0;
}
