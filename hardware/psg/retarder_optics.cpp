/*
 * Computes refractive indices from wavelength or photon energy and, from them, surface losses, the
 * retardance scale and the response of a tilted plate. The index formulas run behind one-entry
 * caches kept per thread, so they need no lock and repeated calls at one wavelength skip the
 * arithmetic. The material code is an atomic shared by the whole process and is read on every
 * extraordinary index request, so a change takes effect at the next call.
 */
#include "hardware/psg/retarder_optics.h"

#include <atomic>
#include <cmath>

namespace {

constexpr double kRetOptPi = 3.141592653589793238462643383279502884;

std::atomic<int> retarderMaterialCode{5};
thread_local double ordShiftLast = 0.0;

// One-entry cache of a function of one argument.
struct RetOptCache {
  bool valid = false;
  double x = 0.0, y = 0.0;
};

// The key is x alone, so f must depend on nothing else. The valid flag is needed because x starts
// at 0, which would otherwise match a first argument of 0.
template <typename F>
double RetOptCached(RetOptCache& c, double x, F f) {
  if (c.valid && c.x == x) return c.y;
  c.y = f(x);
  c.x = x;
  c.valid = true;
  return c.y;
}

}  // namespace

double OrdIndex(double lambda) {
  thread_local RetOptCache cache;
  return RetOptCached(cache, lambda, [](double l) {
    const double L = l * l;
    return std::sqrt(1.0 + 0.4876 * L / (L - 0.00188356) + 0.3988 * L / (L - 0.00894916) +
                     2.312 * L / (L - 566.13540096));
  });
}

double ExtIndexE(double lambda) {
  thread_local RetOptCache cache;
  return RetOptCached(cache, lambda, [](double l) {
    const double L = l * l;
    return std::sqrt(1.0 + 0.4134 * L / (L - 0.00135424) + 0.505 * L / (L - 0.00824464) +
                     2.4905 * L / (L - 565.107984));
  });
}

double ExtIndexA(double lambda) {
  thread_local RetOptCache cache;
  return RetOptCached(cache, lambda, [](double l) {
    const double L = l * l;
    return std::sqrt(0.96369 + 0.42375 * L / (L - 0.000974563524) +
                     0.53111 * L / (L - 0.008099100025) + 3.4679 * L / (L - 792.253609));
  });
}

// The material is chosen outside the caches. Each formula has its own, so a switch of code cannot
// return the other formula's value.
double ExtIndex(double lambda) {
  return RetarderMaterial() == 4 ? ExtIndexE(lambda) : ExtIndexA(lambda);
}

// The last value is kept per thread, so OrdIndexShiftLast sees only shifts made on its own thread
// and gives 0 before the first.
double OrdIndexShift(double lambda, double shift) {
  ordShiftLast = OrdIndex(lambda) + shift * 1e-9;
  return ordShiftLast;
}

double OrdIndexShiftLast() { return ordShiftLast; }

double IndexOneTerm(double energy) {
  thread_local RetOptCache cache;
  return RetOptCached(cache, energy, [](double e) {
    const double l = 1.24 / e;
    return std::sqrt(79.6582 / (123.45654321 - l * l) + 1.50447);
  });
}

// For n = 1.5, t is 6 / 6.25 = 0.96 and the result 0.9216.
double TwoSurfaceTransmission(double n) {
  const double t = 4.0 * n / ((n + 1.0) * (n + 1.0));
  return t * t;
}

double TwoSurfaceReflection(double n) {
  const double r = (n - 1.0) / (n + 1.0);
  return r * r * r * r;
}

double DispersionFactor(double lambda, double p) {
  const double e = 1.24 / lambda;
  // Returning here also keeps the division below away from a zero denominator. At lambda 0.31, e
  // is 4; p = 100 then gives (93.8496 / 84)^2, about 1.248.
  if (p <= e * e) return 1.0;
  const double f = (p - 6.1504) / (p - e * e);
  return f * f;
}

double DispersionFactorCached(double lambda, double p) {
  thread_local bool valid = false;
  thread_local double lastL = 0.0, lastP = 0.0, lastF = 1.0;
  if (!valid || lastL != lambda || lastP != p) {
    lastF = DispersionFactor(lambda, p);
    lastL = lambda, lastP = p, valid = true;
  }
  return lastF;
}

void RetarderMaterialSet(int code) { retarderMaterialCode.store(code); }
int RetarderMaterial() { return retarderMaterialCode.load(); }

double RetardanceScale(const RetardanceScaleModel& m, double lambda) {
  // With refIndex 0 and lambda 0.5 the two indices cancel, leaving 0.005 / 0.5 = 0.01.
  const double ref = m.refIndex != 0.0 ? m.refIndex : OrdIndex(0.5);
  const double base = OrdIndex(lambda) * 0.005 / (lambda * ref);
  switch (m.mode) {
    case 1:
    case 3: return base;
    case 2: return base * DispersionFactorCached(lambda, m.pole);
    default: return base * m.coef * DispersionFactorCached(lambda, m.pole);
  }
}

PlateResponse PlateRetardance(double t, double wavelength, double tx, double ty) {
  const double lambda = wavelength * 0.0001;
  // The index formulas hold within 0.12 to 2.2 micrometres.
  const double lc = std::fmin(std::fmax(lambda, 0.12), 2.2);
  const double ne = ExtIndex(lc), no = OrdIndex(lc);
  const double ct = std::cos(tx) * std::cos(ty);
  // Rounding could push ct * ct above 1, and the square root needs a value of at least 0. Without
  // tilt s2 is 0 and the two terms of the retardance cancel.
  const double s2 = std::fmax(0.0, 1.0 - ct * ct);
  const double s = std::sqrt(s2);
  PlateResponse r;
  r.retardance = 2.0 * kRetOptPi * (t / lambda) *
                 ((no / ne) * std::sqrt(ne * ne - s2) - std::sqrt(no * no - s2));
  // A tilt about axis 2 alone has no direction of its own: u is kept off 0.
  double u = -std::sin(tx);
  u += u < 0.0 ? -1e-9 : 1e-9;
  r.azimuth = -std::atan(std::cos(tx) * std::sin(ty) / u) * 180.0 / kRetOptPi;
  // atan covers only -90 to 90 degrees, so a negative u needs the half turn. With tx = 0 and a
  // small positive ty, u is 1e-9 and the azimuth comes out near -90.
  if (u < 0.0) r.azimuth += 180.0;
  const double st = s / no, ctt = std::sqrt(1.0 - st * st);
  // Without tilt both cosines are 1 and q is 1.
  const double q = (ctt + no * ct) / (ct + no * ctt);
  r.ratio = q * q;
  return r;
}
