// libFuzzer target: the record readers of the geometry (the vertex data, the
// shape's modes and face block, the box sizes, the paths' order lists and
// parameters) over a memory reader, as the
// body of a record or as the part data of a progressive stream. What was
// read is then used the way the player uses a mesh (every kind of derived
// data, the properties, the outline and markers, the mode setters, a copy),
// and a record that read writes and reads back to the same bytes.
//
// Input: byte 0 picks the stream version; byte 1 the class (bits 0-2:
// Shape, BoxShape, HelperBoxShape, PlainShape, GroupComponent, PathCurve,
// ArcPath, RectanglePath), part data
// instead of the body (bit 3) and a progressive write (bit 4); with bit 5
// set, bits 0-2 pick a primitive instead (GridShape, CylinderShape,
// ConeShape, SphereShape, RevolvedShape, ExtrudedShape); the rest is the
// body or part data. Small meshes are also edited and queried.
#include "core/BinaryStream.h"
#include "render/RecordingRenderer.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/ConeShape.h"
#include "scene/CylinderShape.h"
#include "scene/ExtrudedShape.h"
#include "scene/GridShape.h"
#include "scene/GroupComponent.h"
#include "scene/HelperBoxShape.h"
#include "scene/PathCurve.h"
#include "scene/Shape.h"
#include "scene/SphereShape.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace kestrane {
namespace {

constexpr std::int16_t kVersions[][3] = {{1, 0, 800}, {1, 0, 808}, {1, 0, 809}, {1, 5, 122}, {1, 5, 123}, {4, 5, 0}};

void configure(BinaryStream& stream, std::uint8_t versionByte) {
  const auto& version = kVersions[versionByte % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

std::unique_ptr<ResourceBase> make(int kind) {
  switch (kind) {
    case 0: return std::make_unique<Shape>();
    case 1: return std::make_unique<BoxShape>();
    case 2: return std::make_unique<HelperBoxShape>();
    case 3: return std::make_unique<PlainShape>();
    case 5: return std::make_unique<PathCurve>();
    case 6: return std::make_unique<ArcPath>();
    case 7: return std::make_unique<RectanglePath>();
    default: return std::make_unique<GroupComponent>();
  }
}

std::unique_ptr<ResourceBase> makePrimitive(int kind) {
  switch (kind % 6) {
    case 0: return std::make_unique<GridShape>();
    case 1: return std::make_unique<CylinderShape>();
    case 2: return std::make_unique<ConeShape>();
    case 3: return std::make_unique<SphereShape>();
    case 4: return std::make_unique<RevolvedShape>();
    default: return std::make_unique<ExtrudedShape>();
  }
}

// The product of a primitive's two counts, which bounds its mesh; 0 for
// the swept shapes, which build nothing without their nodes.
std::int64_t primitiveSize(ResourceBase& object) {
  const std::pair<PropertyId, PropertyId> counts[] = {{kPropertyGridColumns, kPropertyGridRows},
                                                      {kPropertyCylinderSides, kPropertyCylinderSegments},
                                                      {kPropertyConeSides, kPropertyConeSegments},
                                                      {kPropertySphereSlices, kPropertySphereStacks}};
  const ClassCode codes[] = {kClassGridShape, kClassCylinderShape, kClassConeShape, kClassSphereShape};
  for (int i = 0; i < 4; ++i) {
    if (object.TypeCode() != codes[i]) continue;
    return static_cast<std::int64_t>(object.GetInt(counts[i].first, 0)) * object.GetInt(counts[i].second, 0);
  }
  return 0;
}
// Meshes above this many faces are only read: their building and use cost
// the same per face as the small ones, and the limits are tested elsewhere.
constexpr std::int64_t kLargestExercisedPrimitive = 600;

// The editing operations and the surface and ray queries on a small mesh.
void edit(Shape& shape) {
  if (shape.faceCount() > 64 || shape.vertexCount() > 128) return;
  Vector3 out;
  shape.ClosestSurfacePoint({0.1f, 0.2f, 0.3f}, &out);
  shape.PointAtSurfaceCoordinates(out, &out);
  Ray ray;
  ray.set({0.1f, 0.2f, 5.0f}, {0.0f, 0.0f, -1.0f}, 0.0f, 100.0f);
  RayHit hit;
  if (shape.IntersectRay(ray, &hit)) shape.InterpolateHit(&hit, ray, true, true, nullptr, nullptr);
  Shape copy;
  copy.CopyFrom(shape);
  copy.Subdivide(nullptr, 1);
  (void)copy.Simplify(nullptr, 0.5f, 1.0f);
  copy.ConvertQuadsToTriangles(nullptr);
  copy.FlipFaces();
  IntArray removed;
  (void)removed.append(0);
  (void)removed.append(copy.vertexCount() / 2);
  (void)removed.append(copy.vertexCount() + 3);
  copy.RemoveVertices(removed);
  copy.BeginChange(change::kReadBits | change::kEdgeIndices);
  (void)copy.EndChange();
}

ResultCode readInto(ResourceBase& object, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte,
                    bool part) {
  MemoryStreamReader reader(data, size);
  configure(reader, versionByte);
  return part ? object.ReadPartData(reader, 2) : object.ReadBody(reader);
}

std::vector<std::uint8_t> writeFrom(ResourceBase& object, std::uint8_t versionByte, bool part) {
  BinaryStreamWriter writer;
  configure(writer, versionByte);
  const ResultCode result = part ? object.WritePartData(writer, 2, nullptr) : object.WriteBody(writer);
  if (Failed(result)) std::abort();  // what was read must write
  return writer.takeBytes();
}

// Uses a mesh as the player does: brackets that bring every kind of derived
// data up to date, the properties, the drawing and the mode setters.
void exercise(Shape& shape) {
  shape.BeginChange(change::kReadBits | change::kEdgeIndices);
  (void)shape.EndChange();
  const PropertyId ids[] = {kPropertyFaceCount, kPropertyTriangleCount, kPropertyQuadCount, kPropertyEdgeCount,
                            kPropertyShapeVertexCount, kPropertyVertexCount};
  for (PropertyId id : ids) (void)shape.GetInt(id, 0);
  (void)shape.GetBool(kPropertyClosed, 0);
  const int faces = shape.faceCount();
  for (int f = -1; f <= faces && f < 64; ++f) {
    RgbaColor colour;
    (void)shape.GetColorAt(kPropertyFaceColour, f, 0, &colour);
    Vector2 uv;
    (void)shape.GetVector2AtEx(kPropertyCornerTexCoords, f, 3, 0, &uv);
    (void)shape.GetFaceNormal(f);
    (void)shape.GetFaceCentre(f);
  }
  for (int v = 0; v < shape.vertexCount() && v < 64; ++v) {
    (void)shape.GetComputedVertexNormal(v);
    shape.MarkProperty(kPropertyVertexPosition, v);
  }
  (void)shape.CountLooseVertices();
  bool smooth = false;
  bool faceted = false;
  bool mixed = false;
  shape.GetSmoothingClass(&smooth, &faceted, &mixed);
  RecordingRenderer renderer;
  RenderContext context;
  shape.DrawOutline(nullptr, context, renderer);
  shape.DrawVertexMarkers(context, renderer, true);
  renderer.SetAnswer("GetKind", Shape::kFaceOutlineDeviceKind);
  shape.DrawOutline(nullptr, context, renderer);
  if (shape.IsKindOf(kClassHelperBoxShape)) {
    Camera camera;
    static_cast<HelperBoxShape&>(shape).ComputeScreenRect(PixelRect{0, 0, 64, 48}, camera);
  }

  Shape copy;
  copy.CopyFrom(shape);
  copy.SetCreaseOn(true);
  copy.SetCreaseAngle(0.3f);
  copy.BeginChange(change::kCornerNormals);
  (void)copy.EndChange();
  copy.SetColourBinding(Shape::kBindingPerFace);
  copy.SetTexCoordMode(Shape::kTexCoordsAuto);
  copy.BeginChange(change::kTexCoords | change::kFaceColours);
  (void)copy.EndChange();
  copy.SetColourBinding(Shape::kBindingPerVertex);
  copy.SetSmoothingOn(false);
  copy.BeginChange(change::kReadBits);
  (void)copy.EndChange();
  copy.ClearMesh();
}

// Uses a path as the player and its behaviours do: every query, the
// drawing, then the editing operations and the queries again.
void queryPath(PathCurve& path) {
  const float parameters[] = {-1.5f, -0.25f, 0.0f, 0.3f, 0.999f, 1.0f, 2.75f, 1e30f, -1e30f};
  Vector3 p;
  Vector3 t;
  Rotation r;
  float f = 0.0f;
  for (float x : parameters) {
    path.GetPointAt(x, &p);
    path.GetTangentAt(x, 2, &t);
    path.GetPointAndTangentAt(x, 0, &p, &t);
    path.GetPointAtControlParameter(x * 3.0f, &p);
    path.GetPointAndTangentAtControlParameter(x * 3.0f, 1, &p, &t);
    (void)path.MoveControlParameter(x, 2.5f, true);
    (void)path.MoveControlParameter(x, 1e30f, false);
    (void)path.GetLengthBetween(x, 1.5f, x > 0.0f);
    path.EvaluateFrame(x, &p, &r);
  }
  path.GetNearestParameter({0.5f, 0.5f, 0.5f}, &f);
  path.GetNearestControlParameter({0.5f, 0.5f, 0.5f}, &f);
  path.GetNormal(&p);
  int vertex = 0;
  int position = 0;
  bool before = false;
  path.FindInsertionPoint({1.0f, 0.0f, 0.0f}, &vertex, &position, &before);
}

void exercise(PathCurve& path) {
  // Enough samples to reach every rule, few enough to stay fast.
  (void)path.GetInt(kPropertyVertexCount, 0);
  while (path.subdivisionLevel() > 0 &&
         (static_cast<std::int64_t>(path.vertexCount()) + 1) << path.subdivisionLevel() > (1 << 9)) {
    path.SetSubdivisionLevel(path.subdivisionLevel() - 1);
  }
  queryPath(path);
  // The recording renderer is slow per call: draw the smaller paths only.
  if (path.sampleCount() <= 256 && path.vertexCount() <= 256) {
    RecordingRenderer renderer;
    RenderContext context;
    path.DrawOutline(nullptr, context, renderer);
    path.DrawVertexMarkers(context, renderer, true);
  }

  path.FlipFaces();
  if (path.vertexCount() < 64 && path.CanSubdivide(nullptr)) path.Subdivide(nullptr, 1);
  (void)path.Simplify(nullptr, 0.2f, 50.0f);
  IntArray removed;
  (void)removed.append(0);
  (void)removed.append(path.vertexCount() - 1);
  (void)removed.append(0);
  path.RemoveVertices(removed);
  (void)path.InsertVertices(1, 1);
  path.SetClosed(!path.IsClosed());
  queryPath(path);
  if (path.order().size() != static_cast<std::size_t>(path.vertexCount())) std::abort();
  path.ClearMesh();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  const std::uint8_t versionByte = data[0];
  const int kind = data[1] & 7;
  const bool part = (data[1] & 8) != 0;
  const bool progressive = (data[1] & 16) != 0;

  const bool primitive = (data[1] & 32) != 0;
  std::unique_ptr<ResourceBase> object = primitive ? makePrimitive(kind) : make(kind);
  const ResultCode result = readInto(*object, data + 2, size - 2, versionByte, part);
  if (primitive && primitiveSize(*object) > kLargestExercisedPrimitive) return 0;
  Shape* shape = object->IsKindOf(kClassShape) ? static_cast<Shape*>(object.get()) : nullptr;
  if (result != kOk) {
    // What a failed read left must still be usable; a part the class does
    // not have (kNothingDone) has nothing to write back.
    if (shape != nullptr) exercise(*shape);
    if (object->IsKindOf(kClassPathCurve)) exercise(static_cast<PathCurve&>(*object));
    return 0;
  }
  // The reader's clamps are what the input reaches; a smaller arc keeps
  // every run fast.
  if (object->IsKindOf(kClassArcPath)) {
    auto& arc = static_cast<ArcPath&>(*object);
    if (arc.segments() > 64) arc.SetSegments(64);
  }
  if (progressive) object->setPartFlags(static_cast<std::uint8_t>(object->partFlags() | (1u << 2)));

  // What was read writes, and what it writes reads back to the same bytes.
  const std::vector<std::uint8_t> first = writeFrom(*object, versionByte, part);
  std::unique_ptr<ResourceBase> again = primitive ? makePrimitive(kind) : make(kind);
  again->setPartFlags(object->partFlags());
  if (readInto(*again, first.data(), first.size(), versionByte, part) != kOk) std::abort();
  if (writeFrom(*again, versionByte, part) != first) std::abort();

  if (shape != nullptr) exercise(*shape);
  if (shape != nullptr) edit(*shape);
  if (object->IsKindOf(kClassPathCurve)) exercise(static_cast<PathCurve&>(*object));
  return 0;
}
