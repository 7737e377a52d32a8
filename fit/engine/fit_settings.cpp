#include "fit/engine/fit_settings.h"

#include <algorithm>
#include <thread>

double MinMSE = 1e-8;
double ChangeMSE = 1e-10;
int MaxIterations = 30;
double DerivIncrement = 0.001;
int SingularHandling = 2;
int NotAllParms = 0;
int FitThreads = FitThreadsDefault();

int FitThreadsDefault() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kFitThreadsMax);
}

int FitThreadsInUse() { return std::clamp(FitThreads, 1, kFitThreadsMax); }

void FitSettings_ResetForTests() {
  MinMSE = 1e-8;
  ChangeMSE = 1e-10;
  MaxIterations = 30;
  DerivIncrement = 0.001;
  SingularHandling = 2;
  NotAllParms = 0;
  // The tests of one thread keep their one-thread bookkeeping; the merit's
  // own tests choose their counts.
  FitThreads = 1;
}
