/*
 * Serves the window calls from one map of records keyed by window number. Setters create a record
 * on first use, while getters only look up and answer 0 or null for an unknown window. A message
 * goes to the installed procedure alone; a replaced one runs only if its successor calls the slot
 * that SubclassWindow answered. Callers reach a table through CurrentWindowSystem, which
 * SetWindowSystem redirects.
 */
#include "platform/NpapiWindowSystem.h"

namespace kestrane::platform {

WindowProcedureSlot WindowSystemTable::SubclassWindow(std::uintptr_t window,
                                                      WindowProcedureSlot slot) {
  if (window == 0) return {};
  // Creates the record for a window not seen before, whose previous slot is then empty.
  Window& entry = mWindows[window];
  const WindowProcedureSlot previous = entry.procedure;
  entry.procedure = slot;
  return previous;
}

std::intptr_t WindowSystemTable::SendMessage(std::uintptr_t window, std::uint32_t message,
                                             std::uintptr_t wParam, std::intptr_t lParam) {
  const auto it = mWindows.find(window);
  if (it == mWindows.end() || it->second.procedure.procedure == nullptr) return 0;
  // A copy: the procedure may subclass the window again while it runs.
  const WindowProcedureSlot slot = it->second.procedure;
  return slot.procedure(window, message, wParam, lParam, slot.context);
}

std::uint32_t WindowSystemTable::GetClassStyle(std::uintptr_t window) {
  const auto it = mWindows.find(window);
  return it != mWindows.end() ? it->second.classStyle : 0;
}

void WindowSystemTable::SetClassStyle(std::uintptr_t window, std::uint32_t style) {
  if (window != 0) mWindows[window].classStyle = style;
}

void WindowSystemTable::SetProperty(std::uintptr_t window, const std::string& name, void* value) {
  if (window != 0) mWindows[window].properties[name] = value;
}

void* WindowSystemTable::GetProperty(std::uintptr_t window, const std::string& name) {
  const auto it = mWindows.find(window);
  if (it == mWindows.end()) return nullptr;
  const auto property = it->second.properties.find(name);
  return property != it->second.properties.end() ? property->second : nullptr;
}

void WindowSystemTable::RemoveProperty(std::uintptr_t window, const std::string& name) {
  const auto it = mWindows.find(window);
  if (it != mWindows.end()) it->second.properties.erase(name);
}

std::uintptr_t WindowSystemTable::GetTopLevel(std::uintptr_t window) {
  // Bounded: a parent cycle must not hang the caller.
  for (int depth = 0; depth < 64 && window != 0; ++depth) {
    const auto it = mWindows.find(window);
    // A window without a record counts as top-level, just like one without a parent.
    if (it == mWindows.end() || it->second.parent == 0) return window;
    window = it->second.parent;
  }
  return window;
}

void WindowSystemTable::setCursor(std::uintptr_t window, int x, int y) {
  mCursorWindow = window;
  mCursorX = x;
  mCursorY = y;
}

bool WindowSystemTable::GetCursorPos(std::uintptr_t window, int* outX, int* outY) {
  // On false the outputs stay untouched. The test for 0 matters because mCursorWindow is 0 until
  // setCursor is called.
  if (window == 0 || window != mCursorWindow) return false;
  *outX = mCursorX;
  *outY = mCursorY;
  return true;
}

namespace {
WindowSystemTable sOwnTable;
// Not owned, and never null: an installed system must stay alive until another one, or null, is
// set.
WindowSystem* sCurrent = &sOwnTable;
}  // namespace

WindowSystem& CurrentWindowSystem() { return *sCurrent; }

void SetWindowSystem(WindowSystem* system) { sCurrent = system != nullptr ? system : &sOwnTable; }

}  // namespace kestrane::platform
