// The goniometer multichannel instrument ([Hardware] EllipsometerClass
// "htqq"): one object that owns the instrument's part of the hardware
// window (its menu, the commands the window does not keep, the status text)
// and offers the scans and the calibration as operations. Its state lives in
// the globals below and in the objects of the generator, the acquisition and
// the motion code; the object itself holds nothing.
//
// Beside it the system status checks: the records of [SystemStatus], read
// and kept, evaluated by nothing.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/menu.h"

class Instrument {
 public:
  virtual ~Instrument() = default;
  // The hardware menu's commands the window hands over; 1.
  virtual int InstrumentCommand(int id);
  // Appends the instrument's items to the hardware menu; 1.
  virtual int InstrumentMenuBuild(HMENU menu);
  // The state set-up after each hardware initialisation; 1.
  virtual int InstrumentPrepare(int ignored);
  // The base's sample auto-alignment (a: the detector set of the
  // multiple-angle base), the revolutions and the polarizer as before
  // afterwards; then the height: the micrometer message for a manual Z
  // stage, or the Z alignment when only the Z stage is motorised. 1.
  virtual int InstrumentAutoAlign(int a);
  // The focusing-probe alignment (the menu sets the base's probe command
  // around it): the base homed, the Z stage out of the beam, the base at 90
  // degrees with the probes fitted, the base's probe alignment, and on the
  // operator's Yes a straight-through reference measurement; the base then
  // at 70 degrees, the revolutions and the polarizer as before. 1.
  virtual int FocusingProbeAlign();
  // 1 after a calibration (also after a cancel during the sweep), 0 when
  // refused or cancelled before it.
  virtual int InstrumentCalibrate(int shift);
  virtual int InstrumentNoAction1() { return 1; }
  virtual int InstrumentNoAction2() { return 1; }
  virtual int InstrumentSignal();
  virtual int InstrumentNoAction3() { return 1; }
  // 1 after a scan ran (also when it stopped early), 0 when refused.
  virtual int InstrumentSpectroScan();
  virtual int InstrumentTranslationScan();
  virtual int InstrumentRTScan();
  virtual int InstrumentDynamicScan();
  virtual void InstrumentStatusText();
  virtual int InstrumentBaselinePosition();
  virtual int InstrumentMeasurePosition(double angle);
};

// The one object (created at start-up, lives for the process).
Instrument* InstrumentObject();

// The Move menu (8009, 8010, 8041, 8042): the stage dialog of the window
// above, then the move. The angle: 1 at once on a base that cannot turn,
// -2 when cancelled, -1 when the multiple-angle base's choice (its own
// dialog) is cancelled or empty, else 0 with the present angle cached. The
// others: 1 moved, 0 cancelled or nothing fitted.
int InstrumentMoveAOI();
int InstrumentMovePolarizer();
int InstrumentMoveZStage();
int InstrumentMoveTilt();

// The angles a scan visits: on the multiple-angle base, unless a remote
// command runs, its selected discrete angles in index order; else AngStart
// by AngBy while not past AngEnd + tolerance.
std::vector<double> InstrumentScanAngles(double tolerance = 1e-9);

// On the multiple-angle base, the automated height alignment at the
// discrete angle the base stands at, when that angle's flag asks for it;
// elsewhere nothing.
void InstrumentHeightAlign();

// Chooses the angle base from [Hardware] EllipsometerClass and BaseType: 1,
// or 0 after its error box (the menu builder then adds no items).
int InstrumentBaseSelect();
// A base whose angle nothing can change ([Hardware] ManualBaseType 999).
bool InstrumentAngleFixed();

// The settings the instrument's procedures share (the angle range is the
// program's, core/spectral_units.h).
struct InstrumentSettingsRec {
  double currentAngle = 0.0;  // the cached present angle, degrees
  double polSetting = 45.0;   // degrees from the generator's polarizer offset
  int highAccuracy = 0;
  int transmission = 0;
  int dataType = 0;  // EllipsometricDataType, 0..4
  int selectedPixels = 0;
  // The R&T scan: its data type (pT 4 .. uR 12, the generalized pairs 32 ..
  // 43), the user polarizer angle of the unpolarized types (degrees from the
  // offset) and whether the baseline is taken on a reference sample.
  int rtType = 4;
  double rtUserPol = 0.0;
  int rtRefSample = 0;
  // The translation scan records R&T ratios of `rtType` against the stored
  // baseline instead of ellipsometric spectra.
  int transRt = 0;
};
extern InstrumentSettingsRec InstrumentSettings;

struct DataPoint;

// The four baseline arrays of the R&T scan and their count.
struct BaselineStoreRec {
  std::array<float, 1400> intensity{}, wavelength{}, alpha{}, beta{};
  int count = 0;
};
extern BaselineStoreRec BaselineStore;

// The R&T point rule: the points of selected pixel `pixel` for data type
// `type` against baseline entry `b` (intensity, and alpha and beta of the
// generalized types), with the pixel's present intensity and 2-omega
// coefficients. Simple types give one point, the generalized types two
// (the partner's first); each carries the ratio r (its share for the
// generalized types), the error (0.5 + r) x scale, the wavelength and
// angle, and is enabled. The count written (0 for an unknown type).
int RtPointRule(DataPoint* out, int type, double intensity, double alpha, double beta, int b,
                double wvl, double angle, double errorScale);

struct DataSet;

// The R&T measurement the translation scan shares with the R&T scan. A
// reflection type (pR .. uR, ARpp .. ARux).
bool RtTypeReflection(int type);
// The polarizer to the type's setting; returns the type's error scale.
double RtTypePrepare(int type, double userPol);
// Appends the R&T points of every selected pixel the baseline holds, from
// the measurement just made, stamped with the grid position (x, y); false
// after "Maximum # of data points exceeded" (nothing appended then).
bool RtAppendGridPoints(DataSet& set, int type, double angle, double errorScale, double x,
                        double y);

struct SystemStatusCheck {
  int values[6] = {0, 0, 0, 0, 0, 0};
  char warning[256] = {};
  char failure[256] = {};
};

class SystemStatusChecks {
 public:
  virtual ~SystemStatusChecks() = default;
  // 1 when [SystemStatus] was read, 0 when it is absent.
  virtual int SystemStatusConfig();
  virtual int SystemStatusNoAction() { return 1; }
  std::string key;
  int loaded = 0;
  SystemStatusCheck checks[8];
};
SystemStatusChecks& SystemStatus();

// The hardware status text the instrument shows (also its return, tests).
std::string InstrumentStatusTextBuild();

// Back to the start (tests).
void ResetInstrument();
