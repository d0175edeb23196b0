// EngineClock: the main loop of a universe. Its FrameTimer calls the frame
// step at the shortest frame period of the registered views; each step runs
// the world in a fixed order (deferred deletions and additions, waiting
// downloads, frame-rate measurement and adaptation, cursor polling, the root
// clock, the update graph in sub-steps where needed, timed triggers and the
// hover cycle, the drawing caches, view redraws, deferred GL deletions,
// media players, automatic clock control). It keeps the views, the objects
// that bound the step size, the timer-suspension depth and the UpdateGraph.
#pragma once

#include "world/FrameTimer.h"
#include "world/UniverseMembers.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

class CursorObjectInterface;
class InputDispatcherInterface;
class MediaPlayerTasksInterface;
class RootClockNode;
class TriggerManagerInterface;
class UpdateGraph;

class EngineClock final : public EngineClockInterface, public FrameTimerListener {
 public:
  // Periods of the cursor cycle and the hover cycle, and how often the
  // adaptive rate decides.
  static constexpr float kCursorPeriod = 0.05f;
  static constexpr float kInputPeriod = 0.2f;
  static constexpr float kAdaptPeriod = 1.5f;
  // The adaptive rate never goes below this many frames per second.
  static constexpr float kMinAdaptiveRate = 2.0f;
  // The most sub-steps one update takes, whatever the objects ask.
  static constexpr int kMaxSubSteps = 1000;

  explicit EngineClock(bool adaptiveFrameRate = false);
  ~EngineClock() override;

  // Makes the frame timer and the update graph and takes the universe's root
  // clock, input dispatcher, trigger manager and cursor.
  void Initialize(Universe* universe);
  // Stops the timer, deletes the frame timer and the update graph and resets
  // every member.
  void Shutdown() override;
  // The update graph deletes the one-shot behaviours it queued.
  void ReleasePendingObjects() override;

  // --- the frame step -------------------------------------------------------------------

  // One frame of elapsed seconds; a full step (from the timer) also carries
  // out the queued deletions and additions. A step started inside another
  // returns at once.
  void FrameStep(float elapsedSeconds, bool full) override;
  void AdaptFrameRate(float elapsedSeconds);
  void PollCursor(float elapsedSeconds);
  void UpdateTriggers(float elapsedSeconds);
  void UpdateObjects();
  void RedrawViews(float elapsedSeconds);

  // --- the timer ------------------------------------------------------------------------

  // Nest; the timer runs only at depth 0.
  void SuspendTimer() override;
  void ResumeTimer() override;
  // Ignored while suspended. A period below FLT_MAX restarts the timer with
  // it; FLT_MAX stops it.
  void SetTimerPeriod(float period);
  // The frame period becomes the shortest one of the views (FLT_MAX without
  // views), then as SetTimerPeriod.
  void UpdateTimerPeriod() override;
  void RestartTimer() override;
  void ResetFrameStatistics() override;

  // --- views ----------------------------------------------------------------------------

  // A view of kind 218 joins (suspended at once while views are suspended)
  // or leaves; the frame period follows.
  void RegisterView(TypedObject* view) override;
  void UnregisterView(TypedObject* view) override;
  void AddView(FrameViewInterface* view);
  void RemoveView(FrameViewInterface* view);
  void SuspendViews() override;
  void ResumeViews() override;

  // --- objects --------------------------------------------------------------------------

  void AddObject(SceneNode* object, bool activate) override;
  void ActivateObject(SceneNode* object) override;
  void DeactivateObject(SceneNode* object) override;
  void RemoveObject(SceneNode* object) override;
  void NotifyObjectChanged(SceneNode* object) override;
  void changeRunningAnimations(int delta) override;
  void MarkReferrersChanged(ObjectBase* object) override;

  // --- requests -------------------------------------------------------------------------

  void RequestUpdate() override { mUpdateRequested = true; }
  void RequestRedraw() override { mRedrawRequested = true; }
  // Without an external input handler the world is evaluated at once.
  void UpdateNow(bool force) override;

  // --- the update graph's flags ---------------------------------------------------------

  void SetPublishing(bool publishing) override;
  [[nodiscard]] bool IsPublishing() const override;
  void SetGraphFrozen(bool frozen) override;
  [[nodiscard]] bool isGraphFrozen() const override;
  // An update graph exists and the stream's format word is 2.
  [[nodiscard]] bool IsGraphPass(int format) const override;
  // The same, and the graph has no nodes yet.
  [[nodiscard]] bool IsEmptyGraphPass(int format) const override;
  // kFailed without an update graph.
  ResultCode WriteGraph(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadGraph(BinaryStreamReader& reader) override;
  [[nodiscard]] SceneNode* interactionTarget() const override;
  [[nodiscard]] bool isInteractionInProgress() const override;
  void setInteractionInProgress(bool on) override;
  void setSelectionDragActive(bool on) override { mSelectionDragActive = on; }

  // --- automatic clock control ----------------------------------------------------------

  void EnableAutoClockControl() { mAutoClockControl = true; }
  // A stopped root clock is set running when the control was on.
  void DisableAutoClockControl();

  // --- the rest -------------------------------------------------------------------------

  // The players of the media lists get their per-frame update through it
  // (null: none).
  void setMediaPlayerTasks(MediaPlayerTasksInterface* tasks) { mMediaTasks = tasks; }
  void setAdaptiveFrameRate(bool on) { mAdaptiveFrameRate = on; }

  [[nodiscard]] UpdateGraph* updateGraph() const { return mUpdateGraph.get(); }
  [[nodiscard]] FrameTimer* frameTimer() const { return mFrameTimer.get(); }
  [[nodiscard]] bool adaptiveFrameRate() const override { return mAdaptiveFrameRate; }
  [[nodiscard]] int suspensionDepth() const { return mSuspensionDepth; }
  [[nodiscard]] bool viewsSuspended() const { return mViewsSuspended; }
  [[nodiscard]] int frameCounter() const { return mFrameCounter; }
  [[nodiscard]] bool isInStep() const { return mInStep; }
  [[nodiscard]] bool redrawRequested() const { return mRedrawRequested; }
  [[nodiscard]] bool updateRequested() const { return mUpdateRequested; }
  [[nodiscard]] bool autoClockControl() const { return mAutoClockControl; }
  [[nodiscard]] float framePeriod() const { return mFramePeriod; }
  [[nodiscard]] float lastClockValue() const { return mLastClockValue; }
  [[nodiscard]] float smallestTimeStep() const { return mSmallestTimeStep; }
  [[nodiscard]] float measuredRate() const { return mMeasuredRate; }
  [[nodiscard]] float targetRate() const { return mTargetRate; }
  [[nodiscard]] const std::vector<FrameViewInterface*>& views() const { return mViews; }
  [[nodiscard]] const std::vector<SceneNode*>& timeStepObjects() const { return mTimeStepObjects; }

 private:
  void resetMembers();
  void stopTimer();
  bool isNoRealTime() const;

  Universe* mUniverse = nullptr;
  RootClockNode* mRootClock = nullptr;
  std::unique_ptr<UpdateGraph> mUpdateGraph;
  InputDispatcherInterface* mInputDispatcher = nullptr;
  TriggerManagerInterface* mTriggerManager = nullptr;
  CursorObjectInterface* mCursor = nullptr;
  std::vector<SceneNode*> mTimeStepObjects;
  std::vector<FrameViewInterface*> mViews;
  std::unique_ptr<FrameTimer> mFrameTimer;
  int mSuspensionDepth = 0;
  bool mViewsSuspended = false;
  int mFrameCounter = 0;
  bool mInStep = false;
  bool mRedrawRequested = true;
  bool mUpdateRequested = true;
  bool mSelectionDragActive = false;
  bool mAutoClockControl = false;
  float mFramePeriod = FLT_MAX;
  float mLastClockValue = -FLT_MAX;
  float mSmallestTimeStep = FLT_MAX;
  float mCursorAccumulator = kCursorPeriod;
  float mCursorPeriod = kCursorPeriod;
  float mInputAccumulator = kInputPeriod;
  float mInputPeriod = kInputPeriod;
  float mAdaptiveAccumulator = 0.0f;
  // The millisecond clock at the last measurement: differences of the raw
  // stamps stay exact where seconds in a float would not.
  std::uint32_t mMeasuringStartMs = 0;
  float mMeasuredRate = -1.0f;
  float mTargetRate = 0.0f;
  bool mAdaptiveFrameRate = false;
  MediaPlayerTasksInterface* mMediaTasks = nullptr;
};

}  // namespace kestrane
