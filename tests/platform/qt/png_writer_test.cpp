// PNG bytes from the zlib writer, read back by Qt's decoder.
#include "platform/draw/png_writer.h"

#include <gtest/gtest.h>

#include "platform/qt/render_files.h"
#include "tests/support/test_home.h"

TEST(PngWriter, QtReadsBackEveryPixel) {
  platform::draw::Image image;
  image.width = 7;
  image.height = 3;
  // The channels step by 11, 3 and 5, so swapped channels or shifted pixels would show. Even the
  // last pixel (221, 62, 103) stays below 256, so nothing carries into the next channel.
  for (int i = 0; i < 21; ++i) image.pixels.push_back(static_cast<std::uint32_t>(i * 0x0b0305 + 0x010203) & 0xFFFFFF);
  const std::vector<std::uint8_t> png = platform::draw::EncodePng(image);
  // A PNG signature alone takes 8 bytes.
  ASSERT_GT(png.size(), 8u);
  zt::TestHome home;
  zt::WriteFileBytes(home.file("x.png"), std::string(png.begin(), png.end()));
  platform::draw::Image back;
  std::string error;
  ASSERT_TRUE(platform::draw::ReadPngFile(home.file("x.png"), &back, error)) << error;
  EXPECT_EQ(back, image);
  // An image without pixels gives no bytes at all, not a PNG with an empty body.
  EXPECT_TRUE(platform::draw::EncodePng(platform::draw::Image{}).empty());
}
