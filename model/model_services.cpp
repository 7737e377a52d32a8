/*
 * Owns the single fit-function store access object, which tests can reset.
 */
#include "model/model_services.h"

namespace {
FitFunctionStoreAccess g_store;
}  // namespace

FitFunctionStoreAccess& FitFunctionStore_Access() { return g_store; }

void ModelServices_ResetForTests() {
  g_store = FitFunctionStoreAccess();
}
