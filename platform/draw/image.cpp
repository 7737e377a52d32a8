/*
 * Packs an image into a flat byte buffer and back: a 12-byte header of magic number, width and
 * height, then four bytes for each pixel.
 */
#include "platform/draw/image.h"

namespace platform::draw {

namespace {
constexpr std::uint32_t kImageMagic = 0x4D49545Au;  // "ZTIM"
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}
}  // namespace

std::vector<std::uint8_t> EncodeImage(const Image& image) {
  std::vector<std::uint8_t> out;
  out.reserve(12 + image.pixels.size() * 4);
  Put32(out, kImageMagic);
  Put32(out, static_cast<std::uint32_t>(image.width));
  Put32(out, static_cast<std::uint32_t>(image.height));
  for (std::uint32_t p : image.pixels) Put32(out, p);
  return out;
}

bool DecodeImage(const std::vector<std::uint8_t>& bytes, Image* out) {
  if (bytes.size() < 12 || Get32(bytes, 0) != kImageMagic) return false;
  const std::uint32_t w = Get32(bytes, 4), h = Get32(bytes, 8);
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  // Both sides are at most 2^31 - 1, so the product times 4 stays below 2^64 and cannot wrap. A 2
  // by 3 image needs 24 bytes after the header, 36 in all; surplus bytes are refused just as
  // missing ones are.
  const std::uint64_t count = static_cast<std::uint64_t>(w) * h;
  if (count * 4 != bytes.size() - 12) return false;
  // Built in a local, so *out keeps its old value when a check fails.
  Image image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.pixels.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = Get32(bytes, 12 + 4 * i);
  *out = std::move(image);
  return true;
}

}  // namespace platform::draw
