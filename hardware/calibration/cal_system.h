// The system calibration proper: its settings, the run over the point
// pattern with the fits at the pattern's markers, and the judging and
// keeping of the results (hardware.cnf and the motor file), with the reply
// of a remote command.
//
// The fits change the live generator's constants. A run that does not reach
// its results (cancel, too little light, a lost link, a failed move) puts
// back every constant it started with, so that nothing half-fitted is used
// or saved later; its measured points stay as the generator's backup list.
#pragma once

#include <atomic>

#include "hardware/calibration/cal_settings.h"

class PSG_Class;

// Set by a good fine calibration; its value when the previous call ended.
extern std::atomic<int> CalibOk, CalibOkLast;

// Reads [Hardware] "CalConfig" into the fine and coarse triples (and the
// settle count when the key holds a seventh value).
void CalConfigRead();

// The run's revolutions, points and span from CalConfig (fine, or coarse
// for type 0) and the remote options: "revs=" above 0 replaces them (a
// stored 0 becomes 5), "pts=" and "span=" at least 5 (span then its size,
// at most 180 for type 0); the angle, settle count and calibration
// wavelengths (1000 .. 100000 A) as given; "dl_calib=" for this call.
void CalSettingsFromOptions(int type);

// The remote options of a system calibration that must be numbers: the
// first key whose value is not one, or null.
const char* CalOptionBadNumber();

// The window options of a calibration call and their questions, into the
// generator: the window-calibration level (1 when the attachment's window
// effects are active, else 0; "fitwindows=", then "havewindows=", a level
// above 100 held to 102 .. 116) as its level and havewindows, the
// delta-offset fitting level ("fitdeloffsets=", this call only), the
// window-fit mode (the attachment's, its units digit dropped above level
// 100, then "winfitmode=") as winfitmode, and whether and which windows are
// recalibrated (something, fitwindows, win1, win2; the mode's units digit
// asks, its tens digit picks a window). Options are read only for a remote
// command; the questions are boxes only for the menu.
void CalWindowOptions(PSG_Class& psg);

// The calibration of type type with the settings in CalSettings; the
// detector mask to measure. Replies and messages as a remote command or the
// menu expects them.
void CalSystemRun(PSG_Class& psg, int type, int detMask);

// The refit of stored calibration points (types 400 to 420): the backup
// points ("usebackup") or a calibration data file ("openfile=", else
// "calwork.cal" in the program folder) fitted again by type - 400 (0 and 1
// the polarizer, retarder and joint fits twice, 18 the polarizer and
// retarder fits, 19 the multi-wavelength fit as type 1, others none), then
// judged, kept and replied like a measured calibration. No points is an
// error. The refit needs no link.
void CalRefitRun(PSG_Class& psg, int type);
// The fits of a refit of type 400 + t on the working points (the detector
// and slot of the first): the calibration type of the result stage, the
// last fit's merit and its weighted sum.
struct CalRefitFigures {
  int type = 0;
  double mse = 0, chiFull = 0;
};
CalRefitFigures CalRefitFits(PSG_Class& psg, int t);

// Too many points too dark: more than 3 of them, and more than half the
// point index (counted from 0 over the whole pattern, integer division).
inline bool CalLowIntensityEnds(int lowCount, int index) {
  return lowCount > 3 && lowCount > index / 2;
}

// The acceptance tests (1 = not good enough).
int CalibCheckPsMse(const PSG_Class& g, double mse, int* psFailed, int* mseFailed);
int CalibCheckPsMseFine(const PSG_Class& g, double mse, int* psFailed, int* mseFailed);
int CalibCheckAROffsets(const PSG_Class& g);
int CalibCheckARAll(const PSG_Class& g);
int CalibARCode(const PSG_Class& g);
// The home changes of an accepted run: the retarder's ranges moved by the
// fitted offsets (flag 0, offsets good enough; "nocomphome" or "nohome"
// keeps them), and the polarizer's home moved by the fitted Ps when
// "polhomechange" asks for it or, for type 0, when the polarizer has a home
// switch ("nopolhome" or "nohome" keeps it; a Ps without a bar moves
// nothing).
void Calib_CompHomeChange(PSG_Class& g, int flag);
void Calib_PolHomeChange(PSG_Class& g, int type);
// The writers of accepted results into hardware.cnf, each logging the
// previous value first where the configuration keeps one.
void Calib_SaveDet0J(const PSG_Class& g);
void Calib_SavePolCalibration(const PSG_Class& g);
void Calib_SaveAROffsets(const PSG_Class& g);
void Calib_SaveARModel(const PSG_Class& g);
// The window effects of an accepted run (also outside a remote command):
// the fitted windows into the active configuration, then its zone's
// retarder effects, delta offsets (each when fitted) and window effects
// into hardware.cnf, each logged with the value it replaced.
void Calib_SaveWinEffects(const PSG_Class& g);
// The log lines of the window effects after a run, each with its values
// at 0.75, 1.5, 3 and 6 eV (degrees) and the fit's bars: the retarder
// effects when the run calibrated with windows and a window-fit mode above
// 100, the delta offsets when it fitted them, the window retardances when it
// calibrated with windows (the seven-term forms with their further lines).
void Calib_LogWinEffects(const PSG_Class& g);
// The reply's and log's lines of the terms the options asked for: the
// retarder equalisation pair per range of mask ("fitptos"), the polarizer
// wobble terms and the jitter pair.
void Calib_LogXeqWapMapJ(const PSG_Class& g, int mask);
// The retarder's lines (each only with the retarder present): the coarse
// result; the fine result with its model terms, which for a run that was
// not accepted (ok 0) also says so and sets *poor; the model terms in the
// reply; the offsets in the reply with the sets the options ask for; and
// the thickness and divergence of a run that fitted them (never the
// divergence for type 18).
void Calib_LogCoarse(const PSG_Class& g, double mse, double chiFull);
void Calib_LogARResult(const PSG_Class& g, int type, int ok, double mse, double chiFull, int* poor);
void Calib_LogARParams(const PSG_Class& g, int type);
void Calib_LogAROffsets(const PSG_Class& g);
void Calib_LogKDiv(const PSG_Class& g, int type);
