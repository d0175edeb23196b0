// libFuzzer target: the record bodies and links of the scene nodes (transform,
// visual node, camera, the three lights, the transform, movable-object and
// chain segment nodes, the screen node, the screen switch node and the camera
// anchor) and the camera's and view's plain records (render context, ground
// grid), each read over a memory reader the
// way a section reader reads them. What was read is then used (matrices,
// projections, light records, icons and grids drawn on a null renderer,
// every property read and written back) and written, and what it writes must
// read back and write the same bytes again.
//
// Input (fuzz/SceneRecordInput.h): byte 0 picks the record kind, byte 1 the
// stream version, byte 2 the options (the links follow the body; the legacy
// render context); the rest is the record body (and links).
#include "fuzz/SceneRecordInput.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "core/ValueVariant.h"
#include "render/Renderer.h"
#include "scene/AttributeBase.h"
#include "scene/Camera.h"
#include "scene/CameraAnchor.h"
#include "scene/ChainSegmentNode.h"
#include "scene/GroundGrid.h"
#include "scene/Light.h"
#include "scene/MovableObjectNode.h"
#include "scene/PointLight.h"
#include "scene/ScreenNode.h"
#include "scene/ScreenSwitchNode.h"
#include "scene/SpatialNode.h"
#include "scene/SpotLight.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "media/Texture.h"
#include "tests/support/TestPicture.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

namespace kestrane {
namespace {

// Taking the parameters by reference marks them as used without copying them. The pack may be
// empty, so operations without parameters expand to a valid call as well.
template <class... T>
void ignore(const T&...) {}

// Value-initialises the result type, so numbers come out as 0 and pointers as null. With void the
// return is discarded at compile time and the function just ends, which lets the macro below write
// one return statement for both void and non-void operations.
template <class T>
T zero() {
  if constexpr (!std::is_void_v<T>) return T{};
}

// A renderer that draws nothing and answers zeros, so that the fuzzer spends
// its time in the readers and not in a recorder's bookkeeping.
class NullRendererOps : public Renderer {
 public:
// Both `parameters` and `arguments` arrive with their parentheses, so `name parameters` forms the
// signature and `ignore arguments` forms a call. The override keyword makes the build fail if an
// entry of the list no longer matches Renderer.
#define KESTRANE_RENDERER_OP(result, name, parameters, arguments) \
  result name parameters override {                               \
    ignore arguments;                                             \
    return zero<result>();                                        \
  }
// Operations that come with a default body are overridden too. The body is dropped, so they answer
// zero like the others.
#define KESTRANE_RENDERER_OP_DEFAULT(result, name, parameters, arguments, body) \
  KESTRANE_RENDERER_OP(result, name, parameters, arguments)
#include "render/RendererOps.inc"
#undef KESTRANE_RENDERER_OP
#undef KESTRANE_RENDERER_OP_DEFAULT
};

// With a viewport, for the projections that take the aspect from it.
class NullRenderer final : public NullRendererOps {
 public:
  // The base version would leave outRect unwritten. The rectangle has an aspect of 4:3 and matches
  // the viewport that exercise() passes to the camera directly.
  void GetViewport(PixelRect* outRect) override { *outRect = {0, 0, 64, 48}; }
};

// A leaf visual node with an empty box, as the scene tests have it.
class FuzzNode : public GroupNode {
 public:
  // The own code is tested first and the rest is left to GroupNode, so the node also passes for
  // its base classes.
  bool IsKindOf(ClassCode code) const override { return code == 240 || GroupNode::IsKindOf(code); }
  ClassCode TypeCode() const override { return 240; }
  TypedObject* Self() override { return this; }
  std::uint16_t BeginTag() const override { return 7100; }
  std::uint16_t EndTag() const override { return 7101; }
  // The pointer refers to a member and is valid only as long as the node. Nothing in this class
  // changes the box.
  const BoundingBox* GetLocalBoundingBox() override { return &mBox; }

 private:
  BoundingBox mBox;
};

// An attribute of any class code: the anchor-point set (51) and the render
// box (28) that the links may name.
class FuzzAttribute : public AttributeBase {
 public:
  explicit FuzzAttribute(ClassCode code) : mCode(code) {}
  // The code given at construction decides which references the object satisfies, because
  // ReadObjectRef asks IsKindOf before it hands an object out.
  bool IsKindOf(ClassCode code) const override { return code == mCode || AttributeBase::IsKindOf(code); }
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }

 private:
  ClassCode mCode;
};

// Object references are indexes into `objects`.
class RefTable final : public UniverseServices {
 public:
  // Searches by address and writes the first matching index. A null pointer or an object that was
  // never added becomes -1. The object's contents play no part, so changing a listed object does
  // not change how it is referred to.
  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t k = 0; k < objects.size(); ++k) {
      if (objects[k] == object) return writer.WriteInt32(static_cast<std::int32_t>(k));
    }
    return writer.WriteInt32(-1);
  }
  // outObject is cleared first, so each failing path leaves it null. A reference of -1 fails as
  // well, which leaves it to the calling reader to decide whether a missing link is acceptable.
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    // The index comes straight from the input and can be any 32-bit value, so it must be tested
    // before the vector is accessed. During the first read the table has eight entries: 0 to 6
    // from World and 7 for the object under test, which can therefore refer to itself.
    if (ref < 0 || static_cast<std::size_t>(ref) >= objects.size()) return kReadFailed;
    ObjectBase* object = objects[static_cast<std::size_t>(ref)];
    // An existing object of the wrong class fails in the same way as a bad index. Without this
    // test a reader could treat the pointer as a type that it is not.
    if (object == nullptr || !object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }
  void ActivateNode(SceneNode*) override {}
  void DeactivateNode(SceneNode*) override {}

  // The position is the reference number, so entries may only be appended: inserting or removing
  // one would renumber those behind it. The pointers are not owned.
  std::vector<ObjectBase*> objects;
};

using Kind = fuzz::SceneRecordKind;
using fuzz::kCameraAnchorRecord;
using fuzz::kCameraRecord;
using fuzz::kCurrentSceneRecordVersion;
using fuzz::kDirectionalLight;
using fuzz::kGroundGridRecord;
using fuzz::kPointLight;
using fuzz::kRenderContextRecord;
using fuzz::kSceneRecordVersions;
using fuzz::kScreenNodeRecord;
using fuzz::kScreenSwitchNodeRecord;
using fuzz::kSpotLight;
using fuzz::kTransformBody;
using fuzz::kVisualNode;

// The property ids the scene classes answer; each is read and written back.
constexpr PropertyId kPropertyIds[] = {
    30000002, 30000004, 30000005, 30000006, 30000007, 30000008, 30000009, 30000010, 30000011, 30000012,
    30000013, 30000015, 30000016, 30000017, 30100000, 30100002, 30100003, 30100004, 30100005, 30100006,
    30101003, 30101004, 30101005, 30102000, 30102001, 30102002, 30102011, 30200000, 30200001, 30200002,
    30200003, 30200004, 30200005, 30200006, 30200007, 30200008, 30200009, 30200010, 30200011, 30200013,
    30200014, 20002001, 20002002, 20002003, 20002006, 20002007, 20002008, 20002009, 30300000, 30300001,
    30500000, 30500001, 30500002, 30500003, 30500004, 30500005, 30500006,
};

// Expects an index within kSceneRecordVersions and does not test it; the entry point reduces the
// input byte for that. Both passes are switched on together because the body and the links lie one
// after the other in the same stream.
void configure(BinaryStream& stream, int versionIndex) {
  const auto& version = kSceneRecordVersions[versionIndex];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

// What a stream can hand the universe: the objects the links may name.
struct World {
  World() {
    // This order must match the reference constants of the corpus writer, from kTransform = 0 to
    // kPicture = 6; otherwise the seeds' links would name objects of other classes. The casts give
    // the list a single element type.
    for (ObjectBase* object : {static_cast<ObjectBase*>(&transform), static_cast<ObjectBase*>(&anchors),
                               static_cast<ObjectBase*>(&renderBox), static_cast<ObjectBase*>(&other),
                               static_cast<ObjectBase*>(&switchNode), static_cast<ObjectBase*>(&camera),
                               static_cast<ObjectBase*>(&picture)}) {
      table.objects.push_back(object);
    }
  }

  // Being declared first, the table is destroyed after the objects below. It holds their
  // addresses, so a World must not be copied or moved: the new table would still point into the
  // old one.
  RefTable table;
  Transform transform;
  FuzzAttribute anchors{kClassAnchorPointSet};
  FuzzAttribute renderBox{kClassHelperBoxShape};
  Transform other;
  // What a camera anchor's links name.
  ScreenSwitchNode switchNode;
  Camera camera;
  // What a screen node's link names.
  test::TestPicture picture{4, 4};
};

// Returns null for the kinds that are not objects, the ground grid and the render context.
// fuzzObject uses the result without a null test, so a new kind needs a case here unless the entry
// point sends it elsewhere.
std::unique_ptr<ObjectBase> makeObject(Kind kind) {
  switch (kind) {
    case kTransformBody:
      return std::make_unique<Transform>();
    case kVisualNode:
      return std::make_unique<FuzzNode>();
    case kCameraRecord:
      return std::make_unique<Camera>();
    case kDirectionalLight:
      return std::make_unique<DirectionalLight>();
    case kPointLight:
      return std::make_unique<PointLight>();
    case kSpotLight:
      return std::make_unique<SpotLight>();
    case kScreenNodeRecord:
      return std::make_unique<ScreenNode>();
    case kScreenSwitchNodeRecord:
      return std::make_unique<ScreenSwitchNode>();
    case kCameraAnchorRecord:
      return std::make_unique<CameraAnchor>();
    case fuzz::kTransformNodeRecord:
      return std::make_unique<TransformNode>();
    case fuzz::kMovableObjectNodeRecord:
      return std::make_unique<MovableObjectNode>();
    case fuzz::kChainSegmentNodeRecord:
      return std::make_unique<ChainSegmentNode>();
    default:
      return nullptr;
  }
}

// The body, and with links the links after it.
ResultCode readObject(ObjectBase& object, BinaryStreamReader& reader, bool links) {
  ResultCode result = object.ReadBody(reader);
  if (Failed(result) || !links) return result;
  result = object.ReadLinks(reader);
  // A class without links to read may answer kNothingDone. It is turned into kOk because
  // fuzzObject compares with kOk exactly: otherwise the first read would end the run early and the
  // second would abort.
  return result == kNothingDone ? kOk : result;
}

// Writes in the current version, whatever version the object was read from. A record read as
// 3.0.14, for example, comes out in the current layout, so the output cannot be compared with the
// input, only with a second output.
std::vector<std::uint8_t> writeObject(ObjectBase& object, bool links) {
  BinaryStreamWriter writer;
  configure(writer, kCurrentSceneRecordVersion);
  if (Failed(object.WriteBody(writer))) std::abort();  // what was read must write
  if (links) {
    const ResultCode result = object.WriteLinks(writer);
    if (Failed(result)) std::abort();
  }
  return writer.takeBytes();
}

// Uses what was read, as the views and the page would.
void exercise(ObjectBase& object, World& world) {
  NullRenderer renderer;
  // Runs before the other uses, so they work on values that have passed through the setters. An id
  // the class does not answer is skipped, and a setter that refuses the value is accepted.
  for (PropertyId id : kPropertyIds) {
    ValueVariant value;
    if (object.GetPropertyValue(id, &value) == kOk) (void)object.SetPropertyValue(id, value);
  }
  if (object.IsSpatialNode()) {
    SpatialNode& node = static_cast<SpatialNode&>(object);
    BoundingBox box;
    node.GetBoundingBox(0, &box);
    // A default camera supplies the context, so drawing does not depend on whether the node under
    // test is itself a camera.
    Camera viewer;
    RenderContext& context = viewer.renderContext();
    node.Draw(context, renderer);
    (void)node.GetDistanceToCamera(&viewer);
    if (node.IsLight()) {
      LightRecord record;
      static_cast<Light&>(node).FillRendererLight(&record);
      RgbaColor color;
      static_cast<Light&>(node).GetAmbientColor(&color, true);
    }
    if (node.IsCamera()) {
      Camera& camera = static_cast<Camera&>(node);
      const PixelRect viewport{0, 0, 64, 48};
      (void)camera.GetViewProjection(viewport);
      (void)camera.GetInverseViewProjection(viewport);
      Vector3 out;
      (void)camera.WorldToPixel({1.0f, 2.0f, -3.0f}, viewport, &out);
      (void)camera.PixelToWorld(10.0f, 20.0f, viewport, &out);
      (void)camera.IsSphereInView({0.0f, 0.0f, -5.0f}, 1.0f);
      (void)camera.MapToViewPlane({0.0f, 1.0f, -5.0f}, &out);
      // The push and the pop must stay paired around the view matrix. The grid is drawn afterwards
      // through the camera that was read, so its near, far and view values reach the grid code
      // too.
      camera.PushProjection(renderer, true);
      camera.ApplyViewMatrix(renderer);
      camera.PopProjection(renderer);
      GroundGrid grid;
      grid.Draw(renderer, camera);
    }
  }
  if (object.IsKindOf(kClassScreenNode)) {
    auto& node = static_cast<ScreenNode&>(object);
    // Placement depends on the viewer, so the node is placed and drawn once per projection. Each
    // round has its own camera and its own eye transform, 5 units along z.
    for (bool perspective : {false, true}) {
      Camera viewer;
      Transform eye;
      eye.SetPositionXyz(0.0f, 0.0f, 5.0f);
      viewer.SetTransform(&eye);
      viewer.SetOrthographic(!perspective);
      viewer.SetTableIndex(0);
      node.PlaceInView(viewer, renderer);
      RenderContext& context = viewer.renderContext();
      context.camera = &viewer;
      node.Draw(context, renderer);
      // The second draw reuses the placement made above and changes only the pass kind.
      context.passKind = 1;
      node.Draw(context, renderer);
      // eye is declared after viewer and is therefore destroyed first. Detaching here happens
      // while both still exist.
      viewer.Detach();
    }
  }
  if (object.IsKindOf(kClassScreenSwitchNode)) {
    auto& node = static_cast<ScreenSwitchNode&>(object);
    for (int i = 0; i < node.entryCount(); ++i) {
      node.MarkProperty(kPropertyDepthFactor, i);
      float factor = 0.0f;
      (void)node.GetFloatAt(kPropertyDepthFactor, i, 0, &factor);
    }
    (void)node.CursorPosition();
    // Done after the loop, whose bound is the entry count. The test keeps an empty node from being
    // asked to remove index -1. The later round trip works on the node as this removal leaves it.
    if (node.entryCount() > 0) node.RemoveEntry(node.entryCount() - 1);
  }
  if (object.IsKindOf(kClassCameraAnchor)) {
    auto& anchor = static_cast<CameraAnchor&>(object);
    for (int i = 0; i < anchor.GetInputCount(); ++i) {
      ObjectBase* input = nullptr;
      PropertyId id = 0;
      anchor.GetInput(i, &input, &id);
      (void)anchor.GetInputOrder(i);
    }
    for (int i = 0; i < anchor.GetOutputCount(); ++i) {
      ObjectBase* output = nullptr;
      PropertyId id = 0;
      anchor.GetOutput(i, &output, &id);
    }
    (void)anchor.Evaluate();
  }
  if (object.IsKindOf(kClassTransformNode)) {
    auto& node = static_cast<TransformNode&>(object);
    Rotation turn;
    turn.SetAxisAngle({0.0f, 1.0f, 0.0f}, 0.5f);
    // The contributions are added before Evaluate so that it has pending input in position,
    // orientation and scale at once. The weights differ from 1 in places, which takes the weighted
    // paths too.
    node.AddPosition({1.0f, 2.0f, 3.0f}, 0.5f);
    node.AddTranslation({1.0f, 0.0f, 0.0f}, 2.0f);
    node.AddOrientation(turn, 1.0f);
    node.AddRotation(turn, 0.25f);
    node.AddScale({2.0f, 2.0f, 2.0f}, 1.0f);
    node.AddScaleFactor({0.5f, 1.0f, 1.0f}, 1.0f);
    node.captureSnapshotIfNone();
    (void)node.Evaluate();
    bool position = false;
    bool orientation = false;
    bool scale = false;
    node.FindDrivenChannels(true, &position, &orientation, &scale);
  }
  if (object.IsKindOf(kClassMovableObjectNode)) {
    auto& node = static_cast<MovableObjectNode&>(object);
    // Activation comes first and deactivation last, so the force and the evaluation fall inside
    // the active period.
    node.OnActivated();
    node.AddForce({0.0f, 1.0f, 0.0f});
    (void)node.Evaluate();
    (void)node.GetMaxTimeStep();
    node.OnDeactivated();
  }
  if (object.IsKindOf(kClassChainSegmentNode)) {
    auto& node = static_cast<ChainSegmentNode&>(object);
    (void)node.GetLocalBoundingBox();
    (void)node.GetExactBoundingSphere();
  }
  if (object.IsKindOf(kClassTransform)) {
    Transform& transform = static_cast<Transform&>(object);
    (void)transform.GetMatrix();
    (void)transform.GetInverseMatrix();
    Vector3 point{1.0f, 2.0f, 3.0f};
    transform.TransformPoint(&point);
    transform.ParentToLocalPointInPlace(&point);
    // Copies the values into object 0 of the table. References are matched by address, so the
    // round trip still writes the same index for it.
    world.transform.Assign(transform);
  }
}

// What the setters' limits promise, whatever the stream said.
void check(bool condition) {
  // Aborting makes libFuzzer report the input as a crash. Unlike assert, this stays active in
  // builds that define NDEBUG.
  if (!condition) std::abort();
}

// Called after the read even if it failed, so a reader that stops halfway must also leave values
// within the limits. It is called again after exercise() to cover the setters. The blocks are not
// alternatives: an object goes through each one whose class it reports.
void checkLimits(ObjectBase& object) {
  if (object.IsKindOf(kClassCamera)) {
    const Camera& camera = static_cast<const Camera&>(object);
    const float values[] = {camera.nearDistance(), camera.farDistance(), camera.targetDistance(),
                            camera.viewHeight(), camera.fieldOfView()};
    // The comparisons below would not catch infinity: with near and far both infinite, near >= 0
    // and far >= near hold. The huge_near seed, with a near distance of about 1.7e38, sits close
    // to the float limit for this reason.
    for (float value : values) check(std::isfinite(value));
    check(camera.nearDistance() >= 0.0f && camera.farDistance() >= camera.nearDistance());
    check(camera.viewHeight() > 0.0f);
    check(camera.fieldOfView() >= Camera::kMinFieldOfView && camera.fieldOfView() <= Camera::kMaxFieldOfView);
    check(camera.renderMode() >= 0 && camera.renderMode() < Camera::kRenderModeCount);
  }
  if (object.IsKindOf(kClassLight)) {
    const Light& light = static_cast<const Light&>(object);
    check(light.intensity() >= 0.0f && light.ambientFactor() >= 0.0f);
  }
  if (object.IsKindOf(kClassPointLight)) {
    const PointLight& point = static_cast<const PointLight&>(object);
    check(point.attenuationMode() >= 0 && point.attenuationMode() <= 2);
    // The half distance has fixed bounds, while the other three values need only be finite.
    check(point.halfDistance() >= PointLight::kMinHalfDistance && point.halfDistance() <= PointLight::kMaxHalfDistance);
    check(std::isfinite(point.tenthDistance()) && std::isfinite(point.linearAttenuation()) &&
          std::isfinite(point.quadraticAttenuation()));
  }
  if (object.IsKindOf(kClassSpotLight)) {
    const SpotLight& spot = static_cast<const SpotLight&>(object);
    check(spot.spreadAngle() >= 0.0f && spot.spreadAngle() <= kPi);
    // The upper bound is the spread angle and not a constant, so reducing the spread must also
    // pull in the inner angle. With the current spot seed this is 0.5 against 1.2.
    check(spot.innerAngle() >= 0.0f && spot.innerAngle() <= spot.spreadAngle());
    check(spot.falloff() >= 0.0f && spot.falloff() <= 1.0f);
    check(spot.exponentValue() >= 0.0f && spot.exponentValue() <= 1.0f);
    // Exact float equality is intended: the stored value must be what the same function gives for
    // the present falloff and spread. A setter that changes either one without recomputing it
    // fails here.
    check(spot.exponentValue() == SpotLight::exponentValueFor(spot.falloff(), spot.spreadAngle()));
  }
  if (object.IsKindOf(kClassScreenNode)) {
    const ScreenNode& node = static_cast<const ScreenNode&>(object);
    // The alignment_clamped seed stores a horizontal alignment of 3, which must have been brought
    // into 0 to 2 by now.
    check(node.horizontalAlignment() >= 0 && node.horizontalAlignment() <= 2);
    check(node.verticalAlignment() >= 0 && node.verticalAlignment() <= 2);
  }
  if (object.IsKindOf(kClassChainSegmentNode)) {
    const std::int32_t kind = static_cast<const ChainSegmentNode&>(object).linkKind();
    check(kind >= 0 && kind <= ChainSegmentNode::kMaxLinkKind);
  }
  if (object.IsKindOf(kClassMovableObjectNode)) {
    const auto& node = static_cast<const MovableObjectNode&>(object);
    check(std::isfinite(node.mass()) && std::isfinite(node.damping()) && std::isfinite(node.furtherValue()));
    // A finite mass is not enough. For the denormal seed 1e-39 the plain reciprocal is 1e39, above
    // the largest float of about 3.4e38, and would become infinity.
    check(std::isfinite(node.inverseMass()));
  }
  if (object.IsKindOf(kClassTransform)) {
    const Vector3& scale = static_cast<const Transform&>(object).GetScale();
    // The limit applies to the magnitude, so mirrored axes such as the seed's -3 pass. NaN fails,
    // because a comparison with it is false.
    for (float s : {scale.x, scale.y, scale.z}) check(std::fabs(s) >= Transform::kMinScale);
  }
}

// Reads a record, checks and uses it, then writes it, reads that output into a second object and
// writes again. The objects are declared after world and so are destroyed before the table that
// serves as their owner.
void fuzzObject(Kind kind, int versionIndex, bool links, const std::uint8_t* data, std::size_t size) {
  World world;
  std::unique_ptr<ObjectBase> object = makeObject(kind);
  world.table.objects.push_back(object.get());
  // The owner must be set before reading, since references in the links are resolved through it.
  object->SetOwner(&world.table);
  MemoryStreamReader reader(data, size);
  configure(reader, versionIndex);
  const ResultCode result = readObject(*object, reader, links);
  checkLimits(*object);
  // Malformed input is an ordinary outcome and ends the run quietly. From here on a failure to
  // write or to read back aborts.
  if (result != kOk) return;
  exercise(*object, world);
  checkLimits(*object);

  // What was read writes, and what it writes reads back to the same bytes.
  const std::vector<std::uint8_t> first = writeObject(*object, links);
  std::unique_ptr<ObjectBase> copy = makeObject(kind);
  // The copy goes behind the original, so the indexes already written keep their meaning. If the
  // original refers to itself as 7, the copy reads 7 as the original and writes 7 again.
  world.table.objects.push_back(copy.get());
  copy->SetOwner(&world.table);
  MemoryStreamReader again(first.data(), first.size());
  configure(again, kCurrentSceneRecordVersion);
  if (readObject(*copy, again, links) != kOk) std::abort();
  // The reader must consume exactly what the writer produced. A leftover byte would shift whatever
  // followed in a real stream.
  if (again.Remaining() != 0) std::abort();
  // Comparing bytes covers each written field without naming it: a value that is written but not
  // restored by the reader shows up as a difference, unless it equals the default.
  if (writeObject(*copy, links) != first) std::abort();
}

void fuzzGrid(int versionIndex, const std::uint8_t* data, std::size_t size) {
  GroundGrid grid;
  MemoryStreamReader reader(data, size);
  configure(reader, versionIndex);
  if (grid.Read(reader) != kOk) return;
  NullRenderer renderer;
  Camera orthographic;
  // Draws whatever sizes Read lets through; the grid_huge seed stores 2147483647 cells and a size
  // of 1e30. The first camera keeps its defaults and the second is set to perspective.
  grid.Draw(renderer, orthographic);
  Camera perspective;
  perspective.SetOrthographic(false);
  grid.Draw(renderer, perspective);
  BinaryStreamWriter writer;
  if (Failed(grid.Write(writer))) std::abort();
  GroundGrid copy;
  // Neither the writer nor this reader is configured, so both use the default stream settings and
  // agree on the layout. The input's version affects only the first read.
  MemoryStreamReader again(writer.data(), static_cast<std::size_t>(writer.size()));
  if (copy.Read(again) != kOk) std::abort();
  // Compares fields instead of bytes. A NaN cell size that got past Read would abort here, since
  // NaN is not equal to itself.
  if (copy.planeKind != grid.planeKind || copy.cells1 != grid.cells1 || copy.cells2 != grid.cells2 ||
      !(copy.cellSize == grid.cellSize) || copy.subdivisions != grid.subdivisions) {
    std::abort();
  }
}

void fuzzRenderContext(bool legacy, const std::uint8_t* data, std::size_t size) {
  RenderContext context;
  MemoryStreamReader reader(data, size);
  if (context.Read(reader, legacy) != kOk) return;
  BinaryStreamWriter writer;
  if (Failed(context.Write(writer))) std::abort();
  RenderContext copy;
  MemoryStreamReader again(writer.data(), static_cast<std::size_t>(writer.size()));
  // Write produces the current layout, so the second read passes false even when the input was
  // legacy. The legacy record has one more byte, 6 instead of 5 in the seeds, and reading the
  // output as legacy would ask for a byte that was not written.
  if (copy.Read(again, false) != kOk) std::abort();
  if (copy.drawingMode != context.drawingMode || copy.renderFlags != context.renderFlags) std::abort();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  // The three selector bytes are needed; an empty record after them is allowed and goes to the
  // readers as size 0.
  if (size < 3) return 0;
  // The remainder makes each byte value usable. Values below the count map to themselves, so the
  // seeds select what they name, while larger ones wrap and change their meaning when kinds are
  // added.
  const auto kind = static_cast<Kind>(data[0] % fuzz::kSceneRecordKindCount);
  const int versionIndex = data[1] % fuzz::kSceneRecordVersionCount;
  const std::uint8_t options = data[2];
  data += 3;
  size -= 3;
  switch (kind) {
    case kGroundGridRecord:
      fuzzGrid(versionIndex, data, size);
      break;
    case kRenderContextRecord:
      // Each option bit is looked at only for the kinds it concerns: the legacy bit here, the
      // links bit for objects. The grid ignores the options.
      fuzzRenderContext((options & fuzz::kLegacyContext) != 0, data, size);
      break;
    default:
      fuzzObject(kind, versionIndex, (options & fuzz::kWithLinks) != 0, data, size);
      break;
  }
  return 0;
}
