/*
 * Resolves what a merit computes with, field by field: a problem may bring its own models and
 * still read the program's data sets. The references lead to the live objects, not to copies, so
 * writes through them reach the source. A slot of 0 or more is the problem's own; a negative one
 * means the program's.
 */
#include "fit/engine/fit_sources.h"

#include "core/current_slot.h"
#include "data/data_set.h"
#include "fit/engine/fit_problem.h"
#include "model/optics/calc_context.h"
#include "model/optics/model.h"

Model& FitSourceModel(const FitProblem& problem, int slot) {
  return problem.sources.models != nullptr ? problem.sources.models[slot] : Models[slot];
}

DataSet& FitSourceExp(const FitProblem& problem, int slot) {
  return problem.sources.expData != nullptr ? problem.sources.expData[slot] : ExpData[slot];
}

DataSet& FitSourceGen(const FitProblem& problem, int slot) {
  return problem.sources.genData != nullptr ? problem.sources.genData[slot] : GenData[slot];
}

int FitSourceSlot(const FitProblem& problem) {
  return problem.sources.slot >= 0 ? problem.sources.slot : CurrentDataSlot;
}

CalcContext& FitSourceCx(const FitProblem& problem) {
  return problem.sources.cx != nullptr ? *problem.sources.cx : CalcCx();
}

void FitSourceRestoreSlot(const FitProblem& problem, int saved) {
  if (problem.sources.slot < 0) CurrentDataSlot = saved;
}
