/*
 * Turns the value of a clock property into a time on a track and applies the track to the target
 * at that time. Evaluate does the whole step: it maps the clock value by offset, speed and
 * direction, takes off the pause shift, wraps loops, applies, and checks whether an end was
 * passed. Pause and Resume act through mPausedTrackTime and mPauseShift, which Evaluate picks up
 * in its next run. Connect and Disconnect put the animator into the update graph and take it out.
 * ReadBody has to come before ReadLinks, since the stored clock property id decides whether a
 * clock reference follows.
 */
#include "animation/Animator.h"

#include "animation/KeyframeTrack.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/Vector3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kestrane {

namespace {

Animator& asAnimator(ObjectBase& object) { return static_cast<Animator&>(object); }

template <bool (Animator::*kGet)() const>
ResultCode getBool(ObjectBase& o, int, ValueVariant* out) {
  out->setBool((asAnimator(o).*kGet)());
  return kOk;
}

}  // namespace

const PropertyDescriptor Animator::kProperties[] = {
    {kPropertyAnimatorInterpolation, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asAnimator(o).interpolation());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asAnimator(o).SetInterpolation(v.asInt());
       return kOk;
     }},
    {kPropertyAnimatorTension, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       // Tension belongs to the track, not to the animator: without a keyframe track it reads as 0
       // and a write does nothing.
       KeyframeTrack* track = asAnimator(o).keyframeTrack();
       out->setFloat(track != nullptr ? track->tension() : 0.0f);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       KeyframeTrack* track = asAnimator(o).keyframeTrack();
       if (track == nullptr) return kNothingDone;
       track->SetTension(v.asFloat());
       return kOk;
     }},
    {kPropertyAnimatorRelative, ValueType::kBool, 0, &getBool<&Animator::relative>,
     [](ObjectBase& o, int, const ValueVariant& v) {
       asAnimator(o).SetRelative(v.asBool());
       return kOk;
     }},
    {kPropertyAnimatorLoop, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       // The flag is read from the end mode alone but written to both ends; switching it off gives
       // kEndHold, whatever mode was there before.
       out->setBool(asAnimator(o).GetAfterEndMode() == kEndLoop);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       const int mode = v.asBool() ? kEndLoop : kEndHold;
       asAnimator(o).SetAfterEndMode(mode);
       asAnimator(o).SetBeforeStartMode(mode);
       return kOk;
     }},
    {kPropertyAnimatorSpeed, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asAnimator(o).speed());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asAnimator(o).SetSpeed(v.asFloat());
       return kOk;
     }},
    {kPropertyAnimatorOffset, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asAnimator(o).offset());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asAnimator(o).SetOffset(v.asFloat());
       return kOk;
     }},
    {kPropertyAnimatorForward, ValueType::kBool, 0, &getBool<&Animator::forward>,
     [](ObjectBase& o, int, const ValueVariant& v) {
       asAnimator(o).SetForward(v.asBool());
       return kOk;
     }},
    {kPropertyAnimatorPaused, ValueType::kBool, 0, &getBool<&Animator::paused>,
     [](ObjectBase& o, int, const ValueVariant& v) {
       Animator& a = asAnimator(o);
       // A repeated write must stop here: a second Pause would capture the present clock time and
       // move the held position, and a Resume while running would compute its shift from an old
       // pause.
       if (v.asBool() == a.paused()) return kOk;
       if (v.asBool()) {
         a.Pause();
       } else {
         a.Resume(true);
       }
       return kOk;
     }},
    {kPropertyAnimatorEndMode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asAnimator(o).GetAfterEndMode());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       const int mode = v.asInt();
       if (mode < 0 || mode >= 6) return kOk;
       asAnimator(o).SetAfterEndMode(mode);
       asAnimator(o).SetBeforeStartMode(mode);
       return kOk;
     }},
};

Animator::Animator() = default;

Animator::~Animator() { Animator::Detach(); }

bool Animator::IsKindOf(ClassCode code) const { return code == kClassAnimator || BehaviourBase::IsKindOf(code); }

const PropertyDescriptor* Animator::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return BehaviourBase::findProperty(id);
}

ValueType Animator::PropertyType(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry->type;
  return BehaviourBase::PropertyType(id);
}

void Animator::Detach() {
  if (mClock != nullptr) mClock->RemoveInputDependant(this);
  mForward = true;
  mInterpolation = 1;
  mClock = nullptr;
  mClockPropertyId = -1;
  mSpeed = 1.0f;
  mOffset = 0.0f;
  mPaused = false;
  mPausedTrackTime = 0.0f;
  mAfterEndMode = kEndFinish;
  mBeforeStartMode = kEndFinish;
  mPauseShift = 0.0f;
  mLastAppliedTime = 0.0f;
  mConnected = false;
  BehaviourBase::Detach();
}

KeyframeTrack* Animator::keyframeTrack() const {
  TrackBase* track = GetTrack();
  return track != nullptr && track->IsKindOf(kClassKeyframeTrack) ? static_cast<KeyframeTrack*>(track)
                                                                   : nullptr;
}

float Animator::GetStartTime() const {
  const TrackBase* track = GetTrack();
  return track != nullptr ? track->GetStartTime() : 0.0f;
}

float Animator::GetEndTime() const {
  const TrackBase* track = GetTrack();
  return track != nullptr ? track->GetEndTime() : 0.0f;
}

void Animator::refresh() {
  UniverseServices* services = owner();
  if (Universe* world = services != nullptr ? services->asUniverse() : nullptr) world->RefreshNode(this);
}

void Animator::SetClock(LinkedObject* clock, PropertyId id) {
  // Graph edges move only while connected; before that the clock is just stored and Connect adds
  // the edge. The property id is taken over even when the object stays the same.
  if (clock != mClock) {
    if (mClock != nullptr && mConnected) mClock->RemoveInputDependant(this);
    mClock = clock;
    if (mClock != nullptr && mConnected) mClock->AddInputDependant(this);
  }
  mClockPropertyId = id;
}

void Animator::SetRelative(bool on) {
  if (on == mRelative) return;
  mRelative = on;
  refresh();
}

// Zero, negative and NaN speeds end up as kMinimumSpeed, since NaN fails the comparison too.
// TrackToClockTime divides by the speed and relies on this.
void Animator::SetSpeed(float speed) { mSpeed = speed >= kMinimumSpeed ? speed : kMinimumSpeed; }

void Animator::SetInterpolation(int mode) {
  if (AcceptsInterpolation(mode)) mInterpolation = mode;
}

void Animator::Connect() {
  if (mClock != nullptr) mClock->AddInputDependant(this);
  if (TrackBase* track = GetTrack()) {
    track->AddInputDependant(this);
    // The user entry is added only when there is none, so connecting twice leaves a single entry
    // for Disconnect to remove.
    if (track->findUser(this) < 0) track->AddUser(this, nullptr);
  }
  if (ObjectBase* target = GetTargetObject()) {
    if (target->IsKindOf(5)) static_cast<LinkedObject*>(target)->AddOutputDependant(this);
  }
  mConnected = true;
}

void Animator::Disconnect() {
  if (mClock != nullptr) mClock->RemoveInputDependant(this);
  if (TrackBase* track = GetTrack()) {
    track->RemoveInputDependant(this);
    const int user = track->findUser(this);
    if (user >= 0) track->RemoveUserAt(user);
  }
  if (ObjectBase* target = GetTargetObject()) {
    if (target->IsKindOf(5)) static_cast<LinkedObject*>(target)->RemoveOutputDependant(this);
  }
  mConnected = false;
}

// --- time mapping --------------------------------------------------------------------------

float Animator::ClockValue() const { return mClock != nullptr ? mClock->GetFloat(mClockPropertyId, 0) : 0.0f; }

float Animator::ClockToTrackTime(float x) const {
  // With offset 2, speed 2 and clock value 5 the forward time is 6; played backward on a track of
  // duration 10 it is 4.
  const float t = (x - mOffset) * mSpeed;
  if (mForward) return t;
  const TrackBase* track = GetTrack();
  return (track != nullptr ? track->GetDuration() : 0.0f) - t;
}

// The inverse of ClockToTrackTime: with the same offset, speed and duration, backward track time 4
// gives (10 - 4) / 2 + 2 = 5.
float Animator::TrackToClockTime(float t) const {
  if (mForward) return t / mSpeed + mOffset;
  const TrackBase* track = GetTrack();
  const float d = track != nullptr ? track->GetDuration() : 0.0f;
  return (d - t) / mSpeed + mOffset;
}

float Animator::GetClockStartTime() const {
  const float first = mBeforeStartMode == kEndFinish ? GetStartTime() : 0.0f;
  // Backward play maps the track's end to the earlier clock time, so the smaller of the two is the
  // start. For duration 10, speed 1 and offset 0, track times 0 and 10 become clock times 10 and
  // 0.
  return std::min(TrackToClockTime(first), TrackToClockTime(GetEndTime() + mPauseShift));
}

float Animator::GetClockEndTime() const {
  // With kEndFinish the run has an end of its own, moved by the pause shift. In the other modes it
  // lasts as long as the root clock, so that clock's end property is the answer; without a root
  // clock it is 0.
  if (mAfterEndMode == kEndFinish) {
    return std::max(TrackToClockTime(GetStartTime()), TrackToClockTime(GetEndTime() + mPauseShift));
  }
  UniverseServices* services = owner();
  Universe* world = services != nullptr ? services->asUniverse() : nullptr;
  RootClockNode* clock = world != nullptr ? world->GetRootClock() : nullptr;
  return clock != nullptr ? clock->GetFloat(kPropertyClockEnd, 0) : 0.0f;
}

float Animator::GetClockDuration() const { return std::max(0.0f, GetClockEndTime() - GetClockStartTime()); }

void Animator::Pause() {
  // The shift of earlier pauses is taken off, so the held time is the one Evaluate would play now,
  // before wrapping.
  mPausedTrackTime = ClockToTrackTime(ClockValue()) - mPauseShift;
  mPaused = true;
}

void Animator::Resume(bool keepPosition) {
  // Paused at track time 3 and resumed when the clock stands for 8, the shift becomes 5 and play
  // goes on at 8 - 5 = 3. Without keepPosition the shift is 0 and play jumps to where the clock
  // is.
  mPauseShift = keepPosition ? ClockToTrackTime(ClockValue()) - mPausedTrackTime : 0.0f;
  mPaused = false;
}

float Animator::Wrap(float t) const {
  const float s = GetStartTime();
  const float e = GetEndTime();
  // On a track from 0 to 2, a looping time of -0.5 becomes 2 - 0.5 = 1.5, and 2.5 becomes 0.5.
  // Both directions of play give these results; only the distance inside fmod is measured from the
  // other end.
  if (t < s && mBeforeStartMode == kEndLoop) {
    // A track of zero length would give fmod a divisor of 0 and so a NaN time.
    if (s == e) return s;
    return mForward ? e - std::fmod(s - t, e - s) : e - std::fmod(e - t, e - s);
  }
  if (t > e && mAfterEndMode == kEndLoop) {
    if (s == e) return e;
    return mForward ? s + std::fmod(t - e, e - s) : s + std::fmod(t - s, e - s);
  }
  return t;
}

void Animator::ApplyAtStart() { ApplyAt(GetStartTime(), mBeforeStartMode, mAfterEndMode); }

void Animator::ApplyAtEnd() { ApplyAt(GetEndTime(), mBeforeStartMode, mAfterEndMode); }

void Animator::ResetLastTime() {
  // The lowest float makes a first time past the end count as a crossing, while a first time
  // before the start does not.
  mLastAppliedTime = -FLT_MAX;
  mBelowOffset = false;
}

void Animator::queueFinished() {
  UniverseServices* services = owner();
  if (Universe* world = services != nullptr ? services->asUniverse() : nullptr) world->QueueUpdateNotice(this);
}

void Animator::CheckFinished(float t) {
  // Listeners react to the first notice: it goes out when the clock falls
  // below the offset, not in every step it stays there.
  const bool below = ClockValue() < mOffset;
  const bool wasBelow = mBelowOffset;
  mBelowOffset = below;
  if (below) {
    if (!wasBelow) queueFinished();
    return;
  }
  if (mAfterEndMode != kEndFinish) return;
  const float s = GetStartTime();
  const float e = GetEndTime();
  if (t > e + kEndSlack) {
    // Compared with the previous time, so the notice goes out in the step that crosses the end and
    // not in those after it. With an end at 2 and a last time of 1.5, a step to 3 reports and the
    // next one to 4 does not, taking the slack as small.
    if (mLastAppliedTime <= e + kEndSlack) {
      UniverseServices* services = owner();
      Universe* world = services != nullptr ? services->asUniverse() : nullptr;
      // The step may land past the end; an interactive world gets the exact end time applied
      // before the notice is queued.
      if (world != nullptr && world->IsInteractive()) ApplyAtEnd();
      queueFinished();
    }
  } else if (t < s - kEndSlack && mLastAppliedTime >= s - kEndSlack) {
    queueFinished();
  }
}

ResultCode Animator::Evaluate() {
  if (GetTrack() == nullptr || GetTargetObject() == nullptr || mClock == nullptr) return kOk;
  // While paused the held time is applied again, whatever the clock does, and no finish check is
  // made.
  if (mPaused) {
    const float t = Wrap(mPausedTrackTime);
    if (!std::isfinite(t)) return kOk;
    ApplyAt(t, mBeforeStartMode, mAfterEndMode);
    mLastAppliedTime = t;
    return kOk;
  }
  const float t = Wrap(ClockToTrackTime(ClockValue()) - mPauseShift);
  // The clock may be any float property: a time that is not finite applies nothing.
  if (!std::isfinite(t)) return kOk;
  ApplyAt(t, mBeforeStartMode, mAfterEndMode);
  // CheckFinished needs the time of the previous step, so mLastAppliedTime is updated after it.
  CheckFinished(t);
  mLastAppliedTime = t;
  return kOk;
}

// --- update graph --------------------------------------------------------------------------

void Animator::GetInput(int, ObjectBase** outObject, PropertyId* outId) const {
  *outObject = mClock;
  *outId = mClockPropertyId;
}

bool Animator::WritesProperty(ObjectBase* object, PropertyId id) const {
  ObjectBase* target = GetTargetObject();
  return object != nullptr && object == target && target->PropertyIdMatches(id, GetTargetPropertyId());
}

bool Animator::ReadsProperty(ObjectBase* object, PropertyId id) const {
  // Answers only for the object as a whole; a question about one property gets false, even for the
  // clock property.
  return id == kAnyProperty && object != nullptr && (object == mClock || object == GetTrack());
}

bool Animator::FollowDrag(int, PropertyId) {
  KeyframeTrack* track = keyframeTrack();
  UniverseServices* services = owner();
  Universe* world = services != nullptr ? services->asUniverse() : nullptr;
  if (track == nullptr || world == nullptr || GetTargetObject() == nullptr) return false;
  // The host hook knows the objects by their table indexes.
  return world->CallHostService(tableIndex(), track->tableIndex(), GetTargetObject()->tableIndex(),
                                GetTargetPropertyId(), 0) != 0;
}

// --- record --------------------------------------------------------------------------------

ResultCode Animator::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = BehaviourBase::WriteBody(writer);
  if (Failed(result)) return result;
  result = writeFloat(writer, mSpeed);
  if (Failed(result)) return result;
  result = writeFloat(writer, mOffset);
  if (Failed(result)) return result;
  result = writer.WritePackedBools3(mForward, mRelative, mNoDragFollow);
  if (Failed(result)) return result;
  const bool rootClock = mClock == nullptr || mClock->IsKindOf(kClassRootClockNode);
  // -1 stands for the root clock or no clock and tells ReadLinks that no reference follows;
  // WriteLinks makes the same test and must agree.
  result = writer.WriteInt32(rootClock ? -1 : mClockPropertyId);
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(5, static_cast<std::uint32_t>(std::clamp(mInterpolation, 0, 5)));
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(6, static_cast<std::uint32_t>(std::clamp(mAfterEndMode, 0, 6)));
  if (Failed(result)) return result;
  return writer.WriteSizedInt(6, static_cast<std::uint32_t>(std::clamp(mBeforeStartMode, 0, 6)));
}

ResultCode Animator::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = BehaviourBase::ReadBody(reader);
  if (Failed(result)) return result;
  // The fields go into locals and the members are set only after the last read, so a record that
  // breaks off leaves this class's members alone.
  float speed = 0.0f;
  float offset = 0.0f;
  bool forward = true;
  bool relative = false;
  bool noDrag = false;
  std::int32_t clockId = -1;
  std::uint32_t interpolation = 0;
  std::uint32_t after = 0;
  std::uint32_t before = 0;
  result = readFloat(reader, &speed);
  if (Failed(result)) return result;
  result = readFloat(reader, &offset);
  if (Failed(result)) return result;
  result = reader.ReadPackedBools3(&forward, &relative, &noDrag);
  if (Failed(result)) return result;
  result = reader.ReadInt32(&clockId);
  if (Failed(result)) return result;
  result = reader.ReadSizedInt(5, &interpolation);
  if (Failed(result)) return result;
  result = reader.ReadSizedInt(6, &after);
  if (Failed(result)) return result;
  result = reader.ReadSizedInt(6, &before);
  if (Failed(result)) return result;
  // The setters' limits hold for stored values too: a speed of 0 would
  // divide by zero.
  mSpeed = std::isfinite(speed) && speed >= kMinimumSpeed ? speed : kMinimumSpeed;
  mOffset = std::isfinite(offset) ? offset : 0.0f;
  mForward = forward;
  mRelative = relative;
  mNoDragFollow = noDrag;
  mClockPropertyId = clockId;
  // The stored field can hold 5 here and 6 in the two below, one more than the modes kept, so
  // those values fall back to 1 and kEndFinish.
  mInterpolation = interpolation < 5 ? static_cast<int>(interpolation) : 1;
  mAfterEndMode = after < 6 ? static_cast<int>(after) : kEndFinish;
  mBeforeStartMode = before < 6 ? static_cast<int>(before) : kEndFinish;
  return kOk;
}

ResultCode Animator::WriteLinks(BinaryStreamWriter& writer) {
  if (mClock == nullptr || mClock->IsKindOf(kClassRootClockNode)) return kNothingDone;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return table->WriteObjectRef(writer, mClock);
}

ResultCode Animator::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  // ReadBody left -1 for the root clock, so nothing is read from the stream and the clock comes
  // from the world. The id is then replaced by the real property, which ClockValue needs.
  if (mClockPropertyId == -1) {
    Universe* world = table->asUniverse();
    mClock = world != nullptr ? world->GetRootClock() : nullptr;
    mClockPropertyId = kPropertyClockValue;
    return kOk;
  }
  ObjectBase* clock = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, 5, &clock);
  if (Failed(result)) return result;
  if (clock == nullptr || !clock->IsKindOf(5)) return kReadFailed;
  mClock = static_cast<LinkedObject*>(clock);
  return kOk;
}

}  // namespace kestrane
