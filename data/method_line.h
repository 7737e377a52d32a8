// Method lines: the one-line description of how data were measured, kept in
// a data set's header and written with its files. "DRUXmethod[...]" describes
// an ellipsometric measurement, "RTmethod[...]" a reflection/transmission
// one; both are ", "-separated key=value items closed by "]". Reading a line
// configures the current model's options so that the calculation matches
// the measurement.
#pragma once
#include <string>

struct DataSet;

// The window effects and delta offsets a method line carries (the fields of
// the instrument's window-effects record that the line sets).
struct MethodWinEffects {
  // Delta offsets.
  int offsetMode = 0;
  double offset[4] = {0, 0, 0, 0};  // Offset1..Offset4
  double offsetSplit = 0.5;
  int om = 0, om2 = 0;
  double wd[7] = {}, wdb[7] = {};  // WD1..WD7, WD1b..WD7b
  // Window retardance.
  int winMode = 0;
  double winRet1 = 0, winRet2 = 0;
  double winDisp[3] = {0, 0, 0};
  double winAngle = 30.0;
  int wm = 0, wm2 = 0;
  double wr[7] = {}, wrb[7] = {};  // WR1..WR7, WR1b..WR7b
  // Reflection/transmission effects (no method-line keys; a line resets
  // them): RT5..RT7, RT2b..RT7b and the reference photon energy (eV).
  double rt[9] = {};
  double rtRefEnergy = 1.24;

  void ResetDel();
  void ResetWin();
  void ResetRt();
  // True when any window term or delta offset is non-zero.
  bool AnyNonZero() const;
};

// The options of the current model that method lines read and set.
struct MethodLineOptions {
  int ellipsometerType = 0;  // 0 "RAE or RPE"
  double rtPolAngle = 0;
  double angABC = 60, apexOffset = 0, bisectorOffset = 0, detArm = 0;
  double resolution = 0;          // spectrometer resolution of the last line
  double previousResolution = 0;  // of the line read before it
  double bandwidthNm = 0;
  double angleSpread = 0;
  double fixedPolAngle = 30;
  int zoneAverage = 0;
  double minDelta = -90;  // Delta is wrapped into [minDelta, minDelta + 360]
  MethodWinEffects winEffects;
};

// Set when a method line gave the prism geometry.
extern int PrismGeometryGiven;
// The labels of the two user stamps ("User1=", "User2=").
extern std::string UserStampLabel[2];

// The model owns its options; method lines reach them, and compare the
// window effects of an appended file with the model's, through the shell's
// port (core/shell_port.h: LoadMethodOptions, StoreMethodOptions,
// MethodWindowEffectsDiffer). Without the shell a record of this side
// stands for the current model's options.
// The method-line options of the current model.
MethodLineOptions MethodLine_CurrentOptions();

// Sets the current model's options from the keys of a method line or RT
// method line; appending reports a changed resolution or window effects.
void ParseMethodLine(const char* line, int appending);
// Parse the set's method line (or RT method line), then cut it after its
// closing bracket. The measurement method argument is not used.
void DataSet_ParseMethod(DataSet* set, const void* measMethod, int appendAt, int appending);
void DataSet_ParseRTMethod(DataSet* set, const void* measMethod, int appendAt, int appending);

// What the builders read of the measurement method and the instrument; the
// measurement procedures fill it from their method record.
struct MethodLineSource {
  int ellipsometerType = 0;
  int analysisMode = 0;  // 0..9
  int autoRetarder = 0, retarderSetting = 0;
  int calibrationData = 0;  // the method records calibration data
  double calibrationValue = 0;
  int calibrationCount = 0;
  int trackPolarizer = 0;
  double fixedPolAngle = 0;
  double polarizerAngle = 0;
  int zoneAverage = 0;
  int revolutions = 0;
  int adaptiveRevs = 0, maxRevs = 0;
  double intensityThreshold = 0, minUsableIntensity = 0;
  int deltaOffsetsApplied = 0;
  std::string deltaOffsetsText;  // the window-effects record's delta-offset description
  int windowEffectsApplied = 0;
  std::string windowEffectsText;  // its window-effects description
  int windowCorrected = 0;
  int autoSlit = 0, fixedSlit = 0;
  double slitWidth = 0;
  int advDynMode = 0;
  int hardwareVersion = 0;  // thousandths
  // RT scans.
  double rtPolAngle = 0;
  int rtRevolutions = 0;
  double rtSlitWidth = 0;
  double autoSlitMin = 0;
  int interleavePresent = 0, interleaveOn = 0;
  double interleaveTime = 0;
  int auxDetSet = 0, auxDet = 0;
  int refDetSet = 0, refDet = 0;
};

// Build the line into the set's methodLine (rtMethodLine) and store the
// set's header into its current slot (taking the set's file name).
void BuildMeasMethodDescription(DataSet* set, const MethodLineSource& method);
void BuildRTMethodDescription(DataSet* set, const MethodLineSource& method);

// Restores the defaults of the record, the labels and the hooks (tests).
void MethodLine_ResetForTests();
