// libFuzzer target: the record of an embedded data object read over a memory
// reader the way a section reader reads it, optionally followed by its part
// data; the player it made is then driven, and the object is written.
//
// Input: byte 0 the stream version (0: 1.0.830, 1: 1.5.115, 2: 4.5.0, 3:
// 1.0.530), byte 1 the options (bit 0 format 1, bit 1 part data after the
// record); the rest is the record after its begin tag (and the part data).
#include "media/EmbeddedData.h"
#include "platform/AudioDecoder.h"
#include "world/GlobalPlayer.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

kestrane::Universe* sUniverse = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  // A universe with a silent sound device, so that WAVE clips get players.
  sUniverse = kestrane::GlobalPlayer::GetStaticInstance().CreateUniverse(false, false, 1);
  if (sUniverse == nullptr || sUniverse->GetSoundDevice() == nullptr) std::abort();
  // Held for the whole run, so that the MIDI font is loaded once.
  if (kestrane::platform::StartAudioDecoders() != kestrane::platform::kDecodersOk) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  static const std::int16_t kVersions[4][3] = {{1, 0, 830}, {1, 5, 115}, {4, 5, 0}, {1, 0, 530}};
  const std::int16_t* version = kVersions[data[0] & 3];
  const std::uint8_t options = data[1];
  std::vector<std::uint8_t> body(data + 2, data + size);
  MemoryStreamReader reader(body.data(), body.size());
  reader.setVersion(version[0], version[1], version[2], 0);
  reader.setFormat((options & 1) != 0 ? 1 : 2);
  reader.setPass(kPassBodies);
  EmbeddedData object;
  object.SetOwner(sUniverse);
  ResultCode result = object.ReadRecord(reader);
  if (!Failed(result) && (options & 2) != 0) result = object.ReadPartData(reader, 2);
  if (Failed(result)) return 0;
  // Only WAVE clips are played: the decoders have targets of their own.
  if (object.kind() == EmbeddedData::kKindCompressedWave) {
    object.PlaySoundAt(0.01f, true);
    object.PauseSound();
    object.ResumeSound(false);
    if (AudioPlayer* player = object.player()) player->Update();
  }
  (void)object.IsSoundPlaying();
  (void)object.GetFloat(kPropertyEmbeddedDuration, 0);
  (void)object.GetName();
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  writer.setPass(kPassBodies);
  (void)object.WriteRecord(writer);
  return 0;
}
