// Conversion of an oscillator row between types and amplitude/unit forms so
// that it describes the same dielectric contribution, or as nearly the same
// as the two types allow.
#include <cmath>

#include "core/drude_carriers.h"
#include "layers/dispersion/genosc_layer.h"

namespace {

// The two factors are reciprocals, so a position taken from 1/cm to eV and back returns to its
// value up to rounding.
constexpr double kCmToEv = 0.000124;
constexpr double kEvToCm = 8064.5161290322585;
constexpr double kEvToCm2 = 65036420.395421445;  // kEvToCm squared

// hbar/eps0 and hbar in the units of the Drude terms (Ohm cm eV^2, eV fs).
constexpr double kHbarEvS = 6.5817e-16;
constexpr double kEps0 = 8.8542e-14;
constexpr double kHbarEvFs = 0.65817;

// |v| below floor becomes floor with v's sign.
double Floor(double v, double floor) {
  if (std::fabs(v) < floor) return v < 0.0 ? -floor : floor;
  return v;
}

bool PeakType(int t) { return t == 0 || t == 1 || t == 2 || (t >= 8 && t <= 11); }

}  // namespace

// Rewrites the row in place, normally by way of one neutral description in eV or nm. For peak
// types, forms above 4 hold energies in 1/cm, and the amplitude is plain, times the width, or
// times width over position. A refused conversion returns 0 and leaves the row untouched. A
// rowIndex below 1 marks a row without fit bounds to reset, such as the dialog's template.
int GenOscLayer::GenOsc_ConvertOsc(GenOscRow& row, int T2, int F2, int rowIndex) {
  const int T = row.type, F = row.form;
  if (F2 < 0 || F2 > 9 || !GenOsc_ConversionAllowed(T, T2)) return 0;
  double* p = row.parms;
  bool ran = false;

  if ((T == 3 || T == 4) && !(T2 == T && F2 == F)) {
    // Pole and Sellmeier are proportional curves: match them at one energy.
    double pos = T == 3 ? p[1] * (F > 4 ? kCmToEv : 1.0) : p[1] * (F > 4 ? 1000.0 : 1.0);
    pos = Floor(pos, 1e-8);
    const double e0 = T == 3 ? pos : 1240.0 / pos;
    // The curves are matched away from the resonance, where their denominators would vanish: for
    // e0 = 2 the energy is 4.5 and en * en - eStar * eStar is -16.25.
    const double eStar = 2.0 * e0 + 0.5;
    GenOscRow probe = row;
    const double L = 12400.0 / eStar;
    const double c = GenOsc_RowTerm(probe, L, 1.0 / L).re;
    double amp = 0.0, newPos = 0.0;
    if (T2 == 4) {
      const double w = T == 4 ? pos : 1240.0 / e0;
      const double l = 1240.0 / eStar;
      // Solves amp * l * l / (l * l - w * w) = c for the amplitude; some forms then store it
      // divided by w or w squared.
      amp = c * (l * l - w * w) / (l * l);
      if (F2 == 0 || F2 == 5) amp /= w * w;
      if (F2 == 1 || F2 == 6) amp /= w;
      newPos = w;
      if (F2 > 4) {
        newPos = w * 0.001;
        // An amplitude per nm squared becomes one per micron squared: for w = 200 nm, 2.5e-5 turns
        // into 25.
        if (F2 == 5) amp *= 1e6;
        if (F2 == 6) amp *= 1000.0;
      }
    } else {
      const double en = e0;  // the old eV value when the row was a Pole
      amp = c * (en * en - eStar * eStar);
      if (F2 == 1 || F2 == 6) amp /= en;
      if (F2 == 2 || F2 == 7) amp /= en * en;
      newPos = en;
      if (F2 > 4) {
        newPos = en * kEvToCm;
        if (F2 == 5) amp *= kEvToCm2;
        if (F2 == 6) amp *= kEvToCm;
      }
    }
    p[0] = amp;
    p[1] = newPos;
    ran = true;
  } else if (T == 5) {
    if (F == 0 && F2 == 5) {
      double a = p[3];
      if (a < 1e-12) a = 1e-12;
      if (a > 1e10) a = 1e10;
      p[3] = std::log10(a);
      ran = true;
    } else if (F == 5 && F2 == 0) {
      p[3] = std::pow(10.0, p[3]);
      ran = true;
    }
  } else if (T == 6 || T == 14 || T == 15) {
    const double mstar = Floor(p[2], 1e-6);
    double rho = 0.0, tau = 0.0, n = 0.0, mu = 0.0;
    if (T == 6) {
      double br = p[1];
      double a = (F == 1 || F == 6) ? p[0] / br : p[0];
      if (F > 4) {
        a *= kCmToEv;
        br *= kCmToEv;
      }
      a = Floor(a, 1e-8);
      br = Floor(br, 1e-8);
      rho = kHbarEvS / (a * kEps0);
      tau = kHbarEvFs / br;
      DrudeToCarriers(rho, tau, mstar, n, mu);
      // Forms above 4 mean 1/cm in type 6 but log10 values in types 14 and 15, so the form number
      // cannot be carried across and form 0 is used.
      if (T2 == 14 || T2 == 15) F2 = 0;
    } else if (T == 14) {
      rho = F > 4 ? std::pow(10.0, p[0]) : p[0];
      tau = p[1];
      DrudeToCarriers(rho, tau, mstar, n, mu);
    } else {
      n = F > 4 ? std::pow(10.0, p[0]) : p[0];
      mu = p[1];
      CarriersToDrude(n, mu, mstar, rho, tau);
    }
    if (T2 == 6) {
      double a = kHbarEvS / (rho * kEps0);
      double br = kHbarEvFs / tau;
      if (F2 > 4) {
        a *= kEvToCm;
        br *= kEvToCm;
      }
      if (F2 == 1 || F2 == 6) a *= br;
      p[0] = a;
      p[1] = br;
    } else if (T2 == 14) {
      p[0] = F2 > 4 ? std::log10(rho) : rho;
      p[1] = tau;
      p[3] = F2 > 4 ? std::log10(n) : n;
      p[4] = mu;
    } else {
      p[0] = F2 > 4 ? std::log10(n) : n;
      p[1] = mu;
      p[3] = F2 > 4 ? std::log10(rho) : rho;
      p[4] = tau;
    }
    ran = true;
  } else if (T == 7 || T == 16) {
    if (T2 == 16) p[3] = Egap;
    ran = T2 == 16 || T2 != T || F2 != F;
  } else if (T == 24 || T == 25) {
    if (T2 == 25) p[1] = Egap;
    ran = T2 == 25 || T2 != T || F2 != F;
  } else if (T == 12 || T == 13) {
    double eto = p[1], br = p[2];
    double elo = T == 13 ? p[3] : 0.0;
    if (F > 4) {
      eto *= kCmToEv;
      br *= kCmToEv;
      if (T == 13) elo *= kCmToEv;
    }
    const double edc = p[0];
    double einf = 0.0;
    if (T == 13) {
      // Uses edc / einf = (elo / eto) squared. With edc = 12, eto = 0.03 and elo = 0.04, einf is
      // 6.75; the branch below goes the other way and gets 0.04 back from 6.75.
      einf = edc * eto * eto / (elo * elo);
    } else {
      einf = Floor(p[3], 1e-8);
      const double q = eto * eto * edc / einf;
      // A negative ratio has no real root; the sign is kept on elo and no NaN arises.
      elo = q < 0.0 ? -std::sqrt(-q) : std::sqrt(q);
    }
    if (F2 == 5) {
      eto *= kEvToCm;
      br *= kEvToCm;
      if (T2 == 13) elo *= kEvToCm;
    }
    p[1] = eto;
    p[2] = br;
    p[3] = T2 == 12 ? einf : elo;
    ran = true;
  } else if (PeakType(T)) {
    if (T == 8) {
      p[4] = 0.0;
      p[5] = 0.0;
      ran = true;
    }
    if (T <= 2 && T2 == 10) p[4] = 1.0;   // mu; the phase is kept
    if (T <= 2 && T2 == 11) p[4] = p[2];  // Blo = Br
    // Among types 0 to 2 a change of type in the same form needs no new numbers.
    if (!(T2 <= 2 && F2 == F)) {
      ran = true;
      const double brOld = Floor(p[2], 1e-8);
      double a0 = p[0];
      // Brings the amplitude to the plain form while position and width are still in the row's own
      // unit. With position 4 and width 0.5, a plain 2 is stored as 1 in form 1 and as 0.25 in
      // form 2.
      if (F == 1 || F == 6) a0 = p[0] / brOld;
      if (F == 2 || F == 7) a0 = p[0] * p[1] / brOld;
      if (F > 4) {
        p[1] *= kCmToEv;
        p[2] *= kCmToEv;
        if (T2 != 9 && T2 != 10) p[4] *= kCmToEv;
        if (T2 == 11) p[3] *= kCmToEv;
      }
      if (T2 == 12 || T2 == 13) {
        const double en = p[1];
        double eto = en, br = p[2];
        p[0] = a0 * br / en;
        if (F2 == 5) {
          eto *= kEvToCm;
          br *= kEvToCm;
        }
        p[1] = eto;
        p[2] = br;
        // Both values stand for an einf of about zero, since a huge elo makes edc * eto * eto /
        // (elo * elo) vanish.
        p[3] = T2 == 12 ? 0.0 : 1e8;
      } else {
        if (T2 == 11 && T != 11) {
          const double en = p[1];
          // The strength moves into p[3]: with en = 0.1, a0 = 2 and width 0.01, q is 0.012 and
          // p[3] about 0.1095. The amplitude then carries just the sign.
          const double q = en * (en + a0 * p[2]);
          if (q >= 0.0) {
            p[3] = std::sqrt(q);
            a0 = 1.0;
          } else {
            p[3] = std::sqrt(-q);
            a0 = -1.0;
          }
        }
        if (F2 > 4) {
          p[1] *= kEvToCm;
          p[2] *= kEvToCm;
          if (T2 != 9 && T2 != 10) p[4] *= kEvToCm;
          if (T2 == 11) p[3] *= kEvToCm;
        }
        const double br = Floor(p[2], 1e-8);
        if (F2 == 1 || F2 == 6) a0 *= br;
        if (F2 == 2 || F2 == 7) a0 = a0 * br / p[1];
        p[0] = a0;
      }
    }
  } else {
    // The other types keep their parameters in place.
    ran = T2 != T || F2 != F;
  }

  const bool changed = row.type != T2 || row.form != F2;
  row.type = T2;
  row.form = F2;
  if (changed && rowIndex >= 1) ResetRowFitBounds(rowIndex);
  // One evaluation lets Gauss-Lorentz derive its two widths.
  GenOsc_RowTerm(row, 1.0, 1.0);
  return ran || changed ? 1 : 0;
}
