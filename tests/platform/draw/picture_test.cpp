/*
 * Checks that drawing recorded into a picture keeps its size and geometry, survives encoding and
 * the clipboard, and replays scaled into a target rectangle. GraphPicture records the sample that
 * the tests work on, and they compare display lists through their text log. Clipboard contents
 * outlast a test, so the tests that use it reset it before and after.
 */
#include "platform/draw/picture.h"

#include <gtest/gtest.h>

#include "platform/clipboard.h"

namespace platform {
namespace {

// The graph's picture: a 100 mm x 60 mm frame drawn on 0..10000 x 0..6000.
draw::Picture GraphPicture() {
  HDC dc = CreatePictureDC(10000, 6000);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_METAFILE);
  EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 100);
  // The mapping makes y grow upwards: device y is 6000 minus logical y, so the peak (5000,5500) is
  // recorded as (5000,500).
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 10000, 6000, nullptr);
  SetViewportExtEx(dc, 10000, -6000, nullptr);
  SetViewportOrgEx(dc, 0, 6000, nullptr);
  Rectangle(dc, 1000, 1000, 9000, 5000);
  // Clipping after the rectangle leaves the rectangle's log entry without a clip, while the
  // polyline carries one.
  IntersectClipRect(dc, 1000, 1000, 9000, 5000);
  POINT curve[3] = {{0, 0}, {5000, 5500}, {10000, 0}};
  Polyline(dc, curve, 3);
  draw::Picture pic;
  EXPECT_TRUE(ClosePictureDC(dc, &pic));
  return pic;
}

TEST(Picture, RecordsInHundredthsOfAMillimetreWithItsExtents) {
  const draw::Picture pic = GraphPicture();
  EXPECT_EQ(pic.width_01mm, 10000);
  EXPECT_EQ(pic.height_01mm, 6000);
  EXPECT_EQ(draw::DrawCallLog(pic.list),
            (std::vector<std::string>{
                "rectangle (1000,1000)-(9000,5000) pen solid 1 #000000 brush solid #ffffff",
                "polyline (0,6000) (5000,500) (10000,6000) pen solid 1 #000000 clip (1000,1000)-(9000,5000)"}));
  EXPECT_EQ(CreatePictureDC(0, 10), nullptr);
}

TEST(Picture, CopiedToTheClipboardAndReadBackIsTheSame) {
  ResetClipboard();
  const draw::Picture pic = GraphPicture();
  ASSERT_TRUE(draw::SetClipboardPicture(pic));
  draw::Picture back;
  ASSERT_TRUE(draw::GetClipboardPicture(&back));
  EXPECT_EQ(back.width_01mm, 10000);
  EXPECT_EQ(back.height_01mm, 6000);
  EXPECT_EQ(back.list, pic.list);
  EXPECT_EQ(draw::DrawCallLog(back.list), draw::DrawCallLog(pic.list));
  draw::Image img;
  EXPECT_FALSE(draw::GetClipboardImage(&img));
  ResetClipboard();
  EXPECT_FALSE(draw::GetClipboardPicture(&back));
}

TEST(Picture, ImagesGoThroughTheClipboardAndDamagedOnesAreRefused) {
  ResetClipboard();
  draw::Image img{2, 1, {0x112233, 0xFFFFFF}};
  ASSERT_TRUE(draw::SetClipboardImage(img));
  draw::Image back;
  ASSERT_TRUE(draw::GetClipboardImage(&back));
  EXPECT_EQ(back, img);
  std::vector<std::uint8_t> bytes = draw::EncodeImage(img);
  bytes.pop_back();
  EXPECT_FALSE(draw::DecodeImage(bytes, &back));
  bytes = draw::EncodePicture(GraphPicture());
  bytes[4] = 0;  // extent 0 x ...
  bytes[5] = 0;
  draw::Picture pic;
  EXPECT_FALSE(draw::DecodePicture(bytes, &pic));
  ResetClipboard();
}

TEST(Picture, PlaysScaledIntoARectangleWithinTheClip) {
  const draw::Picture pic = GraphPicture();
  HDC dc = CreateRecordingDC(400, 300, 96);
  IntersectClipRect(dc, 0, 0, 300, 300);
  // x becomes 100 + x/100 and y becomes 50 + y/100, so the recorded corner (1000,1000) lands on
  // (110,60) and the peak (5000,500) on (150,55). The recorded clip scales the same way to
  // (110,60)-(190,100); it lies inside the target's own clip, so the polyline's entry shows it
  // unchanged.
  RECT into{100, 50, 200, 110};  // a hundredth of the picture's size
  ASSERT_TRUE(PlayPicture(dc, pic, &into));
  EXPECT_EQ(draw::DrawCallLog(DisplayListOf(dc)),
            (std::vector<std::string>{
                "rectangle (110,60)-(190,100) pen solid 1 #000000 brush solid #ffffff clip (0,0)-(300,300)",
                "polyline (100,110) (150,55) (200,110) pen solid 1 #000000 clip (110,60)-(190,100)"}));
  DeleteDC(dc);
}

}  // namespace
}  // namespace platform
