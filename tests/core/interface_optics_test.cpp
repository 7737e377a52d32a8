/*
 * Checks the Fresnel coefficients of a single interface and the way back from measured angles to a
 * dielectric constant. One table of reference cases, included into the namespace, drives most
 * tests: reflection and transmission are compared directly, and the ratio rp/rs is turned into psi
 * and delta and then inverted with PseudoEpsilon.
 */
#include "core/interface_optics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

#include "tests/core/fixtures/interface_optics_reference.inc"

// Difference of two angles in degrees, folded into -180 to 180. fmod leaves less than a full turn,
// so one correction is enough: 179 against -179 gives 358 and then -2.
double DeltaDiff(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

TEST(Fresnel, ReflectionMatchesTextbookFormsInTheConjugateConvention) {
  for (const InterfaceCase& c : kInterfaceCases) {
    Complex rp, rs;
    FresnelInterfaceR({c.e1re, c.e1im}, {c.e2re, c.e2im}, c.phi, rp, rs);
    EXPECT_NEAR(rp.re, c.rp_re, 1e-13) << c.e2re << " at " << c.phi;
    EXPECT_NEAR(rp.im, c.rp_im, 1e-13) << c.e2re << " at " << c.phi;
    EXPECT_NEAR(rs.re, c.rs_re, 1e-13) << c.e2re << " at " << c.phi;
    EXPECT_NEAR(rs.im, c.rs_im, 1e-13) << c.e2re << " at " << c.phi;
  }
}

TEST(Fresnel, TransmissionMatchesTextbookForms) {
  for (const InterfaceCase& c : kInterfaceCases) {
    // The transmission columns are not compared for cases marked as total reflection.
    if (c.total_reflection) continue;
    Complex tp, ts;
    FresnelInterfaceT({c.e1re, c.e1im}, {c.e2re, c.e2im}, c.phi, tp, ts);
    EXPECT_NEAR(tp.re, c.tp_re, 1e-13) << c.e2re << " at " << c.phi;
    EXPECT_NEAR(tp.im, c.tp_im, 1e-13) << c.e2re << " at " << c.phi;
    EXPECT_NEAR(ts.re, c.ts_re, 1e-13) << c.e2re << " at " << c.phi;
    EXPECT_NEAR(ts.im, c.ts_im, 1e-13) << c.e2re << " at " << c.phi;
  }
}

TEST(Fresnel, IdenticalMediaReflectNothingAndTransmitAll) {
  // A lossless medium, an absorbing one and one with a negative real part, so different branches
  // of the complex root are used.
  for (const Complex e : {Complex{2.25, 0}, Complex{15.07, 0.15}, Complex{-11.8, 1.2}}) {
    Complex rp, rs, tp, ts;
    FresnelInterfaceR(e, e, 50, rp, rs);
    FresnelInterfaceT(e, e, 50, tp, ts);
    EXPECT_NEAR(std::hypot(rp.re, rp.im), 0, 1e-14);
    EXPECT_NEAR(std::hypot(rs.re, rs.im), 0, 1e-14);
    EXPECT_NEAR(tp.re, 1, 1e-14);
    EXPECT_NEAR(tp.im, 0, 1e-14);
    EXPECT_NEAR(ts.re, 1, 1e-14);
    EXPECT_NEAR(ts.im, 0, 1e-14);
  }
}

TEST(BareSubstrate, PsiDeltaMatchClosedFormAndInvertToEpsilon) {
  for (const InterfaceCase& c : kInterfaceCases) {
    if (c.e1re != 1.0 || c.e1im != 0.0) continue;  // ambient must be vacuum
    Complex rp, rs;
    FresnelInterfaceR({c.e1re, c.e1im}, {c.e2re, c.e2im}, c.phi, rp, rs);
    const Complex rho = ComplexDiv(rp, rs);
    // The modulus of rp/rs is tan psi and its argument is delta, both taken to degrees here.
    const double psi = std::atan(ComplexAbs(rho)) * 180 / M_PI;
    const double delta = std::atan2(rho.im, rho.re) * 180 / M_PI;
    EXPECT_NEAR(psi, c.psi, 1e-11) << c.e2re;
    // Near psi = 0 the ratio is almost zero and its phase is only rounding noise, so delta is not
    // compared.
    if (c.psi > 1e-6) {
      EXPECT_NEAR(DeltaDiff(delta, c.delta), 0, 1e-9) << c.e2re;
    }
    if (c.phi == 0 || c.psi < 1e-6) continue;  // no information at normal incidence or Brewster
    // The inversion starts from the tabulated angles, not from those just computed, so an error in
    // the reflection cannot hide one here.
    const Complex eps = PseudoEpsilon(c.psi, c.delta, c.phi);
    EXPECT_NEAR(eps.re, c.e2re, 1e-9) << c.e2re;
    EXPECT_NEAR(eps.im, c.e2im, 1e-9) << c.e2re;
  }
}

TEST(PseudoEpsilon, AngleLimits) {
  const Complex at0 = PseudoEpsilon(20, 100, 0);
  EXPECT_EQ(at0.re, 1e-6);  // tan 0 = 0 and sin^2 raised to 1e-6
  EXPECT_EQ(at0.im, 0);
  const Complex at90 = PseudoEpsilon(20, 100, 90);
  const Complex at8999 = PseudoEpsilon(20, 100, 89.99);
  // Exact equality shows that 90 degrees is evaluated as 89.99, which keeps the tangent finite.
  EXPECT_EQ(at90.re, at8999.re);
  EXPECT_EQ(at90.im, at8999.im);
  EXPECT_TRUE(std::isfinite(at90.re));
}

}  // namespace
