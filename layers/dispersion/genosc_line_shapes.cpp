/*
 * Computes the complex contribution of one oscillator row to the dielectric function at a single
 * wavelength. GenOsc_RowTerm picks a function by the row's type; that function turns the
 * wavelength into the abscissa its formula needs, scales the amplitude as the form asks, and then
 * evaluates a closed formula or calls a shared kernel. The caller passes both L and its
 * reciprocal, and the two must agree because some types read only one of them. No state is kept
 * between calls, but a Gauss-Lorentz row gets its derived widths written back, so the row cannot
 * be const.
 */
#include "layers/dispersion/genosc_line_shapes.h"

#include <cmath>

#include "core/drude_carriers.h"
#include "core/math_constants.h"
#include "layers/dispersion/band_edge_line_shapes.h"
#include "layers/dispersion/line_shapes.h"
#include "layers/dispersion/psemi_line_shape.h"

namespace {

constexpr Complex kZero{0.0, 0.0};

// The Gaussian's sigma per unit of full width at half maximum.
constexpr double kGaussFwhm = 0.600561204;

// Photon energy and wavenumber from the reciprocal wavelength.
inline double Energy(double invL) { return invL * 1.24e4; }
// At L = 5000 Angstrom invL is 2e-4, which gives 20000 1/cm here and 2.48 eV from Energy.
inline double Wavenumber(double invL) { return invL * 1e8; }

// The abscissa of a peak form: E for forms 0-2, the wavenumber for 5-7;
// false for a form without a formula.
inline bool Abscissa(int form, double invL, double& x) {
  if (form >= 0 && form <= 2) {
    x = Energy(invL);
    return true;
  }
  if (form >= 5 && form <= 7) {
    x = Wavenumber(invL);
    return true;
  }
  // Forms 3, 4, 8 and 9 end here with x untouched, so a caller must return before using x.
  return false;
}

// The three amplitude forms of the peak types: 0 plain, 1 per width,
// 2 position per width.
inline int PeakVariant(int form) { return form % 5; }

// The Gaussian-type amplitude of forms 0/5, 1/6 and 2/7 with clamped
// position and width.
inline double GaussAmplitude(int variant, const double* p) {
  // The clamps keep the sign, so a negative position or width still reaches the amplitude of the
  // variants that use it.
  const double en = GenOsc_Clamp(p[1]);
  const double br = GenOsc_Clamp(p[2]);
  switch (variant) {
    case 0: return p[0];
    case 1: return p[0] / br;
    default: return en * p[0] / br;
  }
}

}  // namespace

double GenOsc_Clamp(double v) {
  // A NaN fails this comparison and is returned unchanged; negative zero is not below 0.0 and
  // becomes +1e-8.
  if (std::fabs(v) < 1e-8) return v < 0.0 ? -1e-8 : 1e-8;
  return v;
}

// ---- closed formulas --------------------------------------------------------

Complex GenOsc_LorentzTerm(double invL, int form, const double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  const double en = GenOsc_Clamp(p[1]);
  const double br = GenOsc_Clamp(p[2]);
  double g = 0.0, d = 0.0;
  switch (PeakVariant(form)) {
    // At x = en the denominator is -i en br, so the term is purely imaginary there: i p[0] in this
    // variant, i p[0] / br in the next and i en p[0] / br in the last. With p[0] = 2 and br = 0.5
    // the peaks of the first two are 2 and 4.
    case 0: g = en * p[0] * br; d = en; break;
    case 1: g = en * p[0]; d = p[1]; break;
    default: g = en * en * p[0]; d = en; break;
  }
  return RealDivComplex(g, {d * d - x * x, -x * br});
}

Complex GenOsc_HarmonicTerm(double invL, int form, const double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  const double en = GenOsc_Clamp(p[1]);
  const double br = GenOsc_Clamp(p[2]);
  double g = 0.0, d = 0.0;
  switch (PeakVariant(form)) {
    // For a line much narrower than its position the term at x = d is close to i g / br, so the
    // factor br makes p[0] the peak height in this variant.
    case 0: g = p[0] * br; d = p[1]; break;
    case 1: g = p[0]; d = p[1]; break;
    default: g = en * p[0]; d = en; break;
  }
  // g/(2(D - x) - i Br) + g/(2(D + x) + i Br) in one fraction.
  return RealDivComplex(g * d, {d * d - x * x + 0.25 * br * br, -x * br});
}

Complex GenOsc_GaussianTerm(double invL, int form, const double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  const int v = PeakVariant(form);
  const double a = GaussAmplitude(v, p);
  // Variant 0 does not multiply by the position, so it takes it as it is; at p[1] = 0 the two
  // curves below then coincide and the term vanishes.
  const double c = v == 0 ? p[1] : GenOsc_Clamp(p[1]);
  // Half a full width from the centre, the scaled argument is 0.5 / 0.600561 = 0.8326, whose
  // square is ln 2, the point where exp(-u^2) has dropped to one half. The clamp keeps s from
  // becoming zero.
  const double s = kGaussFwhm * std::fabs(GenOsc_Clamp(p[2]));
  const Complex up = GaussianLineShape((x - c) / s);
  // The mirror curve centred at -c is subtracted, which pairs the resonance with its
  // negative-energy counterpart.
  const Complex down = GaussianLineShape((x + c) / s);
  return ComplexMulReal(ComplexSub(up, down), a);
}

Complex GenOsc_PoleTerm(double invL, int form, const double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  const double en = GenOsc_Clamp(p[1]);
  double g = 0.0, d = 0.0;
  switch (PeakVariant(form)) {
    case 0: g = p[0]; d = p[1]; break;
    case 1: g = en * p[0]; d = en; break;
    default: g = en * en * p[0]; d = en; break;
  }
  // The term is purely real: a pole shifts e1 and adds no absorption.
  return {g / (d * d - x * x), 0.0};
}

Complex GenOsc_SellmeierTerm(double L, int form, const double* p) {
  double l = 0.0;
  if (form >= 0 && form <= 2) {
    // The resonance p[1] is a wavelength in the same unit as l: 5000 Angstrom is 500 nm here and
    // 0.5 micron in forms 5-7.
    l = L / 10.0;  // nm
  } else if (form >= 5 && form <= 7) {
    l = L / 1e4;  // micron
  } else {
    return kZero;
  }
  const double wc = GenOsc_Clamp(p[1]);
  const double l2 = l * l;
  double g = 0.0, w = 0.0;
  switch (PeakVariant(form)) {
    case 0: g = wc * wc * l2 * p[0]; w = wc; break;
    case 1: g = wc * l2 * p[0]; w = wc; break;
    // With p[0] = 1, p[1] = 100 and l = 500 nm this gives 250000 / (250000 - 10000), about 1.042;
    // with p[1] = 0 it is the constant p[0].
    default: g = l2 * p[0]; w = p[1]; break;
  }
  return {g / (l2 - w * w), 0.0};
}

Complex GenOsc_CauchyTerm(double L, double invL, int form, const double* p) {
  const double l = L / 1e4;
  const double l2 = l * l;
  const double n = p[0] + p[1] / l2 + p[2] / (l2 * l2);
  // Forms 5 and up hold the base-10 logarithm of the amplitude, so p[3] = -2 means k = 0.01 at the
  // energy p[5], where the exponential is 1.
  const double amp = form >= 5 ? std::pow(10.0, p[3]) : p[3];
  const double k = amp * std::exp(p[4] * (Energy(invL) - p[5]));
  // The square of n + ik is n^2 - k^2 + 2ink, so the row adds a complete epsilon to the sum, not
  // an index.
  return ComplexSquare({n, k});
}

Complex GenOsc_DrudeFormTerm(double invL, int form, const double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  const int v = PeakVariant(form);
  // Forms 2 and 7 pass Abscissa but have no Drude formula, since there is no resonance position to
  // scale by.
  if (v == 2) return kZero;
  const double e = v == 0 ? p[1] * p[0] : p[0];
  return RealDivComplex(-e, {x * x, p[1] * x});
}

// The same curve as GenOsc_DrudeFormTerm in form 0, for callers that hold E, amplitude and
// broadening directly. A = Br = E = 1 gives -0.5 + 0.5i.
Complex GenOsc_DrudeTerm(double E, double A, double Br) {
  return RealDivComplex(-A * Br, {E * E, Br * E});
}

Complex GenOsc_CppbTerm(double invL, int form, const double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  const double br = GenOsc_Clamp(p[2]);
  double a = 0.0, c = 0.0;
  switch (PeakVariant(form)) {
    case 0: a = p[0]; c = p[1]; break;
    case 1: a = p[0] / br; c = p[1]; break;
    default: a = p[0] * GenOsc_Clamp(p[1]) / br; c = GenOsc_Clamp(p[1]); break;
  }
  double mu = p[4];
  if (std::fabs(mu) < 1e-8) mu = mu < 0.0 ? -1e-8 : 1e-8;
  const double ph = p[3] * MathConstants.DegToRad;
  const Complex rot{std::cos(ph), std::sin(ph)};
  // The imaginary part of this base is br^2 over the squared modulus, hence positive for either
  // sign of br. The base therefore stays off the negative real axis, where a principal fractional
  // power would jump. At x = c it equals i, so mu = 1 with zero phase gives a peak of i a.
  const Complex base = RealDivComplex(br, {2.0 * (c - x), -br});
  return ComplexMulReal(ComplexMul(rot, ComplexPowReal(base, mu)), a);
}

Complex GenOsc_Ionic1Term(double invL, int form, const double* p) {
  const double edc = p[0], einf = p[3];
  if (form != 0 && form != 5) return {einf, 0.0};
  const double x = form == 0 ? Energy(invL) : Wavenumber(invL);
  const double eto = GenOsc_Clamp(p[1]);
  const double br = GenOsc_Clamp(p[2]);
  const double t2 = eto * eto;
  // The fraction is edc - einf at x = 0 and fades at high x, so the term runs from p[0] at the low
  // end to p[3] at the high end.
  return ComplexAddReal(RealDivComplex(t2 * (edc - einf), {t2 - x * x, -x * br}), einf);
}

Complex GenOsc_Ionic2Term(double invL, int form, const double* p) {
  const double edc = p[0];
  const double eto = GenOsc_Clamp(p[1]);
  const double elo = GenOsc_Clamp(p[3]);
  const double t2 = eto * eto;
  // The high-frequency constant is not a parameter but follows as edc eto^2 / elo^2, the
  // Lyddane-Sachs-Teller relation. With edc = 9, eto = 2 and elo = 3, f is 4/9 and the constant is
  // 4.
  const double f = t2 / (elo * elo);
  if (form != 0 && form != 5) return {edc * f, 0.0};
  const double x = form == 0 ? Energy(invL) : Wavenumber(invL);
  const double br = GenOsc_Clamp(p[2]);
  return ComplexAddReal(RealDivComplex(edc * t2 * (1.0 - f), {t2 - x * x, -x * br}), edc * f);
}

// ---- kernel types -----------------------------------------------------------

Complex GenOsc_TaucLorentzTerm(double invL, const double* p) {
  return TaucLorentz(Energy(invL), p[0], p[1], p[2], p[3]);
}

Complex GenOsc_GaussLorentzTerm(double invL, int form, double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  const double a = GaussAmplitude(PeakVariant(form), p);
  // The kernel receives the addresses of p[4] and p[5] for its two widths, so anything stored
  // there beforehand is not an input the user controls.
  return GaussLorentzLineShape(x, a, std::fabs(p[1]), std::fabs(p[2]), p[3], &p[4], &p[5]);
}

Complex GenOsc_GladTerm(double invL, int form, const double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  const double a = GaussAmplitude(PeakVariant(form), p);
  return GladLineShape(x, a, p[1], p[2], p[3], p[4], p[5]);
}

Complex GenOsc_ToloTerm(double invL, int form, const double* p) {
  double x = 0.0;
  if (!Abscissa(form, invL, x)) return kZero;
  double g = 0.0;
  switch (PeakVariant(form)) {
    case 0: g = p[0]; break;
    case 1: g = p[0] / GenOsc_Clamp(p[2]); break;
    default: g = GenOsc_Clamp(p[1]) * p[0] / GenOsc_Clamp(p[2]); break;
  }
  // The kernel takes p[3] ahead of p[2], so the arguments are deliberately not in row order.
  return ToloLineShape(x, g, p[1], p[3], p[2], p[4]);
}

Complex GenOsc_DrudeRhoTauTerm(double invL, int form, const double* p) {
  const double rho = form >= 5 ? std::pow(10.0, p[0]) : p[0];
  return DrudeRhoTau(Energy(invL), rho, p[1]);
}

Complex GenOsc_DrudeNMuTerm(double invL, int form, const double* p) {
  const double n = form >= 5 ? std::pow(10.0, p[0]) : p[0];
  double rho = 0.0, tau = 0.0;
  // The carrier parameters are first reduced to rho and tau, so this type ends in the same kernel
  // as GenOsc_DrudeRhoTauTerm. In forms 5 and up p[0] is a logarithm: 19 stands for 1e19.
  CarriersToDrude(n, p[1], p[2], rho, tau);
  return DrudeRhoTau(Energy(invL), rho, tau);
}

Complex GenOsc_CpmTerm(int which, double invL, const double* p) {
  const double e = Energy(invL);
  switch (which) {
    case 0: return Cpm0LineShape(e, p[0], p[1], p[2]);
    case 1: return Cpm1LineShape(e, p[0], p[1], p[2]);
    case 2: return Cpm2LineShape(e, p[0], p[1], p[2]);
    default: return Cpm3LineShape(e, p[0], p[1], p[2]);
  }
}

namespace {

// A broadening of 0.03 becomes 30; zero, negative and NaN input all end at the floor of 0.001,
// because fmax prefers the number over a NaN.
inline double PSemiWidth(double b) { return std::fmax(1000.0 * b, 0.001); }

}  // namespace

Complex GenOsc_PSemiM0Term(double invL, const double* p) {
  // A, E0, B, WR, PR, AR, O2R: no lower side.
  return PSemiLineShape(Energy(invL), p[0], p[1], p[1], p[1] + p[3], PSemiWidth(p[2]), 0.0, 0.5,
                        0.5, 0.0, p[4], p[5], p[6]);
}

Complex GenOsc_PSemiM1Term(double invL, const double* p) {
  // A, E1, B, WL, WR, AL, AR.
  return PSemiLineShape(Energy(invL), p[0], p[1] - p[3], p[1], p[1] + p[4], PSemiWidth(p[2]), 0.0,
                        0.75, p[5], 1.0, 0.5, p[6], 0.0);
}

// Mirrors GenOsc_PSemiM1Term: the constants 0.75 and 1.0 sit on the upper side here and on the
// lower side there.
Complex GenOsc_PSemiM2Term(double invL, const double* p) {
  // A, E2, B, WL, WR, AL, AR.
  return PSemiLineShape(Energy(invL), p[0], p[1] - p[3], p[1], p[1] + p[4], PSemiWidth(p[2]), 0.0,
                        0.5, p[5], 0.0, 0.75, p[6], 1.0);
}

Complex GenOsc_PSemiM3Term(double invL, const double* p) {
  // A, E3, B, WL, PL, AL, O2L: no upper side.
  return PSemiLineShape(Energy(invL), p[0], p[1] - p[3], p[1], p[1], PSemiWidth(p[2]), 0.0, p[4],
                        p[5], p[6], 0.5, 0.5, 0.0);
}

// Both sides get the same constants, 0.5 and 0, so only the widths and the AL and AR values can
// make the shape asymmetric.
Complex GenOsc_PSemiTriTerm(double invL, const double* p) {
  // A, Ec, B, WL, WR, AL, AR.
  return PSemiLineShape(Energy(invL), p[0], p[1] - p[3], p[1], p[1] + p[4], PSemiWidth(p[2]), 0.0,
                        0.5, p[5], 0.0, 0.5, p[6], 0.0);
}

Complex GenOsc_LorentzPBLBTerm(int which, double invL, const double* p) {
  // Amp, Ebot, Br, Etop.
  const double e = Energy(invL);
  // Both kernels take the broadening before the two band limits, hence p[2] ahead of p[1].
  if (which == 0) return LorentzPBLineShape(e, p[0], p[2], p[1], p[3]);
  return LorentzLBLineShape(e, p[0], p[2], p[1], p[3]);
}

Complex GenOsc_TanguyTerm(double invL, const double* p) {
  // The last parameter is stored as a natural logarithm, which keeps the kernel's argument
  // positive; 0 stands for 1.
  return TanguyLineShape(Energy(invL), p[0], p[1], p[2], p[3], std::exp(p[4]));
}

Complex GenOsc_CodyLorentzTerm(double invL, const double* p) {
  return CodyLorentzLineShape(Energy(invL), p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
}

// ---- dispatch ---------------------------------------------------------------

Complex GenOsc_RowTerm(GenOscRow& row, double L, double invL) {
  double* p = row.parms;
  const int f = row.form;
  switch (row.type) {
    case 1: return GenOsc_HarmonicTerm(invL, f, p);
    case 2: return GenOsc_GaussianTerm(invL, f, p);
    case 3: return GenOsc_PoleTerm(invL, f, p);
    case 4: return GenOsc_SellmeierTerm(L, f, p);
    case 5: return GenOsc_CauchyTerm(L, invL, f, p);
    case 6: return GenOsc_DrudeFormTerm(invL, f, p);
    case 7:
    // Types 7 and 16 share one formula, as do 24 and 25; the second of each pair differs only in
    // where its band gap comes from.
    case 16: return GenOsc_TaucLorentzTerm(invL, p);
    case 8: return GenOsc_GaussLorentzTerm(invL, f, p);
    case 9: return GenOsc_GladTerm(invL, f, p);
    case 10: return GenOsc_CppbTerm(invL, f, p);
    case 11: return GenOsc_ToloTerm(invL, f, p);
    case 12: return GenOsc_Ionic1Term(invL, f, p);
    case 13: return GenOsc_Ionic2Term(invL, f, p);
    case 14: return GenOsc_DrudeRhoTauTerm(invL, f, p);
    case 15: return GenOsc_DrudeNMuTerm(invL, f, p);
    case 17: return GenOsc_CpmTerm(0, invL, p);
    case 18: return GenOsc_CpmTerm(1, invL, p);
    case 19: return GenOsc_CpmTerm(2, invL, p);
    case 20: return GenOsc_CpmTerm(3, invL, p);
    case 21: return GenOsc_PSemiM0Term(invL, p);
    case 22: return GenOsc_LorentzPBLBTerm(0, invL, p);
    case 23: return GenOsc_LorentzPBLBTerm(1, invL, p);
    case 24:
    case 25: return GenOsc_TanguyTerm(invL, p);
    case 26: return GenOsc_CodyLorentzTerm(invL, p);
    case 27: return GenOsc_PSemiM1Term(invL, p);
    case 28: return GenOsc_PSemiM2Term(invL, p);
    case 29: return GenOsc_PSemiM3Term(invL, p);
    case 30: return GenOsc_PSemiTriTerm(invL, p);
    default: return GenOsc_LorentzTerm(invL, f, p);  // 0 and every unknown code
  }
}
