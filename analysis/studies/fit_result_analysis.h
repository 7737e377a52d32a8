// The repeated-fit analysis ("Monte Carlo Fit-Result Analysis"): it judges
// a finished fit by fitting the same model again and again to modified
// copies of the experimental data (sets refilled at random from their own
// groups of points, with or without replacement, or points moved by noise
// scaled by their error bars) and reports the scatter of the fitted
// parameters beside the reference fit's values and error bars.
//
// One object holds the settings (its dialog, the settings-file line
// "MonteCarlo", the environment record) and, only while a run lasts, the
// work data. The main instance serves the fit window's command 5031, the
// settings file and the environment file; the variant (command 5032) runs
// the same analysis under its own dialog and hands its settings and results
// to the main instance afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/matrix2d.h"
#include "core/base_dialog.h"
#include "core/complex.h"
#include "core/running_stats.h"
#include "data/data_set.h"
#include "fit/engine/fit_flags.h"
#include "fit/regression/fit_thread.h"

class LayerBase;
struct CalcContext;
class RtfWindow;
namespace platform {
class RichTextEditor;
}

// The points of one appended file of one data set, sorted and cut into
// groups of points measured together.
struct FitStudyDataBlock {
  std::int32_t slot = 0;
  std::int32_t appendedFile = 0;
  std::int32_t groupCount = 0;
  std::int32_t drawCount = 0;
  std::vector<DataPoint> points;
  // Start of each group, then the number of points.
  std::vector<std::int32_t> groupStarts;
};

// One fit: its outcome and a (value, error) pair per counted parameter.
struct FitStudyFitRecord {
  FitOutcomeRecord outcome;
  std::vector<std::pair<double, double>> values;
};

// One active fit parameter of the run.
struct FitStudyParmEntry {
  double referenceValue = 0.0;
  std::int32_t parmIndex = 0;      // its entry in the fit-parameter list
  std::int32_t expandedIndex = 0;  // its expanded parameter
  std::int32_t column = -1;        // its pair in each fit record; -1 excluded
  std::int32_t excluded = 0;
};

// One wavelength of a layer's optical-constant analysis: the reference
// model's two components (n and k, or eps1 and eps2) and the weighted
// statistics of what each repeated fit made of them.
struct OptConstWvlRecord {
  double wvl = 0.0;   // in the spectral unit current when the list was built
  double wvlA = 0.0;  // the same in Angstrom
  Complex reference{0.0, 0.0};
  RunningStats_Class first;
  RunningStats_Class second;
};

// A layer offered for the optical-constant analysis.
struct FitStudyLayerEntry {
  std::int32_t slot = 0;
  std::int32_t layerIndex = 0;
  LayerBase* layer = nullptr;  // not owned
  std::string label;
  std::vector<OptConstWvlRecord> stats;
};

// The seven spectral unit names of the dialog, in code order.
extern const char* const kFitStudyUnitNames[7];

class FitResultAnalysis : public BaseDialog_Class {
 public:
  FitResultAnalysis();
  FitResultAnalysis(const FitResultAnalysis& other);
  FitResultAnalysis& operator=(const FitResultAnalysis& other);
  ~FitResultAnalysis() override;

  int BaseDialog_InitDisplay() override;
  int DialogProcess(int id, int notification) override;

  // The run (type: the fit type handed to Fit); its result code.
  virtual int FitResultAnalysis_Run(int type);
  // Data blocks and the three rewrites of the experimental sets; 0 or -1.
  virtual int DataPost_Sort();
  virtual int DataPost_Restore();
  virtual int DataPost_BootStrap();
  virtual int DataPost_CrowBar();
  virtual int DataPost_Modify();
  // The two correlation tables (records: the fit records filled, the
  // reference included); 0.
  virtual int FitResultAnalysis_RefCorrReport(RtfWindow* report, int records);
  // The wavelength list and the records of the selected layers (0, or 32
  // when storage failed); the graphs (-1 without a report); the table.
  virtual int FitResultAnalysis_WvlList();
  virtual int FitResultAnalysis_OptConst(RtfWindow* report);
  virtual int FitResultAnalysis_OptConstReport(RtfWindow* report);
  // One repeated fit's optical constants into every selected record, with
  // the weight w (the reference's data points over the fit's).
  void OptConstAddSamples(CalcContext& cx, double w);
  // Settings file (direction 0 reads) and environment record.
  virtual int FitResultAnalysis_ProfileRW(int direction, const std::string& file);
  virtual int FitResultAnalysis_EnvRW();

  // Enables the controls from their current states.
  void FitResultAnalysis_UpdateControls();
  // Builds the analysis layers from the models in use.
  void BuildAnalysisLayers();
  // Empties the work data and frees their storage.
  void FreeWorkData();

  // ---- Work data (filled and emptied by a run) ----
  std::vector<std::vector<DataPoint>> savedSets;
  std::vector<FitStudyDataBlock> dataBlocks;
  std::vector<FitStudyFitRecord> fitRecords;
  std::vector<FitStudyParmEntry> parmEntries;
  std::vector<std::pair<double, double>> parmSummary;
  Matrix2DTri refCorrelation;
  Matrix2DTri fitCorrelation;

  // ---- Settings ----
  std::int32_t runCount = 0;
  std::int32_t refitAtStart = 1;
  std::int32_t repeats = 5;
  std::int32_t maxFitIterations = -1;
  std::int32_t tabulateAll = 0;
  std::int32_t correlationAnalysis = 0;
  std::string analysisName;
  std::string fillModeLabel;
  std::int32_t saveEnvFiles = 0;
  std::int32_t debugPanel = 0;
  std::int32_t debugDumps = 0;
  std::int32_t fillMode = 0;
  double refillPercent = 100.0;
  double refillPercentNoReplace = 50.0;
  std::int32_t modifyTarget = 0;
  double noisePercent = 100.0;
  std::int32_t optConstGraph = 0;
  std::int32_t optConstTable = 0;
  double optConstDeviations = 1.0;
  std::vector<FitStudyLayerEntry> analysisLayers;
  std::vector<std::int32_t> layerSelection;
  std::int32_t wvlMode = 0;
  double wvlStart = -1.0;
  double wvlEnd = -1.0;
  double wvlStep = 1.0;
  std::int32_t wvlUnit = -1;
  RunningStats_Class dataPointStats;
  std::int32_t rescaled = 0;
  // The wavelength list of the optical-constant analysis: (display unit,
  // Angstrom).
  std::vector<std::pair<double, double>> wvlList;

 protected:
  void SetDefaults();
  // The settings brought into their ranges after a load.
  void ClampLoadedSettings(int previousUnit);
  void CopyFields(const FitResultAnalysis& other);
  // The report's statistics table with its notes, and the table of every
  // fit (n: the records filled).
  void WriteStatistics(RtfWindow* w, int n, int accumulated);
  void WriteIterations(RtfWindow* w, int n, int accumulated);
};

// The variant: the same analysis under its own dialog; after its run the
// main instance becomes a copy of it.
class OlvanFitResultAnalysis : public FitResultAnalysis {
 public:
  OlvanFitResultAnalysis();
  int FitResultAnalysis_Run(int type) override;
  int DataPost_BootStrap() override { return FitResultAnalysis::DataPost_BootStrap(); }
  int DataPost_CrowBar() override { return FitResultAnalysis::DataPost_CrowBar(); }
  int DataPost_Modify() override { return FitResultAnalysis::DataPost_Modify(); }
};

// The two instances, made on first use (null when that fails).
FitResultAnalysis* FitResultAnalysisDlg_Get();
OlvanFitResultAnalysis* OlvanFitResultAnalysisDlg_Get();

// The fit window's commands 5031 (main) and 5032 (variant) and the
// environment record reach the analysis through the fit studies' port, the
// memory re-allocation through its capacity step; the shell installs both
// at start-up (and calls the settings-file exchange itself).
void InstallFitStudiesPort();

// The document of the report the last run handed over (tests read it).
const platform::RichTextEditor* FitResultAnalysis_LastReport();

// Both instances back to their defaults (tests).
void FitResultAnalysis_ResetForTests();

// Tests: while positive, each sizing of the analysis's work data counts it
// down, and the one that brings it to zero fails as a full memory would.
extern int FitStudySizingFailsAt;

// The analysis's sizing of a work vector: 0, or -1 when it failed.
template <typename T>
int FitStudyResize(std::vector<T>& v, std::size_t n) {
  if (FitStudySizingFailsAt > 0 && --FitStudySizingFailsAt == 0) return -1;
  return VecResizeChecked(v, n);
}
