// The on-screen view at rest (on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another: QT_QPA_PLATFORM=xcb xvfb-run -a
// bench_view_idle measures it on an X server): the program starts in process with its main frame shown, then
// waits in its message loop for 5 s with nothing to do. Reported: the main
// thread's CPU time and how often it woke over those 5 s (getrusage of the
// thread: voluntary context switches, one per wait that ended), and the time
// from the view's start to the main frame's first paint. An idle view has no
// periodic timer: the 5 s end with one single-shot timer of the program.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "core/remote_state.h"
#include "platform/message_pump.h"
#include "platform/program_folder.h"
#include "platform/qt/view.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "shell/startup.h"
#include "shell/window_table.h"

namespace {

double CpuMs(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void BM_ViewIdle(benchmark::State& state) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char folder[] = "/tmp/zolta-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary program folder");
    return;
  }
  setenv("ZOLTA_HOME", folder, 1);
  platform::SetUiThread(platform::CurrentThreadId());
  std::string why;
  if (!platform::qtview::StartView(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  if (InitInstance(nullptr, nullptr, "TCPPORT=2931", platform::SW_SHOWNORMAL) != 0) {
    state.SkipWithError("start-up failed");
    return;
  }
  const HWND main = WindowTable[kWinMain].hwnd;
  // Until the frame has been painted once.
  while (platform::qtview::FirstPaintMs() < 0) {
    platform::PumpMessages();
    platform::WaitForUiWork(100);
  }
  const double first_paint = platform::qtview::FirstPaintMs();
  double idle_cpu = 0, wakeups = 0;
  for (auto _ : state) {
    static bool done = false;
    done = false;
    // The one single-shot timer that ends the idle time.
    const std::uintptr_t id = platform::SetTimer(
        nullptr, 0, static_cast<UINT>(state.range(0)), [](HWND, UINT, std::uintptr_t, DWORD) { done = true; });
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    platform::MSG msg;
    while (!done && platform::GetMessage(&msg, nullptr)) platform::DispatchMessage(msg);
    getrusage(RUSAGE_THREAD, &after);
    platform::KillTimer(nullptr, id);
    idle_cpu = CpuMs(after) - CpuMs(before);
    wakeups = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw);
  }
  state.counters["idle_cpu_ms"] = idle_cpu;
  state.counters["wakeups"] = wakeups;
  state.counters["first_paint_ms"] = first_paint;
  DDE_mode = 1;  // close asking nothing
  platform::SendMessage(main, WM_CLOSE, 0, 0);
  DDE_mode = 0;
  platform::qtview::StopView();
  std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace

BENCHMARK(BM_ViewIdle)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
