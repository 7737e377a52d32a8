// The data-type record of a point's type code, for the calculation and the
// elements that read a type's sides; defined with the response that reads it
// at every point (model_response.cpp).
#pragma once

#include "data/data_types.h"

// The record of a type code (a cleared record outside 0..199).
const DataTypeInfo& TypeRecordOf(int code);

// The side configuration a type code's record selects (2, 4 or 8), else 1
// (the front reflection).
int ConfigOf(int type);
