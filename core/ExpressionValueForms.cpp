/*
 * Works out which types an expression operates on and writes values as expression text. The type
 * rules map a ValueType to a row number and then read a constant table or apply a few tests, so
 * they look only at types and touch no value. The text half has one formatter for ints and one for
 * floats, and vector-like values become bracketed lists whose items come from those two. Nothing
 * is kept between calls, so they can come in any order.
 */
#include "core/ExpressionValueForms.h"

#include "core/DisplayUnits.h"
#include "core/MathConstants.h"
#include "core/OwnString.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrane {

namespace {

// The ten value types of the rule tables, in table order. None, PointList and
// the box have no row: every rule answers kNone for them.
enum RuleIndex { kB, kF, kI, kV2, kV3, kV4, kQ, kR, kC, kS, kRuleTypes };

constexpr ValueType kN = ValueType::kNone;
// The row and column number of a type in the tables below. The answer is -1 for a type without a
// row, so callers must test it before they index.
int ruleIndex(ValueType type) {
  switch (type) {
    case ValueType::kBool: return kB;
    case ValueType::kFloat: return kF;
    case ValueType::kInt: return kI;
    case ValueType::kVector2: return kV2;
    case ValueType::kVector3: return kV3;
    case ValueType::kVector4: return kV4;
    case ValueType::kQuaternion: return kQ;
    case ValueType::kRotation: return kR;
    case ValueType::kColor: return kC;
    case ValueType::kString: return kS;
    default: return -1;
  }
}

// One- and two-letter aliases keep each table row on one line, so that rows and columns can be
// checked by eye.
constexpr ValueType B = ValueType::kBool;
constexpr ValueType F = ValueType::kFloat;
constexpr ValueType I = ValueType::kInt;
constexpr ValueType V2 = ValueType::kVector2;
constexpr ValueType V3 = ValueType::kVector3;
constexpr ValueType V4 = ValueType::kVector4;
constexpr ValueType Q = ValueType::kQuaternion;
constexpr ValueType R = ValueType::kRotation;
constexpr ValueType C = ValueType::kColor;
constexpr ValueType S = ValueType::kString;

// Result of a binary operator on two vector types (row A, column B), in the
// order V2, V3, V4, Q, R, C.
constexpr ValueType kVectorPairResult[6][6] = {
    /* V2 */ {V2, V3, V4, kN, V3, V3},
    /* V3 */ {V3, V3, V4, kN, V3, V3},
    /* V4 */ {V4, V4, V4, kN, V4, V4},
    /* Q  */ {kN, kN, kN, Q, Q, kN},
    /* R  */ {V3, V3, V4, Q, R, V3},
    /* C  */ {V3, V3, V4, kN, V3, C},
};

// Type of a comparison between A (row) and B (column).
constexpr ValueType kCommonType[kRuleTypes][kRuleTypes] = {
    //        B   F   I   V2  V3  V4  Q   R   C   S
    /* B  */ {B, F, I, F, F, F, F, F, F, F},
    /* F  */ {F, F, F, F, F, F, F, F, F, F},
    /* I  */ {I, F, I, F, F, F, F, F, F, F},
    /* V2 */ {F, F, F, V2, V2, V2, kN, V2, V2, F},
    /* V3 */ {F, F, F, V2, V3, V3, kN, V3, V3, F},
    /* V4 */ {F, F, F, V2, V3, V4, kN, V3, V3, F},
    /* Q  */ {F, F, F, kN, kN, kN, Q, Q, kN, F},
    /* R  */ {F, F, F, V2, V3, V4, Q, R, V3, F},
    /* C  */ {F, F, F, V2, V3, V3, kN, V3, C, F},
    /* S  */ {F, F, F, F, F, F, F, F, F, S},
};

// Argument types of the built-in functions, per family of function codes.
constexpr ValueType kMagnitudeArgument[kRuleTypes] = {B, F, I, V2, V3, V4, R, R, C, S};
// Bool goes in as Int and text as Float, while both Quaternion and Rotation go in as Vector3.
constexpr ValueType kRoundingArgument[kRuleTypes] = {I, F, I, V2, V3, V4, V3, V3, C, F};

// Text is not a scalar here; BinaryOperatorTypes replaces it with Float before it asks.
bool isScalar(ValueType t) { return t == ValueType::kBool || t == ValueType::kInt || t == ValueType::kFloat; }

// Position of a type in kVectorPairResult, or -1. It relies on kV2 to kC being contiguous in
// RuleIndex and in the same order as that table; a new type placed between them needs a new row
// and column there. Quaternion, for example, is index 6 and gives 6 - 3 = 3, the Q row.
int vectorIndex(ValueType t) {
  const int i = ruleIndex(t);
  return i >= kV2 && i <= kC ? i - kV2 : -1;
}

// Clears both operand types as well, so a refused pair leaves no stale answer with the caller.
// Neither pointer may be null.
ValueType notAllowed(ValueType* outA, ValueType* outB) {
  *outA = kN;
  *outB = kN;
  return kN;
}

ValueType allow(ValueType result, ValueType a, ValueType b, ValueType* outA, ValueType* outB) {
  *outA = a;
  *outB = b;
  return result;
}

}  // namespace

bool IsVectorValueType(ValueType type) { return vectorIndex(type) >= 0; }

ValueType UnaryOperatorResultType(int op, ValueType type) {
  // Not accepts every type, even those without a rule row, so this test must come before the type
  // checks.
  if (op == kOperatorNot) return ValueType::kBool;
  if (op != kOperatorPlus && op != kOperatorMinus) return kN;
  if (type == ValueType::kBool) return ValueType::kInt;
  if (type == ValueType::kString) return ValueType::kFloat;
  if (isScalar(type) || IsVectorValueType(type)) return type;
  return kN;
}

// Tries the cases from special to general: text concatenation, two scalars, scalar with vector,
// vector with scalar, two vectors. The order matters because text is rewritten to Float on the
// way, after which it is treated like any other number.
ValueType BinaryOperatorTypes(int op, ValueType a, ValueType b, ValueType* outConvertA, ValueType* outConvertB) {
  // The range test needs the binary operator codes to stay contiguous from kOperatorAdd to
  // kOperatorModulo.
  if (op < kOperatorAdd || op > kOperatorModulo) return notAllowed(outConvertA, outConvertB);
  // Text concatenation takes any other operand, whatever its type.
  if (op == kOperatorAdd && (a == S || b == S)) return allow(S, S, S, outConvertA, outConvertB);
  // For every other rule a text counts as a number.
  if (a == S) a = F;
  if (b == S) b = F;
  const bool modulo = op == kOperatorModulo;
  if (isScalar(a) && isScalar(b)) {
    // Two operands that are each Bool or Int give Int, also for division; a single Float makes the
    // result Float. Bool + Bool is therefore Int, and text * Int is Float.
    const ValueType result = (a != F && b != F) ? I : F;
    return allow(result, result, result, outConvertA, outConvertB);
  }
  const int va = vectorIndex(a);
  const int vb = vectorIndex(b);
  if (isScalar(a) && vb >= 0) {
    // A scalar cannot be divided by a vector, although a vector can be divided by a scalar below.
    if (modulo || op == kOperatorDivide) return notAllowed(outConvertA, outConvertB);
    // The scalar stays a Float instead of being widened to the vector type: 2 * Vector3 converts
    // the operands to Float and Vector3 and gives Vector3.
    return allow(b, F, b, outConvertA, outConvertB);
  }
  if (va >= 0 && isScalar(b)) {
    if (modulo) return notAllowed(outConvertA, outConvertB);
    return allow(a, a, F, outConvertA, outConvertB);
  }
  if (va >= 0 && vb >= 0 && !modulo) {
    // Here the wider vector wins: Vector2 + Vector4 gives Vector4. A Quaternion pairs only with a
    // Quaternion or a Rotation.
    const ValueType result = kVectorPairResult[va][vb];
    if (result == kN) return notAllowed(outConvertA, outConvertB);
    return allow(result, result, result, outConvertA, outConvertB);
  }
  return notAllowed(outConvertA, outConvertB);
}

// Unlike the arithmetic rules, a comparison of two plain vectors uses the narrower one: Vector2
// against Vector4 compares as Vector2. A scalar against a vector compares as Float.
ValueType CommonValueType(ValueType a, ValueType b) {
  const int ia = ruleIndex(a);
  const int ib = ruleIndex(b);
  if (ia < 0 || ib < 0) return kN;
  return kCommonType[ia][ib];
}

ValueType FunctionArgumentType(int function, ValueType type) {
  const int i = ruleIndex(type);
  if (i < 0) return kN;
  switch (function) {
    case kFunctionMagnitude: return kMagnitudeArgument[i];
    case kFunctionAbs:
    case kFunctionCeil:
    case kFunctionFloor:
    case kFunctionRound: return kRoundingArgument[i];
    case kFunctionAcos:
    case kFunctionAsin:
    case kFunctionAtan:
    case kFunctionCos:
    case kFunctionExp:
    case kFunctionLog:
    case kFunctionSin:
    case kFunctionSqrt:
    case kFunctionTan: return F;
    default: return kN;
  }
}

// Among types with a rule row only Quaternion is restricted: it can be made from Vector3,
// Quaternion or Rotation, and it cannot become Vector2, Vector4 or Color. The test on the target
// comes first, so Quaternion to Quaternion is accepted.
bool CanConvertValueType(ValueType from, ValueType to) {
  if (ruleIndex(from) < 0 || ruleIndex(to) < 0) return false;
  if (to == Q) return from == V3 || from == Q || from == R;
  if (from == Q) return to == B || to == F || to == I || to == V3 || to == R || to == S;
  return true;
}

// --- expression text ---------------------------------------------------------

namespace {

constexpr int kComponentBufferSize = 128;

// A fixed text cut to the buffer, whose last byte is NUL.
void copyWhole(char* buffer, int size, const char* text) {
  NullSafeCopy(buffer, text, static_cast<std::size_t>(size));
  buffer[size - 1] = '\0';
}

// Items are separated by two spaces, so three items read "[1  2  3]".
void appendComponentList(TextWriter& out, const char* const* items, int count) {
  out.appendChar('[');
  for (int i = 0; i < count; ++i) {
    if (i > 0) out.append("  ");
    out.append(items[i]);
  }
  out.appendChar(']');
}

// Takes at most 4 values, the size of the local arrays. Each item is formatted in its own buffer
// first, so a small caller's buffer cuts the finished list and does not change how the numbers are
// written.
void formatFloatList(TextWriter& out, const float* values, int count, bool pretty) {
  char items[4][kComponentBufferSize];
  const char* pointers[4];
  for (int i = 0; i < count; ++i) {
    FormatExpressionFloat(values[i], items[i], kComponentBufferSize, pretty);
    pointers[i] = items[i];
  }
  appendComponentList(out, pointers, count);
}

}  // namespace

void FormatExpressionInt(std::int32_t value, char* buffer, int size, bool pretty) {
  if (buffer == nullptr || size < 1) return;
  if (pretty) {
    // The two ends of the int range stand for infinity in the pretty form only; otherwise they
    // print as digits.
    if (value == std::numeric_limits<std::int32_t>::max()) {
      copyWhole(buffer, size, "Infinity");
      return;
    }
    if (value == std::numeric_limits<std::int32_t>::min()) {
      copyWhole(buffer, size, "-Infinity");
      return;
    }
    // An answer of 0 means the buffer is too small for grouping, below 27 bytes or 28 for a
    // negative value. The plain digits below are then written, cut if they must be.
    if (FormatGroupedSigned(value, buffer, size) > 0) return;
  }
  TextWriter out(buffer, static_cast<std::size_t>(size));
  out.appendInt(value);
  out.finish();
}

void FormatExpressionFloat(float value, char* buffer, int size, bool pretty) {
  if (buffer == nullptr || size < 1) return;
  if (pretty) {
    // A real infinity passes this test too. NaN fails every comparison in this function and so
    // reaches the general form at the end.
    if (value >= kFloatMax) {
      copyWhole(buffer, size, "Infinity");
      return;
    }
    if (value <= -kFloatMax) {
      copyWhole(buffer, size, "-Infinity");
      return;
    }
    const float magnitude = std::fabs(value);
    // Below 1e-6 six truncated decimals would show nothing: 5e-7 times 10^6 is 0.5, which
    // truncates to 0. Such values, zero itself and buffers under 36 bytes use the general form.
    // Within the range 1234.5 becomes "1,234.5".
    if (magnitude >= 1e-6f && magnitude < 99999997952.0f && FormatFixedPoint(value, 6, buffer, size) > 0) return;
  }
  TextWriter out(buffer, static_cast<std::size_t>(size));
  // Four significant digits, rounded: 0.123456 becomes "0.1235".
  out.appendGeneral(value, 4);
  out.finish();
}

// Types with a complete text of their own write straight to the buffer and return. The others
// share one TextWriter, which is created only after that because its constructor empties the
// buffer.
void FormatExpressionValue(const ValueVariant& value, char* buffer, int size, bool pretty) {
  if (buffer == nullptr || size < 1) return;
  const auto bytes = static_cast<std::size_t>(size);
  switch (value.type()) {
    case ValueType::kBool: copyWhole(buffer, size, value.asBool() ? "true" : "false"); return;
    case ValueType::kInt: FormatExpressionInt(value.asInt(), buffer, size, pretty); return;
    case ValueType::kFloat: FormatExpressionFloat(value.asFloat(), buffer, size, pretty); return;
    case ValueType::kString: copyWhole(buffer, size, value.text()); return;
    case ValueType::kNone:
    case ValueType::kPointList:
    case ValueType::kBox: value.ToText(buffer, size, false); return;
    default: break;
  }
  TextWriter out(buffer, bytes);
  switch (value.type()) {
    case ValueType::kVector2: {
      const Vector2 v = value.asVector2();
      const float c[2] = {v.x, v.y};
      formatFloatList(out, c, 2, pretty);
      break;
    }
    case ValueType::kVector3: {
      const Vector3 v = value.asVector3();
      const float c[3] = {v.x, v.y, v.z};
      formatFloatList(out, c, 3, pretty);
      break;
    }
    case ValueType::kRotation: {
      // A rotation is shown as its three Euler angles, not in its stored form.
      const Vector3 e = value.rotation().eulerAngles();
      const float c[3] = {e.x, e.y, e.z};
      formatFloatList(out, c, 3, pretty);
      break;
    }
    case ValueType::kVector4: {
      const Vector4 v = value.asVector4();
      const float c[4] = {v.x, v.y, v.z, v.w};
      formatFloatList(out, c, 4, pretty);
      break;
    }
    case ValueType::kQuaternion: {
      const Quaternion q = value.asQuaternion();
      // The w component comes first, ahead of x, y and z.
      const float c[4] = {q.w, q.x, q.y, q.z};
      formatFloatList(out, c, 4, pretty);
      break;
    }
    case ValueType::kColor: {
      const RgbaColor c = value.asColor();
      // Only red, green and blue are shown, as whole numbers, for example "[255  128  0]".
      const int channel[3] = {c.GetRedByte(), c.GetGreenByte(), c.GetBlueByte()};
      char items[3][kComponentBufferSize];
      const char* pointers[3];
      for (int i = 0; i < 3; ++i) {
        FormatExpressionInt(channel[i], items[i], kComponentBufferSize, pretty);
        pointers[i] = items[i];
      }
      appendComponentList(out, pointers, 3);
      break;
    }
    default: break;
  }
  // The result is ignored because a text cut to the buffer is acceptable here.
  out.finish();
}

}  // namespace kestrane
