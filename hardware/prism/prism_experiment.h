// The prism refractometer's one object: the modal dialog "Minimum-Deviation
// Prism Measurement" and the holder of every setting and piece of state of
// the experiment (geometry of the prism and of the sample positions, sweep
// and deviation settings, the calibration list with its fitters, run flags,
// status lines, the link to the rich-text log), kept in the section
// MinDeviation of hardware.cnf. Its procedures measure through one routine
// (SWEEP1PT: monochromator, retarder, polarizer, one reading of its own
// detector channel) and the detector-arm sweeps built on it (P_Sweep), fit
// each sweep's peak (SweepFit) into one point of a deviation fitter, and log
// into the prism log with its data folder of result files.
//
// Everything runs on the thread of the command that started it; the waits
// dispatch window messages so that Abort (which only sets the stop flag)
// reaches a running procedure. The stop flag is atomic: a remote
// "hardcancel" or a test may set it from another thread.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/base_dialog.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/prism/prism_fitter.h"
#include "hardware/prism/sweep_point.h"

class RtfWindow;

// The prism log: one rich-text file, a data folder beside it named like it
// without its extension, and the stamp every result file carries.
struct PrismLogFileRecord {
  std::string path;
  std::string dataFolder;
  std::string stamp;
  RtfWindow* window = nullptr;
};
extern PrismLogFileRecord PrismLogFile;

// 0 already open; 1 the default folder could not be made; 2 an opening was
// attempted (PrismLogFile.window says whether it succeeded).
int PrismLog_Open();
// 0 closed or nothing open; 1 closing failed; 2 the window stayed set.
int PrismLog_Close();
// 0 the data folder exists or was made; 1 no log; 2 it cannot be made.
int PrismLog_MakeFolder();

// P_Sweep's results (x + 10: the failure came from a lost initialisation).
enum PrismSweepResult {
  kSweepOk = 0,
  kSweepNoStorage = 1,
  kSweepNotInitialized = 2,
  kSweepAngleFailed = 3,
  kSweepPreMoveFailed = 4,
  kSweepPreMeasureFailed = 5,
  kSweepMeasureFailed = 6,
  kSweepOverloadFailed = 7,
  kSweepBadStep = 8,
  kSweepLostInit = 10,
  kSweepNoPoints = 20,
};

class PrismDeviation_Class : public BaseDialog_Class {
 public:
  PrismDeviation_Class();
  ~PrismDeviation_Class() override;

  // ---- the dialog (prism_dialog.cpp) ----
  int DialogExchange_Local() override;
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int BaseDialog_CancelLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;
  void PrismDlg_ExchangeSettings();
  void PrismDlg_UpdateControls();
  void PrismDlg_ExchangeWindowCombo();
  void PrismDlg_ExchangeWavelengths();
  void PrismDlg_ExchangeSlits();
  void PrismDlg_ExchangeSkipRange();
  void PrismDlg_ShowTestPanel();
  void PrismDlg_LayOutList();
  // The display unit changed in combo 28775.
  void PrismDlg_UnitChange(int unit);
  int PrismDlg_InitDisplay();
  int PrismDlg_OkLocal(INT_PTR& result);
  int PrismDlg_CancelLocal(INT_PTR& result);
  int PrismDlg_DialogProcess(int control, int notification);
  int PrismDlg_CloseLog(int keepControls);
  void PrismDlg_ShowStatus();
  // Puts status line 1 and shows both.
  void PrismStatus(const std::string& line1);
  void PrismDlg_ListRefill();
  int PrismDlg_ListInsert(int entry, double wavelength, int select);
  void PrismDlg_ListRemove(int entry);
  void PrismDlg_StoreListSelection();
  void PrismDlg_SelectAll(int select);
  void P_wvllistcnt();
  // The log header of the test commands; nonzero when the log cannot be
  // opened (its box shown).
  int PrismTestHeader(const char* started);
  // The settings clamped to their ranges (what "get" does to typed values).
  void PrismClampSettings();

  // ---- the log and result files (prism_log.cpp) ----
  int PrismAddComment();
  int PrismDlg_DataFolder();
  int FileSaveScatterData(int slot, int first, int last, const char* prefix);
  int FileSaveDeviationData(int slot, const char* prefix, int mode);
  int FileSaveIndexMaterial(const char* prefix, int selection, int ask);
  void PrismLogLine(const std::string& text);
  void PrismLogTime();

  // ---- the calibration list, tables and graphs (prism_tables.cpp) ----
  // Grows the list to count entries (-1 for count <= 0, 0 done).
  int PrismFitterSlots(int count);
  // Stores the fitter (owned from then on) in the list, replacing an entry
  // of the same wavelength unless wvlrepeatok; keeps the index sorted.
  // 0, or 1 when the list has no room (the fitter is then released).
  int PrismEntryInsert(std::unique_ptr<prismfitter> fitter, int* index);
  // The entries in wavelength order.
  std::vector<int> PrismSortedEntries() const;
  int IndexTable(int selectedOnly, int tableMode);
  void CalibrationSummaryTable(int selectedOnly, int measuredOnly);
  void ScanTable(prismfitter& f, int pathColumns, int slotColumn, int refine, int secondRef);
  int GraphDeviation1Curve(prismfitter* f, int slot, int addGraph, int single);
  int GraphDeviationCurves(int slot, int selection);
  int GraphIndexCurve(int slot, int graphMode);
  // The live graph arranged for the curves just written; bit 0x100 of
  // quantity pastes it into the log.
  int GraphPrismStyle(int quantity, int style);
  int PrismDlg_SaveIndexValues();
  // The wavelength in the display unit with its unit ("500.00 nm").
  static std::string PrismWvlText(double angstrom);

  // ---- sample positioning, tracking and tip alignment (prism_position.cpp) ----
  int PXYZset(int positionMode);
  int PXYZtrack(int positionMode, prismfitter* f, double stageAngle);
  int PrismTipAlign();
  // The tip alignment's key handling (the hook's body): a key-down event.
  void PrismTipAlignKey(int key, int ctrl, int shift);
  // A prompt for the person at the instrument: 0 done, 1 ended (Escape,
  // Abort or a lost link: the stop flag is set).
  int PrismPrompt(const std::string& text);

  // ---- the calibration scan and the measurements (prism_procedures.cpp) ----
  int PrismCalibrationScan();
  // The load lock, the transmission switch and the slits before a run
  // (setSlits: both slits to their settings, else only the middle slit's
  // pending reset).
  void PrismMonoPrepare(int setSlits);
  void PrismSlitSummary();
  int PrismMeasureN(int refit);
  int PrismMeasureK(int refit);
  // The dialog's run commands: the log header, the procedure, the
  // end-of-run text.
  int PrismDlg_Calibrate();
  // useSelection: measure the selected entries without asking.
  int PrismDlg_MeasureN(int refit, int useSelection);
  int PrismDlg_MeasureK(int refit, int useSelection);
  int PrismDlg_TipAlign();
  // The dependency test of a test-panel button: the index measurement (or
  // with "Test MeasK" the extinction) repeated while the button's setting
  // steps from the test start to the test end, a table of the results.
  int PrismDlg_Tests(int control);

  // ---- the sweeps (prism_sweep.cpp) ----
  int SWEEP1PT(SweepPoint& point, int* overload);
  double sigsim(SweepPoint& point);
  // A sweep ended by the stop flag: its log line, result 0.
  int PrismSweepStopped();
  int P_Sweep(int mode, SweepPoint& ref, double ang, int revs, double s1, double c, double s2,
              double step, double scale, int* count, int* ipeak, int* oload);

  // ---- the sweep fits (prism_sweepfit.cpp) ----
  void PackPF(prismfitter& f);
  int SweepFit(prismfitter* f, PfPoint& point, int set, int slot);
  int CoarseA(prismfitter* f, int k, double ang, double lo, double nominal, double hi, int* oload,
              int* code);
  int TakeDatafine(prismfitter* f, int k, std::vector<PfPoint>& points, double daest, double ddest,
                   int* oload, int* code);
  int FitTest(int set);
  // The first count entries of the sweep storage into slot 0.
  void PrismLoadSweep(const prismfitter& f, int count);

  // ---- settings ----
  int mode = 0;
  double indexEstimate = 1.5, indexMin = 1.3, indexMax = 1.8;
  double angABC = 60.0, angCBD = 60.0;
  double windowInUse = 0;
  double simWindowIndex = 1.5;
  double liquidcellwindow = 1.0;
  int revs = 5;
  std::string status1, statusPrefix, statusSuffix, status2;
  int busyFlag = 0;
  std::atomic<int> stopFlag{0};
  int running = 0;
  int errorFlag = 0;
  int abortonerror = 0;
  int listBuilding = 0;
  int debugLevel = 0;
  int wvlrepeatok = 0;
  int logExtraGraphs = 0, extraGraphsLevel = 1;
  int testmode = 0;
  int runNumber = 0, fileNumber = 0, reservedCount = 0;
  int selectedCount = 0, measuredCount = 0, refinedCount = 0;
  std::string comment = "comment";
  int xAbility = 0, yAbility = 0, xyAbility = 0;
  int simcalibration = 1;
  int zerocal = 0;
  int deviationnum = 5;
  double polarizer = 0;
  double scatterrange = 2.5, scatterstep = 0.05, deviationrange = 0.2, scattercoarse = 0.5;
  double xyzcal[3] = {0, 50, 0}, xyzdata1[3] = {0, 0, -3}, xyzdata2[3] = {0, 0, -5};
  double mindeviationerror = 0.0025;
  double patherror[2] = {0.1, 0.01};
  int zstageautocal = 0;
  int promptFlag = 1;
  int ambientmode = 0, liquidcellwindowmode = 0;
  double zapex = 0, xapex = 0;
  double detarm = 300.0;
  int ztracking = 0, liquidcell = 0;
  int edgeForce = 0;
  int mirroredSweep = 0;
  double currentXYZ[3] = {0, 0, 0};
  int kinterleave = 0;
  double trackedZ = 0;
  double maxaoi = 80.0;
  double tipalign[3] = {0, 65, 65};  // tilt, stage angle, deviation
  // The tip alignment's state: steps pending (key units) and their done
  // flags, applied by the loop's next cycle.
  int tipActive = 0, tipHook = 0;
  std::atomic<int> tipStopRequest{0};
  int tiltDone = 1, angleDone = 1, deviationDone = 1, zDone = 0, xDone = 0, yDone = 0;
  double tiltStep = 0, angleStep = 0, deviationStep = 0, zStep = 0, xStep = 0, yStep = 0;
  SweepPoint tipPoint;
  double tipMaximum = 0.001;
  // The expected deviations of a run: for n-est, n-min and n-max the
  // minimum deviation, its stage angle and the deviation window there.
  struct Expected {
    double dmin = 0, stage = 0, lo = 0, hi = 0;
  };
  Expected expected[3];
  prismfitter* currentFitter = nullptr;
  // The calibration list: one fitter per calibrated wavelength, owned, with
  // the entry's bookkeeping.
  struct Entry {
    std::unique_ptr<prismfitter> fitter;
    double wavelength = 0;
    int selected = 0, state = 0, status = 0;
  };
  std::vector<Entry> list;
  std::vector<int> sortedIndex;
  int entryCount = 0;
  std::vector<SweepPoint> sweep;  // the last sweep's points
  double simIndex = 1.7, simOffset = 5.0, simAmbient = 1.0, simAngcal = 0;
  double testStart = 0, testEnd = 1.0;
  int testPoints = 2, testRepeatFirst = 0, testAlwaysCal = 0, testLoops = 1, testExtinction = 0;
  DetChannel channel;
  RtfWindow* logWindow = nullptr;
  std::string indexFileName;
  int pointDataType = 186;
};

PrismDeviation_Class& PrismExperiment();
// 1 when two wavelengths are the same (within a millionth of the first).
int WvlWithin(double a, double b);
// The live graph drawn to the clipboard and pasted into the log (a tab
// before it when asked, then the line breaks); saves the log. 0 when the
// picture went in.
int PrismGraphToLog(RtfWindow* log, int tabBefore, int breaksAfter);
// Opens the dialog (hardware menu 8056) at a debug level: 111 with Ctrl,
// 11 with Ctrl and Shift, 0 otherwise.
void PrismDlg_Show(int level);
// Reads (nonzero) or writes the section MinDeviation of hardware.cnf.
int MinDeviationConfig(int read);
// A wavelength as the prism's tables write it (the display unit's
// precision), and the name of that unit.
std::string PrismTableWvl(double angstrom);
const char* PrismTableUnitName();
// 1 while a dependency test runs a measurement.
extern int PrismDependencyTest;
