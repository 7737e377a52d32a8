#include "model/optics/element_chain.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <typeinfo>

#include "core/not_finite.h"
#include "core/math_constants.h"
#include "core/polarization.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_options.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/layer_kind_table.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_prepare.h"
#include "model/optics/model_response.h"
#include "model/optics/opt_sys_layer.h"
#include "model/optics/patterning_layer.h"
#include "model/optics/stack_eval.h"
#include "model/optics/type_record.h"

namespace {

constexpr int kKindCoupled = 6;
constexpr int kKindFinishing = 40;
constexpr int kNoSplit = -100000;

bool IsDifferenceCode(int code) { return code >= -999 && code <= -990; }

// Left uninitialised: a chain sets every component it reads (zeroing them
// at every point cost more than the element's own matrix).
struct Component {
  int flag;
  RMat4 m;
};

// One element's components: its matrix, or a model's single pass and its
// two multiple-pass differences.
struct Components {
  static constexpr int kMost = 3;
  Component c[kMost];
  int count = 0;
  void Add(int flag, const RMat4& m) { c[count++] = {flag, m}; }
};

// dynamic_cast<T*> with the answer kept per dynamic type: a chain asks it
// of the same few classes at every point. The type_info object names the
// class; a class met under a second type_info object is only asked again.
template <class T>
T* LayerAs(LayerBase* layer) {
  if (layer == nullptr) return nullptr;
  struct Entry {
    const std::type_info* type = nullptr;
    bool is = false;
  };
  constexpr unsigned kEntries = 8;
  thread_local Entry memo[kEntries];
  thread_local unsigned next = 0;
  const std::type_info* type = &typeid(*layer);
  for (const Entry& e : memo)
    if (e.type == type) return e.is ? static_cast<T*>(layer) : nullptr;
  T* cast = dynamic_cast<T*>(layer);
  memo[next++ % kEntries] = {type, cast != nullptr};
  return cast;
}

// Clears m with vector stores: the block clear the compiler picks for a
// whole-matrix `= {}` (rep stos) costs more than a short chain's arithmetic.
void ClearMatrix(RMat4& m) {
  for (int k = 0; k < 16; k += 2) {
    m.m[k] = 0.0;
    m.m[k + 1] = 0.0;
  }
}

// RMat4Mul(m, identity) to the bit, without the product: each element of
// the product is +0 plus m's element plus signed zeros, which is m's element
// with a zero made +0. A non-finite element makes 0 * inf = NaN across its
// row, so such a matrix takes the product itself.
RMat4 TimesIdentity(const RMat4& m) {
  RMat4 t;
  double zeros = 0.0;
  for (int k = 0; k < 16; ++k) {
    t.m[k] = 0.0 + m.m[k];
    zeros += m.m[k] * 0.0;
  }
  return zeros == 0.0 ? t : RMat4Mul(m, MuellerIdentity());
}

bool JonesFinite(const JonesMatrix& j) {
  for (const Complex& z : j.e)
    if (IsNotFinite(z.re + z.im)) return false;
  return true;
}

// The calculator's Mueller result of a model evaluated for the point, in
// full form.
bool ModelMueller(CalcContext& cx, Model* m, DataSet* set, int index, RMat4& out) {
  double y[2];
  CalcModelResponse(cx, y, m, set, index, &cx.ModelCalculator);
  if (PointFailed(cx)) return false;
  out = cx.ModelCalculator.MuellerFor(cx, ConfigOf(cx.CalcDataType), cx.WindowEffectsOn);
  if (cx.ModelCalculator.isotropic) MuellerSymmetrise(out);
  return true;
}

// Adds w times the Mueller matrix of a Jones matrix with zero off-diagonal
// elements (a coherent sum of isotropic models) to m, whose sums started at
// +0: the elements of the general form with the zero products left out.
// Those products only change the sign of a zero element, which the sum from
// +0 makes +0 either way, so the sums keep the general form's bits.
void MuellerAddFromDiagonalJones(RMat4& m, const JonesMatrix& j, double w) {
  const Complex a = j.e[0], d = j.e[3];
  const double aa = a.re * a.re + a.im * a.im, dd = d.re * d.re + d.im * d.im;
  const Complex ad{d.re * a.re + d.im * a.im, d.im * a.re - d.re * a.im};  // conj(a) d
  const double sum = (aa + dd) * 0.5, difference = (aa - dd) * 0.5;
  m.m[0] += w * sum;
  m.m[1] += w * difference;
  m.m[4] += w * difference;
  m.m[5] += w * sum;
  m.m[10] += w * ad.re;
  m.m[11] += w * ad.im;
  m.m[14] += w * -ad.im;
  m.m[15] += w * ad.re;
}

bool OffDiagonalZero(const JonesMatrix& j) {
  return j.e[1].re == 0.0 && j.e[1].im == 0.0 && j.e[2].re == 0.0 && j.e[2].im == 0.0;
}

// The bit of a model in cx.ElementModelsActive (0 for a model outside the
// table).
std::uint64_t ModelBit(const Model* m) {
  const std::ptrdiff_t k = m - Models;
  return k >= 0 && k < kModelCount ? std::uint64_t{1} << k : 0;
}

// The mixtures of a patterning element that have a share at this point,
// normalised (the point leaves the element alone). Plain records left
// uninitialised beyond the count: clearing them cost more than the sums.
struct TakingMixtures {
  struct Entry {
    int model;
    double coherentFraction;
  };
  struct Mixture {
    Entry entries[PatternMixture::kEntries];
    double incoherentFraction;
  };
  Mixture g[PatterningLayer::kMixtures];
  int count;
};

void MixturesTakingPart(const PatterningLayer* e, int slots, TakingMixtures& out) {
  out.count = 0;
  for (int which = 0; which < PatterningLayer::kMixtures; ++which) {
    // Normalising only ever clears a share: a mixture after the first
    // without one has none normalised either.
    if (which != 0 && e->mixtures[which].incoherentFraction == 0.0) continue;
    const PatternMixture n = e->NormalizedMixture(which, slots);
    if (n.incoherentFraction == 0.0) continue;
    TakingMixtures::Mixture& g = out.g[out.count++];
    for (int k = 0; k < PatternMixture::kEntries; ++k)
      g.entries[k] = {n.entries[k].model, n.entries[k].coherentFraction};
    g.incoherentFraction = n.incoherentFraction;
  }
}

// Whether an entry that takes part names a model whose elements are being
// evaluated (the element's own model, or a model naming it): the point would
// evaluate that model inside itself.
bool PatternLeadsBack(const CalcContext& cx, const TakingMixtures& taking, int slots) {
  for (int w = 0; w < taking.count; ++w)
    for (const TakingMixtures::Entry& entry : taking.g[w].entries)
      if (entry.coherentFraction != 0.0 && entry.model >= 1 && entry.model <= slots &&
          (cx.ElementModelsActive & ModelBit(&Models[entry.model - 1])) != 0)
        return true;
  return false;
}

// The matrix of a general multi-model patterning element: per mixture, the
// Jones matrices of its models added by their coherent fractions, then the
// mixture's Mueller matrix added by its incoherent fraction. A model named in
// several entries is computed once: every entry computes it at the same
// wavelength and angle with the same options. An entry leading back to a
// model being evaluated fails the point before any entry is computed. (Kept
// out of line: inlined, its records widen every chain's frame, and the
// chains without patterning measured slower.)
[[gnu::noinline]] bool PatternElementMueller(CalcContext& cx, const PatterningLayer* e,
                                             DataSet* set, int index, int slots, RMat4& out) {
  TakingMixtures taking;
  MixturesTakingPart(e, slots, taking);
  if (PatternLeadsBack(cx, taking, slots)) {
    FailPoint(cx, 1, "Circular model reference in optical-system element", true);
    return false;
  }
  ClearMatrix(out);
  bool any = false;
  // The Jones matrices computed so far at this point, by model (left
  // uninitialised beyond the count).
  struct Computed {
    int model;
    JonesMatrix j;
  };
  Computed computed[PatterningLayer::kMixtures * PatternMixture::kEntries];
  int computedCount = 0;
  for (int which = 0; which < taking.count; ++which) {
    const TakingMixtures::Mixture& g = taking.g[which];
    JonesMatrix sum = {};
    bool contributed = false;
    for (const TakingMixtures::Entry& entry : g.entries) {
      if (entry.model < 1 || entry.model > slots || entry.coherentFraction == 0.0) continue;
      Model* m = &Models[entry.model - 1];
      if (m->layers == nullptr || m->calcCount < 1) continue;
      const JonesMatrix* found = nullptr;
      for (int k = 0; k < computedCount && found == nullptr; ++k)
        if (computed[k].model == entry.model) found = &computed[k].j;
      if (found == nullptr) {
        const bool ambientOnTop = CalcOptionsOf(cx, *m).AmbientOnTop != 0;
        if (ambientOnTop && m->calcCount < 2) {
          char text[128];
          std::snprintf(text, sizeof text,
                        "Model#%d has an ambient, but no substrate for general multi-model "
                        "patterning layer.",
                        entry.model);
          FailPoint(cx, 1, text, true);
          return false;
        }
        // The entry is computed ideal, unpatterned and without back-side
        // reflections; the model itself is only read.
        RestoreOnExit keep(cx.ElementOptions);
        cx.ElementOptions = {m, -1e-30, 0, 0};
        cx.AmbientReference = ambientOnTop ? m->layers[m->calcCount - 1] : &GlobalVoidLayer;
        // Only the model's Jones matrix is read: the value of the point's
        // type is left out.
        const bool ok = CalcModelJones(cx, m, set, index, &cx.ModelCalculator);
        cx.AmbientReference = nullptr;
        if (!ok || PointFailed(cx)) return false;
        const JonesMatrix& j = cx.ModelCalculator.JonesFor(cx, ConfigOf(cx.CalcDataType), 0);
        if (!JonesFinite(j)) {
          FailNotFinite(cx);
          return false;
        }
        computed[computedCount] = {entry.model, j};
        found = &computed[computedCount++].j;
      }
      for (int k = 0; k < 4; ++k)
        sum.e[k] =
            ComplexAdd(sum.e[k], ComplexMulReal(found->e[k], entry.coherentFraction / 100.0));
      contributed = true;
    }
    if (!contributed) continue;
    const double w = g.incoherentFraction / 100.0;
    // A finite sum of isotropic models takes the short form; one that
    // overflowed takes the general form, whose zero products with it make
    // NaNs.
    if (OffDiagonalZero(sum) && JonesFinite(sum))
      MuellerAddFromDiagonalJones(out, sum, w);
    else
      MuellerAddFromJones(0, out, sum, w);
    any = true;
  }
  if (!any) out = MuellerIdentity();
  return true;
}

bool ChainMatrix(CalcContext& cx, Model* model, DataSet* set, int index, int top, int bottom,
                 int base, RMat4& result);

// The whole element chain of a model that an element names and that holds
// elements itself. Its beam paths go after the calling chain's, which stay
// as they are.
bool NestedChainMueller(CalcContext& cx, Model* m, DataSet* set, int index, RMat4& out) {
  ModelCalculatorClass& calc = cx.ModelCalculator;
  const int end = calc.elementCount;
  const bool ok = ChainMatrix(cx, m, set, index, m->layerCount - 1, -m->backCount, end, out);
  calc.elementCount = end;
  return ok && !PointFailed(cx);
}

// One element's components into comps; false when the point fails.
bool ElementComponents(CalcContext& cx, OptSysLayer* element, Model* current, DataSet* set,
                       int index, int nodes, int slots, Components& comps) {
  // A negative code counts as 0, one past the models in use as the last.
  int code = element->sampleModel;
  if (code < 0) code = 0;
  if (code > slots) code = slots;
  comps.count = 0;
  const int config = ConfigOf(cx.CalcDataType);
  const bool multiPass = config == 2 || config == 4 || config == 8;
  RMat4 m0, m1, m2;
  cx.CalcMode = 0;
  if (code == 0) {
    // The element's own matrix, formed in place.
    Component& own = comps.c[0];
    own.flag = 0;
    if (auto* pattern = LayerAs<PatterningLayer>(element)) {
      if (!PatternElementMueller(cx, pattern, set, index, slots, own.m)) return false;
    } else {
      own.m = element->ElementMueller(cx);
    }
    comps.count = 1;
    return true;
  }
  Model* m = &Models[code - 1];
  if (m->calcLinks.optSys) {
    // The named model's own elements take part; a model that leads back to
    // one being evaluated would never end.
    if ((cx.ElementModelsActive & ModelBit(m)) != 0) {
      FailPoint(cx, 1, "Circular model reference in optical-system element", true);
      return false;
    }
    if (!NestedChainMueller(cx, m, set, index, m0)) return false;
    comps.Add(0, m0);
    return true;
  }
  // The model's back-side reflections (and, for the chain's own model under
  // averaging, its averaging mode) are the element's for the evaluations;
  // the model itself is only read.
  RestoreOnExit keep(cx.ElementOptions);
  const double ownBack = CalcBackRefl(cx, *m);
  CalcContext::ElementOptionsRecord& eo = cx.ElementOptions;
  eo = {m, -1e-30, CalcNonIdealMode(cx, *m), CalcPatternMode(cx, *m)};
  if (m == current && nodes >= 2) eo.NonIdealMode = 0;
  if (!ModelMueller(cx, m, set, index, m0)) return false;
  comps.Add(0, m0);
  if (!multiPass) return true;
  eo.BackRefl = ownBack < 1.0 ? ownBack : -1.0;
  if (!ModelMueller(cx, m, set, index, m1)) return false;
  eo.BackRefl = ownBack;
  if (!ModelMueller(cx, m, set, index, m2)) return false;
  const int flag1 = (config == 2 || config == 8) ? 0 : 1;
  comps.Add(flag1, RMat4Sub(m1, m0));
  comps.Add(1, RMat4Sub(m2, m1));
  return true;
}

bool ModelUsable(const Model* m) {
  return m->layers != nullptr && (m->layerCount > 0 || m->backCount > 0);
}

}  // namespace

OptSysLayer* AsOptSysElement(LayerBase* layer) {
  OptSysLayer* e = LayerAs<OptSysLayer>(layer);
  return e != nullptr && e->IsOptSysElement() != 0 ? e : nullptr;
}

int OptSysModelCode(LayerBase* layer) {
  auto* e = AsOptSysElement(layer);
  return e != nullptr ? e->sampleModel : 0;
}

int DifferenceSplit(Model* model, int none, int* code) {
  int split = none;
  for (int i = model->layerCount - 1; i >= -model->backCount; --i) {
    LayerBase* layer = model->layers[i];
    if (AsOptSysElement(layer) == nullptr || layer->kind == kKindCoupled) continue;
    const int c = OptSysModelCode(layer);
    if (IsDifferenceCode(c)) {
      split = i;
      *code = c;
    }
  }
  return split;
}

namespace {

// The chain of `model` from `top` down to `bottom`, its beam paths kept from
// elements[base] on (a nested chain's go after its caller's).
bool ChainMatrix(CalcContext& cx, Model* model, DataSet* set, int index, int top, int bottom,
                 int base, RMat4& result) {
  ModelCalculatorClass& calc = cx.ModelCalculator;
  // The point's angle and wavelength as the elements see them (single
  // precision, as the data point holds them); the point itself is only read.
  const DataPoint& pt = set->points[index];
  float pointAngle = pt.angle;
  const ModelOptions& o = CalcOptionsOf(cx, *model);
  const int mode = CalcNonIdealMode(cx, *model);
  const WeightList* list = o.AvgWindow.get();
  const int n = (mode >= 2 && mode <= 4 && list != nullptr && list->count > 0) ? list->count : 1;
  double b = 10.0 * std::fabs(o.BndWidth);
  const double lambda0 = cx.CalcWavelength, inv0 = cx.CalcInvWavelength;
  if (o.IrResolution != 0.0) {
    const double h = std::fabs(o.IrResolution) * lambda0 * 1e-8;
    b += h * lambda0 * (1.0 + h * h / 4.0);
  }
  const double s = std::fabs(o.AngSprd);
  const double theta0 = cx.CalcAngle;
  const int type0 = cx.CalcDataType;
  // The point's angle and the context's wavelength and angle go back on
  // every way out.
  RestoreOnExit restore(cx.CalcWavelength, cx.CalcInvWavelength, cx.CalcAngle,
                        cx.ElementModelsActive);
  cx.ElementModelsActive |= ModelBit(model);

  ClearMatrix(result);
  bool any = false;
  const int slots = ModelSlotsInUse();
  Components comps;
  for (int node = 0; node < n; ++node) {
    const double x = n > 1 ? list->positions[static_cast<size_t>(node)] : 0.0;
    cx.CalcWavelength = lambda0;
    cx.CalcInvWavelength = inv0;
    cx.CalcAngle = theta0;
    if (n > 1 && (mode == 2 || mode == 4)) {
      cx.CalcWavelength = lambda0 - b * x;
      cx.CalcInvWavelength = 1.0 / cx.CalcWavelength;
    }
    if (n > 1 && (mode == 3 || mode == 4)) {
      cx.CalcAngle = theta0 - s * x;
      pointAngle = static_cast<float>(cx.CalcAngle);
    }
    calc.Reset();
    calc.pointCacheEnabled = 0;
    calc.keyWavelength = -9999.0;
    calc.keySerial = cx.CalcSerial - 1;
    calc.elementCount = base;
    while (calc.elementCapacity < base + 1)
      if (!calc.GrowElementStorage()) return false;
    calc.elements[static_cast<size_t>(base)] = MuellerElement{};
    calc.elementCount = base + 1;
    bool pathsIdentity = true;  // until the first element's matrices

    for (int i = top; i >= bottom; --i) {
      LayerBase* layer = model->layers[i];
      OptSysLayer* element = AsOptSysElement(layer);
      if (element == nullptr || IsDifferenceCode(element->sampleModel)) continue;
      int code = element->sampleModel;
      if (code < 0) code = 0;
      if (code > slots) code = slots;
      const Model* target = code == 0 ? model : &Models[code - 1];
      if (!ModelUsable(target)) continue;

      // The point's angle and wavelength and the sample rotation go back after
      // the element whatever happens.
      RestoreOnExit keepPoint(pointAngle, cx.CalcSampleRotation);
      const double nodeAngle = cx.CalcAngle, nodeWvl = cx.CalcWavelength,
                   nodeInv = cx.CalcInvWavelength;
      OptSysPointSave saved;
      element->BeginPoint(cx, pointAngle, cx.CalcDataType, saved);
      cx.CalcAngle = pointAngle;
      double rotation;
      if (element->fixedToSystem) {
        cx.OptSysRotationOffset = -cx.CalcSampleRotation;
        rotation = saved.rotation;
      } else {
        const double signedAngle = cx.CalcAngle;
        cx.CalcAngle =
            std::acos(std::cos(cx.CalcAngle * MathConstants.DegToRad)) * MathConstants.RadToDeg;
        cx.OptSysRotationOffset =
            signedAngle >= 0.0 ? -cx.CalcSampleRotation : 180.0 - cx.CalcSampleRotation;
        rotation = saved.rotation + cx.CalcSampleRotation;
        pointAngle = static_cast<float>(cx.CalcAngle);
      }
      const bool ok = ElementComponents(cx, element, model, set, index, n, slots, comps);
      if (ok) {
        if (rotation != 0.0)
          for (int j = 0; j < comps.count; ++j)
            comps.c[j].m = MuellerRotate(rotation, comps.c[j].m);
        // Paths: a flag-0 component relabels (first) or copies every path
        // that existed before the element; a flag-1 component copies the
        // flag-0 paths as flag 1.
        const int before = calc.elementCount;
        bool firstZero = true;
        for (int j = 0; j < comps.count; ++j) {
          const int tag = j;
          const int flag = comps.c[j].flag;
          for (int p = base; p < before; ++p) {
            if (flag == 0 && firstZero) {
              calc.elements[static_cast<size_t>(p)].tag = tag;
              continue;
            }
            const MuellerElement src = calc.elements[static_cast<size_t>(p)];
            if (flag == 1 && src.used != 0) continue;
            if (calc.elementCount >= calc.elementCapacity && !calc.GrowElementStorage())
              return false;
            MuellerElement& copy = calc.elements[static_cast<size_t>(calc.elementCount++)];
            copy = src;
            copy.tag = tag;
            if (flag == 1) copy.used = 1;
          }
          if (flag == 0) firstZero = false;
        }
        for (int p = base; p < calc.elementCount; ++p) {
          MuellerElement& e = calc.elements[static_cast<size_t>(p)];
          e.m = pathsIdentity ? TimesIdentity(comps.c[e.tag].m) : RMat4Mul(comps.c[e.tag].m, e.m);
        }
        pathsIdentity = false;
        any = true;
      }
      cx.CalcAngle = nodeAngle;
      cx.CalcWavelength = nodeWvl;
      cx.CalcInvWavelength = nodeInv;
      if (layer->kind == kKindFinishing) element->PostElementHook();
      element->EndPoint(cx, pointAngle, cx.CalcDataType, saved);
      cx.CalcDataType = type0;
      if (!ok) return false;
    }
    // The paths' sum from +0, as RMat4Add onto a cleared matrix forms it.
    RMat4 nodeSum;
    const RMat4& first = calc.elements[static_cast<size_t>(base)].m;
    for (int k = 0; k < 16; ++k) nodeSum.m[k] = 0.0 + first.m[k];
    for (int p = base + 1; p < calc.elementCount; ++p)
      nodeSum = RMat4Add(nodeSum, calc.elements[static_cast<size_t>(p)].m);
    if (n == 1)
      result = nodeSum;
    else
      result = RMat4Add(result, RMat4Scale(list->weights[static_cast<size_t>(node)], nodeSum));
  }
  if (!any) result = MuellerIdentity();
  return true;
}

}  // namespace

bool ElementChainMatrix(CalcContext& cx, Model* model, DataSet* set, int index, int top, int bottom,
                        RMat4& result) {
  return ChainMatrix(cx, model, set, index, top, bottom, 0, result);
}

void ElementChainResponse(CalcContext& cx, double* y, Model* model, DataSet* set, int index) {
  y[0] = 1.0;
  y[1] = 0.0;
  int code = 0;
  const int split =
      model->calcLinks.difference ? DifferenceSplit(model, kNoSplit, &code) : kNoSplit;
  const int top = model->layerCount - 1;
  const int bottom = -model->backCount;
  const int type = cx.CalcDataType;
  auto pass = [&](int from, int to, double* out) -> bool {
    RMat4 m;
    if (!ElementChainMatrix(cx, model, set, index, from, to, m)) return false;
    if (PointFailed(cx)) return false;
    cx.ModelCalculator.Reset();
    cx.ModelCalculator.SetModel(cx, model);
    cx.ModelCalculator.resultPreset = 1;
    cx.ModelCalculator.presetResult = m;
    cx.ModelCalculator.isotropic = 0;
    cx.ModelCalculator.referenceResult = cx.BaselineSampleResult;
    cx.CalcDataType = type;
    cx.CalcTypeRecord = &TypeRecordOf(type);
    cx.ModelCalculator.ValueForDataType(cx, out, type, *cx.CalcTypeRecord, cx.WindowEffectsOn);
    return true;
  };
  // (1, 0) as every response starts: a type of one value sets only the first.
  double g[2] = {1.0, 0.0};
  if (!pass(top, split == kNoSplit ? bottom : split + 1, g)) {
    y[0] = 1.0;
    y[1] = 0.0;
    return;
  }
  if (split == kNoSplit) {
    y[0] = g[0];
    y[1] = g[1];
  } else {
    double h[2] = {1.0, 0.0};
    if (!pass(split - 1, bottom, h)) return;
    if (code == -998 || code == -997) {
      const double d = MathConstants.DegToRad;
      const Complex rg = ComplexFromPolar(std::tan(g[0] * d), g[1] * d);
      const Complex rh = ComplexFromPolar(std::tan(h[0] * d), h[1] * d);
      const Complex rho = ComplexSub(rh, rg);
      if (code == -998) {
        y[0] = std::atan(ComplexAbs(rho)) * MathConstants.RadToDeg;
        y[1] = std::atan2(rho.im, rho.re) * MathConstants.RadToDeg;
      } else {
        y[0] = rho.re;
        y[1] = rho.im;
      }
    } else {
      y[0] = h[0] - g[0];
      y[1] = h[1] - g[1];
    }
  }
  if (IsNotFinite(y[0] + y[1])) {
    FailNotFinite(cx);
    y[0] = 1.0;
    y[1] = 0.0;
    return;
  }
  if (TypeRecordOf(type).typeClass == 1 && cx.CurrentCalcPoint != nullptr)
    y[1] = DeltaIntoWindow(y[1], cx.CurrentCalcPoint->value2);
}
