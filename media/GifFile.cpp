/*
 * Turns GIF bytes into a list of palette-indexed frames. Read loads a whole file and passes it to
 * ReadMemory, which walks the blocks with a ByteCursor, applies a graphic control to the next
 * image and joins that image's sub-blocks before DecodeGifLzw fills its pixels. An image that is
 * skipped leaves the walk at the next block, while input that ends early stops it with the frames
 * collected so far. Width, height and frames are cleared at the start of each read, so one GifFile
 * can be used again.
 */
#include "media/GifFile.h"

#include <cstdio>
#include <cstring>

namespace kestrane {

namespace {

// LZW codes in a GIF have at most 12 bits, which gives 4096 table entries.
constexpr int kTableSize = 4096;
constexpr std::uint64_t kMiB = 1024ull * 1024ull;

// Reads forward over bytes it does not own. mPos never passes mSize, so Left cannot wrap around.
class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* bytes, std::size_t size) : mBytes(bytes), mSize(size) {}
  [[nodiscard]] bool AtEnd() const { return mPos >= mSize; }
  [[nodiscard]] std::size_t Left() const { return mSize - mPos; }
  // -1 at the end.
  int Byte() { return mPos < mSize ? mBytes[mPos++] : -1; }
  bool Take(std::uint8_t* out, std::size_t count) {
    if (count == 0) return true;  // out may be null then
    if (Left() < count) {
      // A short read copies nothing and moves to the end, so later reads fail as well.
      mPos = mSize;
      return false;
    }
    std::memcpy(out, mBytes + mPos, count);
    mPos += count;
    return true;
  }
  void Skip(std::size_t count) { mPos += count < Left() ? count : Left(); }

 private:
  const std::uint8_t* mBytes;
  std::size_t mSize;
  std::size_t mPos = 0;
};

// Low byte first: the bytes 0x2C, 0x01 give 44 + 256 = 300.
int Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Turns three-byte red, green, blue entries into four-byte blue, green, red, 0 ones, so pure red
// 255, 0, 0 becomes 0, 0, 255, 0.
void StoreTable(const std::uint8_t* rgb, int entries, std::uint8_t* palette) {
  for (int i = 0; i < entries; ++i) {
    palette[i * 4 + 0] = rgb[i * 3 + 2];
    palette[i * 4 + 1] = rgb[i * 3 + 1];
    palette[i * 4 + 2] = rgb[i * 3 + 0];
    palette[i * 4 + 3] = 0;
  }
}

// Row order of an interlaced image: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
struct RowWalker {
  int height;
  bool interlaced;
  int row = 0;
  int pass = 0;
  void Next() {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    if (!interlaced) {
      ++row;
      return;
    }
    row += kStep[pass];
    // A loop, since a low image can have passes without rows: height 2 goes from row 0 straight to
    // row 1 of the last pass. Height 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. After the last pass
    // row stays at or past height, which tells the caller to stop.
    while (row >= height && pass < 3) {
      ++pass;
      row = kStart[pass];
    }
  }
};

}  // namespace

std::uint64_t GifMemoryBudget(std::size_t inputSize) {
  // An input of 1 MiB may take 16 + 64 = 80 MiB.
  return 16ull * static_cast<std::uint64_t>(inputSize) + 64 * kMiB;
}

bool DecodeGifLzw(const std::uint8_t* data, std::size_t size, int minCodeSize, bool interlaced,
                  GifFrame& frame) {
  if (minCodeSize < 1 || minCodeSize > 8) return false;
  if (frame.width <= 0 || frame.height <= 0) return false;
  // With minCodeSize 2 the literals are 0 to 3, clear is 4, end is 5, the first free code is 6 and
  // codes start at 3 bits.
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  int codeSize = minCodeSize + 1;
  int next = clear + 2;
  // Holding the clear code here means there is no previous string, so the first code after a clear
  // adds no table entry.
  int previous = clear;

  // An entry is the string of its prefix code plus one suffix byte. first holds the string's
  // leading byte, which saves a walk when a code refers to the entry about to be made.
  std::uint16_t prefix[kTableSize];
  std::uint8_t suffix[kTableSize];
  std::uint8_t first[kTableSize];
  std::uint8_t stack[kTableSize + 1];
  for (int i = 0; i < clear; ++i) {
    prefix[i] = 0;
    suffix[i] = static_cast<std::uint8_t>(i);
    first[i] = static_cast<std::uint8_t>(i);
  }

  const std::uint64_t total =
      static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
  std::uint64_t written = 0;
  int column = 0;
  RowWalker rows{frame.height, interlaced};
  std::uint8_t* rowStart = frame.pixels.data();

  std::uint64_t bits = 0;
  int bitCount = 0;
  std::size_t pos = 0;

  while (written < total) {
    // Codes are packed low bits first. At most 11 bits are left over when a byte is added, so the
    // 64-bit store has ample room.
    while (bitCount < codeSize && pos < size) {
      bits |= static_cast<std::uint64_t>(data[pos++]) << bitCount;
      bitCount += 8;
    }
    if (bitCount < codeSize) break;  // out of data: as the end code
    const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
    bits >>= codeSize;
    bitCount -= codeSize;

    if (code == end) break;
    if (code == clear) {
      codeSize = minCodeSize + 1;
      next = clear + 2;
      previous = clear;
      continue;
    }
    if (code > next) return false;
    if (code == next && previous == clear) return false;

    // Expand the string onto the stack, last byte first.
    int depth = 0;
    int walk = code;
    // The code names the entry this step is about to add: the previous string followed by its own
    // first byte. After "A" it stands for "AA".
    if (code == next) {
      stack[depth++] = first[previous];
      walk = previous;
    }
    // Each prefix is a lower code than its entry, so the walk ends at a literal.
    while (walk >= clear) {
      if (depth >= kTableSize) return false;
      stack[depth++] = suffix[walk];
      walk = prefix[walk];
    }
    stack[depth++] = static_cast<std::uint8_t>(walk);
    const std::uint8_t head = static_cast<std::uint8_t>(walk);

    if (previous != clear) {
      // The new entry is the previous string plus the first byte of the current one.
      prefix[next] = static_cast<std::uint16_t>(previous);
      suffix[next] = head;
      first[next] = first[previous];
      ++next;
      if (next >= kTableSize) return false;
      // Codes widen as soon as the next free one no longer fits: at 3 bits, when next reaches 8.
      // They stay at 12 bits from then on.
      if (next >= (1 << codeSize) && codeSize < 12) ++codeSize;
    }
    previous = code;

    while (depth > 0 && written < total) {
      rowStart[column] = stack[--depth];
      ++written;
      if (++column == frame.width) {
        column = 0;
        rows.Next();
        if (rows.row >= frame.height) {
          // Ends the outer loop too, before rowStart could point past the last row.
          written = total;
          break;
        }
        rowStart = frame.pixels.data() + static_cast<std::size_t>(rows.row) * frame.stride;
      }
    }
  }
  return true;
}

int GifFile::Read(const char* path) {
  width = 0;
  height = 0;
  frames.clear();
  if (path == nullptr) return 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  return ReadMemory(bytes.data(), bytes.size());
}

int GifFile::ReadMemory(const std::uint8_t* bytes, std::size_t size) {
  width = 0;
  height = 0;
  frames.clear();
  overBudget = false;
  inputSize = size;
  if (bytes == nullptr) return 0;
  ByteCursor in(bytes, size);
  std::uint8_t header[6];
  if (!in.Take(header, 6) || header[0] != 'G' || header[1] != 'I') return 0;
  std::uint8_t screen[7];
  if (!in.Take(screen, 7)) return 0;
  width = Le16(screen);
  height = Le16(screen + 2);
  // Worked out even without a global table, because images without a table of their own take it as
  // their bitsPerPixel.
  const int globalBits = (screen[4] & 7) + 1;
  std::array<std::uint8_t, 256 * 4> global{};
  if (screen[4] & 0x80) {
    std::uint8_t rgb[256 * 3];
    // Three bytes an entry: 3 bits mean 8 entries and 24 bytes.
    if (!in.Take(rgb, 3u << globalBits)) return 0;
    StoreTable(rgb, 1 << globalBits, global.data());
  } else {
    // Without a global table the fallback is a grey ramp.
    for (int i = 0; i < 256; ++i) {
      global[i * 4 + 0] = global[i * 4 + 1] = global[i * 4 + 2] = static_cast<std::uint8_t>(i);
    }
  }

  const std::uint64_t budget = GifMemoryBudget(size);
  std::uint64_t used = 0;
  bool haveControl = false;
  std::uint8_t control[6] = {};
  std::vector<std::uint8_t> data;

  for (;;) {
    const int block = in.Byte();
    if (block < 0 || block == 0x3B) break;
    if (block == 0x21) {
      const int label = in.Byte();
      if (label == 0xF9) {
        // The six bytes are the block's length, the flags, two of delay, the transparent index and
        // the closing zero, so no sub-blocks remain to be skipped.
        haveControl = in.Take(control, 6);
        continue;
      }
      // Other extensions are skipped by sub-block up to the zero length; the end of the input also
      // stops the loop.
      for (;;) {
        const int length = in.Byte();
        if (length <= 0) break;
        in.Skip(static_cast<std::size_t>(length));
      }
      continue;
    }
    if (block != 0x2C) continue;

    std::uint8_t desc[9];
    if (!in.Take(desc, 9)) break;
    GifFrame frame;
    frame.left = Le16(desc);
    frame.top = Le16(desc + 2);
    frame.width = Le16(desc + 4);
    frame.height = Le16(desc + 6);
    const int packed = desc[8];
    frame.bitsPerPixel = (packed & 0x80) ? (packed & 7) + 1 : globalBits;
    if (haveControl) {
      frame.transparentIndex = (control[1] & 1) ? control[4] : -1;
      frame.disposal = (control[1] & 0x1C) != 0;
      // The delay is stored in hundredths of a second, so 5 becomes 50 ms.
      frame.delayMs = Le16(control + 2) * 10;
      // A control block applies to one image only.
      haveControl = false;
    }
    const int entries = 1 << frame.bitsPerPixel;
    if (packed & 0x80) {
      std::uint8_t rgb[256 * 3];
      if (!in.Take(rgb, static_cast<std::size_t>(entries) * 3)) break;
      StoreTable(rgb, entries, frame.palette.data());
    } else {
      std::memcpy(frame.palette.data(), global.data(), static_cast<std::size_t>(entries) * 4);
    }
    const int minCodeSize = in.Byte();
    if (minCodeSize < 0) break;
    data.clear();
    for (;;) {
      const int length = in.Byte();
      if (length <= 0) break;
      const std::size_t take = static_cast<std::size_t>(length) < in.Left()
                                   ? static_cast<std::size_t>(length)
                                   : in.Left();
      const std::size_t at = data.size();
      data.resize(at + take);
      in.Take(data.data() + at, take);
    }

    // Tested after the image's data has been consumed, so continue finds the next block and not
    // the middle of this one.
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxImageSide ||
        frame.height > kMaxImageSide) {
      continue;
    }
    // A width of 5 gives a stride of 8.
    frame.stride = (frame.width + 3) & ~3;
    const std::uint64_t bytesNeeded =
        static_cast<std::uint64_t>(frame.stride) * static_cast<std::uint64_t>(frame.height);
    // Checked before the pixels are allocated. Only images that decode are added to used, since a
    // dropped one frees its memory.
    if (used + bytesNeeded > budget) {
      overBudget = true;
      break;
    }
    // Pixels that the data never reaches keep index 0.
    frame.pixels.assign(static_cast<std::size_t>(bytesNeeded), 0);
    if (!DecodeGifLzw(data.data(), data.size(), minCodeSize, (packed & 0x40) != 0, frame)) {
      continue;
    }
    used += bytesNeeded;
    frames.push_back(std::move(frame));
  }
  return static_cast<int>(frames.size());
}

}  // namespace kestrane
