/*
 * Wraps the point calculation for callers that read FloatErrorFlag. Each entry hands its work to
 * the calculation together with PublishCalcStatus, or stores the preparation's code itself.
 */
#include "model/calc_publish.h"

#include <atomic>

#include "core/fit_port.h"
#include "core/float_error.h"
#include "core/message_boxes.h"
#include "model/absorption.h"
#include "model/optics/calc_context.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_prepare.h"

void PublishCalcStatus(const CalcStatus& status) {
  // The box depends on status.shown, but the code is stored in either case.
  if (status.shown) ShowErrorBox(status.reason);
  FloatErrorFlag.store(status.code, std::memory_order_relaxed);
}

void PrepareModelsForCalc(CalcContext& cx, Model* model) {
  // A zero code is not stored, so an error already in the flag survives a successful preparation.
  if (const int code = PrepareModelsStatus(cx, model); code != 0)
    FloatErrorFlag.store(code, std::memory_order_relaxed);
}

void PrepareModelsAndInvalidate(CalcContext& cx, Model* model) {
  PrepareModelsForCalc(cx, model);
  // Tests the flag and not the code just returned, so an earlier error also keeps the caches from
  // being invalidated.
  if (FloatErrorFlag.load(std::memory_order_relaxed) == 0) InvalidateCalcCache(cx);
}

void PrepareModelAndResetCalc(CalcContext& cx, Model* model) {
  PrepareModelsAndInvalidate(cx, model);
  ResetCalculatorCache(cx, 0);
}

void CalcGenPoint(double* y, Model* model, DataSet* set, int index, int mode) {
  CalcGenPointPublishing(CalcCx(), y, model, set, index, mode, PublishCalcStatus);
}

int CalcGenPoints(double* y, Model* model, DataSet* set, const int* indices, const int* modes,
                  int count) {
  return CalcGenPointsPublishing(CalcCx(), y, model, set, indices, modes, count, PublishCalcStatus);
}

int AbsorptionCalc(CalcContext& cx, Model* model, DataSet* set, const DataPoint& point) {
  return AbsorptionCalcPublishing(
      cx, model, set, point,
      [](CalcContext& c) {
        // Parameter names are expanded before the models are prepared; keep this order.
        ports::Fit().ExpandParmNames();
        PrepareModelsAndInvalidate(c, nullptr);
      },
      PublishCalcStatus);
}
