/*
 * The single shared copy of the calibration settings, starting from the defaults.
 */
#include "hardware/calibration/cal_settings.h"

CalSettingsRec CalSettings;
