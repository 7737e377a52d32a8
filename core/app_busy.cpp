/*
 * Holds the busy and hold flags and switches the window port's busy cursor to match; while the
 * hold is set, AppBusyOff ends up in AppBusyOn.
 */
#include "core/app_busy.h"

#include "core/time_utils.h"
#include "core/window_port.h"

std::atomic<int> AppBusyFlag{0};
std::atomic<int> AppBusyHoldFlag{0};

namespace {
void ShowCursor(bool busy) { ports::Windows().BusyCursor(busy); }
}  // namespace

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
  // Cleared first, or AppBusyOff would go straight back to busy.
  AppBusyHoldFlag = 0;
  AppBusyOff();
}

void ResetAppBusy() {
  AppBusyFlag = 0;
  AppBusyHoldFlag = 0;
}
