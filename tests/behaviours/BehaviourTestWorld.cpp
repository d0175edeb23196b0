/*
 * Supplies the behaviour tests with a small world, a behaviour that does as its fields say, and
 * record bytes. BehaviourWorld sets up one section, fills it with objects, groups and constraints,
 * and runs the update graph once per step(). TestBehaviour pairs each entry in its output list
 * with one dependant registration on the written object, so the list and the registrations must
 * change together. The record reader and writer are set to the same format and passes, so a body
 * written by one can be read by the other when the version matches.
 */
#include "tests/behaviours/BehaviourTestWorld.h"

#include "world/EngineClock.h"
#include "world/UpdateGraph.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrane::test {

// --- TestBehaviour ---------------------------------------------------------------------------

TestBehaviour::~TestBehaviour() { TestBehaviour::Detach(); }

// Takes back one registration per output and then empties the list, so that a second call, such as
// the one from the destructor, has nothing left to take back.
void TestBehaviour::Detach() {
  for (const Output& output : outputs) {
    if (output.object != nullptr) static_cast<LinkedObject*>(output.object)->RemoveOutputDependant(this);
  }
  outputs.clear();
  BehaviourBase::Detach();
}

void TestBehaviour::addOutput(ObjectBase* object, PropertyId id) {
  outputs.push_back({object, id});
  static_cast<LinkedObject*>(object)->AddOutputDependant(this);
}

// For an index out of range both results stay as the caller set them.
void TestBehaviour::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index < 0 || index >= static_cast<int>(outputs.size())) return;
  *outObject = outputs[static_cast<std::size_t>(index)].object;
  *outId = outputs[static_cast<std::size_t>(index)].id;
}

// The object is not looked at; the answer depends on the id alone.
bool TestBehaviour::WritesProperty(ObjectBase*, PropertyId id) const {
  return id == kAnyProperty || id == needed;
}

// Drops each output on the object whatever its id, with one registration taken back per entry.
// erase returns the next position, so the iterator moves on by hand only when nothing is erased.
void TestBehaviour::ReleaseOutput(ObjectBase* object, PropertyId) {
  for (auto it = outputs.begin(); it != outputs.end();) {
    if (it->object == object) {
      static_cast<LinkedObject*>(object)->RemoveOutputDependant(this);
      it = outputs.erase(it);
    } else {
      ++it;
    }
  }
}

// Moves only the first entry that matches and keeps its property id. A second entry on the same
// object would stay with the old one and need another call.
bool TestBehaviour::ReplaceOutput(ObjectBase* oldOutput, ObjectBase* newOutput) {
  for (Output& output : outputs) {
    if (output.object != oldOutput) continue;
    static_cast<LinkedObject*>(oldOutput)->RemoveOutputDependant(this);
    output.object = newOutput;
    static_cast<LinkedObject*>(newOutput)->AddOutputDependant(this);
    return true;
  }
  return false;
}

ResultCode TestBehaviour::Evaluate() {
  // Counted before the early returns, so a run that writes nothing still counts as a run.
  ++evaluations;
  if (counter != nullptr) ++*counter;
  if (outputs.empty() || outputs[0].object == nullptr) return kNothingDone;
  // Dragging goes first if both flags are set. It sets the transform directly, past the weights,
  // while writesPosition hands the node a weighted contribution that is blended with those of
  // other writers. Only the first output is written.
  if (drags && outputs[0].object->IsKindOf(kClassTransformNode)) {
    static_cast<TransformNode*>(outputs[0].object)->transform()->SetPosition(position);
    return kOk;
  }
  if (writesPosition && outputs[0].object->IsKindOf(kClassTransformNode)) {
    static_cast<TransformNode*>(outputs[0].object)->AddPosition(position, weight());
    return kOk;
  }
  return kNothingDone;
}

// --- BehaviourWorld --------------------------------------------------------------------------

BehaviourWorld::BehaviourWorld() {
  mRoot = mWorld.AddSection();
  // The section's table index is what the helpers below pass on, so that the things they create
  // are filed under this section.
  mSource = mRoot->tableIndex();
  mWorld.universe.registry()->setCurrentIndex(mSource);
}

BehaviourWorld::~BehaviourWorld() = default;

// Makes a transform and a mesh that uses it, and returns the transform. One shape is created at
// the first call and shared by all later meshes. Without a group the mesh hangs directly under the
// section's root.
Transform* BehaviourWorld::addObject(const char* name, const Vector3& position, ShapeGroup* group) {
  auto* place = static_cast<Transform*>(mWorld.AddAttribute(kClassTransform, name, mSource));
  place->SetPosition(position);
  auto* mesh = static_cast<MeshNode*>(mWorld.AddVisual(kClassMeshNode, name, mSource, place));
  // A mesh node is written with its geometry.
  if (mShape == nullptr) mShape = mWorld.AddResource(kClassBoxShape, "Shape", mSource);
  mesh->SetGeometry(static_cast<VertexGeometry*>(mShape));
  if (group != nullptr) {
    group->AppendChild(mesh, nullptr);
  } else {
    mRoot->AppendChild(mesh, nullptr);
  }
  return place;
}

ShapeGroup* BehaviourWorld::addGroup(const char* name) {
  Universe& universe = mWorld.universe;
  auto* place = static_cast<Transform*>(mWorld.AddAttribute(kClassTransform, name, mSource));
  auto* component = static_cast<GroupComponent*>(mWorld.AddResource(kClassGroupComponent, nullptr, mSource));
  auto* group = static_cast<ShapeGroup*>(universe.CreateVisual(kClassShapeGroup));
  group->SetName(name);
  // The transform and the component are attached before the group is added to the universe and the
  // root, so it is complete by then.
  group->SetTransform(place);
  group->attachComponent(component);
  universe.AddVisualAt(group, mSource);
  mRoot->AppendChild(group, nullptr);
  return group;
}

// Binds driven to reference through a transform node at the pair's own evaluation order. The
// objects are set before the offsets are captured, since offsets are taken between them, and the
// pair is added only when it is complete.
BasicPairConstraint* BehaviourWorld::hold(Transform* reference, Transform* driven, std::uint8_t flags) {
  Universe& universe = mWorld.universe;
  TransformNode* node = universe.FindOrCreateTransformNode(driven, BasicPairConstraint::kEvaluationOrder, true);
  auto* pair = static_cast<BasicPairConstraint*>(universe.CreateNode(kClassBasicPairConstraint));
  pair->SetObjects(reference, node, false);
  pair->setPairFlags(flags);
  pair->CaptureAllOffsets();
  universe.AddNode(pair, true);
  return pair;
}

TestBehaviour* BehaviourWorld::addBehaviour(TestBehaviour* behaviour) {
  // The tests create the behaviour with plain new, so its owner has to be set here before the
  // universe takes it in.
  behaviour->SetOwner(&mWorld.universe);
  mWorld.universe.AddNode(behaviour, true);
  return behaviour;
}

TransformNode* BehaviourWorld::nodeOf(Transform* transform, int order) {
  return mWorld.universe.FindOrCreateTransformNode(transform, order, true);
}

UpdateGraph* BehaviourWorld::graph() const {
  return static_cast<EngineClock*>(mWorld.universe.engineClock())->updateGraph();
}

// Evaluates the graph directly and once, so a test decides exactly how many runs take place.
void BehaviourWorld::step() { graph()->Evaluate(); }

// --- records ---------------------------------------------------------------------------------

BehaviourRecordReader::BehaviourRecordReader(const Bytes& bytes, std::int16_t major, std::int16_t minor,
                                 std::int16_t build)
    : mBytes(bytes), mReader(std::make_unique<MemoryStreamReader>(mBytes.data(), mBytes.size())) {
  // Version, format and passes must be set before a body is read, because the layout depends on
  // the version. The reader points into mBytes, which therefore has to stay unchanged while it is
  // in use.
  mReader->setVersion(major, minor, build, 0);
  mReader->setFormat(2);
  mReader->setPass(kPassBodies | kPassLinks);
}

std::unique_ptr<BinaryStreamWriter> makeBehaviourRecordWriter(std::int16_t major, std::int16_t minor,
                                                        std::int16_t build) {
  auto writer = std::make_unique<BinaryStreamWriter>();
  writer->setVersion(major, minor, build, 0);
  writer->setFormat(2);
  writer->setPass(kPassBodies | kPassLinks);
  return writer;
}

// Lays out the bytes by hand, apart from the class's own writer, so a mistake shared by reading
// and writing cannot hide. Without the sticky block and the quaternion the body has 2 + 4 + 12 +
// 13 + 12 + 1 = 44 bytes.
Bytes pairBody(const PairBodyPlan& plan) {
  RecordBuilder body;
  body.U8(0);  // ObjectBase: no name, no dynamic properties
  body.U8(0);  // SceneNode: evaluation flag, node flag
  body.F32(plan.weight);
  // The distances follow only a nonzero sticky byte: a zero one adds a single byte, and a set one
  // with both distances adds 9.
  if (plan.writeSticky) {
    body.U8(plan.sticky);
    if (plan.sticky != 0) {
      body.F32(plan.snap);
      if (plan.writeUnsnap) body.F32(plan.unsnap);
    }
  }
  body.F32(plan.position.x).F32(plan.position.y).F32(plan.position.z);
  body.U8(plan.withQuaternion ? 3 : 1);  // Rotation record: Euler angles (and a quaternion)
  body.F32(plan.euler.x).F32(plan.euler.y).F32(plan.euler.z);
  // Four more floats in w, x, y, z order for no rotation, whatever the Euler angles say.
  if (plan.withQuaternion) body.F32(1.0f).F32(0.0f).F32(0.0f).F32(0.0f);
  body.F32(plan.scale.x).F32(plan.scale.y).F32(plan.scale.z);
  body.U8(plan.flags);
  return body.Build();
}

}  // namespace kestrane::test
