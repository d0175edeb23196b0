/*
 * Steps a linear congruential generator held in one shared state and hands out bits 16 to 30.
 */
#include "core/RandomGenerator.h"

namespace kestrane {

namespace {
std::uint32_t gRandomState = 1;  // UI thread only
}  // namespace

void SeedRandom(std::uint32_t seed) { gRandomState = seed; }

int NextRandom() {
  gRandomState = gRandomState * 214013u + 2531011u;
  return static_cast<int>((gRandomState >> 16) & 0x7fffu);
}

}  // namespace kestrane
