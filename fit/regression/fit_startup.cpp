#include "fit/regression/fit_startup.h"

#include "core/tracked_memory.h"
#include "fit/regression/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_parms.h"
#include "fit/regression/fit_wavelengths.h"

int FitRegressionPort::ParmCount() { return FitParmList.count; }

bool FitRegressionPort::GetParm(int i, FitParmEntry& out) {
  if (i < 0 || i >= FitParmList.count) return false;
  const FitParm& e = FitParmList.entries[i];
  out.layer = e.layerIndex;
  out.model = e.modelIndex;
  out.parm = e.parmIndex;
  out.couple = e.coupling;
  out.low = e.lowerBound;
  out.high = e.upperBound;
  out.factor = e.couplingFactor;
  out.step = e.step;
  out.kind = e.kind;
  out.ftLink = FitParmList.ftLink[i];
  return true;
}

void FitRegressionPort::SetParm(int i, const FitParmEntry& in) {
  if (i < 0 || i >= FitParmList.count) return;
  FitStateInvalidate();
  FitParm& e = FitParmList.entries[i];
  e.layerIndex = in.layer;
  e.modelIndex = in.model;
  e.parmIndex = in.parm;
  e.coupling = in.couple;
  e.lowerBound = in.low;
  e.upperBound = in.high;
  e.couplingFactor = in.factor;
  e.step = in.step;
  e.kind = in.kind;
  FitParmList.ftLink[i] = in.ftLink;
}

bool FitRegressionPort::AppendParm(const FitParmEntry& in) {
  if (FitParmList.count >= FitParmList.capacity &&
      (GrowFitParmCapacity(0) == 0 || FitParmList.count >= FitParmList.capacity))
    return false;
  FitStateInvalidate();
  const int i = FitParmList.count++;
  FitParmList.entries[i] = FitParm{in.layer, in.model, in.parm, in.couple, 1,
                                   in.low,   in.high,  in.factor, in.step, in.kind};
  FitParmList.ftLink[i] = in.ftLink;
  return true;
}

int FitRegressionPort::AddRemoveDefault(int layer, int kind, int parm, int model, int flag) {
  return FitParmAddRemoveDefault(layer, kind, parm, model, flag);
}

int FitRegressionPort::IsFitParm(int layer, int kind, int parm, int model) {
  return ::IsFitParm(layer, kind, parm, model);
}

void FitRegressionPort::ShiftLayers(int layer, int model, int direction) {
  FitParmLayerShift(layer, model, direction);
}

void FitRegressionPort::ResetAll() {
  FitParmList_Clear();
  NotAllParms = 0;
}

void FitRegressionPort::UpdateLayerFitGrid(int layer, int model) {
  FitLayerWvlTablePrepare(layer, model);
}

std::vector<double> FitRegressionPort::SelectedWavelengths() {
  std::vector<double> out(static_cast<std::size_t>(FitNWvl > 0 ? FitNWvl : 0));
  out.resize(static_cast<std::size_t>(FitSelectedWavelengths(out.data(), static_cast<int>(out.size()))));
  return out;
}

void FitRegressionPort::BuildWavelengthList(int reinterpolate) {
  ::BuildWavelengthList(reinterpolate, nullptr);
}

void FitRegressionPort::RangeCheck() { ::RangeCheck(); }

bool FitRegressionPort::ExpandedParmValue(int index, double* value) {
  *value = FitParmValueAt(index);
  return true;
}

void FitRegressionPort::ExpandParmNames() { FitParmExpandNames(); }

FitRegressionPort& FitPortOwner() {
  static FitRegressionPort owner;
  return owner;
}

void InstallFitPort() { ports::RegisterFit(&FitPortOwner()); }

void FitRegression_Startup() { FitArrays_RegisterCapacityHooks(); }
