/*
 * Reads method lines into the current model's options and builds them from a measurement's
 * settings. The DataSet parse functions pass the set's line to ParseMethodLine, which loads a copy
 * of the options, resets some fields, overwrites those whose keys it finds, compares with the
 * earlier values when appending, and stores the copy back. The builders go the other way: they
 * collect items in a string, copy it into the set's fixed buffer and then store the header. The
 * user stamp labels are shared state, filled by parsing and written out by the measurement
 * builder.
 */
#include "data/method_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/message_boxes.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/value_unit.h"
#include "core/version.h"
#include "data/data_set.h"
#include "remote/dde_args.h"

// ParseMethodLine sets this to 1 but does not clear it when a later line has no prism key.
int PrismGeometryGiven = 0;
std::string UserStampLabel[2];

namespace {

// Stands for the current model's options until the shell's port reaches
// the model's own.
MethodLineOptions g_options;

// Unit codes of ParseValueUnit.
constexpr int kUnitAngstrom = 0;
constexpr int kUnitMicron = 3;

// The copy starts from g_options, so a field the shell's port leaves alone keeps its last stored
// value.
MethodLineOptions LoadOptions() {
  MethodLineOptions o = g_options;
  ports::Shell().LoadMethodOptions(o);
  return o;
}

void StoreOptions(const MethodLineOptions& o) {
  g_options = o;
  ports::Shell().StoreMethodOptions(o);
}

// Keys are found anywhere in the line by plain substring search; the value
// is the number right after the key.
const char* After(const char* line, const char* key) {
  const char* p = std::strstr(line, key);
  return p == nullptr ? nullptr : p + std::strlen(key);
}

// out is written only when the key is present, so callers put the default there first. A key with
// no number after it still counts as found and gives 0.
bool KeyInt(const char* line, const char* key, int& out) {
  const char* p = After(line, key);
  if (p == nullptr) return false;
  out = std::atoi(p);
  return true;
}

bool KeyDouble(const char* line, const char* key, double& out) {
  const char* p = After(line, key);
  if (p == nullptr) return false;
  out = std::strtod(p, nullptr);
  return true;
}

// The bandwidth in nm: the unit is looked for anywhere in the value's text
// up to its comma, as values with units are read everywhere; a value in
// Angstrom or micron is converted, any other unit (or none) is taken as nm.
double BandwidthNm(const char* p) {
  double value = 0.0;
  std::string unitText;
  int unit = -1;
  ParseValueUnit(p, value, unitText, unit);
  // 25 Angstrom gives 2.5 and 0.002 micron gives 2.0.
  if (unit == kUnitAngstrom) return value * 0.1;
  if (unit == kUnitMicron) return value * 1000.0;
  return value;
}

// Keeps the first closer found and drops the rest. p[1] is at worst the existing terminator, so
// the write stays inside the string; a line without a closer is left whole.
void CutAfter(char* line, const char* closers) {
  char* p = std::strpbrk(line, closers);
  if (p != nullptr) p[1] = '\0';
}

// room counts the terminator and must be at least 1, as the unsigned room - 1 would wrap at 0.
// With room 256, a text of 300 characters keeps its first 255.
void SetLine(char* field, std::size_t room, const std::string& text) {
  const std::size_t n = std::min(text.size(), room - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Supplies the closing bracket, so it must be the last piece a builder appends. A hardwareVersion
// of 3215 prints as 3.215.
std::string HardVerAndDate(int hardwareVersion) {
  std::string date;
  TimeStamp24String(date);
  return StrPrintf("ZOLTA=%s, HardVer=%5.3f, %s]", ProgramVersion, hardwareVersion * 0.001,
                   date.c_str());
}

const char* const kAnalysisModes[10] = {
    "Isotropic, ",        "Aniso=Slightly+Regressed, ",  "Aniso=NoRegress, ",
    "Aniso=Highly+Regressed, ", "Aniso=Highly#2+Regressed, ", "Isotropic+Depolarization, ",
    "Aniso=FixedPol+NoRegress, ", "MuellerMatrix=General, ", "MuellerMatrix=Isotropic, ",
    "MuellerMatrix=UnRotated, "};

}  // namespace

void MethodWinEffects::ResetDel() {
  offsetMode = 0;
  for (double& v : offset) v = 0;
  offsetSplit = 0.5;
  om = om2 = 0;
  for (int i = 0; i < 7; ++i) wd[i] = wdb[i] = 0;
}

void MethodWinEffects::ResetRt() {
  for (double& v : rt) v = 0;
  rtRefEnergy = 1.24;
}

void MethodWinEffects::ResetWin() {
  winMode = 0;
  winRet1 = winRet2 = 0;
  for (double& v : winDisp) v = 0;
  winAngle = 30.0;
  wm = wm2 = 0;
  for (int i = 0; i < 7; ++i) wr[i] = wrb[i] = 0;
}

// Modes, offsetSplit, winAngle and the rt values do not count: a record with a mode set but zero
// terms gives false.
bool MethodWinEffects::AnyNonZero() const {
  if (offset[0] != 0 || offset[1] != 0 || offset[2] != 0 || offset[3] != 0) return true;
  if (winRet1 != 0 || winRet2 != 0) return true;
  for (double v : winDisp)
    if (v != 0) return true;
  for (int i = 0; i < 7; ++i)
    if (wd[i] != 0 || wdb[i] != 0 || wr[i] != 0 || wrb[i] != 0) return true;
  return false;
}

MethodLineOptions MethodLine_CurrentOptions() { return LoadOptions(); }

// Ellipsometer type, prism geometry, bandwidth and angle spread keep their earlier values when
// their keys are absent, while resolution, the FixedPol angle, zone averaging and the window
// effects go back to defaults.
void ParseMethodLine(const char* line, int appending) {
  if (line == nullptr) return;
  MethodLineOptions o = LoadOptions();
  KeyInt(line, "EllipsometerType=", o.ellipsometerType);
  KeyDouble(line, "PolRT=", o.rtPolAngle);
  // KeyDouble stands left of || below so that each key is read; the other way round, a found
  // angABC= would skip the remaining three.
  bool prism = KeyDouble(line, "angABC=", o.angABC);
  prism = KeyDouble(line, "ApexOffset=", o.apexOffset) || prism;
  prism = KeyDouble(line, "BisectorOffset=", o.bisectorOffset) || prism;
  prism = KeyDouble(line, "DetArm=", o.detArm) || prism;
  if (prism) PrismGeometryGiven = 1;
  // Cleared first, so a line without the key counts as 0 and, appended after a line with 2.5,
  // brings up the message.
  o.resolution = 0;
  KeyDouble(line, "Resolution=", o.resolution);
  if (const char* p = After(line, "Bandwidth=")) o.bandwidthNm = BandwidthNm(p);
  KeyDouble(line, "AngleSprd=", o.angleSpread);
  if (appending && o.resolution != o.previousResolution)
    ShowInfoBox(
        "The Spectrometer Resolution for the newly loaded data file, does not match previously "
        "loaded values.\nIf the finite Optical Bandwith model option will be used, files with "
        "different Resolutions should not be combined in a single model fit.\nA multi-sample "
        "fit can used to work with both data sets simultaneously.\n\nThe newer value has been "
        "loaded into the model options.");
  o.previousResolution = o.resolution;

  int winCorrected = 0;
  KeyInt(line, "WinCorrected=", winCorrected);
  // Taken before the resets, because the check for appended files needs the earlier values.
  const MethodWinEffects old = o.winEffects;
  MethodWinEffects work = o.winEffects;
  work.ResetDel();
  work.ResetWin();

  if (o.ellipsometerType != 4 || winCorrected != 0) {
    if (winCorrected != 0) {
      work.offsetMode = 0;
    } else {
      static const char* const kOffsets[4] = {"Offset1=", "Offset2=", "Offset3=", "Offset4="};
      for (int i = 0; i < 4; ++i) KeyDouble(line, kOffsets[i], work.offset[i]);
      KeyDouble(line, "OffsetSplit=", work.offsetSplit);
      // Offset1 suggests mode 1, OffsetMode= overrides it, and a 0 becomes 2 if an offset is
      // non-zero. Offset3=0.2 alone gives 2; Offset1=0.1 alone gives 1, but 2 together with
      // OffsetMode=0.
      if (work.offset[0] != 0) work.offsetMode = 1;
      KeyInt(line, "OffsetMode=", work.offsetMode);
      const bool any = work.offset[0] != 0 || work.offset[1] != 0 || work.offset[2] != 0 ||
                       work.offset[3] != 0;
      if (any && work.offsetMode == 0) work.offsetMode = 2;
      KeyInt(line, "OM=", work.om);
      KeyInt(line, "OM_2=", work.om2);
      for (int i = 0; i < 7; ++i) {
        KeyDouble(line, StrPrintf("WD%d=", i + 1).c_str(), work.wd[i]);
        KeyDouble(line, StrPrintf("WD%db=", i + 1).c_str(), work.wdb[i]);
      }
    }
  }

  o.fixedPolAngle = 30;
  KeyDouble(line, "FixedPol=", o.fixedPolAngle);
  o.zoneAverage = 0;
  // ZoneAve= is also the tail of PolZoneAve=, so a search for it matches either key. Trying the
  // longer one first settles which value counts when both are present.
  if (!KeyInt(line, "PolZoneAve=", o.zoneAverage)) KeyInt(line, "ZoneAve=", o.zoneAverage);

  // The RT part of the window effects has no terms in a method line: it is
  // only reset.
  work.ResetRt();
  // Calibration data keeps the window terms at their reset values; the delta offsets above do not
  // depend on this key.
  const bool calibration = std::strstr(line, "CalibrationData=") != nullptr;
  if (!calibration && o.ellipsometerType != 4) {
    if (winCorrected != 0) {
      work.winMode = 0;
    } else {
      KeyDouble(line, "WinRet1=", work.winRet1);
      KeyDouble(line, "WinRet2=", work.winRet2);
      KeyDouble(line, "WinDisp1=", work.winDisp[0]);
      KeyDouble(line, "WinDisp2=", work.winDisp[1]);
      KeyDouble(line, "WinDisp3=", work.winDisp[2]);
      const bool any = work.winRet1 != 0 || work.winRet2 != 0;
      if (any) work.winMode = 2;
      KeyInt(line, "WinMode=", work.winMode);
      if (any && work.winMode == 0) work.winMode = 2;
      KeyInt(line, "WM=", work.wm);
      KeyInt(line, "WM_2=", work.wm2);
      for (int i = 0; i < 7; ++i) {
        KeyDouble(line, StrPrintf("WR%d=", i + 1).c_str(), work.wr[i]);
        KeyDouble(line, StrPrintf("WR%db=", i + 1).c_str(), work.wrb[i]);
      }
    }
  } else if (winCorrected != 0) {
    work.winMode = 0;
  }

  // The shell is asked only when one side has a non-zero term, so records that differ just in
  // their modes raise no message. The new values are stored in either case.
  if (appending && (old.AnyNonZero() || work.AnyNonZero()) &&
      ports::Shell().MethodWindowEffectsDiffer(old, work))
    ShowErrorBox(
        "The Window Effects for the newly loaded data file, did not match previously loaded "
        "values.\nFiles with different Window Effects can not be combined in a single model "
        "fit.\nTo work with both data sets simultaneously, a multi-sample fit is required.\n\n"
        "The newer values have been loaded into the model options.");
  o.winEffects = work;
  KeyDouble(line, "PolRT=", o.rtPolAngle);
  StoreOptions(o);
}

void DataSet_ParseMethod(DataSet* set, const void* /*measMethod*/, int /*appendAt*/,
                         int appending) {
  if (set == nullptr || set->methodLine[0] == '\0') return;
  ParseMethodLine(set->methodLine, appending);
  int adv = 0;
  if (KeyInt(set->methodLine, "AdvDynMode=", adv)) set->advDynMode = adv;
  // The labels keep the case they were written in.
  const std::string line = set->methodLine;
  ArgGetStringCase(line, UserStampLabel[0], "User1=", line);
  ArgGetStringCase(line, UserStampLabel[1], "User2=", line);
  // The cut comes last, so keys behind the first closing bracket have still been read.
  CutAfter(set->methodLine, "]");
}

void DataSet_ParseRTMethod(DataSet* set, const void* /*measMethod*/, int /*appendAt*/,
                           int appending) {
  if (set == nullptr || set->rtMethodLine[0] == '\0') return;
  ParseMethodLine(set->rtMethodLine, appending);
  CutAfter(set->rtMethodLine, "}]");
}

// set must not be null; unlike the parse functions, the builders do not test it.
void BuildMeasMethodDescription(DataSet* set, const MethodLineSource& m) {
  std::string s = "DRUXmethod[";
  s += StrPrintf("EllipsometerType=%d, ", m.ellipsometerType);
  const int mode = m.analysisMode;
  if (mode >= 0 && mode < 10) s += kAnalysisModes[mode];
  if (m.autoRetarder != 0 && mode != 2 && mode != 6)
    s += StrPrintf("Veltrin=%d, ", m.retarderSetting);
  // With TrackPol=1 no FixedPol= is written, and ParseMethodLine then falls back to 30.
  if (m.calibrationData == 0 && (mode == 0 || mode == 1 || mode == 5 || mode == 8))
    s += m.trackPolarizer != 0 ? std::string("TrackPol=1, ")
                               : StrPrintf("FixedPol=%.2f, ", m.fixedPolAngle);
  if (m.calibrationData == 0 && (mode == 0 || mode == 1 || mode == 5)) {
    if (m.zoneAverage != 0)
      s += "ZoneAve=1, ";
    else if (m.trackPolarizer != 0)
      s += m.polarizerAngle >= 0 ? "Pol>=0, " : "Pol<0, ";
  }
  s += StrPrintf("Revs=%d, ", m.revolutions);
  if (m.adaptiveRevs != 0)
    s += StrPrintf("MaxRevs=%d, I_Threshold=%.2f, I_MinUsable=%.3f, ", m.maxRevs,
                   m.intensityThreshold, m.minUsableIntensity);
  if (m.calibrationData != 0)
    s += StrPrintf("CalibrationData=%.0fx%d, ", m.calibrationValue, m.calibrationCount);
  if (m.deltaOffsetsApplied != 0) s += m.deltaOffsetsText;
  // The two are exclusive because WinCorrected= makes ParseMethodLine ignore the window terms of
  // the same line.
  if (m.windowEffectsApplied != 0)
    s += m.windowEffectsText;
  else if (m.windowCorrected != 0)
    s += "WinCorrected=1, ";
  if (m.autoSlit != 0)
    s += StrPrintf("AutoSlit=%.0f, ", m.slitWidth);
  else if (m.fixedSlit != 0)
    s += StrPrintf("FixedSlit=%.0f, ", m.slitWidth);
  if (m.advDynMode != 0) s += StrPrintf("AdvDynMode=%d, ", m.advDynMode);
  if (set->stamp2Kind == 5 || set->stamp2Kind == 8) s += "User1=" + UserStampLabel[0] + ", ";
  if (set->stamp2Kind == 8) s += "User2=" + UserStampLabel[1] + ", ";
  s += HardVerAndDate(m.hardwareVersion);
  SetLine(set->methodLine, sizeof set->methodLine, s);
  // Must follow SetLine, since the header being stored holds the new line.
  DataSet_StoreSlotHeader(set, set, 1);
}

void BuildRTMethodDescription(DataSet* set, const MethodLineSource& m) {
  std::string s = "RTmethod[";
  s += StrPrintf("PolRT=%.2f, RevsRT=%d, ", m.rtPolAngle, m.rtRevolutions);
  if (m.adaptiveRevs != 0)
    s += StrPrintf("MaxRevs=%d, I_Threshold=%.2f, I_MinUsable=%.3f, ", m.maxRevs,
                   m.intensityThreshold, m.minUsableIntensity);
  if (m.rtSlitWidth > 0) s += StrPrintf("SlitRT=%.0f, ", m.rtSlitWidth);
  if (m.autoSlit != 0) s += StrPrintf("AutoSlitMin=%.0f, ", m.autoSlitMin);
  if (m.interleavePresent != 0)
    s += m.interleaveOn == 0 ? std::string("Interleave=Off, ")
                             : StrPrintf("InterleaveTime=%.0f, ", m.interleaveTime);
  if (m.auxDetSet != 0) s += StrPrintf("AuxDet=%d, ", m.auxDet);
  if (m.refDetSet != 0) s += StrPrintf("RefDet=%d, ", m.refDet);
  s += HardVerAndDate(m.hardwareVersion);
  SetLine(set->rtMethodLine, sizeof set->rtMethodLine, s);
  DataSet_StoreSlotHeader(set, set, 1);
}

// Options kept behind the shell's port are not reset, so the next LoadOptions can bring them back.
void MethodLine_ResetForTests() {
  g_options = MethodLineOptions{};
  PrismGeometryGiven = 0;
  UserStampLabel[0].clear();
  UserStampLabel[1].clear();
}
