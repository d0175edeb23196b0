/*
 * Converts between little-endian bytes and values, for reading over a window of bytes and for
 * writing into a growing buffer. Primitive reads copy from the window while it holds enough;
 * otherwise the slow path asks fetch for the next piece, which only the file reader can supply.
 * Texts, seeks and in-place reads move the same cursor directly. Both directions share the failure
 * flag, so a caller may run a series of calls and check the status once at the end. Records are
 * framed by a length that the writer first leaves as a placeholder and fills in when the record
 * ends.
 */
#include "core/BinaryStream.h"

#include <sys/stat.h>

#include <climits>
#include <initializer_list>
#include <new>
#include <utility>

namespace kestrane {

namespace {

// Lengths are written as signed 32-bit numbers, so this cap keeps every length computed from two
// buffer positions within range.
constexpr std::int64_t kMaxWriterBytes = INT32_MAX;
constexpr std::size_t kTextStep = 1024;

std::uint16_t load16(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
// Each byte is widened to unsigned before its shift, since shifting a promoted int by 24 could
// reach the sign bit. The bytes 78 56 34 12 (hex) give 0x12345678.
std::uint32_t load32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
void store16(std::uint8_t* b, std::uint16_t v) {
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}
void store32(std::uint8_t* b, std::uint32_t v) {
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
  b[2] = static_cast<std::uint8_t>(v >> 16);
  b[3] = static_cast<std::uint8_t>(v >> 24);
}

// The first bool lands in bit 0: {true, false, true} gives 1 + 4 = 5. unpackBools reads them back
// in the same order.
std::uint8_t packBools(std::initializer_list<bool> bools) {
  std::uint8_t byte = 0;
  int bit = 0;
  for (bool b : bools) {
    if (b) byte = static_cast<std::uint8_t>(byte | (1u << bit));
    ++bit;
  }
  return byte;
}

}  // namespace

// --- BinaryStream ---

int BinaryStream::compareVersion(int major, int minor, int build) const {
  const std::int16_t other[3] = {static_cast<std::int16_t>(major), static_cast<std::int16_t>(minor),
                                 static_cast<std::int16_t>(build)};
  for (int i = 0; i < 3; ++i) {
    if (mVersion[i] != other[i]) return mVersion[i] < other[i] ? -1 : 1;
  }
  return 0;
}

bool BinaryStream::IsNewerThan(int major, int minor, int build) const {
  return compareVersion(major, minor, build) > 0;
}
bool BinaryStream::IsOlderThan(int major, int minor, int build) const {
  return compareVersion(major, minor, build) < 0;
}
bool BinaryStream::IsVersionAtLeast(int major, int minor, int build) const {
  return compareVersion(major, minor, build) >= 0;
}
bool BinaryStream::IsNotNewerThan(int major, int minor, int build) const {
  return compareVersion(major, minor, build) <= 0;
}

// The pass, the record-length switch, the expected tags and the failure state are not copied; the
// receiving stream keeps its own.
void BinaryStream::copySettingsFrom(const BinaryStream& other) {
  for (int i = 0; i < 4; ++i) mVersion[i] = other.mVersion[i];
  mFormat = other.mFormat;
  mIVariant = other.mIVariant;
}

// --- BinaryStreamReader ---

BinaryStreamReader::BinaryStreamReader() = default;
BinaryStreamReader::~BinaryStreamReader() = default;

void BinaryStreamReader::fail() { mFailed = true; }

// Absolute in the whole data: with a window loaded from 65536 and the cursor 10 bytes into it, the
// position is 65546.
std::int64_t BinaryStreamReader::position() const {
  return mBaseOffset + static_cast<std::int64_t>(mCur - mBase);
}

std::int64_t BinaryStreamReader::Remaining() const {
  if (mFailed) return 0;
  const std::int64_t left = mSize - position();
  return left > 0 ? left : 0;
}

// The division test comes first, because a wrapped product could look small enough. With 100 bytes
// left, 30 items of 4 bytes are refused. On a failed stream Remaining is 0, so only a request for
// zero bytes passes.
bool BinaryStreamReader::canRead(std::uint64_t count, std::uint64_t itemSize) const {
  if (itemSize != 0 && count > UINT64_MAX / itemSize) return false;
  return count * itemSize <= static_cast<std::uint64_t>(Remaining());
}

// Starts a fresh reading state: the failure flag is cleared and the record frame forgotten, so
// nothing carries over from data opened before.
void BinaryStreamReader::openWindow(const std::uint8_t* data, std::int64_t size, bool stable) {
  mBase = mCur = data;
  mEnd = data + size;
  mBaseOffset = 0;
  mSize = size;
  mStableWindow = stable;
  mFailed = false;
  mRecordStart = -1;
  mRecordLength = -1;
}

// Moves the window only; the total size, the failure flag and the record frame stay as they are.
// The cursor goes to the window's start, so position() equals offset afterwards.
void BinaryStreamReader::setWindow(const std::uint8_t* base, std::size_t bytes,
                                   std::int64_t offset) {
  mBase = mCur = base;
  mEnd = base + bytes;
  mBaseOffset = offset;
}

// A closed reader counts as failed, so later reads take the ordinary failure path and never touch
// the null window.
void BinaryStreamReader::closeWindow() {
  mBase = mCur = mEnd = nullptr;
  mBaseOffset = 0;
  mSize = 0;
  mStableWindow = false;
  mFailed = true;
}

bool BinaryStreamReader::fetch(std::int64_t) { return false; }

// Handles reads that the window cannot satisfy alone: it takes what is there, fetches the next
// piece and goes on until n bytes are gathered. For 4 bytes with 1 left in the window, it copies
// 1, fetches, then copies 3.
bool BinaryStreamReader::readSlow(void* out, std::size_t n) {
  auto* target = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  // Checked against the whole data before any copying, so a read past the end fails without moving
  // the cursor.
  if (!mFailed && static_cast<std::uint64_t>(Remaining()) >= n) {
    for (;;) {
      const std::size_t avail = static_cast<std::size_t>(mEnd - mCur);
      const std::size_t take = avail < n - done ? avail : n - done;
      if (take != 0) std::memcpy(target + done, mCur, take);
      mCur += take;
      done += take;
      if (done == n) return true;
      if (!fetch(position())) break;
    }
  }
  fail();
  // Clears any part already copied, so the caller sees zeros and not half a value.
  if (n != 0) std::memset(target, 0, n);
  return false;
}

// Grows by half or to the need, whichever is larger, rounded up to a multiple of 1024. From 1024
// with 1500 needed, 1536 is rounded to 2048. The old contents are kept, because ReadString may be
// partway through collecting a text.
bool BinaryStreamReader::growText(std::size_t needed) {
  if (needed <= mTextCapacity) return true;
  std::size_t grown = mTextCapacity == 0 ? kTextStep : mTextCapacity + mTextCapacity / 2;
  if (grown < needed) grown = needed;
  grown = (grown + kTextStep - 1) / kTextStep * kTextStep;
  std::unique_ptr<char[]> fresh(new (std::nothrow) char[grown]);
  if (!fresh) return false;
  if (mTextCapacity != 0) std::memcpy(fresh.get(), mText.get(), mTextCapacity);
  mText = std::move(fresh);
  mTextCapacity = grown;
  return true;
}

ResultCode BinaryStreamReader::ReadInt32(std::int32_t* out) {
  std::uint8_t b[4];
  const bool ok = readRaw(b, 4);
  *out = static_cast<std::int32_t>(load32(b));
  return ok ? kOk : kReadFailed;
}

ResultCode BinaryStreamReader::ReadInt32(std::uint32_t* out) {
  std::uint8_t b[4];
  const bool ok = readRaw(b, 4);
  *out = load32(b);
  return ok ? kOk : kReadFailed;
}

ResultCode BinaryStreamReader::ReadInt16(std::int16_t* out) {
  std::uint8_t b[2];
  const bool ok = readRaw(b, 2);
  *out = static_cast<std::int16_t>(load16(b));
  return ok ? kOk : kReadFailed;
}

ResultCode BinaryStreamReader::ReadInt16(std::uint16_t* out) {
  std::uint8_t b[2];
  const bool ok = readRaw(b, 2);
  *out = load16(b);
  return ok ? kOk : kReadFailed;
}

ResultCode BinaryStreamReader::ReadByte(std::uint8_t* out) {
  const bool ok = readRaw(out, 1);
  return ok ? kOk : kReadFailed;
}

ResultCode BinaryStreamReader::ReadByte(std::int8_t* out) {
  std::uint8_t b = 0;
  const bool ok = readRaw(&b, 1);
  *out = static_cast<std::int8_t>(b);
  return ok ? kOk : kReadFailed;
}

// The other seven bits are ignored, so a byte of 2 reads as false and 3 as true.
ResultCode BinaryStreamReader::ReadBool(bool* out) {
  std::uint8_t b = 0;
  const bool ok = readRaw(&b, 1);
  *out = (b & 1u) != 0;
  return ok ? kOk : kReadFailed;
}

ResultCode BinaryStreamReader::ReadBytes(void* data, std::size_t n) {
  return readRaw(data, n) ? kOk : kReadFailed;
}

// The maximum must be the one used when writing, since it alone decides the width; with another
// one the reader would take the wrong number of bytes and lose its place.
ResultCode BinaryStreamReader::ReadSizedInt(std::uint32_t maximum, std::uint32_t* out) {
  if (maximum <= 0xFFu) {
    std::uint8_t v = 0;
    const ResultCode r = ReadByte(&v);
    *out = v;
    return r;
  }
  if (maximum <= 0xFFFFu) {
    std::uint16_t v = 0;
    const ResultCode r = ReadInt16(&v);
    *out = v;
    return r;
  }
  return ReadInt32(out);
}

// Goes through the unsigned form, so a single byte FF gives 255 and not -1. Only the four-byte
// width can produce a negative number.
ResultCode BinaryStreamReader::ReadSizedInt(std::uint32_t maximum, std::int32_t* out) {
  std::uint32_t v = 0;
  const ResultCode r = ReadSizedInt(maximum, &v);
  *out = static_cast<std::int32_t>(v);
  return r;
}

namespace {
// A failed ReadByte leaves the byte 0, so all outputs become false. Bits beyond the requested
// bools are ignored.
ResultCode unpackBools(BinaryStreamReader& stream, std::initializer_list<bool*> outs) {
  std::uint8_t byte = 0;
  const ResultCode r = stream.ReadByte(&byte);
  int bit = 0;
  for (bool* out : outs) {
    *out = ((byte >> bit) & 1u) != 0;
    ++bit;
  }
  return r;
}
}  // namespace

ResultCode BinaryStreamReader::ReadPackedBools2(bool* b0, bool* b1) {
  return unpackBools(*this, {b0, b1});
}
ResultCode BinaryStreamReader::ReadPackedBools3(bool* b0, bool* b1, bool* b2) {
  return unpackBools(*this, {b0, b1, b2});
}
ResultCode BinaryStreamReader::ReadPackedBools4(bool* b0, bool* b1, bool* b2, bool* b3) {
  return unpackBools(*this, {b0, b1, b2, b3});
}
ResultCode BinaryStreamReader::ReadPackedBools5(bool* b0, bool* b1, bool* b2, bool* b3,
                                                bool* b4) {
  return unpackBools(*this, {b0, b1, b2, b3, b4});
}
ResultCode BinaryStreamReader::ReadPackedBools6(bool* b0, bool* b1, bool* b2, bool* b3, bool* b4,
                                                bool* b5) {
  return unpackBools(*this, {b0, b1, b2, b3, b4, b5});
}
ResultCode BinaryStreamReader::ReadPackedBools7(bool* b0, bool* b1, bool* b2, bool* b3, bool* b4,
                                                bool* b5, bool* b6) {
  return unpackBools(*this, {b0, b1, b2, b3, b4, b5, b6});
}

ResultCode BinaryStreamReader::ReadString(const char** outText, std::int32_t* outLength) {
  *outText = nullptr;
  if (outLength != nullptr) *outLength = 0;
  if (mFailed) return kReadFailed;

  // One scan of the window for the terminator; a file reader that has to
  // fetch more collects the pieces in the text buffer.
  std::size_t have = 0;
  for (;;) {
    const std::size_t avail = static_cast<std::size_t>(mEnd - mCur);
    const auto* hit =
        avail != 0 ? static_cast<const std::uint8_t*>(std::memchr(mCur, 0, avail)) : nullptr;
    const std::size_t chunk = hit != nullptr ? static_cast<std::size_t>(hit - mCur) : avail;
    // Keeps the length, and the length plus its terminator, within a signed 32-bit number.
    if (have + chunk > static_cast<std::size_t>(INT32_MAX - 1)) break;
    // The whole text lies in the current window. A stable window answers with a pointer into the
    // caller's block; otherwise the text and its NUL are copied, because the next fetch overwrites
    // the window.
    if (hit != nullptr && have == 0) {
      const char* text = reinterpret_cast<const char*>(mCur);
      if (chunk != 0 && !mStableWindow) {
        if (!growText(chunk + 1)) break;
        std::memcpy(mText.get(), mCur, chunk + 1);
        text = mText.get();
      }
      mCur = hit + 1;
      if (chunk != 0) *outText = text;
      if (outLength != nullptr) *outLength = static_cast<std::int32_t>(chunk);
      return kOk;
    }
    // No terminator yet, or the tail of a text begun in an earlier window: the piece is added to
    // what is collected, with room kept for the NUL.
    if (!growText(have + chunk + 1)) break;
    if (chunk != 0) std::memcpy(mText.get() + have, mCur, chunk);
    have += chunk;
    if (hit != nullptr) {
      mText[have] = '\0';
      mCur = hit + 1;
      *outText = mText.get();
      if (outLength != nullptr) *outLength = static_cast<std::int32_t>(have);
      return kOk;
    }
    // With the cursor at the window's end, position() names the first byte not yet scanned, so the
    // next window joins on without gap or overlap.
    mCur = mEnd;
    if (!fetch(position())) break;
  }
  fail();
  return kReadFailed;
}

ResultCode BinaryStreamReader::SeekRead(std::int64_t position) {
  if (mFailed) return kReadFailed;
  if (position < 0 || position > mSize) {
    fail();
    return kReadFailed;
  }
  const std::int64_t windowBytes = static_cast<std::int64_t>(mEnd - mBase);
  // The window's end counts as inside: the cursor then has nothing left, and the next read
  // fetches. A memory reader's window spans all its data, so its seeks always end here.
  if (position >= mBaseOffset && position <= mBaseOffset + windowBytes) {
    mCur = mBase + (position - mBaseOffset);
  } else {
    setWindow(mBase, 0, position);  // the next read fetches from there
  }
  return kOk;
}

ResultCode BinaryStreamReader::ReadBeginTag() {
  std::uint16_t tag = 0;
  if (Failed(ReadInt16(&tag))) return kReadFailed;
  // Both sides are compared as unsigned 16-bit values; with the signed expected tag left as it is,
  // a tag with its top bit set would never match.
  if (tag != static_cast<std::uint16_t>(mExpectedBeginTag)) return kReadFailed;
  return kOk;
}

// When lengths are off, the stored frame is reset to -1, so SkipToRecordEnd answers kFailed and
// does not jump by an earlier record's length.
ResultCode BinaryStreamReader::ReadRecordLength() {
  if (!mRecordLengths) {
    mRecordStart = -1;
    mRecordLength = -1;
    return status();
  }
  std::uint32_t length = 0;
  if (Failed(ReadInt32(&length))) return kReadFailed;
  // A length beyond the data cannot frame a record of it.
  if (static_cast<std::int64_t>(length) > Remaining()) {
    fail();
    return kReadFailed;
  }
  // Taken after the length field, so the length counts only what follows it. A field at 10 holding
  // 20 gives a start of 14 and an end of 34.
  mRecordStart = position();
  mRecordLength = length;
  return kOk;
}

// Works in both directions: a record read short is skipped to its end, and one read too far is
// stepped back. The stream does not fail when no frame is known.
ResultCode BinaryStreamReader::SkipToRecordEnd() {
  if (mRecordStart < 0 || mRecordLength < 0) return kFailed;
  const std::int64_t end = mRecordStart + mRecordLength;
  if (position() == end) return status();
  return SeekRead(end);
}

ResultCode BinaryStreamReader::ReadEndTag() {
  std::uint16_t tag = 0;
  if (Failed(ReadInt16(&tag))) {
    clearExpectedTags();
    return kReadFailed;
  }
  // The two bytes are consumed even when the tag is wrong, and the stream itself does not fail, so
  // the caller must act on the result.
  if (tag != mExpectedEndTag) return kReadFailed;
  clearExpectedTags();
  return kOk;
}

const std::uint8_t* BinaryStreamReader::ReadInPlace(std::size_t) { return nullptr; }

// --- MemoryStreamReader ---

MemoryStreamReader::~MemoryStreamReader() { Close(); }

// Any earlier block is dropped first, so a rejected call leaves the reader closed. A null block of
// size zero opens as empty data.
ResultCode MemoryStreamReader::Open(const void* block, std::size_t size) {
  Close();
  if (block == nullptr && size != 0) return kFailed;
  if (size > static_cast<std::size_t>(INT64_MAX)) return kFailed;
  openWindow(static_cast<const std::uint8_t*>(block), static_cast<std::int64_t>(size), true);
  return kOk;
}

void MemoryStreamReader::Close() { closeWindow(); }

// The pointer leads into the caller's block and lives as long as that block. The bytes count as
// read, so the cursor moves past them.
const std::uint8_t* MemoryStreamReader::ReadInPlace(std::size_t n) {
  if (mFailed) return nullptr;
  if (static_cast<std::size_t>(mEnd - mCur) < n) {
    fail();
    return nullptr;
  }
  const std::uint8_t* at = mCur;
  mCur += n;
  return at;
}

// --- FileStreamReader ---

FileStreamReader::~FileStreamReader() { Close(); }

ResultCode FileStreamReader::Open(const FilePath& path) {
  Close();
  std::FILE* file = path.Open("rb");
  if (file == nullptr) return kNoMatch;
  // Only a regular file is accepted, because its reported size is what bounds all later reads and
  // seeks.
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    return kNoMatch;
  }
  mWindow.reset(new (std::nothrow) std::uint8_t[kWindowBytes]);
  if (!mWindow) {
    std::fclose(file);
    return kFailed;
  }
  mFile = file;
  mPath = path;
  // Opens with an empty window, so the first read fetches. openWindow sets the size to 0, which is
  // why the file's size is stored after it.
  openWindow(mWindow.get(), 0, false);
  mSize = static_cast<std::int64_t>(info.st_size);
  return kOk;
}

void FileStreamReader::Close() {
  if (mFile != nullptr) std::fclose(mFile);
  mFile = nullptr;
  mPath.Clear();
  // The window pointers are cleared before the buffer they point into is freed.
  closeWindow();
  mWindow.reset();
}

bool FileStreamReader::fetch(std::int64_t position) {
  if (mFile == nullptr || position < 0 || position >= mSize) return false;
  // Seeks every time, because SeekRead only moves the window and leaves the file's own position
  // alone.
  if (fseeko(mFile, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  // May deliver less than a full window, as at the end of the file; readSlow and ReadString simply
  // ask again if they need more.
  const std::size_t got = std::fread(mWindow.get(), 1, kWindowBytes, mFile);
  if (got == 0) return false;
  setWindow(mWindow.get(), got, position);
  return true;
}

// --- BinaryStreamWriter ---

BinaryStreamWriter::BinaryStreamWriter() { mFailed = false; }
BinaryStreamWriter::~BinaryStreamWriter() = default;

bool BinaryStreamWriter::writeRaw(const void* data, std::size_t n) {
  if (mFailed) return false;
  // The subtraction cannot go negative, as the position never exceeds the capped size; comparing
  // this way avoids an overflow in position + n.
  if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(kMaxWriterBytes - mPos)) {
    mFailed = true;
    return false;
  }
  const std::size_t end = static_cast<std::size_t>(mPos) + n;
  // After a seek back, a write replaces existing bytes and grows the buffer only by what runs
  // over. With 10 bytes, position 8 and 4 to write, the size becomes 12.
  if (end > mBytes.size()) {
    try {
      mBytes.resize(end);
    } catch (const std::bad_alloc&) {
      mFailed = true;
      return false;
    }
  }
  if (n != 0) std::memcpy(mBytes.data() + mPos, data, n);
  mPos = static_cast<std::int64_t>(end);
  return true;
}

ResultCode BinaryStreamWriter::WriteInt32(std::int32_t value) {
  std::uint8_t b[4];
  store32(b, static_cast<std::uint32_t>(value));
  writeRaw(b, 4);
  return status();
}

ResultCode BinaryStreamWriter::WriteInt16(std::int16_t value) {
  std::uint8_t b[2];
  store16(b, static_cast<std::uint16_t>(value));
  writeRaw(b, 2);
  return status();
}

ResultCode BinaryStreamWriter::WriteByte(std::uint8_t value) {
  writeRaw(&value, 1);
  return status();
}

ResultCode BinaryStreamWriter::WriteBool(bool value) { return WriteByte(value ? 1 : 0); }

ResultCode BinaryStreamWriter::WriteBytes(const void* data, std::size_t n) {
  if (data == nullptr && n != 0) {
    mFailed = true;
    return kWriteFailed;
  }
  writeRaw(data, n);
  return status();
}

ResultCode BinaryStreamWriter::WriteString(const char* text) {
  if (text == nullptr) text = "";
  writeRaw(text, std::strlen(text) + 1);
  return status();
}

// The value must not exceed the maximum: it is cut to the chosen width without a check, so 300
// written with a maximum of 255 would be stored as 44.
ResultCode BinaryStreamWriter::WriteSizedInt(std::uint32_t maximum, std::uint32_t value) {
  if (maximum <= 0xFFu) return WriteByte(static_cast<std::uint8_t>(value));
  if (maximum <= 0xFFFFu) return WriteInt16(static_cast<std::int16_t>(value));
  return WriteInt32(static_cast<std::int32_t>(value));
}

ResultCode BinaryStreamWriter::WritePackedBools2(bool b0, bool b1) {
  return WriteByte(packBools({b0, b1}));
}
ResultCode BinaryStreamWriter::WritePackedBools3(bool b0, bool b1, bool b2) {
  return WriteByte(packBools({b0, b1, b2}));
}
ResultCode BinaryStreamWriter::WritePackedBools4(bool b0, bool b1, bool b2, bool b3) {
  return WriteByte(packBools({b0, b1, b2, b3}));
}
ResultCode BinaryStreamWriter::WritePackedBools5(bool b0, bool b1, bool b2, bool b3, bool b4) {
  return WriteByte(packBools({b0, b1, b2, b3, b4}));
}
ResultCode BinaryStreamWriter::WritePackedBools6(bool b0, bool b1, bool b2, bool b3, bool b4,
                                                 bool b5) {
  return WriteByte(packBools({b0, b1, b2, b3, b4, b5}));
}
ResultCode BinaryStreamWriter::WritePackedBools7(bool b0, bool b1, bool b2, bool b3, bool b4,
                                                 bool b5, bool b6) {
  return WriteByte(packBools({b0, b1, b2, b3, b4, b5, b6}));
}

ResultCode BinaryStreamWriter::SeekWrite(std::int64_t position) {
  if (mFailed) return kWriteFailed;
  if (position < 0 || position > size()) {
    mFailed = true;
    return kWriteFailed;
  }
  mPos = position;
  return kOk;
}

// Used to fill in lengths once they are known. If the seek or the write fails, the position is not
// restored, but the stream has failed by then anyway.
ResultCode BinaryStreamWriter::WriteInt32At(std::int64_t position, std::int32_t value) {
  const std::int64_t back = mPos;
  ResultCode r = SeekWrite(position);
  if (!Failed(r)) r = WriteInt32(value);
  if (Failed(r)) return r;
  return SeekWrite(back);
}

ResultCode BinaryStreamWriter::BeginRecordLength() {
  // One open position is remembered at a time, so a record's length must be ended before the next
  // one is begun.
  mOpenLengthPos = -1;
  if (!mRecordLengths) return status();
  const ResultCode r = WriteInt32(0);
  if (!Failed(r)) mOpenLengthPos = mPos;
  return r;
}

ResultCode BinaryStreamWriter::EndRecordLength() {
  if (mOpenLengthPos < 4) return kFailed;
  const std::int64_t start = mOpenLengthPos;
  // Forgotten before the write, so a second call without a new begin answers kFailed and does not
  // patch the field again.
  mOpenLengthPos = -1;
  // The field lies in the four bytes before the start. With start 14 and the writer now at 34, the
  // value 20 goes to position 10.
  return WriteInt32At(start - 4, static_cast<std::int32_t>(mPos - start));
}

// Needs no earlier begin call, only a four-byte field already written at the position. For a field
// at 6 with the writer at 30, it stores 20. A bad position answers kFailed without failing the
// stream.
ResultCode BinaryStreamWriter::PatchLength(std::int64_t position) {
  if (mFailed) return kWriteFailed;
  if (position < 0 || position + 4 > mPos) return kFailed;
  return WriteInt32At(position, static_cast<std::int32_t>(mPos - position - 4));
}

// The failure flag is left alone, so a writer that has failed still refuses writes afterwards.
std::vector<std::uint8_t> BinaryStreamWriter::takeBytes() {
  std::vector<std::uint8_t> out = std::move(mBytes);
  mBytes.clear();
  mPos = 0;
  mOpenLengthPos = -1;
  return out;
}

// --- FileStreamWriter ---

FileStreamWriter::FileStreamWriter() { mFailed = true; }
FileStreamWriter::~FileStreamWriter() { Close(); }

ResultCode FileStreamWriter::Open(const FilePath&, const char*) {
  Close();
  return kFailed;
}

void FileStreamWriter::Close() {
  mPath.Clear();
  mBytes.clear();
  mPos = 0;
  mOpenLengthPos = -1;
  mFailed = true;
}

// --- byte fields ---

ResultCode WriteByteField(BinaryStreamWriter& stream, const std::uint8_t* cell) {
  return stream.WriteByte(cell != nullptr ? *cell : 0);
}

// The byte is consumed even when there is no cell to store it in, which keeps the reader in step
// with the data.
ResultCode ReadByteField(BinaryStreamReader& stream, std::uint8_t* cell) {
  std::uint8_t value = 0;
  const ResultCode r = stream.ReadByte(&value);
  if (cell != nullptr) *cell = value;
  return r;
}

}  // namespace kestrane
