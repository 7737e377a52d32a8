// The records of the values the value-setting elements of an optical system
// set (model/optics/element_values.h): the calculation context holds one, so they
// are declared apart from the functions that read and set them through it.
#pragma once

#include "hardware/user_values/user_value_store.h"

// The field of a model or the global one (strength in tesla, direction
// components).
struct MagneticFieldRecord {
  double magField = 0.0;
  double unitX = 0.0;
  double unitY = 0.0;
};

// What the elements set, as a calculation context holds it.
struct ElementValueRecord {
  // The values below are the context's; else the program's are read.
  int held = 0;
  // Entries of the context under way (the outermost one hands the values
  // back).
  int entryDepth = 0;
  UserValueStore::Values user;
  MagneticFieldRecord field;
};
