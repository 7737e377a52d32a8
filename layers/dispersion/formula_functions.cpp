/*
 * Computes the spectral and point-reading functions of the formula language, one instruction at a
 * time. EqnFunctionArgCount says how many stack values a code takes, and EqnSpectralStep reads
 * them in place, deepest first, combines them with the photon energy held in the imaginary part of
 * the machine's argument, and writes one complex result. The resonance formulas are worked out
 * here, while the longer line shapes are delegated after their arguments have been conditioned.
 * Functions that read layers, point values or fit parameters go through the calculation context or
 * the fit port, and where one of these is needed but unavailable the step fails with
 * kEqnErrNoService.
 */
#include "layers/dispersion/formula_functions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "core/fit_port.h"
#include "layers/dispersion/band_edge_line_shapes.h"
#include "layers/dispersion/formula_equation.h"
#include "layers/dispersion/line_shapes.h"
#include "model/optics/calc_context.h"
#include "model/optics/element_values.h"
#include "model/eqn_layer_access.h"

namespace {

// Truncates toward zero (2.9 gives 2, -2.9 gives -2) and saturates at the int limits, because
// casting an out-of-range double is undefined in C++. The negated test also catches NaN, which
// fails both comparisons and ends up as the smallest int.
int FormulaFunctionsTruncInt(double x) {
  if (!(x > -2147483648.0 && x < 2147483648.0)) return x > 0 ? 2147483647 : -2147483647 - 1;
  return static_cast<int>(x);
}

// Sets the error and returns 0, so a case can fail with a single return statement. The result is
// left unwritten. The keyword is part of the logged text, so messages for different functions stay
// distinct.
int Missing(EqnMachine& m, int code, const char* what) {
  const char* name = Equation_CodeText(code);
  const std::string text = std::string("Formula function ") + (name ? name : "?") + " " + what;
  LogCalcOnce(text.c_str());
  m.error = kEqnErrNoService;
  return 0;
}

Complex FormulaFunctionsDiv(Complex a, Complex b) { return ComplexDiv(a, b); }

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One wavenumber (1/cm) in eV is 1/8064.516129: TOLOCM( takes its energies in
// 1/cm and so sees E in that unit.
constexpr double kWavenumbersPerEv = 8064.516129;
// Full width at half maximum to the Gaussian's 1/e half width: 1/(2 sqrt(ln 2)).
constexpr double kGaussianWidth = 0.600561204;

}  // namespace

void EqnFunctions_ResetForTests() {}

// Index 1 selects the time and 2 the stamp; any other index yields 0 without an error.
double EqnPointTimeValue(const CalcContext& cx, int index) {
  if (index == 1) return cx.CalcTimeSeconds;
  if (index == 2) return cx.CalcStampValue;
  return 0.0;
}
double EqnPointTransX(const CalcContext& cx, int) { return cx.CalcTimeSeconds; }
double EqnPointTransY(const CalcContext& cx, int) { return cx.CalcStampValue; }

// Each count must equal the highest argument index EqnSpectralStep reads for that code, plus one;
// a smaller count would let a case read past its own arguments. 0 means the code does not belong
// to this family.
int EqnFunctionArgCount(int code) {
  switch (code) {
    case kEqnLorentz: case kEqnHarmonic: case kEqnGaussian: return 3;
    case kEqnCppb: return 5;
    case kEqnTaucLor: return 4;
    case kEqnTauc: case kEqnPole: case kEqnDrude: return 2;
    case kEqnIonic: case kEqnIonic2: return 4;
    case kEqnCpm0: case kEqnCpm1: case kEqnCpm2: case kEqnCpm3: return 3;
    case kEqnLayerNk: case kEqnLayerEps: case kEqnUser: case kEqnUserTime:
    case kEqnTransX: case kEqnTransY: case kEqnFitParm: return 1;
    case kEqnTolo: case kEqnToloCm: case kEqnGaussLor: return 4;
    case kEqnGlad: case kEqnGladCm: return 6;
    case kEqnTanguy: return 5;
    case kEqnCodyLor: return 7;
    case kEqnHolden0: return 6;
    case kEqnTaucLorN: return 5;
    default: return 0;
  }
}

// Takes `first` as the stack index of the deepest argument, so arg[0] is the first one written in
// the formula. Returns 1 with the result set, or 0 with the error set and the result untouched.
// Each case assigns the result last, after its arguments have been read.
int EqnSpectralStep(EqnMachine& m, int code, Complex* result, int first) {
  const Complex* arg = m.stack + first;
  double& e = m.argument.im;  // the pole guards move E for the rest of the run
  switch (code) {
    case kEqnLorentz: {
      // Width and energy enter by magnitude, so their signs do not matter, and the small addend
      // keeps the damping term from vanishing at zero width. With arguments 2, 3, 0.5 at E = 3 the
      // denominator is about -1.5i and the numerator 3, giving 2i: the amplitude is the peak
      // height of the imaginary part.
      const double b = std::fabs(arg[2].re) + 1e-8;
      const double e0 = std::fabs(arg[1].re);
      const Complex den{e0 * e0 - e * e, -b * e};
      *result = FormulaFunctionsDiv(ComplexMulReal(arg[0], b * e0), den);
      return 1;
    }
    case kEqnHarmonic: {
      // Here b is half the given width. The second term mirrors the resonance at -e0; at E = 0 the
      // two terms are conjugates, so their sum is real.
      const double b = 0.5 * std::fabs(arg[2].re) + 1e-8;
      const double e0 = std::fabs(arg[1].re);
      const Complex sum = ComplexAdd(RealDivComplex(1.0, {e0 - e, -b}),
                                     RealDivComplex(1.0, {e0 + e, b}));
      *result = ComplexMul(ComplexMulReal(arg[0], b), sum);
      return 1;
    }
    case kEqnTauc: {
      const double eg = std::fabs(arg[1].re);
      if (e > eg) {
        // The swapped parts below multiply the amplitude by i, so a real amplitude contributes
        // only to the imaginary part. Amplitude 2 and gap 1 at E = 3 give f = 4 and a result of
        // 8i; at or below the gap the result is zero.
        const double f = (e - eg) * (e - eg) / (eg * eg);
        *result = ComplexMulReal({-arg[0].im, arg[0].re}, f);
      } else {
        *result = {0.0, 0.0};
      }
      return 1;
    }
    case kEqnPole: {
      // An undamped term has no finite value exactly at its pole, so that one energy yields 0
      // instead of a division by zero.
      const double e0 = std::fabs(arg[1].re);
      *result = e == e0 ? Complex{0.0, 0.0} : ComplexDivReal(arg[0], e0 * e0 - e * e);
      return 1;
    }
    case kEqnDrude: {
      // The minus sign makes the real part negative and the imaginary part positive for a positive
      // amplitude: amplitude 1, width 1 and E = 1 give about -0.5 + 0.5i.
      const double b = std::fabs(arg[1].re) + 1e-8;
      *result = FormulaFunctionsDiv(ComplexMulReal(arg[0], -b), {e * e, b * e});
      return 1;
    }
    case kEqnIonic: {
      const double t = arg[0].re;
      const double b = std::fabs(arg[3].re);
      // Without damping the denominator is zero at E = t, so E is shifted slightly. Since e is a
      // reference into the machine's argument, later instructions see the shifted energy too.
      if (b == 0.0 && e == t) e = t + 1e-6;
      // At E = 0 the term reduces to arg[1] - arg[2], so the sum is arg[1]; far above t the term
      // fades and arg[2] remains.
      const Complex term = FormulaFunctionsDiv(ComplexMulReal(ComplexSub(arg[2], arg[1]), t * t),
                                               {e * e - t * t, b * e});
      *result = ComplexAdd(arg[2], term);
      return 1;
    }
    case kEqnIonic2: {
      const double teo = arg[0].re;
      const double b = std::fabs(arg[3].re);
      // Squared because r compares squared energies; zero is replaced so that r stays finite.
      double l = arg[1].re * arg[1].re;
      if (l == 0.0) l = 1e-6;
      const double r = teo * teo / l;
      if (b == 0.0 && e == teo) e = teo + 1e-6;
      // The factor 1 - r makes the bracket equal 1 at E = 0, so arg[2] is the low-energy value,
      // and r times arg[2] the high-energy one. With teo = 2 and arg[1] = 4, r is 0.25 and the
      // bracket runs from 0.75 + 0.25 = 1 down to 0.25.
      const Complex frac = RealDivComplex(teo * teo * (1.0 - r), {teo * teo - e * e, -b * e});
      *result = ComplexMul(arg[2], ComplexAddReal(frac, r));
      return 1;
    }
    case kEqnLayerNk:
    case kEqnLayerEps: {
      if (m.cx == nullptr) return Missing(m, code, "has no calculation to ask");
      // 12400 / E: the wavelength in Angstrom of the photon energy.
      const int n = FormulaFunctionsTruncInt(arg[0].re);
      const double wvl = 12400.0 / e;
      *result = code == kEqnLayerNk ? EqnLayerN(*m.cx, n, wvl) : EqnLayerEps(*m.cx, n, wvl);
      return 1;
    }
    case kEqnUser: {
      // The values a setter element gave the point being evaluated; a bare
      // step (no point) reads the calling thread's.
      CalcContext& cx = m.cx != nullptr ? *m.cx : CalcCx();
      *result = {ElementUserValue(cx, FormulaFunctionsTruncInt(arg[0].re)), 0.0};
      return 1;
    }
    case kEqnFitParm: {
      double value = 0.0;
      // The port reports whether it could supply the value; if not, the step fails rather than
      // passing on the initial 0.
      if (!ports::Fit().ExpandedParmValue(FormulaFunctionsTruncInt(arg[0].re), &value))
        return Missing(m, code, "has no fit parameters to read");
      *result = {value, 0.0};
      return 1;
    }
    case kEqnUserTime:
    case kEqnTransX:
    case kEqnTransY: {
      // Unlike USER(, these have no fallback to the calling thread's context, so a bare step
      // fails.
      if (m.cx == nullptr) return Missing(m, code, "has no point to read");
      const int index = FormulaFunctionsTruncInt(arg[0].re);
      const double v = code == kEqnUserTime ? EqnPointTimeValue(*m.cx, index)
                       : code == kEqnTransX ? EqnPointTransX(*m.cx, index)
                                            : EqnPointTransY(*m.cx, index);
      *result = {v, 0.0};
      return 1;
    }
    case kEqnGaussian: {
      // Converts a full width into the scale of the exponent: a width of 2 gives s = 1.2011, and
      // at a distance of 1 from the center (1/s) squared is 0.693, or ln 2, where exp(-x*x) is one
      // half. The shape mirrored at -e0 is subtracted.
      const double s = kGaussianWidth * std::fabs(arg[2].re) + 1e-8;
      const double e0 = std::fabs(arg[1].re);
      const Complex g = ComplexSub(GaussianLineShape((e - e0) / s), GaussianLineShape((e + e0) / s));
      *result = ComplexMul(arg[0], g);
      return 1;
    }
    case kEqnCppb:
      *result = CppbLineShape(e, arg[0].re, arg[1].re, arg[2].re, arg[3].re, arg[4].re);
      return 1;
    // The second and third arguments are taken by magnitude and the third is kept above zero,
    // while the first and last keep their sign.
    case kEqnTaucLor:
      *result = TaucLorentz(e, arg[0].re, std::fabs(arg[1].re), std::fabs(arg[2].re) + 1e-8, arg[3].re);
      return 1;
    case kEqnCpm0: *result = Cpm0LineShape(e, arg[0].re, arg[1].re, arg[2].re); return 1;
    case kEqnCpm1: *result = Cpm1LineShape(e, arg[0].re, arg[1].re, arg[2].re); return 1;
    case kEqnCpm2: *result = Cpm2LineShape(e, arg[0].re, arg[1].re, arg[2].re); return 1;
    case kEqnCpm3: *result = Cpm3LineShape(e, arg[0].re, arg[1].re, arg[2].re); return 1;
    case kEqnTolo:
    case kEqnToloCm: {
      // Only E is converted; the arguments are passed on as given, so 1 eV is compared with them
      // as 8064.516129.
      const double x = code == kEqnToloCm ? e * kWavenumbersPerEv : e;
      *result = ToloLineShape(x, 1.0, arg[0].re, arg[1].re, arg[2].re, arg[3].re);
      return 1;
    }
    case kEqnGaussLor:
      *result = GaussLorentzLineShape(e, arg[0].re, arg[1].re, arg[2].re, arg[3].re, nullptr, nullptr);
      return 1;
    case kEqnGlad:
    case kEqnGladCm:  // the same term: its energies are taken in the unit E has
      *result = GladLineShape(e, arg[0].re, arg[1].re, arg[2].re, arg[3].re, arg[4].re, arg[5].re);
      return 1;
    // The last argument is given as a logarithm: exp keeps the value passed on positive, and 0
    // stands for 1.
    case kEqnTanguy:
      *result = TanguyLineShape(e, arg[0].re, std::fabs(arg[1].re), std::fabs(arg[2].re) + 1e-8,
                                arg[3].re, std::exp(arg[4].re));
      return 1;
    case kEqnCodyLor:
      *result = CodyLorentzLineShape(e, arg[0].re, std::fabs(arg[1].re), std::fabs(arg[2].re) + 1e-8,
                                     arg[3].re, arg[4].re, arg[5].re, arg[6].re);
      return 1;
    case kEqnHolden0: {
      // Bounds the count taken from the formula: zero, negative and NaN inputs become 1, and huge
      // ones stop at a million.
      const int states = ClampInt(FormulaFunctionsTruncInt(arg[0].re), 1, 1000000);
      *result = Holden0LineShape(e, arg[1].re, std::fabs(arg[2].re),
                                 std::max(std::fabs(arg[3].re), 1e-10), arg[4].re, arg[5].re, states);
      return 1;
    }
    case kEqnTaucLorN: {
      // The order is truncated and held to 1 through 4, so 2.9 acts as 2 and 7 as 4. This local m
      // hides the machine parameter of the same name within the case.
      const int m = ClampInt(FormulaFunctionsTruncInt(arg[0].re), 1, 4);
      *result = TaucLorentzNLineShape(e, arg[1].re, std::fabs(arg[2].re),
                                      std::max(std::fabs(arg[3].re), 1e-10), arg[4].re,
                                      static_cast<double>(m));
      return 1;
    }
    // Reached by codes for which EqnFunctionArgCount returns 0, so a code added to one switch
    // needs its case in the other.
    default: return Missing(m, code, "is not a function of this family");
  }
}
