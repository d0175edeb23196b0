/*
 * Runs the world frame by frame: a step advances the root clock, evaluates the update graph for
 * the new time, works through the triggers and then redraws the registered views, so that views
 * draw the state of the same step. The frame timer runs at the shortest frame period among those
 * views, unless frame rate adaption slows it or a suspension holds it stopped. Slower jobs such as
 * cursor polling count elapsed seconds in accumulators. The timer and graph objects are created by
 * Initialize and freed by Shutdown, which is why the forwarding methods test for the graph first.
 */
#include "world/EngineClock.h"

#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UpdateGraph.h"
#include "core/SceneNode.h"
#include "platform/MonotonicClock.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// Exact equality written as two ordered comparisons, with no tolerance. FLT_MAX matches itself,
// and NaN matches nothing.
bool sameFloat(float a, float b) { return a <= b && a >= b; }

// 1 / period, with FLT_MAX (no timer) and non-positive periods giving 0.
float rateOf(float period) { return period > 0.0f && period < FLT_MAX ? 1.0f / period : 0.0f; }

}  // namespace

EngineClock::EngineClock(bool adaptiveFrameRate) : mAdaptiveFrameRate(adaptiveFrameRate) {}

// Also fine after an explicit Shutdown: stopTimer checks for the timer, and resetting an empty
// pointer does nothing.
EngineClock::~EngineClock() { Shutdown(); }

// Creates the timer object but does not start it. The first registered view with a finite frame
// period does that, through AddView and UpdateTimerPeriod.
void EngineClock::Initialize(Universe* universe) {
  mUniverse = universe;
  mFrameTimer = std::make_unique<FrameTimer>();
  mUpdateGraph = std::make_unique<UpdateGraph>(universe);
  if (universe != nullptr) {
    // These are borrowed pointers, looked up once here and forgotten in resetMembers. The
    // registry's root clock takes precedence over the universe's own.
    mRootClock = universe->registry() != nullptr ? universe->registry()->rootClock()
                                                  : universe->GetRootClock();
    mInputDispatcher = universe->inputDispatcher();
    mTriggerManager = universe->triggerManager();
    mCursor = universe->GetCursor();
  }
  // No real clock value equals this, so the first UpdateObjects sees a change. The difference is
  // far above one second, so it evaluates once instead of sub-stepping.
  mLastClockValue = -FLT_MAX;
  mCursorPeriod = kCursorPeriod;
  // Starting with a full accumulator makes the first frame poll at once instead of waiting out a
  // period. The input accumulator below works the same way.
  mCursorAccumulator = kCursorPeriod;
  mInputPeriod = kInputPeriod;
  mInputAccumulator = kInputPeriod;
  // FLT_MAX stands for "no view asks for a timer"; a finite period from a view compares as
  // shorter.
  mFramePeriod = FLT_MAX;
  mRedrawRequested = true;
  mUpdateRequested = true;
  mSmallestTimeStep = FLT_MAX;
  // The event updater of shared-list universes is not part of this player.
  mMeasuringStartMs = platform::TimeGetTime();
  mFrameCounter = 0;
}

// Forgets borrowed pointers without notifying the views or objects behind them. The timer and the
// graph are not handled here, so Shutdown frees them first.
void EngineClock::resetMembers() {
  mUniverse = nullptr;
  mRootClock = nullptr;
  mInputDispatcher = nullptr;
  mTriggerManager = nullptr;
  mCursor = nullptr;
  mTimeStepObjects.clear();
  mViews.clear();
  mSuspensionDepth = 0;
  mViewsSuspended = false;
  mFrameCounter = 0;
  mInStep = false;
  mRedrawRequested = true;
  mUpdateRequested = true;
  mSelectionDragActive = false;
  mAutoClockControl = false;
  mFramePeriod = FLT_MAX;
  mLastClockValue = -FLT_MAX;
  mSmallestTimeStep = FLT_MAX;
  mCursorAccumulator = kCursorPeriod;
  mCursorPeriod = kCursorPeriod;
  mInputAccumulator = kInputPeriod;
  mInputPeriod = kInputPeriod;
  mAdaptiveAccumulator = 0.0f;
  mMeasuringStartMs = platform::TimeGetTime();
  // A negative rate means nothing has been measured yet, and AdaptFrameRate ignores it.
  mMeasuredRate = -1.0f;
  mTargetRate = 0.0f;
  mAdaptiveFrameRate = false;
  mMediaTasks = nullptr;
}

// The timer was started with a pointer to this object, so it is stopped before anything it could
// reach is torn down.
void EngineClock::Shutdown() {
  stopTimer();
  mFrameTimer.reset();
  mUpdateGraph.reset();
  resetMembers();
}

void EngineClock::ReleasePendingObjects() {
  if (mUpdateGraph) mUpdateGraph->ReleasePendingObjects();
}

// Without a universe the clock counts as running in real time.
bool EngineClock::isNoRealTime() const { return mUniverse != nullptr && mUniverse->isNoRealTime(); }

// --- the frame step ----------------------------------------------------------------------

void EngineClock::FrameStep(float elapsedSeconds, bool full) {
  // 1.
  if (mInStep) return;
  // Counts steps that end early too. The rate measurement and the redraw divisors both take their
  // rhythm from this number.
  ++mFrameCounter;
  // Blocks re-entry: a FrameStep called from inside this one returns immediately. Each return
  // below has to clear the flag, or no later frame would run.
  mInStep = true;
  Universe* universe = mUniverse;
  const bool interactive = universe != nullptr && universe->IsInteractive();
  RootClockNode* clock = mRootClock;

  // 2. A looping clock running forward that would pass its end reloads the
  // stream instead; a clock running backward wraps on.
  if (interactive && clock != nullptr && clock->isRunning() && clock->isLooping() &&
      clock->isForward() && clock->value() + elapsedSeconds > clock->end()) {
    // With the clock at 9.9, an end of 10 and a step of 0.2, the sum 10.1 passes the end and the
    // reload is requested. Landing exactly on the end does not trigger it. The rest of the frame
    // is skipped.
    universe->RequestReload();
    mInStep = false;
    return;
  }
  // 3. Deletions first, then the objects waiting to join the world.
  if (full && interactive) {
    universe->ProcessDeferredDeletions();
    universe->addPendingObjects();
  }
  // 4.
  PageScriptingLayerInterface* page = universe != nullptr ? universe->pageLayer() : nullptr;
  // Ends the step before the clock moves, so the seconds of this frame are not added to scene
  // time.
  if (page != nullptr && page->StartWaitingDownloads()) {
    mInStep = false;
    return;
  }
  const bool realTime = !isNoRealTime();
  // 5.
  if (realTime) {
    if (mFrameCounter % 10 == 0) {
      const std::uint32_t now = platform::TimeGetTime();
      const float seconds = static_cast<float>(now - mMeasuringStartMs) * 0.001f;
      // Ten steps in 400 ms give 25 frames per second. When no time has passed, FLT_MAX avoids a
      // division by zero and reads as keeping up.
      mMeasuredRate = seconds > 0.0f ? 10.0f / seconds : FLT_MAX;
      mMeasuringStartMs = now;
    }
    if (mAdaptiveFrameRate) AdaptFrameRate(elapsedSeconds);
    PollCursor(elapsedSeconds);
  }
  // 6.
  if (clock != nullptr && clock->isRunning()) {
    // Added to the pending step instead of replacing it, so time already queued on the clock is
    // not lost.
    clock->setPendingStep(clock->pendingStep() + elapsedSeconds);
    clock->Advance();
  }
  // 7. Without interaction the event updater would run; this player has
  // none.
  if (interactive) {
    // Objects come before triggers so that the triggers are tested against the world at the new
    // clock value.
    UpdateObjects();
    UpdateTriggers(elapsedSeconds);
  }
  RenderManagerInterface* render = universe != nullptr ? universe->renderManager() : nullptr;
  // 8.
  if (render != nullptr) render->updateDrawModes();
  // 9.
  if (realTime) RedrawViews(elapsedSeconds);
  // 10.
  if (render != nullptr) render->ProcessDeferredDeletions();
  // 11.
  if (realTime && mMediaTasks != nullptr && universe != nullptr && universe->mediaLists() != nullptr) {
    mMediaTasks->UpdatePlayers(*universe->mediaLists());
  }
  // 12.
  if (mAutoClockControl && clock != nullptr) {
    // Judged at the end of the step, after the graph and triggers have run, so an animation that
    // started or ended in this frame already counts.
    const bool animating = (mUpdateGraph && mUpdateGraph->runningAnimations() > 0) ||
                           (mTriggerManager != nullptr && mTriggerManager->hasTimedLinks());
    if (animating) {
      if (!clock->isRunning()) clock->setRunning(true);
    } else if (clock->isRunning()) {
      clock->setRunning(false);
    }
  }
  // 13.
  mInStep = false;
}

// Compares the achieved rate with the target once per adapt period. If the views want 60 and 40 is
// measured, 40 is below 54, so the timer drops to 40. At the next check 40 is no longer below 36,
// so 60 is tried again.
void EngineClock::AdaptFrameRate(float elapsedSeconds) {
  mAdaptiveAccumulator += elapsedSeconds;
  if (mAdaptiveAccumulator < kAdaptPeriod) return;
  // Without a usable period there is no rate to return to.
  if (mFramePeriod > 0.0f && mFramePeriod < FLT_MAX) {
    float rate = 0.0f;
    bool apply = false;
    if (mMeasuredRate > 0.0f && mMeasuredRate < 0.9f * mTargetRate) {
      // The machine does not keep up: run at what it achieves.
      rate = std::max(mMeasuredRate, kMinAdaptiveRate);
      apply = true;
    } else {
      // It keeps up again: back towards the views' rate.
      rate = 1.0f / mFramePeriod;
      // The small margin keeps rounding in the stored rate from restarting the timer at each
      // check.
      apply = rate > mTargetRate + 0.01f;
    }
    if (apply) {
      mTargetRate = rate;
      SetTimerPeriod(1.0f / rate);
    }
  }
  mAdaptiveAccumulator = 0.0f;
}

void EngineClock::PollCursor(float elapsedSeconds) {
  mCursorAccumulator += elapsedSeconds;
  // The seconds stay in the accumulator, so short frames add up until a poll is due.
  if (mCursorAccumulator < mCursorPeriod) return;
  RenderManagerInterface* render = mUniverse != nullptr ? mUniverse->renderManager() : nullptr;
  FrameViewInterface* view = render != nullptr ? render->activeView() : nullptr;
  if (view != nullptr && mCursor != nullptr) {
    int x = 0;
    int y = 0;
    if (view->cursorPosition(&x, &y)) {
      ClientRect rect;
      const bool hasRect = view->clientRect(&rect);
      // If the view has no client rectangle, the position is passed on without limits.
      mCursor->SetPosition(x, y, hasRect ? &rect : nullptr);
    }
  }
  if (mInputDispatcher != nullptr) mInputDispatcher->CheckMissedReleases();
  if (mCursor != nullptr) mCursor->ApplyCursor(false);
  // Set to zero instead of reduced by the period, so one long frame leads to one poll and not to a
  // burst of them.
  mCursorAccumulator = 0.0f;
}

// While the trigger manager is stopped, hover time does not accumulate either.
void EngineClock::UpdateTriggers(float elapsedSeconds) {
  if (mTriggerManager == nullptr || !mTriggerManager->IsRunning()) return;
  mTriggerManager->FireDueTimedLinks();
  mTriggerManager->PollTriggers();
  // Timed links and triggers also run without real time; only the hover refresh is left out.
  if (isNoRealTime()) return;
  mInputAccumulator += elapsedSeconds;
  if (mInputAccumulator >= mInputPeriod) {
    if (mInputDispatcher != nullptr) mInputDispatcher->RefreshHover();
    mInputAccumulator = 0.0f;
  }
}

// Brings the objects to the clock's present value in one of three ways: sub-steps when objects ask
// for their own time step, a single evaluation when the time changed or an update was requested,
// or no evaluation at all.
void EngineClock::UpdateObjects() {
  if (!mUpdateGraph) return;
  RootClockNode* clock = mRootClock;
  const float value = clock != nullptr ? clock->value() : 0.0f;
  // 1.
  const float diff = value - mLastClockValue;
  // Rebuilt on each call, because an object may answer a different step from one frame to the
  // next.
  mSmallestTimeStep = FLT_MAX;
  for (SceneNode* object : mTimeStepObjects) {
    mSmallestTimeStep = std::min(mSmallestTimeStep, object->GetMaxTimeStep());
  }
  // 2. Equal sub-steps, each no longer than the smallest step asked for.
  if (!mTimeStepObjects.empty() && clock != nullptr && clock->isRunning() && clock->isForward() &&
      sameFloat(clock->rate(), 1.0f) && diff > 0.0f && diff < 1.0f) {
    // Puts the clock back to the last evaluated time so that the loop can walk it forward again.
    // From 2.0 to 2.1 with a smallest step of 0.03, the quotient 3.33 rounds up to 4 sub-steps of
    // 0.025.
    clock->SetTime(value - diff);
    // A step that is not positive, or so small that the count passes the
    // cap, gives the most sub-steps.
    int steps = kMaxSubSteps;
    if (mSmallestTimeStep > 0.0f) {
      const float wanted = std::ceil(diff / mSmallestTimeStep);
      // Compared as floats before the cast, since converting a float too large for int is
      // undefined. The lower bound of 1 keeps the division below valid.
      if (wanted < static_cast<float>(kMaxSubSteps)) steps = std::max(1, static_cast<int>(wanted));
    }
    const float subStep = diff / static_cast<float>(steps);
    for (int i = 1; i <= steps; ++i) {
      // Tested in each round because an evaluation may stop the clock halfway through.
      if (clock->isRunning()) {
        clock->setPendingStep(clock->pendingStep() + subStep);
        clock->Advance();
      }
      if (!mUpdateGraph) break;
      if (i == steps) {
        // Only the last sub-step gets the full evaluation; the earlier ones use the sub-step form.
        mUpdateGraph->Evaluate();
      } else {
        mUpdateGraph->EvaluateSubStep();
      }
    }
    // Sent once for the whole frame, after the last sub-step, and not once per sub-step.
    if (mInputDispatcher != nullptr) mInputDispatcher->DeliverUpdateNotices();
  } else if (!sameFloat(value, mLastClockValue) || mUpdateRequested ||
             mUpdateGraph->hasInteractionTarget()) {
    // 3.
    mUpdateGraph->Evaluate();
    if (mInputDispatcher != nullptr) mInputDispatcher->DeliverUpdateNotices();
  }
  // What moved must show: the views' progressive refinement starts over.
  if (mUpdateGraph->takeChanges() > 0) {
    for (FrameViewInterface* view : mViews) view->ResetRefinement();
  }
  // 4.
  mLastClockValue = clock != nullptr ? clock->value() : 0.0f;
  mUpdateRequested = false;
}

// A view is drawn when its own frame period has passed and its turn under the divisor has come. A
// requested redraw lifts both limits for the active views.
void EngineClock::RedrawViews(float elapsedSeconds) {
  int activeDivisor = 1;
  int otherDivisor = 1;
  if (!mRedrawRequested) {
    const bool moving = (mRootClock != nullptr && mRootClock->isRunning()) ||
                        (mUpdateGraph && mUpdateGraph->hasInteractionTarget()) ||
                        mSelectionDragActive;
    if (moving) {
      // While something moves, the active view may draw in each frame and the others in every
      // second one.
      otherDivisor = 2;
    } else {
      RenderManagerInterface* render = mUniverse != nullptr ? mUniverse->renderManager() : nullptr;
      FrameViewInterface* active = render != nullptr ? render->activeView() : nullptr;
      otherDivisor = 20;
      // At rest the active view drops to every tenth frame, unless it is still refining its
      // picture.
      activeDivisor = active != nullptr && active->IsRefining() ? 1 : 10;
    }
  }
  const bool frameFlag1 = mUniverse != nullptr && mUniverse->isSharedList();
  const bool frameFlag2 = mUniverse != nullptr && mUniverse->HasExternalInputHandler();
  // Over a copy: a redraw may register or unregister views.
  const std::vector<FrameViewInterface*> views = mViews;
  for (std::size_t i = 0; i < views.size(); ++i) {
    FrameViewInterface* view = views[i];
    // Compares the pointer with the live list before using it, since a view unregistered by an
    // earlier redraw may already be destroyed.
    if (std::find(mViews.begin(), mViews.end(), view) == mViews.end()) continue;
    if (!view->IsActive()) continue;
    const float accumulated = view->redrawAccumulator() + elapsedSeconds;
    view->setRedrawAccumulator(accumulated);
    if (!(accumulated >= view->framePeriod()) && !mRedrawRequested) continue;
    const bool plainView = view->TypeCode() == kClassView;
    const int divisor = !plainView || view->isActiveView() ? activeDivisor : otherDivisor;
    // Adding the index spreads the views over different frames. With divisor 2 and counter 7,
    // index 1 gives 8 and draws, while index 0 waits for the next frame. A skipped view keeps its
    // accumulated time and so remains due.
    if ((mFrameCounter + static_cast<int>(i)) % divisor != 0) continue;
    if (view->statisticsStarted()) view->CountFrame();
    view->Render(frameFlag1, frameFlag2, false);
    view->setRedrawAccumulator(0.0f);
  }
  mRedrawRequested = false;
}

// --- the timer ---------------------------------------------------------------------------

void EngineClock::stopTimer() {
  if (mFrameTimer && mFrameTimer->isRunning()) mFrameTimer->Stop();
}

// Suspensions nest: after two of them, the first ResumeTimer only lowers the depth and the second
// restarts the timer.
void EngineClock::SuspendTimer() {
  ++mSuspensionDepth;
  stopTimer();
}

void EngineClock::ResumeTimer() {
  // A resume without a matching suspend is treated as the last one, so the depth ends at 0 and
  // never goes negative.
  if (mSuspensionDepth <= 0) mSuspensionDepth = 1;
  const bool last = mSuspensionDepth == 1;
  --mSuspensionDepth;
  if (last && mFrameTimer) {
    mTargetRate = rateOf(mFramePeriod);
    mFrameTimer->Start(mFramePeriod, this, nullptr);
  }
}

// Ignored during a suspension, since ResumeTimer starts from mFramePeriod anyway. That field is
// left alone here, which lets AdaptFrameRate slow the timer without losing the views' period.
void EngineClock::SetTimerPeriod(float period) {
  if (mSuspensionDepth > 0) return;
  stopTimer();
  if (period < FLT_MAX) {
    mTargetRate = period > 0.0f ? 1.0f / period : FLT_MAX;
    if (mFrameTimer) mFrameTimer->Start(period, this, nullptr);
  } else {
    mTargetRate = 0.0f;
  }
}

// Views with periods 0.04 and 0.02 give 0.02. With no views the result is FLT_MAX, which makes
// SetTimerPeriod stop the timer. The period is stored even while suspended, ready for ResumeTimer.
void EngineClock::UpdateTimerPeriod() {
  float shortest = FLT_MAX;
  for (FrameViewInterface* view : mViews) shortest = std::min(shortest, view->framePeriod());
  mFramePeriod = shortest;
  if (mSuspensionDepth <= 0) SetTimerPeriod(mFramePeriod);
}

// Goes back to the views' period, dropping a slower one set by AdaptFrameRate.
void EngineClock::RestartTimer() { SetTimerPeriod(mFramePeriod); }

// Clears the measured rate as well, so adaption waits for a fresh set of ten frames before it can
// slow the timer.
void EngineClock::ResetFrameStatistics() {
  mTargetRate = rateOf(mFramePeriod);
  mAdaptiveAccumulator = 0.0f;
  mFrameCounter = 0;
  mMeasuringStartMs = platform::TimeGetTime();
  mMeasuredRate = -1.0f;
}

// --- views -------------------------------------------------------------------------------

void EngineClock::RegisterView(TypedObject* view) {
  // The class test has to come first, because the static_cast itself checks nothing.
  if (view != nullptr && view->IsKindOf(kClassViewBase)) {
    AddView(static_cast<FrameViewInterface*>(view));
  }
}

void EngineClock::UnregisterView(TypedObject* view) {
  if (view != nullptr && view->IsKindOf(kClassViewBase)) {
    RemoveView(static_cast<FrameViewInterface*>(view));
  }
}

void EngineClock::AddView(FrameViewInterface* view) {
  if (view == nullptr || std::find(mViews.begin(), mViews.end(), view) != mViews.end()) return;
  // A view that joins during a suspension is suspended too, so the later ResumeViews finds it in
  // the same state as the rest.
  if (mViewsSuspended) view->Suspend();
  mViews.push_back(view);
  // Only a view faster than the present period can change the timer.
  if (view->framePeriod() < mFramePeriod) UpdateTimerPeriod();
}

void EngineClock::RemoveView(FrameViewInterface* view) {
  const auto it = std::find(mViews.begin(), mViews.end(), view);
  if (it == mViews.end()) return;
  mViews.erase(it);
  // The view is still read after leaving the list, so it must be alive during this call. A slower
  // view could not have set the shortest period, so its removal leaves the timer running.
  if (sameFloat(view->framePeriod(), mFramePeriod)) UpdateTimerPeriod();
}

void EngineClock::SuspendViews() {
  mViewsSuspended = true;
  for (FrameViewInterface* view : mViews) view->Suspend();
}

void EngineClock::ResumeViews() {
  for (FrameViewInterface* view : mViews) view->Resume();
  mViewsSuspended = false;
}

// --- objects -----------------------------------------------------------------------------

void EngineClock::AddObject(SceneNode* object, bool activate) {
  if (object == nullptr) return;
  // The object joins the graph before it is activated there.
  if (mUpdateGraph) mUpdateGraph->AddObject(object);
  if (activate) ActivateObject(object);
}

void EngineClock::ActivateObject(SceneNode* object) {
  if (object == nullptr) return;
  if (mUpdateGraph) {
    mUpdateGraph->Activate(object);
  } else {
    object->setActive(true);
  }
  mUpdateRequested = true;
  // Asks the object again after activation instead of assuming success. The search keeps the list
  // free of duplicates.
  if (object->isActive() && object->HasOwnTimeStep() &&
      std::find(mTimeStepObjects.begin(), mTimeStepObjects.end(), object) == mTimeStepObjects.end()) {
    mTimeStepObjects.push_back(object);
  }
}

void EngineClock::DeactivateObject(SceneNode* object) {
  if (object == nullptr) return;
  if (mUpdateGraph) {
    mUpdateGraph->Deactivate(object);
  } else {
    object->setActive(false);
  }
  mUpdateRequested = true;
  mTimeStepObjects.erase(std::remove(mTimeStepObjects.begin(), mTimeStepObjects.end(), object),
                         mTimeStepObjects.end());
}

// Deactivates while the graph still knows the object, and removes it from the graph last.
void EngineClock::RemoveObject(SceneNode* object) {
  if (object == nullptr) return;
  if (object->isActive()) DeactivateObject(object);
  // Repeated for an object that was already inactive: a pointer left in this list would be
  // followed by the next UpdateObjects.
  mTimeStepObjects.erase(std::remove(mTimeStepObjects.begin(), mTimeStepObjects.end(), object),
                         mTimeStepObjects.end());
  if (mUpdateGraph) mUpdateGraph->RemoveObject(object);
}

void EngineClock::NotifyObjectChanged(SceneNode* object) {
  if (mUpdateGraph) mUpdateGraph->NodeChanged(object);
}

void EngineClock::changeRunningAnimations(int delta) {
  if (mUpdateGraph) mUpdateGraph->changeRunningAnimations(delta);
}

void EngineClock::MarkReferrersChanged(ObjectBase* object) {
  if (mUpdateGraph) mUpdateGraph->MarkReferrersChanged(object);
}

void EngineClock::UpdateNow(bool /*force*/) {
  // Makes UpdateObjects evaluate even if the clock has not moved. If the update below is skipped,
  // the request stays set for a later one.
  mUpdateRequested = true;
  // With an external input handler the event updater would run; this player
  // never has one.
  if (mUniverse == nullptr || !mUniverse->HasExternalInputHandler()) UpdateObjects();
}

// --- the update graph's flags ------------------------------------------------------------

void EngineClock::SetPublishing(bool publishing) {
  if (mUpdateGraph) mUpdateGraph->setPublishing(publishing);
}

bool EngineClock::IsPublishing() const { return mUpdateGraph && mUpdateGraph->isPublishing(); }

void EngineClock::SetGraphFrozen(bool frozen) {
  if (mUpdateGraph) mUpdateGraph->setFrozen(frozen);
}

bool EngineClock::isGraphFrozen() const { return mUpdateGraph && mUpdateGraph->isFrozen(); }

bool EngineClock::IsGraphPass(int format) const { return mUpdateGraph && format == 2; }

bool EngineClock::IsEmptyGraphPass(int format) const {
  // IsGraphPass also confirms that the graph exists, so it has to be tested before the node count.
  return IsGraphPass(format) && mUpdateGraph->nodeCount() == 0;
}

ResultCode EngineClock::WriteGraph(BinaryStreamWriter& writer) {
  return mUpdateGraph ? mUpdateGraph->Write(writer) : kFailed;
}

ResultCode EngineClock::ReadGraph(BinaryStreamReader& reader) {
  if (!mUpdateGraph) return kFailed;
  const ResultCode result = mUpdateGraph->Read(reader);
  // Objects the stored graph activated that have their own time step.
  for (UpdateGraphNode* node = mUpdateGraph->firstNode(); node != nullptr; node = node->nextInList()) {
    SceneNode* object = node->object();
    if (object != nullptr && object->isActive() && object->HasOwnTimeStep() &&
        std::find(mTimeStepObjects.begin(), mTimeStepObjects.end(), object) == mTimeStepObjects.end()) {
      mTimeStepObjects.push_back(object);
    }
  }
  return result;
}

SceneNode* EngineClock::interactionTarget() const {
  return mUpdateGraph ? mUpdateGraph->interactionTarget() : nullptr;
}

bool EngineClock::isInteractionInProgress() const {
  return mUpdateGraph && mUpdateGraph->isInteractionInProgress();
}

void EngineClock::setInteractionInProgress(bool on) {
  if (mUpdateGraph) mUpdateGraph->setInteractionInProgress(on);
}

// --- automatic clock control -------------------------------------------------------------

void EngineClock::DisableAutoClockControl() {
  if (!mAutoClockControl) return;
  mAutoClockControl = false;
  if (mRootClock != nullptr && !mRootClock->isRunning()) mRootClock->setRunning(true);
}

}  // namespace kestrane
