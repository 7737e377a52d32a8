/*
 * Forwards the fit's questions about model options and fit switches to routines held in one table
 * of function pointers. A null pointer gives a fallback answer, and for the option helpers a log
 * line, so callers need no check of their own.
 */
#include "fit/regression/model_side.h"

#include "core/log.h"

namespace {

ModelSideAccess g_access;

// One log line per missing routine.
void Missing(bool& said, const char* what) {
  if (said) return;
  said = true;
  LogMessageS(std::string("fit: ") + what + " not built yet, skipped");
}

bool g_saidOpt = false, g_saidRange = false, g_saidByName = false;

}  // namespace

ModelSideAccess& FitModelSide() { return g_access; }

// The said flags are cleared too, so a missing routine is logged again after a reset.
void FitModelSide_ResetForTests() {
  g_access = ModelSideAccess{};
  g_saidOpt = g_saidRange = g_saidByName = false;
}

int FitModelOptFitParm(ModelOptions& options, int i, double** address, const char** name) {
  if (g_access.optFitParm != nullptr) return g_access.optFitParm(options, i, address, name);
  Missing(g_saidOpt, "the model options' fit-parameter table");
  return 0;
}

// With no routine registered the three values stay as they came in, so the caller must set them
// beforehand.
void FitModelOptFitParmRange(ModelOptions& options, int i, float* lower, float* upper, float* step) {
  if (g_access.optFitParmRange != nullptr) {
    g_access.optFitParmRange(options, i, lower, upper, step);
    return;
  }
  Missing(g_saidRange, "the model options' fit-parameter ranges");
}

int FitModelOptSetByName(ModelOptions& options, const char* key, const char* value) {
  if (g_access.optSetByName != nullptr) return g_access.optSetByName(options, key, value);
  Missing(g_saidByName, "the model options' settings by name");
  return 0;
}

int FitModelFitEnabled(int slot) {
  // Without the switches every model takes part, as a fresh program has it.
  return g_access.modelFitEnabled != nullptr ? g_access.modelFitEnabled(slot) : 1;
}
