/*
 * Adds two films to the layer stack: a scattering zone between two neighbours, and a film whose
 * thickness and epsilon follow from a design wavelength and angle. The zone takes half of its
 * thickness off each neighbour and puts its own matrix there, averaged over tilts if asked. Its
 * link state in the context selects the medium GetEpsilon answers for, so it must be set before
 * each evaluation and returns to kDone after it. The cyclic film recomputes its design at each
 * call and stores results in its fields only for the dialog.
 */
#include "layers/optsys/scatter_cyclic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "core/layer_dialog_exchange.h"
#include "core/math_constants.h"
#include "core/scalar_functions.h"
#include "core/spectral_units.h"
#include "layers/dispersion/ema_mix.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/filedlg.h"
#include "model/optics/incidence.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/optics/link_state.h"
#include "model/material_file.h"
#include "model/optics/model_calculator.h"
#include "model/optics/stack_eval.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

constexpr Complex kScatterCyclicOne{1.0, 0.0};
constexpr Complex kScatterCyclicZero{0.0, 0.0};

// ---- the field matrices of one medium ---------------------------------------------
// Rows Ex, Ey, Hx, Hy; columns s forward, s backward, p forward, p backward.

struct Medium {
  // kz is in units of the vacuum wave number, so the phase over x is 2π kz x / λ. It belongs to
  // the incidence set in the context and must be computed again after a tilt.
  Complex n, kz;
};

Medium MediumOf(const CalcContext& cx, Complex eps) { return {ComplexSqrt(eps), CalcKz(cx, eps)}; }

CMat4 FieldMatrix(const Medium& m) {
  const Complex r = ComplexDiv(m.kz, m.n);
  CMat4 d{};
  d.m[2] = r;
  d.m[3] = ComplexMulReal(r, -1.0);
  d.m[4] = d.m[5] = kScatterCyclicOne;
  d.m[8] = ComplexMulReal(m.kz, -1.0);
  d.m[9] = m.kz;
  d.m[14] = d.m[15] = m.n;
  return d;
}

// The s amplitudes come from Ey and Hx, the p amplitudes from Ex and Hy. Row 0 on a forward s wave
// (Ey = 1, Hx = -kz) gives 0.5 + 0.5 = 1, on a backward one 0.5 - 0.5 = 0. Both kz and n must be
// non-zero.
CMat4 FieldMatrixInverse(const Medium& m) {
  const Complex halfOverKz = RealDivComplex(0.5, m.kz);
  const Complex halfOverN = RealDivComplex(0.5, m.n);
  const Complex nOverKz = ComplexMul(m.n, halfOverKz);
  CMat4 d{};
  d.m[1] = d.m[5] = {0.5, 0.0};
  d.m[2] = ComplexMulReal(halfOverKz, -1.0);
  d.m[6] = halfOverKz;
  d.m[8] = nOverKz;
  d.m[11] = d.m[15] = halfOverN;
  d.m[12] = ComplexMulReal(nOverKz, -1.0);
  return d;
}

// exp(-2πi kz x/λ), the forward waves' phase over x.
Complex ForwardPhase(const Medium& m, double x, double wvl) {
  // A negative x gives the reciprocal phase, which is how a neighbour's thickness is taken off.
  // For positive x the forward wave decays when the imaginary part of kz is negative.
  const double k = -MathConstants.TwoPi * x / wvl;
  return ComplexExp(Complex{-k * m.kz.im, k * m.kz.re});
}

// exp(-½ (2π σ z / λ)²), 1e-6 where its squared modulus is below 1e-12.
Complex RoughnessFactor(Complex z, double sigma, double wvl) {
  const Complex u = ComplexMulReal(z, MathConstants.TwoPi * sigma / wvl);
  const Complex f = ComplexExp(ComplexMulReal(ComplexSquare(u), -0.5));
  // The limit is a modulus of 1e-6, because the caller divides by the factor. A real u = 1 gives
  // exp(-0.5) = 0.607; u = 6 gives about 1.5e-8 and is replaced by 1e-6.
  return f.re * f.re + f.im * f.im < 1e-12 ? Complex{1e-6, 0.0} : f;
}

// D · diag(Y, 1/Y, Y, 1/Y) · D⁻¹: the columns of D scaled, then one product.
CMat4 FilmTransfer(const Medium& m, Complex y) {
  // Forward waves sit in columns 0 and 2, backward waves in 1 and 3, hence Y and 1/Y in turn. Y
  // must not be zero.
  CMat4 d = FieldMatrix(m);
  const Complex inv = RealDivComplex(1.0, y);
  for (int r = 0; r < 4; ++r) {
    d.m[4 * r + 0] = ComplexMul(d.m[4 * r + 0], y);
    d.m[4 * r + 1] = ComplexMul(d.m[4 * r + 1], inv);
    d.m[4 * r + 2] = ComplexMul(d.m[4 * r + 2], y);
    d.m[4 * r + 3] = ComplexMul(d.m[4 * r + 3], inv);
  }
  CMat4 out;
  CMat4Mul(d, FieldMatrixInverse(m), out);
  return out;
}

CMat4 Identity4() {
  CMat4 m{};
  for (int i = 0; i < 4; ++i) m.m[5 * i] = kScatterCyclicOne;
  return m;
}

// Photon energy in eV times wavelength in Angstrom, rounded: 5000 Angstrom give 2.48 eV.
constexpr double kEvPerAngstrom = 12400.0;

}  // namespace

// ---- what the two films share -------------------------------------------------------

RMat4 OptSysFilmLayer::ElementMueller(CalcContext&) { return MuellerIdentity(); }

// Naming LayerBase bypasses any override in a class between, so the film takes the ordinary layer
// path.
int OptSysFilmLayer::PackDelta(CalcContext& cx, double wvl, double thickness, double kx,
                               CMat4* out) {
  return LayerBase::PackDelta(cx, wvl, thickness, kx, out);
}

int OptSysFilmLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  const int slot = control == 317 ? 0 : control == 321 ? 1 : -1;
  if (slot < 0 || refPossible[slot] == 0) return 0;
  auto exchange = [this, &dialog](int direction) {
    dialog.DlgSetExchangeDirection(direction);
    DialogExchangeAll(dialog);
  };
  // Shift and the button leaves the slot empty.
  if ((platform::GetKeyState(VK_SHIFT) & 0x8000) != 0) {
    // The edits are read into the fields first; otherwise writing the dialog back would overwrite
    // them with the old values.
    exchange(0);
    SetRef(slot, nullptr);
    exchange(1);
    return 1;
  }
  FilePath.clear();
  if (filedlg(1, 1) != 0) {
    exchange(0);
    std::string chosen = FilePath;
    LayerBase* loaded = LoadMaterialFile(chosen, 0);
    // A failed load keeps the present reference.
    if (loaded != nullptr) SetRef(slot, loaded);
    exchange(1);
  }
  if (dialog.DlgWindow() != nullptr) platform::SetFocus(dialog.DlgWindow());
  return 1;
}

// ---- scatter -------------------------------------------------------------------------

ScatterLayer::ScatterLayer() {
  SetKindNames(47, "scatter", "LAYER_SCATTER_DLG");
  std::snprintf(name, sizeof name, "%s", "Optical System: Scattering Simulator");
  linkMode = kDone;
  linkValue = 1.0;
  tableOn = 0;
  refPossible[0] = refPossible[1] = 1;
}

// The state is set to kDone before a neighbour is asked, so a neighbour that leads back here gets
// the ambient value instead of recursing. A missing neighbour counts as ambient, also inside the
// mixture.
Complex* ScatterLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  const Complex ambient{cx.AmbientEps, 0.0};
  auto scalar = [&](LayerBase* layer) {
    Complex e = ambient;
    if (layer != nullptr) layer->GetEpsilonScalar(cx, &e, wvl);
    return e;
  };
  switch (LayerLinkState(cx, *this)) {
    case kBelow:
      if (nearNeighbour == nullptr) break;
      SetLayerLinkState(cx, *this, kDone);
      *out = scalar(nearNeighbour);
      return out;
    case kAbove:
      if (farNeighbour == nullptr) break;
      SetLayerLinkState(cx, *this, kDone);
      *out = scalar(farNeighbour);
      return out;
    case kMixture:
      SetLayerLinkState(cx, *this, kDone);
      *out = EmaMix(scalar(nearNeighbour), scalar(farNeighbour), 0.5, 0.5, 0.33333333);
      return out;
    default: break;
  }
  *out = ambient;
  return out;
}

Complex ScatterLayer::EpsIn(CalcContext& cx, int state, double wvl) {
  SetLayerLinkState(cx, *this, state);
  Complex e;
  GetEpsilon(cx, &e, wvl);
  // Needed because GetEpsilon leaves the state untouched when the neighbour is missing.
  SetLayerLinkState(cx, *this, kDone);
  return e;
}

int ScatterLayer::PackDelta(CalcContext& cx, double wvl, double x, double, CMat4* out) {
  // During NeighbourFilm's exponential pass this layer stands for a plain film of one neighbour.
  // The state is read before EpsIn resets it.
  if (ContextNeighbourPass(cx) == this) {
    const Medium m = MediumOf(cx, EpsIn(cx, LayerLinkState(cx, *this), wvl));
    *out = FilmTransfer(m, ForwardPhase(m, x, wvl));
    return 1;
  }
  if (choice != 0) {
    *out = Identity4();
    return 1;
  }
  // A spread gives 11 equally weighted tilts from -Rot1 to +Rot1: Rot1 = 2 means steps of 0.4 and
  // weights of 1/11. Without it there is one pass at the incidence as set, with weight 1.
  const int n = Rot1 != 0.0 ? 5 : 0;
  const double weight = 1.0 / (2 * n + 1);
  // The media do not change with the tilt: each is evaluated once.
  const Complex eS = EpsIn(cx, kBelow, wvl);
  const Complex eM = EpsIn(cx, kMixture, wvl);
  const Complex eA = EpsIn(cx, kAbove, wvl);
  const double cosine = cx.CosIncidence, inPlane = cx.InPlaneTerm;
  // Both outer matrices must be built before the loop tilts the incidence: they join the zone to
  // the neighbours' fields at the nominal angle, while the matrices inside the loop use the tilted
  // one. Without tilt the outer and inner field matrices cancel and only the mixture film remains.
  const CMat4 a = FieldMatrixInverse(MediumOf(cx, eS));
  const CMat4 b = FieldMatrix(MediumOf(cx, eA));
  const double theta = cx.CalcAngle;
  CMat4 sum{};
  for (int k = -n; k <= n; ++k) {
    if (n > 0) SetIncidenceAngle(cx, theta + k * Rot1 / n);
    const Medium mS = MediumOf(cx, eS), mM = MediumOf(cx, eM), mA = MediumOf(cx, eA);
    // Roughness acts as a gain on Y: a factor of 0.607 multiplies the forward columns by 1.65 and,
    // through 1/Y, the backward ones by 0.607.
    const Complex y =
        ComplexMulReal(ForwardPhase(mM, x, wvl), 1.0 / RoughnessFactor(mM.kz, Thick2, wvl).re);
    CMat4 t, u;
    CMat4Mul(FieldMatrixInverse(mA), FilmTransfer(mM, y), t);
    CMat4Mul(t, FieldMatrix(mS), u);
    CMat4Mul(b, u, t);
    CMat4Mul(t, a, u);
    // The transfer matrices themselves are averaged, so the tilts add as amplitudes and not as
    // intensities.
    for (int i = 0; i < 16; ++i) sum.m[i] = ComplexAdd(sum.m[i], ComplexMulReal(u.m[i], weight));
  }
  // The tilts changed the context's incidence, which later layers of the same point also read.
  cx.CosIncidence = cosine;
  cx.InPlaneTerm = inPlane;
  *out = sum;
  return 1;
}

void ScatterLayer::NeighbourFilm(CalcContext& cx, int state, int useExp, double d) {
  SetLayerLinkState(cx, *this, state);
  if (useExp != 0) {
    // The former pass is kept and put back, so a pass already running around this one continues
    // unchanged.
    const LayerBase* outer = ContextNeighbourPass(cx);
    ContextNeighbourPass(cx) = this;
    LayerTransfer4x4Exp(cx, this, d);
    ContextNeighbourPass(cx) = outer;
  } else {
    IsoLayerTransfer4x4(cx, this, d);
  }
  SetLayerLinkState(cx, *this, kDone);
}

// The order is near neighbour, zone, far neighbour. With x = 100 the films are -50, 100 and -50,
// so the stack's total thickness does not grow.
double ScatterLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double x) {
  // Half of the thickness comes off each neighbour, as a film of that
  // neighbour's epsilon on both paths; the zone's own matrix takes its place.
  NeighbourFilm(cx, kBelow, useExp, -x / 2.0);
  if (x != 0.0) {
    if (useExp != 0)
      LayerTransfer4x4Exp(cx, this, x);
    else
      PropagateByLayerMatrix(cx, this, x);
  }
  NeighbourFilm(cx, kAbove, useExp, -x / 2.0);
  SetLayerLinkState(cx, *this, kDone);
  return 0.0;
}

int ScatterLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  dialog.DlgExchangeDoubleFmt(3004, Rot1, "%.6g");
  dialog.DlgExchangeDoubleFmt(3031, Thick2, "%.6g");
  static constexpr int kModes[3] = {3026, 3032, 3033};
  dialog.DlgExchangeRadio(kModes, 3, choice);
  FitParmCheckBox(dialog, 3013, 4);
  FitParmCheckBox(dialog, 3036, 9);
  if (dialog.DlgWindow() == nullptr || dialog.DlgExchangeDirection() != 1) return 0;
  dialog.DlgSetText(318, RefName(0, "none"));
  dialog.DlgSetText(322, RefName(1, "none"));
  return 0;
}

const char* ScatterLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  const char* what = choice == 0   ? ": interfacial"
                     : choice == 1 ? ": conformal"
                                   : "Error: Unknow Scatter Type";
  std::snprintf(text, kShortDescriptionRoom, "%s", what);
  return text;
}

// ---- cyclic ---------------------------------------------------------------------------

CyclicLayer::CyclicLayer() {
  SetKindNames(49, "cyclic", "LAYER_CYCLIC_DLG");
  std::snprintf(name, sizeof name, "%s", "Cyclic Layer");
  constantForm = 2;
  // In this kind Thick1 holds the design wavelength in Angstrom and Angle1 the design angle in
  // degrees.
  Thick1 = 5000.0;
  Angle1 = 70.0;
  refPossible[0] = 1;
}

// Normal wave component at the design wavelength and angle, for incidence from index 1. With
// epsilon 2.25 and 70 degrees it is sqrt(2.25 - 0.883) = 1.169. The added 1e-20 keeps the division
// in TotalThickness finite.
double CyclicLayer::DesignKz(CalcContext& cx) {
  if (refLayer[0] == nullptr) return 1e-20;
  const double e = std::fabs(LayerEpsAt(cx, refLayer[0], Thick1).re);
  const double s = std::sin(Angle1 * MathConstants.DegToRad);
  // A material below the design angle's in-plane term has no real
  // component: the root is taken as 0 rather than giving no number.
  return std::sqrt(std::max(0.0, e - s * s)) + 1e-20;
}

double CyclicLayer::TotalThickness(CalcContext& cx, double* slider) {
  // Rot3 counts half waves at the design point: for 5000 Angstrom and a component of 1.169 each
  // adds about 2138 Angstrom to the entered thickness.
  const double s = refLayer[0] != nullptr ? Thick1 / DesignKz(cx) * Rot3 * 0.5 : 0.0;
  if (slider != nullptr) *slider = s;
  return ThicknessToAngstrom(thickness) + s;
}

// Places a pole in photon energy so that, for a non-zero change, the term equals the change at the
// design energy and has slope Angle2 per eV there. With change 1.7, slope 0.5 and 2.48 eV, b is
// 23.01 and the strength 28.67; 28.67 / (23.01 - 6.15) returns 1.7. The 1e-6 takes Angle2's sign,
// so the divisor cannot reach zero; a zero slope then puts the pole so far away that the term is
// nearly constant.
double CyclicLayer::PoleTerm(double change, double wvl, Design& d) const {
  const double e0 = kEvPerAngstrom / Thick1, e = kEvPerAngstrom / wvl;
  const double sign = Angle2 >= 0.0 ? 1.0 : -1.0;
  const double b = e0 * (2.0 * change / (Angle2 + sign * 1e-6) + e0);
  d.poleEnergy = std::sqrt(std::fabs(b));
  d.poleStrength = (b - e0 * e0) * change;
  return d.poleStrength / (b - e * e);
}

CyclicLayer::Design CyclicLayer::DesignAt(CalcContext& cx, double wvl) {
  Design d;
  d.total = TotalThickness(cx, &d.slider);
  const double k0 = DesignKz(cx);
  d.order = GridStepUp(Rot2 - 0.1, 1.0);
  // A film of no thickness needs no change.
  const double a = d.total != 0.0 ? (d.order * Thick1 * 0.5 - d.slider * k0) / d.total : 0.0;
  // a is the shift of the normal component that makes the film equal the entered thickness plus
  // `order` half waves; the epsilon change is (k0 + a)² - k0². With zero entered thickness, Rot3 =
  // 2, order 3 and k0 = 1.169, a is 0.585 and the change about 1.71.
  d.change = a * (a + 2.0 * k0);
  d.term = PoleTerm(d.change, wvl, d);
  return d;
}

Complex* CyclicLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  if (refLayer[0] == nullptr) {
    *out = kScatterCyclicOne;
    return out;
  }
  const Complex e = LayerEpsAt(cx, refLayer[0], wvl);
  *out = {e.re + DesignAt(cx, wvl).term, e.im};
  return out;
}

double CyclicLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double x) {
  // Only the sign of x is used, so the direction of propagation survives while the design sets the
  // size.
  return LayerBase::LayerTransfer4x4(cx, useExp, std::copysign(TotalThickness(cx), x));
}

const char* CyclicLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, "%s", RefName(0, "void"));
  return text;
}

int CyclicLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  dialog.DlgExchangeDoubleFmt(3028, Thick1, "%.6g");
  dialog.DlgExchangeDoubleFmt(3047, Angle1, "%.6g");
  dialog.DlgExchangeDoubleFmt(3038, Rot2, "%.6g");
  dialog.DlgExchangeDoubleFmt(3041, Rot3, "%.6g");
  // Splits Rot3 into the nearest whole number and the rest: 2.7 gives 3 and -0.3.
  CalcAng1 = std::trunc(Rot3 + 0.5);
  CalcAng2 = Rot3 - CalcAng1;
  dialog.DlgExchangeDoubleFmt(3050, Angle2, "%.6g");
  static constexpr int kFitBoxes[][2] = {{3036, 29}, {3030, 35}, {3048, 36},
                                         {3039, 33}, {3044, 37}, {3051, 45}};
  for (const auto& box : kFitBoxes) FitParmCheckBox(dialog, box[0], box[1]);
  if (dialog.DlgWindow() == nullptr || !put) return 0;
  // The design values follow from the settings: those at the design
  // wavelength are shown.
  if (refLayer[0] != nullptr) {
    // These fields serve the display, except Rot2, which is an input and takes the order used.
    // Evaluating at Thick1 makes the shown term the one at the design wavelength.
    const Design d = DesignAt(CalcCx(), Thick1);
    sliderThickness = d.slider;
    Thick2 = d.total;
    Rot2 = d.order;
    Rot4 = d.change;
    Rot1 = workingValue = d.term;
    poleEnergy = d.poleEnergy;
    poleStrength = d.poleStrength;
  }
  char text[128];
  // Without a material the values stored earlier are shown.
  for (const auto& [id, value] : {std::pair{3031, Thick2}, {3042, Rot4}, {3004, Rot1}}) {
    std::snprintf(text, sizeof text, "%.6g", value);
    dialog.DlgSetText(id, text);
  }
  std::snprintf(text, sizeof text, "Pole=%.6f / (%.6f^2 - Eph^2)", poleStrength, poleEnergy);
  dialog.DlgSetText(3005, text);
  dialog.DlgSetText(318, RefName(0, "none"));
  dialog.DlgEnableItem(317, refPossible[0]);
  return 0;
}

// ---- registration -----------------------------------------------------------------------

namespace {

// Returns null when memory runs out, instead of throwing.
template <class T>
LayerBase* ScatterCyclicMake(int) {
  return new (std::nothrow) T();
}

}  // namespace

// The codes must match those the constructors pass to SetKindNames.
void RegisterScatterCyclicLayers() {
  RegisterLayerKind(47, ScatterCyclicMake<ScatterLayer>, LayerCompanionsOf<ScatterLayer>());
  RegisterLayerKind(49, ScatterCyclicMake<CyclicLayer>, LayerCompanionsOf<CyclicLayer>());
}
