/*
 * Puts a recording service in place of the platform's message boxes and compares what
 * ShowMessageBox returns with what the service was asked to show.
 */
#include "host/MessageBox.h"

#include "platform/MessageBoxService.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(ShowMessageBox, KindsGiveTheirButtonsAndDefaultTitles) {
  platform::MessageBoxServiceRecording boxes;
  platform::SetMessageBoxService(&boxes);
  // Only the question uses a queued answer. The later boxes return kAnswerOk without one.
  boxes.QueueAnswer(platform::MessageBoxAnswer::No);
  EXPECT_EQ(ShowMessageBox(kMessageQuestion, "Go on?", nullptr), kAnswerNo);
  EXPECT_EQ(ShowMessageBox(kMessageError, "Broken.", "Own title"), kAnswerOk);
  // With null text no box is shown, so five calls leave four records.
  EXPECT_EQ(ShowMessageBox(kMessageInformation, nullptr, nullptr), kAnswerNone);
  EXPECT_EQ(ShowMessageBox(kMessageInformation, "Line&&Next", nullptr), kAnswerOk);
  EXPECT_EQ(ShowMessageBox(kMessageNotice, "Note.", nullptr), kAnswerOk);
  // The service is set globally and boxes is a local, so it must be taken out before the test
  // returns.
  platform::SetMessageBoxService(nullptr);

  ASSERT_EQ(boxes.shown().size(), 4u);
  EXPECT_EQ(boxes.shown()[0].kind, "question");
  EXPECT_EQ(boxes.shown()[0].title, "Kestrane 3D Viewer - Question");
  EXPECT_EQ(boxes.shown()[0].buttons, platform::MessageBoxButtons::YesNo);
  EXPECT_EQ(boxes.shown()[1].kind, "error");
  EXPECT_EQ(boxes.shown()[1].title, "Own title");
  EXPECT_EQ(boxes.shown()[1].text, "Broken.");
  EXPECT_EQ(boxes.shown()[2].title, "Kestrane 3D Viewer - Information");
  EXPECT_EQ(boxes.shown()[2].text, "Line\n\nNext");
  EXPECT_EQ(boxes.shown()[3].kind, "information");
  EXPECT_EQ(boxes.shown()[3].buttons, platform::MessageBoxButtons::Ok);
}

}  // namespace
}  // namespace kestrane
