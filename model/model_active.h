// Which model slots take part in a fit: the model selection dialog and the
// environment file set a slot's flag, and the fit asks it through the model
// port (ActiveInFit) when it expands the parameter list. Kept apart from the
// model editor so that the model records and their options, which answer
// the port, need nothing of the editor.
#pragma once

#include "model/optics/model.h"

// Per slot: 1 when the slot's entries of the fit-parameter list take part in
// a fit.
extern int ModelActive[kModelCount];
