// The world of the page-layer fuzz targets: a universe with the player's
// page-command layer and object table, interactive on request, a player
// host that takes every download and holds it until the target ends it, and
// a few named objects under the root with published parameters and groups.
#pragma once

#include "core/PropertyReference.h"
#include "host/DownloadRequest.h"
#include "host/PageScriptingLayer.h"
#include "host/PlayerHost.h"
#include "scene/GroupComponent.h"
#include "scene/Light.h"
#include "scene/SettingsGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "tests/host/PageWorldFactory.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace kestrane::fuzz {

// Takes every download; evaluated scripts are dropped.
class FuzzHost final : public PlayerHost {
 public:
  // Whatever is still held when the host goes away carries the reference StartDownload took, so it
  // is given back here.
  ~FuzzHost() override {
    for (DownloadRequest* request : loading) request->Release();
  }
  int EvaluateScript(const char*) override { return kOk; }
  int OpenUrl(const char*, bool) override { return kOk; }
  // Takes its own reference, so a held request stays alive whatever the layer does with its own.
  // That reference is given back exactly once: in CancelRequest, in finishAll or in the
  // destructor.
  [[nodiscard]] ResultCode StartDownload(DownloadRequest* request) override {
    request->AddRef();
    loading.push_back(request);
    return kOk;
  }
  // Returns straight after the erase, which invalidates the iterator. A request that is not in the
  // list, such as one finishAll has already taken out, gets kFailed and keeps its reference count.
  ResultCode CancelRequest(DownloadRequest* request) override {
    for (auto it = loading.begin(); it != loading.end(); ++it) {
      if (*it != request) continue;
      loading.erase(it);
      request->Release();
      return kOk;
    }
    return kFailed;
  }
  // Every loading request ends with the reason.
  void finishAll(PageScriptingLayer* layer, int reason) {
    std::vector<DownloadRequest*> ending;
    // Emptying the list first keeps the loop stable while callbacks run. A download started from a
    // callback lands in the fresh list and waits for the next call, and a cancel of a request in
    // this batch finds nothing, so its reference is not released twice.
    ending.swap(loading);
    for (DownloadRequest* request : ending) {
      layer->OnRequestFinished(request, reason);
      // Released only after the layer has been told, so the request is still valid during the
      // callback.
      request->Release();
    }
  }

  std::vector<DownloadRequest*> loading;
};

// Builds one fixed scene for each input: a root group holding a door and a lamp, and a second lamp
// inside the door, with three published parameters and one group over two of them.
class PageFuzzWorld {
 public:
  explicit PageFuzzWorld(bool interactive) : factory(interactive), universe(false, false) {
    universe.setMemberFactory(&factory);
    if (universe.Initialize() != kOk) std::abort();
    layer = static_cast<PageScriptingLayer*>(universe.pageLayer());
    layer->SetHost(&host);

    auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
    // The index returned here is passed to every later registration, so the root has to be added
    // before its transform, component and children.
    const int source = universe.registry()->AddRoot(root);
    root->SetTransform(place(source));
    component(root, source);
    auto* door = static_cast<ShapeGroup*>(visual(kClassShapeGroup, "Door", root, source));
    component(door, source);
    auto* inner = visual(kClassPointLight, "Lamp", door, source);
    auto* lamp = visual(kClassPointLight, "Lamp", root, source);
    // Two handles deliberately share a name, one on the root's lamp and one on the door's, so a
    // lookup of "Speed" meets a duplicate.
    publish("Speed", lamp, kPropertyLightIntensity);
    publish("Speed", inner, kPropertyLightIntensity);
    publish("Open", door, kPropertyVisible);
    PointerArray* group = layer->addParameterGroup();
    // Handles count from 0 in publishing order, so 1 is the inner lamp's "Speed" and 2 is the
    // door's "Open"; the root lamp's handle stays outside the group.
    PageScriptingLayer::addGroupMember(group, layer->parameterHandleAt(1));
    PageScriptingLayer::addGroupMember(group, layer->parameterHandleAt(2));
  }
  // Teardown runs before any member is destroyed, so the host and the factory still exist while
  // the universe shuts down.
  ~PageFuzzWorld() { universe.Teardown(); }
  PageFuzzWorld(const PageFuzzWorld&) = delete;
  PageFuzzWorld& operator=(const PageFuzzWorld&) = delete;

  // Members are destroyed in reverse order, so the factory and host, declared before the universe
  // that points to them, outlive it.
  test::PageWorldFactory factory;
  FuzzHost host;
  Universe universe;
  PageScriptingLayer* layer = nullptr;

 private:
  Transform* place(int source) {
    auto* transform = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    universe.AddAttributeAt(transform, source);
    return transform;
  }
  void component(ShapeGroup* owner, int source) {
    auto* made = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(made, source);
    owner->attachComponent(made);
  }
  SpatialNode* visual(ClassCode code, const char* name, ShapeGroup* parent, int source) {
    auto* node = static_cast<SpatialNode*>(universe.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(place(source));
    universe.AddVisualAt(node, source);
    parent->AppendChild(node, nullptr);
    return node;
  }
  // The layer owns the handle once it accepts it; a refused one is deleted here. The result of the
  // bind is ignored, so a handle is offered even if it could not be linked.
  void publish(const char* name, ObjectBase* object, PropertyId id) {
    auto* handle = new PropertyReference;
    handle->SetName(name);
    (void)handle->Bind(object, id, 0, kDisplayUnitNone);
    if (!layer->addParameterHandle(handle)) delete handle;
  }
};

}  // namespace kestrane::fuzz
