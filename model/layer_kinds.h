// Registering a layer kind: its maker joins the factories of the kind table
// (model/optics/layer_kind_table.h) with its companions (model/layer_companions.h:
// dialog commands, popup conversions, file blocks). A kind's class
// registers itself so when it is built; the kinds of this folder register
// on first use of the table.
#pragma once

#include <new>

#include "model/optics/layer_base.h"
#include "model/layer_companions.h"
#include "model/layer_dialog.h"
#include "model/optics/layer_kind_table.h"

// Registers, once, the kinds of this folder beyond the kind table's own
// (the adsorbed layer; the optical-system elements' companions until their
// classes register) and the base's behaviour in the layer dialog's slots.
// Program start-up calls it; so do RegisterLayerKind, the companions' lookup
// and LayerKinds_ResetForTests, so the edit side never works without them.
void LayerKinds_RegisterOwn();
// Lets LayerKinds_RegisterOwn register again (LayerKinds_ResetForTests).
void LayerKinds_OwnResetForTests();

// The kind's maker and its companions (usually LayerCompanionsOf<Class>()).
void RegisterLayerKind(int kind, LayerMakerFn maker,
                       const LayerCompanions& companions = BaseLayerCompanions());
// Registers class T for the kind: the maker T() (RegisterLayerClass) or,
// where one class serves several kinds, T(kind) (RegisterLayerClassByKind),
// with the class's companions.
template <class T>
void RegisterLayerClass(int kind) {
  RegisterLayerKind(
      kind, [](int) -> LayerBase* { return new (std::nothrow) T(); }, LayerCompanionsOf<T>());
}
template <class T>
void RegisterLayerClassByKind(int kind) {
  RegisterLayerKind(
      kind, [](int k) -> LayerBase* { return new (std::nothrow) T(k); }, LayerCompanionsOf<T>());
}
// Forgets every registered maker and companion except those of this folder
// (tests).
void LayerKinds_ResetForTests();
