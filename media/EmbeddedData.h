// EmbeddedData: a sound clip stored inside the stream (kind 1 WAVE stored
// zlib-compressed, kinds 2 MP3 and 3 MIDI stored as they are), read from its
// record or from a later block (part 2), and handed to a player as soon as
// its bytes are in: kind 1 to the universe's sound device, kinds 2 and 3 to
// a SoundPlayer of its own. The bytes are read in place from the block;
// only kind 1 allocates, for the inflated clip, freed once the player has
// its copy. The play-sound actions reach the player through the forwarders.
#pragma once

#include "format/Limits.h"
#include "media/AudioPlayer.h"
#include "scene/ResourceBase.h"
#include "world/Universe.h"
#include "core/FilePath.h"

#include <cstdint>

namespace kestrane {

class DirectSoundPlayer;
class SoundDevice;
class SoundPlayer;

inline constexpr PropertyId kPropertyEmbeddedFileName = 10400000;
inline constexpr PropertyId kPropertyEmbeddedHasPart2 = 10400001;
inline constexpr PropertyId kPropertyEmbeddedLoadClass = 10400002;
inline constexpr PropertyId kPropertyEmbeddedDuration = 10400003;

class EmbeddedData final : public ResourceBase {
 public:
  // Clip kinds as the record stores them.
  static constexpr int kKindCompressedWave = 1;
  static constexpr int kKindMp3 = 2;
  static constexpr int kKindMidi = 3;

  EmbeddedData();
  ~EmbeddedData() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassEmbeddedData; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20950; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20951; }
  // Releases the player, frees the file name, then detaches as a resource.
  void Detach() override;

  // --- properties ---------------------------------------------------------------------------
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;

  // --- record -------------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) override;
  [[nodiscard]] ResultCode ReadPartData(BinaryStreamReader& reader, int part) override;
  // The stored length, the bytes, and the player made from them: kFailed
  // when inflating fails or gives another size than the recorded one (no
  // player then), kReadFailed for a length past the bytes left or a
  // recorded size over the cap.
  [[nodiscard]] ResultCode ReadData(BinaryStreamReader& reader);

  // --- the player ----------------------------------------------------------------------------
  // Each does nothing (or answers 0, false, null) without a player.
  void PlaySoundAt(float seconds, bool loop);
  void StopSound();
  void PauseSound();
  void ResumeSound(bool loop);
  [[nodiscard]] bool IsSoundPlaying();
  void RewindSound();
  [[nodiscard]] float GetSoundDuration();
  [[nodiscard]] AudioPlayer* player() const { return mPlayer; }
  // Tests play through a player of their own, which the object does not
  // own; the object's own player is released first.
  void usePlayerForTesting(AudioPlayer* player) {
    releasePlayer();
    mPlayer = player;
  }
  // The duration that property 10400003 answers (0 without a player).
  [[nodiscard]] float durationOfSource();

  // The file-name part of the source path when there is one, else the file
  // name read from the stream (null when neither is there).
  [[nodiscard]] const char* GetName() const;
  [[nodiscard]] const char* fileName() const { return mFileName; }
  [[nodiscard]] int kind() const { return mKind; }
  [[nodiscard]] std::uint32_t dataSize() const { return mDataSize; }
  // Writing side: the file whose bytes the record carries.
  void setSourcePath(const char* path) { (void)mSourcePath.AssignText(path, false); }
  [[nodiscard]] const FilePath& sourcePath() const { return mSourcePath; }
  void setKind(int kind) { mKind = kind; }

  // The caps the reader applies; tests lower them.
  static Limits& limits();

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void releasePlayer();
  void setFileName(const char* text);
  [[nodiscard]] SoundDevice* universeSoundDevice() const;
  ResultCode writeData(BinaryStreamWriter& writer);

  AudioPlayer* mPlayer = nullptr;             // owned
  DirectSoundPlayer* mDevicePlayer = nullptr; // mPlayer when the device made it
  SoundPlayer* mOwnPlayer = nullptr;          // mPlayer when it is our SoundPlayer
  SoundDevice* mPlayerDevice = nullptr;       // the device that made mDevicePlayer
  FilePath mSourcePath;
  int mKind = kKindCompressedWave;
  std::uint32_t mDataSize = 0;
  char* mFileName = nullptr;
};

}  // namespace kestrane
