/*
 * Exercises a clock node that keeps a value between a start and an end, moves it by a pending step
 * times a rate, and stores its fields in a binary stream. Single tests cover initial state,
 * rounding, seeking, property access and merging, while three parameterised suites run tables for
 * the bounds, the movement and the loaded values. The stream tests lay out a body by hand with
 * ClockBody and feed it through ReadInto, so the expected bytes don't depend on the node's own
 * writer. Several tests leave a step pending first, to see whether the call under test drops it.
 */
#include "world/RootClockNode.h"

#include "tests/support/StreamBuilder.h"
#include "core/BinaryStream.h"
#include "core/ValueVariant.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace kestrane::test {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Writes the bit pattern, so a NaN or an infinity reaches the stream unchanged.
void AppendFloat(Bytes* out, float value) { AppendU32(out, std::bit_cast<std::uint32_t>(value)); }

// The clock body after the scene-node body.
struct ClockFields {
  // The members stand in stream order and the tables fill them by position: {5, 1, 0, 1, 1, 10, 4}
  // is value 5, rate 1, stopped, forward, looping, start 10, end 4. Reordering them would change
  // what those rows mean.
  float value = 0.0f;
  float rate = 1.0f;
  std::uint8_t running = 0;
  std::uint8_t forward = 1;
  std::uint8_t loop = 1;
  float start = 0.0f;
  float end = 120.0f;
};

// A whole body: the object body of an unnamed node (stream 1.5.123 or
// newer), the scene-node bools, the clock fields.
Bytes ClockBody(const ClockFields& fields) {
  Bytes bytes;
  AppendU8(&bytes, 0x01);  // object packed bools: name stored, no dynamic properties
  AppendU8(&bytes, 0x00);  // the empty name
  AppendU8(&bytes, 0x00);  // scene node: evaluation flag, node flag
  AppendFloat(&bytes, fields.value);
  AppendFloat(&bytes, fields.rate);
  AppendU8(&bytes, fields.running);
  AppendU8(&bytes, fields.forward);
  AppendU8(&bytes, fields.loop);
  AppendFloat(&bytes, fields.start);
  AppendFloat(&bytes, fields.end);
  return bytes;
}

// Version and format are set before Read and match what the round-trip test gives the writer. The
// result is handed back unchecked so that failing bodies can be tested too.
ResultCode ReadInto(RootClockNode* clock, const Bytes& bytes, bool merge) {
  MemoryStreamReader reader(bytes.data(), bytes.size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  return clock->Read(reader, merge);
}

TEST(RootClockNodeTest, KindsTagsAndOutput) {
  RootClockNode clock;
  for (ClassCode code : {kClassRootClockNode, 60, 5, 4, 1})
    EXPECT_TRUE(clock.IsKindOf(code)) << code;
  EXPECT_FALSE(clock.IsKindOf(61));
  EXPECT_EQ(clock.TypeCode(), kClassRootClockNode);
  EXPECT_EQ(clock.BeginTag(), 10000);
  EXPECT_EQ(clock.EndTag(), 10001);
  EXPECT_EQ(clock.EvaluationOrder(), 2000);
  ASSERT_EQ(clock.GetOutputCount(), 1);
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  clock.GetOutput(0, &object, &id);
  EXPECT_EQ(object, &clock);
  EXPECT_EQ(id, kAnyProperty);
  // Initial state.
  EXPECT_EQ(clock.value(), 0.0f);
  EXPECT_EQ(clock.rate(), 1.0f);
  EXPECT_FALSE(clock.isRunning());
  EXPECT_TRUE(clock.isForward());
  EXPECT_TRUE(clock.isLooping());
  EXPECT_EQ(clock.start(), 0.0f);
  EXPECT_EQ(clock.end(), 120.0f);
}

struct RoundRow {
  float in;
  float out;
};

// Rounding works in whole tenths: 119.96 is 1199.6 tenths, which becomes 1200 and so 120, and
// -2.25 is -22.5 tenths, which becomes -23 and so -2.3. The limit of 2.0e8 is 2.0e9 tenths, which
// still fits a signed 32-bit integer.
TEST(RootClockNodeTest, RoundToTenthRoundsHalvesAwayFromZeroAndStaysDefined) {
  const RoundRow rows[] = {
      {3.14f, 3.1f},
      {3.15f, 3.2f},
      {0.05f, 0.1f},
      {-0.05f, -0.1f},
      {0.04f, 0.0f},
      {-0.04f, 0.0f},
      {119.96f, 120.0f},
      {-2.25f, -2.3f},
      {0.0f, 0.0f},
      // Beyond +-2e8 a float has no tenths; the conversion stays defined.
      {3.0e9f, 2.0e8f},
      {-3.0e9f, -2.0e8f},
      {kInf, 2.0e8f},
      {-kInf, -2.0e8f},
      {kNan, 0.0f},
  };
  for (const RoundRow& row : rows) {
    EXPECT_FLOAT_EQ(RootClockNode::RoundToTenth(row.in), row.out) << row.in;
  }
}

struct SeekRow {
  float seek;
  float expected;
};

// Each row starts from a new clock with the default range of 0 to 120. A seek must also drop the
// waiting step, or the next Evaluate would add it to the position just set.
TEST(RootClockNodeTest, SeekThroughTheValuePropertyRoundsAndClamps) {
  const SeekRow rows[] = {
      {3.14f, 3.1f},     {-0.05f, 0.0f},  // rounds to -0.1, below the start
      {120.04f, 120.0f}, {500.0f, 120.0f}, {1.0e30f, 120.0f},
  };
  for (const SeekRow& row : rows) {
    RootClockNode clock;
    clock.setPendingStep(0.5f);
    EXPECT_EQ(clock.SetFloat(kPropertyClockValue, 0, row.seek), kOk);
    EXPECT_FLOAT_EQ(clock.GetFloat(kPropertyClockValue, 0), row.expected) << row.seek;
    EXPECT_EQ(clock.pendingStep(), 0.0f) << row.seek;
  }
}

// NaN compares false with both bounds, so a plain clamp would let it through. Infinity is ignored
// too and not cut to the end, unlike the large finite seek of 1.0e30 in the test above.
TEST(RootClockNodeTest, SetTimeIgnoresNonFiniteTimes) {
  RootClockNode clock;
  clock.SetTime(7.0f);
  clock.SetTime(kNan);
  clock.SetTime(kInf);
  EXPECT_EQ(clock.value(), 7.0f);
}

enum class Bound { kStart, kEnd };

struct BoundRow {
  const char* name;
  float start;  // set up before the change, through the setters
  float end;
  Bound which;
  float v;
  float expectedStart;
  float expectedEnd;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. Without it a failure would print the row as raw bytes.
void PrintTo(const BoundRow& row, std::ostream* os) { *os << row.name; }

class RootClockBoundsTest : public testing::TestWithParam<BoundRow> {};

TEST_P(RootClockBoundsTest, KeepsStartEndInvariants) {
  const BoundRow& row = GetParam();
  RootClockNode clock;
  // The end goes first because a start is held to one below the current end: a start of 130 set
  // against the default 120 would be cut to 119.
  clock.SetEnd(row.end);
  clock.SetStart(row.start);
  ASSERT_EQ(clock.start(), row.start);
  ASSERT_EQ(clock.end(), row.end);
  if (row.which == Bound::kStart) {
    clock.SetFloat(kPropertyClockStart, 0, row.v);
  } else {
    clock.SetFloat(kPropertyClockEnd, 0, row.v);
  }
  EXPECT_FLOAT_EQ(clock.start(), row.expectedStart);
  EXPECT_FLOAT_EQ(clock.end(), row.expectedEnd);
  EXPECT_GE(clock.start(), 0.0f);
  EXPECT_GE(clock.end(), 1.0f);
  EXPECT_GE(clock.end() - clock.start(), 1.0f);
}

// A start of 60 against an end of 50 becomes 49, and an end of 10 against a start of 49 becomes
// 50; the other bound stays put in every row. Negative starts, ends below 1 and non-finite values
// are dropped whole, leaving the old bound.
INSTANTIATE_TEST_SUITE_P(
    Table, RootClockBoundsTest,
    testing::Values(BoundRow{"StartBelowEndLessOne", 0, 120, Bound::kStart, 119.5f, 119, 120},
                    BoundRow{"StartRounded", 0, 120, Bound::kStart, 10.04f, 10, 120},
                    BoundRow{"NegativeStartIgnored", 5, 120, Bound::kStart, -0.5f, 5, 120},
                    BoundRow{"StartAboveEnd", 0, 50, Bound::kStart, 60, 49, 50},
                    BoundRow{"EndBelowOneIgnored", 0, 120, Bound::kEnd, 0.5f, 0, 120},
                    BoundRow{"EndRaisedAboveStart", 49, 120, Bound::kEnd, 10, 49, 50},
                    BoundRow{"EndRounded", 0, 120, Bound::kEnd, 33.36f, 0, 33.4f},
                    BoundRow{"NanStartIgnored", 5, 120, Bound::kStart, kNan, 5, 120},
                    BoundRow{"InfiniteEndIgnored", 0, 120, Bound::kEnd, kInf, 0, 120}),
    [](const testing::TestParamInfo<BoundRow>& info) { return std::string(info.param.name); });

struct AdvanceRow {
  const char* name;
  bool running;
  bool forward;
  bool loop;
  float rate;
  float value;
  float pending;
  float start;
  float end;
  float expectedValue;
  float expectedPending;
  ResultCode expectedResult;
};

void PrintTo(const AdvanceRow& row, std::ostream* os) { *os << row.name; }

class RootClockAdvanceTest : public testing::TestWithParam<AdvanceRow> {};

TEST_P(RootClockAdvanceTest, MovesWrapsAndClamps) {
  const AdvanceRow& row = GetParam();
  RootClockNode clock;
  // The bounds come first so that the time is set against the final range. The pending step comes
  // last, because a seek or a change of the running state can zero it.
  clock.SetEnd(row.end);
  clock.SetStart(row.start);
  clock.SetTime(row.value);
  clock.setRunning(row.running);
  clock.setForward(row.forward);
  clock.setLooping(row.loop);
  clock.setRate(row.rate);
  clock.setPendingStep(row.pending);
  EXPECT_EQ(clock.Evaluate(), row.expectedResult);
  EXPECT_FLOAT_EQ(clock.value(), row.expectedValue);
  EXPECT_FLOAT_EQ(clock.pendingStep(), row.expectedPending);
}

// Forward from 119 by 1 * 2 gives 121, one past the end, so the value wraps to 0 + 1. Backward
// from 11 by 3 gives 8, two below the start of 10, so it wraps to 120 - 2 = 118. An overshoot of
// 499 is wrapped once and then held at 120, not reduced modulo the range. In the last row infinity
// times 0 is NaN, and the value stays at 10.
INSTANTIATE_TEST_SUITE_P(
    Table, RootClockAdvanceTest,
    testing::Values(
        AdvanceRow{"ForwardWrapsByOvershoot", true, true, true, 2, 119, 1, 0, 120, 1, 0, kOk},
        AdvanceRow{"ForwardStopsAtEndWithoutLoop", true, true, false, 1, 119, 5, 0, 120, 120, 0,
                   kOk},
        AdvanceRow{"ForwardInside", true, true, true, 1, 10, 0.5f, 0, 120, 10.5f, 0, kOk},
        AdvanceRow{"BackwardStopsAtStartWithoutLoop", true, false, false, 1, 1, 5, 0, 120, 0, 0,
                   kOk},
        AdvanceRow{"BackwardWrapsByOvershoot", true, false, true, 1, 11, 3, 10, 120, 118, 0, kOk},
        AdvanceRow{"OvershootBeyondTheRangeIsClamped", true, true, true, 1, 119, 500, 0, 120, 120,
                   0, kOk},
        AdvanceRow{"StoppedChangesNothing", false, true, true, 1, 10, 2, 0, 120, 10, 2,
                   kNothingDone},
        AdvanceRow{"InfiniteStepDoesNotMove", true, true, true, kInf, 10, 0, 0, 120, 10, 0, kOk}),
    [](const testing::TestParamInfo<AdvanceRow>& info) { return std::string(info.param.name); });

TEST(RootClockNodeTest, PropertyTypesAndSecondTest) {
  RootClockNode clock;
  const struct {
    PropertyId id;
    ValueType type;
  } rows[] = {
      {kPropertyClockValue, ValueType::kFloat},  {kPropertyClockStart, ValueType::kFloat},
      {kPropertyClockEnd, ValueType::kFloat},    {kPropertyClockRunning, ValueType::kBool},
      {kPropertyClockForward, ValueType::kBool}, {kPropertyClockLoop, ValueType::kBool},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(clock.PropertyType(row.id), row.type) << row.id;
    EXPECT_TRUE(clock.IsPropertyWritable(row.id)) << row.id;
    EXPECT_FALSE(clock.SecondPropertyTest(row.id)) << row.id;
  }
  EXPECT_EQ(clock.PropertyType(kPropertyActive), ValueType::kBool);
  EXPECT_TRUE(clock.SecondPropertyTest(kPropertyActive));
  EXPECT_TRUE(clock.SecondPropertyTest(40002006));
  EXPECT_FALSE(clock.SecondPropertyTest(kAnyProperty));
}

// kOk comes back whether or not the state changed; only the pending step tells the cases apart.
// The change to true zeroes it, so it is set again before the repeated true, which must leave it
// alone.
TEST(RootClockNodeTest, RunningTogglesOnlyOnAChange) {
  RootClockNode clock;
  clock.setPendingStep(0.25f);
  // Setting the current state keeps the pending step.
  EXPECT_EQ(clock.SetBool(kPropertyClockRunning, 0, false), kOk);
  EXPECT_EQ(clock.pendingStep(), 0.25f);
  EXPECT_EQ(clock.SetPropertyValue(kPropertyClockRunning, ValueVariant::fromBool(true)), kOk);
  EXPECT_TRUE(clock.GetBool(kPropertyClockRunning, 0));
  EXPECT_EQ(clock.pendingStep(), 0.0f);
  clock.setPendingStep(0.25f);
  EXPECT_EQ(clock.SetBool(kPropertyClockRunning, 0, true), kOk);
  EXPECT_EQ(clock.pendingStep(), 0.25f);
  EXPECT_TRUE(clock.setRunning(false));
  EXPECT_FALSE(clock.isRunning());
}

// The property combines the direction with the running state, while isForward gives the stored
// direction alone. Code that needs the direction of a stopped clock must use the accessor.
TEST(RootClockNodeTest, ForwardReadsTrueOnlyWhileRunning) {
  RootClockNode clock;
  ASSERT_TRUE(clock.isForward());
  EXPECT_FALSE(clock.GetBool(kPropertyClockForward, 0));
  clock.setRunning(true);
  EXPECT_TRUE(clock.GetBool(kPropertyClockForward, 0));
  EXPECT_EQ(clock.SetBool(kPropertyClockForward, 0, false), kOk);
  EXPECT_FALSE(clock.isForward());
  EXPECT_FALSE(clock.GetBool(kPropertyClockForward, 0));
  EXPECT_EQ(clock.SetBool(kPropertyClockLoop, 0, false), kOk);
  EXPECT_FALSE(clock.GetBool(kPropertyClockLoop, 0));
  EXPECT_FALSE(clock.isLooping());
  ValueVariant start;
  EXPECT_EQ(clock.GetPropertyValue(kPropertyClockStart, &start), kOk);
  EXPECT_EQ(start.type(), ValueType::kFloat);
  EXPECT_EQ(start.asFloat(), 0.0f);
}

TEST(RootClockNodeTest, BodyRoundTripsAndMatchesTheRecordLayout) {
  RootClockNode clock;
  clock.SetEnd(60.0f);
  clock.SetStart(2.0f);
  clock.SetTime(12.5f);
  clock.setRate(0.5f);
  clock.setRunning(true);
  clock.setForward(false);
  clock.setLooping(false);
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(clock.WriteBody(writer), kOk);
  EXPECT_EQ(writer.bytes(), ClockBody({12.5f, 0.5f, 1, 0, 0, 2.0f, 60.0f}));

  RootClockNode copy;
  // The pending step isn't part of the body, so a full read has to clear it; a leftover 3.0 would
  // move the loaded value at the next Evaluate.
  copy.setPendingStep(3.0f);
  ASSERT_EQ(ReadInto(&copy, writer.bytes(), false), kOk);
  EXPECT_EQ(copy.value(), 12.5f);
  EXPECT_EQ(copy.rate(), 0.5f);
  EXPECT_TRUE(copy.isRunning());
  EXPECT_FALSE(copy.isForward());
  EXPECT_FALSE(copy.isLooping());
  EXPECT_EQ(copy.start(), 2.0f);
  EXPECT_EQ(copy.end(), 60.0f);
  EXPECT_EQ(copy.pendingStep(), 0.0f);
}

struct ReadRow {
  const char* name;
  ClockFields fields;
  float expectedValue;
  float expectedStart;
  float expectedEnd;
};

void PrintTo(const ReadRow& row, std::ostream* os) { *os << row.name; }

class RootClockReadTest : public testing::TestWithParam<ReadRow> {};

// Loading repairs finite values where the setters would ignore them: a stored start of -3 becomes
// 0. The start takes precedence over the end, and the value follows both: with start 10, end 4 and
// value 5, the end is raised to 11 and the value to 10.
TEST_P(RootClockReadTest, StoredFieldsMeetTheSetterBounds) {
  const ReadRow& row = GetParam();
  RootClockNode clock;
  ASSERT_EQ(ReadInto(&clock, ClockBody(row.fields), false), kOk);
  EXPECT_FLOAT_EQ(clock.value(), row.expectedValue);
  EXPECT_FLOAT_EQ(clock.start(), row.expectedStart);
  EXPECT_FLOAT_EQ(clock.end(), row.expectedEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RootClockReadTest,
    testing::Values(ReadRow{"InRange", {5, 1, 0, 1, 1, 1, 30}, 5, 1, 30},
                    ReadRow{"NegativeStart", {5, 1, 0, 1, 1, -3, 30}, 5, 0, 30},
                    ReadRow{"EndBelowOne", {0.5f, 1, 0, 1, 1, 0, 0.5f}, 0.5f, 0, 1},
                    ReadRow{"EndBelowStart", {5, 1, 0, 1, 1, 10, 4}, 10, 10, 11},
                    ReadRow{"ValueAboveEnd", {200, 1, 0, 1, 1, 0, 120}, 120, 0, 120},
                    ReadRow{"ValueBelowStart", {-4, 1, 0, 1, 1, 2, 120}, 2, 2, 120}),
    [](const testing::TestParamInfo<ReadRow>& info) { return std::string(info.param.name); });

TEST(RootClockNodeTest, NonFiniteStoredFieldsFailTheRead) {
  // Each row spoils a different field, in the order value, rate, start, end.
  const ClockFields rows[] = {
      {kNan, 1, 0, 1, 1, 0, 120},
      {0, kInf, 0, 1, 1, 0, 120},
      {0, 1, 0, 1, 1, -kInf, 120},
      {0, 1, 0, 1, 1, 0, kNan},
  };
  for (const ClockFields& fields : rows) {
    for (bool merge : {false, true}) {
      RootClockNode clock;
      // The 3 marks the state before the read. A failed read must leave the value and both bounds
      // as they were, and a merge fails even on a bad value or rate that it would not take over.
      clock.SetTime(3.0f);
      EXPECT_EQ(ReadInto(&clock, ClockBody(fields), merge), kReadFailed);
      EXPECT_EQ(clock.value(), 3.0f);
      EXPECT_EQ(clock.start(), 0.0f);
      EXPECT_EQ(clock.end(), 120.0f);
    }
  }
}

TEST(RootClockNodeTest, TruncatedBodyFails) {
  Bytes bytes = ClockBody({});
  // The body is 22 bytes, three leading ones and 19 of clock fields, so this leaves three of the
  // four bytes of the end time. The earlier fields can still be read, and the failure comes from
  // the last one.
  bytes.resize(bytes.size() - 1);
  RootClockNode clock;
  EXPECT_EQ(ReadInto(&clock, bytes, false), kReadFailed);
}

struct MergeRow {
  const char* name;
  float readStart;
  float readEnd;
  float expectedStart;
  float expectedEnd;
};

// A merge takes the smaller start and the larger end: 10 to 50 merged with 2 to 30 gives 2 to 50,
// and merged with 20 to 40 it stays as it is.
TEST(RootClockNodeTest, MergeOnlyWidensTheBounds) {
  const MergeRow rows[] = {
      {"Wider", 5, 80, 5, 80},
      {"Narrower", 20, 40, 10, 50},
      {"LowerStartOnly", 2, 30, 2, 50},
      {"HigherEndOnly", 15, 70, 10, 70},
      {"NegativeStartStopsAtZero", -5, 50, 0, 50},
  };
  for (const MergeRow& row : rows) {
    RootClockNode clock;
    clock.SetEnd(50.0f);
    clock.SetStart(10.0f);
    clock.SetTime(25.0f);
    clock.setRate(2.0f);
    clock.setPendingStep(0.75f);
    // Value, rate, running and forward all differ from the clock's own, so a field copied by
    // mistake shows. The pending step is cleared even though nothing else is taken over.
    ClockFields fields{99, 7, 1, 0, 0, row.readStart, row.readEnd};
    ASSERT_EQ(ReadInto(&clock, ClockBody(fields), true), kOk) << row.name;
    EXPECT_EQ(clock.start(), row.expectedStart) << row.name;
    EXPECT_EQ(clock.end(), row.expectedEnd) << row.name;
    // Nothing else is taken from the merged stream.
    EXPECT_EQ(clock.value(), 25.0f) << row.name;
    EXPECT_EQ(clock.rate(), 2.0f) << row.name;
    EXPECT_FALSE(clock.isRunning()) << row.name;
    EXPECT_TRUE(clock.isForward()) << row.name;
    EXPECT_EQ(clock.pendingStep(), 0.0f) << row.name;
  }
}

}  // namespace
}  // namespace kestrane::test
