// PngDecoder: PNG pictures through libpng's read interface, with the
// transforms the player asks for: 16-bit channels stripped to 8 bits, low
// bit depths, palettes and transparency chunks expanded, grey-with-alpha
// turned into RGB, compositing against a background chunk (file gamma) and
// screen gamma 2.2 against a gamma chunk. The result is grey (format 8),
// RGB (2) or RGBA (3), bottom row first. libpng is started with the
// installed library's version; its errors come back as codes. The header
// of libpng stays in the .cpp file.
#pragma once

#include "platform/PictureDecoder.h"

#include <cstddef>
#include <cstdint>

namespace kestrane::platform {

// kPictureOk; kPictureFailed when the file cannot be opened or does not
// start with the PNG signature; kPictureTooLarge for a side over
// kMaxPictureSide (from the header, before any pixel is allocated);
// kPictureNotHandled when libpng cannot be set up, reports an error or the
// decoded colour type is none of the three. Outputs untouched on failure.
[[nodiscard]] int DecodePngFile(const char* path, DecodedPixels* out);
// The same from memory, read through a read callback.
[[nodiscard]] int DecodePngMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out);

}  // namespace kestrane::platform
