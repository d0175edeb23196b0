// ValueVariant: the one typed value that passes through the property protocol,
// the page commands, expressions and animation; and ValueType, its tag. A
// variant combines, compares, prints, parses and streams itself. Values up to
// the size of a Rotation are held inline, so getting and setting the small
// types never allocates; texts and point lists live on the heap.
#pragma once

#include "core/BoundingBox.h"
#include "core/Quaternion.h"
#include "core/ResultCode.h"
#include "core/RgbaColor.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class IntArray;
class OwnString;

// The tag in the low byte of a variant's type word; no other values occur.
enum class ValueType : std::uint8_t {
  kNone = 0,  // property-type queries answer it for a property that does not exist
  kBool = 1,
  kFloat = 2,
  kInt = 3,
  kVector2 = 14,
  kVector3 = 15,
  kVector4 = 16,
  kQuaternion = 19,
  kRotation = 20,
  kColor = 21,
  kString = 22,
  kPointList = 23,
  kBox = 24,
};

// True for the thirteen tags of ValueType.
[[nodiscard]] bool isValueTypeTag(std::uint32_t tag);

class ValueVariant {
 public:
  ValueVariant() = default;
  explicit ValueVariant(ValueType type) { SetType(type); }
  ValueVariant(const ValueVariant& other) { Assign(other); }
  ValueVariant(ValueVariant&& other) noexcept;
  ValueVariant& operator=(const ValueVariant& other) {
    Assign(other);
    return *this;
  }
  ValueVariant& operator=(ValueVariant&& other) noexcept;
  ~ValueVariant() {
    if (mOwns) FreeStorage();
  }

  // --- lifecycle and setters --------------------------------------------

  // Frees owned storage and zeroes the payload; the type word stays.
  void Clear() {
    if (mOwns) FreeStorage();
    mPayload.word = 0;
  }
  // Clear, then the tag becomes `type`; the element index stays.
  void SetType(ValueType type) {
    Clear();
    setTag(type);
  }
  // Storage for the current tag: zeroed vectors and quaternion, the identity
  // rotation, a colour with alpha 1, an empty point list, the empty box.
  void AllocateStorage();
  void FreeStorage();
  // A full copy: the other's whole type word, its value, and storage only
  // when the other has storage.
  void Assign(const ValueVariant& other);
  // Copies only the value into this variant's storage, by this variant's tag.
  void CopyValueFrom(const ValueVariant& other);
  // A heap copy of the text (null: no text). The tag becomes String.
  void SetText(const char* text);
  // The setters below store into existing storage or allocate it; a variant
  // of another tag is first set to the setter's tag.
  void SetVector2(const Vector2& v) {
    if (!has(ValueType::kVector2)) claimInline(ValueType::kVector2);
    mPayload.v2 = v;
  }
  void SetVector3(const Vector3& v) {
    if (!has(ValueType::kVector3)) claimInline(ValueType::kVector3);
    mPayload.v3 = v;
  }
  void SetVector4(const Vector4& v) {
    if (!has(ValueType::kVector4)) claimInline(ValueType::kVector4);
    mPayload.v4 = v;
  }
  void SetRotation(const Rotation& r);
  void SetEulerAngles(const Vector3& e);
  // Copies of the points that the list's elements point to (Vector3 pointers).
  void SetPointList(const IntArray& points);
  // Clears the out list, then fills it with new heap copies of the points
  // (Vector3 pointers); the caller owns the copies.
  void GetPointList(IntArray* out) const;

  // Setters of the other types: the tag becomes the value's, the element index stays.
  void setBool(bool b) {
    if (type() != ValueType::kBool) SetType(ValueType::kBool);
    mPayload.b = b;
  }
  void setFloat(float f) {
    if (type() != ValueType::kFloat) SetType(ValueType::kFloat);
    mPayload.f = f;
  }
  void setInt(std::int32_t i) {
    if (type() != ValueType::kInt) SetType(ValueType::kInt);
    mPayload.i = i;
  }
  void setQuaternion(const Quaternion& q) {
    if (!has(ValueType::kQuaternion)) claimInline(ValueType::kQuaternion);
    mPayload.q = q;
  }
  void setColor(const RgbaColor& c) {
    if (!has(ValueType::kColor)) claimInline(ValueType::kColor);
    mPayload.color = c;
  }
  void setBox(const BoundingBox& box) {
    if (!has(ValueType::kBox)) claimInline(ValueType::kBox);
    mPayload.box = box;
  }
  // Copies count points; the tag becomes PointList.
  void setPoints(const Vector3* points, std::int32_t count);

  // --- reading the value --------------------------------------------------
  // Each answers the stored value when the tag matches and storage exists, else
  // the type's zero (false, 0, zero vectors, identity, opaque black, empty box).

  [[nodiscard]] ValueType type() const { return static_cast<ValueType>(mTypeWord & 0xFFu); }
  [[nodiscard]] std::uint32_t typeWord() const { return mTypeWord; }
  void setTypeWord(std::uint32_t word);
  // The element index of an indexed property (bits 16 to 31 of the type word).
  [[nodiscard]] int elementIndex() const { return static_cast<int>(mTypeWord >> 16); }
  void setElementIndex(int index);
  [[nodiscard]] bool hasStorage() const { return mOwns; }
  [[nodiscard]] bool isNone() const { return type() == ValueType::kNone; }

  [[nodiscard]] bool asBool() const { return type() == ValueType::kBool && mPayload.b; }
  [[nodiscard]] float asFloat() const { return type() == ValueType::kFloat ? mPayload.f : 0.0f; }
  [[nodiscard]] std::int32_t asInt() const { return type() == ValueType::kInt ? mPayload.i : 0; }
  [[nodiscard]] Vector2 asVector2() const { return has(ValueType::kVector2) ? mPayload.v2 : Vector2(); }
  [[nodiscard]] Vector3 asVector3() const { return has(ValueType::kVector3) ? mPayload.v3 : Vector3(); }
  [[nodiscard]] Vector4 asVector4() const { return has(ValueType::kVector4) ? mPayload.v4 : Vector4(); }
  [[nodiscard]] Quaternion asQuaternion() const { return has(ValueType::kQuaternion) ? mPayload.q : Quaternion(); }
  [[nodiscard]] RgbaColor asColor() const { return has(ValueType::kColor) ? mPayload.color : RgbaColor(); }
  [[nodiscard]] BoundingBox asBox() const { return has(ValueType::kBox) ? mPayload.box : BoundingBox(); }
  [[nodiscard]] const Rotation& rotation() const {
    return has(ValueType::kRotation) ? mPayload.rotation : identityRotation();
  }
  // The stored rotation for changes in place; null unless a Rotation with storage.
  [[nodiscard]] Rotation* rotationStorage() { return has(ValueType::kRotation) ? &mPayload.rotation : nullptr; }
  // The rotation's Euler angles (brought up to date in the storage).
  [[nodiscard]] Vector3 eulerAngles() const;
  // The text of a String value, null when it has none or is not a String.
  [[nodiscard]] const char* text() const { return type() == ValueType::kString ? mPayload.text : nullptr; }
  [[nodiscard]] std::int32_t pointCount() const { return has(ValueType::kPointList) ? mPayload.pointList->count : 0; }
  // The points of a PointList value, contiguous; null when there are none.
  [[nodiscard]] const Vector3* points() const {
    return has(ValueType::kPointList) ? mPayload.pointList->points : nullptr;
  }

  // Convenience makers.
  static ValueVariant fromBool(bool b);
  static ValueVariant fromFloat(float f);
  static ValueVariant fromInt(std::int32_t i);
  static ValueVariant fromVector2(const Vector2& v);
  static ValueVariant fromVector3(const Vector3& v);
  static ValueVariant fromVector4(const Vector4& v);
  static ValueVariant fromQuaternion(const Quaternion& q);
  static ValueVariant fromRotation(const Rotation& r);
  static ValueVariant fromColor(const RgbaColor& c);
  static ValueVariant fromText(const char* text);
  static ValueVariant fromBox(const BoundingBox& box);

  // --- arithmetic (ValueVariant_Arithmetic.cpp) ------------------------------
  // In place, this op= other; a type pair without a rule leaves the value
  // unchanged. Int arithmetic wraps as 32-bit two's complement does.

  void Add(const ValueVariant& other);
  void Subtract(const ValueVariant& other);
  void Multiply(const ValueVariant& other);
  void Divide(const ValueVariant& other);
  void Scale(float s);
  // A zero divisor turns the value into None.
  void Modulo(const ValueVariant& other);
  [[nodiscard]] float Magnitude() const;
  void SetFromFloat(float s);
  // The operations taking `other` may be given this variant itself.
  void AssignMagnitude(const ValueVariant& other);
  void Abs(const ValueVariant& other);
  void Ceil(const ValueVariant& other);
  void Floor(const ValueVariant& other);
  void Round(const ValueVariant& other);

  // --- comparisons -------------------------------------------------------
  // Both tags must be equal and not None, else false (Compare: -1).

  [[nodiscard]] bool Equals(const ValueVariant& other) const;
  [[nodiscard]] bool EqualsWithin(const ValueVariant& other, float tolerance) const;
  [[nodiscard]] bool IsInRange(const ValueVariant& min, const ValueVariant& max) const;
  [[nodiscard]] static int Compare(const ValueVariant& a, const ValueVariant& b);

  // --- text and stream ---------------------------------------------------------

  // Prints the value for users and page scripts ("%.2f" numbers; with hints a
  // '+' marks a value with more digits). Never writes beyond size bytes, sets
  // buffer[size - 1] to NUL, and answers true when the whole text fitted.
  bool ToText(char* buffer, int size, bool hints) const;
  // Sets the value from text by the current tag (C scanning rules, C locale);
  // false, with the value unchanged, when the text is refused.
  [[nodiscard]] bool ParseText(const char* text);
  // The type word, then the payload; kFailed for None and Quaternion.
  ResultCode Write(BinaryStreamWriter& stream) const;
  // Reads a record into a new or cleared variant; kFailed for None and
  // Quaternion, kReadFailed for an unknown tag or a short record.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);

  // --- conversions (ValueVariant_Convert.cpp) ---------------------------------

  // Nothing when the value already has the type; None, PointList and box
  // targets change nothing.
  void ConvertTo(ValueType target);
  void ConvertToBool();
  void ConvertToFloat();
  void ConvertToInt();
  void ConvertToVector2();
  void ConvertToVector3();
  void ConvertToVector4();
  void ConvertToQuaternion();
  void ConvertToRotation();
  void ConvertToColor();
  void ConvertToString(bool pretty);
  void ConvertToNumber(bool allowIntegers);
  // A String's own text; any other value in the expression text form.
  void GetText(OwnString* out, bool pretty) const;

 private:
  struct PointList {
    std::int32_t count = 0;
    Vector3* points = nullptr;
  };

  union Payload {
    Payload() : word(0) {}
    std::uint64_t word;
    bool b;
    float f;
    std::int32_t i;
    char* text;
    PointList* pointList;
    Vector2 v2;
    Vector3 v3;
    Vector4 v4;
    Quaternion q;
    RgbaColor color;
    BoundingBox box;
    Rotation rotation;
  };

  // Keeps the element index (and the meaningless bits 8 to 15).
  void setTag(ValueType type) { mTypeWord = (mTypeWord & ~0xFFu) | static_cast<std::uint8_t>(type); }
  // True when the tag is `t` and storage exists.
  [[nodiscard]] bool has(ValueType t) const { return type() == t && mOwns; }
  // Sets the tag when it differs (clearing the old value) and makes sure
  // storage exists.
  void prepare(ValueType type);
  // As prepare for a type held inline whose value the caller stores at once:
  // the storage needs no initial value.
  void claimInline(ValueType t) {
    if (mOwns) FreeStorage();
    setTag(t);
    mOwns = true;
  }
  static const Rotation& identityRotation();
  void takeFrom(ValueVariant& other) noexcept;
  // The rotation storage, made (the identity) when missing.
  Rotation& ownRotation();
  // The components of a vector or colour value, up to four floats, and back.
  void getComponents(float* out) const;
  void setComponents(const float* c);
  // Add, Subtract, Multiply, Divide (operation 0 to 3).
  void combine(int operation, const ValueVariant& other);
  // Ceil (mode 1), Floor (2), Round (3).
  void roundComponents(const ValueVariant& other, int mode);

  Payload mPayload;
  std::uint32_t mTypeWord = 0;
  bool mOwns = false;
};

}  // namespace kestrane
