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
#include <vector>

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

// The deviations of each active parameter's fitted value from its value in
// the first simulation, summed with their squares, and the error bars they
// give.
class MonteCarloSums {
 public:
  explicit MonteCarloSums(int active);
  // Parameter j's fitted value in the simulation being counted.
  void Add(int j, double value);
  // The simulation is counted.
  void Next() { ++done_; }
  int done() const { return done_; }
  // Parameter j's sample standard deviation over the simulations (at least
  // 2 counted, so that none or one gives 0), times b.
  double Bar(int j, double b) const;

 private:
  std::vector<double> first_, sum_, sum2_;
  int done_ = 0;
};
// The bars' factor: the square root of the points over 100 when normalised,
// else 1.
double MonteCarloBarScale(int normalise, int points);

// Checks, shows the dialogs and starts the worker.
void MonteCarloSimStart();
// The worker's entry.
void MonteCarloSimThread();
// True while a simulation study runs (tests wait on it).
bool MonteCarloSimRunning();
