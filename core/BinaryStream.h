// BinaryStream: the serialiser of the stream format. BinaryStreamReader reads
// the little-endian primitives, texts and record frames; MemoryStreamReader
// reads a caller's block in place; FileStreamReader reads a file.
// BinaryStreamWriter writes into a growable in-memory buffer; FileStreamWriter
// is the file writer, which this player never opens. Failure is sticky: after
// the first failed primitive every later one fails too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/FilePath.h"
#include "core/ResultCode.h"

namespace kestrane {

// Bits of BinaryStream's pass word.
inline constexpr std::uint16_t kPassBodies = 1;
inline constexpr std::uint16_t kPassLinks = 2;

class BinaryStream {
 public:
  BinaryStream() = default;
  virtual ~BinaryStream() = default;
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  // Version tests on (major, minor, build), signed; the fourth number is not
  // compared. An unset version (-1.-1.-1) is older than every real one.
  [[nodiscard]] bool IsNewerThan(int major, int minor, int build) const;
  [[nodiscard]] bool IsOlderThan(int major, int minor, int build) const;
  [[nodiscard]] bool IsVersionAtLeast(int major, int minor, int build) const;
  [[nodiscard]] bool IsNotNewerThan(int major, int minor, int build) const;

  void setVersion(std::int16_t major, std::int16_t minor, std::int16_t build,
                  std::int16_t fourth) {
    mVersion[0] = major;
    mVersion[1] = minor;
    mVersion[2] = build;
    mVersion[3] = fourth;
  }
  [[nodiscard]] std::int16_t versionMajor() const { return mVersion[0]; }
  [[nodiscard]] std::int16_t versionMinor() const { return mVersion[1]; }
  [[nodiscard]] std::int16_t versionBuild() const { return mVersion[2]; }
  [[nodiscard]] std::int16_t versionFourth() const { return mVersion[3]; }
  // Copies version, format and I-variant flag from another stream (a block
  // reader takes them from the header reader).
  void copySettingsFrom(const BinaryStream& other);

  // 2 for the stream-file format, 1 for the older record form, 0 at first.
  [[nodiscard]] std::int32_t format() const { return mFormat; }
  void setFormat(std::int32_t format) { mFormat = format; }
  // kPassBodies and/or kPassLinks.
  [[nodiscard]] std::uint16_t pass() const { return mPass; }
  void setPass(std::uint16_t pass) { mPass = pass; }
  // When set, every record begun carries a 32-bit length after its begin tag.
  [[nodiscard]] bool recordLengths() const { return mRecordLengths; }
  void setRecordLengths(bool on) { mRecordLengths = on; }
  // Selects the header text " StreamI".
  [[nodiscard]] bool iVariant() const { return mIVariant; }
  void setIVariant(bool on) { mIVariant = on; }

  // The tags of the record being read (0 and 0 when none is open).
  void setExpectedTags(std::int16_t beginTag, std::uint16_t endTag) {
    mExpectedBeginTag = beginTag;
    mExpectedEndTag = endTag;
  }
  void clearExpectedTags() { setExpectedTags(0, 0); }
  [[nodiscard]] std::int16_t expectedBeginTag() const { return mExpectedBeginTag; }
  [[nodiscard]] std::uint16_t expectedEndTag() const { return mExpectedEndTag; }

  // The sticky failure state of the byte stream.
  [[nodiscard]] bool failed() const { return mFailed; }

 protected:
  [[nodiscard]] int compareVersion(int major, int minor, int build) const;

  std::int16_t mVersion[4] = {-1, -1, -1, -1};
  std::int32_t mFormat = 0;
  std::uint16_t mPass = 0;
  bool mRecordLengths = false;
  bool mIVariant = false;
  std::int16_t mExpectedBeginTag = 0;
  std::uint16_t mExpectedEndTag = 0;
  // Set while no byte stream is open and after any failed operation.
  bool mFailed = true;
};

class BinaryStreamReader : public BinaryStream {
 public:
  BinaryStreamReader();
  ~BinaryStreamReader() override;

  // Each read answers kOk, or kReadFailed once the stream has failed; a
  // failed read stores 0 (or false, or zero bytes) into its outputs.
  ResultCode ReadInt32(std::int32_t* out);
  ResultCode ReadInt32(std::uint32_t* out);
  ResultCode ReadInt16(std::int16_t* out);
  ResultCode ReadInt16(std::uint16_t* out);
  ResultCode ReadByte(std::uint8_t* out);
  ResultCode ReadByte(std::int8_t* out);
  // Bit 0 of one byte.
  ResultCode ReadBool(bool* out);
  ResultCode ReadBytes(void* data, std::size_t n);
  // 1, 2 or 4 bytes by the maximum (<= 255, <= 65535, else), zero-extended.
  ResultCode ReadSizedInt(std::uint32_t maximum, std::uint32_t* out);
  ResultCode ReadSizedInt(std::uint32_t maximum, std::int32_t* out);
  // Two to seven bools from one byte, the first from bit 0.
  ResultCode ReadPackedBools2(bool* b0, bool* b1);
  ResultCode ReadPackedBools3(bool* b0, bool* b1, bool* b2);
  ResultCode ReadPackedBools4(bool* b0, bool* b1, bool* b2, bool* b3);
  ResultCode ReadPackedBools5(bool* b0, bool* b1, bool* b2, bool* b3, bool* b4);
  ResultCode ReadPackedBools6(bool* b0, bool* b1, bool* b2, bool* b3, bool* b4, bool* b5);
  ResultCode ReadPackedBools7(bool* b0, bool* b1, bool* b2, bool* b3, bool* b4, bool* b5,
                              bool* b6);
  // A NUL-terminated text. *outText is null for an empty text and otherwise
  // stays valid until the next ReadString on this reader (callers copy it);
  // *outLength (optional) counts the characters. No terminator before the end
  // of the data: kReadFailed.
  ResultCode ReadString(const char** outText, std::int32_t* outLength = nullptr);
  // Absolute positioning within [0, size]; kReadFailed otherwise.
  ResultCode SeekRead(std::int64_t position);
  // 16 bits that must equal the expected begin tag. A different tag answers
  // kReadFailed without failing the stream.
  ResultCode ReadBeginTag();
  // With record lengths on: the 32-bit length (at most the bytes left) and
  // the record start after it; otherwise both are unset and kOk.
  ResultCode ReadRecordLength();
  // Moves to record start + length; kFailed when no length was read.
  ResultCode SkipToRecordEnd();
  // 16 bits that must equal the expected end tag; the tags are cleared when
  // they match or the read fails, and kept on a wrong tag.
  ResultCode ReadEndTag();
  // A pointer to n bytes at the current position, read without a copy; null
  // for readers that cannot do that (this one) and when fewer than n bytes
  // are left (which fails the stream).
  virtual const std::uint8_t* ReadInPlace(std::size_t n);
  // Bytes left between the position and the end of the data; 0 once failed.
  [[nodiscard]] std::int64_t Remaining() const;

  // True when count items of itemSize bytes can still be read (overflow-safe).
  [[nodiscard]] bool canRead(std::uint64_t count, std::uint64_t itemSize) const;
  [[nodiscard]] std::int64_t position() const;
  [[nodiscard]] std::int64_t size() const { return mSize; }
  [[nodiscard]] std::int64_t recordStart() const { return mRecordStart; }
  [[nodiscard]] std::int64_t recordLength() const { return mRecordLength; }
  // kOk, or kReadFailed once the stream has failed: one check per record.
  [[nodiscard]] ResultCode status() const { return mFailed ? kReadFailed : kOk; }
  // Fails the stream from outside (a record reader that found bad data).
  void markFailed() { fail(); }

 protected:
  // Reads n bytes, failing the stream when they are not all there.
  bool readRaw(void* out, std::size_t n) {
    if (!mFailed && static_cast<std::size_t>(mEnd - mCur) >= n) {
      if (n != 0) std::memcpy(out, mCur, n);
      mCur += n;
      return true;
    }
    return readSlow(out, n);
  }
  // Loads the data from the absolute position on into the window; false at
  // the end of the data or on an error. Memory readers hold all of it.
  virtual bool fetch(std::int64_t position);
  // Makes the window the whole of a memory block of size bytes.
  void openWindow(const std::uint8_t* data, std::int64_t size, bool stable);
  void setWindow(const std::uint8_t* base, std::size_t bytes, std::int64_t offset);
  void closeWindow();
  void fail();

  const std::uint8_t* mBase = nullptr;  // window start
  const std::uint8_t* mCur = nullptr;
  const std::uint8_t* mEnd = nullptr;
  std::int64_t mBaseOffset = 0;  // absolute position of mBase
  std::int64_t mSize = 0;        // bytes of the whole data
  // The window is the caller's block, so texts may be answered in place.
  bool mStableWindow = false;

 private:
  bool readSlow(void* out, std::size_t n);
  bool growText(std::size_t needed);

  std::unique_ptr<char[]> mText;
  std::size_t mTextCapacity = 0;
  std::int64_t mRecordStart = -1;
  std::int64_t mRecordLength = -1;
};

// A reader over a caller's memory block, which is neither copied nor owned
// and must outlive the reader's use of it.
class MemoryStreamReader : public BinaryStreamReader {
 public:
  MemoryStreamReader() = default;
  MemoryStreamReader(const void* block, std::size_t size) { Open(block, size); }
  ~MemoryStreamReader() override;

  // Opens the reader over the block; kFailed for a null block of non-zero size.
  ResultCode Open(const void* block, std::size_t size);
  void Close();
  const std::uint8_t* ReadInPlace(std::size_t n) override;
};

class FileStreamReader : public BinaryStreamReader {
 public:
  FileStreamReader() = default;
  ~FileStreamReader() override;

  // Opens the file for binary input and keeps its path; kNoMatch when it
  // cannot be opened (the path is not kept).
  ResultCode Open(const FilePath& path);
  void Close();
  [[nodiscard]] const FilePath& path() const { return mPath; }

 protected:
  bool fetch(std::int64_t position) override;

 private:
  static constexpr std::size_t kWindowBytes = 64 * 1024;

  FilePath mPath;
  std::FILE* mFile = nullptr;
  std::unique_ptr<std::uint8_t[]> mWindow;
};

// Writes into a growable in-memory buffer of at most 2^31 - 1 bytes.
class BinaryStreamWriter : public BinaryStream {
 public:
  BinaryStreamWriter();
  ~BinaryStreamWriter() override;

  // Each write answers kOk, or kWriteFailed once the stream has failed.
  ResultCode WriteInt32(std::int32_t value);
  ResultCode WriteInt16(std::int16_t value);
  ResultCode WriteByte(std::uint8_t value);
  // The byte 0 or 1.
  ResultCode WriteBool(bool value);
  ResultCode WriteBytes(const void* data, std::size_t n);
  // The characters and a NUL; a null text is the NUL alone.
  ResultCode WriteString(const char* text);
  // 1, 2 or 4 bytes by the maximum (<= 255, <= 65535, else).
  ResultCode WriteSizedInt(std::uint32_t maximum, std::uint32_t value);
  // Two to seven bools in one byte, the first in bit 0.
  ResultCode WritePackedBools2(bool b0, bool b1);
  ResultCode WritePackedBools3(bool b0, bool b1, bool b2);
  ResultCode WritePackedBools4(bool b0, bool b1, bool b2, bool b3);
  ResultCode WritePackedBools5(bool b0, bool b1, bool b2, bool b3, bool b4);
  ResultCode WritePackedBools6(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5);
  ResultCode WritePackedBools7(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6);
  // Absolute positioning within [0, size]; kWriteFailed otherwise.
  ResultCode SeekWrite(std::int64_t position);
  // Writes the value at the position and returns to where the writer was.
  ResultCode WriteInt32At(std::int64_t position, std::int32_t value);
  // With record lengths on: a 0 placeholder, remembering the position after
  // it; otherwise nothing is remembered and kOk.
  ResultCode BeginRecordLength();
  // Fills the placeholder with the bytes written since; kFailed without one.
  ResultCode EndRecordLength();
  // Writes (position now - position - 4) at the position: the length of
  // everything after a 4-byte field there.
  ResultCode PatchLength(std::int64_t position);

  [[nodiscard]] std::int64_t position() const { return mPos; }
  [[nodiscard]] std::int64_t size() const { return static_cast<std::int64_t>(mBytes.size()); }
  [[nodiscard]] const std::uint8_t* data() const { return mBytes.data(); }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return mBytes; }
  // Hands the written bytes over and starts again at position 0.
  std::vector<std::uint8_t> takeBytes();
  // kOk, or kWriteFailed once the stream has failed.
  [[nodiscard]] ResultCode status() const { return mFailed ? kWriteFailed : kOk; }
  // Fails the stream from outside.
  void markFailed() { mFailed = true; }

 protected:
  bool writeRaw(const void* data, std::size_t n);

  std::vector<std::uint8_t> mBytes;
  std::int64_t mPos = 0;
  std::int64_t mOpenLengthPos = -1;
};

// The stream-file writer. The player writes no stream files, so Open answers
// kFailed and every write fails.
class FileStreamWriter : public BinaryStreamWriter {
 public:
  FileStreamWriter();
  ~FileStreamWriter() override;

  ResultCode Open(const FilePath& path, const char* mode);
  void Close();
  [[nodiscard]] const FilePath& path() const { return mPath; }

 private:
  FilePath mPath;
};

// One stream byte to or from a one-byte flags cell.
ResultCode WriteByteField(BinaryStreamWriter& stream, const std::uint8_t* cell);
ResultCode ReadByteField(BinaryStreamReader& stream, std::uint8_t* cell);

}  // namespace kestrane
