#include "core/app_busy.h"

#include "core/time_utils.h"

std::atomic<int> AppBusyFlag{0};
std::atomic<int> AppBusyHoldFlag{0};

namespace {
std::atomic<BusyCursorFn> g_cursor_fn{nullptr};

void ShowCursor(bool busy) {
  BusyCursorFn fn = g_cursor_fn.load();
  if (fn != nullptr) fn(busy);
}
}  // namespace

void SetBusyCursorFunction(BusyCursorFn fn) { g_cursor_fn = fn; }

void AppBusyOn() {
  AppBusyFlag = 1;
  ShowCursor(true);
  WaitWithMessages(0);
}

void AppBusyOff() {
  if (AppBusyHoldFlag.load() != 0) {
    AppBusyOn();
    return;
  }
  AppBusyFlag = 0;
  ShowCursor(false);
  WaitWithMessages(0);
}

void AppBusyHold() {
  AppBusyHoldFlag = 1;
  AppBusyOn();
}

void AppBusyUnhold() {
  AppBusyHoldFlag = 0;
  AppBusyOff();
}

void ResetAppBusy() {
  AppBusyFlag = 0;
  AppBusyHoldFlag = 0;
  g_cursor_fn = nullptr;
}
