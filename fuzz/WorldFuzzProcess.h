// What the world-level fuzz targets share per process. Call
// prepareWorldProcess() from LLVMFuzzerInitialize: render managers then get
// no picking cache (as on a machine without OpenGL), so that the universe a
// target makes per input costs no GL context, and message boxes answer at
// once. Every input still starts from a world of its own.
//
// runChecked() runs one input through the target's run function, which
// answers a fingerprint of what the input did (see Fingerprint). With
// KESTRANE_FUZZ_REPEAT set in the environment every input runs twice and
// the two fingerprints must agree: a reset that leaves state behind traps.
#pragma once

#include "fuzz/StreamIntake.h"
#include "world/RenderManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kestrane::fuzz {

inline void prepareWorldProcess() {
  RenderManager::setPickingCacheHooks(PickingCacheHooks{});
  installSilentMessageBoxes();
}

// FNV-1a over what a run gives out.
class Fingerprint {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) mValue = (mValue ^ bytes[i]) * 1099511628211ull;
  }
  void add(std::int64_t value) { add(&value, sizeof value); }
  [[nodiscard]] std::uint64_t value() const { return mValue; }

 private:
  std::uint64_t mValue = 14695981039346656037ull;
};

template <class Run>
void runChecked(Run&& run, const std::uint8_t* data, std::size_t size) {
  static const bool sRepeat = std::getenv("KESTRANE_FUZZ_REPEAT") != nullptr;
  const std::uint64_t first = run(data, size);
  if (sRepeat && run(data, size) != first) __builtin_trap();
}

}  // namespace kestrane::fuzz
