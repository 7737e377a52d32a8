// Wavelength setting, the grating calibration (the two-point solution for
// the zero-order angle and the grating constant), the grating assignment of
// scan wavelengths and the slit steps of the base class.
#include <algorithm>
#include <tuple>
#include <cmath>
#include <numbers>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/motor_file.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_util.h"

using namespace mono_detail;

namespace {

// Radians per degree: angles are held in degrees, so they are multiplied by this before std::sin
// and the result of std::acos is divided by it.
constexpr double kMonoWvlDeg = std::numbers::pi / 180.0;

}  // namespace

// The current grating wins wherever ranges overlap, so a small wavelength step does not cause a
// grating change. Otherwise the lowest index that holds wvl is taken, and -1 means none does.
int Mono_Class::GratingFor(double wvl) const {
  auto holds = [&](int g) { return wvl >= GratingSwitch[g][0] && wvl <= GratingSwitch[g][1]; };
  if (curgrating >= 0 && curgrating < nGratings && holds(curgrating)) return curgrating;
  for (int g = 0; g < nGratings && g < 9; ++g)
    if (holds(g)) return g;
  return -1;
}

std::string Mono_Class::OutOfRangeText(double wvl) const {
  std::string text = StrPrintf(
      "Wavelength=%.1f\xC5 is out of range.\nAllowed ranges for the gratings are:\n", wvl);
  for (int g = 0; g < nGratings && g < 9; ++g)
    text += StrPrintf("   %d %.1f to %.1f\n", g + 1, GratingSwitch[g][0], GratingSwitch[g][1]);
  return text;
}

// Returns 0 when the move went through and 1 when no grating holds the wavelength. The order
// matters: grating choice, wake-up, filter, grating, drive, then filter again.
int Mono_Class::Wvl(float wvl) {
  if (!SystemReady(0x3FFF)) return kWvlNotInitialised;
  if (Offline()) MonoDiag(StrPrintf("Wvl(%.3f) called", wvl));
  if (NotInit) {
    MonoDiag("Cannot set wavelength.\nMonochromator is not initialized.");
    return kWvlNotInitialised;
  }
  // The grating first, so that a wavelength no grating holds moves nothing.
  int grating = -2;  // -2: keep the current grating
  // A forced grating skips the range test, and GratingChange is called for it even if it is
  // already the current one.
  if (ForceGrating) {
    grating = ForcedGrating;
  } else if (std::fabs(wvl) < 500) {
    // Below 500 in magnitude no range applies. A request for 0 goes to monozero instead, and
    // ZeroGrating counts from 1, with -1 leaving the grating as it is.
    if (wvl == 0) wvl = static_cast<float>(monozero);
    if (ZeroGrating != -1) grating = ZeroGrating - 1;
  } else {
    grating = GratingFor(wvl);
    if (grating < 0) {
      ShowErrorBoxS(OutOfRangeText(wvl));
      return 1;
    }
    if (grating == curgrating) grating = -2;
  }
  // Woken and read only once the target is accepted: a refused one asks
  // nothing of the monochromator.
  MonoSleepDeactivate();
  const double current = Offline() ? CachedWvl : Wvl2();
  if (std::fabs(FilterPosGet()) < 0.2 && (current == 0 || wvl == 0)) {
    FilterShutterOff();
  } else if (FilterForWvl(wvl) < 0) {
    return kWvlMoveFailed;
  }
  if (grating != -2 && GratingChange(grating) == 0) return kWvlMoveFailed;
  if (WvlChange(wvl) == 0 && !Offline()) return kWvlMoveFailed;
  // A failure here comes after the drive has moved: CachedWvl, the detector switch and SaveCal are
  // then all skipped.
  if (FilterForWvl(wvl) < 0) return kWvlMoveFailed;
  if (Offline()) CachedWvl = wvl;
  DetSwitch(wvl);
  if (DL_Mono.load() > 1) MonoDiag(StrPrintf("NewWvl=%g, Wvl()=%g", wvl, MonoWvlGet()));
  SaveCal();
  return 0;
}

// Later reads override earlier ones: "Grooves1" replaces values from "Grooves", and the second
// turret starts from the first one's values. Scan leaves unread values alone, so a short or absent
// line keeps the defaults.
int Mono_Class::MonoCalRead() {
  double g1[3] = {1800, 1200, 600};
  Scan("Mono", "Grooves", "%lf %lf %lf", &g1[0], &g1[1], &g1[2]);
  Scan("Mono", "Grooves1", "%lf %lf %lf", &g1[0], &g1[1], &g1[2]);
  double g2[3] = {g1[0], g1[1], g1[2]};
  Scan("Mono", "Grooves2", "%lf %lf %lf", &g2[0], &g2[1], &g2[2]);
  for (int g = 0; g < 9; ++g) {
    Grooves[g][0] = g1[g % 3];
    Grooves[g][1] = g2[g % 3];
    cnf[g] = g < 3 ? 1 : 0;
  }
  auto readPair = [&](int g, int t) {
    const std::string key = StrPrintf("Calibration%d%d", g + 1, t + 1);
    Scan("Mono", key.c_str(), "%lf %lf %lf %lf %lf", &awl[g][t], &w1[g][t], &a1[g][t], &w2[g][t],
         &a2[g][t]);
  };
  for (int g = 0; g < 3; ++g) {
    for (int t = 0; t < 2; ++t) {
      // Both points start equal, which sends MonoCalCompute to its one-point branch. With 1200
      // grooves the default angle is asin(0.3043), about 17.7 degrees, and C becomes 0.3 / 0.3043,
      // about 0.986.
      awl[g][t] = 0, w1[g][t] = w2[g][t] = 5000;
      a1[g][t] = a2[g][t] =
          90.0 -
          std::acos(std::clamp(Grooves[g][t] * 0.0002536011361330899, -1.0, 1.0)) / kMonoWvlDeg;
      readPair(g, t);
    }
  }
  // Gratings 3 to 5 inherit the calibration of 0 to 2. They count as configured only if their
  // first-turret key has text (Calibration41 for index 3); without it the second turret's key is
  // not read either.
  for (int g = 3; g < 6; ++g) {
    for (int t = 0; t < 2; ++t) {
      awl[g][t] = awl[g - 3][t], w1[g][t] = w1[g - 3][t], a1[g][t] = a1[g - 3][t];
      w2[g][t] = w2[g - 3][t], a2[g][t] = a2[g - 3][t];
    }
    const std::string key = StrPrintf("Calibration%d1", g + 1);
    if (!StrTrimmed(HardwareCnfGet("Mono", key.c_str(), "")).empty()) {
      cnf[g] = 1;
      readPair(g, 0);
      readPair(g, 1);
    }
  }
  MonoCalCompute();
  return 1;
}

// Fits sin(angle - a0) = wvl * Grooves * 5e-8 / C for each grating and turret, the relation
// GratingAngle later inverts. It must run again after a calibration value changes, or a0 and C
// stay old.
void Mono_Class::MonoCalCompute() {
  std::string text;
  for (int g = 0; g < nGratings && g < 9; ++g) {
    for (int t = 0; t < 2; ++t) {
      // Two points are used only if they lie more than 100 apart in wavelength and the angles rise
      // with it; closer points would fix the zero angle poorly.
      if (w2[g][t] - w1[g][t] > 100 && a1[g][t] < a2[g][t] && Grooves[g][t] != 0) {
        const double r = w2[g][t] / w1[g][t];
        // C cancels in the ratio of the two points, leaving x as the only unknown. For w1=5000,
        // a1=10 and w2=10000, a2=20.32, x is about 0, since 0.3473 / 0.1736 = 2.
        auto f = [&](double x) {
          return std::sin((a2[g][t] - x) * kMonoWvlDeg) / std::sin((a1[g][t] - x) * kMonoWvlDeg) -
                 r;
        };
        // The bracket keeps both sines positive: a2 - x stays below 90 degrees and a1 - x above 0,
        // where the ratio would divide by zero. At most 24 halvings reach the 0.00001 degree
        // limit.
        double lo = a2[g][t] - 90 + 0.0001, hi = a1[g][t] - 0.0001;
        double kept = f(lo);
        while (std::fabs(hi - lo) > 0.00001) {
          const double m = (lo + hi) / 2;
          const double fm = f(m);
          if ((fm >= 0) != (kept >= 0)) {
            hi = m;
          } else {
            lo = m;
            kept = fm;
          }
        }
        a0[g][t] = (lo + hi) / 2;
        C[g][t] = a0[g][t] == a1[g][t] ? 0
                                       : Grooves[g][t] * w1[g][t] * 5e-8 /
                                             std::sin((a1[g][t] - a0[g][t]) * kMonoWvlDeg);
      } else {
        // The second point is overwritten with the first, so a later MonoCalSave writes the
        // collapsed pair. The zero angle is then taken from awl instead of being solved.
        w2[g][t] = w1[g][t], a2[g][t] = a1[g][t], a0[g][t] = awl[g][t];
        C[g][t] = w1[g][t] * Grooves[g][t] * 5e-8 / std::sin((a1[g][t] - a0[g][t]) * kMonoWvlDeg);
      }
      text += StrPrintf("%d, %d, a0=%.4f, C=%.5f, w1=%.2f, a1=%.4f, w2=%.2f, a2=%.4f\n", g, t,
                        a0[g][t], C[g][t], w1[g][t], a1[g][t], w2[g][t], a2[g][t]);
    }
  }
  MonoDiag(text);
}

int Mono_Class::MonoCalSave() {
  for (int g = 0; g < nGratings && g < 9; ++g) {
    // Writing an unconfigured grating would create its key, and the next MonoCalRead would then
    // count it as configured.
    if (!cnf[g]) continue;
    for (int t = 0; t < 2; ++t) {
      const std::string key = StrPrintf("Calibration%d%d", g + 1, t + 1);
      HardwareCnfPut(
          "Mono", key.c_str(),
          StrPrintf("%.4f %.4f %.4f %.4f %.4f", awl[g][t], w1[g][t], a1[g][t], w2[g][t], a2[g][t])
              .c_str());
    }
  }
  return 1;
}

// With the default 1200-groove calibration, 10000 gives x = 0.6 / 0.986 and about 37.5 degrees.
// Out of reach, the clamped angle is still stored but the result is false; bad indices leave
// *angle untouched.
bool Mono_Class::GratingAngle(double wvl, int g, int t, double* angle) const {
  if (g < 0 || g > 8 || t < 0 || t > 1) return false;
  const double x = C[g][t] == 0 ? 0 : wvl * Grooves[g][t] * 5e-8 / C[g][t];
  if (angle) *angle = a0[g][t] + 90.0 - std::acos(std::clamp(x, -1.0, 1.0)) / kMonoWvlDeg;
  return x >= -0.9999 && x <= 0.9999;
}

// Returns -1 for no records, -2 for an empty count, -3 if a wavelength lies outside the overall
// range, else 0. Without a monochromator the records keep grating -1 and their order.
int GratingScanSort(int count, ScanWvlRecord* records, bool downward) {
  if (!records) return -1;
  if (count < 1) return -2;
  for (int i = 0; i < count; ++i) records[i].grating = records[i].order = -1;
  Mono_Class* m = CurMono;
  if (!m) return 0;
  const int n = std::clamp(m->nGratings, 1, 9);
  int byLow[9];
  for (int i = 0; i < n; ++i) byLow[i] = i;
  for (int pass = 0; pass < n; ++pass)
    for (int i = 0; i + 1 < n; ++i)
      if (m->GratingSwitch[byLow[i + 1]][0] < m->GratingSwitch[byLow[i]][0])
        std::swap(byLow[i], byLow[i + 1]);
  auto lower = [&](int g) { return m->GratingSwitch[g][0]; };
  auto upper = [&](int g) { return m->GratingSwitch[g][1]; };
  // This first sort is needed for firstValid and lastValid, which are the scan's ends in its own
  // direction: downward, lastValid is the lowest wavelength.
  std::stable_sort(records, records + count, [&](const ScanWvlRecord& a, const ScanWvlRecord& b) {
    return downward ? a.wvl > b.wvl : a.wvl < b.wvl;
  });
  int result = 0;
  bool anyValid = false;
  double firstValid = 0, lastValid = 0;
  for (int i = 0; i < count; ++i) {
    ScanWvlRecord& r = records[i];
    r.purge = m->PurgeRange[0] <= r.wvl && r.wvl <= m->PurgeRange[1] ? 1 : 0;
    if (r.wvl < lower(byLow[0]) || r.wvl > upper(byLow[n - 1])) {
      r.grating = r.order = -3;
      result = -3;
    } else {
      if (!anyValid) firstValid = r.wvl;
      lastValid = r.wvl;
      anyValid = true;
    }
  }
  for (int k = 0; k < count; ++k) {
    ScanWvlRecord& r = records[k];
    if (r.grating == -3) continue;
    int i = n - 1;
    for (int p = 0; p < n - 1; ++p) {
      if (r.wvl >= lower(byLow[p]) && r.wvl <= upper(byLow[p])) {
        i = p;
        break;
      }
    }
    const int g = byLow[i];
    // A scan running past this grating moves to the next one at the middle of the overlap, or from
    // its start if the next covers that. With 2000-9000 and 8000-20000, an upward scan from 3000
    // to 12000 changes at 8500. Downward, the lower grating keeps the whole overlap.
    if (lastValid > upper(g) && i < n - 1) {
      const int next = byLow[i + 1];
      if (lower(next) <= firstValid || r.wvl >= (lower(next) + upper(g)) / 2) ++i;
    }
    const int chosen = byLow[i];
    r.grating = chosen;
    r.order = m->GratingScanOrder[chosen];
    // A wavelength in a gap between ranges fell through to the last grating and is marked -2 here;
    // the function's result does not report it.
    if (r.wvl < lower(chosen) || r.wvl > upper(chosen)) r.grating = r.order = -2;
  }
  // The final order groups records by grating order, then key2, then wavelength, so a grating's
  // points run together. Downward reverses all three keys.
  std::stable_sort(records, records + count, [&](const ScanWvlRecord& a, const ScanWvlRecord& b) {
    auto key = [](const ScanWvlRecord& r) { return std::tuple(r.order, r.key2, r.wvl); };
    return downward ? key(a) > key(b) : key(a) < key(b);
  });
  return result;
}

int Mono_Class::SplitScanWrapUp(int flag) {
  DasKeepAlive(-1);
  MidSlitReset();
  FilterShutterOff();
  MonoDiag("SplitScanWrapUpA");
  if (flag == 0) {
    MonoDiag("SplitScanWrapUpD do nothing");
    return 0;
  }
  MonoDiag("SplitScanWrapUpB");
  // ScanEndGrating counts from 1. The grating is changed first because Wvl keeps the current
  // grating when it holds the target, even where another range overlaps.
  if (ScanEndGrating > 0 && ScanEndGrating <= nGratings) {
    const int g = ScanEndGrating - 1;
    const double wvl = (GratingSwitch[g][0] + GratingSwitch[g][1]) / 2;
    MonoDiag(StrPrintf("SplitScanWrapUpB grating=%d, wvl=%.3f", ScanEndGrating, wvl));
    GratingChange(g);
    Wvl(static_cast<float>(wvl));
  }
  // Comes last, so this wavelength decides the final position and may change the grating again; a
  // negative value means no end wavelength.
  if (ScanEndWvl >= 0) {
    MonoDiag(StrPrintf("SplitScanWrapUpC, wvl=%.3f", ScanEndWvl));
    Wvl(static_cast<float>(ScanEndWvl));
  }
  return 1;
}

// The slit steps of the base class.

int Mono_Class::SlitNarrow() {
  if (!SystemReady(0xFF)) return 0;
  if (!(SlitMin < curslit)) return 0;
  // Halving would take ever smaller steps, so from 20 down a fixed 15 is taken off: 100 gives 50,
  // 20 gives 5, never below SlitMin. A result of 0 means nothing was left to narrow.
  double w = curslit > 20 ? curslit * 0.5 : curslit - 15;
  if (w < SlitMin) w = SlitMin;
  MonoSlitWidthSet(w);
  return 1;
}

int Mono_Class::SlitWiden(double limit) {
  if (!(limit > curslit)) return 0;
  // Growth by 1.4 is slow for a narrow slit, so up to 20 a fixed 20 is added: 100 gives 140, 20
  // gives 40, capped at limit.
  double w = curslit > 20 ? curslit * 1.4 : curslit + 20;
  if (w > limit) w = limit;
  MonoSlitWidthSet(w);
  return 1;
}

void Mono_Class::MidSlitReset() {
  if (!SystemReady(0xFF) || !MidSlitChanged) return;
  MonoMidSlitWidthSet(MidSlitSet);
  MidSlitChanged = 0;
  MonoDiag("~midslit reset");
}

int Mono_Class::SlitsClose() {
  if (!SystemReady(0xFF)) return 0;
  // Set before anything moves, so that SlitsRestore reopens the slits even after a failed homing.
  // Closing goes on after such a failure, and the box is left out while parked for exit.
  SlitsClosedFlag = 1;
  if (!SlitHome() && ParkedForExit == 0)
    ShowErrorBoxLogged("A Monochromator slit(s) did not home.");
  return MonoSlitWidthSet(SlitClosed);
}

// Called on each wake-up by MonoSleepDeactivate, so without the flag it must do nothing. The
// result is that of MonoSlitWidthSet alone, and the flag drops whatever it was.
int Mono_Class::SlitsRestore() {
  if (!SystemReady(0xFF) || !SlitsClosedFlag) return 0;
  const int r = MonoSlitWidthSet(SlitSet);
  MonoMidSlitWidthSet(MidSlitSet);
  SlitsClosedFlag = 0;
  return r;
}
