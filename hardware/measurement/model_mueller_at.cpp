/*
 * Evaluates model slot 0 at a single data point and returns its Mueller matrix. The
 * wavelength-and-angle entry builds the point from the generator's current state and the first
 * experimental point, then hands it to the point entry, which prepares the models, runs the point
 * calculation and reads the matrix from the calculator.
 */
#include "hardware/measurement/model_mueller_at.h"

#include "data/data_set.h"
#include "hardware/psg/psg_current.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_prepare.h"
#include "model/optics/type_record.h"

// The identity goes in first, so both early returns leave it in m.
bool ModelMuellerOfPoint(const DataPoint& given, RMat4* m) {
  *m = MuellerIdentity();
  Model& model = Models[0];
  if (model.layers == nullptr || model.layerCount < 1) return true;
  // A copy of the point carries the calculation, so the set is never
  // written.
  DataPoint point = given;
  DataSet one = ExpData[0];
  one.points = &point;
  one.numPoints = 1;
  CalcContext& cx = CalcCx();
  PrepareModelsAndInvalidate(cx, &model);
  double y[2];
  if (!CalcGenPoint(cx, y, &model, &one, 0, 0).ok()) return false;
  // The point's own side: a transmission point takes the transmitted matrix.
  RMat4 r = cx.ModelCalculator.MuellerFor(cx, ConfigOf(point.type), cx.WindowEffectsOn);
  // Only a computed isotropic result is symmetrised; a preset one passes through unchanged.
  if (cx.ModelCalculator.isotropic && !cx.ModelCalculator.resultPreset) MuellerSymmetrise(r);
  *m = r;
  return true;
}

bool ModelMuellerAt(double wvl, double aoi, RMat4* m) {
  const PSG_Class& g = *CurrentPsg();
  // A factor of 0 counts as 1, otherwise the angle would become 0.
  const double factor = g.aniso_angle != 0 ? g.aniso_angle : 1.0;
  const DataSet& exp = ExpData[0];
  DataPoint point{};
  if (exp.points != nullptr && exp.numPoints > 0) point = exp.points[0];
  point.ellipsometerType = 1;
  point.time = 0;
  point.stamp = 0;
  point.wvl = static_cast<float>(wvl);
  point.angle = static_cast<float>(aoi * factor);
  point.type = g.Transmission != 0 ? 3 : 0;
  return ModelMuellerOfPoint(point, m);
}
