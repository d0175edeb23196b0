/*
 * Makes GIF and video test data. GIFs come two ways: giflib encodes index pictures, or the file is
 * laid out by hand around raw LZW bytes, which LzwWriter can assemble code by code, so that a test
 * controls the compressed data exactly. Both ways share one palette of eight colours. Movies are
 * encoded through libavcodec and libavformat into a temporary file, which is read back and
 * deleted; the last function patches such a movie so that one chunk declares a huge size.
 */
#include "tests/support/MediaBuilder.h"

#include <gif_lib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kestrane::test {

const std::uint8_t kGifPalette[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},
                                        {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
                                        {255, 0, 255}, {255, 255, 255}};

namespace {

// giflib calls this for each piece of output. UserData is the vector given to EGifOpen, and
// returning n reports the whole piece as written; another count would be taken as a write error.
int gifWrite(GifFileType* file, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(file->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Low byte first, as GIF stores its numbers: 300 becomes 0x2C, 0x01.
void put16(std::vector<std::uint8_t>& v, int x) {
  v.push_back(static_cast<std::uint8_t>(x & 0xFF));
  v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
}

}  // namespace

GifIndexes gifPattern(int width, int height, int seed) {
  GifIndexes out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The index steps by 1 every 3 columns and by 3 every 2 rows: x 4, y 2, seed 0 gives 1 + 3 =
      // 4. Seeds that differ by a multiple of 8 give the same picture.
      out[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>(((x / 3) + (y / 2) * 3 + seed) % 8);
    }
  }
  return out;
}

std::vector<std::uint8_t> makeAnimatedGif(int width, int height,
                                          const std::vector<GifImageRecipe>& images,
                                          bool interlaced) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, &gifWrite, &error);
  GifColorType colors[8];
  for (int i = 0; i < 8; ++i) colors[i] = {kGifPalette[i][0], kGifPalette[i][1], kGifPalette[i][2]};
  ColorMapObject* map = GifMakeMapObject(8, colors);
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, width, height, 3, 0, map);
  for (const GifImageRecipe& image : images) {
    // A negative delay leaves the control block out altogether, which differs from writing a delay
    // of 0. The delay goes low byte first, between the flags and the transparent index.
    if (image.delayCs >= 0) {
      GifByteType ext[4] = {0, static_cast<GifByteType>(image.delayCs & 0xFF),
                            static_cast<GifByteType>(image.delayCs >> 8), 0};
      EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(file, 0, 0, image.width, image.height, interlaced, nullptr);
    std::vector<int> order;
    // EGifPutLine writes lines in the order it gets them, so the rows must be put into the four
    // interlace passes here. Height 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (interlaced) {
      const int start[4] = {0, 4, 2, 1};
      const int step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < image.height; y += step[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < image.height; ++y) order.push_back(y);
    }
    for (const int y : order) {
      // Copied because EGifPutLine takes a mutable line and may mask its pixels in place. The
      // recipe must hold width * height indexes.
      std::vector<GifPixelType> line(image.indexes.begin() + static_cast<long>(y) * image.width,
                                     image.indexes.begin() + static_cast<long>(y + 1) * image.width);
      EGifPutLine(file, line.data(), image.width);
    }
  }
  // Closing writes the trailer, so the vector is a complete GIF only after this. The screen
  // descriptor took its own copy of the colour map, which leaves ours to free.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return out;
}

// Packs codes from the low bit up, leaving at most 7 bits waiting between calls. From empty, the
// 3-bit codes 4, 1, 5 make 0x14C: byte 0x4C goes out and one bit stays. A code must fit its size,
// or its extra bits mix with the next code.
void LzwWriter::put(int code, int size) {
  mBits |= static_cast<std::uint32_t>(code) << mCount;
  mCount += size;
  while (mCount >= 8) {
    mBytes.push_back(static_cast<std::uint8_t>(mBits & 0xFF));
    mBits >>= 8;
    mCount -= 8;
  }
}

std::vector<std::uint8_t> LzwWriter::bytes() const {
  // Works on a copy, so more codes can follow; the last partial byte is filled up with zero bits.
  std::vector<std::uint8_t> out = mBytes;
  if (mCount > 0) out.push_back(static_cast<std::uint8_t>(mBits & 0xFF));
  return out;
}

std::vector<std::uint8_t> gifWithData(int width, int height, int minCodeSize,
                                      const std::vector<std::uint8_t>& lzw) {
  std::vector<std::uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
  put16(v, width);
  put16(v, height);
  // The low three bits hold n for a table of 2^(n+1) colours, so the 2 must change if the
  // palette's length does.
  v.push_back(0x80 | 2);  // global table of 8 entries
  v.push_back(0);
  v.push_back(0);
  for (const auto& rgb : kGifPalette) v.insert(v.end(), rgb, rgb + 3);
  v.push_back(0x2C);
  put16(v, 0);
  put16(v, 0);
  put16(v, width);
  put16(v, height);
  v.push_back(0);
  v.push_back(static_cast<std::uint8_t>(minCodeSize));
  // Image data travels in blocks of at most 255 bytes, each after its length: 300 bytes become 255
  // and 45. The bytes are not checked, and empty data leaves just the closing zero.
  for (std::size_t at = 0; at < lzw.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
    v.push_back(static_cast<std::uint8_t>(n));
    v.insert(v.end(), lzw.begin() + static_cast<long>(at), lzw.begin() + static_cast<long>(at + n));
  }
  v.push_back(0);
  v.push_back(0x3B);
  return v;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Each stage runs only while ok holds, so a failed setup step falls through to the shared cleanup
// and the result is empty. The order is fixed: encoders are opened before the header is written,
// since the header needs their parameters.
std::vector<std::uint8_t> makeMovie(const MovieRecipe& recipe) {
  char path[] = "/tmp/kestrane-movie-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  // mkstemp only reserves the name; avio_open opens the path again itself.
  close(fd);
  std::vector<std::uint8_t> bytes;
  AVFormatContext* format = nullptr;
  avformat_alloc_output_context2(&format, nullptr, recipe.container.c_str(), path);
  const AVCodec* codec = avcodec_find_encoder_by_name(recipe.codec.c_str());
  AVCodecContext* encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  AVCodecContext* sound = nullptr;
  AVStream* soundStream = nullptr;
  AVFrame* samples = nullptr;
  std::int64_t samplesWritten = 0;
  bool ok = format != nullptr && encoder != nullptr;
  AVStream* stream = ok ? avformat_new_stream(format, nullptr) : nullptr;
  ok = ok && stream != nullptr;
  if (ok) {
    encoder->width = recipe.width;
    encoder->height = recipe.height;
    encoder->time_base = {1, recipe.fps};
    encoder->framerate = {recipe.fps, 1};
    encoder->pix_fmt = recipe.codec == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    encoder->gop_size = 5;
    encoder->bit_rate = 2000000;
    // Such containers keep the codec headers once, in the stream parameters, so the flag must be
    // set before the encoder opens.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    stream->time_base = encoder->time_base;
  }
  if (ok && recipe.toneHz > 0) {
    const bool mp2 = recipe.container == "mpeg";
    const AVCodec* soundCodec = avcodec_find_encoder(mp2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_PCM_S16LE);
    sound = soundCodec != nullptr ? avcodec_alloc_context3(soundCodec) : nullptr;
    soundStream = sound != nullptr ? avformat_new_stream(format, nullptr) : nullptr;
    ok = soundStream != nullptr;
    if (ok) {
      sound->sample_fmt = AV_SAMPLE_FMT_S16;
      sound->sample_rate = recipe.soundRate;
      av_channel_layout_default(&sound->ch_layout, 1);
      sound->time_base = {1, recipe.soundRate};
      sound->bit_rate = 128000;
      if (format->oformat->flags & AVFMT_GLOBALHEADER) sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      ok = avcodec_open2(sound, soundCodec, nullptr) >= 0 &&
           avcodec_parameters_from_context(soundStream->codecpar, sound) >= 0;
      soundStream->time_base = sound->time_base;
      samples = av_frame_alloc();
      ok = ok && samples != nullptr;
    }
    if (ok) {
      samples->format = AV_SAMPLE_FMT_S16;
      samples->sample_rate = recipe.soundRate;
      // PCM encoders report a frame size of 0 and take any count, hence the 1024; MP2 needs
      // exactly its own size.
      samples->nb_samples = sound->frame_size > 0 ? sound->frame_size : 1024;
      av_channel_layout_default(&samples->ch_layout, 1);
      ok = av_frame_get_buffer(samples, 0) >= 0;
    }
  }
  ok = ok && avio_open(&format->pb, path, AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(format, nullptr) >= 0;
  if (ok) {
    frame->format = encoder->pix_fmt;
    frame->width = recipe.width;
    frame->height = recipe.height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  // A null frame flushes the pictures the encoder still holds. Timestamps are rescaled because
  // writing the header may change the stream's time base. The interleaved write takes over the
  // packet's data and leaves it blank for the next round.
  auto drain = [&](AVFrame* in) {
    avcodec_send_frame(encoder, in);
    while (avcodec_receive_packet(encoder, packet) == 0) {
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  // The sound track, written in step with the pictures.
  auto drainSound = [&](AVFrame* in) {
    avcodec_send_frame(sound, in);
    while (avcodec_receive_packet(sound, packet) == 0) {
      av_packet_rescale_ts(packet, sound->time_base, soundStream->time_base);
      packet->stream_index = soundStream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  // Writes whole sound frames, so it may run past the end: at 44100 Hz, 25 fps and 1024 samples a
  // frame, the first picture asks for 1764 and gets 2048, and the second asks for 3528 and gets
  // 4096.
  auto writeSoundUntil = [&](std::int64_t end) {
    while (sound != nullptr && samplesWritten < end) {
      // The encoder may still refer to the last buffer, so it must be made writable before it is
      // refilled.
      av_frame_make_writable(samples);
      auto* out = reinterpret_cast<std::int16_t*>(samples->data[0]);
      for (int k = 0; k < samples->nb_samples; ++k) {
        // Time counts from the start of the track, which keeps the sine unbroken across frames.
        const double t = static_cast<double>(samplesWritten + k) / recipe.soundRate;
        out[k] = static_cast<std::int16_t>(recipe.toneAmplitude * std::sin(2.0 * M_PI * recipe.toneHz * t));
      }
      samples->pts = samplesWritten;
      samplesWritten += samples->nb_samples;
      drainSound(samples);
    }
  };
  for (int i = 0; ok && i < recipe.frames; ++i) {
    av_frame_make_writable(frame);
    // With an odd count the second colour gets the extra picture: of 5 frames, 0 and 1 use the
    // first.
    const std::uint8_t* rgb = i < recipe.frames / 2 ? recipe.first : recipe.second;
    // BT.601 studio range (full range for mjpeg's yuvj).
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const bool full = recipe.codec == "mjpeg";
    double y = 0.299 * r + 0.587 * g + 0.114 * b;
    double u = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
    double v = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
    // White has y 255, which scales to 235, while its neutral chroma stays at 128.
    if (!full) {
      y = 16 + y * 219 / 255;
      u = 128 + (u - 128) * 224 / 255;
      v = 128 + (v - 128) * 224 / 255;
    }
    // Seeded from the frame number, so the detail differs between pictures yet repeats from run to
    // run. It shifts each luma value by -32 to 31.
    unsigned noise = 12345u + static_cast<unsigned>(i);
    for (int row = 0; row < recipe.height; ++row) {
      std::uint8_t* line = frame->data[0] + row * frame->linesize[0];
      std::fill_n(line, recipe.width, static_cast<std::uint8_t>(y + 0.5));
      if (!recipe.detailed) continue;
      for (int x = 0; x < recipe.width; ++x) {
        noise = noise * 214013u + 2531011u;
        line[x] = static_cast<std::uint8_t>(std::clamp<int>(line[x] + static_cast<int>((noise >> 16) & 63) - 32, 0, 255));
      }
    }
    // In 4:2:0 the chroma planes have half the size both ways, rounded up: a width of 5 needs 3
    // samples.
    for (int row = 0; row < (recipe.height + 1) / 2; ++row) {
      std::fill_n(frame->data[1] + row * frame->linesize[1], (recipe.width + 1) / 2,
                  static_cast<std::uint8_t>(u + 0.5));
      std::fill_n(frame->data[2] + row * frame->linesize[2], (recipe.width + 1) / 2,
                  static_cast<std::uint8_t>(v + 0.5));
    }
    frame->pts = i;
    drain(frame);
    writeSoundUntil(static_cast<std::int64_t>(i + 1) * recipe.soundRate / recipe.fps);
  }
  if (ok) {
    // Both encoders must be flushed before the trailer, or their delayed packets would be lost.
    drain(nullptr);
    if (sound != nullptr) drainSound(nullptr);
    av_write_trailer(format);
  }
  av_frame_free(&samples);
  avcodec_free_context(&sound);
  // avformat_free_context does not close the output, so that happens first; it also flushes the
  // file before it is read back.
  if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
  if (ok) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path);
  return bytes;
}

std::vector<std::uint8_t> makeAviAskingForOneAndAHalfGiB() {
  MovieRecipe recipe{"avi", "mpeg4", 32, 16, 4, 25, {200, 10, 10}, {10, 10, 200}};
  std::vector<std::uint8_t> bytes = makeMovie(recipe);
  // A missing tag gives bytes.size(), so a failed search for strf makes the JUNK search fail too.
  // The i + 8 bound guarantees that the four size bytes after a found tag exist.
  const auto find = [&](const char* tag, std::size_t from) {
    for (std::size_t i = from; i + 8 <= bytes.size(); ++i) {
      if (std::memcmp(bytes.data() + i, tag, 4) == 0) return i;
    }
    return bytes.size();
  };
  const std::size_t junk = find("JUNK", find("strf", 0));
  if (junk >= bytes.size()) return {};
  const std::uint32_t size = 0x60000000u;  // 1.5 GiB
  // Renames the padding chunk after the stream format to a stream name and overwrites its size,
  // low byte first as 00 00 00 60. The file's length stays the same, far below the declared size.
  std::memcpy(bytes.data() + junk, "strn", 4);
  for (int i = 0; i < 4; ++i) bytes[junk + 4 + i] = static_cast<std::uint8_t>((size >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace kestrane::test
