// Intake of a multi-block stream by the stream sink (whole, in 64 KB pieces,
// one byte at a time) against a bare zlib uncompress of the same blocks.
// Counter x_bare: the median over interleaved rounds of intake time / bare
// inflate time of the same stream; the goal is at most 1.1 for whole and
// 64 KB delivery. One-byte delivery runs on two smaller streams; equal
// ns_per_byte shows it linear in size.
#include "bench/PairedTiming.h"
#include "core/BinaryStream.h"
#include "format/StreamLoader.h"
#include "format/StreamSink.h"
#include "host/PlayerHost.h"
#include "tests/support/StreamBuilder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using kestrane::BinaryStreamReader;
using kestrane::DownloadListener;
using kestrane::ResultCode;
using kestrane::StreamHeader;
using kestrane::Universe;
using kestrane::test::Bytes;
using kestrane::test::StreamBuilder;

class QuietHost final : public kestrane::PlayerHost {
 public:
  void Restart() override {}
  ResultCode Start() override { return kestrane::kOk; }
  void StartClock() override {}
  void EnableInteraction() override {}
  void ResumeInteraction() override {}
  void OnDownloadProgress(kestrane::DownloadRequest*, float) override {}
  Universe* GetUniverse() override { return nullptr; }
  void CreateUniverse() override {}
  void StopPlayer() override {}
};

// Takes each block as it is: the cost measured is the loader's own.
class AcceptingBlockLoader final : public kestrane::BlockLoader {
 public:
  ResultCode loadBlockContent(StreamHeader&, BinaryStreamReader& reader, int, Universe*,
                              DownloadListener*) override {
    bytes += static_cast<std::uint64_t>(reader.size());
    return kestrane::kOk;
  }
  void restartFrameClock(Universe&) override {}
  std::uint64_t bytes = 0;
};

struct Stream {
  Bytes bytes;
  std::vector<Bytes> stored;  // the deflated blocks, for the bare inflate
  std::vector<std::uint32_t> uncompressed;
};

// Every block inflated with one call, into one buffer of the largest size.
void bareInflate(const Stream& s) {
  const std::uint32_t largest = *std::max_element(s.uncompressed.begin(), s.uncompressed.end());
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[largest]);
  for (std::size_t i = 0; i < s.stored.size(); ++i) {
    uLongf length = s.uncompressed[i];
    if (uncompress(out.get(), &length, s.stored[i].data(), s.stored[i].size()) != Z_OK) {
      std::abort();
    }
    benchmark::DoNotOptimize(out.get());
  }
}

// A stream of about storedTarget bytes of deflated blocks of ~blockSize
// uncompressed bytes each, built once per size.
const Stream& streamOf(std::size_t storedTarget, std::size_t blockSize) {
  static std::map<std::pair<std::size_t, std::size_t>, Stream> sStreams;
  auto [it, added] = sStreams.try_emplace({storedTarget, blockSize});
  Stream& s = it->second;
  if (!added) return s;
  StreamBuilder builder;
  builder.ClockBlock(0xFFFFFFFFu);
  std::size_t stored = 0;
  for (std::uint32_t i = 0; stored < storedTarget; ++i) {
    builder.ZlibBlock(i == 0 ? 1 : 2, kestrane::test::MakeWordyBytes(blockSize, i + 1), 1);
    stored += builder.blocks().back().storedSize;
  }
  s.bytes = builder.Build();
  for (const auto& block : builder.blocks()) {
    s.stored.push_back(block.stored);
    s.uncompressed.push_back(block.uncompressedSize);
  }
  return s;
}

void intake(const Bytes& bytes, std::size_t piece) {
  QuietHost host;
  AcceptingBlockLoader loader;
  kestrane::PlayerStreamSink sink(&loader);
  sink.Attach(&host, nullptr);
  std::size_t offset = 0;
  ResultCode result = 0;
  while (offset < bytes.size()) {
    const std::size_t n = std::min(piece, bytes.size() - offset);
    std::size_t consumed = 0;
    result = sink.ProcessData(n, bytes.data() + offset, &consumed);
    if (kestrane::Failed(result)) std::abort();
    sink.ReportProgress();
    offset += consumed;
  }
  if (result != kestrane::kOk) std::abort();
  benchmark::DoNotOptimize(loader.bytes);
}

// The intake and the bare inflate of the same stream in interleaved rounds;
// the reported time is the intake's.
void runIntake(benchmark::State& state, const Stream& s, std::size_t piece) {
  const kestrane::bench::PairedSeconds total = kestrane::bench::runInterleaved(
      state, [&] { intake(s.bytes, piece); }, [&] { bareInflate(s); }, "x_bare");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
  state.counters["ns_per_byte"] =
      total.ours * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(s.bytes.size());
}

constexpr std::size_t kLargeStored = 50u << 20;
constexpr std::size_t kLargeBlock = 3u << 20;

void BM_BareInflate(benchmark::State& state) {
  const Stream& s = streamOf(kLargeStored, kLargeBlock);
  for (auto _ : state) bareInflate(s);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}

void BM_IntakeWhole(benchmark::State& state) {
  const Stream& s = streamOf(kLargeStored, kLargeBlock);
  runIntake(state, s, s.bytes.size());
}

void BM_Intake64K(benchmark::State& state) {
  runIntake(state, streamOf(kLargeStored, kLargeBlock), 64u << 10);
}

// Argument: stored bytes of the stream, delivered one byte per call.
void BM_IntakeOneByte(benchmark::State& state) {
  runIntake(state, streamOf(static_cast<std::size_t>(state.range(0)), 64u << 10), 1);
}

BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IntakeWhole)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Intake64K)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_IntakeOneByte)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
