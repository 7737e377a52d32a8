/*
 * Computes the Mueller matrix by which each kind of optical element changes the polarization of
 * light, for the angle and wavelength in the CalcContext. ElementMueller takes material values
 * from the referenced layers through RefEps, with a fallback where a reference is not set, and the
 * rest from the element's own fields. Where an element is made of several surfaces or plates, the
 * first one the light meets is the rightmost factor. The setters return the identity and act on
 * the context's values instead. RegisterOptSysElements ties the kind numbers to the factories, and
 * they must agree with those given to SetKindNames.
 */
#include "layers/optsys/optsys_elements.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/complex.h"
#include "core/interface_optics.h"
#include "core/layer_dialog_exchange.h"
#include "core/math_constants.h"
#include "core/polarization.h"
#include "core/stokes.h"
#include "hardware/user_values/user_value_store.h"
#include "layers/aniso/mo_biaxial_layer.h"
#include "layers/optsys/scatter_cyclic.h"
#include "model/optics/baseline_sample_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/element_values.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model_calculator.h"
#include "model/optics/patterning_layer.h"

namespace {

// Keeps a cosine inside the domain of acos, so rounding can't give a NaN. The smallest angle that
// results is about 0.008 degrees, not 0.
constexpr double kCosLimit = 0.99999999;
constexpr Complex kOne{1.0, 0.0};
constexpr Complex kZero{0.0, 0.0};

double Deg() { return MathConstants.DegToRad; }
double Rad() { return MathConstants.RadToDeg; }

// A NaN fails both comparisons and is returned unchanged.
double Clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

const char* OverloadName(int k) {
  static const char* const kNames[5] = {"", "topside", "backside corrected", "reverse side",
                                        "transmission"};
  return k >= 0 && k <= 4 ? kNames[k] : "";
}

// Text beyond kShortDescriptionRoom is cut off. The result lies in LayerBase's buffer, so a caller
// that needs it for longer must copy it before the buffer is written again.
char* Describe(const char* format, auto... values) {
  char* text = LayerBase::ShortDescriptionBuffer();
  std::snprintf(text, LayerBase::kShortDescriptionRoom, format, values...);
  return text;
}

// Takes reference numbers counted from 1, while refPossible and refLayer count from 0: the 3 of
// calcmod is refLayer[2].
void Possible(OptSysLayer& e, std::initializer_list<int> oneBased) {
  for (int i : oneBased) e.refPossible[i - 1] = 1;
}

RMat4 FresnelRMueller(Complex e1, Complex e2, double angle) {
  Complex p, s;
  FresnelInterfaceR(e1, e2, angle, p, s);
  return MuellerFromJonesPS(p, s);
}

RMat4 FresnelTMueller(Complex e1, Complex e2, double angle) {
  Complex p, s;
  FresnelInterfaceT(e1, e2, angle, p, s);
  return MuellerFromJonesPS(p, s);
}

// The p coefficient of the transmission at normal incidence.
Complex NormalTp(Complex e1, Complex e2) {
  Complex p, s;
  FresnelInterfaceT(e1, e2, 0.0, p, s);
  return p;
}

// exp(-i 2π d n / λ) for d and λ in the same unit.
Complex PlatePhase(double d, Complex n, double lambda) {
  // With d = 1, n = 1.5 and a wavelength of 0.5 this gives a phase of -6 pi, three full waves. A
  // negative n.im makes the amplitude fall with d, which is absorption.
  const double k = -2.0 * MathConstants.Pi * d / lambda;
  return ComplexExp(Complex{-k * n.im, k * n.re});
}

// tan(Psi) e^(i Delta) of a (Psi, Delta) pair in degrees.
Complex FromPsiDelta(Complex pair) {
  // The real part holds Psi and the imaginary part Delta: (45, 0) gives 1 and (45, 180) gives -1.
  return ComplexFromPolar(std::tan(pair.re * Deg()), pair.im * Deg());
}

}  // namespace

// ---- calcmod, calcmod2, prism ---------------------------------------------------

CalcModLayer::CalcModLayer() {
  SetKindNames(30, "calcmod", "LAYER_CALCMOD_DLG");
  Possible(*this, {3});
}

const char* CalcModLayer::ShortDescription() {
  return Describe("CalcMod#%d %s", sampleModel, OverloadName(typeOverload));
}

void CalcModLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  // The base must read the block first, as it may set the reference that is copied next.
  OptSysLayer::ReadModelBlockText(stream, line);
  ambientOverride = refLayer[2];
}

void CalcModLayer::EnvExchange() {
  OptSysLayer::EnvExchange();
  ambientOverride = refLayer[2];
}

CalcMod2Layer::CalcMod2Layer() { SetKindNames(40, "calcmod2", "LAYER_CALCMOD2_DLG"); }

const char* CalcMod2Layer::ShortDescription() {
  return Describe("model#%d %s", sampleModel, OverloadName(typeOverload));
}

PrismOptSysLayer::PrismOptSysLayer() { SetKindNames(32, "prism", "LAYER_CALCMOD_DLG"); }

// ---- Fresnel surfaces and the window --------------------------------------------

FresnelRLayer::FresnelRLayer() {
  SetKindNames(34, "fresnelr", "LAYER_FRESNELR_DLG");
  Possible(*this, {1, 2, 3});
}

// CalcAngle is measured in the medium of the third reference, and Snell's law carries it over to
// the first medium, using real parts only. For 60 degrees in air and e1 = 2.25, g = 1 - 0.75 /
// 2.25 = 0.667, so the angle is 35.26 degrees. Without that reference CalcAngle is used as it
// stands. Beyond total reflection g is clamped to 0, which gives 90 degrees.
double FresnelRLayer::AngleInFirst(CalcContext& cx, Complex e1) const {
  if (refLayer[2] == nullptr) return cx.CalcAngle;
  const Complex e3 = RefEps(cx, 2, kOne);
  const double s = std::sin(cx.CalcAngle * Deg());
  const double g = Clamp(1.0 - s * s * (e3.re / e1.re), 0.0, 1.0);
  return std::acos(std::sqrt(g)) * Rad();
}

RMat4 FresnelRLayer::ElementMueller(CalcContext& cx) {
  // A surface with neither medium set has no effect on the light. With just one set, the other
  // side counts as air.
  if (refLayer[0] == nullptr && refLayer[1] == nullptr) return MuellerIdentity();
  const Complex e1 = RefEps(cx, 0, kOne), e2 = RefEps(cx, 1, kOne);
  return FresnelRMueller(e1, e2, AngleInFirst(cx, e1));
}

const char* FresnelRLayer::ShortDescription() {
  return Describe("%s / %s", RefName(0, "air"), RefName(1, "air"));
}

FresnelTLayer::FresnelTLayer() { SetKindNames(35, "fresnelt", "LAYER_FRESNELT_DLG"); }

RMat4 FresnelTLayer::ElementMueller(CalcContext& cx) {
  if (refLayer[0] == nullptr && refLayer[1] == nullptr) return MuellerIdentity();
  const Complex e1 = RefEps(cx, 0, kOne), e2 = RefEps(cx, 1, kOne);
  // Shares the angle rule of FresnelRLayer but transmits from the first medium into the second.
  return FresnelTMueller(e1, e2, AngleInFirst(cx, e1));
}

WindowLayer::WindowLayer() {
  SetKindNames(33, "window", "LAYER_CALCMOD_DLG");
  Possible(*this, {1});
}

// Two surfaces, into the plate at CalcAngle and out of it at the refracted angle. Neither
// thickness, absorption nor light reflected back and forth inside enters the result.
RMat4 WindowLayer::ElementMueller(CalcContext& cx) {
  if (refLayer[0] == nullptr && refLayer[1] == nullptr) return MuellerIdentity();
  const Complex e1 = RefEps(cx, 0, kOne), e2 = RefEps(cx, 1, kOne);
  const double c = std::cos(cx.CalcAngle * Deg());
  const double s2 = 1.0 - c * c;
  // This is the cosine inside the plate, from Snell's law. At 45 degrees with e1 = 1 and e2 = 2.25
  // it is sqrt(1 - 0.5 / 2.25) = 0.882, about 28.1 degrees.
  const Complex k2 = ComplexSqrt(RealSubComplex(1.0, ComplexDiv(ComplexMulReal(e1, s2), e2)));
  const double theta2 = std::acos(Clamp(k2.re, -kCosLimit, kCosLimit)) * Rad();
  return RMat4Mul(FresnelTMueller(e2, e1, theta2), FresnelTMueller(e1, e2, cx.CalcAngle));
}

const char* WindowLayer::ShortDescription() {
  return Describe("%s / %s", RefName(0, "air"), RefName(1, "air"));
}

// ---- retarders ------------------------------------------------------------------

RetarderLayer::RetarderLayer() {
  SetKindNames(31, "retarder", "LAYER_RETARDER_DLG");
  wvldesign = 500.0;
  Possible(*this, {1, 2});
}

// Models two plates with crossed axes, so their retardations subtract and only the difference in
// thickness remains. The second plate swaps nMinus and nPlus between p and s for this. Rot2 is the
// error in their alignment and is split evenly, half to each plate.
RMat4 RetarderLayer::ElementMueller(CalcContext& cx) {
  const double lambda = cx.CalcWavelength * 1e-4;  // micrometres
  // Thick2 is the mean thickness and Thick1 the difference, in micrometres like lambda: 1000 and
  // 20 give plates of 990 and 1010.
  const double d1 = Thick2 - Thick1 / 2.0, d2 = Thick2 + Thick1 / 2.0;
  const Complex ed = RefEps(cx, 0, kZero), ea = RefEps(cx, 1, kZero);
  const Complex nd = ComplexSqrt(ed), na = ComplexSqrt(ea);
  // The two indices lie 0.01 Nd apart. With Nd = 0.9 and a thickness difference of 15, the
  // retardation is 15 * 0.009 = 0.135 micrometres, a quarter wave at 5400 angstroms.
  const Complex half = ComplexMulReal(nd, 0.005);  // Δ/2 with Δ = 0.01 Nd
  const Complex nMinus = ComplexSub(na, half), nPlus = ComplexAdd(na, half);
  Complex t1 = kOne, t2 = kOne;
  // Surface losses need the mean index. Without the second reference na is 0 and both factors stay
  // 1; the phase difference between p and s still comes out right, as it depends only on nPlus -
  // nMinus.
  if (refLayer[1] != nullptr) {
    const Complex out = NormalTp(ea, kOne);
    t1 = ComplexMul(NormalTp(kOne, ComplexSquare(nMinus)), out);
    t2 = ComplexMul(NormalTp(kOne, ComplexSquare(nPlus)), out);
  }
  const Complex a1 = ComplexMul(t1, PlatePhase(d1, nMinus, lambda));
  const Complex b1 = ComplexMul(t2, PlatePhase(d1, nPlus, lambda));
  const RMat4 ma = MuellerRotate(Rot2 / 2.0, MuellerFromJonesPS(a1, b1));
  const Complex a2 = ComplexMul(t2, PlatePhase(d2, nPlus, lambda));
  const Complex b2 = ComplexMul(t1, PlatePhase(d2, nMinus, lambda));
  const RMat4 mb = MuellerRotate(-Rot2 / 2.0, MuellerFromJonesPS(a2, b2));
  return RMat4Mul(mb, ma);
}

const char* RetarderLayer::ShortDescription() {
  return Describe("%s  %s", RefName(0, ""), RefName(1, ""));
}

// Also stores the three values in retardance, which Retarder3Layer falls back on when its choice
// is out of range.
double DesignRetarderLayer::RetardanceAt(double wvl) {
  const RetardanceTriple r = Retardance(wvl);
  retardance[0] = r.nm;
  retardance[1] = r.waves;
  retardance[2] = r.degrees;
  return r.degrees;
}

void DesignRetarderLayer::UpdateDesignDisplay(LayerDialogExchange* dialog) {
  // wvldesign is in nanometres and RetardanceAt takes angstroms, so 500 becomes 5000. The result
  // is copied because the next RetardanceAt at another wavelength overwrites retardance.
  RetardanceAt(wvldesign * 10.0);
  for (int i = 0; i < 3; ++i) designRetardance[i] = retardance[i];
  std::snprintf(designText_, sizeof designText_,
                "Retardance@%.1fnm = %.2fnm = %.4fwaves = %.2f\xc2\xb0", wvldesign,
                designRetardance[0], designRetardance[1], designRetardance[2]);
  // Without a dialog just the stored text is renewed, and DesignText returns it.
  if (dialog != nullptr) dialog->DlgPutText(3058, designText_);
}

const char* DesignRetarderLayer::DesignText() { return designText_; }

Retarder2Layer::Retarder2Layer() {
  SetKindNames(53, "retarder2", "LAYER_RETARDER2_DLG");
  wvldesign = 500.0;
}

RetardanceTriple Retarder2Layer::Retardance(double wvl) const {
  const double b = 10.0 / wvl;
  // b is one over the wavelength in nanometres, and u is one over its square in micrometres: 5000
  // angstroms give b = 0.002 and u = 4. R[0] is thus the retardation in nm before dispersion, R[1]
  // to R[3] weigh rising even powers of 1/wavelength, and R[4] the wavelength squared. With R[0] =
  // 125 and the rest 0, the result is 0.25 waves or 90 degrees.
  const double u = (1000.0 * b) * (1000.0 * b);
  RetardanceTriple r;
  r.nm = R[0] * (1.0 + R[1] * u + R[2] * u * u + R[3] * u * u * u + R[4] * wvl * wvl * 1e-7);
  r.waves = r.nm * b;
  r.degrees = r.waves * 360.0;
  return r;
}

RMat4 Retarder2Layer::ElementMueller(CalcContext& cx) {
  const double delta = Retardance(cx.CalcWavelength).degrees;
  // Thick2 serves here as an order number, not a thickness. The plates get m + 0.5 and -(m - 0.5)
  // times delta, which add up to delta: for m = 10 and 90 degrees, 945 and -855. With Rot2 at 0
  // the order therefore cancels out; it matters only when the plates are misaligned.
  const double m = Thick2;
  const RMat4 ma =
      MuellerRotate(Rot2 / 2.0, MuellerNormalize(MuellerFromPsiDelta(45.0, delta * (m + 0.5))));
  const RMat4 mb =
      MuellerRotate(-Rot2 / 2.0, MuellerNormalize(MuellerFromPsiDelta(45.0, -delta * (m - 0.5))));
  return RMat4Mul(mb, ma);
}

const char* Retarder2Layer::ShortDescription() {
  return Describe("%s", "retarder: simples, dispersion");
}

Retarder3Layer::Retarder3Layer() {
  SetKindNames(54, "retarder3", "LAYER_RETARDER3_DLG");
  wvldesign = 500.0;
  Possible(*this, {1, 2});
}

RetardanceTriple Retarder3Layer::Retardance(double wvl) const {
  RetardanceTriple r;
  // choice names the unit of R[0]: nanometres, waves or degrees. A value in nm gives fewer waves
  // at longer wavelengths, 125 nm being 0.25 waves at 5000 angstroms, whereas waves and degrees
  // hold at each wavelength.
  switch (choice) {
    case 0:
      r.nm = R[0];
      r.waves = R[0] * 10.0 / wvl;
      r.degrees = r.waves * 360.0;
      break;
    case 1:
      r.waves = R[0];
      r.nm = wvl * R[0] * 0.1;
      r.degrees = R[0] * 360.0;
      break;
    case 2:
      r.degrees = R[0];
      r.waves = R[0] / 360.0;
      r.nm = wvl * r.waves * 0.1;
      break;
    default:  // the last values stand
      r.nm = retardance[0];
      r.waves = retardance[1];
      r.degrees = retardance[2];
  }
  return r;
}

RMat4 Retarder3Layer::ElementMueller(CalcContext& cx) {
  const double delta = Retardance(cx.CalcWavelength).degrees;
  return MuellerRotateLeft(Rot2, MuellerNormalize(MuellerFromPsiDelta(45.0, delta)));
}

const char* Retarder3Layer::ShortDescription() {
  return Describe("%s", "retarder: one-wvl, two-rot");
}

// ---- rhomb, polarizer, Psi-Delta --------------------------------------------------

RhombLayer::RhombLayer() {
  SetKindNames(36, "rhomb", "LAYER_RHOMB_DLG");
  Angle1 = 45.0;
  Angle2 = 45.0;
  Possible(*this, {1, 2, 3});
}

// Follows the light through entry from air, a reflection against the second reference, one against
// the third, and exit to air. The first reference is the body. Each step after the entry is turned
// by its own angle, Rot2 to Rot4, and the product below is written from the last step to the
// first.
RMat4 RhombLayer::ElementMueller(CalcContext& cx) {
  const Complex eb = RefEps(cx, 0, kOne), ef1 = RefEps(cx, 1, kOne), ef2 = RefEps(cx, 2, kOne);
  const double theta = cx.CalcAngle;
  const double s = std::sin(theta * Deg());
  const Complex k = ComplexSqrt(RealSubComplex(1.0, ComplexDiv(ComplexMulReal(eb, s * s), ef1)));
  const double theta1 = std::acos(Clamp(k.re, -kCosLimit, kCosLimit)) * Rad();
  const RMat4 t1 = FresnelTMueller(kOne, eb, theta);
  const double a = Angle1 + theta1;
  const RMat4 r1 = MuellerRotate(Rot2, FresnelRMueller(eb, ef1, a));
  const RMat4 r2 = MuellerRotate(Rot3, FresnelRMueller(eb, ef2, -a));
  const RMat4 t2 = MuellerRotate(Rot4, FresnelTMueller(eb, kOne, Angle2 - a));
  return RMat4Mul(t2, RMat4Mul(r2, RMat4Mul(r1, t1)));
}

const char* RhombLayer::ShortDescription() { return Describe("%s", RefName(0, "air")); }

PsiDelLayer::PsiDelLayer() {
  SetKindNames(37, "psi-del", "LAYER_PSIDEL_DLG");
  Possible(*this, {1, 2});
}

RMat4 PsiDelLayer::ElementMueller(CalcContext& cx) {
  // The first reference carries Psi and Delta as the real and imaginary part of one value, and the
  // second an intensity factor. Without them the element is Psi = 45, Delta = 0 with factor 1.
  const Complex pd = RefEps(cx, 0, {45.0, 0.0});
  const double scale = RefEps(cx, 1, kOne).re;
  return MuellerRotateLeft(Rot2,
                           RMat4Scale(scale, MuellerNormalize(MuellerFromPsiDelta(pd.re, pd.im))));
}

const char* PsiDelLayer::ShortDescription() { return Describe("%s", RefName(0, "unknown")); }

PolarizerLayer::PolarizerLayer() {
  SetKindNames(38, "polarizer", "LAYER_POLARIZER_DLG");
  Possible(*this, {1, 2, 3});
}

RMat4 PolarizerLayer::ElementMueller(CalcContext& cx) {
  // Each reference carries two quantities as real and imaginary part. All are in percent except
  // mb.re, the overall factor.
  const Complex ag = RefEps(cx, 0, kZero), m3 = RefEps(cx, 1, kZero), mb = RefEps(cx, 2, kOne);
  const double alpha = ag.re, gamma = 0.01 * ag.im;
  const double m33 = 0.01 * m3.re, m34 = 0.01 * m3.im;
  const double m11 = mb.re, beta = mb.im;
  const double a = 1.0 - 0.01 * alpha;
  const RMat4 m = RMat4Set(1.0, a, 0.0, gamma,                //
                           a, 1.0 - 0.01 * beta, 0.0, gamma,  //
                           0.0, 0.0, m33, m34,                //
                           gamma, gamma, -m34, m33);
  // Without references alpha and gamma are 0 and the top left block is all ones, so the factor 0.5
  // makes an ideal polarizer that passes half of unpolarized light. With alpha = 2, a is 0.98 and
  // the factor 0.51.
  return MuellerRotateRight(Rot2, RMat4Scale((1.0 + 0.01 * std::fabs(alpha)) * m11 * 0.5, m));
}

const char* PolarizerLayer::ShortDescription() { return Describe("%s", RefName(0, "unknown")); }

// ---- Mueller and Jones matrices ----------------------------------------------------

MMatrixLayer::MMatrixLayer() {
  SetKindNames(39, "mmatrix", "LAYER_MMATRIX_DLG");
  // The entries are in percent and stored row by row, so this diagonal is the identity matrix.
  M[0] = M[5] = M[10] = M[15] = 100.0;
}

RMat4 MMatrixLayer::ElementMueller(CalcContext&) {
  RMat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = 0.01 * M[i];
  return m;
}

const char* MMatrixLayer::ShortDescription() { return Describe("%s", "mmatrix"); }

// Applies the matrix to one of seven standard input states and returns the result as text for the
// dialog. A row outside 0 to 6 gives an empty string.
std::string MMatrixLayer::StokesPreview(int row) const {
  static const char* const kCaptions[7] = {"unPol-in", "P-in",  "S-in",   "45-in",
                                           "-45-in",   "rt-in", "left-in"};
  static const double kIn[7][4] = {{1, 0, 0, 0},  {1, 1, 0, 0}, {1, -1, 0, 0}, {1, 0, 1, 0},
                                   {1, 0, -1, 0}, {1, 0, 0, 1}, {1, 0, 0, -1}};
  if (row < 0 || row >= 7) return {};
  double out[4] = {};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r] += 0.01 * M[r * 4 + c] * kIn[row][c];
  // For fully polarized light this equals the intensity; for unpolarized light it is the intensity
  // over the square root of 2, so 0.7071 for the identity. It must be taken before the vector is
  // divided by its first entry.
  const double size =
      std::sqrt((out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]) / 2.0);
  if (out[0] != 0.0) {
    // The divisor is copied, because the loop changes out[0] first. With an intensity of 0 the
    // vector is left undivided.
    const double f = out[0];
    for (double& v : out) v /= f;
  }
  char text[160];
  std::snprintf(text, sizeof text, "%s\n\r%7.4f\n\r%7.4f\n\r%7.4f\n\r%7.4f\n\r%7.4f",
                kCaptions[row], size, out[0], out[1], out[2], out[3]);
  return text;
}

MMatrix2Layer::MMatrix2Layer() {
  SetKindNames(60, "mmatrix2", "LAYER_MMATRIX2_DLG");
  for (int i = 0; i < 17; ++i) refPossible[i] = 1;
}

RMat4 MMatrix2Layer::ElementMueller(CalcContext& cx) {
  RMat4 m;
  for (int i = 0; i < 16; ++i)
    m.m[i] = 0.01 * (refLayer[i] != nullptr ? RefEps(cx, i, kZero).re : M[i]);
  return m;
}

const char* MMatrix2Layer::ShortDescription() { return Describe("%s", "dispersive mmatrix"); }

JonesLayer::JonesLayer() {
  SetKindNames(61, "jones", "LAYER_JONES_DLG");
  // Together these make the Jones matrix the identity, as long as choice is not 1.
  M[0] = 1.0;  // A = Rpp
  M[6] = 1.0;  // D = Rss
  Possible(*this, {1, 3, 5, 7, 17, 18});
}

// The four coefficients come in pairs of real and imaginary part, from a reference at an even
// index or from M. For choice 1 the first three are Psi and Delta pairs instead and are turned
// into ratios: pp and sp relative to d, ps relative to pp. With a = (45, 0) and d = 1, jpp is 1.
RMat4 JonesLayer::ElementMueller(CalcContext& cx) {
  Complex a = RefEps(cx, 0, {M[0], M[1]});
  Complex b = RefEps(cx, 2, {M[2], M[3]});
  Complex c = RefEps(cx, 4, {M[4], M[5]});
  const Complex d = RefEps(cx, 6, {M[6], M[7]});
  Complex jpp = a, jsp = b, jps = c;
  if (choice == 1) {
    a = FromPsiDelta(a);
    b = FromPsiDelta(b);
    c = FromPsiDelta(c);
    jpp = ComplexMul(a, d);
    jsp = ComplexMul(b, d);
    // a must already be converted here, since c is relative to the whole pp coefficient, a times
    // d.
    jps = ComplexMul(c, ComplexMul(a, d));
  }
  const RMat4 m = JonesToMueller(jpp, d, jsp, jps);
  // A reference at index 17 takes the place of Rot2, so the rotation can vary as well.
  const double outRotation = refLayer[17] != nullptr ? RefEps(cx, 17, kZero).re : Rot2;
  return MuellerRotateLeft(outRotation, m);
}

const char* JonesLayer::ShortDescription() { return Describe("%s", "Jones Matrix"); }

// ---- rotation, settings, setters ----------------------------------------------------

RotationLayer::RotationLayer() { SetKindNames(43, "rotation", "LAYER_ROTATION_DLG"); }

RMat4 RotationLayer::ElementMueller(CalcContext&) {
  return MuellerRotateLeft(Rot1, MuellerIdentity());
}

const char* RotationLayer::ShortDescription() { return Describe("Coord Rot = %.3f\xc2\xb0", Rot1); }

OptSysSettingsLayer::OptSysSettingsLayer() {
  SetKindNames(42, "settings", "MODEL_OPTSYSSETTINGS_DLG");
  choice = 1;
}

// Leaves the light unchanged; the element just carries settings.
RMat4 OptSysSettingsLayer::ElementMueller(CalcContext&) { return MuellerIdentity(); }

const char* OptSysSettingsLayer::ShortDescription() { return Describe("%s", "Opt-Sys Settings"); }

namespace {
// Compares bits, not values: a NaN equals the same NaN, so it doesn't clear the caches at each
// pass as != would. 0.0 and -0.0 count as different.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
}  // namespace

// An unknown code becomes kind 59, which UserNumber maps to user value 1.
SetUserLayer::SetUserLayer(int kindCode) {
  switch (kindCode) {
    case 76: SetKindNames(76, "setuser2", "LAYER_OPTSYSSETUSER2_DLG"); break;
    case 77: SetKindNames(77, "setuser3", "LAYER_OPTSYSSETUSER3_DLG"); break;
    case 78: SetKindNames(78, "setuser4", "LAYER_OPTSYSSETUSER4_DLG"); break;
    default: SetKindNames(59, "setuser", "LAYER_OPTSYSSETUSER_DLG"); break;
  }
}

int SetUserLayer::UserNumber() const {
  return kind == 76 ? 2 : kind == 77 ? 3 : kind == 78 ? 4 : 1;
}

RMat4 SetUserLayer::ElementMueller(CalcContext& cx) {
  // The value holds for what is computed after this element, at this point
  // and later ones: it lives in the context's record (model/optics/element_values.h).
  UserValueStore::Values& v = ElementValuesToSet(cx).user;
  const int k = UserNumber();
  // Both must be read before the switch writes through v, or no change would be seen.
  const double before = v.Get(k);
  const int listBefore = v.listSize;
  switch (k) {
    case 1: v.user1 = Rot1; break;
    case 2: v.user2 = Rot1; break;
    case 3:
      v.EnsureList();
      v.SetListEntry(3, Rot1, 4);
      break;
    default: v.SetListEntry(4, Rot1, 5); break;
  }
  // Values computed with the old one may be cached; the same value keeps
  // them valid.
  if (v.listSize != listBefore || !SameBits(before, v.Get(k))) ElementValuesChanged(cx);
  return MuellerIdentity();
}

const char* SetUserLayer::ShortDescription() {
  // Built in two steps: for user value 2 the first call gives "User2=%.6g", which the second fills
  // with Rot1.
  char format[16];
  std::snprintf(format, sizeof format, "User%d=%%.6g", UserNumber());
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, format, Rot1);
  return text;
}

SetHFieldLayer::SetHFieldLayer() { SetKindNames(67, "sethfield", "LAYER_OPTSYSSETHFIELD_DLG"); }

RMat4 SetHFieldLayer::ElementMueller(CalcContext& cx) {
  MagneticFieldRecord& f = ElementValuesToSet(cx).field;
  // A copy, not a reference, so the old values survive the writes below. The caches are dropped
  // only if one of the three differs.
  const MagneticFieldRecord before = f;
  f.magField = Rot1;
  f.unitX = Rot2;
  f.unitY = Rot3;
  if (!SameBits(before.magField, f.magField) || !SameBits(before.unitX, f.unitX) ||
      !SameBits(before.unitY, f.unitY))
    ElementValuesChanged(cx);
  return MuellerIdentity();
}

const char* SetHFieldLayer::ShortDescription() {
  return Describe("Mag=%.5g, hx=%.2f, hy=%.2f", Rot1, Rot2, Rot3);
}

// ---- registration ------------------------------------------------------------------

namespace {

template <class T>
LayerBase* Make(int) {
  return new (std::nothrow) T();
}

// Four kinds share this class, so the number must reach the constructor, which takes its name and
// dialog from it.
LayerBase* MakeSetUser(int kind) { return new (std::nothrow) SetUserLayer(kind); }

}  // namespace

// The number in each call must be the one the class's constructor sets, such as 30 for calcmod;
// otherwise an element created under one number would present itself as another kind.
void RegisterOptSysElements() {
  RegisterLayerKind(29, Make<OptSysLayer>, LayerCompanionsOf<OptSysLayer>());
  RegisterLayerKind(30, Make<CalcModLayer>, LayerCompanionsOf<CalcModLayer>());
  RegisterLayerKind(31, Make<RetarderLayer>, LayerCompanionsOf<RetarderLayer>());
  RegisterLayerKind(32, Make<PrismOptSysLayer>, LayerCompanionsOf<PrismOptSysLayer>());
  RegisterLayerKind(33, Make<WindowLayer>, LayerCompanionsOf<WindowLayer>());
  RegisterLayerKind(34, Make<FresnelRLayer>, LayerCompanionsOf<FresnelRLayer>());
  RegisterLayerKind(35, Make<FresnelTLayer>, LayerCompanionsOf<FresnelTLayer>());
  RegisterLayerKind(36, Make<RhombLayer>, LayerCompanionsOf<RhombLayer>());
  RegisterLayerKind(37, Make<PsiDelLayer>, LayerCompanionsOf<PsiDelLayer>());
  RegisterLayerKind(38, Make<PolarizerLayer>, LayerCompanionsOf<PolarizerLayer>());
  RegisterLayerKind(39, Make<MMatrixLayer>, LayerCompanionsOf<MMatrixLayer>());
  RegisterLayerKind(40, Make<CalcMod2Layer>, LayerCompanionsOf<CalcMod2Layer>());
  RegisterLayerKind(42, Make<OptSysSettingsLayer>, LayerCompanionsOf<OptSysSettingsLayer>());
  RegisterLayerKind(43, Make<RotationLayer>, LayerCompanionsOf<RotationLayer>());
  RegisterLayerKind(53, Make<Retarder2Layer>, LayerCompanionsOf<Retarder2Layer>());
  RegisterLayerKind(54, Make<Retarder3Layer>, LayerCompanionsOf<Retarder3Layer>());
  for (int kind : {59, 76, 77, 78})
    RegisterLayerKind(kind, MakeSetUser, LayerCompanionsOf<SetUserLayer>());
  RegisterLayerKind(60, Make<MMatrix2Layer>, LayerCompanionsOf<MMatrix2Layer>());
  RegisterLayerKind(61, Make<JonesLayer>, LayerCompanionsOf<JonesLayer>());
  RegisterLayerKind(67, Make<SetHFieldLayer>, LayerCompanionsOf<SetHFieldLayer>());
  RegisterLayerKind(88, Make<PatterningLayer>, LayerCompanionsOf<PatterningLayer>());
  RegisterLayerKind(89, Make<BaselineSampleLayer>, LayerCompanionsOf<BaselineSampleLayer>());
  // The scatter and cyclic kinds are registered by a function of their own.
  RegisterScatterCyclicLayers();
}
