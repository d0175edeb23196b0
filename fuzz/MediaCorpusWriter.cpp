// Writes the seed corpora of gif_reader_fuzzer and movie_memory_fuzzer, from
// giflib's encoder, the LZW code writer and FFmpeg's own encoders:
//   media_corpus_writer <fuzz/corpus directory>
#include "tests/support/MediaBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace kestrane::test;

bool save(const std::filesystem::path& path, const Bytes& bytes) {
  return !bytes.empty() && writeFile(path.string(), bytes);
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
    MovieSpec spec{m.container, m.codec, 32, 16, 4, 25, {200, 10, 10}, {10, 10, 200}};
    Bytes bytes = makeMovie(spec);
    if (bytes.empty()) {
      ok = false;
      continue;
    }
    // The first byte picks the kind: (kind - 5) modulo 5.
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(m.kind - 5));
    ok &= save(movies / m.name, bytes);
  }
  return ok ? 0 : 1;
}
