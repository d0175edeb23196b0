/*
 * Checks how the view anti-aliases by summing jittered passes and how it fades between render
 * modes, by inspecting the calls that reach a recording target rather than real pixels. Two
 * helpers turn that log into per-call arguments and into the jitter of each pass. Passes are
 * reached in two ways: RenderToImage runs them all in one call, while PaintWindow adds one per
 * paint and keeps the count in the view. The log keeps growing until clearCalls, so a test clears
 * it just before the step it wants to count.
 */
#include "world/View.h"

#include "tests/world/ViewTestSupport.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Both the target's size and the divisor that turns a matrix translation back into pixels, so the
// two must stay the same value.
constexpr int kSize = 64;

// The arguments of every call of the operation, in order.
std::vector<std::vector<double>> argumentsOf(const RecordingRenderer& target, const std::string& name) {
  // A call recorded without arguments still adds an empty entry, so the size of the result equals
  // the number of calls of that name.
  std::vector<std::vector<double>> out;
  for (const RecordedCall& call : target.calls()) {
    if (call.name == name) out.push_back(call.arguments);
  }
  return out;
}

// The jitter (pixels) of the projection in force at each Clear: the last
// projection loaded before it. The orthographic matrix moves its x and y
// translation by -2 x jitter / size.
std::vector<std::pair<double, double>> jitterAtEachClear(const RecordingRenderer& target) {
  std::vector<std::pair<double, double>> out;
  // Keeps the newest projection while walking the log. A Clear that comes before any projection
  // finds this empty and is skipped, which is why callers check the size of the result first.
  std::vector<double> last;
  for (const RecordedCall& call : target.calls()) {
    if (call.name == "MultiplyMatrix") last = call.arguments;
    if (call.name == "Clear" && last.size() == 16) {
      // Inverts the matrix formula: a jitter of 0.25 pixel on 64 pixels is stored as -2 x 0.25 /
      // 64 = -0.0078125, and -(-0.0078125) x 64 / 2 gives 0.25 again.
      out.emplace_back(-last[12] * kSize / 2.0, -last[13] * kSize / 2.0);
    }
  }
  return out;
}

struct ViewFixture : ::testing::Test {
  ViewFixture() : target(kSize, kSize) {
    // Binding comes first and the log is emptied after it, so calls made while binding cannot
    // disturb the counts of a test.
    world.bind(&target, View::kBindingDeviceContext);
    target.clearCalls();
  }
  ViewWorld world;
  SizedRecorder target;
};

// --- tables ----------------------------------------------------------------------------------------

TEST(ViewJitterTest, PassesForQuality) {
  // Only qualities 1 and 3 have pass counts of their own. Everything else tried here, including 0,
  // negative and too large values, falls back to the 4 passes of quality 2.
  const int table[][2] = {{1, 3}, {2, 4}, {3, 8}, {0, 4}, {-1, 4}, {4, 4}, {100, 4}};
  for (const auto& row : table) EXPECT_EQ(View::PassesForQuality(row[0]), row[1]) << row[0];
}

TEST(ViewJitterTest, TablesAreTheProgrammingGuidesAndAverageToTheCentre) {
  // A pass count without a table answers null, so a caller must take its count from
  // PassesForQuality before indexing.
  EXPECT_EQ(View::jitterTable(5), nullptr);
  const float guide3[3][2] = {
      {0.5033922635f, 0.8317967229f}, {0.7806016275f, 0.2504380877f}, {0.2261828938f, 0.4131553612f}};
  for (int i = 0; i < 3; ++i) {
    // Compared exactly, not within a tolerance: the table has to hold the very same float values.
    EXPECT_EQ(View::jitterTable(3)[i][0], guide3[i][0]);
    EXPECT_EQ(View::jitterTable(3)[i][1], guide3[i][1]);
  }
  EXPECT_EQ(View::jitterTable(4)[1][1], 0.75f);
  EXPECT_EQ(View::jitterTable(8)[6][0], 0.4375f);
  // Samples must lie strictly inside the pixel and average to its centre, or the summed picture
  // would shift against an unjittered one. For 3 passes x sums to about 1.5102, an average of
  // 0.5034, within the 0.01 allowed.
  for (int passes : {3, 4, 8}) {
    const float(*table)[2] = View::jitterTable(passes);
    double x = 0.0;
    double y = 0.0;
    for (int i = 0; i < passes; ++i) {
      EXPECT_GT(table[i][0], 0.0f);
      EXPECT_LT(table[i][0], 1.0f);
      EXPECT_GT(table[i][1], 0.0f);
      EXPECT_LT(table[i][1], 1.0f);
      x += table[i][0];
      y += table[i][1];
    }
    EXPECT_NEAR(x / passes, 0.5, 0.01) << passes;
    EXPECT_NEAR(y / passes, 0.5, 0.01) << passes;
  }
}

// --- one anti-aliased image ------------------------------------------------------------------------

class ViewQualityTest : public ViewFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ViewQualityTest, RunsTheJitteredPassesIntoTheAccumulation) {
  const int quality = GetParam();
  const int passes = View::PassesForQuality(quality);
  // A mode other than 0 is set beforehand so that the check at the end can tell whether the passes
  // put the camera's own mode back.
  world.camera.setAntialiasMode(3);
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int format = 0;
  ASSERT_EQ(world.view.RenderToImage(false, false, false, quality, &pixels, &width, &height, &format), kOk);
  EXPECT_NE(pixels, nullptr);
  EXPECT_EQ(width, kSize);
  EXPECT_EQ(height, kSize);
  EXPECT_EQ(format, 2);
  EXPECT_EQ(world.view.antialiasPasses(), passes);

  EXPECT_EQ(target.countOf("Clear"), passes);
  const auto loads = argumentsOf(target, "AccumLoad");
  const auto adds = argumentsOf(target, "AccumAdd");
  const auto returns = argumentsOf(target, "AccumReturn");
  ASSERT_EQ(loads.size(), 1u);
  // The first pass replaces the accumulation and the others add to it, each weighted 1 / passes.
  // Quality 1 gives one load and two adds of 1/3, which sum to 1, so the return needs no further
  // scaling.
  EXPECT_FLOAT_EQ(static_cast<float>(loads[0][0]), 1.0f / passes);
  ASSERT_EQ(adds.size(), static_cast<std::size_t>(passes - 1));
  for (const auto& add : adds) EXPECT_FLOAT_EQ(static_cast<float>(add[0]), 1.0f / passes);
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(returns[0][0]), 1.0f);
  EXPECT_EQ(target.countOf("Finish"), 1);

  const auto jitter = jitterAtEachClear(target);
  ASSERT_EQ(jitter.size(), static_cast<std::size_t>(passes));
  const float(*table)[2] = View::jitterTable(passes);
  for (int i = 0; i < passes; ++i) {
    // Table entries run from 0 to 1 across the pixel while the jitter is an offset from its
    // centre, hence the 0.5: an entry of 0.75 moves the picture by 0.25 pixel.
    EXPECT_NEAR(jitter[i].first, table[i][0] - 0.5, 1e-4) << "pass " << i;
    EXPECT_NEAR(jitter[i].second, table[i][1] - 0.5, 1e-4) << "pass " << i;
  }
  // Afterwards: no jitter, the camera's own mode again, nothing presented.
  EXPECT_FALSE(world.camera.jitterEnabled());
  EXPECT_EQ(world.camera.antialiasMode(), 3);
  for (const auto& end : argumentsOf(target, "EndFrame")) EXPECT_EQ(end[0], 0.0);
}

// Runs the test with 3, 4 and 8 passes, one quality for each.
INSTANTIATE_TEST_SUITE_P(Qualities, ViewQualityTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Quality" + std::to_string(info.param);
                         });

TEST_F(ViewFixture, PassesDrawWithSmoothedLinesOff) {
  // The counterpart of mode 3 above: mode 0 must survive the passes as well. The four null outputs
  // show that a caller may render without asking for the result.
  world.camera.setAntialiasMode(0);
  ASSERT_EQ(world.view.RenderToImage(false, false, false, 2, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(world.camera.antialiasMode(), 0);
}

// --- rendering into memory -------------------------------------------------------------------------

TEST_F(ViewFixture, QualityZeroAlwaysRenders) {
  for (int round = 1; round <= 3; ++round) {
    ASSERT_EQ(world.view.RenderToImage(false, false, false, 0, nullptr, nullptr, nullptr, nullptr), kOk);
    // The log is not cleared between rounds, so a count equal to the round proves that each call
    // drew once and reused nothing.
    EXPECT_EQ(target.countOf("Clear"), round);
    EXPECT_EQ(target.countOf("AccumLoad"), 0);
  }
  EXPECT_EQ(world.view.antialiasPasses(), 0);
}

TEST_F(ViewFixture, QualityTwoReusesACompleteImageUnlessForced) {
  const std::uint8_t* first = nullptr;
  const std::uint8_t* second = nullptr;
  int width = 0;
  ASSERT_EQ(world.view.RenderToImage(false, false, false, 2, &first, &width, nullptr, nullptr), kOk);
  EXPECT_EQ(target.countOf("Clear"), 4);
  ASSERT_EQ(world.view.RenderToImage(false, false, false, 2, &second, &width, nullptr, nullptr), kOk);
  // Still 4: the finished passes satisfy the same quality, so the call hands out the same pixel
  // pointer and does not even make the target current again.
  EXPECT_EQ(target.countOf("Clear"), 4);
  EXPECT_EQ(second, first);
  EXPECT_EQ(target.countOf("MakeCurrent"), 1);
  ASSERT_EQ(world.view.RenderToImage(false, false, true, 2, &second, &width, nullptr, nullptr), kOk);
  // Forcing discards the finished image and adds 4 passes to the count. Quality 3 below then needs
  // 8 where 4 are done, and starts over: 8 + 8 = 16.
  EXPECT_EQ(target.countOf("Clear"), 8);
  // A higher quality needs more passes than were done: rendered again.
  ASSERT_EQ(world.view.RenderToImage(false, false, false, 3, &second, &width, nullptr, nullptr), kOk);
  EXPECT_EQ(target.countOf("Clear"), 16);
}

TEST_F(ViewFixture, RenderToImageWithoutCameraOrTargetAnswersNothing) {
  // Any non-null address will do, as it is never read. Like the fives below, it shows that a
  // failing call overwrites its outputs with null and zero instead of leaving them alone.
  const std::uint8_t* pixels = reinterpret_cast<const std::uint8_t*>(this);
  int width = 5;
  int height = 5;
  int format = 5;
  world.view.SetCamera(nullptr);
  EXPECT_EQ(world.view.RenderToImage(false, false, true, 0, &pixels, &width, &height, &format), kFailed);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(format, 0);
  // The camera is put back so that the second failure can come only from the absent target.
  world.view.SetCamera(&world.camera);
  world.view.useTarget(nullptr, View::kBindingNone);
  EXPECT_EQ(world.view.RenderToImage(false, false, true, 0, &pixels, &width, &height, &format), kFailed);
}

TEST_F(ViewFixture, RayTracingWithTheIdleTracerGivesNoImage) {
  world.camera.SetRenderMode(6);
  const std::uint8_t* pixels = nullptr;
  int width = 9;
  // The call fails even though quality 2 would allow jittered passes: without a traced image it
  // does not fall back to drawing one.
  EXPECT_EQ(world.view.RenderToImage(false, false, false, 2, &pixels, &width, nullptr, nullptr), kFailed);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(width, 0);
}

// --- a pass count already complete -----------------------------------------------------------------

TEST_F(ViewFixture, CompletePassesRedisplayTheStoredImageWithoutDrawing) {
  // Leaves all 4 passes of quality 2 done and their image stored, which the redisplay below
  // depends on.
  ASSERT_EQ(world.view.RenderToImage(false, false, false, 2, nullptr, nullptr, nullptr, nullptr), kOk);
  target.clearCalls();
  RenderContext& context = world.camera.ResetRenderContext();
  world.view.RenderAntialiased(context, 2, false, true);
  EXPECT_EQ(target.countOf("Clear"), 0);
  EXPECT_EQ(target.countOf("AccumLoad"), 0);
  const auto draws = argumentsOf(target, "DrawPixels");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0][0], kSize);
  EXPECT_EQ(draws[0][1], kSize);
  EXPECT_EQ(draws[0][3], 2);  // RGB
  const auto ends = argumentsOf(target, "EndFrame");
  ASSERT_EQ(ends.size(), 1u);
  // The redisplay ends its frame with 1, where the passes of RenderToImage end theirs with 0: this
  // one is meant to be seen.
  EXPECT_EQ(ends[0][0], 1.0);
}

// --- progressive anti-aliasing over paints ---------------------------------------------------------

TEST_F(ViewFixture, ProgressivePaintsAddOnePassEachAndShowTheirAverage) {
  world.camera.setAntialiasMode(3);
  world.camera.setAntialiasQuality(3);  // 8 passes
  for (int paint = 1; paint <= 8; ++paint) {
    // Cleared for each paint, so the counts below belong to a single pass.
    target.clearCalls();
    world.view.PaintWindow(false, false, nullptr);
    EXPECT_EQ(world.view.antialiasPasses(), paint);
    EXPECT_EQ(target.countOf("Clear"), 1) << paint;
    EXPECT_EQ(target.countOf(paint == 1 ? "AccumLoad" : "AccumAdd"), 1) << paint;
    const auto returns = argumentsOf(target, "AccumReturn");
    ASSERT_EQ(returns.size(), 1u);
    // After n passes of weight 1/8 the accumulation holds only n/8 of full brightness, so the
    // return scales by 8/n: 8 for the first paint, 4 for the second, 1 for the last.
    EXPECT_FLOAT_EQ(static_cast<float>(returns[0][0]), 8.0f / paint) << paint;
    EXPECT_EQ(target.countOf("Finish"), paint == 8 ? 1 : 0) << paint;
    const auto jitter = jitterAtEachClear(target);
    ASSERT_EQ(jitter.size(), 1u);
    EXPECT_NEAR(jitter[0].first, View::jitterTable(8)[paint - 1][0] - 0.5, 1e-4) << paint;
    // The view reports refining as long as passes are missing, and stops with the eighth.
    EXPECT_TRUE(world.view.IsRefining() == (paint < 8)) << paint;
  }
  // Complete: the next paints copy the stored image.
  target.clearCalls();
  world.view.PaintWindow(false, false, nullptr);
  EXPECT_EQ(target.countOf("Clear"), 0);
  EXPECT_EQ(target.countOf("DrawPixels"), 1);
  EXPECT_EQ(world.view.antialiasPasses(), 8);
}

// A still picture that finished refining starts again when the world's
// update moves a box, and then refines to the end once more.
TEST_F(ViewFixture, AMovedBoxRestartsAFinishedProgressivePicture) {
  world.camera.setAntialiasMode(3);
  world.camera.setAntialiasQuality(1);  // 3 passes
  // The view has to be registered for the universe's update to reach it and reset its passes.
  world.universe->RegisterView(&world.view);
  Transform box;
  TransformNode* node = world.universe->FindOrCreateTransformNode(&box, 2000, true);
  ASSERT_NE(node, nullptr);
  for (int paint = 0; paint < 3; ++paint) world.view.PaintWindow(false, false, nullptr);
  ASSERT_FALSE(world.view.IsRefining());

  node->AddPosition({1.0f, 0.0f, 0.0f}, 1.0f);
  // The added position takes effect on the box with this update, and the same update drops the
  // finished passes to 0.
  world.universe->engineClock()->UpdateNow(true);
  EXPECT_FLOAT_EQ(box.GetPosition().x, 1.0f);
  EXPECT_EQ(world.view.antialiasPasses(), 0);
  EXPECT_TRUE(world.view.IsRefining());
  target.clearCalls();
  world.view.PaintWindow(false, false, nullptr);
  EXPECT_EQ(target.countOf("Clear"), 1);
  // A load, not an add: the restarted picture must not mix with the sum from before the move.
  EXPECT_EQ(target.countOf("AccumLoad"), 1);
  for (int paint = 1; paint < 3; ++paint) world.view.PaintWindow(false, false, nullptr);
  EXPECT_FALSE(world.view.IsRefining());
  // The node was created for a box that lives in this function, so it is deleted before the box
  // goes. The registration is undone here too, while the view still exists.
  world.universe->DeleteNode(node);
  world.universe->UnregisterView(&world.view);
}

TEST_F(ViewFixture, TwoOfEightProgressivePassesReturnWithFactorFour) {
  world.camera.setAntialiasMode(3);
  world.camera.setAntialiasQuality(3);
  world.view.PaintWindow(false, false, nullptr);
  target.clearCalls();
  world.view.PaintWindow(false, false, nullptr);
  const auto returns = argumentsOf(target, "AccumReturn");
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(returns[0][0]), 4.0f);
}

TEST_F(ViewFixture, BuiltInCamerasAndModeChangesPaintDirectly) {
  world.camera.setAntialiasMode(3);
  world.camera.setAntialiasQuality(2);
  // Mode and quality ask for progressive passes, yet this table index makes the paint draw once,
  // without accumulation, and leaves the pass count at 0.
  world.camera.SetTableIndex(4094);
  world.view.PaintWindow(false, false, nullptr);
  EXPECT_EQ(target.countOf("AccumLoad"), 0);
  EXPECT_EQ(target.countOf("Clear"), 1);
  EXPECT_EQ(world.view.antialiasPasses(), 0);
}

// --- transitions -----------------------------------------------------------------------------------

TEST(ViewTransitionTest, AlphaIsTheTruncatedFractionOf255) {
  struct Row {
    double elapsed;
    float duration;
    int alpha;
  };
  // The fraction is cut, not rounded: 0.25 x 255 = 63.75 gives 63. Times outside the duration
  // clamp to 0 or 255, and a zero duration or a NaN on either side gives 0.
  const Row rows[] = {{0.25, 1.0f, 63}, {0.0, 1.0f, 0},   {0.5, 1.0f, 127}, {1.0, 1.0f, 255},
                      {3.0, 1.0f, 255}, {-1.0, 1.0f, 0},  {0.5, 0.0f, 0},   {0.1, 0.5f, 51},
                      {NAN, 1.0f, 0},   {0.5, NAN, 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(View::transitionAlpha(row.elapsed, row.duration), row.alpha)
        << row.elapsed << " of " << row.duration;
  }
}

TEST_F(ViewFixture, ModeChangeFadesOverTheDuration) {
  world.camera.SetRenderMode(4);
  world.view.SetCamera(&world.camera);
  world.camera.setTransitionDuration(1.0f);
  // Paints once in mode 4 so that there is a frame to fade from. A start of -1 means that no
  // transition is running.
  world.view.PaintWindow(false, false, nullptr);
  EXPECT_EQ(world.view.presentedMode(), 4);
  EXPECT_EQ(world.view.transitionStart(), -1.0);

  world.camera.SetRenderMode(2);
  target.clearCalls();
  // This paint only notes the start time and stores the old frame, so the presented mode stays 4
  // although the camera already says 2.
  world.view.PaintWindow(false, false, nullptr);  // the old frame is kept
  EXPECT_GE(world.view.transitionStart(), 0.0);
  EXPECT_EQ(world.view.presentedMode(), 4);
  EXPECT_EQ(world.view.rememberedMode(), 4);
  EXPECT_EQ(world.camera.renderMode(), 2);
  EXPECT_EQ(target.countOf("Present"), 1);
  EXPECT_FALSE(world.view.storedImage().isEmpty());
  EXPECT_EQ(world.view.transitionImage().bytesPerPixel, 4);
  EXPECT_TRUE(world.view.IsRefining());

  world.clock.Advance(250);
  target.clearCalls();
  world.view.PaintWindow(false, false, nullptr);  // the new frame at alpha 63
  const ViewImage& fading = world.view.transitionImage();
  ASSERT_FALSE(fading.isEmpty());
  // 250 ms of 1 s gives alpha 63. The first and the last pixel are checked, as the alpha has to be
  // written over the whole image, in the fourth byte of each pixel.
  EXPECT_EQ(fading.pixels[3], 63);
  EXPECT_EQ(fading.pixels[fading.byteCount() - 1], 63);
  EXPECT_EQ(world.view.presentedMode(), 2);
  // Both frames are copied with blending on.
  const std::vector<std::string> names = target.callNames();
  // Counts alone cannot show whether a copy was blended, so the log is replayed in order with the
  // blending state tracked along the way.
  int blending = 0;
  int copiesBlended = 0;
  for (const std::string& name : names) {
    if (name == "EnableBlending") blending = 1;
    if (name == "DisableBlending") blending = 0;
    if (name == "DrawPixels") copiesBlended += blending;
  }
  EXPECT_EQ(target.countOf("DrawPixels"), 2);
  EXPECT_EQ(copiesBlended, 2);
  EXPECT_EQ(target.countOf("Present"), 1);

  // 250 + 800 = 1050 ms is past the 1 s duration, so this paint ends the transition and the new
  // mode becomes the remembered one.
  world.clock.Advance(800);  // 1.05 s after the change
  world.view.PaintWindow(false, false, nullptr);
  EXPECT_EQ(world.view.transitionStart(), -1.0);
  EXPECT_EQ(world.view.rememberedMode(), 2);
  EXPECT_FALSE(world.view.IsRefining());
}

TEST_F(ViewFixture, ModeChangeWithoutDurationDrawsTheNewModeAtOnce) {
  world.camera.SetRenderMode(4);
  world.view.SetCamera(&world.camera);
  world.camera.setTransitionDuration(0.0f);
  world.camera.SetRenderMode(2);
  // With no duration the first paint after the change already presents mode 2, and no transition
  // image is ever made.
  world.view.PaintWindow(false, false, nullptr);
  EXPECT_EQ(world.view.transitionStart(), -1.0);
  EXPECT_EQ(world.view.rememberedMode(), 2);
  EXPECT_EQ(world.view.presentedMode(), 2);
  EXPECT_TRUE(world.view.transitionImage().isEmpty());
}

}  // namespace
}  // namespace kestrane::test
