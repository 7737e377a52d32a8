// Time to paint one screen of the experimental data window for a set of
// 100,000 points, with the listing at its start and near its end: the paint
// formats only the visible lines, so both take the same time, and a window
// of half the height takes half of it. The window is
// headless; the paint records its text into the window's display list.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/data_window.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

struct Window {
  HWND hwnd = nullptr;
  Window() {
    platform::SetUiThread(std::this_thread::get_id());
    DataTypes_Init(1);
    DataSets_RegisterCapacityHooks();
    DataPointCapacity = 100000;
    DataSet_Allocate(&ExpData[0], 0, 0);
    DataSet& s = ExpData[0];
    for (int i = 0; i < 100000; ++i) {
      DataPoint p{};
      p.selected = static_cast<std::uint8_t>(i & 1);
      p.wvl = 3000.0f + 0.1f * static_cast<float>(i);
      p.angle = 70;
      p.value1 = 20.0f + 1e-4f * static_cast<float>(i);
      p.value2 = 100.0f - 1e-4f * static_cast<float>(i);
      p.sigma1 = 0.01f;
      p.sigma2 = 0.02f;
      s.points[s.numPoints++] = p;
    }
    platform::RegisterClass(platform::WNDCLASS{"EXP", ExpDataWndProc, platform::CS_DBLCLKS, 0});
    hwnd = platform::CreateWindowEx(0, "EXP", "", 0, 0, 0, 800, 1000, nullptr, 0);
  }
};

Window& TheWindow() {
  static Window w;
  return w;
}

void Paint(benchmark::State& state, int first, int height = 1000) {
  Window& w = TheWindow();
  platform::MoveWindow(w.hwnd, 0, 0, 800, height, false);
  ExpData[0].firstVisibleLine = first;
  for (auto _ : state) {
    platform::InvalidateRect(w.hwnd, nullptr, true);
    platform::UpdateWindow(w.hwnd);
  }
  state.counters["lines"] = ExpVisibleLines();
}

void BM_PaintScreenAtStart(benchmark::State& state) { Paint(state, 0); }
void BM_PaintScreenNearEnd(benchmark::State& state) { Paint(state, 99000); }
// Half the window height: half the lines, half the time.
void BM_PaintHalfScreen(benchmark::State& state) { Paint(state, 50000, 500); }

}  // namespace

BENCHMARK(BM_PaintScreenAtStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintScreenNearEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintHalfScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
