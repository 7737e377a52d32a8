/*
 * Holds the process-wide stop flag and request counter that threads share.
 */
#include "core/hard_cancel.h"

std::atomic<int> HardCancelFlag{1};
std::atomic<int> HardCancelCount{0};

namespace remote {

void ResetHardCancel() {
  HardCancelFlag = 1;
  HardCancelCount = 0;
}

}  // namespace remote
