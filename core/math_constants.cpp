#include "core/math_constants.h"

#include "core/sobol.h"

void MathConstantsInit() {
  // The constants are fixed at compile time; what start-up still has to do is
  // put the quasi-random sequence at its start (computing its direction numbers).
  SobolNext(-1, nullptr);
}
