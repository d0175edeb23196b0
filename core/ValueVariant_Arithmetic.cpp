// The arithmetic of ValueVariant: the four in-place operators per type pair,
// scaling, modulo, magnitudes and the rounding family.
#include "core/ValueVariant.h"

#include "core/MathConstants.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrane {

namespace {

// Performs arithmetic on a variant in place, choosing the rule by the left operand's tag and then
// by the right one's. The four operators funnel into combine, which works on ints and floats
// directly in the payload but copies a vector, quaternion or colour out, changes the copy and
// stores it through the setter. A value of those types without storage therefore counts as its
// type's zero and gains storage with the result. AssignMagnitude, Abs and the rounding family
// instead derive the result from their argument and write it here, so they read or copy that
// argument before changing anything.
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// 32-bit two's complement arithmetic, as the stored ints always had: overflow wraps.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic, where it
  // wraps: 2147483647 + 1 gives -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Also serves intQuotient as an overflow-proof negation, with 0 as the first operand.
std::int32_t wrappingSubtract(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t wrappingMultiply(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// A zero divisor gives the int range's end by the dividend's sign; INT_MIN / -1
// wraps to INT_MIN like the other overflows.
std::int32_t intQuotient(std::int32_t a, std::int32_t b) {
  // Zero counts as a non-negative dividend, so 0 / 0 gives kIntMax.
  if (b == 0) return a >= 0 ? kIntMax : kIntMin;
  // Must come before the plain division: kIntMin / -1 does not fit an int and would be undefined
  // there. Negating by wrapping subtraction gives the right quotient for every other dividend.
  if (b == -1) return wrappingSubtract(0, a);
  // C++ division drops the fraction toward zero, so -7 / 2 is -3.
  return a / b;
}

// abs of an int; INT_MIN, whose magnitude no int holds, saturates.
std::int32_t intMagnitude(std::int32_t i) {
  // Tested before the negation below, since -kIntMin would overflow.
  if (i == kIntMin) return kIntMax;
  return i < 0 ? -i : i;
}

// Negative zero compares equal to zero and takes the zero rule as well. A NaN divisor does not,
// and yields NaN through the plain division.
float floatQuotient(float a, float b) {
  if (b == 0.0f) return zeroDivisorQuotient(a);
  return a / b;
}

// round(v + 1e-11) to the nearest integer, ties to even: exact positive halves round up.
std::int32_t roundedInt(double v) { return saturatingRoundEven(v + 1e-11); }

// The order is fixed by the header: combine takes the operation as an int from 0 to 3 and casts it
// back to this enum, so reordering the names would swap the operators.
enum Operation { kAdd, kSubtract, kMultiply, kDivide };

float applyScalar(Operation op, float c, float s) {
  switch (op) {
    case kAdd: return c + s;
    case kSubtract: return c - s;
    case kMultiply: return c * s;
    case kDivide: return floatQuotient(c, s);
  }
  return c;
}

// Component-wise operations on up to four floats; the quotients follow the
// vector types' own zero rule (+-3.4028235e38 by the dividend's sign).
void applyComponents(Operation op, float* c, const float* d, int count) {
  // Each component meets the zero rule by itself: (6, 4) / (2, 0) keeps the ordinary quotient 3 in
  // x, and only y gets the substitute value.
  for (int i = 0; i < count; ++i) c[i] = applyScalar(op, c[i], d[i]);
}

void applyScalarToAll(Operation op, float* c, float s, int count) {
  if (op == kDivide && s == 0.0f) {
    for (int i = 0; i < count; ++i) c[i] = zeroDivisorQuotient(c[i]);
    return;
  }
  if (op == kDivide) {
    // SetQuotient divides each component; keep the division rather than a reciprocal.
    for (int i = 0; i < count; ++i) c[i] = c[i] / s;
    return;
  }
  // Division has returned above, so only add, subtract and multiply arrive here; (1, 2) + 3 gives
  // (4, 5).
  for (int i = 0; i < count; ++i) c[i] = applyScalar(op, c[i], s);
}

// Colours answer 0 here because they have rules of their own; roundComponents, which does treat
// them as four floats, supplies their count itself.
int componentCount(ValueType t) {
  switch (t) {
    case ValueType::kVector2: return 2;
    case ValueType::kVector3: return 3;
    case ValueType::kVector4: return 4;
    default: return 0;
  }
}

}  // namespace

// --- helpers shared by the operators ---------------------------------------------

void ValueVariant::getComponents(float* out) const {
  // Writes just as many floats as the type has and leaves the rest of the array untouched. Callers
  // pass uninitialised arrays, so they must not read past the type's own count.
  switch (type()) {
    case ValueType::kVector2: {
      const Vector2 v = asVector2();
      out[0] = v.x;
      out[1] = v.y;
      break;
    }
    case ValueType::kVector3: {
      const Vector3 v = asVector3();
      out[0] = v.x;
      out[1] = v.y;
      out[2] = v.z;
      break;
    }
    case ValueType::kVector4: {
      const Vector4 v = asVector4();
      out[0] = v.x;
      out[1] = v.y;
      out[2] = v.z;
      out[3] = v.w;
      break;
    }
    case ValueType::kColor: {
      const RgbaColor c = asColor();
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
      out[3] = c.a;
      break;
    }
    default: break;
  }
}

// Goes by the current tag, so the tag must still be the one getComponents saw. The setters supply
// storage when the value had none.
void ValueVariant::setComponents(const float* c) {
  switch (type()) {
    case ValueType::kVector2: SetVector2({c[0], c[1]}); break;
    case ValueType::kVector3: SetVector3({c[0], c[1], c[2]}); break;
    case ValueType::kVector4: SetVector4({c[0], c[1], c[2], c[3]}); break;
    case ValueType::kColor: setColor(RgbaColor(c[0], c[1], c[2], c[3])); break;
    default: break;
  }
}

// The reference points into the payload and holds only until this variant is cleared or given
// another type.
Rotation& ValueVariant::ownRotation() {
  prepare(ValueType::kRotation);
  return mPayload.rotation;
}

void ValueVariant::combine(int operation, const ValueVariant& other) {
  const auto op = static_cast<Operation>(operation);
  const ValueType t = type();
  const ValueType o = other.type();
  switch (t) {
    case ValueType::kBool:
      if (o == ValueType::kBool && op == kAdd) mPayload.b = other.asBool();
      return;
    case ValueType::kFloat:
      // Bool, Float and Int sit in the payload without the storage flag, so they can be changed
      // directly. A zero divisor is handled inside applyScalar.
      if (o == ValueType::kFloat) mPayload.f = applyScalar(op, mPayload.f, other.asFloat());
      return;
    case ValueType::kInt: {
      // Ints do not mix with Floats here: Int 5 plus Float 0.5 stays 5. A caller that wants a
      // mixed sum has to convert one side first.
      if (o != ValueType::kInt) return;
      const std::int32_t a = mPayload.i;
      const std::int32_t b = other.asInt();
      switch (op) {
        case kAdd: mPayload.i = wrappingAdd(a, b); break;
        case kSubtract: mPayload.i = wrappingSubtract(a, b); break;
        case kMultiply: mPayload.i = wrappingMultiply(a, b); break;
        case kDivide: mPayload.i = intQuotient(a, b); break;
      }
      return;
    }
    case ValueType::kVector2:
    case ValueType::kVector3:
    case ValueType::kVector4: {
      const int n = componentCount(t);
      float c[4];
      getComponents(c);
      // A Float applies to every component, while a vector must have exactly the same tag; a
      // Vector2 with a Vector3 has no rule and changes nothing.
      if (o == ValueType::kFloat) {
        applyScalarToAll(op, c, other.asFloat(), n);
      } else if (o == t) {
        float d[4];
        other.getComponents(d);
        applyComponents(op, c, d, n);
      } else {
        return;
      }
      setComponents(c);
      return;
    }
    case ValueType::kQuaternion: {
      Quaternion q = asQuaternion();
      if (o == ValueType::kFloat) {
        const float s = other.asFloat();
        // Multiplying by a number raises the quaternion to that power, and dividing uses the
        // reciprocal, so / 4 is the power 0.25. A zero divisor, like adding or subtracting a
        // number, leaves it unchanged.
        if (op == kMultiply) q.SetPower(q, s);
        else if (op == kDivide && s != 0.0f) q.SetPower(q, 1.0f / s);
        else return;
      } else if (o == ValueType::kQuaternion || o == ValueType::kRotation) {
        const Quaternion r = o == ValueType::kQuaternion ? other.asQuaternion() : other.rotation().quaternion();
        // Add and Multiply both compose the two turns; Subtract and Divide both compose with the
        // conjugate. A Rotation on the right takes part through its quaternion.
        if (op == kAdd || op == kMultiply) q.PreMultiply(r);
        else q.MultiplyConjugate(r);
      } else {
        return;
      }
      setQuaternion(q);
      return;
    }
    case ValueType::kRotation: {
      if (o == ValueType::kFloat) {
        const float s = other.asFloat();
        Rotation& own = ownRotation();
        if (op == kAdd || op == kSubtract) {
          // Adding a number shifts all three Euler angles: (10, 20, 30) + 5 gives (15, 25, 35).
          const Vector3 e = own.eulerAngles();
          const float d = op == kAdd ? s : -s;
          own.SetEulerVector({e.x + d, e.y + d, e.z + d});
        } else if (op == kMultiply || s != 0.0f) {
          // The source is copied so that the call does not read the rotation it is writing.
          // Multiplication accepts any factor, zero included, but a zero divisor skips this branch
          // and the rotation keeps its value.
          const Rotation copy = own;
          own.SetScaledAngle(copy, op == kMultiply ? s : 1.0f / s);
        }
      } else if (o == ValueType::kQuaternion) {
        const Quaternion q = other.asQuaternion();
        Rotation& own = ownRotation();
        if (op == kAdd || op == kMultiply) own.PreMultiplyQuaternion(q);
        else own.MultiplyInverseQuaternion(q);
      } else if (o == ValueType::kRotation) {
        const Rotation r = other.rotation();  // a copy: other may be this variant
        Rotation& own = ownRotation();
        if (op == kAdd || op == kMultiply) own.PreMultiply(r);
        else own.MultiplyInverse(r);
      }
      return;
    }
    case ValueType::kColor: {
      RgbaColor c = asColor();
      if (o == ValueType::kFloat) {
        const float s = other.asFloat();
        switch (op) {
          // The number becomes a grey with alpha 1, so adding 0.2 hands (0.2, 0.2, 0.2, 1) to the
          // colour's own Add.
          case kAdd: c.Add(RgbaColor(s, s, s, 1.0f)); break;
          case kSubtract: c.Subtract(RgbaColor(s, s, s, 1.0f)); break;
          case kMultiply: c.Scale(s); break;
          case kDivide: c.Divide(s); break;
        }
      } else if (o == ValueType::kColor) {
        const RgbaColor d = other.asColor();
        switch (op) {
          case kAdd: c.Add(d); break;
          case kSubtract: c.Subtract(d); break;
          case kMultiply: c.MultiplyComponents(d); break;
          case kDivide: c.DivideComponents(d); break;
        }
      } else {
        return;
      }
      setColor(c);
      return;
    }
    case ValueType::kString: {
      // Texts can only be joined. A right side without text changes nothing, while a missing text
      // on the left counts as empty.
      if (o != ValueType::kString || op != kAdd || other.text() == nullptr) return;
      const char* own = text() != nullptr ? text() : "";
      const std::size_t a = std::strlen(own);
      const std::size_t b = std::strlen(other.text());
      char* joined = new char[a + b + 1];
      std::memcpy(joined, own, a);
      // Copies b + 1 bytes to bring the terminating NUL along: "ab" + "cde" fills 2 + 3 + 1 = 6
      // bytes.
      std::memcpy(joined + a, other.text(), b + 1);
      // Only now may the old text go: own points into it, and so does other.text() when a variant
      // is added to itself.
      FreeStorage();
      mPayload.text = joined;
      // Hands the new buffer to this variant; without the flag the destructor would not free it.
      mOwns = true;
      return;
    }
    default:
      return;  // None, point lists and boxes have no arithmetic
  }
}

void ValueVariant::Add(const ValueVariant& other) { combine(kAdd, other); }

void ValueVariant::Subtract(const ValueVariant& other) { combine(kSubtract, other); }

void ValueVariant::Multiply(const ValueVariant& other) { combine(kMultiply, other); }

void ValueVariant::Divide(const ValueVariant& other) { combine(kDivide, other); }

void ValueVariant::Scale(float s) {
  switch (type()) {
    case ValueType::kFloat: mPayload.f *= s; return;
    // Computed in double, which holds every 32-bit int exactly, then rounded: 5 * 0.5 = 2.5 gives
    // 3, and -5 * 0.5 = -2.5 gives -2 because the small offset lifts it off the tie.
    case ValueType::kInt: mPayload.i = roundedInt(static_cast<double>(mPayload.i) * s); return;
    case ValueType::kVector2:
    case ValueType::kVector3:
    case ValueType::kVector4: {
      float c[4];
      getComponents(c);
      applyScalarToAll(kMultiply, c, s, componentCount(type()));
      setComponents(c);
      return;
    }
    case ValueType::kQuaternion: {
      Quaternion q = asQuaternion();
      // Same rule as Multiply with a Float: the factor is an exponent, not a scale on the four
      // components.
      q.SetPower(q, s);
      setQuaternion(q);
      return;
    }
    case ValueType::kRotation: {
      Rotation& own = ownRotation();
      const Rotation copy = own;
      own.SetScaledAngle(copy, s);
      return;
    }
    case ValueType::kColor: {
      RgbaColor c = asColor();
      c.Scale(s);
      setColor(c);
      return;
    }
    default: return;
  }
}

void ValueVariant::Modulo(const ValueVariant& other) {
  const ValueType t = type();
  const ValueType o = other.type();
  if (t == ValueType::kInt && o == ValueType::kInt) {
    const std::int32_t b = other.asInt();
    if (b == 0) {
      // None marks the undefined result, and the arithmetic operators then leave it alone, since
      // None has no rule in them.
      SetType(ValueType::kNone);
      return;
    }
    // INT_MIN % -1 is 0 in mathematics; the division instruction would trap.
    mPayload.i = b == -1 ? 0 : mPayload.i % b;
    return;
  }
  // Any pair of Int and Float with at least one Float is computed in floats; two Ints were handled
  // above without loss of precision.
  const bool numbers = (t == ValueType::kFloat && (o == ValueType::kFloat || o == ValueType::kInt)) ||
                       (t == ValueType::kInt && o == ValueType::kFloat);
  if (!numbers) return;
  const float a = t == ValueType::kFloat ? asFloat() : static_cast<float>(asInt());
  const float b = o == ValueType::kFloat ? other.asFloat() : static_cast<float>(other.asInt());
  if (b == 0.0f) {
    SetType(ValueType::kNone);
    return;
  }
  // The result takes the dividend's sign: 7 % 2.5 is 2, and -7 % 2.5 is -2. An Int on the left
  // becomes a Float here.
  setFloat(std::fmod(a, b));
}

float ValueVariant::Magnitude() const {
  switch (type()) {
    case ValueType::kBool: return asBool() ? 1.0f : 0.0f;
    case ValueType::kFloat: return std::fabs(asFloat());
    // Converted before taking the absolute value, so kIntMin gives 2147483648 rather than
    // overflowing.
    case ValueType::kInt: return std::fabs(static_cast<float>(asInt()));
    case ValueType::kVector2: return std::sqrt(asVector2().lengthSquared());
    case ValueType::kVector3: return asVector3().length();
    case ValueType::kVector4: return std::sqrt(asVector4().lengthSquared());
    case ValueType::kColor: {
      const RgbaColor c = asColor();
      // Alpha is left out, so opaque black has magnitude 0.
      return std::sqrt(c.r * c.r + c.g * c.g + c.b * c.b);
    }
    case ValueType::kRotation: return rotation().GetAngle();
    case ValueType::kString: {
      const char* own = text();
      return own != nullptr ? static_cast<float>(std::strlen(own)) : 0.0f;
    }
    default: return 0.0f;  // Quaternion, point lists and boxes
  }
}

void ValueVariant::SetFromFloat(float s) {
  // The sign is dropped for every type, so -3 acts like 3.
  s = std::fabs(s);
  switch (type()) {
    // Any magnitude from 0.5 upward is true.
    case ValueType::kBool: mPayload.b = s >= 0.5f; return;
    case ValueType::kInt: mPayload.i = roundedInt(s); return;
    case ValueType::kFloat: mPayload.f = s; return;
    case ValueType::kVector2: {
      Vector2 v = asVector2();
      v.SetLength(s);
      SetVector2(v);
      return;
    }
    case ValueType::kVector3: {
      Vector3 v = asVector3();
      v.SetLength(s);
      SetVector3(v);
      return;
    }
    case ValueType::kVector4: {
      Vector4 v = asVector4();
      v.SetLength(s);
      SetVector4(v);
      return;
    }
    case ValueType::kRotation: {
      Rotation& own = ownRotation();
      if (own.IsIdentity()) return;  // no axis to turn about
      Vector3 axis;
      float angle = 0.0f;
      // Only the axis is wanted; the old angle is discarded and s takes its place.
      QuaternionToAxisAngle(own.quaternion(), &axis, &angle);
      own.SetAxisAngle(axis, s);
      return;
    }
    case ValueType::kColor: {
      RgbaColor c = asColor();
      c.SetLength(s);
      setColor(c);
      return;
    }
    default: return;
  }
}

void ValueVariant::AssignMagnitude(const ValueVariant& other) {
  switch (other.type()) {
    // The argument is evaluated before setInt retags this variant, so the value is still intact
    // when other is this variant. The branches below rely on the same order.
    case ValueType::kBool: setInt(other.asBool() ? 1 : 0); return;
    case ValueType::kInt: setInt(intMagnitude(other.asInt())); return;
    case ValueType::kString: {
      const char* t = other.text();
      const std::size_t n = t != nullptr ? std::strlen(t) : 0;
      // The length is already counted, because setInt frees the text if other is this variant.
      // Lengths beyond the int range saturate.
      setInt(n > static_cast<std::size_t>(kIntMax) ? kIntMax : static_cast<std::int32_t>(n));
      return;
    }
    case ValueType::kFloat:
    case ValueType::kVector2:
    case ValueType::kVector3:
    case ValueType::kVector4:
    case ValueType::kQuaternion:
    case ValueType::kRotation:
    case ValueType::kColor: setFloat(other.Magnitude()); return;
    default: Assign(other); return;
  }
}

void ValueVariant::Abs(const ValueVariant& other) {
  Assign(other);
  switch (type()) {
    case ValueType::kFloat: mPayload.f = std::fabs(mPayload.f); return;
    case ValueType::kInt: mPayload.i = intMagnitude(mPayload.i); return;
    case ValueType::kVector2:
    case ValueType::kVector3:
    case ValueType::kVector4: {
      float c[4];
      getComponents(c);
      // Colours, rotations and quaternions do not come here: for them the result is the plain
      // copy.
      for (int i = 0; i < componentCount(type()); ++i) c[i] = std::fabs(c[i]);
      setComponents(c);
      return;
    }
    default: return;
  }
}

void ValueVariant::Ceil(const ValueVariant& other) { roundComponents(other, 1); }

void ValueVariant::Floor(const ValueVariant& other) { roundComponents(other, 2); }

void ValueVariant::Round(const ValueVariant& other) { roundComponents(other, 3); }

void ValueVariant::roundComponents(const ValueVariant& other, int mode) {
  // After this copy everything below works on this variant alone, and types without a rounding
  // rule keep the copy as their result.
  Assign(other);
  const ValueType t = type();
  if (t == ValueType::kFloat) {
    const float f = mPayload.f;
    // Ceil and Floor leave a Float a Float, but Round turns it into an Int: 2.5 becomes Int 3 and
    // -2.5 becomes Int -2.
    if (mode == 1) mPayload.f = std::ceil(f);
    else if (mode == 2) mPayload.f = std::floor(f);
    else setInt(roundedInt(f));
    return;
  }
  // A colour's alpha is rounded along with red, green and blue.
  const int n = t == ValueType::kColor ? 4 : componentCount(t);
  if (n == 0) return;
  float c[4];
  getComponents(c);
  for (int i = 0; i < n; ++i) {
    // Components stay floats in all three modes. Rounding by floor(c + 0.5) sends halves upward:
    // 2.5 gives 3 and -2.5 gives -2.
    if (mode == 1) c[i] = std::ceil(c[i]);
    else if (mode == 2) c[i] = std::floor(c[i]);
    else c[i] = std::floor(c[i] + 0.5f);
  }
  setComponents(c);
}

}  // namespace kestrane
