// The line-shape library against independent values computed with mpmath
// (fixtures/line_shapes_reference.py): exact special functions, the kernels'
// defining formulas evaluated with exact Faddeeva and digamma functions,
// numerical principal-value Kramers-Kronig integrals of e2, and the
// parametric-semiconductor moments and shape by direct integration.
//
// Each tolerance is the accuracy the prescribed algorithm reaches; the
// measured figures are printed (RecordProperty and stdout) so that they can be
// quoted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/error_function.h"
#include "layers/dispersion/band_edge_line_shapes.h"
#include "layers/dispersion/line_shapes.h"
#include "layers/dispersion/psemi_line_shape.h"

namespace {

#include "tests/layers/dispersion/fixtures/line_shapes_reference.inc"

double Err(Complex got, double re, double im) { return std::hypot(got.re - re, got.im - im); }

void Report(const char* what, double value) {
  std::printf("[measured] %s = %.3g\n", what, value);
  ::testing::Test::RecordProperty(what, std::to_string(value));
}

// ---- special functions -----------------------------------------------------

TEST(LineShapeReference, FaddeevaHeldToTheAccuracyOfItsTwoBranches) {
  // Series region |x| < 3.9, |y| < 3: stops at an absolute change of 1e-6 in
  // |w|^2. Rational region: a three-pole approximation, poorest next to the
  // real axis just beyond |x| = 3.9 and near y = 3 for small x.
  double series_abs = 0.0, rational_abs = 0.0, far_rel = 0.0, upper_rel = 0.0;
  const double* series_at = nullptr;
  const double* rational_at = nullptr;
  for (const auto& r : kFaddeevaRef) {
    const Complex w = ComplexFaddeeva({r[0], r[1]});
    const double e = Err(w, r[2], r[3]);
    const bool series = std::fabs(r[0]) < 3.9 && std::fabs(r[1]) < 3.0;
    upper_rel = std::max(upper_rel, e / std::hypot(r[2], r[3]));
    if (series) {
      if (e > series_abs) series_abs = e, series_at = r;
    } else {
      if (e > rational_abs) rational_abs = e, rational_at = r;
      if (std::hypot(r[0], r[1]) >= 6.0) far_rel = std::max(far_rel, e / std::hypot(r[2], r[3]));
    }
  }
  Report("faddeeva_series_max_abs_error", series_abs);
  Report("faddeeva_rational_max_abs_error", rational_abs);
  Report("faddeeva_rational_rel_error_beyond_6", far_rel);
  Report("faddeeva_max_rel_error_upper_half_plane", upper_rel);
  if (series_at) std::printf("[measured] series worst at z = %g + %gi\n", series_at[0], series_at[1]);
  if (rational_at) std::printf("[measured] rational worst at z = %g + %gi\n", rational_at[0], rational_at[1]);
  EXPECT_LT(series_abs, 3e-5);
  EXPECT_LT(rational_abs, 3e-6);
  EXPECT_LT(upper_rel, 2e-4);
  EXPECT_LT(far_rel, 1e-5);
}

TEST(LineShapeReference, GaussianLineShapeIsDawsonAndGaussian) {
  double worst = 0.0;
  for (const auto& r : kGaussianRef) {
    const Complex g = GaussianLineShape(r[0]);
    worst = std::max(worst, Err(g, r[1], r[2]));
  }
  Report("gaussian_max_abs_error", worst);
  EXPECT_LT(worst, 1e-12);
  // The documented value at x = 1.
  EXPECT_NEAR(GaussianLineShape(1.0).re, -0.6071577, 5e-8);
}

TEST(LineShapeReference, ComplexErfOfTheCoreMatches) {
  for (const auto& r : kErfRef) {
    const Complex e = ComplexErf({r[0], r[1]});
    EXPECT_LT(Err(e, r[2], r[3]), 3e-7 * std::max(1.0, std::hypot(r[2], r[3])))
        << "erf(" << r[0] << ", " << r[1] << ")";
  }
}

TEST(LineShapeReference, DigammaMatchesEverywhereItsBranchesReach) {
  double worst = 0.0;
  for (const auto& r : kDigammaRef) {
    const Complex p = ComplexDigamma({r[0], r[1]});
    const double rel = Err(p, r[2], r[3]) / std::max(1.0, std::hypot(r[2], r[3]));
    worst = std::max(worst, rel);
    // Next to the pole at 0 the reflection's cotangent of pi (1 - z) loses
    // eps/|z| to the rounding of its argument.
    const double tol = std::hypot(r[0], r[1]) < 1e-3 ? 2e-8 : 5e-9;
    EXPECT_LT(rel, tol) << "psi(" << r[0] << ", " << r[1] << ")";
  }
  Report("digamma_max_rel_error", worst);
  EXPECT_NEAR(ComplexDigamma({10.0, 0.0}).re, 2.2517526, 5e-8);
  EXPECT_NEAR(ComplexDigamma({0.25, 0.0}).re, -4.2274535, 5e-8);
  // The limit at z = 1 exactly, and through the duplication at z = 2.
  EXPECT_NEAR(ComplexDigamma({1.0, 0.0}).re, -0.5772156649, 1e-10);
  EXPECT_NEAR(ComplexDigamma({2.0, 0.0}).re, 1.0 - 0.5772156649015329, 1e-10);
}

TEST(LineShapeReference, ExponentialIntegralsToTheirSeriesTolerance) {
  double worst = 0.0;
  for (const auto& r : kEiRef) {
    const double rel = std::fabs(ExpIntegralEi(r[0]) - r[1]) / std::fabs(r[1]);
    worst = std::max(worst, rel);
  }
  Report("ei_max_rel_error", worst);
  EXPECT_LT(worst, 2e-7);
  double worst1 = 0.0;
  for (const auto& r : kE1Ref) {
    worst1 = std::max(worst1, std::fabs(ExpIntegralE1(r[0]) - r[1]) / r[1]);
  }
  Report("e1_max_rel_error", worst1);
  EXPECT_LT(worst1, 2e-7);
  EXPECT_EQ(ExpIntegralEi(0.0), 0.0);
  EXPECT_EQ(ExpIntegralEi(-3.0), 0.0);
}

// ---- kernels -------------------------------------------------------------------

Complex Eval(const KernelRef& k) {
  const double* a = k.a;
  const std::string n = k.kernel;
  if (n == "GaussLorentz") return GaussLorentzLineShape(a[0], a[1], a[2], a[3], a[4], nullptr, nullptr);
  if (n == "Glad") return GladLineShape(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  if (n == "Cppb") return CppbLineShape(a[0], a[1], a[2], a[3], a[4], a[5]);
  if (n == "Tolo") return ToloLineShape(a[0], a[1], a[2], a[3], a[4], a[5]);
  if (n == "Cpm0") return Cpm0LineShape(a[0], a[1], a[2], a[3]);
  if (n == "Cpm1") return Cpm1LineShape(a[0], a[1], a[2], a[3]);
  if (n == "Cpm2") return Cpm2LineShape(a[0], a[1], a[2], a[3]);
  if (n == "Cpm3") return Cpm3LineShape(a[0], a[1], a[2], a[3]);
  if (n == "DrudeRhoTau") return DrudeRhoTau(a[0], a[1], a[2]);
  if (n == "LorentzLB") return LorentzLBLineShape(a[0], a[1], a[2], a[3], a[4]);
  if (n == "LorentzPB") return LorentzPBLineShape(a[0], a[1], a[2], a[3], a[4]);
  if (n == "Tanguy") return TanguyLineShape(a[0], a[1], a[2], a[3], a[4], a[5]);
  if (n == "Holden0") return Holden0LineShape(a[0], a[1], a[2], a[3], a[4], a[5], static_cast<int>(a[6]));
  if (n == "TaucLorentz") return TaucLorentz(a[0], a[1], a[2], a[3], a[4]);
  if (n == "TaucLorentzN") return TaucLorentzNLineShape(a[0], a[1], a[2], a[3], a[4], a[5]);
  if (n == "CodyLorentz") return CodyLorentzLineShape(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  ADD_FAILURE() << "unknown kernel " << n;
  return {0.0, 0.0};
}

// Relative tolerance per kernel: the Voigt kernels inherit the Faddeeva
// approximation, the Cody-Lorentz tail the exponential integrals' 1e-7; the
// rest are exact closed forms.
double Tolerance(const std::string& n) {
  if (n == "GaussLorentz" || n == "Glad") return 5e-5;
  if (n == "CodyLorentz") return 1e-7;
  if (n == "TaucLorentz" || n == "TaucLorentzN") return 1e-12;
  if (n == "Tanguy") return 1e-9;  // through the digamma function
  return 1e-10;
}

TEST(LineShapeReference, EveryKernelMatchesItsIndependentValue) {
  std::map<std::string, double> worst;
  for (const auto& k : kKernelRef) {
    const Complex v = Eval(k);
    const double scale = std::hypot(k.re, k.im);
    const double rel = Err(v, k.re, k.im) / scale;
    EXPECT_LT(rel, Tolerance(k.kernel))
        << k.kernel << " at E = " << k.a[0] << ": got (" << v.re << ", " << v.im << "), want ("
        << k.re << ", " << k.im << ")";
    if (std::strcmp(k.kernel, "TaucLorentz") == 0) {
      // e1 alone against the principal-value integral, as relative error.
      EXPECT_LT(std::fabs(v.re - k.re), 1e-9 * std::fabs(k.re)) << "E = " << k.a[0];
      // e2 is exactly 0 below the gap.
      if (k.a[0] <= k.a[4]) {
        EXPECT_EQ(v.im, 0.0);
      }
    }
    double& w = worst[k.kernel];
    w = std::max(w, rel);
  }
  for (const auto& [name, w] : worst) Report(("kernel_max_rel_error_" + name).c_str(), w);
}

TEST(LineShapeReference, VoigtAreaMatchesTheExactProfile) {
  for (const auto& r : kVoigtAreaRef) {
    const double amp = r[0], en = r[1], br = r[2], bmix = r[3];
    // Composite Simpson over E in [0, 60], the tail beyond falling as 1/E^3.
    const int n = 600000;
    const double h = 60.0 / n;
    double s = 0.0;
    for (int i = 0; i <= n; ++i) {
      const double wgt = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
      s += wgt * GaussLorentzLineShape(i * h, amp, en, br, bmix, nullptr, nullptr).im;
    }
    s *= h / 3.0;
    EXPECT_NEAR(s, r[4], 1e-4 * r[4]) << "En = " << en << ", Br = " << br;
  }
}

TEST(LineShapeReference, GaussianImaginaryPartIntegratesToSqrtPi) {
  double s = 0.0;
  const double h = 1e-3;
  for (int i = -8000; i <= 8000; ++i) s += GaussianLineShape(i * h).im;
  EXPECT_NEAR(s * h, std::sqrt(M_PI), 1e-12);
}

// ---- parametric semiconductor --------------------------------------------------------

TEST(LineShapeReference, MomentTablesMatchDirectIntegration) {
  double worst = 0.0;
  for (const auto& r : kMomentEntryRef) {
    const Complex v = PSemiMomentEntry(static_cast<int>(r[0]), static_cast<int>(r[1]));
    const double rel = Err(v, r[2], r[3]) / std::max(1.0, std::hypot(r[2], r[3]));
    worst = std::max(worst, rel);
  }
  Report("moment_table_max_rel_error", worst);
  EXPECT_LT(worst, 1e-10);
}

TEST(LineShapeReference, MomentInterpolationErrorInsideAndBeyondTheTable) {
  double inside = 0.0, beyond_re = 0.0;
  for (const auto& r : kMomentInterpRef) {
    Complex out[5];
    TableInterp4(r[1], out, 5);
    const int i = static_cast<int>(r[0]);
    const double scale = std::max(1.0, std::hypot(r[2], r[3]));
    if (std::fabs(r[1]) < 20.0) {
      inside = std::max(inside, Err(out[i], r[2], r[3]) / scale);
    } else {
      beyond_re = std::max(beyond_re, std::fabs(out[i].re - r[2]) / scale);
      EXPECT_NEAR(out[i].im, r[3], 1e-12 * scale);
    }
  }
  Report("moment_interp_max_rel_error_inside", inside);
  Report("moment_interp_max_rel_error_beyond_20", beyond_re);
  EXPECT_LT(inside, 1e-7);
  EXPECT_LT(beyond_re, 1e-3);
}

TEST(LineShapeReference, PSemiLineShapeMatchesItsDefiningIntegrals) {
  double worst_re = 0.0, worst_im = 0.0;
  for (const auto& r : kPSemiRef) {
    const Complex v = PSemiLineShape(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9],
                                     r[10], r[11], r[12]);
    const double scale = std::hypot(r[13], r[14]);
    worst_re = std::max(worst_re, std::fabs(v.re - r[13]) / scale);
    worst_im = std::max(worst_im, std::fabs(v.im - r[14]) / scale);
    EXPECT_LT(std::fabs(v.re - r[13]), 1e-3 * scale) << "E = " << r[0];
    EXPECT_LT(std::fabs(v.im - r[14]), 1e-6 * scale) << "E = " << r[0];
  }
  Report("psemi_max_rel_error_real", worst_re);
  Report("psemi_max_rel_error_imag", worst_im);
}

}  // namespace
