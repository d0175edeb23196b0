/*
 * Runs one world for its host element: it creates and tears down the universe and view, tracks
 * downloads, and keeps the auto-upgrade settings. CreateUniverse must succeed before Start can
 * build a view, and StopPlayer undoes both. RegisterRequest puts a request and its sink on two
 * lists and counts it; finishing or cancelling takes them off again and tells the page layer or
 * the sink. Those calls can come back into the host and change the lists, so entries are removed
 * or looked up again around them. Operations that need a browser or a window answer failure here
 * and are left to derived hosts.
 */
#include "host/PlayerHost.h"

#include "host/DownloadRequest.h"
#include "host/MessageBox.h"
#include "world/EngineClock.h"
#include "world/GlobalPlayer.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/RenderManager.h"
#include "world/View.h"
#include "format/StreamSink.h"
#include "core/OwnString.h"
#include "platform/SettingsFile.h"

#include <cstring>
#include <vector>

namespace kestrane {

namespace {

std::int64_t systemSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// One clock serves all hosts, so replacing it changes the upgrade test for each of them.
PlayerHost::SecondsClock sSecondsClock = &systemSeconds;

constexpr const char* kAutoUpgradeValue = "AutoUpgrade";
constexpr const char* kTimeValue = "Time";
constexpr const char* kAutoUpgradeText =
    "Would you like the Kestrane 3D Viewer to periodically check for newer versions\n"
    "of the Player on the Kestrane website?";
constexpr const char* kAutoUpgradeTitle = "Kestrane 3D Viewer Auto-upgrade";

// Keeps the low 32 bits, lowest byte first, whatever the machine's byte order: 0x01020304 becomes
// 04 03 02 01. ReadAutoUpgradeSettings puts them together in the same order.
std::vector<std::uint8_t> timeBytes(std::int64_t time) {
  const auto value = static_cast<std::uint32_t>(time);
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace

PlayerHost::PlayerHost() = default;

PlayerHost::~PlayerHost() {
  // Each listed request carries one reference taken by RegisterRequest, given back here. The sinks
  // are not owned, so their list is only emptied.
  for (int i = 0; i < mRequests.count(); ++i) mRequests.getAs<DownloadRequest>(i)->Release();
  mRequests.Clear();
  mSinks.Clear();
}

void PlayerHost::setSecondsClock(SecondsClock clock) {
  sSecondsClock = clock != nullptr ? clock : &systemSeconds;
}

std::int64_t PlayerHost::nowSeconds() { return sSecondsClock(); }

PageScriptingLayerInterface* PlayerHost::pageLayer() const {
  return mUniverse != nullptr ? mUniverse->pageLayer() : nullptr;
}

TriggerManagerInterface* PlayerHost::triggerManager() const {
  return mUniverse != nullptr ? mUniverse->triggerManager() : nullptr;
}

// --- the main table ----------------------------------------------------------------------

void PlayerHost::OnFirstBlock() {
  if (TriggerManagerInterface* triggers = triggerManager()) triggers->FireNotifyOutput(1);
}

void PlayerHost::OnDownloadProgress(DownloadRequest* request, float fraction) {
  SetProgress(fraction);
  if (PageScriptingLayerInterface* layer = pageLayer()) layer->OnRequestProgress(request, fraction);
}

void PlayerHost::OnLocalFileReady(DownloadRequest* request, const FilePath& path) {
  SetProgress(1.0f);
  if (PageScriptingLayerInterface* layer = pageLayer()) layer->OnRequestLocalFile(request, path);
}

StreamSink* PlayerHost::removeSinkOf(DownloadRequest* request) {
  for (int i = 0; i < mSinks.count(); ++i) {
    StreamSink* sink = mSinks.getPointer<StreamSink>(i);
    if (sink->request() == request) {
      mSinks.RemoveAt(i);
      return sink;
    }
  }
  return nullptr;
}

// Undoes the counting of RegisterRequest. The test against zero keeps the count from going
// negative when an end arrives after CancelAllRequests has already zeroed it.
void PlayerHost::countRequestEnd(DownloadRequest* request) {
  if (request->immediate()) {
    mImmediateLoading = false;
  } else if (mLoadingCount > 0) {
    --mLoadingCount;
  }
}

void PlayerHost::OnRequestFinished(DownloadRequest* request, int reason) {
  SetProgress(1.0f);
  const int index = mRequests.Find(request);
  if (index < 0) return;
  // The sink and the counters go before the page layer is told, so a callback that asks
  // IsDownloading no longer finds this request counted.
  removeSinkOf(request);
  countRequestEnd(request);
  if (mUniverse != nullptr) {
    if (PageScriptingLayerInterface* layer = pageLayer()) layer->OnRequestFinished(request, reason);
    if (reason == kFinishDone && !request->wantsLocalFile()) {
      if (TriggerManagerInterface* triggers = triggerManager()) triggers->FireNotifyOutput(0);
    }
  }
  // The page layer's callbacks may have changed the list.
  const int now = mRequests.Find(request);
  if (now >= 0) {
    mRequests.RemoveAt(now);
    request->Release();
  }
}

// CreateView comes last and decides the result; without a universe it fails and StopPlayer has
// only the started flag to clear. The base CreateRenderingContext answers kFailed, so only a
// derived host that overrides it can start.
ResultCode PlayerHost::Start() {
  if (mUniverse != nullptr) {
    if (RootClockNode* clock = mUniverse->GetRootClock()) {
      clock->SetTime(RootClockNode::RoundToTenth(clock->start()));
      clock->setRunning(false);
    }
  }
  const ResultCode result = CreateView();
  if (Failed(result)) {
    StopPlayer();
    return result;
  }
  mStarted = true;
  return result;
}

void PlayerHost::StartClock() {
  if (mUniverse == nullptr) return;
  if (RootClockNode* clock = mUniverse->GetRootClock()) {
    clock->setRunning(true);
    clock->SetTime(clock->value());  // pending step 0
  }
}

void PlayerHost::EnableInteraction() {
  TriggerManagerInterface* triggers = triggerManager();
  if (triggers != nullptr && !triggers->IsRunning()) triggers->Start();
}

void PlayerHost::DestroyView() {
  ReleaseView();
  mStarted = false;
}

void PlayerHost::StopClock() {
  if (mUniverse == nullptr) return;
  if (RootClockNode* clock = mUniverse->GetRootClock()) {
    clock->setRunning(false);
    clock->SetTime(clock->value());
  }
}

void PlayerHost::StopInteraction() {
  if (TriggerManagerInterface* triggers = triggerManager()) triggers->Stop();
}

// Triggers and clock stop before the view goes, and the source is unloaded last. The universe
// itself stays, ready for another load. A universe that has not been started is left alone.
void PlayerHost::Restart() {
  if (mUniverse == nullptr) {
    CreateUniverse();
    return;
  }
  if (!mStarted) return;
  StopInteraction();
  StopClock();
  DestroyView();
  mUniverse->UnloadSource(0);
}

int PlayerHost::EvaluateScript(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  return kFailed;
}

int PlayerHost::OpenUrl(const char*, bool) { return kFailed; }

int PlayerHost::EvaluateStreamScript(const char* text, const char*) {
  return text == nullptr || text[0] == '\0' ? 0 : kFailed;
}

int PlayerHost::OpenStreamUrl(const char*, bool, const char*) { return kFailed; }

ResultCode PlayerHost::StartDownload(DownloadRequest*) { return kFailed; }

ResultCode PlayerHost::CancelRequest(DownloadRequest* request) {
  const int index = mRequests.Find(request);
  if (index < 0) return kFailed;
  // The request leaves the lists before its sink is failed, so an OnRequestFinished call coming
  // out of MarkFailed would not find it and would return early. The release comes last because
  // countRequestEnd still reads the request.
  mRequests.RemoveAt(index);
  if (StreamSink* sink = removeSinkOf(request)) sink->MarkFailed(false);
  countRequestEnd(request);
  request->Release();
  return kOk;
}

void PlayerHost::ReloadStream() {
  if (mStreamUrl == nullptr || mStreamUrl[0] == '\0') return;
  StopClock();
  StopInteraction();
  CancelAllRequests(false);
  auto* request = new DownloadRequest;
  request->Setup(mStreamUrl.get(), false, kDownloadReplace, false, kPriorityNormal, nullptr,
                 nullptr, nullptr);
  (void)StartDownload(request);
  // Gives up the reference held since creation. A StartDownload that keeps the request needs a
  // reference of its own, such as the one RegisterRequest takes.
  request->Release();
}

void PlayerHost::OpenDownloadPage() {
  OwnString url(kMakerWebServer);
  url.Append(kDownloadPagePath);
  OpenUrl(url.textOrEmpty(), true);
}

bool PlayerHost::IsDownloading() const { return mImmediateLoading || mLoadingCount > 0; }

int PlayerHost::CopyText(const char*, char*, int) { return kFailed; }

void PlayerHost::SetFocus(bool) {}

Universe* PlayerHost::GetUniverse() { return mUniverse; }

// Sinks go first, each together with its request; the second loop then ends the requests that had
// no sink. A sink whose request is not listed is still failed, but nothing is reported or released
// for it.
void PlayerHost::CancelAllRequests(bool dropHost) {
  for (int i = mSinks.count() - 1; i >= 0; --i) {
    StreamSink* sink = mSinks.getPointer<StreamSink>(i);
    mSinks.RemoveAt(i);
    DownloadRequest* request = sink->request();
    int index = request != nullptr ? mRequests.Find(request) : -1;
    // Taken off the list before any callback runs, so code called back from here cannot find the
    // request and release it too.
    if (index >= 0) mRequests.RemoveAt(index);
    sink->MarkFailed(dropHost);
    if (request != nullptr && index >= 0) {
      if (PageScriptingLayerInterface* layer = pageLayer()) {
        layer->OnRequestFinished(request, kFinishUserBreak);
      }
      request->Release();
    }
    // Callbacks may have removed further sinks. If i is 4 and only 2 are left, i becomes 2 and the
    // loop's decrement continues at 1, the last one.
    if (i > mSinks.count()) i = mSinks.count();
  }
  // The count is read afresh in each round, because the callback may add or remove requests.
  while (!mRequests.empty()) {
    const int last = mRequests.count() - 1;
    auto* request = mRequests.getAs<DownloadRequest>(last);
    mRequests.RemoveAt(last);
    if (PageScriptingLayerInterface* layer = pageLayer()) {
      layer->OnRequestFinished(request, kFinishUserBreak);
    }
    request->Release();
  }
  mLoadingCount = 0;
  mImmediateLoading = false;
  if (PageScriptingLayerInterface* layer = pageLayer()) layer->CancelQueue();
}

ResultCode PlayerHost::CreateRenderingContext() { return kFailed; }

void PlayerHost::ReleaseRenderingContext() {}

bool PlayerHost::IsAutoUpgradeDue() { return CheckAutoUpgradeDue(); }

void PlayerHost::CreateUniverse() {
  GlobalPlayer* player = GlobalPlayer::GetInstance();
  if (player == nullptr || mUniverse != nullptr) return;
  Universe* universe =
      player->CreateUniverse(false, mNoRealTime, mUseParentWindow ? mParentWindow : 0);
  if (universe == nullptr) return;
  // The member is set only after Initialize succeeds, so the host never holds a half-built
  // universe; a failed one goes back to the player. SetHost has to follow, since pageLayer() reads
  // the member.
  if (universe->Initialize(nullptr, nullptr) != kOk) {
    player->DestroyUniverse(universe);
    return;
  }
  mUniverse = universe;
  if (PageScriptingLayerInterface* layer = pageLayer()) layer->SetHost(this);
}

// The order matters. The page layer is reached through mUniverse and must drop the host first;
// ReleaseView needs the universe to unregister the view; Teardown runs while mUniverse is still
// set. The member is cleared before the universe is handed back, so it never points to a freed
// one.
void PlayerHost::StopPlayer() {
  mStarted = false;
  if (mUniverse == nullptr) return;
  if (PageScriptingLayerInterface* layer = pageLayer()) layer->SetHost(nullptr);
  ReleaseView();
  // Every universe is torn down and freed, the no-real-time ones as well:
  // nothing else would free them.
  Universe* universe = mUniverse;
  universe->Teardown();
  mUniverse = nullptr;
  if (GlobalPlayer* player = GlobalPlayer::GetInstance()) {
    player->DestroyUniverse(universe);
  }
}

// --- other operations --------------------------------------------------------------------

void PlayerHost::SetNoRealTime(bool noRealTime) {
  // The flag is passed on once, in CreateUniverse, so a change after that would have no effect and
  // is ignored.
  if (mUniverse == nullptr) mNoRealTime = noRealTime;
}

void PlayerHost::SetStreamUrl(const char* url) {
  // The old copy is freed before the new text is read, so the argument must not be the pointer
  // that streamUrl() returned.
  mStreamUrl.reset();
  if (url == nullptr) return;
  const std::size_t length = std::strlen(url);
  mStreamUrl = std::make_unique<char[]>(length + 1);
  std::memcpy(mStreamUrl.get(), url, length + 1);
}

void PlayerHost::SetProgress(float fraction) {
  // True when progress stands still or grows; a fall from 0.5 to 0.2 makes it false.
  mProgressRepaint = mProgress <= fraction;
  mProgress = fraction;
  if (mView != nullptr) {
    mView->setLoadingProgress(fraction);
    if (fraction >= 1.0f) mView->ClearCameraRenderFlags(0x8000000);
  } else {
    invalidateWhole();
  }
}

void PlayerHost::RegisterRequest(DownloadRequest* request, StreamSink* sink) {
  if (request != nullptr && mRequests.Find(request) < 0) {
    // The reference and the count depend on a successful append, so a later removal always has
    // something to give back. Registering a listed request again changes nothing.
    if (mRequests.append(request)) {
      request->AddRef();
      if (request->immediate()) {
        mImmediateLoading = true;
      } else {
        ++mLoadingCount;
      }
    }
  }
  if (sink != nullptr && mSinks.findPointer(sink) < 0) mSinks.appendPointer(sink);
}

void PlayerHost::PaintPlaceholder(std::uintptr_t window, void*) {
  if (window == 0) return;
  // The frame and banner need the window system's painting, which this
  // host does not have; only the repaint flag's cycle is kept.
  mProgressRepaint = false;
}

int PlayerHost::SetWebParam(const char* name, const char* value) {
  PageScriptingLayerInterface* layer = pageLayer();
  if (layer == nullptr) return kFailed;
  const int result = layer->SetWebParam(name, value, mUniverse);
  if (!Failed(result)) {
    mRenderOnPaint = true;
    invalidateWhole();
  }
  return result;
}

int PlayerHost::GetWebParam(const char* name, char** outText, int* outLength) {
  *outText = nullptr;
  *outLength = 0;
  PageScriptingLayerInterface* layer = pageLayer();
  if (layer == nullptr) return kFailed;
  return layer->GetWebParam(name, outText, outLength, mUniverse);
}

// --- auto-upgrade settings ---------------------------------------------------------------

bool PlayerHost::CheckAutoUpgradeDue() {
  // With a stored time of 1000000 the check is not due at 1863999 and is due at 1864000, as the
  // period is 864000 seconds, ten days. Being due stores the new time at once, which restarts the
  // period whether or not the caller goes on to upgrade. A user who has just agreed gets a time
  // close to now, so the first check waits a full period.
  const std::int64_t now = nowSeconds();
  bool agreed = false;
  std::int64_t time = now;
  if (ReadAutoUpgradeSettings(&agreed, &time) != kOk || !agreed) return false;
  if (now - time < kAutoUpgradePeriod) return false;
  (void)StoreUpgradeTime(now);
  return true;
}

ResultCode PlayerHost::ReadAutoUpgradeSettings(bool* outAgreed, std::int64_t* outTime) {
  using platform::SettingsFile;
  *outAgreed = false;
  *outTime = nowSeconds();
  if (!SettingsFile::OpenRoot()) return kFailed;
  // A missing key means the question has not been put yet, so it is asked now. Once the keys
  // exist, a stored 0 reads as a refusal with kOk and the user is not asked again.
  if (!SettingsFile::OpenKey("Kestrane") || !SettingsFile::OpenKey(kPlayerSettingsKey)) {
    return AskAutoUpgrade(outAgreed, outTime);
  }
  platform::SettingsValueType type = platform::SettingsValueType::None;
  std::vector<std::uint8_t> bytes;
  bool lastRead =
      SettingsFile::ReadValue(kPlayerSettingsKey, kAutoUpgradeValue, &type, &bytes);
  if (lastRead && bytes.size() == 1 && type == platform::SettingsValueType::Binary &&
      bytes[0] != 0) {
    *outAgreed = true;
    lastRead = SettingsFile::ReadValue(kPlayerSettingsKey, kTimeValue, &type, &bytes);
    // A binary time that is not 4 bytes long withdraws the agreement, yet the result stays kOk
    // because the read itself worked.
    if (!lastRead || (type == platform::SettingsValueType::Binary && bytes.size() != 4)) {
      *outAgreed = false;
    } else if (bytes.size() == 4) {
      *outTime = static_cast<std::int64_t>(static_cast<std::uint32_t>(bytes[0]) |
                                           static_cast<std::uint32_t>(bytes[1]) << 8 |
                                           static_cast<std::uint32_t>(bytes[2]) << 16 |
                                           static_cast<std::uint32_t>(bytes[3]) << 24);
    }
  }
  return lastRead ? kOk : kFailed;
}

ResultCode PlayerHost::AskAutoUpgrade(bool* outAgreed, std::int64_t* outTime) {
  using platform::SettingsFile;
  *outAgreed = false;
  *outTime = nowSeconds();
  if (!SettingsFile::OpenRoot()) return kFailed;
  // CreateKey may fail where OpenKey still succeeds, so only the failure of both ends the call.
  if (!SettingsFile::CreateKey("Kestrane") && !SettingsFile::OpenKey("Kestrane")) return kFailed;
  if (!SettingsFile::CreateKey(kPlayerSettingsKey)) return kFailed;
  EngineClockInterface* clock =
      mStarted && mUniverse != nullptr ? mUniverse->engineClock() : nullptr;
  // The engine timer is suspended while the message box waits for an answer. The same pointer is
  // used to resume it, so the two calls stay paired.
  if (clock != nullptr) clock->SuspendTimer();
  const int answer = ShowMessageBox(kMessageQuestion, kAutoUpgradeText, kAutoUpgradeTitle);
  if (clock != nullptr) clock->ResumeTimer();
  if (answer == kAnswerYes) *outAgreed = true;
  const bool timeWritten = SettingsFile::WriteValue(
      kPlayerSettingsKey, kTimeValue, platform::SettingsValueType::Binary, timeBytes(*outTime));
  const bool agreedWritten = SettingsFile::WriteValue(
      kPlayerSettingsKey, kAutoUpgradeValue, platform::SettingsValueType::Binary,
      {static_cast<std::uint8_t>(*outAgreed ? 1 : 0)});
  // Both values are attempted before either result is looked at. If one was not stored, the
  // agreement is withdrawn, so a yes counts only when it was saved.
  if (!timeWritten || !agreedWritten) {
    *outAgreed = false;
    return kFailed;
  }
  return kOk;
}

// The settings root is not opened here; CheckAutoUpgradeDue arrives with it already opened by
// ReadAutoUpgradeSettings.
ResultCode PlayerHost::StoreUpgradeTime(std::int64_t time) {
  using platform::SettingsFile;
  if (!SettingsFile::OpenKey(kPlayerSettingsKey)) return kFailed;
  return SettingsFile::WriteValue(kPlayerSettingsKey, kTimeValue,
                                  platform::SettingsValueType::Binary, timeBytes(time))
             ? kOk
             : kFailed;
}

}  // namespace kestrane

// --- the view ----------------------------------------------------------------------------

namespace kestrane {

namespace {

RenderManager* renderManagerOf(Universe* universe) {
  if (universe == nullptr || universe->renderManager() == nullptr) return nullptr;
  return universe->renderManager()->asRenderManager();
}

}  // namespace

ResultCode PlayerHost::CreateView() {
  if (mUniverse == nullptr) return kFailed;
  mView = std::make_unique<View>();
  mView->AttachUniverse(false, mUniverse);
  RenderManager* renderManager = renderManagerOf(mUniverse);
  if (mView->camera() == nullptr && renderManager != nullptr) renderManager->UseFirstCamera(mView.get());
  // The view is registered only after the context exists, so on failure it can be reset and
  // dropped without unregistering it anywhere.
  const ResultCode result = CreateRenderingContext();
  if (Failed(result)) {
    mView->Reset();
    mView.reset();
    return result;
  }
  mUniverse->RegisterView(mView.get());
  mView->ClearCameraRenderFlags(View::kRenderFlagRenderBox);
  mView->MarkCameraChanged();
  if (renderManager != nullptr) renderManager->SetActiveView(mView.get());
  return result;
}

// Does nothing without a view, so StopPlayer may follow DestroyView. The render manager and the
// universe must let go of the raw pointer before the view is deleted, and the rendering context is
// released while the view still exists.
void PlayerHost::ReleaseView() {
  if (mView == nullptr) return;
  RenderManager* renderManager = renderManagerOf(mUniverse);
  if (renderManager != nullptr && renderManager->GetActiveView() == mView.get()) {
    renderManager->SetActiveView(nullptr);
  }
  if (mUniverse != nullptr) mUniverse->UnregisterView(mView.get());
  ReleaseRenderingContext();
  mView->Reset();
  mView.reset();
}

}  // namespace kestrane
