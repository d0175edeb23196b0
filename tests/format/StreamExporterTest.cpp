/*
 * Checks the stream exporter on worlds built in memory: the bytes of an unpacked stream, their
 * packing into a compressed one, and the result codes when input or target is bad. The helpers
 * form a chain: writeUnpacked serialises a world, pack reads those bytes and deflates the blocks,
 * and loadStream feeds the outcome to a player sink over a second universe. Offsets are spelled
 * out by hand, so a change of the stream layout must be carried into the constants. The last tests
 * cover pixel format properties and buffer allocation.
 */
#include "format/StreamExporter.h"

#include "tests/format/TestWorld.h"
#include "tests/support/FakePlayerHost.h"
#include "tests/support/StreamBuilder.h"
#include "format/WorldBlockLoader.h"
#include "format/ObjectTable.h"
#include "format/StreamSink.h"
#include "scene/Shape.h"
#include "world/RootClockNode.h"
#include "core/BinaryStream.h"
#include "core/FilePath.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace kestrane::test {
namespace {

// Reads four little-endian bytes. Each is widened to unsigned 32 bits before shifting, because a
// byte promoted to int and moved up by 24 could land in the sign bit. There is no bounds check, so
// four bytes must exist from the offset on.
std::uint32_t u32At(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
         (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}
std::uint16_t u16At(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Offsets in a stream file.
constexpr std::size_t kVersionAt = 16;
constexpr std::size_t kRecordSizeAt = 24;
// The record follows 16 bytes of text, four 16-bit version numbers and its own 32-bit size: 16 + 8
// + 4 = 28.
constexpr std::size_t kRecordAt = 28;
constexpr std::size_t kBlockCountAt = kRecordAt;
constexpr std::size_t kValueAAt = kRecordAt + 27;
constexpr std::size_t kEntrySizeAt = kRecordAt + 37;
// The record is 41 bytes long, so the first entry lies at 28 + 41 = 69.
constexpr std::size_t kFirstEntryAt = kRecordAt + 41;
constexpr std::size_t kEntryBytes = 18;

struct Entry {
  std::uint32_t uncompressed;
  std::uint8_t flags;
  std::uint32_t stored;
  std::uint8_t kind;
};

// Decodes the fields one by one because they are packed without alignment: the flags byte pushes
// the stored size to offset 5. Of an entry's 18 bytes, the last 8 are not read.
Entry entryAt(const Bytes& bytes, std::size_t at) {
  return {u32At(bytes, at), bytes[at + 4], u32At(bytes, at + 5), bytes[at + 9]};
}

// The defaults 3 and 4 are the values looked for from kValueAAt on. A bad result is recorded with
// EXPECT, as ASSERT macros cannot be used in a function that returns a value.
Bytes writeUnpacked(StreamExporter& exporter, bool plain, std::int16_t a = 3, std::int16_t b = 4) {
  BinaryStreamWriter writer;
  EXPECT_EQ(exporter.WriteFile(writer, plain, a, b), kOk);
  return writer.takeBytes();
}

Bytes pack(StreamExporter& exporter, const Bytes& unpacked, bool plain) {
  MemoryStreamReader reader(unpacked.data(), unpacked.size());
  BinaryStreamWriter writer;
  EXPECT_EQ(exporter.PackFile(reader, writer, plain), kOk);
  return writer.takeBytes();
}

// Feeds a stream file to a sink with a world block loader, as the host does.
ResultCode loadStream(Universe& universe, const Bytes& file, bool iVariant) {
  CallLog log;
  FakePlayerHost host(&log);
  host.setUniverse(&universe);
  WorldBlockLoader loader;
  PlayerStreamSink sink(&loader);
  sink.setIVariant(iVariant);
  sink.Attach(&host, nullptr);
  std::size_t consumed = 0;
  return sink.ProcessData(file.size(), file.data(), &consumed);
}

// A world with part-2 resources of each load class: Low (0), Middle (1),
// High (2, stored raw) and Never (3), filed in this order: Middle, Low, High, Never.
class ExportWorld {
 public:
  // Filing order fixes the object indexes from 1 to 4, while load class fixes the order of the
  // blocks. Keeping the two different shows which one the exporter follows.
  ExportWorld() {
    world.AddSection();
    add("Middle", 1, 2, false);
    add("Low", 0, 1, false);
    add("High", 2, 3, true);
    add("Never", 3, 4, false);
  }
  void add(const char* name, int loadClass, std::int32_t value, bool raw) {
    PartResource* resource = world.AddPartResource(name, 0, value);
    resource->setLoadClass(loadClass);
    resource->storeRaw = raw;
    resource->setSavedFlag(false);  // MarkAllSaved sets it again
  }

  // Must be declared before the exporter, whose initialiser takes the address of the universe
  // inside it.
  TestWorld world;
  StreamExporter exporter{&world.universe};
};

TEST(StreamExporterTest, TheUnpackedFileCarriesHeaderEntriesAndBlocksInline) {
  for (const bool plain : {true, false}) {
    ExportWorld source;
    const Bytes file = writeUnpacked(source.exporter, plain);
    // Both texts are filled with NULs to exactly 16 bytes: 11 characters and 5 NULs, or 12 and 4.
    const char* text = plain ? "KOVA Stream\0\0\0\0\0" : "KOVA StreamI\0\0\0\0";
    EXPECT_EQ(std::memcmp(file.data(), text, 16), 0);
    EXPECT_EQ(u16At(file, kVersionAt), 4);
    EXPECT_EQ(u16At(file, kVersionAt + 2), 5);
    EXPECT_EQ(u16At(file, kVersionAt + 4), 0);
    EXPECT_EQ(u16At(file, kVersionAt + 6), 0);
    EXPECT_EQ(u32At(file, kRecordSizeAt), 41u);
    EXPECT_EQ(u32At(file, kBlockCountAt), 4u);  // the universe block and three parts
    for (std::size_t at = kBlockCountAt + 4; at < kValueAAt; ++at) EXPECT_EQ(file[at], 0) << at;
    EXPECT_EQ(u16At(file, kValueAAt), 3);
    EXPECT_EQ(u16At(file, kValueAAt + 2), 4);
    EXPECT_EQ(u32At(file, kEntrySizeAt), kEntryBytes);

    const Entry universe = entryAt(file, kFirstEntryAt);
    EXPECT_EQ(universe.flags, 1);
    // The stored size stays 0 until packing, even though the flags already ask for compression.
    EXPECT_EQ(universe.stored, 0u);
    EXPECT_EQ(universe.kind, 1);
    // The block itself is the table's universe block.
    const Bytes block = source.world.WriteUniverseBlock();
    ASSERT_EQ(universe.uncompressed, block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), file.begin() + kFirstEntryAt + kEntryBytes));

    // Then one part block per load class 0, 1, 2: Low, Middle, High (raw).
    std::size_t at = kFirstEntryAt + kEntryBytes + block.size();
    const std::int32_t values[] = {1, 2, 3};
    // Low was filed second, Middle first and High third, hence 2, 1 and 3 in block order.
    const int indexes[] = {2, 1, 3};
    for (int i = 0; i < 3; ++i) {
      const Entry part = entryAt(file, at);
      EXPECT_EQ(part.kind, 2);
      EXPECT_EQ(part.flags, i == 2 ? 0 : 1);
      const std::size_t body = at + kEntryBytes;
      // A part block holds three 32-bit numbers, the last being the data size, then 8 bytes of
      // data: 2 for the opening tag, 4 for the value and 2 for the closing tag.
      ASSERT_EQ(part.uncompressed, 12u + 8u);
      EXPECT_EQ(u32At(file, body), 1u);
      EXPECT_EQ(u32At(file, body + 4), MakeObjectRef(0, kCategoryResources, indexes[i]));
      EXPECT_EQ(u32At(file, body + 8), 8u);  // tag, value, tag
      EXPECT_EQ(u16At(file, body + 12), PartResource::kTag);
      EXPECT_EQ(u32At(file, body + 14), static_cast<std::uint32_t>(values[i]));
      EXPECT_EQ(u16At(file, body + 18), PartResource::kTag + 1);
      at = body + part.uncompressed;
    }
    // Landing exactly on the end proves that Never, with load class 3, left no block behind.
    EXPECT_EQ(at, file.size());
  }
}

TEST(StreamExporterTest, PackingMovesTheTableForwardAndDeflatesFlaggedBlocks) {
  ExportWorld source;
  const Bytes unpacked = writeUnpacked(source.exporter, true);
  const Bytes packed = pack(source.exporter, unpacked, true);
  ASSERT_TRUE(std::equal(unpacked.begin(), unpacked.begin() + kFirstEntryAt, packed.begin()));

  // Two cursors walk the files side by side. In the unpacked one each entry is followed by its
  // content; in the packed one the four entries come first, so the blocks start at 69 + 4 * 18 =
  // 141.
  std::size_t inlineAt = kFirstEntryAt;
  std::size_t blockAt = kFirstEntryAt + 4 * kEntryBytes;
  for (int i = 0; i < 4; ++i) {
    const Entry original = entryAt(unpacked, inlineAt);
    const Entry entry = entryAt(packed, kFirstEntryAt + static_cast<std::size_t>(i) * kEntryBytes);
    EXPECT_EQ(entry.uncompressed, original.uncompressed);
    EXPECT_EQ(entry.flags, original.flags);
    EXPECT_EQ(entry.kind, original.kind);
    const Bytes content(unpacked.begin() + static_cast<std::ptrdiff_t>(inlineAt + kEntryBytes),
                        unpacked.begin() +
                            static_cast<std::ptrdiff_t>(inlineAt + kEntryBytes + original.uncompressed));
    Bytes stored(packed.begin() + static_cast<std::ptrdiff_t>(blockAt),
                 packed.begin() + static_cast<std::ptrdiff_t>(blockAt + entry.stored));
    if ((entry.flags & 1) != 0) {
      Bytes inflated(original.uncompressed);
      // uncompress reads the buffer size from here and writes back the bytes produced, so longer
      // content gives an error and shorter content a different size.
      uLongf size = inflated.size();
      ASSERT_EQ(uncompress(inflated.data(), &size, stored.data(), stored.size()), Z_OK);
      EXPECT_EQ(size, original.uncompressed);
      EXPECT_EQ(inflated, content) << i;
    } else {
      EXPECT_EQ(stored, content) << i;
    }
    inlineAt += kEntryBytes + original.uncompressed;
    blockAt += entry.stored;
  }
  EXPECT_EQ(blockAt, packed.size());
}

TEST(StreamExporterTest, APackedWorldLoadsBackAndWritesTheSameFile) {
  for (const bool plain : {true, false}) {
    TestWorld source;
    source.AddRichSection();
    // The cast relies on the resource at index 2 being a shape; the name check below catches a
    // change in the order AddRichSection files its objects.
    auto* mesh = static_cast<Shape*>(
        source.universe.registry()->GetCurrentRoot()->sectionList(kCategoryResources)->get(2));
    ASSERT_STREQ(mesh->name(), "Mesh");
    ASSERT_EQ(mesh->InsertVertices(4, 0), kOk);
    StreamExporter exporter(&source.universe);
    const Bytes unpacked = writeUnpacked(exporter, plain);
    const Bytes packed = pack(exporter, unpacked, plain);

    TestWorld copy;
    ASSERT_EQ(loadStream(copy.universe, packed, !plain), kOk);
    EXPECT_EQ(copy.Describe(), source.Describe());
    auto* loaded = static_cast<Shape*>(
        copy.universe.registry()->GetCurrentRoot()->sectionList(kCategoryResources)->get(2));
    EXPECT_EQ(loaded->vertexCount(), 4);

    StreamExporter again(&copy.universe);
    EXPECT_EQ(writeUnpacked(again, plain), unpacked);
  }
}

TEST(StreamExporterTest, ExportCreatesNoFileAndAnswersFailed) {
  // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char folder[] = "/tmp/kestrane-export-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  FilePath target;
  ASSERT_TRUE(target.AssignText((std::string(folder) + "/world.kvs").c_str(), false));
  ExportWorld source;
  EXPECT_EQ(source.exporter.Export(target, true, 0, 0), kFailed);
  EXPECT_EQ(source.exporter.Publish(target, false, true, 0, 0), kFailed);
  EXPECT_EQ(source.exporter.WriteFile(target, true, 0, 0), kFailed);
  // The source path does not exist either, and packing answers kNoMatch for that instead of
  // kFailed.
  EXPECT_EQ(source.exporter.PackFile(target, target, true), kNoMatch);
  int entries = 0;
  if (DIR* dir = opendir(folder)) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++entries;
    }
    closedir(dir);
  }
  EXPECT_EQ(entries, 0);
  rmdir(folder);
}

// The source exists but is empty, and the same path is the target. The expected code differs from
// kNoMatch for an absent source and from kReadFailed for a broken stream.
TEST(StreamExporterTest, PackingToATargetThatCannotBeOpenedAnswersCommandFailed) {
  char path[] = "/tmp/kestrane-unpacked-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  FilePath unpacked;
  ASSERT_TRUE(unpacked.AssignText(path, false));
  ExportWorld source;
  EXPECT_EQ(source.exporter.PackFile(unpacked, unpacked, true), kCommandFailed);
  unlink(path);
}

// The clock is changed even though Publish answers kFailed, so a caller sees it moved after a
// failure. The time set is 5.26, and 5.3 is the nearest tenth.
TEST(StreamExporterTest, PublishingFromTheStartTimeSetsTheClockBack) {
  ExportWorld source;
  RootClockNode* clock = source.world.universe.GetRootClock();
  clock->SetTime(5.26f);
  FilePath target;
  EXPECT_EQ(source.exporter.Publish(target, true, true, 0, 0), kFailed);
  EXPECT_FLOAT_EQ(clock->value(), 5.3f);
}

TEST(StreamExporterTest, BadUnpackedStreamsAreRefused) {
  ExportWorld source;
  const Bytes unpacked = writeUnpacked(source.exporter, true);
  struct Row {
    const char* name;
    Bytes bytes;
    ResultCode expected;
  };
  // Setting the lowest and highest byte of the first entry's uncompressed size makes it at least
  // 0x7F0000FF, over 2.1 billion bytes.
  Bytes hugeBlock = unpacked;
  hugeBlock[kFirstEntryAt] = 0xFF;
  hugeBlock[kFirstEntryAt + 3] = 0x7F;
  Bytes badMagic = unpacked;
  badMagic[0] = 'X';
  const Row rows[] = {
      {"Truncated", Bytes(unpacked.begin(), unpacked.end() - 1), kReadFailed},
      {"BlockLargerThanTheFile", hugeBlock, kReadFailed},
      {"OtherMagic", badMagic, kReadFailed},
      {"OnlyTheHeader", Bytes(unpacked.begin(), unpacked.begin() + kFirstEntryAt), kReadFailed},
  };
  for (const Row& row : rows) {
    MemoryStreamReader reader(row.bytes.data(), row.bytes.size());
    BinaryStreamWriter writer;
    EXPECT_EQ(source.exporter.PackFile(reader, writer, true), row.expected) << row.name;
  }
}

// Alpha does not follow from the pixel size: formats 7 and 9 have it in one and two bytes, while
// 1, 2 and 10 use three bytes without it. Formats 0, 11 and -1 answer -1 bytes and no alpha.
TEST(PixelFormatTest, BytesPerPixelAndAlpha) {
  const struct {
    int format;
    int bytes;
    bool alpha;
  } rows[] = {{0, -1, false}, {1, 3, false}, {2, 3, false}, {3, 4, true},   {4, 1, false},
              {5, 1, false},  {6, 1, false}, {7, 1, true},  {8, 1, false},  {9, 2, true},
              {10, 3, false}, {11, -1, false}, {-1, -1, false}};
  for (const auto& row : rows) {
    EXPECT_EQ(BytesPerPixel(row.format), row.bytes) << row.format;
    EXPECT_EQ(PixelFormatHasAlpha(row.format), row.alpha) << row.format;
  }
}

TEST(PixelFormatTest, BuffersAreAllocatedAndFreed) {
  std::uint8_t* buffer = nullptr;
  ASSERT_TRUE(AllocateBuffer(&buffer, 64));
  ASSERT_NE(buffer, nullptr);
  buffer[63] = 1;
  FreeBuffer(&buffer);
  EXPECT_EQ(buffer, nullptr);
}

}  // namespace
}  // namespace kestrane::test
