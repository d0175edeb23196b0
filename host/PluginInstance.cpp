/*
 * Ties one plug-in element to its universe, view, window and downloads. Messages come from a
 * subclassed window or, when windowless, from the browser, and meet in HandleMessage. Downloads
 * are tracked in two lists: mSinkEntries pairs a request with its sink and browser stream, and
 * mBrowserRequests holds a counted reference while the browser may still report on the request.
 * The element's own stream arrives first and unasked, and LoadUrl starts further downloads after
 * it has ended. Stop undoes all this and may run more than once.
 */
#include "host/PluginInstance.h"

#include "host/DownloadRequest.h"
#include "host/ElementParameters.h"
#include "host/MessageBox.h"
#include "host/PluginEntryPoints.h"
#include "host/ScriptableObject.h"
#include "host/WebUrl.h"
#include "world/CursorObject.h"
#include "world/EngineClock.h"
#include "world/Universe.h"
#include "world/View.h"
#include "format/StreamSink.h"
#include "format/WorldBlockLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace kestrane {

namespace {

using platform::NPObject;
using platform::NPVariant;

// The instance's window procedure: the instance is found by the window's
// property; what it leaves goes to the procedure it replaced.
}  // namespace

std::intptr_t PluginInstance::windowProcedure(std::uintptr_t window, std::uint32_t message,
                                              std::uintptr_t wParam, std::intptr_t lParam,
                                              void*) {
  platform::WindowSystem& windows = platform::CurrentWindowSystem();
  auto* instance = static_cast<PluginInstance*>(windows.GetProperty(window, kInstanceProperty));
  // Without the property there is no instance, and so no saved procedure to pass the message on
  // to.
  if (instance == nullptr) return 0;
  bool handled = true;
  std::intptr_t answer = 0;
  try {
    answer = instance->HandleMessage(message, wParam, lParam, &handled);
  } catch (...) {
    // As in the browser's entry points: the instance stops taking messages.
    instance->ReportOutOfMemory();
    return 0;
  }
  // HandleMessage clears the flag for messages it leaves alone, and its answer is then dropped in
  // favour of the replaced procedure's.
  if (handled) return answer;
  const platform::WindowProcedureSlot previous = instance->mPreviousProcedure;
  if (previous.procedure == nullptr) return 0;
  // The replaced procedure gets the context saved with it, not this instance's pointer.
  return previous.procedure(window, message, wParam, lParam, previous.context);
}

// --- construction ------------------------------------------------------------------------

PluginInstance::PluginInstance(platform::NPP instance, std::uint16_t mode,
                               const ElementParameters& parameters)
    : mInstance(instance), mMode(mode) {
  // A rate outside the limits leaves the member at its initial value instead of being clamped.
  const double rate = parameters.GetFloat("TargetFrameRate", kDefaultTargetFrameRate);
  if (rate >= kMinTargetFrameRate && rate <= kMaxTargetFrameRate) {
    mTargetFrameRate = static_cast<float>(rate);
  }
  // A rate of zero or below is not merely out of range: it also switches real-time running off.
  SetNoRealTime(rate <= 0.0);
  mHardwareAccel = parameters.GetBool("HardwareAccel", false);
}

PluginInstance::~PluginInstance() {
  // NPP_Destroy stops the instance first; this covers a failed NPP_New.
  Stop();
}

ResultCode PluginInstance::Initialize(bool windowless) {
  mWindowless = windowless;
  if (BrowserMinorVersion() == kQuirkMinorVersion) {
    // The foreground window: this window system has no such notion.
    mParentWindow = 0;
  } else {
    void* window = nullptr;
    // If the browser gives no window, mParentWindow stays as it was and the start still goes on.
    if (NPN_GetValue(mInstance, platform::NPNVnetscapeWindow, &window) == platform::NPERR_NO_ERROR) {
      mParentWindow = reinterpret_cast<std::uintptr_t>(window);
    }
  }
  // A second call fails and leaves the running universe alone.
  if (mUniverse != nullptr) return kFailed;
  CreateUniverse();
  return mUniverse != nullptr ? kOk : kFailed;
}

void PluginInstance::SetWindow(const platform::NPWindow* window) {
  if (window != nullptr && window->window != nullptr) {
    // Compares with the old mWindow, so it must come before the assignment below. An unchanged or
    // zero size is not passed to the view.
    if (mView != nullptr && mAttached && window->width > 0 && window->height > 0 &&
        (window->width != mWindow.width || window->height != mWindow.height)) {
      (void)mView->Resize(static_cast<int>(window->width), static_cast<int>(window->height));
    }
    mWindow = *window;
  } else if (mView != nullptr) {
    // Losing the window ends the whole player, downloads included, not just the drawing.
    Stop();
  }
  // When windowless, the window field carries a drawing surface and not a handle, so there is
  // nothing to subclass.
  if (mWindowless || window == nullptr || window->window == nullptr) return;
  const auto handle = reinterpret_cast<std::uintptr_t>(mWindow.window);
  // The browser may call again with the same window, for instance after a resize. Subclassing
  // twice would save our own procedure as the previous one, and unhandled messages would then go
  // round in a circle.
  if (handle == mSubclassedWindow) return;
  restoreWindow();
  platform::WindowSystem& windows = platform::CurrentWindowSystem();
  mSubclassedWindow = handle;
  mPreviousProcedure = windows.SubclassWindow(handle, {&PluginInstance::windowProcedure, this});
  windows.SetProperty(handle, kInstanceProperty, this);
  // The old style is kept so that restoreWindow can undo the double-click bit added below.
  mPreviousClassStyle = windows.GetClassStyle(handle);
  windows.SetClassStyle(handle, mPreviousClassStyle | platform::kClassStyleDoubleClicks);
}

void PluginInstance::restoreWindow() {
  if (mSubclassedWindow == 0) return;
  platform::WindowSystem& windows = platform::CurrentWindowSystem();
  // The old procedure goes back before the property is removed, so a message arriving in between
  // never reaches our procedure without its instance.
  windows.SubclassWindow(mSubclassedWindow, mPreviousProcedure);
  windows.SetClassStyle(mSubclassedWindow, mPreviousClassStyle);
  windows.RemoveProperty(mSubclassedWindow, kInstanceProperty);
  // A zero handle makes a repeated call return at the top, which lets Stop run twice.
  mSubclassedWindow = 0;
  mPreviousProcedure = {};
}

void PluginInstance::Stop() {
  // The player stops before its requests are cancelled, and the browser's references go after
  // that, since cancelling still looks requests up in that list.
  StopPlayer();
  CancelAllRequests(true);
  // The browser sends no notification after the instance ends: its
  // references go now.
  releaseAllBrowserRequests();
  mSinkEntries.clear();
  // With the window field null, CreateRenderingContext attaches nothing from here on.
  mWindow = platform::NPWindow{};
  if (mScriptableObject != nullptr) {
    // Page script may keep the object: it answers false from now on.
    ScriptableObject::SetInstance(mScriptableObject, nullptr);
    // Gives up the instance's own reference; those held by page script are counted separately.
    NPN_ReleaseObject(mScriptableObject);
    mScriptableObject = nullptr;
  }
  restoreWindow();
  mParentWindow = 0;
}

// --- messages and painting ---------------------------------------------------------------

std::intptr_t PluginInstance::HandleMessage(std::uint32_t message, std::uintptr_t wParam,
                                            std::intptr_t lParam, bool* handled) {
  *handled = true;
  // Paint and erase pass before a view is attached because Paint can then draw the placeholder.
  // After an out-of-memory report no message is taken, not even these.
  if (mOutOfMemory ||
      (!mAttached && message != kMessagePaint && message != kMessageEraseBackground)) {
    *handled = false;
    return 0;
  }
  switch (message) {
    // Non-zero says the background is dealt with, so it is not filled before each paint.
    case kMessageEraseBackground: return 1;
    case kMessageSize:
      if (mView != nullptr) {
        // The width is in the low 16 bits and the height in the next 16: 0x01E00280 gives 640 by
        // 480.
        const auto size = static_cast<std::uintptr_t>(lParam);
        (void)mView->Resize(static_cast<int>(size & 0xFFFF), static_cast<int>((size >> 16) & 0xFFFF));
      }
      return 0;
    case kMessagePaint: Paint(); return 0;
    case kMessageGetDialogCode: return kDialogCodeAllKeys;
    default: break;
  }
  // The message is swallowed: handled stays true, so the browser does not act on it either.
  if (message == kMessageLeftButtonDoubleClick && mWindowless) return 0;
  if (mUniverse == nullptr) return 0;
  InputDispatcherInterface* dispatcher = mUniverse->inputDispatcher();
  // When windowless the handle passed here is 0, as no window was subclassed.
  if (dispatcher != nullptr && dispatcher->HandleMessage(mSubclassedWindow, message, wParam, lParam)) {
    return 0;
  }
  *handled = false;
  return 1;
}

// Null in windowed mode, where the same field holds a window handle and must not be read as a
// surface.
PixelSurface* PluginInstance::surface() const {
  return mWindowless ? static_cast<PixelSurface*>(mWindow.window) : nullptr;
}

void PluginInstance::Paint() {
  // Until a view is attached, the placeholder goes to the window, or to the browser's surface when
  // windowless.
  if (!mAttached || mView == nullptr) {
    PaintPlaceholder(mSubclassedWindow, mWindowless ? mWindow.window : nullptr);
    return;
  }
  // Without a clip box (always when windowless) the element's rectangle.
  PixelRect rect;
  rect.left = mWindow.x;
  rect.top = mWindow.y;
  rect.right = mWindow.x + static_cast<int>(mWindow.width);
  rect.bottom = mWindow.y + static_cast<int>(mWindow.height);
  if (mWindowless) {
    // The device context only shows the last frame: a change the page made
    // since is drawn now (outside the frame step, so no frame is counted).
    if (mRenderOnPaint && mView->IsActive()) {
      (void)mView->Render(mUniverse != nullptr && mUniverse->isSharedList(),
                          mUniverse != nullptr && mUniverse->HasExternalInputHandler(), false);
    }
    mRenderOnPaint = false;
    mView->PaintDeviceContext(surface(), rect);
  } else {
    mRenderOnPaint = false;
    // Starts at 0,0 because the plug-in has a window of its own; the windowless rectangle above is
    // offset by the element's position.
    PixelRect client{0, 0, static_cast<int>(mWindow.width), static_cast<int>(mWindow.height)};
    mView->PaintWindow(false, mUniverse != nullptr && mUniverse->HasExternalInputHandler(), &client);
  }
}

// Shrinks both sides by a tenth until both are within the limit, which keeps their proportions.
// Two hundred steps bring even the largest int, about 2.1 billion, down to about 1.5. The added
// 0.1 keeps a product such as 728.9999 from being cut to 728.
void PluginInstance::PrintRenderSize(int width, int height, int* outWidth, int* outHeight) {
  double w = width;
  double h = height;
  // Bounded: a hostile size cannot make this spin.
  for (int i = 0; i < 200 && (w > kPrintRenderLimit || h > kPrintRenderLimit); ++i) {
    w *= 0.9;
    h *= 0.9;
  }
  *outWidth = static_cast<int>(w + 0.1);
  *outHeight = static_cast<int>(h + 0.1);
}

namespace {

// A nearest-neighbour stretch of 32-bit pixels between surfaces.
void stretchSurface(const PixelSurface& from, PixelSurface* to, int x, int y, int width,
                    int height) {
  if (from.pixels == nullptr || to == nullptr || to->pixels == nullptr || width <= 0 ||
      height <= 0 || from.width <= 0 || from.height <= 0) {
    return;
  }
  for (int row = 0; row < height; ++row) {
    const int ty = y + row;
    // Rows and columns outside the target are skipped one by one, so the scale stays that of the
    // full rectangle when part of it is clipped.
    if (ty < 0 || ty >= to->height) continue;
    // Doubling 2 source rows to 4 gives source rows 0, 0, 1, 1. The 64-bit product keeps large
    // sizes from overflowing before the division.
    const int sy = static_cast<int>(static_cast<std::int64_t>(row) * from.height / height);
    // A bottom-up surface stores its last row first: with 10 rows, row 0 of the picture is row 9
    // in memory. Source and target are turned independently.
    const int fromRow = from.bottomUp ? from.height - 1 - sy : sy;
    const int toRow = to->bottomUp ? to->height - 1 - ty : ty;
    for (int column = 0; column < width; ++column) {
      const int tx = x + column;
      if (tx < 0 || tx >= to->width) continue;
      const int sx = static_cast<int>(static_cast<std::int64_t>(column) * from.width / width);
      std::memcpy(to->pixels + static_cast<std::ptrdiff_t>(toRow) * to->stride + tx * 4,
                  from.pixels + static_cast<std::ptrdiff_t>(fromRow) * from.stride + sx * 4, 4);
    }
  }
}

}  // namespace

void PluginInstance::Print(PixelSurface* deviceContext, int x, int y, int width, int height) {
  if (mView == nullptr || deviceContext == nullptr) return;
  // When windowless, the view draws straight into the printer's surface, without the intermediate
  // picture used below.
  if (mWindowless) {
    mView->PaintDeviceContext(deviceContext, PixelRect{x, y, x + width, y + height});
    return;
  }
  int renderWidth = 0;
  int renderHeight = 0;
  PrintRenderSize(width, height, &renderWidth, &renderHeight);
  // A very thin area can shrink to nothing: a height of 1 scaled twice gives 0.81 + 0.1, which is
  // cut to 0.
  if (renderWidth < 1 || renderHeight < 1) return;
  // Four bytes per pixel; the product is formed in size_t so that it does not overflow an int. The
  // vector owns the memory that the surface points into.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(renderWidth) * renderHeight * 4);
  PixelSurface memory;
  memory.pixels = pixels.data();
  memory.width = renderWidth;
  memory.height = renderHeight;
  memory.stride = renderWidth * 4;
  // The picture is stretched to the page just when the view really printed; otherwise the target
  // is left as it was.
  if (mView->IsActive() &&
      mView->PrintToDeviceContext(false, false, &memory, renderWidth, renderHeight, 3) == kOk) {
    stretchSurface(memory, deviceContext, x, y, width, height);
  }
}

void PluginInstance::ReportOutOfMemory() {
  // Set before the box is shown, so messages that arrive while it is open are already turned away
  // by HandleMessage.
  mOutOfMemory = true;
  // Suspending the timer keeps the clock from driving more work for this instance.
  if (mStarted && mUniverse != nullptr) {
    if (EngineClockInterface* clock = mUniverse->engineClock()) clock->SuspendTimer();
  }
  ShowMessageBox(kMessageError, kOutOfMemoryText, kPlayerTitle);
}

NPObject* PluginInstance::GetScriptableObject() {
  // Made once (the instance keeps that reference); each request gets one more.
  if (mScriptableObject == nullptr) mScriptableObject = ScriptableObject::Create(mInstance, this);
  // Creation can fail, for example when the browser is too old for scripting; NPP_GetValue turns
  // the null into an error.
  if (mScriptableObject == nullptr) return nullptr;
  return NPN_RetainObject(mScriptableObject);
}

// --- loading -----------------------------------------------------------------------------

ResultCode PluginInstance::LoadUrl(const char* url) {
  SetStreamUrl(url);
  // Until the element's own stream has ended, the address is just recorded. BeginFirstStream
  // relies on this: its call to LoadUrl must not start a second download.
  if (!mFirstStreamFinished) return kOk;
  Restart();
  CancelAllRequests(false);
  // An empty address stops here, after the restart and the cancelling, so the old content goes and
  // no download follows.
  if (url == nullptr || url[0] == '\0') return kOk;
  auto* request = new DownloadRequest;
  request->Setup(url, false, kDownloadReplace, noRealTime(), kPriorityNormal, nullptr, nullptr,
                 nullptr);
  const ResultCode result = StartDownload(request);
  // Lets go of the creator's reference; StartDownload has added its own for the browser when it
  // accepted the request.
  request->Release();
  return result;
}

// Entries own their loader and sink through pointers, so the sink address returned here stays
// valid when the list grows and moves its entries.
PlayerStreamSink* PluginInstance::newSink(DownloadRequest* request) {
  SinkEntry entry;
  entry.request = request;
  entry.loader = std::make_unique<WorldBlockLoader>();
  entry.sink = std::make_unique<PlayerStreamSink>(entry.loader.get());
  PlayerStreamSink* sink = entry.sink.get();
  mSinkEntries.push_back(std::move(entry));
  sink->Attach(this, request);
  RegisterRequest(request, sink);
  return sink;
}

PlayerStreamSink* PluginInstance::BeginFirstStream(const char* url) {
  // The element's own stream is accepted once; later streams need a request made by the player.
  if (mFirstStreamFinished) return nullptr;
  (void)LoadUrl(url);
  // The creator's reference stands for the browser's: the element's stream
  // ends through NPP_DestroyStream, which lets it go.
  auto* request = new DownloadRequest;
  request->Setup(url, false, kDownloadReplace, false, kPriorityNormal, nullptr, nullptr, nullptr);
  // Listed without AddRef, because the creator's reference is the one being handed over.
  mBrowserRequests.push_back(request);
  mFirstRequest = request;
  return newSink(request);
}

// Searches from the newest entry back. A result other than null means that a load is still
// running, and StartDownload then answers kBusy.
PlayerStreamSink* PluginInstance::currentSink() const {
  for (auto it = mSinkEntries.rbegin(); it != mSinkEntries.rend(); ++it) {
    const int state = it->sink->sinkState();
    if (state != kSinkDone && state != kSinkFailed) return it->sink.get();
  }
  return nullptr;
}

PlayerStreamSink* PluginInstance::AcceptStream(platform::NPStream* stream) {
  PlayerStreamSink* sink = nullptr;
  SinkEntry* entry = nullptr;
  if (stream->notifyData == nullptr) {
    // Only the element's own stream comes without our request.
    if (mFirstStreamFinished || mFirstStream != nullptr) return nullptr;
    sink = BeginFirstStream(stream->url);
    if (sink == nullptr) return nullptr;
    mFirstStream = stream;
    // newSink has just appended its entry, so the last one is ours.
    entry = &mSinkEntries.back();
  } else {
    for (SinkEntry& candidate : mSinkEntries) {
      // An entry that already has a stream is passed over, so two streams can never feed the same
      // sink.
      if (candidate.request == stream->notifyData && candidate.stream == nullptr) {
        entry = &candidate;
        break;
      }
    }
    if (entry == nullptr) return nullptr;
    sink = entry->sink.get();
  }
  // A sink that is already done or failed, perhaps through a cancel, takes no stream, and
  // NPP_NewStream then ends it.
  const int state = sink->sinkState();
  if (state == kSinkDone || state == kSinkFailed) return nullptr;
  // From here on SinkOfStream finds this sink, so NPP_Write can deliver to it.
  entry->stream = stream;
  // A redirected request: the stream is judged by where it came from.
  if (stream->url != nullptr && stream->url[0] != '\0') sink->setDeliveredUrl(stream->url);
  return sink;
}

PlayerStreamSink* PluginInstance::SinkOfStream(const platform::NPStream* stream) const {
  if (stream == nullptr) return nullptr;
  for (const SinkEntry& entry : mSinkEntries) {
    if (entry.stream == stream) return entry.sink.get();
  }
  return nullptr;
}

// Answers false in one case: the element's own stream ended with NPRES_DONE while its loader was
// not done. A user break answers true, since the browser already knows that the load failed.
bool PluginInstance::StreamEnded(const platform::NPStream* stream, platform::NPReason reason) {
  if (stream == nullptr) return true;
  bool complete = true;
  for (SinkEntry& entry : mSinkEntries) {
    if (entry.stream != stream) continue;
    // Unlinked first, so later calls with this stream find no sink and deleteClosedSinks may drop
    // the entry.
    entry.stream = nullptr;
    complete = entry.sink->loaderState() == kLoaderDone;
  }
  if (mFirstStreamFinished || stream != mFirstStream) return true;
  // Only the first end of the element's own stream acts; the requests the
  // player made end through their notifications.
  mFirstStreamFinished = true;
  mFirstStream = nullptr;
  // A stream that ends before its last block did not load: an error, not
  // a finished download.
  int finish = MapStreamReason(reason);
  if (finish == kFinishDone && !complete) finish = kFinishError;
  // The request may have been finished or cancelled before, so its address is looked up in the
  // list before it is used.
  if (holdsBrowserRequest(mFirstRequest)) OnRequestFinished(mFirstRequest, finish);
  return finish == kFinishDone || reason != platform::NPRES_DONE;
}

// Compares addresses and never follows the pointer, so a stale or foreign value can be asked
// about.
bool PluginInstance::holdsBrowserRequest(const void* notifyData) const {
  return notifyData != nullptr &&
         std::find(mBrowserRequests.begin(), mBrowserRequests.end(), notifyData) !=
             mBrowserRequests.end();
}

void PluginInstance::releaseBrowserRequest(DownloadRequest* request) {
  const auto it = std::find(mBrowserRequests.begin(), mBrowserRequests.end(), request);
  if (it == mBrowserRequests.end()) return;
  // Removed from the list before Release, which may delete the request.
  mBrowserRequests.erase(it);
  request->Release();
}

void PluginInstance::releaseAllBrowserRequests() {
  while (!mBrowserRequests.empty()) releaseBrowserRequest(mBrowserRequests.back());
}

void PluginInstance::deleteSinksOf(DownloadRequest* request, bool destroyStream) {
  for (std::size_t i = 0; i < mSinkEntries.size();) {
    if (mSinkEntries[i].request != request) {
      // The index moves on for kept entries only; after an erase the next entry has slid into the
      // same place.
      ++i;
      continue;
    }
    // Out of the list first: destroying the browser stream may call back.
    SinkEntry entry = std::move(mSinkEntries[i]);
    mSinkEntries.erase(mSinkEntries.begin() + static_cast<std::ptrdiff_t>(i));
    if (destroyStream && entry.stream != nullptr) {
      const bool first = entry.stream == mFirstStream;
      // The stream counts as finished before the browser is called. If that leads back into
      // NPP_DestroyStream, StreamEnded returns at once and the request is not finished a second
      // time.
      if (first) {
        mFirstStream = nullptr;
        mFirstStreamFinished = true;
      }
      NPN_DestroyStream(mInstance, entry.stream, platform::NPRES_USER_BREAK);
      // The element's stream has no notification to end it.
      if (first) releaseBrowserRequest(entry.request);
    }
    // The entry is already out of the list and is destroyed, with its sink and loader, at the end
    // of this round.
    entry.sink->Reset();
  }
}

void PluginInstance::deleteClosedSinks() {
  // Sinks that no request lists any more and no stream feeds.
  for (std::size_t i = 0; i < mSinkEntries.size();) {
    SinkEntry& entry = mSinkEntries[i];
    // A negative index means that mSinks no longer lists the sink. Both tests are needed: a sink
    // still fed by a stream has to outlive its request's listing.
    if (entry.stream == nullptr && mSinks.findPointer(entry.sink.get()) < 0) {
      entry.sink->Reset();
      mSinkEntries.erase(mSinkEntries.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// --- the player host's browser side ------------------------------------------------------

void PluginInstance::OnRequestFinished(DownloadRequest* request, int reason) {
  // Held by us through the browser's reference until the end of this call.
  request->AddRef();
  // Taking the request off the browser's list first means that a repeated notification fails the
  // test in NPP_URLNotify.
  releaseBrowserRequest(request);
  PlayerHost::OnRequestFinished(request, reason);
  // Passing false leaves the browser stream alone, because the browser ends it by itself once the
  // request is over.
  deleteSinksOf(request, false);
  request->Release();
}

// Reads window.location.href through the scripting calls and answers an empty string when a step
// fails. The window object and the variants come with references, so they are released after the
// text has been copied.
std::string PluginInstance::pageUrl() {
  std::string url;
  NPObject* window = nullptr;
  if (NPN_GetValue(mInstance, platform::NPNVWindowNPObject, &window) != platform::NPERR_NO_ERROR ||
      window == nullptr) {
    return url;
  }
  NPVariant location{};
  if (NPN_GetProperty(mInstance, window, NPN_GetStringIdentifier("location"), &location)) {
    // The location is normally an object with an href property; a plain string is taken as the
    // address itself.
    if (location.type == platform::NPVariantType_Object && location.value.objectValue != nullptr) {
      NPVariant href{};
      if (NPN_GetProperty(mInstance, location.value.objectValue, NPN_GetStringIdentifier("href"),
                          &href)) {
        if (href.type == platform::NPVariantType_String &&
            href.value.stringValue.UTF8Characters != nullptr) {
          // The length is passed explicitly because an NPString need not end in a null character.
          url.assign(href.value.stringValue.UTF8Characters, href.value.stringValue.UTF8Length);
        }
        NPN_ReleaseVariantValue(&href);
      }
    } else if (location.type == platform::NPVariantType_String &&
               location.value.stringValue.UTF8Characters != nullptr) {
      url.assign(location.value.stringValue.UTF8Characters, location.value.stringValue.UTF8Length);
    }
    NPN_ReleaseVariantValue(&location);
  }
  NPN_ReleaseObject(window);
  return url;
}

// Runs the text on the page's document object and throws its value away: kOk says that the script
// ran, not what it returned. An empty text answers 0 without asking the browser.
int PluginInstance::EvaluateScript(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  NPObject* window = nullptr;
  if (NPN_GetValue(mInstance, platform::NPNVWindowNPObject, &window) != platform::NPERR_NO_ERROR ||
      window == nullptr) {
    return kFailed;
  }
  int answer = kFailed;
  NPVariant document{};
  if (NPN_GetProperty(mInstance, window, NPN_GetStringIdentifier("document"), &document)) {
    if (document.type == platform::NPVariantType_Object && document.value.objectValue != nullptr) {
      platform::NPString script{text, static_cast<std::uint32_t>(std::strlen(text))};
      NPVariant result{};
      if (NPN_Evaluate(mInstance, document.value.objectValue, &script, &result)) {
        answer = kOk;
        NPN_ReleaseVariantValue(&result);
      }
    }
    NPN_ReleaseVariantValue(&document);
  }
  NPN_ReleaseObject(window);
  return answer;
}

int PluginInstance::OpenUrl(const char* url, bool newWindow) {
  return NPN_GetURL(mInstance, url, newWindow ? "_blank" : "_self") == platform::NPERR_NO_ERROR
             ? kOk
             : kFailed;
}

int PluginInstance::EvaluateStreamScript(const char* text, const char* streamUrl) {
  if (text == nullptr || text[0] == '\0') return 0;
  // A script that comes from a stream runs only if that stream shares the page's origin, so a
  // world loaded from elsewhere cannot act with the page's rights.
  if (streamUrl == nullptr || !IsSameOrigin(streamUrl, pageUrl())) return kFailed;
  return EvaluateScript(text);
}

int PluginInstance::OpenStreamUrl(const char* url, bool newWindow, const char* streamUrl) {
  if (url == nullptr || url[0] == '\0') return kFailed;
  // The link is resolved against the stream it came from, not against the page, and an empty
  // result means that it must not be opened.
  const std::string target = ResolveLinkUrl(url, streamUrl);
  if (target.empty()) return kFailed;
  return OpenUrl(target.c_str(), newWindow);
}

ResultCode PluginInstance::StartDownload(DownloadRequest* request) {
  if (mInstance == nullptr || request == nullptr || request->url()[0] == '\0') return kFailed;
  // One download at a time. The test has to come before newSink, whose fresh sink would itself
  // make the player look busy.
  if (IsDownloading() || currentSink() != nullptr) return kBusy;
  newSink(request);
  request->AddRef();
  // Listed before the browser is called, since a notification that arrives during that call would
  // be ignored for an unlisted request.
  mBrowserRequests.push_back(request);
  if (NPN_GetURLNotify(mInstance, request->url(), nullptr, request) != platform::NPERR_NO_ERROR) {
    // The browser will never notify: finish at once with a reference that
    // stands for the one it would have let go.
    request->AddRef();
    OnRequestFinished(request, kFinishError);
    request->Release();
  }
  // Also the answer when the browser refused: that error has been reported through
  // OnRequestFinished.
  return kOk;
}

ResultCode PluginInstance::CancelRequest(DownloadRequest* request) {
  // The base class works on the request first; its sinks go afterwards, and their open browser
  // streams are destroyed with them.
  const ResultCode result = PlayerHost::CancelRequest(request);
  deleteSinksOf(request, true);
  return result;
}

int PluginInstance::CopyText(const char* source, char* destination, int capacity) {
  if (destination == nullptr || capacity <= 0) return kFailed;
  const char* text = source != nullptr ? source : "";
  // The ending null needs a place too: a capacity of 4 holds "abc", while "abcd" fails and leaves
  // an empty string.
  const std::size_t length = std::strlen(text);
  // A text that does not fit fails rather than arriving cut.
  if (length > static_cast<std::size_t>(capacity - 1)) {
    destination[0] = '\0';
    return kFailed;
  }
  std::memcpy(destination, text, length);
  destination[length] = '\0';
  return kOk;
}

void PluginInstance::SetFocus(bool take) {
  if (mSubclassedWindow == 0) return;
  platform::WindowSystem& windows = platform::CurrentWindowSystem();
  if (take) {
    windows.SetFocus(mSubclassedWindow);
    return;
  }
  const std::uintptr_t focus = windows.GetFocus();
  // Without take, the focus moves here only if it is already somewhere in the same top-level
  // window, so it is never pulled away from another one.
  if (focus != 0 && windows.GetTopLevel(focus) == windows.GetTopLevel(mSubclassedWindow)) {
    windows.SetFocus(mSubclassedWindow);
  }
}

void PluginInstance::CancelAllRequests(bool dropHost) {
  // The addresses are gathered before the base class cancels, as that may change mSinkEntries.
  // Afterwards they serve for comparison, and a repeated address simply finds nothing more to
  // delete.
  std::vector<DownloadRequest*> loading;
  for (const SinkEntry& entry : mSinkEntries) loading.push_back(entry.request);
  PlayerHost::CancelAllRequests(dropHost);
  for (DownloadRequest* request : loading) deleteSinksOf(request, true);
}

ResultCode PluginInstance::CreateRenderingContext() {
  // Having no window or view yet is not an error: nothing is attached, and mAttached stays as it
  // was.
  if (mWindow.window == nullptr || mView == nullptr) return kOk;
  const int width = static_cast<int>(mWindow.width);
  const int height = static_cast<int>(mWindow.height);
  const ResultCode result =
      mWindowless ? mView->AttachDeviceContext(this, surface(), width, height)
                  : mView->AttachWindow(this, mSubclassedWindow, width, height, false, mHardwareAccel);
  if (Failed(result)) return result;
  // The period the element asked for; the view keeps it when it becomes
  // the active view.
  mView->setFramePeriod(1.0f / mTargetFrameRate);
  if (mUniverse != nullptr) {
    if (EngineClockInterface* clock = mUniverse->engineClock()) {
      clock->UpdateTimerPeriod();
      // The adaptive rate is switched on just for this browser version, and just when the clock is
      // the engine's own class.
      if (BrowserMinorVersion() == kQuirkMinorVersion) {
        if (auto* engine = dynamic_cast<EngineClock*>(clock)) engine->setAdaptiveFrameRate(true);
      }
    }
  }
  // Set last, after a successful attach, because HandleMessage lets input through as soon as it is
  // true.
  mAttached = true;
  return result;
}

void PluginInstance::ReleaseRenderingContext() {
  // The flag makes a second release do nothing, so the view is detached once for each attach.
  if (mView == nullptr || !mAttached) return;
  if (mWindowless) {
    mView->DetachDeviceContext();
  } else {
    mView->DetachWindow();
  }
  mAttached = false;
}

bool PluginInstance::IsAutoUpgradeDue() {
  // Immediate loading counts as due without consulting the regular check.
  if (mImmediateLoading) return true;
  return CheckAutoUpgradeDue();
}

// --- window services ---------------------------------------------------------------------

int PluginInstance::CaptureMouse(bool on) {
  // Without a window of its own the element cannot capture the mouse; the 1 tells the caller so.
  if (mWindowless) return 1;
  platform::WindowSystem& windows = platform::CurrentWindowSystem();
  if (on) {
    windows.SetCapture(mSubclassedWindow);
  } else {
    windows.ReleaseCapture();
  }
  return 0;
}

void PluginInstance::InvalidateRect(const WindowRect* rect, bool redrawNow) {
  platform::NPRect area{0, 0, 0, 0};
  // The browser's rectangle has unsigned 16-bit edges. Clamping keeps -5 from wrapping to 65531
  // and 70000 from wrapping to 4464.
  auto clamp16 = [](int v) {
    return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF));
  };
  if (rect != nullptr) {
    area.left = clamp16(rect->left);
    area.top = clamp16(rect->top);
    area.right = clamp16(rect->right);
    area.bottom = clamp16(rect->bottom);
  } else if (mWindow.window != nullptr) {
    // Limited while still unsigned: a width above the int range would otherwise turn negative and
    // be clamped to 0.
    area.right = clamp16(static_cast<int>(std::min<std::uint32_t>(mWindow.width, 0xFFFF)));
    area.bottom = clamp16(static_cast<int>(std::min<std::uint32_t>(mWindow.height, 0xFFFF)));
  }
  NPN_InvalidateRect(mInstance, &area);
  // The invalidation alone leaves the time of painting to the browser; this asks for it at once.
  if (redrawNow) NPN_ForceRedraw(mInstance);
}

void PluginInstance::invalidateWhole() { InvalidateRect(nullptr, false); }

void PluginInstance::GetWindowRect(WindowRect* outRect) {
  // The browser's window is the screen here: client and window rectangles
  // coincide.
  GetClientRect(outRect);
}

void PluginInstance::GetClientRect(WindowRect* outRect) {
  outRect->left = 0;
  outRect->top = 0;
  // The unsigned size is capped at the largest int, so the right edge cannot come out negative.
  outRect->right = static_cast<int>(std::min<std::uint32_t>(mWindow.width, 0x7FFFFFFF));
  outRect->bottom = static_cast<int>(std::min<std::uint32_t>(mWindow.height, 0x7FFFFFFF));
}

ResultCode PluginInstance::GetCursorPos(int* outX, int* outY) {
  int x = 0;
  int y = 0;
  platform::WindowSystem& windows = platform::CurrentWindowSystem();
  const std::uintptr_t window = mWindowless ? mParentWindow : mSubclassedWindow;
  if (!windows.GetCursorPos(window, &x, &y)) return kFailed;
  // The parent's coordinates become the element's: with the element at x 100, a cursor at 150 is
  // reported as 50. Both results are then held to the signed 16-bit range.
  if (mWindowless) {
    x -= mWindow.x;
    y -= mWindow.y;
  }
  *outX = static_cast<std::int16_t>(std::clamp(x, -32768, 32767));
  *outY = static_cast<std::int16_t>(std::clamp(y, -32768, 32767));
  return kOk;
}

bool PluginInstance::IsCursorInside() {
  if (mUniverse == nullptr) return false;
  CursorObjectInterface* cursorMember = mUniverse->GetCursor();
  CursorObject* cursor = cursorMember != nullptr ? cursorMember->asCursorObject() : nullptr;
  if (cursor == nullptr) return false;
  WindowRect client;
  GetClientRect(&client);
  // The right and bottom edges lie outside: in an element 640 wide, x may run from 0 to 639.
  return cursor->x() >= client.left && cursor->x() < client.right && cursor->y() >= client.top &&
         cursor->y() < client.bottom;
}

// Answers 0 when windowless or before SetWindow has subclassed a window.
std::uintptr_t PluginInstance::GetWindowHandle() { return mSubclassedWindow; }

}  // namespace kestrane
