// Animator: the behaviour that plays a keyframe track against a clock. Each
// step it reads the clock (any float property; the root clock by default),
// maps it to a track time (speed, offset, direction, pause shift), wraps the
// time for looping end modes, lets the concrete class evaluate the track and
// write its target, and posts a finished notice when the end is passed.
#pragma once

#include "behaviours/BehaviourBase.h"

namespace kestrane {

class KeyframeTrack;
class TrackBase;

inline constexpr PropertyId kPropertyAnimatorInterpolation = 40100000;
inline constexpr PropertyId kPropertyAnimatorTension = 40100001;
inline constexpr PropertyId kPropertyAnimatorRelative = 40100002;
inline constexpr PropertyId kPropertyAnimatorLoop = 40100003;
inline constexpr PropertyId kPropertyAnimatorSpeed = 40100004;
inline constexpr PropertyId kPropertyAnimatorOffset = 40100005;
inline constexpr PropertyId kPropertyAnimatorForward = 40100006;
inline constexpr PropertyId kPropertyAnimatorPaused = 40100007;
inline constexpr PropertyId kPropertyAnimatorEndMode = 40100008;

class Animator : public BehaviourBase {
 public:
  static constexpr float kMinimumSpeed = 0.01f;
  // Slack of the end tests.
  static constexpr float kEndSlack = 0.0001f;

  Animator();
  ~Animator() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Resets the fields; the concrete classes disconnect first.
  void Detach() override;

  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override { return id != kAnyProperty; }

  // Body after the behaviour body: speed, offset, packed flags (forward,
  // relative, noDragFollow), clock property id, interpolation and both end
  // modes. Read values outside the setters' limits take the defaults.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The clock as a reference unless it is the root clock.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- the update graph ----------------------------------------------------------------
  [[nodiscard]] bool CanFollowDrag() const override { return !mNoDragFollow; }
  [[nodiscard]] bool NeedsTimeStep() const override { return true; }
  [[nodiscard]] int GetInputCount() const override { return 1; }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  [[nodiscard]] bool WritesProperty(ObjectBase* object, PropertyId id) const override;
  [[nodiscard]] bool ReadsProperty(ObjectBase* object, PropertyId id) const override;
  void OnActivated() override { ResetLastTime(); }
  // Always kOk; an animator without track, clock or target does nothing.
  ResultCode Evaluate() override;
  bool FollowDrag(int modeFlags, PropertyId id) override;

  // --- the concrete classes' part ------------------------------------------------------
  [[nodiscard]] virtual TrackBase* GetTrack() const = 0;
  [[nodiscard]] virtual ObjectBase* GetTargetObject() const = 0;
  [[nodiscard]] virtual PropertyId GetTargetPropertyId() const = 0;
  virtual void ApplyAt(float t, int beforeStartMode, int afterEndMode) = 0;
  [[nodiscard]] virtual float GetStartTime() const;
  [[nodiscard]] virtual float GetEndTime() const;
  // Registers with the clock, the track (input and user) and the target.
  virtual void Connect();
  virtual void Disconnect();
  // The interpolation modes property 40100000 accepts.
  [[nodiscard]] virtual bool AcceptsInterpolation(int mode) const { return mode >= 0 && mode < 5; }

  // --- operations ----------------------------------------------------------------------
  void SetOffset(float offset) { mOffset = offset; }
  void SetAfterEndMode(int mode) { mAfterEndMode = mode; }
  void SetBeforeStartMode(int mode) { mBeforeStartMode = mode; }
  [[nodiscard]] int GetAfterEndMode() const { return mAfterEndMode; }
  [[nodiscard]] int GetBeforeStartMode() const { return mBeforeStartMode; }
  void SetForward(bool forward) { mForward = forward; }
  void ApplyAtStart();
  void ApplyAtEnd();
  void ResetLastTime();
  [[nodiscard]] float ClockToTrackTime(float x) const;
  // The inverse of ClockToTrackTime in both directions.
  [[nodiscard]] float TrackToClockTime(float t) const;
  // The clock times at which play enters and leaves the track, earlier
  // first whatever the direction.
  [[nodiscard]] float GetClockStartTime() const;
  [[nodiscard]] float GetClockEndTime() const;
  // Never negative.
  [[nodiscard]] float GetClockDuration() const;
  void Pause();
  void Resume(bool keepPosition);
  // The time wrapped into the track's range where an end mode loops.
  [[nodiscard]] float Wrap(float t) const;
  // The clock's value; 0 without a clock.
  [[nodiscard]] float ClockValue() const;

  // --- fields --------------------------------------------------------------------------
  [[nodiscard]] LinkedObject* clockObject() const { return mClock; }
  [[nodiscard]] PropertyId clockPropertyId() const { return mClockPropertyId; }
  // Leaves the old clock's input dependants and joins the new one's.
  void SetClock(LinkedObject* clock, PropertyId id);
  [[nodiscard]] bool relative() const { return mRelative; }
  void SetRelative(bool on);
  [[nodiscard]] float speed() const { return mSpeed; }
  void SetSpeed(float speed);
  [[nodiscard]] float offset() const { return mOffset; }
  [[nodiscard]] bool forward() const { return mForward; }
  [[nodiscard]] bool paused() const { return mPaused; }
  [[nodiscard]] float pausedTrackTime() const { return mPausedTrackTime; }
  [[nodiscard]] int interpolation() const { return mInterpolation; }
  void SetInterpolation(int mode);
  [[nodiscard]] float lastAppliedTime() const { return mLastAppliedTime; }
  [[nodiscard]] float pauseShift() const { return mPauseShift; }
  [[nodiscard]] bool noDragFollow() const { return mNoDragFollow; }
  void setNoDragFollow(bool on) { mNoDragFollow = on; }
  // The played track as a keyframe track, or null.
  [[nodiscard]] KeyframeTrack* keyframeTrack() const;

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // Stored without the accept rule (reading a record).
  void setInterpolationRaw(int mode) { mInterpolation = mode; }
  // Universe::RefreshNode on the owner, when there is one.
  void refresh();
  void CheckFinished(float t);
  void queueFinished();

 private:
  static const PropertyDescriptor kProperties[];

  LinkedObject* mClock = nullptr;  // not owned
  PropertyId mClockPropertyId = -1;
  bool mRelative = false;
  float mSpeed = 1.0f;
  float mOffset = 0.0f;
  bool mForward = true;
  bool mPaused = false;
  float mPausedTrackTime = 0.0f;
  int mInterpolation = 1;
  int mAfterEndMode = 5;
  int mBeforeStartMode = 5;
  float mLastAppliedTime = 0.0f;
  float mPauseShift = 0.0f;
  bool mNoDragFollow = false;
  // The clock was below the offset in the last step: the notice went out.
  bool mBelowOffset = false;
  bool mConnected = false;
};

}  // namespace kestrane
