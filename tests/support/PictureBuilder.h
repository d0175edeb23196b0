// PictureBuilder: small pictures written by the libraries' own encoders
// (libpng, libjpeg, giflib) and a BMP builder of the documented layout, for
// the decoder tests and the fuzz seeds. Test and fuzz code only.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrane::test {

struct PngRecipe {
  int colorType;
  int depth;
  bool trns;
  bool bkgd;
  bool gama;
};

// A w x h PNG; sample values follow a fixed pattern of the row and column.
std::vector<std::uint8_t> makePng(const PngRecipe& recipe, int w, int h);
// A w x h RGB JPEG at quality 90 (a gradient).
std::vector<std::uint8_t> makeJpeg(int w, int h);
// A GIF of a w x h screen with one iw x ih image at (left, top), pixel
// indexes (x + y) % 4 of the palette black, red, green, blue; background
// index 2; index 1 transparent when asked.
std::vector<std::uint8_t> makeGif(int w, int h, int left, int top, int iw, int ih, bool transparent);
// A bottom-up BMP with a 40-byte header: 24-bit, or 8-bit with a palette.
std::vector<std::uint8_t> makeBmp(int w, int h, int bits);

}  // namespace kestrane::test
