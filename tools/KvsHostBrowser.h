// StandInBrowser: the browser side of kvs-host (see tools/KvsHost.cpp): the
// browser function table over one plug-in library, the page's script
// objects, stream delivery, the event loop with the plug-in's timers, the
// element's surface or window, page-script lines and PNG snapshots. Also
// here: HostOptions and ParseHostOptions, the command line.
#pragma once

#include "platform/MessageBoxService.h"
#include "platform/MonotonicClock.h"
#include "platform/NpapiHostServices.h"
#include "platform/NpapiTypes.h"
#include "platform/NpapiWindowSystem.h"
#include "platform/TimerService.h"
#include "render/Renderer.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::tools {

struct HostOptions {
  std::vector<std::pair<std::string, std::string>> parameters;
  int width = 640;
  int height = 480;
  bool window = false;
  std::string pageUrl;
  bool virtualTime = false;
  std::int64_t chunk = 0;  // 0: as much as the plug-in asks for
  long frames = -1;
  double seconds = -1.0;
  std::string script;
  std::string snapshot;
  std::string answer;
  std::string stream;
  int browserMinor = platform::NP_VERSION_MINOR;
};

// False with a reason for a bad command line.
bool ParseHostOptions(int argc, char** argv, HostOptions* out, std::string* problem);

// Prints "message: KIND TITLE: TEXT" and answers the first button, or the
// chosen answer of a question.
class PrintingMessageBoxes final : public platform::MessageBoxService {
 public:
  explicit PrintingMessageBoxes(std::string answer) : mAnswer(std::move(answer)) {}
  platform::MessageBoxAnswer Show(const std::string& kind, const std::string& title,
                                  const std::string& text,
                                  platform::MessageBoxButtons buttons) override;

 private:
  std::string mAnswer;
};

class StandInBrowser {
 public:
  explicit StandInBrowser(HostOptions options);
  ~StandInBrowser();
  StandInBrowser(const StandInBrowser&) = delete;
  StandInBrowser& operator=(const StandInBrowser&) = delete;

  // The whole run; answers the exit status.
  int Run();

  // --- browser functions (the table's entries call these) ---------------------------------
  platform::NPError getUrl(const char* url, const char* target);
  platform::NPError getUrlNotify(const char* url, const char* target, void* notifyData);
  platform::NPError destroyStream(platform::NPStream* stream, platform::NPReason reason);
  platform::NPError getValue(platform::NPNVariable variable, void* value);
  platform::NPError setValue(platform::NPPVariable variable, void* value);
  void invalidate() { mDirty = true; }
  void forceRedraw();
  platform::NPIdentifier identifier(const char* name);
  bool evaluate(platform::NPString* script, platform::NPVariant* result);
  std::string pageUrl() const { return mPageUrl; }
  platform::NPObject* documentObject() const { return mDocument; }
  platform::NPObject* locationObject() const { return mLocation; }

  static StandInBrowser* current() { return sCurrent; }

 private:
  struct Delivery {
    std::string url;
    std::string path;
    std::vector<std::uint8_t> bytes;
    platform::NPStream stream{};
    void* notifyData = nullptr;
    bool notify = false;
    bool element = false;
    bool opened = false;
    std::size_t offset = 0;
    bool destroyed = false;
    platform::NPReason reason = platform::NPRES_DONE;
    int stalls = 0;
  };

  bool loadPlugin();
  void buildBrowserTable();
  bool createInstance();
  void queueDelivery(const std::string& url, const std::string& path, void* notifyData,
                     bool notify, bool element);
  void pumpDeliveries();
  // One step of the delivery; false once it is finished.
  bool step(Delivery& delivery);
  void finish(Delivery& delivery, platform::NPReason reason);
  // One turn of the loop: streams, then the timers (a virtual clock moves
  // to the next due timer); then a paint when asked for.
  void turn();
  void runFrames(long frames);
  void runSeconds(double seconds);
  void paint();
  // Paints while a paint is pending, a bounded number of times, without
  // moving the clock or firing timers.
  void paintPending();
  bool snapshot(const std::string& path);
  bool runScript();
  void runLine(const std::string& line);
  void sendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  platform::NPObject* scriptable();
  std::string pathOfUrl(const std::string& url) const;

  static StandInBrowser* sCurrent;

  HostOptions mOptions;
  void* mLibrary = nullptr;
  platform::NP_GetEntryPointsFunc mGetEntryPoints = nullptr;
  platform::NP_InitializeFunc mInitialize = nullptr;
  platform::NP_ShutdownFunc mShutdown = nullptr;
  platform::NPPluginFuncs mPlugin{};
  platform::NPNetscapeFuncs mBrowser{};
  bool mInitialized = false;
  platform::NPP_t mInstance{};
  bool mInstanceMade = false;
  platform::NPWindow mWindow{};
  std::vector<std::uint8_t> mPixels;
  PixelSurface mSurface;
  std::uintptr_t mNativeWindow = 0;
  std::string mPageUrl;
  std::string mStreamUrl;

  platform::EventLoop mLoop;
  platform::ManualClock mVirtualClock{1000};
  platform::MonotonicClockLinux mRealClock;
  PrintingMessageBoxes mMessageBoxes;
  platform::WindowSystemTable mWindows;
  platform::NpapiHostServices mServices{};

  std::list<Delivery> mDeliveries;
  std::set<std::string> mIdentifiers;
  platform::NPObject* mWindowObject = nullptr;
  platform::NPObject* mDocument = nullptr;
  platform::NPObject* mLocation = nullptr;
  platform::NPObject* mScriptable = nullptr;
  bool mScriptableAsked = false;

  bool mDirty = true;
  bool mElementDone = false;
  bool mElementLoaded = false;
  long mTicks = 0;
  std::int32_t mWheel = 0;
  std::uintptr_t mButtons = 0;
};

}  // namespace kestrane::tools
