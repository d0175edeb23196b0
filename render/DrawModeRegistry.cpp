/*
 * Keeps a draw mode object for each pairing of a drawable mesh node with a registered camera. The
 * object sits in the node's slot numbered by the camera's view index, and also in a linked list
 * from mHead that reaches the modes without walking the nodes. ModeFor picks the kind, setEntry
 * replaces a slot's object, and refreshEntry does so only when the kind differs. A camera's view
 * index must equal its position in mCameras, which AddCamera and ReleaseCamera maintain. Update
 * compares stored change counters with current ones and turns differences into dirty bits.
 */
#include "render/DrawModeRegistry.h"

#include "format/ObjectFactory.h"
#include "render/BandedDrawMode.h"
#include "render/LineDrawMode.h"
#include "render/MeshDrawMode.h"
#include "render/ShadedDrawMode.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/UniverseRegistry.h"

namespace kestrane {

namespace {

// The stored render mode of a public code of the world setting.
int storedWorldMode(int publicCode) {
  // The two numberings differ: public code 1 is stored mode 3 and code 4 is mode 0. Codes outside
  // 1 to 6, including 0, give 2.
  switch (publicCode) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 1;
    case 4: return 0;
    case 5: return 5;
    case 6: return 6;
    default: return 2;
  }
}

// A helper box is a kind of shape by class but is excluded here, so ModeFor gives it no draw mode
// and OnGeometryChanged treats it as not a shape.
bool isShape(const VertexGeometry* geometry) {
  return geometry != nullptr && geometry->IsKindOf(kClassShape) && !geometry->IsKindOf(kClassHelperBoxShape);
}

// A node without a transform counts as 0, so its stored and current counters compare equal until
// it gets a transform whose counter is not 0.
std::int32_t transformCounterOf(const SpatialNode* node) {
  return node->transform() != nullptr ? node->transform()->changeCounter() : 0;
}

}  // namespace

DrawModeRegistry::~DrawModeRegistry() { Clear(); }

// Visits the mesh nodes with geometry among the root's visual items, in list order. A null root or
// a missing section list visits nothing, so callers need no check of their own.
template <typename Visit>
void DrawModeRegistry::forEachItem(RegistrySection* root, Visit visit) {
  if (root == nullptr) return;
  PointerArray* items = root->sectionList(kCategoryVisualItems);
  if (items == nullptr) return;
  for (int i = 0; i < items->count(); ++i) {
    ObjectBase* object = items->getAs<ObjectBase>(i);
    if (object == nullptr || !object->IsKindOf(kClassMeshNode)) continue;
    MeshNode* node = static_cast<MeshNode*>(object);
    if (node->geometry() != nullptr) visit(node);
  }
}

int DrawModeRegistry::WorldRenderMode(RegistrySection* root) {
  // 5 is already a stored mode and does not go through storedWorldMode. Callers that pass a null
  // root rely on this result.
  if (root == nullptr || root->sectionGroup() == nullptr) return 5;
  return storedWorldMode(root->sectionGroup()->GetInt(kPropertyWorldRenderMode, 0));
}

int DrawModeRegistry::ModeFor(const MeshNode& node, const Camera& camera, int worldMode,
                              Material* defaultMaterial) {
  const VertexGeometry* geometry = node.geometry();
  if (!isShape(geometry) || node.IsRasterText()) return kDrawModeNone;
  // The node's own material wins over the default one. With neither, the shaded mode stands in as
  // the material's choice before the camera and world modes are weighed.
  const Material* material = node.material() != nullptr ? node.material() : defaultMaterial;
  const int materialMode = material != nullptr ? material->colorModel() : kDrawModeShaded;
  return EffectiveDrawMode(camera.renderMode(), worldMode, materialMode);
}

Camera* DrawModeRegistry::cameraAt(int index) const {
  if (index < 0 || index >= cameraCount()) return nullptr;
  return mCameras[static_cast<std::size_t>(index)].camera;
}

// Compares by pointer and gives -1 for a camera that is not registered; referencesOf turns that
// into 0.
int DrawModeRegistry::indexOf(const Camera* camera) const {
  for (std::size_t i = 0; i < mCameras.size(); ++i) {
    if (mCameras[i].camera == camera) return static_cast<int>(i);
  }
  return -1;
}

int DrawModeRegistry::referencesOf(const Camera* camera) const {
  const int index = indexOf(camera);
  return index < 0 ? 0 : mCameras[static_cast<std::size_t>(index)].references;
}

int DrawModeRegistry::drawModeCount() const {
  int n = 0;
  for (MeshDrawMode* mode = mHead; mode != nullptr; mode = mode->next()) ++n;
  return n;
}

// --- draw modes ------------------------------------------------------------------------------------

MeshDrawMode* DrawModeRegistry::CreateDrawMode(int mode) {
  MeshDrawMode* made = nullptr;
  switch (mode) {
    case kDrawModePlain: made = new PlainDrawMode(); break;
    case kDrawModeShaded: made = new ShadedDrawMode(); break;
    case kDrawModeBanded: made = new BandedDrawMode(); break;
    case kDrawModeLines: made = new LineDrawMode(); break;
    // An unhandled mode yields null and leaves the list as it was, so callers can store the result
    // as an empty slot.
    default: return nullptr;
  }
  made->setOwner(mUniverse);
  // New modes go in at the head. mHead is overwritten last because the old head is still needed
  // for both links.
  made->setNext(mHead);
  if (mHead != nullptr) mHead->setPrevious(made);
  mHead = made;
  return made;
}

// Clearing both links at the end makes a second call harmless: with no previous, no next and mHead
// elsewhere, nothing changes. When the first of several modes is removed, mHead moves to its
// successor.
void DrawModeRegistry::unlink(MeshDrawMode* mode) {
  if (mode->previous() != nullptr) {
    mode->previous()->setNext(mode->next());
  } else if (mHead == mode) {
    mHead = mode->next();
  }
  if (mode->next() != nullptr) mode->next()->setPrevious(mode->previous());
  mode->setPrevious(nullptr);
  mode->setNext(nullptr);
}

void DrawModeRegistry::destroy(MeshDrawMode* mode) {
  if (mode == nullptr) return;
  // The mode must leave the list before it is deleted, or its neighbours would keep pointers to
  // freed memory. The node's slot is not touched here; that is the caller's part.
  unlink(mode);
  mode->Release();
  delete mode;
}

void DrawModeRegistry::setEntry(MeshNode* node, Camera* camera, int worldMode, Material* defaultMaterial) {
  const int index = camera->viewIndex();
  destroy(node->GetViewRepresentation(index));
  const int mode = ModeFor(*node, *camera, worldMode, defaultMaterial);
  MeshDrawMode* made = CreateDrawMode(mode);
  // An empty result is written only over an existing slot. For view index 2 on a node with one
  // slot and no mode to show, the node is left as it is.
  if (made != nullptr || index < node->viewRepresentationCount()) node->SetViewRepresentation(index, made);
}

void DrawModeRegistry::refreshEntry(MeshNode* node, Camera* camera, int worldMode, Material* defaultMaterial) {
  MeshDrawMode* existing = node->GetViewRepresentation(camera->viewIndex());
  const int mode = ModeFor(*node, *camera, worldMode, defaultMaterial);
  if (existing != nullptr && existing->GetMode() == mode) {
    // The kind still fits, so the object stays, together with whatever it has prepared, and only
    // gets a dirty bit.
    existing->addDirty(MeshDrawMode::kDirtyConfirmed);
    return;
  }
  if (existing == nullptr && mode == kDrawModeNone) return;
  setEntry(node, camera, worldMode, defaultMaterial);
}

// Replaces the slot even when the kind would stay the same, unlike RefreshCamera. The camera's
// view index must be set beforehand, since setEntry uses it as the slot number.
void DrawModeRegistry::BuildForCamera(Camera* camera, Material* defaultMaterial, RegistrySection* root) {
  const int worldMode = WorldRenderMode(root);
  forEachItem(root, [&](MeshNode* node) { setEntry(node, camera, worldMode, defaultMaterial); });
}

void DrawModeRegistry::BuildForNode(MeshNode* node, Material* defaultMaterial) {
  if (node == nullptr || node->geometry() == nullptr) return;
  // No root is at hand, so the world mode is the fixed 5 that WorldRenderMode returns for null;
  // RefreshNode does the same.
  const int worldMode = WorldRenderMode(nullptr);
  for (const CameraRecord& record : mCameras) setEntry(node, record.camera, worldMode, defaultMaterial);
}

void DrawModeRegistry::RemoveCamera(Camera* camera, RegistrySection* root, bool compact) {
  const int index = camera->viewIndex();
  if (index < 0) return;
  forEachItem(root, [&](MeshNode* node) {
    // The pointer is fetched first because the slot is removed or emptied before the object is
    // destroyed, so the node never holds a deleted mode.
    MeshDrawMode* old = node->GetViewRepresentation(index);
    // Compacting moves the later slots down by one, which requires the later cameras to be
    // renumbered as ReleaseCamera does. Without it the slot numbers stay valid for the other
    // cameras.
    if (compact) {
      node->RemoveViewRepresentationAt(index);
    } else if (old != nullptr) {
      node->SetViewRepresentation(index, nullptr);
    }
    destroy(old);
  });
}

// Without compact the slots remain as empty places that a later BuildForNode can fill again; with
// it the node's slot list is cleared as well.
void DrawModeRegistry::ClearNode(MeshNode* node, bool compact) {
  if (node == nullptr) return;
  for (int i = 0; i < node->viewRepresentationCount(); ++i) {
    MeshDrawMode* old = node->GetViewRepresentation(i);
    if (old == nullptr) continue;
    node->SetViewRepresentation(i, nullptr);
    destroy(old);
  }
  if (compact) node->ClearViewRepresentations();
}

void DrawModeRegistry::RefreshCamera(Camera* camera, Material* defaultMaterial, RegistrySection* root) {
  const int worldMode = WorldRenderMode(root);
  forEachItem(root, [&](MeshNode* node) { refreshEntry(node, camera, worldMode, defaultMaterial); });
}

void DrawModeRegistry::BroadcastA() {
  // The next pointer is read after the callback returns, so OnBroadcastA must not destroy the mode
  // it runs on. The same holds for BroadcastB.
  for (MeshDrawMode* mode = mHead; mode != nullptr; mode = mode->next()) mode->OnBroadcastA();
}

void DrawModeRegistry::BroadcastB() {
  for (MeshDrawMode* mode = mHead; mode != nullptr; mode = mode->next()) mode->OnBroadcastB();
}

// --- cameras and lights -----------------------------------------------------------------------------

void DrawModeRegistry::AddCamera(Camera* camera, Material* defaultMaterial, RegistrySection* root) {
  if (camera == nullptr) return;
  const int index = indexOf(camera);
  // Adding a camera again only raises its reference count and builds nothing. Each AddCamera
  // therefore needs its own ReleaseCamera.
  if (index >= 0) {
    ++mCameras[static_cast<std::size_t>(index)].references;
    return;
  }
  // Storing the current counters means the next Update does not take the new camera for a changed
  // one.
  mCameras.push_back({camera, 1, transformCounterOf(camera), camera->projectionCounter()});
  camera->setViewIndex(cameraCount() - 1);
  BuildForCamera(camera, defaultMaterial, root);
}

void DrawModeRegistry::ReleaseCamera(Camera* camera, RegistrySection* root) {
  const int index = indexOf(camera);
  if (index < 0) return;
  if (--mCameras[static_cast<std::size_t>(index)].references > 0) return;
  // Sets the index from the registry position again, since RemoveCamera uses it to choose the slot
  // to delete on each node.
  camera->setViewIndex(index);
  RemoveCamera(camera, root, true);
  mCameras.erase(mCameras.begin() + index);
  // With cameras A, B and C at 0, 1 and 2, releasing B removes slot 1 from the nodes and record 1
  // here, so C must become 1 to match its moved slot.
  for (std::size_t i = static_cast<std::size_t>(index); i < mCameras.size(); ++i) {
    mCameras[i].camera->setViewIndex(static_cast<int>(i));
  }
  camera->setViewIndex(-1);
}

void DrawModeRegistry::markAll(std::uint8_t bits) {
  for (MeshDrawMode* mode = mHead; mode != nullptr; mode = mode->next()) mode->addDirty(bits);
}

void DrawModeRegistry::AddLight(SpatialNode* light) {
  if (light == nullptr) return;
  // Lights are not reference counted, unlike cameras: a second add is ignored and one RemoveLight
  // ends the registration.
  for (const LightRecord& record : mLights) {
    if (record.light == light) return;
  }
  // Nodes that are not of the light class are accepted too; they have no settings counter, and
  // only their transform is tracked.
  const std::int32_t settings = light->IsLight() ? static_cast<Light*>(light)->changeCounter() : 0;
  mLights.push_back({light, transformCounterOf(light), settings});
  markAll(MeshDrawMode::kDirtyLightMoved | MeshDrawMode::kDirtyLightChanged);
}

void DrawModeRegistry::RemoveLight(SpatialNode* light) {
  for (std::size_t i = 0; i < mLights.size(); ++i) {
    if (mLights[i].light == light) {
      mLights.erase(mLights.begin() + static_cast<long>(i));
      markAll(MeshDrawMode::kDirtyLightMoved | MeshDrawMode::kDirtyLightChanged);
      return;
    }
  }
}

// --- nodes -------------------------------------------------------------------------------------------

void DrawModeRegistry::OnNodeAdded(MeshNode* node, Material* defaultMaterial) { BuildForNode(node, defaultMaterial); }

void DrawModeRegistry::OnNodeRemoved(MeshNode* node) { ClearNode(node, true); }

// Expects the node to hold its new geometry already, since the old one comes as an argument. Shape
// to shape keeps the modes, shape to other destroys them but keeps the slots, and other to shape
// builds them.
void DrawModeRegistry::OnGeometryChanged(MeshNode* node, VertexGeometry* oldGeometry, Material* defaultMaterial) {
  if (node == nullptr || mCameras.empty()) return;
  const bool wasShape = isShape(oldGeometry);
  const bool isNowShape = isShape(node->geometry());
  if (wasShape && isNowShape) {
    for (int i = 0; i < node->viewRepresentationCount(); ++i) {
      MeshDrawMode* mode = node->GetViewRepresentation(i);
      if (mode != nullptr) node->SetViewRepresentation(i, mode);  // new geometry, all dirty bits
    }
  } else if (wasShape) {
    ClearNode(node, false);
  } else if (isNowShape) {
    BuildForNode(node, defaultMaterial);
  }
}

void DrawModeRegistry::RefreshNode(MeshNode* node, Material* defaultMaterial) {
  if (node == nullptr) return;
  const int worldMode = WorldRenderMode(nullptr);
  for (const CameraRecord& record : mCameras) refreshEntry(node, record.camera, worldMode, defaultMaterial);
}

void DrawModeRegistry::RefreshMaterialUsers(Material* material, Material* defaultMaterial, RegistrySection* root) {
  if (material == nullptr) return;
  const int worldMode = WorldRenderMode(root);
  auto refresh = [&](MeshNode* node) {
    for (const CameraRecord& record : mCameras) refreshEntry(node, record.camera, worldMode, defaultMaterial);
  };
  // Nodes without a material fall back to the default one in ModeFor, so they are found by walking
  // the root's items instead of the material's user list.
  if (material == defaultMaterial) {
    forEachItem(root, [&](MeshNode* node) {
      if (node->material() == nullptr) refresh(node);
    });
    return;
  }
  for (int i = 0; i < material->userCount(); ++i) {
    ObjectBase* user = material->userAt(i);
    if (user != nullptr && user->IsKindOf(kClassMeshNode)) refresh(static_cast<MeshNode*>(user));
  }
}

void DrawModeRegistry::RefreshCameraIfRegistered(Camera* camera, Material* defaultMaterial, RegistrySection* root) {
  // An unregistered camera has no slot on the nodes, so there is nothing to refresh.
  if (indexOf(camera) >= 0) RefreshCamera(camera, defaultMaterial, root);
}

void DrawModeRegistry::RefreshRayTracedCameras(Material* defaultMaterial, RegistrySection* root) {
  for (const CameraRecord& record : mCameras) {
    if (record.camera->renderMode() == 6) RefreshCamera(record.camera, defaultMaterial, root);
  }
}

void DrawModeRegistry::Update(RegistrySection* root, const PointerArray* materials) {
  bool lightMoved = false;
  bool lightChanged = false;
  for (LightRecord& record : mLights) {
    const std::int32_t transform = transformCounterOf(record.light);
    // For a node that is not a light the stored value is compared with itself, so it can never
    // report a settings change.
    const std::int32_t settings =
        record.light->IsLight() ? static_cast<Light*>(record.light)->changeCounter() : record.settingsCounter;
    if (transform != record.transformCounter) lightMoved = true;
    if (settings != record.settingsCounter) lightChanged = true;
    // Stored at once, so each change is reported by one Update only.
    record.transformCounter = transform;
    record.settingsCounter = settings;
  }
  std::vector<Camera*> changed;
  for (CameraRecord& record : mCameras) {
    const std::int32_t transform = transformCounterOf(record.camera);
    const std::int32_t projection = record.camera->projectionCounter();
    if (transform != record.transformCounter || projection != record.projectionCounter) {
      changed.push_back(record.camera);
    }
    record.transformCounter = transform;
    record.projectionCounter = projection;
  }
  if (!lightMoved && !lightChanged && changed.empty()) return;
  // When all cameras changed, one pass over the linked list marks everything and spares a walk
  // over the nodes for each camera. If one of two cameras moved, only the modes in its slot get
  // the rebuild bit, through the loop below.
  const bool everyCamera = !changed.empty() && changed.size() == mCameras.size();
  if (lightMoved || lightChanged || everyCamera) {
    markAll(static_cast<std::uint8_t>((everyCamera ? MeshDrawMode::kDirtyRebuild : 0) |
                                      (lightMoved ? MeshDrawMode::kDirtyLightMoved : 0) |
                                      (lightChanged ? MeshDrawMode::kDirtyLightChanged : 0)));
  }
  if (!everyCamera) {
    for (Camera* camera : changed) {
      const int index = camera->viewIndex();
      forEachItem(root, [index](MeshNode* node) {
        if (MeshDrawMode* mode = node->GetViewRepresentation(index)) mode->addDirty(MeshDrawMode::kDirtyRebuild);
      });
    }
  }
  // Only changed light settings invalidate the shading ramps; a light that merely moved leaves
  // them valid.
  if (lightChanged && materials != nullptr) {
    for (int i = 0; i < materials->count(); ++i) {
      ObjectBase* object = materials->getAs<ObjectBase>(i);
      if (object != nullptr && object->IsKindOf(kClassMaterial)) static_cast<Material*>(object)->InvalidateShadingRamp();
    }
  }
}

// Each destroy call unlinks the head and moves mHead on, which ends the loop. The cameras and
// lights are only forgotten here, not deleted.
void DrawModeRegistry::Clear() {
  while (mHead != nullptr) destroy(mHead);
  mCameras.clear();
  mLights.clear();
  mUniverse = nullptr;
}

}  // namespace kestrane
