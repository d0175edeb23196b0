/*
 * Exercises the state a view keeps between frames and the way it answers its host. Tests use
 * either a bare TestView or a ViewWorld, which supplies a universe, a manager, a camera and a
 * settable millisecond clock. A recorder stands in for the render target and another for the
 * window services, so drawing and invalidation are checked by counting recorded calls. Binding a
 * target records calls of its own, which is why several tests clear the recorder just before the
 * step they measure.
 */
#include "world/View.h"

#include "world/RenderManager.h"
#include "world/RootClockNode.h"
#include "core/BinaryStream.h"
#include "scene/GroundGrid.h"
#include "tests/world/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// --- state -----------------------------------------------------------------------------------------

struct StateStep {
  // Must match one of the names compared in the loop below, since any other text runs no
  // operation.
  const char* operation;
  bool activeAfter;
};

TEST(ViewBaseTest, ActiveNeedsEnabledActivatedNotSuspendedAndATarget) {
  // The steps build on each other. Two suspends need two resumes before the view is active again,
  // and the third resume finds the count at zero and changes nothing.
  const StateStep steps[] = {
      {"enable", true},     {"suspend", false},  {"suspend", false},  {"resume", false},
      {"resume", true},     {"resume", true},    {"deactivate", false}, {"activate", true},
      {"disable", false},   {"enable", true},    {"drop-target", false},
  };
  SizedRecorder target(8, 8);
  TestView view;
  view.useTarget(&target, View::kBindingDeviceContext);
  // Starts from the disabled state, so the first "enable" step has a visible effect.
  view.Disable();
  EXPECT_FALSE(view.IsActive());
  for (const StateStep& step : steps) {
    const std::string operation = step.operation;
    if (operation == "enable") view.Enable();
    if (operation == "disable") view.Disable();
    if (operation == "suspend") view.Suspend();
    if (operation == "resume") view.Resume();
    if (operation == "activate") view.Activate();
    if (operation == "deactivate") view.Deactivate();
    if (operation == "drop-target") {
      view.useTarget(nullptr, View::kBindingNone);
      // Enabling again makes sure that the missing target alone keeps the view inactive.
      view.Enable();
    }
    EXPECT_EQ(view.IsActive(), step.activeAfter) << "after " << operation;
  }
}

TEST(ViewBaseTest, ResumeAnswersTheCountLeftAndStopsAtZero) {
  TestView view;
  view.Suspend();
  view.Suspend();
  // Resume returns the suspends still outstanding: 1 after the first of two, then 0. A further
  // call must not take the count below zero, or the next Suspend would fail to stop the view.
  EXPECT_EQ(view.Resume(), 1);
  EXPECT_EQ(view.Resume(), 0);
  EXPECT_EQ(view.Resume(), 0);
  EXPECT_EQ(view.suspendCount(), 0);
}

TEST(ViewBaseTest, ActivationTellsTheTargetOnlyOnAChange) {
  SizedRecorder target(8, 8);
  TestView view;
  view.useTarget(&target, View::kBindingDeviceContext);
  // Activate and Deactivate return the activated state from before the call, not the new one. That
  // is why the first Deactivate answers true and the second false, and why the target hears of
  // only one of them.
  EXPECT_TRUE(view.Activate());  // activated from the start
  EXPECT_EQ(target.countOf("OnActivate"), 0);
  EXPECT_TRUE(view.Deactivate());
  EXPECT_FALSE(view.Deactivate());
  EXPECT_EQ(target.countOf("OnDeactivate"), 1);
  EXPECT_FALSE(view.Activate());
  EXPECT_EQ(target.countOf("OnActivate"), 1);
}

TEST(ViewBaseTest, KindsAndStreamType) {
  TestView view;
  EXPECT_EQ(view.TypeCode(), 219);
  // A view answers to its own code, 219, and also to 218 and 1.
  for (ClassCode code : {219, 218, 1}) EXPECT_TRUE(view.IsKindOf(code)) << code;
  for (ClassCode code : {220, 4, 0}) EXPECT_FALSE(view.IsKindOf(code)) << code;
  EXPECT_EQ(view.GetStreamType(), 30000);
  EXPECT_FALSE(view.IsImageView());
  // This is the period of a view without a universe. Attaching one, or marking the view active,
  // changes it to 0.05.
  EXPECT_EQ(view.framePeriod(), 0.2f);
  EXPECT_EQ(view.redrawAccumulator(), FLT_MAX);
}

// --- statistics ------------------------------------------------------------------------------------

TEST(ViewBaseTest, StatisticsMeasureEveryTwentiethFrame) {
  ViewWorld world;
  RootClockNode* clock = world.universe->GetRootClock();
  ASSERT_NE(clock, nullptr);
  // AttachUniverse bound the clock and started the statistics.
  EXPECT_TRUE(world.view.statisticsStarted());
  EXPECT_EQ(world.view.clockNode(), clock);
  // Moves the end of the clock well past the time of 0.5 set below.
  clock->SetEnd(100.0f);
  for (int frame = 1; frame <= 19; ++frame) {
    world.clock.Advance(50);
    world.view.CountFrame();
  }
  // Nineteen frames do not complete a sample, so the rate is still zero.
  EXPECT_EQ(world.view.GetMeasuredFrameRate(), 0.0f);
  // The clock time must be set before the twentieth CountFrame, which takes the sample. Twenty
  // frames of 50 ms last 1 second, giving 20 frames per second, and the clock moved 0.5 in that
  // second, giving a rate of 0.5.
  clock->SetTime(0.5f);
  world.clock.Advance(50);
  world.view.CountFrame();
  EXPECT_NEAR(world.view.GetMeasuredFrameRate(), 20.0f, 1e-3f);
  EXPECT_NEAR(world.view.measuredClockRate(), 0.5f, 1e-4f);
  // The next sample starts from the last one.
  for (int frame = 1; frame <= 20; ++frame) {
    // Twenty frames of 25 ms last 0.5 seconds, giving 40 per second. Measured from the very
    // beginning it would be 40 frames in 1.5 seconds, about 27. The root clock stays at 0.5, so
    // its rate drops to zero.
    world.clock.Advance(25);
    world.view.CountFrame();
  }
  EXPECT_NEAR(world.view.GetMeasuredFrameRate(), 40.0f, 1e-3f);
  EXPECT_NEAR(world.view.measuredClockRate(), 0.0f, 1e-4f);
}

TEST(ViewBaseTest, StatisticsSurviveTheMillisecondCounterWrapping) {
  ViewWorld world;
  // The counter stands 256 ms before the wrap, which the sixth step of 50 ms passes. It is set
  // before BindClock so that the sample begins at the high value, and a new view is used because
  // the one in the world has already started its statistics.
  world.clock.Set(0xFFFFFF00u);
  TestView view;
  view.BindClock(world.universe->GetRootClock());
  for (int frame = 0; frame < 20; ++frame) {
    world.clock.Advance(50);  // passes 2^32 on the way
    view.CountFrame();
  }
  // The 20 steps add up to 1000 ms only if the difference is taken modulo 2^32.
  EXPECT_NEAR(view.GetMeasuredFrameRate(), 20.0f, 1e-3f);
}

// --- frame period (the host's period is kept) ------------------------------------------------------

TEST(ViewTest, AttachUniverseGivesTheViewPeriod) {
  ViewWorld world;
  EXPECT_FLOAT_EQ(world.view.framePeriod(), 0.05f);
}

TEST(ViewTest, ActivationKeepsThePeriodTheHostSet) {
  ViewWorld world;
  // One thirtieth differs from both the base period of 0.2 and the view period of 0.05, so either
  // of them overwriting it would be noticed.
  world.view.setFramePeriod(1.0f / 30.0f);
  world.manager->RegisterView(&world.view);
  world.manager->SetActiveView(&world.view);
  EXPECT_TRUE(world.view.isActiveView());
  EXPECT_FLOAT_EQ(world.view.framePeriod(), 1.0f / 30.0f);
  world.view.MarkInactive();
  EXPECT_FALSE(world.view.isActiveView());
  EXPECT_FLOAT_EQ(world.view.framePeriod(), 1.0f / 30.0f);
  world.manager->UnregisterView(&world.view);
}

TEST(ViewTest, ActivationGivesAViewWithTheBasePeriodTheViewPeriod) {
  TestView view;
  // The view still has the base period of 0.2 here, and MarkActive replaces it. A period chosen by
  // the host is left alone, as the test above shows.
  view.MarkActive();
  EXPECT_TRUE(view.isActiveView());
  EXPECT_FLOAT_EQ(view.framePeriod(), 0.05f);
}

// --- binding and configuration ---------------------------------------------------------------------

TEST(ViewTest, WindowWithoutAHandleOrDeferredMakesNoTarget) {
  ViewWorld world;
  RecordingServices services;
  // A zero handle and a deferred attach both answer kOk although no target is made, so callers
  // cannot take kOk to mean that the view can draw.
  EXPECT_EQ(world.view.AttachWindow(&services, 0, 30, 20, false, false), kOk);
  EXPECT_EQ(world.view.target(), nullptr);
  EXPECT_EQ(world.view.binding(), View::kBindingNone);
  EXPECT_EQ(world.view.AttachWindow(&services, 1234, 30, 20, true, false), kOk);
  EXPECT_EQ(world.view.target(), nullptr);
  EXPECT_FALSE(world.view.isEnabled());
  // The services were kept.
  EXPECT_EQ(world.view.CaptureMouse(true), 1);
  world.view.DetachWindow();
  EXPECT_EQ(world.view.CaptureMouse(true), 0);
  // The call after DetachWindow must not reach the old services, so they have seen one capture.
  EXPECT_EQ(services.captures.size(), 1u);
}

TEST(ViewTest, ResizeWithoutTargetDoesNothing) {
  TestView view;
  EXPECT_EQ(view.Resize(10, 10), kNothingDone);
  // The sizes start at -1 to prove that GetViewportSize writes zeros when there is no target,
  // instead of leaving the arguments untouched.
  int width = -1;
  int height = -1;
  view.GetViewportSize(&width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(view.GetWindowHandle(), 0u);
}

TEST(ViewTest, ResizeFreesTheImagesAndAnswersTheTarget) {
  ViewWorld world;
  SizedRecorder target(16, 16);
  world.bind(&target, View::kBindingDeviceContext);
  // Fills the stored image first, since the check after Resize would otherwise pass on an image
  // that was never there.
  ASSERT_EQ(world.view.RenderToImage(false, false, false, 0, nullptr, nullptr, nullptr, nullptr), kOk);
  ASSERT_FALSE(world.view.storedImage().isEmpty());
  EXPECT_EQ(world.view.Resize(20, 12), kOk);
  EXPECT_TRUE(world.view.storedImage().isEmpty());
  EXPECT_TRUE(world.view.snapshotStale());
  int width = 0;
  int height = 0;
  world.view.GetViewportSize(&width, &height);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 12);
}

TEST(ViewTest, SetCameraResetsRefinementAndTransition) {
  ViewWorld world;
  SizedRecorder target(16, 16);
  world.bind(&target, View::kBindingDeviceContext);
  world.view.setAntialiasPasses(3);
  world.camera.SetRenderMode(2);
  // Binding has already recorded calls, and the single ResetUpdateRect counted below must come
  // from SetCamera.
  target.clearCalls();
  world.view.SetCamera(&world.camera);
  // Passes gathered for the earlier picture do not carry over, and the mode remembered is the one
  // the camera has at the time of the call.
  EXPECT_EQ(world.view.antialiasPasses(), 0);
  EXPECT_EQ(world.view.rememberedMode(), 2);
  EXPECT_EQ(world.view.transitionStart(), -1.0);
  EXPECT_EQ(target.countOf("ResetUpdateRect"), 1);
  world.view.SetCamera(nullptr);
  EXPECT_EQ(world.view.camera(), nullptr);
}

TEST(ViewTest, CameraRenderFlagsAndRenderBoxSwitch) {
  ViewWorld world;
  world.camera.renderContext().renderFlags = 0x100;
  world.view.SetCameraRenderFlags(0x20 | 0x8000000);
  // Setting adds to the flags already there: 0x100 with 0x20 and 0x8000000 gives 0x8000120.
  // Clearing 0x120 then leaves 0x8000000.
  EXPECT_EQ(world.camera.renderContext().renderFlags, 0x8000120u);
  world.view.ClearCameraRenderFlags(0x20 | 0x100);
  EXPECT_EQ(world.camera.renderContext().renderFlags, 0x8000000u);
  EXPECT_FALSE(world.camera.renderBoxSwitch());
  world.view.MarkCameraChanged();
  EXPECT_TRUE(world.camera.renderBoxSwitch());
  world.view.SetBackgroundColor(0.25f, 0.5f, 0.75f);
  EXPECT_FLOAT_EQ(world.camera.GetBackgroundColor().g, 0.5f);
}

TEST(ViewTest, WindowServicesGiveCursorAndClientRect) {
  TestView view;
  int x = 0;
  int y = 0;
  ClientRect rect;
  // Without services both queries answer false. With them, the values are those the recording
  // services hand out.
  EXPECT_FALSE(view.cursorPosition(&x, &y));
  EXPECT_FALSE(view.clientRect(&rect));
  RecordingServices services;
  view.setServices(&services);
  EXPECT_TRUE(view.cursorPosition(&x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 9);
  EXPECT_TRUE(view.clientRect(&rect));
  EXPECT_EQ(rect.right, 40);
  EXPECT_EQ(rect.bottom, 30);
}

TEST(ViewTest, VisualItemsComeFromTheCurrentRoot) {
  ViewWorld empty(false);
  EXPECT_EQ(empty.view.GetVisualItemCount(), 0);
  EXPECT_EQ(empty.view.GetVisualItem(0), nullptr);

  ViewWorld world;
  WorldObject plain;
  world.section->sectionList(kCategoryVisualItems)->append(&world.camera);
  world.section->sectionList(kCategoryVisualItems)->append(&plain);
  // The count includes entries that are not spatial nodes, and GetVisualItem answers null for
  // those. A caller looping up to the count must therefore still check each result.
  EXPECT_EQ(world.view.GetVisualItemCount(), 2);
  EXPECT_EQ(world.view.GetVisualItem(0), &world.camera);
  EXPECT_EQ(world.view.GetVisualItem(1), nullptr);  // not a spatial node
  EXPECT_EQ(world.view.GetVisualItem(2), nullptr);
  EXPECT_EQ(world.view.GetVisualItem(-1), nullptr);
  // The list refers to objects on the stack, and "plain" is destroyed before the world is, so the
  // list is emptied while both still exist.
  world.section->sectionList(kCategoryVisualItems)->Clear();
}

TEST(ViewTest, ResetForgetsTheWorld) {
  ViewWorld world;
  SizedRecorder target(8, 8);
  world.bind(&target, View::kBindingDeviceContext);
  // Gives Reset an active mark and, with the render below, a stored image to clear.
  world.view.MarkActive();
  ASSERT_EQ(world.view.RenderToImage(false, false, false, 0, nullptr, nullptr, nullptr, nullptr), kOk);
  world.view.Reset();
  EXPECT_EQ(world.view.universe(), nullptr);
  EXPECT_EQ(world.view.renderManager(), nullptr);
  EXPECT_EQ(world.view.camera(), nullptr);
  EXPECT_EQ(world.view.clockNode(), nullptr);
  EXPECT_FALSE(world.view.isActiveView());
  EXPECT_TRUE(world.view.storedImage().isEmpty());
}

// --- persistence -----------------------------------------------------------------------------------

TEST(ViewTest, GridRecordRoundTripsAndIsPassedOverWithoutAGrid) {
  ViewWorld world;
  world.view.SetCamera(nullptr);
  auto grid = std::make_unique<GroundGrid>();
  grid->cellSize = 3.0f;
  world.view.setGroundGrid(std::move(grid));
  BinaryStreamWriter writer;
  ASSERT_EQ(world.view.Write(writer), kOk);
  // The marker shows whether Read stops exactly at the end of the view's data. One byte too many
  // or too few would garble it.
  ASSERT_EQ(writer.WriteInt32(0x5A5A5A5A), kOk);  // what follows the view

  TestView withGrid;
  // Read fills a grid that the view already has; it does not create one, as the second reader
  // shows.
  withGrid.setGroundGrid(std::make_unique<GroundGrid>());
  MemoryStreamReader first(writer.bytes().data(), writer.bytes().size());
  ASSERT_EQ(withGrid.Read(first), kOk);
  EXPECT_FLOAT_EQ(withGrid.groundGrid()->cellSize, 3.0f);
  std::int32_t marker = 0;
  ASSERT_EQ(first.ReadInt32(&marker), kOk);
  EXPECT_EQ(marker, 0x5A5A5A5A);

  TestView withoutGrid;
  MemoryStreamReader second(writer.bytes().data(), writer.bytes().size());
  ASSERT_EQ(withoutGrid.Read(second), kOk);
  EXPECT_EQ(withoutGrid.groundGrid(), nullptr);
  // The grid record must be consumed even when there is no grid to take it, or whatever follows
  // the view in the stream would be read from the wrong place.
  ASSERT_EQ(second.ReadInt32(&marker), kOk);
  EXPECT_EQ(marker, 0x5A5A5A5A);
}

TEST(ViewTest, ReadOfTruncatedFlagsFails) {
  TestView view;
  MemoryStreamReader reader(nullptr, 0);
  // Failures are negative codes, and an empty stream fails at the first value.
  EXPECT_LT(view.Read(reader), 0);
}

// --- the engine clock's redraw ---------------------------------------------------------------------

TEST(ViewTest, RedrawOfADeviceContextViewDrawsAndInvalidatesTheUnionGrown) {
  ViewWorld world;
  SizedRecorder target(32, 24);
  RecordingServices services;
  world.bind(&target, View::kBindingDeviceContext);
  world.view.setServices(&services);
  target.clearCalls();
  EXPECT_EQ(world.view.Render(true, false, true), kOk);
  // A device context view draws within Render itself, and only then is the window told to show the
  // result.
  EXPECT_EQ(target.countOf("Clear"), 1);
  ASSERT_EQ(services.invalidated.size(), 1u);
  // The 32 x 24 area is grown by one pixel on each side, giving -1, -1, 33, 25.
  EXPECT_EQ(services.invalidated[0].left, -1);
  EXPECT_EQ(services.invalidated[0].top, -1);
  EXPECT_EQ(services.invalidated[0].right, 33);
  EXPECT_EQ(services.invalidated[0].bottom, 25);
  EXPECT_TRUE(services.redrawNowFlags[0]);
  EXPECT_EQ(world.camera.renderContext().frameFlag1, 1);
  EXPECT_EQ(world.view.presentedMode(), world.camera.renderMode());
}

TEST(ViewTest, RedrawOfAWindowViewOnlyInvalidates) {
  ViewWorld world;
  SizedRecorder target(32, 24);
  RecordingServices services;
  world.bind(&target, View::kBindingWindow);
  world.view.setServices(&services);
  target.clearCalls();
  EXPECT_EQ(world.view.Render(false, false, false), kOk);
  // A window view does not draw here. It resets the update rectangle to the whole target and
  // invalidates the window, this time without growing the area, so the right edge stays at 32.
  EXPECT_EQ(target.countOf("Clear"), 0);
  EXPECT_EQ(target.countOf("ResetUpdateRect"), 1);
  ASSERT_EQ(services.invalidated.size(), 1u);
  EXPECT_EQ(services.invalidated[0].right, 32);
  EXPECT_FALSE(services.redrawNowFlags[0]);
}

TEST(ViewTest, RedrawOfAWindowViewWithACompleteProgressiveImageEmptiesTheRect) {
  ViewWorld world;
  SizedRecorder target(32, 24);
  world.bind(&target, View::kBindingWindow);
  world.camera.setAntialiasMode(3);
  world.camera.setAntialiasQuality(2);
  // With antialias mode 3 and quality 2 the image is complete at 4 passes, so there is nothing
  // left to redraw. The rectangle of four -1 values stands for an empty area, whereas 3 passes
  // lead to the full redraw checked below.
  world.view.setAntialiasPasses(4);
  target.clearCalls();
  world.view.Render(false, false, false);
  ASSERT_EQ(target.countOf("SetUpdateRect"), 1);
  for (const RecordedCall& call : target.calls()) {
    if (call.name == "SetUpdateRect") {
      EXPECT_EQ(call.arguments, (std::vector<double>{-1, -1, -1, -1}));
    }
  }
  EXPECT_EQ(target.countOf("ResetUpdateRect"), 0);
  // Not complete yet: the whole target again.
  world.view.setAntialiasPasses(3);
  target.clearCalls();
  world.view.Render(false, false, false);
  EXPECT_EQ(target.countOf("ResetUpdateRect"), 1);
}

TEST(ViewTest, InactiveOrCameralessViewsDoNothing) {
  ViewWorld world;
  SizedRecorder target(8, 8);
  world.bind(&target, View::kBindingDeviceContext);
  world.view.Suspend();
  // Cleared after Suspend, so any call recorded from here on would come from Render or
  // PaintWindow.
  target.clearCalls();
  EXPECT_EQ(world.view.Render(false, false, false), kNothingDone);
  world.view.PaintWindow(false, false, nullptr);
  EXPECT_TRUE(target.calls().empty());
  world.view.Resume();
  world.view.SetCamera(nullptr);
  EXPECT_EQ(world.view.Render(false, false, false), kNothingDone);
  world.view.PaintWindow(false, false, nullptr);
  // SetCamera may record calls of its own, so this checks for drawing instead of for an empty
  // record.
  EXPECT_EQ(target.countOf("Clear"), 0);
}

// --- refining --------------------------------------------------------------------------------------

TEST(ViewTest, IsRefiningFollowsTransitionModeAndProgressivePasses) {
  ViewWorld world;
  SizedRecorder target(16, 16);
  world.bind(&target, View::kBindingDeviceContext);
  EXPECT_FALSE(world.view.IsRefining());
  world.camera.SetRenderMode(6);
  // Mode 6 alone makes the view refine, but not for a built-in camera, as the next step shows.
  EXPECT_TRUE(world.view.IsRefining());
  world.camera.SetTableIndex(4093);  // a built-in camera
  EXPECT_FALSE(world.view.IsRefining());
  // Goes back to an ordinary index before the progressive case, so that the built-in camera's
  // exception no longer applies.
  world.camera.SetTableIndex(5);
  world.camera.SetRenderMode(2);
  world.camera.setAntialiasMode(3);
  world.camera.setAntialiasQuality(2);
  EXPECT_TRUE(world.view.IsRefining());  // no stored image yet
  ASSERT_EQ(world.view.RenderToImage(false, false, false, 2, nullptr, nullptr, nullptr, nullptr), kOk);
  // One call to RenderToImage carries out all 4 passes, after which the stored image is complete
  // and refining ends.
  EXPECT_EQ(world.view.antialiasPasses(), 4);
  EXPECT_FALSE(world.view.IsRefining());
  // Discarding the progress makes the view refine again with the same camera settings. Without a
  // camera there is nothing to refine, whatever was set before.
  world.view.ResetRefinement();
  EXPECT_TRUE(world.view.IsRefining());
  world.view.SetCamera(nullptr);
  EXPECT_FALSE(world.view.IsRefining());
}

}  // namespace
}  // namespace kestrane::test
