// The generated (model) value of one data point: the single entry that the
// fit, data generation, remote commands and reports call for every point,
// after PrepareModelsAndInvalidate. y receives the pair in the
// representation of the point's data type; a failed point gives (1, 0) with
// its code in FloatErrorFlag.
#pragma once

#include "data/data_set.h"

struct Model;

void CalcGenPoint(double* y, Model* model, DataSet* set, int index, int mode);
// Sets up what the point calculation needs before its first point and is
// not set yet: the data-type table, the averaging windows and the layer
// transfer. A point asked for before that fails with the error flag set.
void CalcGenPoint_Startup();
