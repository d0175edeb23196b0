#include "media/TextureImage.h"

namespace kestrane {

TextureImage::~TextureImage() = default;

void TextureImage::Reset() { mName.Clear(); }

}  // namespace kestrane
