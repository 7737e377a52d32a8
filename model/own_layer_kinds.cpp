// The kinds this folder builds itself beyond the kind table's own: their
// makers and companions, registered from the edit side so that the table
// includes none of their classes and calls nothing above it.
#include <new>

#include "model/adsorb_layer.h"
#include "model/optics/baseline_sample_layer.h"
#include "model/layer_companions.h"
#include "model/layer_dialog.h"
#include "model/layer_kinds.h"
#include "model/optics/opt_sys_layer.h"
#include "model/optics/patterning_layer.h"

namespace {

LayerBase* MakeAdsorb(int) { return new (std::nothrow) AdsorbLayer(); }

// The optical-system kinds; until an element's class registers its own
// companions, the element base's serve them.
constexpr int kOptSysKinds[] = {29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
                                42, 43, 53, 54, 59, 60, 61, 67, 76, 77, 78, 88};

bool g_ownRegistered = false;

}  // namespace

void LayerKinds_RegisterOwn() {
  if (g_ownRegistered) return;
  g_ownRegistered = true;
  LayerDialog_RegisterSlots();
  RegisterLayerCompanions(48, LayerCompanionsOf<AdsorbLayer>());
  for (int kind : kOptSysKinds) RegisterLayerCompanions(kind, LayerCompanionsOf<OptSysLayer>());
  // The two element classes of this folder edit through their companions,
  // which their kinds therefore name from the start.
  RegisterLayerCompanions(88, LayerCompanionsOf<PatterningLayer>());
  RegisterLayerCompanions(89, LayerCompanionsOf<BaselineSampleLayer>());
  SetLayerMaker(48, MakeAdsorb);
}

void LayerKinds_OwnResetForTests() { g_ownRegistered = false; }
