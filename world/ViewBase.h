// ViewBase: what every view kind shares (kind 218): enable, activate and
// suspend state, the frame period that paces its redraws from the engine
// clock, and the frame statistics (measured frame and clock rates). The
// concrete views (View, the image view) derive from it.
#pragma once

#include "core/ResultCode.h"
#include "world/UniverseMembers.h"

#include <cfloat>
#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class RootClockNode;

class ViewBase : public FrameViewInterface {
 public:
  // The period a ViewBase starts with; a View sets kViewFramePeriod.
  static constexpr float kDefaultFramePeriod = 0.2f;
  // Frames between two samples of the statistics.
  static constexpr int kStatisticsFrames = 20;

  ViewBase() = default;
  ~ViewBase() override;

  // --- slots -------------------------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Forgets the clock node.
  virtual void Reset();
  // Enabled, activated and the suspend count not above 0.
  [[nodiscard]] bool IsActive() override;
  void Suspend() override;
  // The count less 1 when above 0; answers the new count.
  int Resume() override;
  // Answer the previous state.
  virtual bool Activate();
  virtual bool Deactivate();
  [[nodiscard]] virtual int GetStreamType() const { return 0; }
  // Write and read nothing and answer kOk.
  virtual ResultCode Write(BinaryStreamWriter& writer);
  [[nodiscard]] virtual ResultCode Read(BinaryStreamReader& reader);
  ResultCode Render(bool frameFlag1, bool frameFlag2, bool erase) override = 0;

  // --- state -------------------------------------------------------------------------------------
  void Enable() { mEnabled = 1; }
  void Disable() { mEnabled = 0; }
  [[nodiscard]] bool isEnabled() const { return mEnabled != 0; }
  [[nodiscard]] bool isActivated() const { return mActivated != 0; }
  [[nodiscard]] int suspendCount() const { return mSuspendCount; }

  // --- pacing (the engine clock's) ---------------------------------------------------------------
  [[nodiscard]] float framePeriod() const override { return mFramePeriod; }
  void setFramePeriod(float seconds) { mFramePeriod = seconds; }
  [[nodiscard]] float redrawAccumulator() const override { return mRedrawAccumulator; }
  void setRedrawAccumulator(float seconds) override { mRedrawAccumulator = seconds; }

  // --- statistics --------------------------------------------------------------------------------
  // Keeps the clock and starts the statistics.
  void BindClock(RootClockNode* clock);
  // Once: frame count 0, last time now, last clock value the clock's time,
  // both rates 0.
  void StartStatistics();
  // One more frame; every kStatisticsFrames frames the two rates are measured
  // (with a clock node).
  void CountFrame() override;
  [[nodiscard]] float GetMeasuredFrameRate() const { return mMeasuredFrameRate; }
  [[nodiscard]] float measuredClockRate() const { return mMeasuredClockRate; }
  [[nodiscard]] bool statisticsStarted() const override { return mStatisticsStarted != 0; }
  [[nodiscard]] RootClockNode* clockNode() const { return mClockNode; }
  [[nodiscard]] int frameCount() const { return mFrameCount; }

 protected:
  RootClockNode* mClockNode = nullptr;  // not owned
  // The initial value makes the first tick redraw.
  float mRedrawAccumulator = FLT_MAX;
  float mFramePeriod = kDefaultFramePeriod;
  std::uint8_t mEnabled = 0;
  int mSuspendCount = 0;
  std::uint8_t mActivated = 1;
  std::uint8_t mStatisticsStarted = 0;
  int mFrameCount = 0;
  float mLastSampleTime = 0.0f;  // seconds
  std::uint32_t mLastSampleMs = 0;
  float mLastClockValue = 0.0f;
  float mMeasuredFrameRate = 0.0f;
  float mMeasuredClockRate = 0.0f;

 private:
  [[nodiscard]] float clockTime() const;
};

}  // namespace kestrane
