// TextureImage: one decoded picture shared by name among the textures that
// show it, reference counted (the creator holds the first use); the render
// manager's image cache hands it out by name. This holds the name and the
// count the cache works with; the picture itself joins with the image
// textures.
#pragma once

#include "core/OwnString.h"
#include "core/RefCounted.h"

namespace kestrane {

class TextureImage : public RefCounted {
 public:
  TextureImage() = default;

  // Frees the old name and keeps a copy (null clears it).
  void SetName(const char* name) { mName.Assign(name); }
  // The name, or null.
  [[nodiscard]] const char* name() const { return mName.text(); }
  // Back to the state after construction: no name.
  virtual void Reset();

 protected:
  ~TextureImage() override;
  // The last release resets the image before it is deleted.
  void OnFinalRelease() override { Reset(); }

 private:
  OwnString mName;
};

}  // namespace kestrane
