// The calculation context of the one point being computed: its wavelength
// (after the model's wavelength shift), angle, data type, time and stamps,
// and the few program-wide values that other subsystems own but the point
// calculation reads (dynamic acquisition, measurement cycle, growth mode,
// functions of time). One point is computed at a time, so nothing is locked.
#pragma once

#include "core/matrix4.h"
#include "core/run_flags.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "model/model_options.h"

struct Model;

extern DataPoint* CurrentCalcPoint;
extern double CalcWavelength;     // Angstrom, after the wavelength shift
extern double CalcInvWavelength;  // 1 / CalcWavelength
extern double CalcAngle;          // degrees, in the ambient; may be negative
extern int CalcDataType;
extern int CalcMode;              // configurations asked for besides the type's own
extern double CalcTimeSeconds;
extern double CalcStampValue;
extern double CalcExtra1;
extern double CalcExtra2;
extern double CalcSampleRotation;    // degrees, for anisotropic layers
extern double OptSysRotationOffset;  // degrees, set by optical-system elements
extern double CalcUserValue;

// Nominal angles found in the data and the actual angles the user gave them
// ("Experimental Angles of Incidence").
struct AngleSubstitutionRecord {
  int count = 0;
  float nominal[5] = {};
  double actual[5] = {};
};
extern AngleSubstitutionRecord AngleSubstitution;

// The baseline model's Mueller result; while the pointer is set, intensity
// values of the sample model are normalised with it.
extern RMat4 BaselineSampleMatrix;
extern RMat4* BaselineSampleResult;

// One options object kept for the point calculation (built on first use):
// it holds a baseline model's own options while they are replaced.
ModelOptions& SharedCalcOptions();

// ---- values other subsystems own ------------------------------------------

// (FastDynamicActive, set while the fast dynamic acquisition runs, is in
// core/run_flags.h.)
// Number of wavelengths in one measurement cycle of dynamic data.
extern int CycleLength;
// The stack is the one grown up to the point's time (fit, data generation).
extern int GrowthMode;

// Functions of time of fit parameters: whether any is in use, and the step
// that evaluates them at a time (minutes). The fit registers both.
using TimeFunctionsInUseFn = int (*)();
using TimeFunctionsApplyFn = void (*)(double timeMinutes);
void SetTimeFunctionsHooks(TimeFunctionsInUseFn inUse, TimeFunctionsApplyFn apply);
int TimeFunctionsInUse();
void FitParmTimeFunctionsApply(double timeMinutes);

// The target of column c of a model's dynamic multi-model table (a fit
// parameter's value), or null; the fit registers the resolver.
using MultiModelTargetFn = double* (*)(Model& model, int column);
void SetMultiModelTargetHook(MultiModelTargetFn fn);
double* MultiModelTarget(Model& model, int column);

// A data set holding dynamic (time-resolved) data.
bool DataSetIsDynamic(const DataSet* set);

// Writes a text to the log the first time it is given (per text), for
// calculations that cannot be done and would otherwise log at every point.
void LogCalcOnce(const char* text);

// Puts every context value and hook back to its start (tests).
void CalcContext_ResetForTests();
