/*
 * Decodes a PNG into one flat pixel buffer. Both entry points check the eight signature bytes, put
 * a PngState on the heap and hand over to one decode routine, which differs between them only in
 * where libpng gets its bytes. A libpng error during reading leaves by a long jump back into that
 * routine, which frees the libpng structures and returns a code. The caller's record is written
 * only after the last libpng call, so a failed decode leaves it as it was.
 */
#include "platform/PngDecoder.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace kestrane::platform {

namespace {

struct PngState {
  // Set by noteLimit and read after the jump, to choose kPictureTooLarge over kPictureNotHandled.
  bool tooLarge = false;
  // Memory input.
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::size_t offset = 0;
  // Kept on the heap, so the jump back finds them as they were written.
  std::unique_ptr<std::uint8_t[]> pixels;
  std::unique_ptr<png_bytep[]> rows;
};

// libpng names the user limit in a warning before its IHDR error.
void noteLimit(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state != nullptr && message != nullptr && std::strstr(message, "exceeds user limit") != nullptr) {
    state->tooLarge = true;
  }
}

void pngError(png_structp png, png_const_charp message) {
  noteLimit(png, message);
  // libpng requires that an error handler does not return; the jump lands at the setjmp in decode.
  png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp message) { noteLimit(png, message); }

void pngReadMemory(png_structp png, png_bytep target, png_size_t count) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  // offset starts at 8 with length at least 8 and never passes length, so the subtraction cannot
  // wrap. png_error does not return, so a short buffer is never copied from.
  if (state->length - state->offset < count) png_error(png, "read past the end of the data");
  std::memcpy(target, state->bytes + state->offset, count);
  state->offset += count;
}

// Bytes per pixel of the three colour types the player takes; 0 for others.
int formatOf(int colorType) {
  // The results are the format codes of DecodedPixels; bytesOf turns them into sizes, so code 2
  // means three bytes a pixel.
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 8;
    case PNG_COLOR_TYPE_RGB: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 3;
    default: return 0;
  }
}

int bytesOf(int format) { return format == 8 ? 1 : (format == 2 ? 3 : 4); }

// The decode after the signature: file is the open file, or null for memory.
int decode(std::FILE* file, PngState* state, DecodedPixels* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, &pngError, &pngWarning);
  if (png == nullptr) return kPictureNotHandled;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kPictureNotHandled;
  }
  // png and info get their values before this point and keep them while libpng reads, so they are
  // still valid when a jump returns here.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return state->tooLarge ? kPictureTooLarge : kPictureNotHandled;
  }
  // The same bound as every other picture, applied by libpng to the header.
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_chunk_cache_max(png, 1000);
  if (file != nullptr) {
    png_init_io(png, file);
  } else {
    png_set_read_fn(png, state, &pngReadMemory);
  }
  // Both callers have already consumed the signature; without this call libpng would look for it
  // again in the bytes that follow.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colorType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  if (width > static_cast<png_uint_32>(kMaxPictureSide) || height > static_cast<png_uint_32>(kMaxPictureSide)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kPictureTooLarge;
  }
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8 || colorType == PNG_COLOR_TYPE_PALETTE || png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
    png_set_expand(png);
  }
  // formatOf has no case for grey with alpha, so such a picture would be rejected unless
  // compositing had removed its alpha.
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background) != 0 && background != nullptr) {
    png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  }
  double fileGamma = 0.0;
  if (png_get_gAMA(png, info, &fileGamma) != 0 && fileGamma > 0.0) png_set_gamma(png, 2.2, fileGamma);
  png_read_update_info(png, info);
  // The transforms change the type: a palette picture without transparency now reads as 8-bit RGB.
  // The format and the row size must come from these values, not from the header's.
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  const int format = formatOf(colorType);
  if (format == 0 || depth != 8 || width < 1 || height < 1) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kPictureNotHandled;
  }
  const std::size_t row = static_cast<std::size_t>(width) * bytesOf(format);
  // libpng writes this many bytes for each row, so the buffer's row size has to match it exactly.
  if (png_get_rowbytes(png, info) != row) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kPictureNotHandled;
  }
  // With the side limit this is at most 2048 * 4 * 2048 bytes, or 16 MiB.
  state->pixels.reset(new (std::nothrow) std::uint8_t[row * height]);
  state->rows.reset(new (std::nothrow) png_bytep[height]);
  if (state->pixels == nullptr || state->rows == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kPictureFailed;
  }
  // Picture row h - 1 - i is buffer row i: the bottom row comes first.
  for (png_uint_32 i = 0; i < height; ++i) state->rows[height - 1 - i] = state->pixels.get() + row * i;
  png_read_image(png, state->rows.get());
  // An error in the chunks after the pixels still fails the decode, and the pixels are then freed
  // with the state.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  state->rows.reset();
  out->pixels = std::move(state->pixels);
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->format = format;
  return kPictureOk;
}

}  // namespace

int DecodePngFile(const char* path, DecodedPixels* out) {
  if (path == nullptr || path[0] == '\0') return kPictureFailed;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kPictureFailed;
  png_byte signature[8] = {};
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    return kPictureFailed;
  }
  std::unique_ptr<PngState> state(new (std::nothrow) PngState);
  const int result = state != nullptr ? decode(file, state.get(), out) : kPictureFailed;
  // Reached after a libpng error too, since the jump ends inside decode.
  std::fclose(file);
  return result;
}

int DecodePngMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out) {
  if (bytes == nullptr || length < 8 || png_sig_cmp(bytes, 0, 8) != 0) return kPictureFailed;
  std::unique_ptr<PngState> state(new (std::nothrow) PngState);
  if (state == nullptr) return kPictureFailed;
  state->bytes = bytes;
  state->length = length;
  state->offset = 8;
  return decode(nullptr, state.get(), out);
}

}  // namespace kestrane::platform
