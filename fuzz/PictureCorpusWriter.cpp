// Writes the seed corpora of the picture decoder targets and of
// image_texture_record_fuzzer, from the libraries' own encoders and the
// documented record layout:
//   picture_corpus_writer <fuzz/corpus directory>
#include "media/ImageDecoding.h"
#include "tests/support/PictureBuilder.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrane::test::PngRecipe;

// The file is closed even after a short write, and the close result counts too, because buffered
// bytes may only reach the disk then. An existing file is replaced, and empty input gives an empty
// file.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Lowest byte first, whatever the machine's own order: 12 becomes 0C 00 00 00.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// Copies the bit pattern instead of converting the value, so 1.0f is stored as 00 00 80 3F.
void putFloat(Bytes& b, float f) {
  std::uint32_t v = 0;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}

// Version 4.5.0 (index 6), the texture body up to the embedded picture.
Bytes textureHead(std::uint8_t flags, int format) {
  // The head comes to 22 bytes: these three, eight characters of name with their closing zero, two
  // single bytes and two floats. Callers append the picture directly after it.
  Bytes b = {6, flags, 0};
  for (const char c : std::string("seed.png")) b.push_back(static_cast<std::uint8_t>(c));
  b.push_back(0);
  b.push_back(0x02);
  b.push_back(static_cast<std::uint8_t>(format));
  putFloat(b, 1.0f);
  putFloat(b, 1.0f);
  return b;
}

// Appends a picture as width, height, a kind byte, the packed length and the packed bytes. The
// sample pattern wraps at 256, so sample 37 is 259 - 256 = 3.
void rawPicture(Bytes& b, int w, int h, int bpp) {
  Bytes pixels(static_cast<std::size_t>(w * h * bpp));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  // The filter rewrites the pixels in place, so it has to run before they are compressed.
  kestrane::PaethFilterEncode(pixels.data(), w, h, bpp);
  // compressBound gives room for the worst case; compress2 then sets n to the length really used,
  // and the resize drops the unused tail so that the stored length matches the bytes.
  uLongf n = compressBound(static_cast<uLong>(pixels.size()));
  Bytes packed(n);
  compress2(packed.data(), &n, pixels.data(), static_cast<uLong>(pixels.size()), 9);
  packed.resize(n);
  put32(b, static_cast<std::uint32_t>(w));
  put32(b, static_cast<std::uint32_t>(h));
  b.push_back(3);
  put32(b, static_cast<std::uint32_t>(packed.size()));
  b.insert(b.end(), packed.begin(), packed.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_corpus_writer <corpus directory>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  using kestrane::test::makeBmp;
  using kestrane::test::makeGif;
  using kestrane::test::makeJpeg;
  using kestrane::test::makePng;
  // Each outer name becomes a directory and must equal the fuzz target's name. The sizes include
  // awkward ones: a 7 by 5 JPEG does not fill whole 8 by 8 blocks, and a 3-pixel row of 24 bits
  // takes 9 bytes, which BMP pads to 12.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, Bytes>>>> seeds = {
      {"png_picture_fuzzer",
       {{"rgb", makePng(PngRecipe{PNG_COLOR_TYPE_RGB, 8, false, false, true}, 5, 3)},
        {"palette_trns", makePng(PngRecipe{PNG_COLOR_TYPE_PALETTE, 8, true, true, false}, 4, 4)},
        {"grey16", makePng(PngRecipe{PNG_COLOR_TYPE_GRAY, 16, false, false, false}, 3, 3)},
        {"rgba", makePng(PngRecipe{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false}, 2, 2)}}},
      {"jpeg_picture_fuzzer", {{"gradient", makeJpeg(16, 8)}, {"odd", makeJpeg(7, 5)}}},
      {"gif_picture_fuzzer", {{"offset", makeGif(4, 3, 1, 1, 2, 2, true)}, {"full", makeGif(5, 5, 0, 0, 5, 5, false)}}},
      {"bmp_picture_fuzzer", {{"rgb24", makeBmp(3, 2, 24)}, {"palette8", makeBmp(5, 3, 8)}}},
  };
  for (const auto& [target, files] : seeds) {
    std::filesystem::create_directories(root / target);
    for (const auto& [name, bytes] : files) {
      // The first failed write ends the program with 1; seeds written before it stay on disk.
      if (!writeFile(root / target / name, bytes)) return 1;
    }
  }
  const std::filesystem::path textures = root / "image_texture_record_fuzzer";
  std::filesystem::create_directories(textures);
  Bytes raw = textureHead(0, 2);
  rawPicture(raw, 3, 2, 3);
  // This seed has flags 3 and carries two pictures: a small uncompressed one, then the full one
  // from rawPicture.
  Bytes placeholder = textureHead(3, 2);
  put32(placeholder, 2);
  put32(placeholder, 2);
  // The byte count is 2 * 2 * 3 = 12 and must match the loop below, whose largest sample, 11 * 20
  // = 220, still fits a byte.
  put32(placeholder, 12);
  for (int i = 0; i < 12; ++i) placeholder.push_back(static_cast<std::uint8_t>(i * 20));
  rawPicture(placeholder, 5, 4, 3);
  Bytes jpeg = textureHead(0, 2);
  const Bytes photo = makeJpeg(8, 8);
  // The sides written here repeat those given to makeJpeg and have to change together with them.
  put32(jpeg, 8);
  put32(jpeg, 8);
  // Kind 4 goes before a complete JPEG stream, where rawPicture writes 3 before filtered and
  // deflated pixels.
  jpeg.push_back(4);
  put32(jpeg, static_cast<std::uint32_t>(photo.size()));
  jpeg.insert(jpeg.end(), photo.begin(), photo.end());
  if (!writeFile(textures / "raw", raw) || !writeFile(textures / "placeholder_part2", placeholder) ||
      !writeFile(textures / "jpeg", jpeg)) {
    return 1;
  }
  return 0;
}
