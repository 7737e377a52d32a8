#include "hardware/mono/mono_remote.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/item_moves.h"
#include "remote/dde_args.h"

namespace {

// The keys of a slit, in the order in which they are applied (the last
// present wins).
constexpr const char* kEntranceKeys[] = {"entrance=", "entranceslit=", "slit1=", "slit=", "slits="};
constexpr const char* kMiddleKeys[] = {"middle=", "middleslit=", "slit2=", "slits="};

// Reads the value of a key that starts a word: "slit=" inside
// "middleslit=" is another key.
bool WordValue(const char* key, double& value) {
  const std::string& text = DDE_Args;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) continue;
    value = std::strtod(text.c_str() + at + std::strlen(key), nullptr);
    return true;
  }
  return false;
}

// The value of the last of the keys present.
template <std::size_t N>
void SlitKeys(const char* const (&keys)[N], double& value) {
  for (const char* k : keys) WordValue(k, value);
}

// A calibration entry's grating angles and wavelengths: a grating turns
// within a quarter turn either way, and no monochromator reaches beyond
// 100 micrometres.
constexpr double kCalAngleLimit = 90.0, kCalWvlLimit = 1000000.0;

Mono_Class* Active() {
  if (CurMono == nullptr) ShowErrorBox("Hardware not initialized");
  return CurMono;
}

}  // namespace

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
    if (!hasNumber && DDE_Args.find('=') == std::string::npos) {
      ShowErrorBox("bad argument");
      return 0;
    }
  }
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

int Mono_Class::WvlCalibrateDDE() {
  int grating = curgrating + 1, turret = 1;
  DDE_GetInt(grating, "grating=");
  DDE_GetInt(turret, "turret=");
  const int gratings = std::min(nGratings, 9), turrets = std::min(nturrets, 2);
  if (grating < 1 || grating > gratings) {
    ShowErrorBoxS(StrPrintf("grating=%d is not a grating of this monochromator (1 to %d).", grating,
                            gratings));
    return 0;
  }
  if (turret < 1 || turret > turrets) {
    ShowErrorBoxS(
        StrPrintf("turret=%d is not a turret of this monochromator (1 to %d).", turret, turrets));
    return 0;
  }
  const int g = grating - 1, t = turret - 1;
  auto entry = [&] {
    return StrPrintf("Calibration%d%d=%.4f %.4f %.4f %.4f %.4f", grating, turret, awl[g][t],
                     w1[g][t], a1[g][t], w2[g][t], a2[g][t]);
  };
  // Every value is read and checked before the entry changes: a refused
  // command stores nothing.
  double angwl = awl[g][t], ang1 = a1[g][t], wvl1 = w1[g][t], ang2 = a2[g][t], wvl2 = w2[g][t];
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
  const std::string was = "Was: " + entry();
  awl[g][t] = angwl, a1[g][t] = ang1, w1[g][t] = wvl1, a2[g][t] = ang2, w2[g][t] = wvl2;
  cnf[g] = 1;
  LogMessageS(was);
  LogMessageS("  Is: " + entry());
  MonoCalSave();
  MonoCalRead();
  return 1;
}

void DDE_SlitWidth() {
  if (Mono_Class* m = Active()) m->SlitWidthFromArgs(1);
}

void DDE_WvlCalibrate() {
  if (Mono_Class* m = Active()) m->WvlCalibrateDDE();
}
