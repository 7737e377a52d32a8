// Measurement methods: the complete set of settings the instrument measures
// with. The scans read the live settings (ScanSettings here, the rest in
// the current polarization state generator and monochromator); a method
// record (MeasMethod) is exchanged with the live settings (Apply, Capture)
// and with method files (".wmm", an INI profile file), one section per part:
// [DRUX] with [DynamicScan] and [WvlList] for the ellipsometric part,
// [RT] for the reflection/transmission part, [General] and [Mapping] for
// both. Writing into an existing file keeps every other section and key.
#pragma once
#include <string>

#include "hardware/psg/sample_types.h"
#include "model/optics/window_effects.h"

// Parts of a record: the ellipsometric ("DRUX") part, the R&T part, and for
// the file exchange all keys (with the section presence check).
inline constexpr int kMethodDrux = 1, kMethodRT = 2, kMethodAllKeys = 4;
// Entries of the discrete wavelength list.
inline constexpr int kWvlListMax = 9;
// Room of the record's file names (the terminator included).
inline constexpr int kMethodNameRoom = 500;

struct MeasMethod {
  MeasMethod();

  std::string FileName = "unknown";  // the method file last read or written
  int ReportErrors = 1;              // open and save failures shown as error boxes
  std::string AutoSaveFile;
  int AutoSave = 1;
  double AutoSaveMinutes = 15.0;
  int WvlSkipOn = 0;  // gate of the skip keys (not stored)
  int WvlSkipMode = 0;
  double WvlSkipMin = 13500.0, WvlSkipMax = 14500.0;           // Angstrom
  int SampleType = 0;                                          // 0..10
  int WvlUnits = 0;                                            // 0..6, the spectral unit
  double WvlStart = 3000.0, WvlEnd = 8000.0, WvlStep = 200.0;  // in WvlUnits
  int WvlDiscrete = 0;
  int WvlNum = 1;                          // 0..9
  double WvlList[kWvlListMax] = {5000.0};  // Angstrom
  double AngStart = 55.0, AngEnd = 75.0, AngStep = 10.0;
  int DynamicAve = 0;
  int Revs = 50;
  int DynamicMaxRevs = 500;
  double ThresholdIntensity = 0.4, MinUsableIntensity = 0.005;
  int AutoSlit = 1;
  int SplitByGrating = 0;
  double MaxSlit = 2000.0;
  int Scatter = 0, ScatterDet = 0, ScatterSamp = 0, ScatterTrack = 0;
  double ScatterStart = -5.0, ScatterEnd = 5.0, ScatterBy = 0.2;
  double ScatterTrackRange = 10.0, ScatterTrackBy = 0.1;
  int ScanStyle = 0;  // 0 normal, 1 mapping, 2 dynamic, 3 time-marked rotator
  int MaxCycles = 999999;
  double MaxTime = 999999.0, Period = 0.0;
  int MapStyle = 0;  // 0 X-Y, 1 R-Theta
  double MapStart1 = 0.0, MapEnd1 = 2.0, MapBy1 = 1.0;
  double MapStart2 = 0.0, MapEnd2 = 2.0, MapBy2 = 1.0;
  int PolTracking = 1, PolZoneAve = 1;
  double PolSetting = 20.0, PolTrackingTol = 5.0;
  double PolAngle = 45.0;     // polarizer position when captured (DRUX part)
  int AutoSlitAvailable = 0;  // gate (not stored)
  int RetarderPresent = 0;    // gate (not stored)
  int VeltrinMode = 1;        // automatic retarder mode 0..3
  double Retardance = 40.0;
  double SAPolStart = 0.0, SAPolEnd = 180.0, SAPolStep = 10.0;
  int Transmission = 0;
  int PrincipalAngleScan = 0;
  double PrincipalDeltaMin = 89.8, PrincipalDeltaMax = 90.2;
  double PrincipalAngleMin = 40.0, PrincipalAngleMax = 85.0;
  int RTSampleType = 0;  // 0..39
  double MinSlit = 100.0;
  double UserPol = 45.0;        // polarizer position when captured (R&T part)
  int InterleaveAvailable = 0;  // gate (not stored)
  int Interleave = 0;
  double InterleaveTime = 30.0;
  int UseAuxDet = 0, UseRefDet = 0;
  int AuxDetPresent = 0, RefDetPresent = 0;  // gates (not stored)
  int AutoSlitNumerator = 0;
  int BaselineIncludesSample = 0, BaselineWhite = 0, BaselineXY = 0;
  double BaselineX = 0.0, BaselineY = 0.0;
  int EllipsometerType = 0;
  WindowEffects_Class WinEffects;
  int WinCorrected = 0;
  int DelOffsetMode = 0, WinEffectsMode = 0;
};

// The live measurement settings of this subsystem (the program's ranges
// and spectral unit live in core/spectral_units.h, the rest in the current
// generator and monochromator).
struct ScanSettingsRec {
  int WvlDiscrete = 0;
  int WvlNum = 1;
  double WvlList[kWvlListMax] = {5000.0};
  int ScanStyle = 0;
  double MaxTime = 9999999.0;
  int MaxCycles = 9999999;
  double Period = 0.0;
  int MapStyle = 0;
  double MapStart1 = 0.0, MapEnd1 = 2.0, MapBy1 = 1.0;
  double MapStart2 = 0.0, MapEnd2 = 2.0, MapBy2 = 1.0;
  std::string AutoSaveFile;
  int AutoSave = 1;
  double AutoSaveMinutes = 15.0;
  int Revs = 10;
  int Scatter = 0, ScatterDet = 0, ScatterSamp = 0, ScatterTrack = 0;
  double ScatterStart = -10.0, ScatterEnd = 10.0, ScatterBy = 0.2;
  double ScatterTrackRange = 4.0, ScatterTrackBy = 0.05;
  int RTSampleType = 0;
  int RTAutoSlit = 1;
  double RTMinSlit = 200.0;
  int InterleaveAllowed = 1;
  int RTDataOnly = 0;
  int Interleave = 0;
  double InterleaveTime = 60.0;
  int UseAuxDet = 0, UseRefDet = 0, AutoSlitNumerator = 0;
  int BaselineIncludesSample = 0, BaselineWhite = 0, BaselineXY = 0;
  double BaselineX = 0.0, BaselineY = 0.0;
};
extern ScanSettingsRec ScanSettings;
// The interleave flag the R&T baseline reads (set with Interleave by Apply).
extern int RTInterleaveFlag;

// The record of the file exchange and the record of the summaries, method
// lines, dialogs and remote options.
extern MeasMethod MethodFileRecord;
extern MeasMethod MethodSummaryRecord;
// The path of the last method file opened or saved.
extern std::string LastMethodFilePath;

// Name tables; "?" outside their range.
const char* SampleTypeTag(int type);   // "Isotropic", ... (method lines)
const char* RetarderModeName(int mode);
const char* WvlUnitName(int code);
const char* RTSampleTypeName(int type);

MeasMethod& MeasMethod_Copy(MeasMethod& dst, const MeasMethod& src);
// Record into the live settings and back; parts: kMethodDrux, kMethodRT.
void MeasMethod_Apply(const MeasMethod& record, int parts);
void MeasMethod_Capture(MeasMethod& record, int parts);

// Exchanges the record with a method file: direction 0 writes, any other
// reads; flags kMethodDrux, kMethodRT, kMethodAllKeys. 0, -1 / -2 / -3 a
// required section missing (all keys only), -999 no file name, -2 a write
// that failed.
int MeasMethod_FileRW(MeasMethod& record, int direction, const std::string& path, int flags);
// On path, or on the record's FileName when path is empty.
int MeasMethod_Write(MeasMethod& record, const std::string& path, int flags);
int MeasMethod_Read(MeasMethod& record, const std::string& path, int flags);
// Resolve the name (".wmm\name" in the program's folder "wmmfiles"; else a
// name without drive and folder in the current folder; ".wmm" added to a
// name without a dot), offer the file dialog when none is given, check the
// file, then read or write it. While a remote command runs, the name is
// taken as every remote file command takes it: given in full as given,
// relative from the current folder, only ".wmm", never a symbolic link, an
// opened file must hold the sections of the parts asked for. The read or
// write result; -1 the dialog was cancelled; -2 the file cannot be opened
// or was refused.
int MeasMethod_Open(MeasMethod& record, const std::string& path, int flags);
int MeasMethod_Save(MeasMethod& record, const std::string& path, int flags);

// While a remote command runs: whether the method file a client names
// passes the name checks of an open or save (the reason shown when not);
// always true otherwise.
bool MeasMethod_NameAccepted(const std::string& given, bool save);

// "<program folder>wmmfiles\default.wmm" made the live method for both
// parts (written from the live settings when missing); the R&T part only.
void MeasMethod_LoadDefault();
void MeasMethod_LoadDefaultRT();
std::string MeasMethod_DefaultPath();

// Both records and the live settings back to their defaults (tests).
void MeasMethod_ResetForTests();
