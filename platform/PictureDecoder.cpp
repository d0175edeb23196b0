/*
 * Turns JPEG, GIF and BMP data into one layout: red, green and blue bytes, no padding between
 * rows, bottom row first. DecodePictureFile reads the whole file into memory, DecodePictureMemory
 * picks a decoder by the leading bytes, and that decoder checks the dimensions before it allocates
 * pixels. Results are kPicture codes. The decoders write to out only once everything has
 * succeeded, so after a failure it still holds what it held before.
 */
#include "platform/PictureDecoder.h"

#include <gif_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace kestrane::platform {

namespace {

// Answers null instead of throwing when memory runs out, so callers must test it. The bytes are
// not initialised. A request for 0 bytes still allocates one.
std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
}

// Checks the upper limit only; callers test for sizes below 1 themselves, since those mean bad
// data rather than a picture that is too large.
bool sizeOk(long width, long height) { return width <= kMaxPictureSide && height <= kMaxPictureSide; }

// --- JPEG ----------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: jpegErrorExit gets a pointer to the manager and casts it to the
  // whole JpegError to reach jump.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. The library expects this function
// not to return, so it jumps back to the setjmp in DecodeJpegMemory, which cleans up and answers
// kPictureBadData.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(error->jump, 1);
}

// Swallows warnings and trace messages, which would otherwise go to stderr. Damage that libjpeg
// merely warns about therefore does not fail the decode.
void jpegSilent(j_common_ptr, int) {}

// A corrupt progressive file can carry thousands of tiny scans, each a
// pass over the coefficients: more than this many is refused.
constexpr int kMaxJpegScans = 256;

// The library calls this again and again while it works, which makes it a place to stop a decode
// under way. Scan 256 still passes; scan 257 goes through error_exit and so ends like any other
// JPEG error.
void jpegProgress(j_common_ptr info) {
  if (info->is_decompressor == 0) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxJpegScans) {
    info->err->error_exit(info);
  }
}

}  // namespace

int DecodeJpegMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out) {
  if (bytes == nullptr || length < 3) return kPictureBadData;
  jpeg_decompress_struct info{};
  JpegError error{};
  jpeg_progress_mgr progress{};
  // The handlers are set after jpeg_std_error, which fills the whole manager with defaults and
  // would overwrite them, and before jpeg_create_decompress, which can already raise an error.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = &jpegErrorExit;
  error.manager.emit_message = &jpegSilent;
  // On the heap, so the jump back finds the pixels as they were written.
  std::unique_ptr<DecodedPixels> local(new (std::nothrow) DecodedPixels);
  if (local == nullptr) return kPictureFailed;
  // Errors raised further down by libjpeg land here with a nonzero value. It has to be armed
  // before the first library call that can fail. local was created earlier, so its destructor
  // frees the pixels on this path too.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return kPictureBadData;
  }
  jpeg_create_decompress(&info);
  // Creating the decompressor clears the struct apart from a few fields and sets up info.mem, so
  // this limit of 256 MiB (256 << 20 = 268435456 bytes) and the progress hook can only be set
  // afterwards.
  info.mem->max_memory_to_use = 256L << 20;
  progress.progress_monitor = &jpegProgress;
  info.progress = &progress;
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return kPictureBadData;
  }
  if (info.image_width < 1 || info.image_height < 1) {
    jpeg_destroy_decompress(&info);
    return kPictureBadData;
  }
  if (!sizeOk(static_cast<long>(info.image_width), static_cast<long>(info.image_height))) {
    jpeg_destroy_decompress(&info);
    return kPictureTooLarge;
  }
  // Has to stand between the two calls: jpeg_read_header picks a default output colour space, and
  // jpeg_start_decompress fixes the choice.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  // The copy below counts on three bytes a pixel, so the actual output values are checked again
  // rather than taken from the header.
  if (info.output_components != 3 || width < 1 || height < 1 || !sizeOk(width, height)) {
    jpeg_destroy_decompress(&info);
    return kPictureBadData;
  }
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  local->pixels = allocate(row * static_cast<std::size_t>(height));
  if (local->pixels == nullptr) {
    jpeg_destroy_decompress(&info);
    return kPictureFailed;
  }
  // With height 4, scanline 0 is written to row 3 and scanline 3 to row 0. output_scanline moves
  // on inside jpeg_read_scanlines, so the target is worked out anew each time.
  while (info.output_scanline < info.output_height) {
    // The first scanline is the top row: it goes last.
    JSAMPROW target = local->pixels.get() + static_cast<std::size_t>(height - 1 - static_cast<int>(info.output_scanline)) * row;
    // Leaving early does not hand out unwritten rows: jpeg_finish_decompress raises an error while
    // scanlines are outstanding, and the jump then answers kPictureBadData.
    if (jpeg_read_scanlines(&info, &target, 1) != 1) break;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out->pixels = std::move(local->pixels);
  out->width = width;
  out->height = height;
  out->format = 2;
  return kPictureOk;
}

// --- GIF -----------------------------------------------------------------------------------

namespace {

// A read position over bytes owned by the caller. offset never passes length, so the subtraction
// in gifRead cannot wrap.
struct GifSource {
  const std::uint8_t* bytes;
  std::size_t length;
  std::size_t offset;
};

// Feeds giflib from memory. Near the end it delivers fewer bytes than asked, which giflib treats
// as a read error, so cut-off data surfaces as GIF_ERROR in the decoder.
int gifRead(GifFileType* file, GifByteType* target, int count) {
  auto* source = static_cast<GifSource*>(file->UserData);
  if (count <= 0) return 0;
  const std::size_t left = source->length - source->offset;
  const std::size_t n = std::min(left, static_cast<std::size_t>(count));
  std::memcpy(target, source->bytes + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

// Lets unique_ptr close the decoder on every return path of DecodeGifMemory. The result of closing
// is ignored because the pixels no longer depend on it.
struct GifCloser {
  void operator()(GifFileType* file) const {
    int error = 0;
    (void)DGifCloseFile(file, &error);
  }
};

}  // namespace

int DecodeGifMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out) {
  // 13 bytes are the 6-byte signature plus the 7-byte logical screen descriptor, the least a GIF
  // starts with.
  if (bytes == nullptr || length < 13) return kPictureBadData;
  // Declared before file so that it is destroyed after it: giflib keeps a pointer to source until
  // the close.
  GifSource source{bytes, length, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, &gifRead, &error));
  if (file == nullptr) return kPictureBadData;
  const int width = file->SWidth;
  const int height = file->SHeight;
  if (width < 1 || height < 1) return kPictureBadData;
  if (!sizeOk(width, height)) return kPictureTooLarge;

  // -1 means no transparent colour; palette indexes run from 0 to 255 and so never match it.
  int transparent = -1;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  // Walks the records up to the first image and stops there, so later frames of an animation are
  // not decoded. Of several graphic control extensions before that image, the last one counts.
  do {
    if (DGifGetRecordType(file.get(), &record) == GIF_ERROR) return kPictureBadData;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(file.get(), &code, &block) == GIF_ERROR) return kPictureBadData;
      // block[0] is the number of bytes that follow. Bit 0 of block[1] says whether a transparent
      // index is given, and block[4] is that index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        transparent = (block[1] & 1) != 0 ? block[4] : -1;
      }
      // The remaining sub-blocks have to be read up to the null block, or the next record type
      // would be taken from the middle of the extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(file.get(), &block) == GIF_ERROR) return kPictureBadData;
      }
    }
  } while (record != IMAGE_DESC_RECORD_TYPE && record != TERMINATE_RECORD_TYPE);
  if (record != IMAGE_DESC_RECORD_TYPE) return kPictureBadData;
  if (DGifGetImageDesc(file.get()) == GIF_ERROR) return kPictureBadData;

  const GifImageDesc& desc = file->Image;
  // The image's own palette takes precedence over the one of the screen.
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : file->SColorMap;
  if (map == nullptr || map->Colors == nullptr || map->ColorCount < 1) return kPictureBadData;
  // The image has its own size, which may exceed the screen's. Here it bounds the line buffer; the
  // output keeps the size of the screen.
  if (desc.Width < 1 || desc.Height < 1 || !sizeOk(desc.Width, desc.Height)) {
    return desc.Width < 1 || desc.Height < 1 ? kPictureBadData : kPictureTooLarge;
  }

  const std::size_t row = static_cast<std::size_t>(width) * 3;
  std::unique_ptr<std::uint8_t[]> pixels = allocate(row * static_cast<std::size_t>(height));
  std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[static_cast<std::size_t>(desc.Width)]);
  if (pixels == nullptr || line == nullptr) return kPictureFailed;
  GifColorType background{0, 0, 0};
  // A background index outside the screen palette, or no such palette, leaves black.
  if (file->SColorMap != nullptr && file->SBackGroundColor >= 0 &&
      file->SBackGroundColor < file->SColorMap->ColorCount) {
    background = file->SColorMap->Colors[file->SBackGroundColor];
  }
  // Fills the whole screen first, because the image may cover only part of it and its transparent
  // pixels are skipped below.
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i) {
    pixels[i * 3] = background.Red;
    pixels[i * 3 + 1] = background.Green;
    pixels[i * 3 + 2] = background.Blue;
  }

  // Interlaced images deliver their rows in four passes.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  // For a height of 10 the passes deliver rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each
  // row once.
  static constexpr int kStep[4] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int first = desc.Interlace ? kStart[pass] : 0;
    const int step = desc.Interlace ? kStep[pass] : 1;
    for (int y = first; y < desc.Height; y += step) {
      // The line is read before the clipping test, as giflib hands lines out strictly in order:
      // skipping the read for a hidden row would shift all later ones.
      if (DGifGetLine(file.get(), line.get(), desc.Width) == GIF_ERROR) return kPictureBadData;
      const int screenY = desc.Top + y;
      if (screenY < 0 || screenY >= height) continue;
      std::uint8_t* target = pixels.get() + static_cast<std::size_t>(height - 1 - screenY) * row;
      for (int x = 0; x < desc.Width; ++x) {
        const int screenX = desc.Left + x;
        if (screenX < 0 || screenX >= width) continue;
        const int index = line[static_cast<std::size_t>(x)];
        if (index == transparent) continue;
        // An index beyond the palette gives black instead of a read past Colors.
        const GifColorType colour = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        std::uint8_t* p = target + static_cast<std::size_t>(screenX) * 3;
        p[0] = colour.Red;
        p[1] = colour.Green;
        p[2] = colour.Blue;
      }
    }
  }
  out->pixels = std::move(pixels);
  out->width = width;
  out->height = height;
  out->format = 2;
  return kPictureOk;
}

// --- BMP -----------------------------------------------------------------------------------

namespace {

// Little-endian reads byte by byte, so neither the alignment of the data nor the byte order of the
// machine matters. The caller has to make sure that the bytes are there.
std::uint32_t u16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One channel mask of a bit-field image: shift and bit count.
struct Mask {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// Finds the lowest set bit and the run of ones above it: 0x03E0 gives shift 5 and bits 5. A mask
// of 0 has to return early, since the first loop would find no bit to stop at.
Mask maskOf(std::uint32_t mask) {
  Mask m;
  m.mask = mask;
  if (mask == 0) return m;
  while (((mask >> m.shift) & 1u) == 0) ++m.shift;
  while (m.shift + m.bits < 32 && ((mask >> (m.shift + m.bits)) & 1u) != 0) ++m.bits;
  return m;
}

std::uint8_t channel(std::uint32_t value, const Mask& m) {
  if (m.mask == 0 || m.bits == 0) return 0;
  const std::uint32_t v = (value & m.mask) >> m.shift;
  const std::uint32_t max = m.bits >= 32 ? 0xFFFFFFFFu : ((1u << m.bits) - 1u);
  // Scales the channel to 0..255 with rounding. With 5 bits, max is 31: 16 gives (4080 + 15) / 31
  // = 132, and 31 gives 255. The product is 64-bit because a wide mask would overflow 32 bits.
  return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) * 255u + max / 2) / max);
}

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// Run-length data into palette indexes, one byte a pixel, bottom row first.
// Every run and delta is checked against the data and the picture.
bool decodeRle(const std::uint8_t* data, std::size_t length, bool four, int width, int height,
               std::uint8_t* indexes) {
  std::size_t at = 0;
  int x = 0;
  int y = 0;
  // Writes only inside the picture but moves x on regardless, so that the test after each run can
  // see that it went past the right edge.
  const auto put = [&](int value) {
    if (x < width && y < height) indexes[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(value);
    ++x;
  };
  while (at + 2 <= length) {
    const int count = data[at];
    const int value = data[at + 1];
    at += 2;
    if (count > 0) {
      // In the 4-bit form one byte holds two alternating pixels, high half first: count 3 with
      // value 0x12 gives 1, 2, 1.
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) == 0 ? value >> 4 : value & 15) : value);
      if (x > width) return false;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
      // y equal to height is allowed, as the last row may have its own end-of-line mark; pixels
      // after it would be dropped by put.
      if (y > height) return false;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (at + 2 > length) return false;
      // A delta moves right and up without writing, so the skipped pixels keep the 0 that the
      // caller filled in.
      x += data[at];
      y += data[at + 1];
      at += 2;
      if (x > width || y > height) return false;
    } else {  // absolute run of value pixels
      const std::size_t bytes = four ? (static_cast<std::size_t>(value) + 1) / 2 : static_cast<std::size_t>(value);
      // Absolute runs are padded to an even number of bytes. Five 4-bit pixels take (5 + 1) / 2 =
      // 3 bytes, padded to 4.
      const std::size_t padded = (bytes + 1) & ~static_cast<std::size_t>(1);
      if (at + bytes > length) return false;
      for (int i = 0; i < value; ++i) {
        const int b = data[at + (four ? static_cast<std::size_t>(i / 2) : static_cast<std::size_t>(i))];
        put(four ? ((i & 1) == 0 ? b >> 4 : b & 15) : b);
      }
      if (x > width) return false;
      // The pixel bytes must all be present, but the padding byte may be missing at the very end;
      // the minimum keeps at from passing length.
      at += std::min(padded, length - at);
    }
  }
  // Data that ends without an end-of-bitmap mark keeps what was decoded.
  return true;
}

}  // namespace

int DecodeBmpMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out) {
  // The least that can be read: a 14-byte file header and the 12-byte form of the information
  // header.
  if (bytes == nullptr || length < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M') return kPictureBadData;
  const std::uint32_t dataOffset = u32(bytes + 10);
  const std::uint32_t headerSize = u32(bytes + 14);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 &&
      headerSize != 108 && headerSize != 124) {
    return kPictureBadData;
  }
  if (14 + static_cast<std::uint64_t>(headerSize) > length) return kPictureBadData;
  const std::uint8_t* h = bytes + 14;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bitCount = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  int paletteEntry = 4;
  // The 12-byte header has 16-bit dimensions, no compression field and palette entries of three
  // bytes instead of four.
  if (headerSize == 12) {
    width = static_cast<std::int64_t>(u16(h + 4));
    height = static_cast<std::int64_t>(static_cast<std::int16_t>(u16(h + 6)));
    if (u16(h + 8) != 1) return kPictureBadData;
    bitCount = u16(h + 10);
    paletteEntry = 3;
  } else {
    width = static_cast<std::int32_t>(u32(h + 4));
    height = static_cast<std::int32_t>(u32(h + 8));
    if (u16(h + 12) != 1) return kPictureBadData;
    bitCount = u16(h + 14);
    compression = u32(h + 16);
    colorsUsed = u32(h + 32);
  }
  const bool topDown = height < 0;
  // height is 64-bit, so even -2147483648 can be negated without overflow.
  if (topDown) height = -height;
  if (width < 1 || height < 1) return kPictureBadData;
  if (!sizeOk(static_cast<long>(width), static_cast<long>(height))) return kPictureTooLarge;
  const int w = static_cast<int>(width);
  const int hgt = static_cast<int>(height);

  const bool paletted = bitCount == 1 || bitCount == 4 || bitCount == 8;
  if (!paletted && bitCount != 16 && bitCount != 24 && bitCount != 32) return kPictureBadData;
  if (compression == kBiRle8 && bitCount != 8) return kPictureBadData;
  if (compression == kBiRle4 && bitCount != 4) return kPictureBadData;
  if (compression == kBiBitfields && bitCount != 16 && bitCount != 32) return kPictureBadData;
  if (compression > kBiBitfields) return kPictureBadData;
  // Run-length rows come bottom first by definition, so they cannot go with a negative height.
  if (topDown && (compression == kBiRle8 || compression == kBiRle4)) return kPictureBadData;

  // Masks: given after a 40-byte header for bit fields, inside the larger ones.
  Mask red = maskOf(bitCount == 16 ? 0x7C00u : 0xFF0000u);
  // Defaults for images without masks of their own: 16-bit pixels have five bits a channel, 32-bit
  // ones a byte each. 24-bit pixels are copied directly and do not use the masks.
  Mask green = maskOf(bitCount == 16 ? 0x03E0u : 0x00FF00u);
  Mask blue = maskOf(bitCount == 16 ? 0x001Fu : 0x0000FFu);
  std::uint64_t paletteAt = 14 + static_cast<std::uint64_t>(headerSize);
  if (compression == kBiBitfields) {
    const std::uint8_t* m = h + 40;
    if (headerSize == 40) {
      if (paletteAt + 12 > length) return kPictureBadData;
      m = bytes + paletteAt;
      paletteAt += 12;
    }
    red = maskOf(u32(m));
    green = maskOf(u32(m + 4));
    blue = maskOf(u32(m + 8));
  }

  std::uint32_t paletteCount = 0;
  if (paletted) {
    const std::uint32_t full = 1u << bitCount;
    // Without a usable count the palette is taken as full: 2, 16 or 256 entries for 1, 4 or 8
    // bits.
    paletteCount = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    // 16 entries of 4 bytes from offset 54 would end at 118; in a file of 100 bytes (100 - 54) / 4
    // = 11 whole entries remain.
    if (paletteAt + static_cast<std::uint64_t>(paletteCount) * paletteEntry > length) {
      // A short palette keeps the entries that are there.
      paletteCount = static_cast<std::uint32_t>((length - std::min<std::uint64_t>(paletteAt, length)) / paletteEntry);
      if (paletteCount == 0) return kPictureBadData;
    }
  }
  if (dataOffset < paletteAt - (compression == kBiBitfields && headerSize == 40 ? 12 : 0) ||
      dataOffset >= length) {
    return kPictureBadData;
  }
  const std::uint8_t* data = bytes + dataOffset;
  const std::size_t dataLength = length - dataOffset;

  const std::size_t targetRow = static_cast<std::size_t>(w) * 3;
  std::unique_ptr<std::uint8_t[]> pixels = allocate(targetRow * static_cast<std::size_t>(hgt));
  if (pixels == nullptr) return kPictureFailed;
  // Entries are stored blue, green, red and are swapped here. An index beyond the palette gives
  // black, so a shortened palette is never read past its end.
  const auto paletteColor = [&](std::uint32_t index, std::uint8_t* p) {
    if (index >= paletteCount) {
      p[0] = p[1] = p[2] = 0;
      return;
    }
    const std::uint8_t* e = bytes + paletteAt + static_cast<std::size_t>(index) * paletteEntry;
    p[0] = e[2];
    p[1] = e[1];
    p[2] = e[0];
  };

  if (compression == kBiRle8 || compression == kBiRle4) {
    std::unique_ptr<std::uint8_t[]> indexes = allocate(static_cast<std::size_t>(w) * hgt);
    if (indexes == nullptr) return kPictureFailed;
    // Needed because allocate does not clear memory and run-length data may leave pixels out;
    // those show palette entry 0.
    std::memset(indexes.get(), 0, static_cast<std::size_t>(w) * hgt);
    if (!decodeRle(data, dataLength, compression == kBiRle4, w, hgt, indexes.get())) return kPictureBadData;
    for (int y = 0; y < hgt; ++y) {
      for (int x = 0; x < w; ++x) {
        // No flip is needed: decodeRle already puts the bottom row first, as the output does.
        paletteColor(indexes[static_cast<std::size_t>(y) * w + x],
                     pixels.get() + static_cast<std::size_t>(y) * targetRow + static_cast<std::size_t>(x) * 3);
      }
    }
  } else {
    // Rows are padded to multiples of 4 bytes. A width of 5 at 24 bits needs 15 bytes: (120 + 31)
    // / 32 = 4 words, so 16.
    const std::size_t sourceRow = ((static_cast<std::size_t>(w) * bitCount + 31) / 32) * 4;
    // Uncompressed rows must all be present, unlike run-length data, which may stop early.
    if (sourceRow * static_cast<std::size_t>(hgt) > dataLength) return kPictureBadData;
    for (int y = 0; y < hgt; ++y) {
      const std::uint8_t* in = data + static_cast<std::size_t>(y) * sourceRow;
      // Stored bottom-up unless the height was negative.
      const int row = topDown ? hgt - 1 - y : y;
      std::uint8_t* p = pixels.get() + static_cast<std::size_t>(row) * targetRow;
      for (int x = 0; x < w; ++x, p += 3) {
        switch (bitCount) {
          // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
          case 1: paletteColor((in[x >> 3] >> (7 - (x & 7))) & 1u, p); break;
          case 4: paletteColor((in[x >> 1] >> ((x & 1) == 0 ? 4 : 0)) & 15u, p); break;
          case 8: paletteColor(in[x], p); break;
          case 16: {
            const std::uint32_t v = u16(in + static_cast<std::size_t>(x) * 2);
            p[0] = channel(v, red);
            p[1] = channel(v, green);
            p[2] = channel(v, blue);
            break;
          }
          case 24: {
            const std::uint8_t* s = in + static_cast<std::size_t>(x) * 3;
            p[0] = s[2];
            p[1] = s[1];
            p[2] = s[0];
            break;
          }
          // Only 32 bits can arrive here, since other depths were refused above.
          default: {
            const std::uint32_t v = u32(in + static_cast<std::size_t>(x) * 4);
            p[0] = channel(v, red);
            p[1] = channel(v, green);
            p[2] = channel(v, blue);
            break;
          }
        }
      }
    }
  }
  out->pixels = std::move(pixels);
  out->width = w;
  out->height = hgt;
  out->format = 2;
  return kPictureOk;
}

// --- sniffing and files --------------------------------------------------------------------

PictureKind SniffPicture(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr) return PictureKind::kUnknown;
  // Each test checks the length before it looks at the bytes, so short data falls through to
  // kUnknown.
  if (length >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) return PictureKind::kPng;
  if (length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return PictureKind::kJpeg;
  if (length >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0)) {
    return PictureKind::kGif;
  }
  if (length >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return PictureKind::kBmp;
  return PictureKind::kUnknown;
}

int DecodePictureMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out) {
  switch (SniffPicture(bytes, length)) {
    case PictureKind::kJpeg: return DecodeJpegMemory(bytes, length, out);
    case PictureKind::kGif: return DecodeGifMemory(bytes, length, out);
    case PictureKind::kBmp: return DecodeBmpMemory(bytes, length, out);
    // PNG ends here too: SniffPicture recognises it, but this function has no decoder for it.
    default: return kPictureBadData;
  }
}

// Hands the buffer to the caller, and sets both outputs only on success. An empty file succeeds
// with length 0 and is left for the decoder to refuse.
bool ReadPictureFile(const char* path, std::unique_ptr<std::uint8_t[]>* outBytes, std::size_t* outLength) {
  if (path == nullptr || path[0] == '\0') return false;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  struct stat info {};
  // Only regular files: a FIFO or a device would block or never end.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      info.st_size > kMaxPictureFileBytes) {
    std::fclose(file);
    return false;
  }
  const std::size_t length = static_cast<std::size_t>(info.st_size);
  std::unique_ptr<std::uint8_t[]> bytes = allocate(length);
  // A file that shrank after fstat gives a short read and counts as a failure.
  const bool ok = bytes != nullptr && std::fread(bytes.get(), 1, length, file) == length;
  std::fclose(file);
  if (!ok) return false;
  *outBytes = std::move(bytes);
  *outLength = length;
  return true;
}

int DecodePictureFile(const char* path, DecodedPixels* out) {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t length = 0;
  // Every reading failure gives this code, also a file over the size limit or a lack of memory.
  if (!ReadPictureFile(path, &bytes, &length)) return kPictureCannotOpen;
  return DecodePictureMemory(bytes.get(), length, out);
}

}  // namespace kestrane::platform
