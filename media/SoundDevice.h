// SoundDevice: the sound output of one browser window, shared by every
// universe shown in that window and counted by the global player. Until the
// sound players exist it is the null device: opening it only remembers the
// window, and nothing is ever heard.
#pragma once

#include "core/ResultCode.h"

#include <cstdint>

namespace kestrane {

// The browser window as the host hands it over.
using WindowHandle = std::uintptr_t;

class SoundDevice {
 public:
  SoundDevice() = default;
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Opens the device for the window; kFailed without a window.
  [[nodiscard]] ResultCode Open(WindowHandle window);
  // Closes the device and forgets the window.
  void Close();

  [[nodiscard]] bool isOpen() const { return mOpen; }
  [[nodiscard]] WindowHandle window() const { return mWindow; }
  // Raised and lowered by the global player only.
  [[nodiscard]] int referenceCount() const { return mReferenceCount; }
  void setReferenceCount(int count) { mReferenceCount = count; }

 private:
  bool mOpen = false;
  WindowHandle mWindow = 0;
  int mReferenceCount = 0;
};

}  // namespace kestrane
