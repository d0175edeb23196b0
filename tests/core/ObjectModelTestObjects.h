// Small concrete classes of the object model for the core tests: a linked
// object with one property of every value type in its table, a scene node
// with settable inputs and outputs, and a fake universe that hands out
// object references and records activations.
#pragma once

#include "core/BinaryStream.h"
#include "core/LinkedObject.h"
#include "core/ObjectBase.h"
#include "core/SceneNode.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::test {

// The family queries, all false, for test classes.
template <class Base>
class NoFamily : public Base {
 public:
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return false; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }
};

// Property ids of TestObject.
inline constexpr PropertyId kTestBool = 70001000;
inline constexpr PropertyId kTestFloat = 70001001;
inline constexpr PropertyId kTestInt = 70001002;
inline constexpr PropertyId kTestVector2 = 70001003;
inline constexpr PropertyId kTestVector3 = 70001004;
inline constexpr PropertyId kTestVector4 = 70001005;
inline constexpr PropertyId kTestQuaternion = 70001006;
inline constexpr PropertyId kTestRotation = 70001007;
inline constexpr PropertyId kTestColor = 70001008;
inline constexpr PropertyId kTestString = 70001009;
inline constexpr PropertyId kTestPointList = 70001010;
inline constexpr PropertyId kTestBox = 70001011;
inline constexpr PropertyId kTestFloatList = 70001012;  // list property
inline constexpr PropertyId kTestReadOnly = 70001013;   // int, read-only and computed
inline constexpr PropertyId kTestMissing = 70009999;    // no such property

inline constexpr std::uint16_t kTestObjectTag = 7000;

// A linked object with one table property of every value type.
class TestObject : public NoFamily<LinkedObject> {
 public:
  static constexpr ClassCode kClass = 230;

  bool IsKindOf(ClassCode code) const override { return code == kClass || LinkedObject::IsKindOf(code); }
  ClassCode TypeCode() const override { return kClass; }
  TypedObject* Self() override { return this; }
  std::uint16_t BeginTag() const override { return kTestObjectTag; }
  std::uint16_t EndTag() const override { return kTestObjectTag + 1; }
  bool HasStoredName() const override { return mStoresName; }
  int PropertyElementCountOf(PropertyId id) const override {
    if (id == kTestFloatList) return static_cast<int>(floats.size());
    return LinkedObject::PropertyElementCountOf(id);
  }

  bool b = false;
  float f = 0.0f;
  std::int32_t i = 0;
  Vector2 v2;
  Vector3 v3;
  Vector4 v4;
  Quaternion q;
  Rotation rotation;
  RgbaColor color;
  std::string text;
  std::vector<Vector3> points;
  BoundingBox box;
  std::vector<float> floats = {1.0f, 2.0f, 3.0f};
  bool mStoresName = true;

 protected:
  const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];
};

// A scene node whose inputs and outputs the test sets.
class TestNode : public NoFamily<SceneNode> {
 public:
  static constexpr ClassCode kClass = 231;

  bool IsKindOf(ClassCode code) const override { return code == kClass || SceneNode::IsKindOf(code); }
  ClassCode TypeCode() const override { return kClass; }
  TypedObject* Self() override { return this; }
  std::uint16_t BeginTag() const override { return 7010; }
  std::uint16_t EndTag() const override { return 7011; }
  ResultCode Evaluate() override { return kNothingDone; }
  bool IsActivationLocked() const override { return locked; }
  int GetInputCount() const override { return static_cast<int>(inputs.size()); }
  int GetOutputCount() const override { return static_cast<int>(outputs.size()); }
  void GetInput(int index, ObjectBase** object, PropertyId* id) const override {
    *object = inputs[static_cast<std::size_t>(index)].first;
    *id = inputs[static_cast<std::size_t>(index)].second;
  }
  void GetOutput(int index, ObjectBase** object, PropertyId* id) const override {
    *object = outputs[static_cast<std::size_t>(index)].first;
    *id = outputs[static_cast<std::size_t>(index)].second;
  }

  bool locked = false;
  std::vector<std::pair<ObjectBase*, PropertyId>> inputs;
  std::vector<std::pair<ObjectBase*, PropertyId>> outputs;
};

// An object of any class code, for kind tests (a particle system, a transform).
class KindObject : public NoFamily<LinkedObject> {
 public:
  explicit KindObject(ClassCode code) : mCode(code) {}
  bool IsKindOf(ClassCode code) const override { return code == mCode || LinkedObject::IsKindOf(code); }
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }

 private:
  ClassCode mCode;
};

// Object references are indexes into `objects`; activations are recorded and
// carried out.
class FakeUniverse : public UniverseServices {
 public:
  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t k = 0; k < objects.size(); ++k) {
      if (objects[k] == object) return writer.WriteInt32(static_cast<std::int32_t>(k));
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
    if (object == nullptr || !object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }
  void ActivateNode(SceneNode* node) override {
    activations.emplace_back(node, true);
    node->setActive(true);
  }
  void DeactivateNode(SceneNode* node) override {
    activations.emplace_back(node, false);
    node->setActive(false);
  }

  std::vector<ObjectBase*> objects;
  std::vector<std::pair<SceneNode*, bool>> activations;
};

// Holds the bytes of a TestReader; a base, so that it is built first.
struct ReaderBytes {
  std::vector<std::uint8_t> bytes;
};

// A memory reader over its own copy of the bytes, with a version and format set.
class TestReader : private ReaderBytes, public MemoryStreamReader {
 public:
  explicit TestReader(std::vector<std::uint8_t> data, int major = 4, int minor = 5, int build = 0,
                      int format = 2)
      : ReaderBytes{std::move(data)}, MemoryStreamReader(bytes.data(), bytes.size()) {
    setVersion(static_cast<std::int16_t>(major), static_cast<std::int16_t>(minor),
               static_cast<std::int16_t>(build), 0);
    setFormat(format);
    setPass(kPassBodies | kPassLinks);
  }
};

}  // namespace kestrane::test
