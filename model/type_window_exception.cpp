/*
 * Defines the flag array; static storage starts it at zero.
 */
#include "model/type_window_exception.h"

std::int32_t DataTypeWindowException[kDataTypeCount] = {};
