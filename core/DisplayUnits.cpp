#include "core/DisplayUnits.h"

#include "core/MathConstants.h"
#include "core/ValueVariant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace kestrane {

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kSinglePrecisionThird = 0.3333333432674408;
constexpr float kByteToUnit = 0.003921569f;

// --- display units --------------------------------------------------------

// What one code does to one component; the "after first" codes skip the first.
struct UnitRule {
  int kind;            // 0 none, 2 degrees, 3 percent, 4 cube root percent, 9 colour bytes
  int firstComponent;  // index of the first component converted
};

UnitRule unitRule(DisplayUnitCode code) {
  switch (code) {
  case kDisplayUnitDegrees: return {2, 0};
  case kDisplayUnitPercent: return {3, 0};
  case kDisplayUnitCubeRootPercent: return {4, 0};
  case kDisplayUnitDegreesAfterFirst: return {2, 1};
  case kDisplayUnitPercentAfterFirst: return {3, 1};
  case kDisplayUnitCubeRootAfterFirst: return {4, 1};
  case kDisplayUnitColorBytes: return {9, 1};
  default: return {0, 0};
  }
}

float toDisplay(int kind, float v) {
  switch (kind) {
  case 2: return static_cast<float>(v * kRadiansToDegrees);
  case 3: return static_cast<float>(v * 100.0);
  // A negative volume has no real cube root: pow gives NaN, as it always did.
  case 4: return static_cast<float>(std::pow(static_cast<double>(v), kSinglePrecisionThird) * 100.0);
  case 9: return static_cast<float>(saturatingRoundEven(static_cast<double>(v) * 255.0));
  default: return v;
  }
}

float fromDisplay(int kind, float v) {
  switch (kind) {
  case 2: return static_cast<float>(v * kDegreesToRadians);
  case 3: return static_cast<float>(v * 0.01);
  case 4: return static_cast<float>(std::pow(v * 0.01, 3.0));
  case 9: return v * kByteToUnit;
  default: return v;
  }
}

// Converts `count` floats of a vector in place; false when the code does not
// apply to a vector of that many components.
bool convertComponents(float* c, int count, DisplayUnitCode code, bool toUnits) {
  const UnitRule rule = unitRule(code);
  if (rule.kind == 0) return false;
  if (rule.kind == 9 && count != 4) return false;
  for (int i = rule.firstComponent; i < count; ++i)
    c[i] = toUnits ? toDisplay(rule.kind, c[i]) : fromDisplay(rule.kind, c[i]);
  return true;
}

void convertDisplayUnits(ValueVariant& value, DisplayUnitCode code, bool toUnits) {
  if (code == kDisplayUnitNone) return;
  switch (value.type()) {
  case ValueType::kFloat: {
    const UnitRule rule = unitRule(code);
    // A single component: the "after first" codes and colour bytes do nothing.
    if (rule.kind == 0 || rule.kind == 9 || rule.firstComponent != 0) return;
    float v = value.asFloat();
    value.setFloat(toUnits ? toDisplay(rule.kind, v) : fromDisplay(rule.kind, v));
    return;
  }
  case ValueType::kVector2: {
    Vector2 v = value.asVector2();
    float c[2] = {v.x, v.y};
    if (!convertComponents(c, 2, code, toUnits)) return;
    value.SetVector2(Vector2{c[0], c[1]});
    return;
  }
  case ValueType::kVector3: {
    Vector3 v = value.asVector3();
    float c[3] = {v.x, v.y, v.z};
    if (!convertComponents(c, 3, code, toUnits)) return;
    value.SetVector3(Vector3{c[0], c[1], c[2]});
    return;
  }
  case ValueType::kVector4: {
    Vector4 v = value.asVector4();
    float c[4] = {v.x, v.y, v.z, v.w};
    if (!convertComponents(c, 4, code, toUnits)) return;
    value.SetVector4(Vector4{c[0], c[1], c[2], c[3]});
    return;
  }
  case ValueType::kRotation: {
    if (code != kDisplayUnitDegrees) return;
    Vector3 e = value.eulerAngles();
    float c[3] = {e.x, e.y, e.z};
    convertComponents(c, 3, code, toUnits);
    value.SetEulerAngles(Vector3{c[0], c[1], c[2]});
    return;
  }
  default:
    return;  // Bool, Int, Quaternion, colour, text, point list and box stay
  }
}

// --- number text ------------------------------------------------------------

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Writes v with exactly `digits` digits, zero-padded on the left.
void writePadded(std::uint64_t v, int digits, char* out) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Powers of ten up to 10^19, every one exact in a double.
constexpr double kPowersOfTen[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The integer part of f x 10^decimals with the product rounded to a double, so
// that 0.3 with one decimal gives 3 (the exact binary value would give 2). For
// 0 <= f < 1 the product stays below 10^decimals, so k never needs more digits.
std::uint64_t truncatedFractionDigits(double f, int decimals) {
  return saturatingTruncateUnsigned(f * kPowersOfTen[decimals]);
}

}  // namespace

void ConvertToDisplayUnits(ValueVariant& value, DisplayUnitCode code) {
  convertDisplayUnits(value, code, true);
}

void ConvertFromDisplayUnits(ValueVariant& value, DisplayUnitCode code) {
  convertDisplayUnits(value, code, false);
}

int FormatGroupedInteger(std::uint64_t value, char* buffer, int size) {
  if (buffer == nullptr || size < 27) return 0;
  unsigned groups[7];
  int top = 0;
  std::uint64_t rest = value;
  for (int i = 0; i < 7; ++i) {
    groups[i] = static_cast<unsigned>(rest % 1000);
    rest /= 1000;
    if (groups[i] > 0) top = i;
  }
  char first[4];
  const auto [end, ec] = std::to_chars(first, first + sizeof first, groups[top]);
  (void)ec;  // three digits always fit
  int written = static_cast<int>(end - first);
  std::memcpy(buffer, first, static_cast<std::size_t>(written));
  for (int i = top - 1; i >= 0 && size - written > 4; --i) {
    buffer[written] = ',';
    writePadded(groups[i], 3, buffer + written + 1);
    written += 4;
  }
  buffer[written] = '\0';
  buffer[size - 1] = '\0';
  return written;
}

int FormatGroupedSigned(std::int64_t value, char* buffer, int size) {
  if (value >= 0) return FormatGroupedInteger(static_cast<std::uint64_t>(value), buffer, size);
  if (buffer == nullptr || size < 1) return 0;
  // 0 - v in unsigned arithmetic is the magnitude of every negative value, INT64_MIN included.
  const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
  const int digits = FormatGroupedInteger(magnitude, buffer + 1, size - 1);
  if (digits == 0) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[0] = '-';
  return digits + 1;
}

int FormatFixedPoint(double value, int decimals, char* buffer, int size) {
  if (decimals < 0) decimals = 0;
  if (decimals >= 20) decimals = 19;
  if (!std::isfinite(value)) return 0;
  double integral = 0.0;
  const double fraction = std::fabs(std::modf(value, &integral));
  if (std::fabs(integral) > 9223372036854775808.0 || buffer == nullptr || size < decimals + 30) return 0;
  int written = 0;
  if (value < 0) {
    buffer[written++] = '-';
    integral = -integral;
  }
  written += FormatGroupedInteger(static_cast<std::uint64_t>(integral), buffer + written, size - written);
  if (decimals > 0) {
    std::uint64_t k = truncatedFractionDigits(fraction, decimals);
    if (k != 0) {
      buffer[written++] = '.';
      writePadded(k, decimals, buffer + written);
      written += decimals;
      while (buffer[written - 1] == '0') --written;
    }
  }
  buffer[written] = '\0';
  buffer[size - 1] = '\0';
  return written;
}

// --- TextWriter ---------------------------------------------------------------

TextWriter::TextWriter(char* buffer, std::size_t size)
  : mBuffer(buffer), mSize(buffer == nullptr ? 0 : size) {
  if (mSize > 0) mBuffer[0] = '\0';
}

void TextWriter::append(const char* text, std::size_t length) {
  if (mSize > 0 && mLength < mSize - 1) {
    const std::size_t room = mSize - 1 - mLength;
    const std::size_t n = length < room ? length : room;
    std::memcpy(mBuffer + mLength, text, n);
    mBuffer[mLength + n] = '\0';
  }
  mLength += length;
}

void TextWriter::append(const char* text) {
  if (text != nullptr) append(text, std::strlen(text));
}

void TextWriter::appendChar(char c) { append(&c, 1); }

void TextWriter::appendInt(std::int64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;  // 24 bytes hold every 64-bit value
  append(digits, static_cast<std::size_t>(end - digits));
}

void TextWriter::appendFixed(double value, int decimals) {
  // 330 bytes hold the largest double with its sign and a few decimals.
  char digits[400];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  if (ec == std::errc()) append(digits, static_cast<std::size_t>(end - digits));
}

void TextWriter::appendGeneral(double value, int precision) {
  char digits[64];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, precision);
  if (ec == std::errc()) append(digits, static_cast<std::size_t>(end - digits));
}

bool TextWriter::finish() {
  if (mSize == 0) return false;
  mBuffer[mSize - 1] = '\0';
  return mLength < mSize;
}

// --- scanning -----------------------------------------------------------------

void skipBlanks(const char** cursor) {
  const char* p = *cursor;
  while (isBlank(*p)) ++p;
  *cursor = p;
}

bool scanInt(const char** cursor, std::int32_t* outValue) {
  const char* p = *cursor;
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isDigit(*p)) return false;
  std::int64_t magnitude = 0;
  for (; isDigit(*p); ++p) {
    if (magnitude <= std::int64_t{1} << 32) magnitude = magnitude * 10 + (*p - '0');
  }
  std::int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) v = std::numeric_limits<std::int32_t>::min();
  *outValue = static_cast<std::int32_t>(v);
  *cursor = p;
  return true;
}

bool scanFloat(const char** cursor, float* outValue) {
  const char* p = *cursor;
  while (isBlank(*p)) ++p;
  const char* number = p;  // from_chars takes a '-' but not a '+'
  if (*p == '+') number = ++p;
  else if (*p == '-') ++p;
  // Only decimal digits: this refuses "nan", "inf" and "infinity" outright.
  if (!(isDigit(p[0]) || (p[0] == '.' && isDigit(p[1])))) return false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;  // no hexadecimal floats
  const char* last = p + std::strlen(p);
  float v = 0.0f;
  auto [end, ec] = std::from_chars(number, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as the nearest float, 0 or a subnormal; overflow is refused.
    double wide = 0.0;
    auto [wideEnd, wideEc] = std::from_chars(number, last, wide, std::chars_format::general);
    const char* e = number;
    while (e < end && *e != 'e' && *e != 'E') ++e;
    const bool tinyExponent = e + 1 < end && e[1] == '-';
    if (wideEc == std::errc() && std::fabs(wide) <= std::numeric_limits<float>::max()) {
      v = static_cast<float>(wide);
    } else if (wideEc == std::errc::result_out_of_range && tinyExponent) {
      v = *number == '-' ? -0.0f : 0.0f;
      end = wideEnd;
    } else {
      return false;
    }
  } else if (ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  *outValue = v;
  *cursor = end;
  return true;
}

}  // namespace kestrane
