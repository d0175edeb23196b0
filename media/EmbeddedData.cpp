/*
 * Reads a sound clip out of a stream, hands its bytes to a player, and writes clips back out from
 * a source file. ReadBody takes the record's fields and goes on to ReadData unless part 2 is
 * flagged; ReadPartData reaches the same ReadData later, so mKind and mDataSize must already be
 * there from the record. After a load, mPlayer points at the object held in mDevicePlayer or
 * mOwnPlayer, or is null when none was made, and the playback calls go through it. Writing never
 * uses the bytes read earlier: the clip comes from the file at mSourcePath.
 */
#include "media/EmbeddedData.h"

#include "media/DirectSoundPlayer.h"
#include "media/SoundDevice.h"
#include "media/SoundPlayer.h"
#include "core/BinaryStream.h"
#include "core/ValueVariant.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

namespace kestrane {

namespace {

// The cast is unchecked. It holds because kProperties is handed out only by
// EmbeddedData::findProperty.
EmbeddedData& asData(ObjectBase& object) { return static_cast<EmbeddedData&>(object); }

constexpr std::uint8_t kPart2Flag = 1u << 2;
// Reading and writing pass the same bound for the kind and have to stay in step.
constexpr std::uint32_t kKindMaximum = 10;

}  // namespace

const PropertyDescriptor EmbeddedData::kProperties[] = {
    {kPropertyEmbeddedFileName, ValueType::kString, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       const FilePath& path = asData(o).sourcePath();
       out->SetText(path.IsSet() ? path.GetFileName() : nullptr);
       return kOk;
     },
     nullptr},
    {kPropertyEmbeddedHasPart2, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(o.HasPart(2));
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& value) {
       const std::uint8_t flags = o.partFlags();
       // Only bit 2 changes: flags 1 become 5 when it is set, and flags 5 become 1 when it is
       // cleared.
       o.setPartFlags(value.asBool() ? (flags | kPart2Flag)
                                     : static_cast<std::uint8_t>(flags & ~kPart2Flag));
       return kOk;
     }},
    {kPropertyEmbeddedLoadClass, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(o.loadClass());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& value) {
       o.setLoadClass(value.asInt());
       return kOk;
     }},
    // A set is ignored without a failure.
    {kPropertyEmbeddedDuration, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asData(o).durationOfSource());
       return kOk;
     },
     [](ObjectBase&, int, const ValueVariant&) { return kNothingDone; }},
};

// The class's own table is searched first, so its entry wins over one of the base class with the
// same id.
const PropertyDescriptor* EmbeddedData::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ResourceBase::findProperty(id);
}

Limits& EmbeddedData::limits() {
  // One instance serves all EmbeddedData objects, so a cap changed here applies to every later
  // ReadData.
  static Limits sLimits;
  return sLimits;
}

EmbeddedData::EmbeddedData() = default;

// Detach leaves this class's pointers null, so destroying an object that was already detached
// frees neither the player nor the name twice.
EmbeddedData::~EmbeddedData() { EmbeddedData::Detach(); }

bool EmbeddedData::IsKindOf(ClassCode code) const {
  return code == kClassEmbeddedData || ResourceBase::IsKindOf(code);
}

void EmbeddedData::Detach() {
  releasePlayer();
  setFileName(nullptr);
  ResourceBase::Detach();
}

bool EmbeddedData::IsPropertyWritable(PropertyId id) const {
  if (id == kPropertyEmbeddedHasPart2 || id == kPropertyEmbeddedLoadClass) return true;
  // The duration answers false although kProperties gives it a setter, because that setter changes
  // nothing.
  if (id == kPropertyEmbeddedFileName || id == kPropertyEmbeddedDuration) return false;
  return ResourceBase::IsPropertyWritable(id);
}

bool EmbeddedData::SecondPropertyTest(PropertyId id) const {
  // The range test relies on the four ids being consecutive, from 10400000 to 10400003.
  if (id >= kPropertyEmbeddedFileName && id <= kPropertyEmbeddedDuration) return false;
  return ResourceBase::SecondPropertyTest(id);
}

// --- names ------------------------------------------------------------------------------------

void EmbeddedData::setFileName(const char* text) {
  // The old name is freed before the new one is copied, so text must not point into mFileName.
  // Empty text and a failed allocation both leave the name null.
  delete[] mFileName;
  mFileName = nullptr;
  if (text == nullptr || *text == '\0') return;
  const std::size_t length = std::strlen(text);
  mFileName = new (std::nothrow) char[length + 1];
  if (mFileName != nullptr) std::memcpy(mFileName, text, length + 1);
}

const char* EmbeddedData::GetName() const {
  if (mSourcePath.IsSet()) return mSourcePath.GetFileName();
  return mFileName;
}

// --- the player -------------------------------------------------------------------------------

SoundDevice* EmbeddedData::universeSoundDevice() const {
  // A null at any step gives null. ReadData then makes no player for an inflated clip, but still
  // builds a SoundPlayer for the other kinds.
  UniverseServices* services = owner();
  Universe* universe = services != nullptr ? services->asUniverse() : nullptr;
  return universe != nullptr ? universe->GetSoundDevice() : nullptr;
}

// mPlayer itself is never deleted: it is a second pointer to one of the two players below, or a
// player lent by usePlayerForTesting. Clearing all four pointers makes a repeated call harmless.
void EmbeddedData::releasePlayer() {
  if (mDevicePlayer != nullptr) {
    // A device player leaves its device's mixer before it is freed; one
    // whose device closed first only frees itself.
    if (mPlayerDevice != nullptr && mDevicePlayer->device() == mPlayerDevice) {
      mPlayerDevice->DestroyPlayer(mDevicePlayer);
    } else {
      mDevicePlayer->Close();
      delete mDevicePlayer;
    }
  }
  if (mOwnPlayer != nullptr) {
    mOwnPlayer->Close();
    delete mOwnPlayer;
  }
  mPlayer = nullptr;
  mDevicePlayer = nullptr;
  mOwnPlayer = nullptr;
  mPlayerDevice = nullptr;
}

void EmbeddedData::PlaySoundAt(float seconds, bool loop) {
  if (mPlayer != nullptr) mPlayer->PlayAt(seconds, loop);
}

void EmbeddedData::StopSound() {
  if (mPlayer != nullptr) mPlayer->Stop();
}

void EmbeddedData::PauseSound() {
  if (mPlayer != nullptr) mPlayer->Pause();
}

void EmbeddedData::ResumeSound(bool loop) {
  if (mPlayer != nullptr) mPlayer->Resume(loop);
}

bool EmbeddedData::IsSoundPlaying() { return mPlayer != nullptr && mPlayer->IsPlaying(); }

void EmbeddedData::RewindSound() {
  if (mPlayer != nullptr) mPlayer->Rewind();
}

float EmbeddedData::GetSoundDuration() { return mPlayer != nullptr ? mPlayer->GetDuration() : 0.0f; }

float EmbeddedData::durationOfSource() { return GetSoundDuration(); }

// --- record -----------------------------------------------------------------------------------

ResultCode EmbeddedData::ReadBody(BinaryStreamReader& reader) {
  // Old format-1 streams always bring the clip in a later block.
  if (reader.format() == 1 && reader.IsNotNewerThan(1, 0, 530)) {
    setPartFlags(partFlags() | kPart2Flag);
  }
  ResultCode result = ResourceBase::ReadBody(reader);
  if (Failed(result)) return result;
  std::uint32_t kind = kKindCompressedWave;
  const char* text = nullptr;
  // Up to 1.5.115 the name is stored only in format 1, where it ends the record; format 2 goes
  // from the kind straight to the size. Up to 1.0.830 there is no kind either, so it stays at
  // kKindCompressedWave.
  if (reader.IsNotNewerThan(1, 5, 115)) {
    if (!reader.IsNotNewerThan(1, 0, 830)) {
      result = reader.ReadSizedInt(kKindMaximum, &kind);
      if (Failed(result)) return result;
    }
    mKind = static_cast<int>(kind);
    if (reader.format() == 1) {
      result = reader.ReadString(&text);
      if (Failed(result)) return result;
      setFileName(text);
      return kOk;
    }
    if (reader.format() != 2) return kNotHandled;
  } else {
    // Newer streams store the kind and the name whatever the format, and only format 2 goes on to
    // the size and the clip.
    result = reader.ReadSizedInt(kKindMaximum, &kind);
    if (Failed(result)) return result;
    mKind = static_cast<int>(kind);
    result = reader.ReadString(&text);
    if (Failed(result)) return result;
    setFileName(text);
    if (reader.format() != 2) return kOk;
  }
  // The size is kept in the object because ReadData checks the inflated clip against it, possibly
  // much later through ReadPartData.
  result = reader.ReadInt32(&mDataSize);
  if (Failed(result)) return result;
  if (HasPart(2)) return kOk;
  return ReadData(reader);
}

ResultCode EmbeddedData::ReadData(BinaryStreamReader& reader) {
  std::uint32_t stored = 0;
  ResultCode result = reader.ReadInt32(&stored);
  if (Failed(result)) return result;
  // The length is checked against the bytes left before it is used to size the copy below.
  if (!reader.canRead(stored, 1)) {
    reader.markFailed();
    return kReadFailed;
  }
  const std::uint8_t* bytes = reader.ReadInPlace(stored);
  std::unique_ptr<std::uint8_t[]> stagedCopy;
  if (bytes == nullptr && stored != 0) {
    // A reader that cannot answer in place (a file reader) gives a copy.
    stagedCopy.reset(new (std::nothrow) std::uint8_t[stored]);
    if (!stagedCopy) return kFailed;
    result = reader.ReadBytes(stagedCopy.get(), stored);
    if (Failed(result)) return result;
    bytes = stagedCopy.get();
  }
  // Streams up to 1.0.830 are inflated whatever mKind says.
  const bool inflate = reader.IsNotNewerThan(1, 0, 830) || mKind == kKindCompressedWave;
  const std::uint8_t* clip = bytes;
  std::size_t clipSize = stored;
  std::unique_ptr<std::uint8_t[]> inflated;
  if (inflate) {
    const Limits& caps = limits();
    if (mDataSize > caps.embeddedDataMax) return kReadFailed;
    // Both caps are tested before the allocation. The product is taken in 64 bits since it can
    // pass 32; with a ratio cap of 100, 1000 stored bytes could claim at most 100000.
    if (static_cast<std::uint64_t>(mDataSize) >
        static_cast<std::uint64_t>(stored) * caps.inflateRatioMax) {
      return kFailed;
    }
    inflated.reset(new (std::nothrow) std::uint8_t[mDataSize == 0 ? 1 : mDataSize]);
    if (!inflated) return kFailed;
    // uncompress takes the buffer's capacity in length and puts the size it produced there. Longer
    // data fails for lack of room, and shorter data shows up as a smaller length.
    uLongf length = mDataSize;
    const int z = uncompress(inflated.get(), &length, bytes, stored);
    // A short or long result is as bad as a zlib error.
    if (z != Z_OK || length != mDataSize) {
      // This failure drops the player already there, while the earlier returns leave it in place.
      releasePlayer();
      return kFailed;
    }
    clip = inflated.get();
    clipSize = mDataSize;
  }
  // The old player goes only once the new clip is ready, and before the pointers to it are
  // overwritten.
  releasePlayer();
  if (inflate) {
    SoundDevice* device = universeSoundDevice();
    if (device != nullptr) {
      mDevicePlayer = device->CreatePlayer(clip, clipSize);
      // The device is remembered with the player so that releasePlayer can give the player back to
      // the same one.
      if (mDevicePlayer != nullptr) mPlayerDevice = device;
      mPlayer = mDevicePlayer;
    }
  } else if (mKind == kKindMp3 || mKind == kKindMidi) {
    mOwnPlayer = new (std::nothrow) SoundPlayer(universeSoundDevice());
    if (mOwnPlayer != nullptr) {
      // A clip that does not open stays with its player, which holds nothing.
      (void)mOwnPlayer->Load(clip, clipSize, mKind);
      mPlayer = mOwnPlayer;
    }
  }
  return kOk;
}

ResultCode EmbeddedData::ReadPartData(BinaryStreamReader& reader, int part) {
  if (part != 2) return kNothingDone;
  const ResultCode result = ReadData(reader);
  if (!Failed(result)) MarkChanged();
  return result;
}

ResultCode EmbeddedData::writeData(BinaryStreamWriter& writer) {
  std::int64_t size = 0;
  std::unique_ptr<std::uint8_t[]> file;
  // Without a source path, or when the file cannot be read, an empty clip is written instead of
  // failing.
  if (mSourcePath.IsSet() && ReadWholeFile(mSourcePath, &size, &file) != kOk) size = 0;
  if (size > 0x7FFFFFFF) return kWriteFailed;
  if (mKind != kKindCompressedWave) {
    ResultCode result = writer.WriteInt32(static_cast<std::int32_t>(size));
    // An empty clip ends after its length, as file may be null then.
    if (Failed(result) || size == 0) return result;
    return writer.WriteBytes(file.get(), static_cast<std::size_t>(size));
  }
  // The extra room is for data that does not shrink: 1000 bytes get a buffer of 1022. compress2
  // then replaces bound with the packed length, which is what gets written.
  uLongf bound = static_cast<uLongf>(static_cast<double>(size) * 1.01 + 12.0);
  std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[bound]);
  if (!packed) return kWriteFailed;
  static const std::uint8_t kNothing = 0;
  if (compress2(packed.get(), &bound, size > 0 ? file.get() : &kNothing, static_cast<uLong>(size),
                9) != Z_OK) {
    return kWriteFailed;
  }
  ResultCode result = writer.WriteInt32(static_cast<std::int32_t>(bound));
  if (Failed(result)) return result;
  return writer.WriteBytes(packed.get(), bound);
}

// The order of kind, name, size and clip matches the newest branch of ReadBody.
ResultCode EmbeddedData::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ResourceBase::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(kKindMaximum, static_cast<std::uint32_t>(mKind));
  if (Failed(result)) return result;
  result = writer.WriteString(mSourcePath.IsSet() ? mSourcePath.GetFileName() : mFileName);
  if (Failed(result) || writer.format() != 2) return result;
  // This is the size before packing, the one ReadData expects after inflating.
  const std::int64_t fileSize = mSourcePath.IsSet() ? mSourcePath.GetFileSize() : 0;
  result = writer.WriteInt32(static_cast<std::int32_t>(fileSize > 0x7FFFFFFF ? 0 : fileSize));
  if (Failed(result) || HasPart(2)) return result;
  return writeData(writer);
}

ResultCode EmbeddedData::WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) {
  if (part != 2) return kNothingDone;
  // The clip is compressed already.
  if (outStoreRaw != nullptr) *outStoreRaw = true;
  return writeData(writer);
}

}  // namespace kestrane
