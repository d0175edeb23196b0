// Movie and GIF decoding: one 640 x 480 movie frame (MJPEG with fine detail)
// decoded and scaled into a 512 x 512 BGR frame by the movie decoder,
// against FFmpeg decoding the same frame alone (counter "ratio", goal within 1.2); a 512 x 512 GIF of
// 100 frames through our reader, against giflib's DGifSlurp (goal 1.5); and a
// second of a movie's sound track (22050 Hz mono PCM) decoded and resampled
// into the mixer's stereo frames, as the per-frame task tops up its ring
// (counter "realtime": seconds of sound a second of work).
#include "bench/PairedTiming.h"
#include "media/GifFile.h"
#include "platform/MovieDecoder.h"
#include "tests/support/MediaBuilder.h"

#include <gif_lib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <vector>

namespace kestrane::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
// 48 frames at 24 a second make a movie of two seconds.
constexpr int kFrames = 48;
constexpr int kFps = 24;

const Bytes& movieBytes() {
  // Built on the first call and kept until the program ends, so decoders may hold on to the bytes
  // without copying them.
  static const Bytes bytes = test::makeMovie(
      {"avi", "mjpeg", 640, 480, kFrames, kFps, {200, 40, 30}, {30, 40, 200}, true});
  return bytes;
}

// The bare path: demux and decode the next frame, from the start again at the end.
class BareDecoder {
 public:
  // Only a reference is kept, so the bytes must outlive the decoder.
  explicit BareDecoder(const Bytes& bytes) : mBytes(bytes) {
    // Allocated with av_malloc because FFmpeg may replace this buffer by one of its own, and both
    // must come from the same allocator.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(32768));
    // The callbacks receive this object's address, so it must stay in place while the context
    // lives. They run already during opening, by which time mBytes and mPos are set.
    mIo = avio_alloc_context(buffer, 32768, 0, this, &BareDecoder::read, nullptr, &BareDecoder::seek);
    mFormat = avformat_alloc_context();
    // The I/O context is attached before opening, which is why avformat_open_input can do without
    // a file name.
    mFormat->pb = mIo;
    avformat_open_input(&mFormat, nullptr, nullptr, nullptr);
    avformat_find_stream_info(mFormat, nullptr);
    const AVCodec* codec = nullptr;
    mStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    mCodec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(mCodec, mFormat->streams[mStream]->codecpar);
    // One thread, so the time measures the decoding work and not how well it spreads over cores.
    mCodec->thread_count = 1;
    avcodec_open2(mCodec, codec, nullptr);
    mPacket = av_packet_alloc();
    mFrame = av_frame_alloc();
  }
  ~BareDecoder() {
    av_frame_free(&mFrame);
    av_packet_free(&mPacket);
    avcodec_free_context(&mCodec);
    avformat_close_input(&mFormat);
    // Closing the input does not release an I/O context supplied by the caller. The buffer is
    // taken from the context, since it may no longer be the one allocated at the start, and is
    // freed before the context that points to it.
    av_freep(&mIo->buffer);
    avio_context_free(&mIo);
  }
  void next() {
    for (;;) {
      // Asks for a finished frame first and feeds another packet only when there is none, so each
      // call returns with exactly one new frame.
      if (avcodec_receive_frame(mCodec, mFrame) == 0) return;
      if (av_read_frame(mFormat, mPacket) < 0) {
        // At the end of the movie it goes back to the start. The flush clears the decoder's
        // end-of-stream and reference state, so that packets from the beginning are accepted
        // again.
        av_seek_frame(mFormat, mStream, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(mCodec);
        continue;
      }
      if (mPacket->stream_index == mStream) avcodec_send_packet(mCodec, mPacket);
      // Released whether or not the packet belonged to the video stream, because the next read
      // reuses it.
      av_packet_unref(mPacket);
    }
  }

 private:
  static int read(void* opaque, std::uint8_t* out, int size) {
    auto* self = static_cast<BareDecoder*>(opaque);
    const std::size_t left = self->mBytes.size() - self->mPos;
    // FFmpeg expects the end-of-file code here and not a count of 0.
    if (left == 0) return AVERROR_EOF;
    const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
    std::memcpy(out, self->mBytes.data() + self->mPos, n);
    self->mPos += n;
    return static_cast<int>(n);
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<BareDecoder*>(opaque);
    // This is a question about the total size and must leave the position alone.
    if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(self->mBytes.size());
    // The force flag may be combined with the origin, so it is masked off before comparing. From
    // the end, offset -10 in 1000 bytes becomes 990.
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) offset += static_cast<std::int64_t>(self->mPos);
    if ((whence & ~AVSEEK_FORCE) == SEEK_END) offset += static_cast<std::int64_t>(self->mBytes.size());
    // A position equal to the size is allowed: it is the end, where the next read reports end of
    // file.
    if (offset < 0 || offset > static_cast<std::int64_t>(self->mBytes.size())) return -1;
    self->mPos = static_cast<std::size_t>(offset);
    return offset;
  }

  const Bytes& mBytes;
  std::size_t mPos = 0;
  AVIOContext* mIo = nullptr;
  AVFormatContext* mFormat = nullptr;
  AVCodecContext* mCodec = nullptr;
  AVPacket* mPacket = nullptr;
  AVFrame* mFrame = nullptr;
  int mStream = -1;
};

void BM_MovieFrameRatio(benchmark::State& state) {
  const Bytes& bytes = movieBytes();
  auto decoder = platform::MovieDecoder::OpenMemory(bytes.data(), bytes.size(), 6);
  if (!ready(state, decoder == nullptr ? "the test movie did not open" : "")) return;
  // DecodeTo is given only a time, and the pixels go to the storage named in SetOutput, so this
  // vector must not be resized or released while decoding goes on.
  Bytes frame(512 * 512 * 3);
  (void)decoder->SetOutput(512, 512, frame.data());
  BareDecoder bare(bytes);
  int index = 0;
  runInterleaved(
      state,
      [&] {
        // After frame 47, at 47 / 24 s, the movie starts over. The seek is part of our round just
        // as the bare decoder's rewind is part of next().
        if (index == kFrames) {
          decoder->Seek(0.0);
          index = 0;
        }
        benchmark::DoNotOptimize(decoder->DecodeTo(static_cast<double>(index++) / kFps));
      },
      [&] { bare.next(); }, "ratio");
}

const Bytes& gifBytes() {
  static const Bytes bytes = [] {
    std::vector<test::GifImageRecipe> images;
    for (int i = 0; i < 100; ++i) images.push_back({512, 512, test::gifPattern(512, 512, i), 4});
    return test::makeAnimatedGif(512, 512, images);
  }();
  return bytes;
}

struct GifReader {
  const Bytes* bytes;
  std::size_t pos;
};

int readGif(GifFileType* file, GifByteType* out, int size) {
  auto* reader = static_cast<GifReader*>(file->UserData);
  // Near the end fewer bytes are left than asked for; the smaller count is returned, which is how
  // giflib learns that the data has run out.
  const std::size_t n = std::min<std::size_t>(reader->bytes->size() - reader->pos, static_cast<std::size_t>(size));
  std::memcpy(out, reader->bytes->data() + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

void BM_GifDecodeRatio(benchmark::State& state) {
  const Bytes& bytes = gifBytes();
  runInterleaved(
      state,
      [&] {
        GifFile file;
        benchmark::DoNotOptimize(file.ReadMemory(bytes.data(), bytes.size()));
      },
      [&] {
        // A new reader at position 0 makes every round parse the GIF from its first byte.
        GifReader reader{&bytes, 0};
        int error = 0;
        GifFileType* file = DGifOpen(&reader, &readGif, &error);
        // Reads all the images into memory at once; DGifCloseFile below releases them, so that
        // cost is in the round too.
        DGifSlurp(file);
        benchmark::DoNotOptimize(file->ImageCount);
        DGifCloseFile(file, &error);
      },
      "ratio");
}

const Bytes& toneMovieBytes() {
  static const Bytes bytes = [] {
    test::MovieRecipe recipe{"avi", "mpeg4", 64, 48, kFrames, kFps, {200, 40, 30}, {30, 40, 200}};
    recipe.toneHz = 440;
    return test::makeMovie(recipe);
  }();
  return bytes;
}

void BM_MovieSoundTrackSecond(benchmark::State& state) {
  const Bytes& bytes = toneMovieBytes();
  auto track = platform::OpenMovieSoundTrack(bytes.data(), bytes.size(), 6);
  if (!ready(state, track == nullptr ? "the test movie's sound track did not open" : "")) return;
  // What one task tops up at a time: a ring's worth at most.
  std::vector<std::int16_t> ring(2 * 4096);
  double seconds = 0.0;
  for (auto _ : state) {
    const double elapsed = secondsOf([&] {
      std::size_t frames = 0;
      // One iteration is 44100 frames, a second of sound. Full reads overshoot a little: ten give
      // 40960, so an eleventh brings it to 45056.
      while (frames < 44100) {
        const std::size_t got = track->read(ring.data(), 4096);
        frames += got;
        // A short read means the track has ended; rewinding lets the sound go on from the start,
        // within this iteration or in the next.
        if (got < 4096) (void)track->rewind();
      }
    });
    // The benchmark is registered with manual time, so every iteration has to hand in its own
    // duration.
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  // Each iteration stands for one second of sound, so 100 iterations in 0.5 s of work give 200.
  // The test avoids dividing by zero.
  state.counters["realtime"] = seconds > 0.0 ? static_cast<double>(state.iterations()) / seconds : 0.0;
}

}  // namespace

BENCHMARK(BM_MovieFrameRatio)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecodeRatio)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieSoundTrackSecond)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace kestrane::bench

BENCHMARK_MAIN();
