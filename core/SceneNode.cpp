/*
 * Implements the shared part of update-graph nodes: property access to two flags, their streaming,
 * and a search through the outputs. Property lookups try the local table first and then
 * LinkedObject. A write to Active passes through requestActive to the owner universe, whereas the
 * node flag is stored directly.
 */
#include "core/SceneNode.h"

#include "core/BinaryStream.h"

namespace kestrane {

const PropertyDescriptor SceneNode::kProperties[] = {
    {kPropertyActive, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setBool(static_cast<SceneNode&>(object).mActive);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       return static_cast<SceneNode&>(object).requestActive(value.asBool());
     }},
    {kPropertyNodeFlag, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       // Reads through the virtual getter, so a derived class can answer something other than the
       // stored flag that the setter below writes.
       out->setBool(static_cast<SceneNode&>(object).GetNodeFlag());
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       static_cast<SceneNode&>(object).mNodeFlag = value.asBool();
       return kOk;
     }},
};

SceneNode::SceneNode() = default;

// The qualified name fixes the call to this class's version, without virtual dispatch.
SceneNode::~SceneNode() { SceneNode::Detach(); }

bool SceneNode::IsKindOf(ClassCode code) const {
  return code == kClassSceneNode || LinkedObject::IsKindOf(code);
}

const PropertyDescriptor* SceneNode::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

bool SceneNode::IsPropertyWritable(PropertyId id) const {
  if (id == kPropertyActive) return !IsActivationLocked();
  return LinkedObject::IsPropertyWritable(id);
}

ResultCode SceneNode::requestActive(bool active) {
  // This test precedes the owner check, so an unchanged value gives kOk even without a universe.
  // mActive is not written here; that is left to the universe through setActive.
  if (active == mActive) return kOk;
  UniverseServices* universe = owner();
  if (universe == nullptr) return kNothingDone;
  if (active) {
    universe->ActivateNode(this);
  } else {
    universe->DeactivateNode(this);
  }
  return kOk;
}

ResultCode SceneNode::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = LinkedObject::WriteBody(writer);
  if (Failed(result)) return result;
  return writer.WritePackedBools2(mEvaluationFlag, mNodeFlag);
}

ResultCode SceneNode::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = LinkedObject::ReadBody(reader);
  if (Failed(result)) return result;
  // Locals keep both members unchanged if the read fails. The order must match WriteBody.
  bool evaluation = false;
  bool nodeFlag = false;
  result = reader.ReadPackedBools2(&evaluation, &nodeFlag);
  if (Failed(result)) return result;
  mEvaluationFlag = evaluation;
  mNodeFlag = nodeFlag;
  return kOk;
}

int SceneNode::FindOutputIndex(const ObjectBase* object, PropertyId id) const {
  if (object == nullptr) return -1;
  const int count = GetOutputCount();
  for (int i = 0; i < count; ++i) {
    // Reset on each pass, because GetOutput may leave its arguments untouched; a null output then
    // cannot match, and no earlier pair is tested twice.
    ObjectBase* output = nullptr;
    PropertyId outputId = kWholeObject;
    GetOutput(i, &output, &outputId);
    if (output == object && object->PropertyIdMatches(id, outputId)) return i;
  }
  return -1;
}

}  // namespace kestrane
