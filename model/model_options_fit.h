// What the model options do beyond holding values: the table of the options
// that can be fit parameters (fit parameters of layer -5000, kind 2, number
// n), the mode keys of the "editoptions" command, the short listing of
// active options in the model window, and the wrapping of measured Delta
// values when the minimum Delta changes.
#pragma once

#include <string>

#include "model/optics/model_options.h"

struct Model;

constexpr int kModelOptFitParmLast = 54;

// The address of option value n of the options and its name; null (and no
// name) for n outside 0 ... 54.
double* ModelOptFitParm(ModelOptions& o, int n, const char** name);
// The default lower bound, upper bound and step of option n; n 26, 27 and
// outside 0 ... 54 leave the caller's values.
void ModelOptParmDefaults(int n, float* low, float* high, float* step);
// True when option n of model modelIndex is a fit parameter.
bool ModelOptIsFitted(int modelIndex, int n);

// Line `which` (0 the heading, 1 to 8 the options) of the model window's
// listing of model modelIndex: 1 with its text and whether one of its
// values is fitted when the option is active, else 0. A model without
// layers lists nothing.
int ModelOptions_List(int modelIndex, int which, std::string& text, int& fitted);

// The "editoptions" command's mode keys (key, value text); non-zero when a
// key matched. The averaging list is set up again afterwards.
int ModelOptions_SetFromArgs(Model& m, const char* key, const char* value);

// Moves every Delta of the experimental set of the model (all 50 while the
// options are global) that lies within 100000 of newMin into newMin ...
// newMin + 360 by whole turns; nothing when the minimum did not change.
void ModelOptions_WrapDelta(int modelIndex, double oldMin, double newMin);

// The prism mode (minimum-deviation geometry in use), program-wide.
extern int PrismMode;

// The models' owner of ModelPort (core/model_port.h): the unit switches, the
// averaging windows, the options' fit parameters and the slots' "Active in
// Fit" switches reach the models through it.
void InstallModelPort();
