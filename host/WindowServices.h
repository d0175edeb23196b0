// WindowServices: the plug-in instance's window as a view reaches it (mouse
// capture, invalidation, client rectangle, cursor, point mapping, cursor
// shape). Implemented by the plug-in instance; tests use a fake with a fixed
// rectangle and cursor. Also here: the input messages as the window layer
// hands them to the player (the Win32 message numbers, with their word
// layouts), and CursorImage, a cursor shape of the player.
#pragma once

#include "core/ResultCode.h"

#include <cstdint>

namespace kestrane {

// A rectangle in client coordinates, as the window system gives it.
struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Input messages keep the Win32 numbers. Mouse messages carry the client
// point in lParam (x the signed low 16 bits, y the signed high 16 bits) and
// the button and modifier bits below in wParam; the wheel message also
// carries its signed delta (120 per notch) in the high 16 bits of wParam.
// Key messages carry the virtual-key code in wParam and the repeat flag in
// lParam bit 30. WM_SETCURSOR carries the hit-test code (1: client area) in
// the low 16 bits of lParam.
enum InputMessage : std::uint32_t {
  kMessageSetCursor = 0x0020,
  kMessageKeyDown = 0x0100,
  kMessageKeyUp = 0x0101,
  kMessageMouseMove = 0x0200,
  kMessageLeftButtonDown = 0x0201,
  kMessageLeftButtonUp = 0x0202,
  kMessageLeftButtonDoubleClick = 0x0203,
  kMessageRightButtonDown = 0x0204,
  kMessageRightButtonUp = 0x0205,
  kMessageRightButtonDoubleClick = 0x0206,
  kMessageMiddleButtonDown = 0x0207,
  kMessageMiddleButtonUp = 0x0208,
  kMessageMiddleButtonDoubleClick = 0x0209,
  kMessageMouseWheel = 0x020A,
};

// wParam bits of the mouse messages (the Win32 MK_ values). The Alt bit is
// the window layer's own: Win32 reports Alt only through the key state.
inline constexpr std::uintptr_t kInputLeftButton = 0x0001;
inline constexpr std::uintptr_t kInputRightButton = 0x0002;
inline constexpr std::uintptr_t kInputShiftKey = 0x0004;
inline constexpr std::uintptr_t kInputControlKey = 0x0008;
inline constexpr std::uintptr_t kInputMiddleButton = 0x0010;
inline constexpr std::uintptr_t kInputAltKey = 0x0080;
// Hit-test code of the client area in WM_SETCURSOR, and the repeat flag of
// a key-down.
inline constexpr std::intptr_t kHitTestClient = 1;
inline constexpr std::intptr_t kKeyRepeatFlag = std::intptr_t{1} << 30;
// Virtual-key codes of the three modifier keys.
inline constexpr int kVirtualKeyShift = 0x10;
inline constexpr int kVirtualKeyControl = 0x11;
inline constexpr int kVirtualKeyAlt = 0x12;

// A cursor shape of the player: `height` rows of `width` characters each,
// ' ' clear, '#' black, '.' white; the hot spot in pixels from the top left.
// The system arrow has no rows. Shapes other than own-size ones are shown at
// the host's default cursor size.
struct CursorImage {
  int id = 0;        // cursor id: 1..19, 7 for the system arrow
  int resource = 0;  // the resource number of the id; 0 for the system arrow
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  bool ownSize = false;
  bool systemArrow = false;
  const char* const* rows = nullptr;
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

  // The operations below answer "not available" until a window gives them.
  // The window's handle, which an input message names as its window.
  [[nodiscard]] virtual std::uintptr_t GetWindowHandle() { return 0; }
  // Maps a point from the client coordinates of the other window into this
  // window's through screen coordinates; false (point unchanged) when it
  // cannot.
  virtual bool MapPointFromWindow(std::uintptr_t window, int* x, int* y) {
    (void)window;
    (void)x;
    (void)y;
    return false;
  }
  // Shows the shape over the window (the system arrow for a shape that is
  // one, or for null) and answers the shape shown before it, null when not
  // known.
  virtual const CursorImage* SetCursorShape(const CursorImage* shape) {
    (void)shape;
    return nullptr;
  }
};

}  // namespace kestrane
