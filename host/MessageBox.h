// ShowMessageBox: the player's message boxes (errors, information, yes/no
// questions), shown through the installed platform message-box service so
// that tests can record them and script the answer.
#pragma once

namespace kestrane {

enum MessageBoxKind : int {
  kMessageError = 0,
  kMessageInformation = 1,
  kMessageQuestion = 2,  // Yes and No buttons
  kMessageNotice = 3,    // information as well
};

// Answers of the buttons, in the window system's numbers.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Shows a top-most, task-modal box and answers the button pressed. A null
// title takes the kind's default ("Kestrane 3D Viewer - Error", ...).
int ShowMessageBox(int kind, const char* text, const char* title);

}  // namespace kestrane
