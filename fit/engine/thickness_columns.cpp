/*
 * Picks out the free film thicknesses whose derivatives can be taken in closed form, and turns
 * derivatives of Psi and Delta into derivatives of the values the fit compares.
 * FindThicknessColumns fills two parallel lists, the parameter's place in column and its film in
 * request.layer, which share one count. DataRepDerivative applies the chain rule for the weighting
 * mode, with PseudoEpsilonDerivative doing the work for modes 5 to 7. Angles arrive in degrees and
 * are turned to radians where a derivative needs it.
 */
#include "fit/engine/thickness_columns.h"

#include <cmath>

#include "core/fit_port.h"
#include "core/interface_optics.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parm_list.h"
#include "fit/engine/fit_problem.h"
#include "fit/engine/fit_represent.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"

namespace {

constexpr double kColDeg = 3.14159265358979323846 / 180.0;

// The derivatives of PseudoEpsilon (core/interface_optics) by Psi and Delta
// in radians, through its own intermediate terms.
void PseudoEpsilonDerivative(double psi, double delta, double phi, double dPsiRad, double dDeltaRad,
                             double* de1, double* de2) {
  // Keeps the tangent finite near grazing incidence: phi = 90 becomes 89.99, whose tangent is
  // about 5730.
  if (phi < -89.99) {
    phi = -89.99;
  } else if (phi > 89.99) {
    phi = 89.99;
  }
  const double t = std::tan(psi * kColDeg);
  const double dt = (1.0 + t * t) * dPsiRad;
  const double cd = std::cos(delta * kColDeg), sd = std::sin(delta * kColDeg);
  // a and b are the real and imaginary parts of rho = tan Psi exp(i Delta), d is |1 + rho|
  // squared, and m - i h is tan phi (1 - rho) / (1 + rho).
  const double a = t * cd, b = t * sd;
  const double da = dt * cd - t * sd * dDeltaRad;
  const double db = dt * sd + t * cd * dDeltaRad;
  const double d = (1.0 + a) * (1.0 + a) + b * b;
  const double dd = 2.0 * (1.0 + a) * da + 2.0 * b * db;
  const double tanPhi = std::tan(phi * kColDeg);
  const double m = tanPhi * (1.0 - a * a - b * b) / d;
  const double h = tanPhi * 2.0 * b / d;
  // Quotient rule with m and h reused: the second term is the value itself times dd / d.
  const double dm = tanPhi * (-2.0 * a * da - 2.0 * b * db) / d - m * dd / d;
  const double dh = tanPhi * 2.0 * db / d - h * dd / d;
  double s = std::sin(phi * kColDeg);
  s *= s;
  // The floor is met below about 0.06 degrees of incidence, where the derivatives would otherwise
  // fade to zero.
  if (s < 1e-6) s = 1e-6;
  *de1 = (2.0 * m * dm - 2.0 * h * dh) * s;
  *de2 = 2.0 * (dm * h + m * dh) * s;
}

}  // namespace

void FindThicknessColumns(const FitProblem& problem, const Model* model, const DataSet& exp,
                          bool off, ThicknessColumns& out) {
  // Both counts are cleared before the first return, so a refused model leaves an empty request
  // and not the last one's films.
  out.count = 0;
  out.request.count = 0;
  if (off || model == nullptr || !ThicknessKeepsOpticalConstants(model) ||
      ports::Fit().TimeFunctionsInUse() != 0)
    return;
  // j is the place among the free parameters and k the record it stands for; out.column must hold
  // j. Thicknesses beyond kThicknessDerivsMax get no closed-form column.
  for (int j = 0; j < problem.parms.nfit2 && out.count < kThicknessDerivsMax; ++j) {
    const int k = problem.system.freeIndex[j];
    // A parameter with dependents moves more than its own film, so one film's derivative would not
    // be its whole effect. The index range is tested before entries is read.
    const FitParmRecord& p = problem.parms.records[k];
    if (problem.list == nullptr || p.hasDependents || p.listIndex < 0 ||
        p.listIndex >= problem.list->count)
      continue;
    if (problem.list->entries[p.listIndex].kind != static_cast<int>(FitParmKind::Thickness))
      continue;
    // A parameter of one wavelength or one group acts on some points only.
    if (p.wvl > 300 || (exp.modeExtra == 1 && p.wvl > 0)) continue;
    const int film = ThicknessDerivsFilmOf(model, p.value);
    if (film < 1) continue;
    out.column[out.count] = j;
    out.request.layer[out.count] = film;
    ++out.count;
  }
  out.request.count = out.count;
}

void DataRepDerivative(int weighting, int type, double psi, double delta, float angle, double dPsi,
                       double dDelta, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  const int cls = type >= 0 && type < kDataTypeCount ? DataTypes[type].typeClass : 0;
  if (cls != 1) return;
  const int mode = weighting;
  // Modes outside 0 to 18 are treated like mode 0, and the derivatives pass through in degrees.
  if (mode == 0 || mode == 1 || mode == 12 || mode < 0 || mode > 18) {
    out[0] = dPsi;
    out[1] = dDelta;
    return;
  }
  if (mode == 3) {
    out[0] = dPsi;
    return;
  }
  if (mode == 11) {
    out[1] = dDelta;
    return;
  }
  const double dp = dPsi * kColDeg, dd = dDelta * kColDeg;
  // Mode 5 keeps both parts, 6 the first and 7 the second.
  if (mode >= 5 && mode <= 7) {
    double de1, de2;
    PseudoEpsilonDerivative(psi, delta, angle, dp, dd, &de1, &de2);
    out[0] = mode == 7 ? 0.0 : de1;
    out[1] = mode == 6 ? 0.0 : de2;
    return;
  }
  const double cd = std::cos(delta * kColDeg), sd = std::sin(delta * kColDeg);
  if (mode == 2 || mode == 4) {
    const double t = std::tan(psi * kColDeg);
    out[0] = mode == 2 ? (1.0 + t * t) * dp : 0.0;
    out[1] = -sd * dd;
    return;
  }
  // Real and imaginary parts of rho: mode 8 keeps both, 9 the real part, 10 the imaginary part.
  if (mode >= 8 && mode <= 10) {
    const double t = std::tan(psi * kColDeg), dt = (1.0 + t * t) * dp;
    out[0] = mode == 10 ? 0.0 : dt * cd - t * sd * dd;
    out[1] = mode == 9 ? 0.0 : dt * sd + t * cd * dd;
    return;
  }
  // 13 to 18: N = cos 2Psi, C = sin 2Psi cos Delta, S = sin 2Psi sin Delta.
  const double c2 = std::cos(2.0 * psi * kColDeg), s2 = std::sin(2.0 * psi * kColDeg);
  // At Psi = 45 and dPsi = 1 degree, s2 is 1 and dn is -0.0349, while c2 is 0 and leaves dc and ds
  // to Delta alone.
  const double dn = -2.0 * s2 * dp;
  const double dc = 2.0 * c2 * cd * dp - s2 * sd * dd;
  const double ds = 2.0 * c2 * sd * dp + s2 * cd * dd;
  switch (mode) {
    case 13: out[0] = dn, out[1] = dc; return;
    case 14: out[0] = dn, out[1] = ds; return;
    case 15: out[0] = dn; return;
    case 16: out[1] = dc; return;
    case 17: out[1] = ds; return;
    // Mode 18 is the one left here, and the one that fills all three values.
    default: out[0] = dn, out[1] = dc, out[2] = ds; return;
  }
}
