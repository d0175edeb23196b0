/*
 * Shows the player's message boxes through the installed platform service. ShowMessageBox turns a
 * kind into a title and a style word, and ShowMessageBoxRaw splits that word again into a button
 * set and an icon name.
 */
#include "host/MessageBox.h"

#include "core/OwnString.h"
#include "platform/MessageBoxService.h"

namespace kestrane {

namespace {

platform::MessageBoxButtons buttonsOf(std::uint32_t style) {
  // Yes/No/Cancel is shown as plain Yes/No, and OK/Cancel falls to the default with its single OK
  // button.
  switch (style & kBoxButtonsMask) {
    case kBoxAbortRetryIgnore: return platform::MessageBoxButtons::AbortRetryIgnore;
    case kBoxYesNo:
    case kBoxYesNoCancel: return platform::MessageBoxButtons::YesNo;
    case kBoxRetryCancel: return platform::MessageBoxButtons::RetryCancel;
    default: return platform::MessageBoxButtons::Ok;
  }
}

const char* kindNameOf(std::uint32_t style) {
  switch (style & kBoxIconMask) {
    case kBoxIconError: return "error";
    case kBoxIconQuestion: return "question";
    case kBoxIconExclamation: return "warning";
    default: return "information";
  }
}

}  // namespace

std::uint32_t MessageBoxStyleOf(int kind) {
  // For a question this gives 0x4 | 0x20 | 0x42000 = 0x42024, which the masks later split into 0x4
  // (Yes/No) and 0x20 ("question").
  constexpr std::uint32_t kModal = kBoxTopMost | kBoxTaskModal;
  switch (kind) {
    case kMessageError: return kBoxOk | kBoxIconError | kModal;
    case kMessageQuestion: return kBoxYesNo | kBoxIconQuestion | kModal;
    default: return kBoxOk | kBoxIconInformation | kModal;
  }
}

int ShowMessageBoxRaw(const char* text, const char* title, std::uint32_t style) {
  if (text == nullptr || text[0] == '\0') return kAnswerNone;
  OwnString shown(text);
  shown.ReplaceAll("&&", "\n\n");
  const platform::MessageBoxAnswer answer = platform::CurrentMessageBoxService().Show(
      kindNameOf(style), title != nullptr ? title : "", shown.textOrEmpty(), buttonsOf(style));
  // The cast relies on the platform answers having the same numbers as the kAnswer constants.
  return static_cast<int>(answer);
}

int ShowMessageBox(int kind, const char* text, const char* title) {
  // An unknown kind keeps this title, matching the information style that MessageBoxStyleOf gives
  // it.
  const char* defaultTitle = "Kestrane 3D Viewer - Information";
  if (kind == kMessageError) {
    defaultTitle = "Kestrane 3D Viewer - Error";
  } else if (kind == kMessageQuestion) {
    defaultTitle = "Kestrane 3D Viewer - Question";
  }
  return ShowMessageBoxRaw(text, title != nullptr ? title : defaultTitle, MessageBoxStyleOf(kind));
}

}  // namespace kestrane
