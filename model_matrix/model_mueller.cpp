/*
 * Computes one point for a model slot and reads its Mueller matrix back out of the context.
 * CalcGenPoint has to run before MuellerFor, which works from the state left in cx.
 */
#include "model_matrix/model_mueller.h"

#include "data/data_set.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"

RMat4 ModelMuellerMatrix(CalcContext& cx, int slot, double wvl, double aoi, CalcStatus* status) {
  // Reset first, so the early identity returns leave a default status rather than an old one.
  if (status != nullptr) *status = CalcStatus{};
  if (slot < 0 || slot >= kModelCount || slot >= kDataSlots) return MuellerIdentity();
  const DataSet& exp = ExpData[slot];
  Model& m = Models[slot];
  if (exp.points == nullptr || m.layers == nullptr || m.layerCount < 1) return MuellerIdentity();
  // A copy of the set's first point carries the calculation; the set stays
  // as it is.
  DataPoint point = exp.points[0];
  point.wvl = static_cast<float>(wvl);
  point.angle = static_cast<float>(aoi);
  point.type = 0;
  DataSet one = exp;
  // The copied set is cut to this point, so index 0 below finds it.
  one.points = &point;
  one.numPoints = 1;
  double y[2];
  const CalcStatus s = CalcGenPoint(cx, y, &m, &one, 0, 0);
  if (status != nullptr) *status = s;
  if (!s.ok()) return MuellerIdentity();
  RMat4 r = cx.ModelCalculator.MuellerFor(cx, 1, cx.WindowEffectsOn);
  if (cx.ModelCalculator.isotropic && !cx.ModelCalculator.resultPreset) MuellerSymmetrise(r);
  return r;
}
