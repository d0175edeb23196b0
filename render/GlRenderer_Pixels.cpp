// GlRenderer's pixel side: pixel-format setup, texture creation and update,
// the placement of bitmaps and pixel blocks, and accumulation.
#include "render/GlRenderer.h"

#include "core/ResultCode.h"
#include "render/GlRendererCalls.h"
#include "render/GlTexture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane {

namespace {

// NaN fails both comparisons, so a NaN factor counts as not one and takes the multiplying path in
// the accumulation methods.
bool isExactlyOne(float f) { return f <= 1.0f && f >= 1.0f; }

// Truncation toward zero that saturates instead of overflowing.
int saturatingTrunc(double v) {
  // The test is negated so that NaN, which fails every comparison, also returns here. The cast
  // below therefore sees only values strictly inside the int range, where the conversion is
  // defined.
  if (!(v > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(v < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

}  // namespace

// ---- Pixel formats -----------------------------------------------------------

bool GlRenderer::SetupPixelFormat(platform::RenderContext* device, bool windowed, bool preferHardware,
                                  int accumRequirement) {
  if (!device) return false;
  const std::vector<platform::PixelFormatInfo> formats = device->DescribePixelFormats();
  const PixelFormatChoice choice =
      choosePixelFormat(formats, device->BitsPerPixel(), windowed, preferHardware, accumRequirement);
  // A number of zero or less means that no format was chosen; the renderer's fields and the
  // device's format are then left as they were.
  if (choice.number <= 0) return false;
  mHardwareAccelerated = choice.accelerated;
  for (const platform::PixelFormatInfo& f : formats) {
    // EGL formats never need one; the palette would be selected with the format.
    if (f.number == choice.number && f.needsPalette) mPalette = makeRgb332Palette();
  }
  return device->SetPixelFormat(choice.number);
}

// ---- Textures ----------------------------------------------------------------

int GlRenderer::createTextureImpl(int width, int height, const unsigned char* pixels, int format,
                                  int bytesPerPixel, bool mipmaps) {
  // Yields the new texture's name, or -1 on failure. Each failure after glGenTextures deletes the
  // name first, so a caller has nothing to free after -1. On success the new texture stays bound
  // to GL_TEXTURE_2D.
  if (width < 1 || height < 1 || !pixels) return -1;
  // One-bit rasters become luminance bytes first, so code 8 always means bytes.
  std::vector<std::uint8_t> widened;
  if (format == kPixelFormatBitmap) {
    // No buffer length is passed in, so the caller's raster must hold the full padded size
    // computed here. widened is declared outside this block because pixels points into it until
    // the upload.
    widened = widenBitmapRaster(pixels, bitmapRasterBytes(width, height), width, height);
    if (widened.empty()) return -1;
    pixels = widened.data();
    format = kPixelFormatLuminance;
    bytesPerPixel = 1;
  }
  const GLenum pixelFormat = static_cast<GLenum>(glPixelFormatOf(format));
  const GLint internalFormat = glInternalFormatOf(format);

  // 1. One name.
  GLuint name = 0;
  glCall(glGenTextures, 1, &name);

  // 2. The largest power-of-two size the implementation accepts.
  GLint maxSize = 0;
  glCall(glGetIntegerv, GL_MAX_TEXTURE_SIZE, &maxSize);
  // The limit can only lower the maximum: with 4096 from OpenGL, a limit of 256 gives 256, while a
  // limit of 8192 or 0 leaves 4096.
  if (mTextureSizeLimit > 0 && mTextureSizeLimit < maxSize) maxSize = mTextureSizeLimit;
  // The proxy target checks size and format together without storing an image. OpenGL reports a
  // refusal by setting the proxy's width to 0, which is why the width is read back after each
  // attempt.
  const TextureSize size = searchTextureSize(width, height, maxSize, [&](int w, int h) {
    glCall(glTexImage2D, GL_PROXY_TEXTURE_2D, 0, internalFormat, w, h, 0, pixelFormat, GL_UNSIGNED_BYTE,
           static_cast<const void*>(nullptr));
    GLint accepted = 0;
    glCall(glGetTexLevelParameteriv, GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &accepted);
    return accepted != 0;
  });
  if (!size.found) {
    glCall(glDeleteTextures, 1, &name);
    return -1;
  }

  if (!mipmaps) {
    // 3. Scaled into a copy when the size differs.
    std::vector<std::uint8_t> scaled;
    const unsigned char* upload = pixels;
    // A 300 x 200 image with a maximum of 1024 is searched from 512 x 256; if that is accepted,
    // the image is stretched to fill it, so texture coordinates 0 to 1 still span the whole
    // picture.
    if (size.width != width || size.height != height) {
      // gluScaleImage writes components bytes a pixel, whatever the caller said.
      const int components = std::max(glComponentsOf(format), bytesPerPixel);
      if (components < 1) {
        glCall(glDeleteTextures, 1, &name);
        return -1;
      }
      scaled.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
                    static_cast<std::size_t>(components));
      // GLU returns 0 on success. Scaling comes before the bind, so a failure here leaves the
      // caller's texture bound.
      const GLint error = glCall(gluScaleImage, pixelFormat, width, height, GLenum(GL_UNSIGNED_BYTE),
                                 static_cast<const void*>(pixels), size.width, size.height,
                                 GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(scaled.data()));
      if (error != 0) {
        glCall(glDeleteTextures, 1, &name);
        return -1;
      }
      upload = scaled.data();
    }
    glCall(glBindTexture, GL_TEXTURE_2D, name);
    glCall(glTexImage2D, GL_TEXTURE_2D, 0, internalFormat, size.width, size.height, 0, pixelFormat,
           GL_UNSIGNED_BYTE, static_cast<const void*>(upload));
  } else {
    // 4. GLU scales to powers of two itself.
    glCall(glBindTexture, GL_TEXTURE_2D, name);
    // GLU builds the levels in whichever texture is bound, so the bind has to come first. If it
    // fails, deleting the bound name sets the binding back to texture 0.
    const GLint error = glCall(gluBuild2DMipmaps, GLenum(GL_TEXTURE_2D), glComponentsOf(format), width, height,
                               pixelFormat, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(pixels));
    if (error != 0) {
      glCall(glDeleteTextures, 1, &name);
      return -1;
    }
  }
  return static_cast<int>(name);
}

int GlRenderer::CreateTexture(int width, int height, const unsigned char* pixels, int format, int bytesPerPixel,
                              bool mipmaps) {
  return createTextureImpl(width, height, pixels, format, bytesPerPixel, mipmaps);
}

void GlRenderer::DeleteTexture(int name) {
  // Ignoring names of zero or less lets a caller pass on the -1 of a failed creation.
  if (name <= 0) return;
  const GLuint id = static_cast<GLuint>(name);
  glCall(glDeleteTextures, 1, &id);
}

int GlRenderer::CreateTexture2(int width, int height, const unsigned char* pixels, int format,
                               int bytesPerPixel, bool mipmaps) {
  return createTextureImpl(width, height, pixels, format, bytesPerPixel, mipmaps);
}

void GlRenderer::DeleteTexture2(int name) { DeleteTexture(name); }

void GlRenderer::UpdateTexture(int name, int width, int height, const unsigned char* pixels, int format) {
  // The bind comes before the checks, so the texture ends up bound even when there is nothing to
  // upload.
  glCall(glBindTexture, GL_TEXTURE_2D, static_cast<GLuint>(name));
  if (width < 1 || height < 1 || !pixels) return;
  std::vector<std::uint8_t> widened;
  if (format == kPixelFormatBitmap) {
    widened = widenBitmapRaster(pixels, bitmapRasterBytes(width, height), width, height);
    if (widened.empty()) return;
    pixels = widened.data();
    format = kPixelFormatLuminance;
  }
  // Writes level 0 only, from texel (0, 0) and without scaling. The block must fit the size the
  // texture was stored with, which can differ from the size given to CreateTexture.
  glCall(glTexSubImage2D, GL_TEXTURE_2D, 0, 0, 0, width, height, static_cast<GLenum>(glPixelFormatOf(format)),
         GL_UNSIGNED_BYTE, static_cast<const void*>(pixels));
}

int GlRenderer::CreateBgrTexture(int width, int height, const unsigned char* pixels) {
  GLuint name = 0;
  glCall(glGenTextures, 1, &name);
  glCall(glBindTexture, GL_TEXTURE_2D, name);
  // The size goes to OpenGL as given, with no search and no scaling. Null pixels reserve storage
  // with undefined contents, which UpdateBgrTexture can fill later.
  glCall(glTexImage2D, GL_TEXTURE_2D, 0, GLint(GL_RGB), width, height, 0, GLenum(GL_BGR), GL_UNSIGNED_BYTE,
         static_cast<const void*>(pixels));
  return static_cast<int>(name);
}

int GlRenderer::CreateBgrTexture2(int width, int height, const unsigned char* pixels) {
  return CreateBgrTexture(width, height, pixels);
}

void GlRenderer::UpdateBgrTexture(int name, int width, int height, const unsigned char* pixels) {
  glCall(glBindTexture, GL_TEXTURE_2D, static_cast<GLuint>(name));
  if (!pixels || width < 1 || height < 1) return;
  glCall(glTexSubImage2D, GL_TEXTURE_2D, 0, 0, 0, width, height, GLenum(GL_BGR), GL_UNSIGNED_BYTE,
         static_cast<const void*>(pixels));
}

// ---- Bitmaps and pixel blocks ------------------------------------------------

bool GlRenderer::DrawBitmap(int width, int height, float xOrigin, float yOrigin, const unsigned char* bits,
                            const Vector3& position) {
  bool drawn = false;
  // The format argument is not read on the bitmap path, hence the placeholder code.
  placeRaster(true, width, height, xOrigin, yOrigin, bits, kPixelFormatNone, position, &drawn);
  return drawn;
}

bool GlRenderer::DrawPixels(int width, int height, const void* pixels, int format, const Vector3& position) {
  std::vector<std::uint8_t> widened;
  if (format == kPixelFormatBitmap) {
    // One-bit data is widened to luminance bytes, so set bits draw white and clear bits black.
    // DrawBitmap differs: it leaves the pixels of clear bits untouched.
    widened = widenBitmapRaster(static_cast<const std::uint8_t*>(pixels), bitmapRasterBytes(width, height),
                                width, height);
    if (widened.empty()) return false;
    pixels = widened.data();
    format = kPixelFormatLuminance;
  }
  bool drawn = false;
  placeRaster(false, width, height, 0.0f, 0.0f, pixels, format, position, &drawn);
  return drawn;
}

// The position is in normalised device coordinates. OpenGL drops a raster
// position outside the target, so a block that starts left of or below the
// target is placed at the edge and moved back by an empty bitmap.
void GlRenderer::placeRaster(bool bitmap, int width, int height, float xOrigin, float yOrigin,
                             const void* pixels, int format, const Vector3& position, bool* outDrawn) {
  *outDrawn = false;
  if (width < 1 || height < 1 || !pixels) return;
  float x = position.x;
  float y = position.y;
  float z = position.z;
  // NaN would pass each range test below, since comparisons with it are false, and would reach
  // OpenGL as a position.
  if (std::isnan(x) || std::isnan(y) || std::isnan(z)) return;
  // 1. Pixels to the left of and below the target.
  int dx = 0;
  int dy = 0;
  if (x < -1.0f) {
    // The target spans 2 units, so half the distance past -1 times the width gives pixels, and
    // adding 0.5 rounds to nearest. For width 800 and x = -1.25: 800 * 0.25 * 0.5 + 0.5 = 100.5,
    // so dx is 100.
    dx = saturatingTrunc(double(GetWidth()) * (-1.0 - double(x)) * 0.5 + 0.5);
    x = -1.0f;
  }
  if (y < -1.0f) {
    dy = saturatingTrunc(double(GetHeight()) * (-1.0 - double(y)) * 0.5 + 0.5);
    y = -1.0f;
  }
  // 2. and 3.
  z = z < -1.0f ? -1.0f : (z > 1.0f ? 1.0f : z);
  // Nothing is drawn when the whole block lies outside: with dx = 100 a block 64 wide ends before
  // the left edge. A saturated dx is at least as large as any width, so it ends here too.
  if (dx >= width || dy >= height || x > 1.0f || y > 1.0f) return;
  // 4. Identity matrices around the raster position.
  SelectProjectionMatrix();
  // From this point each exit leaves the modelview stack selected, whatever the caller had
  // selected. A refused push changes nothing, so there is no entry to pop here.
  if (PushMatrix() != kOk) {
    SelectModelviewMatrix();
    return;
  }
  LoadIdentity();
  SelectModelviewMatrix();
  if (PushMatrix() != kOk) {
    // The projection push has already succeeded and must be undone, or that stack would stay one
    // entry deeper after each refused draw.
    SelectProjectionMatrix();
    PopMatrix();
    SelectModelviewMatrix();
    return;
  }
  LoadIdentity();
  // With both matrices at identity, the position passes through unchanged as normalised device
  // coordinates.
  SetRasterPosition(x, y, z);
  if (dx > 0 || dy > 0) {
    // A bitmap of size 0 draws nothing but still moves the raster position, and a move of this
    // kind may leave the target without making the position invalid. OpenGL then clips the hidden
    // part of the block.
    glCall(glBitmap, 0, 0, 0.0f, 0.0f, static_cast<float>(-dx), static_cast<float>(-dy),
           static_cast<const GLubyte*>(nullptr));
  }
  // 5. The block.
  if (bitmap) {
    // Bitmap rows are padded to 4 bytes. The alignment goes back to 1 afterwards, so that later
    // uploads read rows without padding.
    glCall(glPixelStorei, GL_UNPACK_ALIGNMENT, 4);
    glCall(glBitmap, width, height, xOrigin, yOrigin, 0.0f, 0.0f, static_cast<const GLubyte*>(pixels));
    glCall(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
  } else {
    glCall(glDrawPixels, width, height, static_cast<GLenum>(glPixelFormatOf(format)), GL_UNSIGNED_BYTE, pixels);
  }
  // 6. Matrices back.
  PopMatrix();
  // The modelview entry was popped first because its stack was still selected; each pop acts only
  // on the selected stack.
  SelectProjectionMatrix();
  PopMatrix();
  SelectModelviewMatrix();
  *outDrawn = true;
}

// ---- Accumulation ------------------------------------------------------------

void GlRenderer::AccumLoad(float factor) {
  // Starts an accumulation from the current colour buffer. To average four frames, call
  // AccumLoad(0.25) after the first, AccumAdd(0.25) after each of the other three, then
  // AccumReturn(1).
  if (mAccumUsable) {
    glCall(glAccum, GL_LOAD, factor);
    return;
  }
  if (mWidth < 1 || mHeight < 1) return;
  const std::size_t size = static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mHeight) * 3;
  // Both images hold three floats a pixel and are resized together, so AccumAdd and AccumReturn
  // can use mAccumB as scratch space without checking its size.
  if (mAccumA.size() != size) {
    mAccumA.assign(size, 0.0f);
    mAccumB.assign(size, 0.0f);
  }
  glCall(glReadPixels, 0, 0, mWidth, mHeight, GLenum(GL_RGB), GLenum(GL_FLOAT), static_cast<void*>(mAccumA.data()));
  if (!isExactlyOne(factor)) {
    for (float& v : mAccumA) v *= factor;
  }
}

void GlRenderer::AccumAdd(float factor) {
  if (mAccumUsable) {
    glCall(glAccum, GL_ACCUM, factor);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(std::max(mWidth, 0)) * static_cast<std::size_t>(std::max(mHeight, 0)) * 3;
  // Without an AccumLoad at the present size there is no sum to add to, so after a resize the call
  // does nothing until the next load.
  if (mAccumA.empty() || mAccumA.size() != size) return;
  glCall(glReadPixels, 0, 0, mWidth, mHeight, GLenum(GL_RGB), GLenum(GL_FLOAT), static_cast<void*>(mAccumB.data()));
  if (isExactlyOne(factor)) {
    for (std::size_t i = 0; i < size; ++i) mAccumA[i] += mAccumB[i];
  } else {
    for (std::size_t i = 0; i < size; ++i) mAccumA[i] += factor * mAccumB[i];
  }
}

void GlRenderer::AccumReturn(float factor) {
  if (mAccumUsable) {
    glCall(glAccum, GL_RETURN, factor);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(std::max(mWidth, 0)) * static_cast<std::size_t>(std::max(mHeight, 0)) * 3;
  if (mAccumA.empty() || mAccumA.size() != size) return;
  const bool scaled = !isExactlyOne(factor);
  if (scaled) {
    // The scaled result goes to the scratch image, so the sum in mAccumA survives and accumulation
    // can continue after a return.
    for (std::size_t i = 0; i < size; ++i) mAccumB[i] = factor * mAccumA[i];
  }
  // The top entries of both stacks are overwritten here, not pushed as in placeRaster, so the
  // caller must load its own matrices again before drawing.
  SelectProjectionMatrix();
  LoadIdentity();
  SelectModelviewMatrix();
  LoadIdentity();
  SetRasterPosition(-1.0f, -1.0f, 0.0f);
  // Pixels from glDrawPixels go through the depth test, and depths left by the scene could reject
  // them.
  glCall(glClear, GLbitfield(GL_DEPTH_BUFFER_BIT));
  glCall(glDrawPixels, mWidth, mHeight, GLenum(GL_RGB), GLenum(GL_FLOAT),
         static_cast<const void*>(scaled ? mAccumB.data() : mAccumA.data()));
}

void GlRenderer::FreeAccumBuffers() {
  // Swapping with an empty vector gives the memory back, which clear() need not do. AccumAdd and
  // AccumReturn then do nothing on the float path until AccumLoad allocates again.
  std::vector<float>().swap(mAccumA);
  std::vector<float>().swap(mAccumB);
}

void GlRenderer::readBgra(int x, int y, int width, int height, std::uint8_t* out) {
  // out must have room for width * height * 4 bytes.
  if (width < 1 || height < 1 || !out) return;
  glCall(glReadPixels, x, y, width, height, GLenum(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(out));
}

}  // namespace kestrane
