// WindowServices: the plug-in instance's window as a view reaches it (mouse
// capture, invalidation, client rectangle, cursor). Implemented by the
// plug-in instance; tests use a fake with a fixed rectangle and cursor.
#pragma once

#include "core/ResultCode.h"

namespace kestrane {

// A rectangle in client coordinates, as the window system gives it.
struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // Captures the mouse to the plug-in window (on) or releases it (off).
  // While the instance's capture lock is set, answers that flag and does
  // nothing.
  virtual int CaptureMouse(bool on) = 0;
  // Asks the browser to invalidate the rectangle (negative values raised to
  // 0). Null: the whole plug-in area when windowless, an empty rectangle
  // otherwise. With redrawNow the browser also repaints at once.
  virtual void InvalidateRect(const WindowRect* rect, bool redrawNow) = 0;
  virtual void GetClientRect(WindowRect* outRect) = 0;
  // The cursor in client coordinates; negative when it cannot be had.
  [[nodiscard]] virtual ResultCode GetCursorPos(int* outX, int* outY) = 0;
  virtual bool IsCursorInside() = 0;
};

}  // namespace kestrane
