/*
 * Pins down the colour arithmetic, its clamping to the range 0 to 1, its byte conversion and its
 * 16-byte stream form. Most tests drive one colour through a chain of in-place operations, so an
 * expected value is also the input of the next step and the statements cannot be reordered freely.
 * Results go through expectColor, which allows only float rounding.
 */
#include "core/RgbaColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/BinaryStream.h"
#include "core/Vector3.h"

namespace kestrane {
namespace {

void expectColor(const RgbaColor& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

TEST(RgbaColorTest, AlphaDefaultsToOneAndEveryOperationClamps) {
  expectColor(RgbaColor(), 0, 0, 0, 1);
  expectColor(RgbaColor(2, -1, 0.5f), 1, 0, 0.5f, 1);
  RgbaColor c;
  c.Set(0.5f, 0.5f, 0.5f, 0.5f);
  c.Add(RgbaColor(0.7f, 0.1f, 0.0f, 0.7f));
  expectColor(c, 1.0f, 0.6f, 0.5f, 1.0f);
  // Red falls to 1 - 2 = -1 and is cut to 0, while alpha takes part like the other components: 1 -
  // 0.25 = 0.75.
  c.Subtract(RgbaColor(2, 0.1f, 0, 0.25f));
  expectColor(c, 0.0f, 0.5f, 0.5f, 0.75f);
  c.Scale(4.0f);
  expectColor(c, 0, 1, 1, 1);
  c.SetRgb(0.2f, 0.4f, 0.8f);
  c.MultiplyComponents(RgbaColor(0.5f, 0.5f, 0.5f, 0.5f));
  expectColor(c, 0.1f, 0.2f, 0.4f, 0.5f);
  // Alpha was 0.5 before this call, so the expected 1 shows that setting from bytes resets it.
  c.SetFromBytes(255, 0, 300);
  expectColor(c, 1, 0, 1, 1);
  c.SetAlpha(-2.0f);
  EXPECT_FLOAT_EQ(c.a, 0.0f);
  c.SetAlpha(7.0f);
  EXPECT_FLOAT_EQ(c.a, 1.0f);
  c.SetAlpha(0.25f);
  EXPECT_FLOAT_EQ(c.a, 0.25f);
  // NaN is not a colour component: it clamps to 0.
  c.Set(NAN, 0.5f, 0.5f, NAN);
  expectColor(c, 0, 0.5f, 0.5f, 0);
}

TEST(RgbaColorTest, DivisionsByZeroGiveOne) {
  RgbaColor c(0.2f, 0.4f, 0.6f, 0.8f);
  c.DivideComponents(RgbaColor(0.0f, 0.8f, 0.0f, 1.0f));
  expectColor(c, 1.0f, 0.5f, 1.0f, 0.8f);
  c.Set(0.1f, 0.2f, 0.3f, 0.4f);
  c.Divide(0.0f);
  expectColor(c, 1, 1, 1, 1);
  c.Set(0.1f, 0.2f, 0.3f, 0.4f);
  c.Divide(2.0f);
  expectColor(c, 0.05f, 0.1f, 0.15f, 0.2f);
}

TEST(RgbaColorTest, SetLengthBlendAndAdapt) {
  RgbaColor c(0.3f, 0.0f, 0.4f, 0.5f);
  c.SetLength(0.5f);  // all four scaled by 0.5 / 0.5
  expectColor(c, 0.3f, 0.0f, 0.4f, 0.5f);
  // The length covers red, green and blue only, here 0.5, and a negative target counts by its
  // size. The factor is 0.25 / 0.5 = 0.5, which also halves alpha.
  c.SetLength(-0.25f);
  expectColor(c, 0.15f, 0.0f, 0.2f, 0.25f);
  RgbaColor black(0, 0, 0, 0.5f);
  // Black has length 0 and so no direction to stretch; it stays as it was.
  black.SetLength(1.0f);
  expectColor(black, 0, 0, 0, 0.5f);

  RgbaColor blend;
  // The weight belongs to the first colour: red 0.25 * 1, blue 0.75 * 1.
  blend.SetBlend(RgbaColor(1, 0, 0, 1), RgbaColor(0, 0, 1, 0), 0.25f);
  expectColor(blend, 0.25f, 0, 0.75f, 0.25f);

  RgbaColor adapted(0.2f, 0.2f, 0.9f, 0.3f);
  // Red 0.2 + 0.6 * 0.25 = 0.35, green 1 - 0.2 - 0 = 0.8, blue 0.1 - 0.3 = -0.2, cut to 0.
  adapted.AdaptToBackground(RgbaColor(0.25f, 1.0f, 0.5f, 1.0f));
  // k < 0.5: c + 0.6 k; otherwise (1 - c) - 0.6 (1 - k); alpha untouched.
  expectColor(adapted, 0.35f, 0.8f, 0.0f, 0.3f);
}

TEST(RgbaColorTest, ComparisonsAndBytes) {
  // Different colours can compare as 0, so 0 does not mean Equals.
  EXPECT_EQ(RgbaColor(1, 0, 0, 1).Compare(RgbaColor(0, 1, 0, 1)), 0);
  EXPECT_EQ(RgbaColor(1, 0, 0, 1).Compare(RgbaColor(1, 0, 0, 1)), 0);
  EXPECT_EQ(RgbaColor(0.1f, 0, 0, 1).Compare(RgbaColor(0.2f, 0, 0, 1)), -1);
  EXPECT_EQ(RgbaColor(0.3f, 0, 0, 1).Compare(RgbaColor(0.2f, 0, 0, 1)), 1);
  EXPECT_TRUE(RgbaColor(0.5f, 0.5f, 0.5f).Equals(RgbaColor(0.5f, 0.5f, 0.5f, 1.0f)));
  EXPECT_FALSE(RgbaColor(0.5f, 0.5f, 0.5f).Equals(RgbaColor(0.5f, 0.5f, 0.5f, 0.9f)));
  EXPECT_TRUE(RgbaColor(0.5f, 0.5f, 0.5f).EqualsWithin(RgbaColor(0.55f, 0.5f, 0.5f), 0.1f));
  // As floats, 0.6f - 0.5f lies slightly above 0.1f.
  EXPECT_FALSE(RgbaColor(0.5f, 0.5f, 0.5f).EqualsWithin(RgbaColor(0.6f, 0.5f, 0.5f), 0.1f));
  EXPECT_TRUE(RgbaColor(0.5f, 0.5f, 0.5f).IsBetween(RgbaColor(0, 0, 0, 0), RgbaColor(1, 1, 1, 1)));

  struct Row {
    float component;
    int byte;
  };
  // Halves go up: 0.5 * 255 = 127.5 gives 128.
  const Row rows[] = {{0.5f, 128}, {0.3f, 77}, {0.0f, 0}, {1.0f, 255}, {0.1f, 26}};
  for (const Row& row : rows) {
    const RgbaColor c(row.component, row.component, row.component);
    EXPECT_EQ(c.GetRedByte(), row.byte) << row.component;
    EXPECT_EQ(c.GetGreenByte(), row.byte);
    EXPECT_EQ(c.GetBlueByte(), row.byte);
  }
}

TEST(RgbaColorTest, StreamRoundTripClampsWhatItReads) {
  BinaryStreamWriter writer;
  EXPECT_EQ(RgbaColor(0.25f, 0.5f, 0.75f, 0.125f).Write(writer), kOk);
  const std::vector<std::uint8_t> bytes = writer.takeBytes();
  ASSERT_EQ(bytes.size(), 16u);
  MemoryStreamReader reader(bytes.data(), bytes.size());
  RgbaColor c;
  EXPECT_EQ(c.Read(reader), kOk);
  expectColor(c, 0.25f, 0.5f, 0.75f, 0.125f);

  // Out-of-range values from a stream are clamped as any other set.
  BinaryStreamWriter wild;
  const float values[4] = {4.0f, -1.0f, NAN, 0.5f};
  EXPECT_EQ(writeFloats(wild, values, 4), kOk);
  const std::vector<std::uint8_t> wildBytes = wild.takeBytes();
  MemoryStreamReader wildReader(wildBytes.data(), wildBytes.size());
  EXPECT_EQ(c.Read(wildReader), kOk);
  expectColor(c, 1, 0, 0, 0.5f);

  MemoryStreamReader shortReader(bytes.data(), 15);
  EXPECT_EQ(c.Read(shortReader), kReadFailed);
}

}  // namespace
}  // namespace kestrane
