// The optical-system element chain of a point: the elements of the model,
// from the top down, each contribute a Mueller matrix (their own optics or a
// model they evaluate, split into single-pass and multiple-pass components);
// the beam paths through them are multiplied and summed, averaged over the
// bandwidth and angle-spread nodes, and converted to the data type. Models
// with a difference element are computed twice, above and below it, and the
// two pairs differenced.
#pragma once

#include "core/matrix4.h"
#include "data/data_set.h"

struct CalcContext;
struct Model;

// The chain's Mueller result of the layers from `top` down to `bottom`
// (indices of the model). False when no element took part.
bool ElementChainMatrix(CalcContext& cx, Model* model, DataSet* set, int index, int top, int bottom,
                        RMat4& result);
// The whole calculation of a model with elements: y receives the pair.
void ElementChainResponse(CalcContext& cx, double* y, Model* model, DataSet* set, int index);
// The lowest difference element (index), or `none` when there is none; its
// code into *code.
int DifferenceSplit(Model* model, int none, int* code);
