// libFuzzer target: one object record (body with the custom property list,
// and links with property references) read over a memory reader, the way a
// section reader reads it, then the values and links it produced are used
// and the object is written and read back.
//
// Input: byte 0 picks the stream version, byte 1 the format (bit 0: format 1,
// else 2), the pass (bits 1-2) and record lengths (bit 3); the rest is the
// record from its begin tag on.
#include "core/BinaryStream.h"
#include "core/CustomPropertyList.h"
#include "core/LinkedObject.h"
#include "core/PropertyReference.h"
#include "core/SceneNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrane {
namespace {

constexpr PropertyId kFloatList = 70002000;
constexpr PropertyId kText = 70002001;

template <class Base>
class Concrete : public Base {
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

// A link target with a list property, so that element indexes from the
// record reach an indexed accessor.
class Target : public Concrete<LinkedObject> {
 public:
  explicit Target(ClassCode code) : mCode(code) {}
  bool IsKindOf(ClassCode code) const override { return code == mCode || LinkedObject::IsKindOf(code); }
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  int PropertyElementCountOf(PropertyId id) const override {
    return id == kFloatList ? static_cast<int>(mFloats.size()) : LinkedObject::PropertyElementCountOf(id);
  }

  std::vector<float> mFloats = {1.0f, 2.0f, 3.0f};
  std::vector<char> mText;

 protected:
  const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];
  ClassCode mCode;
};

const PropertyDescriptor Target::kProperties[] = {
    {kFloatList, ValueType::kFloat, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       out->setFloat(static_cast<Target&>(o).mFloats.at(static_cast<std::size_t>(index)));
       return kOk;
     },
     [](ObjectBase& o, int index, const ValueVariant& v) {
       static_cast<Target&>(o).mFloats.at(static_cast<std::size_t>(index)) = v.asFloat();
       return kOk;
     }},
    {kText, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       auto& text = static_cast<Target&>(o).mText;
       out->SetText(text.empty() ? nullptr : text.data());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       auto& text = static_cast<Target&>(o).mText;
       const char* t = v.text() != nullptr ? v.text() : "";
       text.assign(t, t + std::strlen(t) + 1);
       return kOk;
     }},
};

const PropertyDescriptor* Target::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

// The node whose record is read: the scene-node body, then two links and a
// property reference.
class RecordNode : public Concrete<SceneNode> {
 public:
  bool IsKindOf(ClassCode code) const override { return code == 250 || SceneNode::IsKindOf(code); }
  ClassCode TypeCode() const override { return 250; }
  TypedObject* Self() override { return this; }
  std::uint16_t BeginTag() const override { return 7020; }
  std::uint16_t EndTag() const override { return 7021; }
  ResultCode Evaluate() override { return kNothingDone; }

  ResultCode WriteLinks(BinaryStreamWriter& writer) override {
    if (owner() == nullptr) return kFailed;
    ResultCode result = mFirst.Write(writer, *owner());
    if (Failed(result)) return result;
    result = mSecond.Write(writer, *owner());
    if (Failed(result)) return result;
    return mReference.Write(writer, *owner());
  }
  ResultCode ReadLinks(BinaryStreamReader& reader) override {
    if (owner() == nullptr) return kFailed;
    ResultCode result = mFirst.Read(reader, *owner());
    if (Failed(result)) return result;
    result = mSecond.Read(reader, *owner());
    if (Failed(result)) return result;
    return mReference.Read(reader, *owner());
  }

  ObjectLink mFirst;
  ObjectLink mSecond;
  PropertyReference mReference;
};

// References are indexes into the object list.
class FuzzUniverse final : public UniverseServices {
 public:
  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t k = 0; k < mObjects.size(); ++k) {
      if (mObjects[k] == object) return writer.WriteInt32(static_cast<std::int32_t>(k));
    }
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    if (ref < 0 || static_cast<std::size_t>(ref) >= mObjects.size()) return kReadFailed;
    if (!mObjects[static_cast<std::size_t>(ref)]->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = mObjects[static_cast<std::size_t>(ref)];
    return kOk;
  }
  void ActivateNode(SceneNode* node) override { node->setActive(true); }
  void DeactivateNode(SceneNode* node) override { node->setActive(false); }

  std::vector<ObjectBase*> mObjects;
};

constexpr std::int16_t kVersions[][3] = {
    {1, 0, 835}, {1, 0, 836}, {1, 5, 122}, {1, 5, 123}, {3, 0, 4}, {4, 5, 0},
};

void configure(BinaryStream& stream, std::uint8_t versionByte, std::uint8_t modeByte) {
  const auto& version = kVersions[versionByte % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat((modeByte & 1) != 0 ? 1 : 2);
  stream.setPass(static_cast<std::uint16_t>((modeByte >> 1) & 3));
  stream.setRecordLengths((modeByte & 8) != 0);
}

// Reads one record as a section reader does: the begin tag, then the record.
ResultCode readRecord(RecordNode& node, const std::uint8_t* data, std::size_t size,
                      std::uint8_t versionByte, std::uint8_t modeByte) {
  MemoryStreamReader reader(data, size);
  configure(reader, versionByte, modeByte);
  std::uint16_t tag = 0;
  const ResultCode result = reader.ReadInt16(&tag);
  if (Failed(result)) return result;
  if (tag != node.BeginTag()) return kReadFailed;
  return node.ReadRecordAndComplete(reader);
}

std::vector<std::uint8_t> writeRecord(RecordNode& node, std::uint8_t versionByte, std::uint8_t modeByte) {
  BinaryStreamWriter writer;
  configure(writer, versionByte, modeByte);
  if (Failed(node.WriteRecord(writer))) std::abort();  // what was read must write
  return writer.takeBytes();
}

// Uses what the record produced: every dynamic property and every link
// through the property protocol.
void exercise(RecordNode& node, FuzzUniverse& universe) {
  if (const CustomPropertyList* list = node.dynamicProperties()) {
    for (int i = 0; i < list->count(); ++i) {
      const PropertyId id = list->entryAt(i)->id;
      ValueVariant value;
      if (node.GetPropertyValue(id, &value) == kOk) {
        char text[64];
        value.ToText(text, sizeof text, true);
        (void)node.SetPropertyValue(id, value);
      }
    }
  }
  const ObjectLink* const links[] = {&node.mFirst, &node.mSecond, &node.mReference.link()};
  for (const ObjectLink* link : links) {
    if (ObjectBase* target = link->target()) {
      ValueVariant value;
      (void)target->GetPropertyValueAt(link->propertyId(), link->elementIndex(), &value);
    }
  }
  ValueVariant value;
  (void)node.mReference.GetValue(&value);
  (void)node.mReference.SetFromText("1", &universe);
  if (ObjectBase* target = node.mFirst.target()) {
    target->NotifyPropertyChangedAt(node.mFirst.propertyId(), node.mFirst.elementIndex());
  }
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  const std::uint8_t versionByte = data[0];
  const std::uint8_t modeByte = data[1];

  FuzzUniverse universe;
  Target target(230);
  Target particles(kClassParticleSystem);
  Target transform(kClassTransform);
  RecordNode node;
  universe.mObjects = {&target, &particles, &transform, &node};
  node.SetOwner(&universe);

  if (readRecord(node, data + 2, size - 2, versionByte, modeByte) != kOk) return 0;

  // What was read writes, and what it writes reads back to the same bytes.
  const std::vector<std::uint8_t> first = writeRecord(node, versionByte, modeByte);
  RecordNode copy;
  universe.mObjects.push_back(&copy);
  copy.SetOwner(&universe);
  if (readRecord(copy, first.data(), first.size(), versionByte, modeByte) != kOk) std::abort();
  if (writeRecord(copy, versionByte, modeByte) != first) std::abort();

  exercise(node, universe);
  return 0;
}
