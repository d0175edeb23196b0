// The test world of the behaviour tests: a universe with the player's own
// members and one section, objects placed in it (a transform and a mesh
// node, at the root or in a group), pair constraints set up on them, a
// behaviour whose inputs, outputs and answers a test chooses, and the byte
// builders of the behaviour records.
#pragma once

#include "behaviours/BasicPairConstraint.h"
#include "behaviours/BehaviourBase.h"
#include "tests/format/TestWorld.h"
#include "tests/support/StreamBuilder.h"
#include "core/BinaryStream.h"
#include "core/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {
class MeshNode;
class ShapeGroup;
class Transform;
class TransformNode;
class UpdateGraph;
}  // namespace kestrane

namespace kestrane::test {

// A behaviour of no particular class: its outputs are the pairs it is
// given; it writes `position` into its first output (a transform node) with
// its weight when `writesPosition` is set, and counts its evaluations.
class TestBehaviour : public BehaviourBase {
 public:
  static constexpr ClassCode kCode = 1061;

  ClassCode TypeCode() const override { return kCode; }
  TypedObject* Self() override { return this; }
  std::uint16_t BeginTag() const override { return 1; }
  std::uint16_t EndTag() const override { return 1; }
  bool IsActivationLocked() const override { return activationLocked; }
  bool IsOneShot() const override { return oneShot; }
  int EvaluationOrder() const override { return order; }
  int GetOutputCount() const override { return static_cast<int>(outputs.size()); }
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  bool WritesProperty(ObjectBase* object, PropertyId id) const override;
  void ReleaseOutput(ObjectBase* object, PropertyId id) override;
  bool ReplaceOutput(ObjectBase* oldOutput, ObjectBase* newOutput) override;
  ResultCode Evaluate() override;
  void Detach() override;
  ~TestBehaviour() override;

  // Registers as an output dependant of the object.
  void addOutput(ObjectBase* object, PropertyId id);

  struct Output {
    ObjectBase* object;
    PropertyId id;
  };
  std::vector<Output> outputs;
  bool activationLocked = false;
  bool oneShot = false;
  int order = 2000;
  int evaluations = 0;
  // Counts evaluations outside the object (it may be gone).
  int* counter = nullptr;
  bool writesPosition = false;
  Vector3 position;
  // Moves the transform of its first output itself (a user drag).
  bool drags = false;
  // The property whose loss deletes the behaviour (kAnyProperty: only the
  // whole object).
  PropertyId needed = kAnyProperty;
};

class BehaviourWorld {
 public:
  BehaviourWorld();
  ~BehaviourWorld();

  // A transform and a mesh node at the position, a member of the group (the
  // section root when null); answers the transform.
  Transform* addObject(const char* name, const Vector3& position, ShapeGroup* group = nullptr);
  // A shape group with a transform of its own under the root.
  ShapeGroup* addGroup(const char* name);
  // A BasicPairConstraint on the driven transform's order-1000 node, with
  // the flags, capturing from the present placement; added active.
  BasicPairConstraint* hold(Transform* reference, Transform* driven,
                            std::uint8_t flags = PairConstraint::kLockBits);
  // Added to the world (active).
  TestBehaviour* addBehaviour(TestBehaviour* behaviour);
  TransformNode* nodeOf(Transform* transform, int order);
  UpdateGraph* graph() const;
  // One update step of the graph.
  void step();

  Universe& universe() { return mWorld.universe; }
  // The universe block that the universe's table writes (4.5.0, format 2).
  [[nodiscard]] Bytes WriteUniverseBlock() { return mWorld.WriteUniverseBlock(); }
  int source() const { return mSource; }

 private:
  TestWorld mWorld;
  SettingsGroup* mRoot = nullptr;
  ObjectBase* mShape = nullptr;  // the geometry every object shows
  int mSource = 0;
};

// A reader over the bytes at a version, format 2, both passes.
class BehaviourRecordReader {
 public:
  BehaviourRecordReader(const Bytes& bytes, std::int16_t major, std::int16_t minor, std::int16_t build);
  BinaryStreamReader& get() { return *mReader; }

 private:
  Bytes mBytes;
  std::unique_ptr<MemoryStreamReader> mReader;
};

std::unique_ptr<BinaryStreamWriter> makeBehaviourRecordWriter(std::int16_t major, std::int16_t minor,
                                                        std::int16_t build);

// The fields of a pair-constraint body by their documented layout.
struct PairBodyPlan {
  float weight = 1.0f;
  bool writeSticky = true;  // streams before 3.0.38 have no sticky byte
  std::uint8_t sticky = 0;
  float snap = 0.0f;
  bool writeUnsnap = true;  // streams before 3.0.46 have no unsnap distance
  float unsnap = 0.0f;
  Vector3 position;
  Vector3 euler;  // the Rotation record's Euler form
  bool withQuaternion = false;  // the record also carries the identity quaternion
  Vector3 scale{1.0f, 1.0f, 1.0f};
  std::uint8_t flags = 7;
};
// The body (no tags): ObjectBase bools, SceneNode bools, weight, the
// constraint fields, the offsets and the flags.
Bytes pairBody(const PairBodyPlan& plan);

}  // namespace kestrane::test
