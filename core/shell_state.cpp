#include "core/shell_state.h"

std::atomic<int> LongOperationMode{0};
std::atomic<int> MenuRebuildGuard{0};
std::atomic<int> AbortFlag{0};
std::atomic<int> HelpContext{0};
std::atomic<int> MenusDisabled{0};

namespace shell_state {
namespace {
std::atomic<MenuRebuildFn> g_rebuild{nullptr};
std::atomic<CancelBarFn> g_cancel_bar{nullptr};
}  // namespace

void SetMenuRebuildHook(MenuRebuildFn fn) { g_rebuild = fn; }
void SetCancelBarHook(CancelBarFn fn) { g_cancel_bar = fn; }

void RebuildMenus() {
  if (auto fn = g_rebuild.load()) fn();
}

void ShowCancelBar(int which) {
  if (auto fn = g_cancel_bar.load()) fn(which);
}

void ResetShellState() {
  LongOperationMode = 0;
  MenuRebuildGuard = 0;
  AbortFlag = 0;
  HelpContext = 0;
  MenusDisabled = 0;
  g_rebuild = nullptr;
  g_cancel_bar = nullptr;
}

}  // namespace shell_state
