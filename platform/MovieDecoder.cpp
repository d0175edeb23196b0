/*
 * Decodes a movie's pictures and its sound with FFmpeg, as two separate decoders that each own a
 * source, a demuxer and a codec. The open functions wrap a file or a copied memory image in a
 * Source, and OpenDemuxer ties it to FFmpeg through the ReadPacket and SeekSource callbacks. The
 * video side keeps one decoded frame in hand and converts just the newest one that is due. The
 * sound side decodes on demand as read is called, resamples into a buffer and hands out slices of
 * it. Open must have succeeded before the other methods are used, since they rely on the pointers
 * it sets.
 */
#include "platform/MovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/SoundOutput.h"

#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrane::platform {

namespace {

constexpr int kIoBufferSize = 32768;

// No single allocation that a movie controls may exceed this: FFmpeg's
// demuxers size their indexes from header fields (an AVI index once asked
// for 1.5 GiB).
constexpr std::size_t kMaxLibraryAllocation = std::size_t{256} << 20;

// These are FFmpeg's short demuxer names, comma-separated as the format_whitelist option takes
// them. Null marks a kind that cannot be opened, which the open functions test before they touch
// the file or the bytes.
const char* DemuxersOfKind(int kind) {
  switch (kind) {
    case 5: return "mov";
    case 6: return "avi";
    case 7: return "mpeg,mpegvideo,mpegts";
    case 8: return "swf";
    case 9: return "gif";
    default: return nullptr;
  }
}

// The bytes a movie is read from: a file or a copy held in memory.
class Source {
 public:
  virtual ~Source() = default;
  virtual int Read(std::uint8_t* out, int size) = 0;
  virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
};

// Works on its own copy of the bytes. mPos stays within 0..size, which keeps the unsigned
// subtraction in Read from wrapping.
class MemorySource final : public Source {
 public:
  MemorySource(const std::uint8_t* bytes, std::size_t size) : mBytes(bytes, bytes + size) {}
  int Read(std::uint8_t* out, int size) override {
    const std::size_t left = mBytes.size() - mPos;
    if (left == 0) return AVERROR_EOF;
    const std::size_t take = static_cast<std::size_t>(size) < left ? size : left;
    std::memcpy(out, mBytes.data() + mPos, take);
    mPos += take;
    return static_cast<int>(take);
  }
  std::int64_t Seek(std::int64_t offset, int whence) override {
    const auto size = static_cast<std::int64_t>(mBytes.size());
    // AVSEEK_SIZE asks for the length and must not move the position. AVSEEK_FORCE is a flag added
    // to the origin, so it is masked off before the switch.
    if (whence & AVSEEK_SIZE) return size;
    std::int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: target += static_cast<std::int64_t>(mPos); break;
      case SEEK_END: target += size; break;
      default: return -1;
    }
    // A target equal to the size is accepted and makes the next Read report the end. With 100
    // bytes, SEEK_END and -20 gives 80, while 101 is refused and leaves mPos as it was.
    if (target < 0 || target > size) return -1;
    mPos = static_cast<std::size_t>(target);
    return target;
  }

 private:
  std::vector<std::uint8_t> mBytes;
  std::size_t mPos = 0;
};

// Takes over the open file and closes it on destruction, so the caller must not close it after
// handing it in.
class FileSource final : public Source {
 public:
  explicit FileSource(std::FILE* file) : mFile(file) {}
  ~FileSource() override { std::fclose(mFile); }
  int Read(std::uint8_t* out, int size) override {
    const std::size_t got = std::fread(out, 1, static_cast<std::size_t>(size), mFile);
    // FFmpeg wants AVERROR_EOF at the end, not a count of zero; a short count above zero is passed
    // on as it is.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  }
  std::int64_t Seek(std::int64_t offset, int whence) override {
    if (whence & AVSEEK_SIZE) {
      // The length is found by going to the end, so the old position is saved first and put back.
      // Without that the next read would start at the end of the file.
      const long here = std::ftell(mFile);
      if (std::fseek(mFile, 0, SEEK_END) != 0) return -1;
      const long size = std::ftell(mFile);
      std::fseek(mFile, here, SEEK_SET);
      return size;
    }
    if (std::fseek(mFile, static_cast<long>(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
    return std::ftell(mFile);
  }

 private:
  std::FILE* mFile;
};

// The opaque pointer is the Source given to avio_alloc_context, so the Source has to outlive the
// I/O context.
int ReadPacket(void* opaque, std::uint8_t* out, int size) {
  return static_cast<Source*>(opaque)->Read(out, size);
}

std::int64_t SeekSource(void* opaque, std::int64_t offset, int whence) {
  return static_cast<Source*>(opaque)->Seek(offset, whence);
}

// The stream timestamp of a time, saturated: a movie's time base and start
// are its own fields, and neither may overflow the arithmetic.
std::int64_t TimestampOf(double seconds, double timeBase, std::int64_t start) {
  // The negated comparisons send NaN to the start as well as zero and negative values. For
  // example, 2 seconds at a time base of 0.04 with start 10 gives 2 / 0.04 + 10 = 60.
  if (!(timeBase > 0.0) || !(seconds > 0.0)) return start;
  const double ticks = seconds / timeBase + static_cast<double>(start);
  // The limit lies below the largest 64-bit integer, about 9.22e18, so the casts stay in range.
  // Converting an out-of-range double to an integer would be undefined.
  constexpr double kLimit = 4.0e18;
  if (!(ticks < kLimit)) return static_cast<std::int64_t>(kLimit);
  if (!(ticks > -kLimit)) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(ticks);
}

// Seconds from the stream's start to a timestamp.
double SecondsOf(std::int64_t pts, std::int64_t start, double timeBase) {
  // Both values become doubles before the subtraction, because the difference of two extreme
  // 64-bit timestamps could overflow as integers.
  return (static_cast<double>(pts) - static_cast<double>(start)) * timeBase;
}

// Nested opens (references to other files or URLs inside a movie) are refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// Our I/O over the source, the kind's demuxers only, no protocol; the
// streams found. On failure what was made stays in *io and *format for the
// caller's destructor.
bool OpenDemuxer(Source* source, int kind, AVIOContext** io, AVFormatContext** format) {
  const char* demuxers = DemuxersOfKind(kind);
  if (demuxers == nullptr) return false;
  // av_max_alloc sets a limit for the whole process, so a static initialiser runs it once, ahead
  // of the first allocation made here.
  static const bool sCapped = [] {
    av_max_alloc(kMaxLibraryAllocation);
    return true;
  }();
  (void)sCapped;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return false;
  *io = avio_alloc_context(buffer, kIoBufferSize, 0, source, ReadPacket, nullptr, SeekSource);
  if (*io == nullptr) {
    // The I/O context takes charge of the buffer only once it exists, so on this path the buffer
    // is freed directly.
    av_free(buffer);
    return false;
  }
  *format = avformat_alloc_context();
  if (*format == nullptr) return false;
  (*format)->pb = *io;
  (*format)->flags |= AVFMT_FLAG_CUSTOM_IO;
  (*format)->io_open = RefuseOpen;
  // The whitelist confines format detection to the kind's own demuxers, so an AVI file passed as
  // kind 5 does not open. FFmpeg leaves options it did not use in the dictionary, which is why it
  // is freed after the open whatever the result.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", demuxers, 0);
  av_dict_set(&options, "protocol_whitelist", "", 0);
  const int opened = avformat_open_input(format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return false;  // *format was freed
  return avformat_find_stream_info(*format, nullptr) >= 0;
}

// The video decoder. Frames move from the codec to mPending, then to mDue once their time has
// come, and from there through the scaler into the caller's buffer.
class FfmpegMovieDecoder final : public MovieDecoder {
 public:
  // Also runs after an Open that stopped half-way, which works because the pointers start null and
  // these FFmpeg calls accept null. The demuxer is closed before the I/O context it reads through,
  // and mSource, being a member, goes after both. The buffer is freed through mIo because FFmpeg
  // may have replaced the one first allocated.
  ~FfmpegMovieDecoder() override {
    sws_freeContext(mScaler);
    av_frame_free(&mDue);
    av_frame_free(&mPending);
    av_packet_free(&mPacket);
    avcodec_free_context(&mCodec);
    avformat_close_input(&mFormat);
    if (mIo != nullptr) av_freep(&mIo->buffer);
    avio_context_free(&mIo);
  }

  bool Open(std::unique_ptr<Source> source, int kind) {
    mSource = std::move(source);
    if (!OpenDemuxer(mSource.get(), kind, &mIo, &mFormat)) return false;

    const AVCodec* codec = nullptr;
    mStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (mStream < 0 || codec == nullptr) return false;
    // Packets of the other streams are dropped inside the demuxer, so sound is not carried along
    // just to be thrown away.
    for (unsigned i = 0; i < mFormat->nb_streams; ++i) {
      if (static_cast<int>(i) != mStream) mFormat->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream* stream = mFormat->streams[mStream];
    mCodec = avcodec_alloc_context3(codec);
    if (mCodec == nullptr) return false;
    if (avcodec_parameters_to_context(mCodec, stream->codecpar) < 0) return false;
    mCodec->thread_count = 1;
    // Set before the codec opens, so that a frame size the stream announces later is held to the
    // limit too, not just the size tested below.
    mCodec->max_pixels = kMaxMoviePixels;
    if (avcodec_open2(mCodec, codec, nullptr) < 0) return false;
    // The limit is on the area, not on each side: 16384 x 1024 just passes, 8192 x 4096 does not.
    // The product is taken in 64 bits because 65536 x 65536 would overflow an int.
    if (mCodec->width <= 0 || mCodec->height <= 0 ||
        static_cast<std::int64_t>(mCodec->width) * mCodec->height > kMaxMoviePixels) {
      return false;
    }
    mTimeBase = av_q2d(stream->time_base);
    // Times given to callers count from the stream's own start. A stream that begins at timestamp
    // 900 therefore shows its first frame at 0 seconds.
    mStartPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // The container's duration is in microseconds, so 2500000 becomes 2.5 seconds. The stream's
    // own duration, in time base ticks, is the second choice, and with neither known mDuration
    // stays 0.
    if (mFormat->duration > 0) {
      mDuration = static_cast<double>(mFormat->duration) / AV_TIME_BASE;
    } else if (stream->duration > 0) {
      mDuration = static_cast<double>(stream->duration) * mTimeBase;
    }
    mPacket = av_packet_alloc();
    mDue = av_frame_alloc();
    mPending = av_frame_alloc();
    return mPacket != nullptr && mDue != nullptr && mPending != nullptr;
  }

  int GetWidth() const override { return mCodec->width; }
  int GetHeight() const override { return mCodec->height; }
  double GetDuration() const override { return mDuration; }

  // Keeps the pointer, not a copy: the buffer must stay valid until another one is set or decoding
  // stops. Nothing is drawn here; the new size takes effect with the next frame that DecodeTo
  // converts.
  bool SetOutput(int width, int height, std::uint8_t* bits) override {
    if (width <= 0 || height <= 0 || bits == nullptr) return false;
    mOutWidth = width;
    mOutHeight = height;
    mOut = bits;
    return true;
  }

  bool DecodeTo(double seconds) override {
    bool haveDue = false;
    for (;;) {
      if (!mPendingValid && !DecodeNext()) break;
      // A frame later than the requested time stays in mPending for a later call, unless no
      // picture has been shown since opening or seeking; then it is taken early. With frames at 0,
      // 0.04 and 0.08, DecodeTo(0.05) passes over 0, converts 0.04 and keeps 0.08 waiting.
      if (FrameTime(mPending) > seconds && (haveDue || mShown)) break;
      // av_frame_move_ref overwrites its target without releasing it, so the older frame is let go
      // first. Frames that are overtaken this way are never scaled.
      av_frame_unref(mDue);
      av_frame_move_ref(mDue, mPending);
      mPendingValid = false;
      haveDue = true;
    }
    // When no new frame is due, the output keeps the picture it already has.
    if (!haveDue || mOut == nullptr) return false;
    mShown = true;
    return Convert(mDue);
  }

  // The backward flag aims for a key frame at or before the target, and the next DecodeTo decodes
  // on from there to the wanted time. The codec is flushed because it still holds frames from the
  // old position, and because a drained codec takes no new packets until then. Clearing mShown
  // lets a frame appear even if the first one found lies after the requested time.
  void Seek(double seconds) override {
    const std::int64_t target = TimestampOf(seconds, mTimeBase, mStartPts);
    av_seek_frame(mFormat, mStream, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(mCodec);
    av_frame_unref(mPending);
    mPendingValid = false;
    mEnd = false;
    mDraining = false;
    mShown = false;
  }

  // The codec can run dry while the last frame still waits for its time, so that frame has to be
  // used before the end is reported.
  bool AtEnd() const override { return mEnd && !mPendingValid; }

 private:
  double FrameTime(const AVFrame* frame) const {
    const std::int64_t pts =
        frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    // A frame without any timestamp counts as time 0, which makes it due at once for any request
    // of 0 or later.
    if (pts == AV_NOPTS_VALUE) return 0.0;
    return SecondsOf(pts, mStartPts, mTimeBase);
  }

  // Decodes the next frame into mPending.
  bool DecodeNext() {
    // Asks the codec for a frame first and feeds it one packet only when it answers EAGAIN, since
    // one packet may yield no frame or several.
    for (;;) {
      const int received = avcodec_receive_frame(mCodec, mPending);
      if (received == 0) {
        mPendingValid = true;
        return true;
      }
      // Any other result than a frame or EAGAIN, a decoding error included, ends the track until
      // the next Seek.
      if (received != AVERROR(EAGAIN) || mEnd) {
        mEnd = true;
        return false;
      }
      if (mDraining) {
        mEnd = true;
        return false;
      }
      const int read = av_read_frame(mFormat, mPacket);
      if (read < 0) {
        // A null packet tells the codec that no more input follows, so it gives out the frames it
        // held back for reordering. Without it the last pictures of some movies would be lost.
        avcodec_send_packet(mCodec, nullptr);
        mDraining = true;
        continue;
      }
      if (mPacket->stream_index == mStream) avcodec_send_packet(mCodec, mPacket);
      av_packet_unref(mPacket);
    }
  }

  bool Convert(const AVFrame* frame) {
    if (frame->width <= 0 || frame->height <= 0) return false;
    // The cached scaler is reused while sizes and pixel format stay the same and is rebuilt when
    // the frame or the output changes.
    mScaler = sws_getCachedContext(mScaler, frame->width, frame->height,
                                   static_cast<AVPixelFormat>(frame->format), mOutWidth,
                                   mOutHeight, AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR, nullptr, nullptr,
                                   nullptr);
    if (mScaler == nullptr) return false;
    // Rows bottom first: start at the last row and step back.
    std::uint8_t* planes[4] = {mOut + static_cast<std::size_t>(mOutHeight - 1) * mOutWidth * 3,
                               nullptr, nullptr, nullptr};
    // The negative stride walks upwards through the buffer. For a 4 x 3 output a row is 12 bytes,
    // so the rows are written at offsets 24, 12 and 0. Rows are packed, with no padding between
    // them.
    const int strides[4] = {-mOutWidth * 3, 0, 0, 0};
    sws_scale(mScaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return true;
  }

  std::unique_ptr<Source> mSource;
  AVIOContext* mIo = nullptr;
  AVFormatContext* mFormat = nullptr;
  AVCodecContext* mCodec = nullptr;
  AVPacket* mPacket = nullptr;
  // Both frames are allocated once in Open and then reused; mPending holds a picture only while
  // mPendingValid is true.
  AVFrame* mDue = nullptr;
  AVFrame* mPending = nullptr;
  SwsContext* mScaler = nullptr;
  int mStream = -1;
  double mTimeBase = 0.0;
  std::int64_t mStartPts = 0;
  double mDuration = 0.0;
  bool mPendingValid = false;
  bool mEnd = false;
  // Set once the null packet has been sent; mEnd follows when the codec has nothing more to give.
  bool mDraining = false;
  bool mShown = false;
  int mOutWidth = 0;
  int mOutHeight = 0;
  std::uint8_t* mOut = nullptr;
};

// A source rate outside these is refused: at one hertz a single packet
// would resample into minutes of output.
constexpr int kMinTrackRate = 1000;
constexpr int kMaxTrackRate = 384000;
constexpr int kMaxTrackChannels = 8;
// One decoded frame never resamples into more than this many output frames.
constexpr int kMaxConvertedFrames = 1 << 20;

// The sound decoder. It has its own demuxer and source, so reading or seeking the sound does not
// move the picture. Resampled audio waits in mConverted between mAt and mCount, both counted in
// stereo frames.
class FfmpegSoundTrack final : public AudioDecoder {
 public:
  // The same order as in the video decoder: the demuxer is closed before the I/O context beneath
  // it.
  ~FfmpegSoundTrack() override {
    swr_free(&mResampler);
    av_frame_free(&mFrame);
    av_packet_free(&mPacket);
    avcodec_free_context(&mCodec);
    avformat_close_input(&mFormat);
    if (mIo != nullptr) av_freep(&mIo->buffer);
    avio_context_free(&mIo);
  }

  bool Open(std::unique_ptr<Source> source, int kind) {
    // A Flash file plays only its pictures.
    if (kind == 8) return false;
    mSource = std::move(source);
    if (!OpenDemuxer(mSource.get(), kind, &mIo, &mFormat)) return false;
    const AVCodec* codec = nullptr;
    mStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (mStream < 0 || codec == nullptr) return false;
    for (unsigned i = 0; i < mFormat->nb_streams; ++i) {
      if (static_cast<int>(i) != mStream) mFormat->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream* stream = mFormat->streams[mStream];
    mCodec = avcodec_alloc_context3(codec);
    if (mCodec == nullptr) return false;
    if (avcodec_parameters_to_context(mCodec, stream->codecpar) < 0) return false;
    mCodec->thread_count = 1;
    if (avcodec_open2(mCodec, codec, nullptr) < 0) return false;
    const int channels = mCodec->ch_layout.nb_channels;
    if (mCodec->sample_rate < kMinTrackRate || mCodec->sample_rate > kMaxTrackRate ||
        channels < 1 || channels > kMaxTrackChannels) {
      return false;
    }
    // Some streams give a channel count but no speaker layout. The resampler needs one to mix down
    // to stereo, so the default layout for that count is used.
    AVChannelLayout input{};
    if (mCodec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&input, channels);
    } else if (av_channel_layout_copy(&input, &mCodec->ch_layout) < 0) {
      return false;
    }
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, kMixChannels);
    const int made = swr_alloc_set_opts2(&mResampler, &stereo, AV_SAMPLE_FMT_S16, kMixRate,
                                         &input, mCodec->sample_fmt, mCodec->sample_rate, 0,
                                         nullptr);
    // The resampler options hold copies of both layouts, so the local ones can be released whether
    // or not the call succeeded.
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&stereo);
    if (made < 0 || mResampler == nullptr) return false;
    // A mono track sounds at its own level from both sides, as it would
    // through a sound card, not 3 dB down.
    static const double kMonoToStereo[2] = {1.0, 1.0};
    // The matrix has to be set before swr_init, which builds the mixing from it. With both factors
    // at 1.0, a mono sample of 10000 comes out as 10000 on each side.
    if (channels == 1 && swr_set_matrix(mResampler, kMonoToStereo, 1) < 0) return false;
    if (swr_init(mResampler) < 0) return false;
    // Remembers the form the resampler was built for, so that DecodeNext can drop frames of
    // another form.
    mInFormat = mCodec->sample_fmt;
    mInRate = mCodec->sample_rate;
    mInChannels = channels;
    mTimeBase = av_q2d(stream->time_base);
    mStartPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // The sound stream's own duration comes first here, the reverse of the video decoder, because
    // seek clamps its target to this value.
    if (stream->duration > 0) {
      mDuration = static_cast<double>(stream->duration) * mTimeBase;
    } else if (mFormat->duration > 0) {
      mDuration = static_cast<double>(mFormat->duration) / AV_TIME_BASE;
    }
    mPacket = av_packet_alloc();
    mFrame = av_frame_alloc();
    return mPacket != nullptr && mFrame != nullptr;
  }

  std::uint32_t rate() const override { return kMixRate; }

  // Copies what is left in mConverted and converts another frame whenever that runs out. Asked for
  // 512 with 152 left, it copies 152, converts, and goes on with 360. A result below the request
  // means the track has ended; the output needs room for two samples per frame.
  std::size_t read(std::int16_t* out, std::size_t frames) override {
    std::size_t got = 0;
    while (got < frames) {
      if (mAt < mCount) {
        const std::size_t take = std::min<std::size_t>(frames - got, mCount - mAt);
        std::memcpy(out + 2 * got, mConverted.data() + 2 * mAt, take * 2 * sizeof(std::int16_t));
        got += take;
        mAt += take;
        continue;
      }
      if (mEnded) break;
      // A conversion may succeed with no output while the resampler fills up, so only a false
      // result ends the track; the loop simply tries again otherwise.
      if (!ConvertNext()) mEnded = true;
    }
    return got;
  }

  bool rewind() override { return seek(0.0); }

  bool seek(double seconds) override {
    // Catches NaN along with negative values. Targets past the end are clamped only when the
    // duration is known.
    if (!(seconds > 0.0)) seconds = 0.0;
    if (mDuration > 0.0 && seconds > mDuration) seconds = mDuration;
    const std::int64_t target = TimestampOf(seconds, mTimeBase, mStartPts);
    // The second attempt also accepts positions that are not key frames, for files where no key
    // frame can be found.
    if (av_seek_frame(mFormat, mStream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(mFormat, mStream, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
      return false;
    }
    avcodec_flush_buffers(mCodec);
    // Closing and initialising again empties the resampler, which would otherwise play a remnant
    // from before the seek.
    swr_close(mResampler);
    if (swr_init(mResampler) < 0) return false;
    mAt = mCount = 0;
    mEnded = mDraining = mFlushed = false;
    mSeekTarget = seconds;
    // The lead has to be measured only for a target after the start. The measuring waits for the
    // first decoded frame, since its timestamp shows where the seek really landed.
    mFindStart = seconds > 0.0;
    mSkip = 0;
    return true;
  }

  double duration() const override { return mDuration; }

 private:
  // Decodes the next frame into mFrame.
  bool DecodeNext() {
    for (;;) {
      const int received = avcodec_receive_frame(mCodec, mFrame);
      if (received == 0) {
        // A stream can change its sound mid-way; the resampler reads only
        // the planes of the form it was set up for, so other frames go.
        if (mFrame->format == mInFormat && mFrame->sample_rate == mInRate &&
            mFrame->ch_layout.nb_channels == mInChannels) {
          return true;
        }
        av_frame_unref(mFrame);
        continue;
      }
      // EAGAIN while draining means that no further input can come, so it ends the loop just as an
      // error does.
      if (received != AVERROR(EAGAIN) || mDraining) return false;
      if (av_read_frame(mFormat, mPacket) < 0) {
        avcodec_send_packet(mCodec, nullptr);
        mDraining = true;
        continue;
      }
      if (mPacket->stream_index == mStream) avcodec_send_packet(mCodec, mPacket);
      av_packet_unref(mPacket);
    }
  }

  // The next decoded frame resampled into mConverted; at the end what the
  // resampler still holds. False once nothing is left.
  bool ConvertNext() {
    const bool decoded = DecodeNext();
    // The first call without a decoded frame empties the resampler's tail and sets mFlushed; a
    // later one stops here.
    if (!decoded && mFlushed) return false;
    const int inFrames = decoded ? mFrame->nb_samples : 0;
    // An upper bound that includes samples the resampler still holds, so the conversion cannot run
    // out of room.
    const int room = swr_get_out_samples(mResampler, inFrames);
    if (room < 0 || room > kMaxConvertedFrames) return false;
    // Grows to the largest frame once, then is reused.
    if (mConverted.size() < static_cast<std::size_t>(room) * 2) {
      mConverted.resize(static_cast<std::size_t>(room) * 2);
    }
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(mConverted.data())};
    const int made =
        decoded ? swr_convert(mResampler, outPlanes, room,
                              const_cast<const std::uint8_t**>(mFrame->extended_data), inFrames)
                : swr_convert(mResampler, outPlanes, room, nullptr, 0);
    if (!decoded) mFlushed = true;
    if (decoded && mFindStart) {
      // A seek lands on the packet at or before the target: drop the lead.
      mFindStart = false;
      const std::int64_t pts = mFrame->best_effort_timestamp != AV_NOPTS_VALUE
                                   ? mFrame->best_effort_timestamp
                                   : mFrame->pts;
      if (pts != AV_NOPTS_VALUE) {
        const double start = SecondsOf(pts, mStartPts, mTimeBase);
        // Timestamps far before the target are the file's fault: a minute
        // at most is dropped.
        if (mSeekTarget > start) {
          // Turns the lead into output frames: for a target of 10 s and a frame that starts at 9.5
          // s, half of kMixRate is skipped.
          mSkip = static_cast<std::uint64_t>(std::min(mSeekTarget - start, 60.0) * kMixRate);
        }
      }
    }
    if (decoded) av_frame_unref(mFrame);
    if (made < 0) return false;
    mCount = static_cast<std::size_t>(made);
    mAt = 0;
    // The skip can span several conversions. With 3000 to drop and 1152 frames each time, two
    // batches vanish whole and the third starts at mAt = 696.
    if (mSkip > 0) {
      const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(mSkip, mCount));
      mAt = dropped;
      mSkip -= dropped;
    }
    return true;
  }

  std::unique_ptr<Source> mSource;
  AVIOContext* mIo = nullptr;
  AVFormatContext* mFormat = nullptr;
  AVCodecContext* mCodec = nullptr;
  AVPacket* mPacket = nullptr;
  AVFrame* mFrame = nullptr;
  SwrContext* mResampler = nullptr;
  int mStream = -1;
  double mTimeBase = 0.0;
  std::int64_t mStartPts = 0;
  double mDuration = 0.0;
  // Grows when a larger frame arrives and never shrinks, so mCount, not its size, tells how much
  // is valid.
  std::vector<std::int16_t> mConverted;  // stereo frames
  std::size_t mAt = 0;
  std::size_t mCount = 0;
  bool mEnded = false;
  bool mDraining = false;
  bool mFlushed = false;
  int mInFormat = -1;
  int mInRate = 0;
  int mInChannels = 0;
  bool mFindStart = false;
  double mSeekTarget = 0.0;
  std::uint64_t mSkip = 0;
};

}  // namespace

// The FileSource owns the file from here on, so a failed Open closes it together with the
// half-built decoder.
std::unique_ptr<MovieDecoder> MovieDecoder::OpenFile(const char* path, int kind) {
  if (path == nullptr || DemuxersOfKind(kind) == nullptr) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  auto decoder = std::make_unique<FfmpegMovieDecoder>();
  if (!decoder->Open(std::make_unique<FileSource>(file), kind)) return nullptr;
  return decoder;
}

std::unique_ptr<MovieDecoder> MovieDecoder::OpenMemory(const std::uint8_t* bytes,
                                                       std::size_t size, int kind) {
  // Null and empty input are refused before MemorySource copies the range.
  if (bytes == nullptr || size == 0 || DemuxersOfKind(kind) == nullptr) return nullptr;
  auto decoder = std::make_unique<FfmpegMovieDecoder>();
  if (!decoder->Open(std::make_unique<MemorySource>(bytes, size), kind)) return nullptr;
  return decoder;
}

// Opens the file a second time, apart from any MovieDecoder on the same path, so the two keep
// separate read positions.
std::unique_ptr<AudioDecoder> OpenMovieSoundTrack(const char* path, int kind) {
  if (path == nullptr || DemuxersOfKind(kind) == nullptr) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  auto track = std::make_unique<FfmpegSoundTrack>();
  if (!track->Open(std::make_unique<FileSource>(file), kind)) return nullptr;
  return track;
}

// The track keeps its own copy of the bytes, so a movie opened from memory for both picture and
// sound is held twice.
std::unique_ptr<AudioDecoder> OpenMovieSoundTrack(const std::uint8_t* bytes, std::size_t size,
                                                  int kind) {
  if (bytes == nullptr || size == 0 || DemuxersOfKind(kind) == nullptr) return nullptr;
  auto track = std::make_unique<FfmpegSoundTrack>();
  if (!track->Open(std::make_unique<MemorySource>(bytes, size), kind)) return nullptr;
  return track;
}

}  // namespace kestrane::platform
