// The stream loader's view of a "KOVA Stream" file: StreamHeader (what the
// head of the file says: version, header record, block table, download
// mode), the stage readers (magic, header, header record, block table) and
// the loading of one block (inflate, then hand-off to the block loader).
// Also here: BlockLoader, the hand-off seam to the reader of block content,
// and StreamBufferSource, where every file-sized buffer comes from.
// The byte sink that drives these stages is format/StreamSink.h.
#pragma once

#include "core/ResultCode.h"
#include "format/Limits.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrane {

class BinaryStreamReader;
class DownloadListener;
class StreamHeader;
class Universe;

inline constexpr const char* kOutdatedStreamMessage =
    "The version of the file you are trying to load is no longer supported by the Kestrane 3D "
    "Viewer.";
inline constexpr const char* kOutdatedStreamTitle = "Kestrane 3D Viewer";

// Stage sizes of the head of the file.
inline constexpr std::uint32_t kStreamMagicSize = 4;
inline constexpr std::uint32_t kStreamHeaderSize = 24;
inline constexpr std::uint32_t kHeaderRecordSize = 41;  // as written; larger records are read
inline constexpr std::uint32_t kBlockEntrySizeFlagged = 18;
inline constexpr std::uint32_t kBlockEntrySizeOld = 17;  // streams not newer than 1.5.101

// Answers of StreamHeader::VersionClass.
enum StreamVersionClass : int {
  kVersionUnsupported = 3,  // older than 1.0.800: refused with a message
  kVersionAccepted = 4,
  kVersionTooNew = 6,  // newer than 4.5.0: refused silently
};

// Bit 0 of a block's flags: the block is zlib-compressed.
inline constexpr std::uint8_t kBlockCompressed = 0x01;

// The header record as read (41 bytes in file order).
struct StreamHeaderRecord {
  std::uint32_t blockCount = 0;
  std::uint32_t passedOverWord = 0;
  std::uint32_t startBlock = 0;        // after it the host creates the view
  std::uint32_t clockBlock = 0;        // after it the host starts the clock; progress ends here
  std::uint32_t interactionBlock = 0;  // after it the host enables interaction
  std::uint8_t passedOverByte = 0;
  std::uint8_t passedOverBytes1[6] = {};
  std::int16_t valueA = 0;
  std::int16_t valueB = 0;
  std::uint8_t passedOverBytes2[6] = {};
  std::uint32_t entrySize = 0;
};

// One block-table entry as read (18 bytes, 17 without the flags byte). The
// flags live inline: a separately allocated cell per entry buys nothing.
struct BlockTableEntry {
  std::uint32_t uncompressedSize = 0;
  std::uint8_t flags = 0;
  std::uint32_t storedSize = 0;
  std::uint32_t kind = 0;  // 1 the universe block, n part n of resources already loaded
  std::uint32_t word1 = 0;
  std::uint32_t word2 = 0;
};

// The reader of block content (the world's block loader). The stream loader
// makes exactly one LoadBlockContent call per block, in block order.
class BlockLoader {
 public:
  virtual ~BlockLoader() = default;
  // Reads the block's content from the reader, whose length is the block's
  // uncompressed size, and leaves the reader open. Answers kOk or negative;
  // a negative answer ends the load unchanged.
  [[nodiscard]] virtual ResultCode loadBlockContent(StreamHeader& header,
                                                    BinaryStreamReader& reader, int kind,
                                                    Universe* universe,
                                                    DownloadListener* listener) = 0;
  // After a delivery during which the root clock was started: the universe's
  // engine clock resets its frame statistics and restarts its timer, so the
  // first measured frame does not include the loading time.
  virtual void restartFrameClock(Universe& universe) = 0;
};

// Source of the buffers whose sizes the stream gives. The default takes them
// from the heap without the out-of-memory handler, so a refusal fails the
// load with kFailed instead of asking the user or ending the process.
class StreamBufferSource {
 public:
  virtual ~StreamBufferSource() = default;
  // Null when the memory cannot be had. A size of 0 gives a valid buffer.
  [[nodiscard]] virtual std::unique_ptr<std::uint8_t[]> allocate(std::size_t size) noexcept;

  static StreamBufferSource& heap();
};

class StreamHeader {
 public:
  StreamHeader() = default;
  StreamHeader(const StreamHeader&) = delete;
  StreamHeader& operator=(const StreamHeader&) = delete;

  // 3 older than 1.0.800, 6 newer than 4.5.0, else 4 (16-bit signed compares).
  [[nodiscard]] int VersionClass() const;
  // Block count x entry size; 0 without a header record.
  [[nodiscard]] std::uint64_t GetBlockTableSize() const;
  // Stored size of block i; 0 without record or table, or past the count.
  [[nodiscard]] std::uint32_t storedSize(std::uint64_t index) const;
  // Sum of the stored sizes of blocks 0 to the clock block inclusive, as far
  // as the table goes: the bytes that progress is measured against.
  [[nodiscard]] std::uint64_t storedSizeUpToClockBlock() const;

  // Reads the header record from a reader over exactly the record's bytes.
  // A block count of 0 or above the cap, or an entry size below the
  // version's or above the cap, answers kReadFailed.
  [[nodiscard]] ResultCode ReadHeaderRecord(BinaryStreamReader& reader);
  // Reads block-count entries. Entries whose sizes break a cap, a flagged
  // block that would inflate more than deflate can, a raw block whose two
  // sizes differ, or totals beyond the stream caps answer kReadFailed.
  [[nodiscard]] ResultCode ReadBlockTable(BinaryStreamReader& reader);

  // Loads block `index` from its stored bytes (taking them over): inflates
  // a flagged block, opens a memory reader over the content with the
  // stream's version, format 2 and the I-variant flag, and hands it to
  // LoadBlockContent. A zlib error or an inflated size other than the
  // recorded one answers kFailed.
  [[nodiscard]] ResultCode LoadBlock(std::uint32_t index, std::unique_ptr<std::uint8_t[]> buffer,
                                     Universe* universe, bool iVariant,
                                     DownloadListener* listener);
  // The hand-off of one opened block to the block loader; kFailed when no
  // block loader is installed.
  [[nodiscard]] ResultCode LoadBlockContent(BinaryStreamReader& reader, int kind,
                                            Universe* universe, DownloadListener* listener);

  // Copies the four version numbers into a reader.
  void applyVersionTo(BinaryStreamReader& reader) const;
  // Whether the recorded header record size is one the loader accepts.
  [[nodiscard]] bool headerRecordSizeAccepted() const;

  const StreamHeaderRecord* record() const { return mRecord.get(); }
  const BlockTableEntry* entry(std::uint32_t index) const;
  std::uint32_t blockCount() const { return mRecord ? mRecord->blockCount : 0; }
  std::int16_t version(int i) const { return mVersion[i]; }
  void setVersion(std::int16_t major, std::int16_t minor, std::int16_t build, std::int16_t fourth);
  std::uint32_t headerRecordSize() const { return mHeaderRecordSize; }
  void setHeaderRecordSize(std::uint32_t size) { mHeaderRecordSize = size; }
  int downloadMode() const { return mDownloadMode; }
  void setDownloadMode(int mode) { mDownloadMode = mode; }
  // The URL the stream came from (null: unknown); names inside it resolve
  // against it.
  const char* streamUrl() const { return mStreamUrl.empty() ? nullptr : mStreamUrl.c_str(); }
  void setStreamUrl(const char* url) { mStreamUrl = url != nullptr ? url : ""; }
  const Limits& limits() const { return mLimits; }
  void setLimits(const Limits& limits) { mLimits = limits; }
  BlockLoader* blockLoader() const { return mBlockLoader; }
  void setBlockLoader(BlockLoader* loader) { mBlockLoader = loader; }
  void setBufferSource(StreamBufferSource* source);
  StreamBufferSource& bufferSource() const { return *mBufferSource; }

 private:
  [[nodiscard]] ResultCode checkBlockTable() const;

  std::string mStreamUrl;
  std::unique_ptr<StreamHeaderRecord> mRecord;
  std::unique_ptr<BlockTableEntry[]> mTable;
  std::uint32_t mTableCount = 0;
  std::int16_t mVersion[4] = {0, 0, 0, 0};
  std::uint32_t mHeaderRecordSize = 0;
  int mDownloadMode = 0;
  Limits mLimits;
  BlockLoader* mBlockLoader = nullptr;
  StreamBufferSource* mBufferSource = &StreamBufferSource::heap();
};

// Stage readers; each answers kOk or the first failing read's result, and
// kReadFailed for every mismatch.
// Four bytes, compared with "KOVA" without regard to case.
[[nodiscard]] ResultCode ReadStreamMagic(BinaryStreamReader& reader);
// The 24-byte header: 12-byte text (" Stream", or " StreamI" when the
// reader's I-variant flag is set, without regard to case), four 16-bit
// version numbers (copied into the header and the reader, whose format
// becomes 2) and the header record size.
[[nodiscard]] ResultCode ReadStreamHeader(StreamHeader* header, BinaryStreamReader& reader);
// One entry; the flags byte exists only in streams newer than 1.5.101 (the
// reader's version), older blocks are all compressed.
[[nodiscard]] ResultCode ReadBlockTableEntry(BinaryStreamReader& reader, BlockTableEntry* entry);

}  // namespace kestrane
