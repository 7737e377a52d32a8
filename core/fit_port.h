// What the layers below the fit ask of it: the fit-parameter list (the
// model editor, the model files, the layer dialogs and the dispersion
// layers keep it in step with the layers), the selected fit wavelengths,
// the wavelength list rebuilt after a data file is read, the expanded
// parameter values the formula language reads and the fit results that
// remote-command operands and conditions read, and the parameters the rows
// of a dynamic multi-model table set. Without a fit the defaults
// hold: no parameter is listed, nothing is added, no value is read.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/ports.h"

struct Model;

// One fit parameter as the model file carries it.
struct FitParmEntry {
  int layer = 0;   // -5000 for a parameter of the model options
  int model = 0;   // 0-based model index
  int parm = 0;
  int couple = -1;  // -1 none; 20000 added for the second coupling form
  float low = 0.0f;
  float high = 0.0f;
  float factor = 0.0f;
  float step = 0.0f;
  int kind = 0;
  int ftLink = -1;  // function of time, -1 none
};

class FitPort {
 public:
  virtual ~FitPort() = default;
  // The fit-parameter list.
  virtual int ParmCount();
  virtual bool GetParm(int i, FitParmEntry& out);
  virtual void SetParm(int i, const FitParmEntry& entry);
  // Appends the entry; false when the list is full.
  virtual bool AppendParm(const FitParmEntry& entry);
  // flag 1 adds with the kind's default bounds and step, 0 removes (kind 0:
  // any kind of that layer); 1 when something changed.
  virtual int AddRemoveDefault(int layer, int kind, int parm, int model, int flag);
  // 1 when the list holds the entry.
  virtual int IsFitParm(int layer, int kind, int parm, int model);
  // The layer shift of every insertion (direction 1) and removal (0).
  virtual void ShiftLayers(int layer, int model, int direction);
  // Empties the list, resets the fit state and clears "Do not fit all
  // parameters" (the reset of all models).
  virtual void ResetAll();
  // Refreshes the fit-parameter state of a layer after its dialog's OK.
  virtual void UpdateLayerFitGrid(int layer, int model);
  // The selected wavelengths of the fit wavelength list, in list order
  // (Angstrom).
  virtual std::vector<double> SelectedWavelengths();
  // Rebuilds the fit wavelength list from all data sets: after data
  // changed with reinterpolate 1 (every layer's per-wavelength table is
  // carried onto the new list), at start-up and after the memory is
  // re-initialised with 0.
  virtual void BuildWavelengthList(int reinterpolate);
  // Warns about layers whose tabulated optical constants do not cover the
  // selected fit wavelengths (after a layer is added).
  virtual void RangeCheck();
  // The current value of the expanded fit parameter `index` (0-based), 0
  // outside the expanded arrays; false without a fit.
  virtual bool ExpandedParmValue(int index, double* value);
  // A remote-command operand: "mse", "maxcorrelation", "errorbar[name]" or
  // a fit parameter's name (lower case); false when there are no fit
  // results or no such name.
  virtual bool RemoteValue(const std::string& name, double& value);
  // Brings the fit parameter names up to date (before a condition).
  virtual void ExpandParmNames();
  // A condition operand: "mse" or a fit parameter's name (lower case).
  virtual bool ConditionOperand(const std::string& name, double& value);
  // The fit parameter's value that column `column` of a model's dynamic
  // multi-model table sets, or null (no column has one without a fit).
  virtual double* MultiModelTarget(Model& model, int column);

  // The functions of time that drive fit parameters in dynamic analyses
  // (their store lives with the dispersion layers; the fit's owner carries
  // it, see FitParmFunctionStorePort in
  // layers/dispersion/time_parm_functions.h).
  // Whether any function drives a parameter (asked at every point; without
  // a fit no function has a target, so the default answers 0 and logs
  // nothing).
  virtual int TimeFunctionsInUse();
  // Every function with a target sets it to its value at the time
  // (minutes). 0 when every function could be evaluated, else the code the
  // point fails with, and (when given) `failure` says why: the calculation
  // shows no box, its entry does.
  virtual int ApplyTimeFunctions(double timeMinutes, std::string* failure = nullptr);
  // For the model files: slots 0 .. TimeFunctionSlots() - 1, of which the
  // ones that hold a function exist.
  virtual int TimeFunctionSlots();
  virtual bool TimeFunctionExists(int slot);
  // Brings the functions up to date with the fit-parameter list (after a
  // model file's functions are read, before they are written).
  virtual void RefreshTimeFunctions();
  // The marks of the functions a model file is about to write.
  virtual void ClearTimeFunctionSaveMarks();
  virtual void MarkTimeFunctionForSave(int slot);
  virtual bool TimeFunctionMarkedForSave(int slot);
  // The two numbers of the model file's "F(t)" block: the store's header
  // value and the time unit of the formulas.
  virtual void TimeFunctionNumbers(int& header, int& unit);
  virtual void SetTimeFunctionHeader(int header);
  virtual void SetTimeFunctionUnit(int unit);
  // Writes the function's own block.
  virtual void WriteTimeFunction(int slot, std::FILE* file);
  // Adds a function that reads its block from the file; its slot, or -1
  // when none could be added.
  virtual int ReadTimeFunction(std::FILE* file);
  // Empties the store and prepares it for n functions (reset of all
  // models).
  virtual void ResetTimeFunctions(int n);
};

namespace ports {
FitPort& Fit();
// nullptr puts the default back.
void RegisterFit(FitPort* port);
bool FitIsDefault();
}  // namespace ports
