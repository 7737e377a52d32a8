#include "model/optics/stack_eval.h"

#include <cmath>
#include <cstdio>

#include "core/not_finite.h"
#include "core/math_constants.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/link_state.h"
#include "core/spectral_units.h"
#include "core/trig_kernels.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/incidence.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/thickness_in_use.h"

namespace {

constexpr int kStackEvalKindVirtualInterface = 12;
constexpr int kStackEvalKindSurfaceRoughness = 15;
constexpr int kStackEvalDataTypeNeutron = 17;

void IsoTransferHook(CalcContext& cx, LayerBase* layer, double thickness) {
  IsoLayerTransfer4x4(cx, layer, thickness);
}

SuperlatticeRepeat LoadRepeat(int on, const SuperlatticeWork& w) {
  SuperlatticeRepeat r;
  r.defined = on;
  if (!on) return r;
  r.remaining = w.periods;
  r.first = w.first;
  r.last = w.last;
  r.lastOfFinal = w.lastOfFinal;
  r.fraction = w.fraction;
  return r;
}

void StackEvalReloadRepeat(CalcContext& cx, int s) {
  if (cx.CalcModel == nullptr) return;
  cx.StackRepeat[s] = s == 0 ? LoadRepeat(cx.CalcModel->sl1On, cx.CalcModel->sl1Work)
                             : LoadRepeat(cx.CalcModel->sl2On, cx.CalcModel->sl2Work);
}

// The layer's thickness in use, in Angstrom.
double StackEvalThicknessA(const CalcContext& cx, const LayerBase* layer) {
  return ThicknessToAngstrom(LayerThicknessInUse(cx, layer));
}

// Walks one side of the stack: g = 1 ... count - 1 on the front (index g),
// g = 1 ... count on the back side (index -g); superlattice ranges on that
// side are compared by their absolute indices. Returns the thickness sum.
double WalkStack(CalcContext& cx, int sign, int end) {
  // A layer's step may change the thicknesses in use only for its own scope.
  const bool asStored = ThicknessesAsStored(cx);
  double sum = 0.0;
  for (int g = 1; g < end; ++g) {
    LayerBase* layer = cx.StackLayers[sign * g];
    double d = asStored ? ThicknessToAngstrom(layer->thickness) : StackEvalThicknessA(cx, layer);
    if (cx.SuperlatticeOn) {
      bool jumped = false;
      for (int s = 0; s < 2 && !jumped; ++s) {
        SuperlatticeRepeat& r = cx.StackRepeat[s];
        if (!r.defined || (r.first > 0 ? 1 : -1) != sign) continue;
        const int first = sign * r.first, last = sign * r.last, lastOfFinal = sign * r.lastOfFinal;
        if (r.remaining > 1 && g == last) {
          sum += layer->LayerTransfer4x4(cx, 0, d);
          g = first - 1;
          --r.remaining;
          jumped = true;
        } else if (r.remaining == 1 && g == lastOfFinal) {
          d *= r.fraction;
          sum += layer->LayerTransfer4x4(cx, 0, d);
          g = last;
          StackEvalReloadRepeat(cx, s);
          jumped = true;
        }
      }
      if (jumped) continue;
    }
    sum += layer->LayerTransfer4x4(cx, 0, d);
  }
  return sum;
}

struct Coefficients {
  Complex rs, rp, rs2, rp2, ts, tp, ts2, tp2;
};

// Coefficients of the stack from the carried vectors (step 7): ambient above.
Coefficients FormCoefficients(const CalcContext& cx, bool frontOnly) {
  Coefficients c{};
  const double n0 = std::sqrt(cx.AmbientEps);
  const double eta0 = n0 * cx.CosIncidence;
  const Complex a = cx.IsoFieldA[0], b = cx.IsoFieldA[1], cc = cx.IsoFieldA[2], d = cx.IsoFieldA[3];
  const Complex ds = ComplexSub(ComplexMulReal(a, eta0), b);
  const Complex dp = ComplexAdd(ComplexMulReal(d, cx.CosIncidence), ComplexMulReal(cc, n0));
  c.rs = ComplexDiv(ComplexAdd(ComplexMulReal(a, eta0), b), ds);
  c.rp = ComplexDiv(ComplexSub(ComplexMulReal(d, cx.CosIncidence), ComplexMulReal(cc, n0)), dp);
  if (frontOnly) return c;
  const Complex a2 = cx.IsoFieldB[0], b2 = cx.IsoFieldB[1], c2 = cx.IsoFieldB[2],
                d2 = cx.IsoFieldB[3];
  c.rs2 = ComplexMulReal(ComplexDiv(ComplexSub(ComplexMulReal(a2, eta0), b2), ds), -1.0);
  c.rp2 = ComplexMulReal(
      ComplexDiv(ComplexAdd(ComplexMulReal(d2, cx.CosIncidence), ComplexMulReal(c2, n0)), dp),
      -1.0);
  c.ts = RealDivComplex(2.0 * cx.StackScale * eta0, ds);
  c.tp = RealDivComplex(2.0 * cx.StackScale * eta0, dp);
  if (cx.StackScale >= 1e-20) {
    c.ts2 = ComplexDiv(ComplexSub(ComplexMul(a, b2), ComplexMul(a2, b)),
                       ComplexMulReal(ds, cx.StackScale));
    c.tp2 = ComplexDiv(ComplexSub(ComplexMul(cc, d2), ComplexMul(c2, d)),
                       ComplexMulReal(dp, cx.StackScale));
  }
  return c;
}

void SetDiag(JonesMatrix& j, Complex p, Complex s) {
  j.e[0] = p;
  j.e[1] = j.e[2] = Complex{0.0, 0.0};
  j.e[3] = s;
}

void ApplyAmbientReference(CalcContext& cx, double sum) {
  if (cx.AmbientReference != nullptr) cx.AmbientReference->LayerTransfer4x4(cx, 0, -sum);
}

// The reference plane moved from the stack's top down to the substrate
// through a transparent ambient, in closed form: going back through the
// ambient by the stack's thickness D turns both reflection coefficients by
// exp(-2i k0 q0 D), q0 = sqrt(eps0 - kx^2) (for each polarisation the step
// multiplies the numerator of r by exp(-i phi) and its denominator by
// exp(i phi)). The field step it replaces
// (ApplyAmbientReference) gives the same coefficients to rounding. Returns
// false where the step must be taken: no reference, fields to be kept, the
// transmitted sides wanted or an ambient that is not transparent.
bool ReferencePhase(CalcContext& cx, double sum, Complex& phase) {
  if (cx.AmbientReference == nullptr || !cx.FrontOnly || cx.SaveLayerFields) return false;
  if (cx.AmbientReference->IsZeroThickness(&sum) != 0) {
    phase = {1.0, 0.0};
    return true;
  }
  const Complex eps = LayerEpsAt(cx, cx.AmbientReference, cx.CalcWavelength);
  if (eps.im != 0.0 || !(eps.re > cx.InPlaneTerm)) return false;
  const double phi =
      2.0 * MathConstants.TwoPi * sum * cx.CalcInvWavelength * std::sqrt(eps.re - cx.InPlaneTerm);
  double s, c;
  SinCos(phi, &s, &c);
  phase = {c, -s};
  return true;
}

void CalcGrowthStack(CalcContext& cx, Model* model, JonesCalculator* el);

}  // namespace

// The layer base's eigenmodes are the 4x4 kernel's.
int LayerBase::PackEigen(CalcContext& cx, double wvl, double kx, CMat4* modes, Complex* q) {
  return AnisoPackEigen(cx, this, wvl, kx, modes, q);
}

void StackEval_Startup() {
  SetLayerTransferHooks(LayerTransfer4x4Exp, IsoTransferHook);
  SetPackDeltaHook(AnisoPackDelta);
  SetAnisoStackHook(GeneralStack4x4);
}

void SubstrateTerms(CalcContext& cx, LayerBase* substrate) {
  Complex eps = LayerEpsAt(cx, substrate, cx.CalcWavelength);
  if (eps.re == 0.0 && eps.im == 0.0) eps.im = 1e-12;
  const Complex q = CalcKz(cx, eps);
  const Complex n = ComplexSqrt(eps);
  const Complex qn = ComplexDiv(q, n);
  cx.IsoFieldA[0] = {1.0, 0.0};
  cx.IsoFieldA[1] = ComplexMulReal(q, -1.0);
  cx.IsoFieldA[2] = qn;
  cx.IsoFieldA[3] = n;
  if (!cx.FrontOnly) {
    cx.IsoFieldB[0] = {1.0, 0.0};
    cx.IsoFieldB[1] = q;
    cx.IsoFieldB[2] = ComplexMulReal(qn, -1.0);
    cx.IsoFieldB[3] = n;
  }
  cx.StackScale = 1.0;
  if (cx.SaveLayerFields && substrate != nullptr) {
    for (int i = 0; i < 4; ++i) substrate->calcA[i] = substrate->calcC[i] = cx.IsoFieldA[i];
    substrate->calcB = substrate->calcD = cx.StackScale;
  }
}

void CalcStackResponse(CalcContext& cx, JonesCalculator* el) {
  if (cx.StackAniso) {
    AnisoStackResponse(cx, el);
    return;
  }
  el->frontThickness = 0.0;
  el->backThickness = 0.0;
  el->isotropic = 1;
  LayerBase* substrate = cx.StackLayers[0];
  SubstrateTerms(cx, substrate);
  LayerBase* rough = cx.RoughTopIndex != 0 ? cx.StackLayers[cx.RoughTopIndex] : nullptr;
  if (rough != nullptr && substrate->kind == kStackEvalKindVirtualInterface) {
    rough->LayerTransfer4x4(cx, 0, -StackEvalThicknessA(cx, rough));
    SetLayerLinkState(cx, *rough, 1);
  }
  el->frontThickness += WalkStack(cx, 1, cx.StackCount);
  if (rough != nullptr)
    el->frontThickness += rough->LayerTransfer4x4(cx, 0, StackEvalThicknessA(cx, rough));
  Complex phase;
  const bool closedReference = ReferencePhase(cx, el->frontThickness, phase);
  if (!closedReference) ApplyAmbientReference(cx, el->frontThickness);

  Coefficients f = FormCoefficients(cx, cx.FrontOnly != 0);
  if (closedReference) {
    f.rp = ComplexMul(f.rp, phase);
    f.rs = ComplexMul(f.rs, phase);
  }
  SetDiag(el->J[4], f.rp, f.rs);
  el->modeWord |= 1;
  if (!cx.FrontOnly) {
    SetDiag(el->J[5], f.rp2, f.rs2);
    SetDiag(el->J[6], f.tp, f.ts);
    SetDiag(el->J[7], f.tp2, f.ts2);

    SubstrateTerms(cx, substrate);
    el->backThickness += WalkStack(cx, -1, cx.StackBackCount + 1);
    ApplyAmbientReference(cx, el->backThickness);
    Coefficients b = FormCoefficients(cx, false);
    SetDiag(el->J[10], b.rp, b.rs);
    SetDiag(el->J[11], b.rp2, b.rs2);
    SetDiag(el->J[12], b.tp, b.ts);
    SetDiag(el->J[13], b.tp2, b.ts2);

    Complex eps = LayerEpsAt(cx, substrate, cx.CalcWavelength);
    const Complex q = CalcKz(cx, eps);
    const double x =
        -StackEvalThicknessA(cx, substrate) * q.im * cx.CalcInvWavelength * MathConstants.TwoPi;
    const double factor = x > 6.0 ? std::exp(6.0) : (x <= -75.0 ? 0.0 : std::exp(x));
    SetDiag(el->J[8], {factor, 0.0}, {factor, 0.0});
    SetDiag(el->J[9], {factor, 0.0}, {factor, 0.0});
    el->modeWord |= 2 | 4 | 8;
  }
}

namespace {
// The stack grown up to the point's time: layers grow one after the other
// (superlattice periods repeated), each taking its thickness divided by its
// growth rate; the layer growing at the point's time is the growth front.
void CalcGrowthStack(CalcContext& cx, Model* model, JonesCalculator* el) {
  const int n = cx.StackCount;
  const int slOn[2] = {model->sl1On, model->sl2On};
  const int slFirst[2] = {model->sl1First, model->sl2First};
  const int slLast[2] = {model->sl1Last, model->sl2Last};
  const double slPeriods[2] = {model->sl1Periods, model->sl2Periods};
  int counter[2] = {1, 1};
  double tg = 0.0;
  const double time = cx.CalcTimeSeconds;
  for (int d = 1; d < n; ++d) {
    LayerBase* layer = cx.StackLayers[d];
    const double thickA = StackEvalThicknessA(cx, layer);
    const double rate = LayerGrowthRateInUse(cx, layer);
    // The growth time is thickness over rate: a layer with thickness and a
    // rate of 0 or less has no such time, and the point cannot be computed.
    if (thickA != 0.0 && !(rate > 0.0)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Layer#%d has a growth rate of %g: a grown stack needs a positive growth rate "
                    "for every layer with a thickness.",
                    d, rate);
      FailPoint(cx, 1, text, true);
      return;
    }
    if (thickA != 0.0) tg += thickA / rate;
    bool open = false;
    for (int s = 0; s < 2; ++s)
      if (slOn[s] && counter[s] < slPeriods[s]) open = true;
    const bool complete = d == n - 1 && tg <= time + 1e-6 && !open;
    if (time < tg || complete) {
      const double kept = LayerThicknessInUse(cx, layer);
      // The growth front's thickness and the stack's extent go back on every
      // way out.
      RestoreOnExit restore(cx.GrowthFrontLayer, cx.GrowthFrontThickness, cx.StackCount,
                            cx.SuperlatticeOn);
      int inside = -1;
      for (int s = 0; s < 2 && inside < 0; ++s)
        if (slOn[s] && d >= slFirst[s] && d <= slLast[s]) inside = s;
      if (inside >= 0) {
        SuperlatticeRepeat& r = cx.StackRepeat[inside];
        r.defined = 1;
        r.remaining = counter[inside];
        r.first = slFirst[inside];
        r.last = slLast[inside];
        r.lastOfFinal = d;
        double f = thickA > 0.0 ? 1.0 - (tg - time) * rate / thickA : 1.0;
        r.fraction = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
        cx.SuperlatticeOn = 1;
        cx.StackCount = slLast[inside] + 1;
      } else {
        cx.StackCount = d + 1;
        const double lowered = kept - AngstromToThickness((tg - time) * rate);
        cx.GrowthFrontThickness = lowered < kept ? lowered : kept;
        cx.GrowthFrontLayer = layer;
      }
      CalcStackResponse(cx, el);
      return;
    }
    for (int s = 0; s < 2; ++s) {
      if (slOn[s] && d == slLast[s] && counter[s] < slPeriods[s]) {
        d = slFirst[s] - 1;
        ++counter[s];
        break;
      }
    }
  }
  CalcStackResponse(cx, el);
}

}  // namespace

void CalcStackAtPoint(CalcContext& cx, Model* model, DataSet* /*set*/, int /*index*/,
                      JonesCalculator* el) {
  if (PointFailed(cx)) return;
  double st;
  IncidenceCosSin(cx, cx.CalcAngle, &cx.CosIncidence, &st);
  cx.InPlaneTerm = st * st * cx.AmbientEps;
  cx.SuperlatticeOn = model->slActive;
  cx.StackAniso = model->calcLinks.anisotropic;
  cx.StackLayers = model->layers;
  cx.StackCount = model->calcCount - cx.AmbientLayersOut;
  cx.StackBackCount = model->backCount;
  if (cx.CalcDataType == kStackEvalDataTypeNeutron) {
    NeutronParratt(cx, el);
    return;
  }
  cx.StackRepeat[0] = SuperlatticeRepeat{};
  cx.StackRepeat[1] = SuperlatticeRepeat{};
  if (cx.SuperlatticeOn) {
    StackEvalReloadRepeat(cx, 0);
    StackEvalReloadRepeat(cx, 1);
  }
  cx.RoughTopIndex = 0;
  if (cx.StackCount >= 2) {
    LayerBase* top = cx.StackLayers[cx.StackCount - 1];
    if (top != nullptr && top->kind == kStackEvalKindSurfaceRoughness) {
      cx.RoughTopIndex = cx.StackCount - 1;
      --cx.StackCount;
      // The preparation links the top layer this way already, unless layers
      // lie above the calculated stack: then the point links it to the top
      // of the calculated stack in the context, writing none of its layers.
      SetLayerNeighbours(cx, *top, cx.StackLayers[cx.StackCount - 1], nullptr);
      SetLayerLinkState(cx, *top, 1);
    }
  }

  if (cx.GrowthMode && cx.StackCount > 1) {
    CalcGrowthStack(cx, model, el);
  } else {
    CalcStackResponse(cx, el);
  }
  el->phaseReference = 360.0 * (el->frontThickness + el->backThickness) * cx.CalcInvWavelength;
}
