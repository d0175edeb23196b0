// PlaySoundAction (class code 176, stream type 40100): plays the sound of an
// EmbeddedData object through its player with volume, pan and loop, and
// follows the root clock: nothing sounds while the clock is stopped, and a
// start that came meanwhile happens when the clock starts.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"

#include <cstdint>

namespace kestrane {

class EmbeddedData;

inline constexpr ClassCode kClassPlaySoundAction = 176;
inline constexpr PropertyId kPropertySoundLoop = 50009000;
inline constexpr PropertyId kPropertySoundVolume = 50009001;
inline constexpr PropertyId kPropertySoundPan = 50009002;

class PlaySoundAction : public ActionBase {
 public:
  // What the action wants, kept across clock stops.
  static constexpr int kStateStopped = 0;
  static constexpr int kStatePlaying = 1;
  static constexpr int kStatePaused = 2;

  PlaySoundAction();
  ~PlaySoundAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPlaySoundAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40100; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40101; }
  // Releases the sound (reading and user list), then the action detach.
  void Detach() override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Volume and pan are clamped as their setters clamp them; streams up to
  // 1.0.815 have the old body.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- operations the class adds ------------------------------------------------------
  // Takes the data object as the action's sound, releasing the previous one.
  virtual void AttachSound(EmbeddedData* data);
  // The body of streams not newer than 1.0.815: object body and loop.
  [[nodiscard]] virtual ResultCode ReadOldBody(BinaryStreamReader& reader);
  // The normal setter: the same as AttachSound.
  void SetSound(EmbeddedData* data) { AttachSound(data); }

  // --- action ------------------------------------------------------------------------
  void Start(float overshoot) override;
  void Resume() override;
  void Stop() override;
  void Pause() override;
  void Rewind() override;
  [[nodiscard]] float GetDuration() const override;
  [[nodiscard]] bool IsPlaying() const override;
  [[nodiscard]] bool IsPaused() const override { return mPaused; }
  void OnClockStarted() override;
  void OnClockStopped() override;
  [[nodiscard]] int GetUsedObjectCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetUsedObject(int index) const override {
    return index == 0 ? mSound.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsPlayMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override {
    return value != 0 && value != 3 && value != 5;
  }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  // --- fields ------------------------------------------------------------------------
  [[nodiscard]] EmbeddedData* sound() const;
  [[nodiscard]] float volume() const { return mVolume; }
  // Clamped to [0, 1] and handed to the player; not a number: ignored.
  void setVolume(float volume);
  [[nodiscard]] float pan() const { return mPan; }
  // Clamped to [-1, 1] and handed to the player; not a number: ignored.
  void setPan(float pan);
  [[nodiscard]] bool loop() const { return mLoop; }
  void setLoop(bool on) { mLoop = on; }
  [[nodiscard]] int state() const { return mState; }
  [[nodiscard]] bool startPending() const { return mStartPending; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void releaseSound();
  [[nodiscard]] bool clockRuns() const;
  // The loop argument of Play and Resume: only an interactive world loops.
  [[nodiscard]] bool loopArgument() const;
  void applyGains();

  ObjectLink mSound;
  float mVolume = 1.0f;
  float mPan = 0.0f;
  bool mLoop = false;
  bool mPaused = false;
  bool mStartPending = false;
  int mState = kStateStopped;
  float mPendingOvershoot = 0.0f;
};

}  // namespace kestrane
