// PlayerHost: the program that hosts one embedded element's world, as the
// universe, the stream loader, the views and the page-command layer reach
// it. It owns the element's universe and view, keeps the download requests
// that are loading and their stream sinks, and turns the loader's milestones
// into actions (create the view at the start block, switch interaction on,
// start the clock). The browser-dependent operations are PluginInstance's;
// here they answer failure. Tests and tools derive recording hosts from it.
// Also here: the auto-upgrade settings (the "AutoUpgrade" and "Time" values
// of the settings file).
#pragma once

#include "core/IntArray.h"
#include "core/PointerArray.h"
#include "core/ResultCode.h"

#include <cstdint>
#include <ctime>
#include <memory>

namespace kestrane {

class DownloadRequest;
class FilePath;
class PageScriptingLayerInterface;
class StreamSink;
class TriggerManagerInterface;
class Universe;
class View;

// Reasons of a finished request.
enum RequestFinishReason : int {
  kFinishDone = 3,
  kFinishError = 4,
  kFinishUserBreak = 5,
};

// The path of the player download page on the maker's web server.
inline constexpr const char* kDownloadPagePath = "/en/playerdownload.htm";
// The maker's web server (a setting; only the paths are fixed).
inline constexpr const char* kMakerWebServer = "https://www.kestrane.com";
// Seconds between two automatic upgrade checks.
inline constexpr std::int64_t kAutoUpgradePeriod = 864000;
// The settings key of the player's values.
inline constexpr const char* kPlayerSettingsKey = "Kestrane\\KOVAPlayer";

class PlayerHost {
 public:
  // No universe yet; seeds the runtime's random generator with the time.
  PlayerHost();
  // Frees the stream URL and empties both lists (their references released).
  virtual ~PlayerHost();
  PlayerHost(const PlayerHost&) = delete;
  PlayerHost& operator=(const PlayerHost&) = delete;

  // --- the main table ----------------------------------------------------------------------

  // With a universe, the world's notify triggers fire output 1.
  virtual void OnFirstBlock();
  // The stream loader's name for OnFirstBlock.
  virtual void ResumeInteraction() { OnFirstBlock(); }
  // SetProgress, then the page layer passes the fraction to the request's
  // listeners.
  virtual void OnDownloadProgress(DownloadRequest* request, float fraction);
  // SetProgress (1), then the page layer hands the file to the listeners.
  virtual void OnLocalFileReady(DownloadRequest* request, const FilePath& path);
  // Reason 3 done, 4 error, 5 user break: progress 1; a listed request
  // leaves both lists and its counters, the page layer hears the end, a done
  // stream request fires notify output 0, and the list's reference goes.
  virtual void OnRequestFinished(DownloadRequest* request, int reason);
  // The root clock at its start (to a tenth of a second), stopped; then the
  // view. A failed view stops the player. Answers the view's result.
  [[nodiscard]] virtual ResultCode Start();
  virtual void StartClock();
  // Switches the trigger manager on when it does not run.
  virtual void EnableInteraction();
  virtual void DestroyView();
  virtual void StopClock();
  virtual void StopInteraction();
  // Without a universe creates one; with one and started stops interaction
  // and clock, destroys the view and unloads source 0.
  virtual void Restart();
  virtual void SetStarted(bool started) { mStarted = started; }
  // Page script: 7 when evaluated, 0 for an empty text, -1 when it cannot
  // be. The base has no page.
  virtual int EvaluateScript(const char* text);
  virtual int OpenUrl(const char* url, bool newWindow);
  // Script texts and URLs that a stream carries (page-link actions), with
  // the URL of that stream: evaluated only when the stream's origin is the
  // page's; opened only when http or https, or relative and resolved against
  // the stream's URL to http or https. -1 when refused; the base refuses.
  virtual int EvaluateStreamScript(const char* text, const char* streamUrl);
  virtual int OpenStreamUrl(const char* url, bool newWindow, const char* streamUrl);
  // 7, -8 while a stream loads, -1 for a bad request. The base loads
  // nothing.
  [[nodiscard]] virtual ResultCode StartDownload(DownloadRequest* request);
  // A listed request leaves the lists, its sink is failed; negative when it
  // is not listed.
  virtual ResultCode CancelRequest(DownloadRequest* request);
  // A full Replace reload of the stream URL (nothing without one).
  virtual void ReloadStream();
  // The download page in a new window.
  virtual void OpenDownloadPage();
  [[nodiscard]] virtual bool IsDownloading() const;
  virtual int CopyText(const char* source, char* destination, int capacity);
  virtual void SetFocus(bool take);
  [[nodiscard]] virtual Universe* GetUniverse();
  // Every sink and request ends with reason 5 (sinks failed, with dropHost
  // they also forget the host), counters zeroed, the page layer's queue
  // cancelled.
  virtual void CancelAllRequests(bool dropHost);
  [[nodiscard]] virtual ResultCode CreateRenderingContext();
  virtual void ReleaseRenderingContext();
  [[nodiscard]] virtual bool IsAutoUpgradeDue();
  // The universe through the global player, initialised and bound to the
  // page layer.
  virtual void CreateUniverse();
  // The view released and the universe torn down and handed back; every
  // universe is freed, the no-real-time ones as well.
  virtual void StopPlayer();

  // --- other operations --------------------------------------------------------------------

  void SetNoRealTime(bool noRealTime);
  void SetStreamUrl(const char* url);
  // A view bound to the universe, with a camera and a rendering context,
  // registered and made the active view. Negative when the context cannot
  // be made (the view is then deleted).
  [[nodiscard]] ResultCode CreateView();
  void ReleaseView();
  void SetProgress(float fraction);
  // A request not yet listed gains a reference and counts as loading; a
  // sink not yet listed joins its list.
  void RegisterRequest(DownloadRequest* request, StreamSink* sink);
  // The frame and the banner of the placeholder (nothing is drawn here:
  // this host has no window system painting).
  void PaintPlaceholder(std::uintptr_t window, void* deviceContext);
  // -1 without a universe or page layer.
  int SetWebParam(const char* name, const char* value);
  int GetWebParam(const char* name, char** outText, int* outLength);
  [[nodiscard]] bool CheckAutoUpgradeDue();
  [[nodiscard]] ResultCode ReadAutoUpgradeSettings(bool* outAgreed, std::int64_t* outTime);
  [[nodiscard]] ResultCode AskAutoUpgrade(bool* outAgreed, std::int64_t* outTime);
  [[nodiscard]] ResultCode StoreUpgradeTime(std::int64_t time);

  // --- fields ------------------------------------------------------------------------------

  [[nodiscard]] Universe* universe() const { return mUniverse; }
  [[nodiscard]] View* view() const { return mView.get(); }
  [[nodiscard]] bool hardwareAccel() const { return mHardwareAccel; }
  [[nodiscard]] float targetFrameRate() const { return mTargetFrameRate; }
  [[nodiscard]] bool immediateLoading() const { return mImmediateLoading; }
  [[nodiscard]] int loadingCount() const { return mLoadingCount; }
  [[nodiscard]] float progress() const { return mProgress; }
  [[nodiscard]] const char* streamUrl() const { return mStreamUrl.get(); }
  [[nodiscard]] std::uintptr_t parentWindow() const { return mParentWindow; }
  [[nodiscard]] bool usesParentWindow() const { return mUseParentWindow; }
  [[nodiscard]] bool noRealTime() const { return mNoRealTime; }
  [[nodiscard]] bool started() const { return mStarted; }
  [[nodiscard]] bool progressRepaint() const { return mProgressRepaint; }
  [[nodiscard]] const PointerArray& requests() const { return mRequests; }
  [[nodiscard]] const IntArray& sinks() const { return mSinks; }
  // The seconds clock of the auto-upgrade test (time() unless set).
  using SecondsClock = std::int64_t (*)();
  static void setSecondsClock(SecondsClock clock);
  [[nodiscard]] static std::int64_t nowSeconds();

 protected:
  [[nodiscard]] PageScriptingLayerInterface* pageLayer() const;
  [[nodiscard]] TriggerManagerInterface* triggerManager() const;
  // Invalidates the whole window; the base has none.
  virtual void invalidateWhole() {}
  // Called while the universe still exists, before StopPlayer forgets it.
  void setUniverse(Universe* universe) { mUniverse = universe; }

  Universe* mUniverse = nullptr;
  std::unique_ptr<View> mView;
  bool mHardwareAccel = false;
  float mTargetFrameRate = 20.0f;
  bool mImmediateLoading = false;
  std::int32_t mLoadingCount = 0;
  float mProgress = 0.0f;
  std::unique_ptr<char[]> mStreamUrl;
  std::uintptr_t mParentWindow = 0;
  bool mUseParentWindow = true;
  bool mNoRealTime = false;
  bool mStarted = false;
  bool mProgressRepaint = false;
  // Set by a page's SetWebParam: the next paint draws the world first, so
  // that the picture shows what the page changed before the next frame.
  bool mRenderOnPaint = false;
  PointerArray mRequests;  // DownloadRequest*, one reference each
  IntArray mSinks;         // StreamSink*, not owned

 private:
  // Removes the first sink of the request from the sinks list; answers it.
  StreamSink* removeSinkOf(DownloadRequest* request);
  void countRequestEnd(DownloadRequest* request);
};

}  // namespace kestrane
