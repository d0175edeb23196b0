#include "animation/PeriodicTimerTrigger.h"

#include "tests/animation/PolledTriggerTestWorld.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrane::test {
namespace {

struct PeriodicFixture : PolledWorld {
  PeriodicFixture() { bind(trigger, 4); }
  // Sets the clock and runs one Update.
  std::string at(float t) {
    setClock(t);
    trigger.Update();
    return fired();
  }
  PeriodicTimerTrigger trigger;
};

TEST_F(PeriodicFixture, WindowOfWholePeriodsWithoutCatchUp) {
  // Start 0, end 100, period 10, no catch-up: the defaults.
  EXPECT_EQ(at(0.0f), "0 1");
  EXPECT_EQ(at(5.0f), "");
  EXPECT_EQ(at(10.0f), "0 2");
  EXPECT_EQ(at(12.0f), "");
  // Several periods at once fire one pair.
  EXPECT_EQ(at(45.0f), "0 2");
  EXPECT_EQ(at(100.0f), "0 3");
  EXPECT_FALSE(trigger.isActive());
  EXPECT_EQ(trigger.ticks(), 0);
  EXPECT_EQ(at(110.0f), "");
}

TEST_F(PeriodicFixture, CatchUpFiresEveryPeriodMissed) {
  trigger.setNoCatchUp(false);
  // Entering fires its pair and counts the periods of the same Update.
  EXPECT_EQ(at(5.0f), "0 1");
  EXPECT_EQ(at(35.0f), "0 2 0 2 0 2");
  EXPECT_EQ(trigger.ticks(), 3);
  // Leaving catches up to the last period inside the window.
  EXPECT_EQ(at(110.0f), "0 2 0 2 0 2 0 2 0 2 0 2 0 3");
}

TEST_F(PeriodicFixture, AStoppedClockOnlyTracksTheWindow) {
  world.GetRootClock()->setRunning(false);
  EXPECT_EQ(at(50.0f), "");
  EXPECT_TRUE(trigger.isActive());
  world.GetRootClock()->setRunning(true);
  // Already inside: no entering pair; period 6 is new.
  EXPECT_EQ(at(60.0f), "0 2");
}

TEST_F(PeriodicFixture, SettersKeepAWholeNumberOfPeriods) {
  ASSERT_EQ(trigger.SetFloat(kPropertyPeriodicEnd, 0, 95.0f), kOk);
  EXPECT_EQ(trigger.end(), 90.0f);
  ASSERT_EQ(trigger.SetFloat(kPropertyPeriodicPeriod, 0, 0.05f), kOk);
  EXPECT_FLOAT_EQ(trigger.period(), 0.1f);
  EXPECT_EQ(trigger.end(), 90.0f);
  ASSERT_EQ(trigger.SetFloat(kPropertyPeriodicPeriod, 0, 40.0f), kOk);
  EXPECT_EQ(trigger.end(), 80.0f);
  // The start moves the window with its periods; an end at or below the
  // start, or a start at or above the end, is ignored.
  ASSERT_EQ(trigger.SetFloat(kPropertyPeriodicStart, 0, 10.04f), kOk);
  EXPECT_EQ(trigger.start(), 10.0f);
  EXPECT_EQ(trigger.end(), 90.0f);
  (void)trigger.SetFloat(kPropertyPeriodicEnd, 0, 5.0f);
  EXPECT_EQ(trigger.end(), 90.0f);
  (void)trigger.SetFloat(kPropertyPeriodicStart, 0, 95.0f);
  EXPECT_EQ(trigger.start(), 10.0f);
}

Bytes periodicBody(float start, float end, float period, std::uint8_t noCatchUp) {
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  AppendU8(&bytes, 1);  // enabled
  for (float v : {start, end, period}) appendF32(&bytes, v);
  AppendU8(&bytes, noCatchUp);
  return bytes;
}

TEST_F(PeriodicFixture, ABodyReadsIntoAWindowTheSettersAllow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  struct Row {
    const char* name;
    Bytes bytes;
    float start, end, period;
  };
  const Row rows[] = {
      {"AsStored", periodicBody(1.0f, 31.0f, 10.0f, 1), 1.0f, 31.0f, 10.0f},
      {"PartPeriodCut", periodicBody(0.0f, 25.0f, 10.0f, 1), 0.0f, 20.0f, 10.0f},
      {"ZeroPeriod", periodicBody(0.0f, 1.0f, 0.0f, 0), 0.0f, 1.0f, 0.1f},
      {"NegativePeriod", periodicBody(0.0f, 1.0f, -5.0f, 0), 0.0f, 1.0f, 0.1f},
      {"NaNs", periodicBody(nan, nan, nan, 0), 0.0f, 0.0f, 0.1f},
      {"EndBeforeStart", periodicBody(50.0f, 10.0f, 10.0f, 0), 50.0f, 50.0f, 10.0f},
      {"HugeWindow", periodicBody(-big, big, 0.1f, 0), -big, big, 0.1f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PeriodicTimerTrigger read;
    world.add(&read);
    TestReader reader(row.bytes, 3, 0, 50);
    ASSERT_EQ(read.ReadBody(reader.get()), kOk);
    EXPECT_EQ(read.start(), row.start);
    EXPECT_FLOAT_EQ(read.end(), row.end);
    EXPECT_FLOAT_EQ(read.period(), row.period);
  }
}

TEST_F(PeriodicFixture, ATinyPeriodCannotHoldTheFrame) {
  PeriodicTimerTrigger read;
  TestReader reader(periodicBody(0.0f, 120.0f, 1e-30f, 0), 3, 0, 50);
  world.add(&read);
  ASSERT_EQ(read.ReadBody(reader.get()), kOk);
  bind(read, 4);
  log.clear();
  setClock(0.0f);
  read.Update();
  fired();
  setClock(119.0f);
  read.Update();
  // 1,190 periods are due; one Update fires at most 1,000 pairs.
  EXPECT_EQ(log.size(), 2u * PeriodicTimerTrigger::kMaxPairsPerUpdate);
  log.clear();
}

// A rate trigger whose frame rate the test sets.
class SetRateTrigger : public RateThresholdTrigger {
 public:
  float rate = 0.0f;

 protected:
  float currentFrameRate() const override { return rate; }
};

TEST_F(PolledWorld, RateThresholdHasOneFramePerSecondOfHysteresis) {
  SetRateTrigger trigger;
  bind(trigger, 2);
  struct Step {
    float rate;
    const char* fired;
  };
  // The first Update only records that the rate is above.
  const Step steps[] = {{25.0f, ""},  {20.5f, ""}, {18.9f, "1"}, {0.0f, ""},
                        {20.9f, ""},  {21.0f, "0"}, {19.5f, ""}, {18.0f, "1"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.rate);
    trigger.rate = step.rate;
    trigger.Update();
    EXPECT_EQ(fired(), step.fired);
  }
  (void)trigger.SetFloat(kPropertyRateThreshold, 0, -1.0f);
  EXPECT_EQ(trigger.threshold(), 20.0f);
  (void)trigger.SetFloat(kPropertyRateThreshold, 0, 0.0f);
  EXPECT_EQ(trigger.threshold(), 0.0f);
}

}  // namespace
}  // namespace kestrane::test
