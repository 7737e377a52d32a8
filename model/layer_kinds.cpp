/*
 * Enters a layer kind's maker and companions into their two tables together, and resets those
 * tables for tests.
 */
#include "model/layer_kinds.h"

void RegisterLayerKind(int kind, LayerMakerFn maker, const LayerCompanions& companions) {
  LayerKinds_RegisterOwn();
  if (kind < 0 || kind > kLayerKindMax || kind == 57) return;
  SetLayerMaker(kind, maker);
  RegisterLayerCompanions(kind, companions);
}

void LayerKinds_ResetForTests() {
  LayerKindTable_ResetForTests();
  LayerCompanions_ResetForTests();
  // Comes before LayerKinds_RegisterOwn, which would otherwise not register again.
  LayerKinds_OwnResetForTests();
  LayerKinds_RegisterOwn();
}
