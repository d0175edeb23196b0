// NpapiHostServices: what the stand-in browser shares with the plug-ins it
// loads, as a browser and its plug-ins share one window system: its timers
// (fired on its event loop), its millisecond clock, its message-box service
// and its windows. A plug-in asks for the record through NPN_GetValue with
// NPNVhostPlatformServices and installs the services it finds; each pointer
// may be null and must outlive the plug-in's use (until NP_Shutdown).
#pragma once

#include <cstdint>

namespace kestrane::platform {

class MessageBoxService;
class MonotonicClock;
class TimerService;
class WindowSystem;

struct NpapiHostServices {
  std::uint32_t size;  // sizeof(NpapiHostServices) as the browser knows it
  TimerService* timers;
  MonotonicClock* clock;
  MessageBoxService* messageBoxes;
  WindowSystem* windows;
};

}  // namespace kestrane::platform
