#include "model/optics/calc_gen_point.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/averaging_windows.h"
#include "core/command_lock.h"
#include "core/fit_port.h"
#include "core/not_finite.h"
#include "data/data_types.h"
#include "model/optics/aniso_run.h"
#include "model/optics/baseline_sample_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_options.h"
#include "model/optics/element_chain.h"
#include "model/optics/element_values.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_prepare.h"
#include "model/optics/model_response.h"
#include "model/optics/point_lanes.h"
#include "model/optics/stack_eval.h"
#include "model/optics/thickness_derivs.h"
#include "model/optics/thickness_in_use.h"
#include "model/optics/value_by_type.h"
#include "model/optics/virtual_layer.h"
#include "core/math_constants.h"
#include "core/spectral_units.h"
#include "model/optics/incidence.h"
#include "model/optics/layer_base.h"

namespace {

// Stamp kinds and file modes of a point.
constexpr int kModeAnisoSpecial = 4;
constexpr int kModeUserScan = 5;
constexpr int kStampAnisoTheta = 1;
constexpr int kStampAnisoFixedPol = 2;
constexpr int kStampUser1 = 5;
constexpr int kStampUser2 = 6;
constexpr int kStampFtirDrux = 7;

void Set(double* y, double a, double b) {
  y[0] = a;
  y[1] = b;
}

int SlotOf(const Model* m) {
  return (m >= &Models[0] && m < &Models[kModelCount]) ? static_cast<int>(m - &Models[0]) : 0;
}

// The wavelength of a run's last point, from its data point's: the run's
// next point of the same data wavelength takes it and its inverse (the
// options that shift it do not change during a run).
struct RunWavelength {
  bool held = false;
  std::uint32_t wvl = 0;  // the bits of the data point's wavelength
  double lambda = 0.0, inverse = 0.0;
  bool Find(float w, double& l, double& inv) const {
    if (!held || wvl != std::bit_cast<std::uint32_t>(w)) return false;
    l = lambda;
    inv = inverse;
    return true;
  }
  void Keep(float w, double l, double inv) {
    *this = {true, std::bit_cast<std::uint32_t>(w), l, inv};
  }
};
// A single point's: none kept.
struct NoWavelength {
  static bool Find(float, double&, double&) { return false; }
  static void Keep(float, double, double) {}
};

// Steps 3 to 11 of the point's context; false when the model cannot be
// computed (y then holds (1, 0)). The point's effective values go into the
// context; the model's options and the data point are only read. kept: the
// run's last wavelength (RunWavelength), or none (NoWavelength).
template <class Kept>
bool SetPointContext(CalcContext& cx, double* y, Model* m, DataSet* set, const DataPoint& pt,
                     int mode, Kept& kept) {
  ResolveSharedOptions(cx);
  if (m->layers == nullptr || m->calcCount < 1) {
    FailPoint(cx, 1, "A model without a substrate has been detected", true);
    Set(y, 1.0, 0.0);
    return false;
  }
  const ModelOptions& o = CalcOptionsOf(cx, *m);
  cx.CalcMode = mode;
  cx.CalcTimeSeconds = pt.time * 60.0;
  cx.CalcStampValue = pt.stamp;
  cx.PointEllipsometerType = pt.ellipsometerType != 255 ? pt.ellipsometerType : o.EllipsometerType;
  cx.AmbientLayersOut = 0;

  double lambda, inverse;
  if (!kept.Find(pt.wvl, lambda, inverse)) {
    lambda = pt.wvl + 10.0 * o.WvlShift;
    // Without shift terms the polynomial adds zero: it is skipped.
    if (o.WvlShift1 != 0.0 || o.WvlShift2 != 0.0 || o.WvlShift3 != 0.0 || o.WvlShift4 != 0.0 ||
        o.WvlShift5 != 0.0) {
      const double x = lambda * 0.0001 - 0.5;
      lambda += 1000.0 * x *
                (o.WvlShift1 +
                 x * (o.WvlShift2 + x * (o.WvlShift3 + x * (o.WvlShift4 + x * o.WvlShift5))));
    }
    inverse = 1.0 / lambda;
    kept.Keep(pt.wvl, lambda, inverse);
  }
  cx.CalcWavelength = lambda;
  cx.CalcInvWavelength = inverse;

  if (DataSetIsDynamic(set) && !FastDynamicActive) {
    InvalidateCalcCache(cx);
    StoreFreeParmValues(*m, static_cast<int>(pt.stamp - 20.0 * SlotOf(m) - 1.0));
  }

  cx.CalcDataType = pt.type;
  cx.CalcAngle = pt.angle;
  cx.CalcExtra1 = pt.extra1;
  cx.CalcExtra2 = pt.extra2;
  const int n = cx.AngleSubstitution.count < 5 ? cx.AngleSubstitution.count : 5;
  for (int i = 0; i < n; ++i) {
    if (std::fabs(cx.AngleSubstitution.nominal[i] - cx.CalcAngle) < 1e-6) {
      cx.CalcAngle = cx.AngleSubstitution.actual[i];
      break;
    }
  }
  cx.CalcAngle += CalcAngleOffset(cx, *m);

  cx.CalcSampleRotation = 0.0;
  cx.PointFixedPolOn = 0;
  if (pt.fileMode == kModeAnisoSpecial) {
    cx.CalcSampleRotation = pt.stamp;
    cx.PointFixedPolOn = 1;
    cx.PointFixedPolAngle = pt.time;
  } else if (pt.fileMode == kModeUserScan) {
    cx.CalcUserValue = pt.stamp;
  } else {
    switch (pt.fileStamp1) {
      case kStampAnisoTheta: cx.CalcSampleRotation = pt.stamp; break;
      case kStampAnisoFixedPol:
        cx.PointFixedPolOn = 1;
        cx.PointFixedPolAngle = pt.stamp;
        break;
      case kStampUser1: cx.CalcUserValue = pt.stamp; break;
      case kStampFtirDrux: cx.CalcAngle += pt.stamp; break;
      default: break;
    }
    if (pt.fileStamp2 == kStampUser1)
      cx.CalcUserValue = pt.extra2;
    else if (pt.fileStamp2 == kStampUser2)
      cx.CalcUserValue = pt.stamp;
  }
  cx.OptSysRotationOffset = 0.0;
  cx.AmbientReference = nullptr;
  return true;
}

// The model response, through the element chain when the model has
// optical-system elements.
void Respond(CalcContext& cx, double* y, Model* m, DataSet* set, int index) {
  if (m->calcLinks.optSys) {
    ElementChainResponse(cx, y, m, set, index);
    return;
  }
  if (PlainPsiDeltaResponse(cx, y, m, set, index, &cx.ModelCalculator)) return;
  CalcModelResponse(cx, y, m, set, index, &cx.ModelCalculator);
}

// The tables a point reads: the data types, the averaging windows and the
// isotropic layer transfer.
bool DataTypesReady() { return DataTypes[0].sideMask != 0; }
bool TablesReady() {
  return DataTypesReady() && IntegrationSlots.slot_count != 0 && LayerTransferRegistered();
}

// The baseline model's result for a sample model normalised by it: its point
// context and its Mueller matrix into cx.BaselineSampleMatrix. With "Separate
// Options" the baseline is computed with its own options, else with the
// sample model's (the context names them for the scope; neither model is
// written). False when the point failed (y then holds (1, 0)).
[[gnu::noinline]] bool BaselineResult(CalcContext& cx, double* y, Model* sample,
                                      const ModelCalcLinks& flags, BaselineSampleLayer* layer,
                                      DataSet* set, int index, const DataPoint& pt, int mode) {
  Model* baseline = flags.baselineModel;
  RestoreOnExit keepOptions(cx.OptionsModel, cx.OptionsSource);
  if (!flags.separateOptions && baseline != sample) {
    const Model* source = &CalcOptionsSource(cx, *sample);
    cx.OptionsModel = baseline;
    cx.OptionsSource = source;
  }
  NoWavelength none;
  if (!SetPointContext(cx, y, baseline, set, pt, mode, none)) return false;
  const int overload = layer->typeOverload;
  const DataTypeInfo& rec = TypeRecordOf(pt.type);
  if (overload >= 1 && overload <= 4) {
    static const int kSide[5] = {0, 0, 1, 2, 3};  // front, back side, reverse, transmission
    cx.CalcDataType = rec.sideType[kSide[overload]];
  }
  if (layer->fixedAngle) cx.CalcAngle = layer->baselineAngle;
  // The baseline and the sample share wavelength, angle and stamp: the
  // result cache must not hand one the other's result.
  cx.ModelCalculator.keySerial = cx.CalcSerial - 1;
  if (baseline->calcLinks.optSys) {
    if (!ElementChainMatrix(cx, baseline, set, index, baseline->layerCount - 1,
                            -baseline->backCount, cx.BaselineSampleMatrix) ||
        PointFailed(cx)) {
      Set(y, 1.0, 0.0);
      return false;
    }
  } else {
    CalcModelResponse(cx, y, baseline, set, index, &cx.ModelCalculator);
    if (PointFailed(cx)) {
      Set(y, 1.0, 0.0);
      return false;
    }
    int config = TypeRecordOf(cx.CalcDataType).sideMask & 15;
    if (config != 2 && config != 4 && config != 8) config = 1;
    cx.BaselineSampleMatrix = cx.ModelCalculator.MuellerFor(cx, config, cx.WindowEffectsOn);
    if (cx.ModelCalculator.isotropic) MuellerSymmetrise(cx.BaselineSampleMatrix);
  }
  cx.ModelCalculator.keySerial = cx.CalcSerial - 1;
  return true;
}

// The point in cx; its status is left in cx.
void ComputePoint(CalcContext& cx, double* y, Model* model, DataSet* set, int index, int mode) {
  StartPointStatus(cx);
  Set(y, 1.0, 0.0);
  cx.BaselineSampleResult = nullptr;
  cx.ModelCalculator.referenceResult = nullptr;
  if (model == nullptr) {
    FailPoint(cx, 101, "No model to compute the point of.");
    return;
  }
  if (set == nullptr || set->points == nullptr || index < 0) {
    FailPoint(cx, 1, "No data point to compute.");
    return;
  }
  if (!TablesReady()) {
    static constexpr const char* kNotSetUp =
        "A point was asked for before the calculation was set up (data types, averaging "
        "windows, layer transfer); it is not computed.";
    LogCalcOnce(kNotSetUp);
    FailPoint(cx, 1, kNotSetUp);
    return;
  }
  const DataPoint& pt = set->points[index];
  cx.CurrentCalcPoint = &pt;
  if (FitPort& fit = ports::Fit(); fit.TimeFunctionsInUse()) {
    // A function that cannot be evaluated fails the point with the text the
    // evaluation always showed in a box (its target takes the fall-back
    // value, as before); the entry shows it.
    std::string failure;
    if (const int code = fit.ApplyTimeFunctions(pt.time, &failure); code != 0)
      FailPoint(cx, code, failure.c_str(), true);
  }

  const ModelCalcLinks& flags = model->calcLinks;
  if (flags.baselineLayer != nullptr && flags.baselineModel != nullptr) {
    const int typeClass = TypeRecordOf(pt.type).typeClass;
    auto* layer = dynamic_cast<BaselineSampleLayer*>(flags.baselineLayer);
    if (layer != nullptr && (typeClass == 2 || typeClass == 3)) {
      if (!BaselineResult(cx, y, model, flags, layer, set, index, pt, mode)) return;
      cx.BaselineSampleResult = &cx.BaselineSampleMatrix;
    }
  }
  NoWavelength none;
  if (SetPointContext(cx, y, model, set, pt, mode, none)) Respond(cx, y, model, set, index);
}

// A failed point handed to the publisher of a no-context entry (which
// shows what the calculation has always shown and keeps the code where its
// callers look).
[[gnu::noinline]] void PublishFailure(const CalcContext& cx, CalcStatusPublisher publish) {
  publish(FailedPointStatus(cx));
}

// ---- the run entry ----------------------------------------------------------

constexpr int kKindSurfaceRoughness = 15;

struct RunPoint {
  int index;
  int mode;
};

// The thickness derivatives a run's lanes carry beside its pairs, when
// asked for: out[i] and ok[i] for the run's point i (ok 0 where the closed
// form does not cover the point or the point went the one-point way).
struct RunDerivs {
  const ThicknessDerivs* request = nullptr;
  ThicknessDerivs* out = nullptr;
  unsigned char* ok = nullptr;
};

// Whether nothing makes the points of a run more than their stack: no
// baseline model, optical-system elements, superlattices, growth, incidence
// medium, dynamic rows, functions of time or saved layer fields.
bool RunOfStacksAlone(const CalcContext& cx, const Model* m, const DataSet* set) {
  if (m == nullptr || set == nullptr || set->points == nullptr || !TablesReady()) return false;
  if (m->layers == nullptr || m->calcCount < 1) return false;
  const ModelCalcLinks& f = m->calcLinks;
  if ((f.baselineLayer != nullptr && f.baselineModel != nullptr) || f.optSys || m->slActive)
    return false;
  return !(cx.GrowthMode || cx.SaveLayerFields || cx.IncidenceMediumLayer != nullptr ||
           DataSetIsDynamic(set) || ports::Fit().TimeFunctionsInUse());
}

// Whether every layer of the model moves the fields in closed form (the
// base's layer transfer: no graded or rough kind walking slices of its own).
bool ClosedFormLayers(const Model* m) {
  for (int i = 0; i < m->calcCount; ++i)
    if (m->layers[i] == nullptr || !m->layers[i]->ClosedFormTransfer()) return false;
  return true;
}

// Whether the points of a run may go to the vector kernel at all: an
// isotropic model of such points whose films all take the closed-form
// transfer. Each point is checked again.
bool LaneRunPossible(const CalcContext& cx, const Model* m, const DataSet* set) {
  return RunOfStacksAlone(cx, m, set) && !m->calcLinks.anisotropic && ClosedFormLayers(m);
}

// Whether the points of a run walk a 4x4 stack whose layers' orientations
// and tensors the run may keep from point to point (model/optics/aniso_run.h):
// nothing but the stack makes the points, as for the vector kernel.
bool AnisoRunPossible(const CalcContext& cx, const Model* m, const DataSet* set) {
  return RunOfStacksAlone(cx, m, set) && m->calcLinks.anisotropic;
}

enum class Gathered { kLane, kOnePoint, kNewBatch };

// What the points of a run read of one layer of the walk, kept from the
// run's last point that read it. The model does not change during a run, so
// a layer's epsilon on the one-value cache's rule (a value of the wavelength
// alone, LayerBase::EpsOfWavelengthAlone) is read once for the points of a
// wavelength, and a film's thickness in Angstrom and skip flag once for its
// stored thickness (they follow from the layer and that number alone).
struct RunLayer {
  bool byWavelength = false;
  bool epsHeld = false;
  std::uint64_t wvl = 0;  // the bits of the wavelength eps is of
  Complex eps{0.0, 0.0};
  bool thicknessHeld = false;
  std::uint64_t stored = 0;  // the bits of the stored thickness
  double thickness = 0.0;
  double skip = 0.0;
};

// The layers of a run's walk (the substrate, the films and the ambient
// layer, in the model's order) and what the model's options make of the
// walk, the same for every point of the run: the films walked, whether the
// top film is a rough top, the first-reflection share and whether the
// ambient is a layer.
struct RunLayers {
  std::vector<RunLayer> layers;
  int films = 0;
  bool roughTop = false;
  double share = 1.0;
  bool ambientOnTop = false;
  // Whether the point gathered next is followed in the run by one of its
  // data wavelength: only then are the epsilon values it reads kept.
  bool keepEps = false;
  void Start(const Model* m) {
    layers.assign(static_cast<size_t>(m->calcCount), RunLayer{});
    for (int i = 0; i < m->calcCount; ++i) {
      const LayerBase* layer = m->layers[i];
      // A layer that writes itself while it is computed (registers kept
      // between evaluations among them) is read for every point.
      layers[static_cast<size_t>(i)].byWavelength =
          layer->EpsOfWavelengthAlone() && !layer->WritesItselfDuringPoint();
    }
  }
  // After the run's first point has set its context (which resolves the
  // shared options).
  void Shape(const CalcContext& cx, const Model* m) {
    const ModelOptions& o = CalcOptionsOf(cx, *m);
    films = m->calcCount - (o.AmbientOnTop ? 1 : 0) - 1;
    roughTop = films >= 1 && m->layers[films]->kind == kKindSurfaceRoughness;
    share = o.FirstRefl / 100.0;
    ambientOnTop = o.AmbientOnTop != 0;
  }
};

// LayerEpsAt(cx, layer, wvl) for the run's layer g, read: the value is kept
// for the run's next point when it has the same data wavelength, the rule
// lets it and the read did not fail.
inline Complex ReadRunEps(CalcContext& cx, RunLayers& run, int g, LayerBase* layer, double wvl) {
  const Complex eps = LayerEpsAt(cx, layer, wvl);
  if (run.keepEps) {
    RunLayer& r = run.layers[static_cast<size_t>(g)];
    r.epsHeld = r.byWavelength && !PointFailed(cx);
    r.wvl = std::bit_cast<std::uint64_t>(wvl);
    r.eps = eps;
  }
  return eps;
}

// LayerEpsAt(cx, layer, wvl) for the layer g of the run (none: read): the
// value it had for a point of the run at this wavelength (counted as a
// cache hit) when it is kept, else read. None is served while the
// bandwidth table is filled (the read would store into it).
inline Complex RunEpsAt(CalcContext& cx, RunLayers* run, int g, LayerBase* layer, double wvl) {
  if (run == nullptr) return LayerEpsAt(cx, layer, wvl);
  const RunLayer& r = run->layers[static_cast<size_t>(g)];
  if (r.epsHeld && r.wvl == std::bit_cast<std::uint64_t>(wvl) && cx.BandwidthCacheActive == 0) {
    ++cx.CalcCounters[0];
    ++cx.CalcCounters[1];
    return r.eps;
  }
  return ReadRunEps(cx, *run, g, layer, wvl);
}

void GatherStack(CalcContext& cx, Model* m, PointLaneBatch& b, int lane, int films, double share,
                 RunLayers* run);

// Puts the point whose context is set into lane `lane` of the batch, read
// the way the plain Psi/Delta route reads it: the ambient, the incidence,
// the substrate's fields and each film's thickness and epsilon, in the
// route's order. kOnePoint: the point goes the one-point way (a cached
// result, a failure, a rough top); kNewBatch: its films differ from the
// batch's.
Gathered GatherLane(CalcContext& cx, Model* m, PointLaneBatch& b, int lane, RunLayers& run) {
  ModelCalculatorClass& calc = cx.ModelCalculator;
  // A result the calculator keeps is served the one-point way.
  if (calc.pointCacheEnabled && (calc.modeWord & 1) != 0 &&
      calc.PointCacheHit(m, cx.CalcWavelength, cx.CalcAngle, cx.CalcTimeSeconds, cx.CalcStampValue,
                         cx.CalcSerial))
    return Gathered::kOnePoint;
  const int films = run.films;
  if (run.roughTop) return Gathered::kOnePoint;
  if (lane > 0 && films != b.films) return Gathered::kNewBatch;
  PlainPsiDeltaContext(cx, m, &calc);
  PlainFrontWalkContext(cx);
  RestoreOnExit restore(cx.AmbientLayersOut, cx.BandwidthNodeIndex);
  // SetWalkAmbient, the ambient's epsilon read through the run's layers.
  if (run.ambientOnTop) {
    const int top = m->calcCount - 1;
    cx.AmbientEps = RunEpsAt(cx, &run, top, m->layers[top], cx.CalcWavelength).re;
    cx.AmbientLayersOut = 1;
  } else {
    cx.AmbientEps = 1.0;
  }
  cx.BandwidthNodeIndex = 0;
  if (PointFailed(cx)) return Gathered::kOnePoint;
  GatherStack(cx, m, b, lane, films, run.share, &run);
  return PointFailed(cx) ? Gathered::kOnePoint : Gathered::kLane;
}

// Puts the stack of the context set into lane `lane` of the batch, read the
// way the walk of an isotropic front side reads it: the incidence, the
// substrate's epsilon and each film's thickness and epsilon, in the walk's
// order. share: the first-reflection share the lane's Mueller matrix takes.
// run: the run's layers (their values kept from the run's points before),
// or none.
void GatherStack(CalcContext& cx, Model* m, PointLaneBatch& b, int lane, int films, double share,
                 RunLayers* run) {
  const auto runLayer = [run](int g) {
    return run != nullptr ? &run->layers[static_cast<size_t>(g)] : nullptr;
  };
  double st;
  IncidenceCosSin(cx, cx.CalcAngle, &cx.CosIncidence, &st);
  cx.InPlaneTerm = st * st * cx.AmbientEps;
  cx.StackLayers = m->layers;
  cx.StackCount = films + 1;
  // The substrate's terms are formed in the lanes from its epsilon.
  Complex sub = RunEpsAt(cx, run, 0, m->layers[0], cx.CalcWavelength);
  if (sub.re == 0.0 && sub.im == 0.0) sub.im = 1e-12;
  if (lane == 0) {
    b.films = films;
    b.Reserve(films);
  }
  b.invWavelength[lane] = cx.CalcInvWavelength;
  b.cosIncidence[lane] = cx.CosIncidence;
  b.ambientEps[lane] = cx.AmbientEps;
  b.inPlane[lane] = cx.InPlaneTerm;
  b.share[lane] = share;
  b.substrateRe[lane] = sub.re;
  b.substrateIm[lane] = sub.im;
  const bool asStored = ThicknessesAsStored(cx);
  double* thickness = b.thickness.data() + lane;
  double* skip = b.skip.data() + lane;
  double* storedThickness = b.storedThickness.data() + lane;
  double* epsRe = b.epsRe.data() + lane;
  double* epsIm = b.epsIm.data() + lane;
  for (int g = 1; g <= films; ++g) {
    LayerBase* layer = m->layers[g];
    RunLayer* r = runLayer(g);
    const size_t at = static_cast<size_t>(g - 1) * kPointLaneBatch;
    // The lane before's entry of the same film: a signed index, since the
    // pointers start at this lane and the first film's `at` is 0.
    const std::ptrdiff_t before = static_cast<std::ptrdiff_t>(at) - 1;
    const double stored = asStored ? layer->thickness : LayerThicknessInUse(cx, layer);
    const auto bits = std::bit_cast<std::uint64_t>(stored);
    // Thickness and skip follow from the layer and its thickness alone: the
    // run's (or the lane before's) when the film's thickness is the same.
    double d, skipped;
    if (r != nullptr && r->thicknessHeld && r->stored == bits) {
      d = r->thickness;
      skipped = r->skip;
    } else if (r == nullptr && lane > 0 &&
               std::bit_cast<std::uint64_t>(storedThickness[before]) == bits) {
      d = thickness[before];
      skipped = skip[before];
    } else {
      const double fresh = ThicknessToAngstrom(stored);
      d = fresh;
      skipped = layer->IsZeroThickness(&fresh) != 0 ? 1.0 : 0.0;
      if (r != nullptr) {
        r->thicknessHeld = true;
        r->stored = bits;
        r->thickness = d;
        r->skip = skipped;
      }
    }
    thickness[at] = d;
    skip[at] = skipped;
    storedThickness[at] = stored;
    Complex eps{0.0, 0.0};
    if (skipped == 0.0) eps = RunEpsAt(cx, run, g, layer, cx.CalcWavelength);
    epsRe[at] = eps.re;
    epsIm[at] = eps.im;
  }
}

// Whether every film the derivatives are asked of is walked in the lane (a
// film skipped at zero thickness is left to the one-point closed form,
// which walks it at zero).
bool LaneWalksFilms(const PointLaneBatch& b, int lane, const ThicknessDerivs& request) {
  for (int j = 0; j < request.count; ++j) {
    const int film = request.layer[j];
    if (film < 1 || film > b.films) return false;
    if (b.skip[static_cast<size_t>(film - 1) * kPointLaneBatch + static_cast<size_t>(lane)] != 0.0)
      return false;
  }
  return true;
}

// The storage of a thread's runs, kept between them (a run allocates
// nothing once the thread has run a model as deep); a run inside another (a
// layer computing points of its own) takes storage of its own.
struct RunScratch {
  PointLaneBatch batch;
  RunLayers run;
  bool busy = false;
};
thread_local RunScratch t_runScratch;

// The points of a run: those the plain Psi/Delta route takes go to the
// vector kernel in batches, the others are computed one by one, each at its
// place in the run's order of failures. Returns the count computed.
template <class At>
int RunPoints(CalcContext& cx, double* y, Model* m, DataSet* set, int count, At at,
              CalcStatusPublisher publish, CalcStatus* status, const RunDerivs* derivs = nullptr) {
  if (derivs != nullptr)
    for (int i = 0; i < count; ++i) derivs->ok[i] = 0;
  // One point the one-point way; false when the run ends with it.
  const auto onePoint = [&](int i) {
    const RunPoint p = at(i);
    ComputePoint(cx, y + 2 * i, m, set, p.index, p.mode);
    if (!PointFailed(cx)) return true;
    if (publish)
      PublishFailure(cx, publish);
    else if (status != nullptr)
      *status = FailedPointStatus(cx);
    return false;
  };
  if (!LaneRunPossible(cx, m, set)) {
    const AnisoRunScope kept(cx, AnisoRunPossible(cx, m, set) ? m : nullptr);
    for (int i = 0; i < count; ++i)
      if (!onePoint(i)) return i + 1;
    return count;
  }
  RunScratch* store = &t_runScratch;
  std::unique_ptr<RunScratch> own;
  if (store->busy) {
    own = std::make_unique<RunScratch>();
    store = own.get();
  }
  RestoreOnExit release(store->busy);
  store->busy = true;
  PointLaneBatch& batch = store->batch;
  batch.count = 0;
  RunLayers& run = store->run;
  run.Start(m);
  RunWavelength wavelength;
  // Whether the run's points may take the plain route at all: what they
  // share is read once, after the first point's context is set (which
  // brings in the global options).
  int plainRun = -1;
  PlainPointTest pointTest;
  int place[kPointLaneBatch];
  int type[kPointLaneBatch];
  // Per lane: whether the closed form of the thickness derivatives covers
  // its point (asked for only).
  bool derivable[kPointLaneBatch] = {};
  const ThicknessDerivs* request = derivs != nullptr ? derivs->request : nullptr;
  const bool modelDerivable = request != nullptr && ThicknessKeepsOpticalConstants(m);
  // The batch's pairs, in order; -1 when all were computed, else the count
  // at which the run ends.
  const auto flush = [&]() {
    const int n = batch.count;
    if (n == 0) return -1;
    if (request != nullptr) {
      batch.derivs = request->count;
      for (int j = 0; j < request->count; ++j) batch.derivFilm[j] = request->layer[j] - 1;
      batch.derivScale = ThicknessToAngstrom(1.0);
    }
    PointLaneStokes(batch, MathConstants.StokesPlus45);
    batch.derivs = 0;
    batch.count = 0;
    for (int l = 0; l < n; ++l) {
      const int i = place[l];
      double* yi = y + 2 * i;
      Set(yi, 1.0, 0.0);
      const int ty = type[l];
      const double psi = batch.psi[l];
      if (ty == 0 || ty == 6) {
        // StokesToPsiDelta's Delta through the C library's arc cosine.
        const StokesVector t{batch.stokes[0][l], batch.stokes[1][l], batch.stokes[2][l],
                             batch.stokes[3][l]};
        Set(yi, psi, t.s1 == 0.0 ? 90.0 : StokesAcosDelta(t, ty));
      } else if (ty == 5 || ty == 7) {
        Set(yi, psi, batch.stokes[0][l] == 0.0 ? 90.0 : batch.delta[l]);
      } else if (ty <= 9) {
        Set(yi, ty == 2 && psi > 45.0 ? 90.0 - psi : psi, batch.delta[l]);
      }
      if (IsNotFinite(yi[0] + yi[1])) {
        // The one-point way gives the failure its status.
        if (!onePoint(i)) return i + 1;
        continue;
      }
      yi[1] = DeltaIntoWindow(yi[1], set->points[at(i).index].value2);
      if (request != nullptr && derivable[l])
        derivs->ok[i] = LaneThicknessDerivs(batch, l, ty, *request, derivs->out[i]) ? 1 : 0;
    }
    return -1;
  };
  for (int i = 0; i < count; ++i) {
    const RunPoint p = at(i);
    // The run's points may lie anywhere in the set (a fit's sorted ones
    // do): the next one is read ahead.
    run.keepEps = false;
    if (const int next = i + 1 < count ? at(i + 1).index : -1; next >= 0 && p.index >= 0)
      run.keepEps = std::bit_cast<std::uint32_t>(set->points[next].wvl) ==
                    std::bit_cast<std::uint32_t>(set->points[p.index].wvl);
    // ComputePoint's steps up to the response; the pair is written when the
    // point is done (a point after a failed one keeps what y held).
    double scratch[2];
    StartPointStatus(cx);
    cx.BaselineSampleResult = nullptr;
    cx.ModelCalculator.referenceResult = nullptr;
    Gathered g = Gathered::kOnePoint;
    if (p.index >= 0) {
      cx.CurrentCalcPoint = &set->points[p.index];
      if (SetPointContext(cx, scratch, m, set, set->points[p.index], p.mode, wavelength)) {
        if (plainRun < 0) {
          plainRun = PlainPsiDeltaRun(cx, m, set) ? 1 : 0;
          run.Shape(cx, m);
        }
        if (plainRun == 1 && PlainPsiDeltaPoint(cx, m, pointTest)) {
          g = GatherLane(cx, m, batch, batch.count, run);
          if (g == Gathered::kNewBatch) {
            if (const int end = flush(); end >= 0) return end;
            g = GatherLane(cx, m, batch, 0, run);
          }
        }
      }
    }
    if (g == Gathered::kLane) {
      place[batch.count] = i;
      const int ty = cx.PointEllipsometerType;
      type[batch.count] = ty;
      batch.acosPsi[batch.count] = ty == 0 || ty == 5 || ty == 6 || ty == 7 ? 1.0 : 0.0;
      if (request != nullptr)
        derivable[batch.count] = modelDerivable && ty <= 9 && run.share != 0.0 &&
                                 ThicknessesAsStored(cx) &&
                                 LaneWalksFilms(batch, batch.count, *request);
      if (++batch.count == kPointLaneBatch)
        if (const int end = flush(); end >= 0) return end;
      continue;
    }
    // A point that failed while it was read fails as it is: computed again,
    // it would find what its failure left in the layers' caches (a formula
    // layer's fall-back value) and pass.
    // The batch's points come before it: they are flushed first, and what
    // failed this point is its own status, which does not fail them.
    const bool failed = PointFailed(cx);
    const CalcStatus failure = failed ? FailedPointStatus(cx) : CalcStatus{};
    if (const int end = flush(); end >= 0) return end;
    if (failed) {
      Set(y + 2 * i, 1.0, 0.0);
      if (publish)
        publish(failure);
      else if (status != nullptr)
        *status = failure;
      return i + 1;
    }
    if (!onePoint(i)) return i + 1;
  }
  if (const int end = flush(); end >= 0) return end;
  return count;
}

}  // namespace

// Lane l's pair and its thickness derivatives after the kernel, as
// CalcPointsThicknessDerivs gives them: Psi folded below 45 degrees for
// type 2, Delta as |Delta| for type 0 and in [0, 360) for type 6, the
// derivatives' signs following. False when one is not finite (a
// coefficient of zero has no Psi or Delta to differentiate).
bool LaneThicknessDerivs(const PointLaneBatch& b, int l, int type, const ThicknessDerivs& request,
                         ThicknessDerivs& d) {
  double psi = b.psi[l], delta = b.delta[l];
  double psiSign = 1.0, deltaSign = 1.0;
  if (type == 2 && psi > 45.0) {
    psi = 90.0 - psi;
    psiSign = -1.0;
  }
  // The Stokes vector's last term is -Im(rs conj(rp)) times the positive
  // share.
  const bool lower = b.stokes[3][l] > 0.0;
  if (type == 0) {
    delta = std::fabs(delta);
    deltaSign = lower ? -1.0 : 1.0;
  } else if (type == 6 && lower) {
    delta = 360.0 + delta;
  }
  d.count = request.count;
  d.psi = psi;
  d.delta = delta;
  bool finite = std::isfinite(psi) && std::isfinite(delta);
  for (int j = 0; j < request.count; ++j) {
    d.layer[j] = request.layer[j];
    d.dPsi[j] = psiSign * b.dPsi[j][l];
    d.dDelta[j] = deltaSign * b.dDelta[j][l];
    finite = finite && std::isfinite(d.dPsi[j]) && std::isfinite(d.dDelta[j]);
  }
  return finite;
}

CalcStatus CalcGenPoint(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                        int mode) {
  ZOLTA_ASSERT_COMMAND_LOCK("CalcGenPoint");
  CalcContextScope scope(cx);
  ElementValuesEntry values(cx);
  ComputePoint(cx, y, model, set, index, mode);
  return PointStatusOf(cx);
}

void CalcGenPointPublishing(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                            int mode, CalcStatusPublisher publish) {
  ZOLTA_ASSERT_COMMAND_LOCK("CalcGenPoint");
  ElementValuesEntry values(cx);
  ComputePoint(cx, y, model, set, index, mode);
  if (PointFailed(cx)) PublishFailure(cx, publish);
}

int CalcGenPoints(CalcContext& cx, double* y, Model* model, DataSet* set, int first, int count,
                  int mode, CalcStatus* status) {
  ZOLTA_ASSERT_COMMAND_LOCK("CalcGenPoints");
  CalcContextScope scope(cx);
  ElementValuesEntry values(cx);
  const auto at = [first, mode](int i) { return RunPoint{first + i, mode}; };
  return RunPoints(cx, y, model, set, count, at, nullptr, status);
}

int CalcGenPointsPublishing(CalcContext& cx, double* y, Model* model, DataSet* set,
                            const int* indices, const int* modes, int count,
                            CalcStatusPublisher publish) {
  ZOLTA_ASSERT_COMMAND_LOCK("CalcGenPoints");
  const auto at = [indices, modes](int i) { return RunPoint{indices[i], modes[i]}; };
  ElementValuesEntry values(cx);
  return RunPoints(cx, y, model, set, count, at, publish, nullptr);
}

int CalcGenPoints(CalcContext& cx, double* y, Model* model, DataSet* set, const int* indices,
                  const int* modes, int count, CalcStatus* status) {
  ZOLTA_ASSERT_COMMAND_LOCK("CalcGenPoints");
  CalcContextScope scope(cx);
  ElementValuesEntry values(cx);
  const auto at = [indices, modes](int i) { return RunPoint{indices[i], modes[i]}; };
  return RunPoints(cx, y, model, set, count, at, nullptr, status);
}

int CalcGenPointsWithThicknessDerivs(CalcContext& cx, double* y, Model* model, DataSet* set,
                                     const int* indices, const int* modes, int count,
                                     const ThicknessDerivs& request, ThicknessDerivs* out,
                                     unsigned char* ok, CalcStatus* status) {
  ZOLTA_ASSERT_COMMAND_LOCK("CalcGenPoints");
  CalcContextScope scope(cx);
  ElementValuesEntry values(cx);
  const auto at = [indices, modes](int i) { return RunPoint{indices[i], modes[i]}; };
  const bool asked = request.count >= 0 && request.count <= kThicknessDerivsMax;
  const RunDerivs derivs{&request, out, ok};
  if (!asked) {
    for (int i = 0; i < count; ++i) ok[i] = 0;
    return RunPoints(cx, y, model, set, count, at, nullptr, status);
  }
  return RunPoints(cx, y, model, set, count, at, nullptr, status, &derivs);
}

// ---- the nodes of an average in lanes -----------------------------------------

namespace {

constexpr int kDataTypeNeutron = 17;

// The lanes of the averages of a thread and the nodes they are for.
struct NodeLanes {
  PointLaneBatch batch;
  // The average's calculator and the place of each lane's node in it (its
  // node store grows and moves as the nodes are taken).
  Integrator* target = nullptr;
  int nodes[kPointLaneBatch] = {};
  bool busy = false;
  bool finite = true;
};
thread_local NodeLanes t_nodeLanes;

bool NodeLanesPossible(const CalcContext& cx, const Model* m) {
  if (m == nullptr || m->layers == nullptr || m->calcCount < 1) return false;
  const ModelCalcLinks& f = m->calcLinks;
  if (f.anisotropic || f.optSys || m->slActive) return false;
  if (cx.FrontOnly == 0 || cx.GrowthMode || cx.SaveLayerFields ||
      cx.IncidenceMediumLayer != nullptr || cx.VirtualInterfaceLayer != nullptr ||
      cx.AmbientReference != nullptr || cx.CalcDataType == kDataTypeNeutron ||
      cx.CalcTypeRecord == nullptr || cx.CalcTypeRecord->specialCalc)
    return false;
  const int films = m->calcCount - cx.AmbientLayersOut - 1;
  if (films < 0 || m->layers[0]->kind == VirtualLayer::kKind) return false;
  if (films >= 1 && m->layers[films]->kind == kKindSurfaceRoughness) return false;
  for (int i = 0; i <= films; ++i)
    if (m->layers[i] == nullptr || !m->layers[i]->ClosedFormTransfer()) return false;
  return true;
}

// The batch's nodes: each its front Mueller matrix scaled by the share, read
// from the Stokes vector of the light (1, 0, 1, 0), whose products by 1 and
// 0 give the matrix's elements exactly (a zero's sign aside, which no sum
// of the average keeps).
void ComputeNodeLanes(NodeLanes& s) {
  PointLaneBatch& b = s.batch;
  const int n = b.count;
  if (n == 0) return;
  PointLaneStokes(b, StokesVector{1.0, 0.0, 1.0, 0.0});
  b.count = 0;
  for (int l = 0; l < n; ++l) {
    const double t0 = b.stokes[0][l], t1 = b.stokes[1][l], t2 = b.stokes[2][l], t3 = b.stokes[3][l];
    if (IsNotFinite(t0 + t1 + t2 + t3)) {
      s.finite = false;
      continue;
    }
    JonesCalculator* node = &s.target->nodes[static_cast<size_t>(s.nodes[l])];
    MuellerClear(0, node->front);
    node->front.m[0] = t0;
    node->front.m[1] = t1;
    node->front.m[10] = t2;
    node->front.m[11] = -t3;
    node->isotropic = 1;
    node->resultsDone[0] = 1;
  }
}

}  // namespace

AverageLanes::AverageLanes(const CalcContext& cx, const Model* model, double share)
    : share_(share) {
  NodeLanes& s = t_nodeLanes;
  if (s.busy || !NodeLanesPossible(cx, model)) return;
  active_ = true;
  s.busy = true;
  s.finite = true;
  s.batch.count = 0;
}

AverageLanes::~AverageLanes() {
  if (active_) t_nodeLanes.busy = false;
}

void AverageLanes::Add(CalcContext& cx, Model* model, Integrator* target) {
  // A failed point walks no further node.
  if (PointFailed(cx)) return;
  NodeLanes& s = t_nodeLanes;
  // What the walk leaves in the context.
  cx.SuperlatticeOn = 0;
  cx.StackAniso = 0;
  cx.StackBackCount = model->backCount;
  cx.RoughTopIndex = 0;
  const int lane = s.batch.count;
  GatherStack(cx, model, s.batch, lane, model->calcCount - cx.AmbientLayersOut - 1, share_,
              nullptr);
  s.target = target;
  s.nodes[lane] = target->lastNode;
  if (++s.batch.count == kPointLaneBatch) ComputeNodeLanes(s);
}

bool AverageLanes::Finish() {
  NodeLanes& s = t_nodeLanes;
  ComputeNodeLanes(s);
  return s.finite;
}

bool SetPlainPointContext(CalcContext& cx, Model* model, DataSet* set, int index, int mode) {
  StartPointStatus(cx);
  cx.BaselineSampleResult = nullptr;
  cx.ModelCalculator.referenceResult = nullptr;
  if (index < 0 || !LaneRunPossible(cx, model, set)) return false;
  const DataPoint& pt = set->points[index];
  cx.CurrentCalcPoint = &pt;
  double scratch[2];
  NoWavelength none;
  if (!SetPointContext(cx, scratch, model, set, pt, mode, none) || PointFailed(cx)) return false;
  PlainPointTest test;
  return PlainPsiDeltaRun(cx, model, set) && PlainPsiDeltaPoint(cx, model, test);
}

bool CalcPointsThreadSafe(const CalcContext& cx, const Model* model, const DataSet* set) {
  // An anisotropic model's 4x4 walk keeps what it reuses from point to point
  // in the thread's own run store and the context, so its points go to
  // threads on the same terms, layer by layer.
  if (!RunOfStacksAlone(cx, model, set) || !ClosedFormLayers(model) ||
      cx.IncidenceMediumLayer != nullptr)
    return false;
  if (ModelOptionsInUse(*model).PatternMode != 0) return false;
  const LayerBase* substrate = model->layers[0];
  if (substrate->kind == VirtualLayer::kKind) return false;
  for (int i = 0; i < model->calcCount; ++i)
    if (model->layers[i]->kind == kKindSurfaceRoughness ||
        model->layers[i]->WritesItselfDuringPoint())
      return false;
  return true;
}

void CalcGenPoint_Startup() {
  if (!DataTypesReady()) DataTypes_Init(1);
  if (IntegrationSlots.slot_count == 0) IntegrationListSelect();
  StackEval_Startup();
}
