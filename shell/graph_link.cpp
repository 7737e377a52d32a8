#include "shell/graph_link.h"

#include <cstdio>

#include "core/capacity_hooks.h"
#include "core/graph_port.h"
#include "fit/regression/fit_flags.h"
#include "graphs/graph_general.h"
#include "graphs/graph_links.h"
#include "graphs/graph_owner.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_window.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"
#include "shell/command_dispatch.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/window_table.h"

namespace {
LRESULT GraphWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  GraphWindowHandle = hwnd;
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
  // The graph, the fit and the storing of measured points share the fit
  // engine's flags.
  SetGraphEngineFlags(GraphEngineFlags{&FitEngineBusy, &GraphCalcBusy, &DataChangeBusy});
  SetGraphPaintNow([] {
    if (GraphWindowHandle != nullptr) platform::UpdateWindow(static_cast<HWND>(GraphWindowHandle));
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
  GraphSet.prismMode = Settings.prism_mode;
}
