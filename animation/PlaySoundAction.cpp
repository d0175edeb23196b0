/*
 * Plays one EmbeddedData sound in step with the root clock. Start, Resume, Stop and Pause record
 * the wanted state in mState, but touch the sound only while the clock runs. OnClockStarted then
 * carries out the recorded state, and OnClockStopped silences the sound without changing it.
 * AttachSound and releaseSound are a pair that keeps the link, the read list and the sound's user
 * list in agreement. The record holds loop, volume and pan in the body and the sound itself in the
 * links.
 */
#include "animation/PlaySoundAction.h"

#include "animation/ActionRecordFields.h"
#include "media/AudioPlayer.h"
#include "media/EmbeddedData.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/Vector3.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

PlaySoundAction& asSound(ObjectBase& object) { return static_cast<PlaySoundAction&>(object); }

// NaN is tested first because std::clamp compares with < and would hand it back unchanged.
float clampedOr(float value, float low, float high, float fallback) {
  return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

}  // namespace

const PropertyDescriptor PlaySoundAction::kProperties[] = {
    {kPropertySoundLoop, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asSound(o).loop());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSound(o).setLoop(v.asBool());
       return kOk;
     }},
    {kPropertySoundVolume, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asSound(o).volume());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Goes through the setter, so a property write is clamped and reaches an existing player
       // like a direct call.
       asSound(o).setVolume(v.asFloat());
       return kOk;
     }},
    {kPropertySoundPan, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asSound(o).pan());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSound(o).setPan(v.asFloat());
       return kOk;
     }},
};

const PropertyDescriptor* PlaySoundAction::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

PlaySoundAction::PlaySoundAction() = default;

PlaySoundAction::~PlaySoundAction() { PlaySoundAction::Detach(); }

bool PlaySoundAction::IsKindOf(ClassCode code) const {
  return code == kClassPlaySoundAction || ActionBase::IsKindOf(code);
}

EmbeddedData* PlaySoundAction::sound() const { return static_cast<EmbeddedData*>(mSound.target()); }

// Undoes AttachSound step by step. The link goes last, and a negative index means that the action
// has no entry in the user list.
void PlaySoundAction::releaseSound() {
  EmbeddedData* data = sound();
  if (data == nullptr) return;
  RemoveReadObject(data);
  const int index = data->findUser(this);
  if (index >= 0) (void)data->RemoveUserAt(index);
  mSound.Release();
}

void PlaySoundAction::Detach() {
  // The sound goes first, while the base part of the action is still attached.
  releaseSound();
  ActionBase::Detach();
}

// Attaching the sound already held releases it and registers it anew, so its entries do not pile
// up. Null just leaves the action without a sound.
void PlaySoundAction::AttachSound(EmbeddedData* data) {
  MarkChanged();
  // The previous sound is let go of as SetSound does, so that it keeps no
  // entry for an action that no longer plays it.
  releaseSound();
  if (data == nullptr) return;
  mSound.SetTarget(data);
  AddReadObject(data);
  (void)data->AddUser(this, nullptr);
}

// Without a player the value is only stored; applyGains hands it over at the next Start or Resume.
void PlaySoundAction::setVolume(float volume) {
  if (std::isnan(volume)) return;
  mVolume = std::clamp(volume, 0.0f, 1.0f);
  EmbeddedData* data = sound();
  if (data != nullptr && data->player() != nullptr) data->player()->SetVolume(mVolume);
}

void PlaySoundAction::setPan(float pan) {
  if (std::isnan(pan)) return;
  mPan = std::clamp(pan, -1.0f, 1.0f);
  EmbeddedData* data = sound();
  if (data != nullptr && data->player() != nullptr) data->player()->SetPan(mPan);
}

// --- record ----------------------------------------------------------------------------

ResultCode PlaySoundAction::WriteBody(BinaryStreamWriter& writer) {
  // After the base body come loop, volume and pan, the order in which ReadBody takes them.
  ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  (void)writer.WriteBool(mLoop);
  (void)writeFloat(writer, mVolume);
  return writeFloat(writer, mPan);
}

// Volume and pan are not in this body and keep the values they had.
ResultCode PlaySoundAction::ReadOldBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  bool loop = false;
  result = reader.ReadBool(&loop);
  if (Failed(result)) return result;
  mLoop = loop;
  return kOk;
}

ResultCode PlaySoundAction::ReadBody(BinaryStreamReader& reader) {
  if (reader.IsNotNewerThan(1, 0, 815)) return ReadOldBody(reader);
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  // Read into locals, so a failure here leaves loop, volume and pan as they were.
  bool loop = false;
  float volume = 1.0f;
  float pan = 0.0f;
  (void)reader.ReadBool(&loop);
  (void)readFloat(reader, &volume);
  result = readFloat(reader, &pan);
  if (Failed(result)) return result;
  mLoop = loop;
  // Unlike the setters, which ignore NaN, this turns it into the default: a stored volume of 3
  // gives 1, NaN also gives 1, and a NaN pan gives 0.
  mVolume = clampedOr(volume, 0.0f, 1.0f, 1.0f);
  mPan = clampedOr(pan, -1.0f, 1.0f, 0.0f);
  return kOk;
}

ResultCode PlaySoundAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return writeOptionalRef(writer, *table, mSound.target());
}

ResultCode PlaySoundAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = readOptionalRef(reader, *table, kClassEmbeddedData, &object);
  if (Failed(result)) return result;
  // The cast relies on the class code passed to readOptionalRef.
  AttachSound(static_cast<EmbeddedData*>(object));
  return kOk;
}

// --- action ----------------------------------------------------------------------------

bool PlaySoundAction::clockRuns() const {
  // A missing world or clock counts as stopped. Start relies on this when it uses both without
  // testing them again.
  Universe* universe = world();
  const RootClockNode* clock = universe != nullptr ? universe->GetRootClock() : nullptr;
  return clock != nullptr && clock->isRunning();
}

bool PlaySoundAction::loopArgument() const {
  Universe* universe = world();
  return mLoop && universe != nullptr && universe->IsInteractive();
}

void PlaySoundAction::applyGains() {
  EmbeddedData* data = sound();
  if (data == nullptr || data->player() == nullptr) return;
  data->player()->SetVolume(mVolume);
  data->player()->SetPan(mPan);
}

// An interactive world plays with the loop flag. Any other world plays once, and only while the
// clock runs forward. The state becomes playing even if nothing sounds.
void PlaySoundAction::Start(float overshoot) {
  const bool runs = clockRuns();
  if (EmbeddedData* data = sound(); runs && data != nullptr) {
    applyGains();
    Universe* universe = world();
    if (universe->IsInteractive()) {
      data->PlaySoundAt(overshoot, mLoop);
    } else if (universe->GetRootClock()->isForward()) {
      data->PlaySoundAt(overshoot, false);
    }
    mPaused = false;
  }
  mState = kStatePlaying;
  if (!runs) {
    // The overshoot is kept for OnClockStarted; a later Start before then replaces it.
    mStartPending = true;
    mPendingOvershoot = overshoot;
  }
}

// A pending start is left pending, so after Start, Pause and Resume on a stopped clock the sound
// still begins through Start.
void PlaySoundAction::Resume() {
  if (EmbeddedData* data = sound(); clockRuns() && data != nullptr) {
    applyGains();
    data->ResumeSound(loopArgument());
    mPaused = false;
  }
  mState = kStatePlaying;
}

void PlaySoundAction::Stop() {
  if (EmbeddedData* data = sound(); clockRuns() && data != nullptr) {
    data->StopSound();
    mPaused = false;
  }
  mState = kStateStopped;
  // Cancels a start that was waiting for the clock.
  mStartPending = false;
}

void PlaySoundAction::Pause() {
  if (EmbeddedData* data = sound(); clockRuns() && data != nullptr) {
    data->PauseSound();
    // Set only when the sound was really told to pause; on a stopped clock just mState records the
    // wish.
    mPaused = true;
  }
  mState = kStatePaused;
}

void PlaySoundAction::Rewind() {
  if (EmbeddedData* data = sound()) data->RewindSound();
}

float PlaySoundAction::GetDuration() const {
  EmbeddedData* data = sound();
  if (data == nullptr) return 0.0f;
  // A looped sound has no end of its own, so the clock's end property serves as its duration.
  if (!mLoop) return data->GetSoundDuration();
  Universe* universe = world();
  RootClockNode* clock = universe != nullptr ? universe->GetRootClock() : nullptr;
  return clock != nullptr ? clock->GetFloat(kPropertyClockEnd, 0) : 0.0f;
}

bool PlaySoundAction::IsPlaying() const {
  EmbeddedData* data = sound();
  return data != nullptr && data->IsSoundPlaying();
}

void PlaySoundAction::OnClockStarted() {
  switch (mState) {
    case kStateStopped:
      Stop();
      break;
    case kStatePlaying:
      if (mStartPending) {
        // Cleared before the call, because Start sets it again if the clock turns out not to run.
        mStartPending = false;
        Start(mPendingOvershoot);
      } else {
        Resume();
      }
      break;
    case kStatePaused:
      Pause();
      break;
    default:
      break;
  }
}

void PlaySoundAction::OnClockStopped() {
  if (IsPlaying() && !IsPaused()) {
    // Pauses the data object directly instead of calling Pause, so mState stays playing and
    // OnClockStarted resumes the sound.
    if (EmbeddedData* data = sound()) data->PauseSound();
  }
}

}  // namespace kestrane
