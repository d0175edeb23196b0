// PickingCache: the render manager's picker. It draws the world of a view
// in OpenGL selection mode on its 1 x 1 picking device, with a pick matrix
// around the given area, each visual item under its own selection name (a
// 32-bit handle from the device's name table, never a pointer), and keeps
// the select buffer's hit records, the picked objects parsed from them and
// the nearest hit. Also installs itself as the render manager's cache.
#pragma once

#include "core/PointerArray.h"
#include "core/ResultCode.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class ObjectBase;
class PickingGlRenderer;
class RenderContext;
class RenderManager;
class View;

class PickingCache {
 public:
  // Entries of the select buffer.
  static constexpr int kSelectBufferSize = 8192;

  PickingCache();
  ~PickingCache();
  PickingCache(const PickingCache&) = delete;
  PickingCache& operator=(const PickingCache&) = delete;

  // Keeps the manager and makes the picking device through it; kFailed
  // when no device can be made (the cache then picks nothing).
  ResultCode Attach(RenderManager* renderManager);
  // The device goes back to the manager.
  void Detach();
  // One selection pass of the view's world around (x, y), y counted from
  // the top of the view: hit count, records and names are replaced. Only a
  // world of exactly one source is drawn. kFailed without device, camera or
  // view target.
  ResultCode Pick(View& view, RenderContext& context, int x, int y, int width, int height);
  // The objects of the records with exactly one name that is not 0, in
  // buffer order; parsed once per pick.
  [[nodiscard]] const PointerArray& GetHits();
  // The object of the record with exactly one non-zero name and the
  // smallest minimum depth (the first of equals), or null.
  [[nodiscard]] ObjectBase* nearestHit() const;
  // The object a selection name stands for, or null.
  [[nodiscard]] ObjectBase* objectForName(std::uint32_t name) const;

  // The number of hit records (0 after an overflow) and the raw buffer.
  [[nodiscard]] int hitCount() const { return mHitCount; }
  [[nodiscard]] const std::uint32_t* selectBuffer() const { return mSelectBuffer.get(); }
  [[nodiscard]] int pickMode() const { return mPickMode; }
  [[nodiscard]] PickingGlRenderer* device() const { return mDevice; }
  [[nodiscard]] RenderManager* renderManager() const { return mRenderManager; }

  // Makes every render manager from now on create and free its cache here.
  static void installAsRenderManagerCache();

 private:
  // Calls visit(name, minimum depth) for each record with exactly one
  // non-zero name, in buffer order; records that run past the buffer end
  // the walk.
  template <class Visit>
  void forEachSingleNameRecord(Visit visit) const;

  std::unique_ptr<std::uint32_t[]> mSelectBuffer;
  int mHitCount = 0;
  PointerArray mHits;  // ObjectBase pointers
  bool mHitsParsed = false;
  int mPickMode = 0;
  PickingGlRenderer* mDevice = nullptr;  // made and freed through the manager
  RenderManager* mRenderManager = nullptr;
};

}  // namespace kestrane
