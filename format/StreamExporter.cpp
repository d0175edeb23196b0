/*
 * Turns a universe into a stream in two stages. WriteFile sets out the blocks one after another,
 * each behind its own table entry, and goes back to fill in sizes and the block count once they
 * are known. PackFile reads that result from front to back, gathers the entries into one table
 * after the header and compresses the flagged blocks. The universe block has to come before the
 * part blocks, because writing it gives the resources the ids that the part blocks name. Publish
 * and Export wrap both stages with clock handling and a temporary file, and virtual hooks are
 * called along the way.
 */
#include "format/StreamExporter.h"

#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "format/ObjectTable.h"
#include "core/BinaryStream.h"
#include "core/FilePath.h"
#include "core/ObjectBase.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kestrane {

namespace {

constexpr char kMagic[] = "KOVA";
constexpr char kHeaderText[] = " Stream";
constexpr char kHeaderTextI[] = " StreamI";
constexpr std::size_t kHeaderTextBytes = 12;
// The stored block kind is a sized integer of this maximum.
constexpr std::uint32_t kMaxBlockKind = 8;

// The player's temporary file names stay empty: it writes no stream files.
void MakeTemporaryPath(FilePath* path, const char* /*prefix*/) { path->Clear(); }

// Copies at most width bytes of the text and leaves the rest of the field zero: " Stream" is 7
// characters, so 5 zeros follow it. The width must not exceed kHeaderTextBytes, the size of the
// local field.
ResultCode writeText(BinaryStreamWriter& writer, const char* text, std::size_t width) {
  char field[kHeaderTextBytes] = {};
  std::memcpy(field, text, std::strlen(text) < width ? std::strlen(text) : width);
  return writer.WriteBytes(field, width);
}

// Writes in pieces of up to 256 bytes, so 600 zeros go out as 256, 256 and 88. A count of 0 writes
// nothing and answers kOk.
ResultCode writeZeros(BinaryStreamWriter& writer, std::uint64_t n) {
  static constexpr std::uint8_t kZeros[256] = {};
  ResultCode result = kOk;
  while (n > 0 && result == kOk) {
    const std::size_t piece = n < sizeof kZeros ? static_cast<std::size_t>(n) : sizeof kZeros;
    result = writer.WriteBytes(kZeros, piece);
    n -= piece;
  }
  return result;
}

}  // namespace

// --- publishing --------------------------------------------------------------------------

ResultCode StreamExporter::Publish(const FilePath& path, bool resetClock, bool plain,
                                   std::int16_t valueA, std::int16_t valueB) {
  RootClockNode* clock = mUniverse != nullptr ? mUniverse->GetRootClock() : nullptr;
  EngineClockInterface* engine = mUniverse != nullptr ? mUniverse->engineClock() : nullptr;
  // Past this test the clock is known to exist, and with it the universe, so only the engine still
  // needs null checks.
  if (!resetClock || clock == nullptr || clock->value() == clock->start()) {
    return Export(path, plain, valueA, valueB);
  }
  mUniverse->ReleasePendingObjects();
  if (engine != nullptr) engine->SuspendViews();
  const float previous = clock->value();
  clock->SetTime(RootClockNode::RoundToTenth(clock->start()));
  if (engine != nullptr) engine->UpdateNow(true);
  // The result is held rather than returned at once, so the clock and the views are restored after
  // a failed export too. The old time is rounded to a tenth on its way back, so a time between two
  // tenths does not return exactly.
  const ResultCode result = Export(path, plain, valueA, valueB);
  clock->SetTime(RootClockNode::RoundToTenth(previous));
  if (engine != nullptr) {
    engine->UpdateNow(true);
    engine->ResumeViews();
  }
  return result;
}

ResultCode StreamExporter::Export(const FilePath& path, bool plain, std::int16_t valueA,
                                  std::int16_t valueB) {
  FilePath temporary;
  MakeTemporaryPath(&temporary, kExportTemporaryPrefix);
  prepare();
  // Stays the answer when there is no temporary path. prepare and finish run in that case too, so
  // an override of either must not assume that a stream was written. finish is called before the
  // temporary file is removed.
  ResultCode result = kFailed;
  if (temporary.IsSet()) {
    result = WriteFile(temporary, plain, valueA, valueB);
    if (!Failed(result)) result = pack(temporary, path, plain);
  }
  finish();
  if (temporary.IsSet()) temporary.Remove();
  return result;
}

ResultCode StreamExporter::WriteFile(const FilePath& path, bool plain, std::int16_t valueA,
                                     std::int16_t valueB) {
  FileStreamWriter writer;
  // Whatever the open call answers, the caller sees kFailed. After a successful open the writer is
  // closed whether or not the memory form succeeds.
  if (writer.Open(path, "wb") != kOk) return kFailed;
  const ResultCode result = WriteFile(static_cast<BinaryStreamWriter&>(writer), plain, valueA,
                                      valueB);
  writer.Close();
  return result;
}

ResultCode StreamExporter::WriteFile(BinaryStreamWriter& writer, bool plain, std::int16_t valueA,
                                     std::int16_t valueB) {
  if (mUniverse == nullptr) return kFailed;
  // Version, format and variant have to be set before the first write. WriteHeader takes the
  // version and the header text from the writer, and the world list picks its record form by the
  // format.
  writer.setVersion(kExportVersion[0], kExportVersion[1], kExportVersion[2], kExportVersion[3]);
  writer.setFormat(2);
  writer.setIVariant(!plain);
  // Counting starts again for each stream, so one exporter can write several.
  mBlockCount = 0;
  // By default this sets the saved flags. It must run before the universe block, since format 2
  // leaves out objects without the flag.
  beforeUniverseBlock();

  // The entry size is what one placeholder entry takes; the header then
  // goes over it from offset 0.
  ResultCode result = WriteTableEntry(writer, BlockTableEntry{});
  if (Failed(result)) return result;
  StreamHeaderRecord record;
  record.valueA = valueA;
  record.valueB = valueB;
  // The position serves as a size here, so the writer has to start at offset 0. One entry takes 4
  // + 1 + 4 + 1 + 4 + 4 = 18 bytes, fewer than the header that then covers it.
  record.entrySize = static_cast<std::uint32_t>(writer.position());
  result = writer.SeekWrite(0);
  if (Failed(result)) return result;
  result = WriteHeader(writer, record);
  if (Failed(result)) return result;

  result = WriteUniverseBlockEntry(writer);
  if (Failed(result)) return result;
  afterUniverseBlock();
  // Each round walks all the resources again, which groups the blocks by load class across
  // sections. A resource with a class outside 0 to 2 gets no part block.
  for (int loadClass = 0; loadClass <= 2; ++loadClass) {
    result = WritePartBlocks(writer, 2, loadClass);
    if (Failed(result)) return result;
  }

  // Only the block count differs from the first header, and it has a fixed width, so the second
  // one covers the first exactly and no block moves. The last seek leaves the writer behind the
  // final block.
  record.blockCount = static_cast<std::uint32_t>(mBlockCount);
  const std::int64_t end = writer.position();
  result = writer.SeekWrite(0);
  if (!Failed(result)) result = WriteHeader(writer, record);
  if (!Failed(result)) result = writer.SeekWrite(end);
  return Failed(result) ? result : kOk;
}

// --- pieces ------------------------------------------------------------------------------

void StreamExporter::MarkAllSaved() {
  // Does nothing when the universe, the registry or the current root is missing. Nodes, trigger
  // action groups and visual items are not marked here, so in format 2 they are written only if
  // they already carry the flag.
  UniverseRegistry* registry = mUniverse != nullptr ? mUniverse->registry() : nullptr;
  RegistrySection* section = registry != nullptr ? registry->GetCurrentRoot() : nullptr;
  if (section == nullptr) return;
  constexpr ObjectCategory kMarked[] = {kCategoryResources, kCategoryAttributes, kCategoryActions,
                                        kCategoryTriggers};
  for (ObjectCategory category : kMarked) {
    PointerArray* list = section->sectionList(category);
    if (list == nullptr) continue;
    for (int i = 0; i < list->count(); ++i) {
      if (auto* object = list->getAs<ObjectBase>(i)) object->setSavedFlag(true);
    }
  }
}

// Each step runs only while the result is kOk, so the first other answer is the one returned.
// Written at offset 0, the magic, the text and the version fill bytes 0 to 23, the size field
// starts at 24, and the record runs from 28 up to 69.
ResultCode StreamExporter::WriteHeader(BinaryStreamWriter& writer,
                                       const StreamHeaderRecord& record) {
  ResultCode result = writer.WriteBytes(kMagic, 4);
  if (result == kOk) {
    result = writeText(writer, writer.iVariant() ? kHeaderTextI : kHeaderText, kHeaderTextBytes);
  }
  if (result == kOk) result = writer.WriteInt16(writer.versionMajor());
  if (result == kOk) result = writer.WriteInt16(writer.versionMinor());
  if (result == kOk) result = writer.WriteInt16(writer.versionBuild());
  if (result == kOk) result = writer.WriteInt16(writer.versionFourth());
  const std::int64_t sizeAt = writer.position();
  if (result == kOk) result = writer.WriteInt32(0);
  if (result == kOk) result = writer.WriteInt32(static_cast<std::int32_t>(record.blockCount));
  if (result == kOk) result = writer.WriteInt32(0);  // the passed-over word
  if (result == kOk) result = writer.WriteInt32(static_cast<std::int32_t>(record.startBlock));
  if (result == kOk) result = writer.WriteInt32(static_cast<std::int32_t>(record.clockBlock));
  if (result == kOk) {
    result = writer.WriteInt32(static_cast<std::int32_t>(record.interactionBlock));
  }
  if (result == kOk) result = writer.WriteByte(0);
  if (result == kOk) result = writeZeros(writer, 6);
  if (result == kOk) result = writer.WriteInt16(record.valueA);
  if (result == kOk) result = writer.WriteInt16(record.valueB);
  if (result == kOk) result = writeZeros(writer, 6);
  if (result == kOk) result = writer.WriteInt32(static_cast<std::int32_t>(record.entrySize));
  if (result == kOk) result = writer.PatchLength(sizeAt);
  return result;
}

// The length does not depend on the values, because the kind is coded for its maximum and not for
// its own size. RewriteTableEntry needs this to replace an entry without touching the block behind
// it.
ResultCode StreamExporter::WriteTableEntry(BinaryStreamWriter& writer,
                                           const BlockTableEntry& entry) {
  ResultCode result = writer.WriteInt32(static_cast<std::int32_t>(entry.uncompressedSize));
  if (result == kOk) result = writer.WriteByte(entry.flags);
  if (result == kOk) result = writer.WriteInt32(static_cast<std::int32_t>(entry.storedSize));
  if (result == kOk) result = writer.WriteSizedInt(kMaxBlockKind, entry.kind);
  if (result == kOk) result = writer.WriteInt32(static_cast<std::int32_t>(entry.word1));
  if (result == kOk) result = writer.WriteInt32(static_cast<std::int32_t>(entry.word2));
  return result;
}

// Only a full success brings the writer back to the end. After a failure its position is not
// restored, so callers must stop writing, as those here do.
ResultCode StreamExporter::RewriteTableEntry(std::int64_t position, BinaryStreamWriter& writer,
                                             const BlockTableEntry& entry) {
  const std::int64_t end = writer.position();
  ResultCode result = writer.SeekWrite(position);
  if (result == kOk) result = WriteTableEntry(writer, entry);
  if (result == kOk) result = writer.SeekWrite(end);
  return result;
}

ResultCode StreamExporter::WriteUniverseBlockEntry(BinaryStreamWriter& writer) {
  BlockTableEntry entry;
  // The flag compresses nothing at this stage. It tells PackFile to deflate the block, and
  // PackFile also sets the stored size.
  entry.flags = kBlockCompressed;
  entry.kind = 1;
  mPosition = writer.position();
  ResultCode result = WriteTableEntry(writer, entry);
  if (Failed(result)) return result;
  const std::int64_t start = writer.position();
  // Uses the universe's own table if it is an ObjectTable, and otherwise a temporary one that
  // lives just for this write.
  ObjectTableInterface* member = mUniverse->objectTable();
  ObjectTable* table = member != nullptr ? member->asObjectTable() : nullptr;
  if (table != nullptr) {
    result = table->WriteUniverseBlock(writer);
  } else {
    ObjectTable own(mUniverse);
    result = own.WriteUniverseBlock(writer);
  }
  if (Failed(result)) return result;
  // The start was taken behind the entry, so the size covers the block alone.
  entry.uncompressedSize = static_cast<std::uint32_t>(writer.position() - start);
  result = RewriteTableEntry(mPosition, writer, entry);
  if (Failed(result)) return result;
  ++mBlockCount;
  return kOk;
}

// Relies on stream ids from the universe block written just before. Part blocks written without it
// would carry whatever ids the resources still had.
ResultCode StreamExporter::WritePartBlocks(BinaryStreamWriter& writer, int part, int loadClass) {
  UniverseRegistry* registry = mUniverse != nullptr ? mUniverse->registry() : nullptr;
  if (registry == nullptr) return kFailed;
  for (int root = 0; root < registry->rootCount(); ++root) {
    RegistrySection* section = registry->rootAt(root);
    PointerArray* list = section != nullptr ? section->sectionList(kCategoryResources) : nullptr;
    if (list == nullptr) continue;
    for (int i = 0; i < list->count(); ++i) {
      auto* object = list->getAs<ObjectBase>(i);
      if (object == nullptr || !object->IsSaved() || !object->savedFlag() ||
          !object->HasPart(part) || object->loadClass() != loadClass) {
        continue;
      }
      BlockTableEntry entry;
      entry.kind = static_cast<std::uint32_t>(part);
      const std::int64_t entryAt = writer.position();
      ResultCode result = WriteTableEntry(writer, entry);
      if (Failed(result)) return result;
      const std::int64_t start = writer.position();
      // Three 32-bit words stand before the part record and count towards the block size. A part
      // of 100 bytes gets 100 as its record length and 112 as the uncompressed size.
      result = writer.WriteInt32(1);
      if (result == kOk) result = writer.WriteInt32(object->streamObjectId());
      const std::int64_t lengthAt = writer.position();
      if (result == kOk) result = writer.WriteInt32(0);
      if (Failed(result)) return result;
      // WritePart may set this to say that the part is to be stored as it is. The entry then has
      // no compressed flag, and PackFile copies the bytes unchanged.
      bool raw = false;
      result = object->WritePart(writer, part, &raw);
      if (Failed(result)) return result;
      result = writer.PatchLength(lengthAt);
      if (Failed(result)) return result;
      entry.uncompressedSize = static_cast<std::uint32_t>(writer.position() - start);
      entry.flags = raw ? 0 : kBlockCompressed;
      result = RewriteTableEntry(entryAt, writer, entry);
      if (Failed(result)) return result;
      // The hook gets the count before it goes up, which is the zero-based block number. The
      // universe block is 0, so the first part block is 1.
      objectBlockWritten(object, mBlockCount, loadClass);
      ++mBlockCount;
    }
  }
  return kOk;
}

// --- packing -----------------------------------------------------------------------------

ResultCode StreamExporter::PackFile(const FilePath& unpacked, const FilePath& target, bool plain) {
  // The source is opened first. If that fails, the target has not been opened for writing, and a
  // file already there keeps its content.
  FileStreamReader reader;
  ResultCode result = reader.Open(unpacked);
  if (result != kOk) return result;
  FileStreamWriter writer;
  if (writer.Open(target, "wb") != kOk) return kCommandFailed;
  result = PackFile(static_cast<BinaryStreamReader&>(reader), static_cast<BinaryStreamWriter&>(writer),
                    plain);
  writer.Close();
  return result;
}

ResultCode StreamExporter::PackFile(BinaryStreamReader& unpacked, BinaryStreamWriter& target,
                                    bool plain) {
  // Export passes the same plain to both stages, so the packed header carries the same text as the
  // unpacked one.
  unpacked.setIVariant(!plain);
  target.setIVariant(!plain);
  StreamHeader header;
  header.setLimits(mLimits);
  ResultCode result = ReadStreamMagic(unpacked);
  if (result == kOk) result = ReadStreamHeader(&header, unpacked);
  // An answer that is not kOk but does not count as failed either becomes kReadFailed, so the
  // caller cannot take an incomplete read for success.
  if (result != kOk) return Failed(result) ? result : kReadFailed;
  if (!header.headerRecordSizeAccepted()) return kReadFailed;
  // Worked out before the record is read. The seek below then lands on the first entry even if
  // ReadHeaderRecord stops short of the stated size.
  const std::int64_t recordEnd = unpacked.position() + header.headerRecordSize();
  result = header.ReadHeaderRecord(unpacked);
  if (result != kOk) return Failed(result) ? result : kReadFailed;
  if (unpacked.SeekRead(recordEnd) != kOk) return kReadFailed;
  const StreamHeaderRecord& record = *header.record();

  // WriteHeader writes the version held by the writer, so the source's version has to be copied
  // over first.
  target.setVersion(header.version(0), header.version(1), header.version(2), header.version(3));
  target.setFormat(2);
  result = WriteHeader(target, record);
  if (Failed(result)) return result;
  const std::int64_t tableAt = target.position();
  // Reserves room for the table, since stored sizes are not known until the blocks are packed.
  // Three entries of 18 bytes reserve 54. The product is taken in 64 bits, so a large count does
  // not wrap.
  result = writeZeros(target, std::uint64_t{record.blockCount} * record.entrySize);
  if (Failed(result)) return result;

  std::vector<BlockTableEntry> entries(record.blockCount);
  std::vector<std::uint8_t> content;
  std::vector<std::uint8_t> packed;
  for (std::uint32_t i = 0; i < record.blockCount; ++i) {
    BlockTableEntry& entry = entries[i];
    result = ReadBlockTableEntry(unpacked, &entry);
    if (result != kOk) return Failed(result) ? result : kReadFailed;
    const std::uint32_t size = entry.uncompressedSize;
    // Both limits are checked before the buffer is resized, so a wrong size in an entry leads
    // neither to a huge allocation nor to a read past the end.
    if (size > mLimits.blockUncompressedMax || size > unpacked.Remaining()) return kReadFailed;
    content.resize(size);
    result = unpacked.ReadBytes(content.data(), size);
    if (result != kOk) return Failed(result) ? result : kReadFailed;
    const std::int64_t position = target.position();
    if ((entry.flags & kBlockCompressed) != 0) {
      // size x 1.01 + 12, and never below what zlib says it may need.
      uLongf capacity = static_cast<uLongf>(size + size / 100 + 12);
      if (capacity < compressBound(size)) capacity = compressBound(size);
      packed.resize(capacity);
      // capacity goes in as the size of the buffer and comes back as the length of the deflated
      // data. That is why the write and the stored size use it and not packed.size().
      if (compress2(packed.data(), &capacity, content.data(), size, 9) != Z_OK) return kFailed;
      result = target.WriteBytes(packed.data(), capacity);
      entry.storedSize = static_cast<std::uint32_t>(capacity);
    } else {
      result = target.WriteBytes(content.data(), size);
      entry.storedSize = size;
    }
    if (Failed(result)) return result;
    blockPacked(static_cast<int>(i), position, entry.storedSize);
  }
  // With the header at offset 0 the table starts at 69, so entry 2 is at 69 + 2 x 18 = 105. The
  // entries keep the flags, kind and words that were read, with the stored size now filled in.
  for (std::uint32_t i = 0; i < record.blockCount; ++i) {
    result = RewriteTableEntry(tableAt + static_cast<std::int64_t>(i) * record.entrySize, target,
                               entries[i]);
    if (Failed(result)) return result;
  }
  return kOk;
}

// --- small functions ---------------------------------------------------------------------

int BytesPerPixel(int pixelFormat) {
  // An unknown format gives -1, so test the answer before using it in a buffer size.
  switch (pixelFormat) {
    case 1:
    case 2:
    case 10:
      return 3;
    case 3:
      return 4;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return 1;
    case 9:
      return 2;
    default:
      return -1;
  }
}

// The pixel size does not tell whether there is alpha: formats 4 and 7 both take one byte, but
// only 7 has it.
bool PixelFormatHasAlpha(int pixelFormat) {
  return pixelFormat == 3 || pixelFormat == 7 || pixelFormat == 9;
}

// A size of 0 still allocates one byte. The old value of *out is overwritten without being freed,
// so a buffer held there must be released first.
bool AllocateBuffer(std::uint8_t** out, std::size_t size) {
  *out = new (std::nothrow) std::uint8_t[size == 0 ? 1 : size];
  return *out != nullptr;
}

// Freeing a null buffer does nothing, and the pointer is nulled afterwards, so a second call has
// no effect. It takes only memory from new[], such as AllocateBuffer gives.
void FreeBuffer(std::uint8_t** pointer) {
  delete[] *pointer;
  *pointer = nullptr;
}

}  // namespace kestrane
