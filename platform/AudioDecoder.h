// AudioDecoder: MP3 and MIDI clips held in memory, decoded into stereo
// 16-bit frames, in place of the movie library's audio formats. MP3 goes
// through libmpg123 reading the caller's bytes in place; MIDI through
// FluidSynth's player from memory with the TimGM6mb General MIDI font.
// The decoders run on the host's thread only. Every decoder lives between a
// StartAudioDecoders and its EndAudioDecoders, which count: the font is
// loaded at the first start and let go at the last end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane::platform {

// Codes of StartAudioDecoders, the values of the player's own codes.
inline constexpr int kDecodersOk = 7;
inline constexpr int kDecodersUnavailable = -9999;

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;

  // Frames per second of what read gives.
  [[nodiscard]] virtual std::uint32_t rate() const = 0;
  // Up to `frames` stereo frames into out; fewer only at the end.
  virtual std::size_t read(std::int16_t* out, std::size_t frames) = 0;
  // Back to the start; false when the clip cannot be read again.
  virtual bool rewind() = 0;
  // To a time from the start (clamped to the clip); false on failure.
  virtual bool seek(double seconds) = 0;
  // Seconds, or 0 when the decoder cannot tell.
  [[nodiscard]] virtual double duration() const = 0;
};

// Counted start and end of the decoder libraries (the MIDI font included);
// kDecodersUnavailable when they cannot start. Host thread only.
[[nodiscard]] int StartAudioDecoders();
void EndAudioDecoders();
[[nodiscard]] int audioDecoderStarts();

// The clip's bytes must outlive the decoder. Null when the bytes cannot be
// decoded or the decoders are not started.
[[nodiscard]] std::unique_ptr<AudioDecoder> OpenMp3Decoder(const std::uint8_t* bytes,
                                                           std::size_t size);
[[nodiscard]] std::unique_ptr<AudioDecoder> OpenMidiDecoder(const std::uint8_t* bytes,
                                                            std::size_t size);
// A PCM WAVE image (see WaveData) as a decoder.
[[nodiscard]] std::unique_ptr<AudioDecoder> OpenWaveDecoder(const std::uint8_t* bytes,
                                                            std::size_t size);

}  // namespace kestrane::platform
