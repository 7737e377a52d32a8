/*
 * Defines the one shared settings record, starting with only channel 0 mapped.
 */
#include "hardware/acquisition/acq_settings.h"

AcqSettingsRec AcqSettings;
