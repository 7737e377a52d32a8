#include "core/hard_cancel.h"

std::atomic<int> HardCancelFlag{0};
std::atomic<int> HardCancelCount{0};

namespace remote {

void ResetHardCancel() {
  HardCancelFlag = 0;
  HardCancelCount = 0;
}

}  // namespace remote
