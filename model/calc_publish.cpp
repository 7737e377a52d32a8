// The program's entries of the point calculation that publish a failed point
// the way callers of the error flag expect it: a box (under the program's
// rule for boxes) and the code in FloatErrorFlag. The calculation itself
// shows nothing; it hands each failure to the publisher it is given.
#include <atomic>

#include "core/float_error.h"
#include "core/message_boxes.h"
#include "model/calc_context.h"
#include "model/calc_gen_point.h"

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
