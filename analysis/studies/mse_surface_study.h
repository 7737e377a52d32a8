// The MSE surface study: the merit of the current fit over a grid of one or
// two expanded fit parameters, every other parameter held at its value. One
// standard object (fit window command 5024) and one research object (5033,
// with the transform controls) live from first use to the program's end.
// A scan reports the range, the model, a graph of the surface, the best MSE
// and optionally a table in a new report, leaves the surface in the
// generated set of the current slot, and can move the parameters to the
// best point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/studies/surface_grid.h"
#include "core/base_dialog.h"

class RtfWindow;

class MseSurfaceStudy : public BaseDialog_Class, public SurfaceGrid {
 public:
  MseSurfaceStudy();
  MseSurfaceStudy(const MseSurfaceStudy& other);
  MseSurfaceStudy& operator=(const MseSurfaceStudy& other);

  int BaseDialog_InitDisplay() override;
  int DialogProcess(int id, int notification) override;

  virtual int MseSurfaceStudy_UpdateControls();
  // The scan; its result code (0 done, -2 dialog cancelled, -4 file prompt
  // cancelled, 1 parameter table, 2 no parameters, 8 invalid parameter or
  // range, 16 storage, 32 data capacity, 64 report window).
  virtual int MseSurfaceStudy_Run();
  virtual int MseSurfaceStudy_WriteTable(RtfWindow* w, const std::vector<double>& v1,
                                         const std::vector<double>& v2,
                                         const std::vector<double>& surface);
  virtual int MseSurfaceStudy_WriteGraph(RtfWindow* w, const std::vector<double>& v1,
                                         const std::vector<double>& v2,
                                         const std::vector<double>& surface);
  // The study keeps nothing in the settings file.
  virtual int MseSurfaceStudy_ProfileRW(int, const std::string&) { return 0; }
  // The environment block: the run count, then (when it is positive) the
  // ranges, parameters, counts and switches: 4 or 104 bytes.
  virtual int MseSurfaceStudy_EnvRW();

  void MseSurfaceStudy_Defaults();

  std::int32_t moveToBest = 0;
  std::int32_t saveFile = 0;
  std::int32_t tabulate = 0;
  std::int32_t reverseX = 0;
  std::int32_t reverseY = 0;
  std::int32_t exchangeXY = 0;
  double elevation = 45.0;
  std::int32_t ratio = 0;
  std::int32_t extended = 0;
  std::int32_t research = 0;
  double transformWeight = 0.0;
  std::int32_t runCount = 0;

  // What the last scan computed: the values of both parameters as they
  // were evaluated, the surface (parameter 1 outer) and its point count.
  std::vector<double> scanValues1;
  std::vector<double> scanValues2;
  std::vector<double> scanSurface;
  std::int32_t scanComputed = 0;

 protected:
  void CopyFields(const MseSurfaceStudy& other);
  void SetRangeFrom(int k, double& lo, double& hi);
};

class MseSurfaceResearchStudy : public MseSurfaceStudy {
 public:
  MseSurfaceResearchStudy();
  int BaseDialog_InitDisplay() override;
  int MseSurfaceStudy_Run() override;
};

// The two objects, made on first use (null when that fails).
MseSurfaceStudy* MseSurfaceDlg_Get();
MseSurfaceResearchStudy* MseSurfaceResearchDlg_Get();
// The share of the scan done, shown by the fit window.
extern double MseSurfaceProgress;

// The fit window's studies by command (5023, 5024, 5028, 5033).
int StudyCommand(int command);

// Both objects back to their defaults (tests).
void MseSurfaceStudy_ResetForTests();
