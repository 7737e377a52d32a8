// The program's entries of the point calculation that publish a failed
// point the way callers of the error flag expect it: a box (under the
// program's rule for boxes) and the code in FloatErrorFlag. The calculation
// itself (model/optics/calc_gen_point.h) shows nothing; it hands each failure to
// the publisher it is given.
#pragma once

#include "model/optics/calc_gen_point.h"

// The point in the program's context, the way callers of the error flag
// expect it: a failure stores its code in FloatErrorFlag and shows the
// reasons the calculation has always shown (PublishCalcStatus).
void CalcGenPoint(double* y, Model* model, DataSet* set, int index, int mode);

// The points of a list (indices into the set, each with its mode) in the
// program's context, the way callers of the error flag expect it: the run
// stops after the first failed point, whose code is then in the error flag
// where the one-point entry leaves it. Returns the count of points computed.
int CalcGenPoints(double* y, Model* model, DataSet* set, const int* indices, const int* modes,
                  int count);

// What the program's entry does with a failed point: the reason it has
// always shown is shown and the code goes to FloatErrorFlag (a caller that
// computed the point in a context of its own publishes it so).
void PublishCalcStatus(const CalcStatus& status);

// The preparation of the models (model/optics/model_prepare.h) with its code
// published to the program's error flag, which their callers read; then,
// while that flag is clear, the context's caches spoiled
// (PrepareModelsAndInvalidate); then the calculator's result cache emptied
// too (PrepareModelAndResetCalc).
void PrepareModelsForCalc(CalcContext& cx, Model* model);
void PrepareModelsAndInvalidate(CalcContext& cx, Model* model);
void PrepareModelAndResetCalc(CalcContext& cx, Model* model);

// The light shared out among the layers at one point (model/absorption.h)
// in the program's context, prepared and published as the program's points
// are.
int AbsorptionCalc(CalcContext& cx, Model* model, DataSet* set, const DataPoint& point);
