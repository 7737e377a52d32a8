// What the fit-parameter list and its commands need of the model side that
// is owned by the model options (their table of option fit parameters, the
// set-by-name operation), the models' fit-enable switches and group
// parameters. Those owners register their routines at start-up; until they
// do, an option is unknown (its entry expands to "?MOPT_", its command key
// is refused) and every model takes part in a fit with no group copies.
#pragma once

class ModelOptions;

struct ModelSideAccess {
  // Address and name of option fit parameter i; 0 beyond the table.
  int (*optFitParm)(ModelOptions& options, int i, double** address, const char** name) = nullptr;
  // The default range of option i (leaves the values when it has none).
  void (*optFitParmRange)(ModelOptions& options, int i, float* lower, float* upper,
                          float* step) = nullptr;
  // Sets a text setting of the options by key; 0 when the key is unknown.
  int (*optSetByName)(ModelOptions& options, const char* key, const char* value) = nullptr;
  // Nonzero when the model slot takes part in fits.
  int (*modelFitEnabled)(int slot) = nullptr;
};
ModelSideAccess& FitModelSide();
// Forgets the registered routines (tests).
void FitModelSide_ResetForTests();

// The helpers the fit code calls (each logs once when its routine is not
// registered).
int FitModelOptFitParm(ModelOptions& options, int i, double** address, const char** name);
void FitModelOptFitParmRange(ModelOptions& options, int i, float* lower, float* upper,
                             float* step);
int FitModelOptSetByName(ModelOptions& options, const char* key, const char* value);
int FitModelFitEnabled(int slot);
