// DrawModeRegistry: the base of the render manager that owns every mesh
// draw mode. It keeps the cameras that are drawn (dense indices, compacted
// when one is released), the lights with the counters seen last, and the
// list of the draw modes it made; it creates and replaces the draw modes of
// the mesh nodes when cameras, materials, geometries or render modes change
// and marks them dirty when cameras or lights move.
#pragma once

#include "core/PointerArray.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class Camera;
class Material;
class MeshDrawMode;
class MeshNode;
class ObjectBase;
class RegistrySection;
class SpatialNode;
class Universe;
class VertexGeometry;

class DrawModeRegistry {
 public:
  DrawModeRegistry() = default;
  DrawModeRegistry(const DrawModeRegistry&) = delete;
  DrawModeRegistry& operator=(const DrawModeRegistry&) = delete;
  // Clears.
  virtual ~DrawModeRegistry();

  void setUniverse(Universe* universe) { mUniverse = universe; }
  [[nodiscard]] Universe* universe() const { return mUniverse; }

  // --- cameras and lights -------------------------------------------------------------
  // A registered camera gains a reference; a new one is appended, takes its
  // position as index and gets the draw modes of the root's items.
  void AddCamera(Camera* camera, Material* defaultMaterial, RegistrySection* root);
  // At the last reference the camera's entries go (the arrays compacted),
  // the cameras behind it move down one index and its index becomes -1.
  void ReleaseCamera(Camera* camera, RegistrySection* root);
  // Every draw mode is marked for a light change.
  void AddLight(SpatialNode* light);
  void RemoveLight(SpatialNode* light);

  // --- nodes ---------------------------------------------------------------------------
  void OnNodeAdded(MeshNode* node, Material* defaultMaterial);
  // Every draw mode of the node goes; its array is emptied.
  void OnNodeRemoved(MeshNode* node);
  // Shape to shape: the entries take the new geometry and all dirty bits;
  // shape to none: the entries go; none to shape: the node gets its entries.
  void OnGeometryChanged(MeshNode* node, VertexGeometry* oldGeometry, Material* defaultMaterial);
  // Entries whose mode no longer fits are replaced; the others are confirmed.
  void RefreshNode(MeshNode* node, Material* defaultMaterial);
  // RefreshNode for the material's users; for the default material, for
  // every item of the root with geometry and no material of its own.
  void RefreshMaterialUsers(Material* material, Material* defaultMaterial, RegistrySection* root);
  void RefreshCameraIfRegistered(Camera* camera, Material* defaultMaterial, RegistrySection* root);
  // Every registered camera in render mode 6.
  void RefreshRayTracedCameras(Material* defaultMaterial, RegistrySection* root);
  // The frame's check: moved and changed lights and cameras mark the draw
  // modes; a light whose settings changed makes every listed material
  // (Material pointers) rebuild its shading ramp.
  void Update(RegistrySection* root, const PointerArray* materials);
  // Releases and deletes every draw mode, forgets cameras, lights and universe.
  void Clear();

  // --- draw modes ------------------------------------------------------------------------
  // Mode 1 plain, 2 shaded, 3 banded, 5 lines; null for any other mode. The
  // new one is owned here and heads the list.
  [[nodiscard]] MeshDrawMode* CreateDrawMode(int mode);
  void BuildForCamera(Camera* camera, Material* defaultMaterial, RegistrySection* root);
  void BuildForNode(MeshNode* node, Material* defaultMaterial);
  // With compact the array elements go, otherwise the entries become null.
  void RemoveCamera(Camera* camera, RegistrySection* root, bool compact);
  void ClearNode(MeshNode* node, bool compact);
  // One camera's entries of all items of the root.
  void RefreshCamera(Camera* camera, Material* defaultMaterial, RegistrySection* root);
  // The two do-nothing operations of every draw mode.
  void BroadcastA();
  void BroadcastB();

  // The mode a node takes for a camera, or kDrawModeNone when it takes none.
  [[nodiscard]] static int ModeFor(const MeshNode& node, const Camera& camera, int worldMode,
                                   Material* defaultMaterial);
  // The stored world render mode of the root, 2 without one.
  [[nodiscard]] static int WorldRenderMode(RegistrySection* root);

  // --- fields -----------------------------------------------------------------------------
  [[nodiscard]] int cameraCount() const { return static_cast<int>(mCameras.size()); }
  [[nodiscard]] Camera* cameraAt(int index) const;
  [[nodiscard]] int referencesOf(const Camera* camera) const;
  [[nodiscard]] int lightCount() const { return static_cast<int>(mLights.size()); }
  [[nodiscard]] MeshDrawMode* head() const { return mHead; }
  [[nodiscard]] int drawModeCount() const;

 private:
  struct CameraRecord {
    Camera* camera;
    int references;
    std::int32_t transformCounter;
    std::int32_t projectionCounter;
  };
  struct LightRecord {
    SpatialNode* light;
    std::int32_t transformCounter;
    std::int32_t settingsCounter;
  };

  [[nodiscard]] int indexOf(const Camera* camera) const;
  void unlink(MeshDrawMode* mode);
  // Unlinks, releases and deletes.
  void destroy(MeshDrawMode* mode);
  // Sets the node's entry for the camera by the rule (null included).
  void setEntry(MeshNode* node, Camera* camera, int worldMode, Material* defaultMaterial);
  // Keeps a fitting entry (confirmed), else replaces it by the rule.
  void refreshEntry(MeshNode* node, Camera* camera, int worldMode, Material* defaultMaterial);
  void markAll(std::uint8_t bits);
  template <typename Visit>
  static void forEachItem(RegistrySection* root, Visit visit);

  MeshDrawMode* mHead = nullptr;
  std::vector<CameraRecord> mCameras;
  std::vector<LightRecord> mLights;
  Universe* mUniverse = nullptr;
};

}  // namespace kestrane
