/*
 * Carries text commands between a web page and the 3D world, and passes script and URL requests on
 * to the player host. SetWebParam and GetWebParam first match the name against fixed commands; a
 * name that none of them claims is taken as a property path, which ResolvePath turns into handles.
 * The resulting code goes through SetResult, which stores it in mLastError before deciding what
 * the page sees. Text answers share the one buffer mResult, so a new answer overwrites the last,
 * and fixed-size answers need the buffer to be reserved beforehand.
 */
#include "host/PageScriptingLayer.h"

#include "animation/PageLinkAction.h"
#include "core/BoundingBox.h"
#include "core/DisplayUnits.h"
#include "core/PropertyReference.h"
#include "core/ValueVariant.h"
#include "host/PlayerHost.h"
#include "raytracer/RayTracer.h"
#include "world/RenderManager.h"
#include "world/Universe.h"
#include "world/View.h"

#include <cstring>
#include <new>
#include <string>

namespace kestrane {

namespace {

// The command families, by the first characters of the name (with case).
constexpr const char* kFunctionPrefix = "ZFunction";
// This and the next prefix differ right after "ZDownload", so no name matches both and the order
// of their tests does not matter.
constexpr const char* kDownloadStreamPrefix = "ZDownloadKVS_";
constexpr const char* kDownloadPrefix = "ZDownload_";
constexpr const char* kMeasurementsPrefix = "ZMeasurements_";
constexpr const char* kMovableObjectPrefix = "ZMO";
constexpr const char* kImageStreamPrefix = "ZGetImageStream_JPEG";

// At most this many characters of the statistics text.
constexpr int kStatisticsTextBytes = 64;

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// True when the text has at most kMaxPageTextLength characters.
bool fitsPageText(const char* text) {
  const std::size_t limit = PageScriptingLayer::kMaxPageTextLength;
  // Counting stops one character past the limit, which is enough to tell that a text is too long
  // without walking all of it.
  return strnlen(text, limit + 1) <= limit;
}

}  // namespace

PageScriptingLayer::PageScriptingLayer() = default;

PageScriptingLayer::~PageScriptingLayer() {
  ClearParameters();
  // The host may be gone by now: the queue's references are dropped without it.
  while (!mQueue.empty()) {
    // takeQueuedAt must shorten the queue, or this loop would not end. The reference the queue
    // held passes to this code and is released on the next line.
    DownloadRequest* request = takeQueuedAt(mQueue.count() - 1);
    request->Release();
  }
}

// --- host and page ------------------------------------------------------------------------

int PageScriptingLayer::EvaluateScript(const char* script, bool) {
  // An empty script counts as nothing to do and answers 0 even without a host, so this test comes
  // before the host check.
  if (script == nullptr || script[0] == '\0') return 0;
  if (mHost == nullptr) return kFailed;
  return mHost->EvaluateScript(script);
}

namespace {

// The URL of the stream that carried the requester; null for an object made
// in this process.
const char* carryingStreamUrl(ObjectBase* requester) {
  // The class is checked first because the cast below does no check of its own.
  if (requester == nullptr || !requester->IsKindOf(kClassPageLinkAction)) return nullptr;
  return static_cast<PageLinkAction*>(requester)->carryingStreamUrl();
}

}  // namespace

int PageScriptingLayer::OpenUrl(const char* url, bool newWindow, ObjectBase* requester) {
  if (mHost == nullptr) return kFailed;
  // What the world asks to open comes from a stream: the stream's rules hold.
  return mHost->OpenStreamUrl(url, newWindow, carryingStreamUrl(requester));
}

int PageScriptingLayer::EvaluateStreamScript(const char* script, ObjectBase* requester) {
  if (script == nullptr || script[0] == '\0') return 0;
  if (mHost == nullptr) return kFailed;
  const char* streamUrl = carryingStreamUrl(requester);
  // A script made in this process has no stream to be judged by.
  if (streamUrl == nullptr) return kFailed;
  return mHost->EvaluateStreamScript(script, streamUrl);
}

int PageScriptingLayer::CopyText(const char* source, char* destination, int capacity) {
  if (mHost == nullptr) return kFailed;
  return mHost->CopyText(source, destination, capacity);
}

void PageScriptingLayer::ReloadUniverse() {
  if (mHost != nullptr) mHost->ReloadStream();
}

void PageScriptingLayer::SetKeyboardFocus(bool take) {
  if (mHost != nullptr) mHost->SetFocus(take);
}

// --- result buffer ------------------------------------------------------------------------

void PageScriptingLayer::ReserveResultBuffer(int bytes) {
  (void)EnsureResultBuffer(bytes > kResultBufferBytes ? bytes : kResultBufferBytes);
}

// Makes the buffer hold at least the given size; it grows but does not shrink. Growing discards
// the old text and frees the old buffer, so a pointer that GetWebParam handed out earlier is dead
// afterwards. When the allocation fails, the old buffer and its text stay as they were.
bool PageScriptingLayer::EnsureResultBuffer(int size) {
  if (size <= mResultCapacity) return true;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(size)]);
  if (buffer == nullptr) return false;
  buffer[0] = '\0';
  mResult = std::move(buffer);
  mResultCapacity = size;
  return true;
}

// Copies the text with its terminator, so "Yes" needs a capacity of 4. Without grow, a text that
// does not fit is refused whole and the buffer keeps its former content. The text must not lie in
// mResult itself, since growing would free it before the copy.
bool PageScriptingLayer::putResultText(const char* text, bool grow) {
  const std::size_t length = std::strlen(text);
  // Keeps length + 1 within the range of int for the cast below.
  if (length >= static_cast<std::size_t>(INT32_MAX)) return false;
  if (grow && !EnsureResultBuffer(static_cast<int>(length) + 1)) return false;
  if (length + 1 > static_cast<std::size_t>(mResultCapacity)) return false;
  std::memcpy(mResult.get(), text, length + 1);
  return true;
}

// --- the result convention ----------------------------------------------------------------

int PageScriptingLayer::SetResult(int code) {
  // The code must be stored first, because ReportResult reads it from mLastError.
  mLastError = code;
  return ReportResult();
}

int PageScriptingLayer::ReportResult() const {
  // With error reporting off, the page sees any code other than kOk as 0 and has to ask for
  // "ZLastError" to learn which one it was.
  if (mErrorReport) return mLastError;
  return mLastError == kOk ? kOk : 0;
}

// --- SetWebParam --------------------------------------------------------------------------

int PageScriptingLayer::SetWebParam(const char* name, const char* value, Universe* universe) {
  // A null name or value becomes an empty text, so the string functions below can take both
  // without further checks.
  if (name == nullptr) name = "";
  if (value == nullptr) value = "";
  // Texts beyond the buffers are refused whole rather than cut.
  if (!fitsPageText(name) || !fitsPageText(value)) return SetResult(kBadArgument);
  if (startsWith(name, kFunctionPrefix)) return setFunctionCommand(name, value);
  if (startsWith(name, kDownloadStreamPrefix)) {
    return setDownloadStreamCommand(name, value, universe);
  }
  if (startsWith(name, kDownloadPrefix)) return setDownloadCommand(name, value);
  // The measurement and movable-object commands are not part of this player.
  if (startsWith(name, kMeasurementsPrefix)) return SetResult(kUnknownCommand);
  if (startsWith(name, kMovableObjectPrefix)) return SetResult(kUnknownCommand);
  // The property path comes last, so a path that begins with one of the prefixes above, even just
  // "ZMO", does not get here.
  return setPropertyPath(name, value, universe);
}

int PageScriptingLayer::setFunctionCommand(const char* name, const char* value) {
  // Of the function commands only the error-report switches are given here;
  // every other one answers as unknown.
  if (!equals(name, kFunctionPrefix)) return SetResult(kUnknownCommand);
  if (equals(value, "StartErrorReport")) {
    // The switch is set before SetResult, so this command's own answer already follows the new
    // mode.
    mErrorReport = true;
    return SetResult(kOk);
  }
  if (equals(value, "StopErrorReport")) {
    mErrorReport = false;
    return SetResult(kOk);
  }
  return SetResult(kUnknownCommand);
}

int PageScriptingLayer::setPropertyPath(const char* name, const char* value, Universe* universe) {
  mLastError = kOk;
  PointerArray handles;
  bool created = false;
  // On failure nothing is deleted here, so ResolvePath must leave no handles behind for the caller
  // to free.
  if (!ResolvePath(name, &handles, &created, universe)) return SetResult(kNoMatch);
  int code = kOk;
  bool placementChanged = false;
  // Every handle is set; the first failure is the one reported.
  for (int i = 0; i < handles.count(); ++i) {
    PropertyReference* reference = handles.getAs<PropertyReference>(i);
    const ResultCode result = reference->SetFromText(value, universe);
    // The code starts as kOk and is replaced only while it is not yet a failure: with results ok,
    // A, B, where A and B are failures, it ends as A.
    if (Failed(result) && !Failed(code)) code = result;
    ObjectBase* target = reference->link().target();
    // One transform that was set successfully is enough; the clock then runs once after the loop
    // rather than once per handle.
    if (!Failed(result) && target != nullptr && target->IsKindOf(kClassTransform)) placementChanged = true;
  }
  // A moved object shows its new place in the next picture, not a step later.
  if (placementChanged && universe != nullptr && universe->engineClock() != nullptr) {
    universe->engineClock()->UpdateNow(true);
  }
  // Handles belong to this call only when ResolvePath reports that it created them; otherwise
  // deleting them would take them from their owner.
  if (created) deleteHandles(&handles);
  return SetResult(code);
}

void PageScriptingLayer::deleteHandles(PointerArray* handles) {
  for (int i = 0; i < handles->count(); ++i) delete handles->getAs<PropertyReference>(i);
  // The array still holds the deleted pointers at this point, so it is emptied before anyone can
  // use them.
  handles->Clear();
}

// --- GetWebParam --------------------------------------------------------------------------

int PageScriptingLayer::GetWebParam(const char* name, char** outText, int* outLength,
                                    Universe* universe) {
  // Both outputs are cleared before anything can fail, so a refused name leaves null and 0 rather
  // than the caller's old values.
  if (outText != nullptr) *outText = nullptr;
  if (outLength != nullptr) *outLength = 0;
  if (name == nullptr) name = "";
  if (!fitsPageText(name)) return SetResult(kBadArgument);
  bool handled = false;
  int code = getSimpleValue(name, &handled, universe);
  // When the name was not handled, the code from getSimpleValue means nothing and is replaced
  // here.
  if (!handled) code = getPropertyPath(name, universe);
  const int answer = SetResult(code);
  // The text is handed out only for a command that succeeded.
  if (!Failed(code) && mResult != nullptr) {
    // The caller gets a pointer into the layer's own buffer, not a copy. It must be used before
    // the next command that writes or grows the buffer, and before Shutdown.
    if (outText != nullptr) *outText = mResult.get();
    if (outLength != nullptr) *outLength = static_cast<int>(std::strlen(mResult.get()));
  }
  return answer;
}

// Answers the fixed names and leaves the code for GetWebParam to store. The handled flag is set at
// the start and taken back only at the very end, so a branch that returns early, even with a
// failure, keeps the name from being tried as a property path.
int PageScriptingLayer::getSimpleValue(const char* name, bool* outHandled, Universe* universe) {
  *outHandled = true;
  if (equals(name, "ZLastError")) {
    // The longest 32-bit number, -2147483648, takes 11 characters and a terminator, so 16 bytes
    // are enough.
    char text[16];
    TextWriter writer(text, sizeof text);
    // The old code is written out before GetWebParam stores this command's own result. A
    // successful read therefore sets mLastError to kOk, and a second read no longer shows the
    // earlier error.
    writer.appendInt(mLastError);
    writer.finish();
    return putResultText(text, false) ? kOk : kFailed;
  }
  if (equals(name, "ZBuildDate")) {
    // Cut to the buffer when it is smaller.
    if (mResultCapacity < 1) return kFailed;
    // The compiler fills in these macros when it compiles this source file, so the text does not
    // change when only other files are rebuilt.
    NullSafeCopy(mResult.get(), __DATE__ ", " __TIME__, static_cast<std::size_t>(mResultCapacity));
    return kOk;
  }
  if (equals(name, "ZHardwareAccel")) {
    RenderManagerInterface* manager = universe != nullptr ? universe->renderManager() : nullptr;
    FrameViewInterface* view = manager != nullptr ? manager->activeView() : nullptr;
    Renderer* renderer = nullptr;
    // Only a real View has the target used here, so any other kind of active view ends in kFailed,
    // as does a missing universe or manager.
    if (view != nullptr && view->IsKindOf(kClassView)) renderer = static_cast<View*>(view)->target();
    if (renderer == nullptr) return kFailed;
    return putResultText(renderer->IsHardwareAccelerated() ? "Yes" : "No", false) ? kOk : kFailed;
  }
  if (equals(name, "ZPerformanceStats")) {
    // The active view's tracer's two timers; "none" without one.
    RenderManagerInterface* manager = universe != nullptr ? universe->renderManager() : nullptr;
    FrameViewInterface* view = manager != nullptr ? manager->activeView() : nullptr;
    const RayTracer* tracer = nullptr;
    if (view != nullptr && view->IsKindOf(kClassView)) {
      const auto* active = static_cast<const View*>(view);
      if (active->renderManager() != nullptr) tracer = active->renderManager()->GetRayTracer(active);
    }
    char text[kStatisticsTextBytes];
    if (tracer != nullptr) {
      (void)tracer->FormatPerformanceStats(text, sizeof text);
    } else {
      NullSafeCopy(text, "none");
    }
    return putResultText(text, false) ? kOk : kFailed;
  }
  if (equals(name, "ZLastGeneratedImage_JPEG") || startsWith(name, kImageStreamPrefix)) {
    return kUnknownCommand;
  }
  if (equals(name, "ZIsDownloadInProgress")) {
    // In a universe that does not run in real time, the question itself starts waiting downloads,
    // so a page that polls this value also moves the queue on.
    if (universe != nullptr && universe->isNoRealTime()) (void)StartWaitingDownloads();
    return putResultText(IsDownloadInProgress() ? "Yes" : "No", false) ? kOk : kFailed;
  }
  if (equals(name, "ZGetDownloadRequests")) return getDownloadRequests();
  if (equals(name, "ZGetCurRenderBox")) {
    BoundingBox box;
    box.SetEmpty();
    char text[96];
    if (!ValueVariant::fromBox(box).ToText(text, sizeof text, false)) return kFailed;
    return putResultText(text, false) ? kOk : kFailed;
  }
  if (startsWith(name, kMeasurementsPrefix) || startsWith(name, kMovableObjectPrefix)) {
    return kUnknownCommand;
  }
  if (equals(name, "ZWPG.length")) {
    char text[16];
    TextWriter writer(text, sizeof text);
    writer.appendInt(mGroups.count());
    writer.finish();
    return putResultText(text, false) ? kOk : kFailed;
  }
  *outHandled = false;
  return kOk;
}

int PageScriptingLayer::getDownloadRequests() {
  // With a started request for a and a waiting one for b, the text is
  // "[StartedRequests]a;[NonStartedRequests]b;". Requests in any other state appear in neither
  // part.
  std::string text = "[StartedRequests]";
  for (int i = 0; i < mQueue.count(); ++i) {
    const DownloadRequest* request = mQueue.getAs<DownloadRequest>(i);
    if (request->state() == kRequestStarted) text.append(request->url()).append(";");
  }
  text.append("[NonStartedRequests]");
  for (int i = 0; i < mQueue.count(); ++i) {
    const DownloadRequest* request = mQueue.getAs<DownloadRequest>(i);
    if (request->state() == kRequestWaiting) text.append(request->url()).append(";");
  }
  // The list is cut to the buffer.
  if (mResultCapacity < 1) return kFailed;
  NullSafeCopy(mResult.get(), text.c_str(), static_cast<std::size_t>(mResultCapacity));
  return kOk;
}

int PageScriptingLayer::getPropertyPath(const char* name, Universe* universe) {
  mLastError = kOk;
  PointerArray handles;
  bool created = false;
  if (!ResolvePath(name, &handles, &created, universe)) return kNoMatch;
  int code = kOk;
  ValueVariant value;
  // Only the first handle is read, even when the path matches several. This relies on ResolvePath
  // giving at least one handle whenever it answers true.
  if (Failed(handles.getAs<PropertyReference>(0)->GetValue(&value))) {
    code = kFailed;
  } else if (value.type() == ValueType::kString) {
    const char* text = value.text();
    // Strings may be of any length, so this is the one answer that lets the buffer grow; other
    // value types must fit the capacity already there. The text is copied while the local value
    // that supplied it still exists.
    code = putResultText(text != nullptr ? text : "", true) ? kOk : kFailed;
  } else if (mResultCapacity < 1 || !value.ToText(mResult.get(), mResultCapacity, false)) {
    code = kFailed;
  }
  // The failures above set the code instead of returning, so this cleanup runs for them too.
  if (created) deleteHandles(&handles);
  return code;
}

// --- life ---------------------------------------------------------------------------------

void PageScriptingLayer::Shutdown() {
  ClearParameters();
  // The queue is cancelled while mHost is still set; the pointer is dropped last.
  CancelQueue();
  mResult.reset();
  // The capacity must go to 0 together with the buffer, because the writers check the capacity and
  // not the pointer. Until a buffer is reserved again, fixed-size answers fail.
  mResultCapacity = 0;
  mHost = nullptr;
}

}  // namespace kestrane
