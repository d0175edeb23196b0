/*
 * Answers message boxes without showing a window, through whichever service is installed. Callers
 * fetch it with CurrentMessageBoxService and call Show, which returns at once in both services
 * here. FirstButton supplies the answer when nothing is scripted.
 */
#include "platform/MessageBoxService.h"

#include <cstdio>

namespace kestrane::platform {

MessageBoxAnswer FirstButton(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::Ok: return MessageBoxAnswer::Ok;
    case MessageBoxButtons::YesNo: return MessageBoxAnswer::Yes;
    case MessageBoxButtons::RetryCancel: return MessageBoxAnswer::Retry;
    case MessageBoxButtons::AbortRetryIgnore: return MessageBoxAnswer::Abort;
  }
  return MessageBoxAnswer::Ok;
}

MessageBoxAnswer MessageBoxServiceStderr::Show(const std::string& kind, const std::string& title,
                                               const std::string& text,
                                               MessageBoxButtons buttons) {
  std::fprintf(stderr, "message: %s %s: %s\n", kind.c_str(), title.c_str(), text.c_str());
  return FirstButton(buttons);
}

MessageBoxAnswer MessageBoxServiceRecording::Show(const std::string& kind,
                                                  const std::string& title,
                                                  const std::string& text,
                                                  MessageBoxButtons buttons) {
  // Recorded before the answer is chosen, so a box is kept whether or not an answer was queued.
  mShown.push_back({kind, title, text, buttons});
  if (mAnswers.empty()) return FirstButton(buttons);
  const MessageBoxAnswer answer = mAnswers.front();
  // Answers are used up in the order they were queued: after Yes, No, a third box falls back to
  // FirstButton.
  mAnswers.erase(mAnswers.begin());
  return answer;
}

namespace {
MessageBoxServiceStderr sStderrService;
MessageBoxService* sCurrent = &sStderrService;
}  // namespace

MessageBoxService& CurrentMessageBoxService() { return *sCurrent; }

void SetMessageBoxService(MessageBoxService* service) {
  sCurrent = service ? service : &sStderrService;
}

}  // namespace kestrane::platform
