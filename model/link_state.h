// The per-context state of the layers that take their optics from their
// neighbours or walk sublayers of their own (layers/graded/neighbour_mix.h,
// graded_simple_layer.h, layers/optsys/scatter_cyclic.h).
//
// Such a layer's evaluation depends on a state set just before it: which
// neighbour or mixture to give (the link state), which sublayer to take, or
// the base values its sublayer walk loaded. The model preparation leaves a
// link state in the layer (linkMode: LinkLayer, SetLinkMode); the
// calculation keeps every state it sets in a record of its context, so that
// two contexts computing points of one model at once never write the model
// nor see each other's states.
//
// A context's record lives with the thread that computes with it (a context
// serves one thread at a time). A link state set by a context counts until
// the preparation links layers again; then each layer gives the state the
// preparation left, as it did when the state was the layer's.
#pragma once

#include <limits>

#include "core/complex.h"
#include "model/layer_tensors.h"

struct CalcContext;
class LayerBase;

inline constexpr int kNoSublayer = std::numeric_limits<int>::min();

// The layer's link state in the context: the one it set since the last
// preparation, else the layer's linkMode.
int LayerLinkState(const CalcContext& cx, const LayerBase& layer);
void SetLayerLinkState(CalcContext& cx, const LayerBase& layer, int state);
// The sublayer the context names for the layer; `unset` when none (or
// kNoSublayer was set again).
int LayerLinkSublayer(const CalcContext& cx, const LayerBase& layer, int unset);
void SetLayerLinkSublayer(CalcContext& cx, const LayerBase& layer, int sublayer);

// A sublayer walk of the context in progress: the walking layer (null
// outside one) and the base values it loaded for the walk.
struct SublayerWalk {
  const LayerBase* layer = nullptr;
  Complex eps{1.0, 0.0};
  LayerTensorSet set{};
};
SublayerWalk& ContextSublayerWalk(const CalcContext& cx);
// The layer in a neighbour-film pass of the context (null outside one).
const LayerBase*& ContextNeighbourPass(const CalcContext& cx);

// The preparation linked layers again: every context's link states give
// way to the layers' own.
void LinkStates_Relinked();
