/*
 * Texture bodies are assembled byte by byte in the layout of a chosen stream version, read into a
 * texture inside a fresh universe, and checked for result, size and pixels. The helpers have to
 * run in stream order: texture head, image part head, then the picture block. Several tests write
 * the texture out again and read it into a second universe. Textures read with the same source
 * share one image, which the later tests follow through GL names, unloading and the release of a
 * device. The last test checks that deleting a texture reaches its users.
 */
#include "media/ImageTexture.h"

#include "media/ImageDecoding.h"
#include "media/TextureImage.h"
#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "tests/render/GlTestSupport.h"
#include "scene/Material.h"
#include "scene/SettingsGroup.h"
#include "world/RenderManager.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Version {
  std::int16_t major, minor, build;
};

// Writes the image texture body of a version by the documented layout.
class BodyBuilder {
 public:
  // The version adds no bytes to the body. It lets the helpers choose a layout, and the reader
  // must be given the same one through setVersion.
  explicit BodyBuilder(Version v) : mVersion(v) {}

  BodyBuilder& u8(std::uint8_t b) {
    mBytes.push_back(b);
    return *this;
  }
  BodyBuilder& i32(std::int32_t v) {
    // Lowest byte first: 258 becomes 02 01 00 00. The cast to unsigned makes the shift work on the
    // plain bit pattern of a negative value.
    for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  BodyBuilder& f32(float f) {
    std::uint32_t v = 0;
    // Copies the bits instead of converting the value: 1.0f is 0x3F800000 and is stored as 00 00
    // 80 3F.
    std::memcpy(&v, &f, 4);
    return i32(static_cast<std::int32_t>(v));
  }
  BodyBuilder& text(const char* t) {
    // Text has no length in front; the zero byte after it marks its end.
    for (const char* p = t; *p != '\0'; ++p) mBytes.push_back(static_cast<std::uint8_t>(*p));
    mBytes.push_back(0);
    return *this;
  }
  BodyBuilder& bytes(const Bytes& b) {
    mBytes.insert(mBytes.end(), b.begin(), b.end());
    return *this;
  }
  const Bytes& data() const { return mBytes; }
  Version version() const { return mVersion; }

 private:
  Version mVersion;
  Bytes mBytes;
};

// Strictly newer, compared by major, then minor, then build. A version equal to the limit gives
// false, so 1.5.115 still uses the layout that came before its limit.
bool newerThan(Version v, int a, int b, int c) {
  if (v.major != a) return v.major > a;
  if (v.minor != b) return v.minor > b;
  return v.build > c;
}

// Raw pixels as the writer stores them: Paeth filtered, then zlib.
Bytes rawEmbedded(const Bytes& pixels, int w, int h, int bpp) {
  // The filter works in place, so it gets a copy and the caller's pixels stay usable for
  // comparison.
  Bytes filtered = pixels;
  PaethFilterEncode(filtered.data(), w, h, bpp);
  // n goes in as the capacity, which compressBound makes large enough for the worst case, and
  // comes back as the packed length. The buffer is then cut to it, because its size is written to
  // the stream as the byte count.
  uLongf n = compressBound(static_cast<uLong>(filtered.size()));
  Bytes packed(n);
  EXPECT_EQ(compress2(packed.data(), &n, filtered.data(), static_cast<uLong>(filtered.size()), 9), Z_OK);
  packed.resize(n);
  return packed;
}

// Gives 5, 18, 31 and so on modulo 256. As 13 is odd, the values repeat only after 256 bytes, so a
// shifted or swapped row shows up in a comparison.
Bytes pattern(int n) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 13 + 5);
  return b;
}

// The Texture body up to the image part, for a version of format 2.
void textureHead(BodyBuilder& b, const char* source) {
  b.u8(0);  // no name, no dynamic properties
  // The two limits give three layouts: up to 1.5.110 neither source nor flag byte, up to 1.5.115
  // the flag byte alone, and after that both. For older versions the source argument is ignored.
  if (newerThan(b.version(), 1, 5, 115)) b.text(source);
  if (!newerThan(b.version(), 1, 5, 110)) return;
  b.u8(newerThan(b.version(), 3, 0, 14) ? 0x02 : 0x00);  // from URL off (stored on)
}

void imagePartHead(BodyBuilder& b, int format) {
  // Up to 1.0.802 the head is three bytes with the format in the middle and no floats. Later
  // versions put the format first, followed by one float, and by a second one after 3.0.1.
  if (!newerThan(b.version(), 1, 0, 802)) {
    b.u8(0).u8(static_cast<std::uint8_t>(format)).u8(0);
    return;
  }
  b.u8(static_cast<std::uint8_t>(format)).f32(1.0f);
  if (newerThan(b.version(), 3, 0, 1)) b.f32(1.0f);
}

void embeddedRaw(BodyBuilder& b, const Bytes& pixels, int w, int h, int bpp) {
  const Bytes packed = rawEmbedded(pixels, w, h, bpp);
  // The block is width, height, the encoding byte, the packed length and the packed bytes.
  // Encoding 3 is filtered and deflated pixels; the JPEG test below uses 4.
  b.i32(w).i32(h).u8(3).i32(static_cast<std::int32_t>(packed.size())).bytes(packed);
}

class ImageTextureTest : public ::testing::Test {
 protected:
  void SetUp() override { makeUniverse(universe); }

  // ASSERT macros need a function returning void, so the universe is handed back through the
  // parameter. Being static and separate from SetUp, it can also build the second universe of the
  // round-trip tests.
  static void makeUniverse(std::unique_ptr<Universe>& u) {
    u = std::make_unique<Universe>(false, false);
    ASSERT_EQ(u->Initialize(), kOk);
    auto* group = u->CreateVisual(kClassSettingsGroup);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(u->registry()->AddRoot(static_cast<SettingsGroup*>(group)), 0);
  }

  // The texture is registered with the universe, and tests do not delete it themselves; the one
  // that needs it gone asks the universe.
  ImageTexture* make(Universe& u) {
    auto* texture = static_cast<ImageTexture*>(u.CreateResource(127));
    EXPECT_NE(texture, nullptr);
    EXPECT_TRUE(u.AddResourceAt(texture, 0));
    return texture;
  }

  // The version must be the one the body was built for. outLeft receives the number of unread
  // bytes, and zero after a success shows that the reader consumed the whole body.
  static ResultCode read(ImageTexture* texture, const Bytes& body, Version v, std::int64_t* outLeft = nullptr) {
    MemoryStreamReader reader(body.data(), body.size());
    reader.setVersion(v.major, v.minor, v.build, 0);
    reader.setFormat(2);
    const ResultCode result = texture->ReadBody(reader);
    if (outLeft != nullptr) *outLeft = reader.Remaining();
    return result;
  }

  std::unique_ptr<Universe> universe;
};

// --- names and sizes ---------------------------------------------------------------------------

TEST(ImageTextureNamesTest, RawBufferOfThreeHundredByTwoHundred) {
  // The pixels are 300 * 200 * 3 = 180000 bytes, so the buffer has 1811 bytes to spare for data
  // that does not compress.
  EXPECT_EQ(ImageTexture::RawBufferSize(300 * 200 * 3), 181811u);
}

// A relative name replaces the last segment of the stream's own address. A file picture is
// accepted when the stream is itself a file and refused when it came over http. An empty name, a
// null base, an ftp base and the javascript and data schemes give no address.
TEST(ImageTextureNamesTest, PictureUrlsResolveAgainstTheStream) {
  struct Row {
    const char* name;
    const char* base;
    ResultCode result;
    const char* url;
  } rows[] = {
      {"checker.png", "http://example.com/worlds/a.kvs", kOk, "http://example.com/worlds/checker.png"},
      {"checker.png", "file:///tmp/w/a.kvs", kOk, "file:///tmp/w/checker.png"},
      {"https://cdn.example/x.jpg", "http://example.com/a.kvs", kOk, "https://cdn.example/x.jpg"},
      {"file:///etc/passwd", "http://example.com/a.kvs", kFailed, nullptr},
      {"file:///tmp/w/x.png", "file:///tmp/w/a.kvs", kOk, "file:///tmp/w/x.png"},
      {"javascript:alert(1)", "http://example.com/a.kvs", kFailed, nullptr},
      {"data:image/png;base64,AAAA", "http://example.com/a.kvs", kFailed, nullptr},
      {"checker.png", nullptr, kFailed, nullptr},
      {"", "http://example.com/a.kvs", kFailed, nullptr},
      {"checker.png", "ftp://example.com/a.kvs", kFailed, nullptr},
  };
  for (const Row& row : rows) {
    OwnString out;
    EXPECT_EQ(ImageTexture::ResolvePictureUrl(row.name, row.base, &out), row.result) << row.name;
    // Failing rows carry a null url, and for them nothing is said about the output string.
    if (row.url != nullptr) {
      EXPECT_STREQ(out.text(), row.url) << row.name;
    }
  }
}

TEST_F(ImageTextureTest, PageSourcesKeepOnlyTheirFileName) {
  ImageTexture* texture = make(*universe);
  // Both kinds of slash end a directory here, and the next case shows that a colon does too: what
  // follows the last separator is kept.
  ASSERT_EQ(texture->SetString(kPropertyImageSource, 0, "C:\\pictures\\..\\secret/wood.png"), kOk);
  EXPECT_STREQ(texture->source(), "wood.png");
  ASSERT_EQ(texture->SetString(kPropertyImageSource, 0, "http:wood2.png"), kOk);
  EXPECT_STREQ(texture->source(), "wood2.png");
}

// --- embedded pictures -------------------------------------------------------------------------

TEST_F(ImageTextureTest, RawEmbeddedRoundTripAndACachedNameSkipsItsBytes) {
  const Bytes pixels = pattern(5 * 3 * 3);
  BodyBuilder b({4, 5, 0});
  textureHead(b, "C:\\art\\stone.png");
  imagePartHead(b, 2);
  embeddedRaw(b, pixels, 5, 3, 3);
  ImageTexture* texture = make(*universe);
  ASSERT_EQ(read(texture, b.data(), b.version()), kOk);
  EXPECT_STREQ(texture->source(), "stone.png");
  ASSERT_NE(texture->image(), nullptr);
  EXPECT_EQ(texture->GetWidth(), 5);
  EXPECT_EQ(std::memcmp(texture->image()->pixels(), pixels.data(), pixels.size()), 0);

  // A second texture of the same source takes the cached image.
  ImageTexture* second = make(*universe);
  // Starts at -1, so the zero expected below has to come from the reader.
  std::int64_t left = -1;
  ASSERT_EQ(read(second, b.data(), b.version(), &left), kOk);
  EXPECT_EQ(second->image(), texture->image());
  // Even when the image comes from the cache, the embedded bytes have to be passed over, or
  // whatever follows in a stream would be read from the wrong place.
  EXPECT_EQ(left, 0);

  // Written and read back into another world.
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(texture->WriteBody(writer), kOk);
  // In the same universe the copy would be given the image already held under stone.png, and the
  // written bytes would go unchecked.
  std::unique_ptr<Universe> other;
  makeUniverse(other);
  ImageTexture* copy = make(*other);
  ASSERT_EQ(read(copy, writer.bytes(), {4, 5, 0}), kOk);
  ASSERT_NE(copy->image(), nullptr);
  EXPECT_EQ(std::memcmp(copy->image()->pixels(), pixels.data(), pixels.size()), 0);
  // The shared pixels are never left filtered by the writer.
  EXPECT_EQ(std::memcmp(texture->image()->pixels(), pixels.data(), pixels.size()), 0);
}

Bytes makeJpeg(int w, int h) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer, libjpeg allocates one with malloc and replaces it as it grows. The pointer
  // and size are final after jpeg_finish_compress, and the caller frees the buffer, here after
  // copying it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set first.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  Bytes row(static_cast<std::size_t>(w) * 3, 200);
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

TEST_F(ImageTextureTest, JpegEmbeddedRoundTrip) {
  const Bytes jpeg = makeJpeg(16, 8);
  BodyBuilder b({4, 5, 0});
  textureHead(b, "photo.jpg");
  imagePartHead(b, 2);
  b.i32(16).i32(8).u8(4).i32(static_cast<std::int32_t>(jpeg.size())).bytes(jpeg);
  ImageTexture* texture = make(*universe);
  ASSERT_EQ(read(texture, b.data(), b.version()), kOk);
  ASSERT_TRUE(texture->IsReady());
  EXPECT_EQ(texture->GetWidth(), 16);
  EXPECT_EQ(texture->GetPixelFormat(), 2);
  RgbaColor average;
  texture->GetAverageColor(false, &average);
  // JPEG is lossy, so a flat picture of value 200 is checked by its average, 200 / 255 = 0.784,
  // with room for about five levels.
  EXPECT_NEAR(average.r, 200.0f / 255.0f, 0.02f);

  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(texture->WriteBody(writer), kOk);
  std::unique_ptr<Universe> other;
  makeUniverse(other);
  ImageTexture* copy = make(*other);
  ASSERT_EQ(read(copy, writer.bytes(), {4, 5, 0}), kOk);
  ASSERT_TRUE(copy->IsReady());
  EXPECT_EQ(copy->GetHeight(), 8);
}

TEST_F(ImageTextureTest, PlaceholderThenPartTwo) {
  const Bytes pixels = pattern(6 * 5 * 3);
  ImageTexture* texture = make(*universe);
  // Value 4 is bit 2, which stands for part 2. It has to be set before reading, because it makes
  // the body end in a small placeholder in place of the full picture.
  texture->setPartFlags(static_cast<std::uint8_t>(ObjectBase::kMainPart | 4u));
  BodyBuilder b({4, 5, 0});
  textureHead(b, "big.png");
  imagePartHead(b, 2);
  const Bytes small = pattern(4 * 4 * 3);
  // A placeholder has no encoding byte: after the size come the count, 4 * 4 * 3 = 48, and the
  // plain pixels.
  b.i32(4).i32(4).i32(48).bytes(small);
  ASSERT_EQ(read(texture, b.data(), b.version()), kOk);
  ASSERT_NE(texture->image(), nullptr);
  EXPECT_EQ(texture->GetWidth(), 4);
  // The placeholder goes under a prefixed name, so it is not taken for the full picture of the
  // same source.
  EXPECT_STREQ(texture->image()->name(), "__KVATempLowResImage__big.png");

  BodyBuilder part({4, 5, 0});
  // The part holds just the picture block. The pixel format is not repeated, so reading it relies
  // on the main body having been read before.
  embeddedRaw(part, pixels, 6, 5, 3);
  MemoryStreamReader reader(part.data().data(), part.data().size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  ASSERT_EQ(texture->ReadPartData(reader, 2), kOk);
  EXPECT_EQ(texture->GetWidth(), 6);
  EXPECT_TRUE(texture->isChanged());
  EXPECT_EQ(std::memcmp(texture->image()->pixels(), pixels.data(), pixels.size()), 0);
}

TEST_F(ImageTextureTest, PlaceholderSamplesThePicture) {
  // A 9 x 9 grey picture written with part 2 keeps rows and columns 0, 2, 4, 6.
  const Bytes pixels = pattern(9 * 9);
  BodyBuilder b({4, 5, 0});
  textureHead(b, "grey.png");
  imagePartHead(b, 8);
  embeddedRaw(b, pixels, 9, 9, 1);
  ImageTexture* texture = make(*universe);
  ASSERT_EQ(read(texture, b.data(), b.version()), kOk);
  // Set after reading, so that the full picture is read in and the writer then puts out a
  // placeholder.
  texture->setPartFlags(static_cast<std::uint8_t>(ObjectBase::kMainPart | 4u));
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(texture->WriteBody(writer), kOk);
  const Bytes& out = writer.bytes();
  // s = trunc((1/3 + 0.00001) x 8) = 2; the placeholder ends the body.
  ASSERT_GE(out.size(), 16u);
  // The last 16 bytes are the 4 x 4 placeholder at one byte a pixel. p[5] is row 1, column 1,
  // taken from picture row 2, column 2 at index 20; p[15] comes from row 6, column 6 at index 60.
  const std::uint8_t* p = out.data() + out.size() - 16;
  EXPECT_EQ(p[0], pixels[0]);
  EXPECT_EQ(p[1], pixels[2]);
  EXPECT_EQ(p[5], pixels[1 * 2 * 9 + 2]);
  EXPECT_EQ(p[15], pixels[6 * 9 + 6]);
}

struct LayoutCase {
  const char* name;
  Version version;
};

// The fixture is already a gtest Test, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ImageTextureLayoutTest : public ImageTextureTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(ImageTextureLayoutTest, ReadsTheLayoutOfItsVersion) {
  const Version v = GetParam().version;
  const Bytes pixels = pattern(3 * 2 * 3);
  BodyBuilder b(v);
  textureHead(b, "old.png");
  imagePartHead(b, 2);
  embeddedRaw(b, pixels, 3, 2, 3);
  ImageTexture* texture = make(*universe);
  std::int64_t left = -1;
  ASSERT_EQ(read(texture, b.data(), v, &left), kOk);
  // A field read though its version lacks it, or missed though it has it, would leave a count
  // other than zero or spoil the pixels.
  EXPECT_EQ(left, 0);
  ASSERT_TRUE(texture->IsReady());
  EXPECT_EQ(std::memcmp(texture->image()->pixels(), pixels.data(), pixels.size()), 0);
}

// Several versions sit right at a limit: 1.0.802 is the last with the three-byte head, 1.5.110 the
// last without a flag byte, 1.5.115 the last without a source, and 3.0.14 the last with the flag
// byte zero. 3.0.2 is just past the limit for the second float.
INSTANTIATE_TEST_SUITE_P(Versions, ImageTextureLayoutTest,
                         testing::Values(LayoutCase{"v1_0_800", {1, 0, 800}}, LayoutCase{"v1_0_802", {1, 0, 802}},
                                         LayoutCase{"v1_5_110", {1, 5, 110}}, LayoutCase{"v1_5_115", {1, 5, 115}},
                                         LayoutCase{"v3_0_2", {3, 0, 2}}, LayoutCase{"v3_0_14", {3, 0, 14}},
                                         LayoutCase{"v4_5_0", {4, 5, 0}}),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(ImageTextureTest, OldPlaceholderWithFourBytesAPixel) {
  ImageTexture* texture = make(*universe);
  texture->setPartFlags(static_cast<std::uint8_t>(ObjectBase::kMainPart | 4u));
  BodyBuilder b({1, 0, 800});
  textureHead(b, "x");
  imagePartHead(b, 2);
  b.i32(2).i32(1).i32(8).bytes({10, 20, 30, 99, 40, 50, 60, 99});
  ASSERT_EQ(read(texture, b.data(), b.version()), kOk);
  ASSERT_TRUE(texture->IsReady());
  EXPECT_EQ(texture->GetPixelFormat(), 2);
  // The fourth byte of a stored pixel is dropped, so 10 20 30 99 40 50 60 99 becomes 10 20 30 40
  // 50 60 and index 3 is the second pixel's red.
  EXPECT_EQ(texture->image()->pixels()[3], 40);
}

struct BadCase {
  const char* name;
  int width;
  int height;
  int format;
  int encoding;
  int countDelta;  // added to the real count
  int inflatedDelta;  // pixels fewer than the size says
  ResultCode result;
};

class ImageTextureBadTest : public ImageTextureTest, public testing::WithParamInterface<BadCase> {};

TEST_P(ImageTextureBadTest, RefusesBadEmbeddedPictures) {
  const BadCase& c = GetParam();
  // BytesPerPixel is asked only about formats 2 to 9. For the others 3 is a filler that gives the
  // body some bytes.
  const int bpp = c.format >= 2 && c.format <= 9 ? BytesPerPixel(c.format) : 3;
  // The header carries the case's own size, while the payload is built from a small valid one, so
  // width 2049 still comes with the bytes of a 2 x 2 picture.
  const int w = c.width > 0 && c.width <= 2048 ? c.width : 2;
  const int h = c.height > 0 ? c.height : 2;
  const int n = w * h * bpp - c.inflatedDelta;
  // With a byte missing, n need not divide into whole pixels, so the bytes are filtered as one row
  // of n single-byte pixels. What counts is the inflated length: ShortInflate gives 2 * 2 * 3 - 1
  // = 11.
  const Bytes packed = rawEmbedded(pattern(n), n, 1, 1);
  BodyBuilder b({4, 5, 0});
  textureHead(b, "bad.png");
  imagePartHead(b, c.format);
  b.i32(c.width).i32(c.height).u8(static_cast<std::uint8_t>(c.encoding));
  b.i32(static_cast<std::int32_t>(packed.size()) + c.countDelta).bytes(packed);
  ImageTexture* texture = make(*universe);
  EXPECT_EQ(read(texture, b.data(), b.version()), c.result);
  EXPECT_FALSE(texture->IsReady());
}

// Bad sizes, formats and counts give kReadFailed. An encoding the reader does not know gives
// kFailed, although the rest of that body is in order.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageTextureBadTest,
    testing::Values(BadCase{"Wide", 2049, 2, 2, 3, 0, 0, kReadFailed},
                    BadCase{"ZeroWidthWithBytes", 0, 2, 2, 3, 0, 0, kReadFailed},
                    BadCase{"FormatNone", 2, 2, 0, 3, 0, 0, kReadFailed},
                    BadCase{"FormatColourIndex", 2, 2, 1, 3, 0, 0, kReadFailed},
                    BadCase{"FormatTen", 2, 2, 10, 3, 0, 0, kReadFailed},
                    BadCase{"CountPastTheEnd", 2, 2, 2, 3, 1000, 0, kReadFailed},
                    BadCase{"ShortInflate", 2, 2, 2, 3, 0, 1, kReadFailed},
                    BadCase{"UnknownEncoding", 2, 2, 2, 2, 0, 0, kFailed}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(ImageTextureTest, PlaceholderCountMustBeItsPixels) {
  ImageTexture* texture = make(*universe);
  texture->setPartFlags(static_cast<std::uint8_t>(ObjectBase::kMainPart | 4u));
  BodyBuilder b({4, 5, 0});
  textureHead(b, "p.png");
  imagePartHead(b, 2);
  // The size calls for 4 * 4 * 3 = 48 bytes, so a count of 47 is refused although that many bytes
  // really follow.
  b.i32(4).i32(4).i32(47).bytes(pattern(47));
  EXPECT_EQ(read(texture, b.data(), b.version()), kReadFailed);
  BodyBuilder big({4, 5, 0});
  textureHead(big, "p.png");
  imagePartHead(big, 2);
  // Here the count is right, 5 * 4 * 3 = 60, so the refusal comes from the width of 5.
  big.i32(5).i32(4).i32(60).bytes(pattern(60));
  EXPECT_EQ(read(texture, big.data(), big.version()), kReadFailed);
}

// --- sharing and deletion ----------------------------------------------------------------------

TEST_F(ImageTextureTest, TwoTexturesShareOneImageAndOneGlNamePerKindAndVariant) {
  BodyBuilder b({4, 5, 0});
  textureHead(b, "shared.png");
  imagePartHead(b, 2);
  embeddedRaw(b, pattern(2 * 2 * 3), 2, 2, 3);
  ImageTexture* first = make(*universe);
  ImageTexture* second = make(*universe);
  ASSERT_EQ(read(first, b.data(), b.version()), kOk);
  ASSERT_EQ(read(second, b.data(), b.version()), kOk);
  ASSERT_EQ(first->image(), second->image());
  RecordingRenderer software;
  RecordingRenderer accelerated;
  accelerated.SetAnswer("IsHardwareAccelerated", 1);
  for (ImageTexture* t : {first, second}) {
    EXPECT_TRUE(t->Bind(software, 0));
    EXPECT_TRUE(t->Bind(software, 1));
    EXPECT_TRUE(t->Bind(accelerated, 1));
  }
  // Two variants on the software renderer make two names and the single accelerated variant makes
  // one. The second texture creates none, because it finds them on the shared image.
  EXPECT_EQ(software.countOf("CreateTexture2"), 2);
  EXPECT_EQ(accelerated.countOf("CreateTexture"), 1);
  EXPECT_EQ(first->GetGlName(false, 1), second->GetGlName(false, 1));
  RenderManager* rm = universe->renderManager()->asRenderManager();
  // Unloading one keeps the names alive for the other.
  first->Unload();
  EXPECT_EQ(rm->texturesToDelete(true).count(), 0);
  EXPECT_EQ(rm->texturesToDelete(false).count(), 0);
  second->Unload();
  // The flag here is true for software names, the opposite of GetGlName, where true means
  // accelerated. The two software variants wait in one list and the accelerated name in the other.
  EXPECT_EQ(rm->texturesToDelete(true).count(), 2);
  EXPECT_EQ(rm->texturesToDelete(false).count(), 1);
}

// An image target filed with the accelerated devices, whose names go with
// the device itself (software names wait for the last software device).
class AcceleratedImageDevice final : public ImageGlRenderer {
 public:
  bool IsHardwareAccelerated() override { return true; }
};

// On llvmpipe: one GL texture for both textures; releasing the device
// takes every texture's names of its kind, and the name is deleted there.
TEST_F(ImageTextureTest, TheDeviceTakesTheTexturesNamesWithIt) {
  KESTRANE_REQUIRE_GL();
  BodyBuilder b({4, 5, 0});
  textureHead(b, "gl.png");
  imagePartHead(b, 2);
  embeddedRaw(b, pattern(4 * 4 * 3), 4, 4, 3);
  ImageTexture* first = make(*universe);
  ImageTexture* second = make(*universe);
  ASSERT_EQ(read(first, b.data(), b.version()), kOk);
  ASSERT_EQ(read(second, b.data(), b.version()), kOk);
  RenderManager* rm = universe->renderManager()->asRenderManager();
  auto* device = new AcceleratedImageDevice();
  // Binding makes real GL calls, so the device has to be created and made current first.
  ASSERT_EQ(device->Create(4, 4, nullptr, nullptr), kOk);
  rm->addDevice(device);
  ASSERT_EQ(device->MakeCurrent(), kOk);
  ASSERT_TRUE(first->Bind(*device, 0));
  ASSERT_TRUE(second->Bind(*device, 0));
  const int name = first->GetGlName(true, 0);
  ASSERT_GT(name, 0);
  EXPECT_EQ(second->GetGlName(true, 0), name);
  // Binding the second texture reused the name and counted as another use of it.
  EXPECT_EQ(first->image()->glTextureUses(true, 0), 2);
  // The name was read into a local before this, because afterwards both textures and the image
  // answer -1.
  rm->ReleaseImageDevice(device);
  EXPECT_EQ(first->GetGlName(true, 0), -1);
  EXPECT_EQ(second->GetGlName(true, 0), -1);
  EXPECT_EQ(first->image()->GetGlTexture(true, 0), -1);
  EXPECT_EQ(rm->texturesToDelete(false).count(), 0) << "deleted in the device's context";
}

class Holder final : public TextureUser {
 public:
  void OnTextureDeleted(Texture* texture) override { deleted.push_back(texture); }
  // A list and not a single pointer, so that being told twice would show in its size.
  std::vector<Texture*> deleted;
};

TEST_F(ImageTextureTest, ADeletedTextureTellsEveryUser) {
  ImageTexture* texture = make(*universe);
  auto* material = static_cast<Material*>(universe->CreateAttribute(kClassMaterial));
  ASSERT_TRUE(universe->AddAttribute(material));
  material->AttachTexture(texture);
  ImageTexture* screenStandIn = make(*universe);
  Holder holder;
  texture->AddTextureUser(screenStandIn, &holder);
  // The material counts as one user by attaching, and the holder registered for the other texture
  // is the second.
  EXPECT_EQ(texture->userCount(), 2);
  universe->DeleteResource(texture);
  EXPECT_EQ(material->texture(), nullptr);
  ASSERT_EQ(holder.deleted.size(), 1u);
  // The texture is gone by now, so its pointer is compared as an address and not followed.
  EXPECT_EQ(holder.deleted[0], texture);
}

}  // namespace
}  // namespace kestrane
