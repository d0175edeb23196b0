// Glyph outlines from raw bytes. The first byte picks the reader (even: the
// native outline layout through ConvertGlyphOutline, with the orientation and
// scale from its other bits; odd: the outline record through
// OutlineContourSet::Read), the second the flattening tolerance. Every set is
// then flattened, its holes bridged (when the flattened set is small enough
// to do it quickly), and written and read back.
#include "core/BinaryStream.h"
#include "scene/FontOutline.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr float kScales[] = {1.0f, 1.0f / 2048.0f, 64.0f, 0.001f};
constexpr float kTolerances[] = {0.0f, 0.000001f, 0.0000011f, 0.001f, 0.01f, 0.5f, 1.0f, 100.0f};
// Bridging the holes pairs every hole point with every outer point, up to a
// work budget of millions of steps: beyond this many flattened points one
// input would take seconds, so larger sets are only flattened and counted.
constexpr int kMaxBridgedPoints = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t knob = data[1];
  data += 2;
  size -= 2;

  OutlineContourSet set;
  if ((mode & 1) != 0) {
    MemoryStreamReader reader(data, size);
    (void)set.Read(reader);
  } else {
    FontOutline holder;
    holder.setOrientation((mode >> 1) % 3);
    platform::GlyphMetrics metrics;
    metrics.cellIncX = static_cast<std::int16_t>(knob * 37 - 1000);
    holder.setGlyphMetrics(metrics);
    (void)ConvertGlyphOutline(holder, static_cast<std::uint32_t>(size), data, kScales[(mode >> 3) & 3], &set);
  }
  for (int i = 0; i < set.contourCount(); ++i) (void)set.CountPoints(i);

  OutlineContourSet flat;
  if (set.Flatten(&flat, kTolerances[knob & 7]) == kOk) {
    std::int64_t points = 0;
    for (int i = 0; i < flat.contourCount(); ++i) points += flat.CountPoints(i);
    if (points <= kMaxBridgedPoints) {
      flat.MergeHoles();
      for (int i = 0; i < flat.contourCount(); ++i) (void)flat.CountPoints(i);
    }
  }

  BinaryStreamWriter writer;
  if (set.Write(writer) == kOk) {
    MemoryStreamReader reader(writer.data(), static_cast<std::size_t>(writer.size()));
    OutlineContourSet again;
    if (again.Read(reader) != kOk) __builtin_trap();
  }
  return 0;
}
