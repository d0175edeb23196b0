// The render manager's devices: making and releasing the render targets with
// their list-sharing partners, the accelerated and software device lists,
// and the GL names queued for deletion in each kind of context.
#include "world/RenderManager.h"

#include "media/Texture.h"
#include "world/UniverseRegistry.h"

#include "render/BitmapGlRenderer.h"
#include "render/ImageGlRenderer.h"
#include "render/PickingGlRenderer.h"
#include "render/WindowGlRenderer.h"
#include "scene/Material.h"
#include "world/Universe.h"

#include <new>

namespace kestrane {

namespace {

// Accumulation requirements of a window device: none, or either kind.
constexpr int kNoAccumulation = 0;
constexpr int kAnyAccumulation = 2;

// Entry 0 serves both as the list-sharing partner of new devices and as the context for deferred
// deletions. Null means that no device of that kind exists yet.
GlRenderer* firstDevice(const IntArray& devices) {
  return devices.count() > 0 ? devices.getPointer<GlRenderer>(0) : nullptr;
}

// A name of -1 stands for no object and is dropped. A name already waiting is not added again, so
// one pass of deleteQueued deletes it once.
void queueOnce(IntArray& queue, int name) {
  if (name == -1 || queue.Find(name) >= 0) return;
  (void)queue.append(name);
}

}  // namespace

// --- lists -------------------------------------------------------------------------------

void RenderManager::addDevice(GlRenderer* device) {
  // Both lists are searched, so a device sits in at most one of them and at most once.
  // releaseContextResources relies on that when it takes the first list that holds the device.
  if (device == nullptr || mAcceleratedDevices.findPointer(device) >= 0 ||
      mSoftwareDevices.findPointer(device) >= 0) {
    return;
  }
  // The list follows what the finished device reports, not what the caller asked for: a window
  // made with preferHardware still lands among the software devices if it answers false here.
  IntArray& list = device->IsHardwareAccelerated() ? mAcceleratedDevices : mSoftwareDevices;
  (void)list.appendPointer(device);
}

// The caller does not say which kind the device is, so both lists are tried. No GL object is freed
// here; that is the work of releaseContextResources.
void RenderManager::removeDevice(GlRenderer* device) {
  mAcceleratedDevices.RemoveValue(reinterpret_cast<IntArray::Element>(device));
  mSoftwareDevices.RemoveValue(reinterpret_cast<IntArray::Element>(device));
}

// --- making ------------------------------------------------------------------------------

WindowGlRenderer* RenderManager::CreateWindowDevice(WindowHandle window, int width, int height,
                                                    bool preferHardware) {
  auto* device = new (std::nothrow) WindowGlRenderer();
  if (device == nullptr) return nullptr;
  const bool noRealTime = mUniverse != nullptr && mUniverse->isNoRealTime();
  // Accumulation is waived only when hardware is preferred and the universe is marked as not real
  // time. Without a universe, or with preferHardware false, either kind is accepted.
  const int accumulation = preferHardware && noRealTime ? kNoAccumulation : kAnyAccumulation;
  if (device->Attach(window, width, height, preferHardware, accumulation,
                     firstDevice(mAcceleratedDevices), firstDevice(mSoftwareDevices)) != kOk) {
    delete device;
    return nullptr;
  }
  // The device is listed only after Attach succeeded. Listed any earlier, a device that failed
  // could be picked by firstDevice as a partner or be made current for deletions.
  addDevice(device);
  return device;
}

// Only a software partner is offered, unlike for window and image devices. addDevice still sorts
// the result by what the device reports.
BitmapGlRenderer* RenderManager::CreateBitmapDevice(int width, int height) {
  auto* device = new (std::nothrow) BitmapGlRenderer();
  if (device == nullptr) return nullptr;
  if (device->Create(width, height, firstDevice(mSoftwareDevices)) != kOk) {
    delete device;
    return nullptr;
  }
  addDevice(device);
  return device;
}

PickingGlRenderer* RenderManager::CreatePickingDevice() {
  auto* device = new (std::nothrow) PickingGlRenderer();
  if (device == nullptr) return nullptr;
  if (device->Create(firstDevice(mSoftwareDevices)) != kOk) {
    delete device;
    return nullptr;
  }
  addDevice(device);
  return device;
}

// Partners of both kinds are passed, as for a window device, and either may be null when its list
// is empty.
ImageGlRenderer* RenderManager::CreateImageDevice(int width, int height) {
  auto* device = new (std::nothrow) ImageGlRenderer();
  if (device == nullptr) return nullptr;
  if (device->Create(width, height, firstDevice(mAcceleratedDevices),
                     firstDevice(mSoftwareDevices)) != kOk) {
    delete device;
    return nullptr;
  }
  addDevice(device);
  return device;
}

// --- releasing ---------------------------------------------------------------------------

void RenderManager::releaseTextureNames(bool accelerated) {
  // Only the resources of the current root are walked. With no root, or no resource list, there is
  // nothing to release and the call returns quietly.
  RegistrySection* section = currentRoot();
  PointerArray* resources = section != nullptr ? section->sectionList(kCategoryResources) : nullptr;
  if (resources == nullptr) return;
  for (int i = 0; i < resources->count(); ++i) {
    ObjectBase* resource = resources->getAs<ObjectBase>(i);
    // The kind test must come before the cast below, since the list holds resources of other
    // classes too.
    if (resource == nullptr || !resource->IsKindOf(kClassTexture)) continue;
    auto* texture = static_cast<Texture*>(resource);
    if (accelerated) {
      texture->ReleaseAcceleratedTextures();
    } else {
      texture->ReleaseSoftwareTextures();
    }
  }
}

// Must run while the device still has its context, so before Release. An accelerated device gives
// up ramp textures, texture names and queued names whenever one is released, whereas a software
// device does so only as the last of its kind. If MakeCurrent fails, the deletions are skipped and
// the queues keep their names, but the device still leaves its list.
void RenderManager::releaseContextResources(GlRenderer* device) {
  if (mAcceleratedDevices.findPointer(device) >= 0) {
    if (device->MakeCurrent() == kOk) {
      for (int i = 0; i < mMaterials.count(); ++i) {
        // There is no null test here, unlike for the resources, so mMaterials must not hold empty
        // entries.
        mMaterials.getAs<Material>(i)->ReleaseAcceleratedRampTexture();
      }
      releaseTextureNames(true);
      // Comes last so that any name the releases above put in the queue is deleted while this
      // context is still current.
      deleteQueued(*device, false);
    }
    // Taken out even when the context could not be made current; otherwise firstDevice could later
    // return a deleted device.
    mAcceleratedDevices.RemoveValue(reinterpret_cast<IntArray::Element>(device));
    return;
  }
  // A device found in neither list has nothing to give back here; releaseDevice still releases and
  // deletes it.
  if (mSoftwareDevices.findPointer(device) < 0) return;
  // The software contexts share their names: they go with the last one.
  if (mSoftwareDevices.count() == 1 && device->MakeCurrent() == kOk) {
    for (int i = 0; i < mMaterials.count(); ++i) {
      mMaterials.getAs<Material>(i)->ReleaseSoftwareRampTexture();
    }
    releaseTextureNames(false);
    deleteQueued(*device, true);
  }
  mSoftwareDevices.RemoveValue(reinterpret_cast<IntArray::Element>(device));
}

// The order is fixed: context resources first, while MakeCurrent can still work, then the device's
// own Release, then the memory. The caller's pointer is dangling afterwards. Null is accepted and
// does nothing.
template <class Device>
void RenderManager::releaseDevice(Device* device) {
  if (device == nullptr) return;
  releaseContextResources(device);
  device->Release();
  delete device;
}

void RenderManager::ReleaseWindowDevice(WindowGlRenderer* device) { releaseDevice(device); }

void RenderManager::ReleaseBitmapDevice(BitmapGlRenderer* device) { releaseDevice(device); }

void RenderManager::ReleasePickingDevice(PickingGlRenderer* device) { releaseDevice(device); }

void RenderManager::ReleaseImageDevice(ImageGlRenderer* device) { releaseDevice(device); }

// --- deferred deletions ------------------------------------------------------------------

void RenderManager::queueTextureDeletion(int texture, bool software) {
  // Accelerated and software contexts number their objects separately, so texture 5 may wait in
  // both queues and mean two different textures.
  queueOnce(software ? mSoftwareTextures : mAcceleratedTextures, texture);
}

void RenderManager::queueDisplayListDeletion(int list, bool software) {
  queueOnce(software ? mSoftwareDisplayLists : mAcceleratedDisplayLists, list);
}

const IntArray& RenderManager::texturesToDelete(bool software) const {
  return software ? mSoftwareTextures : mAcceleratedTextures;
}

const IntArray& RenderManager::displayListsToDelete(bool software) const {
  return software ? mSoftwareDisplayLists : mAcceleratedDisplayLists;
}

// The first pair of the renderer's deletions serves the accelerated
// contexts, the second the software ones.
void RenderManager::deleteQueued(Renderer& device, bool software) {
  // The caller must have made a context of the matching kind current; this method does not check.
  IntArray& textures = software ? mSoftwareTextures : mAcceleratedTextures;
  IntArray& lists = software ? mSoftwareDisplayLists : mAcceleratedDisplayLists;
  for (int i = 0; i < textures.count(); ++i) {
    const int name = static_cast<int>(textures.get(i));
    if (software) {
      device.DeleteTexture2(name);
    } else {
      device.DeleteTexture(name);
    }
  }
  for (int i = 0; i < lists.count(); ++i) {
    const auto list = static_cast<unsigned int>(lists.get(i));
    if (software) {
      device.DeleteDisplayList2(list);
    } else {
      device.DeleteDisplayList(list);
    }
  }
  // Emptied at once, because GL may hand out a deleted number again, and a second pass would then
  // destroy the new object.
  textures.Clear();
  lists.Clear();
}

// The two kinds are handled independently, so a missing software device does not hold up the
// accelerated queue. MakeCurrent stands last in each condition, so contexts are not switched when
// nothing is waiting. The previously current context is not restored.
void RenderManager::ProcessDeferredDeletions() {
  // A name deleted in another context than its own would take that
  // context's object of the same name: without its context current the
  // queue waits.
  if (GlRenderer* device = firstDevice(mAcceleratedDevices);
      device != nullptr && (!mAcceleratedTextures.empty() || !mAcceleratedDisplayLists.empty()) &&
      device->MakeCurrent() == kOk) {
    deleteQueued(*device, false);
  }
  if (GlRenderer* device = firstDevice(mSoftwareDevices);
      device != nullptr && (!mSoftwareTextures.empty() || !mSoftwareDisplayLists.empty()) &&
      device->MakeCurrent() == kOk) {
    deleteQueued(*device, true);
  }
}

}  // namespace kestrane
