// Helpers of the sound tests: a scope that points SDL at a driver (and the
// disk driver at a file) and puts the previous setting back, and the reading
// of what the disk driver wrote.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::test {

class AudioDriverScope {
 public:
  explicit AudioDriverScope(const char* driver, const std::string& diskFile = {}) {
    save("SDL_AUDIODRIVER", &mDriver);
    save("SDL_DISKAUDIOFILE", &mFile);
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (!diskFile.empty()) setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
  }
  ~AudioDriverScope() {
    restore("SDL_AUDIODRIVER", mDriver);
    restore("SDL_DISKAUDIOFILE", mFile);
  }
  AudioDriverScope(const AudioDriverScope&) = delete;
  AudioDriverScope& operator=(const AudioDriverScope&) = delete;

 private:
  static void save(const char* name, std::optional<std::string>* out) {
    if (const char* value = std::getenv(name)) *out = value;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> mDriver;
  std::optional<std::string> mFile;
};

// The interleaved stereo samples in a file the disk driver wrote.
inline std::vector<std::int16_t> readDiskAudio(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

// Index of the first frame with a non-zero sample, or -1.
inline long firstSoundingFrame(const std::vector<std::int16_t>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0) return static_cast<long>(i / 2);
  }
  return -1;
}

}  // namespace kestrane::test
