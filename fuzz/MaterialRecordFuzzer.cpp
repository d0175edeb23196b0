// libFuzzer target: the material record body with its texture attribute
// block, the block alone, the material's links and the mesh node's links,
// each read over a memory reader the way a section reader reads them. What
// was read is then used (every property read and written back, the colours
// applied to a null renderer, the texture bound, the shading ramp built and
// bound, surface colours and transparency bounds, the mesh node's spheres
// and drawing), and written: what it writes must read back and write the
// same bytes again.
//
// Input (fuzz/MaterialRecordInput.h): byte 0 picks the record kind, byte 1
// the stream version; the rest is the record.
#include "fuzz/MaterialRecordInput.h"

#include "core/BinaryStream.h"
#include "core/ValueVariant.h"
#include "media/Texture.h"
#include "render/FrameLight.h"
#include "render/MeshDrawMode.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/TextureAttributes.h"
#include "scene/Transform.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

namespace kestrane {
namespace {

// Takes any number of values and drops them, which keeps unused parameters and unused results from
// raising warnings.
template <class... T>
void ignore(const T&...) {}

// For void the body is empty, so a macro can write return zero<result>() for every result type.
template <class T>
T zero() {
  if constexpr (!std::is_void_v<T>) return T{};
}

// A renderer that draws nothing and answers zeros (texture names 1).
class NullRenderer final : public Renderer {
 public:
// Expands to one override for each entry of the included list. The arguments come with their own
// parentheses, so "ignore arguments" becomes an ordinary call.
#define KESTRANE_RENDERER_OP(result, name, parameters, arguments) \
  result name parameters override {                               \
    ignore arguments;                                             \
    return zero<result>();                                        \
  }
// Drops the default body, so operations that have one are overridden with the same empty answer.
#define KESTRANE_RENDERER_OP_DEFAULT(result, name, parameters, arguments, body) \
  KESTRANE_RENDERER_OP(result, name, parameters, arguments)
#include "render/RendererOps.inc"
#undef KESTRANE_RENDERER_OP
#undef KESTRANE_RENDERER_OP_DEFAULT
};

// Stands in for a loaded image without any pixels: it is ready at once and its answers are
// constants. The opacity range of 0.25 to 0.75 encloses the alpha of 0.5 that sampling and
// averaging return.
class FuzzTexture final : public Texture {
 public:
  ClassCode TypeCode() const override { return 127; }
  // RefTable tests this before it hands the object out, so the texture must answer to its own code
  // as well as to those of its base.
  bool IsKindOf(ClassCode code) const override { return code == 127 || Texture::IsKindOf(code); }
  TypedObject* Self() override { return this; }
  int Prepare() override { return 1; }
  bool IsReady() override { return true; }
  bool IsLoaded() override { return true; }
  bool IsDownloading() override { return false; }
  int GetLoadState() override { return 1; }
  int GetWidth() override { return 1; }
  int GetHeight() override { return 1; }
  void Sample(const Vector2&, bool, bool, bool, RgbaColor* out, bool* outHasAlpha) override {
    *out = RgbaColor(0.5f, 0.25f, 1.0f, 0.5f);
    *outHasAlpha = true;
  }
  int GetPixelFormat() override { return kPixelFormatRgba; }
  float GetMinOpacity() override { return 0.25f; }
  float GetMaxOpacity() override { return 0.75f; }
  void GetAverageColor(bool, RgbaColor* out) override { *out = RgbaColor(0.5f, 0.25f, 1.0f, 0.5f); }
  bool Bind(Renderer&, int) override { return true; }
  void Unbind(Renderer&, int) override {}
};

// Resolves references as plain indexes into objects. It holds bare pointers and owns none of them.
class RefTable final : public UniverseServices {
 public:
  // Writes the index of the first match. An object that is not in the table, or a null one, is
  // written as -1, which ReadObjectRef refuses.
  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t k = 0; k < objects.size(); ++k) {
      if (objects[k] == object) return writer.WriteInt32(static_cast<std::int32_t>(k));
    }
    return writer.WriteInt32(-1);
  }
  // The output is cleared first, so every failing path leaves null behind. With four objects,
  // reference 3 gives the texture, while 4 and -1 fail.
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    // The sign is tested before the cast, since a negative value turned unsigned would become a
    // huge index.
    if (ref < 0 || static_cast<std::size_t>(ref) >= objects.size()) return kReadFailed;
    ObjectBase* object = objects[static_cast<std::size_t>(ref)];
    // An index in range is not enough: an object of another class is refused, so callers can cast
    // the result to the class they asked for.
    if (object == nullptr || !object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }
  void ActivateNode(SceneNode*) override {}
  void DeactivateNode(SceneNode*) override {}

  std::vector<ObjectBase*> objects;
};

// The world the links may name: a transform, a cube, a material, a texture.
struct World {
  // Declared first, so it is built before the objects that get it as their owner and destroyed
  // after them.
  RefTable table;
  Transform transform;
  Shape shape;
  Material material;
  FuzzTexture texture;

  World() {
    // The order must match kRefTransform, kRefShape, kRefMaterial and kRefTexture (0 to 3),
    // because the corpus names objects by these positions.
    table.objects = {&transform, &shape, &material, &texture};
    for (ObjectBase* o : table.objects) o->SetOwner(&table);
    const float h = 0.5f;
    const Vector3 corners[8] = {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h},
                                {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}};
    // A cube of edge 1 around the origin, with each face wound counter-clockwise seen from
    // outside.
    const int quads[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4}, {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7}};
    shape.BeginChange(change::kRegenerate);
    ignore(shape.InsertVertices(8, 0));
    for (int i = 0; i < 8; ++i) shape.SetVertexPosition(i, corners[i]);
    ignore(shape.AddQuadSlots(6));
    for (int q = 0; q < 6; ++q) shape.SetQuad(q, quads[q][0], quads[q][1], quads[q][2], quads[q][3], false);
    shape.EndChange();
  }
};

// Aborts, so that libFuzzer records the input as a crash. Unlike assert, it stays active when
// NDEBUG is defined.
void check(bool condition) {
  if (!condition) std::abort();
}

// Takes an index into the version table, not a version number, and the index must be in range.
// Format and passes must agree with writerFor, or written records would not read back.
void readerFor(MemoryStreamReader* reader, int version) {
  reader->setVersion(fuzz::kMaterialRecordVersions[version][0], fuzz::kMaterialRecordVersions[version][1],
                     fuzz::kMaterialRecordVersions[version][2], 0);
  reader->setFormat(2);
  reader->setPass(kPassBodies | kPassLinks);
}

// The version must stay equal to the last entry of kMaterialRecordVersions: the round trips read
// these bytes with kCurrentMaterialRecordVersion.
void writerFor(BinaryStreamWriter* writer) {
  writer->setVersion(4, 5, 0, 0);
  writer->setFormat(2);
  writer->setPass(kPassBodies | kPassLinks);
}

// NaN fails both comparisons, so it counts as out of range.
bool inUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }

// Every property of the range read and written back as read.
void exerciseProperties(Material& m) {
  // Both ends are included, 29 ids here and 10 below. An id that cannot be read is not written,
  // but it is still asked whether it is writable.
  for (PropertyId id = 20001000; id <= 20001028; ++id) {
    ValueVariant value;
    if (m.GetPropertyValue(id, &value) == kOk) ignore(m.SetPropertyValue(id, value));
    ignore(m.IsPropertyWritable(id), m.SecondPropertyTest(id));
  }
  for (PropertyId id = 20001500; id <= 20001509; ++id) {
    ValueVariant value;
    if (m.GetPropertyValue(id, &value) == kOk) ignore(m.SetPropertyValue(id, value));
  }
}

// Also runs on a material whose read failed halfway, so the ranges below must hold for partly read
// records too. They are checked before anything here can alter the material. The texture is
// attached before it is bound and detached at the end, because it belongs to the world and
// outlives the material.
void useMaterial(Material& m, World& world) {
  // What the setters keep in range stays in range after a read.
  check(inUnitRange(m.roughness()) && inUnitRange(m.shininess()) && inUnitRange(m.transparency()));
  check(inUnitRange(m.emissiveFraction()) && inUnitRange(m.offsetFactor()) && inUnitRange(m.glossyWeight()));
  check(m.lineWidth() >= 0.0f && m.lineWidth() <= 20.0f);
  check(m.shadingVariant() >= 1 && m.shadingVariant() <= 3);
  check(m.glossySamples() >= 0);
  const int model = m.colorModel();
  // 0 and 4 are refused, so a plain range test from 1 to 5 would not do.
  check(model == 1 || model == 2 || model == 3 || model == 5);
  check(m.textureAttributes().mode() >= 0 && m.textureAttributes().mode() <= 2);
  NullRenderer renderer;
  renderer.EnableLighting();
  m.Apply(renderer, m.transparency());
  m.AttachTexture(&world.texture);
  ignore(m.BindTexture(renderer));
  m.UnbindTexture(renderer);
  RgbaColor surface;
  m.GetSurfaceColor(true, m.transparency(), &surface);
  ignore(m.GetMaxTransparency(m.transparency()), m.GetMinTransparency(0.5f), m.GetRevision());
  // The first light has only ambient and diffuse set here, the second only specular. A diffuse
  // value of 3 lies well above 1, yet the ramp thresholds must still come out between 0 and 1.
  FrameLight lights[2];
  for (int k = 0; k < 3; ++k) {
    lights[0].ambient[k] = 0.2f;
    lights[0].diffuse[k] = 3.0f;
    lights[1].specular[k] = 1.0f;
  }
  m.UpdateShadingRamp(lights, 2);
  float low = 0.0f;
  float high = 0.0f;
  m.GetShadingRampThresholds(&low, &high);
  check(inUnitRange(low) && inUnitRange(high));
  m.BindShadingRamp(renderer);
  m.UnbindShadingRamp(renderer);
  Vector2 uv;
  const Vector2 derivatives[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
  Vector2 mapped[2];
  m.textureAttributes().TransformHitUv({0.5f, 0.5f}, derivatives, &uv, mapped);
  // Comes after the other uses because it writes to the material. When the body was read without
  // failure, the round trip in fuzzMaterialBody therefore starts from the state left here.
  exerciseProperties(m);
  m.DetachTexture(&world.texture, false);
}

// Reads a body, uses the result whether or not the read failed, and makes the round trip only
// after a good read. The input itself is no yardstick, since a 1.0.700 record is written again as
// 4.5.0. So the first output is read into a second material, whose output must equal it byte for
// byte.
void fuzzMaterialBody(const std::uint8_t* data, std::size_t size, int version, World& world) {
  MemoryStreamReader reader(data, size);
  readerFor(&reader, version);
  Material m;
  m.SetOwner(&world.table);
  const ResultCode read = m.ReadBody(reader);
  useMaterial(m, world);
  if (Failed(read)) return;
  // What is written reads back and writes the same bytes.
  BinaryStreamWriter first;
  writerFor(&first);
  check(m.WriteBody(first) == kOk);
  MemoryStreamReader again(first.data(), static_cast<std::size_t>(first.size()));
  readerFor(&again, fuzz::kCurrentMaterialRecordVersion);
  Material copy;
  check(copy.ReadBody(again) == kOk);
  // The reader must use up exactly what the writer produced; a leftover byte means the two
  // disagree about the layout.
  check(again.Remaining() == 0);
  BinaryStreamWriter second;
  writerFor(&second);
  check(copy.WriteBody(second) == kOk);
  check(first.bytes() == second.bytes());
}

// Follows the same pattern as fuzzMaterialBody but needs no world, as the block is read without an
// owner. Mode and scale are checked before the read result is looked at, so a cut-off record must
// leave them valid as well.
void fuzzTextureBlock(const std::uint8_t* data, std::size_t size, int version) {
  MemoryStreamReader reader(data, size);
  readerFor(&reader, version);
  TextureAttributes block;
  const ResultCode read = block.Read(reader);
  check(block.mode() >= 0 && block.mode() <= 2);
  // Written as a negated less-than, so a NaN scale passes here; turning it into a >= test would
  // make NaN abort.
  check(!(std::fabs(block.scale().x) < TextureAttributes::kMinScale));
  check(!(std::fabs(block.scale().y) < TextureAttributes::kMinScale));
  NullRenderer renderer;
  block.Apply(renderer, 1);
  block.Reset(renderer);
  Vector2 uv;
  // Null derivatives with a null output cover the call without them; useMaterial covers the one
  // with both.
  block.TransformHitUv({0.25f, 0.75f}, nullptr, &uv, nullptr);
  if (Failed(read)) return;
  BinaryStreamWriter first;
  writerFor(&first);
  check(block.Write(first) == kOk);
  MemoryStreamReader again(first.data(), static_cast<std::size_t>(first.size()));
  readerFor(&again, fuzz::kCurrentMaterialRecordVersion);
  TextureAttributes copy;
  check(copy.Read(again) == kOk);
  BinaryStreamWriter second;
  writerFor(&second);
  check(copy.Write(second) == kOk);
  check(first.bytes() == second.bytes());
}

// Reads the optional texture link against the world's table. Only the result of writing is
// checked, without a read back, because useMaterial has by then attached and detached the world's
// texture and the link may no longer be the one read.
void fuzzMaterialLinks(const std::uint8_t* data, std::size_t size, int version, World& world) {
  MemoryStreamReader reader(data, size);
  readerFor(&reader, version);
  Material m;
  m.SetOwner(&world.table);
  const ResultCode read = m.ReadLinks(reader);
  // The table holds a single texture, so a link that was taken in can point nowhere else.
  check(m.texture() == nullptr || m.texture() == &world.texture);
  useMaterial(m, world);
  if (!Failed(read)) {
    BinaryStreamWriter writer;
    writerFor(&writer);
    check(m.WriteLinks(writer) == kOk);
  }
  // Reached after a failed read as well, so the shared texture is let go on both paths before the
  // material is destroyed.
  m.DetachTexture(&world.texture, false);
}

// Reads the node's links, queries and draws it even if the read failed, and compares a written and
// reread copy only after success. Everything the links point to belongs to the world and serves
// later inputs too, so node and copy both let go of it before they are destroyed.
void fuzzMeshNodeLinks(const std::uint8_t* data, std::size_t size, int version, World& world) {
  MemoryStreamReader reader(data, size);
  readerFor(&reader, version);
  MeshNode node;
  node.SetOwner(&world.table);
  const ResultCode read = node.ReadLinks(reader);
  check(node.geometry() == nullptr || node.geometry() == &world.shape);
  check(node.material() == nullptr || node.material() == &world.material);
  // C++ does not fix the order in which arguments are evaluated, so these queries must work in any
  // order.
  ignore(node.GetBoundingSphere(), node.GetExactBoundingSphere(), node.GetBoundingSphere(),
         node.GetLocalBoundingBox(), node.GetEffectiveTransparency(), node.IsFirstUserOfGeometry());
  NullRenderer renderer;
  RenderContext context;
  // Drawn first without a camera set here, then again with one whose view index 0 matches the
  // representation registered below.
  node.Draw(context, renderer);
  PlainDrawMode plain;
  node.SetViewRepresentation(0, &plain);
  Camera camera;
  camera.setViewIndex(0);
  context.camera = &camera;
  node.Draw(context, renderer);
  context.passKind = 2;
  node.DrawGeometry(context, renderer);
  // The draw mode is a local declared after the node and so is destroyed before it. Clearing the
  // representations keeps the node from holding a pointer to a dead object.
  node.ClearViewRepresentations();
  if (!Failed(read)) {
    BinaryStreamWriter first;
    writerFor(&first);
    check(node.WriteLinks(first) == kOk);
    MemoryStreamReader again(first.data(), static_cast<std::size_t>(first.size()));
    readerFor(&again, fuzz::kCurrentMaterialRecordVersion);
    MeshNode copy;
    copy.SetOwner(&world.table);
    check(copy.ReadLinks(again) == kOk);
    // Comparing addresses is enough, because both nodes resolve their references through the same
    // table.
    check(copy.geometry() == node.geometry() && copy.material() == node.material());
    check(copy.transform() == node.transform());
    copy.ReleaseGeometry();
    copy.SetMaterial(nullptr, false);
    copy.SetTransform(nullptr);
  }
  node.ReleaseGeometry();
  node.SetMaterial(nullptr, false);
  node.SetTransform(nullptr);
}

}  // namespace
}  // namespace kestrane

// The two selector bytes are required, but the record after them may be empty: an input of two
// bytes gives length 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  // Built on the first input that is long enough and never deleted. All later inputs share it, so
  // what one input changes in it is seen by the next.
  static World* world = new World();
  // The modulo makes every byte value usable: with 22 versions, byte 23 picks entry 1.
  const int kind = data[0] % fuzz::kMaterialRecordKindCount;
  const int version = data[1] % fuzz::kMaterialRecordVersionCount;
  const std::uint8_t* body = data + 2;
  const std::size_t length = size - 2;
  switch (kind) {
    case fuzz::kMaterialBody:
      fuzzMaterialBody(body, length, version, *world);
      break;
    case fuzz::kTextureBlock:
      fuzzTextureBlock(body, length, version);
      break;
    case fuzz::kMaterialLinks:
      fuzzMaterialLinks(body, length, version, *world);
      break;
    // After the modulo only kMeshNodeLinks is left for this branch; a new record kind would end up
    // here too unless it gets its own case.
    default:
      fuzzMeshNodeLinks(body, length, version, *world);
      break;
  }
  return 0;
}
