/*
 * Exercises the recording message box service through the global service slot: answers queued with
 * QueueAnswer are used up first, and after that the first button of the requested set comes back,
 * Yes for YesNo and Retry for RetryCancel.
 */
#include "platform/MessageBoxService.h"

#include <gtest/gtest.h>

namespace kestrane::platform {
namespace {

TEST(MessageBoxService, RecorderKeepsBoxesAndAnswersScriptThenFirstButton) {
  MessageBoxServiceRecording recorder;
  SetMessageBoxService(&recorder);
  recorder.QueueAnswer(MessageBoxAnswer::No);
  EXPECT_EQ(CurrentMessageBoxService().Show("question", "T", "first?", MessageBoxButtons::YesNo),
            MessageBoxAnswer::No);
  EXPECT_EQ(CurrentMessageBoxService().Show("question", "T", "second?", MessageBoxButtons::YesNo),
            MessageBoxAnswer::Yes);
  EXPECT_EQ(CurrentMessageBoxService().Show("error", "E", "x", MessageBoxButtons::RetryCancel),
            MessageBoxAnswer::Retry);
  ASSERT_EQ(recorder.shown().size(), 3u);
  EXPECT_EQ(recorder.shown()[1].text, "second?");
  EXPECT_EQ(recorder.shown()[2].kind, "error");
  // The recorder is a local, so the slot must let go of it before the test returns.
  SetMessageBoxService(nullptr);
  EXPECT_NE(&CurrentMessageBoxService(), &recorder);
}

}  // namespace
}  // namespace kestrane::platform
