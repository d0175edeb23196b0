/*
 * Defines the property table that exposes TestObject's public fields through the generic property
 * interface. A lookup goes through findProperty, which yields a table entry; the entry's getter or
 * setter then casts the object back to TestObject and moves one value between a field and a
 * ValueVariant. Tests can therefore set a field directly and read it as a property, or the
 * reverse.
 */
#include "tests/core/ObjectModelTestObjects.h"

namespace kestrane::test {

namespace {

// The cast has no runtime check, so an accessor from this table may only be given an object that
// really is a TestObject.
TestObject& self(ObjectBase& object) { return static_cast<TestObject&>(object); }

}  // namespace

// Each entry gives id, value type, flags, getter and setter. Only the list entry uses the index.
// The last entry is derived from `i`, so i = 21 reads as 42, and its null setter leaves no way to
// write it.
const PropertyDescriptor TestObject::kProperties[] = {
    {kTestBool, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->setBool(self(o).b); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).b = v.asBool(); return kOk; }},
    {kTestFloat, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->setFloat(self(o).f); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).f = v.asFloat(); return kOk; }},
    {kTestInt, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->setInt(self(o).i); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).i = v.asInt(); return kOk; }},
    {kTestVector2, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->SetVector2(self(o).v2); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).v2 = v.asVector2(); return kOk; }},
    {kTestVector3, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->SetVector3(self(o).v3); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).v3 = v.asVector3(); return kOk; }},
    {kTestVector4, ValueType::kVector4, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->SetVector4(self(o).v4); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).v4 = v.asVector4(); return kOk; }},
    {kTestQuaternion, ValueType::kQuaternion, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->setQuaternion(self(o).q); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).q = v.asQuaternion(); return kOk; }},
    {kTestRotation, ValueType::kRotation, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->SetRotation(self(o).rotation); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).rotation.Assign(v.rotation()); return kOk; }},
    {kTestColor, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->setColor(self(o).color); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).color = v.asColor(); return kOk; }},
    {kTestString, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->SetText(self(o).text.c_str()); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Building a std::string from a null pointer is undefined, so a null text is stored as the
       // empty one and reads back as empty.
       self(o).text = v.text() != nullptr ? v.text() : "";
       return kOk;
     }},
    {kTestPointList, ValueType::kPointList, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setPoints(self(o).points.data(), static_cast<std::int32_t>(self(o).points.size()));
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // With a count of 0 the range is empty, even for a null pointer, and the list is cleared.
       self(o).points.assign(v.points(), v.points() + v.pointCount());
       return kOk;
     }},
    {kTestBox, ValueType::kBox, 0,
     [](ObjectBase& o, int, ValueVariant* out) { out->setBox(self(o).box); return kOk; },
     [](ObjectBase& o, int, const ValueVariant& v) { self(o).box = v.asBox(); return kOk; }},
    {kTestFloatList, ValueType::kFloat, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       // at() throws std::out_of_range for a bad index. With the initial three floats, index 2
       // gives 3.0 and index 3 throws; a negative index turns into a huge unsigned value and
       // throws too.
       out->setFloat(self(o).floats.at(static_cast<std::size_t>(index)));
       return kOk;
     },
     [](ObjectBase& o, int index, const ValueVariant& v) {
       // Replaces an existing element only; writing one past the end throws and does not grow the
       // list.
       self(o).floats.at(static_cast<std::size_t>(index)) = v.asFloat();
       return kOk;
     }},
    {kTestReadOnly, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) { out->setInt(self(o).i * 2); return kOk; },
     nullptr},
};

// The own table is searched first, so its entry would win over a base property with the same id.
// Ids not found here, such as kTestMissing, are left to LinkedObject.
const PropertyDescriptor* TestObject::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

}  // namespace kestrane::test
