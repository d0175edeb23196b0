// The player's message boxes: ShowMessageBoxRaw (text, title and a window
// system style word) and ShowMessageBox by kind (error, information, yes/no
// question). Both go through the installed platform message-box service, so
// that the stand-in browser can print them and tests can record them and
// script the answer. There is no log file: these boxes are the only reports.
#pragma once

#include <cstdint>

namespace kestrane {

enum MessageBoxKind : int {
  kMessageError = 0,
  kMessageInformation = 1,
  kMessageQuestion = 2,  // Yes and No buttons
  kMessageNotice = 3,    // information as well
};

// Answers of the buttons, in the window system's numbers; 0 when no box was
// shown.
inline constexpr int kAnswerNone = 0;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Style words, in the window system's numbers.
inline constexpr std::uint32_t kBoxOk = 0x0;
inline constexpr std::uint32_t kBoxOkCancel = 0x1;
inline constexpr std::uint32_t kBoxAbortRetryIgnore = 0x2;
inline constexpr std::uint32_t kBoxYesNoCancel = 0x3;
inline constexpr std::uint32_t kBoxYesNo = 0x4;
inline constexpr std::uint32_t kBoxRetryCancel = 0x5;
inline constexpr std::uint32_t kBoxButtonsMask = 0xF;
inline constexpr std::uint32_t kBoxIconError = 0x10;
inline constexpr std::uint32_t kBoxIconQuestion = 0x20;
inline constexpr std::uint32_t kBoxIconExclamation = 0x30;
inline constexpr std::uint32_t kBoxIconInformation = 0x40;
inline constexpr std::uint32_t kBoxIconMask = 0xF0;
inline constexpr std::uint32_t kBoxDefaultButton2 = 0x100;
inline constexpr std::uint32_t kBoxSystemModal = 0x1000;
inline constexpr std::uint32_t kBoxTaskModal = 0x2000;
inline constexpr std::uint32_t kBoxTopMost = 0x40000;

// A null or empty text shows nothing and answers 0. Otherwise every "&&" in
// the text becomes two line breaks and the box is shown with no owner
// window; answers the button's id.
int ShowMessageBoxRaw(const char* text, const char* title, std::uint32_t style);
// The style of the kind (all top-most and task-modal), then
// ShowMessageBoxRaw. A null title takes the kind's default ("Kestrane 3D
// Viewer - Error", ...).
int ShowMessageBox(int kind, const char* text, const char* title);
// The style word of a kind.
[[nodiscard]] std::uint32_t MessageBoxStyleOf(int kind);

}  // namespace kestrane
