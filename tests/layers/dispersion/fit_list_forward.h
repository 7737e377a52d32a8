// A fit port whose parameter list is another port's (the fixture's list)
// and whose other operations are Base's: a test puts a store of functions
// of time beside the list this way, as the fit's owner carries both.
#pragma once

#include <vector>

#include "core/fit_port.h"

template <class Base>
struct FitListForward : Base {
  explicit FitListForward(FitPort& list) : list(list) {}
  FitPort& list;

  int ParmCount() override { return list.ParmCount(); }
  bool GetParm(int i, FitParmEntry& out) override { return list.GetParm(i, out); }
  void SetParm(int i, const FitParmEntry& e) override { list.SetParm(i, e); }
  bool AppendParm(const FitParmEntry& e) override { return list.AppendParm(e); }
  int AddRemoveDefault(int layer, int kind, int parm, int model, int flag) override {
    return list.AddRemoveDefault(layer, kind, parm, model, flag);
  }
  int IsFitParm(int layer, int kind, int parm, int model) override {
    return list.IsFitParm(layer, kind, parm, model);
  }
  void ShiftLayers(int layer, int model, int direction) override {
    list.ShiftLayers(layer, model, direction);
  }
  void ResetAll() override { list.ResetAll(); }
  std::vector<double> SelectedWavelengths() override { return list.SelectedWavelengths(); }
};
