// libFuzzer target: our GIF reader and LZW decoder over the raw input bytes.
// Every image kept must have sides of 1..4096 and a whole pixel buffer, and
// all of them together stay within the memory budget.
#include "media/GifFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  GifFile file;
  const int count = file.ReadMemory(data, size);
  if (count != static_cast<int>(file.frames.size())) std::abort();
  std::uint64_t total = 0;
  unsigned sum = 0;
  for (const GifFrame& frame : file.frames) {
    if (frame.width < 1 || frame.height < 1 || frame.width > GifFile::kMaxImageSide ||
        frame.height > GifFile::kMaxImageSide || frame.bitsPerPixel < 1 || frame.bitsPerPixel > 8 ||
        frame.pixels.size() != static_cast<std::size_t>(frame.stride) * frame.height) {
      std::abort();
    }
    total += frame.pixels.size();
    for (const std::uint8_t p : frame.pixels) sum += p;
  }
  if (total > GifMemoryBudget(size)) std::abort();
  return static_cast<int>(sum & 0);
}
