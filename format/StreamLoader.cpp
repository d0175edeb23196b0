/*
 * Decodes the head of a stream stage by stage and loads its blocks one at a time, checking sizes
 * read from the file against limits. Each stage depends on the one before: the header gives the
 * version and the record size, the record gives the block count and entry size, and the table
 * gives LoadBlock the sizes of each block. StreamHeader keeps these results between stages, while
 * the caller supplies a reader opened over the bytes of each stage. The record and the table are
 * built aside and stored once fully read, and a shortage of memory for them is answered with
 * kFailed.
 */
#include "format/StreamLoader.h"

#include "core/BinaryStream.h"

#include <zlib.h>

#include <new>

namespace kestrane {

namespace {

// Without regard to case, ASCII only: the process locale must not change
// what a file header means.
bool equalsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    // The bytes are equal here, so one test finds the end of both texts. A shorter text has
    // already differed at its terminator, so neither is read past its end.
    if (ca == '\0') return true;
  }
}

// Reads up to n bytes one at a time into a terminated text, stopping at the
// first failure (the text ends after the bytes read).
ResultCode readText(BinaryStreamReader& reader, int n, char* out) {
  ResultCode result = kOk;
  int i = 0;
  for (; i < n; ++i) {
    std::uint8_t byte = 0;
    result = reader.ReadByte(&byte);
    if (result != kOk) break;
    out[i] = static_cast<char>(byte);
  }
  // The buffer must hold n + 1 characters. If the third read fails, i is 2, so two bytes are kept
  // and the terminator goes to out[2].
  out[i] = '\0';
  return result;
}

// Answers -1, 0 or 1, with the first differing part deciding: 1.10.0 is newer than 1.5.101 because
// 10 > 5, and the build is not looked at. The fourth version number takes no part.
int compareVersion(const std::int16_t* v, int major, int minor, int build) {
  if (v[0] != major) return v[0] < major ? -1 : 1;
  if (v[1] != minor) return v[1] < minor ? -1 : 1;
  if (v[2] != build) return v[2] < build ? -1 : 1;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers

std::unique_ptr<std::uint8_t[]> StreamBufferSource::allocate(std::size_t size) noexcept {
  // Plain new would throw inside this noexcept function and end the process; the nothrow form
  // gives null instead. The bytes are not initialised, so callers must fill them before reading.
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
}

// One shared instance, created on first use, so the pointer that StreamHeader keeps by default
// stays valid between loads.
StreamBufferSource& StreamBufferSource::heap() {
  static StreamBufferSource sHeap;
  return sHeap;
}

// ---------------------------------------------------------------------------
// Stage readers

ResultCode ReadStreamMagic(BinaryStreamReader& reader) {
  char magic[kStreamMagicSize + 1];
  const ResultCode result = readText(reader, kStreamMagicSize, magic);
  if (result != kOk) return result;
  return equalsIgnoringCase(magic, "KOVA") ? kOk : kReadFailed;
}

ResultCode ReadStreamHeader(StreamHeader* header, BinaryStreamReader& reader) {
  char text[13];
  ResultCode result = readText(reader, 12, text);
  if (result != kOk) return result;
  // The comparison ends at the first zero byte, so what follows it within the 12 bytes does not
  // matter.
  if (!equalsIgnoringCase(text, reader.iVariant() ? " StreamI" : " Stream")) return kReadFailed;

  std::int16_t version[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && result == kOk; ++i) result = reader.ReadInt16(&version[i]);
  // Runs even after a failed read. Numbers not reached are still 0, and header and reader are
  // given the same four values before the failure is returned.
  header->setVersion(version[0], version[1], version[2], version[3]);
  header->applyVersionTo(reader);
  reader.setFormat(2);
  if (result != kOk) return result;

  std::uint32_t recordSize = 0;
  result = reader.ReadInt32(&recordSize);
  header->setHeaderRecordSize(recordSize);
  return result;
}

ResultCode ReadBlockTableEntry(BinaryStreamReader& reader, BlockTableEntry* entry) {
  ResultCode result = reader.ReadInt32(&entry->uncompressedSize);
  if (result != kOk) return result;
  // Exactly 1.5.101 still has no flags byte. Reading one there would shift the following fields of
  // this entry and all later entries by a byte.
  if (reader.IsNewerThan(1, 5, 101)) {
    result = ReadByteField(reader, &entry->flags);
    if (result != kOk) return result;
  } else {
    entry->flags |= kBlockCompressed;
  }
  result = reader.ReadInt32(&entry->storedSize);
  if (result != kOk) return result;
  // The kind takes 8 bits in the stream although the field has 32. That gives the entry 4 + 1 + 4
  // + 1 + 4 + 4 = 18 bytes, or 17 without flags.
  result = reader.ReadSizedInt(8, &entry->kind);
  if (result != kOk) return result;
  result = reader.ReadInt32(&entry->word1);
  if (result != kOk) return result;
  return reader.ReadInt32(&entry->word2);
}

// ---------------------------------------------------------------------------
// StreamHeader

int StreamHeader::VersionClass() const {
  // Both limits are themselves accepted: 4.5.0 and 1.0.800 pass, while 4.5.1 is too new and
  // 1.0.799 is unsupported.
  if (compareVersion(mVersion, 4, 5, 0) > 0) return kVersionTooNew;
  if (compareVersion(mVersion, 1, 0, 800) < 0) return kVersionUnsupported;
  return kVersionAccepted;
}

std::uint64_t StreamHeader::GetBlockTableSize() const {
  if (!mRecord) return 0;
  // Widened before multiplying, since the product of two 32-bit values can wrap. Three entries of
  // 18 bytes give 54.
  return std::uint64_t{mRecord->blockCount} * mRecord->entrySize;
}

std::uint32_t StreamHeader::storedSize(std::uint64_t index) const {
  if (!mRecord || !mTable || index >= mTableCount) return 0;
  return mTable[index].storedSize;
}

std::uint64_t StreamHeader::storedSizeUpToClockBlock() const {
  if (!mRecord || !mTable || mTableCount == 0) return 0;
  // The clock block comes from the file: walk the table, not the index.
  const std::uint64_t last =
      mRecord->clockBlock < mTableCount ? mRecord->clockBlock : mTableCount - 1;
  std::uint64_t total = 0;
  // With stored sizes 50, 30 and 20, clock block 1 gives 80; clock block 9 is cut back to the last
  // entry and gives 100.
  for (std::uint64_t i = 0; i <= last; ++i) total += mTable[i].storedSize;
  return total;
}

const BlockTableEntry* StreamHeader::entry(std::uint32_t index) const {
  if (!mTable || index >= mTableCount) return nullptr;
  return &mTable[index];
}

void StreamHeader::setVersion(std::int16_t major, std::int16_t minor, std::int16_t build,
                              std::int16_t fourth) {
  mVersion[0] = major;
  mVersion[1] = minor;
  mVersion[2] = build;
  mVersion[3] = fourth;
}

void StreamHeader::applyVersionTo(BinaryStreamReader& reader) const {
  reader.setVersion(mVersion[0], mVersion[1], mVersion[2], mVersion[3]);
}

bool StreamHeader::headerRecordSizeAccepted() const {
  // Both ends are inclusive, so 41 is the smallest size that passes. ReadHeaderRecord reads only
  // the first 41 bytes of a longer record.
  return mHeaderRecordSize >= kHeaderRecordSize && mHeaderRecordSize <= mLimits.headerRecordMax;
}

void StreamHeader::setBufferSource(StreamBufferSource* source) {
  // Null restores the heap source, so bufferSource() can dereference the pointer without a test.
  // The source is not owned and must outlive its use here.
  mBufferSource = source != nullptr ? source : &StreamBufferSource::heap();
}

ResultCode StreamHeader::ReadHeaderRecord(BinaryStreamReader& reader) {
  std::unique_ptr<StreamHeaderRecord> record(new (std::nothrow) StreamHeaderRecord);
  if (!record) return kFailed;

  ResultCode result = reader.ReadInt32(&record->blockCount);
  if (result == kOk) result = reader.ReadInt32(&record->passedOverWord);
  if (result == kOk) result = reader.ReadInt32(&record->startBlock);
  if (result == kOk) result = reader.ReadInt32(&record->clockBlock);
  if (result == kOk) result = reader.ReadInt32(&record->interactionBlock);
  if (result == kOk) result = reader.ReadByte(&record->passedOverByte);
  for (int i = 0; i < 6 && result == kOk; ++i) result = reader.ReadByte(&record->passedOverBytes1[i]);
  if (result == kOk) result = reader.ReadInt16(&record->valueA);
  if (result == kOk) result = reader.ReadInt16(&record->valueB);
  for (int i = 0; i < 6 && result == kOk; ++i) result = reader.ReadByte(&record->passedOverBytes2[i]);
  if (result == kOk) result = reader.ReadInt32(&record->entrySize);
  if (result != kOk) return result;

  // Everything the table stage allocates and loops over follows from these.
  if (record->blockCount == 0 || record->blockCount > mLimits.blockCountMax) return kReadFailed;
  // Uses the stored version, not the reader's, because the caller need not have applied the
  // version to this reader. The minimum is 18 bytes with flags and 17 without.
  const bool hasFlags = compareVersion(mVersion, 1, 5, 101) > 0;
  const std::uint32_t entryMin = hasFlags ? kBlockEntrySizeFlagged : kBlockEntrySizeOld;
  if (record->entrySize < entryMin || record->entrySize > mLimits.blockEntrySizeMax) {
    return kReadFailed;
  }
  // Stored only after all checks, so a refused record leaves the old one in place. The old table
  // goes at the same time, because its count belonged to the old record.
  mRecord = std::move(record);
  mTable.reset();
  mTableCount = 0;
  return kOk;
}

ResultCode StreamHeader::ReadBlockTable(BinaryStreamReader& reader) {
  if (!mRecord) return kFailed;
  const std::uint32_t count = mRecord->blockCount;
  std::unique_ptr<BlockTableEntry[]> table(new (std::nothrow) BlockTableEntry[count]);
  if (!table) return kFailed;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A failure here drops only the local table; the members have not been touched yet.
    const ResultCode result = ReadBlockTableEntry(reader, &table[i]);
    if (result != kOk) return result;
  }
  mTable = std::move(table);
  mTableCount = count;
  // The check walks mTable and mTableCount, so the table is installed first and taken out again if
  // it is refused.
  const ResultCode result = checkBlockTable();
  if (result != kOk) {
    mTable.reset();
    mTableCount = 0;
  }
  return result;
}

ResultCode StreamHeader::checkBlockTable() const {
  // Checked before block 0, so a bad table leaves the world as it was
  // instead of failing after a Replace has emptied it.
  const std::uint64_t headBytes = std::uint64_t{kStreamMagicSize} + kStreamHeaderSize +
                                  mHeaderRecordSize + GetBlockTableSize();
  std::uint64_t storedTotal = 0;
  std::uint64_t uncompressedTotal = 0;
  for (std::uint32_t i = 0; i < mTableCount; ++i) {
    const BlockTableEntry& e = mTable[i];
    if (e.storedSize > mLimits.blockStoredMax) return kReadFailed;
    if (e.uncompressedSize > mLimits.blockUncompressedMax) return kReadFailed;
    if (e.flags & kBlockCompressed) {
      // The product is 64 bits wide so that it cannot wrap. With a limit of 10, 100 stored bytes
      // allow 1000 uncompressed bytes, and 1001 are refused.
      if (e.uncompressedSize > std::uint64_t{e.storedSize} * mLimits.inflateRatioMax) {
        return kReadFailed;
      }
    } else if (e.uncompressedSize != e.storedSize) {
      // A raw block's reader covers exactly its stored bytes.
      return kReadFailed;
    }
    storedTotal += e.storedSize;
    uncompressedTotal += e.uncompressedSize;
    if (storedTotal > mLimits.streamStoredMax) return kReadFailed;
    if (uncompressedTotal > mLimits.streamUncompressedMax) return kReadFailed;
    // When block i loads, at least headBytes + storedTotal bytes have come
    // in; its stored and inflated buffers must fit the budget those allow.
    if (e.flags & kBlockCompressed) {
      // The sum already includes this block's stored bytes. If head and stored bytes come to 200,
      // with factor 4 and base 1000, the budget is 1800; a block of 50 stored and 1751 inflated
      // bytes needs 1801 and is refused.
      const std::uint64_t budget =
          (headBytes + storedTotal) * mLimits.inflateMemoryFactor + mLimits.inflateMemoryBase;
      if (std::uint64_t{e.storedSize} + e.uncompressedSize > budget) return kReadFailed;
    }
  }
  return kOk;
}

ResultCode StreamHeader::LoadBlock(std::uint32_t index, std::unique_ptr<std::uint8_t[]> buffer,
                                   Universe* universe, bool iVariant,
                                   DownloadListener* listener) {
  const BlockTableEntry* e = entry(index);
  if (e == nullptr || !buffer) return kFailed;

  // Step 1: inflate a flagged block into a buffer of its recorded size.
  std::unique_ptr<std::uint8_t[]> data;
  if (e->flags & kBlockCompressed) {
    data = mBufferSource->allocate(e->uncompressedSize);
    if (!data) return kFailed;
    // Holds the capacity on the way in and the number of bytes produced on the way out. Content
    // that is too long makes uncompress fail, but shorter content still answers Z_OK, so the
    // length is compared as well.
    uLongf length = e->uncompressedSize;
    const int zrc = uncompress(data.get(), &length, buffer.get(), e->storedSize);
    // The stored bytes are no longer needed; freeing them now keeps both buffers from staying in
    // memory while the content is loaded.
    buffer.reset();
    if (zrc != Z_OK || length != e->uncompressedSize) return kFailed;
  } else {
    data = std::move(buffer);
  }

  // Steps 2-4: a reader over the content, the hand-off, and clean-up.
  MemoryStreamReader reader;
  // The reader works on the memory of data, which therefore has to live until the reader is
  // closed.
  reader.Open(data.get(), e->uncompressedSize);
  applyVersionTo(reader);
  reader.setFormat(2);
  reader.setIVariant(iVariant);
  const ResultCode result = LoadBlockContent(reader, static_cast<int>(e->kind), universe, listener);
  reader.Close();
  return result;
}

ResultCode StreamHeader::LoadBlockContent(BinaryStreamReader& reader, int kind,
                                          Universe* universe, DownloadListener* listener) {
  if (mBlockLoader == nullptr) return kFailed;
  return mBlockLoader->loadBlockContent(*this, reader, kind, universe, listener);
}

}  // namespace kestrane
