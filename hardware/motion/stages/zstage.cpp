// The Z stage: configuration, the allowed range with its probe and
// thickness windows, moves, homing, parking, the range search, the moves
// into and out of the beam, the records and the status line.
#include "hardware/motion/stages/zstage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/record_bytes.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

namespace {

// Three sets in static storage, so pointers to them, such as the active one and those captured by
// the record callbacks, stay good for the whole run.
ZStage_Class g_zStages[3];
ZStage_Class* g_activeZStage = nullptr;

bool ZStageOffline() { return OfflineMode.load() != 0; }

// Fields missing from the end of a line keep the value the caller put there: "range1" set to "2"
// changes min1 and leaves max1 at 15. The result is the number of fields read, with an absent key
// or an empty scan counted as 0. The argument types must match the format, which the compiler
// cannot check here.
template <typename... T>
int ScanZStage(const std::string& section, const char* key, const char* format, T*... out) {
  const std::string t = HardwareCnfGetS(section, key, "");
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

template <typename... T>
int ScanZStageMerged(const std::vector<std::string>& sections, const char* key, const char* format,
                     T*... out) {
  const std::string t = HardwareCnfGetMergedS(sections, key, "");
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

// Unlike std::clamp this is defined even for crossed limits, where the lower one is tested first.
// A NaN fails both comparisons and passes through, so callers test for finite values beforehand
// where that matters.
double ZStageClamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

ZStage_Class::ZStage_Class() { motor.name = "ZStage"; }

// A number outside 1 to 3 gives the first set rather than failing.
ZStage_Class& ZStageObject(int n) { return g_zStages[n >= 1 && n <= 3 ? n - 1 : 0]; }
ZStage_Class* ActiveZStage() { return g_activeZStage; }
void ActiveZStageSet(ZStage_Class* stage) { g_activeZStage = stage; }

// ---- configuration ----

int ZStage_Class::Config(const std::string& given, int keepState) {
  // Presence stays 0 until Init or DetectPresent, and meanwhile the move methods return 1 without
  // moving. Defaults are written first and each key then overlays them, so where two keys fill the
  // same field the later read wins.
  present = configured = 0;
  homed = newSample = 0;
  // With keepState set, a reconfiguration does not throw away the knowledge that the position is
  // valid.
  if (keepState == 0) positionState = kZPosConfigured;
  motor.Motor_Class_Reset();
  // An empty name means configure again from the section used last time; with none known yet the
  // call gives up with -1.
  if (!given.empty()) section = given;
  if (section.empty()) return -1;
  const std::string& sec = section;
  Motor_Class& m = motor;
  k1 = k2 = 1000;
  m.startdelay = 0.003, m.rampfactor = 10, m.rampsize = 2000, m.backlash = 100;
  ScanZStage(sec, "motor1", "%lf %lf %lf %d %d", &k1, &m.startdelay, &m.rampfactor, &m.rampsize,
             &m.backlash);
  // The delay, ramp and backlash fields are shared by both axes, so values on the motor2 line
  // replace those from motor1; only the scale is separate.
  ScanZStage(sec, "motor2", "%lf %lf %lf %d %d", &k2, &m.startdelay, &m.rampfactor, &m.rampsize,
             &m.backlash);
  m.rampsize = std::clamp(m.rampsize, 1, 5000);
  // A zero scale would divide every position by zero.
  if (!(k1 > 0) || !std::isfinite(k1)) k1 = 1000;
  if (!(k2 > 0) || !std::isfinite(k2)) k2 = 1000;
  m.PulsePer1 = k1, m.PulsePer2 = k2;
  ScanZStage(sec, "override", "%d %d %d %d", &m.overridebit1, &m.overridestate1, &m.overridebit2,
             &m.overridestate2);
  if (const std::string t = HardwareCnfGetS(sec, "overridemessage", ""); !t.empty())
    m.overridemessage = t;
  m.switchSet.IoBitSetConfig(0, sec.c_str(), "SwitchConfig");
  min1 = 0, max1 = 15, min2 = 0, max2 = 15;
  ScanZStage(sec, "range1", "%lf %lf", &min1, &max1);
  // The unnumbered key is read after range1 and wins when both are present; limits and fullsteps
  // work the same way.
  ScanZStage(sec, "range", "%lf %lf", &min1, &max1);
  ScanZStage(sec, "range2", "%lf %lf", &min2, &max2);
  int lo1 = -1, up1 = -1, lo2 = -1, up2 = -1, state = 1;
  ScanZStage(sec, "limits1", "%d %d %d", &lo1, &up1, &state);
  ScanZStage(sec, "limits", "%d %d %d", &lo1, &up1, &state);
  ScanZStage(sec, "limits2", "%d %d %d", &lo2, &up2, &state);
  m.limlower1 = lo1, m.limupper1 = up1, m.limlower2 = lo2, m.limupper2 = up2;
  ScanZStage(sec, "fullstep1", "%d", &m.fullstepbit1);
  ScanZStage(sec, "fullstep2", "%d", &m.fullstepbit2);
  ScanZStage(sec, "fullsteps", "%d %d", &m.fullstepbit1, &m.fullstepbit2);
  ScanZStage(sec, "fullstepact1", "%d", &m.fullstepact1);
  ScanZStage(sec, "fullstepact2", "%d", &m.fullstepact2);
  ScanZStage(sec, "fullstepacts", "%d %d", &m.fullstepact1, &m.fullstepact2);
  // Without home keys the lower limit switches double as home switches, at the limits' active
  // level.
  int hb1 = lo1, hb2 = lo2, hstate = state;
  double limBack = 0.5, homeBack = 0;
  ScanZStage(sec, "home1", "%d %d %lf %lf", &hb1, &hstate, &limBack, &homeBack);
  ScanZStage(sec, "home2", "%d %d %lf %lf", &hb2, &hstate, &limBack, &homeBack);
  ScanZStage(sec, "backoff", "%lf %lf", &limBack, &homeBack);
  // One level serves both kinds of switch: the second number of a home line replaces the state
  // from the limits lines here too.
  m.limstate = m.limstatecnf = hstate;
  m.homestate = m.homestatecoarse = m.homestatecoarsecnf = hstate;
  m.homecoarsebit1 = m.homecoarsebit1cnf = hb1;
  m.homecoarsebit2 = m.homecoarsebit2cnf = hb2;
  // Back-off distances are given in millimetres and kept as unsigned step counts, the direction
  // being added when homing. The default 0.5 mm at 1000 steps per mm becomes 500 steps.
  m.limback = m.limbackcnf = static_cast<int>(std::fabs(limBack) * k1);
  m.homeback = m.homebackcoarse = m.homebackcoarsecnf = static_cast<int>(std::fabs(homeBack) * k1);
  m.scountnow = m.scountlim = m.scounthomc = m.scounthomf = 5;
  ScanZStage(sec, "wholestep", "%lf", &m.wstep1);
  ScanZStage(sec, "wholestep1", "%lf", &m.wstep1);
  int d1 = 92, v1 = 93, c1 = -1, d2 = 92, v2 = 93, c2 = -1;
  ScanZStage(sec, "motports1", "%d %d %d", &d1, &v1, &c1);
  ScanZStage(sec, "motports2", "%d %d %d", &d2, &v2, &c2);
  // The third port number serves only as a choice: -1, also the default, selects 16 and anything
  // else selects 1.
  m.dirbit1 = d1, m.movbit1 = v1, m.dir1 = c1 == -1 ? 16 : 1;
  m.dirbit2 = d2, m.movbit2 = v2, m.dir2 = c2 == -1 ? 16 : 1;
  // Named positions, each defaulting along the chain before its key.
  auto pos3 = [&](const char* key, ZStagePos& p) {
    ScanZStage(sec, key, "%lf %lf %d", &p.z, &p.y, &p.flag);
  };
  park1 = park2 = kUnsetPosition, homeBeforePark = 0;
  ScanZStage(sec, "ParkPos", "%lf %lf %d", &park1, &park2, &homeBeforePark);
  // WaitPos also sets the parking position and, being read second, overrides ParkPos; further down
  // the same key fills waitPos.
  ScanZStage(sec, "WaitPos", "%lf %lf %d", &park1, &park2, &homeBeforePark);
  parkBit1 = parkBit2 = -1, parkState1 = parkState2 = 1, parkDistance = 7;
  ScanZStage(sec, "ParkValidate", "%d %d %d %d %lf", &parkBit1, &parkState1, &parkBit2, &parkState2,
             &parkDistance);
  loadPos = ZStagePos{}, loadPos.flag = 1;
  pos3("LoadPos", loadPos);
  mountPos = ZStagePos{};
  pos3("MountPos", mountPos);
  // The coordinates are inherited from the position before, but the flag is cleared, so it has to
  // be asked for on each key separately.
  waitPos = mountPos, waitPos.flag = 0;
  pos3("WaitPos", waitPos);
  alignNamed = waitPos, alignNamed.flag = 0;
  pos3("AlignPos", alignNamed);
  idlePos = ZStagePos{};
  pos3("IdlePos", idlePos);
  exitPos = idlePos, exitPos.flag = 0;
  pos3("ExitPos", exitPos);
  initPos = ZStagePos{};
  pos3("InitPos", initPos);
  // Takes min1 as configured, before it is narrowed for the home switch below. MoveToSThru goes
  // through Move, which clamps the value to the range in force.
  sThruPos = ZStagePos{min1, kUnsetPosition, 0};
  pos3("SThruPos", sThruPos);
  homeOnInit = 0;
  ScanZStage(sec, "HomeOnInit", "%d", &homeOnInit);
  double dir1 = 1, dir2 = 1;
  ScanZStage(sec, "HomingDir", "%lf %lf", &dir1, &dir2);
  // A direction of 0 counts as upwards.
  m.homedir1 = dir1 >= 0 ? 1.0 : -1.0;
  m.homedir2 = dir2 >= 0 ? 1.0 : -1.0;
  // Home defaults to the end the axis homes towards; this needs both the ranges and the directions
  // read before it.
  home1 = m.homedir1 > 0 ? max1 : min1;
  home2 = m.homedir2 > 0 ? max2 : min2;
  ScanZStage(sec, "homepos", "%lf %lf", &home1, &home2);
  ScanZStage(sec, "homepos1", "%lf", &home1);
  {
    double r1 = kUnsetPosition, r2 = kUnsetPosition;
    int f = homeBeforePark;
    if (ScanZStage(sec, "ParkPosRel", "%lf %lf %d", &r1, &r2, &f) > 0) {
      // Relative parking positions are offsets from home, so they are worked out only once home1
      // and home2 are final. With home at 15 and an offset of -5 the stage parks at 10.
      if (r1 > kUnsetPosition) park1 = r1 + home1;
      if (r2 > kUnsetPosition) park2 = r2 + home2;
      homeBeforePark = f;
    }
  }
  zeroThickness = 0;
  ScanZStage(sec, "zerothicknesspos", "%lf", &zeroThickness);
  m.homePosition1 = home1, m.homePosition2 = home2;
  // Keep the travel clear of the home switch.
  const int b = m.homeback, k = m.backlash;
  // The end next to home is pulled in by 32 steps less the home back-off, and by the backlash
  // where that is taken up on this side. With 1000 steps per mm, no back-off and backlash 100,
  // homing down to 0 gives min1 = 0.032 + 0.1 = 0.132, and homing up to 15 gives max1 = 14.968.
  // Home itself can thus lie just outside the range, which Park allows for.
  if (m.homedir1 < 0)
    min1 = std::max(min1, home1 - (b - 32) / k1 + (k > 0 ? k / k1 : 0));
  else
    max1 = std::min(max1, home1 + (b - 32) / k1 + (k < 0 ? k / k1 : 0));
  if (m.homedir2 < 0)
    min2 = std::max(min2, home2 - (b - 32) / k2 + (k > 0 ? k / k2 : 0));
  else
    max2 = std::min(max2, home2 + (b - 32) / k2 + (k < 0 ? k / k2 : 0));
  allowed[0] = window[0] = min1, allowed[1] = window[1] = max1;
  allowed[2] = window[2] = min2, allowed[3] = window[3] = max2;
  m.name = sec;
  const std::string motor1 = HardwareCnfGetS(sec, "motor1", "");
  const std::string range1 = HardwareCnfGetS(sec, "range1", "");
  // Either motor1 or range1 makes the set count as configured; the plain range key on its own does
  // not.
  configured = !motor1.empty() || !range1.empty() ? 1 : 0;
  // The settings of the automatic alignment the range modes read, merged
  // over the first set's section.
  const std::vector<std::string> merged = {"ZStage", sec};
  searchMode = -1;
  ScanZStageMerged(merged, "mode", "%d", &searchMode);
  int camera = 0;
  std::sscanf(HardwareCnfGet("Hardware", "Camera", "0").c_str(), "%d", &camera);
  // The bit of value 2 in the camera setting supplies the default, which an explicit key
  // overrides.
  askEstimatedHeight = (camera & 2) != 0 ? 1 : 0;
  ScanZStageMerged(merged, "AskEstimatedHeight", "%d", &askEstimatedHeight);
  searchHomeMode = 0;
  ScanZStageMerged(merged, "searchhomemode", "%d", &searchHomeMode);
  const double travel = max1 - min1;
  focusSpan = 3, focusMargin = 1;
  ScanZStageMerged(merged, "searchfocusrange", "%lf %lf", &focusSpan, &focusMargin);
  cameraSpan = travel, cameraMargin = 3;
  ScanZStageMerged(merged, "searchrange", "%lf %lf", &cameraSpan, &cameraMargin);
  ScanZStageMerged(merged, "searchcamerarange", "%lf %lf", &cameraSpan, &cameraMargin);
  // Below 0.5 mm of travel the limits of these clamps would cross, so the values are then left as
  // read. Otherwise the margin stays at least 0.1 mm inside the span: a span of 0.5 allows margins
  // from 0.1 to 0.4.
  if (travel >= 0.5) {
    focusSpan = ZStageClamp(focusSpan, 0.5, travel);
    focusMargin = ZStageClamp(focusMargin, 0.1, focusSpan - 0.1);
    cameraSpan = ZStageClamp(cameraSpan, 0.5, travel);
    cameraMargin = ZStageClamp(cameraMargin, 0.1, cameraSpan - 0.1);
  }
  fineStep1 = fineRange1 = 0.02;
  double fine2 = 0.02;
  ScanZStageMerged(merged, "searchfine", "%lf %lf", &fineStep1, &fine2);
  // Step and range start from the same number and are then bounded separately; the range must
  // exceed one motor step. A setting of 0.1 gives a step of 0.1 and a range of 0.05.
  fineRange1 = fineStep1;
  fineStep1 = ZStageClamp(fineStep1, 0.001, 0.2);
  fineRange1 = ZStageClamp(fineRange1, 1 / k1 + 0.00001, 0.05);
  zLoadPos = zLoadPosProbe = kUnsetPosition;
  // The loading position with probes is looked up only when LoadPos exists. Its second number has
  // the highest priority, then the Focusing section's ZLoadPos, then loadzstage, and last the
  // plain loading position.
  if (ScanZStageMerged(merged, "LoadPos", "%lf", &zLoadPos) > 0) {
    zLoadPosProbe = zLoadPos;
    ScanZStage("Focusing", "loadzstage", "%lf", &zLoadPosProbe);
    ScanZStage("Focusing", "ZLoadPos", "%lf", &zLoadPosProbe);
    double second = zLoadPosProbe;
    if (ScanZStageMerged(merged, "LoadPos", "%lf %lf", &zLoadPos, &second) == 2)
      zLoadPosProbe = second;
  }
  // Runs last because it needs the final zero position and the narrowed range.
  ThicknessUpdate();
  return 0;
}

// A configured stage is taken as present, whatever InitSng reports. Offline the controller is left
// alone but the stage still counts as present, so moves can be simulated on the counts. The stop
// switches are set before the axis is initialised.
int ZStage_Class::Init() {
  present = configured;
  if (!configured) return 0;
  motor.SetStopSwitchesSng(motor.limupper1, motor.limlower1, motor.homecoarsebit1, 5);
  if (!ZStageOffline()) motor.InitSng(motor.dirbit1, motor.movbit1, motor.dir1);
  return present;
}

// Does nothing for an axis that has no controller reference yet; setting one up is left to Init.
int ZStage_Class::ReInit() {
  if (!configured || ZStageOffline() || motor.refsng < 0) return 0;
  motor.SetStopSwitchesSng(motor.limupper1, motor.limlower1, motor.homecoarsebit1, 5);
  return motor.ReInitSng(motor.dirbit1, motor.movbit1, motor.dir1);
}

// Where a presence switch is set up its reading decides; without one a configured stage is assumed
// to be there.
int ZStage_Class::DetectPresent() {
  if (!configured) return present = 0;
  present = motor.switchSet.IoBitSetValid() ? motor.switchSet.IoBitSetRead(0, 0, 1) : 1;
  return present;
}

void ZStage_Class::ThicknessUpdate() {
  // A thicker sample aligns lower: zero position 10 and alignment at 8.5 give 1.5 mm. An alignment
  // above the zero position would give a negative thickness and is held at 0.
  thickness = zeroThickness - alignPos[0];
  if (max1 - min1 >= 0) thickness = ZStageClamp(thickness, 0, max1 - min1);
}

// ---- allowed range ----

void ZStage_Class::SetRangeMode(int mode) {
  // The change is remembered so that Move warns about an impossible range once per change and not
  // on each move. Mode 0 returns before the window is touched, since ComputeAllowed ignores the
  // window then.
  if (mode != rangeMode) modeChanged = 1;
  rangeMode = mode;
  if (mode == 0) return;
  const double span = mode == 1 ? focusSpan : cameraSpan;
  const double margin = mode == 1 ? focusMargin : cameraMargin;
  // The top of the window lies one margin above the estimated alignment height. With zero position
  // 10, thickness 1.5, margin 1 and span 3 the window runs from 6.5 to 9.5.
  double upper = zeroThickness - std::fabs(thickness) + margin;
  double lower = upper - span;
  double upper2 = max2, lower2 = min2;
  if (mode == 1) {
    if (min1 <= max1)
      upper = ZStageClamp(upper, min1, max1), lower = ZStageClamp(lower, min1, max1);
    if (min2 <= max2)
      upper2 = ZStageClamp(upper2, min2, max2), lower2 = ZStageClamp(lower2, min2, max2);
  } else {
    // std::clamp needs ordered limits, so the ends are sorted here; this also copes with a
    // configured range whose ends are crossed.
    upper = std::clamp(upper, std::min(min1, max1), std::max(min1, max1));
    lower = std::clamp(lower, std::min(min1, max1), std::max(min1, max1));
  }
  window[0] = lower, window[1] = upper, window[2] = lower2, window[3] = upper2;
}

void ZStage_Class::ChooseRangeMode(int fresh) {
  AngleBase_Class* base = CurrentAngleBase();
  const int probes = base != nullptr ? base->FocusingProbesPresent(fresh ? 0 : 1, 0) : 0;
  // Fitted focusing probes take precedence over the height estimate; with neither, the whole
  // configured range is open.
  SetRangeMode(probes != 0 ? 1 : (askEstimatedHeight != 0 ? 2 : 0));
}

// Rebuilds allowed[] from the configured range, the range mode and the parking flag. It does not
// choose the mode; callers that need the probes considered run ChooseRangeMode first.
void ZStage_Class::ComputeAllowed() {
  double a[4] = {min1, max1, min2, max2};
  // Only the upper ends come from the window. Moving down to min1 stays possible in both modes, so
  // a window of 6.5 to 9.5 on a range of 0 to 15 allows 0 to 9.5.
  if (rangeMode == 1 || rangeMode == 2) a[1] = window[1], a[3] = window[3];
  if (min1 <= max1) a[0] = ZStageClamp(a[0], min1, max1), a[1] = ZStageClamp(a[1], min1, max1);
  if (min2 <= max2) a[2] = ZStageClamp(a[2], min2, max2), a[3] = ZStageClamp(a[3], min2, max2);
  // While parking the range is stretched to reach home, which may lie just outside it: home at 15
  // with max1 at 14.968 raises the upper end to 15.
  if (parking) {
    if (home1 < a[0])
      a[0] = home1;
    else if (home1 > a[1])
      a[1] = home1;
  }
  std::copy(a, a + 4, allowed);
}

void ZStage_Class::AllowedRange(double* a1, double* b1, double* a2, double* b2) {
  ComputeAllowed();
  *a1 = allowed[0], *b1 = allowed[1], *a2 = allowed[2], *b2 = allowed[3];
}

double ZStage_Class::AllowedMin() {
  ComputeAllowed();
  return allowed[0];
}

double ZStage_Class::AllowedMax() {
  ComputeAllowed();
  return allowed[1];
}

// The index follows allowed[]: 0 and 1 are the ends of axis 1, 2 and 3 those of axis 2.
double ZStage_Class::AllowedNow(int end) {
  ChooseRangeMode(0);
  ComputeAllowed();
  return allowed[end];
}

// Judges by the limits last computed, so ComputeAllowed must have run since the mode or range
// changed. The tolerance absorbs rounding: at 1000 steps per mm it is a tenth of a step.
bool ZStage_Class::InAllowedRange(double z) const {
  return z >= allowed[0] - 0.0001 && z <= allowed[1] + 0.0001;
}

bool ZStage_Class::InConfigRange(double z) const {
  return z >= min1 - 0.0001 && z <= max1 + 0.0001;
}

// ---- moves ----

int ZStage_Class::LinkLost(const char* what) {
  // Where the axis stopped is not known: every later move waits for a home.
  positionState = kZPosNoFile;
  homed = 0;
  lastOpFailed = 1;
  ShowErrorBoxS(
      StrPrintf("Z-Stage: no reply from the controller during the %s; the stage's position is "
                "not known.",
                what));
  // The link itself is gone: said as such, and its flag taken down, so that
  // a caller's clean-up sends nothing more over it and the reply names the
  // lost link rather than whatever command came next.
  RemoteLostCheck(-1, 0, 0);
  // The fixed 0 lets callers write return LinkLost(...) and report a failed operation in one
  // statement.
  return 0;
}

// Requests outside the range are silently clamped, whereas MoveChecked refuses them. An absent
// stage returns 1, so sequences run on without one.
int ZStage_Class::Move(double z, double y, int noLimitCheck) {
  if (!present) return 1;
  // A NaN would slip through the clamp and make the conversion to steps meaningless.
  if (!std::isfinite(z) || !std::isfinite(y)) {
    ShowErrorBox("Z-Stage: the position is not a number.");
    return 0;
  }
  if (!ZStageOffline() && (motor.MasterOverrideActive(1) || motor.OwnOverrideActive(1))) return 0;
  const int before = rangeMode;
  // The mode is chosen anew on each move because probes may have been fitted or removed since the
  // last one.
  ChooseRangeMode(0);
  ComputeAllowed();
  if (before != rangeMode || modeChanged) {
    modeChanged = 0;
    if (allowed[0] >= allowed[1])
      ShowErrorBoxS(StrPrintf(
          "Current allowed range for Z-Stage (min=%.3f, max=%.3f) does not make sense.\nZ-Stage "
          "will not be able to move.\n\nHardware.cnf or estimated sample thickness may be in "
          "error.\n",
          allowed[0], allowed[1]));
  }
  // With no usable range the target is the present position, so no travel is requested;
  // MoveChecked still objects if that position lies outside.
  if (allowed[1] <= allowed[0]) return MoveChecked(CurPos(1), CurPos(2), noLimitCheck);
  z = ZStageClamp(z, allowed[0], allowed[1]);
  y = ZStageClamp(y, allowed[2], allowed[3]);
  return MoveChecked(z, y, noLimitCheck);
}

// Relies on allowed[] as the caller left it and does not choose a mode. Park depends on this,
// since its widened range would be lost if the mode were chosen again here.
int ZStage_Class::MoveChecked(double z, double y, int noLimitCheck) {
  if (!present) return 1;
  if (notinitall()) return 0;
  if (!InAllowedRange(z)) {
    ShowErrorBoxS(
        StrPrintf("A Z-Stage position of %5.3lfmm is not in the valid range of %5.3lfmm "
                  "- %5.3lfmm.",
                  z, min1, max1));
    return 0;
  }
  // Tested here as well because ShimBack and Park come in without passing through Move.
  if (!ZStageOffline() && (motor.MasterOverrideActive(1) || motor.OwnOverrideActive(1))) return 0;
  const int r = MoveSteps(z, y, noLimitCheck);
  if (r == 0) homed = 0;
  return r;
}

int ZStage_Class::MoveSteps(double z, double y, int noLimitCheck) {
  if (notinitall()) return 0;
  if (!present) return 1;
  // Homing and the limit search raise homing_ and may therefore move while the position is still
  // unknown.
  if (positionState != kZPosValid && homing_ == 0) {
    // After a failed move or without a valid record the counts say nothing
    // of where the axis stands: only a home makes it known again.
    ShowErrorBox("Z-Stage position is not known: home the stage first.");
    return 0;
  }
  const int target1 = StepRound(z * k1), target2 = StepRound(y * k2);
  if (motor.StopAxis1Active()) return 1;
  // Compared in whole steps, so a request that rounds to the present count sends nothing to the
  // controller.
  if (target1 == curPos1 && target2 == curPos2) return 1;
  // Counts are changed before the motion starts, and the old ones are kept for the exits where
  // nothing was driven.
  const int old1 = curPos1, old2 = curPos2;
  curPos1 = target1, curPos2 = target2;
  if (ZStageOffline()) {
    SaveCal();
    return 1;
  }
  lastOpFailed = 0;
  const int before = motor.StatusSng();
  // Failing on the status read means no steps were sent yet, so the old counts still hold for
  // display; LinkLost marks the position unknown all the same.
  if (motor.linkFailed) {
    curPos1 = old1, curPos2 = old2;
    return LinkLost("move");
  }
  // The stage cannot stand at both ends at once, so the switch readings cannot be relied on and no
  // steps are sent.
  if ((before & (kStatusLow1 | kStatusHigh1)) == (kStatusLow1 | kStatusHigh1)) {
    ShowErrorBoxLogged("Sample ZStage error:  Both limit switches are activated");
    curPos1 = old1, curPos2 = old2;
    return 0;
  }
  // Steps are relative to the old count, and axis 1 alone is driven; the target for axis 2 is
  // merely recorded in its count.
  const int s = motor.MoveSng(target1 - old1, kMoveNormal);
  if (motor.moveRefused) {
    curPos1 = old1, curPos2 = old2;
    return 0;
  }
  // The counts are not put back here: the link broke after the move was issued, so neither the old
  // nor the new value is known to be right.
  if (motor.linkFailed) return LinkLost("move");
  if (noLimitCheck == 0 && (s & kStatusLimits) != 0) {
    if ((s & 0x05) == 0x05 || (s & 0x28) == 0x28) {
      ShowErrorBox("Sample ZStage error, multiple limit switches active");
    } else {
      // The count is set to the end whose switch fired, as the best available estimate.
      if (s & kStatusLow1) curPos1 = StepRound(min1 * k1);
      if (s & kStatusHigh1) curPos1 = StepRound(max1 * k1);
      ShowErrorBox("Sample ZStage limit switch error");
    }
    // Stopped by a switch: the stage stands somewhere the program did not
    // ask for, so the position counts as unknown until a home.
    positionState = kZPosInvalid;
    homed = 0;
    SaveCal();
    return 0;
  }
  SaveCal();
  return 1;
}

int ZStage_Class::MoveKeepY(double z) {
  if (!present) return 1;
  return Move(z, CurPos(2), 0);
}

// ---- homing ----

int ZStage_Class::Home() {
  // Finds the switch with a long search, backs off until it releases, approaches it again and
  // takes that second contact as the reference. Offline the motion is skipped and the counts are
  // set straight to home.
  if (notinitall()) return 0;
  // The destructor lowers the counter on each way out, so no early return can leave MoveSteps
  // accepting moves at an unknown position.
  struct HomingScope {
    int& flag;
    explicit HomingScope(int& f) : flag(f) { ++flag; }
    ~HomingScope() { --flag; }
  } scope(homing_);
  if (!ZStageOffline()) {
    if (!present || motor.StopAxis1Active()) return 0;
    if (motor.MasterOverrideActive(1) || motor.OwnOverrideActive(1)) return 0;
    AngleBase_Class* base = CurrentAngleBase();
    // Homing upwards would carry the sample towards the probe.
    if (motor.homedir1 > 0 && base != nullptr && base->FocusingProbeGuard(0, 0) != 0) {
      ShowErrorBox("Z-Stage: homing upwards is refused while a focusing probe is fitted.");
      return 0;
    }
    const double dir = motor.homedir1 > 0 ? 1.0 : -1.0;
    const double farEnd = dir > 0 ? min1 : max1;
    // Goes 20 % beyond the distance from the far end to home, so the switch can be reached from
    // anywhere in the range. With home at 15, min1 at 0 and 1000 steps per mm this is 18000 steps.
    const int travel = static_cast<int>(1.2 * std::fabs(farEnd - home1) * k1 * dir);
    // Marked unknown before the first step, so any failure further down leaves the stage needing a
    // home.
    positionState = kZPosNoFile;
    homed = 0;
    // Without a home switch the full run is made and the place where it ends is taken as home.
    if (motor.homecoarsebit1 < 0) {
      motor.MoveSng(travel, kMoveNormal);
      if (motor.linkFailed) return LinkLost("home");
    } else {
      auto approach = [&](int mode, int warning) {
        int s = motor.MoveSng(travel, mode);
        // Up to two more tries follow a miss, each after the settling time; a warning is logged
        // from the second one on.
        for (int attempt = 0; attempt < 2 && !motor.linkFailed && (s & kStatusHome1) == 0;
             ++attempt) {
          if (attempt == 1)
            LogMessageS(StrPrintf("ZStage Home warning #%d (not home, status=%xh).", warning, s));
          WaitWithMessages(static_cast<int>(motor.settleWaitMs));
          s = motor.MoveSng(travel, mode);
        }
        return s;
      };
      int s = approach(kMoveLongSearch, 1);
      if (motor.linkFailed) return LinkLost("home");
      if ((s & kStatusHome1) == 0) {
        ShowErrorBoxLoggedS(
            StrPrintf("ZStage Home error #1 (switch should be active, status=%xh).", s));
        return 0;
      }
      // Away from the switch: with 500 back-off steps and homing upwards this is -500.
      const int back = static_cast<int>(-motor.limback * dir);
      int backs = 0;
      // Backs off one to three times, stopping as soon as the switch reads released. A second
      // contact proves nothing unless the switch has let go first.
      do {
        if (backs == 2) LogMessageS(StrPrintf("ZStage Home warning #2 (status=%xh).", s));
        s = motor.MoveSng(back, kMoveNormal);
        if (motor.linkFailed) return LinkLost("home");
        ++backs;
        if (!InputBitMatchesStrict(motor.homecoarsebit1, motor.homestate)) break;
        WaitWithMessages(static_cast<int>(motor.settleWaitMs));
      } while (backs < 3);
      if (InputBitMatchesStrict(motor.homecoarsebit1, motor.homestate)) {
        // The switch is stuck or the stage did not move; driving forward by three back-offs undoes
        // the three made above.
        motor.MoveSng(-3 * back, kMoveNormal);
        ShowErrorBoxLogged("ZStage Home error #2  (switch should not have been active).");
        return 0;
      }
      s = approach(kMoveHomeApproach, 3);
      if (motor.linkFailed) return LinkLost("home");
      if ((s & kStatusHome1) == 0) {
        ShowErrorBoxLoggedS(
            StrPrintf("ZStage Home error #3 (switch should be active, status=%xh).", s));
        return 0;
      }
    }
  }
  // The axis now stands at home, so the position is declared valid before the Move below, whose
  // counts must start from the true reference.
  positionState = kZPosValid;
  homed = 1;
  curPos1 = StepRound(home1 * k1), curPos2 = StepRound(home2 * k2);
  // The target is clamped, so the stage may settle slightly inside home: home at 15 with an upper
  // end of 14.968 ends 32 steps lower at 1000 steps per mm.
  const int r = Move(home1, home2, 0);
  SaveCal();
  return r;
}

int ZStage_Class::Park(int validate) {
  if (!present) return 1;
  if (homeBeforePark && !Home()) return 0;
  // Without a parking position the stage stays where it is. The second axis keeps its value in
  // either case.
  const double target = park1 > kUnsetPosition ? park1 : CurPos(1);
  const double y = CurPos(2);
  // Restores the normal range on each exit; otherwise later moves could use the stretched limits
  // meant for parking.
  struct ParkingScope {
    ZStage_Class& stage;
    explicit ParkingScope(ZStage_Class& s) : stage(s) { stage.parking = 1; }
    ~ParkingScope() {
      stage.parking = 0;
      stage.ComputeAllowed();
    }
  } scope(*this);
  // The probe and thickness windows are lifted because parking may lie above them. The moves below
  // use MoveChecked, since Move would choose the mode again and bring the windows back.
  SetRangeMode(0);
  ComputeAllowed();
  // An unreachable parking position is refused rather than clamped, because stopping somewhere
  // else would not be parked.
  if (target < allowed[0] - 0.0001 || target > allowed[1] + 0.0001) {
    ShowErrorBoxS(StrPrintf(
        "ZStage Park Error: Could not move ZStage to a park position of %lfmm.\nThe the valid "
        "range of the ZStage is %5.3lfmm - %5.3lfmm.",
        target, allowed[0], allowed[1]));
    return 0;
  }
  if (!MoveChecked(target, y, 0)) return 0;
  if (!validate || (parkBit1 < 0 && parkBit2 < 0)) return 1;
  if (!InputBitMatches(parkBit1, parkState1) || !InputBitMatches(parkBit2, parkState2)) {
    ShowErrorBox("ZStage Park Error: (park switch should have been active #1).");
    return 0;
  }
  // Validation steps off the switch to prove that it releases, then returns. The step goes up
  // unless that leaves the range: parking at 14 with distance 7 and a range of 0 to 15 goes to 7,
  // as 21 is out.
  double off = target + parkDistance;
  if (!InAllowedRange(off)) off = target - parkDistance;
  if (!MoveChecked(off, y, 0)) {
    LogMessage("ZStage Park Error: (could not move ZStage off park switch).");
    return 0;
  }
  if (InputBitMatchesStrict(parkBit1, parkState1) || InputBitMatchesStrict(parkBit2, parkState2)) {
    ShowErrorBox("ZStage Park Error: (park switch should have not been active #2).");
    return 0;
  }
  return MoveChecked(target, y, 0);
}

int ZStage_Class::FindLimits(int) {
  // The probes hang where the search would drive the sample.
  AngleBase_Class* base = CurrentAngleBase();
  if (base != nullptr && base->FocusingProbesPresent(0, 0) != 0) return 0;
  if (ZStageOffline()) return 1;
  if (!present) return 0;
  // Raises the same counter as homing, so MoveChecked is accepted although the position may be
  // unknown.
  struct LimitsScope {
    int& flag;
    explicit LimitsScope(int& f) : flag(f) { ++flag; }
    ~LimitsScope() { --flag; }
  } scope(homing_);
  auto fail = [&](const char* text) {
    if (motor.linkFailed) return LinkLost("limit search");
    ShowErrorBoxLogged(text);
    return 0;
  };
  // Raw single moves: neither overrides nor backlash take part.
  const int b = static_cast<int>(min1 * k1 * 0.7);
  // The step is 70 % of the configured lower end, so the search expects to start near zero with a
  // negative min1. For min1 = -10 at 1000 steps per mm, the first 7000 steps down must meet no
  // switch and the second 7000 must meet the low limit.
  if (motor.MoveSngLow(b, kMoveNormal) != 0 || motor.linkFailed)
    return fail("ZStage Find Limits error #1");
  if ((motor.MoveSngLow(b, kMoveHomeApproach) & kStatusLow1) == 0 || motor.linkFailed)
    return fail("ZStage Find LIMIT1_LOW error");
  // The new end is the commanded distance less what was left when the switch stopped the axis.
  // With b = -7000, 4000 steps remaining and no home back-off, s is -10001 and min1 becomes
  // -10.001.
  const int s = motor.homeback + 2 * b + motor.remaining1 - 1;
  const double oldMin = min1, newMin = s / k1;
  curPos1 = s;
  positionState = kZPosValid;
  const std::string low = StrPrintf("OMin1 = %lf NMin1 = %lf Steps = %d", oldMin, newMin, s);
  if (DDE_mode.load() != 0) DDE_Return += low;
  LogMessageS(low);
  min1 = newMin;
  // Limit checking is off for this move because it starts on the low switch.
  if (!MoveChecked(0, CurPos(2), 1)) return 0;
  if ((motor.MoveSngLow(-b, kMoveLash2) & kStatusHigh1) == 0 || motor.linkFailed)
    return fail("ZStage Find LIMIT1_HIGH error");
  // Mirrors the lower end, with the limit back-off taken away: b = -7000, 2000 steps remaining and
  // a back-off of 500 give 4501 steps.
  const int t = 1 - b - motor.remaining1 - motor.limback;
  const double oldMax = max1, newMax = t / k1;
  curPos1 = t;
  const std::string high = StrPrintf("OMax1 = %lf  NMax1 = %lf Steps = %d", oldMax, newMax, t);
  if (DDE_mode.load() != 0) DDE_Return += high;
  LogMessageS(high);
  max1 = newMax;
  home1 = motor.homedir1 > 0 ? max1 : min1;
  // Written once both ends are found; a search that fails at the upper end has changed min1 in
  // memory but not in the configuration.
  HardwareCnfPutS(section, "range1", StrPrintf("%lf %lf", min1, max1));
  HardwareCnfPutS(section, "HomePos", StrPrintf("%lf", home1));
  return MoveChecked(0, CurPos(2), 1);
}

// Measures the travel by driving away from home and counting the steps back to the home switch.
// Without such a switch there is nothing to measure against and the call returns 1.
int ZStage_Class::FindRange() {
  if (motor.homecoarsebit1 < 0) return 1;
  if (ZStageOffline()) {
    curPos1 = StepRound(home1 * k1), curPos2 = StepRound(home2 * k2);
    const int r = Move(home1, home2, 0);
    SaveCal();
    return r;
  }
  if (!present) return 0;
  const double dir = motor.homedir1 > 0 ? 1.0 : -1.0;
  // Half as much again as the configured distance, signed towards home. Homing down to 0 with max1
  // at 15 gives -22500 steps at 1000 per mm, and the first move uses the opposite sign.
  int steps1 = static_cast<int>(std::fabs(max1 - home1) * k1 * 1.5 * dir);
  auto fail = [&](double z, double y) {
    // Stores a plausible position for display but marks it invalid, so moves are refused until a
    // home.
    curPos1 = StepRound(z * k1), curPos2 = StepRound(y * k2);
    positionState = kZPosInvalid;
    homed = 0;
    SaveCal();
    return 0;
  };
  motor.MoveSng(-steps1, kMoveNormal);
  if (motor.linkFailed) return LinkLost("range search");
  if (InputBitMatchesStrict(motor.homecoarsebit1, motor.homestate)) {
    ShowErrorBoxLogged("ZStage FindRange error #1 (switch should not be active).");
    return fail(dir > 0 ? max1 : min1, motor.homedir2 > 0 ? max2 : min2);
  }
  const int s = motor.MoveSng(steps1, kMoveHomeApproach);
  if (motor.linkFailed) return LinkLost("range search");
  auto trace = [&] {
    LogDiagnoseEx(StrPrintf("ZStage findrange steps1=%d, RSteps1=%d, RSteps=%d, status=%d, "
                            "min,max=%.3f,%.3f",
                            steps1, motor.remaining1, motor.remaining2, s, min1, max1)
                      .c_str(),
                  1);
  };
  trace();
  if ((s & kStatusHome1) == 0) {
    ShowErrorBoxLogged("ZStage FindRange error #2 (switch should be active).");
    return fail(home1, home2);
  }
  // Steps not needed on the way back are taken off the search length. In the example above, 7400
  // steps remaining turn -22500 into -15100 and max1 becomes 15.1. The new value lives in memory;
  // nothing here writes it to the configuration.
  steps1 -= static_cast<int>(motor.remaining1 * dir);
  max1 = dir > 0 ? home1 + steps1 / k1 : home1 - steps1 / k1;
  trace();
  positionState = kZPosValid;
  homed = 1;
  curPos1 = StepRound(home1 * k1), curPos2 = StepRound(home2 * k2);
  const int r = Move(home1, home2, 0);
  SaveCal();
  return r;
}

// ---- into and out of the beam ----

int ZStage_Class::MoveToSThru() {
  if (!present || sThruPos.z <= kUnsetPosition) return 1;
  if (sThruPos.flag && !Home()) return 0;
  // A value above the unset mark but not above -99999 means stay at the present height, after
  // homing if the flag asks for it.
  return MoveKeepY(sThruPos.z <= -99999 ? CurPos(1) : sThruPos.z);
}

// Without a motorised stage the operator is asked to move the sample, and the answer is taken as
// success.
int ZStage_Class::ShimForward(const char* message, int urgent) {
  if (present) return Move(alignPos[0], CurPos(2), 0);
  ShowInfoBoxFlag(message != nullptr && *message != '\0'
                      ? message
                      : "Move sample forward into the beam path for reflection measurements.",
                  urgent);
  return 1;
}

int ZStage_Class::ShimBack(const char* message, int urgent) {
  if (present) {
    // MoveToSThru may home first and clamps its target; the plain retreat to min1 serves when no
    // usable height is given.
    if (sThruPos.z > -99999) return MoveToSThru();
    return MoveChecked(min1, CurPos(2), 0);
  }
  ShowInfoBoxFlag(
      message != nullptr && *message != '\0' ? message : "Shim sample back out of beam path.",
      urgent);
  return 1;
}

int ZStage_Class::SetForAngle(double angle) {
  if (!present) return 1;
  // At 90 degrees the beam passes straight through, so the sample is taken out; the threshold
  // leaves room for rounding in the angle.
  if (angle > 89.999) return ShimBack("", 1);
  return Move(alignPos[0], alignPos[1], 0);
}

int ZStage_Class::NewAlignPos(int ask, int keepGiven) {
  if (ask) {
    const int answer = platform::MessageBox(
        nullptr, "\nKeep changed Z-Stage position as new sample alignment position?\n",
        "New Alignment Position?",
        platform::kMbYesNo | platform::kMbIconWarning | platform::kMbSystemModal);
    if (answer != IDYES) return 0;
  }
  // With keepGiven the caller has already filled alignPos, and just the values derived from it are
  // refreshed.
  if (!keepGiven) alignPos[0] = CurPos(1), alignPos[1] = CurPos(2);
  lastAlign = alignPos[0];
  ThicknessUpdate();
  return 1;
}

// ---- records ----

int ZStage_Class::SavePos(std::FILE* given) {
  // A file passed in stays open and belongs to the caller; one opened here is closed here.
  std::FILE* f = given;
  if (f == nullptr && MotorCnfOpen(&f, 0) != 0) return 0;
  // Record A holds two 32-bit counts and two doubles (4 + 4 + 8 + 8 = 24 bytes), record B two
  // doubles and a 32-bit flag (20 bytes). GetPos and RegisterRecords use the same layout, so all
  // three must change together.
  unsigned char a[24], b[20];
  RecordPut32(a, curPos1);
  RecordPut32(a + 4, curPos2);
  RecordPutDouble(a + 8, alignPos[0]);
  RecordPutDouble(a + 16, alignPos[1]);
  RecordPutDouble(b, lastAlign);
  RecordPutDouble(b + 8, thickness);
  // The file knows just valid or not; the other states are all stored as 0 and come back as
  // invalid.
  RecordPut32(b + 16, positionState == kZPosValid ? 1 : 0);
  if (std::fseek(f, recordA, SEEK_SET) == 0) std::fwrite(a, 1, sizeof a, f);
  if (std::fseek(f, recordB, SEEK_SET) == 0) std::fwrite(b, 1, sizeof b, f);
  if (given == nullptr) std::fclose(f);
  return 0;
}

namespace {

void ZStageTakeA(ZStage_Class& z, const unsigned char* a) {
  z.curPos1 = RecordGet32(a);
  z.curPos2 = RecordGet32(a + 4);
  z.alignPos[0] = RecordGetDouble(a + 8);
  z.alignPos[1] = RecordGetDouble(a + 16);
}

// Brings stored values into the present range, which may have changed since they were written: a
// count of 20000 with max1 at 14.968 and 1000 steps per mm becomes 14968. Crossed ranges are
// skipped because std::clamp requires ordered limits.
void ZStageClampRecord(ZStage_Class& z) {
  for (double& v : z.alignPos)
    if (!std::isfinite(v)) v = 0;
  if (z.min1 <= z.max1) z.alignPos[0] = ZStageClamp(z.alignPos[0], z.min1, z.max1);
  if (z.min2 <= z.max2) z.alignPos[1] = ZStageClamp(z.alignPos[1], z.min2, z.max2);
  const int lo1 = StepRound(z.min1 * z.k1), hi1 = StepRound(z.max1 * z.k1);
  const int lo2 = StepRound(z.min2 * z.k2), hi2 = StepRound(z.max2 * z.k2);
  if (lo1 <= hi1) z.curPos1 = std::clamp(z.curPos1, lo1, hi1);
  if (lo2 <= hi2) z.curPos2 = std::clamp(z.curPos2, lo2, hi2);
  z.ThicknessUpdate();
}

}  // namespace

int ZStage_Class::GetPos(std::FILE* given) {
  // Starts from zero and no-file, so a missing file or a short record leaves a defined state in
  // which moves are refused.
  alignPos[0] = alignPos[1] = 0;
  curPos1 = curPos2 = 0;
  positionState = kZPosNoFile;
  std::FILE* f = given;
  if (f == nullptr) MotorCnfOpenRead(&f);
  if (f != nullptr) {
    unsigned char a[24], b[20];
    if (std::fseek(f, recordA, SEEK_SET) == 0 && std::fread(a, 1, sizeof a, f) == sizeof a &&
        std::fseek(f, recordB, SEEK_SET) == 0 && std::fread(b, 1, sizeof b, f) == sizeof b) {
      // Nothing is taken over until both records have been read in full, so counts cannot be
      // paired with a validity flag that was not read. The stored thickness is not used; it is
      // derived again from the alignment.
      ZStageTakeA(*this, a);
      positionState = RecordGet32(b + 16) != 0 ? kZPosValid : kZPosInvalid;
    }
    if (given == nullptr) std::fclose(f);
  }
  ZStageClampRecord(*this);
  return 0;
}

void ZStage_Class::RegisterRecords() {
  // The offset makes the key unique for each set, and ResetZStages rebuilds the same key to
  // unregister.
  const std::string key = "ZStage:" + std::to_string(recordA);
  MotorFileRegister(
      key + "A", recordA, 24, false,
      [this](unsigned char* a) {
        RecordPut32(a, curPos1);
        RecordPut32(a + 4, curPos2);
        RecordPutDouble(a + 8, alignPos[0]);
        RecordPutDouble(a + 16, alignPos[1]);
      },
      [this](const unsigned char* a) { ZStageTakeA(*this, a); });
  MotorFileRegister(
      key + "B", recordB, 20, false,
      [this](unsigned char* b) {
        RecordPutDouble(b, lastAlign);
        RecordPutDouble(b + 8, thickness);
        RecordPut32(b + 16, positionState == kZPosValid ? 1 : 0);
      },
      [this](const unsigned char* b) {
        positionState = RecordGet32(b + 16) != 0 ? kZPosValid : kZPosInvalid;
        // The clamp runs after record B and works on the counts and alignment as they stand then,
        // including whatever record A supplied.
        ZStageClampRecord(*this);
      });
}

// ---- command-line values ----

void ZStage_Class::SetFromCommand() {
  if (DDE_mode.load() == 0) return;
  double v = 0;
  int i = 0;
  // Zero or negative scales are ignored because positions are obtained by dividing by them. The
  // common key is applied first, so a per-axis key can override it.
  if (DDE_GetDouble(v, "stepconvert=") && v > 0) k1 = k2 = v;
  if (DDE_GetDouble(v, "stepconvert1=") && v > 0) k1 = v;
  if (DDE_GetDouble(v, "stepconvert2=") && v > 0) k2 = v;
  DDE_GetDouble(motor.startdelay, "startdelay=");
  DDE_GetDouble(motor.rampfactor, "rampfactor=");
  if (DDE_GetInt(i, "rampsize=")) motor.rampsize = std::clamp(i, 1, 5000);
  DDE_GetInt(motor.backlash, "backlash=");
  // The motor's switch and output bits, for trying a wiring out.
  DDE_GetInt(motor.limlower1, "limitlower1=");
  DDE_GetInt(motor.limlower2, "limitlower2=");
  DDE_GetInt(motor.limupper1, "limitupper1=");
  DDE_GetInt(motor.limupper2, "limitupper2=");
  if (DDE_GetInt(i, "limitstate=")) motor.limstate = motor.limstatecnf = i;
  DDE_GetInt(motor.homecoarsebit1, "coarsebit1=");
  DDE_GetInt(motor.homecoarsebit2, "coarsebit2=");
  // The three spellings fill one shared level, and the last one present wins.
  for (const char* key : {"coarsestate=", "coarsestate1=", "coarsestate2="})
    if (DDE_GetInt(i, key)) motor.homestatecoarse = motor.homestate = i;
  DDE_GetInt(motor.dirbit1, "directionbit1=");
  DDE_GetInt(motor.movbit1, "movebit1=");
  DDE_GetInt(motor.dir1, "direction1=");
  DDE_GetInt(motor.dirbit2, "directionbit2=");
  DDE_GetInt(motor.movbit2, "movebit2=");
  DDE_GetInt(motor.dir2, "direction2=");
  for (double* p : {&home1}) {
    // The x and z names are aliases for the same axis; z is read second and wins. The range keys
    // below follow the same order.
    DDE_GetDouble(*p, "xhome=");
    DDE_GetDouble(*p, "zhome=");
  }
  DDE_GetDouble(min1, "xmin=");
  DDE_GetDouble(min1, "zmin=");
  DDE_GetDouble(max1, "xmax=");
  DDE_GetDouble(max1, "zmax=");
  DDE_GetDouble(home2, "yhome=");
  DDE_GetDouble(min2, "ymin=");
  DDE_GetDouble(max2, "ymax=");
  bool align = false;
  // The |= operator does not short-circuit, so each alias is read even after one has matched, and
  // the last one present sets the value.
  for (const char* key : {"lastalignx=", "xalign=", "lastalignz=", "zalign="})
    align |= DDE_GetDouble(alignPos[0], key);
  for (const char* key : {"lastaligny=", "yalign="}) align |= DDE_GetDouble(alignPos[1], key);
  // Comes after the range keys, because the thickness is limited by the travel they may just have
  // changed.
  if (align) {
    lastAlign = alignPos[0];
    ThicknessUpdate();
  }
}

// ---- status ----

void ZStage_StatusText(std::string& text) {
  ZStage_Class* z = ActiveZStage();
  if (z == nullptr || !z->present) return;
  // The mode is refreshed first, so the limits shown are those a move made now would meet.
  z->ChooseRangeMode(1);
  z->AllowedRange(&z->allowed[0], &z->allowed[1], &z->allowed[2], &z->allowed[3]);
  text += StrPrintf("%s  Z = %.3f mm {min=%.3f,max=%.3f}", z->displayName.c_str(), z->CurPos(1),
                    z->allowed[0], z->allowed[1]);
  if (z->positionState != kZPosValid) text += " (position not known: home the stage)";
  AngleBase_Class* base = CurrentAngleBase();
  // The thickness is shown only while the cached probe state says probes are fitted.
  if (base != nullptr && FocusingProbesCache.load() != 0)
    text +=
        StrPrintf("     Estimated Sample Thickness = %.1f mm         ", std::fabs(z->thickness));
  text += "\n";
}

void ResetZStages() {
  // Each pair holds the offsets of records A and B. They leave room for the 24 bytes of A: 900 +
  // 24 is exactly the second set's 924.
  const int offsets[3][2] = {{500, 850}, {900, 924}, {1000, 1024}};
  const char* names[3] = {"ZStage", "ZStageB", "ZStageC"};
  for (int n = 0; n < 3; ++n) {
    ZStage_Class& z = g_zStages[n];
    // Must come before recordA is reassigned, since the key is built from the offset under which
    // the record was registered.
    MotorFileUnregister("ZStage:" + std::to_string(z.recordA) + "A");
    MotorFileUnregister("ZStage:" + std::to_string(z.recordA) + "B");
    z.motor.Motor_Class_Reset();
    z.motor.refnum = z.motor.refsng = z.motor.refdbl = -1;
    z.motor.initsng = z.motor.initdbl = 0;
    z.motor.name = names[n];
    z.section.clear();
    z.recordA = offsets[n][0], z.recordB = offsets[n][1];
    z.present = z.configured = z.homed = z.newSample = z.parking = 0;
    z.positionState = kZPosConfigured;
    z.curPos1 = z.curPos2 = 0;
    z.rangeMode = z.modeChanged = 0;
    z.alignPos[0] = z.alignPos[1] = 0;
    z.transPos = -999999.0;
    // These agree with the thickness formula, 0 - (-0.5) = 0.5; the next ThicknessUpdate replaces
    // the value with one from alignPos.
    z.lastAlign = -0.5, z.thickness = 0.5, z.zeroThickness = 0;
    z.lastOpFailed = 0;
    z.alignAoi = 0, z.alignAngleCheck = 0;
    z.alignWvl[0] = 0, z.alignWvl[1] = 1e9;
    z.alignRevs = 1, z.alignIntensityMode = 0;
  }
  // No set is active afterwards, so the status text stays empty until ActiveZStageSet is called.
  g_activeZStage = nullptr;
}
