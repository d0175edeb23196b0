// Structured fuzzing of the block path: the input chooses a well-formed head
// (version, block count, start, clock and interaction blocks, raw or
// deflated blocks, now and then a lying size) and gives the block contents,
// so raw and inflated blocks reach the hand-off that plain byte mutation
// would rarely get past zlib. Honest streams must load and hand over
// exactly their contents; every stream must load the same whole or in
// pieces.
#include "fuzz/StreamIntake.h"
#include "tests/support/StreamBuilder.h"

#include <cctype>

namespace {

constexpr std::size_t kControlBytes = 7;

std::string blocksOnly(const std::string& log) {
  std::string out;
  for (char c : log) {
    if (!std::isupper(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrane::fuzz::installSilentMessageBoxes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrane::test::Bytes;
  if (size < kControlBytes) return 0;
  const std::uint8_t* control = data;
  const std::uint8_t* content = data + kControlBytes;
  const std::size_t contentSize = size - kControlBytes;

  static const std::int16_t kVersions[4][3] = {{4, 5, 0}, {1, 5, 101}, {1, 0, 800}, {1, 5, 102}};
  const std::int16_t* version = kVersions[control[0] & 3];
  const bool oldEntries = (control[0] & 3) == 1 || (control[0] & 3) == 2;
  const int count = (control[1] & 7) + 1;

  kestrane::test::StreamBuilder builder;
  builder.Version(version[0], version[1], version[2])
      .StartBlock(control[2] % (count + 1))
      .ClockBlock(control[3] % (count + 1))
      .InteractionBlock(control[4] % (count + 1));
  std::string expected;
  std::size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t n = i + 1 < count ? contentSize / count : contentSize - offset;
    const Bytes part(content + offset, content + offset + n);
    offset += n;
    const std::uint8_t kind = static_cast<std::uint8_t>(i == 0 ? 1 : 2 + (control[1] >> 3) % 4);
    if (oldEntries || (control[5] >> i) & 1) {
      builder.ZlibBlock(kind, part, 1 + control[6] % 9);
    } else {
      builder.RawBlock(kind, part);
    }
    expected += "[" + std::to_string(kind) + ":" + std::to_string(n) + ":" +
                std::to_string(adler32(1, part.data(), static_cast<uInt>(n))) + "]";
  }

  // One time in eight a size of the last block lies.
  const bool lies = (control[6] & 0xE0) == 0xE0;
  if (lies) {
    const std::uint32_t stored = builder.blocks().back().storedSize;
    const std::uint32_t recorded = builder.blocks().back().uncompressedSize;
    if (control[6] & 0x10) {
      builder.WithUncompressedSize(recorded + 1 + (control[5] & 0x0F));
    } else {
      builder.WithStoredSize(stored > 0 ? stored - 1 : 1);
    }
  }

  const Bytes stream = builder.Build();
  kestrane::fuzz::checkDeliveriesAgree(stream.data(), stream.size());
  if (!lies) {
    const auto honest = kestrane::fuzz::runIntake(stream.data(), stream.size(), 0, true);
    if (honest.result != kestrane::kOk || blocksOnly(honest.log) != expected) __builtin_trap();
  }
  return 0;
}
