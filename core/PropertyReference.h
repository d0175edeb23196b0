// PropertyReference: a named, typed handle on one property (or one element
// of a list property) of one object, with display-unit conversion and
// setting from text. The page-command layer and the actions use it; its
// record is the name, the display unit and the link.
#pragma once

#include "core/DisplayUnits.h"
#include "core/ObjectLink.h"
#include "core/TypedObject.h"
#include "core/ValueVariant.h"

#include <memory>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class UniverseServices;

class PropertyReference final : public TypedObject {
 public:
  PropertyReference();
  ~PropertyReference() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPropertyReference; }
  [[nodiscard]] TypedObject* Self() override { return this; }

  // The value type becomes the object's PropertyType for the id; kFailed
  // (nothing bound) when that is kNone. Otherwise the link is bound to
  // (object, id, index) and the unit stored.
  ResultCode Bind(ObjectBase* object, PropertyId id, int index, DisplayUnitCode unit);
  // A copy of the text (null: the empty text).
  void SetName(const char* text);
  // The target's value in display units; kFailed when unbound, the target's
  // failure when it cannot be read.
  ResultCode GetValue(ValueVariant* value);
  // Parses the text as the bound value type, converts it from display units
  // and sets the property: kFailed when unbound, kWriteFailed when the
  // property is not writable (50000001 always is), kReadFailed when the text
  // does not parse. A Transform target is set through a pose applier and an
  // immediate update of the engine clock, which are not part of this build:
  // it answers kNothingDone and changes nothing.
  ResultCode SetFromText(const char* text, UniverseServices* universe);
  // The name, the display unit as a sized int (maximum 10), the link.
  ResultCode Write(BinaryStreamWriter& writer, ObjectRefTable& table) const;
  // A unit above 10 is bad data (kReadFailed). With a target, the value type
  // is taken from its PropertyType.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader, ObjectRefTable& table);
  // Frees the name and releases the link.
  void Clear();

  [[nodiscard]] const char* name() const { return mName.get(); }
  [[nodiscard]] const ObjectLink& link() const { return mLink; }
  [[nodiscard]] ValueType valueType() const { return mValueType; }
  [[nodiscard]] DisplayUnitCode displayUnit() const { return mDisplayUnit; }

 private:
  std::unique_ptr<char[]> mName;
  ObjectLink mLink;
  ValueType mValueType = ValueType::kNone;
  DisplayUnitCode mDisplayUnit = kDisplayUnitNone;
};

}  // namespace kestrane
