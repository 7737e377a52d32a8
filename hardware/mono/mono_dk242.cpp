// The DK242's turrets and memory: the turret angles and step numbers of
// the current wavelength, the stepping mode (the wavelength member 0), in
// which the turrets move by single steps counted from the stepping angles,
// the lag of turret 2, and the words of the non-volatile memory.
//
// Each grating owns 120 degrees of turret travel: the step number of a
// turret is (angle + 120 x grating) x steps per degree.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"
#include "hardware/mono/mono_remote.h"
#include "remote/dde_args.h"

using namespace mono_detail;

namespace {

// Radians per degree: angles are multiplied by it before std::sin, and results of std::acos are
// divided by it.
constexpr double kDeg = std::numbers::pi / 180.0;
// A stepping move is at most this many degrees of either turret.
constexpr double kStepLimitDeg = 15.0;

// Rounded half away from zero.
int RoundAway(double v) { return static_cast<int>(v + (v < 0 ? -0.5 : 0.5)); }

// The grating sine of a wavelength: lambda x grooves x 5e-8 / C (0 when C
// is 0).
double GratingSine(double wvl, double grooves, double c) {
  // For 5000 angstroms, 1200 grooves and C = 1 this is 0.3. LAM goes the opposite way with the
  // factor 2e7, which is 1 / 5e-8.
  return c == 0 ? 0.0 : wvl * grooves * 5e-8 / c;
}

}  // namespace

// In stepping mode the counted angles are the answer; otherwise the angle is worked out from the
// wavelength. The value -999 means that there is no angle: an unknown turret in stepping mode, a
// grating outside the tables or a sine too close to 1.
double DK242Mono_Class::AngGet(int turret) {
  if (wavelength == 0) {
    return turret == 1 ? steppingAngles[0] : turret == 2 ? steppingAngles[1] : -999;
  }
  const int g = curgrating;
  if (g < 0 || g >= 9) return -999;
  // The turrets stand at turret 1's angle: both answer it.
  const double x = GratingSine(wavelength, Grooves[g][0], C[g][0]);
  if (x < -0.9999 || x > 0.9999) return -999;
  // 90 degrees minus the arc cosine is the arc sine: a sine of 0.3 gives about 17.46 degrees, to
  // which the grating's offset is added.
  return 90.0 - std::acos(x) / kDeg + a0[g][0];
}

int DK242Mono_Class::StepGet(int turret) {
  const double angle = AngGet(turret);
  // The exact comparison works because AngGet returns this very constant; without the test the
  // marker would be converted into a step number.
  if (angle == -999) return -999;
  return RoundAway((angle + 120.0 * curgrating) * stepsPerDegree);
}

// Works in two ways. With a wavelength set, the angle of turret 1 is converted into a wavelength
// and WvlChange makes the move; angle2 plays no part. In stepping mode each turret is moved by
// single steps from its counted angle.
int DK242Mono_Class::LAM(float angle1, float angle2) {
  const int g = curgrating;
  if (g < 0 || g >= nGratings || g >= 9) {
    ShowErrorBoxLogged("Invalid DK Grating in LAM()");
    return 0;
  }
  if (wavelength != 0) {
    double wvl = Grooves[g][0] == 0
                     ? 0.0
                     : std::sin((angle1 - a0[g][0]) * kDeg) * C[g][0] / Grooves[g][0] * 2e7;
    // A negative angle would give a negative wavelength, which WvlChange cannot send; it becomes
    // 0, and reaching 0 starts stepping mode.
    if (wvl < 0) wvl = 0;
    // A wavelength the monochromator did not reach is no turret move done.
    return WvlChange(static_cast<float>(wvl)) ? 1 : 0;
  }
  MonoLockHold hold(MonoLock);
  const int steps1 = RoundAway((angle1 - steppingAngles[0]) * stepsPerDegree);
  const int steps2 = RoundAway((angle2 - steppingAngles[1]) * stepsPerDegree);
  const double limit = kStepLimitDeg * stepsPerDegree;
  // Both distances are checked before either turret moves, so a refused move leaves both where
  // they were. The second one counts only when there is a second turret.
  if (std::abs(steps1) > limit || (nturrets > 1 && std::abs(steps2) > limit)) {
    ShowErrorBox("Move is too far for DK stepping mode");
    return 0;
  }
  // Down moves overshoot by the backlash and come back up, so every
  // position is reached from below.
  auto move = [&](int steps, int t, int down, int up, const char* failed) {
    auto one = [&](int code, double sign) {
      if (!GetMonoStatus(code, 3, 10000)) return false;
      // The angle follows each confirmed step, not the whole move, so after a failure halfway it
      // still tells how far the turret got.
      steppingAngles[t] += sign / stepsPerDegree;
      return true;
    };
    const int lash = std::max(backlash, 0);
    bool ok = true;
    if (steps < 0) {
      // For -10 steps and a backlash of 5 the turret goes 15 steps down and 5 up, which is 10 down
      // in total. The second loop does not start if a step down failed.
      for (int i = 0; ok && i < -steps + lash; ++i) ok = one(down, -1);
      for (int i = 0; ok && i < lash; ++i) ok = one(up, +1);
    } else {
      for (int i = 0; ok && i < steps; ++i) ok = one(up, +1);
    }
    if (!ok) ShowErrorBox(failed);
    return ok;
  };
  if (!move(steps1, 0, 61, 67, "Could Not Move Turret 1")) return 0;
  if (nturrets > 1 && !move(steps2, 1, 62, 68, "Could Not Move Turret 2")) return 0;
  return 1;
}

int DK242Mono_Class::setang(double a1, double a2) {
  return LAM(static_cast<float>(a1), static_cast<float>(a2));
}

// Converts a wavelength for each turret into angles and leaves the move to LAM. Both are checked
// before anything changes, so an impossible one leaves the wavelength and the stepping angles as
// they were.
int DK242Mono_Class::SWvl(double w1, double w2) {
  const int g = curgrating;
  if (g < 0 || g >= nGratings || g >= 9) {
    ShowErrorBoxLogged("Invalid DK Grating in SWvl()");
    return 0;
  }
  const double x1 = GratingSine(w1, Grooves[g][0], C[g][0]);
  // Written as a negated range so that a value that is not a number is refused too; every
  // comparison with it is false.
  if (!(x1 >= -0.9999 && x1 <= 0.9999)) {
    ShowErrorBox("Impossible wavelength setting 1");
    return 0;
  }
  const double x2 = GratingSine(w2, Grooves[g][1], C[g][1]);
  if (!(x2 >= -0.9999 && x2 <= 0.9999)) {
    ShowErrorBox("Impossible wavelength setting 2");
    return 0;
  }
  steppingAngles[0] = steppingAngles[1] = 0;
  // Any value other than 0 makes LAM take its wavelength branch, and WvlChange puts the real
  // wavelength in place once it is reached. With the stepping angles cleared just above, it has no
  // way back to step first.
  if (w1 != 0) wavelength = 1;
  return LAM(static_cast<float>(90.0 - std::acos(x1) / kDeg + a0[g][0]),
             static_cast<float>(90.0 - std::acos(x2) / kDeg + a0[g][1]));
}

// The reverse of StepGet: the 120 degrees of each lower grating are taken off first. With 100
// steps per degree, step 13500 on grating 1 is 13500 - 12000 = 1500 steps, or 15 degrees.
int DK242Mono_Class::setstep(int s1, int s2) {
  const double base = 120.0 * stepsPerDegree * curgrating;
  return LAM(static_cast<float>((s1 - base) / stepsPerDegree),
             static_cast<float>((s2 - base) / stepsPerDegree));
}

int DK242Mono_Class::SetLag(int, int lag) {
  MonoLockHold hold(MonoLock);
  const int d = lag - Turret2Lag;
  Turret2Lag = lag;
  // Only the difference to the previous lag is moved: from 3 to 5 are two steps up with code 68,
  // from 5 to 3 two steps down with code 62.
  for (int i = 0; i < std::abs(d); ++i) {
    if (!GetMonoStatus(d < 0 ? 62 : 68, 3, 10000)) {
      ShowErrorBox("Could Not Move Turret 2 in setlag");
      return 0;
    }
  }
  return 1;
}

int DK242Mono_Class::SetLagDDE() {
  int lag = 0;
  if (DDE_GetInt(lag, "turret2lag=")) SetLag(0, lag);
  return 1;
}

// Reads one 16-bit word, high byte first: 1, 44 is 300. It does not update Novram; the callers do
// that. The lock keeps another exchange from overwriting the reply before it is used.
bool DK242Mono_Class::MemRead(int address, int* value) {
  MonoLockHold hold(MonoLock);
  params[0] = static_cast<std::uint8_t>(address);
  if (!SendMonoCmd(56, 1, 5, 5000)) {
    ShowErrorBoxS(StrPrintf("Could not read novram#%d. DK", address));
    LogMessageS(StrPrintf("MemDump Error: Could not read novram#%d. DK", address));
    return false;
  }
  *value = Reply(1) * 256 + Reply(2);
  return true;
}

std::string DK242Mono_Class::MemDump() {
  MonoLockHold hold(MonoLock);
  ReplyText.clear();
  // Word 0 serves as a mark: it stays 0 while the copy is being filled and becomes 1 only when all
  // 64 words have been read. After a failed read the text so far is returned and the mark stays 0.
  Novram[0] = 0;
  for (int address = 1; address <= 64; ++address) {
    int value = 0;
    if (!MemRead(address, &value)) return ReplyText;
    Novram[address] = value;
    ReplyText += StrPrintf("mem#%1d=%d, ", address, value);
  }
  Novram[0] = 1;
  return ReplyText;
}

int DK242Mono_Class::MemWrite(int address, int value) {
  // The limits protect the Novram array below as well as the monochromator's memory.
  if (address < 1 || address > 64) {
    ShowErrorBox("Bad address");
    return 0;
  }
  MonoLockHold hold(MonoLock);
  const int high = (value >> 8) & 0xFF, low = value & 0xFF;
  params[0] = static_cast<std::uint8_t>(address);
  params[1] = static_cast<std::uint8_t>(high);
  params[2] = static_cast<std::uint8_t>(low);
  // The last byte is a checksum, the sum of the other three modulo 256: word 14 with the value 300
  // is sent as 14, 1, 44, 59.
  params[3] = static_cast<std::uint8_t>((address + high + low) & 0xFF);
  if (!SendMonoCmd(59, 4, 3, 5000)) {
    ShowErrorBoxLoggedS(
        StrPrintf("MemWrite Error: Could not write novram#%d as %d. DK", address, value));
    return 0;
  }
  Novram[address] = value;
  return 1;
}

int DK242Mono_Class::MemWriteDDE() {
  if (!DDE_HasKey("value=")) return 1;
  // Any client may send this, and the memory holds the monochromator's own
  // calibration: only a plain word number and a 16-bit value are taken,
  // the identity words never, the old value is logged first and the word
  // is read back.
  long long address = 0, value = 0;
  bool goodAddress = false, goodValue = false;
  // The range is tested on the 64-bit number, before the conversion to int, so a huge value cannot
  // turn into a valid address.
  if (!DDE_GetWholeNumber(address, "address=", &goodAddress) || !goodAddress || address < 1 ||
      address > 64) {
    ShowErrorBox("memwrite: address= must be a word number from 1 to 64; nothing was written.");
    return 0;
  }
  if (!DDE_GetWholeNumber(value, "value=", &goodValue) || !goodValue || value < 0 ||
      value > 65535) {
    ShowErrorBox("memwrite: value= must be a whole number from 0 to 65535; nothing was written.");
    return 0;
  }
  if (address <= 2) {
    ShowErrorBox("Can not rewrite this value");
    return 0;
  }
  // The lock covers reading the old value, writing and reading back, so no other thread can change
  // the word between these steps.
  MonoLockHold hold(MonoLock);
  const int a = static_cast<int>(address), v = static_cast<int>(value);
  int old = 0;
  if (!MemRead(a, &old)) return 0;
  LogMessageS(StrPrintf("memwrite: novram#%d was %d, writing %d. DK", a, old, v));
  if (!MemWrite(a, v)) return 0;
  int now = 0;
  if (!MemRead(a, &now)) return 0;
  if (now != v) {
    // MemWrite has already noted the requested value, so the copy is corrected to what the
    // monochromator really holds.
    Novram[a] = now;
    ShowErrorBoxLoggedS(StrPrintf("memwrite: novram#%d reads %d after writing %d. DK", a, now, v));
    return 0;
  }
  return 1;
}

// Has two independent parts: a flag of 0 or more adds an offset to a turret's memory word, and a
// wavelength of 10 or more stores a calibration point. Grating and turret count from 1. Results 1
// and 2 mean a bad grating or turret, 3 to 5 a failed read, write or store; 0 is also returned
// when neither part was asked for.
int DK242Mono_Class::WVLCal(int grating, int turret, double offset, double flag, double ang3,
                            double wvl3, double ang4, double wvl4) {
  const std::string args = StrPrintf("(%d,%d,%.3f,%.1f,%.3f,%.1f,%.3f,%.1f)", grating, turret,
                                     offset, flag, ang3, wvl3, ang4, wvl4);
  if (DL_Mono.load() != 0) LogMessageS("DK WVLCal1" + args);
  if (grating < 1 || grating > nGratings) return 1;
  if (turret < 1 || turret > nturrets) return 2;
  if (DL_Mono.load() != 0) LogMessageS("DK WVLCal2" + args);
  MonoLockHold hold(MonoLock);
  bool ran = false;
  if (flag >= 0) {
    ran = true;
    steppingAngles[0] = steppingAngles[1] = 0;
    const int d = RoundAway(offset * stepsPerDegree);
    // Turret 1 uses words 14 to 16 for gratings 1 to 3, turret 2 uses words 17 to 19.
    const int word = grating + (turret == 1 ? 13 : 16);
    int value = 0;
    if (!MemRead(word, &value)) return 3;
    // The offsets are 16-bit words: a negative one wraps as the
    // monochromator counts it.
    const int now = (value + d) & 0xFFFF;
    // A stored 2 with d = -5 gives -3, which is kept as 65533 and sent as 255, 253.
    const int high = now >> 8, low = now & 0xFF;
    params[0] = static_cast<std::uint8_t>(word);
    params[1] = static_cast<std::uint8_t>(high);
    params[2] = static_cast<std::uint8_t>(low);
    params[3] = static_cast<std::uint8_t>((word + high + low) & 0xFF);
    if (DL_Mono.load() != 0)
      LogMessageS(StrPrintf("DK WLCal%s, d=%d,%d, send=%d,%d,%d,%d", args.c_str(), d, now, word,
                            high, low, params[3]));
    if (!SendMonoCmd(59, 4, 3, 5000)) {
      ShowErrorBoxS(StrPrintf("Could not write novram#%d. DK", word));
      LogMessageS(StrPrintf("MemWrite Error: Could not write novram#%d. DK", word));
      return 4;
    }
    Novram[word] = now;
  }
  if (wvl3 >= 10 || wvl4 >= 10) {
    ran = true;
    // A negative wvl3 marks the first pair as unused, and the second pair is taken instead.
    const double angle = wvl3 < 0 ? ang4 : ang3, wvl = wvl3 < 0 ? wvl4 : wvl3;
    LAM(static_cast<float>(angle), static_cast<float>(angle));
    const int tenths = static_cast<int>(wvl * 10.0 + 0.5);
    params[0] = static_cast<std::uint8_t>(tenths >> 16);
    params[1] = static_cast<std::uint8_t>(tenths >> 8);
    params[2] = static_cast<std::uint8_t>(tenths);
    if (!SendMonoCmd(18, 3, 3, 60000)) {
      ShowErrorBox("Could not save calibration wavelength to DK242.");
      return 5;
    }
  }
  if (!ran) return 0;
  // The memory has changed, so the class waits until the monochromator answers again and then
  // reads all values anew.
  MonoInitWait(2);
  ReadNovram();
  return 0;
}

int DK242Mono_Class::WvlCalibrateDDE() {
  // The values go into the monochromator's own memory: plain numbers in
  // range only.
  if (!MonoStrictArgs({"angwl=", "ang1=", "ang2=", "wvl1=", "wvl2="}, {"grating=", "turret="}))
    return 0;
  int grating = 0, turret = 0;
  if (!CalibrationTargetFromArgs(&grating, &turret)) return 0;
  const int g = grating - 1, t = turret - 1;
  auto angleOk = [](double a) { return std::fabs(a) <= 90.0; };
  // The value -1 stands for no wavelength given; otherwise it must be above 0 and at most a
  // million.
  auto wvlOk = [](double w) { return w == -1 || (w > 0 && w <= 1e6); };
  bool applied = false;
  if (DDE_HasKey("angwl")) {
    double angle = AngGet(turret);
    DDE_GetDouble(angle, "angwl=");
    if (!angleOk(angle)) {
      ShowErrorBox("angwl= is outside the range -90 to 90 degrees; nothing was stored.");
      return 0;
    }
    // A flag of 0 with both wavelengths at -1 runs only the offset part of WVLCal.
    if (WVLCal(curgrating + 1, turret, angle, 0, 0, -1, 0, -1) == 0) {
      awl[g][t] = angle;
      applied = true;
    }
  }
  if (DDE_HasKey("wvl2=") || DDE_HasKey("wvl1=")) {
    double angle = AngGet(turret), wvl = -1;
    DDE_GetDouble(angle, "ang2=");
    DDE_GetDouble(wvl, "wvl2=");
    // The first pair is read last, so its values win when a request contains both.
    DDE_GetDouble(angle, "ang1=");
    DDE_GetDouble(wvl, "wvl1=");
    if (!angleOk(angle) || !wvlOk(wvl)) {
      ShowErrorBox("The calibration angle or wavelength is out of range; nothing was stored.");
      return 0;
    }
    // Here the flag of -1 skips the offset part, so only the calibration point is stored. The
    // tables change only after WVLCal has returned 0.
    if (WVLCal(curgrating + 1, turret, 0, -1, angle, wvl, 0, -1) == 0) {
      w1[g][t] = w2[g][t] = wvl;
      a1[g][t] = a2[g][t] = angle;
      applied = true;
    }
  }
  if (!applied) return 0;
  for (int gg = 0; gg < 3; ++gg) {
    for (int tt = 0; tt < 2; ++tt) {
      awl[gg][tt] = 0;
      // Turret 1's groove density with the turret's own constants.
      const double keep = Grooves[gg][tt];
      // The density is replaced only for the two GratingAngle calls and put back right after them,
      // so the table itself stays unchanged.
      Grooves[gg][tt] = Grooves[gg][0];
      double angle = 0;
      if (GratingAngle(w1[gg][tt], gg, tt, &angle)) a1[gg][tt] = angle;
      if (GratingAngle(w2[gg][tt], gg, tt, &angle)) a2[gg][tt] = angle;
      Grooves[gg][tt] = keep;
    }
  }
  // Saving comes last, when all angles have been worked out again, and is skipped if neither
  // calibration was applied.
  MonoCalSave();
  return 1;
}
