#include "world/PickingCache.h"

#include "render/PickingGlRenderer.h"
#include "scene/Camera.h"
#include "scene/ScreenNode.h"
#include "scene/HelperBoxShape.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "world/RenderManager.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "world/View.h"
#include "core/SceneNode.h"

#include <new>

namespace kestrane {

namespace {

// A hit record: name count, minimum depth, maximum depth, names.
constexpr int kRecordHeader = 3;

PickingCache* createForManager(RenderManager& manager) {
  auto* cache = new (std::nothrow) PickingCache;
  if (cache == nullptr) return nullptr;
  if (cache->Attach(&manager) != kOk) {
    delete cache;
    return nullptr;
  }
  return cache;
}

void destroyCache(PickingCache* cache) {
  if (cache == nullptr) return;
  cache->Detach();
  delete cache;
}

// Every universe's render manager gets its picker from here once this file
// is part of the program (the trigger manager reaches the cache, so it is).
[[maybe_unused]] const bool sInstalled = (PickingCache::installAsRenderManagerCache(), true);

// The visual node that holds the camera's render box, or null.
SpatialNode* renderBoxNode(Camera& camera) {
  ObjectBase* box = camera.GetRenderBox();
  if (box == nullptr || !box->IsKindOf(kClassHelperBoxShape)) return nullptr;
  ObjectBase* holder = static_cast<HelperBoxShape*>(box)->userAt(0);
  return holder != nullptr && holder->IsSpatialNode() ? static_cast<SpatialNode*>(holder) : nullptr;
}

bool isMarked(SpatialNode& item) {
  if (item.HasMarkedProperties()) return true;
  Transform* transform = item.transform();
  return transform != nullptr && transform->HasMarkedProperties();
}

}  // namespace

void PickingCache::installAsRenderManagerCache() {
  PickingCacheHooks hooks;
  hooks.create = &createForManager;
  hooks.destroy = &destroyCache;
  RenderManager::setPickingCacheHooks(hooks);
}

PickingCache::PickingCache() : mSelectBuffer(new std::uint32_t[kSelectBufferSize]()) {}

PickingCache::~PickingCache() { Detach(); }

ResultCode PickingCache::Attach(RenderManager* renderManager) {
  Detach();
  mRenderManager = renderManager;
  if (mRenderManager == nullptr) return kFailed;
  mDevice = mRenderManager->CreatePickingDevice();
  return mDevice != nullptr ? kOk : kFailed;
}

void PickingCache::Detach() {
  if (mDevice != nullptr && mRenderManager != nullptr) mRenderManager->ReleasePickingDevice(mDevice);
  mDevice = nullptr;
  mRenderManager = nullptr;
  mHits.Clear();
  mHitsParsed = false;
  mHitCount = 0;
}

ResultCode PickingCache::Pick(View& view, RenderContext& context, int x, int y, int width,
                              int height) {
  // 1. Reset.
  mHitCount = 0;
  mHitsParsed = false;
  mHits.Clear();
  mPickMode = context.passKind;
  Camera* camera = view.camera();
  Renderer* viewDevice = view.target();
  if (mDevice == nullptr || camera == nullptr || viewDevice == nullptr) return kFailed;
  PickingGlRenderer& device = *mDevice;
  device.clearNames();

  // 2. The picking device in selection mode, with the pick matrix.
  PixelRect viewport;
  viewDevice->GetViewport(&viewport);
  const int viewportWidth = viewport.width();
  const int viewportHeight = viewport.height();
  if (device.MakeCurrent() != kOk) return kFailed;
  device.SetPickSize(viewportWidth, viewportHeight);
  device.BeginSelection(kSelectBufferSize, mSelectBuffer.get());
  device.PushName(0);
  device.SelectProjectionMatrix();
  device.LoadIdentity();
  const int pickViewport[4] = {0, 0, viewportWidth, viewportHeight};
  device.LoadPickMatrix(x, viewportHeight - y - 1, width, height, pickViewport);
  device.SelectModelviewMatrix();

  // 3.
  RenderManager* manager = mRenderManager;
  if (manager != nullptr) manager->SetPickView(&view);

  // 4. The camera's projection on top of the pick matrix, and its view.
  camera->PushProjection(device, false);
  camera->ApplyViewMatrix(device);
  device.Clear(nullptr, false);
  // The render box's node is picked only with the render-box flag.
  SpatialNode* boxNode = renderBoxNode(*camera);
  if (boxNode != nullptr) boxNode->SetVisibleFlag((context.renderFlags & View::kRenderFlagRenderBox) != 0);

  // 5. The world of one source, each item under its own name.
  Universe* universe = view.universe();
  UniverseRegistry* registry = universe != nullptr ? universe->registry() : nullptr;
  if (registry != nullptr && registry->rootCount() == 1) {
    EngineClockInterface* clock = universe->engineClock();
    SceneNode* target = clock != nullptr ? clock->interactionTarget() : nullptr;
    if (target != nullptr && target->IsActivationLocked()) {
      device.LoadName(device.nameForObject(static_cast<ObjectBase*>(target)));
      target->DrawGizmo(&context, &device);
      device.LoadName(0);
    }
    const bool showHelpers =
        camera->tableIndex() > Camera::kLastWorldTableIndex || context.frameFlag2 != 0;
    const int count = view.GetVisualItemCount();
    for (int i = 0; i < count; ++i) {
      SpatialNode* item = view.GetVisualItem(i);
      if (item == nullptr || !view.IsDrawable(context, *item, isMarked(*item), showHelpers)) continue;
      // A screen node is placed for the picking camera and picked as its rectangle.
      if (item->IsKindOf(kClassScreenNode)) static_cast<ScreenNode*>(item)->PlaceInView(*camera, device);
      Transform* transform = item->transform();
      device.LoadName(device.nameForObject(static_cast<ObjectBase*>(item)));
      if (transform != nullptr) transform->PushMatrix(device);
      // Raster text draws its quad in normalised view coordinates: under the
      // pick matrix alone, as the views draw it without the camera.
      const bool screenSpace = item->IsRasterText();
      if (screenSpace) {
        camera->PopProjection(device);
        device.PushMatrix();
        device.LoadIdentity();
      }
      item->Draw(context, device);
      if (screenSpace) {
        camera->PushProjection(device, false);
        device.PopMatrix();
      }
      if (transform != nullptr) transform->PopMatrix(device);
      device.LoadName(0);
    }
  }

  // 6. Back to rendering; an overflow gives no hits.
  if (boxNode != nullptr) boxNode->SetVisibleFlag(true);
  camera->PopProjection(device);
  if (manager != nullptr) manager->SetPickView(nullptr);
  const int records = device.EndSelection();
  mHitCount = records > 0 ? records : 0;
  device.SelectProjectionMatrix();
  device.LoadIdentity();
  device.SelectModelviewMatrix();
  device.LoadIdentity();
  device.ReleaseCurrent();
  return kOk;
}

template <class Visit>
void PickingCache::forEachSingleNameRecord(Visit visit) const {
  const std::uint32_t* buffer = mSelectBuffer.get();
  int position = 0;
  for (int record = 0; record < mHitCount; ++record) {
    if (position + kRecordHeader > kSelectBufferSize) return;
    const std::uint32_t names = buffer[position];
    const std::uint32_t minimumDepth = buffer[position + 1];
    if (names > static_cast<std::uint32_t>(kSelectBufferSize - position - kRecordHeader)) return;
    if (names == 1 && buffer[position + kRecordHeader] != 0) {
      visit(buffer[position + kRecordHeader], minimumDepth);
    }
    position += kRecordHeader + static_cast<int>(names);
  }
}

ObjectBase* PickingCache::objectForName(std::uint32_t name) const {
  if (mDevice == nullptr) return nullptr;
  // Only objects are given names, so a name stands for an ObjectBase.
  return static_cast<ObjectBase*>(const_cast<void*>(mDevice->objectForName(name)));
}

const PointerArray& PickingCache::GetHits() {
  if (mHitsParsed) return mHits;
  mHitsParsed = true;
  mHits.Clear();
  forEachSingleNameRecord([this](std::uint32_t name, std::uint32_t) {
    if (ObjectBase* object = objectForName(name)) mHits.append(object);
  });
  return mHits;
}

ObjectBase* PickingCache::nearestHit() const {
  std::uint32_t nearestName = 0;
  std::uint32_t nearestDepth = 0;
  forEachSingleNameRecord([&](std::uint32_t name, std::uint32_t depth) {
    if (nearestName == 0 || depth < nearestDepth) {
      nearestName = name;
      nearestDepth = depth;
    }
  });
  return nearestName != 0 ? objectForName(nearestName) : nullptr;
}

}  // namespace kestrane
