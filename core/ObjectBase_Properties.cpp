// The typed property protocol of ObjectBase: variant dispatch and the
// default typed accessors over the class tables and the dynamic properties.
#include "core/ObjectBase.h"

#include "core/CustomPropertyList.h"
#include "core/IntArray.h"

#include <cstring>

namespace kestrane {

namespace {

// A variant of the accessor's type carrying the sub-index in the upper bits
// of its type word, as the dynamic properties receive it.
ValueVariant makeValue(ValueType type, int sub) {
  ValueVariant v;
  v.setElementIndex(sub);
  v.SetType(type);
  return v;
}

// Frees the heap points that a point-list getter handed out.
void freePoints(IntArray* points) {
  // The array must be the sole owner of its points, since each entry is deleted. Clearing comes
  // last because the loop needs the addresses.
  for (int i = 0; i < points->count(); ++i) delete points->getPointer<Vector3>(i);
  points->Clear();
}

}  // namespace

// Only an entry in the class tables can be a list. An id without one answers false, so the At
// accessors hand a dynamic property to their plain form and its index is dropped.
bool ObjectBase::isListProperty(PropertyId id) const {
  const PropertyDescriptor* entry = findProperty(id);
  return entry != nullptr && (entry->flags & kPropertyList) != 0;
}

// One buffer serves the whole object, so a returned pointer lasts only until the next call here.
// The old buffer goes before the new text is read, so text must not point into it. For null text
// nothing is stored and the answer is what freeCachedText left in mCachedText.
const char* ObjectBase::cacheText(const char* text) {
  freeCachedText();
  if (text != nullptr) {
    const std::size_t length = std::strlen(text);
    mCachedText = new char[length + 1];
    std::memcpy(mCachedText, text, length + 1);
  }
  return mCachedText;
}

// kAnyProperty is a wildcard on either side, so matching is not transitive: id 5 matches it and it
// matches id 7, yet 5 does not match 7.
bool ObjectBase::PropertyIdMatches(PropertyId a, PropertyId b) const {
  return a == b || a == kAnyProperty || b == kAnyProperty;
}

// A table entry hides a dynamic property with the same id, the lookup order that readProperty and
// writeProperty also follow. mDynamic may be null, and then an unknown id gives kNone, which the
// variant getters turn into kFailed.
ValueType ObjectBase::PropertyType(PropertyId id) const {
  if (const PropertyDescriptor* entry = findProperty(id)) return entry->type;
  if (mDynamic != nullptr) return mDynamic->PropertyType(id);
  return ValueType::kNone;
}

// An id without a table entry counts as writable because writeProperty passes it on to the dynamic
// properties. For an entry the presence of a setter decides, the same test that makes
// writeProperty answer kWriteFailed.
bool ObjectBase::IsPropertyWritable(PropertyId id) const {
  if (id == kAnyProperty) return false;
  if (const PropertyDescriptor* entry = findProperty(id)) return entry->set != nullptr;
  return true;
}

// True for table entries without the kPropertyComputed flag and for ids that have no entry at all.
bool ObjectBase::SecondPropertyTest(PropertyId id) const {
  if (id == kAnyProperty) return false;
  const PropertyDescriptor* entry = findProperty(id);
  return entry == nullptr || (entry->flags & kPropertyComputed) == 0;
}

int ObjectBase::PropertyElementCount(PropertyId id, int) const { return PropertyElementCountOf(id); }

// This count is the upper bound for list elements in readProperty and writeProperty. With an
// answer of 1, index 0 passes and index 1 gives kFailed.
int ObjectBase::PropertyElementCountOf(PropertyId) const { return 1; }

DisplayUnitCode ObjectBase::GetDisplayUnit(PropertyId) const { return kDisplayUnitNone; }

// Shared end of the typed getters. A table entry is final: even when it refuses the read, the
// dynamic properties are not asked. The plain getters pass indexed as false and so read element 0
// of a list. The early returns leave out as it was, so it should arrive fresh.
ResultCode ObjectBase::readProperty(PropertyId id, bool indexed, int index, int sub, ValueType type,
                                    ValueVariant* out) {
  if (const PropertyDescriptor* entry = findProperty(id)) {
    // Types are compared exactly, with no conversion, so asking for a float on an int entry gives
    // kNothingDone and the getter is not run. An entry without a getter ends the same way.
    if (entry->type != type || entry->get == nullptr) return kNothingDone;
    int element = 0;
    if ((entry->flags & kPropertyList) != 0) {
      element = indexed ? index : 0;
      // With three elements, indexes 0 to 2 pass while -1 and 3 give kFailed. An entry that is no
      // list ignores the index and keeps element 0.
      if (element < 0 || element >= PropertyElementCountOf(id)) return kFailed;
    }
    const ResultCode result = entry->get(*this, element, out);
    // A getter may report success and still leave a value of another type. Wiping out in both
    // cases keeps a half-filled or foreign value from reaching the caller's typed conversion.
    if (Failed(result) || out->type() != type) {
      *out = ValueVariant();
      return Failed(result) ? result : kNothingDone;
    }
    return result;
  }
  // Quaternions and boxes have no dynamic form.
  if (type == ValueType::kQuaternion || type == ValueType::kBox) return kNothingDone;
  // The dynamic lookup gets the sub-index inside the variant, as it has no parameter for it. The
  // table path above does not use sub.
  out->setElementIndex(sub);
  // A missing dynamic property reads as the type's zero.
  if (GetDynamicProperty(id, out) == kOk && out->type() != type) *out = ValueVariant();
  // The lookup's own result is dropped, so a caller can't tell a missing dynamic property from a
  // stored zero by the code returned.
  return kOk;
}

// Shared end of the typed setters. The type is the tag of value, and the sub-index parameter is
// unnamed because makeValue has already put it into value. As in reading, a table entry hides any
// dynamic property with the same id.
ResultCode ObjectBase::writeProperty(PropertyId id, bool indexed, int index, int,
                                     const ValueVariant& value) {
  if (const PropertyDescriptor* entry = findProperty(id)) {
    // The type test comes before the setter test, so a mistyped write to a read-only property
    // gives kNothingDone and not kWriteFailed.
    if (entry->type != value.type()) return kNothingDone;
    if (entry->set == nullptr) return kWriteFailed;
    int element = 0;
    if ((entry->flags & kPropertyList) != 0) {
      element = indexed ? index : 0;
      if (element < 0 || element >= PropertyElementCountOf(id)) return kFailed;
    }
    // The object is marked before the setter runs, so a setter that fails still leaves it marked.
    // Writes refused above don't mark it, and the dynamic path below makes no such call here.
    MarkChanged();
    return entry->set(*this, element, value);
  }
  if (value.type() == ValueType::kQuaternion || value.type() == ValueType::kBox) return kNothingDone;
  return SetDynamicProperty(id, value);
}

// --- variant dispatch ------------------------------------------------------------------

ResultCode ObjectBase::GetPropertyValueAt(PropertyId id, int index, ValueVariant* value) {
  // On entry the tag of value is a request: a typed variant asks for that type, and an untyped one
  // takes the property's own type. value is changed only when the accessor answers kOk; after a
  // failure it still holds what the caller put in.
  if (value == nullptr) return kFailed;
  ValueType tag = value->type();
  if (tag == ValueType::kNone) tag = PropertyType(id);
  ResultCode result = kOk;
  switch (tag) {
    case ValueType::kNone:
      return kFailed;  // no such property
    case ValueType::kBool: {
      bool b = false;
      // On a property that is no list, the bool, int, float and string accessors answer kOk
      // whatever happened, so value is then filled even if the read found nothing.
      result = GetBoolAt(id, index, 0, &b);
      if (result == kOk) value->setBool(b);
      return result;
    }
    case ValueType::kFloat: {
      float f = 0.0f;
      result = GetFloatAt(id, index, 0, &f);
      if (result == kOk) value->setFloat(f);
      return result;
    }
    case ValueType::kInt: {
      std::int32_t i = 0;
      result = GetIntAt(id, index, 0, &i);
      if (result == kOk) value->setInt(i);
      return result;
    }
    case ValueType::kVector2: {
      Vector2 v;
      result = GetVector2At(id, index, 0, &v);
      if (result == kOk) value->SetVector2(v);
      return result;
    }
    case ValueType::kVector3: {
      Vector3 v;
      result = GetVector3At(id, index, 0, &v);
      if (result == kOk) value->SetVector3(v);
      return result;
    }
    case ValueType::kVector4: {
      Vector4 v;
      result = GetVector4At(id, index, 0, &v);
      if (result == kOk) value->SetVector4(v);
      return result;
    }
    case ValueType::kQuaternion: {
      Quaternion q;
      result = GetQuaternionAt(id, index, 0, &q);
      if (result == kOk) value->setQuaternion(q);
      return result;
    }
    case ValueType::kRotation: {
      Rotation r;
      result = GetRotationAt(id, index, 0, &r);
      if (result == kOk) value->SetRotation(r);
      return result;
    }
    case ValueType::kColor: {
      RgbaColor c;
      result = GetColorAt(id, index, 0, &c);
      if (result == kOk) value->setColor(c);
      return result;
    }
    case ValueType::kString: {
      const char* text = nullptr;
      // text points into the object's string cache, so it is handed to value before another string
      // read can replace it.
      result = GetStringAt(id, index, 0, &text);
      if (result == kOk) value->SetText(text);
      return result;
    }
    case ValueType::kPointList: {
      IntArray points;
      // GetPointListAt hands over the variant's points whatever its result, so they are freed on
      // failure as well. value has to take them in before they are deleted.
      result = GetPointListAt(id, index, 0, &points);
      if (result == kOk) value->SetPointList(points);
      freePoints(&points);
      return result;
    }
    default:
      // Boxes and unknown tags fill nothing: not a success.
      return kNothingDone;
  }
}

// The tag is a request as in GetPropertyValueAt, but the plain accessors are used, so a list
// property gives its element 0.
ResultCode ObjectBase::GetPropertyValue(PropertyId id, ValueVariant* value) {
  if (value == nullptr) return kFailed;
  ValueType tag = value->type();
  if (tag == ValueType::kNone) tag = PropertyType(id);
  ResultCode result = kOk;
  switch (tag) {
    case ValueType::kNone:
      return kFailed;
    case ValueType::kBool:
      // The plain bool, float, int and string getters have no result code, so these cases answer
      // kOk even where the read was refused. The struct types below do report a failure and then
      // leave value alone.
      value->setBool(GetBool(id, 0));
      return kOk;
    case ValueType::kFloat:
      value->setFloat(GetFloat(id, 0));
      return kOk;
    case ValueType::kInt:
      value->setInt(GetInt(id, 0));
      return kOk;
    case ValueType::kVector2: {
      Vector2 v;
      result = GetVector2(id, 0, &v);
      if (result == kOk) value->SetVector2(v);
      return result;
    }
    case ValueType::kVector3: {
      Vector3 v;
      result = GetVector3(id, 0, &v);
      if (result == kOk) value->SetVector3(v);
      return result;
    }
    case ValueType::kVector4: {
      Vector4 v;
      result = GetVector4(id, 0, &v);
      if (result == kOk) value->SetVector4(v);
      return result;
    }
    case ValueType::kQuaternion: {
      Quaternion q;
      result = GetQuaternion(id, 0, &q);
      if (result == kOk) value->setQuaternion(q);
      return result;
    }
    case ValueType::kRotation: {
      Rotation r;
      result = GetRotation(id, 0, &r);
      if (result == kOk) value->SetRotation(r);
      return result;
    }
    case ValueType::kColor: {
      RgbaColor c;
      result = GetColor(id, 0, &c);
      if (result == kOk) value->setColor(c);
      return result;
    }
    case ValueType::kString:
      value->SetText(GetString(id, 0));
      return kOk;
    case ValueType::kPointList: {
      IntArray points;
      result = GetPointList(id, 0, &points);
      if (result == kOk) value->SetPointList(points);
      freePoints(&points);
      return result;
    }
    default:
      return kNothingDone;
  }
}

// The tag of value alone picks the setter; a mismatch with the property is caught later, in
// writeProperty. An element index inside value is not passed on, as each setter builds a new
// variant with sub-index 0.
ResultCode ObjectBase::SetPropertyValueAt(PropertyId id, int index, const ValueVariant& value) {
  switch (value.type()) {
    case ValueType::kBool: return SetBoolAt(id, index, 0, value.asBool());
    case ValueType::kFloat: return SetFloatAt(id, index, 0, value.asFloat());
    case ValueType::kInt: return SetIntAt(id, index, 0, value.asInt());
    case ValueType::kVector2: return SetVector2At(id, index, 0, value.asVector2());
    case ValueType::kVector3: return SetVector3At(id, index, 0, value.asVector3());
    case ValueType::kVector4: return SetVector4At(id, index, 0, value.asVector4());
    case ValueType::kQuaternion: return SetQuaternionAt(id, index, 0, value.asQuaternion());
    case ValueType::kRotation: return SetRotationAt(id, index, 0, value.rotation());
    case ValueType::kColor: return SetColorAt(id, index, 0, value.asColor());
    case ValueType::kString: return SetStringAt(id, index, 0, value.text());
    case ValueType::kPointList: {
      IntArray points;
      value.GetPointList(&points);
      const ResultCode result = SetPointListAt(id, index, 0, points);
      freePoints(&points);
      return result;
    }
    default: return kNothingDone;
  }
}

// On a list property this writes element 0, because the plain setters reach writeProperty with
// indexed false. An untyped value or a box writes nothing.
ResultCode ObjectBase::SetPropertyValue(PropertyId id, const ValueVariant& value) {
  switch (value.type()) {
    case ValueType::kBool: return SetBool(id, 0, value.asBool());
    case ValueType::kFloat: return SetFloat(id, 0, value.asFloat());
    case ValueType::kInt: return SetInt(id, 0, value.asInt());
    case ValueType::kVector2: return SetVector2(id, 0, value.asVector2());
    case ValueType::kVector3: return SetVector3(id, 0, value.asVector3());
    case ValueType::kVector4: return SetVector4(id, 0, value.asVector4());
    case ValueType::kQuaternion: return SetQuaternion(id, 0, value.asQuaternion());
    case ValueType::kRotation: return SetRotation(id, 0, value.rotation());
    case ValueType::kColor: return SetColor(id, 0, value.asColor());
    case ValueType::kString: return SetString(id, 0, value.text());
    case ValueType::kPointList: {
      IntArray points;
      value.GetPointList(&points);
      const ResultCode result = SetPointList(id, 0, points);
      freePoints(&points);
      return result;
    }
    default: return kNothingDone;
  }
}

// Reads, adds and writes back at the same index. current starts untyped, so the read takes the
// property's own type. For an int element holding 5, adding an int 3 writes 8. A box property
// stops at the read with kNothingDone.
ResultCode ObjectBase::AddToPropertyValue(PropertyId id, int index, const ValueVariant& value) {
  ValueVariant current;
  const ResultCode result = GetPropertyValueAt(id, index, &current);
  if (result != kOk) return result;  // nothing read: nothing to write back
  current.Add(value);
  return SetPropertyValueAt(id, index, current);
}

// --- typed accessors ---------------------------------------------------------------------

ResultCode ObjectBase::GetBoolAt(PropertyId id, int index, int sub, bool* out) {
  // A list goes straight to readProperty so that a bad index can be reported as kFailed. *out is
  // written even then, from an empty variant, so the caller has to look at the result to know if
  // the value counts.
  if (isListProperty(id)) {
    ValueVariant v;
    const ResultCode result = readProperty(id, true, index, sub, ValueType::kBool, &v);
    *out = v.asBool();
    return result;
  }
  *out = GetBool(id, sub);
  return kOk;
}

// There is no way to report a failure from here. A read refused by a table entry leaves an empty
// variant, and its bool is the answer.
bool ObjectBase::GetBool(PropertyId id, int sub) {
  ValueVariant v;
  readProperty(id, false, 0, sub, ValueType::kBool, &v);
  return v.asBool();
}

ResultCode ObjectBase::SetBoolAt(PropertyId id, int index, int sub, bool value) {
  // Without the list flag the index has no meaning and is dropped, so any index reaches the single
  // value through SetBool.
  if (!isListProperty(id)) return SetBool(id, sub, value);
  ValueVariant v = makeValue(ValueType::kBool, sub);
  v.setBool(value);
  return writeProperty(id, true, index, sub, v);
}

ResultCode ObjectBase::SetBool(PropertyId id, int sub, bool value) {
  ValueVariant v = makeValue(ValueType::kBool, sub);
  v.setBool(value);
  return writeProperty(id, false, 0, sub, v);
}

ResultCode ObjectBase::GetIntAt(PropertyId id, int index, int sub, std::int32_t* out) {
  if (isListProperty(id)) {
    ValueVariant v;
    const ResultCode result = readProperty(id, true, index, sub, ValueType::kInt, &v);
    *out = v.asInt();
    return result;
  }
  *out = GetInt(id, sub);
  return kOk;
}

// Number types are not converted: on a float entry holding 3.7 the read is refused and the answer
// is the int of an empty variant, not 3.
std::int32_t ObjectBase::GetInt(PropertyId id, int sub) {
  ValueVariant v;
  readProperty(id, false, 0, sub, ValueType::kInt, &v);
  return v.asInt();
}

ResultCode ObjectBase::SetIntAt(PropertyId id, int index, int sub, std::int32_t value) {
  if (!isListProperty(id)) return SetInt(id, sub, value);
  ValueVariant v = makeValue(ValueType::kInt, sub);
  v.setInt(value);
  return writeProperty(id, true, index, sub, v);
}

// A float entry refuses this with kNothingDone, since the tag kInt is compared exactly.
ResultCode ObjectBase::SetInt(PropertyId id, int sub, std::int32_t value) {
  ValueVariant v = makeValue(ValueType::kInt, sub);
  v.setInt(value);
  return writeProperty(id, false, 0, sub, v);
}

ResultCode ObjectBase::GetFloatAt(PropertyId id, int index, int sub, float* out) {
  if (isListProperty(id)) {
    ValueVariant v;
    const ResultCode result = readProperty(id, true, index, sub, ValueType::kFloat, &v);
    *out = v.asFloat();
    return result;
  }
  *out = GetFloat(id, sub);
  return kOk;
}

float ObjectBase::GetFloat(PropertyId id, int sub) {
  ValueVariant v;
  readProperty(id, false, 0, sub, ValueType::kFloat, &v);
  return v.asFloat();
}

ResultCode ObjectBase::SetFloatAt(PropertyId id, int index, int sub, float value) {
  if (!isListProperty(id)) return SetFloat(id, sub, value);
  ValueVariant v = makeValue(ValueType::kFloat, sub);
  v.setFloat(value);
  return writeProperty(id, true, index, sub, v);
}

// On a list this writes element 0; the other elements are reached through SetFloatAt.
ResultCode ObjectBase::SetFloat(PropertyId id, int sub, float value) {
  ValueVariant v = makeValue(ValueType::kFloat, sub);
  v.setFloat(value);
  return writeProperty(id, false, 0, sub, v);
}

// The int after index is unnamed and has no effect, so two calls that differ only there read the
// same element.
ResultCode ObjectBase::GetVector2AtEx(PropertyId id, int index, int, int sub, Vector2* out) {
  return GetVector2At(id, index, sub, out);
}

ResultCode ObjectBase::SetVector2AtEx(PropertyId id, int index, int, int sub, const Vector2& value) {
  return SetVector2At(id, index, sub, value);
}

// Unlike the scalar getters, the struct getters write *out only on kOk and pass the read's result
// on. A caller can preset *out and keep that value after a failure, and must set it if it goes on
// without checking.
ResultCode ObjectBase::GetVector2At(PropertyId id, int index, int sub, Vector2* out) {
  if (!isListProperty(id)) return GetVector2(id, sub, out);
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kVector2, &v);
  if (result == kOk) *out = v.asVector2();
  return result;
}

// A missing dynamic property still gives kOk, so *out is then overwritten with zeros and a preset
// doesn't survive.
ResultCode ObjectBase::GetVector2(PropertyId id, int sub, Vector2* out) {
  ValueVariant v;
  const ResultCode result = readProperty(id, false, 0, sub, ValueType::kVector2, &v);
  if (result == kOk) *out = v.asVector2();
  return result;
}

ResultCode ObjectBase::SetVector2At(PropertyId id, int index, int sub, const Vector2& value) {
  if (!isListProperty(id)) return SetVector2(id, sub, value);
  ValueVariant v = makeValue(ValueType::kVector2, sub);
  v.SetVector2(value);
  return writeProperty(id, true, index, sub, v);
}

ResultCode ObjectBase::SetVector2(PropertyId id, int sub, const Vector2& value) {
  ValueVariant v = makeValue(ValueType::kVector2, sub);
  v.SetVector2(value);
  return writeProperty(id, false, 0, sub, v);
}

// A negative or too large index on a list gives kFailed, while on any other property the same
// index is ignored and the read can succeed.
ResultCode ObjectBase::GetVector3At(PropertyId id, int index, int sub, Vector3* out) {
  if (!isListProperty(id)) return GetVector3(id, sub, out);
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kVector3, &v);
  if (result == kOk) *out = v.asVector3();
  return result;
}

ResultCode ObjectBase::GetVector3(PropertyId id, int sub, Vector3* out) {
  ValueVariant v;
  const ResultCode result = readProperty(id, false, 0, sub, ValueType::kVector3, &v);
  if (result == kOk) *out = v.asVector3();
  return result;
}

ResultCode ObjectBase::SetVector3At(PropertyId id, int index, int sub, const Vector3& value) {
  if (!isListProperty(id)) return SetVector3(id, sub, value);
  ValueVariant v = makeValue(ValueType::kVector3, sub);
  v.SetVector3(value);
  return writeProperty(id, true, index, sub, v);
}

ResultCode ObjectBase::SetVector3(PropertyId id, int sub, const Vector3& value) {
  ValueVariant v = makeValue(ValueType::kVector3, sub);
  v.SetVector3(value);
  return writeProperty(id, false, 0, sub, v);
}

ResultCode ObjectBase::GetVector4At(PropertyId id, int index, int sub, Vector4* out) {
  if (!isListProperty(id)) return GetVector4(id, sub, out);
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kVector4, &v);
  if (result == kOk) *out = v.asVector4();
  return result;
}

ResultCode ObjectBase::GetVector4(PropertyId id, int sub, Vector4* out) {
  ValueVariant v;
  const ResultCode result = readProperty(id, false, 0, sub, ValueType::kVector4, &v);
  if (result == kOk) *out = v.asVector4();
  return result;
}

ResultCode ObjectBase::SetVector4At(PropertyId id, int index, int sub, const Vector4& value) {
  if (!isListProperty(id)) return SetVector4(id, sub, value);
  ValueVariant v = makeValue(ValueType::kVector4, sub);
  v.SetVector4(value);
  return writeProperty(id, true, index, sub, v);
}

// A setter in the class table receives element 0 from here and the variant; it does not get sub as
// an argument of its own.
ResultCode ObjectBase::SetVector4(PropertyId id, int sub, const Vector4& value) {
  ValueVariant v = makeValue(ValueType::kVector4, sub);
  v.SetVector4(value);
  return writeProperty(id, false, 0, sub, v);
}

ResultCode ObjectBase::GetRotationAt(PropertyId id, int index, int sub, Rotation* out) {
  if (!isListProperty(id)) return GetRotation(id, sub, out);
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kRotation, &v);
  if (result == kOk) out->Assign(v.rotation());
  return result;
}

// *out must be a constructed Rotation, since it is filled by a call on it.
ResultCode ObjectBase::GetRotation(PropertyId id, int sub, Rotation* out) {
  ValueVariant v;
  const ResultCode result = readProperty(id, false, 0, sub, ValueType::kRotation, &v);
  if (result == kOk) out->Assign(v.rotation());
  return result;
}

ResultCode ObjectBase::SetRotationAt(PropertyId id, int index, int sub, const Rotation& value) {
  if (!isListProperty(id)) return SetRotation(id, sub, value);
  ValueVariant v = makeValue(ValueType::kRotation, sub);
  v.SetRotation(value);
  return writeProperty(id, true, index, sub, v);
}

ResultCode ObjectBase::SetRotation(PropertyId id, int sub, const Rotation& value) {
  ValueVariant v = makeValue(ValueType::kRotation, sub);
  v.SetRotation(value);
  return writeProperty(id, false, 0, sub, v);
}

ResultCode ObjectBase::GetColorAt(PropertyId id, int index, int sub, RgbaColor* out) {
  if (!isListProperty(id)) return GetColor(id, sub, out);
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kColor, &v);
  if (result == kOk) *out = v.asColor();
  return result;
}

ResultCode ObjectBase::GetColor(PropertyId id, int sub, RgbaColor* out) {
  ValueVariant v;
  const ResultCode result = readProperty(id, false, 0, sub, ValueType::kColor, &v);
  if (result == kOk) *out = v.asColor();
  return result;
}

ResultCode ObjectBase::SetColorAt(PropertyId id, int index, int sub, const RgbaColor& value) {
  if (!isListProperty(id)) return SetColor(id, sub, value);
  ValueVariant v = makeValue(ValueType::kColor, sub);
  v.setColor(value);
  return writeProperty(id, true, index, sub, v);
}

ResultCode ObjectBase::SetColor(PropertyId id, int sub, const RgbaColor& value) {
  ValueVariant v = makeValue(ValueType::kColor, sub);
  v.setColor(value);
  return writeProperty(id, false, 0, sub, v);
}

// An id without a table entry has no list flag and goes on to GetQuaternion, where readProperty
// refuses it with kNothingDone and *out keeps its old value.
ResultCode ObjectBase::GetQuaternionAt(PropertyId id, int index, int sub, Quaternion* out) {
  if (!isListProperty(id)) return GetQuaternion(id, sub, out);
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kQuaternion, &v);
  if (result == kOk) *out = v.asQuaternion();
  return result;
}

ResultCode ObjectBase::GetQuaternion(PropertyId id, int sub, Quaternion* out) {
  ValueVariant v;
  const ResultCode result = readProperty(id, false, 0, sub, ValueType::kQuaternion, &v);
  if (result == kOk) *out = v.asQuaternion();
  return result;
}

ResultCode ObjectBase::SetQuaternionAt(PropertyId id, int index, int sub, const Quaternion& value) {
  if (!isListProperty(id)) return SetQuaternion(id, sub, value);
  ValueVariant v = makeValue(ValueType::kQuaternion, sub);
  v.setQuaternion(value);
  return writeProperty(id, true, index, sub, v);
}

ResultCode ObjectBase::SetQuaternion(PropertyId id, int sub, const Quaternion& value) {
  ValueVariant v = makeValue(ValueType::kQuaternion, sub);
  v.setQuaternion(value);
  return writeProperty(id, false, 0, sub, v);
}

// Boxes have no case in the variant dispatch, so they are read and written through the typed box
// accessors. An id without a table entry gives kNothingDone.
ResultCode ObjectBase::GetBoxAt(PropertyId id, int index, int sub, BoundingBox* out) {
  if (!isListProperty(id)) return GetBox(id, sub, out);
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kBox, &v);
  if (result == kOk) *out = v.asBox();
  return result;
}

ResultCode ObjectBase::GetBox(PropertyId id, int sub, BoundingBox* out) {
  ValueVariant v;
  const ResultCode result = readProperty(id, false, 0, sub, ValueType::kBox, &v);
  if (result == kOk) *out = v.asBox();
  return result;
}

ResultCode ObjectBase::SetBoxAt(PropertyId id, int index, int sub, const BoundingBox& value) {
  if (!isListProperty(id)) return SetBox(id, sub, value);
  ValueVariant v = makeValue(ValueType::kBox, sub);
  v.setBox(value);
  return writeProperty(id, true, index, sub, v);
}

ResultCode ObjectBase::SetBox(PropertyId id, int sub, const BoundingBox& value) {
  ValueVariant v = makeValue(ValueType::kBox, sub);
  v.setBox(value);
  return writeProperty(id, false, 0, sub, v);
}

// *out points into the object's string cache: don't free it, and copy it before the next string
// read, which does. On a list the cache is renewed even when the read failed.
ResultCode ObjectBase::GetStringAt(PropertyId id, int index, int sub, const char** out) {
  if (!isListProperty(id)) {
    *out = GetString(id, sub);
    return kOk;
  }
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kString, &v);
  *out = cacheText(v.text());
  return result;
}

// The text has to be copied because v, which it was read from, is gone when the function returns.
const char* ObjectBase::GetString(PropertyId id, int sub) {
  ValueVariant v;
  readProperty(id, false, 0, sub, ValueType::kString, &v);
  return cacheText(v.text());
}

ResultCode ObjectBase::SetStringAt(PropertyId id, int index, int sub, const char* value) {
  if (!isListProperty(id)) return SetString(id, sub, value);
  ValueVariant v = makeValue(ValueType::kString, sub);
  v.SetText(value);
  return writeProperty(id, true, index, sub, v);
}

ResultCode ObjectBase::SetString(PropertyId id, int sub, const char* value) {
  ValueVariant v = makeValue(ValueType::kString, sub);
  v.SetText(value);
  return writeProperty(id, false, 0, sub, v);
}

// out is filled from v even when the read failed, so the caller has to free the points on every
// path, as the variant getters do with freePoints.
ResultCode ObjectBase::GetPointListAt(PropertyId id, int index, int sub, IntArray* out) {
  if (!isListProperty(id)) return GetPointList(id, sub, out);
  ValueVariant v;
  const ResultCode result = readProperty(id, true, index, sub, ValueType::kPointList, &v);
  v.GetPointList(out);
  return result;
}

ResultCode ObjectBase::GetPointList(PropertyId id, int sub, IntArray* out) {
  ValueVariant v;
  const ResultCode result = readProperty(id, false, 0, sub, ValueType::kPointList, &v);
  v.GetPointList(out);
  return result;
}

// index picks a list element, not a point; the whole list of points is written as one value.
ResultCode ObjectBase::SetPointListAt(PropertyId id, int index, int sub, const IntArray& points) {
  if (!isListProperty(id)) return SetPointList(id, sub, points);
  ValueVariant v = makeValue(ValueType::kPointList, sub);
  v.SetPointList(points);
  return writeProperty(id, true, index, sub, v);
}

// The caller keeps its array: SetPropertyValue frees the same points right after this call, so
// they must not be held on to.
ResultCode ObjectBase::SetPointList(PropertyId id, int sub, const IntArray& points) {
  ValueVariant v = makeValue(ValueType::kPointList, sub);
  v.SetPointList(points);
  return writeProperty(id, false, 0, sub, v);
}

}  // namespace kestrane
