/*
 * Drives the player's stream sink with streams assembled in memory and checks the host calls,
 * block hand-offs, result codes, wanted sizes and progress that follow. LoadRun ties the parts
 * together; its host and block loader write to one log, so calls and blocks can be compared as a
 * single ordered list. A delivered piece answers 0 while bytes are missing, kOk once the last
 * block is in, or a negative code that ends the load. Header and table faults must be refused
 * before any host call, while a fault inside a block shows only when that block is reached.
 */
#include "format/StreamLoader.h"
#include "format/StreamSink.h"

#include "core/BinaryStream.h"
#include "host/DownloadListener.h"
#include "host/DownloadRequest.h"
#include "platform/MessageBoxService.h"
#include "tests/support/FakePlayerHost.h"
#include "tests/support/RecordingBlockLoader.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace kestrane {
namespace {

using test::Bytes;
using test::CallLog;
using test::StreamBuilder;

// The loader never looks inside the universe; any distinct address will do.
char sUniverseTag;
Universe* const kUniverse = reinterpret_cast<Universe*>(&sUniverseTag);

class NullListener final : public DownloadListener {
 public:
  void OnProgress(float) override {}
  void OnLocalFile(const FilePath&) override {}
  void OnFinished(int) override {}
  void ReleaseLink(ObjectLink*) override {}
  void HoldLink(ObjectBase*) override {}
};

// A request created for one test and released with it.
struct RequestHolder {
  explicit RequestHolder(int mode) { request->setMode(mode); }
  // Gives up the reference the request was created with. An attached sink holds its own, so the
  // request can outlive the holder.
  ~RequestHolder() { request->Release(); }
  DownloadRequest* request = new DownloadRequest;
};

using PieceSize = std::function<std::size_t()>;

PieceSize whole() {
  return [] { return static_cast<std::size_t>(-1); };
}
PieceSize pieces(std::size_t n) {
  // n must not be 0, or feed would never advance.
  return [n] { return n; };
}
PieceSize randomPieces(std::uint32_t seed) {
  // The generator is held by shared pointer so that copies of the function draw from one sequence.
  // The fixed seed repeats the same cuts on the next run.
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng] { return std::uniform_int_distribution<std::size_t>(1, 97)(*rng); };
}

// One load: a host and a block loader writing into one call log, a sink
// attached to both, and a request in the given mode.
struct LoadRun {
  // Attaches in the body, when all members exist, including the holder declared after the sink. On
  // destruction the holder lets go first, and the sink's own reference keeps the request alive
  // until the sink is gone.
  explicit LoadRun(int mode = kDownloadReplace, bool withUniverse = true) : holder(mode) {
    if (withUniverse) host.setUniverse(kUniverse);
    sink.Attach(&host, holder.request);
  }

  // Feeds the bytes in pieces as the host would: stops at the first negative
  // result, checks that every piece was taken, reports progress after the
  // others. Answers the last result.
  ResultCode feed(const Bytes& bytes, const PieceSize& next = whole()) {
    // An empty stream never enters the loop and answers 0, the code for wanting more bytes, which
    // is not the same as kOk.
    ResultCode last = 0;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
      const std::size_t n = std::min(next(), bytes.size() - offset);
      // An arbitrary start value, so that a call which leaves consumed untouched fails the check
      // below.
      std::size_t consumed = 12345;
      last = sink.ProcessData(n, bytes.data() + offset, &consumed);
      results.push_back(last);
      if (Failed(last)) {
        sink.MarkFailed(false);
        return last;
      }
      EXPECT_EQ(consumed, n) << "at offset " << offset;
      sink.ReportProgress();
      offset += n;
    }
    return last;
  }

  CallLog log;
  test::FakePlayerHost host{&log};
  test::RecordingBlockLoader loader{&log};
  PlayerStreamSink sink{&loader};
  RequestHolder holder;
  std::vector<ResultCode> results;
};

// Three blocks: the universe block deflated, a raw part, a deflated part.
StreamBuilder threeBlockStream() {
  StreamBuilder b;
  // The content sizes 5000, 300 and 7000 reappear in the expected logs. Host block indexes stay at
  // 0 unless a test sets them.
  b.ZlibBlock(1, test::MakeWordyBytes(5000, 1))
      .RawBlock(2, test::MakeNoiseBytes(300, 2))
      .ZlibBlock(2, test::MakeWordyBytes(7000, 3));
  return b;
}

// Records message boxes instead of showing them. TearDown unhooks the recorder because it dies
// with the fixture and the service pointer would otherwise dangle.
class StreamLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetMessageBoxService(&mBoxes); }
  void TearDown() override { platform::SetMessageBoxService(nullptr); }

  platform::MessageBoxServiceRecording mBoxes;
};

// ---------------------------------------------------------------------------
// Versions

struct VersionRow {
  const char* name;
  std::int16_t major, minor, build;
  ResultCode expected;
  bool message;
};

void PrintTo(const VersionRow& row, std::ostream* os) { *os << row.name; }

class StreamLoaderVersionTest : public StreamLoaderTest,
                                public ::testing::WithParamInterface<VersionRow> {};

// Accepted versions run from 1.0.800 to 4.5.0, both included. Older ones fail with a message box,
// newer ones fail silently, and neither kind reaches the host. Major -1 counts as old because the
// numbers are compared signed; as unsigned it would be 65535 and too new. 1.5.101 and 1.5.102 are
// both accepted but lie on either side of a change in entry size.
TEST_P(StreamLoaderVersionTest, AcceptsRefusesOrWarns) {
  const VersionRow& row = GetParam();
  LoadRun run;
  StreamBuilder b;
  b.Version(row.major, row.minor, row.build).ZlibBlock(1, test::MakeWordyBytes(100, 9));
  EXPECT_EQ(run.feed(b.Build()), row.expected);
  if (row.message) {
    ASSERT_EQ(mBoxes.shown().size(), 1u);
    EXPECT_EQ(mBoxes.shown()[0].kind, "error");
    EXPECT_EQ(mBoxes.shown()[0].title, "Kestrane 3D Viewer");
    EXPECT_EQ(mBoxes.shown()[0].text,
              "The version of the file you are trying to load is no longer supported by the "
              "Kestrane 3D Viewer.");
  } else {
    EXPECT_TRUE(mBoxes.shown().empty());
  }
  if (row.expected == kOk) {
    EXPECT_EQ(run.loader.calls().size(), 1u);
  } else {
    EXPECT_TRUE(run.log.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, StreamLoaderVersionTest,
    ::testing::Values(VersionRow{"v0_9_900", 0, 9, 900, kFailed, true},
                      VersionRow{"v1_0_799", 1, 0, 799, kFailed, true},
                      VersionRow{"v1_0_800", 1, 0, 800, kOk, false},
                      VersionRow{"v1_5_101", 1, 5, 101, kOk, false},
                      VersionRow{"v1_5_102", 1, 5, 102, kOk, false},
                      VersionRow{"v4_5_0", 4, 5, 0, kOk, false},
                      VersionRow{"v4_5_1", 4, 5, 1, kFailed, false},
                      VersionRow{"v4_6_0", 4, 6, 0, kFailed, false},
                      VersionRow{"v5_0_0", 5, 0, 0, kFailed, false},
                      VersionRow{"negative_major", -1, 0, 900, kFailed, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamHeaderTest, VersionClassComparesSignedTriples) {
  StreamHeader header;
  header.setVersion(4, 5, 0, 99);  // the fourth number is never compared
  EXPECT_EQ(header.VersionClass(), kVersionAccepted);
  // The first number that differs decides: 4.5.-1 sorts below 4.5.0 and passes, while 1.-1.900
  // sorts below 1.0.800 whatever its build.
  header.setVersion(4, 5, -1, 0);
  EXPECT_EQ(header.VersionClass(), kVersionAccepted);
  header.setVersion(1, -1, 900, 0);
  EXPECT_EQ(header.VersionClass(), kVersionUnsupported);
  header.setVersion(32767, 0, 0, 0);
  EXPECT_EQ(header.VersionClass(), kVersionTooNew);
}

// ---------------------------------------------------------------------------
// Delivery

TEST_F(StreamLoaderTest, EveryDeliveryGivesTheSameHandOffsAndHostCalls) {
  StreamBuilder b = threeBlockStream();
  // Each index names the block after which a host call is made. The one for ResumeInteraction is
  // left at 0, which is why that call follows block 0 in the log. EnableInteraction and StartClock
  // share block 2 and keep that order.
  b.StartBlock(1).InteractionBlock(2).ClockBlock(2);
  const Bytes bytes = b.Build();

  LoadRun reference;
  ASSERT_EQ(reference.feed(bytes), kOk);
  const CallLog expected = {"Restart",           "Block 0 kind 1 size 5000",
                            "ResumeInteraction", "Block 1 kind 2 size 300",
                            "Start",             "Block 2 kind 2 size 7000",
                            "EnableInteraction", "StartClock"};
  EXPECT_EQ(reference.log, expected);
  ASSERT_EQ(reference.loader.calls().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reference.loader.calls()[i].content, b.blocks()[i].content) << "block " << i;
  }

  // Single bytes split each multi-byte field of the header and table, the 7 and the random sizes
  // cut at shifting places, and 64 KB takes the whole stream in one piece.
  const std::pair<const char*, PieceSize> deliveries[] = {
      {"one byte", pieces(1)},     {"random 1", randomPieces(1)}, {"random 2", randomPieces(77)},
      {"64 KB", pieces(64 << 10)}, {"odd 7", pieces(7)},
  };
  for (const auto& [name, next] : deliveries) {
    SCOPED_TRACE(name);
    LoadRun run;
    EXPECT_EQ(run.feed(bytes, next), kOk);
    EXPECT_EQ(run.log, reference.log);
    ASSERT_EQ(run.loader.calls().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(run.loader.calls()[i].content, reference.loader.calls()[i].content);
    }
    EXPECT_EQ(run.loader.frameClockRestarts(), 1);
    // Only the piece that completed the last block answers kOk.
    for (std::size_t i = 0; i + 1 < run.results.size(); ++i) EXPECT_EQ(run.results[i], 0);
    EXPECT_EQ(run.sink.sinkState(), kSinkComplete);
    EXPECT_TRUE(run.sink.isClosed());
  }
}

TEST_F(StreamLoaderTest, HandOffSeesTheStreamVersionFormatAndKind) {
  LoadRun run(kDownloadReplace);
  NullListener listener;
  run.holder.request->AddListener(&listener);
  StreamBuilder b;
  b.Version(3, 2, 1, 9).ZlibBlock(1, {1, 2, 3}).RawBlock(7, {4, 5});
  ASSERT_EQ(run.feed(b.Build()), kOk);
  ASSERT_EQ(run.loader.calls().size(), 2u);
  for (const auto& call : run.loader.calls()) {
    EXPECT_EQ(call.version[0], 3);
    EXPECT_EQ(call.version[1], 2);
    EXPECT_EQ(call.version[2], 1);
    EXPECT_EQ(call.version[3], 9);
    EXPECT_EQ(call.format, 2);
    EXPECT_FALSE(call.iVariant);
    EXPECT_EQ(call.universe, kUniverse);
    EXPECT_EQ(call.listener, &listener);
  }
  EXPECT_EQ(run.loader.calls()[0].kind, 1);
  EXPECT_EQ(run.loader.calls()[1].kind, 7);
  EXPECT_EQ(run.loader.calls()[1].content, (Bytes{4, 5}));
}

TEST_F(StreamLoaderTest, WantedSizesFollowTheStages) {
  StreamBuilder b;
  b.HeaderRecordPadding(9).ZlibBlock(1, test::MakeWordyBytes(800, 4)).RawBlock(2, {1, 2, 3});
  const Bytes bytes = b.Build();
  LoadRun run;
  EXPECT_EQ(run.sink.wantedSize(), 4u);
  // Each piece ends exactly on a stage: 4 bytes of magic, 24 of text, version and record size, a
  // record of 41 + 9 = 50, a table of 2 * 18 = 36, then block 0. After each one the sink must ask
  // for the full size of the next.
  const std::size_t stageEnds[] = {4, 28, 28 + 50, b.firstBlockOffset(),
                                   b.firstBlockOffset() + b.blocks()[0].storedSize};
  const std::size_t wanted[] = {24, 50, 36, b.blocks()[0].storedSize, 3};
  std::size_t offset = 0;
  for (int i = 0; i < 5; ++i) {
    std::size_t consumed = 0;
    const Bytes piece(bytes.begin() + offset, bytes.begin() + stageEnds[i]);
    EXPECT_EQ(run.sink.ProcessData(piece.size(), piece.data(), &consumed), 0);
    EXPECT_EQ(run.sink.wantedSize(), wanted[i]) << "after stage " << i;
    offset = stageEnds[i];
  }
  std::size_t consumed = 0;
  EXPECT_EQ(run.sink.ProcessData(bytes.size() - offset, bytes.data() + offset, &consumed), kOk);
  EXPECT_EQ(run.sink.wantedSize(), 1u);
  EXPECT_EQ(run.sink.loaderState(), kLoaderDone);
}

TEST_F(StreamLoaderTest, BytesAfterTheLastBlockAreTakenAndIgnored) {
  StreamBuilder b = threeBlockStream();
  b.Append(test::MakeNoiseBytes(1000, 5));
  // With 1 byte the surplus arrives in calls of its own; with 1 << 20 it shares the call that
  // completes the last block.
  for (std::size_t piece : {std::size_t{1}, std::size_t{333}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    LoadRun run;
    EXPECT_EQ(run.feed(b.Build(), pieces(piece)), kOk);
    EXPECT_EQ(run.loader.calls().size(), 3u);
    std::size_t consumed = 0;
    const Bytes more(50, 0xEE);
    EXPECT_EQ(run.sink.ProcessData(more.size(), more.data(), &consumed), kOk);
    EXPECT_EQ(consumed, more.size());
    EXPECT_EQ(run.loader.calls().size(), 3u);
  }
}

TEST_F(StreamLoaderTest, EmptyPieceAnswersOkAndTakesNothing) {
  LoadRun run;
  std::size_t consumed = 9;
  // Zero bytes count as success, not as a wait for more: the answer is kOk instead of 0, null data
  // is accepted, and the loader stays in its first state.
  EXPECT_EQ(run.sink.ProcessData(0, nullptr, &consumed), kOk);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(run.sink.loaderState(), kLoaderNew);
}

// ---------------------------------------------------------------------------
// Layout variants

TEST_F(StreamLoaderTest, OldStreamsHaveSeventeenByteEntriesAndInflateEveryBlock) {
  StreamBuilder b;
  b.Version(1, 5, 101).ZlibBlock(1, test::MakeWordyBytes(900, 6)).ZlibBlock(2, {9, 8, 7});
  LoadRun run;
  const Bytes bytes = b.Build();
  // Up to 1.5.101 an entry has no flags byte, so two entries take 2 * 17 = 34 bytes. With nothing
  // to say otherwise each block is treated as compressed, and the flag is set in the entry read
  // back.
  ASSERT_EQ(b.firstBlockOffset() - b.blockTableOffset(), 34u);
  ASSERT_EQ(run.feed(bytes), kOk);
  ASSERT_EQ(run.loader.calls().size(), 2u);
  EXPECT_EQ(run.loader.calls()[0].content, b.blocks()[0].content);
  EXPECT_EQ(run.loader.calls()[1].content, (Bytes{9, 8, 7}));
  EXPECT_TRUE(run.sink.header().entry(1)->flags & kBlockCompressed);

  // A raw block in such a stream is taken for deflated data.
  StreamBuilder raw;
  raw.Version(1, 5, 101).RawBlock(1, {1, 2, 3, 4});
  LoadRun rawRun;
  // A zlib stream's first two bytes, read as a big-endian number, must be a multiple of 31. Here
  // they give 0x0102 = 258, which leaves 10, so inflating fails.
  EXPECT_EQ(rawRun.feed(raw.Build()), kFailed);
  EXPECT_TRUE(rawRun.loader.calls().empty());
}

TEST_F(StreamLoaderTest, NewStreamsReadTheFlagsByte) {
  StreamBuilder b;
  b.Version(1, 5, 102).RawBlock(1, {1, 2, 3, 4}).ZlibBlock(2, {5, 6});
  LoadRun run;
  // From 1.5.102 on, entries carry the flags byte: 2 * 18 = 36 bytes.
  ASSERT_EQ(b.firstBlockOffset() - b.blockTableOffset(), 36u);
  ASSERT_EQ(run.feed(b.Build()), kOk);
  ASSERT_EQ(run.loader.calls().size(), 2u);
  EXPECT_EQ(run.loader.calls()[0].content, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(run.loader.calls()[1].content, (Bytes{5, 6}));
}

TEST_F(StreamLoaderTest, LongerHeaderRecordAndLargerEntriesLeaveTheSurplusUnread) {
  StreamBuilder b = threeBlockStream();
  // The record grows to 41 + 300 = 341 bytes, and each entry has 30 - 18 = 12 bytes the loader
  // does not know. It must step by the recorded sizes; stepping by its own would shift the table
  // and the blocks after it.
  b.HeaderRecordPadding(300).EntrySize(30).Values(0x1234, 0xFEDC).ClockBlock(1);
  LoadRun run;
  ASSERT_EQ(run.feed(b.Build(), randomPieces(3)), kOk);
  ASSERT_EQ(run.loader.calls().size(), 3u);
  EXPECT_EQ(run.loader.calls()[2].content, b.blocks()[2].content);
  const StreamHeaderRecord* record = run.sink.header().record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->valueA, 0x1234);
  EXPECT_EQ(static_cast<std::uint16_t>(record->valueB), 0xFEDCu);
  EXPECT_EQ(record->entrySize, 30u);
  EXPECT_EQ(run.sink.header().headerRecordSize(), 341u);
}

TEST_F(StreamLoaderTest, MagicAndHeaderTextIgnoreCase) {
  StreamBuilder b;
  b.Magic("kOvA").HeaderText(" STREAM").RawBlock(1, {1});
  LoadRun run;
  EXPECT_EQ(run.feed(b.Build()), kOk);

  // Bytes after the text's NUL are not examined.
  StreamBuilder tail;
  tail.HeaderTextRaw({' ', 'S', 't', 'r', 'e', 'a', 'm', 0, 'x', 'y', 'z', 'w'}).RawBlock(1, {1});
  LoadRun tailRun;
  EXPECT_EQ(tailRun.feed(tail.Build()), kOk);
}

TEST_F(StreamLoaderTest, TheIVariantHeaderNeedsTheSinkFlag) {
  StreamBuilder iVariant;
  iVariant.HeaderText(" StreamI").RawBlock(1, {1});
  StreamBuilder plain;
  plain.RawBlock(1, {1});

  // Header text and sink flag must agree in both directions. The header does not switch the flag
  // on, and a sink with the flag set refuses a plain stream too.
  LoadRun withoutFlag;
  EXPECT_EQ(withoutFlag.feed(iVariant.Build()), kReadFailed);

  LoadRun withFlag;
  withFlag.sink.setIVariant(true);
  EXPECT_EQ(withFlag.feed(iVariant.Build()), kOk);
  ASSERT_EQ(withFlag.loader.calls().size(), 1u);
  EXPECT_TRUE(withFlag.loader.calls()[0].iVariant);

  LoadRun flagOnPlain;
  flagOnPlain.sink.setIVariant(true);
  EXPECT_EQ(flagOnPlain.feed(plain.Build()), kReadFailed);
}

TEST_F(StreamLoaderTest, EmptyRawBlockIsHandedOverEmpty) {
  StreamBuilder b;
  // A raw block of size 0 is legal and still produces a hand-off, unlike a compressed block
  // without stored bytes, which fails.
  b.RawBlock(1, {}).RawBlock(2, {3});
  LoadRun run;
  ASSERT_EQ(run.feed(b.Build(), pieces(1)), kOk);
  ASSERT_EQ(run.loader.calls().size(), 2u);
  EXPECT_TRUE(run.loader.calls()[0].content.empty());
}

// ---------------------------------------------------------------------------
// Inflate

struct InflateRow {
  const char* name;
  std::function<void(StreamBuilder&)> edit;
};

void PrintTo(const InflateRow& row, std::ostream* os) { *os << row.name; }

class StreamLoaderInflateTest : public StreamLoaderTest,
                                public ::testing::WithParamInterface<InflateRow> {};

// Block 0 is sound and loads first. The edit adds a block 1 whose entry passes the table checks,
// so its fault shows only while inflating. That is why the code is kFailed, not the kReadFailed of
// a bad table, and why one hand-off has already taken place.
TEST_P(StreamLoaderInflateTest, FailsTheBlockWithMinusOne) {
  StreamBuilder b;
  b.RawBlock(1, {1, 2});
  GetParam().edit(b);
  LoadRun run;
  EXPECT_EQ(run.feed(b.Build()), kFailed);
  EXPECT_EQ(run.loader.calls().size(), 1u);  // block 0 loaded, block 1 did not
  EXPECT_EQ(run.sink.sinkState(), kSinkFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Inflate, StreamLoaderInflateTest,
    ::testing::Values(
        InflateRow{"recorded_size_smaller",
                   [](StreamBuilder& b) {
                     // The recorded size must match the output exactly: 999 for 1000 bytes fails
                     // just as 1001 does.
                     b.ZlibBlock(2, test::MakeWordyBytes(1000, 7)).WithUncompressedSize(999);
                   }},
        InflateRow{"recorded_size_larger",
                   [](StreamBuilder& b) {
                     b.ZlibBlock(2, test::MakeWordyBytes(1000, 7)).WithUncompressedSize(1001);
                   }},
        InflateRow{"corrupt_deflate_data",
                   [](StreamBuilder& b) {
                     b.ZlibBlock(2, {1, 2, 3}).WithStoredBytes(test::MakeNoiseBytes(40, 8));
                   }},
        InflateRow{"cut_deflate_data",
                   [](StreamBuilder& b) {
                     StreamBuilder whole;
                     whole.ZlibBlock(2, test::MakeWordyBytes(3000, 9));
                     Bytes stored = whole.blocks()[0].stored;
                     stored.resize(stored.size() / 2);
                     b.ZlibBlock(2, test::MakeWordyBytes(3000, 9)).WithStoredBytes(stored);
                   }},
        InflateRow{"ratio_of_exactly_1032_passes_the_cap_then_mismatches",
                   [](StreamBuilder& b) {
                     b.ZlibBlock(2, {1});
                     // The table check allows up to 1032 output bytes per stored byte, so this
                     // entry gets through. The data then inflates to a single byte, far from the
                     // recorded size.
                     b.WithUncompressedSize(b.blocks().back().storedSize * 1032);
                   }},
        InflateRow{"empty_compressed_block",
                   [](StreamBuilder& b) { b.ZlibBlock(2, {}).WithStoredBytes({}); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Host calls

TEST_F(StreamLoaderTest, AllHostBlocksZeroCallInOrderAfterBlockZero) {
  StreamBuilder b;
  // Calls due after the same block follow a fixed order: Start, EnableInteraction, StartClock,
  // ResumeInteraction. Their indexes are all 0 here, so block 0 triggers all four.
  b.ZlibBlock(1, {1, 2, 3});
  LoadRun run;
  ASSERT_EQ(run.feed(b.Build()), kOk);
  const CallLog expected = {"Restart", "Block 0 kind 1 size 3", "Start", "EnableInteraction",
                            "StartClock", "ResumeInteraction"};
  EXPECT_EQ(run.log, expected);
  EXPECT_EQ(run.loader.frameClockRestarts(), 1);
  EXPECT_EQ(run.loader.lastRestartedUniverse(), kUniverse);
}

TEST_F(StreamLoaderTest, FrameClockRestartsAfterTheCallNotAfterTheBlock) {
  StreamBuilder b = threeBlockStream();
  b.ClockBlock(0);
  const Bytes bytes = b.Build();
  LoadRun run;
  // Up to the end of block 1: block 0 started the clock during this call.
  const std::size_t cut = b.firstBlockOffset() + b.blocks()[0].storedSize + 1;
  std::size_t consumed = 0;
  // The cut lies one byte past block 0, so this call loads it, starts the clock and restarts the
  // frame clock once. It still answers 0, as 299 of block 1's 300 bytes are missing.
  EXPECT_EQ(run.sink.ProcessData(cut, bytes.data(), &consumed), 0);
  EXPECT_EQ(run.loader.frameClockRestarts(), 1);
  EXPECT_EQ(run.sink.ProcessData(bytes.size() - cut, bytes.data() + cut, &consumed), kOk);
  EXPECT_EQ(run.loader.frameClockRestarts(), 1);
}

TEST_F(StreamLoaderTest, WithoutUniverseTheFrameClockIsLeftAlone) {
  StreamBuilder b;
  b.RawBlock(1, {1});
  LoadRun run(kDownloadReplace, /*withUniverse=*/false);
  ASSERT_EQ(run.feed(b.Build()), kOk);
  EXPECT_EQ(run.loader.frameClockRestarts(), 0);
  ASSERT_EQ(run.loader.calls().size(), 1u);
  EXPECT_EQ(run.loader.calls()[0].universe, nullptr);
}

TEST_F(StreamLoaderTest, NoHostCallsOutsideReplace) {
  const StreamBuilder b = threeBlockStream();
  const Bytes bytes = b.Build();
  // In these modes the log holds nothing but block hand-offs, although the start, interaction and
  // clock indexes are all 0. With two listeners on the request, the first one added is handed
  // over.
  for (int mode : {kDownloadMerge, kDownloadSubstitute, kDownloadMergeAndConnect,
                   kDownloadForListener}) {
    SCOPED_TRACE(mode);
    LoadRun run(mode);
    NullListener first, second;
    run.holder.request->AddListener(&first);
    run.holder.request->AddListener(&second);
    ASSERT_EQ(run.feed(bytes, randomPieces(static_cast<std::uint32_t>(mode))), kOk);
    const CallLog expected = {"Block 0 kind 1 size 5000", "Block 1 kind 2 size 300",
                              "Block 2 kind 2 size 7000"};
    EXPECT_EQ(run.log, expected);
    EXPECT_EQ(run.loader.frameClockRestarts(), 0);
    for (const auto& call : run.loader.calls()) {
      EXPECT_EQ(call.downloadMode, mode);
      EXPECT_EQ(call.listener, &first);
    }
  }
}

TEST_F(StreamLoaderTest, StartResultStopsTheLoad) {
  for (ResultCode answer : {kCommandFailed, kNothingDone}) {
    SCOPED_TRACE(answer);
    LoadRun run;
    run.host.queueStartResult(answer);
    const ResultCode result = run.feed(threeBlockStream().Build());
    // A failure such as kCommandFailed is passed on as it is, while kNothingDone is turned into
    // kFailed.
    EXPECT_EQ(result, answer == kCommandFailed ? kCommandFailed : kFailed);
    // Start is due after block 0 and the load ends there: the calls that would follow it are
    // missing, and the block index has not moved on.
    const CallLog expected = {"Restart", "Block 0 kind 1 size 5000", "Start"};
    EXPECT_EQ(run.log, expected);
    EXPECT_EQ(run.sink.blockIndex(), 0u);
    EXPECT_TRUE(run.sink.isClosed());
  }
}

TEST_F(StreamLoaderTest, BlockLoaderResultIsPassedOnAndEndsTheLoad) {
  LoadRun run;
  // The block loader's own code is returned for the piece that completes block 1. A later piece
  // gets the general kFailed and consumes nothing.
  run.loader.setResult(1, kNotHandled);
  EXPECT_EQ(run.feed(threeBlockStream().Build(), pieces(100)), kNotHandled);
  EXPECT_EQ(run.loader.calls().size(), 2u);
  EXPECT_EQ(run.sink.sinkState(), kSinkFailed);
  std::size_t consumed = 7;
  const Bytes more(10, 0);
  EXPECT_EQ(run.sink.ProcessData(more.size(), more.data(), &consumed), kFailed);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(run.loader.calls().size(), 2u);
}

TEST_F(StreamLoaderTest, WithoutBlockLoaderTheFirstBlockFails) {
  LoadRun run;
  run.sink.setBlockLoader(nullptr);
  EXPECT_EQ(run.feed(threeBlockStream().Build()), kFailed);
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(StreamLoaderTest, ProgressIsMeasuredUpToTheEndOfTheClockBlock) {
  StreamBuilder b = threeBlockStream();
  // Progress counts towards the moment the clock starts, here the end of block 1. Block 2 is left
  // out of the total, so its bytes would push the fraction above 1; the upper bound below checks
  // that it is held there.
  b.ClockBlock(1);
  const Bytes bytes = b.Build();
  LoadRun run;
  ASSERT_EQ(run.feed(bytes, pieces(100)), kOk);
  const std::uint64_t expected =
      b.firstBlockOffset() + b.blocks()[0].storedSize + b.blocks()[1].storedSize;
  EXPECT_EQ(run.sink.expectedTotal(), expected);
  ASSERT_FALSE(run.host.progress().empty());
  EXPECT_EQ(run.host.lastProgressRequest(), run.holder.request);
  for (std::size_t i = 1; i < run.host.progress().size(); ++i) {
    EXPECT_GE(run.host.progress()[i], run.host.progress()[i - 1]);
  }
  EXPECT_LE(run.host.progress().back(), 1.0f);
  EXPECT_GT(run.host.progress().back(), 0.9f);
}

TEST_F(StreamLoaderTest, ProgressSumStopsAtTheLastEntry) {
  StreamBuilder b = threeBlockStream();
  // An index far past the table must not carry the sum beyond its end: the three entries are added
  // up, which gives the size of the whole stream. One piece means one report, at 1.0.
  b.ClockBlock(0xFFFFFFFFu);
  const Bytes bytes = b.Build();
  LoadRun run;
  ASSERT_EQ(run.feed(bytes), kOk);
  EXPECT_EQ(run.sink.expectedTotal(), bytes.size());
  ASSERT_EQ(run.host.progress().size(), 1u);
  EXPECT_FLOAT_EQ(run.host.progress()[0], 1.0f);
  // The clock block never comes, so neither does StartClock.
  for (const auto& call : run.log) EXPECT_NE(call, "StartClock");
}

TEST_F(StreamLoaderTest, NoProgressBeforeTheTableOrWithoutRequest) {
  const Bytes bytes = threeBlockStream().Build();
  LoadRun run;
  std::size_t consumed = 0;
  // 40 bytes end inside the header record, which covers bytes 28 to 68, so the table and with it
  // the total are still unknown.
  ASSERT_EQ(run.sink.ProcessData(40, bytes.data(), &consumed), 0);
  run.sink.ReportProgress();
  EXPECT_TRUE(run.host.progress().empty());

  CallLog log;
  test::FakePlayerHost host(&log);
  test::RecordingBlockLoader loader(&log);
  PlayerStreamSink sink(&loader);
  sink.Attach(&host, nullptr);
  ASSERT_EQ(sink.ProcessData(bytes.size(), bytes.data(), &consumed), kOk);
  sink.ReportProgress();
  EXPECT_TRUE(host.progress().empty());
  EXPECT_EQ(log.front(), "Restart");  // no request: Replace
}

// ---------------------------------------------------------------------------
// Hostile head of file: each cap bites before anything is allocated or the
// host is called.

struct HostileRow {
  const char* name;
  std::function<void(StreamBuilder&)> edit;
  ResultCode expected;
  // A row that leaves this out runs with the default limits.
  std::function<void(Limits&)> limits = nullptr;
};

void PrintTo(const HostileRow& row, std::ostream* os) { *os << row.name; }

class StreamLoaderHostileTest : public StreamLoaderTest,
                                public ::testing::WithParamInterface<HostileRow> {};

// The stream starts from two good blocks, then the row's edit or its lowered limits make it
// unacceptable. An empty log rules out even Restart. The front() in the message is evaluated only
// when the check fails, which means the log has an entry to show.
TEST_P(StreamLoaderHostileTest, FailsWithoutTouchingTheWorld) {
  const HostileRow& row = GetParam();
  StreamBuilder b;
  b.ZlibBlock(1, test::MakeWordyBytes(2000, 11)).RawBlock(2, {1, 2, 3});
  row.edit(b);
  LoadRun run;
  if (row.limits) {
    Limits limits;
    row.limits(limits);
    run.sink.setLimits(limits);
  }
  EXPECT_EQ(run.feed(b.Build(), randomPieces(5)), row.expected);
  EXPECT_TRUE(run.log.empty()) << run.log.front();
  EXPECT_TRUE(mBoxes.shown().empty());
}

// Several rows sit one step outside a limit: a record of 40 bytes against 41 or 4097 against 4096,
// entries of 17 against 18 (16 against 17 in old streams) or 257 against 256. A raw block must
// have equal sizes, so 4 and 2 both fail for 3 bytes. The uncompressed total is 2000 + 3 = 2003,
// one above the lowered cap of 2002.
INSTANTIATE_TEST_SUITE_P(
    Hostile, StreamLoaderHostileTest,
    ::testing::Values(
        HostileRow{"wrong_magic", [](StreamBuilder& b) { b.Magic("KOVB"); }, kReadFailed},
        HostileRow{"magic_with_nul", [](StreamBuilder& b) { b.Magic(std::string("KO\0A", 4)); },
                   kReadFailed},
        HostileRow{"wrong_header_text", [](StreamBuilder& b) { b.HeaderText(" Strean"); },
                   kReadFailed},
        HostileRow{"header_text_without_nul",
                   [](StreamBuilder& b) { b.HeaderTextRaw(Bytes(12, 'S')); }, kReadFailed},
        HostileRow{"record_size_40", [](StreamBuilder& b) { b.HeaderRecordSizeField(40); },
                   kReadFailed},
        HostileRow{"record_size_0", [](StreamBuilder& b) { b.HeaderRecordSizeField(0); },
                   kReadFailed},
        HostileRow{"record_size_above_cap",
                   [](StreamBuilder& b) { b.HeaderRecordSizeField(4097); }, kReadFailed},
        HostileRow{"record_size_4_gib",
                   [](StreamBuilder& b) { b.HeaderRecordSizeField(0xFFFFFFFFu); }, kReadFailed},
        HostileRow{"block_count_0", [](StreamBuilder& b) { b.BlockCountField(0); }, kReadFailed},
        HostileRow{"block_count_above_cap",
                   [](StreamBuilder& b) { b.BlockCountField(65537); }, kReadFailed},
        HostileRow{"block_count_4_g", [](StreamBuilder& b) { b.BlockCountField(0xFFFFFFFFu); },
                   kReadFailed},
        HostileRow{"entry_size_17_in_new_stream", [](StreamBuilder& b) { b.EntrySizeField(17); },
                   kReadFailed},
        HostileRow{"entry_size_16_in_old_stream",
                   [](StreamBuilder& b) { b.Version(1, 2, 0).EntrySizeField(16); }, kReadFailed},
        HostileRow{"entry_size_above_cap", [](StreamBuilder& b) { b.EntrySizeField(257); },
                   kReadFailed},
        HostileRow{"entry_size_4_gib", [](StreamBuilder& b) { b.EntrySizeField(0xFFFFFFFFu); },
                   kReadFailed},
        HostileRow{"stored_size_above_cap",
                   [](StreamBuilder& b) { b.RawBlock(3, Bytes(1001, 7)); }, kReadFailed,
                   [](Limits& l) { l.blockStoredMax = 1000; }},
        HostileRow{"uncompressed_size_above_cap",
                   [](StreamBuilder& b) { b.ZlibBlock(3, Bytes(2001, 7)); }, kReadFailed,
                   [](Limits& l) { l.blockUncompressedMax = 2000; }},
        HostileRow{"inflate_ratio_above_1032",
                   [](StreamBuilder& b) {
                     b.ZlibBlock(2, {1});
                     // One byte over the ratio limit. With 9 stored bytes, for instance, 9288
                     // would pass the table check and 9289 is refused before anything is inflated.
                     b.WithUncompressedSize(b.blocks().back().storedSize * 1032 + 1);
                   },
                   kReadFailed},
        HostileRow{"raw_sizes_differ_larger",
                   [](StreamBuilder& b) { b.WithUncompressedSize(4); }, kReadFailed},
        HostileRow{"raw_sizes_differ_smaller",
                   [](StreamBuilder& b) { b.WithUncompressedSize(2); }, kReadFailed},
        HostileRow{"stream_stored_total_above_cap", [](StreamBuilder&) {}, kReadFailed,
                   [](Limits& l) { l.streamStoredMax = 100; }},
        HostileRow{"stream_uncompressed_total_above_cap", [](StreamBuilder&) {}, kReadFailed,
                   [](Limits& l) { l.streamUncompressedMax = 2002; }},
        HostileRow{"block_count_above_lowered_cap",
                   [](StreamBuilder& b) { b.RawBlock(3, {4}); }, kReadFailed,
                   [](Limits& l) { l.blockCountMax = 2; }},
        HostileRow{"inflate_beyond_memory_budget", [](StreamBuilder&) {}, kReadFailed,
                   [](Limits& l) {
                     // Factor 1 and base 0 leave too little memory for inflating, and the refusal
                     // must come as kReadFailed before block 0 touches the host.
                     l.inflateMemoryFactor = 1;
                     l.inflateMemoryBase = 0;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamLoaderTest, ValuesAtTheCapsStillLoad) {
  // Caps are inclusive, so a value equal to its cap loads. The record in the first row is 41 +
  // 4055 = 4096 bytes.
  const std::pair<const char*, std::function<void(StreamBuilder&, Limits&)>> rows[] = {
      {"record of 4096 bytes", [](StreamBuilder& b, Limits&) { b.HeaderRecordPadding(4055); }},
      {"entries of 256 bytes", [](StreamBuilder& b, Limits&) { b.EntrySize(256); }},
      {"block count at the cap", [](StreamBuilder&, Limits& l) { l.blockCountMax = 3; }},
      {"stored total at the cap",
       [](StreamBuilder& b, Limits& l) {
         l.streamStoredMax = 0;
         for (const auto& block : b.blocks()) l.streamStoredMax += block.storedSize;
       }},
  };
  for (const auto& [name, edit] : rows) {
    SCOPED_TRACE(name);
    StreamBuilder b = threeBlockStream();
    Limits limits;
    edit(b, limits);
    LoadRun run;
    run.sink.setLimits(limits);
    EXPECT_EQ(run.feed(b.Build(), randomPieces(11)), kOk);
    EXPECT_EQ(run.loader.calls().size(), 3u);
  }
}

// A count of 0x10000000 times an entry size of 32 is 2^28 * 2^5 = 2^33, which in 32 bits would
// wrap to 0 and make a giant table look empty.
TEST(StreamHeaderTest, TableSizeIsComputedIn64Bits) {
  Bytes record;
  test::AppendU32(&record, 0x10000000u);  // block count
  // Zeroes the fields between the count and the entry size, so that the next number lands at
  // offset 37 and the record ends at 41.
  record.resize(37, 0);
  test::AppendU32(&record, 32);  // entry size: 2^33 bytes of table
  StreamHeader header;
  header.setVersion(4, 5, 0, 0);
  Limits limits;
  // Raised so that the count gets past its cap and the multiplication is reached.
  limits.blockCountMax = 0xFFFFFFFFu;
  header.setLimits(limits);
  MemoryStreamReader reader(record.data(), record.size());
  ASSERT_EQ(header.ReadHeaderRecord(reader), kOk);
  EXPECT_EQ(header.GetBlockTableSize(), std::uint64_t{1} << 33);

  // With the default caps the same record is refused.
  StreamHeader capped;
  capped.setVersion(4, 5, 0, 0);
  MemoryStreamReader again(record.data(), record.size());
  EXPECT_EQ(capped.ReadHeaderRecord(again), kReadFailed);
  EXPECT_EQ(capped.GetBlockTableSize(), 0u);
}

TEST_F(StreamLoaderTest, TruncatedStreamsWaitForMoreAndCallNothingEarly) {
  const StreamBuilder b = threeBlockStream();
  const Bytes bytes = b.Build();
  // The cuts fall inside the magic and on its end, just before and on the end of the fixed header
  // (27, 28), one byte short of the record's end at 69, behind the complete table, and one byte
  // short of block 0's end. The log stays empty even with the whole table in, so Restart waits
  // until block 0 is complete.
  const std::size_t cuts[] = {0, 3, 4, 27, 28, 68, b.firstBlockOffset(),
                              b.firstBlockOffset() + b.blocks()[0].storedSize - 1};
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    LoadRun run;
    const Bytes piece(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(run.feed(piece, pieces(5)), 0);
    EXPECT_TRUE(run.log.empty());
    EXPECT_FALSE(run.sink.isClosed());
  }
}

// ---------------------------------------------------------------------------
// Buffers and local files

class RefusingBufferSource final : public StreamBufferSource {
 public:
  // Sizes of refuseFrom or more get null and smaller ones go to the base class, so the threshold
  // selects which buffer fails.
  explicit RefusingBufferSource(std::size_t refuseFrom) : mRefuseFrom(refuseFrom) {}
  std::unique_ptr<std::uint8_t[]> allocate(std::size_t size) noexcept override {
    if (size >= mRefuseFrom) return nullptr;
    return StreamBufferSource::allocate(size);
  }

 private:
  std::size_t mRefuseFrom;
};

TEST_F(StreamLoaderTest, RefusedFileSizedBufferFailsTheLoadWithMinusOne) {
  StreamBuilder b;
  b.ZlibBlock(1, test::MakeWordyBytes(50000, 12));
  ASSERT_LT(b.blocks()[0].storedSize, 40000u);
  // 40000 refuses the inflate buffer only; 100 refuses the stored block too.
  for (std::size_t refuseFrom : {std::size_t{40000}, std::size_t{100}}) {
    SCOPED_TRACE(refuseFrom);
    RefusingBufferSource source(refuseFrom);
    LoadRun run;
    run.sink.setBufferSource(&source);
    // The record of 41 bytes and the table of one entry each stay below 100, so it is block 0 that
    // fails. The answer is kFailed, and nothing is handed over.
    EXPECT_EQ(run.feed(b.Build()), kFailed);
    EXPECT_TRUE(run.loader.calls().empty());
  }
}

struct TempFile {
  // Rewinding returns to the first byte; C also requires a repositioning or flush between writing
  // and reading the same file. A file from tmpfile is removed when closed.
  explicit TempFile(const Bytes& bytes) : file(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  ~TempFile() { std::fclose(file); }
  std::FILE* file;
};

TEST_F(StreamLoaderTest, LocalFileIsReadThroughTheFile) {
  const StreamBuilder b = threeBlockStream();
  const Bytes bytes = b.Build();
  TempFile temp(bytes);
  LoadRun run;
  run.holder.request->setWantsLocalFile(true);
  std::size_t consumed = 0;
  // When the request wants a local file, the data argument changes its meaning: the sink takes it
  // as a FILE and reads from it. The flag is set after Attach here, so it cannot be a copy made on
  // attaching.
  EXPECT_EQ(run.sink.ProcessData(bytes.size(), temp.file, &consumed), kOk);
  EXPECT_EQ(consumed, bytes.size());
  ASSERT_EQ(run.loader.calls().size(), 3u);
  EXPECT_EQ(run.loader.calls()[2].content, b.blocks()[2].content);
}

TEST_F(StreamLoaderTest, ShortLocalFileReadFailsTheStage) {
  const Bytes bytes = threeBlockStream().Build();
  const Bytes head(bytes.begin(), bytes.begin() + 50);
  TempFile temp(head);
  LoadRun run;
  run.holder.request->setWantsLocalFile(true);
  std::size_t consumed = 0;
  // The call claims the full size but the file ends at 50. The first 28 bytes complete the fixed
  // header, and the record gets 22 of its 41. A short read is final, unlike a short piece in
  // memory, which answers 0 and waits; consumed reports the bytes that were read.
  EXPECT_EQ(run.sink.ProcessData(bytes.size(), temp.file, &consumed), kReadFailed);
  EXPECT_EQ(consumed, 50u);
  EXPECT_TRUE(run.log.empty());
}

// ---------------------------------------------------------------------------
// Sink lifetime

TEST(StreamSinkTest, AttachHoldsTheRequestAndResetReleasesIt) {
  CallLog log;
  test::FakePlayerHost host(&log);
  RequestHolder holder(kDownloadMergeAndConnect);
  {
    // The inner scope ends the sink's life with a request still attached, so the release in its
    // destructor is checked apart from Reset.
    PlayerStreamSink sink;
    EXPECT_EQ(sink.sinkState(), kSinkReset);
    sink.Attach(&host, holder.request);
    EXPECT_EQ(holder.request->refCount(), 2);
    // An unbalanced second Attach would give a count of 3, and the request would never be freed.
    sink.Attach(&host, holder.request);  // the same request again: still one reference
    EXPECT_EQ(holder.request->refCount(), 2);
    EXPECT_EQ(sink.sinkState(), kSinkReceiving);
    EXPECT_EQ(sink.header().downloadMode(), kDownloadMergeAndConnect);
    sink.Reset();
    EXPECT_EQ(holder.request->refCount(), 1);
    EXPECT_EQ(sink.host(), nullptr);
    EXPECT_EQ(sink.sinkState(), kSinkReset);
    sink.Attach(&host, holder.request);
    EXPECT_EQ(holder.request->refCount(), 2);
  }
  EXPECT_EQ(holder.request->refCount(), 1);  // destruction released it
}

// Closing and detaching are separate: MarkFailed(false) closes the sink and keeps the host, and
// MarkFailed(true) also forgets it. The state remains kSinkFailed, not kSinkReset, though the host
// is gone.
TEST(StreamSinkTest, MarkFailedClosesAndMayDropTheHost) {
  CallLog log;
  test::FakePlayerHost host(&log);
  PlayerStreamSink sink;
  sink.Attach(&host, nullptr);
  EXPECT_FALSE(sink.isClosed());
  sink.MarkFailed(false);
  EXPECT_TRUE(sink.isClosed());
  EXPECT_EQ(sink.host(), &host);
  sink.MarkFailed(true);
  EXPECT_EQ(sink.host(), nullptr);
  EXPECT_EQ(sink.sinkState(), kSinkFailed);
}

}  // namespace
}  // namespace kestrane
