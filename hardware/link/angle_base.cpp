/*
 * Gives every angle base its default behaviour and keeps track of which base is current. A purpose
 * move such as MoveForMeasure passes through MoveTo to AngleSet, which here only records
 * storedAngle, and the angle getters read that value back, so a derived base changes the whole
 * chain by overriding a few methods. The configuration calls must run before the load, tilt and
 * probe methods have anything to act on. Range clamps and probe reads leave their results in
 * shared fields (rangeSelector, clamped, keptOutside, currentProbeSet) that later calls read.
 * Alignments nest, each saving and restoring its own set-up slot.
 */
#include "hardware/link/angle_base.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/hard_cancel.h"
#include "platform/message_box.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/simulation_config.h"
#include "remote/dde_args.h"

std::atomic<int> FocusingProbesCache{0};
double LastRequestedAngle = 0;

namespace {

// The low fourteen bits; AlignDetectors refuses to run and SetupRestore skips its move unless
// SysInitFlagsHave accepts this mask.
constexpr std::uint32_t kAllInitBits = 0x3FFF;

std::string Lower(std::string s) {
  // The cast to unsigned char matters because tolower is undefined for negative char values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "%lf %lf %d" into a position; a short value keeps what it does not give.
void ReadPosition(const char* section, const char* key, BasePosition& p) {
  // An empty text converts nothing and leaves p as it was, which lets callers read several keys in
  // turn into one position.
  const std::string text = HardwareCnfGet(section, key, "");
  std::sscanf(text.c_str(), "%lf %lf %d", &p.axis1, &p.axis2, &p.homeFirst);
}

// The comparison is strict, so the unset marker itself counts as not configured.
bool Configured(double position) { return position > kUnsetPosition; }

}  // namespace

// ---------------------------------------------------------------------------
// Focusing-probe sets

FocusProbeSwitch::FocusProbeSwitch() {
  switchSet.IoBitSetClear();
  installAngle = defaultInstallAngle;
}

// Puts each configured field back to its default before reading, so a second run keeps nothing
// from the first. The default values themselves come from ProbeSetInit and must be in place before
// this call.
int FocusProbeSwitch::Config(const char* section) {
  switchSet.IoBitSetClear();
  // An absolute angle is never below -999, so without a configured switch angle ProbeValue1Get and
  // ProbeValue2Get pick the high allowances.
  switchAngle = -999.0;
  installAngle = defaultInstallAngle;
  allow1 = defaultAllow1;
  allow2 = defaultAllow2;
  focusDet = 255;
  focusTransmission = 0;
  allowHigh1 = allowHigh2 = allowLow1 = allowLow2 = 0;
  if (setNumber == 1) switchSet.IoBitSetConfig(0, "Hardware", "FocusConfig");
  switchSet.IoBitSetConfig(0, section, "SwitchConfig");
  switchSet.IoBitSetConfig(0, section, "FocusConfig");
  // %i also accepts hexadecimal and octal, so "0x0F" reads as 15 and "010" as 8. The temporary
  // string lives until the whole statement ends, which keeps c_str() valid during the scan.
  std::sscanf(HardwareCnfGet(section, "FocusDet", "").c_str(), "%i", &focusDet);
  std::sscanf(HardwareCnfGet(section, "FocusTransmission", "").c_str(), "%i", &focusTransmission);
  // One, two or five numbers: the allowances, or the high pair, the switch
  // angle and the low pair.
  const std::string allow = HardwareCnfGet(section, "FocusAutoAlignAllow", "");
  // The text is scanned three times, each pass refining the last. "5" gives 5 for both allowances;
  // "5 7" gives 5 and 7; "5 7 40 2 3" gives the high pair 5 and 7, switch angle 40 and the low
  // pair 2 and 3.
  if (std::sscanf(allow.c_str(), "%d", &allow1) == 1) allow2 = allow1;
  std::sscanf(allow.c_str(), "%d %d", &allow1, &allow2);
  // Both pairs start from the plain allowances, so a text without its own low pair behaves the
  // same on either side of the switch angle.
  allowHigh1 = allowLow1 = allow1;
  allowHigh2 = allowLow2 = allow2;
  std::sscanf(allow.c_str(), "%d %d %lf %d %d", &allowHigh1, &allowHigh2, &switchAngle, &allowLow1,
              &allowLow2);
  allow1 = allowHigh1;
  allow2 = allowHigh2;
  // Set 1 can take its install angle from the second word of the Focusing line: "yes 25" gives 25.
  // InstallAngle in the set's own section is read afterwards and therefore wins.
  if (setNumber == 1) {
    char word[64];
    std::sscanf(HardwareCnfGet("Hardware", "Focusing", "").c_str(), "%63s %lf", word,
                &installAngle);
  }
  std::sscanf(HardwareCnfGet(section, "InstallAngle", "").c_str(), "%lf", &installAngle);
  return 0;
}

// ---------------------------------------------------------------------------
// Construction and the table of operations

AngleBase_Class::AngleBase_Class() {
  baseSwitch.IoBitSetClear();
  largeSampleSet.IoBitSetClear();
  // During this constructor the virtual ProbeSetInit resolves to this class's version. A derived
  // override takes effect only if ProbeSetsRegister is called again once the derived part is being
  // built or exists.
  ProbeSetsRegister();
}

void AngleBase_Class::ProbeSetInit(FocusProbeSwitch& set) {
  set.defaultAllow1 = 0;
  set.defaultAllow2 = 0;
  set.defaultInstallAngle = 20.0;
}

// Points currentProbeSet at a member, so the probe methods can dereference it without a null
// check. The numbers 1 to 3 given here decide which extra keys Config reads and how the report
// names the set.
void AngleBase_Class::ProbeSetsRegister() {
  currentProbeSet = &probeSet1;
  FocusProbeSwitch* sets[3] = {&probeSet1, &probeSet2, &probeSet3};
  for (int i = 0; i < 3; ++i) {
    sets[i]->setNumber = i + 1;
    ProbeSetInit(*sets[i]);
  }
}

// Returns 1 or 2 for the active range, or 0 for none; range 1 wins when both conditions hold. The
// result also stays in rangeSelector, which AngleRangeMin, AngleRangeMax and the clamps use
// afterwards.
int AngleBase_Class::AngleRangeSelect(double angle, double reference) {
  auto holds = [](const AngleRange& r) {
    return InputBitMatches(r.bitA, r.stateA) != 0 && InputBitMatches(r.bitB, r.stateB) != 0;
  };
  rangeSelector = holds(range1) ? 1 : holds(range2) ? 2 : 0;
  // In family 0 a request equal to the reference is exempt from limits. Axis 1 passes 0.0, so a
  // request for 0 degrees goes unrestricted; axis 2 passes the angle minus 999.9, which never
  // equals it, so the exemption does not apply there.
  if (InstrumentFamily.load() == 0 && angle == reference) rangeSelector = 0;
  return rangeSelector;
}

double AngleBase_Class::AngleRangeMin() const {
  // With no range selected this still answers with range 1's limit, so a caller has to check
  // rangeSelector before treating it as active.
  return rangeSelector == 2 ? range2.min1 : range1.min1;
}
double AngleBase_Class::AngleRangeMax() const {
  return rangeSelector == 2 ? range2.max1 : range1.max1;
}

// Tests the same switches as AngleRangeSelect but leaves rangeSelector alone, so asking for the
// limits does not disturb a selection in use. Both pointers are written in either case.
bool AngleBase_Class::SampleAngleLimits(double* lo, double* hi) {
  auto holds = [](const AngleRange& r) {
    return InputBitMatches(r.bitA, r.stateA) != 0 && InputBitMatches(r.bitB, r.stateB) != 0;
  };
  *lo = -360.0, *hi = 360.0;
  const AngleRange* r = holds(range1) ? &range1 : holds(range2) ? &range2 : nullptr;
  if (r == nullptr) return false;
  *lo = r->min1, *hi = r->max1;
  return true;
}

bool AngleBase_Class::SampleAngleAllowed(double angle, std::string* why) {
  if (!std::isfinite(angle)) {
    *why = "The angle of incidence must be a finite number";
    return false;
  }
  // The range the switches select (the selection's own exception for a
  // request equal to its reference would let any angle pass); a full turn
  // either way when neither range is active.
  double lo = -360.0, hi = 360.0;
  const char* what = SampleAngleLimits(&lo, &hi) ? "the goniometer's safe range" : "the range";
  if (angle >= lo - clampTolerance && angle <= hi + clampTolerance) return true;
  *why =
      StrPrintf("Angle of incidence %.6g is outside %s %.3f to %.3f degrees", angle, what, lo, hi);
  return false;
}

// Works in two stages. If the axis already stands outside its range by more than outsideTolerance,
// the request is replaced by the present position, so the axis stays put; otherwise the request is
// limited. With a maximum of 90 and the default tolerances, standing at 91 turns any request into
// 91 and sets keptOutside, while standing at 90.05 and asking for 95 gives 90 and sets clamped.
// The flags are only ever set here, so a caller must clear them first.
int AngleBase_Class::AngleClampAxis1(double& angle) {
  if (noRangeCheck == 0) {
    const double cur = AxisPosGet(0);
    if (AngleRangeSelect(cur, 0.0) != 0) {
      const AngleRange& r = rangeSelector == 2 ? range2 : range1;
      if (cur > r.max1 + outsideTolerance || cur < r.min1 - outsideTolerance) {
        angle = cur;
        keptOutside = 1;
        return rangeSelector;
      }
    }
  }
  // Selects again for the request, because the earlier selection was made for the present position
  // and the exemption depends on the angle passed. noRangeCheck skips only the first stage, not
  // this one.
  if (AngleRangeSelect(angle, 0.0) == 0) return 0;
  const AngleRange& t = rangeSelector == 2 ? range2 : range1;
  if (angle > t.max1 + clampTolerance) {
    angle = t.max1;
    clamped = 1;
  }
  if (angle < t.min1 - clampTolerance) {
    angle = t.min1;
    clamped = 1;
  }
  return rangeSelector;
}

int AngleBase_Class::AngleClampAxis2(double& angle) {
  if (noRangeCheck == 0) {
    const double cur = AxisPosGet(1);
    if (AngleRangeSelect(cur, cur - 999.9) != 0) {
      const AngleRange& r = rangeSelector == 2 ? range2 : range1;
      if (cur > r.max2 + outsideTolerance || cur < r.min2 - outsideTolerance) {
        angle = cur;
        keptOutside = 1;
        return rangeSelector;
      }
    }
  }
  if (AngleRangeSelect(angle, angle - 999.9) == 0) return 0;
  const AngleRange& t = rangeSelector == 2 ? range2 : range1;
  const double lo = t.min2 - clampTolerance, hi = t.max2 + clampTolerance;
  if (angle > hi || angle < lo) {
    // The detector axis may reach the same direction a whole turn away, so that is tried before
    // clamping. With limits of -180 and 180 a request for 270 becomes -90 and clamped stays unset.
    // With limits of -100 and 100 a request for 200 has no equivalent inside, since -160 is also
    // out, and is cut to 100.
    for (double shift : {360.0, -360.0}) {
      const double s = angle + shift;
      if (s > lo && s < hi) {
        angle = s;
        return rangeSelector;
      }
    }
  }
  if (angle > hi) {
    angle = t.max2;
    clamped = 1;
  }
  if (angle < lo) {
    angle = t.min2;
    clamped = 1;
  }
  return rangeSelector;
}

int AngleBase_Class::AngleSet(double angle, int, int) {
  storedAngle = angle;
  return 0;
}
int AngleBase_Class::ScatterDet(double, double, double basePosition, int) {
  // The scatter is not applied here; the stored angle simply becomes the position the run started
  // from.
  storedAngle = basePosition;
  return 0;
}
int AngleBase_Class::ScatterSample(double, double, double basePosition, int) {
  storedAngle = basePosition;
  return 0;
}

// Reports the one stored angle for either axis. A base with a separate detector stage has to
// override this for AngleClampAxis2 to see that stage.
double AngleBase_Class::AxisPosGet(int) { return storedAngle; }

int AngleBase_Class::SetPosition(double a1, double) {
  storedAngle = a1;
  return 1;
}

void AngleBase_Class::BasePositionsConfig() {
  camera = 0;
  std::sscanf(HardwareCnfGet("Hardware", "Camera", "").c_str(), "%d", &camera);
  // Clears the positions first, so a key removed from the configuration does not leave its old
  // value behind after a second run.
  for (BasePosition* p : {&loadA, &loadB, &mount, &wait, &tiltAlign, &zAlign, &idle, &exit, &init})
    *p = BasePosition{};
  ReadPosition("Hardware", "BaseLoadPos", loadA);
  // Read after BaseLoadPos, so its numbers replace the general ones one by one.
  ReadPosition("Hardware", "BaseLoadPosA", loadA);
  // Load position B starts as a copy of A, so whatever its own keys leave out matches A. This must
  // follow both reads of loadA.
  loadB = loadA;
  // Both bits at -1 tell MoveToLoadPos that no switch inputs are configured and that probe
  // presence decides instead.
  loadBBit1 = loadBBit2 = -1;
  loadBState1 = loadBState2 = 1;
  // Takes up to seven numbers. "70 140 1 12 1 13 0" means axes at 70 and 140, home first, input 12
  // expected at 1 and input 13 expected at 0.
  auto readLoadB = [this](const char* section, const char* key) {
    const std::string text = HardwareCnfGet(section, key, "");
    std::sscanf(text.c_str(), "%lf %lf %d %d %d %d %d", &loadB.axis1, &loadB.axis2,
                &loadB.homeFirst, &loadBBit1, &loadBState1, &loadBBit2, &loadBState2);
  };
  readLoadB("Focusing", "BaseLoadPos");
  readLoadB("Hardware", "BaseLoadPosB");
  ReadPosition("Hardware", "BaseMountPos", mount);
  ReadPosition("Hardware", "BaseWaitPos", wait);
  ReadPosition("Hardware", "BaseTiltAlignPos", tiltAlign);
  ReadPosition("Hardware", "BaseZAlignPos", zAlign);
  ReadPosition("Hardware", "BaseIdlePos", idle);
  // The exit position falls back to the idle one, so this copy has to come after idle is read and
  // before BaseExitPos.
  exit = idle;
  ReadPosition("Hardware", "BaseExitPos", exit);
  ReadPosition("Hardware", "BaseInitPos", init);
  positionsConfigured = 1;
}

void AngleBase_Class::BaseStatusText(std::string&) {}

// The first valid set whose switches read non-zero wins, in the order 1, 2, 3. With none found the
// selection falls back to set 1, so currentProbeSet stays usable even with no probes on the
// instrument.
void AngleBase_Class::ProbeSetSelect(int cacheOnly, double maxAgeMs, int debounce) {
  currentProbeSet = &probeSet1;
  for (FocusProbeSwitch* set : {&probeSet1, &probeSet2, &probeSet3}) {
    if (set->switchSet.IoBitSetValid() != 0 &&
        set->switchSet.IoBitSetRead(cacheOnly, maxAgeMs, debounce) != 0) {
      currentProbeSet = set;
      return;
    }
  }
}

int AngleBase_Class::ProbeSetPresent(int cacheOnly, double maxAgeMs, int debounce) {
  if (probesFitted == 0) return 0;
  ProbeSetSelect(cacheOnly, maxAgeMs, debounce);
  return currentProbeSet->switchSet.IoBitSetRead(cacheOnly, maxAgeMs, debounce);
}

int AngleBase_Class::FocusingProbesPresent(int cacheOnly, double maxAgeMs) {
  // A cache-only call touches no input and leaves currentProbeSet as the last real reading set it.
  if (cacheOnly != 0) return FocusingProbesCache.load();
  const int present = ProbeSetPresent(0, maxAgeMs, 1);
  // exchange stores the new value and hands back the old one in a single step, so the load item is
  // updated only on a change and two threads cannot both act on the same one.
  if (FocusingProbesCache.exchange(present) != present) FocusedLoadItemEnable();
  return present;
}

int AngleBase_Class::FocusingProbeGuard(int cacheOnly, double maxAgeMs) {
  if (currentProbeSet->focusTransmission == 1) return 0;
  return FocusingProbesPresent(cacheOnly, maxAgeMs);
}

int AngleBase_Class::LargeSamplePresent() {
  if (largeSample == 0) return 0;
  return largeSampleSet.IoBitSetRead(0, 0.0, 1) != 0 ? largeSample : 0;
}

int AngleBase_Class::FocusedLoadTest(int cacheOnly, double maxAgeMs) {
  return FocusingProbesPresent(cacheOnly, maxAgeMs);
}

int AngleBase_Class::BaseSwitchGet(int cacheOnly, double maxAgeMs) {
  if (baseSwitchValue == 0) return 0;
  return baseSwitch.IoBitSetRead(cacheOnly, maxAgeMs, 1) != 0 ? baseSwitchValue : 0;
}

int AngleBase_Class::ProbeValue1Get() {
  FocusProbeSwitch& s = *currentProbeSet;
  // The allowance is recomputed on each call and kept in allow1. With switch angle 40, low 2 and
  // high 5, an angle of 35 or -35 gives 2, and exactly 40 gives 5.
  s.allow1 = std::fabs(AngleForProbes()) < s.switchAngle ? s.allowLow1 : s.allowHigh1;
  return s.allow1;
}

int AngleBase_Class::ProbeValue2Get() {
  FocusProbeSwitch& s = *currentProbeSet;
  s.allow2 = std::fabs(AngleForProbes()) < s.switchAngle ? s.allowLow2 : s.allowHigh2;
  return s.allow2;
}

int AngleBase_Class::SampleMountModeAllowed() { return InstrumentFamily.load(); }
int AngleBase_Class::ProbeMountModeAllowed() { return InstrumentFamily.load(); }

// The scanning family aligns through the instrument's top (the sample
// alignment lives above the bases); the multichannel family's camera and
// detector alignment is not built here, so nothing is reported as aligned.
int AngleBase_Class::AlignSample(int& done) {
  done = 0;
  if (InstrumentFamily.load() != 0) {
    LogMessage("Align Sample: the multichannel sample alignment is not available here.");
    return 0;
  }
  if (!ports::Hardware().SampleAlignAfterLoad()) return 0;
  done = 1;
  return 0;
}

int AngleBase_Class::ProbeSetOutput(int write) {
  if (probesFitted == 0) return 0;
  // A known command number addresses its own set whatever the switches read; any other value uses
  // the set selected last.
  FocusProbeSwitch* set = probeCommand == 8026   ? &probeSet1
                          : probeCommand == 8068 ? &probeSet2
                          : probeCommand == 8069 ? &probeSet3
                                                 : currentProbeSet;
  return set->switchSet.IoBitSetOutput(write);
}

// The focusing alignments and the multichannel alignment displays belong to
// the measurement procedures and the multichannel family; the base decides
// and frames what they run.
int AngleBase_Class::FocusAlign(int& out) {
  if (InstrumentFamily.load() != 0) {
    // The presence read also refreshes currentProbeSet, which ProbeSetOutput may fall back on, so
    // it has to come first.
    if (FocusingProbesPresent(0, 0.0) != 0) ProbeSetOutput(1);
    return AlignDo(0, 0, out);
  }
  out = 1;
  return 0;
}

// Only the probe refresh: the multichannel Z alignment would follow for a Z
// stage that is not of a fixed kind, and no kind of Z stage is recorded
// anywhere to tell.
int AngleBase_Class::AlignFollowUp(int) {
  if (InstrumentFamily.load() != 0) FocusingProbesPresent(0, 0.0);
  return 0;
}

int AngleBase_Class::ProbeMode(int on, int) {
  probeModeOn = on != 0 ? 1 : 0;
  // probePrepared stays set when probe mode is left. ProbeWorkPrepared relies on that, together
  // with needsHome, to spare a later alignment the homing.
  if (probeModeOn != 0) probePrepared = 1;
  return 1;
}

// The multichannel Z alignment that may follow belongs to that family.
int AngleBase_Class::AlignDo(int mode, int, int&) {
  // The fourth argument, 0, becomes moveAngle in SetupRestore, so no move back happens at this
  // level. When AlignSimple is the caller, its own restore makes that move.
  AlignDetectors(mode, 1, 0, 0, 1, 0);
  return 0;
}

// Uses set-up slot 0, while AlignDetectors uses 1 and AlignStored uses 2. AlignStored can reach
// both others through nested calls, so sharing a slot would overwrite the outer caller's saved
// angle.
int AngleBase_Class::AlignSimple(int mode, int setup, int option) {
  HardwareAction action("Align", 0, 1);
  SetupStore(0);
  // Must follow SetupStore, which may write a remote "revs=" value into the same field; the
  // explicit count then takes precedence.
  if (setup > 0) setups[0].revolutions = setup;
  int out = 0;
  AlignDo(mode, 0, out);
  (void)option;
  SetupRestore(0, 1, 1, 1, 1);
  return 0;
}

int AngleBase_Class::AlignStored(int, int setup) {
  HardwareAction action("Align", 0, 1);
  SetupStore(2);
  if (setup > 0) setups[2].revolutions = setup;
  // Goes through the current base rather than this object, and only in DDE mode; otherwise the
  // set-up is just saved and restored.
  if (DDE_mode.load() != 0) CurrentAngleBase()->AlignSimple(0, setup, 0);
  SetupRestore(2, 1, 1, 1, 1);
  return 0;
}

int AngleBase_Class::AlignDetectors(int o1, int, int o3, int o4, int o5, int) {
  // Checked before the initialisation flags, so a simulated run gets its fixed reply without
  // initialised hardware and without touching the set-up slot.
  if (SimulatorMode.load() != 0) {
    DDE_Return = "X=0, Y=0, Gain=1, Intensity=100";
    return 0;
  }
  if (SysInitFlagsHave(kAllInitBits) == 0) {
    ShowErrorBox("Hardware not initialized");
    return 1;
  }
  HardwareAction action("Align", 0, 1);
  SetupStore(1);
  // Tests a single bit, so a camera value of 2 or 3 qualifies and 1 does not; only mode 0 offers
  // the tilt display.
  if ((camera & 2) != 0 && o1 == 0) {
    HardwareStatusText("Align sample tilt using tilt-alignment camera display ....", 1);
    const int answer = platform::MessageBox(
        HardwareMainWindow.load(), "Align sample tilt using tilt-alignment camera display ....",
        "Align Sample",
        platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSystemModal);
    // Cancelling raises the flag but does not leave the method, so the set-up saved in slot 1 is
    // still restored below.
    if (answer == IDCANCEL) HardCancelFlag = 1;
  } else {
    HardwareStatusText("Preparing for alignment using detector-side alignment detector ....", 1);
  }
  HardwareStatusText("Reseting System after alignment ....", 1);
  SetupRestore(1, 1, o3, o4, o5);
  return 0;
}

void AngleBase_Class::SetupStore(int index) {
  // There are five slots; an index outside 0 to 4 is ignored, here and in SetupRestore.
  if (index < 0 || index > 4) return;
  BaseSetup& s = setups[index];
  s.angle = AngleShown();
  int revs = 0;
  // The count changes only when the remote command carries "revs="; otherwise the slot keeps its
  // previous one.
  if (DDE_GetInt(revs, "revs=")) s.revolutions = revs;
}

// Moves back to the saved angle first, then stores the slot afresh so it holds the angle actually
// reached. That store can pull in a remote "revs=" value, so the old count is set aside and put
// back: with 5 saved and "revs=20" pending, the slot ends at 5 when restoreCount is set.
void AngleBase_Class::SetupRestore(int index, int restoreCount, int, int moveAngle, int) {
  if (index < 0 || index > 4) return;
  if (SysInitFlagsHave(kAllInitBits) != 0 && moveAngle != 0) MoveTo2(setups[index].angle, 0, 0);
  const int revs = setups[index].revolutions;
  SetupStore(index);
  if (restoreCount != 0) setups[index].revolutions = revs;
}

std::string AngleBase_Class::RangeMessage() {
  return "Specified angle exceeds operating range.\nThe sample and/or the detector goniometers "
         "are not now at the specified position.\n\nBy moving to an allowed position the normal "
         "data-taking relationship between the goniometers is kept.";
}

int AngleBase_Class::MoveTo(double angle, int mode, int flags) {
  return AngleSet(angle, mode, flags);
}
// Calls AngleSet directly, so an override of MoveTo affects the purpose moves but not the return
// move in SetupRestore.
int AngleBase_Class::MoveTo2(double angle, int mode, int flags) {
  return AngleSet(angle, mode, flags);
}
int AngleBase_Class::MoveForMeasure(double angle, int mode, int flags) {
  return MoveTo(angle, mode, flags);
}
int AngleBase_Class::MoveForBaseline(double angle, int mode, int flags) {
  return MoveTo(angle, mode, flags);
}
int AngleBase_Class::MoveForLoad(double angle, int mode, int flags) {
  return MoveTo(angle, mode, flags);
}
int AngleBase_Class::MoveForTiltAlign(double angle, int mode, int flags) {
  return MoveTo(angle, mode, flags);
}

int AngleBase_Class::MoveWithZ(double angle) {
  // Exactly 0.0 stands for no move wanted, so this method cannot be used to go to 0 degrees.
  if (noMotor == 0 && angle != 0.0) MoveForMeasure(angle, 0, 0);
  return 0;
}

int AngleBase_Class::BaselinePosition() {
  if (noMotor == 0) {
    // Cleared beforehand because the clamps only set the flag, and an old value would look like a
    // limit hit by this move. The result is 1 for a failed move, 2 for a clamped one and 0 once
    // the operator has been prompted.
    clamped = 0;
    if (MoveForMeasure(90.0, 0, 0) != 0) return 1;
    if (clamped != 0) {
      ShowErrorBox(
          "RT baseline angle exceeds allowed operating range.\nThe measurement will be "
          "canceled.\n");
      return 2;
    }
  }
  ShowInfoBoxFlag("Move sample out of the beam to acquire baseline scan.", 1);
  return 0;
}

int AngleBase_Class::MoveToLoadPos() {
  if (positionsConfigured == 0) return 1;
  bool useB = false;
  // Without configured inputs the probe reading chooses position B. Otherwise both inputs must
  // match, the first through the strict test.
  if (loadBBit1 == -1 && loadBBit2 == -1)
    useB = FocusedLoadTest(0, 0.0) != 0;
  else
    useB = InputBitMatchesStrict(loadBBit1, loadBState1) != 0 &&
           InputBitMatches(loadBBit2, loadBState2) != 0;
  const BasePosition& p = useB ? loadB : loadA;
  // A home that returns 0 abandons the move. Homing comes before the check for a configured axis,
  // whereas MoveToTiltAlignPos checks first and homes afterwards.
  if (p.homeFirst != 0 && BaseHome() == 0) return 0;
  if (!Configured(p.axis1)) return 1;
  return MoveTo(p.axis1, 0, 0);
}

int AngleBase_Class::MoveToTiltAlignPos() {
  if (positionsConfigured == 0 || !Configured(tiltAlign.axis1)) return 1;
  if (tiltAlign.homeFirst != 0 && BaseHome() == 0) return 0;
  return MoveForTiltAlign(tiltAlign.axis1, 0, 0);
}

void AngleBase_Class::FocusingProbesReport(std::string& text) {
  if (probesFitted == 0) return;
  // This call also refreshes currentProbeSet, so the set number printed below belongs to the same
  // reading.
  if (FocusingProbesPresent(0, 2.0) == 0) {
    text += "Focusing Probes NOT Present\n\n";
  } else if (currentProbeSet->setNumber == 1) {
    text += "Focusing Probes ARE Present\n\n";
  } else {
    char line[64];
    std::snprintf(line, sizeof line, "Focusing Probes Set#%d ARE Present\n\n",
                  currentProbeSet->setNumber);
    text += line;
  }
}

void AngleBase_Class::FocusingProbesConfig() {
  const std::string value = HardwareCnfGet("Hardware", "Focusing", "no");
  // "yes" may stand anywhere in the value and in any case. Without it the sets stay unconfigured,
  // and probesFitted at 0 makes ProbeSetPresent, ProbeSetOutput and the report return early.
  probesFitted = Lower(value).find("yes") != std::string::npos ? 1 : 0;
  if (probesFitted == 0) return;
  probeSet1.Config("Focusing");
  probeSet2.Config("Focusing2");
  probeSet3.Config("Focusing3");
  char word[64];
  double second = 0.0;
  // Only the third word is kept here: "yes 25 45" sets probeAngle to 45, while the 25 was already
  // taken by set 1 as its install angle. With fewer words probeAngle keeps its value.
  std::sscanf(value.c_str(), "%63s %lf %lf", word, &second, &probeAngle);
}

// ---------------------------------------------------------------------------
// The current base

namespace {

// The mutex guards the map alone. The pointers are not owned, so a registered base has to outlive
// its entry.
struct Bases {
  std::mutex m;
  std::map<std::string, AngleBase_Class*> registered;
};
// Built on first use, so a base can register itself during static initialisation in any order.
Bases& B() {
  static Bases b;
  return b;
}

AngleBase_Class& MakeManual() {
  static AngleBase_Class manual;
  return manual;
}

void ManualDefaults(AngleBase_Class& b) {
  b.storedAngle = 65.0;
  b.recordOffset = 620;
  b.noMotor = 1;
  b.manualPosition = 1;
}

// The initialiser runs once, even with several threads arriving together, and applies the manual
// defaults before a pointer to that base is handed out.
std::atomic<AngleBase_Class*>& Current() {
  static std::atomic<AngleBase_Class*> current{[] {
    ManualDefaults(MakeManual());
    return &MakeManual();
  }()};
  return current;
}

}  // namespace

AngleBase_Class& ManualAngleBase() {
  // Called for its side effect: the first use of Current applies the manual defaults, so the
  // object is never returned without them.
  Current();
  return MakeManual();
}

AngleBase_Class* CurrentAngleBase() { return Current().load(); }

void CurrentAngleBaseSet(AngleBase_Class* base) {
  // Null selects the manual base, which keeps CurrentAngleBase from returning null.
  Current().store(base != nullptr ? base : &ManualAngleBase());
}

// Names are stored in lower case, so "Gonio" and "gonio" are one entry. Registering again replaces
// the pointer and null removes it; the current base is not changed either way.
void AngleBaseRegister(const std::string& type, AngleBase_Class* base) {
  std::lock_guard<std::mutex> g(B().m);
  if (base == nullptr)
    B().registered.erase(Lower(type));
  else
    B().registered[Lower(type)] = base;
}

AngleBase_Class* AngleBaseRegistered(const std::string& type) {
  std::lock_guard<std::mutex> g(B().m);
  const auto it = B().registered.find(Lower(type));
  return it == B().registered.end() ? nullptr : it->second;
}

void ResetAngleBases() {
  {
    std::lock_guard<std::mutex> g(B().m);
    B().registered.clear();
  }
  AngleBase_Class& m = ManualAngleBase();
  // The class cannot be assigned, so the manual base is destroyed and built again in the same
  // storage. Its address stays the same, which keeps existing pointers to it usable.
  m.~AngleBase_Class();
  new (&m) AngleBase_Class();
  // Needed again because the initialiser in Current does not run a second time, and the fresh
  // object holds only the class defaults.
  ManualDefaults(m);
  Current().store(&m);
  FocusingProbesCache = 0;
}
