/*
 * Writes and reads small record fields that several action classes use, and passes word of a
 * property write on to a transform's pair constraint. Each reader takes exactly what its writer
 * puts out, so the two of a pair must change together. The helpers keep no state; the stream
 * position and the result codes carry everything.
 */
#include "animation/ActionRecordFields.h"

#include "behaviours/BasicPairConstraint.h"
#include "scene/Transform.h"
#include "core/BinaryStream.h"
#include "core/ClassCode.h"
#include "core/ObjectBase.h"
#include "core/ValueVariant.h"

#include <cstdint>

namespace kestrane {

ResultCode writeOptionalRef(BinaryStreamWriter& writer, ObjectRefTable& table,
                            const ObjectBase* object) {
  if (object == nullptr) return writer.WriteInt32(-1);
  return table.WriteObjectRef(writer, object);
}

ResultCode readOptionalRef(BinaryStreamReader& reader, ObjectRefTable& table, int expectedClass,
                           ObjectBase** outObject) {
  *outObject = nullptr;
  const std::int64_t start = reader.position();
  std::int32_t raw = 0;
  ResultCode result = reader.ReadInt32(&raw);
  if (Failed(result)) return result;
  if (raw == -1) return kOk;
  // The probe consumed the first word of a real reference, so the stream goes back to start and
  // ReadObjectRef sees it whole.
  result = reader.SeekRead(start);
  if (Failed(result)) return result;
  ObjectBase* object = nullptr;
  result = table.ReadObjectRef(reader, expectedClass, &object);
  if (Failed(result)) return result;
  if (object == nullptr || !object->IsKindOf(expectedClass)) return kReadFailed;
  *outObject = object;
  return kOk;
}

ResultCode writeValueRecord(BinaryStreamWriter& writer, const ValueVariant& value) {
  if (value.type() == ValueType::kNone) return writer.WriteInt32(0);
  const ResultCode result = value.Write(writer);
  return Failed(result) ? kWriteFailed : result;
}

ResultCode readValueRecord(BinaryStreamReader& reader, ValueVariant* out) {
  const ResultCode result = out->Read(reader);
  // Read reports an empty value as kFailed too; the state of the stream tells it from a record
  // that broke off.
  if (result == kFailed && out->type() == ValueType::kNone && !Failed(reader.status())) {
    *out = ValueVariant();
    return kOk;
  }
  if (Failed(result)) {
    *out = ValueVariant();
    // Marking the stream lets callers that check only its status notice the failure too.
    reader.markFailed();
    return kReadFailed;
  }
  return kOk;
}

void notifyDrivenTransform(ObjectBase* object, PropertyId id) {
  if (object == nullptr || object->TypeCode() != kClassTransform) return;
  if (BasicPairConstraint* constraint = FindBasicPairConstraint(static_cast<Transform*>(object))) {
    constraint->OnDrivenPropertyChanged(id);
  }
}

}  // namespace kestrane
