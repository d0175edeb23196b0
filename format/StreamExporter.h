// StreamExporter: the writing side of the stream format. It writes the
// universe's world as an unpacked stream (each block-table entry in front of
// its block, nothing compressed: the universe block, then the part-2 blocks
// of the resources by load class) and packs such a stream into the final
// file (the table moved in front of the blocks, flagged blocks deflated at
// level 9). The player makes no temporary file, so Export answers kFailed
// and creates nothing; the memory forms of WriteFile and PackFile do the
// work. Also here: BytesPerPixel, PixelFormatHasAlpha, AllocateBuffer and
// FreeBuffer.
#pragma once

#include "format/Limits.h"
#include "format/StreamLoader.h"
#include "core/ResultCode.h"

#include <cstddef>
#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class FilePath;
class ObjectBase;
class Universe;

// The prefix of the exporter's temporary file names.
inline constexpr const char* kExportTemporaryPrefix = "KVATMP_";

// The stream version that the exporter writes.
inline constexpr std::int16_t kExportVersion[4] = {4, 5, 0, 0};

class StreamExporter {
 public:
  // The universe is not owned; forgetUniverse lets go of it before the
  // exporter is deleted.
  explicit StreamExporter(Universe* universe) : mUniverse(universe) {}
  StreamExporter(const StreamExporter&) = delete;
  StreamExporter& operator=(const StreamExporter&) = delete;

  // --- virtual operations, in order ------------------------------------------------------

  virtual ~StreamExporter() = default;
  virtual void forgetUniverse() { mUniverse = nullptr; }
  virtual void prepare() {}
  virtual void afterUniverseBlock() {}
  virtual void objectBlockWritten(ObjectBase* /*object*/, int /*blockIndex*/, int /*loadClass*/) {}
  virtual void blockPacked(int /*blockIndex*/, std::int64_t /*position*/,
                           std::uint32_t /*storedSize*/) {}
  virtual void finish() {}
  // MarkAllSaved.
  virtual void beforeUniverseBlock() { MarkAllSaved(); }
  // PackFile.
  [[nodiscard]] virtual ResultCode pack(const FilePath& unpacked, const FilePath& target,
                                        bool plain) {
    return PackFile(unpacked, target, plain);
  }

  // --- publishing ------------------------------------------------------------------------

  // With resetClock and the root clock away from its start: pending objects
  // released, views suspended, the clock at its start (to a tenth of a
  // second) and the world updated for the export, then the clock set back
  // the same way, updated and the views resumed. Answers Export's result.
  [[nodiscard]] ResultCode Publish(const FilePath& path, bool resetClock, bool plain,
                                   std::int16_t valueA, std::int16_t valueB);
  // Makes the temporary path (which stays empty here), then WriteFile to it
  // and PackFile to the target, and removes the temporary file. kFailed
  // without a temporary path.
  [[nodiscard]] ResultCode Export(const FilePath& path, bool plain, std::int16_t valueA,
                                  std::int16_t valueB);
  // Opens the file (kFailed when it cannot be), then the memory form.
  [[nodiscard]] ResultCode WriteFile(const FilePath& path, bool plain, std::int16_t valueA,
                                     std::int16_t valueB);
  // The unpacked stream into the writer (version 4.5.0.0, format 2, the I
  // variant unless plain): MarkAllSaved, the header, the universe block, the
  // part-2 blocks of load classes 0, 1 and 2, the header again with the
  // final block count.
  [[nodiscard]] ResultCode WriteFile(BinaryStreamWriter& writer, bool plain, std::int16_t valueA,
                                     std::int16_t valueB);
  // Opens the unpacked file (its failure answered) and the target (kCommandFailed
  // when it cannot be), then the memory form.
  [[nodiscard]] ResultCode PackFile(const FilePath& unpacked, const FilePath& target, bool plain);
  // Reads an unpacked stream and writes the packed one: header and header
  // record unchanged, the table, then each block, deflated at level 9 when
  // flagged. A read failure answers it, bad sizes kReadFailed, a failed
  // compression kFailed.
  [[nodiscard]] ResultCode PackFile(BinaryStreamReader& unpacked, BinaryStreamWriter& target,
                                    bool plain);

  // --- pieces ----------------------------------------------------------------------------

  // The saved flag of every resource, attribute, action and trigger of the
  // current section.
  void MarkAllSaved();
  // Magic, header text (the writer's I-variant flag), the writer's version,
  // the record size (written as 0, patched) and the 41-byte record.
  ResultCode WriteHeader(BinaryStreamWriter& writer, const StreamHeaderRecord& record);
  // An 18-byte entry: uncompressed size, flags, stored size, kind (sized
  // integer with maximum 8), two words.
  ResultCode WriteTableEntry(BinaryStreamWriter& writer, const BlockTableEntry& entry);
  // The entry at the position; the writer returns to its end.
  ResultCode RewriteTableEntry(std::int64_t position, BinaryStreamWriter& writer,
                               const BlockTableEntry& entry);
  // Block 0's entry (compressed, kind 1), the universe block, the entry again
  // with the block's size.
  ResultCode WriteUniverseBlockEntry(BinaryStreamWriter& writer);
  // One block per saved resource of every section that has the part and the
  // load class: entry, count 1, the resource's ObjectRef, the record length
  // and the part record; the entry again with the size and, unless the part
  // is stored raw, the compressed flag.
  ResultCode WritePartBlocks(BinaryStreamWriter& writer, int part, int loadClass);

  [[nodiscard]] Universe* universe() const { return mUniverse; }
  [[nodiscard]] int blockCount() const { return mBlockCount; }
  void setLimits(const Limits& limits) { mLimits = limits; }

 private:
  Universe* mUniverse;
  int mBlockCount = 0;
  std::int64_t mPosition = 0;
  Limits mLimits;
};

// Bytes per pixel of a pixel format: 3 for 1, 2 and 10; 4 for 3; 1 for 4 to
// 8; 2 for 9; -1 otherwise.
[[nodiscard]] int BytesPerPixel(int pixelFormat);
// True for the formats with alpha: 3, 7 and 9.
[[nodiscard]] bool PixelFormatHasAlpha(int pixelFormat);
// A new heap byte buffer of the size into *out (null when it cannot be had,
// then false); FreeBuffer frees it and nulls the pointer.
bool AllocateBuffer(std::uint8_t** out, std::size_t size);
void FreeBuffer(std::uint8_t** pointer);

}  // namespace kestrane
