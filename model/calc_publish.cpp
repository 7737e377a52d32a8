#include "model/calc_publish.h"

#include <atomic>

#include "core/float_error.h"
#include "core/message_boxes.h"
#include "model/calc_context.h"

void PublishCalcStatus(const CalcStatus& status) {
  if (status.shown) ShowErrorBox(status.reason);
  FloatErrorFlag.store(status.code, std::memory_order_relaxed);
}

void CalcGenPoint(double* y, Model* model, DataSet* set, int index, int mode) {
  CalcGenPointPublishing(CalcCx(), y, model, set, index, mode, PublishCalcStatus);
}

int CalcGenPoints(double* y, Model* model, DataSet* set, const int* indices, const int* modes,
                  int count) {
  return CalcGenPointsPublishing(CalcCx(), y, model, set, indices, modes, count, PublishCalcStatus);
}
