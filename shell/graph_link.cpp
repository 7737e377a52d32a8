#include "shell/graph_link.h"

#include <atomic>
#include <cstdio>

#include "core/capacity_hooks.h"
#include "core/graph_port.h"
#include "graphs/graph_general.h"
#include "graphs/graph_links.h"
#include "graphs/graph_owner.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_window.h"
#include "platform/draw/gdi.h"
#include "platform/draw/picture.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "shell/command_dispatch.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/process_dde.h"
#include "shell/settings.h"
#include "shell/window_table.h"

namespace {
constexpr std::uintptr_t kGraphLinkRepaintTimer = 0x6A01;
constexpr UINT kGraphLinkRepaintDelayMs = 250;

// Set while the holder of the command lock waits for the graph window to
// paint (the graph's paint-now): the paint then runs for it.
std::atomic<bool> g_paintLent{false};

LRESULT PaintLive(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  RECT client{};
  platform::GetClientRect(hwnd, &client);
  GraphNoteWindowSize(client.right - client.left, client.bottom - client.top);
  GraphDropPublishedCopy();
  return GraphWndProc(hwnd, msg, wp, lp);
}

// Paints while another holder of the command lock may be changing the data
// sets and the curve store: the copy long work published, else nothing new
// until the lock comes free (the window keeps what it shows meanwhile).
void PaintWithoutTheLock(HWND hwnd) {
  platform::draw::DisplayList copy;
  if (GraphPublishedCopy(&copy)) {
    platform::PAINTSTRUCT ps;
    platform::HDC dc = platform::BeginPaint(hwnd, &ps);
    RECT to{0, 0, copy.width, copy.height};
    platform::PlayPicture(dc, platform::draw::Picture{copy, copy.width, copy.height}, &to);
    platform::EndPaint(hwnd, &ps);
  } else {
    platform::ValidateRect(hwnd, nullptr);
  }
  platform::SetTimer(hwnd, kGraphLinkRepaintTimer, kGraphLinkRepaintDelayMs, nullptr);
}

// The graph window reads the data sets and the curve store: it paints and
// takes mouse input only for the holder of the command lock, like the model
// window.
LRESULT GraphWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (GraphWindowHandle != hwnd) GraphWindowHandle = hwnd;
  switch (msg) {
    case WM_PAINT: {
      if (g_paintLent.load()) return PaintLive(hwnd, msg, wp, lp);
      CommandLock lock = CommandLock::TryToRead();
      if (!lock) {
        PaintWithoutTheLock(hwnd);
        return 0;
      }
      return PaintLive(hwnd, msg, wp, lp);
    }
    case WM_TIMER:
      if (wp != kGraphLinkRepaintTimer) break;
      platform::KillTimer(hwnd, kGraphLinkRepaintTimer);
      platform::InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_MOUSEMOVE: {
      // The read-out follows the mouse; it waits for nobody and logs nothing.
      CommandLock lock = CommandLock::TryToRead();
      if (!lock) return 0;
      return GraphWndProc(hwnd, msg, wp, lp);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      CommandLock lock = UserActionLock();
      if (!lock) return 0;
      return GraphWndProc(hwnd, msg, wp, lp);
    }
    default: break;
  }
  return GraphWndProc(hwnd, msg, wp, lp);
}
}  // namespace

void RegisterGraphServices() {
  ports::RegisterGraphs(&GraphsOwner());
  SetWindowProcedure(kWinGraph, &GraphWindowProc);
  SetWindowMenuBuilder(kWinGraph, [](HMENU menu, int mode) {
    GraphMenuBuild(menu);
    if (mode != 1) GraphMenuBar = menu;
  });
  SetWindowCommandHandler(kWinGraph, [](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    return GraphWndCommand(msg, static_cast<int>(msg == WM_COMMAND ? LOWORD(wp) : wp));
  });
  GetCapacityHooks().graph_arrays = [] { return GraphArraysAllocate(); };
  SetGraphPaintNow([] {
    if (GraphWindowHandle == nullptr) return;
    g_paintLent = true;
    platform::UpdateWindow(static_cast<HWND>(GraphWindowHandle));
    g_paintLent = false;
  });
}

void GraphSettingsApply() {
  for (int i = 0; i < 8; ++i) {
    const auto& c = Settings.color_rgb[static_cast<std::size_t>(i)];
    const auto& g = Settings.gray_rgb[static_cast<std::size_t>(i)];
    GraphSet.palette[i] = platform::RGB(static_cast<unsigned>(c[0]), static_cast<unsigned>(c[1]), static_cast<unsigned>(c[2]));
    GraphSet.grays[i] = platform::RGB(static_cast<unsigned>(g[0]), static_cast<unsigned>(g[1]), static_cast<unsigned>(g[2]));
  }
  std::snprintf(GraphSet.fontName, sizeof GraphSet.fontName, "%s", Settings.font.c_str());
  std::snprintf(GraphSet.symbolFont, sizeof GraphSet.symbolFont, "%s", Settings.symbol_font.c_str());
  GraphSet.maxXAxisLabels = Settings.max_x_axis_labels;
  GraphSet.legendX = Settings.legend_x;
  GraphSet.legendY = Settings.legend_y;
  GraphSet.elevation3d = Settings.elevation_3d;
  GraphSet.surfaced3d = Settings.surfaced_3d;
  GraphSet.surfaceGray3d = Settings.surface_gray_3d;
  GraphSet.jflags[0] = Settings.jflags[0];
  GraphSet.jflags[1] = Settings.jflags[1];
  GraphSet.prismMode = Settings.prism_mode;
}
