// Preparation of the models before a run of point calculations: structure
// checks, neighbour links, the baseline link, the routing flags and the
// superlattice work fields; and the invalidation of the calculation caches.
// The outcome is FloatErrorFlag (101 null model, 102 null layer list, 103
// null layer).
#pragma once

class LayerBase;
struct Model;

// (LayerCacheOff, the remote option "layercacheoff=", keeps the live layers'
// caches through the preparation.)
// When non-zero, the calculator's result cache is never used.
extern int CalcCacheOff;         // remote option "calccacheoff="

// What the preparation finds out about one model for the point calculation.
struct ModelCalcFlags {
  int anisotropic = 0;
  int optSys = 0;
  int difference = 0;
  LayerBase* baselineLayer = nullptr;
  Model* baselineModel = nullptr;
  int separateOptions = 0;
};
ModelCalcFlags& ModelCalcFlagsOf(const Model& m);
inline int ModelIsAnisotropic(const Model& m) { return ModelCalcFlagsOf(m).anisotropic; }

// model: one model, or null for every model slot in use.
void PrepareModelsForCalc(Model* model);
void PrepareModelsAndInvalidate(Model* model);
void PrepareModelAndResetCalc(Model* model);
void InvalidateCalcCache();
// The number of model slots the calculation uses.
int ModelSlotsInUse();

void ModelPrepare_ResetForTests();
