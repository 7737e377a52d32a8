// The standard generator's configuration from hardware.cnf: its settings,
// the detector models, the equalisation lists, the gain tables, the
// polarizer, the alignment settings, the polarizer's wobble terms, the
// attachments and the measurement defaults; the reconfiguration of a
// procedure; the gain tables; the move of the old xa equalisation key; and
// the gain-state guard. Every key the configuration deletes or rewrites is
// logged with its previous value first.
#include "hardware/psg/psg_config.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <strings.h>

#include "core/hardware_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/link/soft_switches.h"
#include "hardware/link/versions.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_fitter.h"

std::atomic<int> RealTimeInterleave{0};
std::atomic<double> RealTimeInterleaveValue{30.0};
std::atomic<int> RealTimeAutoSlit{1};
std::atomic<double> RealTimeAutoSlitValue{100.0};

namespace {

constexpr int kGainEntriesMax = 32;  // DRUX_NUM_GAIN
constexpr int kGainCountMax = 31;

// The key's text parsed with the format into the pointers; a missing key
// parses the default. The number of fields read (0 on none).
template <class... T>
int ReadKey(const char* section, const char* key, const char* def, const char* format, T*... out) {
  const std::string text = HardwareCnfGet(section, key, def);
  const int n = std::sscanf(text.c_str(), format, out...);
  return n > 0 ? n : 0;
}

bool KeyPresent(const char* section, const char* key) {
  return HardwareCnfGet(section, key, "\x01") != "\x01";
}

bool DiagnoseOn() { return DL_Calib.load() != 0; }

void DiagnoseStamped(const char* text) { LogDiagnoseEx(text, 1); }

// Deletes the key, its old value logged first.
void KeyDeleteLogged(const char* section, const char* key) {
  if (!KeyPresent(section, key)) return;
  LogMessageS(StrPrintf("Config: [%s] %s deleted (previous:%s)", section, key,
                        HardwareCnfGet(section, key, "").c_str()));
  HardwareCnfPut(section, key, nullptr);
}

// Writes the key, its old value logged first.
void KeyWriteLogged(const char* section, const char* key, const std::string& value) {
  LogMessageS(StrPrintf("Config: [%s] %s=%s (previous:%s)", section, key, value.c_str(),
                        HardwareCnfGet(section, key, "").c_str()));
  HardwareCnfPut(section, key, value.c_str());
}

// An alignment entry read passes times, each pass with one more pair and
// that pair preset from the one before.
void AlignEntryRead(const char* key, AlignEntry& e, int pairs) {
  e = AlignEntry{};
  for (int pass = 1; pass <= pairs; ++pass) {
    double* p = &e.pairs[0][0];
    if (pass == 1)
      ReadKey("Hardware", key, "", "%d %lf %lf %lf", &e.enabled, &e.value, &p[0], &p[1]);
    else if (pass == 2)
      ReadKey("Hardware", key, "", "%d %lf %lf %lf %lf %lf", &e.enabled, &e.value, &p[0], &p[1],
              &p[2], &p[3]);
    else
      ReadKey("Hardware", key, "", "%d %lf %lf %lf %lf %lf %lf %lf", &e.enabled, &e.value, &p[0],
              &p[1], &p[2], &p[3], &p[4], &p[5]);
    if (pass < pairs) {
      e.pairs[pass][0] = e.pairs[pass - 1][0];
      e.pairs[pass][1] = e.pairs[pass - 1][1];
    }
  }
}

}  // namespace

AlignSettingsRec& AlignSettings() {
  static AlignSettingsRec settings;
  return settings;
}

void AlignSettingsRead() {
  AlignSettingsRec& a = AlignSettings();
  a.polarizer = 30.0, a.slitWidth = 2000.0;
  ReadKey("Hardware", "AlignPolarizer", "30.0", "%lf", &a.polarizer);
  ReadKey("Hardware", "AlignSlitWidth", "2000.0", "%lf", &a.slitWidth);
  AlignEntryRead("Align-Z", a.z, 3);
  AlignEntryRead("LampMonitorXe", a.lampXe, 2);
  AlignEntryRead("LampMonitorD2", a.lampD2, 2);
  AlignEntryRead("Align-Focus", a.focus, 3);
  a.lampXeOn = a.lampXe.enabled > 0 ? 1 : 0;
  a.lampD2On = a.lampD2.enabled > 0 ? 1 : 0;
}

// ---- user channels ----

namespace {
int g_userChanCount = 0;
}

UserChan::UserChan() : name(StrPrintf("user%d", ++g_userChanCount)), graphName(name) {}

void UserChan::UserChan_Config() {
  enable = measmode = mux = 0, revs = 1, calmode = 1;
  switchBit1 = switchBit2 = -1, switchState1 = switchState2 = 1;
  ReadKey("User", name.c_str(), "", "%d %d %d %d", &enable, &measmode, &mux, &revs);
  const std::string calKey = name + "Cal";
  ReadKey("User", calKey.c_str(), "0 0 0 0 0 0 0 0 0 0 0",
          "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &calmode, &cal[0], &cal[1], &cal[2],
          &cal[3], &cal[4], &cal[5], &cal[6], &cal[7], &cal[8], &cal[9]);
  const std::string switchKey = name + "SwitchConfig";
  for (const std::string& section : {name, std::string("User")})
    ReadKey(section.c_str(), switchKey.c_str(), "", "%d %d %d %d", &switchBit1, &switchState1,
            &switchBit2, &switchState2);
  const std::string graph = HardwareCnfGet("User", (name + "GraphName").c_str(), graphName.c_str());
  graphName = graph.substr(0, 30);
  off = (enable & 2) != 0 ? 1 : 0;
}

namespace {
UserChan* UserChannels() {
  static UserChan channels[2];  // built in order: user1, user2
  return channels;
}
}  // namespace

UserChan& UserChannel1() { return UserChannels()[0]; }
UserChan& UserChannel2() { return UserChannels()[1]; }

// ---- the configuration ----

int PSG_Class::Config(int reconfig) {
  configured = 1;
  namedCalCount = 0;
  if (DiagnoseOn()) LogDiagnose("Config PSG_Class");
  if (reconfig == 0) {
    MeasOptionsDefaults();  // interleave (0, 30.0), automatic slit (1, 100.0)
    RealTimeInterleave = 0;
    RealTimeInterleaveValue = 30.0;
  }
  // The wavelength band the scans skip.
  WvlSkipRange = 0, WvlSkipMin = 13501, WvlSkipMax = 14499;
  ReadKey("Hardware", "WvlSkipRange", "0", "%d %lf %lf", &WvlSkipRange, &WvlSkipMin, &WvlSkipMax);
  WvlSkipMode = WvlSkipRange == 2 ? 1 : 0;
  MMavailable = 0;
  ReadKey("Hardware", "MMavailable", "0", "%d", &MMavailable);
  aniso_angle = 1;
  ReadKey("hardware", "aniso_angle", "1", "%lf", &aniso_angle);
  if (aniso_angle != -1) aniso_angle = 1;
  TrackingMinPol = 10;
  ReadKey("hardware", "TrackingMinPol", "", "%lf", &TrackingMinPol);
  TrackingMinPol = std::clamp(TrackingMinPol, 10.0, 30.0);
  UserChannel1().UserChan_Config();
  UserChannel2().UserChan_Config();
  ReadKey("hardware", "DeltaTrackRevRatio", "20", "%lf", &DeltaTrackRevRatio);
  if (DeltaTrackRevRatio < 1) DeltaTrackRevRatio = 20;
  NoOverloadMsg = CurMono != nullptr && CurMono->HasSlits != 0 ? 1 : 0;
  ReadKey("Hardware", "NoOverloadMsg", "", "%d", &NoOverloadMsg);
  // The revolutions per cycle and the settle revolutions of a point.
  int revCycle = 5;
  TakeKills = 0;
  ReadKey("Hardware", "rev_cycle", "", "%d %d", &revCycle, &TakeKills);
  Timing.rev_cycle = revCycle;
  // The background measurement: its revolutions factor and most
  // revolutions (negative: off).
  bgMaxRevs = -1, bgRevFactor = 2 * revCycle, bgEnabled = 1;
  ReadKey("Hardware", "background", "", "%d %d", &bgMaxRevs, &bgRevFactor);
  if (bgMaxRevs < 0) bgEnabled = 0, bgMaxRevs = 0;
  bgMaxRevs = std::min(bgMaxRevs, 500);
  ReadKey("Hardware", "scatterometry", "1", "%d", &scatterometry);
  // The jitter constants: only the first two are kept; both 0 is no key.
  jc = js = jc2 = js2 = 0;
  ReadKey("Hardware", "det0J", "", "%lf %lf %lf %lf", &jc, &js, &jc2, &js2);
  jc2 = js2 = 0;
  if (jc == 0 && js == 0) KeyDeleteLogged("Hardware", "det0J");
  CalibFailFactor = CalibIntensityFactor = 1;
  ReadKey("Hardware", "CalibFailFactor", "", " %lf", &CalibFailFactor);
  ReadKey("Hardware", "CalibIntensityFactor", "", " %lf", &CalibIntensityFactor);
  if (reconfig == 0) {
    SoftSwitchesConfig();
    SwitchConnectionsConfig();
    SoftSwitchApply(-1, kSwitchConnectionCount);
  }
  // The detector models and groups (a reconfiguration keeps the models
  // the elements were assigned at initialisation), the equalisation lists
  // and the gains.
  if (reconfig == 0) {
    ElementPreampsDefault();
    ElementFiltersDefault();
  } else {
    TableReshape(ElemPreamps, 6, 8);
    TableReshape(ElemFilters, 6, 8);
  }
  DetModelRead(reconfig);
  EqReadIn();
  XaEqReadIn();
  GainConfig(reconfig);
  GainTableApply(reconfig);
  // The polarizer: its settings, its motor registered with the controller
  // and its record in the motor position file.
  PolConfig();
  PolMotorInit();
  PolRegisterRecord();
  AlignSettingsRead();
  // The polarizer's two periodic azimuth terms.
  Polarizer.Period1 = 10.0, Polarizer.wapa = Polarizer.wapb = 0;
  ReadKey("Pol", "Calibration", "10.0 0.0 0.0", "%lf %lf %lf", &Polarizer.Period1, &Polarizer.wapa,
          &Polarizer.wapb);
  Polarizer.F1 = Polarizer.Period1 != 0 ? 1.0 / Polarizer.Period1 : 0;
  Polarizer.Period2 = 360.0, Polarizer.mapa = Polarizer.mapb = 0;
  ReadKey("Pol", "CalibrationB", "360.0 0.0 0.0", "%lf %lf %lf", &Polarizer.Period2,
          &Polarizer.mapa, &Polarizer.mapb);
  Polarizer.F2 = Polarizer.Period2 != 0 ? 1.0 / Polarizer.Period2 : 0;
  CalcMode = 4;
  const int retarder = Config_AR();
  // The retarder's two axes: their settings, the motor registered and the
  // record in the motor position file.
  if (retarder != 0) {
    ARConfigMotor();
    ARInitMotor();
    ARRegisterRecord();
  }
  // The attachments: the switch configuration hands this generator its
  // zone's window effects and takes calibrated ones back.
  AttachmentListConfig(0);
  for (const char* key : {"Cryostat", "LiquidCell"})
    if (HardwareCnfGet("Hardware", key, "xxx").find("xxx") == std::string::npos)
      ShowInfoBox(StrPrintf("An older %s configuration has been detected which is not compatible "
                            "with this version of ZOLTA32.\n\nPlease contact Brindel Co. for "
                            "instructions on how to modify your 'hardware.cnf' file.\n",
                            key)
                      .c_str());
  ConfigRead = 1;
  AttachGeneratorRegister("standard", {&WinEffects, &ConfigRead, &EffectsActive});
  SwitchConfigActivate(CurrentAngleBase()->AngleForSwitchConfig(), 0);
  if (DiagnoseOn()) AttachmentListLog();
  // The measurement defaults: each key only when present.
  MeasDefaults& d = measDefaults;
  ReadKey("DruxDefaults", "DynamicAve", "", "%d %d %lf %lf", &d.DynamicAve, &d.DynamicMaxRevs,
          &d.ThresholdIntensity, &d.MinUsableIntensity);
  ReadKey("DruxDefaults", "PolTracking", "", "%d %lf", &d.PolTracking, &d.PolTrackingTol);
  ReadKey("DruxDefaults", "PolZoneAve", "", "%d", &d.PolZoneAve);
  ReadKey("DruxDefaults", "PolSetting", "", "%lf", &d.PolSetting);
  ReadKey("DruxDefaults", "VeltrinMode", "", "%d", &d.VeltrinMode);
  if (retarder == 0) d.VeltrinMode = 0;
  ReadKey("DruxDefaults", "SampleType", "", "%d", &d.SampleType);
  ReadKey("RTDefaults", "Interleave", "", "%d %lf", &d.InterleaveFlag, &d.Interleave);
  ReadKey("RTDefaults", "AutoSlit", "", "%d %lf", &d.AutoSlitFlag, &d.AutoSlitValue);
  if (reconfig == 0) {
    MeasDefaultsApply();
    ports::Hardware().LoadDefaultMethod();
  }
  // The retarder's layer model is made here, at the configuration, rather
  // than inside the first point that needs it: three evaluations at 5000 A
  // (a slightly tilted plate each way), whose matrices are not kept.
  static constexpr double kLayerWarmUp[3][4] = {{0, 0.00001, 0, 0}, {0.1, 0, 0, 0}, {0, 0.1, 0, 0}};
  for (const auto& w : kLayerWarmUp) {
    RMat4 unused;
    ports::Hardware().RetarderLayerMuellerAt(5000, 5, 0, 2000, w[0], w[1], w[2], w[3], &unused);
  }
  return retarder;
}

void PSG_Class::MeasDefaultsApply() {
  const MeasDefaults& d = measDefaults;
  DynamicAveraging = d.DynamicAve, MaxRevs = d.DynamicMaxRevs;
  I_Threshold = d.ThresholdIntensity, I_MinUsable = d.MinUsableIntensity;
  PolTracking = d.PolTracking, PolTrackingTol = d.PolTrackingTol;
  ZoneAverage = d.PolZoneAve, PolSetting = d.PolSetting;
  RetarderMode = d.VeltrinMode, SampleType = d.SampleType;
  RealTimeInterleave = d.InterleaveFlag;
  RealTimeInterleaveValue = d.Interleave;
  RealTimeAutoSlit = d.AutoSlitFlag;
  RealTimeAutoSlitValue = d.AutoSlitValue;
}

std::vector<int> PSG_Class::SampleTypesOffered() const {
  static const int kOrder[] = {0, 5, 1, 3, 2, 6, 7, 8, 10, 9, 4};
  const int count = MMavailable != 0 ? 11 : 8;
  std::vector<int> types;
  for (int i = 0; i < count; ++i)
    if (SampleTypeAvailable(kOrder[i]) != 0) types.push_back(kOrder[i]);
  return types;
}

int PSG_Class::Reconfig(int reconfig) {
  GainTableApply(reconfig);
  PolMotorInit();
  SwitchConfigActivate(CurrentAngleBase()->AngleForSwitchConfig(), 0);
  if (DiagnoseOn()) AttachmentListLog();
  return comppresent;
}

// ---- the gain tables ----

void DasEqComp_SetGains(DasEqComp& comp, const std::vector<GainEntry>& table) {
  DasEqComp_GainsDefault(comp);
  const std::size_t n = std::min<std::size_t>(table.size(), kDasEqGainCount);
  for (std::size_t i = 0; i < n; ++i) {
    const double g = table[i].configured;
    if (!(g > 0)) continue;  // no full scale for a gain that is not positive
    comp.gain[i] = g;
    comp.fullScale[i] = 100.0 / g;
    comp.levelFloor[i] = 0.01 / g;
  }
}

void PSG_Class::GainConfig(int /*reconfig*/) {
  // The DAS equalisation. The four detectors' compensation objects read
  // their entries first: each moves an older "DasEq%d" key of its detector
  // to the A/D entry's key, so that the function group sets, which remove
  // the older keys once read, never take a value only they would hold.
  for (int id = 0; id < 4; ++id) DasEqComp_Config(DasEqComps()[static_cast<std::size_t>(id)], id);
  DasEqFuncGroupSet_Config(dasEqGroupsA, "", 4, 6, 8, 4, 4);
  DasEqFuncGroupSet_Config(dasEqGroupsB, "sim", 4, 6, 8, 4, 4);
  int count = -1;
  ReadKey("Hardware", "gainnumused", "-1", "%d", &count);
  count = std::clamp(count, 0, kGainCountMax);
  std::vector<GainEntry> table;
  if (count > 0) {
    table.resize(static_cast<std::size_t>(count));
    double bits[kGainEntriesMax] = {}, values[kGainEntriesMax] = {};
    auto read32 = [](const char* key, double* out) {
      std::istringstream in(HardwareCnfGet("Hardware", key, ""));
      for (int k = 0; k < kGainEntriesMax && (in >> out[k]); ++k) {
      }
    };
    read32("gainbits", bits);
    read32("gainvalues", values);
    for (int k = 0; k < count; ++k) {
      table[static_cast<std::size_t>(k)].bits = static_cast<int>(bits[k]);
      table[static_cast<std::size_t>(k)].configured = values[k];
    }
  }
  if (table.empty()) GainTableDefault(CtrlBoxType != 0 ? 1 : 0, table);
  for (GainEntry& e : table) {
    e.bitsCopy = e.bits;
    e.inUse = e.inUseCopy = e.configured;
  }
  gainTableCnf = table;
  gainTable = table;
  GainTableTrim(gainTable);
  if (DL_Acquire.load() != 0) {
    LogDiagnoseS(
        StrPrintf("\t\tPSG Config03fc, GainNumUsed=%d, DRUX_NUM_GAIN=%d", count, kGainEntriesMax));
    for (const GainEntry& e : gainTableCnf)
      LogDiagnoseS(StrPrintf("Gain value_cnf=%.3f, bits=0x%x(%d),", e.configured, e.bits, e.bits));
  }
}

void PSG_Class::GainTableApply(int reconfig) {
  GainTableSend(gainTableCnf, reconfig);
  gainTable = gainTableCnf;
  GainTableTrim(gainTable);
  GainTableSend(gainTable, 1);
  GainTableDerive();
}

void PSG_Class::GainTableDerive() {
  GainTable.clear();
  for (const GainEntry& e : gainTableLoaded)
    GainTable.push_back({static_cast<double>(e.bits), e.inUse, e.configured, e.inUseCopy});
}

GainStateGuard::GainStateGuard(PSG_Class& psg, const std::vector<GainEntry>& table)
    : psg_(psg), kept_(psg.gainTableLoaded) {
  psg_.GainTableSend(table, 1);
  psg_.GainTableDerive();
}

GainStateGuard::~GainStateGuard() {
  if (kept_.empty()) return;
  psg_.GainTableSend(kept_, 1);
  psg_.GainTableDerive();
}

// ---- the retarder xa equalisation list ----

std::string XaEqMigrated(const std::string& old) {
  std::istringstream in(old);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  std::string out;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (!out.empty()) out += ' ';
    out += tokens[k];
    // After the first token the values come in pairs, each closed by a 0.
    if (k > 0 && k % 2 == 0) out += " 0";
  }
  return out;
}

void PSG_Class::XaEqReadIn() {
  if (DL_Calib.load() > 0) DiagnoseStamped("ARxa equalizations read-in start");
  const std::string old = HardwareCnfGet("hardware", "xaeq", "");
  const std::string current = HardwareCnfGet("retarder", "arxaeq", "");
  if (!old.empty() && current.empty()) {
    const std::string migrated = XaEqMigrated(old);
    if (!migrated.empty()) {
      LogMessage("Auto update [Hardware]xaeq");
      KeyWriteLogged("retarder", "arxaeq", migrated);
    }
  }
  Retarder.ArxaEq.XyyTable_Read();
  xaEqPresent = Retarder.ArxaEq.records.empty() ? 0 : 1;
  if (DL_Calib.load() > 0) DiagnoseStamped("Xa equalizations read-in done");
}
