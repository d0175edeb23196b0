// MediaBuilder: animated GIFs written by giflib's encoder, GIF image data
// from a hand-fed LZW code writer, and short movies from FFmpeg's own
// encoders, for the player tests, the benchmark and the fuzz seeds. Test
// and fuzz code only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::test {

// Palette indexes of a w x h image, rows top first.
using GifIndexes = std::vector<std::uint8_t>;

struct GifImageRecipe {
  int width;
  int height;
  GifIndexes indexes;
  int delayCs = -1;  // -1: no graphic control block
};

// A GIF through giflib's encoder with an 8-entry palette (kGifPalette) and
// the given images, each at (0, 0); interlaced images when asked.
std::vector<std::uint8_t> makeAnimatedGif(int width, int height,
                                          const std::vector<GifImageRecipe>& images,
                                          bool interlaced = false);
// Palette of makeAnimatedGif: r, g, b for each of 8 entries.
extern const std::uint8_t kGifPalette[8][3];
// A w x h pattern of indexes 0..7.
GifIndexes gifPattern(int width, int height, int seed);

// Codes packed least significant bit first, each at its own size.
class LzwWriter {
 public:
  void put(int code, int size);
  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<std::uint8_t> mBytes;
  std::uint32_t mBits = 0;
  int mCount = 0;
};

// A GIF (global 8-entry palette) with one w x h image whose LZW data is
// given as is, with its minimum code size.
std::vector<std::uint8_t> gifWithData(int width, int height, int minCodeSize,
                                      const std::vector<std::uint8_t>& lzw);

struct MovieRecipe {
  std::string container;  // "avi", "mpeg", "mov"
  std::string codec;      // "mpeg4", "mpeg1video", "mjpeg"
  int width;
  int height;
  int frames;
  int fps;
  // Frames switch from the first colour to the second half way (r, g, b).
  std::uint8_t first[3];
  std::uint8_t second[3];
  // Fine noise over the brightness, so that a codec has work to do.
  bool detailed = false;
  // A sine of this pitch as a mono sound track (PCM in AVI and MOV, MP2 in
  // MPEG) at soundRate, as long as the pictures; 0: none.
  int toneHz = 0;
  int soundRate = 22050;
  int toneAmplitude = 12000;
};

// The movie's bytes; empty when the encoder or muxer is missing.
std::vector<std::uint8_t> makeMovie(const MovieRecipe& recipe);
// A small AVI whose stream-name chunk claims 1.5 GiB (in place of the
// muxer's padding chunk), so that the demuxer asks for that much at once;
// empty when the encoder is missing.
std::vector<std::uint8_t> makeAviAskingForOneAndAHalfGiB();
// Writes bytes to a new file of that path; false on failure.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kestrane::test
