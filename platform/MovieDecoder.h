// MovieDecoder: the movie layer in place of QuickTime, over FFmpeg. It opens
// a movie file or a memory image through its own I/O (no network, no other
// file: every nested open is refused), with the demuxer fixed by the media
// kind, and decodes the video track single-threaded into 24-bit BGR frames,
// rows bottom first, scaled to a size the caller picks. The sound track is
// a decoder of its own over its own demuxer, resampled by libswresample
// into the sound layer's stereo 16-bit frames. Standard types only.
#pragma once

#include "platform/AudioDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane::platform {

// Frames larger than 4096 x 4096 are refused by the decoder.
inline constexpr std::int64_t kMaxMoviePixels = 4096ll * 4096ll;

class MovieDecoder {
 public:
  virtual ~MovieDecoder() = default;

  // Kinds: 5 QuickTime, 6 AVI, 7 MPEG, 8 Flash (video only), 9 GIF. Null when
  // the kind is none of these, or the bytes hold no decodable video track.
  static std::unique_ptr<MovieDecoder> OpenFile(const char* path, int kind);
  // The bytes are copied.
  static std::unique_ptr<MovieDecoder> OpenMemory(const std::uint8_t* bytes, std::size_t size,
                                                  int kind);

  [[nodiscard]] virtual int GetWidth() const = 0;
  [[nodiscard]] virtual int GetHeight() const = 0;
  // Seconds; 0 when the file does not say.
  [[nodiscard]] virtual double GetDuration() const = 0;

  // Where the frames go: width x height x 3 bytes. False when no scaler can
  // be made for that size.
  [[nodiscard]] virtual bool SetOutput(int width, int height, std::uint8_t* bits) = 0;
  // Decodes forward up to `seconds` and writes the latest frame that is due
  // into the output; true when a new frame was written. Frames are reused,
  // nothing is allocated in steady state.
  virtual bool DecodeTo(double seconds) = 0;
  // Moves back (or on) to `seconds`; the next DecodeTo starts from there.
  virtual void Seek(double seconds) = 0;
  // True once the video track has no more frames.
  [[nodiscard]] virtual bool AtEnd() const = 0;
  // Seconds of the movie that have arrived so far. Every movie is whole
  // before it opens, so this is the duration; a test backend says less.
  [[nodiscard]] virtual double GetLoadedTime() const { return GetDuration(); }
};

// The movie's sound track as stereo 16-bit frames at the mixer's rate; null
// when the movie has no sound track that decodes (a Flash file's never
// plays: kind 8 is video only). Same kinds and refusals as MovieDecoder.
[[nodiscard]] std::unique_ptr<AudioDecoder> OpenMovieSoundTrack(const char* path, int kind);
[[nodiscard]] std::unique_ptr<AudioDecoder> OpenMovieSoundTrack(const std::uint8_t* bytes,
                                                                std::size_t size, int kind);

}  // namespace kestrane::platform
