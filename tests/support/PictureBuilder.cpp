/*
 * Builds small PNG, JPEG, GIF and BMP images in memory and returns each one as a byte vector. The
 * PNG and GIF encoders get a pointer to the local output vector and a callback that appends to it,
 * while libjpeg fills a buffer of its own that is copied at the end. The BMP is laid out by hand
 * with little-endian helpers. Pixel values are computed from row and column alone, so a test can
 * work out what a decoder should return.
 */
#include "tests/support/PictureBuilder.h"

#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace kestrane::test {



static void pngWriteToVector(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
static void pngFlush(png_structp) {}

// A w x h PNG written by libpng: sample values follow a fixed pattern.
std::vector<std::uint8_t> makePng(const PngRecipe& recipe, int w, int h) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error raised after this point jumps back here, and the caller gets an empty vector.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, &pngWriteToVector, &pngFlush);
  png_set_IHDR(png, info, w, h, recipe.depth, recipe.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  // A palette image must have its PLTE chunk set before the info is written, and the tRNS and bKGD
  // entries below refer to its indexes.
  if (recipe.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 4);
  if (recipe.trns) {
    // In a palette image entry 0 is fully transparent, entry 1 half transparent and the rest
    // opaque. A grey image instead treats sample value 1 as transparent, and an RGB image treats
    // black so, as the other members of grey stay zero.
    png_byte alphas[4] = {0, 128, 255, 255};
    png_color_16 grey{};
    grey.gray = 1;
    if (recipe.colorType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, alphas, 4, nullptr);
    } else {
      png_set_tRNS(png, info, nullptr, 0, &grey);
    }
  }
  if (recipe.bkgd) {
    // Palette images use only the index, here 3 (white). The other colour types read the zeroed
    // samples and get black.
    png_color_16 background{};
    background.index = 3;
    background.gray = 0;
    png_set_bKGD(png, info, &background);
  }
  if (recipe.gama) png_set_gAMA(png, info, 0.45455);
  png_write_info(png, info);
  const int channels = recipe.colorType == PNG_COLOR_TYPE_GRAY || recipe.colorType == PNG_COLOR_TYPE_PALETTE ? 1
                       : recipe.colorType == PNG_COLOR_TYPE_GRAY_ALPHA                                   ? 2
                       : recipe.colorType == PNG_COLOR_TYPE_RGB                                          ? 3
                                                                                                       : 4;
  // Rounds up to whole bytes, as samples under 8 bits are packed: 5 grey pixels at depth 1 give (5
  // + 7) / 8 = 1 byte, 3 RGB pixels at depth 16 give 18.
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * channels * recipe.depth + 7) / 8;
  std::vector<std::uint8_t> row(rowBytes);
  for (int y = 0; y < h; ++y) {
    // The pattern runs over bytes, not pixels: byte 2 of row 1 is 37 + 22 = 59, whatever sample it
    // belongs to.
    for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>((y * 37 + i * 11) & 0xFF);
    if (recipe.colorType == PNG_COLOR_TYPE_PALETTE && recipe.depth == 8) {
      // The palette has four entries, so each index is cut to 0..3.
      for (std::size_t i = 0; i < rowBytes; ++i) row[i] &= 3;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> makeJpeg(int w, int h) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. The standard one exits the process on a fatal error, so no failure value reaches
  // the caller.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates and enlarges the memory itself. Pointer and size are
  // final only after jpeg_finish_compress, and the caller must free the buffer.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that comes first; they also reset the quality, so
  // that comes after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < w; ++x) {
      // Red repeats every 32 columns: column 31 gives 248, column 32 wraps to 0. Green does the
      // same down the rows.
      row[x * 3] = static_cast<std::uint8_t>(x * 8);
      row[x * 3 + 1] = static_cast<std::uint8_t>(info.next_scanline * 8);
      row[x * 3 + 2] = 128;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// giflib takes a returned count other than n as a write error.
static int gifWrite(GifFileType* file, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(file->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A GIF of a screen w x h with one image of iw x ih at (left, top); index 1
// transparent when asked. Palette: 0 black, 1 red, 2 green, 3 blue.
std::vector<std::uint8_t> makeGif(int w, int h, int left, int top, int iw, int ih, bool transparent) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, &gifWrite, &error);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  // Selects GIF89a, which the graphic control block needs. It must precede the screen descriptor,
  // because the signature is written with it.
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, w, h, 2, 2, map);
  if (transparent) {
    // Flag 1 turns transparency on, the two delay bytes are 0 and the last byte is the transparent
    // index. The block applies to the image that follows it.
    GifByteType ext[4] = {1, 0, 0, 1};
    EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(file, left, top, iw, ih, false, nullptr);
  std::vector<GifPixelType> line(static_cast<std::size_t>(iw));
  for (int y = 0; y < ih; ++y) {
    for (int x = 0; x < iw; ++x) line[x] = static_cast<GifPixelType>((x + y) % 4);
    EGifPutLine(file, line.data(), iw);
  }
  // Closing writes the trailer byte into out, so out is complete only after this call.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return out;
}

static void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
static void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A bottom-up BMP with a 40-byte header: 24-bit, or 8-bit with a palette.
std::vector<std::uint8_t> makeBmp(int w, int h, int bits) {
  const std::uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes, and (120 + 31) /
  // 32 * 4 gives 16.
  const std::uint32_t row = ((static_cast<std::uint32_t>(w) * bits + 31) / 32) * 4;
  std::vector<std::uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  put32(v, 54 + paletteBytes + row * h);
  put32(v, 0);
  // Pixel data starts after the 14-byte file header, the 40-byte info header and the palette: at
  // 54 for 24 bits, at 1078 for 8 bits.
  put32(v, 54 + paletteBytes);
  put32(v, 40);
  put32(v, static_cast<std::uint32_t>(w));
  // A positive height means that the first stored row is the bottom one.
  put32(v, static_cast<std::uint32_t>(h));
  put16(v, 1);
  put16(v, static_cast<std::uint32_t>(bits));
  put32(v, 0);
  put32(v, row * h);
  put32(v, 2835);
  put32(v, 2835);
  // Zero colours used stands for the full palette, 256 entries at 8 bits.
  put32(v, 0);
  put32(v, 0);
  for (std::uint32_t i = 0; i < paletteBytes / 4; ++i) {
    v.push_back(static_cast<std::uint8_t>(i));        // blue
    v.push_back(static_cast<std::uint8_t>(255 - i));  // green
    v.push_back(static_cast<std::uint8_t>(i / 2));    // red
    v.push_back(0);
  }
  for (int y = 0; y < h; ++y) {
    // Row y = 0 is the bottom of the picture, and padding bytes carry the pattern too.
    for (std::uint32_t i = 0; i < row; ++i) v.push_back(static_cast<std::uint8_t>((y * 7 + i * 3) & 0xFF));
  }
  return v;
}

}  // namespace kestrane::test
