/*
 * Carries out the monochromator's remote commands: the free functions at the end find the current
 * monochromator and hand over to its methods, which read their arguments from the shared text
 * DDE_Args and answer through DDE_Return. The move commands share one path: refuse if the hardware
 * is not ready, check the numbers strictly, run an optional validation, then move and append the
 * state text. A reply that begins with "Error" marks a failure left by an earlier step, so it is
 * kept and not followed by the state text. Gratings and turrets are counted from 1 in the commands
 * but from 0 in the arrays.
 */
#include "hardware/mono/mono_remote.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <cerrno>
#include <initializer_list>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/motor_file.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_util.h"
#include "hardware/motion/item_moves.h"
#include "remote/dde_args.h"

namespace {

// The keys of a slit, in the order in which they are applied (the last
// present wins).
constexpr const char* kEntranceKeys[] = {"entrance=", "entranceslit=", "slit1=", "slit=", "slits="};
// "slits=" closes both lists, so it sets both widths and overrides the single keys wherever it
// stands in the text: "slits=50,slit1=20" gives 50 for both.
constexpr const char* kMiddleKeys[] = {"middle=", "middleslit=", "slit2=", "slits="};

// Reads the value of a key that starts a word: "slit=" inside
// "middleslit=" is another key.
bool WordValue(const char* key, double& value) {
  const std::string& text = DDE_Args;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    // In "middleslit=30,slit=20" the first "slit=" follows a letter and is passed over; the search
    // goes on and finds 20.
    if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) continue;
    // A key without a readable number gives 0 and still counts as found, so callers check the text
    // beforehand or limit the result.
    value = std::strtod(text.c_str() + at + std::strlen(key), nullptr);
    return true;
  }
  return false;
}

// The value of the last of the keys present.
template <std::size_t N>
void SlitKeys(const char* const (&keys)[N], double& value) {
  // If none of the keys is present, the caller's value stays as it was.
  for (const char* k : keys) WordValue(k, value);
}

// A calibration entry's grating angles and wavelengths: a grating turns
// within a quarter turn either way, and no monochromator reaches beyond
// 100 micrometres.
constexpr double kCalAngleLimit = 90.0, kCalWvlLimit = 1000000.0;

std::string Trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

// Checks the numbers of the listed keys before a command acts on them. Items are split at commas;
// those without an equals sign or with an unlisted key pass unchecked, so bare words such as
// "home" are allowed. The first bad value shows an error and ends the check.
bool MonoStrictArgs(std::initializer_list<const char*> reals,
                    std::initializer_list<const char*> whole) {
  const std::string& args = DDE_Args;
  // The last item has no comma and ends at the text's end, which puts start one past the size and
  // stops the loop. An empty text gives one empty item, which is skipped.
  for (std::size_t start = 0; start <= args.size();) {
    std::size_t comma = args.find(',', start);
    if (comma == std::string::npos) comma = args.size();
    const std::string item = Trimmed(args.substr(start, comma - start));
    start = comma + 1;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq + 1);
    auto listed = [&](std::initializer_list<const char*> keys) {
      for (const char* k : keys)
        if (key == k) return true;
      return false;
    };
    const bool isWhole = listed(whole);
    if (!isWhole && !listed(reals)) continue;
    const std::string text = Trimmed(item.substr(eq + 1));
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The number must fill the whole value: "500nm" stops at the "n" and is refused. strtod also
    // accepts "inf" and "nan", which the isfinite test turns away.
    bool ok =
        !text.empty() && end != text.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(v);
    // A whole value is digits after an optional sign: the integer reader
    // would take "1e3" as 1 and "1.5" as 1.
    if (ok && isWhole) {
      // The digit test also refuses hexadecimal text such as "0x10", which strtod reads as 16. The
      // size limit keeps the value within a 32-bit integer.
      const std::size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
      ok = text.size() > digits && std::fabs(v) <= 2147483647.0 &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
    }
    if (!ok) {
      ShowErrorBox("bad argument");
      return false;
    }
  }
  return true;
}

namespace {

// The reply of a handler that adds text: the interpreter's "OK" gives way.
void AppendReply(const std::string& text) {
  if (DDE_Return == "OK") DDE_Return.clear();
  DDE_Return += text;
}

// "diagnose=" and "validate=" of the move commands; false when the
// validation failed to run (never: HomeValidate answers its result).
void DiagnoseAndValidate(Mono_Class& m, const char* what) {
  int level = 0;
  // The level stays in DL_Mono after the command, so it also applies to later ones until it is
  // changed.
  if (DDE_GetInt(level, "diagnose=")) DL_Mono = level;
  int validate = 0;
  DDE_GetInt(validate, "validate=");
  if (validate == 0) return;
  // The validation result is reported in the reply and the log but not returned, so the calling
  // command goes on to its move whatever the result.
  const int v = m.HomeValidate(1);
  AppendReply(StrPrintf("validate=%d, ", v));
  mono_detail::MonoDiag(StrPrintf("%s, validate=%d", what, v));
}

bool FlagsReady() { return mono_detail::SystemReady(0x3FFF); }

// Returns null after showing the error, so callers must test the pointer before using it.
Mono_Class* Active() {
  if (CurMono == nullptr) ShowErrorBox("Hardware not initialized");
  return CurMono;
}

}  // namespace

// Sets both slit widths from a bare number or from the slit keys, starting from the remembered
// settings. A slit that is not named is sent its remembered width again. The limits used are
// SlitMin and SlitMax, so a lower request is raised to SlitMin.
int Mono_Class::SlitWidthFromArgs(int useArgs) {
  double entrance = SlitSet;
  if (useArgs) {
    // The argument text is a number or the slit keys; anything else would
    // read as 0 and close the slits.
    bool hasNumber = false;
    if (!ItemArgsCheck(DDE_Args,
                       {"entrance=", "entranceslit=", "slit1=", "slit=", "slits=", "middle=",
                        "middleslit=", "slit2="},
                       &entrance, &hasNumber))
      return 0;
    // This catches text with neither a number nor a key; a text with an equals sign goes on to the
    // key search.
    if (!hasNumber && DDE_Args.find('=') == std::string::npos) {
      ShowErrorBox("bad argument");
      return 0;
    }
  }
  // The keys are read after the bare number and override it. They are also read when useArgs is 0,
  // which skips just the check above.
  SlitKeys(kEntranceKeys, entrance);
  entrance = std::clamp(entrance, SlitMin, std::max(SlitMin, SlitMax));
  SlitSet = entrance;
  MonoSlitWidthSet(entrance);
  double middle = MidSlitSet;
  SlitKeys(kMiddleKeys, middle);
  middle = std::clamp(middle, SlitMin, std::max(SlitMin, SlitMax));
  MidSlitSet = middle;
  MonoMidSlitWidthSet(middle);
  return 1;
}

// Fills in the current grating and turret 1 when the command names none. Grating numbers are
// accepted up to 9 and turret numbers up to 2, even if the configured counts are larger.
bool Mono_Class::CalibrationTargetFromArgs(int* grating, int* turret) {
  *grating = curgrating + 1;
  *turret = 1;
  DDE_GetInt(*grating, "grating=");
  DDE_GetInt(*turret, "turret=");
  // A refusal says so: a silent "OK" would read as stored.
  const int gratings = std::min(nGratings, 9), turrets = std::min(nturrets, 2);
  if (*grating < 1 || *grating > gratings) {
    ShowErrorBoxS(StrPrintf("grating=%d is not a grating of this monochromator (1 to %d).",
                            *grating, gratings));
    return false;
  }
  if (*turret < 1 || *turret > turrets) {
    ShowErrorBoxS(
        StrPrintf("turret=%d is not a turret of this monochromator (1 to %d).", *turret, turrets));
    return false;
  }
  return true;
}

// Changes one grating and turret's calibration entry, which holds an angle awl and two pairs of
// angle and wavelength. For each part named, the angle defaults to where the turret stands now:
// "wvl1=5000" pairs 5000 with the present angle. An "ang1=" without "wvl1=" changes nothing.
int Mono_Class::WvlCalibrateDDE() {
  int grating = 0, turret = 0;
  if (!CalibrationTargetFromArgs(&grating, &turret)) return 0;
  const int g = grating - 1, t = turret - 1;
  auto entry = [&] {
    return StrPrintf("Calibration%d%d=%.4f %.4f %.4f %.4f %.4f", grating, turret, awl[g][t],
                     w1[g][t], a1[g][t], w2[g][t], a2[g][t]);
  };
  // Every value is read and checked before the entry changes: a refused
  // command stores nothing.
  double angwl = awl[g][t], ang1 = a1[g][t], wvl1 = w1[g][t], ang2 = a2[g][t], wvl2 = w2[g][t];
  // "angwl" is looked up without its equals sign, so the bare word is enough to store the present
  // angle.
  const bool setAngwl = DDE_HasKey("angwl"), set1 = DDE_HasKey("wvl1="), set2 = DDE_HasKey("wvl2=");
  if (setAngwl) {
    angwl = AngGet(turret);
    DDE_GetDouble(angwl, "angwl=");
  }
  if (set1) {
    ang1 = AngGet(turret);
    DDE_GetDouble(ang1, "ang1=");
    DDE_GetDouble(wvl1, "wvl1=");
  }
  if (set2) {
    ang2 = AngGet(turret);
    DDE_GetDouble(ang2, "ang2=");
    DDE_GetDouble(wvl2, "wvl2=");
  }
  if (!setAngwl && !set1 && !set2) return 0;
  for (auto [name, value] : {std::pair{"angwl", angwl}, {"ang1", ang1}, {"ang2", ang2}}) {
    // Written as a negated comparison so that NaN, for which comparisons are false, is refused
    // too. Values taken over from the stored entry are checked along with the new ones.
    if (!(std::fabs(value) <= kCalAngleLimit)) {
      ShowErrorBoxS(
          StrPrintf("%s=%.6g is outside the range %.0f to %.0f degrees; nothing was "
                    "stored.",
                    name, value, -kCalAngleLimit, kCalAngleLimit));
      return 0;
    }
  }
  for (auto [name, value] : {std::pair{"wvl1", wvl1}, {"wvl2", wvl2}}) {
    if (!(value > 0.0 && value <= kCalWvlLimit)) {
      ShowErrorBoxS(StrPrintf("%s=%.6g is outside the range 0 to %.0f \xC5; nothing was stored.",
                              name, value, kCalWvlLimit));
      return 0;
    }
  }
  // The old entry must be formatted before the assignments, because entry() reads the live arrays.
  const std::string was = "Was: " + entry();
  awl[g][t] = angwl, a1[g][t] = ang1, w1[g][t] = wvl1, a2[g][t] = ang2, w2[g][t] = wvl2;
  // This flag is kept per grating, so calibrating either turret sets it for both.
  cnf[g] = 1;
  LogMessageS(was);
  LogMessageS("  Is: " + entry());
  MonoCalSave();
  MonoCalRead();
  return 1;
}

// Builds the state text as "name=value, " items; the second turret's and second slit's readings
// appear just when there is more than one turret. Here ang1 and ang2 are the angles of the two
// turrets, not the two calibration angles that WvlCalibrateDDE calls by the same names.
std::string Mono_Class::MonoInfoText() {
  std::string t = StrPrintf(" monotype=%s, ", MonoName().c_str());
  const bool two = nturrets > 1;
  t += StrPrintf("curwvl=%.3f, curgrating=%d, curmux=%d, filter=%.1f, ", MonoWvlGet(),
                 curgrating + 1, CurMux, FilterPosGet());
  t += StrPrintf("ang1=%.4f, ", AngGet(1));
  if (two) t += StrPrintf("ang2=%.4f, ", AngGet(2));
  t += StrPrintf("curslit1=%.3f, ", SlitGet(1));
  if (two) t += StrPrintf("curslit2=%.3f, ", SlitGet(2));
  t += StrPrintf("nturrets=%d, nGratings=%d, ", nturrets, nGratings);
  for (int g = 0; g < 3 && g < nGratings; ++g) {
    // Equal groove counts on both turrets are given once: 1200 and 1200 give "Grooves1=1200",
    // while 1200 and 600 give "Grooves11=1200, Grooves12=600".
    if (!two || Grooves[g][0] == Grooves[g][1])
      t += StrPrintf("Grooves%d=%.0f, ", g + 1, Grooves[g][0]);
    else
      t += StrPrintf("Grooves%d1=%.0f, Grooves%d2=%.0f, ", g + 1, Grooves[g][0], g + 1,
                     Grooves[g][1]);
  }
  t += StrPrintf("step1=%d, ", StepGet(1));
  if (two) t += StrPrintf("step2=%d, ", StepGet(2));
  t += StrPrintf("wvl1=%.3f, ", TurretWvlGet(1));
  if (two) t += StrPrintf("Wvl2=%.3f, ", TurretWvlGet(2));
  t += StrPrintf("extra1=%d, extra2=%d, backlash=%d, wvlllash=%.0f, ", extra1, extra2, backlash,
                 wvlllash);
  t += StrPrintf("DetSwitchVUV=%.0f, DetSwitchIR=%.0f, DetSwitchExIR=%.0f, ", DetSwitchVUV,
                 DetSwitchIR, DetSwitchExIR);
  for (int g = 0; g < nGratings && g < 9; ++g)
    t += StrPrintf("GratingSwitch%d1=%.0f, GratingSwitch%d2=%.0f, ", g + 1, GratingSwitch[g][0],
                   g + 1, GratingSwitch[g][1]);
  return t;
}

// Besides reporting, this command can change the detector and grating switch values and the
// grating. The changes come first, so the reply shows the new state.
void Mono_Class::MonoInfoDDE() {
  if (!FlagsReady()) {
    DDE_Return = "Hardware Not Initialized";
    return;
  }
  for (auto [key, value] : {std::pair{"detswitchvuv=", &DetSwitchVUV},
                            {"detswitchir=", &DetSwitchIR},
                            {"detswitchexir=", &DetSwitchExIR}}) {
    // The number is read into a copy, so one that is not finite leaves the field as it was.
    double v = *value;
    if (DDE_GetDouble(v, key) && std::isfinite(v)) *value = v;
  }
  // This one test saves probing up to 18 separate keys. The first digit is the grating and the
  // second the column: "gratingswitch21=" sets GratingSwitch[1][0].
  if (DDE_HasKey("gratingswitch")) {
    for (int g = 0; g < nGratings && g < 9; ++g) {
      for (int k = 0; k < 2; ++k) {
        const std::string key = StrPrintf("gratingswitch%d%d=", g + 1, k + 1);
        double v = GratingSwitch[g][k];
        if (DDE_GetDouble(v, key.c_str()) && std::isfinite(v)) GratingSwitch[g][k] = v;
      }
    }
  }
  int grating = 0;
  // A grating outside the range is ignored without a message, and the reply then shows the grating
  // still in use.
  if (DDE_GetInt(grating, "curgrating=") && grating >= 1 && grating <= nGratings)
    GratingChange(grating - 1);
  if (DDE_Return.rfind("Error", 0) == 0) return;
  DDE_Return = MonoInfoText();
}

void Mono_Class::MonoCalInfoDDE() {
  if (!FlagsReady()) {
    DDE_Return = "Hardware Not Initialized";
    return;
  }
  int grating = 1, turret = 1;
  DDE_GetInt(grating, "grating=");
  DDE_GetInt(turret, "turret=");
  // Numbers out of range are moved to the nearest valid one rather than refused: grating=12 with 3
  // gratings answers for 3. The inner clamp keeps the upper bound at 1 or more if the count is 0.
  grating = std::clamp(grating, 1, std::clamp(nGratings, 1, 9));
  turret = std::clamp(turret, 1, std::clamp(nturrets, 1, 2));
  const int g = grating - 1, t = turret - 1;
  DDE_Return = StrPrintf(
      "grating=%d, turret=%d, a0=%.4f, C=%.5f, w1=%.2f, a1=%.4f, w2=%.2f, a2=%.4f, awl=%.4f, "
      "cnf=%d",
      grating, turret, a0[g][t], C[g][t], w1[g][t], a1[g][t], w2[g][t], a2[g][t], awl[g][t],
      cnf[g]);
}

// Moves to a wavelength, with an optional grating change, then sets the detector and filter for
// the target. The arguments are checked before the sleep state is ended or a validation runs, so a
// refused number moves nothing.
int Mono_Class::MoveWvlDDE() {
  if (Trimmed(DDE_Args).empty()) return 0;
  if (!FlagsReady()) {
    ShowErrorBox("Hardware Not Initialized");
    return 0;
  }
  if (!MonoStrictArgs({"wvl=", "filter="}, {"grating=", "diagnose=", "validate="})) return 0;
  double target = 0;
  if (DDE_GetDouble(target, "wvl=") && !(target >= 0 && target <= 1e6)) {
    ShowErrorBox("bad argument");
    return 0;
  }
  // Taken before the validation and the grating change, and used as the target when no wavelength
  // is given: "grating=2" alone drives the new grating to the old wavelength.
  const double was = MonoWvlGet();
  MonoSleepDeactivate();
  DiagnoseAndValidate(*this, "movewvldde");
  double wvl = was;
  bool move = DDE_GetDouble(wvl, "wvl=");
  int grating = 0;
  if (DDE_GetInt(grating, "grating=")) {
    move = true;
    if (!GratingChange(grating - 1)) return 0;
  }
  if (move) {
    // Every wavelength is approached from below, so the drive's backlash
    // is always taken up the same way.
    const double lash = std::fabs(wvlllash);
    // Offline, the target is just stored as the cached wavelength and counts as a successful
    // drive.
    auto drive = [&](double w) {
      if (mono_detail::Offline()) {
        CachedWvl = static_cast<float>(w);
        return true;
      }
      return WvlChange(static_cast<float>(w)) != 0;
    };
    // A downward move goes past the target first: from 6000 to 5000 with a lash of 50 it drives to
    // 4950, then up to 5000. The detour is skipped when the target is not above the lash, since it
    // would end at zero or below.
    if (wvl < was && wvl > lash && !drive(wvl - lash)) return 0;
    if (!drive(wvl)) return 0;
  }
  // The first matching word wins. Without a detector word the main detector is selected, so an
  // earlier choice of another one does not carry over.
  if (DDE_HasKey("useauxrtdet") || DDE_HasKey("useauxdet"))
    UseAuxRTDet();
  else if (DDE_HasKey("userefrtdet") || DDE_HasKey("userefdet"))
    UseRefRTDet();
  else if (DDE_HasKey("useauxmaindet"))
    UseAuxMainDet();
  else
    UseMainDet();
  DetSwitch(wvl);
  double filterPos = 0;
  // A filter position in the command takes precedence. Otherwise the filter follows the wavelength
  // after a move, or without one when overrideFlag is set.
  if (DDE_GetDouble(filterPos, "filter="))
    FilterMoveTo(static_cast<float>(filterPos));
  else if (move || filter.overrideFlag)
    FilterForWvl(static_cast<float>(wvl));
  // Saving comes before the reply is tested, so it also happens when the detector or filter step
  // has left an error there. A failed drive has already returned by then.
  SaveCal();
  if (DDE_Return.rfind("Error", 0) == 0) return 0;
  AppendReply(MonoInfoText());
  return 1;
}

// Moves the turrets by one kind of target per command. The first kind present wins, in the order
// angle, angle jog, step, step jog, wavelength, wavelength jog; the others are ignored.
int Mono_Class::MoveTurretDDE() {
  if (!FlagsReady()) {
    ShowErrorBox("Hardware Not Initialized");
    return 0;
  }
  if (!MonoStrictArgs(
          {"ang1=", "ang2=", "angjog1=", "angjog2=", "wvl1=", "wvl2=", "wvljog1=", "wvljog2="},
          {"diagnose=", "validate=", "backlash=", "turret2lag=", "step1=", "step2=", "stepjog1=",
           "stepjog2="}))
    return 0;
  DiagnoseAndValidate(*this, "moveturretdde");
  DDE_GetInt(backlash, "backlash=");
  // Homing runs before the targets are worked out, so turrets not named and relative jogs start
  // from the positions after homing.
  if (DDE_HasKey("home") && !TurretHome()) return 0;
  SetLagDDE();
  auto either = [](const char* a, const char* b) { return DDE_HasKey(a) || DDE_HasKey(b); };
  int ok = 1;
  if (either("ang1=", "ang2=")) {
    // Both turrets are passed to the setter, so the one not named gets its present angle:
    // "ang1=10" leaves turret 2's target where it is.
    double a1 = AngGet(1), a2 = AngGet(2);
    DDE_GetDouble(a1, "ang1=");
    DDE_GetDouble(a2, "ang2=");
    ok = setang(a1, a2);
  } else if (either("angjog1=", "angjog2=")) {
    double j1 = 0, j2 = 0;
    DDE_GetDouble(j1, "angjog1=");
    DDE_GetDouble(j2, "angjog2=");
    ok = setang(AngGet(1) + j1, AngGet(2) + j2);
  } else if (either("step1=", "step2=")) {
    int s1 = StepGet(1), s2 = StepGet(2);
    DDE_GetInt(s1, "step1=");
    DDE_GetInt(s2, "step2=");
    ok = setstep(s1, s2);
  } else if (either("stepjog1=", "stepjog2=")) {
    int j1 = 0, j2 = 0;
    DDE_GetInt(j1, "stepjog1=");
    DDE_GetInt(j2, "stepjog2=");
    ok = setstep(StepGet(1) + j1, StepGet(2) + j2);
  } else if (either("wvl1=", "wvl2=")) {
    double w1v = TurretWvlGet(1), w2v = TurretWvlGet(2);
    DDE_GetDouble(w1v, "wvl1=");
    DDE_GetDouble(w2v, "wvl2=");
    ok = setwvl(w1v, w2v);
  } else if (either("wvljog1=", "wvljog2=")) {
    double j1 = 0, j2 = 0;
    DDE_GetDouble(j1, "wvljog1=");
    DDE_GetDouble(j2, "wvljog2=");
    ok = setwvl(TurretWvlGet(1) + j1, TurretWvlGet(2) + j2);
  } else {
    // Without a target the command succeeds with no state text, so "home" alone does not report
    // the new positions.
    return 1;
  }
  if (!ok || DDE_Return.rfind("Error", 0) == 0) return 0;
  AppendReply(MonoInfoText());
  return 1;
}

// Homes the slits if asked, then sets the widths given. A slit that is not named gets its present
// width from SlitGet, unlike SlitWidthFromArgs, which falls back on the remembered settings.
int Mono_Class::MoveSlitDDE() {
  if (!FlagsReady()) {
    ShowErrorBox("Hardware Not Initialized");
    return 0;
  }
  if (!MonoStrictArgs({"slit1=", "slit2="}, {"diagnose=", "validate="})) return 0;
  DiagnoseAndValidate(*this, "moveslitdde");
  if (DDE_HasKey("home") && !SlitHome()) return 0;
  if (!DDE_HasKey("slit1=") && !DDE_HasKey("slit2=")) return 1;
  double s1 = SlitGet(1), s2 = SlitGet(2);
  DDE_GetDouble(s1, "slit1=");
  DDE_GetDouble(s2, "slit2=");
  // SetSlit can succeed while an error is already in the reply, so both are tested before the
  // state text is added.
  if (!SetSlit(s1, s2) || DDE_Return.rfind("Error", 0) == 0) return 0;
  AppendReply(MonoInfoText());
  return 1;
}

// The method's result is dropped here, as in the other command functions; the caller learns the
// outcome from DDE_Return.
void DDE_SlitWidth() {
  if (Mono_Class* m = Active()) m->SlitWidthFromArgs(1);
}

void DDE_WvlCalibrate() {
  if (Mono_Class* m = Active()) m->WvlCalibrateDDE();
}

// With no monochromator this answers in plain text and shows no error box, unlike the commands
// that go through Active().
void DDE_MonoInfo() {
  if (Mono_Class* m = CurMono) {
    m->MonoInfoDDE();
  } else {
    DDE_Return = "Hardware Not Initialized";
  }
}

void DDE_MonoName() {
  if (Mono_Class* m = Active()) DDE_Return = m->MonoName();
}

void DDE_MonoCalInfo() {
  if (Mono_Class* m = CurMono) {
    m->MonoCalInfoDDE();
  } else {
    DDE_Return = "Hardware Not Initialized";
  }
}

void DDE_SlitCalibrate() {
  if (Mono_Class* m = Active()) m->SlitCalibrateDDE();
}

void DDE_MoveWvl() {
  if (Mono_Class* m = Active()) m->MoveWvlDDE();
}

void DDE_MoveTurret() {
  if (Mono_Class* m = Active()) m->MoveTurretDDE();
}

void DDE_MoveSlit() {
  if (Mono_Class* m = Active()) m->MoveSlitDDE();
}

void DDE_MemDump() {
  Mono_Class* m = Active();
  if (m == nullptr) return;
  const std::string text = m->MemDump();
  // A failed read has put its error in the reply: it stays.
  if (DDE_Return.rfind("Error", 0) != 0) DDE_Return = text;
}

void DDE_MemWrite() {
  if (Mono_Class* m = Active()) m->MemWriteDDE();
}
