// Writes the seed corpora of the stream fuzz targets from the test builder:
//   stream_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using kestrane::test::Bytes;
using kestrane::test::StreamBuilder;

// Answers true only when every byte went out and the close succeeded. fclose stands first in the
// last expression, so the handle is released after a short write too, and an error that shows up
// only while closing still counts as a failure.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path loader = root / "stream_loader_fuzzer";
  const std::filesystem::path block = root / "stream_block_fuzzer";
  // fopen creates no directories, so both target folders must exist before the first seed is
  // written; a failure here throws instead of returning 1.
  std::filesystem::create_directories(loader);
  std::filesystem::create_directories(block);

  struct Seed {
    const char* name;
    StreamBuilder builder;
  };
  Seed seeds[] = {
      {"one_raw_block", StreamBuilder().RawBlock(1, {1, 2, 3, 4})},
      {"one_zlib_block", StreamBuilder().ZlibBlock(1, kestrane::test::MakeWordyBytes(600, 1))},
      {"three_blocks",
       StreamBuilder()
           .StartBlock(1)
           .ClockBlock(2)
           .InteractionBlock(1)
           .ZlibBlock(1, kestrane::test::MakeWordyBytes(400, 2))
           .RawBlock(2, kestrane::test::MakeNoiseBytes(64, 3))
           .ZlibBlock(2, kestrane::test::MakeWordyBytes(300, 4))},
      {"old_entries",
       StreamBuilder().Version(1, 5, 101).ZlibBlock(1, {5, 6, 7}).ZlibBlock(3, {8})},
      {"long_record_wide_entries",
       StreamBuilder().HeaderRecordPadding(23).EntrySize(24).RawBlock(1, {9}).RawBlock(2, {})},
      {"outdated_version", StreamBuilder().Version(1, 0, 799).RawBlock(1, {1})},
      {"trailing_bytes", StreamBuilder().RawBlock(1, {1, 2}).Append({0xAA, 0xBB, 0xCC})},
  };
  for (const Seed& seed : seeds) {
    if (!writeFile(loader / seed.name, seed.builder.Build())) return 1;
  }

  // The block target's input: seven control bytes, then the contents.
  const std::pair<const char*, Bytes> controls[] = {
      {"raw_blocks", {0, 2, 1, 2, 0, 0x00, 0x00}},
      {"zlib_blocks", {0, 3, 0, 3, 1, 0xFF, 0x05}},
      {"old_version", {1, 1, 0, 0, 0, 0x00, 0x08}},
      {"lying_size", {3, 2, 0, 1, 2, 0x05, 0xF3}},
  };
  // StreamBlockFuzzer.cpp decodes these control bytes, so its layout and this table must change
  // together. For lying_size, 3 picks version 1.5.102, 2 gives (2 & 7) + 1 = 3 blocks, 0x05
  // deflates the first and third, and 0xF3 has its top three bits set, so the last block's
  // uncompressed size is raised by 1 + 5 = 6.
  for (const auto& [name, control] : controls) {
    Bytes input = control;
    kestrane::test::AppendBytes(&input, kestrane::test::MakeWordyBytes(200, 7));
    if (!writeFile(block / name, input)) return 1;
  }
  return 0;
}
