#include "model/optics/model_response.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/not_finite.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/calc_options.h"
#include "model/optics/incidence.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/layer_kind_table.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_prepare.h"
#include "model/optics/stack_eval.h"
#include "model/optics/thickness_in_use.h"
#include "model/optics/type_record.h"
#include "model/optics/value_by_type.h"
#include "model/optics/virtual_layer.h"

namespace {

constexpr int kModelResponseDataTypeNeutron = 17;

void ModelResponseSet(double* y, double a, double b) {
  y[0] = a;
  y[1] = b;
}

void Fail(CalcContext& cx, double* y, int code, const char* text) {
  FailPoint(cx, code, text, true);
  ModelResponseSet(y, 1.0, 0.0);
}

constexpr const char* kNoPatternStore = "No room for the patterned regions of the point.";

int ModelResponseSlotOf(const Model* m) {
  return (m >= &Models[0] && m < &Models[kModelCount]) ? static_cast<int>(m - &Models[0]) : 0;
}

// Applies a model's dynamic multi-model row after an invalidation.
void ApplyDynamicRow(CalcContext& cx, Model* m, int row) {
  InvalidateCalcCache(cx);
  StoreFreeParmValues(*m, row);
}
int DynamicRow(const CalcContext& cx, const Model* m) {
  return static_cast<int>(cx.CalcStampValue - 20.0 * ModelResponseSlotOf(m) - 1.0);
}

LayerBase* AmbientReferenceOf(const CalcContext& cx, Model* m) {
  return CalcOptionsOf(cx, *m).AmbientOnTop ? m->layers[m->calcCount - 1] : &GlobalVoidLayer;
}

// Inlined: it is asked at every point of the plain route.
[[gnu::always_inline]] inline bool WindowTermsOn(const CalcContext& cx, const Model* m,
                                                 const DataTypeInfo& rec) {
  const WindowEffects_Class& w = CalcOptionsOf(cx, *m).WinEffects;
  const bool on = w.windowTerms[0] != 0.0 || w.windowTerms[1] != 0.0 || w.windowTerms[2] != 0.0;
  // Types with the window exception see the windows only on instruments
  // other than ellipsometer type 1.
  if (on && rec.windowException) return cx.PointEllipsometerType != 1;
  return on;
}

// Multi-model patterning: the first model slot mixes every slot whose
// PatternMode is 2. Returns false on failure (y set).
bool MultiModelPatterning(CalcContext& cx, double* y, Model* first, DataSet* set, int index,
                          ModelCalculatorClass* calc, bool dynamic) {
  char text[128];
  calc->currentIntegrator = -1;
  calc->currentItem = -1;
  calc->hasIntegrators = 1;
  double p = 0.0;
  const int slots = ModelSlotsInUse();
  RestoreOnExit keepReference(cx.AmbientReference);
  int others = 0;
  for (int i = 1; i < slots; ++i) {
    Model* m = &Models[i];
    if (CalcPatternMode(cx, *m) != 2) continue;
    cx.CalcModel = m;
    if (m->layers == nullptr || m->calcCount < 1) {
      std::snprintf(text, sizeof text, "Model#%d needs a substrate for multi-model patterning.",
                    i + 1);
      Fail(cx, y, 1, text);
      return false;
    }
    if (CalcOptionsOf(cx, *m).AmbientOnTop && m->calcCount < 2) {
      std::snprintf(text, sizeof text,
                    "Model#%d has an ambient, but no substrate for multi-model patterning.", i + 1);
      Fail(cx, y, 1, text);
      return false;
    }
    cx.AmbientReference = AmbientReferenceOf(cx, m);
    if (dynamic) ApplyDynamicRow(cx, m, DynamicRow(cx, m));
    const double w = CalcOptionsOf(cx, *m).PercPat / 100.0;
    p += w;
    Integrator* it = calc->NextIntegrator();
    PatterningItem* item = calc->NextPatterningItem();
    if (it == nullptr || item == nullptr) {
      ModelResponseSet(y, 1.0, 0.0);
      FailPoint(cx, 2, kNoPatternStore);
      return false;
    }
    it->SetModel(cx, m);
    *item = PatterningItem{};
    item->weight = w;
    item->integrator = calc->currentIntegrator;
    AverageNonIdealities(cx, y, m, set, index, it);
    if (dynamic) ApplyDynamicRow(cx, m, 0);
    ++others;
  }
  cx.CalcModel = first;
  if (CalcOptionsOf(cx, *first).AmbientOnTop && first->calcCount < 2) {
    Fail(cx, y, 1, "Model#1 has an ambient, but no substrate for multi-model patterning.");
    return false;
  }
  cx.AmbientReference = AmbientReferenceOf(cx, first);
  if (dynamic) ApplyDynamicRow(cx, first, DynamicRow(cx, first));
  Integrator* own = calc->NextIntegrator();
  PatterningItem* item = calc->NextPatterningItem();
  if (own == nullptr || item == nullptr) {
    ModelResponseSet(y, 1.0, 0.0);
    FailPoint(cx, 2, kNoPatternStore);
    return false;
  }
  const int ownIndex = calc->currentIntegrator;
  own->SetModel(cx, first);
  *item = PatterningItem{};
  item->weight = 1.0 - p;
  item->integrator = ownIndex;
  AverageNonIdealities(cx, y, first, set, index, own);

  double sum = 0.0;
  int c = 0;
  for (int i = 1; i < slots; ++i) {
    Model* m = &Models[i];
    if (CalcPatternMode(cx, *m) != 2) continue;
    const double s = CalcOptionsOf(cx, *m).PercSSPat / 100.0;
    if (s != 0.0) {
      sum += s;
      PatterningItem* ss = calc->NextPatterningItem();
      if (ss == nullptr) break;
      ss->weight = s;
      ss->integrator = ownIndex;
      ss->coherent = 1;
      ss->second = c;
      ss->amplitudeWeight = 1.0 - CalcOptionsOf(cx, *m).SS_Pat / 100.0;
      ss->secondAmplitudeWeight = CalcOptionsOf(cx, *m).SS_Pat / 100.0;
    }
    ++c;
  }
  for (int k = 0; k <= others && k <= calc->currentItem; ++k)
    calc->items[static_cast<size_t>(k)].weight *= 1.0 - sum;
  calc->modeWord = own->modeWord;
  return true;
}

// One model with a patterned layer: the region with the layer, the region
// without it, and optionally a small-scale coherent mix of both.
bool SingleModelPatterning(CalcContext& cx, double* y, Model* m, DataSet* set, int index,
                           ModelCalculatorClass* calc, bool dynamic) {
  const ModelOptions& o = CalcOptionsOf(cx, *m);
  const int l = o.PatternLayer;
  if (l < -m->backCount || l >= m->layerCount) {
    char text[128];
    std::snprintf(text, sizeof text, "Patterned layer#%d does not exist in the model. (%d,%d)", l,
                  -m->backCount, m->layerCount);
    Fail(cx, y, 2, text);
    return false;
  }
  if (dynamic) ApplyDynamicRow(cx, m, DynamicRow(cx, m));
  calc->currentIntegrator = -1;
  calc->currentItem = -1;
  calc->hasIntegrators = 1;
  const double a = o.PercPat / 100.0;
  const double b = o.PercSSPat / 100.0;

  Integrator* with = calc->NextIntegrator();
  PatterningItem* item = calc->NextPatterningItem();
  if (with == nullptr || item == nullptr) {
    ModelResponseSet(y, 1.0, 0.0);
    FailPoint(cx, 2, kNoPatternStore);
    return false;
  }
  with->SetModel(cx, m);
  *item = PatterningItem{};
  item->weight = (1.0 - b) * (1.0 - a);
  item->integrator = calc->currentIntegrator;
  if (o.AmbientOnTop && m->calcCount < 2) {
    Fail(cx, y, 2, "Model has an ambient, but no substrate for patterning.");
    return false;
  }
  RestoreOnExit restore(cx.ThicknessSetCount, cx.AmbientReference);
  cx.AmbientReference = AmbientReferenceOf(cx, m);
  AverageNonIdealities(cx, y, m, set, index, with);

  if (!SetThicknessInUse(cx, m->layers[l], 0.0)) {
    Fail(cx, y, 2, kNoPatternStore);
    return false;
  }
  Integrator* without = calc->NextIntegrator();
  item = calc->NextPatterningItem();
  if (without == nullptr || item == nullptr) {
    ModelResponseSet(y, 1.0, 0.0);
    FailPoint(cx, 2, kNoPatternStore);
    return false;
  }
  without->SetModel(cx, m);
  *item = PatterningItem{};
  item->weight = (1.0 - b) * a;
  item->integrator = calc->currentIntegrator;
  AverageNonIdealities(cx, y, m, set, index, without);
  calc->modeWord = without->modeWord;
  if (b != 0.0) {
    PatterningItem* ss = calc->NextPatterningItem();
    if (ss != nullptr) {
      ss->weight = b;
      ss->integrator = 0;
      ss->coherent = 1;
      ss->second = 1;
      ss->amplitudeWeight = 1.0 - o.SS_Pat / 100.0;
      ss->secondAmplitudeWeight = o.SS_Pat / 100.0;
    }
  }
  return true;
}

}  // namespace

const DataTypeInfo& TypeRecordOf(int code) {
  static const DataTypeInfo kNone{};
  return code >= 0 && code < kDataTypeCount ? DataTypes[code] : kNone;
}

int ConfigOf(int type) {
  const int c = TypeRecordOf(type).sideMask & 15;
  return (c == 2 || c == 4 || c == 8) ? c : 1;
}

namespace {

// The evaluation of one pass: patterning or the plain model and the cache
// keys. False when the point failed (y holds (1, 0)).
bool ComputePass(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                 ModelCalculatorClass* calc, bool dynamic) {
  const int patternMode = CalcPatternMode(cx, *model);
  bool ok = true;
  if (model == &Models[0] && patternMode == 2) {
    ok = MultiModelPatterning(cx, y, model, set, index, calc, dynamic);
  } else if (patternMode == 1) {
    ok = SingleModelPatterning(cx, y, model, set, index, calc, dynamic);
  } else {
    if (dynamic) ApplyDynamicRow(cx, model, DynamicRow(cx, model));
    AverageNonIdealities(cx, y, model, set, index, calc);
  }
  cx.CalcModel = model;
  if (!ok) return false;
  if (PointFailed(cx)) {
    ModelResponseSet(y, 1.0, 0.0);
    return false;
  }
  if (calc->pointCacheEnabled)
    calc->StorePointCacheKey(model, cx.CalcWavelength, cx.CalcAngle, cx.CalcTimeSeconds,
                             cx.CalcStampValue, cx.CalcSerial);
  return true;
}

// Steps of one pass: the evaluation (when asked), the conversion, the
// dynamic row, the finite check and the Delta window. False when the point
// failed (y holds (1, 0)).
bool ResponsePass(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                  ModelCalculatorClass* calc, const DataTypeInfo& rec, bool dynamic, bool compute) {
  if (compute && !ComputePass(cx, y, model, set, index, calc, dynamic)) return false;
  calc->referenceResult = cx.BaselineSampleResult;
  calc->ValueForDataType(cx, y, cx.CalcDataType, rec, cx.WindowEffectsOn);
  if (dynamic) ApplyDynamicRow(cx, model, 0);
  if (PointFailed(cx) || IsNotFinite(y[0] + y[1])) {
    if (IsNotFinite(y[0] + y[1])) FailNotFinite(cx);
    ModelResponseSet(y, 1.0, 0.0);
    return false;
  }
  if (rec.typeClass == 1 && cx.CurrentCalcPoint != nullptr)
    y[1] = DeltaIntoWindow(y[1], cx.CurrentCalcPoint->value2);
  return true;
}

// The response's bookkeeping of the point before the cache test; the
// point's type record.
const DataTypeInfo& BeginResponse(CalcContext& cx, Model* model, ModelCalculatorClass* calc) {
  const ModelOptions& o = CalcOptionsOf(cx, *model);
  const DataTypeInfo& rec = TypeRecordOf(cx.CalcDataType);
  calc->SetModel(cx, model);
  cx.CalcTypeRecord = &rec;
  cx.ForceIdeal =
      (o.ConvPoints < 0 && CalcNonIdealMode(cx, *model) != 0 && rec.typeClass == 3) ? 1 : 0;
  cx.WindowEffectsOn = WindowTermsOn(cx, model, rec) ? 1 : 0;
  cx.CalcModel = model;
  return rec;
}

// The quantities of a point computed afresh.
void BeginQuantities(CalcContext& cx, ModelCalculatorClass* calc, int needed) {
  cx.ResultIsCached = 0;
  cx.QuantityBits = cx.CalcMode | needed;
  calc->Reset();
  cx.FrontOnly = (cx.QuantityBits & (2 | 4 | 8)) == 0 ? 1 : 0;
  cx.NeedBit1 = (cx.QuantityBits & 2) != 0;
  cx.NeedBit2 = (cx.QuantityBits & 4) != 0;
  cx.NeedBit3 = (cx.QuantityBits & 8) != 0;
  cx.NeedFront = (cx.QuantityBits & (1 | 2)) != 0;
}

double ChiSquare(const double* g, const DataPoint& p) {
  // A zero error bar counts as 1, so that no division by zero decides.
  const double s1 = p.sigma1 != 0.0f ? p.sigma1 : 1.0;
  const double s2 = p.sigma2 != 0.0f ? p.sigma2 : 1.0;
  const double a = (g[0] - p.value1) / s1;
  const double b = (g[1] - p.value2) / s2;
  return a * a + b * b;
}

}  // namespace

void CalcModelResponse(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                       ModelCalculatorClass* calc) {
  ModelResponseSet(y, 1.0, 0.0);
  const DataTypeInfo& rec = BeginResponse(cx, model, calc);
  const bool dynamic = DataSetIsDynamic(set) && !FastDynamicActive;

  const int needed = rec.sideMask & 15;
  if (calc->pointCacheEnabled && !cx.ForceIdeal && (calc->modeWord & needed) == needed &&
      calc->PointCacheHit(model, cx.CalcWavelength, cx.CalcAngle, cx.CalcTimeSeconds,
                          cx.CalcStampValue, cx.CalcSerial)) {
    cx.ResultIsCached = 1;
    cx.VirtualInterfaceLayer = nullptr;
    ResponsePass(cx, y, model, set, index, calc, rec, dynamic, false);
    return;
  }
  BeginQuantities(cx, calc, needed);

  // A virtual-interface substrate of dynamic data is solved point by point.
  cx.VirtualInterfaceLayer = nullptr;
  // (The kind is checked first: the cast is costly and nearly always fails.)
  LayerBase* substrate = model->layers[0];
  auto* vi = substrate != nullptr && substrate->kind == VirtualLayer::kKind
                 ? dynamic_cast<VirtualLayer*>(substrate)
                 : nullptr;
  if (vi == nullptr || set == nullptr || !(set->mode == 1 || DataSetIsDynamic(set)) ||
      vi->tabulatedMode != 0)
    return (void)ResponsePass(cx, y, model, set, index, calc, rec, dynamic, true);

  cx.VirtualInterfaceLayer = vi;
  const bool running = vi->fixedLocation == 0;
  LayerBase* layer1 = model->calcCount >= 2 ? model->layers[1] : nullptr;
  // Layer 1's thickness in use goes back on every way out of a running
  // interface.
  std::optional<RestoreOnExit<int>> restore;
  const int cycle = cx.CycleLength > 0 ? cx.CycleLength : 1;
  if (running) {
    int ref = index - vi->separation * cycle;
    while (ref < 0) ref += cycle;
    ref = (ref / cycle) * cycle;
    vi->referencePoint = ref;
    vi->timeStep = (set->points[index].time - set->points[ref].time) * 60.0;
    if (layer1 == nullptr) {
      Fail(cx, y, 1, "Running-Virtual requires a Layer#1");
      return;
    }
    vi->keptThickness = LayerThicknessInUse(cx, layer1);
    restore.emplace(cx.ThicknessSetCount);
    if (!SetThicknessInUse(cx, layer1, vi->keptThickness * vi->timeStep)) {
      Fail(cx, y, 1, "No room for the thickness of the running interface's layer.");
      return;
    }
  }
  vi->passFlag = 0;
  RestoreOnExit clearPass(vi->passFlag);
  if (!ResponsePass(cx, y, model, set, index, calc, rec, dynamic, true)) return;
  if (vi->noBothBranches) return;

  const int entry = index % cycle;
  vi->keptPair[0] = y[0];
  vi->keptPair[1] = y[1];
  vi->keptEntry = vi->Entry(entry);
  vi->passFlag = 1;
  calc->Reset();
  double second[2];
  const bool ok = ResponsePass(cx, second, model, set, index, calc, rec, dynamic, true);
  vi->passFlag = 0;
  calc->Reset();
  if (!ok) {
    ModelResponseSet(y, 1.0, 0.0);
    return;
  }
  const DataPoint& p = set->points[index];
  if (ChiSquare(vi->keptPair, p) < ChiSquare(second, p)) {
    y[0] = vi->keptPair[0];
    y[1] = vi->keptPair[1];
    vi->Entry(entry) = vi->keptEntry;
  } else {
    y[0] = second[0];
    y[1] = second[1];
  }
}

namespace {

// Tests: every model evaluated for its Jones matrices takes the general
// response, the path whose bits the ideal walk must give.
std::atomic<bool> g_generalJonesOnly{false};

// The ideal evaluation of a model that an element computes without
// averaging or patterning (its element options say so), for its Jones
// matrices: the steps the general response takes for such a model, in the
// same order and with the same context left behind, without its branches.
bool IdealModelJones(CalcContext& cx, Model* model, DataSet* set, int index,
                     ModelCalculatorClass* calc) {
  const ModelOptions& o = CalcOptionsOf(cx, *model);
  const DataTypeInfo& rec = TypeRecordOf(cx.CalcDataType);
  calc->SetModel(cx, model);
  cx.CalcTypeRecord = &rec;
  cx.ForceIdeal = 0;
  cx.WindowEffectsOn = WindowTermsOn(cx, model, rec) ? 1 : 0;
  cx.CalcModel = model;
  BeginQuantities(cx, calc, rec.sideMask & 15);
  cx.VirtualInterfaceLayer = nullptr;
  if (o.AmbientOnTop && model->calcCount < 2) {
    FailPoint(cx, 1, "Model has a defined ambient, but no substrate is present.", true);
    return false;
  }
  {
    RestoreOnExit restore(cx.AmbientLayersOut, cx.CalcWavelength, cx.CalcInvWavelength,
                          cx.CalcAngle, cx.BandwidthNodeIndex);
    SetWalkAmbient(cx, model);
    if (cx.IncidenceMediumLayer != nullptr)
      cx.CalcAngle = AngleFromIncidenceMedium(cx, cx.CalcAngle);
    cx.BandwidthNodeIndex = 0;
    CalcStackAtPoint(cx, model, set, index, calc);
  }
  cx.CalcModel = model;
  return !PointFailed(cx);
}

}  // namespace

void CalcModelJones_GeneralOnlyForTests(bool on) {
  g_generalJonesOnly.store(on, std::memory_order_relaxed);
}

bool CalcModelJones(CalcContext& cx, Model* model, DataSet* set, int index,
                    ModelCalculatorClass* calc) {
  const LayerBase* substrate = model->layers[0];
  double y[2] = {1.0, 0.0};
  if (calc->pointCacheEnabled || (substrate != nullptr && substrate->kind == VirtualLayer::kKind)) {
    CalcModelResponse(cx, y, model, set, index, calc);
    return !PointFailed(cx);
  }
  const bool dynamic = DataSetIsDynamic(set) && !FastDynamicActive;
  // A model the element computes without averaging or patterning.
  if (!dynamic && CalcNonIdealMode(cx, *model) == 0 && CalcPatternMode(cx, *model) == 0 &&
      !g_generalJonesOnly.load(std::memory_order_relaxed))
    return IdealModelJones(cx, model, set, index, calc);
  const DataTypeInfo& rec = BeginResponse(cx, model, calc);
  BeginQuantities(cx, calc, rec.sideMask & 15);
  cx.VirtualInterfaceLayer = nullptr;
  if (!ComputePass(cx, y, model, set, index, calc, dynamic)) return false;
  if (dynamic) ApplyDynamicRow(cx, model, 0);
  return true;
}

namespace {

// What the points of a model share in whether they take the plain
// Psi/Delta route: the model, its options and the data set.
[[gnu::always_inline]] inline bool PlainPsiDeltaModelEligible(const CalcContext& cx,
                                                              const Model* model,
                                                              const DataSet* set) {
  if (cx.IncidenceMediumLayer != nullptr) return false;
  const ModelOptions& o = CalcOptionsOf(cx, *model);
  const ModelCalcLinks& links = model->calcLinks;
  if (links.optSys || CalcPatternMode(cx, *model) != 0) return false;
  if (CalcNonIdealMode(cx, *model) != 0 && o.AvgWindow != nullptr && o.AvgWindow->count >= 1)
    return false;
  if (o.AmbientOnTop && model->calcCount < 2) return false;
  const LayerBase* substrate = model->layers[0];
  if (substrate == nullptr || substrate->kind == VirtualLayer::kKind) return false;
  return !(DataSetIsDynamic(set) && !FastDynamicActive);
}

// The point's own part: its type, mode, polariser and windows; `window`
// (when given) lets a point through the cell windows take the route too
// and says whether it does.
[[gnu::always_inline]] inline bool PlainPsiDeltaPointEligible(const CalcContext& cx,
                                                              const Model* model, bool* window) {
  const int code = cx.CalcDataType;
  if (code < 0 || code > 3 || cx.CalcMode != 0 || cx.BaselineSampleResult != nullptr ||
      cx.PointFixedPolOn)
    return false;
  const DataTypeInfo& rec = DataTypes[code];
  if (rec.typeClass != 1 || rec.specialCalc || rec.isMatrixElement || (rec.sideMask & 15) != 1)
    return false;
  const bool windowed = WindowTermsOn(cx, model, rec);
  if (windowed && window == nullptr) return false;
  if (window != nullptr) *window = windowed;
  return true;
}

// Whether a point takes the plain Psi/Delta route; `window` as above. The
// run entry computes only the points without windows.
bool PlainPsiDeltaEligible(const CalcContext& cx, const Model* model, const DataSet* set,
                           bool* window) {
  return PlainPsiDeltaPointEligible(cx, model, window) &&
         PlainPsiDeltaModelEligible(cx, model, set);
}

}  // namespace

bool PlainPsiDeltaRun(const CalcContext& cx, const Model* model, const DataSet* set) {
  return PlainPsiDeltaModelEligible(cx, model, set);
}

bool PlainPsiDeltaPoint(const CalcContext& cx, const Model* model, PlainPointTest& last) {
  // The run's points have no baseline result; the model's options and the
  // type table do not change during a run.
  const PlainPointTest key{cx.CalcDataType, cx.CalcMode, cx.PointFixedPolOn,
                           cx.PointEllipsometerType};
  if (key.code != last.code || key.mode != last.mode || key.fixedPol != last.fixedPol ||
      key.ellipsometerType != last.ellipsometerType || cx.BaselineSampleResult != nullptr) {
    last = key;
    last.plain = PlainPsiDeltaPointEligible(cx, model, nullptr);
    if (cx.BaselineSampleResult != nullptr) last.code = -1;
  }
  return last.plain;
}

void PlainPsiDeltaContext(CalcContext& cx, Model* model, ModelCalculatorClass* calc, bool window) {
  calc->SetModel(cx, model);
  cx.CalcTypeRecord = &DataTypes[cx.CalcDataType];
  cx.ForceIdeal = 0;
  cx.WindowEffectsOn = window ? 1 : 0;
  cx.CalcModel = model;
  cx.VirtualInterfaceLayer = nullptr;
}

void PlainFrontWalkContext(CalcContext& cx) {
  cx.ResultIsCached = 0;
  cx.QuantityBits = 1;
  cx.FrontOnly = 1;
  cx.NeedBit1 = cx.NeedBit2 = cx.NeedBit3 = 0;
  cx.NeedFront = 1;
}

void SetWalkAmbient(CalcContext& cx, Model* model) {
  if (CalcOptionsOf(cx, *model).AmbientOnTop) {
    cx.AmbientEps = LayerEpsAt(cx, model->layers[model->calcCount - 1], cx.CalcWavelength).re;
    cx.AmbientLayersOut = 1;
  } else {
    cx.AmbientEps = 1.0;
  }
}

bool PlainPsiDeltaResponse(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                           ModelCalculatorClass* calc) {
  bool window = false;
  if (!PlainPsiDeltaEligible(cx, model, set, &window)) return false;
  const ModelOptions& o = CalcOptionsOf(cx, *model);

  // The response's bookkeeping as the general path leaves it for this case.
  PlainPsiDeltaContext(cx, model, calc, window);
  if (calc->pointCacheEnabled && (calc->modeWord & 1) != 0 &&
      calc->PointCacheHit(model, cx.CalcWavelength, cx.CalcAngle, cx.CalcTimeSeconds,
                          cx.CalcStampValue, cx.CalcSerial)) {
    // Served from the kept result, unless that one came from an average or a
    // patterned sample (the general path reads those).
    if (calc->hasIntegrators || calc->hasNodes) return false;
    cx.ResultIsCached = 1;
  } else {
    PlainFrontWalkContext(cx);
    calc->Reset();
    // The ideal stack (the average's single node).
    {
      RestoreOnExit restore(cx.AmbientLayersOut, cx.BandwidthNodeIndex);
      SetWalkAmbient(cx, model);
      cx.BandwidthNodeIndex = 0;
      CalcStackAtPoint(cx, model, set, index, calc);
    }
    if (PointFailed(cx)) {
      ModelResponseSet(y, 1.0, 0.0);
      return true;
    }
    if (calc->pointCacheEnabled)
      calc->StorePointCacheKey(model, cx.CalcWavelength, cx.CalcAngle, cx.CalcTimeSeconds,
                               cx.CalcStampValue, cx.CalcSerial);
  }
  calc->referenceResult = nullptr;

  // The front Mueller matrix, scaled by the first-reflection share, applied
  // to light polarised at +45 degrees. For an isotropic result the same
  // products as the calculator's own are formed here (so the same values,
  // without the calculator's general matrix); a 4x4 result takes the
  // calculator's matrix.
  if (window) {
    // Through the windows: the calculator's front matrix with the windows
    // applied and the instrument's Psi and Delta of it, as the general path
    // forms them.
    if (cx.PointEllipsometerType <= 0 && calc->isotropic) {
      // An isotropic result: its four values through the windows.
      if (!WinEffectsPsiDeltaIso(cx, o.WinEffects, calc->MuellerFor(cx, 1, 0), &y[0], &y[1]))
        ModelResponseSet(y, 1.0, 0.0);
    } else if (cx.PointEllipsometerType <= 0) {
      if (!WinEffectsPsiDelta(cx, o.WinEffects, calc->MuellerFor(cx, 1, 1), &y[0], &y[1]))
        ModelResponseSet(y, 1.0, 0.0);
    } else {
      StokesToPsiDelta(
          y, MuellerTimesStokesIso(0, calc->MuellerFor(cx, 1, 1), MathConstants.StokesPlus45),
          cx.PointEllipsometerType);
    }
  } else {
    StokesVector t;
    if (calc->isotropic) {
      const Complex rp = calc->J[4].e[0], rs = calc->J[4].e[3];
      const double w = o.FirstRefl / 100.0;
      const double aa = rp.re * rp.re + rp.im * rp.im, dd = rs.re * rs.re + rs.im * rs.im;
      const Complex ad{rs.re * rp.re + rs.im * rp.im,
                       rs.im * rp.re - rs.re * rp.im};  // rs conj(rp)
      const double m11 = (aa + dd) * 0.5 * w, m12 = (aa - dd) * 0.5 * w;
      const double m33 = ad.re * w, m34 = ad.im * w;
      const StokesVector& s = MathConstants.StokesPlus45;
      t = {m11 * s.s1 + m12 * s.s2, m12 * s.s1 + m11 * s.s2, m33 * s.s3 + m34 * s.s4,
           -m34 * s.s3 + m33 * s.s4};
    } else {
      t = MuellerTimesStokesIso(0, calc->MuellerFor(cx, 1, 0), MathConstants.StokesPlus45);
    }
    StokesToPsiDelta(y, t, cx.PointEllipsometerType);
  }
  // A value that is not finite fails the point; any failure gives (1, 0).
  if (IsNotFinite(y[0] + y[1])) FailNotFinite(cx);
  if (PointFailed(cx)) {
    ModelResponseSet(y, 1.0, 0.0);
    return true;
  }
  if (cx.CurrentCalcPoint != nullptr) y[1] = DeltaIntoWindow(y[1], cx.CurrentCalcPoint->value2);
  return true;
}

void AverageNonIdealities(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                          Integrator* target) {
  ModelResponseSet(y, 1.0, 0.0);
  const ModelOptions& o = CalcOptionsOf(cx, *model);
  // Wavelength, angle, node and the layers in use are put back on every way
  // out.
  RestoreOnExit restore(cx.AmbientLayersOut, cx.CalcWavelength, cx.CalcInvWavelength, cx.CalcAngle,
                        cx.BandwidthNodeIndex);

  if (o.AmbientOnTop && model->calcCount < 2) {
    Fail(cx, y, 1, "Model has a defined ambient, but no substrate is present.");
    return;
  }
  SetWalkAmbient(cx, model);
  if (cx.IncidenceMediumLayer != nullptr) cx.CalcAngle = AngleFromIncidenceMedium(cx, cx.CalcAngle);

  const int mode = CalcNonIdealMode(cx, *model);
  const WeightList* list = o.AvgWindow.get();
  if (mode == 0 || cx.ForceIdeal || list == nullptr || list->count < 1) {
    cx.BandwidthNodeIndex = 0;
    CalcStackAtPoint(cx, model, set, index, target);
    return;
  }
  const int n = list->count;
  const bool thicknessMode = mode == 1 || mode == 4;
  const bool bandMode = mode == 2 || mode == 4;
  const bool angleMode = mode == 3 || mode == 4;
  const double t = std::fabs(o.ThkUni) / 100.0;
  const double lambda = cx.CalcWavelength;
  double b = 10.0 * std::fabs(o.BndWidth);
  if (o.IrResolution != 0.0) {
    const double h = std::fabs(o.IrResolution) * lambda * 1e-8;
    b += h * lambda * (1.0 + h * h / 4.0);
  }
  if (cx.VirtualInterfaceLayer != nullptr) b = 0.0;
  const double s = std::fabs(o.AngSprd);
  const double angle0 = cx.CalcAngle;

  // The nodes' thickness factor goes back on every way out.
  RestoreOnExit restoreScale(cx.ThicknessScaleOn, cx.ThicknessScaleLayer, cx.ThicknessScale);
  if (bandMode && cx.BandwidthCacheOption) {
    cx.BandwidthCacheActive = 1;
    if (cx.CachedWavelength == lambda) {
      cx.BandwidthCacheValid = 1;
    } else {
      cx.CachedWavelength = lambda;
      cx.BandwidthNodeCount = n;
      cx.BandwidthCacheValid = 0;
    }
  }
  const int only = o.ThkUniLayer;
  const bool oneLayer = only != 0 && only >= -model->backCount && only < model->layerCount;
  if (thicknessMode) {
    cx.ThicknessScaleOn = 1;
    cx.ThicknessScaleLayer = oneLayer ? model->layers[only] : nullptr;
  }
  // The nodes, each walked or put into the lanes (the vector lanes when the
  // stack allows it); false when there is no room for one.
  AverageLanes lanes(cx, model, o.FirstRefl / 100.0);
  JonesCalculator* last = nullptr;
  const auto nodes = [&](bool inLanes) {
    for (int i = 0; i < n; ++i) {
      const double x = list->positions[static_cast<size_t>(i)];
      if (thicknessMode) cx.ThicknessScale = std::max(0.0, 1.0 + x * t);
      if (bandMode) {
        cx.BandwidthNodeIndex = i;
        const double l = cx.CalcDataType == kModelResponseDataTypeNeutron
                             ? lambda * (1.0 + 0.1 * x * b)
                             : lambda - x * b;
        cx.CalcWavelength = l;
        cx.CalcInvWavelength = 1.0 / l;
      }
      if (angleMode) {
        double a = angle0 - x * s;
        if (a > 90.0) a = 89.99999;
        if (a < -90.0) a = -89.99999;
        cx.CalcAngle = a;
      }
      JonesCalculator* node = target->NextNode();
      if (node == nullptr) {
        FailPoint(cx, 1, "No room for the averaged nodes of the point.");
        return false;
      }
      if (inLanes)
        lanes.Add(cx, model, target);
      else
        CalcStackAtPoint(cx, model, set, index, node);
      last = node;
      cx.CalcWavelength = lambda;
      cx.CalcInvWavelength = 1.0 / lambda;
      cx.CalcAngle = angle0;
    }
    return true;
  };
  if (!nodes(lanes.active())) return;
  // A node's result in the lanes is not finite: the nodes are walked one by
  // one, which fails the point the way it always has.
  if (lanes.active() && !lanes.Finish()) {
    target->lastNode = -1;
    if (!nodes(false)) return;
  }
  if (last != nullptr) target->modeWord = last->modeWord;
}
