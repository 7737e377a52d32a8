/*
 * Brings a measured point and a calculated pair into the same representation, so that the merit
 * can compare them value by value. Both entry points first look up the class of the data type:
 * class 1 is a Psi and Delta pair and goes through one shared conversion, while the other classes
 * give a single value or none. Both overwrite their input, so a value may pass through only once,
 * and both must run with the same settings.
 */
#include "fit/engine/fit_represent.h"

#include <cmath>

#include "core/interface_optics.h"
#include "data/data_set.h"
#include "data/data_types.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

constexpr const char* kNames[kFitWeightingCount] = {
    "Experimental Standard Deviations",
    "Psi and Delta",
    "Tan(Psi) and Cos(Delta)",
    "Psi only",
    "Cos(Delta) only",
    "<e1> and <e2>",
    "<e1> only",
    "<e2> only",
    "Rho (complex reflectance ratio)",
    "Re{Rho} only",
    "Im{Rho} only",
    "Delta only",
    "Renormalized Exp. Standard Dev.",
    "Cos(2Psi), Sin(2Psi)Cos(Del)",
    "Cos(2Psi), Sin(2Psi)Sin(Del)",
    "Cos(2Psi) only",
    "Sin(2Psi)Cos(Del) only",
    "Sin(2Psi)Sin(Del) only",
    "Cos(2Psi), Sin(2Psi)Cos(Del), Sin(2Psi)Sin(Del)",
};

int ClassOf(int type) {
  if (type < 0 || type >= kDataTypeCount) return 0;
  return DataTypes[type].typeClass;
}

// The logarithmic scale of an intensity: log10 of a positive value, else of
// 1e-8 minus the value.
double LogIntensity(double v) { return v > 0.0 ? std::log10(v) : std::log10(1e-8 - v); }

// Converts Psi and Delta (degrees) into the representation of the mode; the
// count of values (mode 18 leaves S in v3).
int ConvertPair(int mode, double& v1, double& v2, double& v3, double angle) {
  // These modes keep Psi and Delta in degrees; a mode outside 0 to 18 also passes through as an
  // unchanged pair.
  if (mode == 0 || mode == 1 || mode == 12 || mode < 0 || mode > 18) return 2;
  const double psi = v1, delta = v2;
  if (mode == 3) {
    v2 = 0.0;
    return 1;
  }
  if (mode == 11) {
    v1 = 0.0;
    return 1;
  }
  if (mode >= 5 && mode <= 7) {
    const Complex e = PseudoEpsilon(psi, delta, angle);
    v1 = mode == 7 ? 0.0 : e.re;
    v2 = mode == 6 ? 0.0 : e.im;
    return mode == 5 ? 2 : 1;
  }
  const double cd = std::cos(delta * kDeg);
  const double sd = std::sin(delta * kDeg);
  if (mode == 2 || mode == 4) {
    v1 = mode == 2 ? std::tan(psi * kDeg) : 0.0;
    v2 = cd;
    return mode == 2 ? 2 : 1;
  }
  // Rho is tan Psi times exp(i Delta): Psi 45 and Delta 90 give 0 + 1i. A single-component mode
  // zeroes the other slot on the measured and the calculated side alike.
  if (mode >= 8 && mode <= 10) {
    const double tp = std::tan(psi * kDeg);
    v1 = mode == 10 ? 0.0 : tp * cd;
    v2 = mode == 9 ? 0.0 : tp * sd;
    return mode == 8 ? 2 : 1;
  }
  // 13 to 18: N = cos 2Psi, C = sin 2Psi cos Delta, S = sin 2Psi sin Delta.
  const double n = std::cos(2.0 * psi * kDeg);
  const double s2 = std::sin(2.0 * psi * kDeg);
  const double c = s2 * cd, s = s2 * sd;
  switch (mode) {
    case 13: v1 = n, v2 = c; return 2;
    case 14: v1 = n, v2 = s; return 2;
    case 15: v1 = n, v2 = 0.0; return 1;
    case 16: v1 = 0.0, v2 = c; return 1;
    case 17: v1 = 0.0, v2 = s; return 1;
    default: v1 = n, v2 = c, v3 = s; return 3;
  }
}

}  // namespace

const char* FitWeightingName(int mode) {
  return mode >= 0 && mode < kFitWeightingCount ? kNames[mode] : nullptr;
}

int DataToFitRep(const FitRepresentSettings& rep, DataPoint* point, double* w1, double* w2,
                 double* w3) {
  *w1 = *w2 = *w3 = 1.0;
  const int cls = ClassOf(point->type);
  const int mode = rep.weighting;
  if (cls == 4 || cls == 5) {
    *w1 = *w2 = *w3 = 0.0;
    return 0;
  }
  if (cls == 0) {
    point->value2 = 0.0f;
    if (mode == 0 || (mode >= 12 && mode <= 18)) {
      // The floor here is on the square: sigma 0.01 gives weight 1e4, while a sigma below 1e-4 is
      // held at 1e8.
      const double s2 = static_cast<double>(point->sigma1) * point->sigma1;
      *w1 = s2 <= 1e-8 ? 1e8 : 1.0 / s2;
    }
    return 1;
  }
  if (cls == 1) {
    if (mode == 0 || mode == 12) {
      // Here the floor is on sigma itself, so a zero or negative error bar gives weight 1e16.
      // Other modes leave both weights at 1.
      double s1 = point->sigma1, s2 = point->sigma2;
      if (s1 <= 1e-8) s1 = 1e-8;
      if (s2 <= 1e-8) s2 = 1e-8;
      *w1 = 1.0 / (s1 * s1);
      *w2 = 1.0 / (s2 * s2);
    }
    double v1 = point->value1, v2 = point->value2, v3 = 0.0;
    const int count = ConvertPair(mode, v1, v2, v3, point->angle);
    point->value1 = static_cast<float>(v1);
    point->value2 = static_cast<float>(v2);
    if (mode == 18) point->extra2 = static_cast<float>(v3);
    return count;
  }
  point->value2 = 0.0f;
  if (rep.logIntensity != 0) {
    point->value1 = static_cast<float>(LogIntensity(point->value1));
  } else {
    // A zero error bar would weigh the value infinitely; it is raised to
    // 1e-8 as the other error bars are.
    double sigma = point->sigma1;
    if (std::fabs(sigma) <= 1e-8) sigma = 1e-8;
    const double p = cls == 2 ? rep.transWeight : rep.reflWeight;
    // The percentage enters squared: 100 with sigma 0.02 gives r = 50 and weight 2500, and 50
    // percent gives a quarter of that. Logarithmic values keep weight 1.
    const double r = p / sigma * 0.01;
    *w1 = r * r;
  }
  return 1;
}

int CalcToDataRep(const FitRepresentSettings& rep, double* pair, double* value3, int type,
                  const float* angle, const double* deltaRef) {
  const int cls = ClassOf(type);
  if (cls == 0 || cls == 4 || cls == 5) {
    pair[1] = 0.0;
    return 1;
  }
  if (cls == 1) {
    const int mode = rep.weighting;
    // Delta is periodic, so one turn brings it near the reference: 5 against a reference of 350
    // becomes 365, a difference of 15 instead of 345. At most one turn is added or taken, so the
    // input must lie within 540 degrees of the reference.
    if (mode == 0 || mode == 1 || mode == 11 || mode == 12) {
      if (pair[1] > *deltaRef + 180.0)
        pair[1] -= 360.0;
      else if (pair[1] < *deltaRef - 180.0)
        pair[1] += 360.0;
      if (mode != 11) return 2;
      pair[0] = 0.0;
      return 1;
    }
    double v3 = 0.0;
    const int count = ConvertPair(mode, pair[0], pair[1], v3, *angle);
    if (mode == 18) *value3 = v3;
    return count;
  }
  pair[1] = 0.0;
  if (rep.logIntensity != 0) pair[0] = LogIntensity(pair[0]);
  return 1;
}
