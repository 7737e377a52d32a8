// The uniqueness study (fit window command 5023): one fit parameter is held
// at a series of test values across a range while every other parameter is
// refitted at each; the report shows per test value the fit's iterations,
// status, MSE and MSE relative to the reference fit, every parameter with
// its error bar, and two graphs. One object for the program's life keeps
// the settings (its dialog, the settings-file line "Uniqueness" and a
// record in the environment file).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base_dialog.h"
#include "fit/engine/fit_flags.h"
#include "fit/regression/fit_thread.h"

class RtfWindow;

struct UniquenessRow {
  FitOutcomeRecord outcome;
  std::vector<std::pair<double, double>> parameters;  // (value, error); error < 0: none
  double testValue = 0.0;
  double relativeMse = 0.0;
  std::int32_t order = 0;
};

class UniquenessStudy_Class : public BaseDialog_Class {
 public:
  UniquenessStudy_Class();
  int BaseDialog_InitDisplay() override;

  // Settings file (direction 0 reads) and environment record; 0.
  int UniquenessStudy_ProfileRW(int direction, const std::string& file);
  int UniquenessStudy_EnvRW();
  // The study with fit type `type`: 0 done; -1 pre-fit dialog, -2 study
  // dialog, -4 file prompt cancelled; 1 parameter table, 2 no parameters,
  // 8 invalid range, 16 invalid parameter, 32 storage, 64 report window.
  int UniquenessStudy_Run(int type);
  // The two graphs of the report; -1 without a report.
  int UniquenessStudy_Graphs(RtfWindow* w);

  std::vector<UniquenessRow> rows;
  std::vector<std::pair<double, std::int32_t>> startValues;  // value, fit-parameter entry
  std::int32_t refitAtStart = 1;
  double minimum = 0.0;
  double maximum = 10.0;
  std::int32_t parameter = 0;
  std::int32_t points = 11;
  std::int32_t saveEnv = 0;
  std::int32_t maxIterations = -1;
};
extern UniquenessStudy_Class UniquenessStudy;
// Studies run (0 at start and after a memory re-allocation); the settings
// are written only once one ran.
extern std::int32_t UniquenessRunCount;

void UniquenessStudy_ResetForTests();
