// Record fields and small services that several action classes share: an
// optional object reference (-1 for none), a ValueVariant record that may be
// empty, and the notice a Transform's pair constraint gets after an action
// wrote one of its properties. Included by the action classes only.
#pragma once

#include "core/ObjectLink.h"
#include "core/PropertyId.h"
#include "core/ResultCode.h"

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class ObjectBase;
class ValueVariant;

// Writes the object's reference, -1 for null.
ResultCode writeOptionalRef(BinaryStreamWriter& writer, ObjectRefTable& table,
                            const ObjectBase* object);
// -1 reads as null (kOk); any other reference must resolve to an object of
// the class, else kReadFailed.
[[nodiscard]] ResultCode readOptionalRef(BinaryStreamReader& reader, ObjectRefTable& table,
                                         int expectedClass, ObjectBase** outObject);
// An empty value is its type word 0 alone.
ResultCode writeValueRecord(BinaryStreamWriter& writer, const ValueVariant& value);
// The type word 0 reads as an empty value; a quaternion (which has no
// record form) or an unknown type fails with kReadFailed.
[[nodiscard]] ResultCode readValueRecord(BinaryStreamReader& reader, ValueVariant* out);
// After a write to a Transform: the basic pair constraint that holds it
// re-captures the offsets the property invalidates. Nothing for other
// objects.
void notifyDrivenTransform(ObjectBase* object, PropertyId id);

}  // namespace kestrane
