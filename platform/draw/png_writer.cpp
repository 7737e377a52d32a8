/*
 * Builds a PNG file in memory from an image. The pixels are first laid out as filtered RGB rows
 * and compressed with zlib; the signature and the chunks are then appended in the order the format
 * asks for, each chunk framed with its length and checksum. Nothing is appended to the result
 * until compression has succeeded, so a failure gives an empty vector.
 */
#include "platform/draw/png_writer.h"

#include <zlib.h>

#include <string>

namespace platform::draw {

namespace {

// PNG integers go high byte first, the reverse of the order EncodeImage uses.
void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The length counts the data alone, so the empty IEND chunk has length 0 yet takes 12 bytes.
void Chunk(std::vector<std::uint8_t>& out, const char type[5], const std::vector<std::uint8_t>& data) {
  Be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
  Be32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Image& image, int dpi) {
  // Image::at does no bounds check, so the pixel count must match the size before the loops below.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return {};
  // Filter byte 0 (none) before each row of RGB triples.
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(image.height) * (1 + 3 * static_cast<std::size_t>(image.width)));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t p = image.at(x, y);
      raw.push_back(static_cast<std::uint8_t>(p >> 16));
      raw.push_back(static_cast<std::uint8_t>(p >> 8));
      raw.push_back(static_cast<std::uint8_t>(p));
    }
  }
  // compressBound gives the worst case; compress2 then overwrites packed_size with the real
  // length, and the resize drops the slack.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  packed.resize(packed_size);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  Be32(ihdr, static_cast<std::uint32_t>(image.width));
  Be32(ihdr, static_cast<std::uint32_t>(image.height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  Chunk(out, "IHDR", ihdr);
  if (dpi > 0) {
    // pixels per metre, the same both ways
    std::vector<std::uint8_t> phys;
    // Rounded to nearest: 96 dpi gives 3779.53, stored as 3780. The unit byte 1 below means
    // metres, and pHYs has to come before IDAT.
    const auto perMetre = static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
    Be32(phys, perMetre);
    Be32(phys, perMetre);
    phys.push_back(1);
    Chunk(out, "pHYs", phys);
  }
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace platform::draw
