/*
 * Builds the one calibration object on first use; resetting assigns over it.
 */
#include "hardware/calibration/das_eq/das_cal.h"

DasCal_Class& DasCal() {
  static DasCal_Class instance;
  return instance;
}

void DasCal_Reset() { DasCal() = DasCal_Class{}; }
