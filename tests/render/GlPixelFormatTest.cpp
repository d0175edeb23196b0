/*
 * Checks the tables and rules that pick OpenGL pixel formats. One test maps format codes to OpenGL
 * constants, a parameterised test feeds small candidate lists to the chooser and compares the
 * number it returns, and the last checks a 256-entry palette. The candidates start out acceptable
 * and differ in one or two properties, so each case isolates the rule in its name.
 */
#include "render/GlPixelFormat.h"

#include "render/Renderer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

using platform::PixelFormatInfo;

TEST(GlPixelFormat, CodesMapToOpenGlFormats) {
  struct Row {
    int code, format, internal, components;
  };
  // A -1 means that there is no such format. Some codes, such as 4 to 6, have a source format but
  // no internal one, so they describe pixels that cannot be stored as a texture. Codes outside the
  // table give -1, -1 and 0 components.
  const Row rows[] = {
      {1, GL_COLOR_INDEX, -1, 1},   {2, GL_RGB, GL_RGB, 3},         {3, GL_RGBA, GL_RGBA, 4},
      {4, GL_RED, -1, 1},           {5, GL_GREEN, -1, 1},           {6, GL_BLUE, -1, 1},
      {7, GL_ALPHA, GL_ALPHA, 1},   {8, GL_LUMINANCE, GL_LUMINANCE, 1},
      {9, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
      {kPixelFormatBitmap, GL_LUMINANCE, GL_LUMINANCE, 1},
      {0, -1, -1, 0},               {10, -1, -1, 0},                {-3, -1, -1, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(glPixelFormatOf(row.code), row.format) << row.code;
    EXPECT_EQ(glInternalFormatOf(row.code), row.internal) << row.code;
    EXPECT_EQ(glComponentsOf(row.code), row.components) << row.code;
  }
}

// Builds a candidate that meets the requirements for windows and bitmaps alike. Stereo, stencil
// and accumulation keep the defaults of PixelFormatInfo; the cases change them where they matter.
PixelFormatInfo format(int number, int depth, bool generic) {
  PixelFormatInfo f;
  f.number = number;
  f.colorBits = 32;
  f.redBits = f.greenBits = f.blueBits = f.alphaBits = 8;
  f.depthBits = depth;
  f.rgba = f.supportsOpenGl = f.drawToWindow = f.doubleBuffer = f.drawToBitmap = f.supportsGdi = true;
  f.generic = generic;
  return f;
}

// The field order matters, because the table below fills the struct by position. An expected 0
// stands for an empty list and -1 for a list without an acceptable format.
struct ChoiceCase {
  const char* name;
  std::vector<PixelFormatInfo> formats;
  bool windowed;
  bool preferHardware;
  int accum;
  int expected;
  bool accelerated;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class PixelFormatChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PixelFormatChoiceTest, PicksTheBestCandidate) {
  const ChoiceCase& c = GetParam();
  const PixelFormatChoice choice = choosePixelFormat(c.formats, 32, c.windowed, c.preferHardware, c.accum);
  EXPECT_EQ(choice.number, c.expected);
  // Without a chosen format there is nothing to be accelerated, so the flag is compared only for a
  // real number.
  if (choice.number > 0) {
    EXPECT_EQ(choice.accelerated, c.accelerated);
  }
}

// Takes the list by value and returns the changed copy, which lets a table row alter one candidate
// inline. The index counts from 0 while the format numbers count from 1, so index 0 changes format
// 1. The index must be within the list.
std::vector<PixelFormatInfo> with(std::vector<PixelFormatInfo> formats, int index,
                                  void (*change)(PixelFormatInfo&)) {
  change(formats[static_cast<std::size_t>(index)]);
  return formats;
}

// Whether a format is generic outranks depth: without the hardware preference, generic format 1
// with 16 depth bits beats format 2 with 32. Among equals in that respect more depth wins, and a
// full tie keeps the earlier entry. The accumulation requirement is applied only when a later
// candidate challenges the current one, so with kAccumRequired and no accumulation anywhere format
// 1 stays, although format 2 is deeper.
const ChoiceCase kChoiceCases[] = {
    {"NoFormats", {}, false, false, kAccumEither, 0, false},
    {"MoreDepthWins", {format(1, 16, true), format(2, 24, true), format(3, 16, true)}, false, false, kAccumEither, 2, false},
    {"GenericWithoutPreferenceEvenWithLessDepth", {format(1, 16, true), format(2, 32, false)}, false, false, kAccumEither, 1, false},
    {"AcceleratedWithPreference", {format(1, 32, true), format(2, 16, false)}, false, true, kAccumEither, 2, true},
    {"ColourBitsMustMatch", with({format(1, 24, true), format(2, 16, true)}, 0, [](PixelFormatInfo& f) { f.colorBits = 24; }), false, false, kAccumEither, 2, false},
    {"EightAlphaBitsNeeded", with({format(1, 24, true), format(2, 16, true)}, 0, [](PixelFormatInfo& f) { f.alphaBits = 2; }), false, false, kAccumEither, 2, false},
    {"StereoRefused", with({format(1, 24, true)}, 0, [](PixelFormatInfo& f) { f.stereo = true; }), false, false, kAccumEither, -1, false},
    {"WindowNeedsDoubleBuffer", with({format(1, 24, true), format(2, 16, true)}, 0, [](PixelFormatInfo& f) { f.doubleBuffer = false; }), true, false, kAccumEither, 2, false},
    {"BitmapNeedsGdi", with({format(1, 24, true), format(2, 16, true)}, 0, [](PixelFormatInfo& f) { f.supportsGdi = false; }), false, false, kAccumEither, 2, false},
    {"FewerStencilWins", with({format(1, 24, true), format(2, 24, true)}, 0, [](PixelFormatInfo& f) { f.stencilBits = 8; }), false, false, kAccumEither, 2, false},
    {"FewerAlphaWins", with({format(1, 24, true), format(2, 24, true)}, 0, [](PixelFormatInfo& f) { f.alphaBits = 16; }), false, false, kAccumEither, 2, false},
    {"AllEqualKeepsTheEarlier", {format(1, 24, true), format(2, 24, true)}, false, false, kAccumEither, 1, false},
    {"MoreAccumulationWinsWhenAllowed", with({format(1, 24, true), format(2, 24, true)}, 1, [](PixelFormatInfo& f) { f.accumBits = 64; }), false, false, kAccumEither, 2, false},
    {"RequiredAccumulationPassesOverMoreDepth", with({format(1, 24, true), format(2, 32, true)}, 0, [](PixelFormatInfo& f) { f.accumBits = 64; }), false, false, kAccumRequired, 1, false},
    {"FirstCandidateIsNotTestedAgainstTheRequirement", {format(1, 24, true), format(2, 32, true)}, false, false, kAccumRequired, 1, false},
    {"ForbiddenAccumulationPassedOver", with({format(1, 16, true), format(2, 32, true)}, 1, [](PixelFormatInfo& f) { f.accumBits = 64; }), false, false, kAccumForbidden, 1, false},
    {"NoCandidate", with({format(1, 24, true)}, 0, [](PixelFormatInfo& f) { f.rgba = false; }), false, false, kAccumEither, -1, false},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, PixelFormatChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(GlPixelFormat, Rgb332Palette) {
  // Red takes the low three bits of the index, green the next three and blue the top two. Index 8
  // is therefore green level 1 of 7, or 36, and index 64 is blue level 1 of 3, or 85.
  const std::vector<PaletteEntry> palette = makeRgb332Palette();
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(palette[0].red, 0);
  EXPECT_EQ(palette[7].red, 255);
  EXPECT_EQ(palette[1].red, 36);  // 1/7 x 255 truncated
  EXPECT_EQ(palette[8].green, 36);
  EXPECT_EQ(palette[64].blue, 85);
  EXPECT_EQ(palette[255].red, 255);
  EXPECT_EQ(palette[255].green, 255);
  EXPECT_EQ(palette[255].blue, 255);
}

}  // namespace
}  // namespace kestrane
