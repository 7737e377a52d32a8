// The QM640's configuration, its turret moves, wavelengths and gratings, the
// lag offsets and the checks of its I/O card and power supply. Angles are in
// degrees, wavelengths in Angstrom; grating g (0-based) uses the turret
// angles g * 120 + theta.
#include <algorithm>
#include <cmath>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/hardware_config.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"
#include "hardware/motion/stages/stages.h"
#include "remote/dde_args.h"

using mono_detail::MonoDiag;
using mono_detail::Offline;
using mono_detail::Scan;

namespace {

constexpr double kQm640Deg = 3.14159265358979323846 / 180.0;

// Zero counts as positive, so the result can be used as a factor without losing a value.
int Qm640Sign(double x) { return x < 0 ? -1 : 1; }

}  // namespace

QM640Mono_Class::QM640Mono_Class() {
  // The turret motor clears the last motor error when it is destroyed at
  // the program's end: that record must be built first, so that it is
  // destroyed after this object.
  LastMotorError();
  nGratings = 3, HasSlits = 1, nturrets = 2;
  SlitMin = 5.0, SlitFloor = -100, SlitClosed = -100, SlitMax = 1700;
  Mono_Class::MidSlitSet = 0, MidSlitIndependent = 0, wvlllash = 0;
  curgrating = 0;
  Slit1CheckOn = Slit2CheckOn = 1;
  Turret1CheckOn = Turret2CheckOn = 1;
  table.name = "Turrets";
  slits[0].motor.name = "Entrance Slit";
  slits[1].motor.name = "Middle Slit";
  slits[1].homebit = 79;
  slits[1].ports[0] = 63, slits[1].ports[1] = 62;
}

int QM640Mono_Class::QM640_MonoConfig() {
  ScanEndWvl = 5000;
  Scan("Hardware", "scanendwvl", "%lf", &ScanEndWvl);
  for (int g = 0; g < 9; ++g) {
    GratingSwitch[g][0] = GratingSwitch[g][1] = 60000;
    // A bit of -1 means that the grating has no lamp input, and the lamp checks then pass.
    GratingBit[g] = -1, GratingBitState[g] = 1;
    // Three gratings share a source: 0 to 2 get source 1, 3 to 5 source 2 and 6 to 8 source 3.
    // SourceSelect uses these numbers.
    GratingSource[g] = g / 3 + 1;
  }
  vuv = 0;
  nGratings = 3;
  if (!HardwareCnfGet("VUV_Mono", "VUV", "").empty()) {
    nGratings = 6, vuv = 1;
    Scan("VUV_Mono", "VUV", "%lf %lf %lf %lf %lf %lf", &GratingSwitch[3][0], &GratingSwitch[3][1],
         &GratingSwitch[4][0], &GratingSwitch[4][1], &GratingSwitch[5][0], &GratingSwitch[5][1]);
    int bit = GratingBit[3], state = GratingBitState[3];
    Scan("VUV_Mono", "LampBit", "%d %d", &bit, &state);
    for (int g = 3; g < 6; ++g) GratingBit[g] = bit, GratingBitState[g] = state;
    PurgeRange[0] = PurgeRange[1] = -9999;
    purgeFlags[0] = purgeFlags[1] = 1;
    Scan("VUV_Mono", "purgerange", "%lf %lf %d %d", &PurgeRange[0], &PurgeRange[1], &purgeFlags[0],
         &purgeFlags[1]);
    if (PurgeRange[0] > PurgeRange[1]) std::swap(PurgeRange[0], PurgeRange[1]);
    // After the swap the range is in rising order. An end that is not positive, such as the -9999
    // default, or a range without width turns the first purge flag off.
    if (PurgeRange[0] <= 0 || PurgeRange[1] <= 0 || PurgeRange[0] == PurgeRange[1])
      purgeFlags[0] = 0;
    alignFilter[0] = 1.0, alignFilter[1] = 3.0, alignFilter[2] = alignFilter[3] = -1;
    alignFilter[4] = -1;
    Scan("Hardware", "AlignFilter", "%lf %lf %lf %lf", &alignFilter[0], &alignFilter[1],
         &alignFilter[2], &alignFilter[3]);
  }
  MonoCalRead();
  double r[6] = {0, 3500, 3300, 8000, 7500, 20000};
  double entrance = Mono_Class::SlitSet, middle = Mono_Class::MidSlitSet;
  // A NewBRX entry takes precedence over QM640. With neither present, the ranges in r stay as the
  // defaults and both slits are set to 2000.
  const char* key = HardwareCnfGet("Hardware", "NewBRX", "").empty() ? "QM640" : "NewBRX";
  if (HardwareCnfGet("Hardware", key, "").empty()) {
    homeGrating = 1, entrance = middle = 2000;
  } else {
    Scan("Hardware", key, "%lf %lf %lf %lf %lf %lf %d %lf %lf %lf %lf", &r[0], &r[1], &r[2], &r[3],
         &r[4], &r[5], &homeGrating, &entrance, &middle, &SlitMax, &SlitFloor);
  }
  // r holds one start and end pair for each grating. The defaults overlap: grating 0 ends at 3500
  // while grating 1 starts at 3300.
  for (int g = 0; g < 3; ++g) GratingSwitch[g][0] = r[2 * g], GratingSwitch[g][1] = r[2 * g + 1];
  Mono_Class::SlitSet = entrance, Mono_Class::MidSlitSet = middle;
  int bit = GratingBit[0], state = GratingBitState[0];
  Scan("Hardware", "LampBit", "%d %d", &bit, &state);
  for (int g = 0; g < 3; ++g) GratingBit[g] = bit, GratingBitState[g] = state;
  homeOnGrating = 0;
  Scan("Mono", "HomeOnGrating", "%d", &homeOnGrating);
  int first = 72;
  Scan("Mono", "TableHome1", "%d", &first);
  // Turns the number of the first home bit into a card number, 24 bits to a card after the first
  // 8: bit 72 gives 64 / 24 + 1 = 3. IOCardReset uses it to find the card's address entry.
  ioCard = (first - 8) / 24 + 1;
  powerBit = 64, ioResetBit = -1, ioCheckBit = 66;
  Scan("Mono", "CheckBits", "%d %d %d", &powerBit, &ioResetBit, &ioCheckBit);
  nturrets = 2;
  Scan("Mono", "nTurrets", "%d", &nturrets);
  nturrets = std::clamp(nturrets, 1, 2);
  MonoTableConfig();
  SlitConfig();
  MidSlitConfig();
  swapSlits = 0;
  Scan("Mono", "SwapSlits", "%d", &swapSlits);
  return 1;
}

int QM640Mono_Class::VirtGetPosition(std::FILE*) {
  if (DL_Mono.load() > 1) LogDiagnoseS(StrPrintf("QM640 VirtGetPosition, DONE dat=%d", 0));
  return 1;
}

// ---- I/O card and power ----

int QM640Mono_Class::IOCardCheck() {
  // The test drives the reset output low, then high, and expects the check input to follow, with
  // up to three tries for each level. Without a reset output there is nothing to test, and the
  // card counts as working. After a successful test the output is left high.
  if (ioResetBit < 0 || Offline()) return 1;
  bool low = false;
  for (int i = 0; i < 3 && !low; ++i) {
    WriteOutputBit(ioResetBit, 0);
    low = ReadInputBit(ioCheckBit) == 0;
  }
  if (!low) return 0;
  bool high = false;
  for (int i = 0; i < 3 && !high; ++i) {
    WriteOutputBit(ioResetBit, 1);
    high = ReadInputBit(ioCheckBit) == 1;
  }
  return high ? 1 : 0;
}

int QM640Mono_Class::IOCardReset() {
  if (Offline()) return 1;
  int address = 0, second = 0;
  // The hexadecimal entry is preferred to the decimal one: for card 3 the keys are PIO24#3hex and
  // then PIO24#3. An address that is absent or zero ends the reset before anything is sent.
  const std::string hex = HardwareCnfGet("Hardware", StrPrintf("PIO24#%dhex", ioCard).c_str(), "");
  if (!hex.empty()) {
    std::sscanf(hex.c_str(), "%x %d", reinterpret_cast<unsigned*>(&address), &second);
  } else {
    const std::string dec =
        HardwareCnfGet("Hardware", StrPrintf("PIO24#%d", ioCard).c_str(), "0 0");
    std::sscanf(dec.c_str(), "%d %d", &address, &second);
  }
  if (address == 0) {
    LogMessage("Could not reset monochromator IO Card\nInvalid address");
    return 0;
  }
  CommandStart(0x6002, 0);
  SendShort(0x6002);
  SendShort(ioCard);
  SendShort(address);
  SendShort(second);
  SendCmd(500, 2);
  // The reply is read to complete the exchange but not judged; IOCardCheck below decides whether
  // the reset worked.
  RecvShort();
  CommandEnd();
  if (!IOCardCheck()) {
    LogMessage("Reseting IO Card did not solve problem");
    return 0;
  }
  return 1;
}

int QM640Mono_Class::MonoPowerPresent() {
  // Only a reading of exactly 1 means that power is absent. No configured bit, offline work and
  // any other reading count as power present.
  return powerBit < 0 || Offline() || ReadInputBit(powerBit) != 1 ? 1 : 0;
}

// Returns 1 for failure and 0 for success, and only the power test decides which.
int QM640Mono_Class::QM640_MonoInitCheck() {
  IOCardCheck();
  IOCardReset();
  IOCardCheck();
  if (!mono_detail::SystemReady(0x3FFF)) HardwareStatusText("Initializing Monochromator ...   ");
  if (!MonoPowerPresent()) {
    ShowErrorBoxLogged("Monochromator power is not detected");
    return 1;
  }
  return 0;
}

// ---- turret moves ----

int QM640Mono_Class::Deg(double degrees, int turret) const {
  // The cast drops the fraction toward zero, whereas AngleMove rounds to the nearest step.
  return static_cast<int>(degrees * spd[turret]);
}

// Shortens a relative move by whole turns so that a turret takes the short way round. At 100 steps
// per degree a delta of 35000 is 350 degrees, so 36000 is taken off and -1000 remains. The limit
// of 181 leaves half-turn moves alone. Testing spd before the division also keeps an unconfigured
// turret from dividing by zero.
int QM640Mono_Class::FoldDelta(int delta, int t) const {
  const double turn = 360 * spd[t];
  for (int i = 0; i < 3 && spd[t] > 0 && std::abs(delta) / spd[t] > 181; ++i)
    delta -= Qm640Sign(delta) * static_cast<int>(turn);
  return delta;
}

int QM640Mono_Class::TableMove(int s1, int s2, int mode) {
  if (nturrets == 1) s2 = 0;
  return table.MoveDbl(s1, s2, mode);
}

// Takes absolute turret angles with the grating's base included. A return of 0 covers both a
// failure and a move that was not needed, so a caller that must tell them apart looks at NotInit
// and the table's failure flags.
int QM640Mono_Class::AngleMove(float a1, float a2) {
  if (NotInit) return 0;
  if (!IOCardCheck()) {
    if (!IOCardReset()) {
      if (!ExitParkFlag)
        ShowErrorBoxLoggedS(
            StrPrintf("Monochromator IO Card#%d not functioning for move.", ioCard));
      return 0;
    }
    // The card answered only after a reset, so turrets and slits are homed before positions are
    // relied on again. If either homing fails, the move is given up.
    LogMessage("Monochromator IO Card warning, type #1");
    if (!TurretsHome()) {
      if (!ExitParkFlag)
        ShowErrorBoxLogged(
            "Monochromator problem homing turrets in AngleMove. Check Log File for details.");
      return 0;
    }
    if (!SlitsHome()) {
      ShowErrorBoxLogged("Monochromator problem homing slits in AngleMove. Slits did not home.");
      return 0;
    }
  }
  const double a[2] = {a1, a2};
  int delta[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    // Whole turns are removed with the sign kept: 370 becomes 10 and -370 becomes -10. From 350
    // degrees at 100 steps per degree, a request for 370 gives target 1000 and delta -34000, which
    // FoldDelta turns into 2000 steps forward.
    const double n = std::trunc(a[t] / 360) * 360;
    const double r = a[t] - n;
    const int target = Qm640Sign(r) * static_cast<int>(std::fabs(r) * spd[t] + 0.5);
    delta[t] = FoldDelta(target - tstep[t], t);
    // tset keeps the angle asked for, while tang is the angle that whole steps can reach: at 100
    // steps per degree a request for 10.004 gives tang 10.0. Both are stored before the move is
    // sent, so they describe the commanded position.
    tset[t] = r;
    tstep[t] = target;
    tang[t] = spd[t] != 0 ? target / spd[t] : 0;
  }
  // The second turret's angles are still tracked above with a single turret; only its movement is
  // suppressed.
  if (nturrets == 1) delta[1] = 0;
  if (delta[0] == 0 && delta[1] == 0) return 0;
  if (Offline()) return 1;
  table.backlash = turretBacklash;
  table.MoveDbl(delta[0], delta[1], kMoveNormal);
  return 1;
}

// Angles here are relative to the current grating: 20 degrees on grating 1 becomes 140 on the
// turret.
int QM640Mono_Class::setang(double a1, double a2) {
  const double base = curgrating * 120.0;
  return AngleMove(static_cast<float>(base + a1), static_cast<float>(base + a2));
}

// Goes to absolute step counts without removing whole turns from the stored position. The return
// value is 1 whatever the move did, so callers that care must read the table's failure flags.
int QM640Mono_Class::setstep(int s1, int s2) {
  const int s[2] = {s1, s2};
  int delta[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    delta[t] = FoldDelta(s[t] - tstep[t], t);
    tstep[t] = s[t];
    tang[t] = tset[t] = spd[t] != 0 ? s[t] / spd[t] : 0;
  }
  if (nturrets == 1) delta[1] = 0;
  if ((delta[0] != 0 || delta[1] != 0) && !Offline()) {
    table.backlash = turretBacklash;
    table.MoveDbl(delta[0], delta[1], kMoveNormal);
  }
  return 1;
}

// Solves the grating equation for one turret: 90 minus the arc cosine is the arc sine in degrees,
// and a0 is the turret's zero offset. With 1200 grooves, C of 1 and 5000 Angstrom, x is 0.3 and
// the angle about 17.46 plus a0. A zero C gives just the offset. When x is out of reach, angle is
// left untouched.
bool QM640Mono_Class::WvlAngle(double wvl, int t, double* angle) {
  const int g = std::clamp(curgrating, 0, 8);
  const double x = C[g][t] == 0 ? 0 : wvl * Grooves[g][t] / C[g][t] * 5e-8;
  if (std::fabs(x) > 0.9999) {
    ShowErrorBox(t == 0 ? "Impossible wavelength setting 1" : "Impossible wavelength setting 2");
    return false;
  }
  *angle = 90 - std::acos(std::clamp(x, -1.0, 1.0)) / kQm640Deg + a0[g][t];
  return true;
}

int QM640Mono_Class::setwvl(double w1, double w2) {
  double a[2] = {0, 0};
  // Both angles are worked out before anything moves, so an impossible second wavelength leaves
  // both turrets where they are.
  if (!WvlAngle(w1, 0, &a[0]) || !WvlAngle(w2, 1, &a[1])) return 0;
  const double base = curgrating * 120.0;
  return AngleMove(static_cast<float>(base + a[0]), static_cast<float>(base + a[1]));
}

int QM640Mono_Class::QM640_WvlChange(float wvl) {
  const int g = std::clamp(curgrating, 0, 8);
  // Wavelength 0 has no angle to compute and uses the stored awl pair; any other value overwrites
  // both entries.
  double a[2] = {awl[g][0], awl[g][1]};
  if (wvl != 0 && (!WvlAngle(wvl, 0, &a[0]) || !WvlAngle(wvl, 1, &a[1]))) return 0;
  const double base = g * 120.0;
  // Only this change's move counts: a move that is not needed (or offline)
  // sends nothing, and must not inherit an earlier move's failure.
  table.linkFailed = table.moveRefused = 0;
  AngleMove(static_cast<float>(a[0] + base), static_cast<float>(a[1] + base));
  // A move that could not be made (not homed, lost link) is no wavelength
  // reached: the wavelength stays what it was.
  if (NotInit || table.linkFailed || table.moveRefused) return 0;
  wavelength = wvl;
  return 1;
}

namespace {

// Brings an angle relative to its grating into -90 to 270. A turret at 10 degrees on grating 2
// gives 10 - 240 = -230, which becomes 130.
double Qm640Fold(double a) {
  for (int i = 0; i < 3 && a < -90; ++i) a += 360;
  for (int i = 0; i < 3 && a > 270; ++i) a -= 360;
  return a;
}

}  // namespace

double QM640Mono_Class::TurretAngleGet(int t) {
  // Turrets are numbered 1 and 2 for callers but 0 and 1 in the arrays; another number gives -999.
  if (t != 1 && t != 2) return -999;
  return Qm640Fold(tang[t - 1] - curgrating * 120.0);
}

double QM640Mono_Class::TurretAngleSetGet(int t) {
  if (t != 1 && t != 2) return -999;
  return Qm640Fold(tset[t - 1] - curgrating * 120.0);
}

int QM640Mono_Class::TurretStepGet(int t) { return t == 1 || t == 2 ? tstep[t - 1] : -999; }

double QM640Mono_Class::TurretWvlGet(int t) {
  if (t != 1 && t != 2) return 0;
  const int g = std::clamp(curgrating, 0, 8);
  const double G = Grooves[g][0] != 0 ? Grooves[g][0] : Grooves[g][1];
  if (G == 0) return 0;
  // The inverse of WvlAngle: 2e7 is the reciprocal of its 5e-8, and a0 is taken off before the
  // sine.
  return C[g][t - 1] / G * std::sin((TurretAngleGet(t) - a0[g][t - 1]) * kQm640Deg) * 2e7;
}

// ---- gratings and sources ----

int QM640Mono_Class::LampCheck() {
  // homeGrating counts from 1, unlike curgrating and homeOnGrating.
  const int g = std::clamp(homeGrating - 1, 0, 8);
  if (GratingBit[g] < 0) return 1;
  return ReadInputBit(GratingBit[g]) == (GratingBitState[g] != 0 ? 1 : 0) ? 1 : 0;
}

int QM640Mono_Class::GratingChange(int g) {
  const bool forced = ForceGrating != 0;
  if (forced) g = ForcedGrating;
  if (Offline()) {
    curgrating = g;
    return 1;
  }
  auto lampOk = [&](int k) {
    if (k < 0 || k > 8 || GratingBit[k] < 0) return true;
    return ReadInputBit(GratingBit[k]) == (GratingBitState[k] != 0 ? 1 : 0);
  };
  if (!forced && !lampOk(g) && !ExitParkFlag) {
    bool found = false;
    if (nGratings > 3) {
      MonoDiag("looking for alternate grating");
      // Alternates hold the same place in the other groups of three. With nine gratings, 1 leads
      // to 4 and then 7; with six, the second candidate is 1 itself, so its lamp is simply read
      // once more.
      const int g1 = (g + 3) % nGratings, g2 = (g1 + 3) % nGratings;
      if (lampOk(g1)) {
        MonoDiag("found primary alternate grating");
        g = g1, found = true;
      } else if (lampOk(g2)) {
        MonoDiag("found secondary alternate grating");
        g = g2, found = true;
      } else {
        MonoDiag("did not find alternate grating");
      }
    }
    // With no alternate the user is told, and the change then goes on with the grating that was
    // asked for.
    if (!found) {
      LightSwitch(kLightNeedUser, 1);
      const std::string text = StrPrintf(
          "Lamp Check failed for new grating = %d.  \nCould not find alternate grating.\n\n"
          "Probable cause of problem: Required lamp is not ignited.",
          g + 1);
      ShowErrorBoxS(text);
      LogDiagnoseS(text);
      LightSwitch(kLightNeedUser, 0);
    }
  }
  const bool changed = g != curgrating;
  if (changed) {
    if (vuv) FilterShutterOff();
    curgrating = g;
    if (g == homeOnGrating && !ExitParkFlag) {
      const int r = TableSpotCheck(0);
      HomeValidateLastReturnSet(r);
      // A failed edge check means the step count can't be relied on, so the turrets go to -10
      // degrees and are homed from there.
      if (r == 0) {
        setstep(Deg(-10, 0), Deg(-10, 1));
        TurretsHome();
        LogMessage("Monochromator Rehomed");
      } else if (!turretValidate[0] && !turretValidate[1]) {
        setstep(Deg(-10, 0), Deg(-10, 1));
        TurretsHome();
      }
    }
  }
  // A source override must take effect even when the grating stays the same.
  if (!changed && !SourceOverride) return 1;
  SourceSelect();
  return 1;
}

int QM640Mono_Class::GratingChangeKeepAngles(int g) {
  // The angles must be read before the change, since they are relative to curgrating. setang then
  // adds the new base: 20 degrees going from grating 0 to 1 moves the turret from 20 to 140.
  const double a1 = TurretAngleGet(1), a2 = TurretAngleGet(2);
  const int r = GratingChange(g);
  setang(a1, a2);
  return r;
}

int QM640Mono_Class::SourceSelect() {
  if (nGratings <= 3) return 0;
  const int source = SourceOverride ? OverrideSource : GratingSource[std::clamp(curgrating, 0, 8)];
  if (source == 1 || source == 3) return MonoSource().ShimBack(nullptr, 0);
  if (source == 2) return MonoSource().ShimForward(nullptr, 0);
  return 0;
}

// ---- lag ----

int QM640Mono_Class::SetLag(int l1, int l2) {
  // The lag is an offset in steps on top of the turret position. Only the difference is moved, 15
  // steps for a change from 10 to 25, and tstep is not touched, so the reported angles stay the
  // same.
  const int old[2] = {lag[0], lag[1]};
  lag[0] = l1, lag[1] = l2;
  if (old[0] == l1 && old[1] == l2) return 1;
  MonoDiag(StrPrintf("SetLag old=%d,%d new=%d,%d", old[0], old[1], l1, l2));
  if (Offline()) return 1;
  table.backlash = turretBacklash;
  table.MoveDbl(l1 - old[0], nturrets == 1 ? 0 : l2 - old[1], kMoveNormal);
  return 1;
}

int QM640Mono_Class::SetLagDDE() {
  const int old[2] = {lag[0], lag[1]};
  // Starting from the current lag means that a value DDE_GetInt does not replace causes no
  // movement.
  int l1 = lag[0], l2 = lag[1];
  DDE_GetInt(l1, "turret1lag=");
  DDE_GetInt(l2, "turret2lag=");
  lag[0] = l1, lag[1] = l2;
  if (old[0] == l1 && old[1] == l2) return 1;
  MonoDiag(StrPrintf("SetLagDDE old=%d,%d new=%d,%d", old[0], old[1], l1, l2));
  if (Offline()) return 1;
  table.backlash = turretBacklash;
  table.MoveDbl(l1 - old[0], nturrets == 1 ? 0 : l2 - old[1], kMoveNormal);
  return 1;
}
