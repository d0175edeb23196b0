/*
 * Keeps a blend weight on top of SceneNode and offers it both as a property and in the binary
 * record. Property lookups try the table here first and then fall back to SceneNode. WriteBody and
 * ReadBody both run the base body first, so the weight follows the base data and the two must keep
 * the same order.
 */
#include "behaviours/BehaviourBase.h"

#include "core/BinaryStream.h"
#include "core/Vector3.h"

namespace kestrane {

const PropertyDescriptor BehaviourBase::kProperties[] = {
    {kPropertyBehaviourWeight, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(static_cast<BehaviourBase&>(object).mWeight);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       static_cast<BehaviourBase&>(object).mWeight = value.asFloat();
       return kOk;
     }},
};

BehaviourBase::BehaviourBase() = default;

BehaviourBase::~BehaviourBase() = default;

bool BehaviourBase::IsKindOf(ClassCode code) const {
  return code == kClassBehaviourBase || SceneNode::IsKindOf(code);
}

const PropertyDescriptor* BehaviourBase::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return SceneNode::findProperty(id);
}

ResultCode BehaviourBase::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = SceneNode::WriteBody(writer);
  if (Failed(result)) return result;
  return writeFloat(writer, mWeight);
}

ResultCode BehaviourBase::ReadBody(BinaryStreamReader& reader) {
  const ResultCode result = SceneNode::ReadBody(reader);
  if (Failed(result)) return result;
  // Read into a local, so a failed read leaves mWeight unchanged, although the SceneNode part has
  // been read by then.
  float weight = 0.0f;
  const ResultCode read = readFloat(reader, &weight);
  if (Failed(read)) return read;
  mWeight = weight;
  return read;
}

bool BehaviourBase::ReplaceOutput(ObjectBase*, ObjectBase*) { return false; }

}  // namespace kestrane
