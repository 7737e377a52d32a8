// The generated (model) value of one data point: the single entry that the
// fit, data generation, remote commands and reports call for every point,
// after PrepareModelsAndInvalidate. y receives the pair in the
// representation of the point's data type; a failed point gives (1, 0) with
// its code in FloatErrorFlag.
#pragma once

#include "data/data_set.h"
#include "model/calc_context.h"

struct Model;

// The point in the context given (the calling thread's while it runs): the
// status says whether and why it failed; nothing is shown and the
// program-wide error flag is not written (the layers' numerics still set it,
// and a flag already set fails the point). Neither the model nor the data
// set is written.
CalcStatus CalcGenPoint(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                        int mode);
// The point in the program's context, the way callers of the error flag
// expect it: a failure stores its code in FloatErrorFlag and shows the
// reasons the calculation has always shown.
void CalcGenPoint(double* y, Model* model, DataSet* set, int index, int mode);
// Sets up what the point calculation needs before its first point and is
// not set yet: the data-type table, the averaging windows and the layer
// transfer. A point asked for before that fails with the error flag set.
void CalcGenPoint_Startup();
