// Preparation of the models before a run of point calculations: structure
// checks, neighbour links, the baseline link, the routing flags and the
// superlattice work fields; and the invalidation of the calculation caches.
// What the preparation finds out goes to each model's calcLinks.
#pragma once

#include "model/optics/model.h"  // ModelSlotsInUse, which the preparation's callers read

struct CalcContext;

// (LayerCacheOff, the remote option "layercacheoff=", keeps the live layers'
// caches through the preparation.)
// (CalcCacheOff, the remote option "calccacheoff=", is the calculation
// context's: model/optics/calc_context.h.)

// model: one model, or null for every model slot in use. The preparation
// writes the models' calcLinks and spoils the caches of cx (a new serial).
// Returns 0, or the code of the first model it cannot prepare (101 null
// model, 102 null layer list, 103 null layer; the text goes to the model's
// message sink), which then fails every point cx computes until a
// preparation in cx succeeds (CalcContext::PrepareStatus).
int PrepareModelsStatus(CalcContext& cx, Model* model);
// (The program's entries that publish the preparation's code to its error
// flag, PrepareModelsForCalc and the like, are model/calc_publish.h's.)
// Empties the calculator's result cache of cx; usable: whether it keeps
// results from now on.
void ResetCalculatorCache(CalcContext& cx, int usable);
// Spoils the context's caches (a new calculation serial).
void InvalidateCalcCache(CalcContext& cx);
// Spoils what a thickness changes and keeps the optical constants: the
// result cache and the bandwidth node tables, not the layers' epsilon
// caches (the serial stays). Only for a change of thicknesses alone in
// models whose layers all ignore thickness (ThicknessKeepsOpticalConstants).
void InvalidateCalcResults(CalcContext& cx);
// Whether every layer of the model takes its optical constants from its own
// parameters and the wavelength alone (LayerBase::OpticalConstantsIgnoreThickness).
bool ThicknessKeepsOpticalConstants(const Model* model);

void ModelPrepare_ResetForTests();
