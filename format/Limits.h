// Limits: the caps that the readers of stream files apply to sizes and
// counts read from the file before anything is allocated or looped over.
// One struct, so that tests can lower a cap and see it bite; the defaults
// keep every allocation that input controls at or below 256 MiB.
#pragma once

#include <cstdint>

namespace kestrane {

struct Limits {
  // Stream head.
  std::uint32_t headerRecordMax = 4096;   // header record bytes (at least 41)
  std::uint32_t blockCountMax = 65536;
  std::uint32_t blockEntrySizeMax = 256;  // block-table entry bytes (17 or 18 at least)

  // Blocks, each and all together.
  std::uint32_t blockStoredMax = 256u << 20;
  std::uint32_t blockUncompressedMax = 256u << 20;
  std::uint32_t inflateRatioMax = 1032;  // deflate's ceiling on uncompressed / stored
  std::uint64_t streamStoredMax = 1ull << 30;
  std::uint64_t streamUncompressedMax = 2ull << 30;

  // A block inflates only while the loader's buffers stay within
  // factor x (stream bytes taken in so far) + base.
  std::uint32_t inflateMemoryFactor = 16;
  std::uint64_t inflateMemoryBase = 64ull << 20;

  // Objects that one universe block may create (all its groups together),
  // and what one object is counted at against the same memory budget of
  // factor x stream bytes + base.
  std::uint32_t worldObjectMax = 1u << 20;
  std::uint32_t worldObjectBytes = 512;

  // Embedded data: the recorded size of one clip (for compressed clips the
  // inflated size, which also stays within inflateRatioMax x the stored one).
  std::uint32_t embeddedDataMax = 64u << 20;
};

}  // namespace kestrane
