#include "host/MessageBox.h"

#include "platform/MessageBoxService.h"

namespace kestrane {

int ShowMessageBox(int kind, const char* text, const char* title) {
  const char* kindName = "information";
  const char* defaultTitle = "Kestrane 3D Viewer - Information";
  auto buttons = platform::MessageBoxButtons::Ok;
  if (kind == kMessageError) {
    kindName = "error";
    defaultTitle = "Kestrane 3D Viewer - Error";
  } else if (kind == kMessageQuestion) {
    kindName = "question";
    defaultTitle = "Kestrane 3D Viewer - Question";
    buttons = platform::MessageBoxButtons::YesNo;
  }
  const platform::MessageBoxAnswer answer = platform::CurrentMessageBoxService().Show(
      kindName, title != nullptr ? title : defaultTitle, text != nullptr ? text : "", buttons);
  return static_cast<int>(answer);
}

}  // namespace kestrane
