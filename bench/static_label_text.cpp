// Drawing 100 static graph labels of 40 characters with mixed escapes (bold,
// italic, Symbol letters, super- and subscripts): each segment creates and
// deletes its font for the measuring and the drawing pass, as the renderer
// keeps no font cache.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "graphs/static/label.h"
#include "platform/draw/gdi.h"

namespace {

void BM_Draw100MixedLabels(benchmark::State& state) {
  // 40 characters of text once the escapes are read.
  const std::string text =
      "\\bFit\\n of \\sY\\n and \\sD\\n: d\\vfilm\\n = 12.5 nm\\^2\\n \\i(SiO2).";
  std::vector<std::unique_ptr<StaticGraphLabel>> labels;
  for (int i = 0; i < 100; ++i) {
    auto l = std::make_unique<StaticGraphLabel>();
    l->label = text;
    l->anchorx = 1000 + (i % 4) * 4500;
    l->anchory = 500 + (i / 4) * 550;
    l->alpha = (i % 3) * 30;
    labels.push_back(std::move(l));
  }
  for (auto _ : state) {
    platform::HDC dc = platform::CreateRecordingDC(756, 567, 96);
    platform::SetMapMode(dc, platform::MM_ANISOTROPIC);
    platform::SetWindowExtEx(dc, 20000, 15000, nullptr);
    platform::SetViewportExtEx(dc, 756, 567, nullptr);
    for (auto& l : labels) l->DrawPass1(dc, 0, 0);
    benchmark::DoNotOptimize(dc);
    platform::DeleteDC(dc);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Draw100MixedLabels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
