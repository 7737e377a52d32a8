// The Monte Carlo data simulation (fit window command 5021): data are
// generated from the model with random noise, put in place of the measured
// data and fitted, again and again; the standard deviation of each fitted
// parameter over the simulations becomes its error bar. The simulations run
// on a worker thread of their own that holds the program as a fit does (a
// model-changing command is refused meanwhile), so the user interface stays
// live and the study can be halted from the fit window; the measured data
// come back at the end.
#pragma once

#include <cstdint>

#include "core/base_dialog.h"

// "Monte Carlo Simulation Options"; the noise percentage is the data
// generation's own (GenNoisePercent).
class MonteCarloSimDlg_Class : public BaseDialog_Class {
 public:
  MonteCarloSimDlg_Class();
  int DialogExchange_Local() override;

  std::int32_t simulations = 100;
  std::int32_t normalise = 1;
  std::int32_t scaleWithIntensity = 1;  // kept and exchanged; nothing reads it
};
extern MonteCarloSimDlg_Class MonteCarloSimDlg;

// Checks, shows the dialogs and starts the worker.
void MonteCarloSimStart();
// The worker's entry.
void MonteCarloSimThread();
// True while a simulation study runs (tests wait on it).
bool MonteCarloSimRunning();
