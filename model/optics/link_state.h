// The per-context state of the layers that take their optics from their
// neighbours or walk sublayers of their own (layers/graded/neighbour_mix.h,
// graded_simple_layer.h, layers/optsys/scatter_cyclic.h).
//
// Such a layer's evaluation depends on a state set just before it: which
// neighbour or mixture to give (the link state), which sublayer to take, or
// the base values its sublayer walk loaded. The model preparation leaves a
// link state in the layer (linkMode: LinkLayer, SetLinkMode); the
// calculation keeps every state it sets in its context's record
// (CalcContext::LinkStates), so that two contexts computing points of one
// model at once never write the model nor see each other's states.
//
// A link state set in a context counts until the preparation links layers
// again; then each layer gives the state the preparation left, as it did
// when the state was the layer's.
#pragma once

#include <algorithm>
#include <atomic>
#include <limits>

#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"

inline constexpr int kNoSublayer = std::numeric_limits<int>::min();

using SublayerWalk = LinkStateRecord::SublayerWalk;

namespace link_state_detail {

// Moved on by every preparation's link; a state a context set counts while
// the count it was set at is current.
extern std::atomic<unsigned> g_linkGeneration;

inline unsigned Generation() { return g_linkGeneration.load(std::memory_order_relaxed); }

inline const LinkStateRecord::Entry* Find(const LinkStateRecord& r, const LayerBase& layer) {
  if (r.last < r.count && r.entries[r.last].layer == &layer) return &r.entries[r.last];
  for (int i = 0; i < r.count; ++i)
    if (r.entries[i].layer == &layer) {
      r.last = i;
      return &r.entries[i];
    }
  return nullptr;
}

// The layer's entry, made when it has none.
LinkStateRecord::Entry& Take(LinkStateRecord& r, const LayerBase& layer);

// The entry of the layer whose state counts now (an entry of an earlier
// link gives way to the layer's own state first).
inline LinkStateRecord::Entry& Current(LinkStateRecord& r, const LayerBase& layer) {
  LinkStateRecord::Entry& e = Take(r, layer);
  const unsigned now = Generation();
  if (e.generation != now) {
    e.state = layer.linkMode;
    e.relinked = 0;
    e.generation = now;
  }
  return e;
}

}  // namespace link_state_detail

// The layer's link state in the context: the one it set since the last
// preparation, else the layer's linkMode.
inline int LayerLinkState(const CalcContext& cx, const LayerBase& layer) {
  const LinkStateRecord::Entry* e = link_state_detail::Find(cx.LinkStates, layer);
  return e != nullptr && e->generation == link_state_detail::Generation() ? e->state
                                                                          : layer.linkMode;
}
inline void SetLayerLinkState(CalcContext& cx, const LayerBase& layer, int state) {
  link_state_detail::Current(cx.LinkStates, layer).state = state;
}

// The sublayer the context names for the layer; `unset` when none (or
// kNoSublayer was set again).
inline int LayerLinkSublayer(const CalcContext& cx, const LayerBase& layer, int unset) {
  const LinkStateRecord::Entry* e = link_state_detail::Find(cx.LinkStates, layer);
  return e != nullptr && e->sublayer != kNoSublayer ? e->sublayer : unset;
}
inline void SetLayerLinkSublayer(CalcContext& cx, const LayerBase& layer, int sublayer) {
  link_state_detail::Current(cx.LinkStates, layer).sublayer = sublayer;
}

// The neighbours the layer mixes in the context: those the point linked it
// to (SetLayerNeighbours), else its own.
inline LayerBase* LayerNearNeighbour(const CalcContext& cx, const LayerBase& layer) {
  const LinkStateRecord::Entry* e = link_state_detail::Find(cx.LinkStates, layer);
  return e != nullptr && e->relinked != 0 && e->generation == link_state_detail::Generation()
             ? e->near
             : layer.nearNeighbour;
}
inline LayerBase* LayerFarNeighbour(const CalcContext& cx, const LayerBase& layer) {
  const LinkStateRecord::Entry* e = link_state_detail::Find(cx.LinkStates, layer);
  return e != nullptr && e->relinked != 0 && e->generation == link_state_detail::Generation()
             ? e->far
             : layer.farNeighbour;
}
// Links the layer to other neighbours than its own for the context's
// points (until the preparation links again); neighbours equal to the
// layer's own end the relink.
inline void SetLayerNeighbours(CalcContext& cx, const LayerBase& layer, LayerBase* near,
                               LayerBase* far) {
  LinkStateRecord::Entry& e = link_state_detail::Current(cx.LinkStates, layer);
  e.relinked = near != layer.nearNeighbour || far != layer.farNeighbour ? 1 : 0;
  e.near = near;
  e.far = far;
}

// A sublayer walk of the context in progress: the walking layer (null
// outside one) and the base values it loaded for the walk.
inline SublayerWalk& ContextSublayerWalk(CalcContext& cx) { return cx.LinkStates.walk; }
inline const SublayerWalk& ContextSublayerWalk(const CalcContext& cx) { return cx.LinkStates.walk; }
// The layer in a neighbour-film pass of the context (null outside one).
inline const LayerBase*& ContextNeighbourPass(CalcContext& cx) {
  return cx.LinkStates.neighbourPass;
}

// Enters a mixture in the context: false when it is already entered up the
// call chain (or the chain is deeper than the record holds).
inline bool EnterMixture(CalcContext& cx, const LayerBase& layer) {
  LinkStateRecord& r = cx.LinkStates;
  if (std::find(r.entered, r.entered + r.enteredCount, &layer) != r.entered + r.enteredCount ||
      r.enteredCount == LinkStateRecord::kEnteredRoom)
    return false;
  r.entered[r.enteredCount++] = &layer;
  return true;
}
// Leaves the mixture entered last.
inline void LeaveMixture(CalcContext& cx) { --cx.LinkStates.enteredCount; }

// The preparation linked layers again: every context's link states give
// way to the layers' own.
inline void LinkStates_Relinked() {
  link_state_detail::g_linkGeneration.fetch_add(1, std::memory_order_relaxed);
}
