/*
 * Pins down how the ray tracer behaves when it produces no picture, so views can rely on their own
 * frame. Parameterized sequences replay view calls on one tracer and check after each step that it
 * is still idle. Further tests cover what Bind and Attach take over, with Attach copying settings
 * out of a universe's settings group. The stream tests build records from 32-bit words and expect
 * Read to accept what Write stored and to refuse damaged input, leaving nothing loaded. Write and
 * Read both depend on an earlier Attach to a universe.
 */
#include "raytracer/RayTracer.h"

#include "scene/Camera.h"
#include "scene/SettingsGroup.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/PointerArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrane {
namespace {

// What the views rely on to show their own frame in render mode 6: the tracer
// is not running (state below 0), not finished, without a picture and with
// nothing done.
void expectFallbackState(const RayTracer& tracer) {
  EXPECT_EQ(tracer.state(), kTracerIdle);
  EXPECT_TRUE(tracer.image().isEmpty());
  EXPECT_FALSE(tracer.imageDisplayable());
  EXPECT_FLOAT_EQ(tracer.GetProgress(), 0.0f);
}

// One call on the tracer, with the name that a failure message shows for it.
struct Step {
  std::string name;
  std::function<void(RayTracer&, Camera&)> run;
};

// The calls a view makes, in the orders it makes them: whatever the order,
// the tracer never leaves the idle state and never offers a picture.
class RayTracerSequenceTest : public ::testing::TestWithParam<std::vector<int>> {};

// Sequences refer to steps by position in this table, so inserting or reordering entries changes
// what each sequence runs. The static is built on the first call and shared afterwards.
const std::vector<Step>& steps() {
  static const std::vector<Step> kSteps = {
      {"Bind", [](RayTracer& t, Camera& c) { t.Bind(64, 48, &c); }},
      {"Begin", [](RayTracer& t, Camera&) { EXPECT_EQ(t.Begin(500, nullptr), kNothingDone); }},
      {"BeginSeeded",
       [](RayTracer& t, Camera&) {
         // Three bytes for each pixel of the 64 by 48 size given in Bind, 9216 in total. The
         // buffer dies when the lambda returns, so the tracer must not use the pointer after
         // Begin.
         std::vector<std::uint8_t> seed(64 * 48 * 3, 200);
         EXPECT_EQ(t.Begin(30000, seed.data()), kNothingDone);
       }},
      {"Continue", [](RayTracer& t, Camera&) { EXPECT_EQ(t.Continue(500), kFailed); }},
      {"Reset", [](RayTracer& t, Camera&) { t.Reset(); }},
      {"Halt", [](RayTracer& t, Camera&) { EXPECT_EQ(t.Halt(), kTracerIdle); }},
      {"Resize", [](RayTracer& t, Camera&) { t.SetImageSize(0, 0); }},
      {"DetectChanges",
       [](RayTracer& t, Camera&) {
         // Starts at a value other than 0, so the check below proves that DetectChanges writes the
         // reason even when it reports no change.
         std::uint8_t reason = 99;
         EXPECT_FALSE(t.DetectChanges(&reason));
         EXPECT_EQ(reason, 0);
       }},
  };
  return kSteps;
}

TEST_P(RayTracerSequenceTest, StaysIdleWithoutAPicture) {
  RayTracer tracer;
  Camera camera;
  tracer.Attach(nullptr);
  // The index is not range checked, so a sequence may only hold 0 to 7.
  for (int index : GetParam()) {
    SCOPED_TRACE(steps()[static_cast<std::size_t>(index)].name);
    steps()[static_cast<std::size_t>(index)].run(tracer, camera);
    // Checked after each step rather than once at the end, so the trace names the call that broke
    // the state.
    expectFallbackState(tracer);
  }
}

// Bind 0, Begin 1, BeginSeeded 2, Continue 3, Reset 4, Halt 5, Resize 6,
// DetectChanges 7.
INSTANTIATE_TEST_SUITE_P(ViewOrders, RayTracerSequenceTest,
                         ::testing::Values(std::vector<int>{0, 7, 4, 1, 3, 3},       // first frames
                                           std::vector<int>{0, 7, 4, 2, 7, 4, 2},    // restarts
                                           std::vector<int>{3, 1, 5, 4},             // unbound
                                           std::vector<int>{0, 6, 4, 1, 0, 1, 3}));  // resized

TEST(RayTracer, BindKeepsCameraAndSize) {
  RayTracer tracer;
  Camera camera;
  tracer.Bind(320, 200, &camera);
  EXPECT_EQ(tracer.camera(), &camera);
  EXPECT_EQ(tracer.width(), 320);
  EXPECT_EQ(tracer.height(), 200);
  tracer.ReleaseAll();
  EXPECT_EQ(tracer.camera(), nullptr);
  EXPECT_EQ(tracer.universe(), nullptr);
}

TEST(RayTracer, AttachCopiesTheSectionSettingsAndClearsPersistence) {
  Universe universe(false, false);
  ASSERT_EQ(universe.Initialize(), kOk);
  auto* group = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(universe.registry()->AddRoot(group), 0);
  ASSERT_EQ(group->SetInt(kPropertyTraceLevelA, 0, 7), kOk);
  ASSERT_EQ(group->SetBool(kPropertyTraceSwitchB, 0, false), kOk);
  ASSERT_EQ(group->SetFloat(kPropertyTraceThreshold, 0, 0.5f), kOk);
  ASSERT_EQ(group->SetFloat(kPropertyTracerFactorB, 0, 0.25f), kOk);

  RayTracer tracer;
  // Set to true first, so that the false read after Attach can only come from Attach.
  tracer.setPersistData(true);
  tracer.Attach(&universe);
  EXPECT_EQ(tracer.universe(), &universe);
  EXPECT_FALSE(tracer.persistsData());
  const RayTracer::Settings& s = tracer.settings();
  EXPECT_EQ(s.levelA, 7);
  EXPECT_TRUE(s.reuseShadowMask) << "switch B is kept inverted";
  EXPECT_FLOAT_EQ(s.threshold, 0.5f);
  // 0.5 * 255 is 127.5, so 128 shows that the scaled threshold is rounded and not cut off.
  EXPECT_EQ(s.threshold255, 128);
  EXPECT_FLOAT_EQ(s.factorB, 0.25f);
  // The revisions must match the group's as of Attach, since they tell which settings the copy
  // stands for.
  EXPECT_EQ(s.revision, group->rayTracingSettings().tracerRevision);
  EXPECT_EQ(s.parameterRevision, group->tracerParameters().revision);
  expectFallbackState(tracer);
}

TEST(RayTracer, CollectChangedObjectsLeavesTheList) {
  RayTracer tracer;
  PointerArray list;
  int marker = 0;
  ASSERT_TRUE(list.append(&marker));
  // The list already holds one entry, so a count of 1 afterwards rules out both appending and
  // clearing.
  EXPECT_FALSE(tracer.CollectChangedObjects(&list));
  EXPECT_EQ(list.count(), 1);
}

// Little-endian 32-bit words, as the stream stores them.
std::vector<std::uint8_t> words(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t v : values) {
    // Lowest byte first: 4000 is 0xFA0 and becomes A0 0F 00 00.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  return out;
}

TEST(RayTracer, AnEmptyTraceIsStoredAndReadBack) {
  Universe universe(false, false);
  ASSERT_EQ(universe.Initialize(), kOk);
  RayTracer tracer;
  BinaryStreamWriter unbound;
  EXPECT_EQ(tracer.Write(unbound), kFailed) << "references need the world";
  tracer.Attach(&universe);
  BinaryStreamWriter writer;
  ASSERT_EQ(tracer.Write(writer), kOk);
  // Ten words, 40 bytes: the object count followed by nine words for the scene tree.
  EXPECT_EQ(writer.bytes(), words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "no objects, the empty scene tree";
  MemoryStreamReader reader(writer.data(), static_cast<std::size_t>(writer.size()));
  RayTracer copy;
  copy.Attach(&universe);
  EXPECT_EQ(copy.Read(reader), kOk);
  // Read must consume exactly what Write produced, or data stored behind the trace would be read
  // from the wrong place.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(copy.tracedObjects().count(), 0);
  EXPECT_FALSE(copy.sceneTree().isBuilt());
}

TEST(RayTracer, ReadRefusesBadRecords) {
  struct Row {
    const char* label;
    std::vector<std::uint32_t> record;
    ResultCode expected;
  };
  // The first word is the object count and one reference per object follows. The second row claims
  // three objects but carries two references. The row cut short has the count and only three of
  // the nine tree words.
  const Row rows[] = {
      {"more objects than traced", {16384}, kReadFailed},
      {"more objects than bytes left", {3, 0xFFFFFFFFu, 0xFFFFFFFFu}, kReadFailed},
      {"a reference to nothing", {1, 0xFFFFFFFFu}, kReadFailed},
      {"a reference beyond the objects", {1, 4000}, kReadFailed},
      {"an empty scene tree with nodes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kReadFailed},
      {"a scene tree cut short", {0, 0, 0, 0}, kReadFailed},
      {"no bytes at all", {}, kReadFailed},
  };
  Universe universe(false, false);
  ASSERT_EQ(universe.Initialize(), kOk);
  for (const Row& row : rows) {
    const std::vector<std::uint8_t> bytes = words(row.record);
    MemoryStreamReader reader(bytes.data(), bytes.size());
    // A fresh tracer for each row, so nothing left by one record can affect the next.
    RayTracer tracer;
    tracer.Attach(&universe);
    EXPECT_EQ(tracer.Read(reader), row.expected) << row.label;
    // A refused record must leave no partial result, neither objects nor a tree.
    EXPECT_EQ(tracer.tracedObjects().count(), 0) << row.label;
    EXPECT_FALSE(tracer.sceneTree().isBuilt()) << row.label;
  }
  // Without a world nothing resolves.
  const std::vector<std::uint8_t> empty = words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The same ten words are read successfully by an attached tracer, so here only the absent world
  // makes Read fail.
  MemoryStreamReader reader(empty.data(), empty.size());
  RayTracer detached;
  EXPECT_EQ(detached.Read(reader), kReadFailed);
}

TEST(RayTracer, ReadOfAFailedStreamFails) {
  const std::uint8_t bytes[2] = {1, 2};
  MemoryStreamReader reader(bytes, sizeof bytes);
  std::int32_t value = 0;
  // Two bytes cannot fill a 32-bit integer, so the reader has already failed once before the
  // tracer gets it.
  EXPECT_EQ(reader.ReadInt32(&value), kReadFailed);
  RayTracer tracer;
  EXPECT_EQ(tracer.Read(reader), kReadFailed);
}

TEST(RayTracerStats, PerformanceTextFollowsTheTimersAndFitsItsBuffer) {
  RayTracer tracer;
  char text[64];
  EXPECT_STREQ(tracer.FormatPerformanceStats(text, sizeof text), "RT time=0.0s - Elapsed time=0.0s");
  EXPECT_EQ(tracer.traceTimeMs(), 0);
  EXPECT_EQ(tracer.elapsedMs(), 0);
  char small[8];
  // Eight bytes hold seven characters and the terminator, so the text is cut after "RT time" and
  // still ends properly.
  EXPECT_STREQ(tracer.FormatPerformanceStats(small, sizeof small), "RT time");
  EXPECT_EQ(tracer.FormatPerformanceStats(nullptr, 10), nullptr);
}

}  // namespace
}  // namespace kestrane
