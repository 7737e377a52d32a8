#include "core/math_constants.h"

void MathConstantsInit() {
  // TO COMPLETE when the quasi-random generator is in core: SobolNext(-1, nullptr);
}
