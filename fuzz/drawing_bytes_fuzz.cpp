// Feeds arbitrary bytes to the readers of drawing data that can come from
// outside the process: the encoded pictures and images of the clipboard and
// the font files of the program folder. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/draw/fonts.h"
#include "platform/draw/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 3) {
    case 0: {
      platform::draw::Picture pic;
      if (platform::draw::DecodePicture(bytes, &pic)) {
        (void)platform::draw::DrawCallLog(pic.list);
        (void)platform::draw::EncodePicture(pic);
      }
      break;
    }
    case 1: {
      platform::draw::Image img;
      (void)platform::draw::DecodeImage(bytes, &img);
      break;
    }
    default: {
      auto font = platform::draw::FontFile::Parse(std::move(bytes));
      if (font) {
        for (std::uint32_t c : {0x20u, 0x41u, 0x3A8u, 0xFFFFu, 0x10000u}) (void)font->Advance(c);
      }
      break;
    }
  }
  return 0;
}
