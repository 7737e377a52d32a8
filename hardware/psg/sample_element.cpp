/*
 * Turns the sample values of a detector slot into the element's 4x4 matrix, in a form chosen by
 * fts. ElementMatrix fills an N, C, S, W layout, goes through JonesSampleMatrix, or asks the
 * hardware port for a model's matrix. It returns a reference to the element's own Matrix, so the
 * next call overwrites what an earlier caller still refers to. The anisotropy values are globals,
 * the same for every slot and element.
 */
#include "hardware/psg/sample_element.h"

#include <cmath>

#include "core/hardware_port.h"
#include "core/polarization.h"

Complex AnisoAsp{0.0, 0.0}, AnisoAps{0.0, 0.0}, AnisoSs{0.0, 0.0};

namespace {

constexpr double kSampleElementDeg = 3.141592653589793238462643383279502884 / 180.0;

// tan psi (cos delta + i sin delta) from a (psi, delta) pair in degrees.
Complex RatioOfAngles(double psi, double delta) {
  const double t = std::tan(psi * kSampleElementDeg);
  return {t * std::cos(delta * kSampleElementDeg), t * std::sin(delta * kSampleElementDeg)};
}

}  // namespace

RMat4 SampleMatrixNCSW(double n, double c, double s, double w) {
  return RMat4Set(1.0, -n, 0.0, 0.0, -n, w, 0.0, 0.0, 0.0, 0.0, c, s, 0.0, 0.0, -s, c);
}

// N = 0.6 and C = 0 give S = 0.8. A sum of squares above 1 gives 0. The root is never negative, so
// the sign of S is not recovered.
double SampleElement::DerivedS(int slot) {
  const double f = 1.0 - SlotN[slot] * SlotN[slot] - SlotC[slot] * SlotC[slot];
  SlotS[slot] = f > 0.0 ? std::sqrt(f) : 0.0;
  return SlotS[slot];
}

RMat4 SampleElement::JonesSampleMatrix(int slot) const {
  Complex rho, y, z;
  if (AnisoForm == 2) {
    rho = {SlotPsi[slot], SlotDelta[slot]};
    y = AnisoAsp;
    z = AnisoAps;
  } else {
    rho = RatioOfAngles(SlotPsi[slot], SlotDelta[slot]);
    y = RatioOfAngles(AnisoAsp.re, AnisoAsp.im);
    z = RatioOfAngles(AnisoAps.re, AnisoAps.im);
  }
  switch (fts) {
    case 501: {
      const double r = 2.0 - ComplexNorm(rho) - ComplexNorm(y) - ComplexNorm(z);
      // The floor 0.00001 is the square root of 1e-10, so w joins smoothly at the limit and stays
      // above 0.
      const Complex w{r > 1e-10 ? std::sqrt(r) : 0.00001, 0.0};
      return JonesToMueller(rho, w, y, z);
    }
    case 502: return JonesToMueller(rho, AnisoSs, y, z);
    // Here z is taken relative to rho, hence the product; types 501 and 502 pass it unscaled.
    default: return JonesToMueller(rho, {1.0, 0.0}, y, ComplexMul(z, rho));
  }
}

const RMat4& SampleElement::ElementMatrix(const CalPoint& p) {
  const int slot = p.Slot;
  ModelMissing = 0;
  double n, c, s;
  switch (fts) {
    case 0:
    case 30:
    case 31:
    case 32: {
      const int variant = fts == 31 ? 2 : fts == 32 ? 3 : 1;
      BeamPsiDeltaToNcs(variant, SlotPsi[slot], SlotDelta[slot], SlotDepol[slot], n, c, s);
      Matrix = SampleMatrixNCSW(n, c, s, 1.0);
      break;
    }
    case 20:
    case 21:
      s = fts == 20 ? DerivedS(slot) : SlotS[slot];
      Matrix = SampleMatrixNCSW(SlotN[slot], SlotC[slot], s, 1.0);
      break;
    case 25:
    case 26:
      // Type 25 overwrites SlotS, so a later switch to type 26 starts from the derived value.
      s = fts == 25 ? DerivedS(slot) : SlotS[slot];
      Matrix = SampleMatrixNCSW(SlotN[slot], SlotC[slot], s, SlotW[slot]);
      break;
    case 1:
    case 501:
    case 502:
      SampleMueller = JonesSampleMatrix(slot);
      Matrix = SampleMueller;
      break;
    case 10:
      if (ports::Hardware().ModelMuellerAt(p.wvl, p.ang, &SampleMueller))
        Matrix = SampleMueller;
      else
        ModelMissing = 1;
      break;
    // Other types use SampleMueller as it stands, so it must be filled before the call.
    default: Matrix = SampleMueller; break;
  }
  return Matrix;
}
