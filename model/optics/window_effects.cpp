/*
 * Evaluates the window retardance, delta offset and reflection/transmission terms of a
 * WindowEffects_Class record at a wavelength, and resets the record or sets its modes. The
 * wavelength entries convert to inverse wavelength and call the matching InvWvl function, which
 * chooses a formula by mode and returns radians from coefficients in degrees. All of them work
 * from the record alone, and the mode 4 sets share one polynomial. WinEffects_UpdateTerms
 * condenses the modes and coefficients into on/off terms, so it has to run after either changes.
 */
#include "model/optics/window_effects.h"

#include <initializer_list>

namespace {

constexpr double kWindowEffectsDeg = 3.141592653589793238462643383279502884 / 180.0;
// Bits 4 to 6 of the delta placement flags: how the two delta sets combine.
constexpr int kTotalEntrance = 16, kTotalExit = 32, kSplitBits = 16 | 32 | 64;

// Compares exactly with zero, so even a tiny coefficient counts as present.
bool AnyNonZero(std::initializer_list<double> values) {
  for (double v : values)
    if (v != 0.0) return true;
  return false;
}

// The seven-term set k1..k7 at inverse wavelength a (1/Angstrom), radians.
double Seven(double a, const double k[7]) {
  // c is the inverse wavelength in 1/micrometre. At 5000 Angstrom a = 0.0002, so 5000 a = 1, c = 2
  // and c2 = 4: there k[0] = 3 alone gives 3 degrees, and k[1] = 1 adds 2. k[6] is the only term
  // without dispersion.
  const double c = 10000.0 * a;
  const double c2 = c * c, c4 = c2 * c2;
  return kWindowEffectsDeg *
         (5000.0 * a * (k[0] + k[1] * c + k[2] * c2 + 0.1 * k[3] * c2 * c + 0.01 * k[4] * c4) +
          0.00001 * k[5] * c4 * c4 + k[6]);
}

void WindowSets(const WindowEffects_Class& w, double set1[7], double set2[7]) {
  // The order here must match the places Seven gives its coefficients. Ret1 and Ret2 lead the two
  // sets, although Ret2 has the name of a second term.
  const double s1[7] = {w.Ret1, w.Disp1, w.Disp2, w.Disp3, w.Ret5, w.Ret6, w.Ret7};
  const double s2[7] = {w.Ret2, w.Disp1_2, w.Disp2_2, w.Disp3_2, w.Ret5_2, w.Ret6_2, w.Ret7_2};
  for (int i = 0; i < 7; ++i) {
    set1[i] = s1[i];
    set2[i] = s2[i];
  }
}

// The retardance form per degree of its first coefficient, radians.
double RetardanceForm(double a, double p, double q) {
  // At 5000 Angstrom p = 0.1 and q = 0 give 1 + 0.1 * 4 = 1.4 degrees per unit of the leading
  // coefficient.
  const double c = 10000.0 * a;
  const double c2 = c * c;
  return kWindowEffectsDeg * 5000.0 * a * (1.0 + p * c2 + q * c2 * c2);
}

double InverseOf(double lambda) { return lambda != 0.0 ? 1.0 / lambda : 0.0002; }

}  // namespace

void WinRetAtInvWvl(const WindowEffects_Class& w, double a, double& w1, double& w2) {
  // Zeroed first, so that a mode with no formula or a window left out by its placement contributes
  // nothing.
  w1 = w2 = 0.0;
  switch (w.winEffectsMode) {
    case 2:
    case 5:
    case 6: {
      // Both windows share one dispersion in these modes, so the form is evaluated once and scaled
      // by each window's own retardance.
      const double r = RetardanceForm(a, w.Disp1, w.Disp2);
      w1 = w.Ret1 * r;
      w2 = w.Ret2 * r;
      break;
    }
    case 4: {
      double s1[7], s2[7];
      WindowSets(w, s1, s2);
      // 1 leaves only the entrance window, 2 only the exit; 0 and 3 keep both.
      const int placement = w.zoneModes[1] & 3;
      if (placement != 2) w1 = Seven(a, s1);
      if (placement != 1) w2 = Seven(a, s2);
      break;
    }
    default: break;
  }
}

double DelOffsetAtInvWvl(const WindowEffects_Class& w, double a, double& d1, double& d2) {
  d1 = d2 = 0.0;
  const double c = 10000.0 * a;
  const double c2 = c * c;
  // The square of 5000/lambda, which is 1 at 5000 Angstrom.
  const double h = (5000.0 * a) * (5000.0 * a);
  const double* k = w.DelOff;
  double t = 0.0;
  switch (w.offsetMode) {
    case 1:
      t = kWindowEffectsDeg * (k[0] + k[1] * c2 + k[2] * c2 * c2);
      // Skipping a zero k[3] avoids 0/0 when a caller passes an inverse wavelength of 0.
      if (k[3] != 0.0) t += kWindowEffectsDeg * k[3] / c2;
      break;
    case 2: {
      // With the window dispersion in use, k[1] and k[2] are ignored and only k[0] is the offset's
      // own.
      const double p = w.DelUsesWinDisp != 0 ? w.Disp1 : k[1];
      const double q = w.DelUsesWinDisp != 0 ? w.Disp2 : k[2];
      t = k[0] * kWindowEffectsDeg * 5000.0 * a * (1.0 + p * c2 + q * c2 * c2);
      break;
    }
    case 4: {
      // The first set is the total unless only bit 64 is set; the second set is then one window's
      // share. With v1 = 0.10 and v2 = 0.03, bit 16 gives entrance 0.03 and exit 0.07, bit 32 the
      // reverse, and bit 64 alone gives 0.10 and 0.03 with a total of 0.13. Bit 16 is tested first
      // and wins over 32.
      const double v1 = Seven(a, w.DelOff);
      const int flags = w.zoneModes[0];
      if ((flags & kSplitBits) == 0) {
        d1 = w.DelSplit * v1;
        d2 = (1.0 - w.DelSplit) * v1;
        t = v1;
      } else {
        const double v2 = Seven(a, w.DelOff_2);
        if ((flags & kTotalEntrance) != 0) {
          d1 = v2;
          d2 = v1 - v2;
          t = v1;
        } else if ((flags & kTotalExit) != 0) {
          d2 = v2;
          d1 = v1 - v2;
          t = v1;
        } else {
          d1 = v1;
          d2 = v2;
          t = v1 + v2;
        }
      }
      // Placement is applied after the split, so the window that stays keeps its share, not the
      // whole offset. The returned total is 0 in both one-sided cases.
      if ((flags & 3) == 1) {
        d2 = 0.0;
        return 0.0;
      }
      if ((flags & 3) == 2) {
        d1 = 0.0;
        return 0.0;
      }
      return t;
    }
    case 5: t = kWindowEffectsDeg * (k[0] + k[1] * h + k[2] * h * h + k[3] / h); break;
    // The factor h cancels the division in the last term, so k[3] is a constant offset in degrees
    // here, while in mode 5 it grows with the square of the wavelength.
    case 6: t = h * kWindowEffectsDeg * (k[0] + k[1] * h + k[2] * h * h + k[3] / h); break;
    default: return 0.0;
  }
  // Modes 1, 2, 5 and 6 meet here; the two shares add up to the total for any DelSplit.
  d1 = w.DelSplit * t;
  d2 = (1.0 - w.DelSplit) * t;
  return t;
}

// The record is not const because mode 4 stores the default reference energy when the stored one
// is not positive.
void RtEffectAtInvWvl(WindowEffects_Class& w, double a, double& r1, double& r2) {
  r1 = r2 = 0.0;
  switch (w.rmode) {
    case 2: {
      const double r = RetardanceForm(a, w.rtdisp1, w.rtdisp2);
      r1 = w.rt1 * r;
      r2 = w.rt2 * r;
      break;
    }
    case 4: {
      if (w.RtRefEnergy <= 0.0) w.RtRefEnergy = 1.24;
      // Every wavelength term is taken against its value at the reference
      // photon energy; the constant term stays absolute.
      const double a0 = w.RtRefEnergy / 12400.0;
      const double s1[7] = {w.rt1, w.rtdisp1, w.rtdisp2, w.rtdisp3, w.RT5, w.RT6, w.RT7};
      const double s2[7] = {w.rt2, w.RT2b, w.RT3b, w.RT4b, w.RT5b, w.RT6b, w.RT7b};
      // At a = a0 the two dispersive parts cancel and only k[6] is left. The constant goes through
      // a call of its own, since the subtraction would remove it too.
      auto referenced = [&](const double k[7]) {
        const double constant[7] = {0, 0, 0, 0, 0, 0, k[6]};
        const double terms[7] = {k[0], k[1], k[2], k[3], k[4], k[5], 0.0};
        return Seven(a, terms) - Seven(a0, terms) + Seven(a, constant);
      };
      const int placement = w.zoneModes[2] & 3;
      if (placement != 2) r1 = referenced(s1);
      if (placement != 1) r2 = referenced(s2);
      break;
    }
    default: break;
  }
}

void RtEffectAtWvl(WindowEffects_Class& w, double lambda, double& r1, double& r2) {
  RtEffectAtInvWvl(w, InverseOf(lambda), r1, r2);
}

double DelOffsetAtWvl1(const WindowEffects_Class& w, double lambda) {
  double d1, d2;
  return DelOffsetAtWvl(w, lambda, d1, d2);
}

WindowEffects_Class WindowEffectsConstructed() {
  WindowEffects_Class w;
  w.winEffectsMode = 2;
  w.offsetMode = 1;
  w.rmode = 2;
  // 3 matches neither one-sided placement, so both windows count, and it sets no split bit, so
  // DelSplit divides the delta offset.
  for (int& m : w.zoneModes) m = 3;
  w.DelUsesWinDisp = 0;
  WinEffectsResetWin(w);
  WinEffectsResetDel(w);
  WinEffectsResetRt(w);
  return w;
}

void WinEffectsResetWin(WindowEffects_Class& w) {
  w.zoneAveMode = 1;
  w.Ret1 = w.Ret2 = w.Disp1 = w.Disp2 = w.Disp3 = 0.0;
  w.Ret5 = w.Ret6 = w.Ret7 = 0.0;
  w.Disp1_2 = w.Disp2_2 = w.Disp3_2 = w.Ret5_2 = w.Ret6_2 = w.Ret7_2 = 0.0;
  w.Pol = 30.0;
}

void WinEffectsResetDel(WindowEffects_Class& w) {
  for (double& d : w.DelOff) d = 0.0;
  for (double& d : w.DelOff_2) d = 0.0;
  w.DelSplit = 0.5;
}

void WinEffectsResetRt(WindowEffects_Class& w) {
  w.rt1 = w.rt2 = w.rtdisp1 = w.rtdisp2 = w.rtdisp3 = 0.0;
  w.RT5 = w.RT6 = w.RT7 = 0.0;
  w.RT2b = w.RT3b = w.RT4b = w.RT5b = w.RT6b = w.RT7b = 0.0;
  w.RtRefEnergy = 1.24;
}

void WinRetAtWvl(const WindowEffects_Class& w, double lambda, double& w1, double& w2) {
  WinRetAtInvWvl(w, InverseOf(lambda), w1, w2);
}

double DelOffsetAtWvl(const WindowEffects_Class& w, double lambda, double& d1, double& d2) {
  return DelOffsetAtInvWvl(w, InverseOf(lambda), d1, d2);
}

// These tests mirror the formulas of the evaluating functions and must change with them, or a
// correction could stay off although its coefficients are set.
void WinEffects_UpdateTerms(WindowEffects_Class& w) {
  const double* k = w.DelOff;
  bool offsets = false;
  switch (w.offsetMode) {
    case 1:
    case 5:
    case 6: offsets = AnyNonZero({k[0], k[1], k[2], k[3]}); break;
    // k[0] multiplies the whole form in this mode, so dispersion terms alone give no offset. Ret1
    // and Ret2 play the same part for the windows below.
    case 2: offsets = k[0] != 0.0; break;
    case 4:
      for (int i = 0; i < 7; ++i) offsets = offsets || k[i] != 0.0 || w.DelOff_2[i] != 0.0;
      break;
    default: break;
  }
  bool windows = false;
  switch (w.winEffectsMode) {
    case 2:
    case 5:
    case 6: windows = w.Ret1 != 0.0 || w.Ret2 != 0.0; break;
    case 4: {
      double s1[7], s2[7];
      WindowSets(w, s1, s2);
      const int placement = w.zoneModes[1] & 3;
      // A set counts only if its window is kept by the placement, as in WinRetAtInvWvl.
      for (int i = 0; i < 7; ++i)
        windows = windows || (placement != 2 && s1[i] != 0.0) || (placement != 1 && s2[i] != 0.0);
      break;
    }
    default: break;
  }
  // The RT effects: the model's record keeps neither an RT mode nor the
  // first-form RT coefficients, so at the RT mode's default (2) they are 0.
  const double terms[3] = {offsets ? 1.0 : 0.0, windows ? 1.0 : 0.0, 0.0};
  // Written only when they change: fits computing on threads of their own
  // prepare their models at once and read the first model's terms, and a
  // write of the same values would race with those reads.
  for (int i = 0; i < 3; ++i)
    if (w.windowTerms[i] != terms[i]) w.windowTerms[i] = terms[i];
}

// Only modes and use flags change: coefficients, rmode and DelUsesWinDisp stay. The window terms
// also keep their old values until WinEffects_UpdateTerms runs, which then finds mode 0 and clears
// them.
void WinEffects_DefaultModes(WindowEffects_Class& w) {
  w.delOffUse = 0;
  w.winEffectsUse = 0;
  w.offsetMode = 0;
  w.winEffectsMode = 0;
  w.zoneAveMode = 0;
  for (int& m : w.zoneModes) m = 0;
}
