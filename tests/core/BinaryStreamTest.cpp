/*
 * Checks the binary stream classes by comparing exact bytes, values and result codes. Most round
 * trips write into a BinaryStreamWriter, whose bytes live in memory, and pass its data() and
 * size() to a MemoryStreamReader that must get the same values back in the same order. The reader
 * works on the caller's buffer, so the writer or array behind it has to stay alive and unchanged
 * while it is read. Failing reads and seeks leave the stream failed until it is opened again,
 * while refused patches and mismatched tags are only reported. FileStreamReader is run against
 * real temporary files, which TempFile creates and removes.
 */
#include "core/BinaryStream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const BinaryStreamWriter& w) { return w.bytes(); }

TEST(BinaryStreamWriter, IntegersAreLittleEndian) {
  BinaryStreamWriter w;
  EXPECT_EQ(w.WriteInt32(0x01020304), kOk);
  EXPECT_EQ(w.WriteInt32(-2), kOk);
  EXPECT_EQ(w.WriteInt16(0x0506), kOk);
  EXPECT_EQ(w.WriteByte(0xAB), kOk);
  EXPECT_EQ(w.WriteBool(true), kOk);
  EXPECT_EQ(w.WriteBool(false), kOk);
  // The order within each number is fixed by the expected bytes and not by the machine: 0x01020304
  // starts with its lowest byte 0x04, and -2 is stored in two's complement as FE FF FF FF.
  EXPECT_EQ(bytesOf(w), (Bytes{0x04, 0x03, 0x02, 0x01,  // 32-bit
                               0xFE, 0xFF, 0xFF, 0xFF,  // -2
                               0x06, 0x05,              // 16-bit
                               0xAB,                    // byte
                               0x01, 0x00}));           // bools

  MemoryStreamReader r(w.data(), static_cast<std::size_t>(w.size()));
  std::int32_t a = 0;
  // Unsigned on purpose of the overload: the same four bytes written for -2 must come back here as
  // 0xFFFFFFFE, so signed and unsigned reads share one format.
  std::uint32_t b = 0;
  std::int16_t c = 0;
  std::uint8_t d = 0;
  bool e = false;
  // The two flags start at the opposite of what the stream holds, so a read that left its output
  // alone would be noticed.
  bool f = true;
  EXPECT_EQ(r.ReadInt32(&a), kOk);
  EXPECT_EQ(r.ReadInt32(&b), kOk);
  EXPECT_EQ(r.ReadInt16(&c), kOk);
  EXPECT_EQ(r.ReadByte(&d), kOk);
  EXPECT_EQ(r.ReadBool(&e), kOk);
  EXPECT_EQ(r.ReadBool(&f), kOk);
  EXPECT_EQ(a, 0x01020304);
  EXPECT_EQ(b, 0xFFFFFFFEu);
  EXPECT_EQ(c, 0x0506);
  EXPECT_EQ(d, 0xAB);
  EXPECT_TRUE(e);
  EXPECT_FALSE(f);
  EXPECT_EQ(r.Remaining(), 0);
}

// A bool is decided by the lowest bit and not by being nonzero: 0x02 has that bit clear and reads
// as false, while 0x03 and 0xFF have it set.
TEST(BinaryStreamReader, BoolIsBitZero) {
  const std::uint8_t data[] = {0x02, 0x03, 0xFF};
  MemoryStreamReader r(data, sizeof data);
  bool a = true, b = false, c = false;
  ASSERT_EQ(r.ReadBool(&a), kOk);
  ASSERT_EQ(r.ReadBool(&b), kOk);
  ASSERT_EQ(r.ReadBool(&c), kOk);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  EXPECT_TRUE(c);
}

// The width comes from the maximum and never from the value. A maximum up to 255 takes one byte,
// up to 65535 two, and above that four. Reader and writer must therefore be given the same
// maximum, or the reader loses its place. The value is not checked against it: with maximum 1000
// the value 0xFFFF is still stored in two bytes.
TEST(BinaryStream, SizedIntegersFollowTheirMaximum) {
  struct Row {
    std::uint32_t maximum;
    std::uint32_t value;
    Bytes bytes;
  } rows[] = {
      {0, 0, {0x00}},
      {255, 255, {0xFF}},
      {256, 256, {0x00, 0x01}},
      {65535, 65535, {0xFF, 0xFF}},
      {65536, 65536, {0x00, 0x00, 0x01, 0x00}},
      {0xFFFFFFFFu, 0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
      {8, 3, {0x03}},
      {1000, 0xFFFF, {0xFF, 0xFF}},  // read back zero-extended
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.maximum);
    BinaryStreamWriter w;
    ASSERT_EQ(w.WriteSizedInt(row.maximum, row.value), kOk);
    EXPECT_EQ(bytesOf(w), row.bytes);
    MemoryStreamReader r(w.data(), static_cast<std::size_t>(w.size()));
    // Starts at a number that is in none of the rows, so an output that was never written cannot
    // pass.
    std::uint32_t back = 12345;
    EXPECT_EQ(r.ReadSizedInt(row.maximum, &back), kOk);
    EXPECT_EQ(back, row.value);
    EXPECT_EQ(r.Remaining(), 0);
  }
  // Signed outputs are zero-extended as well. Maximum 256 selects two bytes, and FF FF must give
  // 65535 and not -1.
  const std::uint8_t high[] = {0xFF, 0xFF};
  MemoryStreamReader r(high, sizeof high);
  std::int32_t signedOut = 0;
  ASSERT_EQ(r.ReadSizedInt(256, &signedOut), kOk);
  EXPECT_EQ(signedOut, 65535);
}

TEST(BinaryStream, PackedBools) {
  BinaryStreamWriter w;
  ASSERT_EQ(w.WritePackedBools7(true, false, true, false, false, false, true), kOk);
  ASSERT_EQ(w.WritePackedBools2(false, true), kOk);
  ASSERT_EQ(w.WritePackedBools3(true, true, true), kOk);
  ASSERT_EQ(w.WritePackedBools4(false, false, false, true), kOk);
  ASSERT_EQ(w.WritePackedBools5(true, false, false, false, true), kOk);
  ASSERT_EQ(w.WritePackedBools6(false, true, false, true, false, true), kOk);
  // The first argument goes into bit 0, the next into bit 1 and so on, one byte per call. The
  // seven flags have bits 0, 2 and 6 set, which gives 1 + 4 + 64 = 0x45, and the six flags give 2
  // + 8 + 32 = 0x2A.
  EXPECT_EQ(bytesOf(w), (Bytes{0x45, 0x02, 0x07, 0x08, 0x11, 0x2A}));

  MemoryStreamReader r(w.data(), static_cast<std::size_t>(w.size()));
  // Shared by the reads below, so each comparison covers just the flags its own call has filled;
  // later entries still hold older values.
  bool b[7];
  ASSERT_EQ(r.ReadPackedBools7(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6]), kOk);
  EXPECT_EQ((std::vector<bool>(b, b + 7)),
            (std::vector<bool>{true, false, true, false, false, false, true}));
  ASSERT_EQ(r.ReadPackedBools2(&b[0], &b[1]), kOk);
  EXPECT_EQ((std::vector<bool>(b, b + 2)), (std::vector<bool>{false, true}));
  ASSERT_EQ(r.ReadPackedBools3(&b[0], &b[1], &b[2]), kOk);
  EXPECT_EQ((std::vector<bool>(b, b + 3)), (std::vector<bool>{true, true, true}));
  ASSERT_EQ(r.ReadPackedBools4(&b[0], &b[1], &b[2], &b[3]), kOk);
  EXPECT_EQ((std::vector<bool>(b, b + 4)), (std::vector<bool>{false, false, false, true}));
  ASSERT_EQ(r.ReadPackedBools5(&b[0], &b[1], &b[2], &b[3], &b[4]), kOk);
  EXPECT_EQ((std::vector<bool>(b, b + 5)), (std::vector<bool>{true, false, false, false, true}));
  ASSERT_EQ(r.ReadPackedBools6(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), kOk);
  EXPECT_EQ((std::vector<bool>(b, b + 6)),
            (std::vector<bool>{false, true, false, true, false, true}));
}

// An empty text is a success that yields the null pointer with length 0, the same outputs as a
// failure. Only the result code tells them apart, and a caller must check for null before using
// the text.
TEST(BinaryStream, Texts) {
  struct Row {
    const char* name;
    Bytes bytes;
    ResultCode result;
    const char* text;  // null: the null pointer
    int length;
  } rows[] = {
      {"plain", {'a', 'b', 0}, kOk, "ab", 2},
      {"empty", {0}, kOk, nullptr, 0},
      {"unterminated", {'a', 'b'}, kReadFailed, nullptr, 0},
      {"nothing", {}, kReadFailed, nullptr, 0},
      {"stops at first NUL", {'x', 0, 'y', 0}, kOk, "x", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStreamReader r(row.bytes.data(), row.bytes.size());
    // Both outputs begin with values no row expects, which proves that they are also set when the
    // read fails.
    const char* text = "sentinel";
    std::int32_t length = -1;
    EXPECT_EQ(r.ReadString(&text, &length), row.result);
    if (row.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, row.text);
    }
    EXPECT_EQ(length, row.length);
  }

  // Null and the empty text are stored alike as a single zero byte, so the difference between them
  // is lost on reading.
  BinaryStreamWriter w;
  ASSERT_EQ(w.WriteString(nullptr), kOk);
  ASSERT_EQ(w.WriteString(""), kOk);
  ASSERT_EQ(w.WriteString("hey"), kOk);
  EXPECT_EQ(bytesOf(w), (Bytes{0, 0, 'h', 'e', 'y', 0}));
}

// Lengths just below, at and just above 1024, and one far beyond it, must not be cut or split. The
// 16-bit number behind the text shows that the reader stops right after the terminator.
TEST(BinaryStream, LongTextsReadIntact) {
  for (std::size_t n : {std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{5000}}) {
    SCOPED_TRACE(n);
    const std::string text(n, 'q');
    BinaryStreamWriter w;
    ASSERT_EQ(w.WriteString(text.c_str()), kOk);
    ASSERT_EQ(w.WriteInt16(7), kOk);
    MemoryStreamReader r(w.data(), static_cast<std::size_t>(w.size()));
    const char* back = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(r.ReadString(&back, &length), kOk);
    EXPECT_EQ(std::string(back), text);
    EXPECT_EQ(length, static_cast<std::int32_t>(n));
    std::int16_t after = 0;
    EXPECT_EQ(r.ReadInt16(&after), kOk);
    EXPECT_EQ(after, 7);
  }
}

TEST(BinaryStream, HugeUnterminatedTextFailsInOneStep) {
  // This is 8 MiB without a zero byte. The search for the terminator runs into the end of the
  // data, and the failed reader then reports nothing remaining.
  const Bytes big(8 << 20, 'z');
  MemoryStreamReader r(big.data(), big.size());
  const char* text = nullptr;
  EXPECT_EQ(r.ReadString(&text), kReadFailed);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.Remaining(), 0);
}

// After one failed read the later calls fail too, even those that could have succeeded, so a
// caller may read several fields and check status() once. Outputs are set to zero on failure and
// do not keep their old contents.
TEST(BinaryStream, FailureIsSticky) {
  const std::uint8_t data[] = {1, 2, 3, 4, 5, 6};
  MemoryStreamReader r(data, sizeof data);
  std::int32_t v = 0;
  ASSERT_EQ(r.ReadInt32(&v), kOk);
  EXPECT_EQ(r.ReadInt32(&v), kReadFailed);  // 2 bytes left
  // The first read left 0x04030201 here, so zero can only come from the failed read.
  EXPECT_EQ(v, 0);
  std::uint8_t b = 9;
  EXPECT_EQ(r.ReadByte(&b), kReadFailed);  // bytes are there, the stream has failed
  EXPECT_EQ(b, 0);
  // Neither seeking back to the start nor reading zero bytes clears the failure.
  EXPECT_EQ(r.SeekRead(0), kReadFailed);
  EXPECT_EQ(r.ReadBytes(&b, 0), kReadFailed);
  EXPECT_EQ(r.status(), kReadFailed);
  EXPECT_EQ(r.ReadInPlace(1), nullptr);

  // Reopening starts afresh.
  ASSERT_EQ(r.Open(data, sizeof data), kOk);
  EXPECT_EQ(r.ReadByte(&b), kOk);
  EXPECT_EQ(b, 1);
  r.Close();
  EXPECT_EQ(r.ReadByte(&b), kReadFailed);

  // A reader that was never opened fails like a closed one. Open refuses a null pointer with a
  // nonzero size, but null with size 0 is a valid empty stream.
  MemoryStreamReader never;
  EXPECT_EQ(never.ReadByte(&b), kReadFailed);
  EXPECT_EQ(never.Open(nullptr, 4), kFailed);
  EXPECT_EQ(never.Open(nullptr, 0), kOk);
  EXPECT_EQ(never.Remaining(), 0);
}

TEST(BinaryStream, WriterFailureIsSticky) {
  BinaryStreamWriter w;
  ASSERT_EQ(w.WriteInt16(1), kOk);
  // The stream is two bytes long, so position 2 would be the last one allowed. The refused seek
  // also blocks SeekWrite(0), which would be valid on a healthy writer, and the two bytes already
  // written stay.
  EXPECT_EQ(w.SeekWrite(3), kWriteFailed);  // beyond the end
  EXPECT_EQ(w.WriteByte(1), kWriteFailed);
  EXPECT_EQ(w.SeekWrite(0), kWriteFailed);
  EXPECT_EQ(w.size(), 2);

  FileStreamWriter file;
  FilePath path;
  ASSERT_TRUE(path.AssignText("/tmp/never-written.kvs", false));
  // The open is expected to report failure, after which writing fails too and no file may appear.
  // The last check relies on nothing else having created a file at this path.
  EXPECT_EQ(file.Open(path, "wb"), kFailed);
  EXPECT_EQ(file.WriteInt32(1), kWriteFailed);
  EXPECT_FALSE(path.Exists());
}

TEST(BinaryStream, ReadInPlaceIsBoundedByTheBytesLeft) {
  const std::uint8_t data[] = {10, 11, 12, 13, 14};
  MemoryStreamReader r(data, sizeof data);
  std::uint8_t first = 0;
  ASSERT_EQ(r.ReadByte(&first), kOk);
  const std::uint8_t* at = r.ReadInPlace(3);
  // The result points into the caller's own array, one byte in because a byte was read before.
  // Nothing is copied, so the pointer is valid only as long as that array.
  ASSERT_EQ(at, data + 1);
  EXPECT_EQ(r.Remaining(), 1);
  EXPECT_EQ(r.ReadInPlace(2), nullptr);  // only one byte left
  EXPECT_TRUE(r.failed());

  MemoryStreamReader s(data, sizeof data);
  // The largest possible count must be refused although the reader has not moved yet. Converted to
  // a signed 64-bit number it would be -1 and could slip through a simple comparison.
  EXPECT_EQ(s.ReadInPlace(SIZE_MAX), nullptr);
  EXPECT_EQ(s.status(), kReadFailed);
}

TEST(BinaryStream, RemainingAndCanRead) {
  const Bytes data(100, 0);
  MemoryStreamReader r(data.data(), data.size());
  ASSERT_EQ(r.SeekRead(40), kOk);
  EXPECT_EQ(r.position(), 40);
  EXPECT_EQ(r.Remaining(), 60);
  // The arguments are a count and an element size, and their product must fit in what is left: 5 *
  // 12 = 60 fits exactly, 6 * 12 = 72 does not.
  EXPECT_TRUE(r.canRead(5, 12));
  EXPECT_FALSE(r.canRead(6, 12));
  EXPECT_FALSE(r.canRead(UINT64_MAX / 2, 4));  // the product would overflow
  EXPECT_TRUE(r.canRead(0, UINT64_MAX));
  // Seeking to the end itself is allowed and leaves nothing to read; one byte further is a
  // failure.
  EXPECT_EQ(r.SeekRead(100), kOk);
  EXPECT_EQ(r.Remaining(), 0);
  EXPECT_EQ(r.SeekRead(101), kReadFailed);
}

// A tag is a 16-bit number, so 10000 is stored as 10 27 and 10001 as 11 27. A tag with the wrong
// value is reported through the result code without failing the stream; only running out of bytes
// does that. In the last row the wrong begin tag is still consumed, which is why the end tag
// behind it is read correctly.
TEST(BinaryStream, RecordTagsFollowTheirRules) {
  struct Row {
    const char* name;
    Bytes bytes;
    ResultCode begin;
    ResultCode end;
    bool tagsKept;
    bool failed;
  } rows[] = {
      {"right tags", {0x10, 0x27, 0x11, 0x27}, kOk, kOk, false, false},
      {"wrong end tag", {0x10, 0x27, 0x12, 0x27}, kOk, kReadFailed, true, false},
      {"no end tag", {0x10, 0x27}, kOk, kReadFailed, false, true},
      {"wrong begin tag", {0x11, 0x27, 0x11, 0x27}, kReadFailed, kOk, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStreamReader r(row.bytes.data(), row.bytes.size());
    r.setExpectedTags(10000, 10001);
    EXPECT_EQ(r.ReadBeginTag(), row.begin);
    EXPECT_EQ(r.ReadEndTag(), row.end);
    // Getters give 0 once the expected tags have been dropped. They survive only an end tag that
    // was read but did not match.
    EXPECT_EQ(r.expectedBeginTag(), row.tagsKept ? 10000 : 0);
    EXPECT_EQ(r.expectedEndTag(), row.tagsKept ? 10001 : 0);
    EXPECT_EQ(r.failed(), row.failed);
  }
}

TEST(BinaryStream, RecordLengthsFrameARecord) {
  BinaryStreamWriter w;
  w.setRecordLengths(true);
  ASSERT_EQ(w.WriteInt16(500), kOk);
  // Reserves four bytes whose value is not known yet. EndRecordLength fills them in with the
  // number of bytes written since, here 4 for the integer plus 4 for "abc" and its terminator.
  ASSERT_EQ(w.BeginRecordLength(), kOk);
  ASSERT_EQ(w.WriteInt32(1), kOk);
  ASSERT_EQ(w.WriteString("abc"), kOk);
  ASSERT_EQ(w.EndRecordLength(), kOk);
  ASSERT_EQ(w.WriteInt16(501), kOk);
  EXPECT_EQ(bytesOf(w), (Bytes{0xF4, 0x01,              // begin tag 500
                               0x08, 0x00, 0x00, 0x00,  // length of the body
                               0x01, 0x00, 0x00, 0x00,  // body: 1
                               'a', 'b', 'c', 0x00,     // body: "abc"
                               0xF5, 0x01}));           // end tag 501
  EXPECT_EQ(w.EndRecordLength(), kFailed);  // nothing open any more

  // A reader that knows only the first field skips the rest of the body.
  MemoryStreamReader r(w.data(), static_cast<std::size_t>(w.size()));
  r.setRecordLengths(true);
  r.setExpectedTags(500, 501);
  ASSERT_EQ(r.ReadBeginTag(), kOk);
  ASSERT_EQ(r.ReadRecordLength(), kOk);
  // The record starts behind the 2-byte tag and the 4-byte length, so it runs from 6 to 14. The
  // integer moves the reader to 10, and the skip takes it to 14, where the end tag is.
  EXPECT_EQ(r.recordStart(), 6);
  EXPECT_EQ(r.recordLength(), 8);
  std::int32_t v = 0;
  ASSERT_EQ(r.ReadInt32(&v), kOk);
  EXPECT_EQ(r.SkipToRecordEnd(), kOk);
  EXPECT_EQ(r.SkipToRecordEnd(), kOk);  // already there
  EXPECT_EQ(r.ReadEndTag(), kOk);

  // Without record lengths nothing is written or read.
  BinaryStreamWriter plain;
  EXPECT_EQ(plain.BeginRecordLength(), kOk);
  EXPECT_EQ(plain.size(), 0);
  // The two bytes hold only the begin tag, so the call below can succeed only because it reads
  // nothing. With no record start known, skipping to the end is refused.
  MemoryStreamReader p(w.data(), 2);
  EXPECT_EQ(p.ReadRecordLength(), kOk);
  EXPECT_EQ(p.recordStart(), -1);
  EXPECT_EQ(p.SkipToRecordEnd(), kFailed);
}

// The length is compared with the remaining data as soon as it is read: 65536 is announced but two
// bytes follow. A caller thus learns of it before touching the body.
TEST(BinaryStream, RecordLengthBeyondTheDataFails) {
  const std::uint8_t data[] = {0xF4, 0x01,              // begin tag
                               0x00, 0x00, 0x01, 0x00,  // length 65536
                               0x01, 0x02};             // two body bytes
  MemoryStreamReader r(data, sizeof data);
  r.setRecordLengths(true);
  r.setExpectedTags(500, 501);
  ASSERT_EQ(r.ReadBeginTag(), kOk);
  EXPECT_EQ(r.ReadRecordLength(), kReadFailed);
  EXPECT_TRUE(r.failed());
}

TEST(BinaryStream, PatchingWrites) {
  BinaryStreamWriter w;
  ASSERT_EQ(w.WriteInt32(0), kOk);  // length field at 0
  ASSERT_EQ(w.WriteInt16(0x1111), kOk);
  ASSERT_EQ(w.WriteByte(0x22), kOk);
  // Stores the distance from the end of the 4-byte field to the current position: 7 - 0 - 4 = 3.
  // The position itself does not move.
  ASSERT_EQ(w.PatchLength(0), kOk);
  EXPECT_EQ(w.position(), 7);
  // Covers bytes 4 to 7 while the stream ends at 7, so the size becomes 8 and the position stays
  // at 7. Writing on without a seek would overwrite the last byte.
  ASSERT_EQ(w.WriteInt32At(4, 0x33333333), kOk);  // runs past the end and grows it
  EXPECT_EQ(w.position(), 7);
  EXPECT_EQ(bytesOf(w), (Bytes{0x03, 0x00, 0x00, 0x00, 0x33, 0x33, 0x33, 0x33}));
  // A field at 6 would end at 10, past position 7. This refusal is not sticky, as the seek and the
  // write after it succeed.
  EXPECT_EQ(w.PatchLength(6), kFailed);  // no 4-byte field fits before the position
  ASSERT_EQ(w.SeekWrite(8), kOk);
  ASSERT_EQ(w.WriteByte(0x44), kOk);
  EXPECT_EQ(w.size(), 9);
  // Taking the bytes empties the writer and rewinds it, so its size has to be read before.
  EXPECT_EQ(w.takeBytes().size(), 9u);
  EXPECT_EQ(w.size(), 0);
  EXPECT_EQ(w.position(), 0);
}

// The stream's version is the left side of each comparison, and major, minor and build are
// compared in that order. Thus 1.5.115 is newer than 1.4.999 because 5 > 4 settles it before the
// builds are looked at. The fourth number has no say: with 9 set, the equal row is neither newer
// nor older.
TEST(BinaryStream, VersionTests) {
  BinaryStreamWriter s;
  s.setVersion(1, 5, 115, 9);
  struct Row {
    int major, minor, build;
    bool newer, older, atLeast, notNewer;
  } rows[] = {
      {1, 5, 115, false, false, true, true},  {1, 5, 116, false, true, false, true},
      {1, 5, 114, true, false, true, false},  {1, 6, 0, false, true, false, true},
      {1, 4, 999, true, false, true, false},  {2, 0, 0, false, true, false, true},
      {0, 9, 999, true, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor) + "." +
                 std::to_string(row.build));
    EXPECT_EQ(s.IsNewerThan(row.major, row.minor, row.build), row.newer);
    EXPECT_EQ(s.IsOlderThan(row.major, row.minor, row.build), row.older);
    EXPECT_EQ(s.IsVersionAtLeast(row.major, row.minor, row.build), row.atLeast);
    EXPECT_EQ(s.IsNotNewerThan(row.major, row.minor, row.build), row.notNewer);
  }
  // A stream without a version counts as older than even 0.0.0, so tests for a minimum version
  // fail on it.
  const BinaryStreamWriter unset;
  EXPECT_TRUE(unset.IsOlderThan(0, 0, 0));
  EXPECT_FALSE(unset.IsVersionAtLeast(0, 0, 0));
  EXPECT_TRUE(unset.IsNotNewerThan(0, 0, 0));

  // Settings pass from a writer to a reader, the fourth version number included.
  MemoryStreamReader block;
  block.copySettingsFrom(s);
  EXPECT_TRUE(block.IsVersionAtLeast(1, 5, 115));
  EXPECT_EQ(block.versionFourth(), 9);
}

TEST(BinaryStream, ByteFields) {
  BinaryStreamWriter w;
  const std::uint8_t cell = 0x81;
  ASSERT_EQ(WriteByteField(w, &cell), kOk);
  // Only one byte is offered, so the second read below has to fail and does not find anything
  // else.
  MemoryStreamReader r(w.data(), 1);
  std::uint8_t back = 0;
  ASSERT_EQ(ReadByteField(r, &back), kOk);
  EXPECT_EQ(back, 0x81);
  EXPECT_EQ(ReadByteField(r, &back), kReadFailed);
}

// A file of the given bytes that goes away with the fixture.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes) {
    // mkstemp replaces the X characters in this array with a unique ending, so the array must be
    // writable and the name may be kept only after the call.
    char name[] = "/tmp/kestrane-stream-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (!bytes.empty()) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    close(fd);
    mName = name;
    EXPECT_TRUE(mPath.AssignText(name, false));
  }
  // Also runs when an ASSERT leaves the test early. The tests declare the file before its reader,
  // so the reader is destroyed first.
  ~TempFile() { std::remove(mName.c_str()); }
  const FilePath& path() const { return mPath; }

 private:
  std::string mName;
  FilePath mPath;
};

TEST(FileStreamReader, ReadsAcrossItsWindow) {
  // Texts and integers that straddle the reader's 64 KiB window.
  BinaryStreamWriter w;
  const std::string longText(70000, 't');
  // Puts the integer at 65534 to 65537, across the 65536 boundary. The text behind it has 70000
  // characters and so cannot fit into one window wherever it starts.
  ASSERT_EQ(w.WriteBytes(std::string(65534, 'p').data(), 65534), kOk);
  ASSERT_EQ(w.WriteInt32(0x0A0B0C0D), kOk);
  ASSERT_EQ(w.WriteString(longText.c_str()), kOk);
  ASSERT_EQ(w.WriteString("short"), kOk);
  ASSERT_EQ(w.WriteString(""), kOk);
  TempFile file(w.bytes());

  FileStreamReader r;
  ASSERT_EQ(r.Open(file.path()), kOk);
  EXPECT_STREQ(r.path().GetText(), file.path().GetText());
  EXPECT_EQ(r.Remaining(), w.size());
  // Jumps over the filler so that the next read begins two bytes before the boundary.
  ASSERT_EQ(r.SeekRead(65534), kOk);
  std::int32_t v = 0;
  ASSERT_EQ(r.ReadInt32(&v), kOk);
  EXPECT_EQ(v, 0x0A0B0C0D);
  const char* text = nullptr;
  std::int32_t length = 0;
  ASSERT_EQ(r.ReadString(&text, &length), kOk);
  EXPECT_EQ(length, 70000);
  EXPECT_EQ(std::string(text), longText);
  ASSERT_EQ(r.ReadString(&text, &length), kOk);
  EXPECT_STREQ(text, "short");
  ASSERT_EQ(r.ReadString(&text, &length), kOk);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(r.Remaining(), 0);
  EXPECT_EQ(r.ReadInPlace(0), nullptr);  // file readers copy
  // The last text ended the file, so there is nothing left and the reader now fails. The reopening
  // below must clear that.
  EXPECT_EQ(r.ReadInt32(&v), kReadFailed);

  ASSERT_EQ(r.Open(file.path()), kOk);  // reopening starts again
  std::uint8_t first = 0;
  EXPECT_EQ(r.ReadByte(&first), kOk);
  EXPECT_EQ(first, 'p');
  r.Close();
  EXPECT_FALSE(r.path().IsSet());
  EXPECT_EQ(r.ReadByte(&first), kReadFailed);
}

TEST(FileStreamReader, UnterminatedTextAtTheEndOfAFileFails) {
  // Longer than one window, so the search for the terminator has to load more data before it meets
  // the end of the file.
  TempFile file(Bytes(70000, 'u'));
  FileStreamReader r;
  ASSERT_EQ(r.Open(file.path()), kOk);
  const char* text = nullptr;
  EXPECT_EQ(r.ReadString(&text), kReadFailed);
  EXPECT_EQ(text, nullptr);
}

// An unset path, a missing file and a folder give the same code, kNoMatch. A failed open leaves
// the reader without a path.
TEST(FileStreamReader, OpenFailures) {
  FileStreamReader r;
  FilePath path;
  EXPECT_EQ(r.Open(path), kNoMatch);
  ASSERT_TRUE(path.AssignText("/tmp/kestrane-no-such-file.kvs", false));
  EXPECT_EQ(r.Open(path), kNoMatch);
  EXPECT_FALSE(r.path().IsSet());
  ASSERT_TRUE(path.AssignText("/tmp", false));
  EXPECT_EQ(r.Open(path), kNoMatch);  // a folder is no stream
}

}  // namespace
}  // namespace kestrane
