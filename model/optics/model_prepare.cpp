/*
 * Checks and links the models ahead of a run and invalidates a context's calculation caches.
 * PrepareModelsStatus raises the serial, then PrepareOne rebuilds each model's calcLinks, walks
 * its layers and fills the superlattice work records; the first failure ends the preparation with
 * its code. The invalidation functions spoil the keys, serial and wavelength, rather than erase
 * results. ThicknessKeepsOpticalConstants reads calcLinks, so its answer is only as current as the
 * model's last preparation.
 */
#include "model/optics/model_prepare.h"

#include <cstdio>

#include "model/optics/baseline_sample_layer.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_messages.h"
#include "model/optics/opt_sys_layer.h"
#include "model/optics/window_effects.h"

namespace {

constexpr int kModelPrepareKindCoupled = 6;

// The sink has told the text: the point status keeps it, not shown again.
void Fail(CalcContext& cx, int code, const char* text) {
  ModelErrorReport(text, true);
  cx.PrepareStatus = code;
  cx.PointStatus = 0;
  FailPoint(cx, code, text);
}

void PrepareSuperlattice(Model& m, int on, int first, int last, double periods,
                         SuperlatticeWork& w) {
  if (!on) return;
  if (periods > 1e-6) m.slActive = 1;
  w.periods = static_cast<int>(periods);
  w.first = first;
  w.last = last;
  w.lastOfFinal = last;
  w.fraction = 1.0;
  // A fractional count becomes one more repeat that ends inside a layer. With layers 1 to 4 and
  // 2.6 periods, 0.6 of 4 layers is 2.4: lastOfFinal is 3, periods becomes 3 and fraction is 0.4,
  // the share of layer 3 still needed after layers 1 and 2.
  if (periods - w.periods > 1e-6) {
    const int v = last - first + 1;
    const double f = periods - w.periods;
    const int a = static_cast<int>(v * f + first);
    w.lastOfFinal = a;
    ++w.periods;
    w.fraction = v * (f - static_cast<double>(a - first) / v);
  }
}

// Returns false when the run must stop.
bool PrepareOne(CalcContext& cx, Model* m, int j) {
  char text[96];
  if (m == nullptr) {
    std::snprintf(text, sizeof text, "A NULL model has been detected, j=%d", j);
    Fail(cx, 101, text);
    return false;
  }
  if (m->layers == nullptr) {
    std::snprintf(text, sizeof text, "A NULL layer list has been detected, j=%d", j);
    Fail(cx, 102, text);
    return false;
  }
  ModelCalcLinks& fl = m->calcLinks;
  // The walk below mostly sets flags without clearing them, so a link from an earlier preparation
  // would otherwise outlive the layer that caused it.
  fl = ModelCalcLinks{};
  // Whatever set the window effects (a file, a method line, a fit step),
  // the point calculation sees them from here on.
  WinEffects_UpdateTerms(m->options.WinEffects);
  const int slots = ModelSlotsInUse();
  // Back-side layers have negative indices: backCount 2 and layerCount 4 visit -2 to 3.
  for (int i = -m->backCount; i < m->layerCount; ++i) {
    LayerBase* layer = m->layers[i];
    if (layer == nullptr) {
      std::snprintf(text, sizeof text, "A NULL layer has been detected, j=%d, i=%d", j, i);
      Fail(cx, 103, text);
      return false;
    }
    if (layer->PrepareNeighbours()) {
      LayerBase* lower = nullptr;
      LayerBase* upper = nullptr;
      // Lower means nearer to layer 0 on both sides: layer 2 gets 1 and 3, layer -2 gets -1 and
      // -3. Layer 0 gets null for both, and the outermost layers get a null upper.
      if (i >= 1) {
        lower = m->layers[i - 1];
        upper = i + 1 < m->layerCount ? m->layers[i + 1] : nullptr;
      } else if (i < 0) {
        // The back side is seen from below.
        lower = m->layers[i + 1];
        upper = i == -m->backCount ? nullptr : m->layers[i - 1];
      }
      layer->LinkLayer(lower, upper, 1.0);
    } else if (auto* b = dynamic_cast<BaselineSampleLayer*>(layer)) {
      fl.baselineLayer = layer;
      // baselineModel counts from 1. Zero or less ends as -1, no model, and a number past the
      // slots in use takes the last one: with 3 slots, 7 gives index 2.
      int k = b->baselineModel - 1;
      if (k > slots - 1) k = slots - 1;
      if (k < -1) k = -1;
      Model* bm = k >= 0 ? &Models[k] : nullptr;
      if (bm != nullptr && bm->layers != nullptr && bm->layerCount >= 1) {
        fl.baselineModel = bm;
        if (bm != m && b->separateOptions) fl.separateOptions = b->separateOptions;
      } else {
        fl.baselineLayer = nullptr;
        fl.baselineModel = nullptr;
        fl.separateOptions = 0;
      }
    }
    if (!fl.anisotropic && layer->AnisotropyCount()) fl.anisotropic = 1;
    if (AsOptSysElement(layer) != nullptr) {
      const int code = OptSysModelCode(layer);
      if (layer->kind != kModelPrepareKindCoupled && code >= -999 && code <= -990)
        fl.difference = 1;
      fl.optSys = 1;
    }
  }
  // Cleared before both calls, because either superlattice may set it and neither clears it.
  m->slActive = 0;
  PrepareSuperlattice(*m, m->sl1On, m->sl1First, m->sl1Last, m->sl1Periods, m->sl1Work);
  PrepareSuperlattice(*m, m->sl2On, m->sl2First, m->sl2Last, m->sl2Periods, m->sl2Work);
  return true;
}

}  // namespace

void ResetCalculatorCache(CalcContext& cx, int usable) {
  cx.ModelCalculator.pointCacheEnabled = usable;
  cx.ModelCalculator.keyWavelength = -9999.0;
  // One behind the current serial, so a kept result counts as belonging to an earlier calculation.
  cx.ModelCalculator.keySerial = cx.CalcSerial - 1;
  cx.ModelCalculator.keyModel = nullptr;
}

int PrepareModelsStatus(CalcContext& cx, Model* model) {
  // Raised before the checks, so even a failed preparation leaves results of the old serial stale.
  ++cx.CalcSerial;
  cx.PrepareStatus = 0;
  // With global options every model computes with the first model's.
  WinEffects_UpdateTerms(Models[0].options.WinEffects);
  if (model != nullptr) {
    // The slot number serves only the error texts; a model outside Models is reported as 0.
    const int j = (model >= &Models[0] && model < &Models[kModelCount])
                      ? static_cast<int>(model - &Models[0])
                      : 0;
    if (!PrepareOne(cx, model, j)) return cx.PrepareStatus;
  } else {
    const int n = ModelSlotsInUse();
    for (int j = 0; j < n; ++j)
      if (!PrepareOne(cx, &Models[j], j)) return cx.PrepareStatus;
  }
  ResetCalculatorCache(cx, cx.CalcCacheOff ? 0 : 1);
  // No real wavelength equals this, so the next bandwidth average refills its node tables instead
  // of taking them as valid.
  cx.CachedWavelength = -9999.0;
  cx.BandwidthCacheActive = 0;
  cx.BandwidthCacheValid = 0;
  // The layers' one-value caches are the program's context's: a context of a
  // thread of its own neither reads nor writes them (every live layer's,
  // another thread's layers included).
  if (!cx.LayerCacheOff && &cx == &TheCalcContext) InvalidateAllLayerCaches();
  return 0;
}

void InvalidateCalcCache(CalcContext& cx) {
  ++cx.CalcSerial;
  cx.CachedWavelength = -9999.0;
  cx.BandwidthCacheActive = 0;
  cx.BandwidthCacheValid = 0;
}

void InvalidateCalcResults(CalcContext& cx) {
  cx.ModelCalculator.keySerial = cx.CalcSerial - 1;
  cx.CachedWavelength = -9999.0;
  cx.BandwidthCacheActive = 0;
  cx.BandwidthCacheValid = 0;
}

bool ThicknessKeepsOpticalConstants(const Model* model) {
  if (model == nullptr || model->layers == nullptr) return false;
  // Models that reach other models' layers (optical-system elements, a
  // baseline model, patterning) are not looked into.
  const ModelCalcLinks& f = model->calcLinks;
  if (f.optSys || f.baselineModel != nullptr || f.baselineLayer != nullptr ||
      ModelOptionsInUse(*model).PatternMode != 0)
    return false;
  // Back-side layers count too: one layer that depends on thickness would keep outdated constants,
  // so it decides for the whole model.
  for (int i = -model->backCount; i < model->layerCount; ++i) {
    const LayerBase* layer = model->layers[i];
    if (layer == nullptr || !layer->OpticalConstantsIgnoreThickness()) return false;
  }
  return true;
}

void ModelPrepare_ResetForTests() {
  TheCalcContext.CalcCacheOff = 0;
  for (Model& m : Models) m.calcLinks = ModelCalcLinks{};
  RetarderModel.calcLinks = ModelCalcLinks{};
}
