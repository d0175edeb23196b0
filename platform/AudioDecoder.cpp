/*
 * Turns MP3, MIDI and WAVE data held in memory into 16-bit stereo frames, left and right
 * interleaved. An open function checks the data and answers a decoder or null; the decoder is then
 * read in blocks and can be rewound or moved by seconds. MP3 and MIDI need StartAudioDecoders
 * first, which counts its callers and sets up the libraries and the shared MIDI font; WAVE needs
 * no start. MP3 and MIDI decoders keep pointing at the caller's bytes, which must outlive them.
 * MIDI decoders borrow their synths from a small shared pool and give them back when destroyed.
 */
#include "platform/AudioDecoder.h"

#include "platform/WaveData.h"

#include <fluidsynth.h>
#include <mpg123.h>

#include <dlfcn.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrane::platform {

namespace {

constexpr const char* kMidiFontPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Frames rendered after a MIDI player has finished, for the notes' release.
constexpr std::size_t kMidiTailFrames = 44100 / 4;

// Shared by all MIDI decoders. The settings and the font holder live from the first start to the
// last end.
struct DecoderRuntime {
  int starts = 0;
  fluid_settings_t* settings = nullptr;
  // Holds the font loaded while any decoder may need it; later synths share
  // its samples through FluidSynth's sample cache.
  fluid_synth_t* fontHolder = nullptr;
  // Synths with the font loaded that finished decoders handed back, for the
  // next MIDI clip (loading the font into a new synth is the slow part).
  std::vector<fluid_synth_t*> idleSynths;
};

DecoderRuntime sRuntime;

// Bounds the memory kept in idle synths; further ones are deleted when handed back.
constexpr std::size_t kMaxIdleSynths = 4;

// Hands over a synth with the font loaded, which the caller returns through giveBackSynth. Null
// when a new synth or its font cannot be had.
fluid_synth_t* takeSynth() {
  if (!sRuntime.idleSynths.empty()) {
    fluid_synth_t* synth = sRuntime.idleSynths.back();
    sRuntime.idleSynths.pop_back();
    return synth;
  }
  fluid_synth_t* synth = new_fluid_synth(sRuntime.settings);
  if (synth != nullptr && fluid_synth_sfload(synth, kMidiFontPath, 1) == FLUID_FAILED) {
    delete_fluid_synth(synth);
    return nullptr;
  }
  return synth;
}

void giveBackSynth(fluid_synth_t* synth) {
  // Silences the notes and resets the channels, so that the next clip does not inherit instruments
  // or controllers from this one.
  fluid_synth_system_reset(synth);
  // A synth that comes back after the last end is deleted at once, since the idle list has been
  // emptied by then.
  if (sRuntime.starts > 0 && sRuntime.idleSynths.size() < kMaxIdleSynths) {
    sRuntime.idleSynths.push_back(synth);
    return;
  }
  delete_fluid_synth(synth);
}


// FluidSynth loads fonts on an OpenMP pool whose threads idle on in
// libgomp after the work. When the plug-in library is unloaded it would take
// FluidSynth and libgomp with it while those threads still run their code;
// kept resident, the idle pool is harmless. Once a process is enough.
void keepFluidResident() {
  static bool sPinned = false;
  if (sPinned) return;
  // Set before the attempt, so a failed lookup is not tried again.
  sPinned = true;
  Dl_info info;
  // The address of a FluidSynth function leads to the path of the library already loaded. Opening
  // that path with RTLD_NOLOAD maps nothing new, and RTLD_NODELETE marks the loaded library as one
  // that stays.
  if (dladdr(reinterpret_cast<void*>(&new_fluid_settings), &info) == 0 || info.dli_fname == nullptr) {
    return;
  }
  // The handle is kept on purpose: it is what holds the libraries.
  (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// A null log function drops the messages of its level; the setting holds for the whole process.
void quietFluid() {
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
    fluid_set_log_function(level, nullptr, nullptr);
  }
}

// --- MP3 ---------------------------------------------------------------------------------------

struct MemorySource {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // Stays within 0..size: reads advance by no more than what is left and seeks refuse anything
  // outside, so size - position cannot wrap.
  std::size_t position = 0;
};

mpg123_ssize_t memoryRead(void* handle, void* out, std::size_t n) {
  auto* source = static_cast<MemorySource*>(handle);
  const std::size_t left = source->size - source->position;
  const std::size_t count = std::min(n, left);
  if (count != 0) std::memcpy(out, source->data + source->position, count);
  source->position += count;
  // A count of 0 is how mpg123 learns that the data has ended.
  return static_cast<mpg123_ssize_t>(count);
}

off_t memorySeek(void* handle, off_t offset, int whence) {
  auto* source = static_cast<MemorySource*>(handle);
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(source->position);
  if (whence == SEEK_END) base = static_cast<off_t>(source->size);
  // Checked before adding, so the sum cannot overflow. With size 100 and position 40, SEEK_CUR
  // accepts -40 to 60; 60 lands on the end, where the next read gives 0.
  if (offset < -base || offset > static_cast<off_t>(source->size) - base) return -1;
  source->position = static_cast<std::size_t>(base + offset);
  return static_cast<off_t>(source->position);
}

class Mp3Decoder final : public AudioDecoder {
 public:
  ~Mp3Decoder() override {
    if (mHandle != nullptr) {
      // The handle is closed before it is deleted. This also covers an open that failed halfway.
      mpg123_close(mHandle);
      mpg123_delete(mHandle);
    }
  }

  bool open(const std::uint8_t* bytes, std::size_t size) {
    // mpg123 keeps the address of mSource, so it has to be a member and the decoder must not move
    // while the handle is open.
    mSource = {bytes, size, 0};
    int error = MPG123_OK;
    mHandle = mpg123_new(nullptr, &error);
    if (mHandle == nullptr) return false;
    // Forced stereo doubles mono files, which fixes a frame at two 16-bit samples, 4 bytes.
    mpg123_param(mHandle, MPG123_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0.0);
    // Clears the accepted output formats, then allows stereo 16-bit at each rate mpg123 supports.
    // The clip keeps its own rate, and the encoding cannot change under read.
    mpg123_format_none(mHandle);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
      mpg123_format(mHandle, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    // The reader functions must be in place before the handle is opened. No cleanup function is
    // given, because the bytes belong to the caller.
    if (mpg123_replace_reader_handle(mHandle, &memoryRead, &memorySeek, nullptr) != MPG123_OK ||
        mpg123_open_handle(mHandle, &mSource) != MPG123_OK) {
      return false;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // Asking for the format makes mpg123 look for the first frame, so data without a usable one is
    // turned down here.
    if (mpg123_getformat(mHandle, &rate, &channels, &encoding) != MPG123_OK || rate < 1 ||
        channels != MPG123_STEREO || encoding != MPG123_ENC_SIGNED_16) {
      return false;
    }
    mRate = static_cast<std::uint32_t>(rate);
    const off_t length = mpg123_length(mHandle);
    // The length counts stereo frames: 441000 at 44100 Hz make 10 seconds. An error or an empty
    // answer leaves the duration at 0.
    if (length > 0) mDuration = static_cast<double>(length) / static_cast<double>(mRate);
    return true;
  }

  [[nodiscard]] std::uint32_t rate() const override { return mRate; }

  // Fills out with up to frames frames. Once the clip has ended it answers 0 until a successful
  // seek or rewind.
  std::size_t read(std::int16_t* out, std::size_t frames) override {
    std::size_t produced = 0;
    // A few calls at most: a new format or a resync answers with no bytes.
    for (int tries = 0; produced < frames && !mEnded && tries < 64; ++tries) {
      std::size_t done = 0;
      // A frame is two samples, hence 2 * produced for the pointer, and four bytes, hence the
      // factor 4 in the room left.
      const int result = mpg123_read(mHandle, reinterpret_cast<unsigned char*>(out + 2 * produced),
                                     (frames - produced) * 4, &done);
      produced += done / 4;
      if (result == MPG123_NEW_FORMAT || result == MPG123_OK) continue;
      mEnded = true;  // MPG123_DONE, or a decoding error ends the clip
    }
    return produced;
  }

  bool rewind() override { return seek(0.0); }

  bool seek(double seconds) override {
    // Written as a negation so that NaN also becomes 0.
    if (!(seconds > 0.0)) seconds = 0.0;
    // The cap keeps infinity and huge values out of the integer cast.
    const double frame = std::min(seconds * mRate, 9.0e15);
    if (mpg123_seek(mHandle, static_cast<off_t>(frame), SEEK_SET) < 0) return false;
    mEnded = false;
    return true;
  }

  [[nodiscard]] double duration() const override { return mDuration; }

 private:
  mpg123_handle* mHandle = nullptr;
  MemorySource mSource;
  std::uint32_t mRate = 0;
  double mDuration = 0.0;
  bool mEnded = false;
};

// --- MIDI --------------------------------------------------------------------------------------

class MidiDecoder final : public AudioDecoder {
 public:
  ~MidiDecoder() override {
    // The player goes first because it plays into the synth, which may serve another clip as soon
    // as it is given back.
    if (mPlayer != nullptr) {
      fluid_player_stop(mPlayer);
      delete_fluid_player(mPlayer);
    }
    if (mSynth != nullptr) giveBackSynth(mSynth);
  }

  bool open(const std::uint8_t* bytes, std::size_t size) {
    // The player parses the file only when it starts, so the header is
    // checked here: "MThd", a length of 6 or more, a non-zero division.
    if (size < 14 || std::memcmp(bytes, "MThd", 4) != 0) return false;
    mBytes = bytes;
    mSize = size;
    // The division is big-endian: bytes 01 E0 give 480 ticks per quarter note.
    const int division = (bytes[12] << 8) | bytes[13];
    if (division == 0) return false;
    // With the top bit set the file counts in SMPTE frames, not quarter notes. The 0 stored for it
    // makes seek go to the start.
    mTicksPerQuarter = (division & 0x8000) != 0 ? 0 : division;
    // Kept in the member even if restart then fails, so that the destructor gives the synth back.
    mSynth = takeSynth();
    return mSynth != nullptr && restart();
  }

  [[nodiscard]] std::uint32_t rate() const override { return 44100; }

  std::size_t read(std::int16_t* out, std::size_t frames) override {
    if (mPlayer == nullptr) return 0;
    std::size_t produced = frames;
    // While the player runs, the full block is rendered, silence included. Afterwards the tail is
    // used up: 11025 frames read in blocks of 4096 give 4096, 4096, 2833 and then 0, which ends
    // the clip.
    if (fluid_player_get_status(mPlayer) == FLUID_PLAYER_DONE) {
      produced = std::min(frames, mTailLeft);
      mTailLeft -= produced;
      if (produced == 0) return 0;
    }
    // Left goes to offset 0 and right to offset 1, both in steps of 2, which interleaves them.
    // Rendering also moves the player on, because its timing source is the sample count.
    if (fluid_synth_write_s16(mSynth, static_cast<int>(produced), out, 0, 2, out, 1, 2) !=
        FLUID_OK) {
      return 0;
    }
    return produced;
  }

  bool rewind() override { return restart(); }

  bool seek(double seconds) override {
    // Starts over first, which also revives a clip that had finished and refills its tail.
    if (!restart()) return false;
    if (!(seconds > 0.0) || mTicksPerQuarter == 0) return true;
    // Ticks at the file's opening tempo (120 beats a minute until a tempo
    // event says otherwise).
    const double ticks = seconds * 2.0 * mTicksPerQuarter;
    // With 480 ticks per quarter, 3 seconds become 3 * 2 * 480 = 2880 ticks. The cap of 2.0e9
    // stays below the largest int.
    return fluid_player_seek(mPlayer, static_cast<int>(std::min(ticks, 2.0e9))) == FLUID_OK;
  }

  // No length is worked out for MIDI; 0 is also what an MP3 of unknown length reports.
  [[nodiscard]] double duration() const override { return 0.0; }

 private:
  // Builds a new player from the bytes each time, which is why they must stay valid after open.
  // The old player is removed before the synth is reset, so nothing plays into it meanwhile.
  bool restart() {
    if (mPlayer != nullptr) {
      fluid_player_stop(mPlayer);
      delete_fluid_player(mPlayer);
      mPlayer = nullptr;
    }
    fluid_synth_system_reset(mSynth);
    mPlayer = new_fluid_player(mSynth);
    if (mPlayer == nullptr || fluid_player_add_mem(mPlayer, mBytes, mSize) != FLUID_OK ||
        fluid_player_play(mPlayer) != FLUID_OK) {
      return false;
    }
    mTailLeft = kMidiTailFrames;
    return true;
  }

  const std::uint8_t* mBytes = nullptr;
  std::size_t mSize = 0;
  int mTicksPerQuarter = 0;
  fluid_synth_t* mSynth = nullptr;
  fluid_player_t* mPlayer = nullptr;
  std::size_t mTailLeft = 0;
};

// --- WAVE --------------------------------------------------------------------------------------

class WaveDecoder final : public AudioDecoder {
 public:
  explicit WaveDecoder(const WaveImage& image) : mImage(image) {}

  [[nodiscard]] std::uint32_t rate() const override { return mImage.format.samplesPerSecond; }

  std::size_t read(std::int16_t* out, std::size_t frames) override {
    // mFrame does not pass frameCount, in read or in seek, so the difference cannot wrap.
    const std::uint64_t left = mImage.frameCount - mFrame;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, left));
    const int channels = mImage.format.channels;
    const bool wide = mImage.format.bitsPerSample == 16;
    const std::uint8_t* p = mImage.data + mFrame * mImage.format.blockAlign;
    for (std::size_t i = 0; i < count; ++i) {
      // Two slots, so the format must have one or two channels.
      std::int16_t s[2] = {0, 0};
      for (int c = 0; c < channels; ++c) {
        // 16-bit samples are little-endian and signed. 8-bit ones are unsigned with silence at
        // 128: 0 becomes -32768 and 255 becomes 32512.
        s[c] = wide ? static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)))
                    : static_cast<std::int16_t>((p[0] - 128) * 256);
        p += wide ? 2 : 1;
      }
      // A mono sample goes to both sides, so the output is stereo either way.
      out[2 * i] = s[0];
      out[2 * i + 1] = channels == 2 ? s[1] : s[0];
    }
    mFrame += count;
    return count;
  }

  bool rewind() override {
    mFrame = 0;
    return true;
  }

  bool seek(double seconds) override {
    const double frame = seconds > 0.0 ? seconds * rate() : 0.0;
    // A target at or past the end parks the clip there, and the next read answers 0. Negative
    // times and NaN have already become frame 0.
    mFrame = frame >= static_cast<double>(mImage.frameCount) ? mImage.frameCount
                                                              : static_cast<std::uint64_t>(frame);
    return true;
  }

  [[nodiscard]] double duration() const override {
    return static_cast<double>(mImage.frameCount) / rate();
  }

 private:
  WaveImage mImage;
  std::uint64_t mFrame = 0;
};

}  // namespace

// Only the first start does the work; later ones are counted, and each successful start needs its
// own EndAudioDecoders.
int StartAudioDecoders() {
  if (sRuntime.starts > 0) {
    ++sRuntime.starts;
    return kDecodersOk;
  }
  if (mpg123_init() != MPG123_OK) return kDecodersUnavailable;
  keepFluidResident();
  quietFluid();
  sRuntime.settings = new_fluid_settings();
  if (sRuntime.settings == nullptr) return kDecodersUnavailable;
  // Must match the 44100 that MidiDecoder::rate reports, or clips would play at the wrong pitch
  // and speed.
  fluid_settings_setnum(sRuntime.settings, "synth.sample-rate", 44100.0);
  // Times the player by rendered samples instead of the system clock, so tempo holds however fast
  // the blocks are read.
  fluid_settings_setstr(sRuntime.settings, "player.timing-source", "sample");
  // Turns off the synth's own locking, so a synth must not be used by two threads at once.
  fluid_settings_setint(sRuntime.settings, "synth.threadsafe-api", 0);
  fluid_settings_setint(sRuntime.settings, "synth.polyphony", 64);
  // Without the font MP3 still plays; MIDI clips then fail to open.
  sRuntime.fontHolder = new_fluid_synth(sRuntime.settings);
  // A holder left null makes OpenMidiDecoder refuse clips straight away.
  if (sRuntime.fontHolder != nullptr &&
      fluid_synth_sfload(sRuntime.fontHolder, kMidiFontPath, 1) == FLUID_FAILED) {
    delete_fluid_synth(sRuntime.fontHolder);
    sRuntime.fontHolder = nullptr;
  }
  // Set last, so a start that failed above does not count and can be tried again.
  sRuntime.starts = 1;
  return kDecodersOk;
}

// The last end tears everything down, synths before the settings they were made from. Calls beyond
// the number of starts do nothing.
void EndAudioDecoders() {
  if (sRuntime.starts <= 0) return;
  if (--sRuntime.starts > 0) return;
  for (fluid_synth_t* synth : sRuntime.idleSynths) delete_fluid_synth(synth);
  sRuntime.idleSynths.clear();
  if (sRuntime.fontHolder != nullptr) delete_fluid_synth(sRuntime.fontHolder);
  sRuntime.fontHolder = nullptr;
  delete_fluid_settings(sRuntime.settings);
  sRuntime.settings = nullptr;
}

int audioDecoderStarts() { return sRuntime.starts; }

std::unique_ptr<AudioDecoder> OpenMp3Decoder(const std::uint8_t* bytes, std::size_t size) {
  if (sRuntime.starts <= 0 || bytes == nullptr || size == 0) return nullptr;
  auto decoder = std::make_unique<Mp3Decoder>();
  // A decoder that fails to open is destroyed here, which frees its mpg123 handle.
  if (!decoder->open(bytes, size)) return nullptr;
  return decoder;
}

namespace {

std::uint32_t BigEndian32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// A variable-length quantity of at most four bytes; false past the end.
bool ReadQuantity(const std::uint8_t* bytes, std::size_t size, std::size_t* at, std::uint32_t* value) {
  *value = 0;
  // Each byte carries seven bits, and its top bit says that another follows: 81 48 gives 1 * 128 +
  // 72 = 200. A fourth byte that still asks for more is refused.
  for (int i = 0; i < 4; ++i) {
    if (*at >= size) return false;
    const std::uint8_t byte = bytes[(*at)++];
    *value = (*value << 7) | (byte & 0x7fu);
    if ((byte & 0x80u) == 0) return true;
  }
  return false;
}

// Every event of a track inside the track, its data bytes below 0x80 and
// running status only after a channel message.
bool IsWellFormedTrack(const std::uint8_t* bytes, std::size_t size) {
  std::size_t at = 0;
  // The running status, the last channel message's status byte; 0 means there is none to reuse.
  std::uint8_t status = 0;
  while (at < size) {
    std::uint32_t delta = 0;
    if (!ReadQuantity(bytes, size, &at, &delta) || at >= size) return false;
    std::uint8_t first = bytes[at];
    if (first >= 0x80) {
      ++at;
      // Meta and system exclusive events state their length, so their content is skipped unread.
      // They also end running status.
      if (first == 0xff || first == 0xf0 || first == 0xf7) {
        if (first == 0xff && at++ >= size) return false;  // the meta type
        std::uint32_t length = 0;
        if (!ReadQuantity(bytes, size, &at, &length) || length > size - at) return false;
        at += length;
        status = 0;
        continue;
      }
      // The remaining codes from 0xf1 to 0xfe have no place in a track.
      if (first >= 0xf0) return false;
      status = first;
    } else if (status == 0) {
      return false;
    }
    // Program change (0xc0) and channel pressure (0xd0) take one data byte, other channel messages
    // two. Under running status the byte in first has not been consumed and counts as data: in 00
    // 90 3C 40 10 3C 00 the second event reuses 0x90 with 3C and 00.
    const int data = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
    for (int i = 0; i < data; ++i) {
      if (at >= size || bytes[at] >= 0x80) return false;
      ++at;
    }
  }
  return true;
}

// FluidSynth's own reader is lenient and can spin for minutes on a broken
// file, so only a well-formed Standard MIDI File reaches it: a header, and
// chunks that each lie inside the file, with as many tracks as it names.
bool IsWellFormedMidi(const std::uint8_t* bytes, std::size_t size) {
  if (size < 14 || std::memcmp(bytes, "MThd", 4) != 0) return false;
  const std::uint32_t headerLength = BigEndian32(bytes + 4);
  // Compared with size - 8, which the check for 14 bytes keeps from wrapping.
  if (headerLength < 6 || headerLength > size - 8) return false;
  const unsigned format = (unsigned{bytes[8]} << 8) | bytes[9];
  const unsigned tracks = (unsigned{bytes[10]} << 8) | bytes[11];
  const unsigned division = (unsigned{bytes[12]} << 8) | bytes[13];
  // Format 0 holds exactly one track by definition, and a zero division would leave ticks without
  // a duration.
  if (format > 2 || tracks == 0 || (format == 0 && tracks != 1) || division == 0) return false;
  // The stated length leaves out the 8 bytes of tag and length, so a header of length 6 puts the
  // first chunk at byte 14.
  std::size_t at = 8 + std::size_t{headerLength};
  unsigned found = 0;
  while (at < size) {
    if (size - at < 8) return false;
    const std::uint32_t length = BigEndian32(bytes + at + 4);
    if (length > size - at - 8) return false;
    // Chunks with another tag are stepped over and do not count towards the tracks.
    if (std::memcmp(bytes + at, "MTrk", 4) == 0) {
      if (!IsWellFormedTrack(bytes + at + 8, length)) return false;
      ++found;
    }
    at += 8 + std::size_t{length};
  }
  return found == tracks;
}

}  // namespace

std::unique_ptr<AudioDecoder> OpenMidiDecoder(const std::uint8_t* bytes, std::size_t size) {
  // Checked before anything is parsed: without the shared font no MIDI clip is opened.
  if (sRuntime.starts <= 0 || sRuntime.fontHolder == nullptr || bytes == nullptr) return nullptr;
  // Comes before open, which takes a synth and passes the bytes to FluidSynth.
  if (!IsWellFormedMidi(bytes, size)) return nullptr;
  auto decoder = std::make_unique<MidiDecoder>();
  if (!decoder->open(bytes, size)) return nullptr;
  return decoder;
}

std::unique_ptr<AudioDecoder> OpenWaveDecoder(const std::uint8_t* bytes, std::size_t size) {
  WaveImage image;
  // The decoder does no format checks of its own; it relies on ParseWave having accepted the data.
  if (ParseWave(bytes, size, &image) != kWaveOk) return nullptr;
  return std::make_unique<WaveDecoder>(image);
}

}  // namespace kestrane::platform
