// Images as PNG bytes (8-bit RGB, no interlace), for reports that embed
// pictures and for anything else that needs a portable raster file without
// the toolkit.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/draw/image.h"

namespace platform::draw {

// Empty for an empty image or when compression fails. With dpi the file
// says its resolution (so that it is pasted at its physical size).
std::vector<std::uint8_t> EncodePng(const Image& image, int dpi = 0);

}  // namespace platform::draw
