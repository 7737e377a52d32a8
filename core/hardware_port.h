// What the other layers ask of the instrument side: the window effects
// (cell windows and Delta offsets) applied to a result, to a Jones matrix
// and to a measured Psi and Delta, the shell's start-up and close of the
// instrument, and the status text the hardware actions show when they end. Without the instrument
// each window-effects operation answers false; the calculation then fails the point that needs it
// and says why once, so no number is made up.
#pragma once

#include <string>
#include <vector>

#include "core/matrix4.h"
#include "core/ports.h"
#include "platform/win_types.h"

struct WindowEffects_Class;
struct CalGraphArrays;
struct JonesMatrix;
class PSG_Class;

// One channel's calibration rows of the multichannel instrument, as the
// graph of calibration data reads them: per polarizer azimuth (degrees) the
// measured and the model Fourier coefficients, Alpha and Beta, or with the
// fourth harmonic Alpha2, Beta2, Alpha4 and Beta4.
struct CalibrationRow {
  double polarizer = 0;
  double measured[4] = {};
  double model[4] = {};
};
struct CalibrationRows {
  int channels = 0;        // channels the instrument has
  int fourthHarmonic = 0;  // the fourth harmonic is calibrated
  std::vector<CalibrationRow> rows;
};

// One simulated acquisition card's state after an acquisition.
struct SimCardReading {
  double gain = 1.0;
  int gainindex = 0;
  int overload = 0;  // 1 when the card counted an overload
};
// What a simulated acquisition hands the acquisition: the samples of one
// buffer summed over the co-added revolutions, interleaved by slot, the
// co-add count, each card's state and the card of each slot (-1 none). The
// caller keeps the record, so that an acquisition allocates nothing after
// its first.
struct SimAcquisition {
  std::vector<double> buffer;
  int coadd = 0;
  std::vector<SimCardReading> cards;
  std::vector<int> order;
};

class HardwarePort {
 public:
  virtual ~HardwarePort() = default;
  // The window effects on a calculated Mueller matrix or Jones matrix at
  // the point's inverse wavelength (1/Angstrom; the record is the model's
  // own and stays as it is); false when none can be applied.
  virtual bool ApplyWindowsToResult(const WindowEffects_Class& w, double invWvl, RMat4& m,
                                    int configuration);
  virtual bool ApplyWindowsToJones(const WindowEffects_Class& w, double invWvl, JonesMatrix& j,
                                   int configuration);
  // Psi and Delta (degrees) of a Mueller matrix seen through the windows.
  virtual bool WindowPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi,
                              double* delta);
  // The same of an isotropic sample's front matrix, iso = {m11, m12, m33,
  // m34} of its block form, through the windows at invWvl; here
  // ApplyWindowsToResult of the block form, then WindowPsiDelta (an owner
  // may form only what the analyzer reads).
  virtual bool WindowPsiDeltaIso(const WindowEffects_Class& w, double invWvl, const double iso[4],
                                 double* psi, double* delta);
  // Corrects a measured Psi and Delta (degrees) at a wavelength (Angstrom)
  // for the cell windows; false when no correction can be made.
  virtual bool CorrectMeasuredForWindows(const WindowEffects_Class& w, double wvl, double* psi,
                                         double* delta);
  // The windows' correction of a model value given as a complex ratio
  // rho = x + iy at a wavelength (Angstrom); false when none can be made.
  virtual bool CorrectRhoForWindows(const WindowEffects_Class& w, double wvl, double rho[2]);
  // Initialises the instrument ("AUTOINIT=" on the command line, family 0).
  virtual void AutoInitialise();
  // Moves the instrument to its rest positions before the program closes
  // (family 0; the multichannel family has its own).
  virtual void ShutdownPositioning();
  virtual void MultichannelShutdownPositioning();
  virtual void CloseLink();
  // A dynamic acquisition runs (the data slot may not change).
  virtual bool DynamicAcquisitionRunning();
  // The graph of calibration data. The current polarization state
  // generator fills the caller's calibration graph arrays (hardware/psg's
  // CalGraphArrays) from its stored calibration points, measured and model
  // values or their differences; false when no generator can now (nothing
  // drawn), which includes while a hardware action runs: its points and
  // coefficients belong to the action's thread then.
  virtual bool PsgGraphCalData(int differences, CalGraphArrays* arrays);
  // The calibration rows of one channel of the multichannel instrument;
  // false when there are none.
  virtual bool MultichannelCalibrationRows(int channel, CalibrationRows* out);
  // The Mueller matrix of the current sample model at a wavelength
  // (Angstrom) and angle of incidence (degrees), which the generator's
  // sample stage of type 10 applies (the measurement procedures supply
  // it); false when the model cannot be calculated (the train then fails
  // its point and says why).
  virtual bool ModelMuellerAt(double wvl, double aoi, RMat4* m);
  // The Mueller matrix of the automatic retarder's plate modelled as one
  // biaxial layer (calcmode 6 of the generator's compensator stage): at a
  // wavelength (Angstrom), angle of incidence and the plate's rotation
  // (degrees), its thickness (microns) and the layer's "Thetax", "Thetay",
  // "Phi2" and "nano-deln"; false when it cannot be calculated (the train
  // then fails its point and says why).
  virtual bool RetarderLayerMuellerAt(double wvl, double aoi, double rotation, double thickness,
                                      double thetaX, double thetaY, double phi2, double deltaN,
                                      RMat4* m);
  // The retarder material's index functions at a wavelength in microns, as
  // the retarder's biaxial layer (kind 52) reads them: the first (ordinary)
  // index n, the same shifted by shift x 1e-9, and the second index, whose
  // material follows the instrument's configuration; false without the
  // generator (the layer then fails its point).
  virtual bool RetarderIndices(double lambda, double shift, double* n, double* nShifted,
                               double* second);
  // The buffer-level simulator of the offline instrument (full-buffer
  // simulation). It takes the instrument's current optical state
  // (polarizer, wavelength, grating, slits, shutter) and adds revolutions,
  // when positive, to its clock; false without the simulator.
  virtual bool SimulatorUpdate(int revolutions);
  // One simulated acquisition of revs revolutions (its co-add mode may
  // reduce them) with the generator's revolution cycle, in the current
  // optical state; false without the simulator (nothing measured).
  virtual bool SimulatorAcquire(int revs, int cycle, SimAcquisition* out);
  // Rebuilds the hardware window's status text from the instrument's state
  // (the outermost end of every hardware action asks for it).
  virtual void StatusShow();
  // Loads the default measurement method and applies it to the live
  // settings (the generator's first configuration asks for it; the
  // measurement procedures supply it).
  virtual void LoadDefaultMethod();
  // The firmware update the version check at a link start offers (0 on
  // success, else the failing step's negative code); initialise_after runs
  // the whole hardware initialisation afterwards, else only the link is
  // opened again. The link service supplies it; without it nothing is sent
  // and the answer is -1.
  virtual int FirmwareUpdateRun(int initialise_after);
  // The controller-program update of development mode, by the same
  // confirmed, manifest-checked path (0 on success, else negative);
  // no_initialise 0 runs the hardware initialisation afterwards. The link
  // service supplies it; without it nothing is sent and the answer is -1.
  virtual int ControllerProgramUpdateRun(int no_initialise);
  // The controller's digital-I/O dump as text (the hardware window's I/O
  // dump chord): 0, or -1 with the text empty and the error reported. The
  // link service supplies it; without it nothing is sent and the answer is
  // -1.
  virtual int IoPortDump(std::string& text, int switch_count, int group);
  // Makes the delta offsets of a model's options the instrument's system
  // settings (the options dialog's window-effects button with Ctrl, Alt and
  // Shift held); false when nothing was saved. The link service supplies it.
  virtual bool SaveDeltaOffsetsAsSystem(const WindowEffects_Class& options);
  // Sets the detector gain index (100: automatic gain) as the hardware
  // initialisation does (the signal display's gain options); false when
  // nothing was set.
  virtual bool GainIndexSet(int index);
  // Presets the live measurement method's translator-scan ranges: start,
  // end and step of axis 1, then of axis 2 (the translator set-up asks for
  // it when a single-axis translator becomes active; the measurement
  // procedures hold them); false when nothing was set.
  virtual bool TranslatorScanRangesSet(const double ranges[6]);
  // One detector diagnostic of the multichannel family's remote "Signal"
  // query ("fouriernoise", "nlcorrect", "rawdata", and "stopmotor", which
  // needs the counter commands) at revs revolutions per measurement, its
  // reply in the command's reply text; the diagnostics above the
  // acquisition answer it. False when none ran.
  virtual bool MultichannelDiagnostic(const char* query, int revs);
  // The multichannel family's dynamic acquisition started as its menu
  // entry starts it (its settings, or its reasons not to run, are its
  // own); the acquisition above the instrument answers it. False when
  // none ran.
  virtual bool MultichannelDynamicStart();
  // The sample alignments above the angle bases, which a base's alignment
  // starts: whether the tilt aligner's normal-incidence quad detector is
  // configured; the tilt alignment with that detector (its result); the
  // multichannel crosshair alignment on the detector array (a 1: the
  // detector set becomes the alignment set; jogZ: arrow keys jog the Z
  // stage; the display follows the family's settings; 0 ended, negative
  // failed); the Z alignment by the array's intensity (0 ran). Without the
  // alignments there is no detector and each answers -1 with nothing moved.
  virtual bool NormalQuadConfigured();
  virtual int QuadTiltAlign();
  virtual int ArrayAlign(int a, int jogZ);
  virtual int ArrayZAlign(int a);
  // The automatic sample alignment of the spectroscopic family (tilt, then
  // Z) that the load-lock procedure runs after a new sample is loaded; the
  // alignment above the load lock answers it. False when none ran.
  virtual bool SampleAlignAfterLoad();
  // Records the generator's last point (the purge monitoring's signal and
  // target) into the current experimental set at wvl and angle, time and
  // first extra value the minutes given, and refreshes the graph; the scan
  // recorder above the load lock answers it. False when nothing was
  // recorded.
  virtual bool PurgeRecordPoint(double wvl, double angle, double minutes);
  // Runs a positioner move dialog (its template and type) modally over the
  // hardware window for a procedure below it that needs the operator's
  // numbers: true when the operator confirmed it, with the values entered
  // in value1 and value2 (either may be null); otherwise they are left as
  // they were. The instrument's top owns the dialog procedure; without it
  // nothing is asked and the answer is false.
  virtual bool PositionerMoveDialog(const char* templateName, unsigned type, double* value1,
                                    double* value2);
  // Appends the generator's calibration table (its values, then their
  // headers) to "cal<part>.log", with the rotating-compensator generator's
  // own columns when it is one (the variant's calibration fit asks for it
  // at two of its stages while the calibration-table log switch is on).
  // The calibration supplies it; false when nothing was written.
  virtual bool CalTableLog(PSG_Class& psg, const char* part);
  // The instrument's warm re-initialisation (the monochromator's manual
  // control offers it); true when it ran, whatever its outcome, which the
  // initialisation flags and the status text tell. The top supplies it;
  // without it nothing is sent.
  virtual bool WarmReinitialise();
  // The program's log dialog, run nested in owner's window (the
  // monochromator's manual control opens it); false when there is none.
  virtual bool LogDialogNested(HWND owner);
  // The hardware menu's translator move (its dialog, then the move), which
  // the multichannel initialisation offers once it has homed a translator
  // whose position was lost; false when there is none. The top supplies
  // it.
  virtual bool TranslatorMoveDialog();
  // The multichannel family's single measurement of all its measurement
  // channels into the current experimental set ("Performing Single
  // Measurement") at the polarizer setting, over revs revolutions, its
  // points of type pointType (the focusing-probe alignment's
  // straight-through reference); the family's dynamic acquisition above
  // the instrument answers it. 1 measured, 0 failed, -1 when none ran.
  virtual int MultichannelSingleMeasurement(double polSetting, int revs, int pointType);
  // The instrument's angle settings dialog, in which the operator enters
  // where the angle base's stages stand (the multichannel initialisation
  // asks it when the motor file is gone and the base cannot home); false
  // when there is none. The top supplies it.
  virtual bool AngleSetupDialog();
  // The settings dialog of a scan started from the hardware window's menu
  // (which: 0 the ellipsometric scan's, 1 the R&T scan's), expanded while
  // Shift was held at the menu command: 1 OK, 0 Cancel (the live settings
  // then as they were), -1 when there is none. The top runs the dialogs of
  // hardware/measurement/procedures/dialogs.
  virtual int ScanSettingsDialog(int which);
};

namespace ports {
HardwarePort& Hardware();
// nullptr puts the default back.
void RegisterHardware(HardwarePort* port);
bool HardwareIsDefault();
}  // namespace ports
