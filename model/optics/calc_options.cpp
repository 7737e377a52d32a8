// The options a model is computed with at a context's point, and what the
// result calculator does with them beyond its own records: it finds the
// options of the model it computes (the model records, which the context
// and its calculator only point to) and applies their window effects at the
// context's point.
#include "model/optics/calc_options.h"

#include "model/optics/calc_hooks.h"
#include "model/optics/model_calculator.h"

const ModelOptions& CalcSharedOptionsOf(const CalcContext& cx, const Model& source) {
  // The first model keeps its own, and so does the retarder's private model:
  // the sample's (window effects, wavelength shift) are not the plate's.
  if (&source.options == cx.SharedOptions || &source == &RetarderModel) return source.options;
  return *cx.SharedOptions;
}

void Integrator::SetModel(const CalcContext& cx, Model* m) {
  model = m;
  optionsModel_ = m;
  options_ = m != nullptr ? &CalcOptionsOf(cx, *m) : nullptr;
  backRefl_ = m != nullptr ? CalcBackRefl(cx, *m) : 0.0;
}

const ModelOptions* Integrator::OptionsInUse() const {
  if (model == nullptr) return nullptr;
  return model == optionsModel_ && options_ != nullptr ? options_ : &ModelOptionsInUse(*model);
}

namespace {

const ModelOptions& WindowOptionsOf(const Integrator& it) {
  static const ModelOptions defaults;
  const ModelOptions* o = it.OptionsInUse();
  return o != nullptr ? *o : defaults;
}

}  // namespace

const RMat4& Integrator::Finish(CalcContext& cx, RMat4& finished, int doneIndex, const RMat4& raw,
                                int configuration) {
  if (cachedDone[doneIndex]) return finished;
  finished = raw;
  if (isotropic) MuellerSymmetrise(finished);
  WinEffectsApplyResult(cx, WindowOptionsOf(*this).WinEffects, finished, configuration);
  cachedDone[doneIndex] = 1;
  return finished;
}

const JonesMatrix& Integrator::JonesFor(CalcContext& cx, int configuration, int window) {
  JonesCalculator& source = hasNodes ? nodes[0] : *this;
  JonesMatrix& j = source.ConfigJones(configuration);
  if (source.isotropic) j.e[1] = j.e[2] = Complex{0.0, 0.0};
  if (!window) return j;
  const int slot = configuration == 2 ? 1 : configuration == 4 ? 2 : configuration == 8 ? 3 : 0;
  windowScratch[slot] = j;
  WinEffectsApplyJones(cx, WindowOptionsOf(*this).WinEffects, windowScratch[slot], configuration);
  return windowScratch[slot];
}
