// RefCounted: the small reference-counted base of download requests, texture
// images and other records held by several owners at once. The count starts
// at 1 (the creator's reference); the last Release runs the final-release
// hook and deletes the object.
#pragma once

#include <cstdint>

namespace kestrane {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // Answers the new count.
  int AddRef();
  // Never goes below 0. At 0 the final-release hook runs, then the object is
  // deleted; the caller must not touch it afterwards. Answers the new count.
  int Release();

  int refCount() const { return mRefCount; }

 protected:
  // Only Release deletes: owners share the object and none may delete it.
  virtual ~RefCounted() = default;
  virtual void OnFinalRelease() {}

 private:
  std::int32_t mRefCount = 1;
};

}  // namespace kestrane
