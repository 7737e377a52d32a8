#include "core/shell_state.h"

std::atomic<int> LongOperationMode{0};
std::atomic<int> MenuRebuildGuard{0};
std::atomic<int> AbortFlag{0};
std::atomic<int> HelpContext{0};
std::atomic<int> MenusDisabled{0};

namespace shell_state {
void ResetShellState() {
  LongOperationMode = 0;
  MenuRebuildGuard = 0;
  AbortFlag = 0;
  HelpContext = 0;
  MenusDisabled = 0;
}

}  // namespace shell_state
