/*
 * Counts the owners of a shared object and destroys it with the last.
 */
#include "core/RefCounted.h"

namespace kestrane {

int RefCounted::AddRef() { return ++mRefCount; }

int RefCounted::Release() {
  if (mRefCount <= 0) return 0;
  if (--mRefCount > 0) return mRefCount;
  OnFinalRelease();
  delete this;
  return 0;
}

}  // namespace kestrane
