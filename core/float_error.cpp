#include "core/float_error.h"

#include <cfenv>

#include "core/message_boxes.h"
#include "core/run_flags.h"

std::atomic<int> FloatErrorFlag{0};

void FloatErrorReset() {
  FloatErrorFlag.store(0, std::memory_order_relaxed);
  // Reinitialise the floating-point unit: default rounding, no pending
  // exception flags.
  std::fesetenv(FE_DFL_ENV);
}

int FloatErrorTestReset(double x) {
  const int bad = IsNotFinite(x);
  FloatErrorReset();
  return bad;
}

void FloatErrorReport() {
  if (FloatErrorFlag.load(std::memory_order_relaxed) == 1) {
    // A global search or a fast acquisition would show the box again and
    // again; they look at the mark instead.
    if (GlobalFitRunning.load() == 0 && FastDynamicActive.load() == 0) {
      ShowErrorBox("Floating Point Error #12");
    }
    GlobalFitFloatMark.store(1);
  }
  FloatErrorReset();
}
