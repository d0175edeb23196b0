// NpapiWindowSystem: the window-system calls a windowed plug-in makes on the
// window its browser hands it, in place of Win32 subclassing and window
// properties: a per-window chain of window procedures (a plug-in replaces
// the procedure and calls the previous one for what it does not handle), a
// per-window property map, mouse capture and keyboard focus. The browser
// owns the windows and sends their messages through the chain.
// WindowSystemTable is the one implementation: the stand-in browser shares
// its table with its plug-ins (NpapiHostServices). Standard types only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kestrane::platform {

// A window procedure: answers the message's result; context is the
// procedure's own.
using WindowProcedure = std::intptr_t (*)(std::uintptr_t window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam,
                                          void* context);

struct WindowProcedureSlot {
  WindowProcedure procedure = nullptr;
  void* context = nullptr;
};

// The double-click class style: without it a window gets no double clicks.
inline constexpr std::uint32_t kClassStyleDoubleClicks = 0x0008;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Replaces the window's procedure and answers the one it had (empty when
  // none). A window of 0 is refused (the empty slot answered).
  virtual WindowProcedureSlot SubclassWindow(std::uintptr_t window, WindowProcedureSlot slot) = 0;
  // Calls the window's current procedure; 0 when it has none.
  virtual std::intptr_t SendMessage(std::uintptr_t window, std::uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam) = 0;
  virtual std::uint32_t GetClassStyle(std::uintptr_t window) = 0;
  virtual void SetClassStyle(std::uintptr_t window, std::uint32_t style) = 0;
  // Window properties by name; null when not set.
  virtual void SetProperty(std::uintptr_t window, const std::string& name, void* value) = 0;
  [[nodiscard]] virtual void* GetProperty(std::uintptr_t window, const std::string& name) = 0;
  virtual void RemoveProperty(std::uintptr_t window, const std::string& name) = 0;
  virtual void SetCapture(std::uintptr_t window) = 0;
  virtual void ReleaseCapture() = 0;
  [[nodiscard]] virtual std::uintptr_t GetCapture() = 0;
  virtual void SetFocus(std::uintptr_t window) = 0;
  [[nodiscard]] virtual std::uintptr_t GetFocus() = 0;
  // The top-level window of the window (itself when it has no parent).
  [[nodiscard]] virtual std::uintptr_t GetTopLevel(std::uintptr_t window) = 0;
  // The cursor in the window's client coordinates; false when not known.
  virtual bool GetCursorPos(std::uintptr_t window, int* outX, int* outY) = 0;
};

class WindowSystemTable final : public WindowSystem {
 public:
  WindowProcedureSlot SubclassWindow(std::uintptr_t window, WindowProcedureSlot slot) override;
  std::intptr_t SendMessage(std::uintptr_t window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  std::uint32_t GetClassStyle(std::uintptr_t window) override;
  void SetClassStyle(std::uintptr_t window, std::uint32_t style) override;
  void SetProperty(std::uintptr_t window, const std::string& name, void* value) override;
  void* GetProperty(std::uintptr_t window, const std::string& name) override;
  void RemoveProperty(std::uintptr_t window, const std::string& name) override;
  void SetCapture(std::uintptr_t window) override { mCapture = window; }
  void ReleaseCapture() override { mCapture = 0; }
  std::uintptr_t GetCapture() override { return mCapture; }
  void SetFocus(std::uintptr_t window) override { mFocus = window; }
  std::uintptr_t GetFocus() override { return mFocus; }
  std::uintptr_t GetTopLevel(std::uintptr_t window) override;
  bool GetCursorPos(std::uintptr_t window, int* outX, int* outY) override;

  // The browser's side: window parents and the cursor it last saw.
  void setParent(std::uintptr_t window, std::uintptr_t parent) { mWindows[window].parent = parent; }
  void setCursor(std::uintptr_t window, int x, int y);
  // Forgets everything of the window.
  void destroyWindow(std::uintptr_t window) { mWindows.erase(window); }

 private:
  struct Window {
    WindowProcedureSlot procedure;
    std::uint32_t classStyle = 0;
    std::uintptr_t parent = 0;
    std::map<std::string, void*> properties;
  };

  std::map<std::uintptr_t, Window> mWindows;
  std::uintptr_t mCapture = 0;
  std::uintptr_t mFocus = 0;
  std::uintptr_t mCursorWindow = 0;
  int mCursorX = 0;
  int mCursorY = 0;
};

// The window system a plug-in uses: the browser's once installed, else a
// table of its own. Null restores the own table.
WindowSystem& CurrentWindowSystem();
void SetWindowSystem(WindowSystem* system);

}  // namespace kestrane::platform
