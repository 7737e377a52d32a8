// The kinds this folder builds itself: their makers and companions, apart
// from the kind table so that the table includes none of their classes.
#include <new>

#include "model/adsorb_layer.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/opt_sys_layer.h"

namespace {

LayerBase* MakeDummy(int) { return new (std::nothrow) DummyLayer(); }
LayerBase* MakeVoid(int) { return new (std::nothrow) VoidLayer(); }
LayerBase* MakeDelay(int) { return new (std::nothrow) DelayLayer(); }
LayerBase* MakeAdsorb(int) { return new (std::nothrow) AdsorbLayer(); }

// The optical-system kinds; until an element's class registers its own
// companions, the element base's serve them.
constexpr int kOptSysKinds[] = {29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
                                42, 43, 53, 54, 59, 60, 61, 67, 76, 77, 78, 88};

}  // namespace

void LayerKinds_RegisterOwnKinds() {
  RegisterLayerCompanions(48, LayerCompanionsOf<AdsorbLayer>());
  for (int kind : kOptSysKinds) RegisterLayerCompanions(kind, LayerCompanionsOf<OptSysLayer>());
  SetLayerMaker(8, MakeDelay);
  SetLayerMaker(17, MakeDummy);
  SetLayerMaker(26, MakeDummy);
  SetLayerMaker(27, MakeVoid);
  SetLayerMaker(48, MakeAdsorb);
}
