// What script expressions need of the value layer: the type rules that decide,
// before an operator or built-in function runs, the result type and the type
// each operand is converted to; and the expression text form of values
// (brackets, four significant digits, "Infinity"). The conversions themselves
// are ValueVariant::ConvertTo and its companions (ValueVariant_Convert.cpp).
#pragma once

#include "core/ValueVariant.h"

#include <cstdint>

namespace kestrane {

// Operator codes of expressions: unary 5, 6, 8; binary 0 to 4.
inline constexpr int kOperatorAdd = 0;
inline constexpr int kOperatorSubtract = 1;
inline constexpr int kOperatorMultiply = 2;
inline constexpr int kOperatorDivide = 3;
inline constexpr int kOperatorModulo = 4;
inline constexpr int kOperatorPlus = 5;
inline constexpr int kOperatorMinus = 6;
inline constexpr int kOperatorNot = 8;

// Built-in function codes that have a type rule here.
inline constexpr int kFunctionMagnitude = 0;
inline constexpr int kFunctionAbs = 13;
inline constexpr int kFunctionAcos = 14;
inline constexpr int kFunctionAsin = 15;
inline constexpr int kFunctionAtan = 16;
inline constexpr int kFunctionCeil = 18;
inline constexpr int kFunctionCos = 19;
inline constexpr int kFunctionExp = 20;
inline constexpr int kFunctionFloor = 21;
inline constexpr int kFunctionLog = 22;
inline constexpr int kFunctionRound = 26;
inline constexpr int kFunctionSin = 27;
inline constexpr int kFunctionSqrt = 28;
inline constexpr int kFunctionTan = 29;

// True for Vector2, Vector3, Vector4, Quaternion, Rotation and RgbaColor.
[[nodiscard]] bool IsVectorValueType(ValueType type);

// Result type of a unary operator; kNone when not allowed.
[[nodiscard]] ValueType UnaryOperatorResultType(int op, ValueType type);

// Result type of a binary operator and the types the two operands are converted
// to; all three are kNone when the pair is not allowed (also for unknown operators).
ValueType BinaryOperatorTypes(int op, ValueType a, ValueType b, ValueType* outConvertA, ValueType* outConvertB);

// The type both operands of a comparison are converted to; kNone when none.
[[nodiscard]] ValueType CommonValueType(ValueType a, ValueType b);

// The type a built-in function's argument is converted to; kNone when not allowed.
[[nodiscard]] ValueType FunctionArgumentType(int function, ValueType type);

// True when ValueVariant::ConvertTo can turn a value of type `from` into type `to`.
[[nodiscard]] bool CanConvertValueType(ValueType from, ValueType to);

// The expression text forms. `pretty` asks for "Infinity", thousands groups and
// six truncated decimals; otherwise "%d" and "%.4g". The text is cut to the
// buffer, whose last byte is always NUL.
void FormatExpressionInt(std::int32_t value, char* buffer, int size, bool pretty);
void FormatExpressionFloat(float value, char* buffer, int size, bool pretty);
void FormatExpressionValue(const ValueVariant& value, char* buffer, int size, bool pretty);

}  // namespace kestrane
