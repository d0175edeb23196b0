/*
 * Covers two groups of helpers: conversion of typed values to and from the units shown to a user,
 * and number text that does not depend on the locale. The unit tests convert a variant in place
 * and mostly convert it back, which shows that the two directions are inverse. The text tests run
 * tables of values through the formatters and scanners, and check the returned length or cursor as
 * well as the text. Short buffers, saturation and values that are not finite get their own rows,
 * since callers rely on a defined answer there.
 */
#include "core/DisplayUnits.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/MathConstants.h"
#include "core/ValueVariant.h"

namespace kestrane {
namespace {

// --- display units -------------------------------------------------------------

TEST(DisplayUnits, FloatCodes) {
  struct Row {
    DisplayUnitCode code;
    float internal;
    float display;
  } rows[] = {
      {kDisplayUnitDegrees, 3.1415927f, 180.0f},
      {kDisplayUnitPercent, 0.25f, 25.0f},
      {kDisplayUnitCubeRootPercent, 0.125f, 50.0f},
      {kDisplayUnitCubeRootPercent, 1.0f, 100.0f},
  };
  // Each row goes there and back on the same variant. For the cube root code 0.125 becomes 0.5 and
  // then 50; on the way back 50 is divided by 100 and cubed, giving 0.125 again.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ValueVariant v = ValueVariant::fromFloat(row.internal);
    ConvertToDisplayUnits(v, row.code);
    EXPECT_FLOAT_EQ(v.asFloat(), row.display);
    ConvertFromDisplayUnits(v, row.code);
    EXPECT_FLOAT_EQ(v.asFloat(), row.internal);
  }
}

TEST(DisplayUnits, CodesThatDoNotApplyToAFloatLeaveIt) {
  // The comparisons are exact on purpose: a code that does not apply must leave the float
  // untouched, not scale it and scale it back. The last value stands for a code far outside the
  // known ones.
  for (DisplayUnitCode code : {0u, 1u, 5u, 6u, 7u, 8u, 9u, 10u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    ValueVariant v = ValueVariant::fromFloat(3.1415927f);
    ConvertToDisplayUnits(v, code);
    EXPECT_EQ(v.asFloat(), 3.1415927f);
    ConvertFromDisplayUnits(v, code);
    EXPECT_EQ(v.asFloat(), 3.1415927f);
  }
}

TEST(DisplayUnits, CubeRootOfANegativeVolumeIsNotANumber) {
  ValueVariant v = ValueVariant::fromFloat(-0.125f);
  // A real cube root of -0.125 would be -0.5, but the expected result is NaN, as a power with a
  // fractional exponent gives. Switching to std::cbrt would change this behaviour.
  ConvertToDisplayUnits(v, kDisplayUnitCubeRootPercent);
  EXPECT_TRUE(std::isnan(v.asFloat()));
}

TEST(DisplayUnits, VectorCodesSkipTheFirstComponentWhereAsked) {
  ValueVariant v3 = ValueVariant::fromVector3({1.0f, 1.0f, 1.0f});
  // One radian is 57.29578 degrees. The first component is compared exactly because these codes
  // must not touch it.
  ConvertToDisplayUnits(v3, kDisplayUnitDegreesAfterFirst);
  EXPECT_EQ(v3.asVector3().x, 1.0f);
  EXPECT_FLOAT_EQ(v3.asVector3().y, 57.29578f);
  EXPECT_FLOAT_EQ(v3.asVector3().z, 57.29578f);

  ValueVariant v2 = ValueVariant::fromVector2({0.5f, 0.5f});
  ConvertToDisplayUnits(v2, kDisplayUnitPercentAfterFirst);
  EXPECT_EQ(v2.asVector2().x, 0.5f);
  EXPECT_FLOAT_EQ(v2.asVector2().y, 50.0f);

  ValueVariant v = ValueVariant::fromVector3({0.125f, 0.125f, 0.5f});
  ConvertToDisplayUnits(v, kDisplayUnitCubeRootAfterFirst);
  EXPECT_EQ(v.asVector3().x, 0.125f);
  EXPECT_FLOAT_EQ(v.asVector3().y, 50.0f);
  // Only y and z make the round trip: y goes from 0.125 to 50 and back, z from 0.5 to about 79.37
  // and back.
  ConvertFromDisplayUnits(v, kDisplayUnitCubeRootAfterFirst);
  EXPECT_FLOAT_EQ(v.asVector3().y, 0.125f);
  EXPECT_FLOAT_EQ(v.asVector3().z, 0.5f);

  // Colour bytes belong to four-float values only.
  ValueVariant kept = ValueVariant::fromVector3({0.5f, 0.5f, 0.5f});
  ConvertToDisplayUnits(kept, kDisplayUnitColorBytes);
  EXPECT_EQ(kept.asVector3().y, 0.5f);
}

TEST(DisplayUnits, ColorBytesOnAVector4) {
  // The first component passes through unchanged; the other three are scaled by 255 and rounded to
  // whole bytes.
  ValueVariant v = ValueVariant::fromVector4({7.0f, 0.5f, 1.0f, 0.0f});
  ConvertToDisplayUnits(v, kDisplayUnitColorBytes);
  const Vector4 shown = v.asVector4();
  EXPECT_EQ(shown.x, 7.0f);
  EXPECT_EQ(shown.y, 128.0f);  // 127.5 rounds to the even 128
  EXPECT_EQ(shown.z, 255.0f);
  EXPECT_EQ(shown.w, 0.0f);

  ValueVariant back = ValueVariant::fromVector4({7.0f, 255.0f, 0.0f, 0.0f});
  ConvertFromDisplayUnits(back, kDisplayUnitColorBytes);
  EXPECT_EQ(back.asVector4().x, 7.0f);
  EXPECT_FLOAT_EQ(back.asVector4().y, 1.0f);
  EXPECT_EQ(back.asVector4().z, 0.0f);

  // A byte beyond the int range saturates instead of overflowing.
  ValueVariant huge = ValueVariant::fromVector4({0.0f, 1e30f, -1e30f, std::nanf("")});
  ConvertToDisplayUnits(huge, kDisplayUnitColorBytes);
  // The scaled 1e30 is far beyond an int, so it stops at the largest one, which as a float is
  // 2147483648 on both sides of the comparison. NaN becomes 0.
  EXPECT_EQ(huge.asVector4().y, 2147483647.0f);
  EXPECT_EQ(huge.asVector4().z, -2147483648.0f);
  EXPECT_EQ(huge.asVector4().w, 0.0f);
}

TEST(DisplayUnits, RotationDegreesOnly) {
  Rotation r;
  r.SetEulerAngles(1.5707964f, 0.0f, 0.0f);
  ValueVariant v = ValueVariant::fromRotation(r);
  ConvertToDisplayUnits(v, kDisplayUnitDegrees);
  EXPECT_FLOAT_EQ(v.rotation().eulerAngles().x, 90.0f);
  EXPECT_EQ(v.rotation().eulerAngles().y, 0.0f);
  ConvertFromDisplayUnits(v, kDisplayUnitDegrees);
  EXPECT_FLOAT_EQ(v.rotation().eulerAngles().x, 1.5707964f);

  ValueVariant percent = ValueVariant::fromRotation(r);
  // Percent has no meaning for a rotation, so the angle must still read as radians afterwards.
  ConvertToDisplayUnits(percent, kDisplayUnitPercent);
  EXPECT_FLOAT_EQ(percent.rotation().eulerAngles().x, 1.5707964f);

  // A rotation variant without storage gets it (the identity, converted).
  ValueVariant empty(ValueType::kRotation);
  ConvertToDisplayUnits(empty, kDisplayUnitDegrees);
  EXPECT_TRUE(empty.hasStorage());
  EXPECT_TRUE(empty.rotation().IsIdentity());
}

TEST(DisplayUnits, OtherTypesAreUnchanged) {
  ValueVariant i = ValueVariant::fromInt(3);
  ConvertToDisplayUnits(i, kDisplayUnitDegrees);
  EXPECT_EQ(i.asInt(), 3);
  // A colour also has four floats, but neither code applies to it: the byte code is for Vector4
  // values alone.
  ValueVariant c = ValueVariant::fromColor(RgbaColor(0.5f, 0.25f, 1.0f, 1.0f));
  ConvertToDisplayUnits(c, kDisplayUnitDegrees);
  ConvertToDisplayUnits(c, kDisplayUnitColorBytes);
  EXPECT_EQ(c.asColor().r, 0.5f);
  EXPECT_EQ(c.asColor().g, 0.25f);
  ValueVariant q = ValueVariant::fromQuaternion({0.0f, 1.0f, 0.0f, 0.0f});
  ConvertToDisplayUnits(q, kDisplayUnitDegrees);
  EXPECT_EQ(q.asQuaternion().x, 1.0f);
}

// --- grouped integers ------------------------------------------------------------

// Reference: Python f"{v:,}".
TEST(NumberText, GroupedIntegerMatchesReference) {
  struct Row {
    std::uint64_t value;
    const char* text;
  } rows[] = {
      {0u, "0"},
      {1u, "1"},
      {12u, "12"},
      {123u, "123"},
      {999u, "999"},
      {1000u, "1,000"},
      {1001u, "1,001"},
      {12345u, "12,345"},
      {999999u, "999,999"},
      {1000000u, "1,000,000"},
      {1234567u, "1,234,567"},
      {2147483647u, "2,147,483,647"},
      {4294967296u, "4,294,967,296"},
      {1000000000000000u, "1,000,000,000,000,000"},
      {9007199254740993u, "9,007,199,254,740,993"},
      {9223372036854775807u, "9,223,372,036,854,775,807"},
      {9223372036854775808u, "9,223,372,036,854,775,808"},
      {10000000000000000000u, "10,000,000,000,000,000,000"},
      {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // 27 bytes is the largest need: 20 digits for 2^64 - 1, six commas and the terminator.
    char buffer[27];
    // The filler makes a missing terminator visible, because the string comparison would run on
    // into the x characters.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FormatGroupedInteger(row.value, buffer, sizeof buffer), static_cast<int>(std::strlen(row.text)));
    EXPECT_STREQ(buffer, row.text);
  }
}

TEST(NumberText, GroupedIntegerNeedsTwentySevenBytes) {
  char buffer[27];
  std::memset(buffer, 'x', sizeof buffer);
  // The size is checked against the worst case and not against the value: even the single digit 5
  // is refused in 26 bytes.
  EXPECT_EQ(FormatGroupedInteger(5, buffer, 26), 0);
  EXPECT_EQ(buffer[0], 'x');  // nothing written
  EXPECT_EQ(FormatGroupedInteger(5, nullptr, 27), 0);
  EXPECT_EQ(FormatGroupedInteger(18446744073709551615u, buffer, 27), 26);
  EXPECT_EQ(buffer[26], '\0');
}

TEST(NumberText, GroupedSigned) {
  struct Row {
    std::int64_t value;
    const char* text;
  } rows[] = {
      {-1234, "-1,234"},
      {-1, "-1"},
      {0, "0"},
      {-1000, "-1,000"},
      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // One byte more than the unsigned form needs, for the minus sign.
    char buffer[28];
    EXPECT_EQ(FormatGroupedSigned(row.value, buffer, sizeof buffer), static_cast<int>(std::strlen(row.text)));
    EXPECT_STREQ(buffer, row.text);
  }
  // A negative value in fewer than 28 bytes: an empty text and 0.
  char small[27];
  std::memset(small, 'x', sizeof small);
  // Unlike FormatGroupedInteger, which leaves a short buffer alone, this call ends the text at
  // once, so the caller gets a valid empty string.
  EXPECT_EQ(FormatGroupedSigned(-5, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

// --- fixed point --------------------------------------------------------------------

// Reference: Python floats, the fraction digits k = math.trunc(frac * 10.0**d)
// (a double product, then truncated), the integer part grouped with "{:,}",
// trailing zeros removed.
TEST(NumberText, FixedPointMatchesReference) {
  // The digits are cut, not rounded: 0.25 with one decimal keeps 0.2, and 0.57 with two gives 0.56
  // because the product falls just below 57. The sign comes from the input and not from the
  // digits, so -0.001 prints as "-0", while -0.0 is not below zero and prints as "0". A negative
  // count of decimals acts as 0.
  struct Row {
    double value;
    int decimals;
    const char* text;
  } rows[] = {
      {1234.5, 2, "1,234.5"},
      {3.0, 4, "3"},
      {-0.25, 1, "-0.2"},
      {0.125, 2, "0.12"},
      {0.28999999165534973, 2, "0.28"},  // 0.29 given as a float: truncated, never rounded
      {0.3, 1, "0.3"},  // the double is 0.2999999999999999889, its product with 10 is 3
      {0.7, 1, "0.7"},
      {0.57, 2, "0.56"},  // 0.57 x 100 is 56.99999999999999
      {1.005, 3, "1.004"},
      {-2.675, 3, "-2.674"},
      {0.3, 17, "0.3"},
      {0.1, 19, "0.1"},
      {0.3, 19, "0.3"},
      {0.3333333333333333, 19, "0.3333333333333332992"},
      {0.6666666666666666, 19, "0.6666666666666665984"},
      {0.12345678901234568, 19, "0.1234567890123456768"},
      {9.223372036854776e+18, 0, "9,223,372,036,854,775,808"},
      {-9.223372036854776e+18, 3, "-9,223,372,036,854,775,808"},
      // The largest fraction below 1: its products stay below 10^decimals.
      {0.9999999999999999, 19, "0.9999999999999997952"},
      {0.9999999999999999, 18, "0.999999999999999872"},
      {0.9999999999999999, 17, "0.99999999999999984"},
      {0.9999999999999999, 2, "0.99"},
      {0.5, 19, "0.5"},
      {1e-19, 19, "0.0000000000000000001"},
      {1.5e-19, 19, "0.0000000000000000001"},
      {123456789.98765433, 6, "123,456,789.987654"},
      {-1234567.891, 3, "-1,234,567.891"},
      {1000000000000000.5, 1, "1,000,000,000,000,000.5"},
      {0.0, 5, "0"},
      {-0.0, 3, "0"},
      {-0.001, 2, "-0"},
      {0.5, -3, "0"},
      {0.123, 25, "0.123"},  // decimals above 19 count as 19
      {1234.25, 6, "1,234.25"},
      {0.10000000149011612, 6, "0.1"},
      {49999998976.0, 6, "49,999,998,976"},
      {9.999999974752427e-07, 6, "0"},
      {5e-324, 19, "0"},
      {9.223372036854775e+18, 4, "9,223,372,036,854,774,784"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " from " + std::to_string(row.decimals) + " decimals");
    char buffer[64];
    // The returned length excludes the terminator and counts the text after trailing zeros are
    // removed: 3.0 with four decimals returns 1.
    EXPECT_EQ(FormatFixedPoint(row.value, row.decimals, buffer, sizeof buffer),
              static_cast<int>(std::strlen(row.text)));
    EXPECT_STREQ(buffer, row.text);
  }
}

TEST(NumberText, FixedPointRefusals) {
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(FormatFixedPoint(1.5, 2, buffer, 31), 0);  // needs decimals + 30
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(FormatFixedPoint(1.5, 2, buffer, 32), 3);
  EXPECT_STREQ(buffer, "1.5");
  // The need follows from the decimals asked for, not from the result: with 19 it is 49 bytes,
  // although "1.5" would fit in four.
  EXPECT_EQ(FormatFixedPoint(1.5, 19, buffer, 48), 0);
  EXPECT_EQ(FormatFixedPoint(1.5, 19, buffer, 49), 3);
  EXPECT_EQ(FormatFixedPoint(1.5, 2, nullptr, 64), 0);
  EXPECT_EQ(FormatFixedPoint(1.9e19, 0, buffer, 64), 0);  // beyond 2^63
  EXPECT_EQ(FormatFixedPoint(std::numeric_limits<double>::infinity(), 2, buffer, 64), 0);
  EXPECT_EQ(FormatFixedPoint(-std::numeric_limits<double>::infinity(), 2, buffer, 64), 0);
  EXPECT_EQ(FormatFixedPoint(std::nan(""), 2, buffer, 64), 0);
}

// The fraction digits go through this conversion: a product at or beyond 2^64,
// or one that is not finite, saturates instead of being undefined.
TEST(NumberText, FractionDigitConversionSaturates) {
  // A plain cast of a double outside the target range is undefined in C++. Negative products and
  // NaN give 0, products too large give the maximum, and the last row shows that the fraction is
  // cut even just below 3.
  struct Row {
    double product;
    std::uint64_t digits;
  } rows[] = {
      {9999999999999997952.0, 9999999999999997952u},
      {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
      {18446744073709551616.0, std::numeric_limits<std::uint64_t>::max()},
      {1e300, std::numeric_limits<std::uint64_t>::max()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()},
      {std::nan(""), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {-1.5, 0},
      {-0.5, 0},
      {2.9999999999999996, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.product);
    EXPECT_EQ(saturatingTruncateUnsigned(row.product), row.digits);
  }
}

// --- C-locale scanning and printing ---------------------------------------------------

TEST(NumberText, ScanFloatFollowsScanfOnDecimalNumbers) {
  // The consumed count includes leading spaces: "  -2.25xyz" takes two spaces and five characters.
  // An exponent without digits is left unread, so "1e" takes one character. Overflow is refused
  // while underflow reads as 0, and hexadecimal text is refused as a whole rather than read as its
  // leading 0.
  struct Row {
    const char* text;
    bool accepted;
    float value;
    std::size_t consumed;
  } rows[] = {
      {"1.5", true, 1.5f, 3},
      {"  -2.25xyz", true, -2.25f, 7},
      {"+3", true, 3.0f, 2},
      {".5", true, 0.5f, 2},
      {"5.", true, 5.0f, 2},
      {"1e3", true, 1000.0f, 3},
      {"1e", true, 1.0f, 1},
      {"1e-50", true, 0.0f, 5},  // underflow reads as 0
      {"3.4028235e38", true, 3.4028235e38f, 12},
      {"1,5", true, 1.0f, 1},  // a comma never is a decimal point
      {"1e39", false, 0.0f, 0},
      {"nan", false, 0.0f, 0},
      {"-inf", false, 0.0f, 0},
      {"infinity", false, 0.0f, 0},
      {"0x1p3", false, 0.0f, 0},
      {"-0X10", false, 0.0f, 0},
      {"", false, 0.0f, 0},
      {"-", false, 0.0f, 0},
      {".", false, 0.0f, 0},
      {"abc", false, 0.0f, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const char* cursor = row.text;
    float v = -99.0f;
    EXPECT_EQ(scanFloat(&cursor, &v), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(v, row.value);
      EXPECT_EQ(static_cast<std::size_t>(cursor - row.text), row.consumed);
    } else {
      // A refused text must leave the cursor in place, so the caller can try to read something
      // else from the same position.
      EXPECT_EQ(cursor, row.text);
    }
  }
}

TEST(NumberText, ScanIntSaturates) {
  // Values out of range stop at the nearest limit instead of wrapping: 2147483648 reads as
  // 2147483647. Reading ends at the first character that is no digit, so "1.9" gives 1, and a sign
  // must be followed directly by a digit.
  struct Row {
    const char* text;
    bool accepted;
    std::int32_t value;
  } rows[] = {
      {"12abc", true, 12},        {" -7", true, -7},
      {"+8", true, 8},            {"2147483647", true, 2147483647},
      {"2147483648", true, 2147483647}, {"-2147483648", true, -2147483648},
      {"-99999999999999999999", true, -2147483648}, {"1.9", true, 1},
      {"x1", false, 0},           {"", false, 0},
      {"- 1", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const char* cursor = row.text;
    std::int32_t v = -99;
    EXPECT_EQ(scanInt(&cursor, &v), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(v, row.value);
    }
  }
}

TEST(NumberText, TextWriterKeepsSnprintfRules) {
  char buffer[6];
  TextWriter fits(buffer, sizeof buffer);
  fits.append("abc");
  fits.appendInt(-12);
  EXPECT_FALSE(fits.finish());  // "abc-12" needs 7 bytes
  EXPECT_STREQ(buffer, "abc-1");
  // As with snprintf, the length is what the full text needs, 6, and not the 5 characters that
  // fitted, so a caller can tell how much room to provide.
  EXPECT_EQ(fits.length(), 6u);

  TextWriter exact(buffer, sizeof buffer);
  exact.appendFixed(1.005, 2);  // the double below 1.005 prints as 1.00
  EXPECT_TRUE(exact.finish());
  EXPECT_STREQ(buffer, "1.00");

  TextWriter general(buffer, sizeof buffer);
  // The 4 counts significant digits, not decimals, so 1234.25 loses its whole fraction.
  general.appendGeneral(1234.25, 4);
  EXPECT_TRUE(general.finish());
  EXPECT_STREQ(buffer, "1234");
}

}  // namespace
}  // namespace kestrane
