/*
 * Computes the optical response of a layer stack at one wavelength and angle. CalcStackAtPoint
 * loads the shared globals from the model and hands over to the neutron, growth or plain
 * calculation. The plain one seeds two field vectors at the substrate, lets each layer transform
 * them during a walk, and turns the result into Jones matrices; unless FrontOnly is set it seeds
 * again and repeats this for the back side. Growth shortens the stack to the point's time and then
 * uses the same path. Because vectors, scale, counts and repeat counters are global, the steps
 * depend on their order and two evaluations cannot overlap.
 */
#include "model/stack_eval.h"

#include <cmath>
#include <cstdio>

#include "core/float_error.h"
#include "core/message_boxes.h"
#include "core/math_constants.h"
#include "core/spectral_units.h"
#include "model/calc_context.h"
#include "model/calc_hooks.h"
#include "model/incidence.h"
#include "model/layer_base.h"
#include "model/model.h"
#include "model/model_calculator.h"
#include "model/model_prepare.h"

Complex IsoFieldA[4] = {};
Complex IsoFieldB[4] = {};
double StackScale = 1.0;
int FrontOnly = 0;
int SaveLayerFields = 1;
LayerBase** StackLayers = nullptr;
int StackCount = 0;
int StackBackCount = 0;
int StackAniso = 0;
int SuperlatticeOn = 0;
int RoughTopIndex = 0;
// Working counters that a walk uses up; ReloadRepeat refills them from the model.
SuperlatticeRepeat StackRepeat[2];
Model* CalcModel = nullptr;
LayerBase* AmbientReference = nullptr;

namespace {

constexpr int kKindVirtualInterface = 12;
constexpr int kKindSurfaceRoughness = 15;
constexpr int kDataTypeNeutron = 17;

// Drops the transfer's int result to fit the hook's signature.
void IsoTransferHook(LayerBase* layer, double thickness) { IsoLayerTransfer4x4(layer, thickness); }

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

// Does nothing without a CalcModel, so the counters then keep their present values.
void ReloadRepeat(int s) {
  if (CalcModel == nullptr) return;
  StackRepeat[s] = s == 0 ? LoadRepeat(CalcModel->sl1On, CalcModel->sl1Work)
                          : LoadRepeat(CalcModel->sl2On, CalcModel->sl2Work);
}

double ThicknessA(LayerBase* layer) { return ThicknessToAngstrom(layer->thickness); }

// Walks one side of the stack: g = 1 ... count - 1 on the front (index g),
// g = 1 ... count on the back side (index -g); superlattice ranges on that
// side are compared by their absolute indices. Returns the thickness sum.
double WalkStack(int sign, int end) {
  // Example with first = 2, last = lastOfFinal = 3, remaining = 3, fraction = 0.5 and end = 5: the
  // layers propagated are 1, 2, 3, 2, 3, 2, half of 3, and 4.
  double sum = 0.0;
  for (int g = 1; g < end; ++g) {
    LayerBase* layer = StackLayers[sign * g];
    double d = ThicknessA(layer);
    if (SuperlatticeOn) {
      bool jumped = false;
      for (int s = 0; s < 2 && !jumped; ++s) {
        SuperlatticeRepeat& r = StackRepeat[s];
        // The sign of first tells which side a superlattice lies on; one on the other side is
        // ignored during this walk.
        if (!r.defined || (r.first > 0 ? 1 : -1) != sign) continue;
        const int first = sign * r.first, last = sign * r.last, lastOfFinal = sign * r.lastOfFinal;
        if (r.remaining > 1 && g == last) {
          sum += layer->PropagateLayer(0, d);
          // One below the first layer, because the loop's increment then lands on it.
          g = first - 1;
          --r.remaining;
          jumped = true;
        } else if (r.remaining == 1 && g == lastOfFinal) {
          d *= r.fraction;
          sum += layer->PropagateLayer(0, d);
          // Skips the layers of the final period that lie above lastOfFinal; the walk goes on
          // behind the superlattice.
          g = last;
          // Refills the used-up counters so that a later walk starts with the full number of
          // periods.
          ReloadRepeat(s);
          jumped = true;
        }
      }
      if (jumped) continue;
    }
    sum += layer->PropagateLayer(0, d);
  }
  return sum;
}

struct Coefficients {
  Complex rs, rp, rs2, rp2, ts, tp, ts2, tp2;
};

// Coefficients of the stack from the carried vectors (step 7): ambient above.
Coefficients FormCoefficients(bool frontOnly) {
  // Zeroed at the start, so whatever is not computed below, such as transmission with frontOnly,
  // is returned as 0.
  Coefficients c{};
  const double n0 = std::sqrt(AmbientEps);
  const double eta0 = n0 * CosIncidence;
  const Complex a = IsoFieldA[0], b = IsoFieldA[1], cc = IsoFieldA[2], d = IsoFieldA[3];
  // The denominators shared by all s and all p coefficients. For a bare substrate with n = q =
  // 1.5, ambient index 1 and normal incidence, both are 2.5, giving rs = -0.2 and rp = 0.2.
  const Complex ds = ComplexSub(ComplexMulReal(a, eta0), b);
  const Complex dp = ComplexAdd(ComplexMulReal(d, CosIncidence), ComplexMulReal(cc, n0));
  c.rs = ComplexDiv(ComplexAdd(ComplexMulReal(a, eta0), b), ds);
  c.rp = ComplexDiv(ComplexSub(ComplexMulReal(d, CosIncidence), ComplexMulReal(cc, n0)), dp);
  if (frontOnly) return c;
  const Complex a2 = IsoFieldB[0], b2 = IsoFieldB[1], c2 = IsoFieldB[2], d2 = IsoFieldB[3];
  c.rs2 = ComplexMulReal(ComplexDiv(ComplexSub(ComplexMulReal(a2, eta0), b2), ds), -1.0);
  c.rp2 = ComplexMulReal(
      ComplexDiv(ComplexAdd(ComplexMulReal(d2, CosIncidence), ComplexMulReal(c2, n0)), dp), -1.0);
  // The reflection ratios are free of StackScale because it cancels; here the numerator has to
  // carry it to balance the scale inside ds and dp. In the example above ts is 2 / 2.5 = 0.8.
  c.ts = RealDivComplex(2.0 * StackScale * eta0, ds);
  c.tp = RealDivComplex(2.0 * StackScale * eta0, dp);
  // The products of two stored vectors contain the scale twice, hence the extra division. Below
  // this limit ts2 and tp2 stay 0 instead of being divided by a vanishing number.
  if (StackScale >= 1e-20) {
    c.ts2 = ComplexDiv(ComplexSub(ComplexMul(a, b2), ComplexMul(a2, b)), ComplexMulReal(ds, StackScale));
    c.tp2 = ComplexDiv(ComplexSub(ComplexMul(cc, d2), ComplexMul(c2, d)), ComplexMulReal(dp, StackScale));
  }
  return c;
}

// The argument order is p before s: p goes to element 0 and s to element 3.
void SetDiag(JonesMatrix& j, Complex p, Complex s) {
  j.e[0] = p;
  j.e[1] = j.e[2] = Complex{0.0, 0.0};
  j.e[3] = s;
}

void ApplyAmbientReference(double sum) {
  if (AmbientReference != nullptr) AmbientReference->PropagateLayer(0, -sum);
}

void CalcGrowthStack(Model* model, JonesCalculator* el);

}  // namespace

void StackEval_Startup() { SetLayerTransferHooks(nullptr, IsoTransferHook); }

// Sets the starting vectors for a walk. A and B differ in the sign of the terms with q, so they
// stand for waves travelling in opposite directions.
void SubstrateTerms(LayerBase* substrate) {
  Complex eps = LayerEpsAt(substrate, CalcWavelength);
  // A permittivity of exactly zero would make n zero and the division q / n undefined, so a tiny
  // imaginary part is put in.
  if (eps.re == 0.0 && eps.im == 0.0) eps.im = 1e-12;
  const Complex q = CalcKz(eps);
  const Complex n = ComplexSqrt(eps);
  const Complex qn = ComplexDiv(q, n);
  IsoFieldA[0] = {1.0, 0.0};
  IsoFieldA[1] = ComplexMulReal(q, -1.0);
  IsoFieldA[2] = qn;
  IsoFieldA[3] = n;
  if (!FrontOnly) {
    IsoFieldB[0] = {1.0, 0.0};
    IsoFieldB[1] = q;
    IsoFieldB[2] = ComplexMulReal(qn, -1.0);
    IsoFieldB[3] = n;
  }
  // Must be reset together with the vectors, since a previous walk may have changed it.
  StackScale = 1.0;
  if (SaveLayerFields && substrate != nullptr) {
    for (int i = 0; i < 4; ++i) substrate->calcA[i] = substrate->calcC[i] = IsoFieldA[i];
    substrate->calcB = substrate->calcD = StackScale;
  }
}

// Expects StackLayers, the counts and the repeat counters to be set already; the growth
// calculation relies on this by changing them before the call.
void CalcStackResponse(JonesCalculator* el) {
  if (StackAniso) {
    AnisoStackResponse(el);
    return;
  }
  el->frontThickness = 0.0;
  el->backThickness = 0.0;
  el->isotropic = 1;
  LayerBase* substrate = StackLayers[0];
  SubstrateTerms(substrate);
  LayerBase* rough = RoughTopIndex != 0 ? StackLayers[RoughTopIndex] : nullptr;
  if (rough != nullptr && substrate->kind == kKindVirtualInterface) {
    // The thickness returned here is not added to frontThickness, unlike that of the roughness
    // layer's propagation after the walk.
    rough->PropagateLayer(0, -ThicknessA(rough));
    rough->SetNeighbourState(1);
  }
  el->frontThickness += WalkStack(1, StackCount);
  // The roughness layer was taken out of StackCount, so the walk has not touched it and it goes on
  // top of whatever layer came last.
  if (rough != nullptr) el->frontThickness += rough->PropagateLayer(0, ThicknessA(rough));
  // Has to precede FormCoefficients, which reads the vectors as they stand.
  ApplyAmbientReference(el->frontThickness);

  Coefficients f = FormCoefficients(FrontOnly != 0);
  SetDiag(el->J[4], f.rp, f.rs);
  el->modeWord |= 1;
  if (!FrontOnly) {
    SetDiag(el->J[5], f.rp2, f.rs2);
    SetDiag(el->J[6], f.tp, f.ts);
    SetDiag(el->J[7], f.tp2, f.ts2);

    // The front walk has overwritten the vectors and the scale, so the back side starts from the
    // substrate again.
    SubstrateTerms(substrate);
    // The end of the walk is exclusive, so the + 1 includes the layer at index -StackBackCount.
    el->backThickness += WalkStack(-1, StackBackCount + 1);
    ApplyAmbientReference(el->backThickness);
    Coefficients b = FormCoefficients(false);
    SetDiag(el->J[10], b.rp, b.rs);
    SetDiag(el->J[11], b.rp2, b.rs2);
    SetDiag(el->J[12], b.tp, b.ts);
    SetDiag(el->J[13], b.tp2, b.ts2);

    Complex eps = LayerEpsAt(substrate, CalcWavelength);
    const Complex q = CalcKz(eps);
    const double x = -ThicknessA(substrate) * q.im * CalcInvWavelength * MathConstants.TwoPi;
    // Amplitude factor for one pass through the substrate: x = -2 gives about 0.135. Growth is
    // capped at exp(6), about 403, and from -75 downwards the factor is 0.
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
void CalcGrowthStack(Model* model, JonesCalculator* el) {
  const int n = StackCount;
  const int slOn[2] = {model->sl1On, model->sl2On};
  const int slFirst[2] = {model->sl1First, model->sl2First};
  const int slLast[2] = {model->sl1Last, model->sl2Last};
  const double slPeriods[2] = {model->sl1Periods, model->sl2Periods};
  // Starts at 1 because the first pass through a superlattice is already its first period.
  int counter[2] = {1, 1};
  double tg = 0.0;
  const double time = CalcTimeSeconds;
  for (int d = 1; d < n; ++d) {
    LayerBase* layer = StackLayers[d];
    const double thickA = ThicknessA(layer);
    const double rate = layer->growthRate;
    // The growth time is thickness over rate: a layer with thickness and a
    // rate of 0 or less has no such time, and the point cannot be computed.
    if (thickA != 0.0 && !(rate > 0.0)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Layer#%d has a growth rate of %g: a grown stack needs a positive growth rate "
                    "for every layer with a thickness.",
                    d, rate);
      ShowErrorBox(text);
      // Once set, this flag makes CalcStackAtPoint return at once for further points until it is
      // cleared.
      FloatErrorFlag.store(1, std::memory_order_relaxed);
      return;
    }
    if (thickA != 0.0) tg += thickA / rate;
    bool open = false;
    for (int s = 0; s < 2; ++s)
      if (slOn[s] && counter[s] < slPeriods[s]) open = true;
    // Covers a point at or after the end of growth, which the test time < tg misses. Open periods
    // rule it out, because the walk must still jump back.
    const bool complete = d == n - 1 && tg <= time + 1e-6 && !open;
    if (time < tg || complete) {
      double kept = layer->thickness;
      const int keptCount = StackCount;
      const int keptOn = SuperlatticeOn;
      // Put back on every way out.
      struct Restore {
        LayerBase* layer;
        double kept;
        int count, on;
        ~Restore() {
          layer->thickness = kept;
          // The reference points to the local variable kept, so it must be cleared before this
          // function returns.
          layer->fullThicknessRef = nullptr;
          StackCount = count;
          SuperlatticeOn = on;
        }
      } restore{layer, kept, keptCount, keptOn};
      int inside = -1;
      for (int s = 0; s < 2 && inside < 0; ++s)
        if (slOn[s] && d >= slFirst[s] && d <= slLast[s]) inside = s;
      if (inside >= 0) {
        // Describes the part grown so far. With a range of 2 to 4, counter 3 and d = 3, the walk
        // makes two full periods, then layer 2 and a fraction of layer 3.
        SuperlatticeRepeat& r = StackRepeat[inside];
        r.defined = 1;
        r.remaining = counter[inside];
        r.first = slFirst[inside];
        r.last = slLast[inside];
        r.lastOfFinal = d;
        // For 100 Angstrom at 10 per second, ending at 10 s, a time of 4 s leaves 1 - 6 * 10 / 100
        // = 0.4. The clamp turns a time past the end into 1.
        double f = thickA > 0.0 ? 1.0 - (tg - time) * rate / thickA : 1.0;
        r.fraction = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
        SuperlatticeOn = 1;
        // The stack must reach the end of the range even when growth stops earlier in it, since
        // WalkStack jumps to last after the partial layer.
        StackCount = slLast[inside] + 1;
      } else {
        StackCount = d + 1;
        const double lowered = kept - AngstromToThickness((tg - time) * rate);
        // Never thicker than the full layer, even when the time lies after the end of growth.
        layer->thickness = lowered < kept ? lowered : kept;
      }
      layer->fullThicknessRef = &kept;
      CalcStackResponse(el);
      return;
    }
    for (int s = 0; s < 2; ++s) {
      if (slOn[s] && d == slLast[s] && counter[s] < slPeriods[s]) {
        // Goes back for the next period, so the growth times of its layers are added to tg again.
        d = slFirst[s] - 1;
        ++counter[s];
        break;
      }
    }
  }
  CalcStackResponse(el);
}

}  // namespace

void CalcStackAtPoint(Model* model, DataSet* /*set*/, int /*index*/, JonesCalculator* el) {
  if (FloatErrorFlag.load(std::memory_order_relaxed) != 0) return;
  const double t = CalcAngle * MathConstants.DegToRad;
  CosIncidence = std::cos(t);
  const double st = std::sin(t);
  // The squared in-plane component shared by all layers: 0.25 at 30 degrees in an ambient of
  // permittivity 1.
  InPlaneTerm = st * st * AmbientEps;
  SuperlatticeOn = model->slActive;
  StackAniso = model->calcLinks.anisotropic;
  StackLayers = model->layers;
  StackCount = model->calcCount;
  StackBackCount = model->backCount;
  // Branches off before the repeat counters are loaded and the roughness layer is removed, so the
  // neutron routine gets the full StackCount.
  if (CalcDataType == kDataTypeNeutron) {
    NeutronParratt(el);
    return;
  }
  // Clears counters left from an earlier point, which would otherwise survive when ReloadRepeat
  // has no model to read.
  StackRepeat[0] = SuperlatticeRepeat{};
  StackRepeat[1] = SuperlatticeRepeat{};
  if (SuperlatticeOn) {
    ReloadRepeat(0);
    ReloadRepeat(1);
  }
  RoughTopIndex = 0;
  if (StackCount >= 2) {
    LayerBase* top = StackLayers[StackCount - 1];
    if (top != nullptr && top->kind == kKindSurfaceRoughness) {
      RoughTopIndex = StackCount - 1;
      // From here on the top layer is reached through RoughTopIndex. Its neighbours are the layer
      // now on top and the ambient, given by its permittivity.
      --StackCount;
      top->SetNeighbours(StackLayers[StackCount - 1], nullptr, AmbientEps);
    }
  }

  if (GrowthMode && StackCount > 1) {
    CalcGrowthStack(model, el);
  } else {
    CalcStackResponse(el);
  }
  // Degrees of phase over the total thickness in the ambient wavelength unit: 100 Angstrom at 5000
  // Angstrom gives 7.2.
  el->phaseReference = 360.0 * (el->frontThickness + el->backThickness) * CalcInvWavelength;
}
