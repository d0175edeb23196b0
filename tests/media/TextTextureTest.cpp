/*
 * Follows a TextTexture from its text to a raster, made by Prepare, and on to a renderer texture,
 * made by Bind. A recording renderer shows which calls Bind makes, and a real GL device lets the
 * uploaded texels be read back and compared with the raster. Prepare has to come before Bind, and
 * setting a new text drops the raster so that it must be prepared again. The remaining tests cover
 * the property rules, the clamping of the style, and the stream and copy paths that carry the text
 * settings to another object.
 */
#include "media/TextTexture.h"

#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "render/TextRasterizer.h"
#include "core/BinaryStream.h"
#include "tests/render/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

namespace kestrane {
namespace {

// Answers the first call of that name in recorded order, or null when there is none. The pointer
// leads into the renderer's own record, so the caller reads it before making further calls.
const RecordedCall* findCall(const RecordingRenderer& renderer, const char* name) {
  for (const RecordedCall& call : renderer.calls()) {
    if (call.name == name) return &call;
  }
  return nullptr;
}

TEST(TextTextureTest, RasterBuildsOnPrepareAndBindsAsABitmap) {
  TextTexture texture;
  texture.setText("Hello");
  // The load state is 2 while the text still waits to be rasterised and 1 once Prepare has
  // succeeded.
  EXPECT_EQ(texture.GetLoadState(), 2);
  EXPECT_EQ(texture.Prepare(), 1);
  ASSERT_TRUE(texture.IsReady());
  EXPECT_EQ(texture.GetLoadState(), 1);
  EXPECT_GT(texture.GetWidth(), 10);
  EXPECT_GT(texture.GetHeight(), 5);
  EXPECT_EQ(texture.GetRasterYOrigin(), texture.raster()->yOrigin());
  EXPECT_EQ(texture.GetPixelFormat(), 8);
  // Some ink and some paper.
  int ink = 0;
  for (int y = 0; y < texture.GetHeight(); ++y) {
    for (int x = 0; x < texture.GetWidth(); ++x) ink += texture.raster()->ink(x, y) ? 1 : 0;
  }
  // Both bounds are needed: a blank raster fails the first and a solid block the second.
  EXPECT_GT(ink, 0);
  EXPECT_LT(ink, texture.GetWidth() * texture.GetHeight());

  RecordingRenderer renderer;
  EXPECT_TRUE(texture.Bind(renderer, 0));
  EXPECT_TRUE(texture.Bind(renderer, 0));
  // Two binds to the same renderer make one texture; the second reuses what the first created.
  EXPECT_EQ(renderer.countOf("CreateTexture2"), 1);
  const RecordedCall* create = findCall(renderer, "CreateTexture2");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->arguments[0], texture.GetWidth());
  EXPECT_EQ(create->arguments[3], kPixelFormatBitmap);
  EXPECT_EQ(create->arguments[4], 1);
  texture.ApplyColor(renderer);
  EXPECT_EQ(renderer.countOf("SetColor"), 1);

  // A new text drops the raster until the next prepare.
  texture.setText("");
  // An empty text is reported as null, not as an empty string.
  EXPECT_EQ(texture.text(), nullptr);
  EXPECT_FALSE(texture.IsReady());
  // An empty text rasterises to nothing: no bits, nothing to bind.
  (void)texture.Prepare();
  // The renderer still has the texture made for "Hello", so false here also shows that the old one
  // is not bound in its place.
  EXPECT_FALSE(texture.Bind(renderer, 0));
}

TEST(TextTextureTest, LlvmpipeTextureIsBrightWhereTheRasterHasInk) {
  KESTRANE_REQUIRE_GL();
  ImageGlRenderer device;
  ASSERT_EQ(device.Create(8, 8, nullptr, nullptr), kOk);
  // The GL calls below act on the current context, so the device must be current before the first
  // Bind.
  ASSERT_EQ(device.MakeCurrent(), kOk);
  // A short line and a long one (rows of two words and of ten); neither is a
  // power of two wide, so both are scaled up on upload.
  for (const char* text : {"Hello", "Score: 1234 WWWWWWWWWW"}) {
    SCOPED_TRACE(text);
    TextTexture texture;
    texture.setText(text);
    texture.setPointSize(14);
    ASSERT_EQ(texture.Prepare(), 1);
    const TextRasterizer* raster = texture.raster();
    ASSERT_TRUE(texture.Bind(device, 0));
    const int name = texture.GetGlName(false, 0);
    ASSERT_GT(name, 0);
    // The queries below read whichever texture is bound, so the one under test is bound by its GL
    // name.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
    GLint width = 0;
    GLint height = 0;
    // The size is asked of GL because the upload may have scaled the raster to other sides.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    // The filler 7 is neither paper (0) nor ink (255), so a read that wrote nothing fails in
    // either branch below.
    std::vector<unsigned char> texels(static_cast<std::size_t>(width) * height, 7);
    // GL pads rows to four bytes by default. With one byte a texel, a width that is no multiple of
    // four would then shift the rows and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    // Each texel against the raster pixel it stands for (rows bottom first
    // in both); a texture scaled to other sides samples the nearest pixel.
    // A scaled texture blurs the strokes' edges, so ink and paper are told
    // apart by their mean brightness there.
    double inkSum = 0.0;
    double paperSum = 0.0;
    int ink = 0;
    int paper = 0;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Scales the texel index down to a raster pixel. With 64 texels over 40 pixels, x = 63
        // gives 63 * 40 / 64 = 39, the last column, so the index stays in range.
        const int rx = x * raster->width() / width;
        const int ry = y * raster->height() / height;
        const unsigned char t = texels[static_cast<std::size_t>(y) * width + x];
        const bool set = raster->ink(rx, ry);
        (set ? inkSum : paperSum) += t;
        (set ? ink : paper) += 1;
        if (set ? t != 255 : t != 0) ++wrong;
      }
    }
    ASSERT_GT(ink, 0);
    ASSERT_GT(paper, 0);
    // An unscaled upload must match texel for texel. After scaling, edge texels take values in
    // between, so the means are compared instead: above 120 under ink and below 40 under paper.
    if (width == raster->width() && height == raster->height()) {
      EXPECT_EQ(wrong, 0);
    } else {
      EXPECT_GT(inkSum / ink, 120.0);
      EXPECT_LT(paperSum / paper, 40.0);
    }
    // Releases the GL texture while the device is still alive and current.
    texture.Unload();
  }
}

TEST(TextTextureTest, RastersOverTheSideLimitAreRefused) {
  TextTexture texture;
  texture.setText("A rather long line of text at a large size");
  texture.setPointSize(400);
  EXPECT_EQ(texture.Prepare(), 0);
  EXPECT_EQ(texture.raster(), nullptr);
  // A refused size leaves no lasting failure: the same object prepares once the size is small
  // enough.
  texture.setPointSize(12);
  EXPECT_EQ(texture.Prepare(), 1);
}

TEST(TextTextureTest, PropertyRulesAndStyleClamp) {
  TextTexture texture;
  struct Row {
    PropertyId id;
    bool writable;
    bool second;
    ValueType type;
  };
  // Each row gives a property's id, whether it is writable, the answer of the second test, and its
  // type. Property 10220001 is the one that cannot be written.
  for (const Row& row : {Row{10220000, true, true, ValueType::kString},
                         Row{10220001, false, false, ValueType::kString},
                         Row{10220002, true, false, ValueType::kInt},
                         Row{10220003, true, false, ValueType::kInt},
                         Row{10220004, true, true, ValueType::kColor}}) {
    EXPECT_EQ(texture.IsPropertyWritable(row.id), row.writable) << row.id;
    EXPECT_EQ(texture.SecondPropertyTest(row.id), row.second) << row.id;
    EXPECT_EQ(texture.PropertyType(row.id), row.type) << row.id;
  }
  EXPECT_EQ(texture.pointSize(), 8);
  // Styles are held to 0..4: -3 becomes 0, 2 stays, and 9 becomes 4.
  for (const auto& [in, out] : {std::pair{-3, 0}, std::pair{2, 2}, std::pair{9, 4}}) {
    texture.setStyle(in);
    EXPECT_EQ(texture.style(), out) << in;
  }
  const std::int32_t before = texture.changeCounter();
  texture.setTextColor(RgbaColor(1.0f, 1.0f, 1.0f, 1.0f));
  // The test takes a new texture to be white already. Setting the same colour must not move the
  // change counter, while setting red must.
  EXPECT_EQ(texture.changeCounter(), before);
  texture.setTextColor(RgbaColor(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_NE(texture.changeCounter(), before);
}

TEST(TextTextureTest, BodyRoundTripAndCopy) {
  TextTexture texture;
  texture.setText("Score");
  texture.setFontName("DejaVu Sans");
  texture.setStyle(3);
  texture.setPointSize(14);
  texture.setTextColor(RgbaColor(0.5f, 0.25f, 1.0f, 1.0f));
  BinaryStreamWriter writer;
  // The body carries no version or format of its own here, so the reader is given the same pair
  // before it reads.
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(texture.WriteBody(writer), kOk);
  TextTexture copy;
  MemoryStreamReader reader(writer.bytes().data(), writer.bytes().size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  // Nothing left over means the reader took exactly the bytes that were written; a field read too
  // short would otherwise go unnoticed.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_STREQ(copy.text(), "Score");
  EXPECT_STREQ(copy.fontName(), "DejaVu Sans");
  EXPECT_EQ(copy.style(), 3);
  EXPECT_EQ(copy.pointSize(), 14);
  // This needs the full float back: a channel kept in eight bits would return 64 / 255, about
  // 0.251.
  EXPECT_FLOAT_EQ(copy.textColor().g, 0.25f);
  // A truncated body fails.
  MemoryStreamReader cut(writer.bytes().data(), writer.bytes().size() - 3);
  cut.setVersion(4, 5, 0, 0);
  cut.setFormat(2);
  TextTexture bad;
  EXPECT_EQ(bad.ReadBody(cut), kReadFailed);

  TextTexture third;
  third.CopyText(copy);
  // CopyText leaves its target ready at once, with no Prepare called on it.
  EXPECT_TRUE(third.IsReady());
  EXPECT_STREQ(third.text(), "Score");
  EXPECT_EQ(third.pointSize(), 14);
}

}  // namespace
}  // namespace kestrane
