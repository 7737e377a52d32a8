/*
 * Holds the static monochromator objects, points CurMono at the one the configuration names, and
 * supplies the behaviour the models inherit. MonoSelectModel picks the object, loads the shared
 * settings through MonoConfigCommon and then calls the model's MonoConfigVirtual; MonoInitCommon
 * is a separate step that starts the filter motor and the model's own parts. Base virtuals return
 * a neutral value, keep a cached one or show an error box, so a model overrides what its hardware
 * supports. Wrappers such as MonoSlitWidthSet and MonoWvlGet use cached values while Offline()
 * holds and call the virtuals otherwise. The motor position file records act on whatever CurMono
 * is when they run.
 */
#include "hardware/mono/mono.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"
#include "hardware/motion/record_bytes.h"
#include "platform/sync.h"

using namespace mono_detail;

Mono_Class* CurMono = nullptr;
int MonoManualControl = 0;
// Static, so the model objects share this one flag; it does not belong to the selected model
// alone.
std::atomic<int> Mono_Class::SlitsClosedFlag{0};

namespace {

// The six models in their build order.
DK242Mono_Class g_dk242("DK242");
DK242Mono_Class g_newdk242("NewDK242");
PTIMono_Class g_pti;
ActonMono_Class g_acton;
DKMono_Class g_dk;
QM640Mono_Class g_qm640;

}  // namespace

// The array order fixes the index values that MonoSelectModel uses, so change both together. An
// index outside 0 to 5 yields the PTI object at position 2, which is also the default model there.
Mono_Class& MonoModelObject(int index) {
  Mono_Class* all[6] = {&g_dk242, &g_newdk242, &g_pti, &g_acton, &g_dk, &g_qm640};
  return *all[index < 0 || index > 5 ? 2 : index];
}

// A worker thread blocks on the mutex. The UI thread polls with try_lock and runs
// WaitWithMessages(5) between attempts, so it does not sit blocked inside lock(). The mutex is
// recursive, so a thread that already holds it can take it again.
MonoLockHold::MonoLockHold(std::recursive_mutex& m) : m_(m) {
  if (!platform::IsUiThread()) {
    m_.lock();
    return;
  }
  while (!m_.try_lock()) WaitWithMessages(5);
}

// Gives the object usable defaults before any configuration is read. A GratingBit of -1 stands for
// no bit, and the mid slit starts at SlitMax. Six detector groups are reset here, while
// MonoConfigCommon names and configures just the first four.
Mono_Class::Mono_Class() {
  for (int g = 0; g < 9; ++g) GratingBit[g] = -1, GratingBitState[g] = 1, GratingSource[g] = 1;
  midslit = SlitMax;
  filter.motor.name = "Filter";
  for (int i = 0; i < 6; ++i) DetGroupReset(i);
}

Mono_Class::~Mono_Class() = default;

// The 0 is the failure result of the int operations. MDV and Wvl2 pass it on as 0.0, which a
// caller cannot tell from a real reading of zero.
int Mono_Class::NotImplemented(const char* text) {
  ShowErrorBox(text);
  return 0;
}

// The base behaviour of the virtual operations.
int Mono_Class::MidSlitWidthSet(double) { return 1; }
// Without an override, setting a width just records it in curslit and reports success.
int Mono_Class::SlitWidthSet(double width) {
  curslit = width;
  return 1;
}
int Mono_Class::SlitCalibrateDDE() {
  return NotImplemented("SlitCalibrateDDE not implemented (in mono.h)");
}
int Mono_Class::SlitCalibrate(int, double) {
  return NotImplemented("SlitCalibrate not implemented (in mono.h)");
}
int Mono_Class::SlitTest(int, double, double, double, int, int) { return 0; }
int Mono_Class::Slit1SpotCheck(int) { return 1; }
int Mono_Class::Slit2SpotCheck(int) { return 1; }
int Mono_Class::TableSpotCheck(int) { return 1; }
int Mono_Class::MDVSet(float) { return 0; }
double Mono_Class::MDV() { return NotImplemented("MDV not implemented in mono.h"); }
double Mono_Class::Wvl2() { return NotImplemented("Wvl2 not implemented in mono.h"); }
int Mono_Class::MonoConfigVirtual(int) { return 0; }
int Mono_Class::MonoInitVirtual(int) { return 0; }
int Mono_Class::MonoInitVirtual_Slits(int) { return 0; }
int Mono_Class::MonoInitVirtual_Turrets(int) { return 0; }
int Mono_Class::GratingChange(int) { return NotImplemented("GratingChange should be overloaded"); }
int Mono_Class::GratingChangeKeepAngles(int grating) { return GratingChange(grating); }
int Mono_Class::VirtGetPosition(std::FILE*) { return 1; }
int Mono_Class::VirtSavePosition(std::FILE*) { return 1; }
int Mono_Class::WvlChange(float) { return 0; }
std::string Mono_Class::MonoName() { return "NoName"; }
int Mono_Class::setang(double, double) {
  return NotImplemented("setang not implemented (in mono.h)");
}
int Mono_Class::setwvl(double, double) {
  return NotImplemented("setwvl not implemented (in mono.h)");
}
int Mono_Class::setstep(int, int) { return NotImplemented("setstep not implemented (in mono.h)"); }
int Mono_Class::setblash(int) { return NotImplemented("setblash not implemented (in mono.h)"); }
// Turrets are numbered from 1 while ang is indexed from 0; another number gives -999 and does not
// read the array. StepGet and SlitGet follow the same convention.
double Mono_Class::AngGet(int turret) {
  return turret == 1 || turret == 2 ? ang[turret - 1] : -999;
}
double Mono_Class::AngGetAlt(int turret) { return AngGet(turret); }
int Mono_Class::StepGet(int turret) { return turret == 1 || turret == 2 ? step[turret - 1] : -999; }
// The turret number is ignored here: the answer is the single wavelength of the monochromator,
// cached when offline.
double Mono_Class::TurretWvlGet(int) { return MonoWvlGet(); }
// The base version stores no calibration. It logs its arguments when DL_Mono is nonzero and
// returns 0.
int Mono_Class::WVLCal(int grating, int turret, double offset, double flag, double ang1,
                       double wvl1, double ang2, double wvl2) {
  if (DL_Mono.load() != 0)
    LogMessageS(StrPrintf("NOT-DK WVLCal(%d,%d,%.3f,%.1f,%.3f,%.1f,%.3f,%.1f)", grating, turret,
                          offset, flag, ang1, wvl1, ang2, wvl2));
  return 0;
}
int Mono_Class::TurretHome() { return 0; }
int Mono_Class::TurretReset() { return TurretHome(); }
int Mono_Class::SetSlit(double, double) {
  return NotImplemented("setslit not implemented (in mono.h)");
}
double Mono_Class::SlitGet(int s) { return s == 1 || s == 2 ? slit[s - 1] : -999; }
int Mono_Class::GetSlitHome(double* a, double* b) {
  if (a) *a = 0.0;
  if (b) *b = 0.0;
  return 0;
}
int Mono_Class::SetSlitHome(double, double) {
  return NotImplemented("SetSlitHome not implemented (in mono.h)");
}
int Mono_Class::SlitHome() { return 1; }
int Mono_Class::SlitHomeEach(int, int) { return 1; }
int Mono_Class::SlitHomeMark() { return 1; }
int Mono_Class::SetLagDDE() { return 0; }
int Mono_Class::SetLag(int, int) { return 0; }
std::string Mono_Class::MemDump() {
  ShowErrorBox("MemDump has no meaning for this mono type");
  ReplyText.clear();
  return ReplyText;
}
int Mono_Class::MemWrite(int, int) {
  return NotImplemented("MemWrite(i,j) has no meaning for this mono type");
}
int Mono_Class::MemWriteDDE() {
  return NotImplemented("MemWrite has no meaning for this mono type");
}
// UseAuxRT, UseRefRT and UseAuxMain are mutually exclusive, and all three at zero means the main
// detector. The four selectors therefore write the whole set, so that no earlier choice stays on.
int Mono_Class::UseMainDet() {
  UseAuxRT = UseRefRT = UseAuxMain = 0;
  return 0;
}
int Mono_Class::UseAuxRTDet() {
  UseAuxRT = 1, UseRefRT = UseAuxMain = 0;
  return 0;
}
int Mono_Class::UseRefRTDet() {
  UseRefRT = 1, UseAuxRT = UseAuxMain = 0;
  return 0;
}
int Mono_Class::UseAuxMainDet() {
  UseAuxMain = 1, UseAuxRT = UseRefRT = 0;
  return 0;
}
int Mono_Class::TableMap(int, double, double, double) { return 0; }
int Mono_Class::TurretTest(int, double, double, double, int, int, int) { return 0; }
int Mono_Class::HomeValidate(int) { return 1; }
int Mono_Class::HomeValidateOverride(int) { return 1; }
int Mono_Class::HomeValidateNeeded(int) { return 0; }
int Mono_Class::GratingBitCheck() { return 1; }
int Mono_Class::MonoStateCheck() { return 0; }
int Mono_Class::GetSourceHome(int* home) {
  if (home) *home = 0;
  return 0;
}
int Mono_Class::SetSourceHome(int, int) {
  return NotImplemented("SetSourceHome not implemented (in mono.h)");
}
int Mono_Class::SourceForGrating(int) { return 0; }

// Does nothing when offline or when SystemReady refuses the mask. ParkedForExit is set before the
// first movement and is cleared by the next MonoConfigCommon. The slits are closed before the
// wavelength moves, and a negative exitwvl, such as the default -999, skips that move.
void Mono_Class::MonoExitPark() {
  if (Offline() || !SystemReady(0x3FFF)) return;
  ParkedForExit = 1;
  SlitsClose();
  if (exitwvl >= 0) Wvl(static_cast<float>(exitwvl));
  SourceForGrating(0);
  FilterShutterOffQuiet();
}

// Model choice, configuration and initialisation.

int MonoSelectModel(int warm) {
  // Cleared first because just two of the models set it again below; otherwise the value from an
  // earlier selection would carry over.
  MonoManualControl = 0;
  // The name is trimmed and compared without regard to case. A name that matches none of the tests
  // keeps index 2, the PTI model.
  const std::string name = StrTrimmed(HardwareCnfGet("Hardware", "Monochromator", "PTI"));
  auto is = [&](const char* s) { return ::strcasecmp(name.c_str(), s) == 0; };
  int index = 2;
  if (is("DK"))
    index = 4;
  else if (is("Acton"))
    index = 3;
  else if (is("DK242"))
    index = 0;
  else if (is("NewDK242"))
    index = 1;
  else if (is("NewBRX") || is("QM640"))
    index = 5;
  CurMono = &MonoModelObject(index);
  // Index 0 is DK242 and 5 is QM640. NewDK242 shares its class with DK242 but leaves manual
  // control off.
  if (index == 5 || index == 0) MonoManualControl = 1;
  Mono_Class& m = *CurMono;
  // The model objects live as long as the program, so overrides left from an earlier selection
  // must be cleared before configuring again.
  m.filter.overrideFlag = 0;
  m.SourceOverride = 0;
  m.ForceGrating = 0;
  m.MonoConfigCommon();
  m.MidSlitChanged = 0;
  return m.MonoConfigVirtual(warm);
}

namespace {

// The bit2 rule of the sleep and standby outputs: an unset bit2 follows
// bit1 with the inverse state.
void Bit2Follows(int (&bits)[4]) {
  // A bits[2] of -2 means not configured, unlike an explicit -1, which is left alone. For example
  // {5, 1, -2, 0} becomes {5, 1, 5, 0}, and {5, 0, -2, 0} becomes {5, 0, 5, 1}. With a negative
  // first bit nothing changes.
  if (bits[2] == -2 && bits[0] >= 0) bits[2] = bits[0], bits[3] = bits[1] == 0 ? 1 : 0;
}

}  // namespace

int Mono_Class::MonoConfigCommon() {
  MonoDiag("Mono->MonoConfigCommon()");
  ParkedForExit = 0;
  ++ConfigCount;
  // Settings go back to their defaults before being scanned, here and below, so a repeated
  // configuration does not start from the previous values.
  for (int g = 0; g < 9; ++g) GratingSource[g] = 1, GratingBit[g] = -1, GratingBitState[g] = 1;
  monozero = 0;
  Scan("Hardware", "monozero", "%lf", &monozero);
  exitwvl = -999;
  Scan("Hardware", "exitwvl", "%lf", &exitwvl);
  standbybit[0] = -1, standbybit[1] = 0;
  Scan("Hardware", "standbybit", "%d %d", &standbybit[0], &standbybit[1]);
  // The leading comma puts a separator before the first entry too: "3,5" becomes ",3,5". A size
  // below 2 means that just the comma is there, so the list is emptied.
  WvlChkList = "," + HardwareCnfGet("Mono", "wvlchklist", "");
  if (WvlChkList.size() < 2) WvlChkList.clear();
  ScanEndGrating = 0;
  Scan("Hardware", "scanendgrating", "%d", &ScanEndGrating);
  ScanEndWvl = -1;
  Scan("Hardware", "scanendwvl", "%lf", &ScanEndWvl);
  MonoDiag(StrPrintf("base config: SplitScanWrapUp grating=%d, WrapUpWvl=%.2f", ScanEndGrating,
                     ScanEndWvl));
  FilterWvlsConfig();
  CalWvls[0] = 5000, CalWvls[1] = 12000, CalWvls[2] = 2000, CalWvls[3] = 17000;
  Scan("Hardware", "CalWvls", "%lf %lf %lf %lf", &CalWvls[0], &CalWvls[1], &CalWvls[2],
       &CalWvls[3]);
  MonoTimeout = 30;
  Scan("Hardware", "MonoTimeout", "%lf", &MonoTimeout);
  int tb[4] = {-1, 0, -2, 0};
  Scan("Hardware", "MonoTimeoutBit", "%d %d %d %d", &tb[0], &tb[1], &tb[2], &tb[3]);
  MonoAsleep = 1;
  Bit2Follows(tb);
  for (int i = 0; i < 4; ++i) MonoTimeoutBit[i] = tb[i];
  MonoDiag(StrPrintf("Config: MonoTimeout=%.1fmin, bit1=%d, state1=%d, bit2=%d, state2=%d",
                     MonoTimeout, tb[0], tb[1], tb[2], tb[3]));
  StandbyTimeout = 999999;
  Scan("Hardware", "StandbyTimeout", "%lf", &StandbyTimeout);
  int sb[4] = {-1, 0, -2, 0};
  Scan("Hardware", "StandbyTimeoutBit", "%d %d %d %d", &sb[0], &sb[1], &sb[2], &sb[3]);
  // Reads into the same array as StandbyTimeoutBit, so values found under StandbyBit replace
  // those. Both reads must come before Bit2Follows, which needs the final first pair.
  Scan("Hardware", "StandbyBit", "%d %d %d %d", &sb[0], &sb[1], &sb[2], &sb[3]);
  InStandby = 1, StandbyFirstWake = 1;
  Bit2Follows(sb);
  for (int i = 0; i < 4; ++i) StandbyBit[i] = sb[i];
  MonoDiag(StrPrintf("Config: StandbyTimeout=%.1fmin, bit1=%d, state1=%d, bit2=%d, state2=%d",
                     StandbyTimeout, sb[0], sb[1], sb[2], sb[3]));
  // Nine entries start as the identity order but six can be configured, so entries 6 to 8 keep
  // their own index.
  for (int g = 0; g < 9; ++g) GratingScanOrder[g] = g;
  Scan("Hardware", "GratingScanOrder", "%d %d %d %d %d %d", &GratingScanOrder[0],
       &GratingScanOrder[1], &GratingScanOrder[2], &GratingScanOrder[3], &GratingScanOrder[4],
       &GratingScanOrder[5]);
  static const char* kNames[4] = {"Main", "AuxRT", "RefRT", "AuxMain"};
  for (int g = 0; g < 4; ++g) {
    DetGroupReset(g);
    DetGroups[g].name = kNames[g];
    DetGroups[g].type = g;
    DetGroups[g].Active = g == 0 ? 1 : 0;
  }
  DetSwitchIR = 10500, DetSwitchVUV = 2800, DetSwitchExIR = 16500;
  Scan("Hardware", "IRDetSwitchWvl", "%lf", &DetSwitchIR);
  Scan("Hardware", "VUVDetSwitchWvl", "%lf", &DetSwitchVUV);
  Scan("Hardware", "ExIRDetSwitchWvl", "%lf", &DetSwitchExIR);
  for (int g = 0; g < 4; ++g) DetGroupConfig(g);
  // The main group counts whether or not it is active; the others add their bits when active. With
  // main 1, an active group 4 and an inactive group 2, the result is 5.
  HaveList = DetGroups[0].HaveList;
  for (int g = 1; g < 4; ++g)
    if (DetGroups[g].Active) HaveList |= DetGroups[g].HaveList;
  MonoDiag(StrPrintf("MonoHaveList=%d=%d|%d|%d|%d", HaveList, DetGroups[0].HaveList,
                     DetGroups[1].HaveList, DetGroups[2].HaveList, DetGroups[3].HaveList));
  InitDetActive = 0;
  Scan("Hardware", "InitDetActive", "%d", &InitDetActive);
  // Brings the setting into the 100-plus form that cover_irdet_detactive decodes. A negative value
  // becomes 0, 2 becomes 102, and 0 or values from 100 up stay as they are.
  if (InitDetActive < 0) InitDetActive = 0;
  if (InitDetActive >= 1 && InitDetActive <= 99) InitDetActive += 100;
  for (int* t : {testmonitor1, testmonitor2}) {
    for (int i = 0; i < 10; ++i) t[i] = (i == 0 || i == 4 || i == 6 || i == 8) ? -1 : 0;
  }
  // The pairs hold pointers to the member arrays, so scanning through t writes to the members
  // although the pair itself is a copy.
  for (auto [key, t] : {std::pair{"testmonitor1", testmonitor1}, {"testmonitor2", testmonitor2}})
    Scan("Hardware", key, "%d %d %d %d %d %d %d %d %d %d", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5],
         &t[6], &t[7], &t[8], &t[9]);
  AuxRTActive = DetGroups[1].Active;
  RefRTActive = DetGroups[2].Active;
  AuxMainActive = DetGroups[3].Active;
  double q = 1;
  Scan("Hardware", "QuadDetOffset", "%lf", &q);
  Scan("Quad", "QuadDetOffset", "%lf", &q);
  // The "Quad" section is read after "Hardware", so its value wins. The sign is dropped and the
  // size capped: -2 gives 2 and -12.5 gives 10.
  QuadDetOffset = std::min(std::fabs(q), 10.0);
  QuadDetArmRange[0] = QuadDetArmRange[1] = -999;
  Scan("Hardware", "QuadDetArmRange", "%lf %lf", &QuadDetArmRange[0], &QuadDetArmRange[1]);
  Scan("Quad", "QuadDetArmRange", "%lf %lf", &QuadDetArmRange[0], &QuadDetArmRange[1]);
  MonoDiag(StrPrintf("QDetOffset=%.3f, QuadDetArmRang=%.3f,%.3f", QuadDetOffset, QuadDetArmRange[0],
                     QuadDetArmRange[1]));
  FilterMotorConfigB();
  return 1;
}

// The bitwise | does not short-circuit, so all three virtuals run even when one returns nonzero,
// and the result is nonzero if any of them is. C++ does not fix the order in which these operands
// are called, so overrides must not depend on one another's order.
int Mono_Class::MonoInitCommon(int warm) {
  MonoDiag("Mono->MonoInitCommon()");
  FilterMotorInit();
  return MonoInitVirtual(warm) | MonoInitVirtual_Slits(warm) | MonoInitVirtual_Turrets(warm);
}

// Offline, the width is just remembered. Otherwise both limits are first raised to SlitFloor, and
// the raised values stay in the object, so the model's SlitWidthSet sees limits no lower than the
// floor.
int Mono_Class::MonoSlitWidthSet(double width) {
  if (Offline()) {
    curslit = width;
    return 1;
  }
  if (SlitMin < SlitFloor) SlitMin = SlitFloor;
  if (SlitClosed < SlitFloor) SlitClosed = SlitFloor;
  return SlitWidthSet(width);
}

int Mono_Class::MonoMidSlitWidthSet(double width) {
  if (Offline()) {
    midslit = width;
    return 1;
  }
  return MidSlitWidthSet(width);
}

double Mono_Class::MonoWvlGet() { return Offline() ? CachedWvl : Wvl2(); }

// Turns a detector setting into a list of four bits. From 100 up, the low four bits of setting -
// 100 are used: 105 gives 5, while 116 gives 16, masked to 0 and replaced by 1. Below 100, 0 gives
// 1, 2 gives 2 and anything else, negatives included, gives 3. The result is thus between 1 and
// 15.
int Mono_Class::cover_irdet_detactive(int setting) {
  int j;
  if (setting >= 100)
    j = setting - 100;
  else if (setting == 0)
    j = 1;
  else if (setting == 2)
    j = 2;
  else
    j = 3;
  j &= 0xF;
  if (j == 0) j = 1;
  MonoDiag(StrPrintf("cover_irdet_detactive: irdet=%d, j=%d", setting, j));
  return j;
}

// Appends to text and leaves what is already there. The micro sign is the single byte 0xB5, so the
// string is not valid UTF-8 and needs a matching code page such as Latin-1.
void Mono_Class::MonoStatusText(std::string& text) {
  std::string slits;
  if (HasSlits) {
    if (DL_Mono.load() != 0 && MidSlitIndependent == 0)
      slits =
          StrPrintf("Slit Width = %.0f \xB5m, MidSlit Width = %.0f \xB5m", SlitGet(1), SlitGet(2));
    else
      slits = StrPrintf("Slit Width = %.0f \xB5m", SlitGet(1));
  }
  // In the uninitialised case the wavelength is not read. curgrating counts from 0 and is shown
  // from 1.
  if (NotInit)
    text += StrPrintf("Monochromator is not properly initialized.    Grating #%d    %s      ",
                      curgrating + 1, slits.c_str());
  else
    text += StrPrintf("Monochromator = %.5g %s    Grating #%d    %s      ",
                      AngstromToSpectral(MonoWvlGet()), SpectralUnitSymbol(), curgrating + 1,
                      slits.c_str());
  if (DL_Mono.load() != 0)
    text += StrPrintf("\nFilter = %.2f, shuttered=%d,                  ", FilterPosGet(),
                      filter.shuttered);
  text += "\n\n";
}

// The monochromator's records of the motor position file: at 200 the
// active detectors (+ 100), at 450 the model's record (PTI: grating and
// drive steps), at 300 the filter wheel's flags and steps. Registered
// once; they always act on the active model.
void MonoRecordsRegister() {
  MotorFileRegister(
      "Mono", 200, 4, false,
      [](unsigned char* b) { RecordPut32(b, CurMono ? CurMono->ActiveList + 100 : 101); },
      [](const unsigned char* b) {
        if (!CurMono) return;
        // The 100 added on saving selects the bit-list branch: a list of 5 is stored as 105 and
        // comes back as 5. Without it, a small number would be decoded as a plain setting.
        CurMono->ActiveList = Mono_Class::cover_irdet_detactive(RecordGet32(b));
        CurMono->CurMux = CurMono->CurMuxDual = -1;
      });
  MotorFileRegister(
      "MonoModel", 450, 8, false,
      [](unsigned char* b) {
        // The cast also yields null when CurMono is null, so the buffer is left untouched unless a
        // PTI model is active. The load callback has the same test and ignores the record for
        // other models.
        if (auto* p = dynamic_cast<PTIMono_Class*>(CurMono)) {
          RecordPut32(b, p->curgrating);
          RecordPut32(b + 4, p->stepCount);
        }
      },
      [](const unsigned char* b) {
        if (auto* p = dynamic_cast<PTIMono_Class*>(CurMono)) {
          p->curgrating = RecordGet32(b);
          p->stepCount = RecordGet32(b + 4);
          // The number of gratings may differ from when the record was saved, so an index outside
          // the present range falls back to the first grating.
          if (p->curgrating < 0 || p->curgrating >= p->nGratings) p->curgrating = 0;
        }
      });
  MotorFileRegister(
      "Filter", 300, 8, false,
      [](unsigned char* b) {
        // Without an active model the flags are written as 0; kMifPositionValid is then not set,
        // and a later load skips the record.
        RecordPut32(b, CurMono ? CurMono->filter.motor.mif : 0);
        RecordPut32(b + 4, CurMono ? CurMono->filter.steppos : 0);
      },
      [](const unsigned char* b) {
        if (!CurMono) return;
        FilterWheel& f = CurMono->filter;
        const int flags = RecordGet32(b);
        if (flags & kMifPositionValid) {
          f.steppos = RecordGet32(b + 4);
          const long turn = std::lround(f.positions * f.stepsPerPos);
          // Drops whole turns when the motor is configured. With 6 positions of 100.5 steps a turn
          // is 603 steps, so 1300 becomes 94; a negative count keeps its sign. The turn > 0 test
          // prevents a division by zero.
          if ((f.motor.mif & kMifConfigured) && turn > 0) f.steppos %= turn;
          // Just this one flag is taken over from the file; the other motor flags keep their
          // present state.
          f.motor.mif |= kMifPositionValid;
        }
      });
}
