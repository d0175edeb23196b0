// Test support of the page-command layer: a player host that records what
// the layer asks of the page and the browser and answers from a script; a
// counting download listener; a small world of named objects under one root
// (doors, lamps, a group, a mesh with material and geometry), made with the
// member factory of PageWorldFactory.h.
#pragma once

#include "core/PropertyReference.h"
#include "host/DownloadListener.h"
#include "host/DownloadRequest.h"
#include "host/PageScriptingLayer.h"
#include "host/PlayerHost.h"
#include "tests/host/PageScriptingLayerSectionBuilder.h"
#include "tests/host/PageWorldFactory.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
class MeshNode;
class ShapeGroup;
class SpatialNode;
class Transform;
}  // namespace kestrane

namespace kestrane::test {

// --- the host -----------------------------------------------------------------------------

// A player host without browser: scripts and URLs are recorded, downloads
// are held as "loading" until the test ends them, and StartDownload answers
// from a queue of results (then kOk).
class RecordingHost final : public PlayerHost {
 public:
  RecordingHost() = default;
  ~RecordingHost() override;

  int EvaluateScript(const char* text) override;
  int OpenUrl(const char* url, bool newWindow) override;
  // Recorded as OpenUrl is; the stream's URL goes into streamUrls.
  int OpenStreamUrl(const char* url, bool newWindow, const char* streamUrl) override;
  [[nodiscard]] ResultCode StartDownload(DownloadRequest* request) override;
  ResultCode CancelRequest(DownloadRequest* request) override;
  void ReloadStream() override { ++reloads; }
  [[nodiscard]] bool IsDownloading() const override { return downloading; }
  int CopyText(const char* source, char* destination, int capacity) override;
  void SetFocus(bool take) override { focus.push_back(take); }

  // The loading request with the URL ends with the reason (the layer hears
  // it, then the host's reference goes); false when none is loading.
  bool finish(const std::string& url, int reason);

  PageScriptingLayer* layer = nullptr;
  std::vector<std::string> scripts;
  std::vector<std::string> opened;
  std::vector<std::string> streamUrls;
  std::vector<std::string> starts;
  std::vector<std::string> cancels;
  std::vector<bool> focus;
  std::deque<ResultCode> startResults;
  // Called with each script after it was recorded (re-entrant page script).
  std::function<void(const std::string&)> onEvaluate;
  // Ends a started request at once with reason 4 and answers kFailed, as
  // the plug-in instance does when the browser refuses the URL.
  bool failAtStart = false;
  bool downloading = false;
  int reloads = 0;
  std::vector<DownloadRequest*> loading;  // one reference each
};

// --- the world ----------------------------------------------------------------------------

// A listener that counts what it hears.
class CountingListener final : public DownloadListener {
 public:
  void OnProgress(float fraction) override { progress.push_back(fraction); }
  void OnLocalFile(const FilePath&) override { ++localFiles; }
  void OnFinished(int state) override { finished.push_back(state); }
  void ReleaseLink(ObjectLink*) override {}
  void HoldLink(ObjectBase*) override {}

  std::vector<float> progress;
  int localFiles = 0;
  std::vector<int> finished;
};

// Under the root: "Door" twice (groups, the second hidden), "Lamp" (a point
// light at (1, 2, 3) turned by (30, 0, 90) degrees), "Group" holding a lamp
// "Inner", and "Panel" (a mesh node with material "Paint" and box "Board").
class PageWorld {
 public:
  // Interactive worlds have groups of published parameters.
  explicit PageWorld(bool interactive = true, bool noRealTime = false);
  ~PageWorld();
  PageWorld(const PageWorld&) = delete;
  PageWorld& operator=(const PageWorld&) = delete;

  int set(const std::string& name, const std::string& value);
  // The answer text (empty when none) and the code.
  std::string get(const std::string& name, int* outCode = nullptr);
  // A published parameter handle on the object's property.
  PropertyReference* publish(const char* name, ObjectBase* object, std::int32_t id);

  PageWorldFactory factory;
  RecordingHost host;
  Universe universe;
  PageScriptingLayer* layer = nullptr;
  ShapeGroup* root = nullptr;
  ShapeGroup* door = nullptr;
  ShapeGroup* secondDoor = nullptr;
  SpatialNode* lamp = nullptr;
  ShapeGroup* group = nullptr;
  SpatialNode* inner = nullptr;
  MeshNode* panel = nullptr;
  ObjectBase* paint = nullptr;
  ObjectBase* board = nullptr;
};

}  // namespace kestrane::test
