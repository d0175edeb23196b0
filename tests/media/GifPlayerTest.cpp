/*
 * Checks GIF reading from the bottom up: LZW codes into palette indexes, file bytes into frames,
 * and a player that stretches frames and picks one by time. Whole files come from builders in
 * memory, while CodeStream writes hand-picked codes, including sequences that a decoder must
 * reject. Frame rows are padded, so Unpadded() strips them before indexes are compared. The player
 * tests go through OpenMemory and look only at what the player reports.
 */
#include "media/GifFile.h"
#include "media/GifPlayer.h"
#include "tests/support/MediaBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <string>

namespace kestrane {
namespace {

using test::GifImageRecipe;
using test::LzwWriter;

// Palette indexes of a decoded frame without the row padding.
test::GifIndexes Unpadded(const GifFrame& frame) {
  // Rows start a stride apart, but only the width is copied: at width 37 and stride 40, three
  // bytes are skipped after each row.
  test::GifIndexes out;
  for (int y = 0; y < frame.height; ++y) {
    const auto* row = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride;
    out.insert(out.end(), row, row + frame.width);
  }
  return out;
}

// Codes of a given minimum code size, written at the size the decoder reads
// them: it grows when the next free entry reaches the size's limit.
class CodeStream {
 public:
  explicit CodeStream(int minCodeSize) : mMin(minCodeSize) { Reset(); }
  void Clear() {
    // The clear code is still written at the current width; only the codes after it start again at
    // the small one.
    mWriter.put(1 << mMin, mSize);
    Reset();
  }
  void Reset() {
    mSize = mMin + 1;
    // For a minimum size of 2, code 4 is the clear and 5 the end, so the first free entry is 6 and
    // codes are 3 bits wide.
    mNext = (1 << mMin) + 2;
    mAfterClear = true;
  }
  void Code(int code) {
    mWriter.put(code, mSize);
    // The first code after a clear has no previous string to extend, so it adds no entry. With a
    // minimum size of 2, the third code brings the next entry to 8, and the width grows from 3 to
    // 4 bits. It stops at 12.
    if (!mAfterClear) {
      ++mNext;
      if (mNext >= (1 << mSize) && mSize < 12) ++mSize;
    }
    mAfterClear = false;
  }
  void End() { mWriter.put((1 << mMin) + 1, mSize); }
  std::vector<std::uint8_t> bytes() const { return mWriter.bytes(); }

 private:
  int mMin;
  int mSize = 0;
  int mNext = 0;
  bool mAfterClear = true;
  LzwWriter mWriter;
};

TEST(GifFileTest, ImagesEqualGiflibsIndexesPlainAndInterlaced) {
  const auto first = test::gifPattern(37, 29, 0);
  const auto second = test::gifPattern(37, 29, 5);
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const auto bytes =
        test::makeAnimatedGif(37, 29, {{37, 29, first, 4}, {37, 29, second, -1}}, interlaced);
    GifFile file;
    ASSERT_EQ(file.ReadMemory(bytes.data(), bytes.size()), 2);
    EXPECT_EQ(file.width, 37);
    EXPECT_EQ(file.height, 29);
    // Strides are multiples of 4, so 37 becomes 40.
    EXPECT_EQ(file.frames[0].stride, 40);
    EXPECT_EQ(Unpadded(file.frames[0]), first);
    EXPECT_EQ(Unpadded(file.frames[1]), second);
    EXPECT_EQ(file.frames[0].delayMs, 40);
    // GIF delays count hundredths of a second, so 4 gives 40 ms above. An image built with -1
    // reads as 0.
    EXPECT_EQ(file.frames[1].delayMs, 0);
    // Palette entries are blue, green, red, 0; those beyond the table stay 0.
    EXPECT_EQ(file.frames[0].palette[1 * 4 + 2], 255);
    EXPECT_EQ(file.frames[0].palette[3 * 4 + 0], 255);
    EXPECT_EQ(file.frames[0].palette[8 * 4 + 0], 0);
  }
}

// One hand-written code sequence for a single row of pixels. The pixels are compared only when the
// sequence is meant to decode.
struct LzwCase {
  const char* name;
  int minCodeSize;
  int width;
  std::vector<int> codes;  // -1 a clear, -2 the end code
  bool decodes;
  test::GifIndexes pixels;
};

TEST(GifFileTest, LzwTable) {
  // After a clear the numbering starts again: in the second row, 6 stands for "3, 3", so 3 and 6
  // give three pixels. A 6 straight after a clear has no previous string to build on and fails.
  const std::vector<LzwCase> cases = {
      // Code 6 is the next free one: the previous string plus its first byte.
      {"KwKwK", 2, 3, {-1, 1, 6, -2}, true, {1, 1, 1}},
      {"clear in mid-stream", 2, 5, {-1, 1, 2, -1, 3, 6, -2}, true, {1, 2, 3, 3, 3}},
      {"code above next", 2, 3, {-1, 1, 7, -2}, false, {}},
      {"next right after a clear", 2, 3, {-1, 6, -2}, false, {}},
      {"no end code: out of data ends it", 2, 4, {-1, 2, 3}, true, {2, 3, 0, 0}},
      {"code size 1", 1, 3, {-1, 1, 0, 1, -2}, true, {1, 0, 1}},
      {"code size 8", 8, 2, {-1, 200, 17, -2}, true, {200, 17}},
  };
  for (const LzwCase& c : cases) {
    SCOPED_TRACE(c.name);
    CodeStream stream(c.minCodeSize);
    for (const int code : c.codes) {
      if (code == -1) {
        stream.Clear();
      } else if (code == -2) {
        stream.End();
      } else {
        stream.Code(code);
      }
    }
    const auto data = stream.bytes();
    GifFrame frame;
    frame.width = c.width;
    frame.height = 1;
    frame.stride = (c.width + 3) & ~3;
    // Zeroed first, so pixels that the codes never reach stay 0, as in the row without an end
    // code.
    frame.pixels.assign(static_cast<std::size_t>(frame.stride), 0);
    ASSERT_EQ(DecodeGifLzw(data.data(), data.size(), c.minCodeSize, false, frame), c.decodes);
    if (c.decodes) {
      EXPECT_EQ(Unpadded(frame), c.pixels);
    }
  }
}

TEST(GifFileTest, BadImagesAreDroppedAndTheOthersKept) {
  // A full table without a clear: 4091 codes add entries 6 to 4095.
  CodeStream full(2);
  // The first code adds nothing, so 4091 codes add 4090 entries, exactly 6 to 4095.
  for (int i = 0; i < 4091; ++i) full.Code(0);
  full.End();
  CodeStream good(2);
  good.Code(1);
  good.Code(2);
  good.End();
  // 64 x 64 is 4096 pixels, more than the 4091 that the codes supply, so the image is not dropped
  // for having too many.
  const auto bad = test::gifWithData(64, 64, 2, full.bytes());
  const auto kept = test::gifWithData(2, 1, 2, good.bytes());
  // The first file's image, then the second's image block (after its
  // header, screen and palette of 37 bytes).
  std::vector<std::uint8_t> both(bad.begin(), bad.end() - 1);
  // The 37 bytes are 6 of signature, 7 of screen and 8 colours of 3. The last byte of the first
  // file, its trailer, was left off so that reading goes on into the second image.
  both.insert(both.end(), kept.begin() + 37, kept.end());
  GifFile file;
  ASSERT_EQ(file.ReadMemory(both.data(), both.size()), 1);
  EXPECT_EQ(file.frames[0].width, 2);
  EXPECT_EQ(Unpadded(file.frames[0]), (test::GifIndexes{1, 2}));

  // The table above decodes code sizes 1 and 8; 0 and 9 lie just outside that range.
  for (const int size : {0, 9, 12}) {
    SCOPED_TRACE(size);
    const auto bytes = test::gifWithData(2, 1, size, good.bytes());
    EXPECT_EQ(file.ReadMemory(bytes.data(), bytes.size()), 0);
  }
  // The same codes decode at 2 x 1, so only the image size can make these fail.
  for (const auto& [w, h] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{4097, 1}}) {
    const auto bytes = test::gifWithData(w, h, 2, good.bytes());
    EXPECT_EQ(file.ReadMemory(bytes.data(), bytes.size()), 0) << w << " x " << h;
  }
}

TEST(GifFileTest, TruncatedDataKeepsWhatWasDecoded) {
  const auto pattern = test::gifPattern(40, 40, 1);
  const auto bytes = test::makeAnimatedGif(40, 40, {{40, 40, pattern, -1}});
  for (const std::size_t keep : {bytes.size() / 2, std::size_t{800}, std::size_t{40}}) {
    GifFile file;
    const int count = file.ReadMemory(bytes.data(), keep);
    ASSERT_LE(count, 1);
    // How many frames survive depends on where the cut falls, so none is accepted too. If there is
    // one, its first row of 40 indexes must be right.
    if (count == 1) {
      // The rows decoded before the cut match.
      EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + 40,
                             Unpadded(file.frames[0]).begin()));
    }
  }
  GifFile file;
  EXPECT_EQ(file.ReadMemory(bytes.data(), 5), 0);
  // Cut right after the first data sub-block's length: no data at all, so
  // the image ends at once (all index 0).
  CodeStream codes(2);
  codes.Code(1);
  codes.End();
  const auto small = test::gifWithData(2, 2, 2, codes.bytes());
  // 49 is the 37 bytes before the image, 10 of image descriptor, 1 of code size and 1 of sub-block
  // length.
  ASSERT_EQ(file.ReadMemory(small.data(), 49), 1);
  EXPECT_EQ(Unpadded(file.frames[0]), (test::GifIndexes{0, 0, 0, 0}));
  // Long enough for a signature and a screen, so it is the wrong first letters that make it fail.
  const std::uint8_t notGif[] = "PNG89a0000000000";
  EXPECT_EQ(file.ReadMemory(notGif, sizeof notGif), 0);
}

TEST(GifPlayerTest, FramesAreStretchedBottomRowFirst) {
  const auto pattern = test::gifPattern(100, 50, 2);
  const auto bytes = test::makeAnimatedGif(100, 50, {{100, 50, pattern, -1}});
  GifPlayer player;
  ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 9), kOk);
  EXPECT_EQ(player.GetWidth(), 100);
  EXPECT_EQ(player.GetHeight(), 50);
  ASSERT_EQ(player.GetFrameWidth(), 128);
  ASSERT_EQ(player.GetFrameHeight(), 64);
  EXPECT_TRUE(player.HasFrame());
  EXPECT_FALSE(player.IsSelfTimed());
  const std::uint8_t* bits = player.GetFrameBits();
  ASSERT_NE(bits, nullptr);
  // Frame (x, y) from the bottom shows GIF pixel (x * 100 / 128, (63 - y) * 50 / 64).
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{127, 63}, std::pair{64, 10}}) {
    // Frame row 0 is the bottom one: y = 0 gives 63 * 50 / 64 = 49, the GIF's last row, and y = 63
    // gives row 0. For (64, 10) the source pixel is (50, 41).
    const int gx = x * 100 / 128;
    const int gy = (63 - y) * 50 / 64;
    const auto* rgb = test::kGifPalette[pattern[static_cast<std::size_t>(gy) * 100 + gx]];
    const std::uint8_t* bgr = bits + (static_cast<std::size_t>(y) * 128 + x) * 3;
    // Frame bits are stored blue, green, red, while the palette table is red, green, blue.
    EXPECT_EQ(bgr[0], rgb[2]);
    EXPECT_EQ(bgr[1], rgb[1]);
    EXPECT_EQ(bgr[2], rgb[0]);
  }
  player.Close();
  EXPECT_FALSE(player.HasFrame());
  EXPECT_EQ(player.GetFrameBits(), nullptr);
}

TEST(GifPlayerTest, DelaysChooseTheFrame) {
  const auto p = test::gifPattern(8, 8, 0);
  {
    // Images without a delay are shown for 0.1 s each, although the file reader reports 0 for
    // them.
    const auto bytes = test::makeAnimatedGif(8, 8, {{8, 8, p, -1}, {8, 8, p, -1}});
    GifPlayer player;
    ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 9), kOk);
    EXPECT_FLOAT_EQ(player.GetFrameDelay(0), 0.1f);
    EXPECT_FLOAT_EQ(player.GetDuration(), 0.2f);
  }
  const auto bytes =
      test::makeAnimatedGif(8, 8, {{8, 8, p, 10}, {8, 8, p, 20}, {8, 8, p, 30}});
  GifPlayer player;
  ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 9), kOk);
  EXPECT_NEAR(player.GetDuration(), 0.6f, 1e-6);
  struct Row {
    float time;
    int frame;
  };
  // The frames end at 0.1, 0.3 and 0.6 s. An end time still belongs to its frame, so 0.1 gives
  // frame 0 and 0.11 gives frame 1. Times past the end stay on the last frame; negative times and
  // NaN give the first.
  for (const Row& row : {Row{0.25f, 1}, Row{0.7f, 2}, Row{-1.0f, 0}, Row{0.1f, 0},
                         Row{0.11f, 1}, Row{0.6f, 2}, Row{std::nanf(""), 0}}) {
    player.SetTime(row.time);
    EXPECT_EQ(player.GetCurrentFrame(), row.frame) << row.time;
  }
  player.SetTime(0.5f);
  // The time reported is the start of the current frame, not the time that was set: 0.5 falls in
  // frame 2, which starts at 0.1 + 0.2.
  EXPECT_NEAR(player.GetTime(), 0.3f, 1e-6);
  const std::uint32_t serial = player.GetFrameSerial();
  // The serial moves only when another frame is shown, so setting the same time again must leave
  // it alone.
  player.SetTime(0.5f);
  EXPECT_EQ(player.GetFrameSerial(), serial);
  player.SetTime(0.0f);
  EXPECT_NE(player.GetFrameSerial(), serial);
}

TEST(GifPlayerTest, MemoryOpensLeaveNoFileAndCheckTheKind) {
  char folder[] = "/tmp/kestrane-gif-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may overwrite the text that getenv pointed to.
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const auto p = test::gifPattern(8, 8, 0);
  const auto bytes = test::makeAnimatedGif(8, 8, {{8, 8, p, -1}});
  GifPlayer player;
  // The same bytes open under kind 9 just below, so it is the kind alone that is refused here.
  EXPECT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 6),
            kReadFailed);
  EXPECT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 9), kOk);
  const std::uint8_t junk[] = {1, 2, 3};
  EXPECT_EQ(player.OpenMemory(3, junk, 9), kFailed);
  EXPECT_EQ(player.OpenUrl("http://example.com/a.gif"), kUnknownCommand);
  const std::string privateFolder = std::string(folder) + "/kestrane";
  DIR* dir = opendir(privateFolder.c_str());
  // The private folder must exist, yet hold nothing once the opens, both good and failed, are
  // over.
  ASSERT_NE(dir, nullptr);
  int entries = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++entries;
  }
  closedir(dir);
  EXPECT_EQ(entries, 0);
  // rmdir removes only empty folders, so the inner one has to go first.
  rmdir(privateFolder.c_str());
  rmdir(folder);
  // A variable that was not set before is removed again rather than left behind empty.
  if (saved != nullptr) {
    setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST(GifPlayerTest, FramesBeyondTheMemoryBudgetFail) {
  // 100 one-pixel images on a 512 x 512 screen: 75 MiB of frames from a
  // file of a few kilobytes.
  std::vector<GifImageRecipe> images(100, GifImageRecipe{1, 1, {3}, -1});
  // A frame takes 512 * 512 * 3 bytes, or 0.75 MiB, however small its image is. 100 frames need 75
  // MiB and fail; the 10 below need 7.5 MiB and open, in the same player.
  const auto bytes = test::makeAnimatedGif(512, 512, images);
  GifPlayer player;
  EXPECT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 9),
            kFailed);
  images.resize(10);
  const auto fewer = test::makeAnimatedGif(512, 512, images);
  EXPECT_EQ(player.OpenMemory(static_cast<std::int32_t>(fewer.size()), fewer.data(), 9), kOk);
  EXPECT_EQ(player.GetFrameCount(), 10);
}

TEST(GifPlayerTest, FrameSides) {
  // Sizes are rounded up to a power of two and held at 512, so 320 and 1024 both give 512. Zero
  // and negative sizes give 0.
  for (const auto& [size, side] : {std::pair{0, 0}, std::pair{-3, 0}, std::pair{1, 1},
                                   std::pair{240, 256}, std::pair{256, 256},
                                   std::pair{320, 512}, std::pair{1024, 512}}) {
    EXPECT_EQ(MediaFrameSide(size), side) << size;
  }
}

}  // namespace
}  // namespace kestrane
