// The conversions of ValueVariant between value types that expressions use
// (ConvertTo and its companions), and the expression text of a value.
#include "core/ValueVariant.h"

#include "core/DisplayUnits.h"
#include "core/ExpressionValueForms.h"
#include "core/MathConstants.h"
#include "core/OwnString.h"

#include <cstring>

namespace kestrane {

namespace {

// Changes a variant's type in place and produces its expression text. Most conversions read the
// old value as up to four floats through componentsOf and then call the target type's setter,
// which replaces both tag and payload, so the reading has to come first. Quaternions, texts and
// truth values have rules of their own beside that path. Values other than Strings become text
// through FormatExpressionValue and a stack buffer of this size, which bounds the length of that
// text.
constexpr int kTextBufferSize = 512;

// A value seen as up to four floats, the source of most conversions: the
// components of vectors and colours, the Euler angles of a rotation, the
// number of a scalar or a text ("%f"; unreadable text counts as 0).
struct Components {
  // The zeros matter: components the source type lacks stay 0, so a Vector2 (1, 2) becomes the
  // Vector3 (1, 2, 0).
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

float textNumber(const char* text) {
  float v = 0.0f;
  if (text == nullptr) return 0.0f;
  const char* p = text;
  // A failed scan answers a literal 0, so it does not matter what the scan left in v.
  if (!scanFloat(&p, &v)) return 0.0f;
  return v;
}

// Separate from textNumber so that large ints keep their digits: 16777217 read through a float
// would become 16777216.
std::int32_t textInt(const char* text) {
  std::int32_t v = 0;
  if (text == nullptr) return 0;
  const char* p = text;
  if (!scanInt(&p, &v)) return 0;
  return v;
}

Components componentsOf(const ValueVariant& v) {
  Components out;
  float* c = out.c;
  switch (v.type()) {
    case ValueType::kBool: c[0] = v.asBool() ? 1.0f : 0.0f; break;
    case ValueType::kFloat: c[0] = v.asFloat(); break;
    // Floats hold ints exactly only up to 2^24 in magnitude, but a nonzero int never becomes 0,
    // which ConvertToBool depends on.
    case ValueType::kInt: c[0] = static_cast<float>(v.asInt()); break;
    case ValueType::kVector2: {
      const Vector2 a = v.asVector2();
      c[0] = a.x;
      c[1] = a.y;
      break;
    }
    case ValueType::kVector3: {
      const Vector3 a = v.asVector3();
      c[0] = a.x;
      c[1] = a.y;
      c[2] = a.z;
      break;
    }
    case ValueType::kVector4: {
      const Vector4 a = v.asVector4();
      c[0] = a.x;
      c[1] = a.y;
      c[2] = a.z;
      c[3] = a.w;
      break;
    }
    case ValueType::kRotation: {
      const Vector3 e = v.rotation().eulerAngles();
      c[0] = e.x;
      c[1] = e.y;
      c[2] = e.z;
      break;
    }
    case ValueType::kColor: {
      const RgbaColor a = v.asColor();
      c[0] = a.r;
      c[1] = a.g;
      c[2] = a.b;
      c[3] = a.a;
      break;
    }
    case ValueType::kString: c[0] = textNumber(v.text()); break;
    default: break;  // a quaternion has no components here; None, lists and boxes are zero
  }
  return out;
}

// The Euler angles of the rotation that a quaternion denotes.
Vector3 eulerOfQuaternion(const Quaternion& q) {
  // A temporary Rotation does the work, so the variant being converted is not touched.
  Rotation r;
  r.SetQuaternion(q);
  return r.eulerAngles();
}

}  // namespace

void ValueVariant::ConvertTo(ValueType target) {
  if (type() == target) return;
  switch (target) {
    case ValueType::kBool: ConvertToBool(); return;
    case ValueType::kFloat: ConvertToFloat(); return;
    case ValueType::kInt: ConvertToInt(); return;
    case ValueType::kVector2: ConvertToVector2(); return;
    case ValueType::kVector3: ConvertToVector3(); return;
    case ValueType::kVector4: ConvertToVector4(); return;
    case ValueType::kQuaternion: ConvertToQuaternion(); return;
    case ValueType::kRotation: ConvertToRotation(); return;
    case ValueType::kColor: ConvertToColor(); return;
    case ValueType::kString: ConvertToString(false); return;
    default: return;  // None, point lists and boxes are never targets
  }
}

void ValueVariant::ConvertToBool() {
  bool b = false;
  // Taken while the old value is still there; setBool at the end overwrites it.
  const Components s = componentsOf(*this);
  switch (type()) {
    case ValueType::kBool: return;
    case ValueType::kFloat:
    case ValueType::kInt: b = s.c[0] != 0.0f; break;
    case ValueType::kVector2: b = s.c[0] != 0.0f || s.c[1] != 0.0f; break;
    case ValueType::kVector3: b = s.c[0] != 0.0f || s.c[1] != 0.0f || s.c[2] != 0.0f; break;
    case ValueType::kVector4: b = s.c[0] != 0.0f || s.c[1] != 0.0f || s.c[2] != 0.0f || s.c[3] != 0.0f; break;
    // False only for a quaternion exactly equal to the default one; there is no tolerance.
    case ValueType::kQuaternion: b = !asQuaternion().exactlyEquals(Quaternion()); break;
    case ValueType::kRotation: b = !rotation().IsIdentity(); break;
    // Opaque black is the false colour. Black with another alpha, such as (0, 0, 0, 0.5), is true.
    case ValueType::kColor: b = !(s.c[0] == 0.0f && s.c[1] == 0.0f && s.c[2] == 0.0f && s.c[3] == 1.0f); break;
    // Any non-empty text is true, "0" and "false" included.
    case ValueType::kString: b = text() != nullptr && text()[0] != '\0'; break;
    default: break;
  }
  setBool(b);
}

void ValueVariant::ConvertToInt() {
  std::int32_t i = 0;
  const Components s = componentsOf(*this);
  switch (type()) {
    case ValueType::kInt: return;
    case ValueType::kBool: i = asBool() ? 1 : 0; break;
    // Only the first component survives, for a rotation its first Euler angle: the vector (2, 7,
    // 9) gives 2.
    case ValueType::kFloat:
    case ValueType::kVector2:
    case ValueType::kVector3:
    case ValueType::kRotation: i = saturatingTruncate(s.c[0]); break;
    case ValueType::kVector4: i = saturatingTruncate(s.c[1]); break;  // the second component, as it always was
    case ValueType::kQuaternion: i = saturatingTruncate(asQuaternion().w); break;
    // Uses the red channel as a byte, whereas ConvertToFloat answers the red component itself.
    case ValueType::kColor: i = asColor().GetRedByte(); break;
    case ValueType::kString: i = textInt(text()); break;
    default: break;
  }
  setInt(i);
}

void ValueVariant::ConvertToFloat() {
  float f = 0.0f;
  const Components s = componentsOf(*this);
  switch (type()) {
    case ValueType::kFloat: return;
    case ValueType::kVector4: f = s.c[1]; break;  // the second component, as it always was
    case ValueType::kQuaternion: f = asQuaternion().w; break;
    // Covers the remaining types by their first component, which is 0 for None, point lists and
    // boxes.
    default: f = s.c[0]; break;
  }
  setFloat(f);
}

void ValueVariant::ConvertToVector2() {
  if (type() == ValueType::kVector2) return;
  const Components s = componentsOf(*this);
  // A scalar or a text fills only x: Float 3 becomes (3, 0).
  SetVector2({s.c[0], s.c[1]});
}

void ValueVariant::ConvertToVector3() {
  if (type() == ValueType::kVector3) return;
  Components s = componentsOf(*this);
  // componentsOf gives zeros for a quaternion, so its Euler angles are filled in here, while the
  // tag still names the old type.
  if (type() == ValueType::kQuaternion) {
    const Vector3 e = eulerOfQuaternion(asQuaternion());
    s.c[0] = e.x;
    s.c[1] = e.y;
    s.c[2] = e.z;
  }
  SetVector3({s.c[0], s.c[1], s.c[2]});
}

void ValueVariant::ConvertToVector4() {
  if (type() == ValueType::kVector4) return;
  Components s = componentsOf(*this);
  // A colour's alpha is dropped; a rotation's Euler angles get a zero fourth.
  if (type() == ValueType::kColor) s.c[3] = 0.0f;
  SetVector4({s.c[0], s.c[1], s.c[2], s.c[3]});
}

void ValueVariant::ConvertToColor() {
  if (type() == ValueType::kColor) return;
  Components s = componentsOf(*this);
  // Only a Vector4 brings an alpha of its own; everything else becomes opaque, so Float 0.5 gives
  // (0.5, 0, 0, 1).
  if (type() != ValueType::kVector4) s.c[3] = 1.0f;
  setColor(RgbaColor(s.c[0], s.c[1], s.c[2], s.c[3]));
}

void ValueVariant::ConvertToRotation() {
  if (type() == ValueType::kRotation) return;
  if (type() == ValueType::kQuaternion) {
    // The copy has to be made before prepare, which clears the payload that holds the quaternion.
    const Quaternion q = asQuaternion();
    prepare(ValueType::kRotation);
    mPayload.rotation.SetQuaternion(q);
    return;
  }
  const Components s = componentsOf(*this);
  // Any other value is taken as Euler angles, with missing ones 0: Float 30 becomes (30, 0, 0).
  SetEulerAngles({s.c[0], s.c[1], s.c[2]});
}

void ValueVariant::ConvertToQuaternion() {
  // The tag is not always Quaternion afterwards, because a Rotation keeps its own; combine accepts
  // either one as the right operand.
  switch (type()) {
    case ValueType::kQuaternion: return;
    case ValueType::kRotation:
      // Stays a rotation: operations with quaternions take its quaternion.
      rotation().UpdateQuaternion();
      return;
    case ValueType::kVector3: setQuaternion(QuaternionFromEuler(asVector3())); return;
    // Types without a rule lose their value and become the default quaternion.
    default: setQuaternion(Quaternion()); return;
  }
}

void ValueVariant::ConvertToString(bool pretty) {
  if (type() == ValueType::kString) return;
  char buffer[kTextBufferSize] = {};
  // Formatting reads this variant, so it must finish before Clear drops the value. SetText then
  // makes its own heap copy, as the buffer ends with this call.
  FormatExpressionValue(*this, buffer, kTextBufferSize, pretty);
  Clear();
  SetText(buffer);
}

void ValueVariant::ConvertToNumber(bool allowIntegers) {
  switch (type()) {
    case ValueType::kBool:
    case ValueType::kInt:
      // allowIntegers matters only for Bool and Int. A String always becomes a Float, so "12"
      // gives 12.0 either way, and other types stay as they are.
      if (allowIntegers) ConvertToInt();
      else ConvertToFloat();
      return;
    case ValueType::kString: ConvertToFloat(); return;
    default: return;
  }
}

void ValueVariant::GetText(OwnString* out, bool pretty) const {
  if (type() == ValueType::kString) {
    // A String is passed on whole, without the buffer's limit, and pretty has no effect on it.
    out->Assign(text());
    return;
  }
  char buffer[kTextBufferSize];
  // Unlike ConvertToString, this leaves the variant's type and value as they were.
  FormatExpressionValue(*this, buffer, kTextBufferSize, pretty);
  out->Assign(buffer);
}

}  // namespace kestrane
