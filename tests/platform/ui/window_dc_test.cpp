// Painting a window records a display list that takes the place of what it
// showed; drawing outside a paint adds to it; XOR figures stay on the overlay.
#include "platform/ui/window_dc.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/view_state.h"
#include "platform/ui/window.h"

namespace {

using namespace platform;

int g_paint_x = 0;  // where the next paint draws its line
int g_paints = 0;   // WM_PAINT messages PaintingProc received
HDC g_erase_dc = nullptr;

LRESULT PaintingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    EXPECT_EQ(dc, ps.hdc);
    EXPECT_EQ(WindowPaintDC(hwnd), dc);
    MoveToEx(dc, g_paint_x, 0, nullptr);
    LineTo(dc, g_paint_x, 10);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_ERASEBKGND) g_erase_dc = reinterpret_cast<HDC>(wp);
  return DefWindowProc(hwnd, msg, wp, lp);
}

class WindowDcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiThread(std::this_thread::get_id());
    RegisterClass(WNDCLASS{"PaintWin", PaintingProc, 0, 0});
    g_paint_x = 0;
    g_erase_dc = nullptr;
    gdi_objects_ = LiveGdiObjectCount();
  }
  void TearDown() override {
    ResetMessageQueues();
    EXPECT_EQ(LiveGdiObjectCount(), gdi_objects_);
  }
  int gdi_objects_ = 0;
};

TEST_F(WindowDcTest, APaintReplacesTheContentsAndDrawingOutsideAddsToThem) {
  HWND w = CreateWindowEx(0, "PaintWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, 0);
  g_paint_x = 5;
  InvalidateRect(w, nullptr, true);
  UpdateWindow(w);
  EXPECT_NE(g_erase_dc, nullptr);  // the erase message carries the paint's device context
  auto contents = WindowContents(w);
  EXPECT_EQ(contents.width, 64);
  EXPECT_EQ(contents.height, 48);
  EXPECT_EQ(draw::DrawCallLog(contents), std::vector<std::string>{"polyline (5,0) (5,10) pen solid 1 #000000"});
  EXPECT_EQ(WindowPaintDC(w), nullptr);

  HDC dc = GetDC(w);
  ASSERT_NE(dc, nullptr);
  Rectangle(dc, 1, 1, 3, 3);
  EXPECT_EQ(WindowContents(w).ops.size(), 1u);  // shown once released
  ReleaseDC(w, dc);
  EXPECT_EQ(WindowContents(w).ops.size(), 2u);

  g_paint_x = 7;
  InvalidateRect(w, nullptr, false);
  UpdateWindow(w);
  EXPECT_EQ(draw::DrawCallLog(WindowContents(w)), std::vector<std::string>{"polyline (7,0) (7,10) pen solid 1 #000000"});
  DestroyWindow(w);
  EXPECT_TRUE(WindowContents(w).ops.empty());
}

TEST_F(WindowDcTest, ARubberBandKeepsItsShownStateAcrossDeviceContextsAndPaints) {
  HWND w = CreateWindowEx(0, "PaintWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, 0);
  HDC dc = GetDC(w);
  SetROP2(dc, R2_XORPEN);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 2, 2, 20, 20);
  ReleaseDC(w, dc);
  InvalidateRect(w, nullptr, false);
  UpdateWindow(w);
  ASSERT_EQ(WindowOverlay(w).ops.size(), 1u);
  EXPECT_EQ(WindowContents(w).ops.size(), 1u);  // the paint's line only
  dc = GetDC(w);
  SetROP2(dc, R2_XORPEN);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 2, 2, 20, 20);  // drawn again: erased
  ReleaseDC(w, dc);
  EXPECT_TRUE(WindowOverlay(w).ops.empty());
  DestroyWindow(w);
}

TEST_F(WindowDcTest, DeferredUpdatesPaintOnceWithEveryChangeAtTheOutermostEnd) {
  HWND w = CreateWindowEx(0, "PaintWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, 0);
  HWND other = CreateWindowEx(0, "PaintWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 32, 32, nullptr, 0);
  g_paints = 0;
  {
    DeferredUpdates outer;
    g_paint_x = 3;
    InvalidateRect(w, nullptr, false);
    UpdateWindow(w);
    {
      DeferredUpdates inner;
      g_paint_x = 9;  // a later change before anything was painted
      InvalidateRect(w, nullptr, false);
      UpdateWindow(w);
      InvalidateRect(other, nullptr, false);
      UpdateWindow(other);
    }
    EXPECT_EQ(g_paints, 0);  // the inner scope's end paints nothing yet
    EXPECT_TRUE(WindowContents(w).ops.empty());
  }
  // One paint each, showing the last state.
  EXPECT_EQ(g_paints, 2);
  EXPECT_EQ(draw::DrawCallLog(WindowContents(w)),
            std::vector<std::string>{"polyline (9,0) (9,10) pen solid 1 #000000"});
  EXPECT_EQ(WindowContents(other).ops.size(), 1u);
  // Afterwards an update paints at once again.
  g_paint_x = 4;
  InvalidateRect(w, nullptr, false);
  UpdateWindow(w);
  EXPECT_EQ(g_paints, 3);
  // A window destroyed while its paint was held back is not painted.
  {
    DeferredUpdates held;
    InvalidateRect(other, nullptr, false);
    UpdateWindow(other);
    DestroyWindow(other);
  }
  EXPECT_EQ(g_paints, 3);
  DestroyWindow(w);
}

}  // namespace

namespace {

TEST_F(WindowDcTest, AWholeWindowFillDropsWhatItCovers) {
  HWND w = CreateWindowEx(0, "PaintWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, 0);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  for (int pass = 0; pass < 50; ++pass) {
    HDC dc = GetDC(w);
    RECT all{0, 0, 64, 48};
    FillRect(dc, &all, white);
    for (int x = 0; x < 20; ++x) SetPixel(dc, x, pass % 48, RGB(255, 0, 0));
    ReleaseDC(w, dc);
  }
  EXPECT_EQ(WindowContents(w).ops.size(), 21u);  // the last fill and its pixels
  HDC dc = GetDC(w);
  RECT part{0, 0, 63, 48};
  FillRect(dc, &part, white);  // not the whole window: kept with what it overlaps
  ReleaseDC(w, dc);
  EXPECT_EQ(WindowContents(w).ops.size(), 22u);
  DestroyWindow(w);
}

}  // namespace
