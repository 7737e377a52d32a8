/*
 * Turns a picture into bytes and back, and carries pictures and images over the clipboard in
 * encoded form. A picture's buffer opens with a 12-byte header, the magic bytes and the two
 * extents with the low byte first, and the display list's own encoding fills the rest. The getters
 * succeed only when both the clipboard fetch and the decoding do.
 */
#include "platform/draw/picture.h"

#include "platform/clipboard.h"

namespace platform::draw {

namespace {
constexpr std::uint8_t kPictureMagic[4] = {'Z', 'T', 'P', 'C'};
}

std::vector<std::uint8_t> EncodePicture(const Picture& picture) {
  std::vector<std::uint8_t> out(kPictureMagic, kPictureMagic + 4);
  for (int v : {picture.width_01mm, picture.height_01mm})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  const std::vector<std::uint8_t> list = EncodeDisplayList(picture.list);
  out.insert(out.end(), list.begin(), list.end());
  return out;
}

bool DecodePicture(const std::vector<std::uint8_t>& bytes, Picture* out) {
  if (bytes.size() < 12 || !std::equal(kPictureMagic, kPictureMagic + 4, bytes.begin())) return false;
  int ext[2];
  for (int k = 0; k < 2; ++k) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[4 + 4 * k + i]) << (8 * i);
    ext[k] = static_cast<int>(v);
  }
  // Stored values of 0x80000000 and up turn negative in the cast above, so this test refuses them
  // along with zero.
  if (ext[0] <= 0 || ext[1] <= 0) return false;
  Picture picture;
  picture.width_01mm = ext[0];
  picture.height_01mm = ext[1];
  // No length is stored for the list: its decoder gets everything from byte 12 on.
  if (!DecodeDisplayList(std::vector<std::uint8_t>(bytes.begin() + 12, bytes.end()), &picture.list)) return false;
  *out = std::move(picture);
  return true;
}

bool SetClipboardPicture(const Picture& picture) {
  return SetClipboardData(ClipboardFormat::kPicture, EncodePicture(picture));
}

bool GetClipboardPicture(Picture* picture) {
  std::vector<std::uint8_t> bytes;
  return GetClipboardData(ClipboardFormat::kPicture, &bytes) && DecodePicture(bytes, picture);
}

bool SetClipboardImage(const Image& image) { return SetClipboardData(ClipboardFormat::kImage, EncodeImage(image)); }

bool GetClipboardImage(Image* image) {
  std::vector<std::uint8_t> bytes;
  return GetClipboardData(ClipboardFormat::kImage, &bytes) && DecodeImage(bytes, image);
}

}  // namespace platform::draw
