/*
 * Overwrites two control groups in place with fixed start values, so a reset can be repeated.
 */
#include "hardware/link/load_lock_defaults.h"

void FlowControlGroup::FlowControlGroupReset() {
  const int defaults[8] = {0, -1, 0, 0, -1, 0, 0, 255};
  for (int i = 0; i < 8; ++i) config[i] = defaults[i];
  limits[0] = 0.0;
  limits[1] = 100.0;
  table.fill(0);
  // Must precede the next line, or it would wipe the 5.0.
  rates.fill(0.0);
  rates[0] = 5.0;
  words[0] = words[1] = 0;
  last = -999.0;
}

void BitControlGroup::BitControlGroupReset() {
  config[0] = 0;
  config[1] = -1;
  config[2] = 1;
  config[3] = 0;
  table.fill(0);
  states.fill(0);
  words[0] = words[1] = 0;
}
