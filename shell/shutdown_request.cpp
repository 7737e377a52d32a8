#include "shell/shutdown_request.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <thread>

#include "core/hard_cancel.h"
#include "core/stop_request.h"
#include "fit/regression/fit_run_flags.h"
#include "platform/ui/messages.h"
#include "shell/window_table.h"

std::atomic<int> CloseWithoutQuestions{0};

namespace {

std::thread g_watcher;
std::atomic<bool> g_stop{false};
std::atomic<bool> g_requested{false};
std::atomic<HWND> g_main{nullptr};

void PostClose() {
  HWND main = g_main.load();
  if (main != nullptr) platform::PostMessage(main, WM_CLOSE, 0, 0);
}

void Watch(sigset_t set) {
  while (!g_stop.load()) {
    timespec wait{0, 200 * 1000 * 1000};
    if (sigtimedwait(&set, nullptr, &wait) < 0) continue;
    // The running command stops at its next point where it can (the waits,
    // the generation's points, the fit after its iteration, the hardware's
    // steps) rather than the close waiting for it to end.
    ProgramStopRequested = 1;
    FitStopRequest = 1;
    HardCancelFlag = 1;
    CloseWithoutQuestions = 1;
    g_requested = true;
    PostClose();
  }
}

}  // namespace

void CloseSignalsStart() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  g_stop = false;
  g_watcher = std::thread(Watch, set);
}

void CloseSignalsMainWindowReady() {
  g_main = WindowTable[kWinMain].hwnd;
  if (g_requested.load()) PostClose();
}

void CloseSignalsStop() {
  g_stop = true;
  if (g_watcher.joinable()) g_watcher.join();
  g_main = nullptr;
}
