// Writes the seed corpora of gif_reader_fuzzer and movie_memory_fuzzer, from
// giflib's encoder, the LZW code writer and FFmpeg's own encoders, and the
// movie and text texture records of image_texture_record_fuzzer, byte by
// byte from the record layout:
//   media_corpus_writer <fuzz/corpus directory>
#include "tests/support/MediaBuilder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace kestrane::test;

bool save(const std::filesystem::path& path, const Bytes& bytes) {
  return !bytes.empty() && writeFile(path.string(), bytes);
}

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void putText(Bytes& b, const char* text) {
  b.insert(b.end(), text, text + std::strlen(text));
  b.push_back(0);
}

void putFloat(Bytes& b, float f) {
  std::uint32_t v = 0;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}

// The texture fuzzer's head: version index (6: 4.5.0, 7: 1.0.819, 8:
// 1.0.831), part bits and the texture's kind (1 movie, 2 text), then the
// object's body (no name) and, from 1.5.116 on, the source name.
Bytes textureHead(std::uint8_t version, std::uint8_t partBits, std::uint8_t kind,
                  const char* source) {
  Bytes b = {version, static_cast<std::uint8_t>(partBits | (kind << 2)), 0};
  if (version == 6) putText(b, source);
  return b;
}

void putMedia(Bytes& b, const Bytes& media) {
  put32(b, static_cast<std::uint32_t>(media.size()));
  b.insert(b.end(), media.begin(), media.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: media_corpus_writer <corpus directory>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const auto gifs = root / "gif_reader_fuzzer";
  const auto movies = root / "movie_memory_fuzzer";
  std::filesystem::create_directories(gifs);
  std::filesystem::create_directories(movies);
  bool ok = true;
  const auto a = gifPattern(16, 12, 0);
  const auto b = gifPattern(16, 12, 3);
  ok &= save(gifs / "two-frames.gif", makeAnimatedGif(16, 12, {{16, 12, a, 10}, {16, 12, b, 20}}));
  ok &= save(gifs / "interlaced.gif", makeAnimatedGif(16, 12, {{16, 12, a, -1}}, true));
  LzwWriter lzw;
  lzw.put(4, 3);
  lzw.put(1, 3);
  lzw.put(6, 3);
  lzw.put(5, 3);
  ok &= save(gifs / "kwkwk.gif", gifWithData(3, 1, 2, lzw.bytes()));

  struct Movie {
    const char* name;
    const char* container;
    const char* codec;
    std::uint8_t kind;
  };
  for (const Movie& m : {Movie{"mpeg4.avi", "avi", "mpeg4", 6},
                         Movie{"mpeg1.mpg", "mpeg", "mpeg1video", 7},
                         Movie{"mjpeg.mov", "mov", "mjpeg", 5}}) {
    MovieRecipe recipe{m.container, m.codec, 32, 16, 4, 25, {200, 10, 10}, {10, 10, 200}};
    Bytes bytes = makeMovie(recipe);
    if (bytes.empty()) {
      ok = false;
      continue;
    }
    // The first byte picks the kind: (kind - 5) modulo 5.
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(m.kind - 5));
    ok &= save(movies / m.name, bytes);
  }
  // With sound tracks: PCM in AVI, MP2 in MPEG.
  for (const Movie& m : {Movie{"tone.avi", "avi", "mpeg4", 6}, Movie{"tone.mpg", "mpeg", "mpeg1video", 7}}) {
    MovieRecipe recipe{m.container, m.codec, 32, 16, 4, 25, {200, 10, 10}, {10, 10, 200}};
    recipe.toneHz = 440;
    Bytes bytes = makeMovie(recipe);
    if (bytes.empty()) {
      ok = false;
      continue;
    }
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(m.kind - 5));
    ok &= save(movies / m.name, bytes);
  }
  // Regression: a header chunk that asked FFmpeg for 1.5 GiB at once.
  Bytes huge = makeAviAskingForOneAndAHalfGiB();
  if (huge.empty()) {
    ok = false;
  } else {
    huge.insert(huge.begin(), static_cast<std::uint8_t>(6 - 5));
    ok &= save(movies / "regression-1.5gib-chunk.avi", huge);
  }

  // Movie and text texture records.
  const auto textures = root / "image_texture_record_fuzzer";
  std::filesystem::create_directories(textures);
  const Bytes gif = makeAnimatedGif(16, 12, {{16, 12, a, 10}, {16, 12, b, 20}});
  MovieRecipe toneRecipe{"avi", "mpeg4", 32, 16, 4, 25, {200, 10, 10}, {10, 10, 200}};
  toneRecipe.toneHz = 440;
  const Bytes avi = makeMovie(toneRecipe);
  ok &= !avi.empty();
  Bytes movieGif = textureHead(6, 0, 1, "anim.gif");
  movieGif.push_back(9);  // kind
  movieGif.push_back(0);  // not from a URL
  putMedia(movieGif, gif);
  ok &= save(textures / "movie_gif", movieGif);
  Bytes movieAvi = textureHead(6, 0, 1, "clip.avi");
  movieAvi.push_back(6);
  movieAvi.push_back(0);
  putMedia(movieAvi, avi);
  ok &= save(textures / "movie_avi_sound", movieAvi);
  Bytes movieUrl = textureHead(6, 0, 1, "clip.mov");
  movieUrl.push_back(5);
  movieUrl.push_back(1);
  putText(movieUrl, "films/clip.mov");
  ok &= save(textures / "movie_url", movieUrl);
  // Part 2 carries the bytes: the body stops after the flag.
  Bytes moviePart = textureHead(6, 3, 1, "anim.gif");
  moviePart.push_back(9);
  moviePart.push_back(0);
  putMedia(moviePart, gif);
  ok &= save(textures / "movie_part2", moviePart);
  Bytes movie819 = textureHead(7, 0, 1, "");
  putText(movie819, "http://example.com/clip.avi");
  ok &= save(textures / "movie_1_0_819_url", movie819);
  Bytes movie831 = textureHead(8, 0, 1, "");
  movie831.push_back(0);  // not from a URL
  put32(movie831, static_cast<std::uint32_t>(avi.size()));
  putText(movie831, ".avi");
  movie831.insert(movie831.end(), avi.begin(), avi.end());
  ok &= save(textures / "movie_1_0_831_embedded", movie831);
  Bytes text = textureHead(6, 0, 2, "");
  putText(text, "Score 10");
  putText(text, "DejaVu Sans");
  text.push_back(1);  // style
  put32(text, 14);    // points
  for (const float c : {1.0f, 0.8f, 0.2f, 1.0f}) putFloat(text, c);
  ok &= save(textures / "text", text);
  return ok ? 0 : 1;
}
