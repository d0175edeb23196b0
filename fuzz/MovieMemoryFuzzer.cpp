// libFuzzer target: a movie memory image through the movie player. The first
// byte picks the kind (5..9), the rest are the movie's bytes; a movie that
// opens is decoded at a few times and started, which decodes its sound track.
#include "media/MoviePlayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  const int kind = kMediaKindQuickTime + data[0] % 5;
  MoviePlayer player;
  if (player.OpenMemory(static_cast<std::int32_t>(size - 1), data + 1, kind) != kOk) return 0;
  if (!player.HasFrame()) return 0;
  if (player.GetFrameWidth() < 1 || player.GetFrameWidth() > 512 || player.GetFrameHeight() < 1 ||
      player.GetFrameHeight() > 512 || player.GetFrameBits() == nullptr) {
    std::abort();
  }
  for (const float t : {0.1f, 0.5f, 0.2f}) player.SetTime(t);
  // Playing decodes the sound track into its ring as well.
  player.Start();
  player.Task();
  player.Update();
  player.Stop();
  const std::uint8_t* bits = player.GetFrameBits();
  const std::size_t n = static_cast<std::size_t>(player.GetFrameWidth()) * player.GetFrameHeight() * 3;
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; i += 97) sum += bits[i];
  return static_cast<int>(sum & 0);
}
