#include "fit/engine/fit_settings.h"

#include <algorithm>
#include <thread>

int FitThreads = FitThreadsDefault();

int FitThreadsDefault() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kFitThreadsMax);
}

int FitThreadsInUse() { return std::clamp(FitThreads, 1, kFitThreadsMax); }

void FitSettings_ResetForTests() {
  // The tests of one thread keep their one-thread bookkeeping; the merit's
  // own tests choose their counts.
  FitThreads = 1;
}
