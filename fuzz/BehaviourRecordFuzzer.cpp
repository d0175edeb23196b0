// libFuzzer target: the record readers of the behaviours over a memory
// reader: the BasicPairConstraint body (behaviour and constraint fields,
// offsets, flags) and its links. References are indexes into a small world
// (a reference transform, the driven transform's transform node, a second
// transform). What was read is then used as the update graph and the page
// use it (evaluation with every lock set, drag following, scene-frame
// accessors, freedoms, captures), and what read without fault writes, reads
// back and writes the same bytes again. Later constraints join here.
//
// Input: byte 0 picks the stream version, byte 1 the reader (0 basic pair
// constraint, 1 expression binding, 2 wave, 3 sine-wave and 4 bend
// modifier); the rest is the body and then the links.
#include "animation/ExpressionBinding.h"
#include "behaviours/BasicPairConstraint.h"
#include "behaviours/BendModifier.h"
#include "behaviours/SineWaveModifier.h"
#include "behaviours/WaveModifier.h"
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
// transform of no constraint, 3 a named expression, 4 a mesh node showing
// 5 a grid shape through 6 its transform.
class World : public UniverseServices {
 public:
  World() {
    reference.SetPosition({1.0f, 2.0f, 3.0f});
    reference.SetScale({2.0f, 0.5f, 3.0f});
    node.Attach(&driven, 1000);
    objects = {&reference, &node, &other, &expression, &mesh, &grid, &meshPlace};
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
    driven.Detach();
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

  Transform reference;
  Transform driven;
  Transform other;
  TransformNode node;
  NamedExpression expression;  // reads the other transform's x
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

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  switch (data[1] % 5) {
    case 1: kestrane::fuzzBinding(data + 2, size - 2, data[0]); break;
    case 2: kestrane::fuzzModifier<kestrane::WaveModifier>(data + 2, size - 2, data[0]); break;
    case 3: kestrane::fuzzModifier<kestrane::SineWaveModifier>(data + 2, size - 2, data[0]); break;
    case 4: kestrane::fuzzModifier<kestrane::BendModifier>(data + 2, size - 2, data[0]); break;
    default: kestrane::fuzzPair(data + 2, size - 2, data[0]); break;
  }
  return 0;
}
