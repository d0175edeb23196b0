// libFuzzer target: the record readers of the behaviours over a memory
// reader: the BasicPairConstraint body (behaviour and constraint fields,
// offsets, flags) and its links. References are indexes into a small world
// (a reference transform, the driven transform's transform node, a second
// transform). What was read is then used as the update graph and the page
// use it (evaluation with every lock set, drag following, scene-frame
// accessors, freedoms, captures), and what read without fault writes, reads
// back and writes the same bytes again. The hinge, ball and slider joints
// are read the same way and then evaluated, dragged, reversed, drawn and
// queried; nothing they hand the transform node may be non-finite. The
// animators are played against their clock at times around their tracks.
// The wave, sine-wave and bend modifiers are read at their own versions,
// written back alike and evaluated over a grid shape.
//
// Input: byte 0 picks the stream version, byte 1 the reader (0 basic pair
// constraint, 1 expression binding, 2 hinge, 3 ball, 4 slider joint, 5 to 15
// the animator classes 83 to 94 but 91, 16 wave, 17 sine-wave and 18 bend
// modifier; other values by their remainder of 19); the rest is the body and
// then the links.
#include "animation/ExpressionBinding.h"
#include "animation/PropertyAnimator.h"
#include "animation/TransformAnimator.h"
#include "animation/TypedTrack.h"
#include "behaviours/BallJoint.h"
#include "behaviours/BasicPairConstraint.h"
#include "behaviours/BendModifier.h"
#include "behaviours/HingeJoint.h"
#include "behaviours/SineWaveModifier.h"
#include "behaviours/SliderJoint.h"
#include "behaviours/WaveModifier.h"
#include "render/RecordingRenderer.h"
#include "scene/BoxShape.h"
#include "scene/GridShape.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/BinaryStream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace kestrane {
namespace {

constexpr std::int16_t kVersions[][3] = {{3, 0, 37}, {3, 0, 38}, {3, 0, 45}, {3, 0, 46}, {4, 5, 0}};
constexpr std::uint8_t kNewest = std::size(kVersions) - 1;

void configure(BinaryStream& stream, std::uint8_t versionByte) {
  const auto& version = kVersions[versionByte % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

// Object references: 0 the reference transform, 1 the driven node, 2 a
// transform of no constraint, 3 the expression, 4 the driven transform, 5 to
// 12 a track of each class (float, bool, int, vector2, vector3, rotation,
// vertex data, colour), 13 a box shape, 14 an orientation node, 15 a mesh
// node showing 16 a grid shape through 17 its transform.
class World : public UniverseServices {
 public:
  World() {
    reference.SetPosition({1.0f, 2.0f, 3.0f});
    reference.SetScale({2.0f, 0.5f, 3.0f});
    node.Attach(&driven, 1000);
    turning.Attach(&driven, 5000);
    fillTracks();
    objects = {&reference, &node,     &other,     &expression, &driven, &floats, &bools, &ints,
               &vectors2,  &vectors3, &rotations, &points,     &colors, &shape,  &turning,
               &mesh,      &grid,     &meshPlace};
    for (ObjectBase* object : objects) object->SetOwner(this);
    auto* read = new PropertyValueNode();
    read->setLink(&other, 20002000, 0);
    read->setSelector(2);
    expression.SetRoot(read);
    driven.SetOwner(this);
    grid.setColumns(4);
    grid.setRows(4);
    mesh.SetTransformAndGeometry(&meshPlace, &grid);
  }
  ~World() override {
    for (ObjectBase* object : objects) object->Detach();
  }

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == object) return writer.WriteInt32(static_cast<std::int32_t>(i));
    }
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    if (ref < 0 || static_cast<std::size_t>(ref) >= objects.size()) return kReadFailed;
    ObjectBase* object = objects[static_cast<std::size_t>(ref)];
    if (!object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }
  void ActivateNode(SceneNode*) override {}
  void DeactivateNode(SceneNode*) override {}

  // Two keys each, at 0 and 2.
  void fillTracks() {
    for (int k = 0; k < 2; ++k) {
      const auto t = static_cast<float>(2 * k);
      static_cast<FloatKey*>(floats.AppendKey(t))->value = t;
      static_cast<BoolKey*>(bools.AppendKey(t))->value = k != 0;
      static_cast<IntKey*>(ints.AppendKey(t))->value = 5 * k;
      static_cast<Vector2Key*>(vectors2.AppendKey(t))->value = {t, 1.0f};
      static_cast<Vector3Key*>(vectors3.AppendKey(t))->value = {t, 1.0f, -t};
      static_cast<RotationKey*>(rotations.AppendKey(t))->value->SetEulerAngles(t, 0.0f, 0.5f);
      static_cast<VertexDataKey*>(points.AppendKey(t))->points = {{t, 0.0f, 0.0f}, {0.0f, t, 0.0f}};
      static_cast<ColorKey*>(colors.AppendKey(t))->value = RgbaColor(0.5f * t, 0.2f, 0.1f, 1.0f);
    }
    for (KeyframeTrack* track : {static_cast<KeyframeTrack*>(&floats), static_cast<KeyframeTrack*>(&ints),
                                 static_cast<KeyframeTrack*>(&vectors2), static_cast<KeyframeTrack*>(&vectors3),
                                 static_cast<KeyframeTrack*>(&rotations)}) {
      track->UpdateAll();
    }
  }

  Transform reference;
  Transform driven;
  Transform other;
  TransformNode node;
  TransformNode turning;
  NamedExpression expression;  // reads the other transform's x
  FloatTrack floats;
  BoolTrack bools;
  IntTrack ints;
  Vector2Track vectors2;
  Vector3Track vectors3;
  RotationTrack rotations;
  VertexDataTrack points;
  ColorTrack colors;
  BoxShape shape;
  Transform meshPlace;
  GridShape grid;
  MeshNode mesh;
  std::vector<ObjectBase*> objects;
};

ResultCode readPair(BasicPairConstraint& pair, const std::uint8_t* data, std::size_t size,
                    std::uint8_t versionByte) {
  MemoryStreamReader reader(data, size);
  configure(reader, versionByte);
  const ResultCode result = pair.ReadBody(reader);
  if (Failed(result)) return result;
  return pair.ReadLinks(reader);
}

std::vector<std::uint8_t> writePair(BasicPairConstraint& pair) {
  BinaryStreamWriter writer;
  configure(writer, kNewest);
  if (Failed(pair.WriteBody(writer)) || Failed(pair.WriteLinks(writer)) || Failed(writer.status())) {
    std::abort();  // what was read must write
  }
  return writer.bytes();
}

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Everything the update graph and the page do with the constraint; nothing
// it hands the transform node may be non-finite.
void exercise(World& world, BasicPairConstraint& pair) {
  const std::uint8_t flags = pair.pairFlags();
  for (std::uint8_t locks = 0; locks <= 7; ++locks) {
    pair.setPairFlags(static_cast<std::uint8_t>((flags & ~7) | locks));
    for (int i = 0; i < pair.GetInputCount(); ++i) {
      ObjectBase* object = nullptr;
      PropertyId id = 0;
      pair.GetInput(i, &object, &id);
    }
    ObjectBase* object = nullptr;
    PropertyId id = 0;
    pair.GetOutput(0, &object, &id);
    (void)pair.Evaluate();
    (void)world.node.Evaluate();
    if (!finite(world.driven.GetPosition()) || !finite(world.driven.GetScale())) std::abort();
  }
  pair.setPairFlags(flags);
  Vector3 v;
  Rotation r;
  (void)pair.GetVector3(kPropertyPairPositionOffset, kSceneFrameQualifier, &v);
  (void)pair.GetRotation(kPropertyPairOrientationOffset, kSceneFrameQualifier, &r);
  ValueVariant freedom;
  (void)pair.GetTranslationFreedom(&freedom);
  (void)pair.GetRotationFreedom(&freedom);
  (void)pair.FollowDrag(0, 40400000);
  (void)pair.GetBoundingBox();
}

void fuzzPair(const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  World world;
  BasicPairConstraint pair;
  pair.SetOwner(&world);
  const ResultCode result = readPair(pair, data, size, versionByte);
  if (Failed(result)) {
    // A bad record registers nothing.
    if (world.reference.inputDependantCount() != 0 || world.node.outputDependantCount() != 0) std::abort();
    pair.Detach();
    return;
  }
  const std::vector<std::uint8_t> first = writePair(pair);
  BasicPairConstraint copy;
  copy.SetOwner(&world);
  if (Failed(readPair(copy, first.data(), first.size(), kNewest))) std::abort();
  if (writePair(copy) != first) std::abort();
  exercise(world, pair);
  copy.Detach();
  pair.Detach();
}

// The binding's links at its own versions (the one-bool target form up to
// 1.5.113), then written, read back, and evaluated.
void fuzzBinding(const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  static constexpr std::int16_t kBindingVersions[][3] = {{1, 0, 812}, {1, 5, 113}, {4, 5, 0}};
  const auto& version = kBindingVersions[versionByte % std::size(kBindingVersions)];
  World world;
  ExpressionBinding binding;
  binding.SetOwner(&world);
  MemoryStreamReader reader(data, size);
  reader.setVersion(version[0], version[1], version[2], 0);
  reader.setFormat(2);
  if (!Failed(binding.ReadBody(reader)) && !Failed(binding.ReadLinks(reader))) {
    BinaryStreamWriter writer;
    configure(writer, kNewest);
    if (Failed(binding.WriteBody(writer)) || Failed(binding.WriteLinks(writer))) std::abort();
    ExpressionBinding copy;
    copy.SetOwner(&world);
    MemoryStreamReader again(writer.bytes().data(), writer.bytes().size());
    configure(again, kNewest);
    if (Failed(copy.ReadBody(again)) || Failed(copy.ReadLinks(again))) std::abort();
    for (int i = 0; i < binding.GetInputCount(); ++i) (void)binding.GetInputOrder(i);
    (void)binding.NeedsTimeStep();
    (void)binding.Evaluate();
    (void)world.node.Evaluate();
    binding.ReleaseInput(&world.other, 20002000);
    (void)copy.Evaluate();
    copy.Detach();
  }
  binding.Detach();
  if (world.expression.userCount() != 0) std::abort();
}

// A mesh modifier's body and links, at 1.0.803 (the bend's extra value) or
// the newest version; then written, read back, written alike, and evaluated
// over the grid.
template <typename Modifier>
void fuzzModifier(const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  static constexpr std::int16_t kModifierVersions[][3] = {{1, 0, 803}, {4, 5, 0}};
  const auto& version = kModifierVersions[versionByte % std::size(kModifierVersions)];
  World world;
  Modifier modifier;
  modifier.SetOwner(&world);
  MemoryStreamReader reader(data, size);
  reader.setVersion(version[0], version[1], version[2], 0);
  reader.setFormat(2);
  reader.setPass(kPassBodies | kPassLinks);
  if (!Failed(modifier.ReadBody(reader)) && !Failed(modifier.ReadLinks(reader))) {
    const auto write = [](Modifier& m) {
      BinaryStreamWriter writer;
      configure(writer, kNewest);
      if (Failed(m.WriteBody(writer)) || Failed(m.WriteLinks(writer)) || Failed(writer.status())) std::abort();
      return writer.bytes();
    };
    const std::vector<std::uint8_t> first = write(modifier);
    Modifier copy;
    copy.SetOwner(&world);
    MemoryStreamReader again(first.data(), first.size());
    configure(again, kNewest);
    if (Failed(copy.ReadBody(again)) || Failed(copy.ReadLinks(again))) std::abort();
    if (write(copy) != first) std::abort();
    if constexpr (requires { modifier.StartForward(); }) modifier.StartForward();
    for (int i = 0; i < 3; ++i) {
      (void)modifier.NeedsEvaluation();
      (void)modifier.Evaluate();
    }
    if constexpr (requires { modifier.StartReverse(); }) (void)modifier.StartReverse();
    (void)modifier.Evaluate();
    if (modifier.GetTarget() != &world.grid) std::abort();
    copy.Detach();
  }
  modifier.Detach();
  if (world.grid.inputDependantCount() != 0 || world.grid.outputDependantCount() != 0) std::abort();
}

// The joints' own versions: the layout changes after 1.0.813.
void configureJoint(BinaryStream& stream, std::uint8_t versionByte) {
  static constexpr std::int16_t kJointVersions[][3] = {{1, 0, 813}, {1, 0, 814}, {4, 5, 0}};
  const auto& version = kJointVersions[versionByte % std::size(kJointVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

ResultCode readJoint(Joint& joint, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  MemoryStreamReader reader(data, size);
  configureJoint(reader, versionByte);
  const ResultCode result = joint.ReadBody(reader);
  if (Failed(result)) return result;
  return joint.ReadLinks(reader);
}

std::vector<std::uint8_t> writeJoint(Joint& joint) {
  BinaryStreamWriter writer;
  configureJoint(writer, 2);
  if (Failed(joint.WriteBody(writer)) || Failed(joint.WriteLinks(writer)) || Failed(writer.status())) {
    std::abort();  // what was read must write
  }
  return writer.bytes();
}

bool finite(const Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

void checkNode(const TransformNode& node) {
  if (!finite(node.pendingPosition()) || !finite(node.pendingOrientation().quaternion())) std::abort();
}

void exerciseJoint(World& world, Joint& joint) {
  for (int step = 0; step < 3; ++step) {
    (void)joint.Evaluate();
    if (TransformNode* node = joint.outputNode()) {
      checkNode(*node);
      (void)node->Evaluate();
    }
    if (!finite(world.driven.GetPosition()) || !finite(world.reference.GetPosition())) std::abort();
  }
  (void)joint.FollowDrag(1, kChannelAbsoluteOrientation);
  (void)joint.FollowDrag(2, kChannelAllAbsolute);
  for (int i = 0; i < joint.GetInputCount(); ++i) (void)joint.GetInputOrder(i);
  for (int i = 0; i < joint.GetOutputCount(); ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = 0;
    joint.GetOutput(i, &object, &id);
  }
  ValueVariant value;
  (void)joint.GetTranslationFreedom(&value);
  (void)joint.GetRotationFreedom(&value);
  (void)joint.GetBoundingBox();
  RecordingRenderer renderer;
  joint.DrawGizmo(nullptr, &renderer);
  // Every property of the class range, plain and in the scene frame.
  const PropertyId first = joint.valueProperty() / 1000 * 1000;
  for (PropertyId id = first; id <= first + 20; ++id) {
    for (const int sub : {0, 3}) {
      Vector3 v;
      Rotation r;
      (void)joint.GetVector3(id, sub, &v);
      (void)joint.GetRotation(id, sub, &r);
      (void)joint.GetFloat(id, sub);
      (void)joint.GetInt(id, sub);
    }
  }
  // Turned round, onto the reference's node (the joints of the test world
  // have one node), and turned back.
  if (TransformNode* node = joint.outputNode()) {
    joint.Reverse(node);
    (void)joint.Evaluate();
    checkNode(*node);
    joint.Reverse(node);
  }
}

template <typename T>
void fuzzJoint(const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  World world;
  T joint;
  joint.SetOwner(&world);
  const int readers = world.reference.inputDependantCount();
  const ResultCode result = readJoint(joint, data, size, versionByte);
  if (Failed(result)) {
    // A bad record registers nothing.
    if (world.reference.inputDependantCount() != readers || world.node.outputDependantCount() != 0) std::abort();
    joint.Detach();
    return;
  }
  const std::vector<std::uint8_t> first = writeJoint(joint);
  T copy;
  copy.SetOwner(&world);
  if (Failed(readJoint(copy, first.data(), first.size(), 2))) std::abort();
  if (writeJoint(copy) != first) std::abort();
  exerciseJoint(world, joint);
  copy.Detach();
  joint.Detach();
}

std::unique_ptr<Animator> makeAnimator(std::uint8_t reader) {
  switch (reader) {
    case 5: return std::make_unique<RotationPropertyAnimator>();
    case 6: return std::make_unique<FloatPropertyAnimator>();
    case 7: return std::make_unique<Vector2PropertyAnimator>();
    case 8: return std::make_unique<Vector3PropertyAnimator>();
    case 9: return std::make_unique<BoolPropertyAnimator>();
    case 10: return std::make_unique<ColorPropertyAnimator>();
    case 11: return std::make_unique<IntPropertyAnimator>();
    case 12: return std::make_unique<VertexDataAnimator>();
    case 13: return std::make_unique<PositionAnimator>();
    case 14: return std::make_unique<OrientationAnimator>();
    default: return std::make_unique<ScaleAnimator>();
  }
}

ResultCode readAnimator(Animator& animator, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  MemoryStreamReader reader(data, size);
  configure(reader, versionByte);
  const ResultCode result = animator.ReadBody(reader);
  if (Failed(result)) return result;
  return animator.ReadLinks(reader);
}

std::vector<std::uint8_t> writeAnimator(Animator& animator) {
  BinaryStreamWriter writer;
  configure(writer, kNewest);
  if (Failed(animator.WriteBody(writer)) || Failed(animator.WriteLinks(writer)) || Failed(writer.status())) {
    std::abort();  // what was read must write
  }
  return writer.bytes();
}

bool registeredAnywhere(World& world, const SceneNode* animator) {
  for (ObjectBase* object : world.objects) {
    auto* linked = static_cast<LinkedObject*>(object);
    for (int i = 0; i < linked->inputDependantCount(); ++i) {
      if (linked->inputDependantAt(i) == animator) return true;
    }
    for (int i = 0; i < linked->outputDependantCount(); ++i) {
      if (linked->outputDependantAt(i) == animator) return true;
    }
  }
  return false;
}

// The clock is whatever the record names (the other transform's x by
// default seeds); its value is moved through the track and beyond, and
// the animator is paused and resumed on the way.
void fuzzAnimator(const std::uint8_t* data, std::size_t size, std::uint8_t versionByte, std::uint8_t reader) {
  World world;
  std::unique_ptr<Animator> animator = makeAnimator(reader);
  animator->SetOwner(&world);
  if (Failed(readAnimator(*animator, data, size, versionByte))) {
    if (registeredAnywhere(world, animator.get())) std::abort();  // a bad record registers nothing
    animator->Detach();
    return;
  }
  const std::vector<std::uint8_t> first = writeAnimator(*animator);
  std::unique_ptr<Animator> copy = makeAnimator(reader);
  copy->SetOwner(&world);
  if (Failed(readAnimator(*copy, first.data(), first.size(), kNewest)) || writeAnimator(*copy) != first) {
    std::abort();
  }
  copy->Detach();
  animator->OnActivated();
  for (const float clock : {-3.0f, 0.0f, 0.7f, 1.9f, 2.0f, 2.5f, 9.0f, -1.0f}) {
    world.other.SetPosition({clock, 0.0f, 0.0f});
    (void)animator->Evaluate();
    if (clock == 0.7f) animator->SetBool(kPropertyAnimatorPaused, 0, true);
    if (clock == 2.0f) animator->SetBool(kPropertyAnimatorPaused, 0, false);
    (void)world.node.Evaluate();
    (void)world.turning.Evaluate();
    // Relative contributions accumulate and may overflow by design; absolute
    // ones hand the node only finite values.
    if (!animator->relative() && (!finite(world.driven.GetPosition()) || !finite(world.driven.GetScale()))) {
      std::abort();
    }
  }
  (void)animator->GetClockStartTime();
  (void)animator->GetClockDuration();
  animator->Detach();
  if (registeredAnywhere(world, animator.get())) std::abort();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  switch (data[1] % 19) {
    case 0:
      kestrane::fuzzPair(data + 2, size - 2, data[0]);
      break;
    case 1:
      kestrane::fuzzBinding(data + 2, size - 2, data[0]);
      break;
    case 2:
      kestrane::fuzzJoint<kestrane::HingeJoint>(data + 2, size - 2, data[0]);
      break;
    case 3:
      kestrane::fuzzJoint<kestrane::BallJoint>(data + 2, size - 2, data[0]);
      break;
    case 4:
      kestrane::fuzzJoint<kestrane::SliderJoint>(data + 2, size - 2, data[0]);
      break;
    case 16:
      kestrane::fuzzModifier<kestrane::WaveModifier>(data + 2, size - 2, data[0]);
      break;
    case 17:
      kestrane::fuzzModifier<kestrane::SineWaveModifier>(data + 2, size - 2, data[0]);
      break;
    case 18:
      kestrane::fuzzModifier<kestrane::BendModifier>(data + 2, size - 2, data[0]);
      break;
    default:
      kestrane::fuzzAnimator(data + 2, size - 2, data[0], static_cast<std::uint8_t>(data[1] % 19));
      break;
  }
  return 0;
}
