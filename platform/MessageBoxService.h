// Message boxes in place of the Windows ones: the host installs a service,
// the player asks it for an answer. The default prints kind, title and text
// to stderr and answers the first button; tests install a recorder.
#pragma once

#include <string>
#include <vector>

namespace kestrane::platform {

enum class MessageBoxButtons { Ok, YesNo, RetryCancel, AbortRetryIgnore };

// The answers keep the numbers of the Windows buttons.
enum class MessageBoxAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

MessageBoxAnswer FirstButton(MessageBoxButtons buttons);

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Blocks until answered, as a task-modal box does.
  virtual MessageBoxAnswer Show(const std::string& kind, const std::string& title,
                                const std::string& text, MessageBoxButtons buttons) = 0;
};

class MessageBoxServiceStderr final : public MessageBoxService {
 public:
  MessageBoxAnswer Show(const std::string& kind, const std::string& title,
                        const std::string& text, MessageBoxButtons buttons) override;
};

// Keeps every box it was shown and answers from a script, then the first button.
class MessageBoxServiceRecording final : public MessageBoxService {
 public:
  struct Shown {
    std::string kind;
    std::string title;
    std::string text;
    MessageBoxButtons buttons;
  };

  MessageBoxAnswer Show(const std::string& kind, const std::string& title,
                        const std::string& text, MessageBoxButtons buttons) override;

  void QueueAnswer(MessageBoxAnswer answer) { mAnswers.push_back(answer); }
  const std::vector<Shown>& shown() const { return mShown; }
  void clear() { mShown.clear(); mAnswers.clear(); }

 private:
  std::vector<Shown> mShown;
  std::vector<MessageBoxAnswer> mAnswers;
};

// The service in use. Null restores the stderr service; the caller keeps
// ownership of what it installs.
MessageBoxService& CurrentMessageBoxService();
void SetMessageBoxService(MessageBoxService* service);

}  // namespace kestrane::platform
