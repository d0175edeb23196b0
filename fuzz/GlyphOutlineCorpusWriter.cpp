// Writes the seed corpus of glyph_outline_fuzzer:
//   glyph_outline_corpus_writer <fuzz/corpus directory>
// Synthetic outlines from the test builder, and the native outlines and
// outline records of a few glyphs of the installed DejaVu Sans. The
// checked-in seeds are this program's output.
#include "core/BinaryStream.h"
#include "platform/FontService.h"
#include "scene/FontOutline.h"
#include "tests/scene/NativeOutlineBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrane::test::NativeOutlineBuilder;

// Puts mode and knob ahead of the outline because the fuzzer takes its first two input bytes as
// selectors and only the rest as data. Returns false when the open, either write or the close
// fails.
bool writeFile(const std::filesystem::path& path, std::uint8_t mode, std::uint8_t knob, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::uint8_t head[2] = {mode, knob};
  bool ok = std::fwrite(head, 1, 2, file) == 2;
  ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the condition so that the file is closed even after a failed write, and
  // an error in flushing the buffer also counts as a failure.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "glyph_outline_fuzzer";
  // fopen creates no directories, so this must come before the first writeFile. A directory that
  // already exists is no error.
  std::filesystem::create_directories(dir);

  struct Seed {
    std::string name;
    std::uint8_t mode;  // bit 0 clear: native layout; bits 1-2 orientation, 3-4 scale
    // The fuzzer indexes its tolerances with knob & 7: 5 gives 0.5, 4 gives 0.01. For native
    // outlines the whole byte also sets cellIncX, so 5 gives 5 * 37 - 1000 = -815.
    std::uint8_t knob;  // bits 0-2: tolerance
    Bytes bytes;
  };
  // Both modes used here are even, so native. The fuzzer takes (mode >> 1) % 3 as orientation, 1
  // for mode 2 and 2 for mode 4, and scale index 0, which is 1.0.
  std::vector<Seed> seeds = {
      {"square_with_hole", 2, 5,
       NativeOutlineBuilder()
           .Polygon({0, 0}).Lines({{100, 0}, {100, 100}, {0, 100}})
           .Polygon({30, 30}).Lines({{30, 70}, {70, 70}, {70, 30}})
           .Build()},
      {"quadratic_runs", 4, 4,
       NativeOutlineBuilder()
           .Polygon({0, 0}).QuadSpline({{50, -20}, {100, 0}})
           .QuadSpline({{120, 50}, {100, 100}, {50, 120}, {0, 100}})
           .Build()},
      {"cubic_segments", 2, 3,
       NativeOutlineBuilder()
           .Polygon({0, 0}).CubicSpline({{30, -10}, {70, -10}, {100, 0}, {110, 30}, {110, 70}, {100, 100}})
           .Lines({{0, 100}})
           .Build()},
      {"two_outers_two_holes", 2, 6,
       NativeOutlineBuilder()
           .Polygon({0, 0}).Lines({{10, 0}, {10, 10}, {0, 10}})
           .Polygon({20, 0}).Lines({{30, 0}, {30, 10}, {20, 10}})
           .Polygon({22, 2}).Lines({{22, 4}, {24, 4}, {24, 2}})
           .Polygon({2, 2}).Lines({{2, 4}, {4, 4}, {4, 2}})
           .Build()},
  };

  // Real glyphs: native outlines at a 2048-pixel em, and their outline records.
  kestrane::FontOutline font;
  // Without the font this block is skipped, and the synthetic seeds alone still count as success.
  if (font.CreateFont("DejaVu Sans", 0, 2048) == kestrane::kOk) {
    const std::pair<char, const char*> glyphs[] = {{'O', "O"}, {'g', "g"}, {'&', "ampersand"}, {'8', "eight"}, {'B', "B"}};
    for (const auto& [c, label] : glyphs) {
      const std::uint8_t byte = static_cast<std::uint8_t>(c);
      kestrane::platform::GlyphMetrics metrics;
      // The call with a null buffer only asks for the size; the second call must return the same
      // number or the glyph is left out.
      const std::int64_t size = font.font()->GetGlyphOutline(byte, &metrics, nullptr, 0);
      if (size <= 0) continue;
      Bytes native(static_cast<std::size_t>(size));
      if (font.font()->GetGlyphOutline(byte, &metrics, native.data(), static_cast<std::uint32_t>(size)) != size) {
        continue;
      }
      // Clockwise outer contours, scale 1/2048.
      seeds.push_back({std::string("native_") + label, 4 | (1 << 3), 4, native});
      kestrane::OutlineContourSet glyph;
      font.GetGlyph(byte, 1.0f / 2048.0f, &glyph);
      kestrane::BinaryStreamWriter writer;
      if (glyph.Write(writer) == kestrane::kOk) seeds.push_back({std::string("record_") + label, 1, 4, writer.bytes()});
    }
  }
  for (const Seed& seed : seeds) {
    if (!writeFile(dir / seed.name, seed.mode, seed.knob, seed.bytes)) return 1;
  }
  return 0;
}
