// libFuzzer target: the keyframe track record reader over a memory reader,
// for every typed track class. A failed read leaves the track without keys;
// a good one has finite, strictly increasing key times, writes, reads back
// and writes the same bytes again, and is then played: key search, values
// at times around and between the keys in every interpolation and end
// mode, and, for point lists, applied to a small geometry.
//
// Input: byte 0 picks the track class (0 float, 1 bool, 2 int, 3 vector2,
// 4 vector3, 5 rotation, 6 vertex data, 7 colour), byte 1 the stream
// version; the rest is the track body.
#include "animation/TypedTrack.h"
#include "scene/BoxShape.h"
#include "core/BinaryStream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace kestrane {
namespace {

constexpr std::int16_t kVersions[][3] = {{1, 0, 812}, {3, 0, 46}, {4, 5, 0}};
constexpr std::uint8_t kNewest = std::size(kVersions) - 1;

void configure(BinaryStream& stream, std::uint8_t versionByte) {
  const auto& version = kVersions[versionByte % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

std::unique_ptr<KeyframeTrack> makeTrack(std::uint8_t kind) {
  switch (kind % 8) {
    case 0: return std::make_unique<FloatTrack>();
    case 1: return std::make_unique<BoolTrack>();
    case 2: return std::make_unique<IntTrack>();
    case 3: return std::make_unique<Vector2Track>();
    case 4: return std::make_unique<Vector3Track>();
    case 5: return std::make_unique<RotationTrack>();
    case 6: return std::make_unique<VertexDataTrack>();
    default: return std::make_unique<ColorTrack>();
  }
}

std::vector<std::uint8_t> writeTrack(KeyframeTrack& track) {
  BinaryStreamWriter writer;
  configure(writer, kNewest);
  if (Failed(track.WriteBody(writer)) || Failed(writer.status())) std::abort();  // what was read must write
  return writer.bytes();
}

template <class Track>
void playValues(Track& track, float t) {
  for (int mode = 0; mode <= 5; ++mode) {
    (void)track.ValueAt(t, mode, kEndLoop, kEndLoop);
    (void)track.ValueAt(t, mode, kEndFinish, kEndHold);
  }
}

void play(KeyframeTrack& track, VertexGeometry& geometry, float t) {
  (void)track.FindKey(t);
  switch (track.TypeCode()) {
    case kClassFloatTrack: playValues(static_cast<FloatTrack&>(track), t); break;
    case kClassBoolTrack: playValues(static_cast<BoolTrack&>(track), t); break;
    case kClassIntTrack: playValues(static_cast<IntTrack&>(track), t); break;
    case kClassVector2Track: playValues(static_cast<Vector2Track&>(track), t); break;
    case kClassVector3Track: playValues(static_cast<Vector3Track&>(track), t); break;
    case kClassColorTrack: playValues(static_cast<ColorTrack&>(track), t); break;
    case kClassRotationTrack: {
      Rotation out;
      for (int mode = 0; mode <= 5; ++mode) static_cast<RotationTrack&>(track).ValueAt(t, mode, kEndLoop, kEndLoop, &out);
      break;
    }
    case kClassVertexDataTrack:
      for (int mode = 0; mode <= 3; ++mode) static_cast<VertexDataTrack&>(track).ApplyAt(t, mode, (mode & 1) != 0, &geometry);
      break;
    default:
      break;
  }
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  std::unique_ptr<KeyframeTrack> track = makeTrack(data[0]);
  MemoryStreamReader reader(data + 2, size - 2);
  configure(reader, data[1]);
  if (Failed(track->ReadBody(reader))) {
    if (track->keyCount() != 0) std::abort();  // no half-read keys stay
    return 0;
  }
  for (int i = 0; i < track->keyCount(); ++i) {
    const float t = track->KeyTime(i);
    if (!std::isfinite(t) || (i > 0 && !(track->KeyTime(i - 1) < t))) std::abort();
  }
  const std::vector<std::uint8_t> first = writeTrack(*track);
  std::unique_ptr<KeyframeTrack> copy = makeTrack(data[0]);
  MemoryStreamReader again(first.data(), first.size());
  configure(again, kNewest);
  if (Failed(copy->ReadBody(again)) || writeTrack(*copy) != first) std::abort();

  BoxShape geometry;
  const float start = track->GetStartTime();
  const float end = track->GetEndTime();
  for (int i = 0; i < track->keyCount() && i < 64; ++i) {
    const float t = track->KeyTime(i);
    play(*track, geometry, t);
    if (i + 1 < track->keyCount()) play(*track, geometry, 0.5f * t + 0.5f * track->KeyTime(i + 1));
  }
  play(*track, geometry, start - 1.0f);
  play(*track, geometry, end + 1.0f);
  play(*track, geometry, std::nanf(""));
  track->SetTension(0.5f);
  play(*track, geometry, 0.5f * start + 0.5f * end);
  return 0;
}
