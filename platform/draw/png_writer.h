// Images as PNG bytes (8-bit RGB, no interlace), for reports that embed
// pictures and for anything else that needs a portable raster file without
// the toolkit.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/draw/image.h"

namespace platform::draw {

// Empty for an empty image or when compression fails.
std::vector<std::uint8_t> EncodePng(const Image& image);

}  // namespace platform::draw
