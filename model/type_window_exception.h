// The window-exception flag of each data type: a type with the flag sees the
// window effects of a model only when the model's ellipsometer type is not 1.
// The data-type table has no such field yet and no type sets the flag, so
// every entry is 0 until the table carries it.
#pragma once

#include <cstdint>

#include "data/data_types.h"

extern std::int32_t DataTypeWindowException[kDataTypeCount];
