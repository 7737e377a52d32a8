// Value guards: a list that remembers the values of variables and writes them
// back when it is destroyed, so a routine that changes settings for one call
// puts them back however it leaves (an early return or an exception).
#pragma once

#include <utility>
#include <vector>

class VarGuardList {
 public:
  VarGuardList() = default;
  VarGuardList(const VarGuardList&) = delete;
  VarGuardList& operator=(const VarGuardList&) = delete;
  ~VarGuardList() { VarGuardList_Restore(); }

  // Writes every remembered value back.
  void VarGuardList_Restore() {
    for (auto& [var, value] : saved_) *var = value;
  }

 private:
  friend int VarGuardAddDouble(VarGuardList& list, double* var);
  std::vector<std::pair<double*, double>> saved_;  // address, value when first guarded
};

// Remembers the current value of var (a second guard of the same address
// keeps the first value). 0, or -1 for a null address or when no room is left.
int VarGuardAddDouble(VarGuardList& list, double* var);
