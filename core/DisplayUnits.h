// Display units and number text: the conversion of values between their
// internal units (radians, fractions, cube volumes) and the units shown to
// users (degrees, percent, linear sizes, colour bytes), grouped and fixed-point
// number texts, and the C-locale number scanning and printing that every value
// text of the player goes through. Any file may include this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane {

class ValueVariant;

// Code of a property's display unit; codes not listed convert nothing.
using DisplayUnitCode = std::uint32_t;

inline constexpr DisplayUnitCode kDisplayUnitNone = 0;
inline constexpr DisplayUnitCode kDisplayUnitDegrees = 2;              // radians shown as degrees
inline constexpr DisplayUnitCode kDisplayUnitPercent = 3;              // fraction shown as percent
inline constexpr DisplayUnitCode kDisplayUnitCubeRootPercent = 4;      // volume shown as linear percent
inline constexpr DisplayUnitCode kDisplayUnitDegreesAfterFirst = 6;    // as 2, first component kept
inline constexpr DisplayUnitCode kDisplayUnitPercentAfterFirst = 7;    // as 3, first component kept
inline constexpr DisplayUnitCode kDisplayUnitCubeRootAfterFirst = 8;   // as 4, first component kept
inline constexpr DisplayUnitCode kDisplayUnitColorBytes = 9;           // Vector4 components 2-4 as bytes

// Converts the value in place; types and codes that do not apply leave it unchanged.
void ConvertToDisplayUnits(ValueVariant& value, DisplayUnitCode code);
void ConvertFromDisplayUnits(ValueVariant& value, DisplayUnitCode code);

// The unsigned value with thousands separators ("1,234,567"). Needs a buffer of
// at least 27 bytes, else writes nothing and answers 0; answers the characters written.
int FormatGroupedInteger(std::uint64_t value, char* buffer, int size);

// As FormatGroupedInteger with a leading '-' for negative values. A negative
// value needs 28 bytes; with fewer the buffer holds the empty text and the answer is 0.
int FormatGroupedSigned(std::int64_t value, char* buffer, int size);

// Grouped integer part, then at most `decimals` (0..19) fraction digits: the
// fraction times 10^decimals as a double, truncated (never rounded), so 0.3 with
// one decimal gives "0.3" and the float 0.29 with two gives "0.28"; trailing zeros
// removed. Needs decimals + 30 bytes; answers 0 and writes nothing for a smaller
// buffer, a non-finite value or an integer part above 2^63.
int FormatFixedPoint(double value, int decimals, char* buffer, int size);

// --- C-locale number text ---------------------------------------------------
// Every value text is printed and parsed here, whatever the process locale is.

// A bounded text in a caller's buffer with the C library's snprintf rules: never
// writes beyond size bytes, keeps the text terminated, and counts the full length
// so that a caller can tell whether everything fitted.
class TextWriter {
 public:
  TextWriter(char* buffer, std::size_t size);

  void append(const char* text, std::size_t length);
  void append(const char* text);
  void appendChar(char c);
  void appendInt(std::int64_t value);
  // "%.<decimals>f" of the value.
  void appendFixed(double value, int decimals);
  // "%.<precision>g" of the value.
  void appendGeneral(double value, int precision);

  // Sets the last byte of the buffer to NUL as well; true when the whole text
  // and its terminator fitted.
  bool finish();
  [[nodiscard]] std::size_t length() const { return mLength; }

 private:
  char* mBuffer;
  std::size_t mSize;
  std::size_t mLength = 0;  // of the whole text, also the part that did not fit
};

// Scanners in the manner of the C library's "%d", "%f" and a blank in a scanf
// format. Each skips leading white space, takes the longest number at the cursor
// and advances the cursor past it; on failure the cursor is left where it was.
// "%f" here refuses "nan", "inf", hexadecimal floats and values beyond the float
// range; an integer beyond the int range saturates.
[[nodiscard]] bool scanInt(const char** cursor, std::int32_t* outValue);
[[nodiscard]] bool scanFloat(const char** cursor, float* outValue);
void skipBlanks(const char** cursor);

}  // namespace kestrane
