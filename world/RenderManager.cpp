// The render manager's life, views, cameras, lights, materials and textures;
// devices and GL deletions are in RenderManager_Devices.cpp, the tracers and
// their stored data in RenderManager_RayTracing.cpp.
#include "world/RenderManager.h"

#include "media/TextureImage.h"
#include "raytracer/RayTracer.h"
#include "render/ImageGlRenderer.h"
#include "scene/Camera.h"
#include "scene/CameraAnchor.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/VertexGeometry.h"
#include "world/ImageView.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "world/View.h"
#include "core/BinaryStream.h"
#include "core/OwnString.h"

#include <memory>
#include <new>
#include <vector>

namespace kestrane {

namespace {

// Image texture properties read by the finds.
constexpr PropertyId kPropertyTextureSource = 10200000;
// A texture with this flag set is passed over by the search by file, even when its source string
// equals the name. The search by URL does not read it.
constexpr PropertyId kPropertyTextureFromUrl = 10200016;
constexpr PropertyId kPropertyTextureUrl = 10200017;

// Each colour channel of a light background is above this.
constexpr float kLightBackground = 0.7f;

// The camera bindings a view stores.
constexpr std::uint8_t kWorldCamera = 0;
// These two values are the first byte ReadViewCamera expects, and it answers kReadFailed for any
// other. Changing one makes views that are already stored read wrongly.
constexpr std::uint8_t kBuiltInCamera = 1;

// Shared by all render managers and read when one is initialized. It is constant-initialized, so
// hooks installed from another static initializer are not overwritten later.
constinit PickingCacheHooks sPickingCacheHooks{};

bool isEmptyText(const char* text) { return text == nullptr || text[0] == '\0'; }

// This cast and the three below answer null for a null object and for an object of another kind,
// so a caller rejects both with one null check.
Camera* asCamera(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassCamera) ? static_cast<Camera*>(object)
                                                               : nullptr;
}

SpatialNode* asSpatial(ObjectBase* object) {
  return object != nullptr && object->IsSpatialNode() ? static_cast<SpatialNode*>(object) : nullptr;
}

MeshNode* asMeshNode(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassMeshNode) ? static_cast<MeshNode*>(object)
                                                                 : nullptr;
}

Material* asMaterial(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassMaterial) ? static_cast<Material*>(object)
                                                                 : nullptr;
}

}  // namespace

RenderManager::RenderManager() = default;

// Also runs after Stop, which leaves these members empty. The image view goes first because
// unregistering it takes its slot out of mRayTracers, which the loop then walks.
RenderManager::~RenderManager() {
  DeleteImageViews();
  for (int i = 0; i < mRayTracers.count(); ++i) deleteRayTracer(mRayTracers.getAs<RayTracer>(i));
  mRayTracers.Clear();
  deleteRayTracer(mSpareTracer);
  mSpareTracer = nullptr;
  freePickingCache();
}

// --- life --------------------------------------------------------------------------------

void RenderManager::Initialize(Universe* universe, OverlayHandler* overlayHandler) {
  mUniverse = universe;
  mOverlayHandler = overlayHandler;
  if (universe != nullptr) {
    // Made through the universe, which is why Stop deletes it through the universe too.
    mContrastMaterial = asMaterial(universe->CreateAttribute(kClassMaterial));
    if (mContrastMaterial != nullptr) {
      mContrastMaterial->SetInternal(false);
      (void)mContrastMaterial->SetMainColor(RgbaColor(1.0f, 1.0f, 1.0f, 1.0f));
    }
  }
  setUniverse(universe);
  // Comes after the universe is kept and the base is bound to it, because the hook receives this
  // manager and may use it at once.
  if (universe != nullptr && !universe->isNoRealTime() && sPickingCacheHooks.create != nullptr) {
    mPickingCache = sPickingCacheHooks.create(*this);
    // The destroy function is copied along with the cache, so a later setPickingCacheHooks does
    // not change how this cache is freed.
    mDestroyPickingCache = mPickingCache != nullptr ? sPickingCacheHooks.destroy : nullptr;
  }
  mMinRenderBox.SetEmpty();
}

// The order matters: deleting the cameras, removing the image view and emptying the meshes all
// need mUniverse, and releasing the image view's camera reaches the base only while mStopped is
// false. The universe is therefore forgotten after them.
void RenderManager::Stop() {
  if (mContrastMaterial != nullptr) {
    Material* contrast = mContrastMaterial;
    // Cleared before the deletion, so code that runs during it gets null from GetContrastMaterial
    // and not a material that is going away.
    mContrastMaterial = nullptr;
    if (mUniverse != nullptr) {
      mUniverse->DeleteAttribute(contrast);
    } else {
      contrast->Detach();
      delete contrast;
    }
  }
  deleteRayTracer(mSpareTracer);
  mSpareTracer = nullptr;
  // Deleting a camera unregisters it, which changes the list: the walk goes
  // over links taken first, skipping cameras that went on the way.
  if (mUniverse != nullptr && mCameras.count() > 0) {
    const int count = mCameras.count();
    std::unique_ptr<ObjectLink[]> links(new ObjectLink[static_cast<std::size_t>(count)]);
    for (int i = 0; i < count; ++i) links[i].SetTarget(mCameras.getAs<Camera>(i));
    for (int i = 0; i < count; ++i) {
      if (ObjectBase* camera = links[i].target()) {
        // The link lets go before the camera is deleted; the deletion works from the local
        // pointer.
        links[i].Release();
        mUniverse->DeleteVisualItem(camera, false);
      }
    }
  }
  // Without a universe the loop above does not run, so this is what empties the list then.
  mCameras.Clear();
  DeleteImageViews();
  mRenderBox.Release();
  // The draw modes go with the base; the meshes still listed in the
  // sections let go of theirs first, and later registrations make none.
  forgetMeshDrawModes();
  // From here the methods that test this flag make no calls into the base. The lists go on
  // working: RemoveLight, for example, still takes a light out, but skips the draw modes.
  mStopped = true;
  mUniverse = nullptr;
  mOverlayHandler = nullptr;
  Clear();
  freePickingCache();
}

void RenderManager::freePickingCache() {
  if (mPickingCache != nullptr && mDestroyPickingCache != nullptr) {
    mDestroyPickingCache(mPickingCache);
  }
  // Both pointers are cleared, so the destructor's call after Stop finds nothing to free twice.
  mPickingCache = nullptr;
  mDestroyPickingCache = nullptr;
}

// Goes through every root of the registry and not just the current one, since meshes of other
// sections can hold draw modes as well. It needs mUniverse, so Stop calls it before forgetting the
// universe.
void RenderManager::forgetMeshDrawModes() {
  UniverseRegistry* registry = mUniverse != nullptr ? mUniverse->registry() : nullptr;
  if (registry == nullptr) return;
  for (int source = 0; source < registry->rootCount(); ++source) {
    RegistrySection* root = registry->rootAt(source);
    PointerArray* items = root != nullptr ? root->sectionList(kCategoryVisualItems) : nullptr;
    if (items == nullptr) continue;
    for (int i = 0; i < items->count(); ++i) {
      MeshNode* mesh = asMeshNode(items->getAs<ObjectBase>(i));
      if (mesh != nullptr) mesh->ClearViewRepresentations();
    }
  }
}

void RenderManager::setPickingCacheHooks(const PickingCacheHooks& hooks) {
  sPickingCacheHooks = hooks;
}

const PickingCacheHooks& RenderManager::pickingCacheHooks() { return sPickingCacheHooks; }

// Null without a universe or a registry, which includes the time after Stop.
RegistrySection* RenderManager::currentRoot() const {
  UniverseRegistry* registry = mUniverse != nullptr ? mUniverse->registry() : nullptr;
  return registry != nullptr ? registry->GetCurrentRoot() : nullptr;
}

void RenderManager::requestRedrawAndUpdate() {
  EngineClockInterface* clock = mUniverse != nullptr ? mUniverse->engineClock() : nullptr;
  if (clock == nullptr) return;
  clock->RequestRedraw();
  clock->RequestUpdate();
}

// --- views -------------------------------------------------------------------------------

int RenderManager::indexOfView(const View* view) const {
  return view != nullptr ? mViews.Find(view) : -1;
}

View* RenderManager::viewAt(int index) const {
  if (index < 0 || index >= mViews.count()) return nullptr;
  return mViews.getAs<View>(index);
}

void RenderManager::RegisterView(TypedObject* object) {
  if (object == nullptr || !object->IsKindOf(kClassView)) return;
  auto* view = static_cast<View*>(object);
  if (indexOfView(view) >= 0) return;
  if (!mViews.append(view)) return;
  // A view and its tracer share one index, so both lists must keep the same length. If the tracer
  // slot cannot be added, the view just appended at the end is taken out again and stays
  // unregistered.
  if (!mRayTracers.append(nullptr)) {
    mViews.RemoveAt(mViews.count() - 1);
    return;
  }
  view->SetOverlayHandler(mOverlayHandler);
}

void RenderManager::UnregisterView(TypedObject* object) {
  if (object == nullptr || !object->IsKindOf(kClassView)) return;
  auto* view = static_cast<View*>(object);
  const int index = indexOfView(view);
  if (index < 0) return;
  // The tracer and the view leave at the same index. With views A, B and C, removing B at index 1
  // moves C and its tracer both to index 1, so they still match.
  deleteRayTracer(mRayTracers.getAs<RayTracer>(index));
  mRayTracers.RemoveAt(index);
  mViews.RemoveAt(index);
  // A view that goes is no longer drawn or picked through.
  if (mActiveView == view) mActiveView = nullptr;
  if (mPickView == view) mPickView = nullptr;
  ReleaseViewCamera(view);
}

View* RenderManager::FindViewByKind(ClassCode kind) const {
  for (int i = 0; i < mViews.count(); ++i) {
    View* view = mViews.getAs<View>(i);
    // Compares the exact type code, so a view whose kind is merely derived from the one asked for
    // is passed over.
    if (view->TypeCode() == kind) return view;
  }
  return nullptr;
}

void RenderManager::SetActiveView(View* view) {
  if (view == mActiveView) return;
  if (mActiveView != nullptr) mActiveView->MarkInactive();
  mActiveView = view;
  if (view != nullptr) view->MarkActive();
  if (EngineClockInterface* clock = mUniverse != nullptr ? mUniverse->engineClock() : nullptr) {
    // Called after mActiveView has changed, so a clock that asks activeView() for its period sees
    // the new view.
    clock->UpdateTimerPeriod();
  }
}

View* RenderManager::GetActiveView() const {
  // mActiveView may be set while the view has no device. activeCamera and activeViewFrameRate use
  // the raw pointer; callers that need something to draw on go through this test.
  return mActiveView != nullptr && mActiveView->target() != nullptr ? mActiveView : nullptr;
}

View* RenderManager::GetPickView() const {
  return mPickView != nullptr && mPickView->target() != nullptr ? mPickView : nullptr;
}

FrameViewInterface* RenderManager::activeView() { return GetActiveView(); }

// Builds in steps: the universe, the device, then the registration. A step that fails undoes the
// earlier ones in reverse order and answers null.
View* RenderManager::GetImageView() {
  if (mImageView != nullptr) return mImageView;
  auto* view = new (std::nothrow) ImageView();
  if (view == nullptr) return nullptr;
  view->AttachUniverse(false, mUniverse);
  ImageGlRenderer* device = CreateImageDevice(1, 1);
  if (device == nullptr) {
    view->Reset();
    delete view;
    return nullptr;
  }
  view->attachImageDevice(device);
  RegisterView(view);
  // RegisterView reports no result, so a failed registration shows only by the view missing from
  // the list.
  if (indexOfView(view) < 0) {
    view->detachImageDevice();
    ReleaseImageDevice(device);
    view->Reset();
    delete view;
    return nullptr;
  }
  // Stored after every step has worked, so a failed attempt leaves it null and the next call tries
  // again.
  mImageView = view;
  return view;
}

void RenderManager::DeleteImageViews() {
  // The measurement view is not made by this player; only the image view.
  if (mImageView == nullptr) return;
  auto* view = static_cast<ImageView*>(mImageView);
  // Cleared first, so a nested DeleteImageViews returns at once and does not delete the view
  // twice.
  mImageView = nullptr;
  UnregisterView(view);
  // The view gives up the device before it is released, so Reset runs on a view that no longer
  // refers to it.
  if (ImageGlRenderer* device = view->detachImageDevice()) ReleaseImageDevice(device);
  view->Reset();
  delete view;
}

// --- cameras -----------------------------------------------------------------------------

void RenderManager::AddCamera(ObjectBase* object) {
  Camera* camera = asCamera(object);
  if (camera == nullptr || mCameras.Find(camera) >= 0) return;
  if (!mCameras.append(camera)) return;
  if (camera->GetRenderBox() == nullptr && mRenderBox.target() != nullptr) {
    camera->SetRenderBox(mRenderBox.target());
  }
  // The first camera of an empty list takes over the anchors that still follow some other camera.
  // Anchors that follow none are left free.
  if (mCameras.count() == 1) retargetCameraAnchors(camera, true);
}

void RenderManager::retargetCameraAnchors(Camera* camera, bool onlyFollowers) {
  RegistrySection* root = currentRoot();
  PointerArray* nodes = root != nullptr ? root->sectionList(kCategoryNodes) : nullptr;
  if (nodes == nullptr) return;
  for (int i = 0; i < nodes->count(); ++i) {
    ObjectBase* node = nodes->getAs<ObjectBase>(i);
    if (node == nullptr || !node->IsKindOf(kClassCameraAnchor)) continue;
    auto* anchor = static_cast<CameraAnchor*>(node);
    Camera* followed = anchor->camera();
    // With a null camera and onlyFollowers false, anchors without a camera already match and are
    // skipped, while the others are set to follow none. With a real camera and onlyFollowers
    // false, free anchors take it too.
    if (followed == camera || (onlyFollowers && followed == nullptr)) continue;
    anchor->SetCamera(camera);
  }
}

void RenderManager::RemoveCamera(ObjectBase* object) {
  Camera* camera = asCamera(object);
  const int index = camera != nullptr ? mCameras.Find(camera) : -1;
  if (index < 0) return;
  Camera* replacement = nullptr;
  // Chosen before the removal, while the indexes still hold. With cameras A, B and C, removing A
  // gives B, and removing C gives A. Either way the replacement is at index 0 afterwards.
  if (mCameras.count() > 1) replacement = mCameras.getAs<Camera>(index == 0 ? 1 : 0);
  // Over a copy: binding a camera may reach the views.
  std::vector<View*> views;
  views.reserve(static_cast<std::size_t>(mViews.count()));
  for (int i = 0; i < mViews.count(); ++i) views.push_back(mViews.getAs<View>(i));
  for (View* view : views) {
    // The pointer is looked up in the list before it is followed, because an earlier binding may
    // have unregistered that view.
    if (indexOfView(view) < 0 || view->camera() != camera) continue;
    ReleaseViewCamera(view);
    if (replacement != nullptr) SetViewCamera(view, replacement);
  }
  mCameras.removeValue(camera);
  // Takes back just the shared box that AddCamera hands out; a box of the camera's own stays.
  if (camera->GetRenderBox() != nullptr && camera->GetRenderBox() == mRenderBox.target()) {
    camera->SetRenderBox(nullptr);
  }
  // Index 0 is the position before the removal. Losing the first camera sends every anchor of the
  // current section to the new first one, or to none when the list is now empty. Removing a later
  // camera moves no anchor here.
  if (index == 0) retargetCameraAnchors(replacement, false);
}

void RenderManager::SetViewCamera(View* view, Camera* camera) {
  if (view == nullptr) return;
  // There is no shortcut for the camera the view already has: it is released and bound again, and
  // its draw modes are requested anew.
  ReleaseViewCamera(view);
  view->SetCamera(camera);
  if (camera != nullptr && !mStopped) {
    // The base must be named, since this class's own AddCamera, which keeps the list of registered
    // cameras, hides the base method of that name.
    DrawModeRegistry::AddCamera(camera, mDefaultMaterial, currentRoot());
  }
  requestRedrawAndUpdate();
}

void RenderManager::UseFirstCamera(View* view) {
  if (mCameras.count() > 0) SetViewCamera(view, mCameras.getAs<Camera>(0));
}

void RenderManager::ReleaseViewCamera(View* view) {
  if (view == nullptr || view->camera() == nullptr) return;
  Camera* camera = view->camera();
  // The camera was fetched beforehand because this call drops the view's pointer to it, and the
  // base still needs it below.
  view->SetCamera(nullptr);
  if (!mStopped) ReleaseCamera(camera, currentRoot());
}

Camera* RenderManager::FindCamera(const char* name) const {
  if (isEmptyText(name)) return nullptr;
  for (int i = 0; i < mCameras.count(); ++i) {
    Camera* camera = mCameras.getAs<Camera>(i);
    if (NullSafeCompare(camera->name(), name) == 0) return camera;
  }
  return nullptr;
}

ResultCode RenderManager::WriteViewCamera(BinaryStreamWriter& writer, View* view) {
  Camera* camera = view != nullptr ? view->camera() : nullptr;
  // A camera at exactly kLastWorldTableIndex still counts as a world camera. A view without a
  // camera is written as the world kind too.
  const bool builtIn = camera != nullptr && camera->tableIndex() > Camera::kLastWorldTableIndex;
  ResultCode result = writer.WriteByte(builtIn ? kBuiltInCamera : kWorldCamera);
  if (result != kOk) return result;
  if (builtIn) return writer.WriteInt32(camera->streamObjectId());
  if (mUniverse != nullptr) return mUniverse->WriteObjectRef(writer, camera);
  // Without a universe there is no reference to write, so the plain object id stands in, or -1 for
  // no camera.
  return writer.WriteInt32(camera != nullptr ? camera->streamObjectId() : -1);
}

ResultCode RenderManager::ReadViewCamera(BinaryStreamReader& reader, View* view) {
  std::uint8_t kind = 0;
  if (reader.ReadByte(&kind) != kOk) return kReadFailed;
  if (kind == kBuiltInCamera) {
    // A camera of no section cannot be found again: the view keeps its own.
    std::int32_t id = 0;
    // The id is read just to move the reader past it, so that whatever follows in the stream is
    // read from the right place.
    return reader.ReadInt32(&id) == kOk ? kOk : kReadFailed;
  }
  if (kind != kWorldCamera) return kReadFailed;
  if (mUniverse == nullptr) return kFailed;
  ObjectBase* object = nullptr;
  // A failed reference returns before the view is touched, so the view keeps its camera.
  const ResultCode result = mUniverse->ReadObjectRef(reader, kClassCamera, &object);
  if (result != kOk) return result;
  // When the reference yields no object, this unbinds the view's camera, so a view stored without
  // one ends up without one.
  SetViewCamera(view, asCamera(object));
  return kOk;
}

void RenderManager::setRenderBox(ObjectBase* box) {
  // A box of another kind is ignored and the present link stays; null is what clears it. Cameras
  // already in the list are not updated, since AddCamera reads the link when a camera joins.
  if (box != nullptr && !box->IsKindOf(kClassHelperBoxShape)) return;
  if (box == nullptr) {
    mRenderBox.Release();
  } else {
    mRenderBox.SetTarget(box);
  }
}

ObjectBase* RenderManager::activeCamera() {
  return mActiveView != nullptr ? mActiveView->camera() : nullptr;
}

bool RenderManager::setActiveViewCamera(ObjectBase* object) {
  if (mActiveView == nullptr) return false;
  // A null or an object that is not a camera unbinds the present camera and still answers true.
  // False means just that there is no active view.
  SetViewCamera(mActiveView, asCamera(object));
  return true;
}

Renderer* RenderManager::activeViewRenderer() {
  View* view = GetActiveView();
  return view != nullptr ? view->target() : nullptr;
}

ObjectBase* RenderManager::pickingCamera() {
  View* view = GetPickView();
  return view != nullptr ? view->camera() : nullptr;
}

bool RenderManager::isCameraShown(ObjectBase* camera) {
  if (camera == nullptr) return false;
  for (int i = 0; i < mViews.count(); ++i) {
    View* view = mViews.getAs<View>(i);
    // Any registered view with a device counts, the image view included; it need not be the active
    // one.
    if (view->camera() == camera && view->target() != nullptr) return true;
  }
  return false;
}

float RenderManager::activeViewFrameRate() {
  return mActiveView != nullptr ? mActiveView->GetMeasuredFrameRate() : 0.0f;
}

void RenderManager::activeViewportSize(int* outWidth, int* outHeight) {
  *outWidth = 0;
  *outHeight = 0;
  // The outputs are zeroed beforehand, so without an active view the caller gets 0 x 0. Both
  // pointers must be valid.
  if (mActiveView != nullptr) mActiveView->GetViewportSize(outWidth, outHeight);
}

// --- lights ------------------------------------------------------------------------------

void RenderManager::AddLight(ObjectBase* object) {
  SpatialNode* light = asSpatial(object);
  if (light == nullptr || mLights.Find(light) >= 0) return;
  // Keeps the directional lights behind all others. Adding P1, D1 and P2, with D1 directional,
  // gives P2, P1, D1.
  const bool added = light->IsKindOf(kClassDirectionalLight) ? mLights.append(light)
                                                             : mLights.insertAt(0, light);
  // Without the base's name the call would come back to this method, which would find the light
  // already listed and return without telling the base.
  if (added && !mStopped) DrawModeRegistry::AddLight(light);
}

void RenderManager::RemoveLight(ObjectBase* object) {
  SpatialNode* light = asSpatial(object);
  // The light is taken out of the list before mStopped is tested, so removal works after Stop as
  // well. A light that was not listed is not passed to the base.
  if (light == nullptr || !mLights.removeValue(light) || mStopped) return;
  DrawModeRegistry::RemoveLight(light);
}

// --- materials ---------------------------------------------------------------------------

void RenderManager::AddMaterial(ObjectBase* object) {
  Material* material = asMaterial(object);
  // A material already listed returns here, so adding it again after its default flag has changed
  // does not make it the default.
  if (material == nullptr || mMaterials.Find(material) >= 0) return;
  // No stream sets the flag: loaded worlds keep no default material.
  if (mMaterials.append(material) && material->isDefault()) mDefaultMaterial = material;
}

void RenderManager::RemoveMaterial(ObjectBase* object) {
  Material* material = asMaterial(object);
  if (material == nullptr) return;
  mMaterials.removeValue(material);
  // No other material moves up: the default stays null until a material flagged as default is
  // added.
  if (mDefaultMaterial == material) mDefaultMaterial = nullptr;
}

ObjectBase* RenderManager::defaultMaterial() { return mDefaultMaterial; }

void RenderManager::SetContrastColour(const RgbaColor& background) {
  if (mContrastMaterial == nullptr) return;
  // All three channels must exceed the limit. A background of 0.9, 0.9, 0.9 gives level 0, black;
  // a background of 0.9, 0.9, 0.2 gives level 1, white.
  const bool light = background.r > kLightBackground && background.g > kLightBackground &&
                     background.b > kLightBackground;
  const float level = light ? 0.0f : 1.0f;
  (void)mContrastMaterial->SetMainColor(RgbaColor(level, level, level, 1.0f));
}

// --- textures ----------------------------------------------------------------------------

void RenderManager::AddImageTexture(ObjectBase* texture) {
  if (texture != nullptr && mImageTextures.Find(texture) < 0) (void)mImageTextures.append(texture);
}

void RenderManager::RemoveImageTexture(ObjectBase* texture) { mImageTextures.removeValue(texture); }

void RenderManager::AddTextTexture(ObjectBase* texture) {
  if (texture != nullptr && mTextTextures.Find(texture) < 0) (void)mTextTextures.append(texture);
}

void RenderManager::RemoveTextTexture(ObjectBase* texture) { mTextTextures.removeValue(texture); }

ObjectBase* RenderManager::FindImageTextureByFile(const char* name) const {
  if (isEmptyText(name)) return nullptr;
  for (int i = 0; i < mImageTextures.count(); ++i) {
    ObjectBase* texture = mImageTextures.getAs<ObjectBase>(i);
    if (texture->GetBool(kPropertyTextureFromUrl, 0)) continue;
    if (NullSafeCompare(texture->GetString(kPropertyTextureSource, 0), name) == 0) return texture;
  }
  return nullptr;
}

ObjectBase* RenderManager::FindImageTextureByUrl(const char* url) const {
  if (isEmptyText(url)) return nullptr;
  for (int i = 0; i < mImageTextures.count(); ++i) {
    ObjectBase* texture = mImageTextures.getAs<ObjectBase>(i);
    const char* own = texture->GetString(kPropertyTextureUrl, 0);
    // A texture without a URL is compared as an empty string, which cannot match because an empty
    // search text was refused above.
    if (NullSafeCompare(own != nullptr ? own : "", url) == 0) return texture;
  }
  return nullptr;
}

TextureImage* RenderManager::FindTextureImage(const char* name) {
  // Unlike the texture searches above, this refuses null alone; an empty name is looked up like
  // any other.
  if (name == nullptr) return nullptr;
  for (int i = 0; i < mTextureImages.count(); ++i) {
    auto* image = mTextureImages.getAs<TextureImage>(i);
    if (NullSafeCompare(image->name(), name) == 0) {
      // The added use belongs to the caller, who gives it back through ReleaseTextureImage.
      image->AddRef();
      return image;
    }
  }
  return nullptr;
}

void RenderManager::ReleaseTextureImage(TextureImage* image) {
  if (image == nullptr) return;
  // The cache holds no use of its own, so a count of 1 means the caller's is the last, and the
  // image must leave the list before Release frees it. At a count of 2 it stays cached with 1
  // left. Calling Release directly on the last use would leave a dead pointer in the list.
  if (image->refCount() == 1) mTextureImages.removeValue(image);
  image->Release();
}

bool RenderManager::addTextureImage(TextureImage* image) {
  // Duplicates are judged by pointer and not by name; of two images with one name,
  // FindTextureImage returns the one listed first. No use is added here, and after false the image
  // is not in the cache.
  if (image == nullptr || mTextureImages.Find(image) >= 0) return false;
  return mTextureImages.append(image);
}

// --- the draw-mode base ------------------------------------------------------------------

int RenderManager::RefreshNode(ObjectBase* node, bool) {
  MeshNode* mesh = asMeshNode(node);
  if (mesh == nullptr || mStopped) return kNothingDone;
  // The base's name is essential: unqualified, the material pointer would convert to bool and the
  // method would call itself without end.
  DrawModeRegistry::RefreshNode(mesh, mDefaultMaterial);
  return kOk;
}

void RenderManager::OnGeometryChanged(ObjectBase* node, ObjectBase* geometry) {
  MeshNode* mesh = asMeshNode(node);
  if (mesh == nullptr || mStopped) return;
  // A geometry of another kind reaches the base as null, the same as when none is given.
  VertexGeometry* old = geometry != nullptr && geometry->IsKindOf(kClassVertexGeometry)
                            ? static_cast<VertexGeometry*>(geometry)
                            : nullptr;
  DrawModeRegistry::OnGeometryChanged(mesh, old, mDefaultMaterial);
}

int RenderManager::RefreshMaterialUsers(ObjectBase* object) {
  Material* material = asMaterial(object);
  if (material == nullptr || mStopped) return kNothingDone;
  // Covers the current section; the default material goes along because the base does not get it
  // from this class otherwise.
  DrawModeRegistry::RefreshMaterialUsers(material, mDefaultMaterial, currentRoot());
  return kOk;
}

int RenderManager::RefreshCameraIfRegistered(ObjectBase* object) {
  Camera* camera = asCamera(object);
  if (camera == nullptr || mStopped) return kNothingDone;
  DrawModeRegistry::RefreshCameraIfRegistered(camera, mDefaultMaterial, currentRoot());
  return kOk;
}

int RenderManager::RefreshRayTracedCameras() {
  if (mStopped) return kNothingDone;
  DrawModeRegistry::RefreshRayTracedCameras(mDefaultMaterial, currentRoot());
  return kOk;
}

void RenderManager::updateDrawModes() {
  // Hands over the whole material list, so the base can look at materials as well as at the
  // section.
  if (!mStopped) Update(currentRoot(), &mMaterials);
}

void RenderManager::addDrawable(ObjectBase* item) {
  if (MeshNode* mesh = asMeshNode(item); mesh != nullptr && !mStopped) {
    OnNodeAdded(mesh, mDefaultMaterial);
  }
}

void RenderManager::removeDrawable(ObjectBase* item) {
  MeshNode* mesh = asMeshNode(item);
  if (mesh == nullptr) return;
  // After Stop the base has been cleared, so the mesh empties its own entries without asking it.
  // Before that, the base handles the removal.
  if (mStopped) {
    mesh->ClearViewRepresentations();
  } else {
    OnNodeRemoved(mesh);
  }
}

void RenderManager::addNavigationAnimator(ObjectBase* animator) {
  // Each animator is listed once, so a single removal is enough however often it was added.
  if (animator != nullptr && mNavigationAnimators.Find(animator) < 0) {
    (void)mNavigationAnimators.append(animator);
  }
}

void RenderManager::removeNavigationAnimator(ObjectBase* animator) {
  mNavigationAnimators.removeValue(animator);
}

}  // namespace kestrane
