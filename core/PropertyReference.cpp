/*
 * Ties a name, a value type and a display unit to one property of one object through a link, and
 * passes values across that link both ways. Binding sets the link directly, while reading a record
 * restores it; in both cases the value type comes from what the target reports for the property.
 * Getting converts the target's value into display units, and setting from text runs the other
 * way: parse, convert back, store.
 */
#include "core/PropertyReference.h"

#include "core/BinaryStream.h"
#include "core/ObjectBase.h"

#include <cstring>

namespace kestrane {

namespace {

// The largest display-unit code that the record can carry.
constexpr std::uint32_t kMaxStoredDisplayUnit = 10;

}  // namespace

PropertyReference::PropertyReference() = default;

PropertyReference::~PropertyReference() = default;

bool PropertyReference::IsKindOf(ClassCode code) const {
  return code == kClassPropertyReference || TypedObject::IsKindOf(code);
}

ResultCode PropertyReference::Bind(ObjectBase* object, PropertyId id, int index,
                                   DisplayUnitCode unit) {
  if (object == nullptr) return kFailed;
  const ValueType type = object->PropertyType(id);
  if (type == ValueType::kNone) return kFailed;
  // Nothing is stored until both checks have passed, so a failed call leaves an earlier binding as
  // it was.
  mValueType = type;
  mLink.Set(object, id, index);
  mDisplayUnit = unit;
  return kOk;
}

void PropertyReference::SetName(const char* text) {
  if (text == nullptr) text = "";
  const std::size_t length = std::strlen(text);
  mName.reset(new char[length + 1]);
  std::memcpy(mName.get(), text, length + 1);
}

ResultCode PropertyReference::GetValue(ValueVariant* value) {
  ObjectBase* target = mLink.target();
  if (target == nullptr || value == nullptr) return kFailed;
  const ResultCode result = target->GetPropertyValueAt(mLink.propertyId(), mLink.elementIndex(), value);
  if (Failed(result)) return result;
  // The conversion works in place on the caller's variant, so it runs only after the target has
  // filled it.
  if (mDisplayUnit != kDisplayUnitNone) ConvertToDisplayUnits(*value, mDisplayUnit);
  return kOk;
}

ResultCode PropertyReference::SetFromText(const char* text, UniverseServices*) {
  ObjectBase* target = mLink.target();
  if (target == nullptr) return kFailed;
  const PropertyId id = mLink.propertyId();
  // Tested before parsing, so a property that cannot be written answers kWriteFailed even for text
  // that would not parse.
  if (id != kPropertyAlwaysSettable && !target->IsPropertyWritable(id)) return kWriteFailed;
  ValueVariant value(mValueType);
  if (!value.ParseText(text)) return kReadFailed;
  if (mDisplayUnit != kDisplayUnitNone) ConvertFromDisplayUnits(value, mDisplayUnit);
  const ResultCode result = target->SetPropertyValueAt(id, mLink.elementIndex(), value);
  if (Failed(result)) return result;
  return kOk;
}

ResultCode PropertyReference::Write(BinaryStreamWriter& writer, ObjectRefTable& table) const {
  ResultCode result = writer.WriteString(mName.get());
  if (Failed(result)) return result;
  // Read takes the fields back in this same order and with the same maximum, so the two must
  // change together.
  result = writer.WriteSizedInt(kMaxStoredDisplayUnit, mDisplayUnit);
  if (Failed(result)) return result;
  return mLink.Write(writer, table);
}

ResultCode PropertyReference::Read(BinaryStreamReader& reader, ObjectRefTable& table) {
  const char* name = nullptr;
  ResultCode result = reader.ReadString(&name);
  if (Failed(result)) return result;
  SetName(name);
  std::uint32_t unit = 0;
  result = reader.ReadSizedInt(kMaxStoredDisplayUnit, &unit);
  if (Failed(result)) return result;
  if (unit > kMaxStoredDisplayUnit) {
    reader.markFailed();
    return kReadFailed;
  }
  mDisplayUnit = unit;
  result = mLink.Read(reader, table);
  if (Failed(result)) return result;
  // The value type is not in the record; without a target the former type stays.
  if (ObjectBase* target = mLink.target()) mValueType = target->PropertyType(mLink.propertyId());
  return kOk;
}

void PropertyReference::Clear() {
  mName.reset();
  mLink.Release();
}

}  // namespace kestrane
