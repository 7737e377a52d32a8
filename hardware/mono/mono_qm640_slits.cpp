// The QM640's slits: the entrance slit and the middle slit between the two
// stages, each a one-axis stepper with one home sensor. A slit's step
// position is its width divided by its scale (micrometres per step),
// rounded. With one turret the middle slit is absent and its actions
// succeed without doing anything.
#include <algorithm>
#include <cmath>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"

using mono_detail::MonoDiag;
using mono_detail::Offline;
using mono_detail::Scan;

namespace {

// Passed to SetStopSwitchesSng together with the home sensor bit for both slits.
constexpr int kSlitSwitchMode = 5;

// Fills one slit object from the configuration. Defaults are put in place before the stored text
// is scanned, and the key names passed in also choose between the entrance and middle defaults.
void Qm640SlitKeys(QM640Slit& s, const char* motors, const char* home, const char* ports,
                   const char* name) {
  Motor_Class& m = s.motor;
  m.Motor_Class_Reset();
  s.scale = 1.0;
  m.startdelay = 0.004, m.rampfactor = 1.5, m.rampsize = 1000, m.backlash = -20;
  Scan("Motors", motors, "%lf %lf %lf %d %d", &s.scale, &m.startdelay, &m.rampfactor, &m.rampsize,
       &m.backlash);
  // The scale is the divisor wherever a width becomes a step count, so a stored zero is replaced
  // by 1.
  if (s.scale == 0) s.scale = 1.0;
  const std::string h = HardwareCnfGet("Mono", home, "");
  if (h.empty()) {
    // With no stored home the sensor bit depends on the key: 78 for "SlitHome", 79 otherwise. If a
    // stored text has fewer than three fields, the remaining ones keep the values they had before.
    s.homebit = std::string(home) == "SlitHome" ? 78 : 79, s.home = 300.0, s.active = 0;
  } else {
    std::sscanf(h.c_str(), "%d %lf %d", &s.homebit, &s.home, &s.active);
  }
  int dir = -1;
  // The second port defaults to one below the first, giving 61 and 60 or 63 and 62. The third
  // entry is not a port read from the key but is derived from the direction: -1 gives 16, other
  // values give 1.
  s.ports[0] = std::string(ports) == "SlitPorts" ? 61 : 63;
  s.ports[1] = s.ports[0] - 1;
  Scan("Mono", ports, "%d %d %d", &s.ports[0], &s.ports[1], &dir);
  s.ports[2] = dir == -1 ? 16 : 1;
  m.name = name;
}

}  // namespace

int QM640Mono_Class::SlitConfig() {
  Qm640SlitKeys(slits[0], "MonoSlit", "SlitHome", "SlitPorts", "Slit");
  return 1;
}

// The middle width is set to SlitMax before the turret test, so with one turret it reads as fully
// open and its motor is left unconfigured.
int QM640Mono_Class::MidSlitConfig() {
  midslit = SlitMax;
  slits[1].width = SlitMax;
  if (nturrets == 1) return 1;
  Qm640SlitKeys(slits[1], "MonoMidSlit", "MidSlitHome", "MidSlitPorts", "MidSlit");
  return 1;
}

// With "SwapSlits" each slit object drives the other slit's motor: a slit
// configured again (the validation's re-home) reads the keys of the motor
// it drives, or both objects would drive one motor.
void QM640Mono_Class::SlitConfigOf(int which) {
  if (which == 0 && !swapSlits) SlitConfig();
  if (which == 1 && !swapSlits) MidSlitConfig();
  if (!swapSlits) return;
  if (which == 0)
    Qm640SlitKeys(slits[0], "MonoMidSlit", "MidSlitHome", "MidSlitPorts", "Slit");
  else
    Qm640SlitKeys(slits[1], "MonoSlit", "SlitHome", "SlitPorts", "MidSlit");
}

// Homes one slit in two passes: forward until the sensor reaches its active state, then back until
// it leaves it. Width and step are then set to the stored home figures. Offline it succeeds at
// once and leaves both unchanged.
int QM640Mono_Class::SlitHomeOf(int which) {
  QM640Slit& s = slits[which];
  Motor_Class& m = s.motor;
  if (Offline()) return 1;
  m.homestate = s.active;
  m.SetStopSwitchesSng(-1, -1, s.homebit, kSlitSwitchMode);
  m.InitSng(s.ports[0], s.ports[1], s.ports[2]);
  if (m.linkFailed) return 0;
  if (!MonoPowerPresent()) {
    ShowErrorBoxLogged("Monochromator power is not detected");
    return 0;
  }
  s.width = s.home;
  // Adding 0.5 before the truncating cast rounds a positive home: 300 at a scale of 2.5 gives 120
  // steps, at a scale of 7 it gives 42.86 and so 43.
  s.step = static_cast<std::int32_t>(s.home / s.scale + 0.5);
  const char* name = which == 0 ? "Could Not Home Slit #1 (Entrance Slit)"
                                : "Could Not Home Slit #2 (Middle Slit)";
  // Backing off 100 steps first lets the forward search meet the sensor edge even if the slit
  // starts slightly beyond it.
  m.MoveSng(-100, kMoveNormal);
  int status = m.MoveSng(2000, kMoveHomeApproach);
  // The sought sensor state is inverted for the return pass and stays inverted afterwards.
  // SetSlitHome relies on this when it writes the active level back.
  m.homestate = s.active == 0 ? 1 : 0;
  // Success needs bit 0x02 set and bit 0x10 clear in the status, so 0x12 counts as a failure just
  // as 0x00 does.
  if ((status & 0x12) != 0x02 || m.linkFailed) {
    ShowErrorBoxLoggedS(StrPrintf("%s: code #1", name));
    return 0;
  }
  m.ReInitSng(s.ports[0], s.ports[1], s.ports[2]);
  status = m.MoveSng(-2000, kMoveHomeApproach);
  if ((status & 0x12) != 0x02 || m.linkFailed) {
    ShowErrorBoxLoggedS(StrPrintf("%s: code #2", name));
    return 0;
  }
  s.step = static_cast<std::int32_t>(s.home / s.scale + 0.5);
  s.width = s.home;
  if (which == 0)
    curslit = s.width;
  else
    midslit = s.width;
  return 1;
}

int QM640Mono_Class::SlitHomeOne() { return SlitHomeOf(0); }

int QM640Mono_Class::MidSlitHome() {
  if (nturrets == 1 || Offline()) return 1;
  return SlitHomeOf(1);
}

// Exchanges the settings and link handles that tie a slit object to its motor, while the motor
// names stay with their objects. A second call would undo the exchange.
void QM640Mono_Class::SwapSlitConfig() {
  QM640Slit& a = slits[0];
  QM640Slit& b = slits[1];
  std::swap(a.scale, b.scale), std::swap(a.width, b.width), std::swap(a.step, b.step);
  std::swap(a.home, b.home), std::swap(a.homebit, b.homebit), std::swap(a.active, b.active);
  std::swap(a.ports, b.ports);
  Motor_Class& m = a.motor;
  Motor_Class& n = b.motor;
  std::swap(m.refnum, n.refnum), std::swap(m.refsng, n.refsng), std::swap(m.initsng, n.initsng);
  std::swap(m.homestate, n.homestate), std::swap(m.stopswitch1, n.stopswitch1);
  std::swap(m.startdelay, n.startdelay), std::swap(m.rampfactor, n.rampfactor);
  std::swap(m.rampsize, n.rampsize), std::swap(m.backlash, n.backlash);
}

// Returns 0 when both slits are homed, 1 without power, 2 or 4 when the entrance or middle slit
// fails the first pass (6 for both), and 8 or 16 when one fails the second. The middle slit is
// tried even if the entrance slit failed.
int QM640Mono_Class::MonoInitVirtual_Slits(int) {
  if (!mono_detail::SystemReady(0x3FFF))
    HardwareStatusText("Initializing Monochromator Slits...   ");
  if (!MonoPowerPresent()) return 1;
  if (DL_Mono.load() != 0)
    LogDiagnoseFlagS("QM640 MonoInitVirtual_Slits: slit configs being called", 1);
  const int a = SlitHomeOne();
  const int b = MidSlitHome();
  if (swapSlits) SwapSlitConfig();
  if (a && b) {
    // A second pass from the closed end, where the first homing may have
    // started on the wrong side of the sensor.
    SlitSet(-500);
    if (!SlitHomeOne()) {
      LogMessage("SlitHome second stage configuration problem.");
      return 8;
    }
    // SlitSet raises the -500 to SlitFloor where that is higher, but MidSlitSet has no lower limit
    // and passes it on as it is.
    if (Offline())
      slits[1].width = -500;
    else
      MidSlitSet(-500);
    if (!MidSlitHome()) {
      LogMessage("MidSlitHome second stage configuration problem.");
      return 16;
    }
  }
  return (a ? 0 : 2) + (b ? 0 : 4);
}

// The middle slit is neither configured nor homed if the entrance slit fails.
int QM640Mono_Class::SlitsHome() {
  SlitConfig();
  if (!SlitHomeOne()) return 0;
  MidSlitConfig();
  return MidSlitHome();
}

// The middle slit is skipped when a requested entrance homing fails. With neither slit selected
// the result is 1.
int QM640Mono_Class::SlitsHomeSelect(int entrance, int middle) {
  int ok = 1;
  if (entrance) {
    SlitConfig();
    ok = SlitHomeOne();
  }
  if (middle && ok) {
    MidSlitConfig();
    ok = MidSlitHome();
  }
  return ok;
}

int QM640Mono_Class::SlitsHomeMarked() {
  MidSlitChanged = 1;
  return SlitsHome();
}

// Limits the width at the top only; callers that need a lower limit apply it first. The motor gets
// the difference between the new and the remembered step, so s.step must match its real position.
// The stored width is the requested one, not the one rounded to whole steps.
int QM640Mono_Class::SlitSetOf(int which, double w) {
  if (!mono_detail::SystemReady(255) || NotInit) return 0;
  QM640Slit& s = slits[which];
  w = std::min(w, SlitMax);
  s.width = w;
  if (which == 0)
    curslit = w;
  else
    midslit = w;
  // The cast truncates toward zero, so negative widths need -0.5 to round properly: -7 at a scale
  // of 2 gives -3.5, then -4, where adding 0.5 would give -3.
  const auto target = static_cast<std::int32_t>(w / s.scale + (w < 0 ? -0.5 : 0.5));
  if (target != s.step && !Offline()) s.motor.MoveSng(target - s.step, kMoveNormal);
  s.step = target;
  return 1;
}

int QM640Mono_Class::SlitSetRaw(double w) { return SlitSetOf(0, w); }

int QM640Mono_Class::MidSlitSet(double w) {
  if (!mono_detail::SystemReady(255) || NotInit) return 0;
  if (nturrets == 1) return 1;
  return SlitSetOf(1, w);
}

int QM640Mono_Class::SlitSet(double w) {
  // The upper bound is raised to SlitFloor if SlitMax lies below it, because std::clamp is
  // undefined when its bounds are reversed.
  w = std::clamp(w, SlitFloor, std::max(SlitFloor, SlitMax));
  Mono_Class::SlitSet = std::clamp(Mono_Class::SlitSet, SlitFloor, std::max(SlitFloor, SlitMax));
  return SlitSetRaw(w);
}

int QM640Mono_Class::SetSlit(double e, double m) {
  if (DL_Mono.load() != 0 && DDE_mode.load() != 0)
    LogDiagnoseS(StrPrintf("SetSlit %.3f, %.3f,  %s", e, m, DDE_Args.c_str()));
  const double hi = std::max(SlitFloor, SlitMax);
  e = std::clamp(e, SlitFloor, hi);
  m = std::clamp(m, SlitFloor, hi);
  Mono_Class::SlitSet = std::clamp(Mono_Class::SlitSet, SlitFloor, hi);
  if (!SlitSetRaw(e)) return 0;
  // Offline the middle width is recorded directly, so it is kept even with one turret, where
  // MidSlitSet would return without storing it.
  if (Offline()) {
    slits[1].width = midslit = m;
    return 1;
  }
  return MidSlitSet(m);
}

double QM640Mono_Class::SlitWidthGet(int s) {
  if (s == 1) return Offline() ? curslit : slits[0].width;
  if (s == 2) return Offline() ? midslit : slits[1].width;
  return -999;
}

// Makes one closing move per call and returns 1, or 0 when nothing is left to close; a caller
// repeats it. The entrance slit is halved down to SlitMin, then the middle slit, and last the
// entrance slit goes down in steps of 5 to SlitFloor. With SlitMin at 10, a width of 35 goes to
// 17.5 and then 10.
int QM640Mono_Class::SlitClose() {
  const double e = SlitWidthGet(1), m = SlitWidthGet(2);
  if (e > SlitMin) {
    MonoSlitWidthSet(std::max(e / 2, SlitMin));
    return 1;
  }
  if (nturrets == 2 && m > SlitMin) {
    const double next = std::max(m / 2, SlitMin);
    MonoMidSlitWidthSet(next);
    MidSlitChanged = 1;
    MonoDiag(StrPrintf("close mid, curmidslit=%.1f, minslit=%.1f", next, SlitMin));
    return 1;
  }
  if (e > SlitFloor + 0.01) {
    MonoSlitWidthSet(std::max(e - 5, SlitFloor));
    return 1;
  }
  return 0;
}

// Makes one opening move per call, roughly in the reverse order of SlitClose, and returns 0 once
// nothing is left to open. The limit applies to the entrance slit; the middle slit opens up to
// SlitMax.
int QM640Mono_Class::SlitOpen(double limit) {
  limit = std::clamp(limit, SlitMin, std::max(SlitMin, SlitMax));
  const double e = SlitWidthGet(1), m = SlitWidthGet(2);
  // A width at or below zero cannot be opened by a factor of 1.4, so the entrance slit first jumps
  // to SlitMin.
  if (e < SlitMin - 0.01) {
    MonoSlitWidthSet(SlitMin);
    return 1;
  }
  if (nturrets == 2 && m < SlitMax) {
    MonoMidSlitWidthSet(std::min(m * 1.4, SlitMax));
    MidSlitChanged = 1;
    return 1;
  }
  if (limit > e) {
    MonoSlitWidthSet(std::min(e * 1.4, limit));
    return 1;
  }
  return 0;
}

// The argument w is the true width at the present position, and the reading's error is taken off
// the home value: home 300, reading 52 and w 50 give 298. The current width and step are
// unchanged; the new home counts from the next homing.
int QM640Mono_Class::SlitCalibrate(int s, double w) {
  const double e = slits[0].home, m = slits[1].home;
  if (s == 1) return SetSlitHome(e - (SlitWidthGet(1) - w), m);
  if (s == 2) return SetSlitHome(e, m - (SlitWidthGet(2) - w));
  return 1;
}

int QM640Mono_Class::SetSlitHome(double e, double m) {
  slits[0].home = e, slits[1].home = m;
  for (int i = 0; i < 2; ++i) {
    const QM640Slit& s = slits[i];
    // Homing leaves homestate as the opposite of the active level, so inverting it here restores
    // that level: active 0 leaves 1, which is written as 0. The home is stored to one decimal.
    HardwareCnfPut(
        "Mono", i == 0 ? "SlitHome" : "MidSlitHome",
        StrPrintf("%d %.1f %d", s.homebit, s.home, s.motor.homestate == 0 ? 1 : 0).c_str());
  }
  return 1;
}

int QM640Mono_Class::GetSlitHome(double* e, double* m) {
  if (e) *e = slits[0].home;
  if (m) *m = slits[1].home;
  return 1;
}
