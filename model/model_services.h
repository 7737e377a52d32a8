// What the model files, the model editor and the layers need of the
// subsystems above them is reached through the ports: the fit-parameter
// list and the store of fit-parameter functions of time through the fit's
// (core/fit_port.h), the windows and dialogs and the recent-file lists
// through core/window_port.h and core/shell_port.h.
#pragma once

#include "core/fit_port.h"
