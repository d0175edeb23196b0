/*
 * Small pictures are built in memory, decoded, and checked first by status code and then by pixel
 * bytes. References come from independent decoders, libpng's simplified reader and a plain libjpeg
 * loop, and are compared byte for byte. Decoded rows are stored bottom first, so a top-first
 * reference has to be flipped; the Paeth and resampling checks work on rows in plain memory order.
 * Tests of the file path write a temporary file and remove it themselves, while the memory path
 * takes the bytes directly. The remaining checks cover averaging, sampling and the counted GL
 * names of a shared image.
 */
#include "media/ImageDecoding.h"

#include "media/TextureImage.h"
#include "platform/PictureDecoder.h"
#include "platform/PngDecoder.h"
#include "tests/support/PictureBuilder.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace kestrane {
namespace {

using test::makeBmp;
using test::makeGif;
using test::makeJpeg;
using test::makePng;
using test::PngRecipe;


// mkstemp replaces the X's with a unique name and creates that file, so name has to be a writable
// array. The picture goes to a second file with suffix appended, and the empty first file stays
// until the writing is done, which keeps the base name taken meanwhile. The second file outlives
// the call: the caller removes the returned path.
std::string writeTemp(const std::vector<std::uint8_t>& bytes, const char* suffix) {
  char name[] = "/tmp/kestrane-image-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  const std::string path = std::string(name) + suffix;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  ::close(fd);
  std::remove(name);
  return path;
}

// libjpeg's own RGB decode, rows top first.
std::vector<std::uint8_t> referenceJpeg(const std::vector<std::uint8_t>& bytes) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before jpeg_create_decompress, which can already report
  // through it. The default manager ends the process on a fatal error, so this helper is for
  // well-formed JPEG bytes.
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // jpeg_read_header picks a default output colour space, so RGB has to be set after it and before
  // jpeg_start_decompress.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // The output size is final once decompression has started. Rows are packed without padding: 16 x
  // 8 gives 16 * 8 * 3 = 384 bytes.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(info.output_width) * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, which serves both as the loop counter and as
    // the index of the row to fill.
    JSAMPROW p = out.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 3;
    jpeg_read_scanlines(&info, &p, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

// --- PNG -------------------------------------------------------------------------------------

struct PngCase {
  // Becomes part of the generated test name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* name;
  PngRecipe recipe;
  int result;
  // Expected pixel format: 8 is one grey byte, 2 is three RGB bytes, 3 is four RGBA bytes. It is
  // compared only when decoding succeeds, so the 0 in a refused row is a filler.
  int format;
};

class PngDecodeTest : public testing::TestWithParam<PngCase> {};

// The file decoder's pixels are held against the memory decoder's, with the expected format
// setting the length: 5 * 3 * 3 = 45 bytes for format 2, 60 for format 3. A refused recipe ends at
// its status code, because there are no pixels to compare.
TEST_P(PngDecodeTest, DecodesWithTheTransformsAndMatchesLibpng) {
  const PngCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = makePng(c.recipe, 5, 3);
  ASSERT_FALSE(bytes.empty());
  const std::string path = writeTemp(bytes, ".png");
  DecodedImage image;
  const ResultCode result = DecodePngFile(path.c_str(), &image);
  EXPECT_EQ(result, c.result);
  if (result == kOk) {
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.format, c.format);
    // The memory path through the read callback gives the same pixels.
    platform::DecodedPixels fromMemory;
    ASSERT_EQ(platform::DecodePngMemory(bytes.data(), bytes.size(), &fromMemory), platform::kPictureOk);
    EXPECT_EQ(std::memcmp(fromMemory.pixels.get(), image.pixels.get(),
                          static_cast<std::size_t>(5 * 3 * BytesPerPixel(c.format))),
              0);
  }
  std::remove(path.c_str());
}

// Bit depths 1, 2 and 16 come out in the same format as 8. A background chunk removes the alpha:
// RGBA drops from 3 to 2, and so does a palette with transparency. Grey with transparency has no
// such way out and is not handled unless a background is there too.
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngDecodeTest,
    testing::Values(PngCase{"Grey1", {PNG_COLOR_TYPE_GRAY, 1, false, false, false}, kOk, 8},
                    PngCase{"Grey8", {PNG_COLOR_TYPE_GRAY, 8, false, false, true}, kOk, 8},
                    PngCase{"Grey16", {PNG_COLOR_TYPE_GRAY, 16, false, false, false}, kOk, 8},
                    PngCase{"GreyTrns", {PNG_COLOR_TYPE_GRAY, 8, true, false, false}, kNotHandled, 0},
                    PngCase{"GreyTrnsBkgd", {PNG_COLOR_TYPE_GRAY, 8, true, true, false}, kOk, 8},
                    PngCase{"GreyAlpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false}, kOk, 3},
                    PngCase{"Rgb8", {PNG_COLOR_TYPE_RGB, 8, false, false, true}, kOk, 2},
                    PngCase{"Rgb16", {PNG_COLOR_TYPE_RGB, 16, false, false, false}, kOk, 2},
                    PngCase{"Rgba8", {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false}, kOk, 3},
                    PngCase{"RgbaBkgd", {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true, false}, kOk, 2},
                    PngCase{"Palette2", {PNG_COLOR_TYPE_PALETTE, 2, false, false, false}, kOk, 2},
                    PngCase{"PaletteTrns", {PNG_COLOR_TYPE_PALETTE, 8, true, false, false}, kOk, 3},
                    PngCase{"PaletteTrnsBkgd", {PNG_COLOR_TYPE_PALETTE, 8, true, true, false}, kOk, 2}),
    [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

TEST(PngDecodeTest, EightBitColourMatchesLibpngsOwnDecode) {
  for (const int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    const std::vector<std::uint8_t> bytes = makePng({type, 8, false, false, false}, 7, 5);
    png_image image{};
    // libpng's simplified reader checks this version before it does anything else, so it has to be
    // set on the zeroed struct first.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    // Beginning the read fills in the file's own format, so the wanted one is set afterwards.
    // PNG_IMAGE_SIZE depends on it: 7 * 5 * 3 = 105 bytes for RGB, 140 for RGBA.
    image.format = type == PNG_COLOR_TYPE_RGB ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> theirs(PNG_IMAGE_SIZE(image));
    // A negative stride gives the rows bottom first, as the player keeps them.
    const int stride = -static_cast<int>(PNG_IMAGE_ROW_STRIDE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, theirs.data(), stride, nullptr));
    platform::DecodedPixels ours;
    ASSERT_EQ(platform::DecodePngMemory(bytes.data(), bytes.size(), &ours), platform::kPictureOk);
    EXPECT_EQ(std::memcmp(ours.pixels.get(), theirs.data(), theirs.size()), 0) << type;
  }
}

TEST(PngDecodeTest, RgbRowsComeBottomFirst) {
  const std::vector<std::uint8_t> bytes = makePng({PNG_COLOR_TYPE_RGB, 8, false, false, false}, 2, 3);
  platform::DecodedPixels out;
  ASSERT_EQ(platform::DecodePngMemory(bytes.data(), bytes.size(), &out), platform::kPictureOk);
  // The builder's top row starts with 0, its bottom row (y = 2) with 74.
  EXPECT_EQ(out.pixels[0], 74);
  // A row is 2 * 3 = 6 bytes, so offset 12 is the start of the third stored row, which is the top
  // of the picture.
  EXPECT_EQ(out.pixels[2 * 2 * 3], 0);
}

TEST(PngDecodeTest, PaletteWithTransparencyScansItsAlphaRange) {
  const std::string path = writeTemp(makePng({PNG_COLOR_TYPE_PALETTE, 8, true, false, false}, 4, 4), ".png");
  DecodedImage image;
  // LoadImageFile also fills in the alpha range, which the test needs. A range of 0 to 1 means the
  // picture holds both a fully transparent and a fully opaque pixel.
  ASSERT_EQ(LoadImageFile(path.c_str(), &image), kOk);
  EXPECT_EQ(image.format, 3);
  EXPECT_FLOAT_EQ(image.lowestAlpha, 0.0f);
  EXPECT_FLOAT_EQ(image.highestAlpha, 1.0f);
  std::remove(path.c_str());
}

TEST(PngDecodeTest, OverLargeOrNoPngIsRefusedBeforeDecoding) {
  const std::vector<std::uint8_t> wide = makePng({PNG_COLOR_TYPE_GRAY, 8, false, false, false}, 2049, 10);
  platform::DecodedPixels out;
  EXPECT_EQ(platform::DecodePngMemory(wide.data(), wide.size(), &out), platform::kPictureTooLarge);
  // Sixteen bytes are more than the eight of a PNG signature, so the refusal comes from their
  // content and not from a lack of bytes to look at.
  const std::uint8_t junk[16] = {1, 2, 3};
  EXPECT_EQ(platform::DecodePngMemory(junk, sizeof junk, &out), platform::kPictureFailed);
  DecodedImage image;
  // A file that cannot be opened has a result of its own, distinct from one that opens and fails
  // to decode.
  EXPECT_EQ(LoadImageFile("/nonexistent/picture.png", &image), kNoMatch);
}

// --- JPEG, GIF, BMP ----------------------------------------------------------------------------

TEST(PictureDecodeTest, JpegMatchesLibjpegBottomRowFirst) {
  const std::vector<std::uint8_t> bytes = makeJpeg(16, 8);
  const std::vector<std::uint8_t> reference = referenceJpeg(bytes);
  DecodedImage image;
  ASSERT_EQ(LoadImageMemory(static_cast<std::int64_t>(bytes.size()), bytes.data(), &image), kOk);
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 8);
  EXPECT_EQ(image.format, 2);
  for (int y = 0; y < 8; ++y) {
    // A row is 16 * 3 = 48 bytes. Stored row 0 is held against reference row 7, at offset 336. The
    // match is exact, so the decoder has to agree with libjpeg's default transform and upsampling.
    EXPECT_EQ(std::memcmp(image.pixels.get() + y * 48, reference.data() + (7 - y) * 48, 48), 0) << y;
  }
}

TEST(PictureDecodeTest, GifImageSitsOnItsScreenAndTransparentShowsTheBackground) {
  const std::vector<std::uint8_t> bytes = makeGif(4, 3, 1, 1, 2, 2, true);
  platform::DecodedPixels out;
  ASSERT_EQ(platform::DecodePictureMemory(bytes.data(), bytes.size(), &out), platform::kPictureOk);
  ASSERT_EQ(out.width, 4);
  ASSERT_EQ(out.height, 3);
  // Turns a column and a row counted from the top into a pointer into the bottom-first RGB rows.
  // For (1, 1) the offset is ((2 - 1) * 4 + 1) * 3 = 15.
  const auto at = [&](int x, int yTop) { return out.pixels.get() + ((2 - yTop) * 4 + x) * 3; };
  // Background index 2 (green) outside the image.
  EXPECT_EQ(at(0, 0)[1], 255);
  // Image pixel (0, 0) has index 0: black at screen (1, 1).
  EXPECT_EQ(at(1, 1)[0], 0);
  EXPECT_EQ(at(1, 1)[1], 0);
  // Image pixel (1, 0) has index 1, transparent: the background shows.
  EXPECT_EQ(at(2, 1)[1], 255);
  // Image pixel (1, 1) has index 2: green.
  EXPECT_EQ(at(2, 2)[1], 255);
}

TEST(PictureDecodeTest, BmpTwentyFourAndEightBit) {
  for (const int bits : {24, 8}) {
    const std::vector<std::uint8_t> bytes = makeBmp(3, 2, bits);
    platform::DecodedPixels out;
    ASSERT_EQ(platform::DecodePictureMemory(bytes.data(), bytes.size(), &out), platform::kPictureOk) << bits;
    ASSERT_EQ(out.width, 3);
    // The BMP headers take 14 + 40 = 54 bytes, and an 8-bit file puts 256 palette entries of 4
    // bytes before its pixels, which moves them to 1078.
    const std::uint32_t dataAt = bits == 8 ? 54 + 1024 : 54;
    const std::uint8_t* first = bytes.data() + dataAt;
    if (bits == 24) {
      // BMP stores blue first and the decoder gives red first, so bytes 0 and 2 change places.
      // Both keep the bottom row first, so the first stored pixel is the first decoded one.
      EXPECT_EQ(out.pixels[0], first[2]);
      EXPECT_EQ(out.pixels[2], first[0]);
    } else {
      const std::uint8_t* entry = bytes.data() + 54 + first[0] * 4;
      EXPECT_EQ(out.pixels[0], entry[2]);
      EXPECT_EQ(out.pixels[1], entry[1]);
    }
  }
}

TEST(PictureDecodeTest, BadAndOverLargePictures) {
  platform::DecodedPixels out;
  const std::vector<std::uint8_t> jpeg = makeJpeg(2049, 10);
  EXPECT_EQ(platform::DecodePictureMemory(jpeg.data(), jpeg.size(), &out), platform::kPictureTooLarge);
  const std::vector<std::uint8_t> gif = makeGif(2049, 10, 0, 0, 1, 1, false);
  EXPECT_EQ(platform::DecodePictureMemory(gif.data(), gif.size(), &out), platform::kPictureTooLarge);
  std::vector<std::uint8_t> bmp = makeBmp(3, 2, 24);
  bmp[18] = 0x01;  // width 2049
  bmp[19] = 0x08;
  EXPECT_EQ(platform::DecodePictureMemory(bmp.data(), bmp.size(), &out), platform::kPictureTooLarge);
  std::vector<std::uint8_t> truncated = makeBmp(3, 2, 24);
  // Three 24-bit pixels are 9 bytes padded to 12, so the two rows take 24 bytes and the cut leaves
  // the last one short.
  truncated.resize(truncated.size() - 4);
  EXPECT_EQ(platform::DecodePictureMemory(truncated.data(), truncated.size(), &out), platform::kPictureBadData);
  std::vector<std::uint8_t> badJpeg = makeJpeg(8, 8);
  // The start still looks like a JPEG but the headers are incomplete. The decoder has to turn
  // libjpeg's fatal error into a result code, since the default handler would end the process.
  badJpeg.resize(40);
  EXPECT_EQ(platform::DecodePictureMemory(badJpeg.data(), badJpeg.size(), &out), platform::kPictureBadData);
  const std::uint8_t text[] = "not a picture";
  EXPECT_EQ(platform::DecodePictureMemory(text, sizeof text, &out), platform::kPictureBadData);
  EXPECT_EQ(platform::DecodePictureFile("/nonexistent/x.jpg", &out), platform::kPictureCannotOpen);
  // The same out went through the failing calls above, so this shows that none of them left pixels
  // behind.
  EXPECT_EQ(out.pixels, nullptr);
}

// --- image summaries and sampling ------------------------------------------------------------

class TestImage : public TextureImage {
 public:
  ~TestImage() override = default;
};

TEST(TextureImageTest, AverageOfThreeByOneAndSampling) {
  auto* image = new TestImage;
  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[9]{255, 0, 0, 0, 255, 0, 0, 0, 255});
  image->SetPixels("rgb", std::move(pixels), 3, 1, 2, 1.0f, 1.0f);
  EXPECT_NEAR(image->averageColor().r, 1.0f / 3, 1e-6);
  EXPECT_NEAR(image->averageColor().g, 1.0f / 3, 1e-6);
  EXPECT_NEAR(image->averageColor().b, 1.0f / 3, 1e-6);
  EXPECT_FLOAT_EQ(image->firstTexelColor().r, 1.0f);
  RgbaColor c;
  // Starts as true so that the false expected below must have been written by Sample.
  bool alpha = true;
  // 1.25 with repeat is 0.25 (texel 0); without, the last column.
  image->Sample(1.25f, 0.5f, true, true, false, &c, &alpha);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FALSE(alpha);
  image->Sample(1.25f, 0.5f, false, false, false, &c, &alpha);
  EXPECT_FLOAT_EQ(c.b, 1.0f);
  // Bilinear at u = 0 with repeat: half the last column, half the first.
  image->Sample(0.0f, 0.5f, true, true, true, &c, &alpha);
  // Texel centres lie half a texel in, so u = 0 falls midway between texel 0 (red) and texel -1,
  // which wraps to texel 2 (blue). Green takes no part.
  EXPECT_NEAR(c.r, 0.5f, 1e-6);
  EXPECT_NEAR(c.b, 0.5f, 1e-6);
  // Any u stays inside the picture.
  for (const float u : {std::nanf(""), 1e30f, -1e30f, INFINITY, -INFINITY}) {
    // Nothing is expected of the colours; the calls just have to return. Converting NaN or 1e30 to
    // an integer is undefined in C++, so u and v need limiting before they become texel indices.
    image->Sample(u, u, false, true, true, &c, &alpha);
    image->Sample(u, u, true, false, false, &c, &alpha);
  }
  image->Release();
}

TEST(TextureImageTest, GlUseCountsDropTheNameAtZero) {
  auto* image = new TestImage;
  // Setting the name does not count as a use: the two uses added next bring the count to 2, and
  // the first release answers 1.
  image->SetGlTexture(true, 1, 42);
  image->AddGlTextureUse(true, 1);
  image->AddGlTextureUse(true, 1);
  EXPECT_EQ(image->ReleaseGlTextureUse(true, 1), 1);
  EXPECT_EQ(image->GetGlTexture(true, 1), 42);
  EXPECT_EQ(image->ReleaseGlTextureUse(true, 1), 0);
  EXPECT_EQ(image->GetGlTexture(true, 1), -1);
  EXPECT_FALSE(image->HasGlTexture(false, 0));
  image->Release();
}

// --- Paeth and resampling ----------------------------------------------------------------------

TEST(PaethFilterTest, RoundTripsAndMatchesThePredictor) {
  std::vector<std::uint8_t> pixels(7 * 5 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 97 + i / 7) & 0xFF);
  const std::vector<std::uint8_t> original = pixels;
  PaethFilterEncode(pixels.data(), 7, 5, 3);
  // Without this, an encoder and a decoder that both did nothing would pass the round trip.
  EXPECT_NE(pixels, original);
  // Row 0 byte 3 is predicted from the byte one pixel left (b = c = 0).
  EXPECT_EQ(pixels[3], static_cast<std::uint8_t>(original[3] - original[0]));
  PaethFilterDecode(pixels.data(), 7, 5, 3);
  EXPECT_EQ(pixels, original);
  PaethFilterDecode(nullptr, 7, 5, 3);
}

// libpng's own Paeth rows: a PNG written with only the Paeth filter, its
// image data inflated and the filter-type bytes dropped, is what
// PaethFilterEncode makes of the same rows.
void pngToVector(png_structp png, png_bytep data, png_size_t n) {
  // libpng delivers the file in many pieces, so each is appended to the vector given to
  // png_set_write_fn.
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Given a null flush function, libpng falls back to its own, which takes the I/O pointer for a
// FILE. Here that pointer is a vector.
void pngNoFlush(png_structp) {}

TEST(PaethFilterTest, MatchesLibpngsPaethRows) {
  constexpr int kW = 6;
  constexpr int kH = 4;
  std::vector<std::uint8_t> rows(kW * kH * 3);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>((i * 29 + i / 5 * 7) & 0xFF);
  std::vector<std::uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &file, &pngToVector, &pngNoFlush);
  png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_PAETH);
  png_write_info(png, info);
  for (int y = 0; y < kH; ++y) png_write_row(png, rows.data() + y * kW * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);

  std::vector<std::uint8_t> idat;
  // The first chunk follows the 8-byte signature. A chunk is a big-endian length, a type, the data
  // and a checksum, so a step is 12 bytes plus the length. The data of several IDAT chunks forms
  // one zlib stream and is joined before inflating.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = (file[at] << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) {
      idat.insert(idat.end(), file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at) + 8 + length);
    }
    at += 12 + length;
  }
  // A row is one filter-type byte and 18 pixel bytes, so four rows inflate to 76.
  std::vector<std::uint8_t> inflated(kH * (1 + kW * 3));
  uLongf size = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &size, idat.data(), static_cast<uLong>(idat.size())), Z_OK);
  ASSERT_EQ(size, inflated.size());
  std::vector<std::uint8_t> theirs;
  for (int y = 0; y < kH; ++y) {
    ASSERT_EQ(inflated[y * (1 + kW * 3)], PNG_FILTER_VALUE_PAETH) << y;
    theirs.insert(theirs.end(), inflated.begin() + y * (1 + kW * 3) + 1, inflated.begin() + (y + 1) * (1 + kW * 3));
  }
  PaethFilterEncode(rows.data(), kW, kH, 3);
  EXPECT_EQ(rows, theirs);
}

TEST(ResampleTest, CropsCentrallyAndAveragesAreas) {
  // The target is square, so the largest central square is kept: 100 wide, starting at (200 - 100)
  // / 2 = 50.
  const CropRect crop = ResampleCrop(200, 100, 64, 64);
  EXPECT_EQ(crop.x, 50);
  EXPECT_EQ(crop.y, 0);
  EXPECT_EQ(crop.width, 100);
  EXPECT_EQ(crop.height, 100);
  // 200 x 100 grey: left half 0, right half 255; the central square is half
  // and half, so the 64 x 64 result goes from black to white at its middle.
  std::vector<std::uint8_t> grey(200 * 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) grey[y * 200 + x] = x < 100 ? 0 : 255;
  }
  std::unique_ptr<std::uint8_t[]> out;
  ASSERT_EQ(ResampleImage(grey.data(), 200, 100, 8, false, &out, 64, 64), kOk);
  // A target pixel covers 100 / 64 = 1.5625 source columns. The first covers columns 50 to 51.56,
  // wholly black, and the last 148.44 to 150, wholly white.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[63], 255);
  // Padded rows keep their padding: 3 RGB pixels are 9 bytes, padded to 12.
  std::vector<std::uint8_t> rgb(12 * 2, 90);
  ASSERT_EQ(ResampleImage(rgb.data(), 3, 2, 2, true, &out, 3, 2), kOk);
  EXPECT_EQ(out[8], 90);
  // The source padding holds 90 as well, so a zero here shows that padding is written as zero and
  // not copied.
  EXPECT_EQ(out[9], 0);
  EXPECT_EQ(ResampleImage(grey.data(), 200, 100, 0, false, &out, 4, 4), kFailed);
}

}  // namespace
}  // namespace kestrane
