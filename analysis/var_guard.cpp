#include "analysis/var_guard.h"

#include <new>

int VarGuardAddDouble(VarGuardList& list, double* var) {
  if (var == nullptr) return -1;
  for (auto& entry : list.saved_)
    if (entry.first == var) return 0;
  try {
    list.saved_.emplace_back(var, *var);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}
