// The monochromator calibration core: the calibration log with its data
// subfolder, the calibration map (measured signals over one or two scan
// coordinates, as points and as a grid), the clipped-Gaussian peak surface
// fitted to it on the general fitter, the peak-search toolbox, the slit
// calibration, and the remote command "monocal".
//
// Everything lives in two dialog objects that exist for the whole run: the
// grating turret calibration (MonoCalDlg) and the slit and filter
// calibration (MonoSlitCalDlg, whose model is the straight line of a slit's
// signal against its width). Their settings, map and fit results persist
// from one opening to the next.
//
// The peak surface is a product of two clipped Gaussians,
//   value = a . min(1, d exp(-((x - bx)/cx)^2)) . min(1, d exp(-((y - by)/cy)^2)),
// flat-topped for d > 1 (half-width c sqrt(ln d) on each free axis), with
// the weights 1 / (0.01 z + floor) of a detector whose noise grows with the
// signal above a floor. Error bars are the fitter's 90 % bars (1.65 sigma,
// fit/srfit.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base_dialog.h"
#include "fit/srfit.h"
#include "hardware/acquisition/det_channel.h"

class Mono_Class;
class RtfWindow;

// The calibration log: one rich-text file per opening in "monocal" under the
// program folder, with a subfolder of the same stamp for its data files.
struct MonoCalLogState {
  std::string logPath;    // "<program>monocal\monolog_<stamp>.rtf"
  std::string subfolder;  // "<program>monocal\<stamp>"
  RtfWindow* window = nullptr;
};
extern MonoCalLogState MonoCalLog;

// 0 opened, already open or switched off ([Mono] monocalreport 0); 1 the
// folder "monocal" could not be made; 2 the window could not be made.
int MC_LogOpen();
// 0 the subfolder is there; 1 no log open; 2 not creatable.
int MC_LogFolder();
// 0 closed or nothing open; 1 the window refused; 2 still held afterwards.
int MC_LogClose();
// The three summary texts of the active monochromator (CR LF breaks).
void MC_SummaryText(std::string* general, std::string* turret1, std::string* turret2);

// The measurements of a procedure: a flat list of points and, when they form
// one, the same values as a grid addressed [column][row].
struct MonoCalMap {
  std::vector<double> x, y, z, g;            // per point: coordinates, signal, model
  std::vector<double> colValues, rowValues;  // grid coordinates
  std::vector<double> rowSlit1, rowSlit2, rowBacklash;
  std::vector<double> zGrid, gGrid;  // column-major: [i * rowCapacity + j]
  int colCapacity = 0, pointCapacity = 0, rowCapacity = 0;
  int points = 0, cols = 0, rows = 0;
  double wavelength = 0;  // written into the data points when graphed

  double& Z(int i, int j) { return zGrid[static_cast<std::size_t>(i * rowCapacity + j)]; }
  double& G(int i, int j) { return gGrid[static_cast<std::size_t>(i * rowCapacity + j)]; }
};

// Results of MC_FITDATA.
enum MonoCalFitResult {
  kMcFitOk = 0,
  kMcFitCancelled = 1,
  kMcFitOutsideGrid = 2,
  kMcFitTooFewPoints = 3,
  kMcFitFractionTooLow = 4,
  kMcFitNoBracket = 5,
};

class MonoCalDlg_Class : public BaseDialog_Class, public SRFit {
 public:
  MonoCalDlg_Class();
  ~MonoCalDlg_Class() override;

  // The model and the fit points.
  virtual double PeakModel(double x, double y);
  virtual void EvaluateFitPoints();
  virtual void EvaluateModelGrid();
  virtual void CalRevert();

  int NumPoints(int* maxChannels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;

  // Resets the fit fields: parameters 0, noise floor 0.002, the map forgotten.
  void ResetFitFields();

  // ---- the map (mono_cal_map.cpp) ----
  int MC_MapAlloc(int n, int m);
  void MC_MapZero();
  void MC_MapFree();
  void MC_MapReset();
  int MC_MapFromDataSet(int set);
  int GraphFill1D(int set, int add, int mode, double base, int i1, int i2);
  int GraphFill2D(int set, int add);
  int MC_GraphSetup1D(int set, int flags, int layout);
  int MC_GraphSetupContour(int set, int flags, double level, int cols, int rows);
  int MC_GRAPHTEST1(std::string* reply);
  int MC_GRAPHTEST2(std::string* reply);

  // ---- the peak-surface fit (mono_cal_fit.cpp) ----
  double MC_FitWidths(int n);
  double MC_FitShape(int n);
  double MC_FitFull(int n);
  int MC_FITDATA(int addgraph, int quiet, int i1, int i2, int j1, int j2, double fitc, double dfitc,
                 double fitd, double dfitb);
  // 1 + 0.0025 x the widest of the entrance slit, x and (double
  // monochromator) the middle slit; at least 1.
  double MC_GoodFitD(double x);

  // ---- the peak search (mono_cal_search.cpp) ----
  // The signal (DC of the current point) kept out of overload: negated when
  // the overload could not be cleared, 1.0 when aborted.
  double MC_AutoRange(int revs);
  double MC_ReduceSlits(double minw, double target, int revs);
  double MC_BestRange(double x);
  double MC_BestCheckRange(double x);
  double MC_Spiral(double range, double step, double mingood, int ndim, int revs);
  double MC_SearchPeakSweep(double range, double step, double unused, int revs);
  double MC_Climb(double range, double step, double mingood, int ndim, int revs);
  // One reading (its overload in *oload); a lost link sets the abort and
  // error flags and gives 0.
  double McMeasure(int revs, int* oload);
  // Both turrets to the angles; a move refused with the link gone aborts.
  void McMove(double a1, double a2);
  void McStatus(const std::string& text);
  // The monochromator buttons both calibration dialogs carry: set the
  // filter for the wavelength (3021), store the home filter constant and
  // home the wheel (3023), select the source (3039). False for any other
  // control; nothing happens without a monochromator.
  bool McMonoButton(int control, Mono_Class* m);
  // Refreshes the summary texts and the status lines while a dialog shows.
  void MC_ShowStatus();

  // ---- the grating peak calibration (mono_cal_peak.cpp) ----
  // The "Start Calibration" procedure: the log, the run, the report.
  int MC_RunAutoCalibration();
  // Every selected point of the table, repeated under "Loop".
  int MC_AUTOCALIBRATE(double sr, double ss, double mingood, int revs, double fcore);
  // One point: g the grating from 0, point 0 white light, 1 Wvl#1, 2 Wvl#2;
  // mode 0 normal, 1 coarse only, 2 fine only; fcore the minimum slit width.
  int MC_CALTHEPEAK(int g, int point, int mode, double wl, double sr, double ss, double mingood,
                    int revs, double fcore);
  // The last final fit of MC_CALTHEPEAK: the turret angles found, their
  // 90 % bar (the centre's) and whether the point was stored; the bar of
  // every point of the table from its last final fit.
  double peakAngles[2] = {0, 0}, peakError = 0;
  int peakStored = 0;
  double pointError[6][3] = {};

  // ---- the turret dialog's commands (mono_cal_command.cpp) ----
  // Buttons and the check list of the grating turret dialog; 1 handled.
  int DialogProcess(int control, int notification) override;
  // The caret entry of the check list into the wavelength edit and the
  // grating boxes.
  void McCheckListPick();
  // Reads a ".chk" file whole: 0 and the entries taken, else nothing taken
  // and *problem says which line (from 1) is not an entry.
  int McCheckListLoad(const std::string& path, std::string* problem);
  int McCheckListSave(const std::string& path);
  std::vector<int> checkSelected;  // per check-list entry: selected
  int checkCaret = -1;
  double checkWvl = 0;                     // edit 4255
  int checkGratings[5] = {1, 0, 0, 0, 0};  // 4250, 4252, 4253, 4254, 4461 "Extras"
  std::string checkListPath;               // the last ".chk" file
  int homeFilter = 0;                      // edit 3022: the home filter constant "Set HFC" stores

  // ---- the grating peak check (mono_cal_check.cpp) ----
  int MC_RunAutoCheck();
  int MC_AutoCheck(double mingood, int revs, double fcore);
  int MC_CHECK(int g, double wl, double mingood, int revs, double fcore, int extended);
  double MC_CheckPeakScan(int quiet, int steps, int block, double s1, double s2, double mingood,
                          int revs, double fcore);
  // The last check: Nom, Exp, the centre's 90 % bar, the number of
  // re-homes its extended test ran, and whether the table header was
  // written in this run.
  double checkNom = 0, checkExp = 0, checkBar = 0;
  int checkRehomes = 0, checkHeader = 0;
  // The scans of the other extended tests the last check ran.
  int checkLeadLags = 0, checkCenterings = 0, checkBacklashes = 0;

  // ---- the remote command (mono_cal_dlg.cpp) ----
  int MC_DDE(std::string* reply);
  int MC_MEASTEST1(std::string* reply);

  // Log lines through the dialog's copy of the log window; nothing while
  // there is none.
  void McLog(const std::string& text);
  void McLogLine(const std::string& text);
  void McLogRefresh();  // the copy of the window and paths from MonoCalLog

  // The fit parameters, results and start copies.
  double mse = 0, a = 0, bx = 0, cx = 0, by = 0, cy = 0, dd = 0;
  double noiseFloor = 0.002;
  double da = 0, dbx = 0, dcx = 0, dby = 0, dcy = 0, ddd = 0;
  double mse0 = 0, a0 = 0, bx0 = 0, cx0 = 0, by0 = 0, cy0 = 0, d0 = 0;
  int xFixed = 0, yFixed = 0, dFixed = 0;
  // The measurement test's grid fit (centre x, y, their bars, widths x, y,
  // merit and fit points), kept because the row fits after it overwrite
  // the fields above.
  double fit2d[8] = {};

  MonoCalMap map;

  // The current point.
  double wavelength = 0;
  double nominal[2] = {0, 0};
  int grating = 0;
  DetChannel channel;

  // Status texts shown by the dialogs.
  std::string statusText, titleText, stepText;
  std::string summary[3];

  // Settings (defaults of the dialog).
  int filterChoice = 0, sourceChoice = 0, calMode = 0;
  double searchRange = 8.0, searchStep = 0.4, minGoodSignal = 0.006, finalRevs = 10.0;
  double minSlitWidth = 200.0;
  int abortOnError = 0, loop = 0, testOnly = 0;
  double value10 = 10.0;
  // The points to calibrate: gratings 1 to 6 x {white light, Wvl#1, Wvl#2}.
  int calPoints[6][3] = {};
  int whiteLightChange = 0, newSystem = 0, followCheck = 0, applyAllGratings = 0;
  // The check's extended tests and the gratings it tests.
  int leadLag = 0, leadLagCount = 20, rehome = 0, rehomeCount = 1;
  int backlashTest = 0, centering = 0, checkLoop = 0;
  int gratingsToTest[4] = {1, 1, 1, 1};

  // Flags.
  int running = 0, error = 0, calibrating = 0, checking = 0, changed = 0, display = 0;
  // Set by the dialog's Abort button (or a test) while a run reads it on
  // another thread.
  std::atomic<int> abort{0};
  int logLevel = 11, dkFlag = 0;
  int alignFilterIndex = 0;

  // The dialog's copy of the log.
  RtfWindow* logWindow = nullptr;
  std::string logPath, logFolder;

  // The backup taken when a dialog opens, which the revert restores.
  struct Backup {
    int cnf[9] = {};
    double awl[9][2] = {}, a1[9][2] = {}, a2[9][2] = {}, w1[9][2] = {}, w2[9][2] = {};
    int homeFilter = 0;
    double slitHome[2] = {0, 0};
    int haveSlitHome = 0;
    int sourceHome = 0, haveSourceHome = 0;
    std::string calver, calmap1, calmap2;
    // The "Calibration<g><t>" keys as the file held them (had 0: absent),
    // so that a grating first calibrated in the dialog is unconfigured again
    // in the file too.
    std::string calKey[9][2];
    int calKeyHad[9][2] = {};
    int taken = 0;
  } backup;
  int MC_CalSaveBackup();
  // The manual calibration of the current grating at the turrets' present
  // angles (buttons 4207-4209, 4213, 4232, 4225, 4229-4231).
  int MC_ManualCal(int button);
  double trueWvl[2] = {0, 0};
  // The last procedure ended with an error or an abort.
  int lastRunFailed = 0;
  int BaseDialog_CancelLocal(INT_PTR& result) override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  // Opening: flags, the overrides as choices, the backup, the check list,
  // and the defaults of a monochromator configured since the last opening.
  int DialogWM_INITDIALOG_Local() override;
  // Every control to or from its field, then the overrides and the
  // enabling rules; the minimum slit width kept within the slits' range.
  int DialogExchange_Local() override;
  // The controls both dialogs share, the overrides and the rules common to
  // both.
  void McExchangeCommon();
  void McMinSlitRule();
  virtual void McOpenChoices();
  virtual void McConfigDefaults();
  void McFillCheckList();
  std::vector<std::string> checkList;  // list box 4307
  double wvlEdits[9][2] = {};          // Wvl#1 and Wvl#2 of each grating
  int configCount = -1;                // the monochromator's count at the last opening

  std::string graphTitle = "mc_title", graphX = "mc_xlabel", graphY1 = "mc_y1label",
              graphY2 = "mc_y2label";

 protected:
  // One stage fit over the parameters added so far.
  void McAddParm(double* value, const char* name, double lo, double hi);
};

// The slit and filter calibration dialog: its model is the slit's line.
class MonoSlitCalDlg_Class : public MonoCalDlg_Class {
 public:
  MonoSlitCalDlg_Class();
  double PeakModel(double x, double y) override { return SlitModel(x, y); }
  double SlitModel(double x, double y);
  // The slit revert: the slit and source home constants of the backup.
  void CalRevert() override;
  int DialogProcess(int control, int notification) override;

  // ---- the slit calibration (mono_cal_slit.cpp) ----
  int MC_CALtheSLIT(int slit, double wmin, double wmax, double smin, double smax, int revs);
  int MC_CALtheSLIT_RANGE(int slit, double wmin, double wmax, double smin, double smax, int revs,
                          double* r1, double* r2);
  int MC_CALtheSLIT_MEASFIT(int slit, int n, int block, double wmin, double wmax, double smin,
                            double smax, int revs, int detail);
  int MC_AUTOCALIBRATESLIT(double slitmin, double slitmax, double sigmin, double sigmax, int revs);
  int MC_RunAutoSlitCalibration();
  // One motor step of a slit (micrometres): an intercept known worse than
  // that is not stored.
  double McSlitStep(int slit) const;

  double slitOffset[2] = {0, 0};  // the fitted zero of each slit (accepted fits)
  double calOffset[2] = {0, 0}, calError[2] = {0, 0};      // the last calibration's fit
  double checkOffset[2] = {0, 0}, checkError[2] = {0, 0};  // the last check's fit
  int measFitAccepted = 0;
  double endSlits[2] = {0, 0};
  double trueSlit[2] = {0, 0};  // the manual calibration's true widths

  void McOpenChoices() override;
  void McConfigDefaults() override;
  int gratingChoice = 0;
  int modelMode = 0;
  double slitMax = 200.0, slitMin = -10.0, sigMax = 3.0, sigMin = 0.5;
  int slit1 = 1, slit2 = 0, checkOnly = 1, rangeLimitTest = 1, rehomeTest = 1;
  int followSlitCheck = 0, followSourceCheck = 0, followFilterCheck = 0;
  int DialogExchange_Local() override;
};

// The DK monochromators' memory ("Special Functions for DK Monochromators"):
// the listed words of the monochromator's memory image with their factory
// copies (word + 31), the rewrite of one word, the working values over the
// factory copy and back, a re-read, and the turret and slit resets. Copying
// over the factory copy first writes the factory words to a time-stamped
// file in the "monocal" folder and is refused when that file cannot be
// written: it destroys the only reference otherwise.
class MonoDKDlg_Class : public BaseDialog_Class {
 public:
  MonoDKDlg_Class();
  int DialogWM_INITDIALOG_Local() override;
  int DialogExchange_Local() override;
  int DialogProcess(int control, int notification) override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int BaseDialog_CancelLocal(INT_PTR& result) override;

  // The list from the monochromator's image.
  void McDkFill();
  // A line of the list chosen: its word and value text.
  void McDkSelect(int line);
  // "Write NovRam": 0 written; 1 refused (nothing written).
  int McDkWrite();
  // "Change All Factory Values" and "Reset All To Factory Values": 0 done,
  // 1 refused or declined (nothing written).
  int McDkFactoryUpdate();
  int McDkFactoryReset();

  int image[65] = {};
  std::vector<std::string> lines;  // list box 3005
  int selectedLine = -1;           // without a window: the line chosen
  int word = -1;                   // the selected word, -1 none
  std::string valueText;           // edit 3012
  std::string lineText;            // label 3013
  std::string listText;            // edit 3004
  std::string statusText;          // line 3111
  std::string factoryFile;         // the last copy of the factory words
  int running = 0;
};
extern MonoDKDlg_Class MonoDKDlg;

// "Monochromator Manual Control": every motor of the monochromator by hand,
// the detector signal once or continuously, the timed motor exercise with
// its report in the calibration log, and the doors to the calibration and
// DK memory dialogs. The continuous signal measures on its own thread
// through this object's channel; a command arriving meanwhile waits for the
// reading to end (measureLock), so the channel and the link are never used
// by both at once. The exercise runs in its button's command until stopped:
// "Exercise Stop", Esc, Cancel and Exit stop it (closing is refused while it
// runs), and so does a move or reading refused with the link gone, which
// leaves the monochromator where the last good move put it.
class MonoManualDlg_Class : public BaseDialog_Class {
 public:
  MonoManualDlg_Class();
  ~MonoManualDlg_Class() override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogExchange_Local() override;
  int DialogProcess(int control, int notification) override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int BaseDialog_CancelLocal(INT_PTR& result) override;
  INT_PTR BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  // One reading into the signal box; false when none was taken (another
  // reading or the exercise runs, or the link is gone: then also the
  // continuous signal stops).
  bool MC_UpdateSignal();
  // The continuous signal's thread body: a reading, then 250 ms, until
  // signalStop is set.
  void MC_SignalThread();
  // Starts the continuous signal unless it runs.
  void McSignalStart();
  // Asks it to stop and waits (window messages pumped) until it has.
  void McSignalStop();
  int MC_RunExercise();
  int MC_Exercise();
  void McShowStatus();

  // Edits and choices (kept from one opening to the next).
  double wavelength = 5000.0, turretWvl = 5000.0, turretAng = 10.0;
  double slitWidth[2] = {2000.0, 2000.0};
  int revs = 1, continuous = 0, jogIndex = 0, homeFilter = 0;
  int gratingChoice = 0, filterChoice = 0, sourceChoice = 0;
  // The exercise's parts: turrets, slits, filter, source, turret home,
  // slits home, filter home, source home (hidden, not exercised).
  int exTurrets = 0, exSlits = 0, exFilter = 0, exSource = 0;
  int exTurretHome = 0, exSlitsHome = 0, exFilterHome = 0, exSourceHome = 0;

  // The last reading (-1 none yet) and its overload; written by the
  // signal thread under measureLock, shown by the window's thread.
  double signal = -1.0;
  int overload = 0;
  std::string statusText, titleText, stepText;
  std::string summary[3];
  int dkFlag = 0;
  int running = 0;
  // Read by a reading of the signal thread, which the exercise excludes.
  std::atomic<int> exerciseRunning{0};
  std::atomic<int> exerciseStop{0};
  int exerciseErrors = 0;
  // The exercise's timing lines written so far (tests wait on it).
  std::atomic<int> exerciseLines{0};
  // A command that came while a reading ran: run when the reading ends.
  int queuedControl = 0, queuedNotification = 0;
  // The continuous signal: its thread runs; a stop is asked; readings
  // shown in the signal box.
  std::atomic<int> signalRunning{0}, signalStop{1};
  std::atomic<int> signalRepaints{0};
  std::atomic<int> updating{0};
  DetChannel channel;

 private:
  void McRunQueued();
  void McClose();
  void McExTitle(const std::string& title);
  void McExLine(const std::string& line);
  bool McExStopped();
  void McExSlits(bool open);
  void McExWvlReset();
  double McSeconds(std::uint32_t since) const;
  int McCommand(int control);
  std::thread signalThread;
  std::atomic<HWND> signalWindow{nullptr};  // where the thread posts its readings
  std::mutex measureLock;                   // one reading or command at a time
};
extern MonoManualDlg_Class MonoManualDlg;
// The hardware window's "Monochromator Manual Control": the calibration
// dialogs' log level from the keys held, then the dialog.
void MonoManualControlMenu(int ctrl, int shift);

extern MonoCalDlg_Class MonoCalDlg;
extern MonoSlitCalDlg_Class MonoSlitCalDlg;

// The wavelength check list: an entry's text (the wavelength right-aligned
// in 8 characters, two blanks, the flags "1234x" or "_"), its sorted
// insertion (its position), and an entry parsed from typed text (-1 when
// empty).
std::string MC_CheckListEntry(double wavelength, int flags);
int MC_CheckListInsert(std::vector<std::string>& list, const std::string& entry);
int MC_CheckListAdd(std::vector<std::string>& list, const std::string& text);
// The slit widths of the check's centring test from the reference's: each
// step widens both by their width, at least 100, up to the maximum (taken
// once within 100 of it); at most seven steps, the last at the maximum.
std::vector<std::pair<double, double>> MC_CenteringSlits(double s1, double s2, double slitMax);

// The remote command "monocal" (the interpreter's handler).
void DDE_MonoCal();
