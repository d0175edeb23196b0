#include "media/SoundDevice.h"

namespace kestrane {

SoundDevice::~SoundDevice() { Close(); }

ResultCode SoundDevice::Open(WindowHandle window) {
  if (window == 0) return kFailed;
  mWindow = window;
  mOpen = true;
  return kOk;
}

void SoundDevice::Close() {
  mOpen = false;
  mWindow = 0;
}

}  // namespace kestrane
