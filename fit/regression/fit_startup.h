// The fit's start-up: the work arrays and their capacity growth, and the
// fit's owner of FitPort, through which the layers below reach the
// fit-parameter list, the wavelength list and the expanded values that the
// formula language's FITPARM( reads; the store of functions of time is
// carried through the store's own part of the port.
#pragma once

#include "core/fit_port.h"
#include "layers/dispersion/time_parm_functions.h"

class FitRegressionPort : public FitParmFunctionStorePort {
 public:
  int ParmCount() override;
  bool GetParm(int i, FitParmEntry& out) override;
  void SetParm(int i, const FitParmEntry& entry) override;
  bool AppendParm(const FitParmEntry& entry) override;
  int AddRemoveDefault(int layer, int kind, int parm, int model, int flag) override;
  int IsFitParm(int layer, int kind, int parm, int model) override;
  void ShiftLayers(int layer, int model, int direction) override;
  void ResetAll() override;
  void UpdateLayerFitGrid(int layer, int model) override;
  std::vector<double> SelectedWavelengths() override;
  void BuildWavelengthList(int reinterpolate) override;
  void RangeCheck() override;
  bool ExpandedParmValue(int index, double* value) override;
  void ExpandParmNames() override;
};

// The one owner object.
FitRegressionPort& FitPortOwner();
// Installs it as the fit's port.
void InstallFitPort();
// Registers the capacity growth of the work arrays (start-up allocates them
// through it), the point-by-point store's hook, the merit's data sink and the
// engine's message sink.
void FitRegression_Startup();
