/*
 * Moves measurement settings between three places: the live variables of the program, a MeasMethod
 * record and a method file of named sections. Apply and Capture share one field list per part
 * through Mirror, which turns the direction of each copy, and the Exchange functions do the same
 * for the file keys. Opening or saving resolves the path, checks a remote client's name, probes
 * the file and then hands over to MeasMethod_FileRW. Reading a file changes only the record, so a
 * caller has to Apply it before the live settings follow.
 */
#include "hardware/measurement/procedures/meas_method.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/app_busy.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/settings_target.h"
#include "core/spectral_units.h"
#include "hardware/link/attachments.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "model/filedlg.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

// The live home of the scan settings that belong neither to the generator nor to the
// monochromator.
ScanSettingsRec ScanSettings;
// A second copy of the interleave setting, written together with ScanSettings.Interleave when the
// RT part is applied.
int RTInterleaveFlag = 0;
// The record that the default method file is read into and saved from.
MeasMethod MethodFileRecord;
// Receives a copy of the file record, and it is this copy that the default loaders apply.
MeasMethod MethodSummaryRecord;
// Set once a file has passed its checks, and offered by the next file dialog as its starting name.
std::string LastMethodFilePath;

namespace {

// The index is the sample type code, so the order is fixed. Entry 6 is the fixed-polarizer type,
// the one whose polarizer range is exchanged with the file.
const char* const kSampleTypeTags[] = {"Isotropic",
                                       "Aniso=Slightly+Regressed",
                                       "Aniso=NoRegress",
                                       "Aniso=Highly+Regressed",
                                       "Aniso=Highly#2+Regressed",
                                       "Isotropic+Depolarization",
                                       "Aniso=FixedPol+NoRegress",
                                       "MuellerMatrix=General",
                                       "MuellerMatrix=Isotropic",
                                       "MuellerMatrix=UnRotated",
                                       "Isotropic+SoftCal"};
// Indexed by the retarder mode; 0 has to stay Off, because a mode of 0 is treated as no retarder
// in use.
const char* const kRetarderModes[] = {"Off", "High Accuracy", "Fast", "Adaptive"};
// Indexed by the unit code stored as WvlUnits.
const char* const kUnitNames[] = {"Angstroms", "nm", "eV", "um", "1/cm", "THz", "GHz"};
const char* const kRTSampleTypes[] = {"pT: Trans, p-pol",
                                      "sT: Trans, s-pol",
                                      "uT: Trans, user-pol",
                                      "pR: Refl, p-pol w/o Backside",
                                      "sR: Refl, s-pol w/o Backside",
                                      "uR: Refl, user-pol w/o Backside",
                                      "pT, sT, and uT",
                                      "pR, sR, and uR",
                                      "ATpp: Trans, p-pol to p-pol",
                                      "ATps: Trans, p-pol to s-pol",
                                      "ATss: Trans, s-pol to s-pol",
                                      "ATsp: Trans, s-pol to p-pol",
                                      "ATuu: Trans, user-pol to user-pol",
                                      "ATux: Trans, user-pol to crossed-pol",
                                      "ARpp: Refl, p-pol to p-pol w/o Backside",
                                      "ARps: Refl, p-pol to s-pol w/o Backside",
                                      "ARss: Refl, s-pol to s-pol w/o Backside",
                                      "ARsp: Refl, s-pol to p-pol w/o Backside",
                                      "ARuu: Refl, user-pol to user-pol w/o Backside",
                                      "ARux: Refl, user-pol to crossed-pol w/o Backside",
                                      "pT, ATpp, and ATps",
                                      "sT, ATss, and ATsp",
                                      "uT, ATuu, and ATux",
                                      "pR, ARpp, and ARps",
                                      "sR, ARss, and ARsp",
                                      "uR, ARuu, and ARux",
                                      "ATpp, ATps, ATss, ATsp, ATuu, and ATux",
                                      "ARpp, ARps, ARss, ARsp, ARuu, and ARux",
                                      "Trans, 9 types (p,s,u)",
                                      "Refl, 9 types,(p,s,u)",
                                      "pT and sT",
                                      "uT and xT",
                                      "pR and sR",
                                      "uR and xR",
                                      "pT, ATpp, ATps, sT, ATss, and ATsp",
                                      "uT, ATuu, ATux, xT, ATxx, and ATxu",
                                      "pR, ARpp, ARps, sR, ARss, and ARsp",
                                      "uR, ARuu, ARux, xR, ARxx, and ARxu",
                                      "Trans, 12 types (p,s,u,x)",
                                      "Refl, 12 types,(p,s,u,x)"};

// N is taken from the table itself, so the bound follows when entries are added. A negative or too
// large code, which a file can contain, gives a question mark instead of a read past the table.
template <std::size_t N>
const char* NameAt(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : "?";
}

// Leaves one place of the room unused, so the longest name kept is kMethodNameRoom - 1 characters.
void ClipName(std::string& s) {
  if (s.size() > kMethodNameRoom - 1) s.resize(kMethodNameRoom - 1);
}

// The polarizer position in degrees relative to its offset.
double PolarizerNow() { return CurrentPsg()->PolAzimuth(); }

// One field list for both directions: Apply copies the record into the
// live homes, Capture the live homes into the record.
struct Mirror {
  bool apply;
  // The live variable comes first and the record field second in every call; swapping them would
  // reverse both directions at once. Both are plain references, which is why Apply has to work on
  // a copy of its const record.
  template <class T>
  void operator()(T& live, T& field) const {
    if (apply)
      live = field;
    else
      field = live;
  }
};

// The fields written whatever the part bits.
void AlwaysFields(const Mirror& m, MeasMethod& r, PSG_Class& psg) {
  ScanSettingsRec& s = ScanSettings;
  m(s.WvlDiscrete, r.WvlDiscrete);
  // The count comes from the record in both directions, so the caller must set r.WvlNum first.
  // With a count of 3 only entries 0 to 2 are copied, and the rest keep their old values.
  for (int i = 0; i < std::clamp(r.WvlNum, 0, kWvlListMax); ++i) m(s.WvlList[i], r.WvlList[i]);
  m(s.ScanStyle, r.ScanStyle);
  m(s.MaxTime, r.MaxTime);
  m(s.MaxCycles, r.MaxCycles);
  m(s.Period, r.Period);
  m(s.MapStyle, r.MapStyle);
  m(s.MapStart1, r.MapStart1), m(s.MapEnd1, r.MapEnd1), m(s.MapBy1, r.MapBy1);
  m(s.MapStart2, r.MapStart2), m(s.MapEnd2, r.MapEnd2), m(s.MapBy2, r.MapBy2);
  m(s.AutoSaveFile, r.AutoSaveFile);
  m(s.AutoSave, r.AutoSave);
  m(s.AutoSaveMinutes, r.AutoSaveMinutes);
  // This flag has no key of its own in the file; ExchangeCommon uses it to decide whether the skip
  // keys are exchanged at all.
  m(psg.WvlSkipRange, r.WvlSkipOn);
  m(psg.WvlSkipMode, r.WvlSkipMode);
  m(psg.WvlSkipMin, r.WvlSkipMin), m(psg.WvlSkipMax, r.WvlSkipMax);
}

// The fields either part carries (the unit and the slit aside).
void SharedFields(const Mirror& m, MeasMethod& r, PSG_Class& psg) {
  // With both parts selected this runs twice on the same variables, which gives the same values
  // both times.
  ScanSettingsRec& s = ScanSettings;
  m(WvlStart, r.WvlStart), m(WvlEnd, r.WvlEnd), m(WvlBy, r.WvlStep);
  m(AngStart, r.AngStart), m(AngEnd, r.AngEnd), m(AngBy, r.AngStep);
  m(s.Revs, r.Revs);
  m(psg.DynamicAveraging, r.DynamicAve);
  m(psg.MaxRevs, r.DynamicMaxRevs);
  m(psg.I_Threshold, r.ThresholdIntensity);
  m(psg.I_MinUsable, r.MinUsableIntensity);
  // Without a monochromator the field keeps whatever it held, in either direction.
  if (CurMono != nullptr) m(CurMono->SplitByGrating, r.SplitByGrating);
  m(s.Scatter, r.Scatter), m(s.ScatterDet, r.ScatterDet);
  m(s.ScatterSamp, r.ScatterSamp), m(s.ScatterTrack, r.ScatterTrack);
  m(s.ScatterStart, r.ScatterStart), m(s.ScatterEnd, r.ScatterEnd), m(s.ScatterBy, r.ScatterBy);
  m(s.ScatterTrackRange, r.ScatterTrackRange), m(s.ScatterTrackBy, r.ScatterTrackBy);
}

void DruxFields(const Mirror& m, MeasMethod& r, PSG_Class& psg) {
  m(psg.SampleType, r.SampleType);
  SharedFields(m, r, psg);
  // AutoSlit in the record has two live homes, this one for the DRUX part and RTAutoSlit for the
  // RT part. A capture of both parts ends with the RT value, since that part runs last.
  m(psg.AutoSlit, r.AutoSlit);
  m(psg.PolTracking, r.PolTracking);
  m(psg.ZoneAverage, r.PolZoneAve);
  m(psg.PolSetting, r.PolSetting);
  m(psg.PolTrackingTol, r.PolTrackingTol);
  // The record's VeltrinMode is the generator's RetarderMode, stored in the file under the key
  // Veltrin.
  m(psg.RetarderMode, r.VeltrinMode);
  m(psg.Retardance, r.Retardance);
  m(psg.SAPolStart, r.SAPolStart), m(psg.SAPolEnd, r.SAPolEnd), m(psg.SAPolStep, r.SAPolStep);
  m(psg.Transmission, r.Transmission);
  m(psg.PrincipalAngleScan, r.PrincipalAngleScan);
  m(psg.PrincipalDeltaMin, r.PrincipalDeltaMin), m(psg.PrincipalDeltaMax, r.PrincipalDeltaMax);
  m(psg.PrincipalAngleMin, r.PrincipalAngleMin), m(psg.PrincipalAngleMax, r.PrincipalAngleMax);
}

// Interleave and the user polarizer angle are left out because they are not plain two-way copies;
// MeasMethod_Apply and MeasMethod_Capture deal with them.
void RTFields(const Mirror& m, MeasMethod& r, PSG_Class& psg) {
  ScanSettingsRec& s = ScanSettings;
  m(s.RTSampleType, r.RTSampleType);
  SharedFields(m, r, psg);
  m(s.RTAutoSlit, r.AutoSlit);
  m(s.RTMinSlit, r.MinSlit);
  m(s.InterleaveTime, r.InterleaveTime);
  m(s.UseAuxDet, r.UseAuxDet), m(s.UseRefDet, r.UseRefDet);
  m(s.AutoSlitNumerator, r.AutoSlitNumerator);
  m(s.BaselineIncludesSample, r.BaselineIncludesSample), m(s.BaselineWhite, r.BaselineWhite);
  m(s.BaselineXY, r.BaselineXY), m(s.BaselineX, r.BaselineX), m(s.BaselineY, r.BaselineY);
}

// ---- the file exchange ----

// Points the settings field helpers at one file and direction for a scope.
class MethodFileScope {
 public:
  // The old path and direction are saved before the new ones are set, and the destructor puts them
  // back on every return path. A write value of 1 means to the file, 0 from it.
  MethodFileScope(const std::string& path, int write)
      : path_(SettingsFilePath), direction_(SettingsDirection.load()) {
    SettingsFilePath = path;
    SettingsDirection = write;
  }
  ~MethodFileScope() {
    SettingsFilePath = path_;
    SettingsDirection = direction_;
  }
  // A copy would restore the shared settings a second time, so copying is ruled out.
  MethodFileScope(const MethodFileScope&) = delete;
  MethodFileScope& operator=(const MethodFileScope&) = delete;

 private:
  std::string path_;
  int direction_;
};

// Binds the field helpers to one section. The write member decides only about the explanatory
// text; the direction of the values comes from SettingsDirection, so an Exchange has to be used
// inside a MethodFileScope of the same direction.
struct Exchange {
  const char* section;
  bool write;
  void Int(const char* key, int& v, const char* text = nullptr) const {
    SettingsXchgInt(section, key, "", &v);
    // The text is added after the number and only on writing, so a read never depends on it.
    if (write && text != nullptr) SettingsAppendText(section, key, "", text);
  }
  void Dbl(const char* key, double& v) const { SettingsXchgDouble(section, key, "", &v); }
};

// Null for the other styles means that no text is appended.
const char* StyleText(int style) {
  return style == 1 ? " Mapping" : style == 2 ? " Dynamic" : nullptr;
}

// The keys both part sections share, up to the revolutions.
void ExchangeRanges(const Exchange& x, MeasMethod& r, bool all) {
  // The unit name is looked up before the exchange runs. That matters only on writing, when the
  // code is already final.
  x.Int("WvlUnits", r.WvlUnits, WvlUnitName(r.WvlUnits));
  // Has to precede the range keys: on reading, the test below then sees the file's own value. A
  // discrete list skips start, end and step unless all keys are wanted.
  x.Int("WvlDiscrete", r.WvlDiscrete);
  if (all || r.WvlDiscrete == 0) {
    x.Dbl("WvlStart", r.WvlStart);
    x.Dbl("WvlEnd", r.WvlEnd);
    x.Dbl("WvlStep", r.WvlStep);
  }
  x.Dbl("AngStart", r.AngStart);
  x.Dbl("AngEnd", r.AngEnd);
  x.Dbl("AngStep", r.AngStep);
  x.Int("Revs", r.Revs);
  x.Int("DynamicAve", r.DynamicAve);
  // The same pattern: the switch is exchanged first, and its dependent keys follow only when it is
  // on or all keys are asked for.
  if (all || r.DynamicAve != 0) {
    x.Int("DynamicMaxRevs", r.DynamicMaxRevs);
    x.Dbl("MinUsableIntensity", r.MinUsableIntensity);
    x.Dbl("ThresholdIntensity", r.ThresholdIntensity);
  }
}

void ExchangeRT(const Exchange& x, MeasMethod& r, bool all) {
  x.Int("ScanStyle", r.ScanStyle, StyleText(r.ScanStyle));
  x.Int("SampleType", r.RTSampleType, RTSampleTypeName(r.RTSampleType));
  ExchangeRanges(x, r, all);
  // The availability and presence flags tested here are not in the file. MeasMethod_Capture fills
  // them from the hardware, so a save without all keys leaves out settings for what is not there.
  if (all || r.AutoSlitAvailable) {
    x.Int("AutoSlit", r.AutoSlit);
    x.Dbl("MaxSlit", r.MaxSlit);
    // Nested below the availability test, so a minimum slit is exchanged only when the automatic
    // slit is both available and on.
    if (all || r.AutoSlit != 0) x.Dbl("MinSlit", r.MinSlit);
  }
  x.Dbl("UserPol", r.UserPol);
  if (all || r.InterleaveAvailable) {
    x.Int("Interleave", r.Interleave);
    if (all || r.Interleave != 0) x.Dbl("InterleaveTime", r.InterleaveTime);
  }
  if (all || r.AuxDetPresent) x.Int("UseAuxDet", r.UseAuxDet);
  if (all || r.RefDetPresent) x.Int("UseRefDet", r.UseRefDet);
  if (all || r.RefDetPresent) x.Int("AutoSlitNumerator", r.AutoSlitNumerator);
  x.Int("Scatter", r.Scatter);
  // The scatter details depend on the Scatter value exchanged just above.
  if (all || r.Scatter != 0) {
    x.Int("ScatterDet", r.ScatterDet);
    x.Int("ScatterSamp", r.ScatterSamp);
    x.Dbl("ScatterStart", r.ScatterStart);
    x.Dbl("ScatterEnd", r.ScatterEnd);
    x.Dbl("ScatterBy", r.ScatterBy);
    x.Int("ScatterTrack", r.ScatterTrack);
    x.Dbl("ScatterTrackRange", r.ScatterTrackRange);
    x.Dbl("ScatterTrackBy", r.ScatterTrackBy);
  }
  x.Int("BaselineXY", r.BaselineXY);
  if (all || r.BaselineXY != 0) {
    x.Dbl("BaselineX", r.BaselineX);
    x.Dbl("BaselineY", r.BaselineY);
  }
}

// Works like ExchangeRT but also covers two sections beside [DRUX]: the dynamic limits and the
// discrete wavelength list.
void ExchangeDrux(bool write, MeasMethod& r, bool all) {
  const Exchange x{"DRUX", write};
  x.Int("ScanStyle", r.ScanStyle, StyleText(r.ScanStyle));
  x.Int("SampleType", r.SampleType, SampleTypeName(r.SampleType));
  ExchangeRanges(x, r, all);
  if (all || r.AutoSlitAvailable) {
    x.Int("AutoSlit", r.AutoSlit);
    x.Dbl("MaxSlit", r.MaxSlit);
  }
  x.Int("PolZoneAve", r.PolZoneAve);
  x.Int("PolTracking", r.PolTracking);
  x.Dbl("PolTrackingTol", r.PolTrackingTol);
  x.Dbl("PolSetting", r.PolSetting);
  if (all || r.RetarderPresent) x.Int("Veltrin", r.VeltrinMode, RetarderModeName(r.VeltrinMode));
  // Exchanged only with all keys; a shorter save does not contain it.
  if (all) x.Dbl("Retardance", r.Retardance);
  // The polarizer range has a meaning only for sample type 6, as in the scan list.
  if (all || r.SampleType == 6) {
    x.Dbl("SAPolStart", r.SAPolStart);
    x.Dbl("SAPolEnd", r.SAPolEnd);
    x.Dbl("SAPolStep", r.SAPolStep);
  }
  // The misspelt key of earlier files names the same field; the correct
  // one is exchanged last, so it wins on reading.
  if (all) x.Int("Tranmission", r.Transmission);
  x.Int("Transmission", r.Transmission);
  x.Int("PrincipalAngleScan", r.PrincipalAngleScan);
  if (all || r.PrincipalAngleScan != 0) {
    x.Dbl("PrincipalDeltaMin", r.PrincipalDeltaMin);
    x.Dbl("PrincipalDeltaMax", r.PrincipalDeltaMax);
    x.Dbl("PrincipalAngleMin", r.PrincipalAngleMin);
    x.Dbl("PrincipalAngleMax", r.PrincipalAngleMax);
  }
  // Uses the ScanStyle read at the top of this function, so the limits of a dynamic scan are
  // picked up from their own section.
  if (all || r.ScanStyle == 2) {
    const Exchange d{"DynamicScan", write};
    d.Dbl("MaxTime", r.MaxTime);
    d.Int("MaxCycles", r.MaxCycles);
    d.Dbl("Period", r.Period);
  }
  if (all || r.WvlDiscrete != 0) {
    const Exchange w{"WvlList", write};
    w.Int("WvlNum", r.WvlNum);
    // The list holds nine entries, whatever count a file gives.
    r.WvlNum = std::clamp(r.WvlNum, 0, kWvlListMax);
    // Keys run from Wvl0, so a count of 3 exchanges Wvl0, Wvl1 and Wvl2. The clamp above has to
    // come first, or a large count in a file would index past the list.
    for (int i = 0; i < r.WvlNum; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "Wvl%d", i);
      w.Dbl(key, r.WvlList[i]);
    }
  }
}

// Runs after the part sections, because the map keys depend on the ScanStyle they read.
void ExchangeCommon(bool write, MeasMethod& r, bool all) {
  const Exchange g{"General", write};
  g.Int("SaveTempFile", r.AutoSave);
  if (all || r.AutoSave != 0) g.Dbl("SaveTempFileTime", r.AutoSaveMinutes);
  // When skipping is off, the skip keys are neither read nor written, so the record and the file
  // keep their values.
  if (r.WvlSkipOn) {
    g.Int("WvlSkipMode", r.WvlSkipMode);
    // The limits go with all keys only; a shorter exchange carries the mode alone.
    if (all) {
      g.Dbl("WvlSkipMin", r.WvlSkipMin);
      g.Dbl("WvlSkipMax", r.WvlSkipMax);
    }
  }
  if (all || r.ScanStyle == 1) {
    const Exchange m{"Mapping", write};
    // The text follows the value: any nonzero style is named R-Theta.
    m.Int("style", r.MapStyle, r.MapStyle != 0 ? " R-Theta" : "X-Y");
    m.Dbl("start1", r.MapStart1);
    m.Dbl("end1", r.MapEnd1);
    m.Dbl("by1", r.MapBy1);
    m.Dbl("start2", r.MapStart2);
    m.Dbl("end2", r.MapEnd2);
    m.Dbl("by2", r.MapBy2);
  }
}

// True for C:\methods\film and for /methods/film. False for C:film, which has a drive but no
// folder, and for sub\film, so both of these are placed in the current folder by
// ResolveMethodPath.
bool HasDriveAndFolder(const std::string& path) {
  const bool drive = path.size() >= 2 && path[1] == ':';
  const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
  return (drive && path.find_first_of("\\/") != std::string::npos) || rooted;
}

// Drops the folder and the drive as well as the extension: sub\film.wmm gives film. The colon
// counts as a separator, so C:film.wmm gives film too.
std::string NameWithoutExtension(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/:");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// The program's own folder of method files for a name ".wmm\name".
bool InMethodFolder(std::string& path) {
  // The length test demands at least one character after the prefix, and the comparison ignores
  // case. The name .WMM\film becomes wmmfiles\film below the program folder, while any other path
  // is left unchanged.
  if (path.size() <= 5 || ::strncasecmp(path.c_str(), ".wmm\\", 5) != 0) return false;
  path = platform::ProgramFolder() + "wmmfiles\\" + path.substr(5);
  return true;
}

bool IsSymbolicLink(const std::string& stored) {
  // lstat looks at the link itself, where stat would follow it to its target. A path that does not
  // exist gives false, which lets a save create a new file.
  struct stat st {};
  return ::lstat(platform::ResolvePath(stored).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A remote client gets the refusal even when the record has its error messages switched off.
void ReportRefusal(const MeasMethod& r, const std::string& text) {
  if (r.ReportErrors != 0 || DDE_mode.load() != 0) ShowErrorBoxS(text);
}

// The path of an open or save, resolved; false when the dialog was cancelled.
bool ResolveMethodPath(const std::string& given, bool save, std::string& path) {
  if (!given.empty()) {
    path = given;
    if (!InMethodFolder(path)) {
      if (DDE_mode.load() != 0)
        path = RemoteFilePath(path);
      else if (!HasDriveAndFolder(path))
        path = platform::CurrentFolder() + NameWithoutExtension(path);
    }
  } else {
    // The dialog takes its proposal from FilePath and leaves the choice there, so the shared
    // buffer is overwritten. Callers hold a FilePathKeep to get the old content back.
    FilePath = LastMethodFilePath;
    if (filedlg(save ? 0 : 1, 5) == 0) return false;
    path = FilePath;
  }
  // Only a dot after the last separator counts, so a dotted folder name still gets the extension
  // added to the file.
  const std::size_t sep = path.find_last_of("\\/");
  if (path.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos) path += ".wmm";
  return true;
}

// What a remote name must pass: a method file's extension, no symbolic
// link and, for a save, a place the client may write.
bool RemoteNameAccepted(const MeasMethod& r, const std::string& path, bool save) {
  // Names chosen at the program itself pass without any test.
  if (DDE_mode.load() == 0) return true;
  // Doubles as the verdict: the tests run in order, the first that objects fills the text, and an
  // empty text means accepted. RemoteWriteAllowed reports through it as well.
  std::string error;
  if (!SaveKindAccepts(SaveKind::kMethod, path))
    error = "Will not use <" + path + ">: a method file must end in .wmm.";
  else if (IsSymbolicLink(path))
    error = "Will not use <" + path + ">: it is a symbolic link.";
  else if (save)
    RemoteWriteAllowed(path, error);
  if (error.empty()) return true;
  ReportRefusal(r, error);
  return false;
}

// The shared file-path buffer, saved and put back around an open or save.
class FilePathKeep {
 public:
  // The copy is taken on construction, so the object has to exist before anything assigns
  // FilePath.
  FilePathKeep() : kept_(FilePath) {}
  ~FilePathKeep() { FilePath = kept_; }
  FilePathKeep(const FilePathKeep&) = delete;
  FilePathKeep& operator=(const FilePathKeep&) = delete;

 private:
  std::string kept_;
};

// Returns -1 when the dialog is cancelled and -2 when the name is refused, the file cannot be
// opened or a remote file lacks a section asked for. Otherwise it returns the result of the read
// or write, which can use the same numbers.
int OpenOrSave(MeasMethod& r, const std::string& given, int flags, bool save) {
  const FilePathKeep keep;
  std::string path;
  if (!ResolveMethodPath(given, save, path)) return -1;
  FilePath = path;
  if (!RemoteNameAccepted(r, path, save)) return -2;
  bool opened;
  if (save) {
    // Made when missing, kept as it is otherwise (the exchange rewrites
    // only its keys); never truncated here.
    std::FILE* f = platform::OpenFile(path, "at");
    opened = f != nullptr;
    if (f != nullptr) std::fclose(f);
  } else {
    // Opened only to learn whether it can be read, and closed at once, because the exchange works
    // by path.
    std::FILE* f = platform::OpenFile(path, "rt");
    opened = f != nullptr;
    if (f != nullptr) std::fclose(f);
  }
  if (!opened) {
    if (r.ReportErrors != 0)
      ShowErrorBoxS(
          std::string(save ? "WMM: Could not save file <" : "WMM: Could not open file <") + path +
          ">");
    return -2;
  }
  if (!save && DDE_mode.load() != 0) {
    // A client's file must be a method file of the parts asked for.
    const MethodFileScope scope(path, 0);
    const bool drux = SettingsSectionExists("DRUX") != 0, rt = SettingsSectionExists("RT") != 0;
    if (((flags & kMethodDrux) && !drux) || ((flags & kMethodRT) && !rt)) {
      ReportRefusal(r, "WMM: <" + path + "> is not a measurement method file: it has no [" +
                           std::string((flags & kMethodDrux) && !drux ? "DRUX" : "RT") +
                           "] section.");
      return -2;
    }
  }
  // Assigned only after all checks, so a refused or missing file is not proposed the next time.
  LastMethodFilePath = path;
  // No return lies between the two busy calls, so each On is matched by its Off.
  AppBusyOn();
  const int result = save ? MeasMethod_Write(r, path, flags) : MeasMethod_Read(r, path, flags);
  AppBusyOff();
  return result;
}

}  // namespace

// The window effects need their three reset calls to have defined contents;
// MeasMethod_ResetForTests relies on this by assigning fresh records.
MeasMethod::MeasMethod() {
  WinEffectsResetWin(WinEffects);
  WinEffectsResetDel(WinEffects);
  WinEffectsResetRt(WinEffects);
}

const char* SampleTypeTag(int type) { return NameAt(kSampleTypeTags, type); }
const char* RetarderModeName(int mode) { return NameAt(kRetarderModes, mode); }
const char* WvlUnitName(int code) { return NameAt(kUnitNames, code); }
const char* RTSampleTypeName(int type) { return NameAt(kRTSampleTypes, type); }

// Copying a record onto itself does nothing, and the result is always the destination.
MeasMethod& MeasMethod_Copy(MeasMethod& dst, const MeasMethod& src) {
  if (&dst != &src) dst = src;
  return dst;
}

// Writes the record into the live variables for the parts asked for; the fields of AlwaysFields go
// even with no part bit set. The generator must exist, whereas a missing monochromator is
// tolerated.
void MeasMethod_Apply(const MeasMethod& record, int parts) {
  PSG_Class& psg = *CurrentPsg();
  MeasMethod r = record;
  r.WvlNum = std::clamp(r.WvlNum, 0, kWvlListMax);
  const Mirror m{true};
  // Not part of the mirrored fields, because AlwaysFields needs the count settled before it copies
  // the list.
  ScanSettings.WvlNum = r.WvlNum;
  AlwaysFields(m, r, psg);
  for (int part : {kMethodDrux, kMethodRT}) {
    if ((parts & part) == 0) continue;
    // Comes before the ranges are written, so that the record's numbers, which are in the record's
    // unit, are the last to be stored.
    SpectralUnitSwitch(SpectralUnit, r.WvlUnits);
    if (part == kMethodDrux)
      DruxFields(m, r, psg);
    else
      RTFields(m, r, psg);
    // The nominal slit within the monochromator's limits.
    if (Mono_Class* mono = CurMono)
      mono->SlitSet = std::min(std::max(r.MaxSlit, mono->SlitMin), mono->SlitMax);
  }
  // Both homes of the interleave setting are written together so that they agree.
  if (parts & kMethodRT) {
    ScanSettings.Interleave = r.Interleave;
    RTInterleaveFlag = r.Interleave;
  }
}

// Fills the record from the live variables. Beyond the mirrored fields it adds facts about the
// hardware, such as presence flags and window modes, which MeasMethod_Apply does not write back.
void MeasMethod_Capture(MeasMethod& r, int parts) {
  PSG_Class& psg = *CurrentPsg();
  Mono_Class* mono = CurMono;
  const Mirror m{false};
  // Must come before AlwaysFields, which copies as many wavelengths as this count says.
  r.WvlNum = std::clamp(ScanSettings.WvlNum, 0, kWvlListMax);
  AlwaysFields(m, r, psg);
  ClipName(r.AutoSaveFile);
  for (int part : {kMethodDrux, kMethodRT}) {
    if ((parts & part) == 0) continue;
    // Taken with the ranges, since their numbers mean nothing without the unit.
    r.WvlUnits = SpectralUnit;
    if (part == kMethodDrux)
      DruxFields(m, r, psg);
    else
      RTFields(m, r, psg);
    if (mono != nullptr) r.MaxSlit = mono->SlitSet;
  }
  if (parts & kMethodDrux) {
    r.PolAngle = PolarizerNow();
    r.AutoSlitAvailable = mono != nullptr ? mono->AutoSlitAvailable : 0;
    r.RetarderPresent = psg.comppresent != 0 ? 1 : 0;
    r.EllipsometerType = psg.EllipsTypeQuery();
    r.WinEffects = psg.WinEffects;
    r.DelOffsetMode = AttachDelMode();
    r.WinEffectsMode = AttachWinMode();
    // The retarder counts only when it is both fitted and switched on; a mode left over without
    // the hardware gives 0.
    const int retarder = r.RetarderPresent && psg.RetarderMode != 0 ? 1 : 0;
    int zone = 0, suppressAll = 0;
    // Chooses which correction modes are recorded as off. Types 0 and 8 drop both with the
    // retarder, or the window mode alone with zone averaging. Types 1, 3 and 4 drop only the
    // window mode, and only with the retarder. Type 5 drops both with the retarder, and the other
    // types keep both.
    switch (r.SampleType) {
      case 0:
      case 8: zone = psg.ZoneAverage != 0 ? 1 : 0, suppressAll = retarder; break;
      case 1:
      case 3:
      case 4: zone = retarder; break;
      case 5: suppressAll = retarder; break;
      default: break;
    }
    // Where the retarder's sub-measurements apply and the point's beam
    // passed windows, the retarder's reduction has corrected the data for
    // them.
    r.WinCorrected = suppressAll != 0 && psg.hwin != 0 ? 1 : 0;
    // With type 0 and the retarder on, both modes become 0. With type 0, zone averaging and no
    // retarder, only the window mode does, and the delta offset mode keeps its value.
    if (suppressAll) r.DelOffsetMode = r.WinEffectsMode = 0;
    if (zone) r.WinEffectsMode = 0;
  }
  if (parts & kMethodRT) {
    r.UserPol = PolarizerNow();
    r.InterleaveAvailable = ScanSettings.InterleaveAllowed;
    // A run that takes RT data only is recorded as not interleaved, whatever the live setting
    // says; the live setting itself is not changed.
    r.Interleave = ScanSettings.RTDataOnly != 0 ? 0 : ScanSettings.Interleave;
    r.AuxDetPresent = mono != nullptr ? mono->AuxRTActive : 0;
    r.RefDetPresent = mono != nullptr ? mono->RefRTActive : 0;
  }
}

// Reads or writes the sections chosen by flags. A direction of 0 writes and any other value reads,
// the reverse of the flag MethodFileScope takes. The path is remembered in the record, so a later
// call with an empty path uses the same file; with no name at all the result is -999.
int MeasMethod_FileRW(MeasMethod& r, int direction, const std::string& path, int flags) {
  if (!path.empty()) {
    r.FileName = path;
    ClipName(r.FileName);
  }
  if (r.FileName.empty()) return -999;
  const bool write = direction == 0;
  const bool all = (flags & kMethodAllKeys) != 0;
  const MethodFileScope scope(r.FileName, write ? 1 : 0);
  // The presence check guards reading: its messages say what could not
  // be read (a write makes the sections).
  if (all && !write) {
    const bool drux = SettingsSectionExists("DRUX") != 0, rt = SettingsSectionExists("RT") != 0;
    const char* fmt = nullptr;
    int result = 0;
    if ((flags & 3) == 3 && !drux && !rt) {
      fmt =
          "Unable to read measurement configuration information.\nThe [RT] and [DRUX] sections of "
          "%s are both either empty or not present.\n";
      result = -3;
    } else if ((flags & 3) == kMethodDrux && !drux) {
      fmt =
          "Unable to read DRUX measurement configuration information.\nThe [DRUX] section of %s "
          "is either empty or not present.\n";
      result = -1;
    } else if ((flags & 3) == kMethodRT && !rt) {
      fmt =
          "Unable to read RT measurement configuration information.\nThe [RT] section of %s is "
          "either empty or not present.\n";
      result = -2;
    }
    if (fmt != nullptr) {
      char text[1200];
      // The buffer size bounds the text, so a very long path is cut and not written past the end.
      std::snprintf(text, sizeof text, fmt, r.FileName.c_str());
      ShowErrorBox(text);
      return result;
    }
  }
  // One rewrite of the file for all its keys.
  platform::ProfileBatch batch;
  // On reading both parts, fields found in both sections, such as the ranges and ScanStyle, end
  // with the [DRUX] value because that section comes second.
  if (flags & kMethodRT) ExchangeRT(Exchange{"RT", write}, r, all);
  if (flags & kMethodDrux) ExchangeDrux(write, r, all);
  ExchangeCommon(write, r, all);
  // A batch that cannot be completed counts as a failed save. The result is -2 even when the
  // record has its messages switched off.
  if (!batch.End()) {
    if (r.ReportErrors != 0) ShowErrorBoxS("WMM: Could not save file <" + r.FileName + ">");
    return -2;
  }
  return 0;
}

// Needs a name from the path or the record, and passes 0, the writing direction.
int MeasMethod_Write(MeasMethod& r, const std::string& path, int flags) {
  if (path.empty() && r.FileName.empty()) return -999;
  return MeasMethod_FileRW(r, 0, path, flags);
}

// The counterpart passes 1 and changes only the record; the live settings wait for
// MeasMethod_Apply.
int MeasMethod_Read(MeasMethod& r, const std::string& path, int flags) {
  if (path.empty() && r.FileName.empty()) return -999;
  return MeasMethod_FileRW(r, 1, path, flags);
}

int MeasMethod_Open(MeasMethod& r, const std::string& path, int flags) {
  return OpenOrSave(r, path, flags, false);
}

int MeasMethod_Save(MeasMethod& r, const std::string& path, int flags) {
  return OpenOrSave(r, path, flags, true);
}

// Lets a remote command's file name be checked before the command is carried out. The name goes
// through the same resolving and tests as a real open or save, but no file is opened and FilePath
// is restored. An empty name is accepted, and a refused one shows its message.
bool MeasMethod_NameAccepted(const std::string& given, bool save) {
  if (DDE_mode.load() == 0 || given.empty()) return true;
  const FilePathKeep keep;
  std::string path;
  return ResolveMethodPath(given, save, path) && RemoteNameAccepted(MethodFileRecord, path, save);
}

std::string MeasMethod_DefaultPath() { return platform::ProgramFolder() + "wmmfiles\\default.wmm"; }

void MeasMethod_LoadDefault() {
  // Captured first so that the record holds the live settings if there is no file yet; the save
  // below then makes the default file from them.
  MeasMethod_Capture(MethodFileRecord, kMethodDrux | kMethodRT);
  // A missing default file is an expected case here, so its message is held back until the attempt
  // is over.
  MethodFileRecord.ReportErrors = 0;
  platform::MakeFolder(platform::ProgramFolder() + "wmmfiles");
  const std::string path = MeasMethod_DefaultPath();
  // Of the possible failures only -2 writes the file anew. An existing file without the two
  // sections gives -3 and is left as it is.
  if (MeasMethod_Open(MethodFileRecord, path, 7) == -2)
    MeasMethod_Save(MethodFileRecord, path, kMethodDrux | kMethodRT);
  MethodFileRecord.ReportErrors = 1;
  // Copied after ReportErrors is back at 1, so the summary record has its messages on as well.
  MeasMethod_Copy(MethodSummaryRecord, MethodFileRecord);
  MeasMethod_Apply(MethodSummaryRecord, kMethodDrux | kMethodRT);
}

// Reloads only the RT part of the default file and applies only that part, so the settings that
// belong to DRUX alone stay as they are. If the file cannot be read, the values already in the
// record are applied.
void MeasMethod_LoadDefaultRT() {
  MethodFileRecord.ReportErrors = 0;
  MeasMethod_Open(MethodFileRecord, MeasMethod_DefaultPath(), kMethodRT | kMethodAllKeys);
  MeasMethod_Copy(MethodSummaryRecord, MethodFileRecord);
  MeasMethod_Apply(MethodSummaryRecord, kMethodRT);
  MethodFileRecord.ReportErrors = 1;
}

// Resets the records and variables defined here. The generator, the monochromator and the shared
// wavelength and angle ranges are not touched.
void MeasMethod_ResetForTests() {
  MethodFileRecord = MeasMethod();
  MethodSummaryRecord = MeasMethod();
  ScanSettings = ScanSettingsRec();
  RTInterleaveFlag = 0;
  LastMethodFilePath.clear();
}
