/*
 * Holds three atomic run flags; the reset stores zero in each separately.
 */
#include "core/run_flags.h"

std::atomic<int> GlobalFitRunning{0};
std::atomic<int> GlobalFitFloatMark{0};
std::atomic<int> FastDynamicActive{0};

void ResetRunFlags() {
  GlobalFitRunning = 0;
  GlobalFitFloatMark = 0;
  FastDynamicActive = 0;
}
