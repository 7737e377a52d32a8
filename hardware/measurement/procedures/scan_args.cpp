#include "hardware/measurement/procedures/scan_args.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "core/current_slot.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/data_set.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_list.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/scan/wvl_keys.h"
#include "platform/paths.h"
#include "remote/dde_args.h"

namespace {

// A step of 0 becomes 1 with the end at the start.
void StepNotZero(double& start, double& end, double& step) {
  if (step == 0.0) {
    step = 1.0;
    end = start;
  }
}

// The map ranges (start, end, step of the first and the second
// coordinate), each from two spellings, the second winning; a step of 0
// becomes 1 with the end at the start.
using MapKeys = const char* const[6];
void MapRangeKeys(MapKeys& first, MapKeys& second) {
  ScanSettingsRec& s = ScanSettings;
  double* fields[6] = {&s.MapStart1, &s.MapEnd1, &s.MapBy1, &s.MapStart2, &s.MapEnd2, &s.MapBy2};
  for (int i = 0; i < 6; ++i) {
    DDE_GetDouble(*fields[i], first[i]);
    DDE_GetDouble(*fields[i], second[i]);
  }
  StepNotZero(s.MapStart1, s.MapEnd1, s.MapBy1);
  StepNotZero(s.MapStart2, s.MapEnd2, s.MapBy2);
}

// The data file a client names for the scan's saves: resolved as every
// remote file command resolves it (".dat" added to a name without a dot),
// held to the data extensions, no symbolic link, a place the client may
// write. False with the reason shown.
bool SaveFileAccepted(const std::string& name, std::string& path) {
  path = RemoteFilePath(name);
  const std::size_t sep = path.find_last_of("\\/");
  if (path.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos) path += ".dat";
  std::string error;
  struct stat st {};
  if (!SaveKindAccepts(SaveKind::kData, path))
    error = "Will not write <" + path + ">: a data file must end in .dat or .bdt.";
  else if (::lstat(platform::ResolvePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    error = "Will not write <" + path + ">: it is a symbolic link.";
  else
    RemoteWriteAllowed(path, error);
  if (error.empty()) return true;
  ShowErrorBoxS(error);
  return false;
}

// A method file a client names: the checks of the method files' open and
// save (the save's own refusal is its error reply).
bool MethodNameGiven(const char* key, std::string& name) {
  name.clear();
  return DDE_HasKey(key) && DDE_GetFileName(name, key) && !name.empty();
}

// Keys whose values are text: never read as numbers.
constexpr const char* kTextKeys[] = {"comment=", "opensettings=", "savesettings=", "savefile="};

// The first "key=" of the argument text whose value reads as a number that
// is not finite (nan, inf, or beyond the range of a double), or does not
// start as a number at all ("abc", which the reader would take as 0: a scan
// from 0 nm); "" when none. An empty value is left to the reader.
// Checked before anything is read, so that no such value reaches a setting.
std::string NonFiniteKey(const std::string& args) {
  for (std::size_t eq = args.find('='); eq != std::string::npos; eq = args.find('=', eq + 1)) {
    std::size_t k = eq;
    while (k > 0 && (std::isalnum(static_cast<unsigned char>(args[k - 1])) || args[k - 1] == '_'))
      --k;
    const std::string key = args.substr(k, eq + 1 - k);
    std::size_t p = eq + 1;
    while (p < args.size() && (args[p] == ' ' || args[p] == ':')) ++p;
    if (std::find_if(std::begin(kTextKeys), std::end(kTextKeys),
                     [&](const char* t) { return key == t; }) != std::end(kTextKeys)) {
      // A quoted text may hold "=": its end is the closing quote.
      if (p < args.size() && (args[p] == '"' || args[p] == '\'')) {
        const std::size_t close = args.find(args[p], p + 1);
        if (close == std::string::npos) break;
        eq = close;
      }
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(args.c_str() + p, &end);
    if (end != args.c_str() + p ? !std::isfinite(v)
                                : p < args.size() && args[p] != ',' && args[p] != ')')
      return key;
  }
  return "";
}

// How many values a range gives, counted as the scan list counts them
// (outward by tol) but without its cap, so that a range too long shows.
double RangeCount(double start, double end, double step, double tol) {
  if (step == 0.0) return 1.0;
  const double span = (step > 0 ? end - start : start - end) + tol;
  return span < 0.0 ? 0.0 : std::floor(span / std::fabs(step)) + 1.0;
}

// The settings the scan options write, kept so that a refused command
// leaves them as they were.
struct ScanSettingsKeep {
  ScanSettingsRec settings = ScanSettings;
  double angStart = AngStart, angEnd = AngEnd, angBy = AngBy;
  double wvlStart = WvlStart, wvlEnd = WvlEnd, wvlBy = WvlBy;
  double angExit = RTAngExit, offsetDet = AngOffsetDet, offsetSamp = AngOffsetSamp;
  int recordPairs = RecordRetarderPairs, recordIntensities = RecordIntensities;
  int append = AppendToData, cycles = CycleCount, reverse = WvlListReverse;
  int updates = GraphUpdateCycles, tiltMap = RTTiltMap;
  int mapXY = MapXY, mapRT = MapRT, mapList = MapList;
  double purgeWvl = PurgeWvl, purgeTarget = PurgeTarget;
  std::string comment = ExpData[CurrentDataSlot].comment;
  PSG_Class& psg = *CurrentPsg();
  double saPolStart = psg.SAPolStart, saPolEnd = psg.SAPolEnd, saPolStep = psg.SAPolStep;
  double trackTol = psg.PolTrackingTol, polSetting = psg.PolSetting;
  double threshold = psg.I_Threshold, minUsable = psg.I_MinUsable;
  double retardance = psg.Retardance, trackingMin = psg.TrackingMinPol;
  int zoneAverage = psg.ZoneAverage, retarderMode = psg.RetarderMode;
  int dynamicAveraging = psg.DynamicAveraging, autoSlit = psg.AutoSlit, maxRevs = psg.MaxRevs;
  int sampleType = psg.SampleType, transmission = psg.Transmission;
  int polTracking = psg.PolTracking, fastConfig = psg.FastConfig, noiseEst = psg.newnoiseest;

  void Restore() const {
    ScanSettings = settings;
    AngStart = angStart, AngEnd = angEnd, AngBy = angBy;
    WvlStart = wvlStart, WvlEnd = wvlEnd, WvlBy = wvlBy;
    RTAngExit = angExit, AngOffsetDet = offsetDet, AngOffsetSamp = offsetSamp;
    RecordRetarderPairs = recordPairs, RecordIntensities = recordIntensities;
    AppendToData = append, CycleCount = cycles, WvlListReverse = reverse;
    GraphUpdateCycles = updates, RTTiltMap = tiltMap;
    MapXY = mapXY, MapRT = mapRT, MapList = mapList;
    PurgeWvl = purgeWvl, PurgeTarget = purgeTarget;
    DataSet& set = ExpData[CurrentDataSlot];
    std::snprintf(set.comment, sizeof set.comment, "%s", comment.c_str());
    psg.SAPolStart = saPolStart, psg.SAPolEnd = saPolEnd, psg.SAPolStep = saPolStep;
    psg.PolTrackingTol = trackTol, psg.PolSetting = polSetting;
    psg.I_Threshold = threshold, psg.I_MinUsable = minUsable;
    psg.Retardance = retardance, psg.TrackingMinPol = trackingMin;
    psg.ZoneAverage = zoneAverage, psg.RetarderMode = retarderMode;
    psg.DynamicAveraging = dynamicAveraging, psg.AutoSlit = autoSlit, psg.MaxRevs = maxRevs;
    psg.SampleType = sampleType, psg.Transmission = transmission;
    psg.PolTracking = polTracking, psg.FastConfig = fastConfig, psg.newnoiseest = noiseEst;
  }
};

// The longest a dynamic scan waits for the next cycle, seconds.
constexpr double kMaxCycleTime = 86400.0;
// The polarizer turns within one turn either way of its zero.
constexpr double kPolLimit = 360.0;

// Why the scan the settings describe cannot run; "" when it can. Angles
// inside the goniometer's safe range, every value finite, the cycle time
// bounded, and a point count the scan list and the data set can hold.
std::string ScanSettingsRefusal(int scanKind) {
  const ScanSettingsRec& s = ScanSettings;
  const PSG_Class& psg = *CurrentPsg();
  AngleBase_Class* base = CurrentAngleBase();
  const char* notStarted = "; the scan was not started.";
  for (double a : {AngStart, AngEnd}) {
    std::string why;
    if (!base->SampleAngleAllowed(a + AngOffsetSamp, &why)) return why + notStarted;
  }
  const double finite[] = {AngBy,        WvlStart,      WvlEnd,         WvlBy,
                           s.MaxTime,    s.Period,      psg.PolSetting, psg.SAPolStart,
                           psg.SAPolEnd, psg.SAPolStep, AngOffsetDet,   AngOffsetSamp};
  for (double v : finite)
    if (!std::isfinite(v)) return StrPrintf("A scan setting is not a finite number%s", notStarted);
  const int listCount = std::clamp(s.WvlNum, 0, kWvlListMax);
  if (s.WvlDiscrete)
    for (int i = 0; i < listCount; ++i)
      if (!std::isfinite(s.WvlList[i]))
        return StrPrintf("Wavelength %d of the list is not a finite number", i + 1) + notStarted;
  if (std::fabs(psg.PolSetting) > kPolLimit)
    return StrPrintf("Polarizer angle %.6g is outside the range %.0f to %.0f degrees",
                     psg.PolSetting, -kPolLimit, kPolLimit) +
           notStarted;
  if (scanKind == 2 && !(s.Period >= 0.0 && s.Period <= kMaxCycleTime))
    return StrPrintf("mincycletime=%.6g is outside the range 0 to %.0f seconds", s.Period,
                     kMaxCycleTime) +
           notStarted;
  const double angles = RangeCount(0.0, std::fabs(AngEnd - AngStart), std::fabs(AngBy), 0.0001);
  const double wvls = s.WvlDiscrete ? listCount
                      : WvlBy >= 0  ? RangeCount(0.0, std::fabs(WvlEnd - WvlStart), WvlBy, 0.0001)
                                    : RangeCount(WvlStart, WvlEnd, WvlBy, 0.0001);
  const double pols =
      psg.SampleType == 6 ? RangeCount(psg.SAPolStart, psg.SAPolEnd, psg.SAPolStep, 0.0001) : 1.0;
  const std::pair<const char*, double> axes[] = {
      {"angle", angles}, {"wavelength", wvls}, {"polarizer", pols}};
  for (const auto& [name, n] : axes)
    if (n > kScanAxisMax)
      return StrPrintf("The %s range gives %.6g values; a scan takes 1 to %d", name, n,
                       kScanAxisMax) +
             notStarted;
  // (A set that cannot grow as far ends the scan with its points.)
  const double points = angles * wvls * pols;
  if (points > kScanPointsMax)
    return StrPrintf("The scan has %.6g points; a scan holds at most %d", points, kScanPointsMax) +
           notStarted;
  return "";
}

}  // namespace

int ScanMapArgs(int defaultStyle) {
  int style = defaultStyle;
  DDE_GetInt(style, "scanstyle=");
  // No translator is fitted in this version, so no geometry fixes the map
  // style.
  ScanSettingsRec& s = ScanSettings;
  MapXY = MapRT = MapList = 0;
  if (style == 1) (s.MapStyle == 1 ? MapRT : MapXY) = 1;
  if (style == 4) MapRT = 1;
  for (const char* key : {"mapxstart=", "mapxend=", "mapxby=", "mapystart=", "mapyend=", "mapyby="})
    if (DDE_HasKey(key)) MapXY = 1;
  for (const char* key : {"maprstart=", "maprend=", "maprby=", "maptstart=", "maptend=", "maptby="})
    if (DDE_HasKey(key)) MapRT = 1;
  DDE_GetInt(MapXY, "mappingxy=");
  DDE_GetInt(MapRT, "mappingrt=");
  DDE_GetInt(MapList, "mappinglist=");
  if (MapXY) {
    s.MapStyle = 0, style = 1;
  } else if (MapRT) {
    s.MapStyle = 1, style = style == 3 ? 3 : 1;
  } else if (MapList) {
    s.MapStyle = 0, style = 1;
  }
  MapRangeKeys({"maprstart=", "maprend=", "maprby=", "maptstart=", "maptend=", "maptby="},
               {"mapxstart=", "mapxend=", "mapxby=", "mapystart=", "mapyend=", "mapyby="});
  return style;
}

// The wavelength keys every scan reads alike: the discrete list ("nwvl=",
// "wvl1=".., any of them making the list discrete), the range keys (which
// make it a range again), "wvldiscrete=" (the list sorted) and
// "wvllistreverse=".
void ScanWvlListArgs() {
  ScanSettingsRec& s = ScanSettings;
  if (DDE_GetInt(s.WvlNum, "nwvl=")) s.WvlNum = std::clamp(s.WvlNum, 0, kWvlListMax);
  bool listKey = DDE_HasKey("nwvl=");
  for (int i = 0; i < kWvlListMax; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "wvl%d=", i + 1);
    if (s.WvlList[i] < 100) s.WvlList[i] = 5000;
    if (DDE_GetDouble(s.WvlList[i], key)) listKey = true;
  }
  WvlKeysParse(DDE_Args, &WvlStart, &WvlEnd, &WvlBy, s.WvlList, kWvlListMax);
  if (listKey) s.WvlDiscrete = 1;
  if (DDE_HasKey("wvlstart=") || DDE_HasKey("wvlend=") || DDE_HasKey("wvlby=")) s.WvlDiscrete = 0;
  if (DDE_GetInt(s.WvlDiscrete, "wvldiscrete="))
    std::sort(s.WvlList, s.WvlList + std::clamp(s.WvlNum, 0, kWvlListMax));
  WvlListReverse = 0;
  DDE_GetInt(WvlListReverse, "wvllistreverse=");
}

int ScanParseArgs(int scanKind) {
  PSG_Class& psg = *CurrentPsg();
  Mono_Class* mono = CurMono;
  ScanSettingsRec& s = ScanSettings;
  // Every name a client gives is checked before anything is read or
  // written.
  std::string openName, saveName, dataName, dataPath;
  const bool openGiven = MethodNameGiven("opensettings=", openName);
  const bool saveGiven = MethodNameGiven("savesettings=", saveName);
  if (DDE_HasKey("savefile=") && (!DDE_GetFileName(dataName, "savefile=") || dataName.empty())) {
    if (DDE_Return.rfind("Error:", 0) != 0) ShowErrorBox("savefile= names no file.");
    return -1;
  }
  if (!dataName.empty() && !SaveFileAccepted(dataName, dataPath)) return -1;
  if ((openGiven && !MeasMethod_NameAccepted(openName, false)) ||
      (saveGiven && !MeasMethod_NameAccepted(saveName, true)))
    return -1;

  // A value that is not a number is refused before any setting takes it.
  const std::string nonFinite = NonFiniteKey(DDE_Args);
  if (!nonFinite.empty()) {
    ShowErrorBoxS(nonFinite + " must be a finite number; the scan was not started.");
    return -1;
  }
  const ScanSettingsKeep kept;

  if (scanKind == 2) AngStart = AngEnd = CurrentAngleBase()->AngleGet();
  int applied = 0;
  if (openGiven) {
    if (MeasMethod_Open(MethodSummaryRecord, openName, kMethodDrux) != 0) return -1;
    MeasMethod_Apply(MethodSummaryRecord, kMethodDrux);
    applied = 1;
  }
  RecordRetarderPairs = 0;
  DDE_GetInt(RecordRetarderPairs, "recordveltrin=");
  RecordIntensities = 0;
  DDE_GetInt(RecordIntensities, "record_drux_intensity=");
  DDE_GetDouble(s.AutoSaveMinutes, "savetime=");
  DataSet& set = ExpData[CurrentDataSlot];
  if (!dataPath.empty()) {
    s.AutoSaveFile = dataPath;
    s.AutoSave = 1;
    set.comment[0] = '\0';
  } else {
    s.AutoSave = 0;
  }
  std::string comment;
  if (DDE_GetStringCase(comment, "comment="))
    std::snprintf(set.comment, sizeof set.comment, "%s", comment.c_str());
  ScanMapArgs(scanKind);
  DDE_GetDouble(AngStart, "angstart=");
  DDE_GetDouble(AngEnd, "angend=");
  DDE_GetDouble(AngBy, "angby=");
  StepNotZero(AngStart, AngEnd, AngBy);
  if (DDE_GetDouble(RTAngExit, "angexit=")) RTAngExit = std::clamp(RTAngExit, -90.0, 90.0);
  AngOffsetDet = AngOffsetSamp = 0;
  DDE_GetDouble(AngOffsetDet, "angoffsetdet=");
  DDE_GetDouble(AngOffsetSamp, "angoffsetsamp=");
  DDE_GetDouble(psg.SAPolStart, "sapolstart=");
  DDE_GetDouble(psg.SAPolEnd, "sapolend=");
  DDE_GetDouble(psg.SAPolStep, "sapolby=");
  StepNotZero(psg.SAPolStart, psg.SAPolEnd, psg.SAPolStep);
  DDE_GetInt(s.Revs, "revs=");
  if (mono != nullptr) {
    DDE_GetInt(mono->SplitByGrating, "splitscan=");
    if (DDE_HasKey("slit")) mono->SlitWidthFromArgs(0);
  }
  DDE_GetDouble(psg.PolTrackingTol, "trackpoltol=");
  if (DDE_HasKey("zoneave"))
    psg.ZoneAverage = 1;
  else if (!applied)
    psg.ZoneAverage = 0;
  DDE_GetInt(psg.ZoneAverage, "zoneave=");
  if (AttachZoneAveAlways()) psg.ZoneAverage = 1;
  if (psg.comppresent != 0)
    DDE_GetInt(psg.RetarderMode, "veltrin=");
  else if (!applied)
    psg.RetarderMode = 0;
  if (DDE_HasKey("usedynamicave") || DDE_HasKey("dynoave"))
    psg.DynamicAveraging = 1;
  else if (!applied)
    psg.DynamicAveraging = 0;
  DDE_GetInt(psg.DynamicAveraging, "usedynamicave=");
  DDE_GetInt(psg.DynamicAveraging, "dynoave=");
  if (DDE_HasWord("fixedslit"))
    psg.AutoSlit = 0;
  else if (!applied)
    psg.AutoSlit = 1;
  int fixedSlit = psg.AutoSlit == 0 ? 1 : 0;
  DDE_GetInt(fixedSlit, "fixedslit=");
  psg.AutoSlit = fixedSlit == 0 ? 1 : 0;
  DDE_GetInt(psg.MaxRevs, "dynamicmax=");
  DDE_GetDouble(psg.I_Threshold, "thresholdintensity=");
  DDE_GetDouble(psg.I_MinUsable, "minusableintensity=");
  if (DDE_GetInt(psg.SampleType, "sampletype=") && psg.SampleType == 5 && psg.comppresent == 0)
    psg.SampleType = 0;
  if (DDE_GetDouble(psg.Retardance, "retardance="))
    psg.Retardance = std::clamp(std::fabs(psg.Retardance), 10.0, 140.0);
  if (DDE_HasKey("transmission"))
    psg.Transmission = 1;
  else if (!applied)
    psg.Transmission = 0;
  DDE_GetInt(psg.Transmission, "transmission=");
  if (DDE_GetDouble(psg.PolSetting, "pol=")) psg.PolTracking = 0;
  DDE_GetInt(psg.PolTracking, "tracking=");
  if (AttachFixedPolAlways()) {
    psg.PolTracking = 0;
    if (AttachFixedPolAngle() != -999) psg.PolSetting = AttachFixedPolAngle();
  }
  if (DDE_GetDouble(psg.TrackingMinPol, "trackingmin="))
    psg.TrackingMinPol = std::clamp(psg.TrackingMinPol, 0.1, 30.0);
  DDE_GetInt(psg.FastConfig, "veltrinfastconfig=");
  DDE_GetInt(psg.FastConfig, "veltrinfastmode=");
  if (psg.SampleType == 2) psg.PolSetting = 45;
  // No motorised sample tilt stage is set up in this version.
  DDE_GetInt(RTTiltMap, "tiltmapdo=");
  RTTiltMap = 0;
  AppendToData = DDE_GetFlag("append", AppendToData);
  DDE_GetDouble(s.MaxTime, "maxtime=");
  DDE_GetInt(s.MaxCycles, "maxcycles=");
  if (DDE_HasKey("maxcycles")) CycleCount = 0;
  DDE_GetDouble(s.Period, "mincycletime=");
  ScanWvlListArgs();
  DDE_GetInt(GraphUpdateCycles, "showupdates=");
  DDE_GetInt(s.MapStyle, "maprt=");
  int mapXY = s.MapStyle == 0 ? 1 : 0;
  DDE_GetInt(mapXY, "mapxy=");
  s.MapStyle = mapXY == 0 ? 1 : 0;
  MapRangeKeys({"rstart=", "rend=", "rby=", "tstart=", "tend=", "tby="},
               {"xstart=", "xend=", "xby=", "ystart=", "yend=", "yby="});
  if (mono != nullptr) {
    DDE_GetInt(mono->VuvVerifyMode, "vuvverifymode=");
    mono->VuvVerify = DDE_GetFlag("vuvverify", 0);
    if (mono->VuvVerifyMode == 0) mono->VuvVerify = 0;
  }
  DDE_GetDouble(PurgeWvl, "vuvverifywvl=");
  DDE_GetDouble(PurgeTarget, "vuvverifysig=");
  DDE_GetDouble(PurgeTarget, "vuvverifytarget=");
  DDE_GetInt(psg.newnoiseest, "newnoiseest=");
  const std::string refusal = ScanSettingsRefusal(scanKind);
  if (!refusal.empty()) {
    kept.Restore();
    ShowErrorBoxS(refusal);
    return -1;
  }
  if (saveGiven) {
    MeasMethod_Capture(MethodSummaryRecord, kMethodDrux);
    if (MeasMethod_Save(MethodSummaryRecord, saveName, kMethodDrux) != 0) return -1;
  }
  return 0;
}

bool ScanSaveFileAccepted(const std::string& name, std::string& path) {
  return SaveFileAccepted(name, path);
}

std::string ScanNonFiniteKey() { return NonFiniteKey(DDE_Args); }
