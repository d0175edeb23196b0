/*
 * Holds one value whose type is chosen at run time, and copies, compares, prints, parses and
 * streams it. The low byte of the type word is the tag that says which payload member is live; the
 * upper 16 bits carry an element index. mOwns tells that storage was made for that tag: heap
 * memory for text and point lists, an inline object for vectors, rotations, colors and boxes,
 * while bools, ints and floats go without. Storage must be released under the tag it was made
 * with, so each change of type frees first and sets the tag afterwards.
 */
#include "core/ValueVariant.h"

#include "core/BinaryStream.h"
#include "core/DisplayUnits.h"
#include "core/IntArray.h"
#include "core/MathConstants.h"
#include "core/OwnString.h"

#include <bit>
#include <cstring>
#include <new>

namespace kestrane {

namespace {

constexpr const char* kUnknownValueText = "<UNKNOWN VALUE TYPE>";

// True when the float, times 100 in double precision, has a fractional part:
// "%.2f" then hides digits (0.1 is 10.000000149..., 0.25 is exactly 25).
bool HasFractionBeyondHundredths(float v) {
  // The product is exact: a float's 24-bit significand times 100 needs at most 31 bits and a
  // double has 53, so no rounding can fake or hide a fraction.
  const double hundredths = static_cast<double>(v) * 100.0;
  return hundredths != std::trunc(hundredths);
}

// "%.2f" values separated by blanks; with hints each is followed by '+' when
// it has more digits, else by a blank when it is not the last.
void appendFloats(TextWriter& text, const float* values, int count, bool hints) {
  // With hints, 0.5 and 0.1 come out as "0.50  0.10+": the first has no more digits and gets the
  // hint blank as well as the separator, the second gets its '+' and nothing after it.
  for (int i = 0; i < count; ++i) {
    text.appendFixed(values[i], 2);
    const bool last = i == count - 1;
    if (hints) {
      if (HasFractionBeyondHundredths(values[i])) text.appendChar('+');
      else if (!last) text.appendChar(' ');
    }
    if (!last) text.appendChar(' ');
  }
}

// Reads `count` numbers with "%f %f ...": all of them must be there.
bool scanFloats(const char* text, float* out, int count) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    // On failure the earlier entries of out are already written, so ParseText scans into a local
    // array and touches the payload only after success.
    if (!scanFloat(&p, &out[i])) return false;
  }
  // Text after the last number is not looked at: "1 2 3" read with a count of 2 gives 1 and 2.
  return true;
}

// Exactly six hexadecimal digits after at most one '#': 0xRRGGBB.
bool scanHexColor(const char* text, int* outRgb) {
  const char* p = text;
  if (*p == '#') ++p;
  int value = 0;
  // A terminator is no hex digit, so a short text returns false inside the loop and p[6] below is
  // read only when six digits stand before it. "#FF8000" gives 0xFF8000.
  for (int i = 0; i < 6; ++i) {
    const char c = p[i];
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * 16 + digit;
  }
  if (p[6] != '\0') return false;
  *outRgb = value;
  return true;
}

bool vector4Equal(const Vector4& a, const Vector4& b) { return a.Equals(b); }

Quaternion asQuaternionOf(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }

// Returns a new[] block that its receiver must release with delete[]. The length is taken as given
// and the terminator is added here, so the source need not be terminated.
char* copyText(const char* text, std::size_t length) {
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

// setTypeWord and Read ask this before they store a tag that comes from outside. The values 4 to
// 13, 17, 18 and those above 24 are refused. A new type needs its number here as well as a case in
// the switches below.
bool isValueTypeTag(std::uint32_t tag) {
  switch (tag) {
    case 0: case 1: case 2: case 3: case 14: case 15: case 16:
    case 19: case 20: case 21: case 22: case 23: case 24:
      return true;
    default:
      return false;
  }
}

// --- lifecycle ---------------------------------------------------------------

ValueVariant::ValueVariant(ValueVariant&& other) noexcept { takeFrom(other); }

ValueVariant& ValueVariant::operator=(ValueVariant&& other) noexcept {
  // Without this test, Clear would drop the value before it could be taken over.
  if (this != &other) {
    Clear();
    takeFrom(other);
  }
  return *this;
}

// Overwrites the payload without releasing it, so the target must hold no storage; the assignment
// above clears first for this reason. The source is left as an empty variant with tag 0 and
// element index 0.
void ValueVariant::takeFrom(ValueVariant& other) noexcept {
  // Every payload member is trivially copyable: the heap ones move as pointers.
  std::memcpy(static_cast<void*>(&mPayload), static_cast<const void*>(&other.mPayload), sizeof mPayload);
  mTypeWord = other.mTypeWord;
  mOwns = other.mOwns;
  // From here on one variant alone owns the heap block; otherwise FreeStorage would delete the
  // same text or points twice.
  other.mOwns = false;
  other.mPayload.word = 0;
  other.mTypeWord = 0;
}

// Drops the old value and takes over the whole word, element index included. An unknown tag
// becomes 0 while the upper bits stay: 0x00020005 is stored as 0x00020000.
void ValueVariant::setTypeWord(std::uint32_t word) {
  Clear();
  mTypeWord = isValueTypeTag(word & 0xFFu) ? word : (word & ~0xFFu);
}

// Changes only the upper 16 bits, so tag and value stay. The index is cut to 16 bits: 65536 is
// stored as 0, and -1 as 0xFFFF.
void ValueVariant::setElementIndex(int index) {
  mTypeWord = (mTypeWord & 0xFFFFu) | (static_cast<std::uint32_t>(index) << 16);
}

// Makes a default payload for the current tag, so the tag must be set first. Placement new starts
// the life of the matching payload member inside the variant; only the point list gets a heap
// object here.
void ValueVariant::AllocateStorage() {
  if (mOwns) FreeStorage();
  switch (type()) {
    case ValueType::kVector2: new (&mPayload.v2) Vector2(); break;
    case ValueType::kVector3: new (&mPayload.v3) Vector3(); break;
    case ValueType::kVector4: new (&mPayload.v4) Vector4(); break;
    case ValueType::kQuaternion: new (&mPayload.q) Quaternion(); break;
    case ValueType::kRotation: new (&mPayload.rotation) Rotation(); break;
    case ValueType::kColor: new (&mPayload.color) RgbaColor(); break;
    case ValueType::kBox: new (&mPayload.box) BoundingBox(); break;
    case ValueType::kPointList: mPayload.pointList = new PointList(); break;
    // Leaves mOwns false. A string becomes owned only when SetText or Read attaches a copy of its
    // characters.
    default: return;  // None, Bool, Float, Int and String have no storage to make
  }
  mOwns = true;
}

// Releases by the current tag, so it must run before the tag changes: text freed under another tag
// would leak. The tag itself is kept, and a second call does nothing because mOwns is then false.
void ValueVariant::FreeStorage() {
  if (!mOwns) return;
  switch (type()) {
    case ValueType::kString:
      delete[] mPayload.text;
      mPayload.text = nullptr;
      break;
    case ValueType::kPointList:
      delete[] mPayload.pointList->points;
      delete mPayload.pointList;
      mPayload.pointList = nullptr;
      break;
    default:
      break;  // inline storage: nothing to release
  }
  mOwns = false;
}

// Makes this variant a copy of the other, with its type and element index. Text and point lists
// get their own heap copies, so neither variant depends on the other's lifetime.
void ValueVariant::Assign(const ValueVariant& other) {
  if (this == &other) return;
  Clear();
  mTypeWord = other.mTypeWord;
  const ValueType t = type();
  if (t != ValueType::kString && t != ValueType::kPointList && t != ValueType::kRotation) {
    // Values held inline are plain records: a copy of the bytes is the copy.
    std::memcpy(static_cast<void*>(&mPayload), static_cast<const void*>(&other.mPayload), sizeof mPayload);
    // Copied along with the bytes, so a vector that had no storage yet still counts as having
    // none.
    mOwns = other.mOwns;
    return;
  }
  if (t == ValueType::kString) {
    if (other.mPayload.text != nullptr) SetText(other.mPayload.text);
    return;
  }
  if (t == ValueType::kBool || t == ValueType::kFloat || t == ValueType::kInt) {
    CopyValueFrom(other);
    return;
  }
  // A rotation or point list without storage passes on its type alone.
  if (!other.mOwns) return;
  AllocateStorage();
  CopyValueFrom(other);
}

// Takes over the value but not the type: the tag of this variant selects which accessor of the
// other is read. Assign sets the tag beforehand so that both sides agree.
void ValueVariant::CopyValueFrom(const ValueVariant& other) {
  if (this == &other) return;
  switch (type()) {
    case ValueType::kBool: mPayload.b = other.asBool(); return;
    case ValueType::kFloat: mPayload.f = other.asFloat(); return;
    case ValueType::kInt: mPayload.i = other.asInt(); return;
    case ValueType::kString: SetText(other.text()); return;
    case ValueType::kPointList: setPoints(other.points(), other.pointCount()); return;
    default: break;
  }
  // The types below are assigned into an existing object, so without storage nothing is copied.
  // Bools, numbers, text and point lists have returned above, as they need none beforehand.
  if (!mOwns) return;
  switch (type()) {
    case ValueType::kVector2: mPayload.v2 = other.asVector2(); break;
    case ValueType::kVector3: mPayload.v3 = other.asVector3(); break;
    case ValueType::kVector4: mPayload.v4 = other.asVector4(); break;
    case ValueType::kQuaternion: mPayload.q = other.asQuaternion(); break;
    case ValueType::kRotation: mPayload.rotation.Assign(other.rotation()); break;
    case ValueType::kColor: mPayload.color = other.asColor(); break;
    case ValueType::kBox: mPayload.box.Assign(other.asBox()); break;
    default: break;
  }
}

// Ensures that the tag is t and that storage for it exists. Storage that already fits is kept with
// its old contents, which is why the point list setters still have to delete the previous points.
void ValueVariant::prepare(ValueType t) {
  if (type() != t) SetType(t);
  if (!mOwns) AllocateStorage();
}

void ValueVariant::SetText(const char* text) {
  // A copy first: the text may be this variant's own.
  char* copy = text != nullptr ? copyText(text, std::strlen(text)) : nullptr;
  // Must come before setTag, because FreeStorage looks at the old tag to decide what to delete.
  FreeStorage();
  mPayload.word = 0;
  setTag(ValueType::kString);
  mPayload.text = copy;
  // Null text makes a string variant that holds a null pointer and owns nothing, which differs
  // from an empty string, whose one-byte copy is owned.
  mOwns = copy != nullptr;
}

void ValueVariant::SetRotation(const Rotation& r) {
  // The variant's own rotation passed back in is already the value.
  if (type() == ValueType::kRotation && mOwns && &r == &mPayload.rotation) return;
  prepare(ValueType::kRotation);
  mPayload.rotation.Assign(r);
}

void ValueVariant::SetEulerAngles(const Vector3& e) {
  prepare(ValueType::kRotation);
  mPayload.rotation.SetEulerVector(e);
}

// Copies the vectors that the array points to into one contiguous block. The array is only read; a
// null entry becomes a default Vector3, so the indexes stay aligned with the array.
void ValueVariant::SetPointList(const IntArray& points) {
  const int count = points.count();
  Vector3* copy = count > 0 ? new Vector3[static_cast<std::size_t>(count)] : nullptr;
  for (int i = 0; i < count; ++i) {
    const Vector3* p = points.getPointer<Vector3>(i);
    copy[i] = p != nullptr ? *p : Vector3();
  }
  // The copy is complete before the old list is touched, so the source may point into this
  // variant's own points.
  prepare(ValueType::kPointList);
  delete[] mPayload.pointList->points;
  mPayload.pointList->points = copy;
  mPayload.pointList->count = count;
}

void ValueVariant::GetPointList(IntArray* out) const {
  out->Clear();
  const std::int32_t count = pointCount();
  // Reserving before the loop means that a refusal leaves out empty, with no vector allocated.
  if (count == 0 || !out->reserve(count)) return;
  const Vector3* source = points();
  // Each entry is a separate heap object, and the variant keeps no pointer to it: later changes on
  // either side do not show on the other.
  for (std::int32_t i = 0; i < count; ++i) out->appendPointer(new Vector3(source[i]));
}

// Counterpart of SetPointList for a plain array. A null source or a negative count gives an empty
// list, and the block is copied before the old points are deleted because source may be those very
// points.
void ValueVariant::setPoints(const Vector3* source, std::int32_t count) {
  if (count < 0 || source == nullptr) count = 0;
  Vector3* copy = count > 0 ? new Vector3[static_cast<std::size_t>(count)] : nullptr;
  if (count > 0) std::memcpy(static_cast<void*>(copy), source, sizeof(Vector3) * static_cast<std::size_t>(count));
  prepare(ValueType::kPointList);
  delete[] mPayload.pointList->points;
  mPayload.pointList->points = copy;
  mPayload.pointList->count = count;
}

// --- reading the value --------------------------------------------------------

const Rotation& ValueVariant::identityRotation() {
  // Built on the first call and shared afterwards, so the returned reference does not depend on
  // any variant's lifetime.
  static const Rotation kIdentity;
  return kIdentity;
}

Vector3 ValueVariant::eulerAngles() const { return rotation().eulerAngles(); }

// The factories from here to fromBox share one pattern: an empty variant, the setter for the type,
// and a return by value. Heap text is at most moved on the way out, not duplicated.
ValueVariant ValueVariant::fromBool(bool b) {
  ValueVariant v;
  v.setBool(b);
  return v;
}

ValueVariant ValueVariant::fromFloat(float f) {
  ValueVariant v;
  v.setFloat(f);
  return v;
}

ValueVariant ValueVariant::fromInt(std::int32_t i) {
  ValueVariant v;
  v.setInt(i);
  return v;
}

ValueVariant ValueVariant::fromVector2(const Vector2& value) {
  ValueVariant v;
  v.SetVector2(value);
  return v;
}

ValueVariant ValueVariant::fromVector3(const Vector3& value) {
  ValueVariant v;
  v.SetVector3(value);
  return v;
}

ValueVariant ValueVariant::fromVector4(const Vector4& value) {
  ValueVariant v;
  v.SetVector4(value);
  return v;
}

ValueVariant ValueVariant::fromQuaternion(const Quaternion& q) {
  ValueVariant v;
  v.setQuaternion(q);
  return v;
}

ValueVariant ValueVariant::fromRotation(const Rotation& r) {
  ValueVariant v;
  v.SetRotation(r);
  return v;
}

ValueVariant ValueVariant::fromColor(const RgbaColor& c) {
  ValueVariant v;
  v.setColor(c);
  return v;
}

ValueVariant ValueVariant::fromText(const char* text) {
  ValueVariant v;
  v.SetText(text);
  return v;
}

ValueVariant ValueVariant::fromBox(const BoundingBox& box) {
  ValueVariant v;
  v.setBox(box);
  return v;
}

// --- comparisons ----------------------------------------------------------------

bool ValueVariant::Equals(const ValueVariant& other) const {
  const ValueType t = type();
  // Types are not converted, so Int 1 and Float 1.0 differ. A variant of type None is equal to
  // nothing, itself included. The element index plays no part.
  if (t != other.type() || t == ValueType::kNone) return false;
  switch (t) {
    case ValueType::kBool: return asBool() == other.asBool();
    case ValueType::kInt: return asInt() == other.asInt();
    case ValueType::kFloat: return FloatsEqual(asFloat(), other.asFloat());
    case ValueType::kVector2: return asVector2().Equals(other.asVector2());
    case ValueType::kVector3: return asVector3().Equals(other.asVector3());
    case ValueType::kVector4: return vector4Equal(asVector4(), other.asVector4());
    case ValueType::kQuaternion: return asQuaternion().exactlyEquals(other.asQuaternion());
    case ValueType::kColor: {
      const RgbaColor a = asColor();
      const RgbaColor b = other.asColor();
      // Colors go through the Vector4 comparison, so they follow the same rule as four-component
      // vectors, alpha included.
      return vector4Equal({a.r, a.g, a.b, a.a}, {b.r, b.g, b.b, b.a});
    }
    case ValueType::kRotation: return rotation().Equals(other.rotation());
    case ValueType::kString: return NullSafeCompare(text(), other.text()) == 0;
    default: return false;  // point lists and boxes are never equal
  }
}

bool ValueVariant::EqualsWithin(const ValueVariant& other, float tolerance) const {
  // A zero tolerance uses the comparison of Equals, type by type, rather than the distance tests
  // below.
  if (tolerance == 0.0f) return Equals(other);
  const ValueType t = type();
  if (t != other.type() || t == ValueType::kNone) return false;
  switch (t) {
    case ValueType::kBool: return asBool() == other.asBool();
    case ValueType::kFloat: return std::fabs(asFloat() - other.asFloat()) <= tolerance;
    case ValueType::kInt: {
      // In 64 bits and doubles: neither the difference nor the tolerance overflows.
      const std::int64_t d = static_cast<std::int64_t>(asInt()) - other.asInt();
      // The tolerance is cut to whole units: 1.9 accepts a difference of 1 but not of 2, and 0.5
      // accepts only equal values.
      return static_cast<double>(d < 0 ? -d : d) <= std::trunc(static_cast<double>(tolerance));
    }
    case ValueType::kVector2: return asVector2().IsNear(other.asVector2(), tolerance);
    case ValueType::kVector3: return asVector3().IsNear(other.asVector3(), tolerance);
    // Borrows the quaternion's IsNear by carrying the four components over in the same order.
    case ValueType::kVector4: return asQuaternionOf(asVector4()).IsNear(asQuaternionOf(other.asVector4()), tolerance);
    case ValueType::kQuaternion: return asQuaternion().IsNear(other.asQuaternion(), tolerance);
    case ValueType::kRotation: return rotation().IsNear(other.rotation(), tolerance);
    case ValueType::kColor: return asColor().EqualsWithin(other.asColor(), tolerance);
    case ValueType::kString: return NullSafeCompare(text(), other.text()) == 0;
    default: return false;
  }
}

bool ValueVariant::IsInRange(const ValueVariant& min, const ValueVariant& max) const {
  const ValueType t = type();
  // Both bounds must have the type of the value itself; nothing is converted.
  if (t == ValueType::kNone || min.type() != t || max.type() != t) return false;
  switch (t) {
    // Both ends belong to the range, and a minimum above the maximum leaves nothing in it.
    case ValueType::kFloat: return min.asFloat() <= asFloat() && asFloat() <= max.asFloat();
    case ValueType::kInt: return min.asInt() <= asInt() && asInt() <= max.asInt();
    case ValueType::kVector2: return asVector2().IsBetween(min.asVector2(), max.asVector2());
    case ValueType::kVector3: return asVector3().IsBetween(min.asVector3(), max.asVector3());
    case ValueType::kVector4: return asVector4().IsBetween(min.asVector4(), max.asVector4());
    case ValueType::kColor: return asColor().IsBetween(min.asColor(), max.asColor());
    case ValueType::kBox: {
      const BoundingBox box = asBox();
      const BoundingBox low = min.asBox();
      const BoundingBox high = max.asBox();
      // Here the bounds are regions for the corners: min says where the box's low corner may lie,
      // max where its high corner may. With min from (0,0,0) to (1,1,1) and max from (4,4,4) to
      // (5,5,5), a box from (0.5,0.5,0.5) to (4.5,4.5,4.5) is in range.
      return box.min.IsBetween(low.min, low.max) && box.max.IsBetween(high.min, high.max);
    }
    default: return false;
  }
}

int ValueVariant::Compare(const ValueVariant& a, const ValueVariant& b) {
  const ValueType t = a.type();
  // Different types give -1 whichever comes first, so the result orders values only among variants
  // of one type.
  if (t != b.type()) return -1;
  switch (t) {
    case ValueType::kBool: {
      if (a.asBool() == b.asBool()) return 0;
      return a.asBool() ? 1 : -1;
    }
    case ValueType::kFloat: {
      // Equality is settled by the test that Equals uses, so a 0 here agrees with it.
      if (FloatsEqual(a.asFloat(), b.asFloat())) return 0;
      return a.asFloat() < b.asFloat() ? -1 : 1;
    }
    case ValueType::kInt: {
      if (a.asInt() == b.asInt()) return 0;
      return a.asInt() < b.asInt() ? -1 : 1;
    }
    case ValueType::kVector2: return a.asVector2().Compare(b.asVector2());
    case ValueType::kVector3: return a.asVector3().Compare(b.asVector3());
    case ValueType::kVector4: return a.asVector4().Compare(b.asVector4());
    case ValueType::kQuaternion: return Quaternion::Compare(a.asQuaternion(), b.asQuaternion());
    case ValueType::kRotation: return Rotation::Compare(a.rotation(), b.rotation());
    case ValueType::kColor: return a.asColor().Compare(b.asColor());
    case ValueType::kString: return NullSafeCompare(a.text(), b.text());
    default: return -1;  // None, point lists and boxes have no order
  }
}

// --- text ---------------------------------------------------------------------------

bool ValueVariant::ToText(char* buffer, int size, bool hints) const {
  // At least one byte is needed for the terminator.
  if (buffer == nullptr || size < 1) return false;
  const auto bytes = static_cast<std::size_t>(size);
  if (type() == ValueType::kString) {
    const char* own = text();
    NullSafeCopyN(buffer, own, bytes);
    buffer[size - 1] = '\0';
    // False means the text was cut: "abcd" with a size of 4 leaves "abc", and needs a size of 5 to
    // fit. Null text counts as complete.
    return own == nullptr || std::strlen(own) < bytes;
  }
  TextWriter out(buffer, bytes);
  switch (type()) {
    // ParseText reads these words back by their first letter.
    case ValueType::kBool: out.append(asBool() ? "Yes" : "No"); break;
    case ValueType::kInt: out.appendInt(asInt()); break;
    case ValueType::kFloat: {
      const float f = asFloat();
      appendFloats(out, &f, 1, hints);
      break;
    }
    case ValueType::kVector2: {
      const Vector2 v = asVector2();
      const float c[2] = {v.x, v.y};
      appendFloats(out, c, 2, hints);
      break;
    }
    case ValueType::kVector3: {
      const Vector3 v = asVector3();
      const float c[3] = {v.x, v.y, v.z};
      appendFloats(out, c, 3, hints);
      break;
    }
    case ValueType::kVector4: {
      const Vector4 v = asVector4();
      const float c[4] = {v.x, v.y, v.z, v.w};
      appendFloats(out, c, 4, hints);
      break;
    }
    case ValueType::kRotation: {
      // A rotation is printed as its three Euler angles, the form ParseText expects.
      const Vector3 e = rotation().eulerAngles();
      const float c[3] = {e.x, e.y, e.z};
      appendFloats(out, c, 3, hints);
      break;
    }
    case ValueType::kColor: {
      // Written as three whole numbers such as "255 128 0". Alpha is left out and hints have no
      // effect.
      const RgbaColor c = asColor();
      out.appendInt(c.GetRedByte());
      out.appendChar(' ');
      out.appendInt(c.GetGreenByte());
      out.appendChar(' ');
      out.appendInt(c.GetBlueByte());
      break;
    }
    case ValueType::kBox: {
      const BoundingBox b = asBox();
      const float c[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
      appendFloats(out, c, 6, hints);
      break;
    }
    default: out.append(kUnknownValueText); break;  // None, Quaternion, PointList
  }
  return out.finish();
}

// The variant's current type decides how the text is read; the text never changes the type. Values
// are scanned into locals first, so a failed parse leaves an existing value as it was. A string
// accepts whatever it is given, null included.
bool ValueVariant::ParseText(const char* text) {
  const ValueType t = type();
  if (t == ValueType::kString) {
    SetText(text);
    return true;
  }
  if (text == nullptr) return false;
  // The vector, rotation, color and box cases assign into the payload object, so it has to exist
  // first. For bools and numbers the call does nothing.
  if (!mOwns) AllocateStorage();
  const char* p = text;
  switch (t) {
    case ValueType::kBool: {
      std::int32_t i = 0;
      if (scanInt(&p, &i)) {
        // A number other than 0 or 1 is refused here and does not go on to the letter test.
        if (i != 0 && i != 1) return false;
        mPayload.b = i == 1;
        return true;
      }
      // Only the first character counts: "Yes" and "y" are both true, while "true" is refused.
      const char first = text[0];  // "%c": no blank skipped
      if (first == 'Y' || first == 'y') mPayload.b = true;
      else if (first == 'N' || first == 'n') mPayload.b = false;
      else return false;
      return true;
    }
    case ValueType::kFloat: {
      float f = 0.0f;
      if (!scanFloat(&p, &f)) return false;
      mPayload.f = f;
      return true;
    }
    case ValueType::kInt: {
      std::int32_t i = 0;
      if (!scanInt(&p, &i)) return false;
      mPayload.i = i;
      return true;
    }
    case ValueType::kVector2: {
      float c[2];
      if (!scanFloats(text, c, 2)) return false;
      mPayload.v2 = {c[0], c[1]};
      return true;
    }
    case ValueType::kVector3: {
      float c[3];
      if (!scanFloats(text, c, 3)) return false;
      mPayload.v3 = {c[0], c[1], c[2]};
      return true;
    }
    case ValueType::kVector4: {
      float c[4];
      if (!scanFloats(text, c, 4)) return false;
      mPayload.v4 = {c[0], c[1], c[2], c[3]};
      return true;
    }
    case ValueType::kRotation: {
      float c[3];
      if (!scanFloats(text, c, 3)) return false;
      mPayload.rotation.SetEulerAngles(c[0], c[1], c[2]);
      return true;
    }
    case ValueType::kColor: {
      // Three notations are tried in order: three integers as bytes, three or four floats, then
      // hex digits. Integers win, so "1 1 1" is read as byte values and not as full intensity;
      // "0.5 0.25 1" fails at its second integer and goes on to the floats.
      std::int32_t bytes[3];
      if (scanInt(&p, &bytes[0]) && scanInt(&p, &bytes[1]) && scanInt(&p, &bytes[2])) {
        mPayload.color.SetFromBytes(bytes[0], bytes[1], bytes[2]);
        return true;
      }
      float c[4];
      int read = 0;
      // Starts again from the beginning of the text, because the integer attempt may have moved p.
      for (p = text; read < 4 && scanFloat(&p, &c[read]); ++read) {
      }
      if (read >= 3) {
        // Alpha is 1 when only three floats are given.
        mPayload.color.Set(c[0], c[1], c[2], read == 4 ? c[3] : 1.0f);
        return true;
      }
      // An all-digit text such as "123456" also gets here, since it counts as a single number
      // above; it gives the bytes 18, 52 and 86.
      int rgb = 0;
      if (!scanHexColor(text, &rgb)) return false;
      mPayload.color.SetFromBytes((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
      return true;
    }
    case ValueType::kBox: {
      float c[6];
      if (!scanFloats(text, c, 6)) return false;
      // Low corner first, then high corner, in the order ToText prints them.
      mPayload.box.Set(c[0], c[1], c[2], c[3], c[4], c[5]);
      return true;
    }
    default: return false;  // None, Quaternion and point lists have no text form
  }
}

// --- stream ----------------------------------------------------------------------

ResultCode ValueVariant::Write(BinaryStreamWriter& stream) const {
  // The whole word goes out, so the element index travels with the tag. Read relies on this order:
  // type word first, then the payload in the form the tag calls for.
  ResultCode result = stream.WriteInt32(static_cast<std::int32_t>(mTypeWord));
  if (Failed(result)) return result;
  switch (type()) {
    case ValueType::kBool: return stream.WriteBool(asBool());
    // The bit pattern is stored, not a rounded number: 1.0 goes out as 0x3F800000 and comes back
    // unchanged.
    case ValueType::kFloat: return stream.WriteInt32(std::bit_cast<std::int32_t>(asFloat()));
    case ValueType::kInt: return stream.WriteInt32(asInt());
    case ValueType::kVector2: return asVector2().Write(stream);
    case ValueType::kVector3: return asVector3().Write(stream);
    case ValueType::kVector4: return asVector4().Write(stream);
    case ValueType::kRotation: return rotation().Write(stream);
    case ValueType::kColor: return asColor().Write(stream);
    case ValueType::kString: return stream.WriteString(text());
    case ValueType::kBox: return asBox().Write(stream);
    case ValueType::kPointList: {
      const std::int32_t count = pointCount();
      result = stream.WriteInt32(count);
      const Vector3* p = points();
      // Stops at the first point that fails and returns that result.
      for (std::int32_t i = 0; i < count && !Failed(result); ++i) result = p[i].Write(stream);
      return result;
    }
    default: return kFailed;  // None and Quaternion have no payload form
  }
}

ResultCode ValueVariant::Read(BinaryStreamReader& stream) {
  std::uint32_t word = 0;
  ResultCode result = stream.ReadInt32(&word);
  // The old value is dropped even when the type word could not be read, so a failed Read does not
  // leave it behind.
  Clear();
  mTypeWord = 0;
  if (Failed(result)) return result;
  // The tag is checked before it is stored, because the later switches and the release of storage
  // depend on it.
  if (!isValueTypeTag(word & 0xFFu)) {
    stream.markFailed();
    return kReadFailed;
  }
  mTypeWord = word;
  switch (type()) {
    case ValueType::kBool: {
      bool b = false;
      result = stream.ReadBool(&b);
      mPayload.b = b;
      return result;
    }
    case ValueType::kFloat: {
      std::int32_t bits = 0;
      result = stream.ReadInt32(&bits);
      mPayload.f = std::bit_cast<float>(bits);
      return result;
    }
    case ValueType::kInt: {
      std::int32_t i = 0;
      result = stream.ReadInt32(&i);
      mPayload.i = i;
      return result;
    }
    // The payload object must exist before its own Read can fill it. It stays in place if that
    // read fails.
    case ValueType::kVector2: AllocateStorage(); return mPayload.v2.Read(stream);
    case ValueType::kVector3: AllocateStorage(); return mPayload.v3.Read(stream);
    case ValueType::kVector4: AllocateStorage(); return mPayload.v4.Read(stream);
    case ValueType::kRotation: AllocateStorage(); return mPayload.rotation.Read(stream);
    case ValueType::kColor: AllocateStorage(); return mPayload.color.Read(stream);
    case ValueType::kBox: AllocateStorage(); return mPayload.box.Read(stream);
    case ValueType::kString: {
      const char* chars = nullptr;
      std::int32_t length = 0;
      result = stream.ReadString(&chars, &length);
      if (!Failed(result) && chars != nullptr) {
        // Copied by the length the stream reports; copyText adds the terminator that text users
        // rely on.
        mPayload.text = copyText(chars, static_cast<std::size_t>(length));
        mOwns = true;
      }
      return result;
    }
    case ValueType::kPointList: {
      // The list is stored as a count followed by packed x, y, z floats, so 3 points need 36 more
      // bytes. The check stands before new[], which keeps a count the stream cannot satisfy from
      // causing a huge allocation.
      std::int32_t count = 0;
      result = stream.ReadInt32(&count);
      if (Failed(result)) return result;
      // The count is untrusted: it must fit the bytes that are left.
      if (count < 0 || !stream.canRead(static_cast<std::uint64_t>(count), 12)) {
        stream.markFailed();
        return kReadFailed;
      }
      AllocateStorage();
      // An empty list still owns its PointList object, as one made by a setter does.
      if (count == 0) return result;
      auto* read = new Vector3[static_cast<std::size_t>(count)];
      static_assert(sizeof(Vector3) == 12, "points are read as packed triples of floats");
      result = stream.ReadBytes(read, static_cast<std::size_t>(count) * 12);
      // The points are read as raw bytes in little-endian order, so a big-endian machine has to
      // swap each of the three words per point itself.
      if constexpr (std::endian::native == std::endian::big) {
        auto* words = reinterpret_cast<std::uint32_t*>(read);
        for (std::size_t i = 0; i < static_cast<std::size_t>(count) * 3; ++i) words[i] = __builtin_bswap32(words[i]);
      }
      // Attached even after a failed read, so that FreeStorage releases the block; the count of 0
      // then keeps its contents from being used.
      mPayload.pointList->points = read;
      mPayload.pointList->count = Failed(result) ? 0 : count;
      return result;
    }
    default: return kFailed;  // None and Quaternion have no payload form
  }
}

}  // namespace kestrane
