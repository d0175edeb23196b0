// PluginHarness: an in-process browser for the plug-in's entry points. It
// fills a browser table whose entries record their calls, initialises the
// plug-in through NP_Initialize, makes one instance with element parameters
// and a windowless pixel surface, and delivers streams in writes of a chosen
// size, honouring NPP_WriteReady.
#pragma once

#include "host/PluginEntryPoints.h"
#include "render/Renderer.h"
#include "platform/MessageBoxService.h"
#include "platform/MonotonicClock.h"
#include "platform/NpapiTypes.h"
#include "platform/TimerService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::test {

struct BrowserLog {
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, void*>> notifyRequests;  // geturlnotify
  std::vector<platform::NPStream*> destroyed;                 // destroystream
  int windowlessValue = -1;
};

// The log of the harness in use (the table's entries are plain functions).
BrowserLog& browserLog();
// A browser table with every entry set, the given minor version and size.
platform::NPNetscapeFuncs makeBrowserTable(int minor, std::uint16_t size);

class PluginHarness {
 public:
  PluginHarness(int width = 160, int height = 120);
  ~PluginHarness();

  // NPP_New with the pairs (Windowless=true added unless given) and a
  // surface window; the answer of NPP_New.
  platform::NPError create(std::vector<std::pair<std::string, std::string>> parameters = {});
  // The element's stream (no notification data) in writes of at most
  // chunk bytes; answers NPP_DestroyStream's answer, or -1 when a write was
  // refused (the stream is then destroyed with a network error).
  int deliverElementStream(const std::vector<std::uint8_t>& bytes, std::size_t chunk,
                           const char* url = "file:///tmp/element.kvs");
  // Part of a stream: opens it with the notification data and writes the
  // first `count` bytes; the stream stays open.
  platform::NPStream* openStream(const char* url, void* notifyData);
  std::int32_t write(platform::NPStream* stream, const std::uint8_t* bytes, std::size_t count);
  void paint();
  // Runs the frame timer n times.
  void frames(int n);
  void destroy();

  platform::NPP_t& instance() { return mInstance; }
  PixelSurface& surface() { return mSurface; }
  // B, G, R of a pixel.
  void pixel(int x, int y, int* r, int* g, int* b) const;
  platform::MessageBoxServiceRecording& boxes() { return mBoxes; }

 private:
  platform::NPNetscapeFuncs mTable;
  platform::NPP_t mInstance{};
  platform::NPWindow mWindow{};
  std::vector<std::uint8_t> mPixels;
  PixelSurface mSurface;
  std::vector<std::unique_ptr<platform::NPStream>> mStreams;
  platform::ManualClock mClock{1000};
  platform::ManualTimerService mTimers;
  platform::MessageBoxServiceRecording mBoxes;
  bool mMade = false;
};

}  // namespace kestrane::test
