/*
 * Records what the page layer asks of its host and builds the scene that the tests address by
 * name. PageWorld links host and layer in both directions: the layer forwards requests to the
 * host, and the host reports ended downloads to the layer. Its set and get then pass page text
 * through the layer, and publish adds named handles. A download that was accepted waits in
 * loading, with one reference, until finish, CancelRequest or the host's destructor gives that
 * reference back.
 */
#include "tests/host/PageScriptingLayerTestSupport.h"

#include "core/OwnString.h"
#include "core/Rotation.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "world/UniverseRegistry.h"

#include <algorithm>

namespace kestrane::test {

// --- RecordingHost ------------------------------------------------------------------------

RecordingHost::~RecordingHost() {
  // PageWorld declares host before universe, so there this runs after the universe is gone and
  // must not call the layer.
  for (DownloadRequest* request : loading) request->Release();
}

int RecordingHost::EvaluateScript(const char* text) {
  scripts.emplace_back(text);
  // Scripts started from inside the callback are recorded after the one that caused them.
  if (onEvaluate) onEvaluate(text);
  return kOk;
}

int RecordingHost::OpenUrl(const char* url, bool newWindow) {
  opened.push_back(std::string(url) + (newWindow ? " _blank" : " _self"));
  return kOk;
}

int RecordingHost::OpenStreamUrl(const char* url, bool newWindow, const char* streamUrl) {
  // The dash keeps a call without stream URL apart from one with an empty URL.
  streamUrls.emplace_back(streamUrl != nullptr ? streamUrl : "-");
  return OpenUrl(url, newWindow);
}

ResultCode RecordingHost::StartDownload(DownloadRequest* request) {
  starts.emplace_back(request->url());
  if (failAtStart) {
    // The layer may let go of the request while it hears of the end, so a reference is held across
    // the call.
    request->AddRef();
    if (layer != nullptr) layer->OnRequestFinished(request, kFinishError);
    request->Release();
    return kFailed;
  }
  ResultCode result = kOk;
  if (!startResults.empty()) {
    result = startResults.front();
    startResults.pop_front();
  }
  // A failed start leaves nothing in loading; an accepted one is paid for with a reference.
  if (!Failed(result)) {
    request->AddRef();
    loading.push_back(request);
  }
  return result;
}

ResultCode RecordingHost::CancelRequest(DownloadRequest* request) {
  // Noted even if the request is not loading and the answer is kFailed. Unlike finish, a cancel
  // does not notify the layer.
  cancels.emplace_back(request->url());
  const auto it = std::find(loading.begin(), loading.end(), request);
  if (it == loading.end()) return kFailed;
  loading.erase(it);
  request->Release();
  return kOk;
}

int RecordingHost::CopyText(const char* source, char* destination, int capacity) {
  if (destination == nullptr || capacity <= 0) return kFailed;
  NullSafeCopy(destination, source, static_cast<std::size_t>(capacity));
  return kOk;
}

bool RecordingHost::finish(const std::string& url, int reason) {
  const auto it = std::find_if(loading.begin(), loading.end(),
                               [&](DownloadRequest* request) { return url == request->url(); });
  if (it == loading.end()) return false;
  DownloadRequest* request = *it;
  // Taken out before the layer is told, since its reaction may start or cancel downloads and
  // change the list. The reference goes last, so the request stays valid during the call.
  loading.erase(it);
  if (layer != nullptr) layer->OnRequestFinished(request, reason);
  request->Release();
  return true;
}

// --- PageWorld ----------------------------------------------------------------------------

namespace {

constexpr float kDegree = 0.017453292519943295f;

}  // namespace

PageWorld::PageWorld(bool interactive, bool noRealTime)
    : factory(interactive), universe(false, noRealTime) {
  // Has to be set before Initialize, so that the universe gets its members from this factory.
  universe.setMemberFactory(&factory);
  (void)universe.Initialize();
  layer = static_cast<PageScriptingLayer*>(universe.pageLayer());
  host.layer = layer;
  // The layer is checked here only; set, get and publish need a world that has one.
  if (layer != nullptr) layer->SetHost(&host);

  auto* settings = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  root = settings;
  const int source = universe.registry()->AddRoot(settings);
  const auto place = [&](const char* name) {
    auto* transform = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    transform->SetName(name);
    universe.AddAttributeAt(transform, source);
    return transform;
  };
  const auto component = [&](ShapeGroup* owner) {
    auto* made = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(made, source);
    owner->attachComponent(made);
  };
  const auto visual = [&](ClassCode code, const char* name, ShapeGroup* parent) {
    // The cast is unchecked, so the code has to name a class derived from SpatialNode.
    auto* node = static_cast<SpatialNode*>(universe.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(place(nullptr));
    universe.AddVisualAt(node, source);
    if (parent != nullptr) parent->AppendChild(node, nullptr);
    return node;
  };
  const auto groupNode = [&](const char* name, ShapeGroup* parent) {
    auto* made = static_cast<ShapeGroup*>(visual(kClassShapeGroup, name, parent));
    component(made);
    return made;
  };

  root->SetTransform(place(nullptr));
  component(root);
  // Appended before its namesake, which makes it Door[0] and the other Door[1].
  door = groupNode("Door", root);
  secondDoor = groupNode("Door", root);
  secondDoor->SetVisibleFlag(false);
  lamp = visual(kClassPointLight, "Lamp", root);
  lamp->transform()->SetPosition(Vector3{1.0f, 2.0f, 3.0f});
  Rotation turn;
  // Angles are passed in radians: 30 degrees is about 0.5236 and 90 about 1.5708.
  turn.SetEulerAngles(30.0f * kDegree, 0.0f, 90.0f * kDegree);
  lamp->transform()->SetOrientation(turn);
  group = groupNode("Group", root);
  inner = visual(kClassPointLight, "Inner", group);

  panel = static_cast<MeshNode*>(visual(kClassMeshNode, "Panel", root));
  paint = universe.CreateAttribute(kClassMaterial);
  paint->SetName("Paint");
  universe.AddAttributeAt(paint, source);
  board = universe.CreateResource(kClassBoxShape);
  board->SetName("Board");
  universe.AddResourceAt(board, source);
  // Down to the real class first and then up to the base, so that the compiler can adjust the
  // pointer.
  panel->SetGeometry(static_cast<VertexGeometry*>(static_cast<BoxShape*>(board)));
  panel->SetMaterial(static_cast<Material*>(paint), false);
}

// Runs while the host, the factory and the universe still exist, as members are destroyed after
// this body.
PageWorld::~PageWorld() { universe.Teardown(); }

int PageWorld::set(const std::string& name, const std::string& value) {
  return layer->SetWebParam(name.c_str(), value.c_str(), &universe);
}

std::string PageWorld::get(const std::string& name, int* outCode) {
  char* text = nullptr;
  int length = 0;
  const int code = layer->GetWebParam(name.c_str(), &text, &length, &universe);
  if (outCode != nullptr) *outCode = code;
  // Copied at once, because the text is in memory that the layer manages. A null answer becomes an
  // empty string.
  return text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

PropertyReference* PageWorld::publish(const char* name, ObjectBase* object, std::int32_t id) {
  auto* handle = new PropertyReference;
  handle->SetName(name);
  const DisplayUnitCode unit =
      object->PropertyType(id) == ValueType::kRotation ? kDisplayUnitDegrees : kDisplayUnitNone;
  (void)handle->Bind(object, id, 0, unit);
  // Handles of one name are indexed in the order they are added here.
  layer->addParameterHandle(handle);
  return handle;
}

}  // namespace kestrane::test
