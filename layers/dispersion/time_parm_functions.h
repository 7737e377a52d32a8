// Functions of time that drive fit parameters in dynamic (time-resolved)
// analyses. A fit parameter, for example a thickness, may follow a function
// F(t) of the data point's time instead of being fitted directly: either a
// formula in the variable `time` or a piecewise-linear curve through up to 8
// nodes. The defining quantities (node times, node values, named parameters
// of the formulas) are fit parameters of kind 8 themselves, so that one fit
// over all time points finds the whole time dependence.
//
// Every function is a TimeParmLayer, a pseudo-layer that is never part of a
// model's stack, held in the one global FitParmFunctionStore. All functions
// share the node times, the node count and the named-parameter list of the
// store; each has its own node values.
//
// Kind-8 parameter numbers p (fit key: layer -5000, kind 8, model 0):
//   0 .. 7                       node time c (shared)          "NodePos%d"
//   100 + c                      node value c of the function  "NodeVal%d"
//   2000 (k + 1) + 100 + c       node value c of slot k        "NodeVal%d.F%d"
//   200 + c                      named parameter c             its name
#pragma once

#include <cstdio>
#include <string>

#include "core/fit_port.h"
#include "layers/dispersion/formula_equation.h"
#include "model/optics/layer_base.h"
#include "model/layer_dialog.h"  // its callers open the layer's dialog

class TimeParmLayer;

inline constexpr int kFtNoLayer = -5000;
inline constexpr int kFtFitKind = 8;
inline constexpr int kFtNodes = 20;     // stored nodes; 0 to 7 are used
inline constexpr int kFtUsedNodes = 8;

struct FitParmFunctionStore {
  int headerValue = 0;   // kept and written with the model file's functions
  int functionCount = 0;
  int capacity = 0;
  int excludeFlag = 0;  // 1: the kind-8 parameters sit out the current fit
  EqnVarList* parameters = &sharedList;
  EqnVarList sharedList;
  double timeScale = 1.0;  // data-point minutes to the formula's `time`
  TimeParmLayer** slots = nullptr;  // owned; empty slots are null
  int nodeCount = 2;                // 1 to 8, shared by the piecewise functions
  double nodeTimes[kFtNodes] = {};  // minutes, shared by every function
  // Formula, piecewise, active formula, active piecewise functions.
  int counts[4] = {};
};

// The one store and the time unit of the formula variable beside it
// (0 "secs", 1 "mins", 2 "hrs").
extern FitParmFunctionStore FtStore;
extern int FtTimeUnit;

class TimeParmLayer final : public LayerBase {
 public:
  TimeParmLayer();
  ~TimeParmLayer() override;

  const char* ShortDescription() override;
  double* GetWvlRange(double out[2]) override;
  const char* LayerName() override { return name; }
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  // The block from `line` (or from the next line when line is null).
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  // The function's environment-file section.
  void EnvExchange();

  // The dialog MODEL_DUNVALE_DLG (time_parm_dialog.cpp).
  int DialogInitDisplay(LayerDialogExchange& dialog) override;
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int DialogOkLocal(LayerDialogExchange& dialog, INT_PTR& result) override;
  const char* ValidateLayer() override;
  const char* ValidateInDialog(LayerDialogExchange& dialog) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  INT_PTR DialogDefaultMessage(LayerDialogExchange& dialog, HWND window, UINT message,
                               WPARAM wParam, LPARAM lParam) override;
  // Samples the curve and shows its ranges (text 3013); the graph frame is
  // repainted by the drawing layer.
  void Redraw(LayerDialogExchange& dialog);
  // The curve as a text table to the clipboard.
  void CopyToClipboard(LayerDialogExchange& dialog);

  int active = 0;
  int deleteRequest = 0;
  int graphPoints = 100;      // samples of the graph and the clipboard table, 5 to 10000
  double* target = nullptr;   // the driven parameter's value (set by the fit)
  int flatIndex = 0;
  int listIndex = 0;
  double staticValue = 0.0;   // the parameter's value while the function is inactive
  double lowerBound = -999.0;
  double upperBound = 999.0;
  int reserved = 0;
  int saveMark = 0;
  ParamEquation equation;
  int index = -1;             // the slot in the store
  char parmName[200] = "Default";  // the driven parameter's name
  int mode = 0;               // 0 formula, 1 piecewise linear
  double nodeValues[kFtNodes] = {};
  // The ranges of the last curve sampling (graph and clipboard).
  double rangeTime[2] = {0.0, 0.0};
  double rangeValue[2] = {0.0, 0.0};
};

// F(t), t in minutes, a formula evaluated in the calculation of cx (one that
// cannot be evaluated says so in a box).
double TimeParmLayer_Value(CalcContext& cx, TimeParmLayer* fn, double t);
// The same for the point calculation: no box, no error flag; a failure goes
// to `failure` (the first one kept).
double TimeParmLayer_Value(CalcContext& cx, TimeParmLayer* fn, double t, EqnFailure& failure);

// The curve of a function: samples i = 0 .. n (n = its graph points) at
// t(i) = P(0) + (P(7) - P(0)) i / n; the abscissa is t(i) for a piecewise
// function and t(i) times the time scale for a formula. The ranges are the
// extremes of the samples, an abscissa range below 0.01 widened by 0.01 and
// a value range below 1e-12 by 1e-12 on both sides. Returns false when the
// arrays cannot be had.
struct TimeParmCurve {
  int count = 0;  // n + 1
  double* abscissa = nullptr;  // owned
  double* value = nullptr;     // owned
  double abscissaRange[2] = {0.0, 0.0};
  double valueRange[2] = {0.0, 0.0};
  TimeParmCurve() = default;
  TimeParmCurve(const TimeParmCurve&) = delete;
  TimeParmCurve& operator=(const TimeParmCurve&) = delete;
  ~TimeParmCurve();
};
bool TimeParmLayer_Sample(CalcContext& cx, TimeParmLayer* fn, TimeParmCurve* curve);
// The curve's clipboard text: "time(min.)\t<name>", then "\n%g\t%g" per
// sample.
std::string TimeParmLayer_CurveText(TimeParmLayer* fn, const TimeParmCurve& curve);
// The name of a time unit: "secs", "mins", "hrs".
const char* FtTimeUnitName(int unit);

// Store operations. Allocation failures are reported and the operation
// refused; the program goes on.
// 1 when the store has at least n slots afterwards.
int FtStore_Alloc(int n);
void FtStore_Clear();
// The new function's slot, or -1 when it could not be made.
int FtStore_Add();
// -1 for a slot outside the array, else 0.
int FtStore_Remove(int slot);
void FtStore_Refresh();
// The store's environment-file section in the file's current direction:
// reading empties the store first and puts every function back in the slot
// it had; the refresh ends it.
void FtStore_EnvExchange();
// Resolves a kind-8 parameter number; *status becomes -2 for a quantity not
// in use and -4 while the exclude flag is set (else it is left alone).
// Returns whether p is below 2000 x capacity + 8000.
int FtStore_ParamAddress(int p, double** address, const char** name, int* status);
// Asks whether the kind-8 parameters take part in a point-by-point or
// time-by-time fit; 1 when the user cancels the fit.
int FtStore_AskIncludeInFit();
// Every function with a target drives it: target = F(t) clamped to the
// function's bounds. A formula that cannot be evaluated shows no box: its
// failure goes to `failure` (when given), the first one kept, and its
// target takes the fall-back value as before.
void ApplyFitParmFunctions(CalcContext& cx, double timeMinutes, EqnFailure* failure = nullptr);
// The function of a slot, or null.
TimeParmLayer* FtStore_At(int slot);

// Gives the store its first slots (start-up).
void FtStore_Startup();

// The store's part of the fit's port: the functions of time as the point
// calculation (applied at each point's time), the model files and the
// reset of all models reach them. The fit's owner derives from it; the
// fit-parameter list and the other operations keep the port's defaults
// here.
class FitParmFunctionStorePort : public FitPort {
 public:
  int TimeFunctionsInUse() override;
  int ApplyTimeFunctions(double timeMinutes, std::string* failure = nullptr) override;
  int TimeFunctionSlots() override;
  bool TimeFunctionExists(int slot) override;
  void RefreshTimeFunctions() override;
  void ClearTimeFunctionSaveMarks() override;
  void MarkTimeFunctionForSave(int slot) override;
  bool TimeFunctionMarkedForSave(int slot) override;
  void TimeFunctionNumbers(int& header, int& unit) override;
  void SetTimeFunctionHeader(int header) override;
  void SetTimeFunctionUnit(int unit) override;
  void WriteTimeFunction(int slot, std::FILE* file) override;
  int ReadTimeFunction(std::FILE* file) override;
  void ResetTimeFunctions(int n) override;
};

// Empties the store and puts it back to its start-up state (tests).
void FtStore_ResetForTests();
