// PluginInstance: the object behind one embedded element. It is the player
// host for the browser: it keeps the element's settings and the browser's
// window description, takes over the element's window (windowed) or paints
// into the surface the browser hands over (windowless), routes window
// messages to the world's input dispatcher, paints and prints the view,
// evaluates script texts in the page, opens URLs and starts downloads
// through the browser. Each download has its own stream sink, and the bytes
// of a browser stream reach only the sink of that stream's request.
#pragma once

#include "host/PlayerHost.h"
#include "host/WindowServices.h"
#include "platform/NpapiTypes.h"
#include "platform/NpapiWindowSystem.h"
#include "render/Renderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {

class BlockLoader;
class ElementParameters;
class PlayerStreamSink;

// Window messages the instance itself answers (Win32 numbers).
inline constexpr std::uint32_t kMessageSize = 0x0005;
inline constexpr std::uint32_t kMessagePaint = 0x000F;
inline constexpr std::uint32_t kMessageEraseBackground = 0x0014;
inline constexpr std::uint32_t kMessageGetDialogCode = 0x0087;
// WM_GETDLGCODE: the arrow keys and every key are wanted.
inline constexpr std::intptr_t kDialogCodeAllKeys = 5;

// The window property under which the instance is found on its window.
inline constexpr const char* kInstanceProperty = "KestranePlayer";

inline constexpr const char* kOutOfMemoryText =
    "The Kestrane 3D Viewer has run out of memory.&&Please increase the memory allocation for "
    "your browser or close other applications and try again.";
inline constexpr const char* kPlayerTitle = "Kestrane 3D Viewer";

// The element's frame rate is kept only in this range; beside it stays 20.
inline constexpr float kMinTargetFrameRate = 1.0f;
inline constexpr float kMaxTargetFrameRate = 30.0f;
inline constexpr float kDefaultTargetFrameRate = 20.0f;
// Printing a windowed element renders at most this size a side.
inline constexpr int kPrintRenderLimit = 512;

class PluginInstance final : public PlayerHost, public WindowServices {
 public:
  // TargetFrameRate kept when within 1..30 (else 20); a value of 0 or less
  // makes the universe non-real-time; HardwareAccel; no parent window for
  // the universe.
  PluginInstance(platform::NPP instance, std::uint16_t mode, const ElementParameters& parameters);
  ~PluginInstance() override;

  // The windowless flag and the parent window; creates the universe. kOk, or
  // kFailed when a universe exists already or cannot be made.
  [[nodiscard]] ResultCode Initialize(bool windowless);
  void SetWindow(const platform::NPWindow* window);
  // Stops the player, cancels every request, forgets the window and gives
  // it back its procedure and class style.
  void Stop();
  // Shared by the window procedure and NPP_HandleEvent; *handled starts
  // true and is cleared for a message the browser should have.
  std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                              bool* handled);
  void Paint();
  // Into the printer's surface at (x, y, width, height).
  void Print(PixelSurface* deviceContext, int x, int y, int width, int height);
  void ReportOutOfMemory();
  // The page's object of the element; null until one can be made.
  [[nodiscard]] platform::NPObject* GetScriptableObject();
  // Stores the URL; after the first stream also loads it (Replace).
  ResultCode LoadUrl(const char* url);
  // The sink of the element's own stream; null after the first stream.
  PlayerStreamSink* BeginFirstStream(const char* url);

  // --- the player host's browser side ------------------------------------------------------

  // The browser's reference goes, then the base, then the request's own
  // sink (and only it) is deleted.
  void OnRequestFinished(DownloadRequest* request, int reason) override;
  // In the page's document; 7, 0 for an empty text, -1 when a step fails.
  int EvaluateScript(const char* text) override;
  int OpenUrl(const char* url, bool newWindow) override;
  // The page's own URL (its window's location) is the origin a stream's
  // scripts must share.
  int EvaluateStreamScript(const char* text, const char* streamUrl) override;
  int OpenStreamUrl(const char* url, bool newWindow, const char* streamUrl) override;
  [[nodiscard]] ResultCode StartDownload(DownloadRequest* request) override;
  ResultCode CancelRequest(DownloadRequest* request) override;
  int CopyText(const char* source, char* destination, int capacity) override;
  void SetFocus(bool take) override;
  void CancelAllRequests(bool dropHost) override;
  [[nodiscard]] ResultCode CreateRenderingContext() override;
  void ReleaseRenderingContext() override;
  [[nodiscard]] bool IsAutoUpgradeDue() override;

  // --- window services ---------------------------------------------------------------------

  int CaptureMouse(bool on) override;
  // Negative coordinates raised to 0; null: the whole element when a window
  // is known, else an empty rectangle.
  void InvalidateRect(const WindowRect* rect, bool redrawNow) override;
  void GetWindowRect(WindowRect* outRect);
  void GetClientRect(WindowRect* outRect) override;
  [[nodiscard]] ResultCode GetCursorPos(int* outX, int* outY) override;
  bool IsCursorInside() override;
  [[nodiscard]] std::uintptr_t GetWindowHandle() override;

  // --- streams -----------------------------------------------------------------------------

  // The sink that takes a new browser stream (the element's first stream
  // or the stream of one of our requests), or null when it is refused.
  PlayerStreamSink* AcceptStream(platform::NPStream* stream);
  // The live sink of the stream; null for a stream we did not take.
  [[nodiscard]] PlayerStreamSink* SinkOfStream(const platform::NPStream* stream) const;
  // The stream ended: its sink forgets it; the element's own stream ends
  // its request. False when the browser says the element's stream is done
  // but it ended before its last block (its request then ends with 4).
  bool StreamEnded(const platform::NPStream* stream, platform::NPReason reason);
  // A notification with our request as its data; false for data that is no
  // request the browser holds for us.
  bool holdsBrowserRequest(const void* notifyData) const;

  // --- fields ------------------------------------------------------------------------------

  [[nodiscard]] platform::NPP browserInstance() const { return mInstance; }
  [[nodiscard]] std::uint16_t mode() const { return mMode; }
  [[nodiscard]] const platform::NPWindow& window() const { return mWindow; }
  [[nodiscard]] bool windowless() const { return mWindowless; }
  [[nodiscard]] bool attached() const { return mAttached; }
  [[nodiscard]] bool outOfMemory() const { return mOutOfMemory; }
  [[nodiscard]] PlayerStreamSink* currentSink() const;
  [[nodiscard]] bool firstStreamFinished() const { return mFirstStreamFinished; }
  [[nodiscard]] std::uintptr_t subclassedWindow() const { return mSubclassedWindow; }
  [[nodiscard]] int liveSinkCount() const { return static_cast<int>(mSinkEntries.size()); }

  // The size a windowed element is printed at: both sides times 0.9 while
  // either exceeds 512, then rounded.
  static void PrintRenderSize(int width, int height, int* outWidth, int* outHeight);

 protected:
  void invalidateWhole() override;

 private:
  struct SinkEntry {
    DownloadRequest* request = nullptr;  // identity only; the sink holds its reference
    std::unique_ptr<BlockLoader> loader;  // the sink's, deleted after it
    std::unique_ptr<PlayerStreamSink> sink;
    platform::NPStream* stream = nullptr;  // the browser stream feeding it, once open
  };

  static std::intptr_t windowProcedure(std::uintptr_t window, std::uint32_t message,
                                       std::uintptr_t wParam, std::intptr_t lParam,
                                       void* context);
  PlayerStreamSink* newSink(DownloadRequest* request);
  // Deletes the sinks of the request; with destroyStream an open browser
  // stream of theirs is destroyed first.
  void deleteSinksOf(DownloadRequest* request, bool destroyStream);
  void deleteClosedSinks();
  void releaseBrowserRequest(DownloadRequest* request);
  void releaseAllBrowserRequests();
  void restoreWindow();
  [[nodiscard]] PixelSurface* surface() const;
  [[nodiscard]] std::string pageUrl();

  platform::NPP mInstance;
  std::uint16_t mMode;
  platform::NPWindow mWindow{};
  bool mWindowless = false;
  bool mAttached = false;
  bool mOutOfMemory = false;
  std::vector<SinkEntry> mSinkEntries;  // oldest first; the last open one is current
  bool mFirstStreamFinished = false;
  const platform::NPStream* mFirstStream = nullptr;
  DownloadRequest* mFirstRequest = nullptr;  // identity only
  std::uintptr_t mSubclassedWindow = 0;
  platform::WindowProcedureSlot mPreviousProcedure;
  std::uint32_t mPreviousClassStyle = 0;
  platform::NPObject* mScriptableObject = nullptr;
  // Requests whose reference the browser holds (notification data).
  std::vector<DownloadRequest*> mBrowserRequests;
};

}  // namespace kestrane
