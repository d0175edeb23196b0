// RenderManager: the universe's registry of everything that takes part in
// drawing: the views and the active and pick views, the cameras, the lights,
// the materials with the default and the contrast material, the image and
// text textures and the shared TextureImage cache, the OpenGL devices split
// into accelerated and software contexts with the GL names queued for
// deletion in each, one RayTracer per view (and a spare one read from a
// stream), the picking cache, the image view, and a minimum render box.
// Based on the DrawModeRegistry, which keeps the draw modes of the meshes.
// Also here: PickingCacheHooks, through which the picker supplies its cache.
#pragma once

#include "core/BoundingBox.h"
#include "core/IntArray.h"
#include "core/ObjectLink.h"
#include "core/PointerArray.h"
#include "core/RgbaColor.h"
#include "render/DrawModeRegistry.h"
#include "render/Renderer.h"
#include "world/UniverseMembers.h"

#include <cstdint>

namespace kestrane {

class BitmapGlRenderer;
class Camera;
class GlRenderer;
class ImageGlRenderer;
class Material;
class PickingCache;
class PickingGlRenderer;
class RayTracer;
class RegistrySection;
class TextureImage;
class View;
class WindowGlRenderer;

// The kinds of the views: the main view, the image view of generated
// pictures, the measurement view.
inline constexpr ClassCode kClassImageView = 220;
inline constexpr ClassCode kClassMeasurementView = 221;

// How a render manager gets its picking cache. `create` makes the cache
// for the manager and attaches it (the cache makes its own picking device),
// null when it cannot; `destroy` detaches and frees it. The picker installs
// them once, before universes are made; without them there is no cache.
struct PickingCacheHooks {
  PickingCache* (*create)(RenderManager& manager) = nullptr;
  void (*destroy)(PickingCache* cache) = nullptr;
};

class RenderManager : public DrawModeRegistry, public RenderManagerInterface {
 public:
  RenderManager();
  // Deletes what is left: the image view, the tracers and the cache.
  ~RenderManager() override;

  [[nodiscard]] RenderManager* asRenderManager() override { return this; }

  // --- life ------------------------------------------------------------------------------
  // Keeps both; makes the contrast material (white); binds the draw-mode
  // base; makes the picking cache unless the universe is not real-time; the
  // minimum render box empty.
  void Initialize(Universe* universe, OverlayHandler* overlayHandler);
  // The universe's teardown: the contrast material, the spare tracer and
  // every listed camera are deleted, the image view removed, the render-box
  // link released, universe and overlay handler forgotten, the draw-mode
  // base cleared and the picking cache freed.
  void Stop() override;

  // --- views -----------------------------------------------------------------------------
  // A View (kind 219 and the kinds derived from it) gets the overlay handler
  // and joins the views with an empty tracer slot; once only.
  void RegisterView(TypedObject* view) override;
  // Its tracer is deleted, it leaves the list (and stops being the active
  // or pick view) and its camera is released.
  void UnregisterView(TypedObject* view) override;
  // The first view of that TypeCode, or null.
  [[nodiscard]] View* FindViewByKind(ClassCode kind) const;
  // The old view is marked inactive, the new one active, and the engine
  // clock's period follows. Nothing when it is active already.
  void SetActiveView(View* view);
  // The active view when it is bound to a device, else null.
  [[nodiscard]] View* GetActiveView() const;
  // The view that draws or picks at the moment (null between frames); the
  // same rule as the active view.
  void SetPickView(View* view) { mPickView = view; }
  [[nodiscard]] View* GetPickView() const;
  // The image view (kind 220), made on first use with a 1 x 1 image device
  // and registered here only: the engine clock does not redraw it. Null
  // when it cannot be made.
  [[nodiscard]] View* GetImageView();
  // The image view, when there is one: unregistered, its device released,
  // reset and deleted.
  void DeleteImageViews();
  [[nodiscard]] int viewCount() const { return mViews.count(); }
  [[nodiscard]] View* viewAt(int index) const;
  // FrameViewInterface of the active view (bound), for the engine clock.
  [[nodiscard]] FrameViewInterface* activeView() override;

  // --- cameras ---------------------------------------------------------------------------
  // A Camera joins the list; without a render box it takes the render-box
  // link's box when there is one.
  void AddCamera(ObjectBase* camera) override;
  // Views showing it take the first other camera (or none); it leaves the
  // list; a render box that is the link's box is cleared.
  void RemoveCamera(ObjectBase* camera) override;
  // Releases the view's camera, binds the new one (null: none) and makes
  // its draw modes for the current section; the next frame redraws and
  // updates.
  void SetViewCamera(View* view, Camera* camera);
  // SetViewCamera with the first camera, when there is one.
  void UseFirstCamera(View* view);
  // The view lets its camera go and the camera's draw modes go with it.
  void ReleaseViewCamera(View* view);
  // The camera anchors of the current section take the camera: those that
  // follow another camera, or (not onlyFollowers) every one that does not
  // follow it already.
  void retargetCameraAnchors(Camera* camera, bool onlyFollowers);
  // The first camera with that name; null for a null or empty name.
  [[nodiscard]] Camera* FindCamera(const char* name) const;
  // One byte, 1 for a camera outside the world sections (then its stream
  // object id) and 0 otherwise (then its reference).
  ResultCode WriteViewCamera(BinaryStreamWriter& writer, View* view);
  // With 0 the camera is read and bound; with 1 the id is read and the view
  // keeps its camera.
  [[nodiscard]] ResultCode ReadViewCamera(BinaryStreamReader& reader, View* view);
  // The registered cameras in registration order (Camera pointers); the
  // draw-mode base's cameraCount and cameraAt are the cameras being drawn.
  [[nodiscard]] const PointerArray& cameras() const { return mCameras; }
  // The render-box shape (class 28) given to cameras that have none.
  void setRenderBox(ObjectBase* box);
  [[nodiscard]] ObjectBase* renderBox() const { return mRenderBox.target(); }

  // --- lights ----------------------------------------------------------------------------
  // A directional light is appended, any other light goes in front.
  void AddLight(ObjectBase* light) override;
  void RemoveLight(ObjectBase* light) override;
  // The world's lights in that order (SpatialNode pointers).
  [[nodiscard]] const PointerArray& lights() const { return mLights; }

  // --- materials -------------------------------------------------------------------------
  void AddMaterial(ObjectBase* material) override;
  // A material that was the default one clears the default.
  void RemoveMaterial(ObjectBase* material) override;
  [[nodiscard]] Material* GetDefaultMaterial() const { return mDefaultMaterial; }
  [[nodiscard]] ObjectBase* defaultMaterial() override;
  // The internal material of helper drawing, and its colour for a frame:
  // black on a background whose red, green and blue all exceed 0.7, else
  // white.
  [[nodiscard]] Material* GetContrastMaterial() const { return mContrastMaterial; }
  void SetContrastColour(const RgbaColor& background);
  [[nodiscard]] const PointerArray& materials() const { return mMaterials; }

  // --- textures --------------------------------------------------------------------------
  void AddImageTexture(ObjectBase* texture) override;
  void RemoveImageTexture(ObjectBase* texture) override;
  void AddTextTexture(ObjectBase* texture) override;
  void RemoveTextTexture(ObjectBase* texture) override;
  // The first image texture without URL whose file name is the text, and
  // the first whose URL is the text; null for a null or empty text.
  [[nodiscard]] ObjectBase* FindImageTextureByFile(const char* name) const;
  [[nodiscard]] ObjectBase* FindImageTextureByUrl(const char* url) const;
  // The cached image of that name with one more use, or null.
  [[nodiscard]] TextureImage* FindTextureImage(const char* name);
  // One use less; the last use takes it out of the cache and frees it.
  void ReleaseTextureImage(TextureImage* image);
  // A new image joins the cache with its creator's use.
  bool addTextureImage(TextureImage* image);
  [[nodiscard]] int textureImageCount() const { return mTextureImages.count(); }

  // --- devices ---------------------------------------------------------------------------
  // Each makes the target, sharing lists with the first accelerated and the
  // first software device (window and image devices) or with the first
  // software device alone (bitmap and picking devices). On success the
  // device joins the accelerated or the software devices; on failure it is
  // deleted and null answered.
  [[nodiscard]] WindowGlRenderer* CreateWindowDevice(WindowHandle window, int width, int height,
                                                     bool preferHardware);
  [[nodiscard]] BitmapGlRenderer* CreateBitmapDevice(int width, int height);
  [[nodiscard]] PickingGlRenderer* CreatePickingDevice();
  [[nodiscard]] ImageGlRenderer* CreateImageDevice(int width, int height);
  // Each releases the device's context resources, lets the device release
  // itself and deletes it.
  void ReleaseWindowDevice(WindowGlRenderer* device);
  void ReleaseBitmapDevice(BitmapGlRenderer* device);
  void ReleasePickingDevice(PickingGlRenderer* device);
  void ReleaseImageDevice(ImageGlRenderer* device);
  // A device made elsewhere joins the list its IsHardwareAccelerated answer
  // names (once); removeDevice takes it out of both.
  void addDevice(GlRenderer* device);
  void removeDevice(GlRenderer* device);
  [[nodiscard]] const IntArray& acceleratedDevices() const { return mAcceleratedDevices; }
  [[nodiscard]] const IntArray& softwareDevices() const { return mSoftwareDevices; }
  // GL names to delete in the accelerated or the software contexts, each
  // queued once.
  void queueTextureDeletion(int texture, bool software) override;
  void queueDisplayListDeletion(int list, bool software) override;
  [[nodiscard]] const IntArray& texturesToDelete(bool software) const;
  [[nodiscard]] const IntArray& displayListsToDelete(bool software) const;
  // The queued names are deleted in the first device of their kind, made
  // current; without such a device (or when it cannot be made current) they
  // stay queued.
  void ProcessDeferredDeletions() override;

  // --- ray tracing -----------------------------------------------------------------------
  // The view's tracer, or null.
  [[nodiscard]] RayTracer* GetRayTracer(const View* view) const;
  // The view's tracer; else the spare one (taken over); else a new one
  // attached to the universe. Null for a view that is not registered.
  [[nodiscard]] RayTracer* GetOrCreateRayTracer(View* view);
  // Halted, released and freed; the slot becomes empty.
  void DeleteViewRayTracer(View* view);
  // The flag of the view's tracer that stores its data with the content.
  void SetRayTracingDataPersistence(View* view, bool on);
  // The active view's camera into render mode 6, and from 6 back to 5.
  void EnableRayTracing();
  void DisableRayTracing();
  // A 32-bit flag (1: a finished trace of the active view that persists its
  // data), then a 32-bit length and the tracer's data.
  ResultCode WriteRayTracingData(BinaryStreamWriter& writer) override;
  // The tracer's data is read through a reader limited to the stored length
  // into the active view's tracer (or the spare one). Data the tracer
  // refuses discards the tracer and is passed over: kOk. A length that is
  // negative or beyond the bytes left: kReadFailed.
  [[nodiscard]] ResultCode ReadRayTracingData(BinaryStreamReader& reader) override;
  [[nodiscard]] RayTracer* spareRayTracer() const { return mSpareTracer; }

  // --- world-wide settings ---------------------------------------------------------------
  void SetMinRenderBox(const BoundingBox& box) { mMinRenderBox = box; }
  [[nodiscard]] const BoundingBox& minRenderBox() const { return mMinRenderBox; }
  [[nodiscard]] OverlayHandler* overlayHandler() const { return mOverlayHandler; }
  [[nodiscard]] PickingCache* GetPickingCache() const { return mPickingCache; }
  static void setPickingCacheHooks(const PickingCacheHooks& hooks);
  [[nodiscard]] static const PickingCacheHooks& pickingCacheHooks();

  // --- the rest of what the universe asks ------------------------------------------------
  // The active view's camera (bound or not), or null.
  [[nodiscard]] ObjectBase* activeCamera() override;
  // Null: render targets are not typed objects; GetActiveView()->target()
  // gives the device.
  [[nodiscard]] TypedObject* activeViewDevice() override { return nullptr; }
  [[nodiscard]] Renderer* activeViewRenderer() override;
  [[nodiscard]] float activeViewFrameRate() override;
  void activeViewportSize(int* outWidth, int* outHeight) override;
  [[nodiscard]] ObjectBase* pickingCamera() override;
  [[nodiscard]] bool isCameraShown(ObjectBase* camera) override;
  bool setActiveViewCamera(ObjectBase* camera) override;
  int RefreshNode(ObjectBase* node, bool flag) override;
  void OnGeometryChanged(ObjectBase* node, ObjectBase* geometry) override;
  int RefreshMaterialUsers(ObjectBase* material) override;
  int RefreshCameraIfRegistered(ObjectBase* camera) override;
  int RefreshRayTracedCameras() override;
  // The draw-mode base's check of cameras and lights for the frame.
  void updateDrawModes() override;
  void addDrawable(ObjectBase* item) override;
  void removeDrawable(ObjectBase* item) override;
  // The pan, zoom and orbit animators of the world, kept in a list.
  void addNavigationAnimator(ObjectBase* animator) override;
  void removeNavigationAnimator(ObjectBase* animator) override;
  [[nodiscard]] const PointerArray& navigationAnimators() const { return mNavigationAnimators; }

 protected:
  // The three steps of the tracer's stored data: whether a tracer's data is
  // stored, writing it and reading it back.
  [[nodiscard]] virtual bool storesTracerData(const RayTracer& tracer) const;
  virtual ResultCode writeTracerData(RayTracer& tracer, BinaryStreamWriter& writer);
  [[nodiscard]] virtual ResultCode readTracerData(RayTracer& tracer, BinaryStreamReader& reader);

 private:
  [[nodiscard]] int indexOfView(const View* view) const;
  [[nodiscard]] RegistrySection* currentRoot() const;
  [[nodiscard]] RayTracer* newRayTracer();
  static void deleteRayTracer(RayTracer* tracer);
  // The device's context resources: the materials' ramp textures and the
  // queued names of its kind go; it leaves its list.
  void releaseContextResources(GlRenderer* device);
  // Every texture resource of the current source lets go of its GL names of
  // the kind.
  void releaseTextureNames(bool accelerated);
  // The device's context resources, then its context, then the device.
  template <class Device>
  void releaseDevice(Device* device);
  // The queued names of one kind, deleted in the current context.
  void deleteQueued(Renderer& device, bool software);
  void requestRedrawAndUpdate();
  // Every mesh of every section empties its draw-mode entries.
  void forgetMeshDrawModes();
  void freePickingCache();

  PointerArray mViews;           // View pointers, not owned (the image view is)
  PointerArray mRayTracers;      // RayTracer pointers parallel to the views, owned
  RayTracer* mSpareTracer = nullptr;
  View* mActiveView = nullptr;
  View* mPickView = nullptr;
  View* mImageView = nullptr;    // owned
  PickingCache* mPickingCache = nullptr;
  void (*mDestroyPickingCache)(PickingCache*) = nullptr;
  IntArray mAcceleratedDevices;  // GlRenderer pointers, lent to their users
  IntArray mSoftwareDevices;
  IntArray mAcceleratedTextures;
  IntArray mSoftwareTextures;
  IntArray mAcceleratedDisplayLists;
  IntArray mSoftwareDisplayLists;
  PointerArray mCameras;         // Camera pointers, registration order
  PointerArray mLights;          // SpatialNode pointers
  Material* mDefaultMaterial = nullptr;
  Material* mContrastMaterial = nullptr;  // owned, deleted through the universe
  PointerArray mMaterials;       // Material pointers
  PointerArray mImageTextures;   // ObjectBase pointers
  PointerArray mTextureImages;   // TextureImage pointers, each counted by its users
  PointerArray mTextTextures;
  PointerArray mNavigationAnimators;
  ObjectLink mRenderBox;
  Universe* mUniverse = nullptr;
  OverlayHandler* mOverlayHandler = nullptr;
  BoundingBox mMinRenderBox;
  // Set by Stop: the draw-mode base is cleared and makes no draw modes.
  bool mStopped = false;
};

}  // namespace kestrane
