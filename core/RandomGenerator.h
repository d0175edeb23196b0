// The player's one pseudo-random sequence, the classic C runtime's: the same
// values on every platform, seeded like srand, values 0..32767.
#pragma once

#include <cstdint>

namespace kestrane {

inline constexpr int kRandomMax = 32767;

// Restarts the sequence (seed 1 is the sequence before any seeding).
void SeedRandom(std::uint32_t seed);
// The next value, 0..kRandomMax.
[[nodiscard]] int NextRandom();

}  // namespace kestrane
