// The thickness and growth rate a layer has in the point being computed:
// the layer's own, unless the point replaces it for a while (patterning, a
// running virtual interface), scales it (a thickness non-uniformity) or
// grows it (the growth front). The point calculation reads these and never
// writes the layer.
#pragma once

#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"

// True while the point changes no layer's thickness: every layer's thickness
// in use is its own (a stack walk asks once, not at every layer).
inline bool ThicknessesAsStored(const CalcContext& cx) {
  return cx.ThicknessSetCount == 0 && cx.ThicknessScaleOn == 0 && cx.GrowthFrontLayer == nullptr;
}

// In the layer's thickness unit.
inline double LayerThicknessInUse(const CalcContext& cx, const LayerBase* layer) {
  if (ThicknessesAsStored(cx)) return layer->thickness;
  if (layer == cx.GrowthFrontLayer) return cx.GrowthFrontThickness;
  double t = layer->thickness;
  for (int i = cx.ThicknessSetCount - 1; i >= 0; --i) {
    if (cx.ThicknessSet[i].layer == layer) {
      t = cx.ThicknessSet[i].thickness;
      break;
    }
  }
  if (cx.ThicknessScaleOn != 0 &&
      (cx.ThicknessScaleLayer == nullptr || cx.ThicknessScaleLayer == layer))
    t = t * cx.ThicknessScale;
  return t;
}

inline double LayerGrowthRateInUse(const CalcContext& cx, const LayerBase* layer) {
  if (cx.ThicknessScaleOn != 0 &&
      (cx.ThicknessScaleLayer == nullptr || cx.ThicknessScaleLayer == layer))
    return layer->growthRate * cx.ThicknessScale;
  return layer->growthRate;
}

// Replaces the layer's thickness for the point until the entries are put
// back (RestoreOnExit of ThicknessSetCount); false when no entry is free.
inline bool SetThicknessInUse(CalcContext& cx, const LayerBase* layer, double thickness) {
  if (cx.ThicknessSetCount >= static_cast<int>(std::size(cx.ThicknessSet))) return false;
  cx.ThicknessSet[cx.ThicknessSetCount++] = {layer, thickness};
  return true;
}
