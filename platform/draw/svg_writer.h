// A display list as an SVG document: every figure as a vector element with
// its pen, brush and text, and every clip as a clip path, so a clipped curve
// stays clipped. The page is white, extents in device units.
#pragma once

#include <string>

#include "platform/draw/display_list.h"

namespace platform::draw {

std::string RenderSvg(const DisplayList& list);
// Saves it whole or not at all; false with error set when it fails.
bool WriteSvgFile(const DisplayList& list, const std::string& path, std::string& error);

}  // namespace platform::draw
