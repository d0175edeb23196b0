// KeyframeAnimationAction (class code 182, stream type 40102): plays an
// animator of the world as a controllable animation: start, play backwards,
// pause, resume either way, stop, jump to the start or the end. Some of the
// animator's properties are exposed under the action's own ids
// (50014000..50014006).
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <cstdint>

namespace kestrane {

class Animator;

inline constexpr ClassCode kClassKeyframeAnimationAction = 182;
inline constexpr PropertyId kPropertyKeyframeInterpolation = 50014000;
inline constexpr PropertyId kPropertyKeyframeEndMode = 50014001;
inline constexpr PropertyId kPropertyKeyframeRelative = 50014002;
inline constexpr PropertyId kPropertyKeyframeSpeed = 50014003;
inline constexpr PropertyId kPropertyKeyframeWeight = 50014004;
inline constexpr PropertyId kPropertyKeyframeRelativeToReference = 50014005;
inline constexpr PropertyId kPropertyKeyframeNoDragFollow = 50014006;

class KeyframeAnimationAction : public ActionBase, public FinishListener {
 public:
  static constexpr float kNotStarted = 3.4028235e38f;

  KeyframeAnimationAction();
  ~KeyframeAnimationAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassKeyframeAnimationAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40102; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40103; }
  // Leaves the animator's reading and its target's driving list, stops
  // while running, forgets the animator, then the action detach.
  void Detach() override;
  [[nodiscard]] bool IsSaved() const override { return mAnimator.isBound(); }

  // The forwarded ids answer the animator's own type.
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // Takes the animator: an active one is paused and deactivated until the
  // action runs it.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- action ------------------------------------------------------------------------
  void Start(float overshoot) override;
  void StartReverse() override;
  // A running, unpaused animation restarts only when it has run out in the
  // asked direction; otherwise it goes on from where it is.
  void Resume() override;
  void ResumeReverse() override;
  void Stop() override;
  void Pause() override;
  void Rewind() override;
  void GoToEnd() override;
  void Restore() override;
  [[nodiscard]] float GetDuration() const override;
  [[nodiscard]] bool IsPlaying() const override { return mRunning; }
  [[nodiscard]] bool IsPaused() const override { return mPaused; }
  [[nodiscard]] bool IsTimed() const override { return true; }
  [[nodiscard]] bool IsComplete() const override { return mAnimator.isBound(); }
  [[nodiscard]] bool WritesProperty(const ObjectBase* object, PropertyId id) const override;
  [[nodiscard]] int GetUsedObjectCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetUsedObject(int index) const override {
    return index == 0 ? mAnimator.target() : nullptr;
  }
  [[nodiscard]] int GetTargetCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override;
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsPlayMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int) const override { return true; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  void OnObjectFinished(ObjectBase* object) override;

  // --- fields ------------------------------------------------------------------------
  [[nodiscard]] Animator* animator() const;
  // Leaves the old animator's reading list (and its target's driving list)
  // and joins the new one's; an active animator is paused and deactivated.
  void setAnimator(Animator* animator);
  [[nodiscard]] float startTime() const { return mStartTime; }
  [[nodiscard]] bool saved() const { return mSaved; }
  [[nodiscard]] const ValueVariant& savedValue() const { return mSavedValue; }
  [[nodiscard]] bool forward() const { return mForward; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void runFrom(bool forward, float overshoot);
  // Goes on from the present position in the direction.
  void continueIn(bool forward);
  // Whether play in the direction has passed that end of the track.
  [[nodiscard]] bool ranOut(bool forward) const;
  // The driven object and property, a transform node's replaced by its
  // transform's; false without one.
  bool drivenProperty(ObjectBase** outObject, PropertyId* outId) const;
  [[nodiscard]] float clockTime() const;
  void leaveLists();

  ObjectLink mAnimator;
  float mStartTime = kNotStarted;
  ValueVariant mSavedValue;
  bool mSaved = false;
  bool mRunning = false;
  bool mPaused = false;
  bool mForward = true;
};

}  // namespace kestrane
