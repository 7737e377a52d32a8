// A raster image: what the clipboard holds besides text and pictures, and
// what a display list rendered to pixels gives.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::draw {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00rrggbb, rows from the top
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const Image&) const = default;
};

// Field by field, little-endian; Decode refuses a damaged buffer.
std::vector<std::uint8_t> EncodeImage(const Image& image);
bool DecodeImage(const std::vector<std::uint8_t>& bytes, Image* out);

}  // namespace platform::draw
