#include "model/link_state.h"

#include <algorithm>
#include <atomic>

#include "model/layer_base.h"

namespace {

// Bumped by every preparation's link; a state a context set counts while
// the count it was set at is current.
std::atomic<unsigned> g_linkGeneration{1};

struct LinkEntry {
  const LayerBase* layer;
  int state;
  int sublayer;
  unsigned generation;
};

// One context's states. Room for every mixing layer of a model; when full
// the oldest entry goes (its layer gives its own state again).
struct ContextLinks {
  static constexpr int kRoom = 64;
  const CalcContext* cx = nullptr;
  LinkEntry entries[kRoom];
  int count = 0;
  SublayerWalk walk;
  const LayerBase* neighbourPass = nullptr;

  // The entry found last, tried first: a layer sets and reads its state
  // several times in a row.
  int last = 0;

  LinkEntry* Find(const LayerBase& layer) {
    if (last < count && entries[last].layer == &layer) return &entries[last];
    for (int i = 0; i < count; ++i)
      if (entries[i].layer == &layer) {
        last = i;
        return &entries[i];
      }
    return nullptr;
  }
  LinkEntry& Take(const LayerBase& layer);
};

LinkEntry& ContextLinks::Take(const LayerBase& layer) {
  if (LinkEntry* e = Find(layer)) return *e;
  if (count == kRoom) {
    std::copy(entries + 1, entries + count, entries);
    --count;
  }
  entries[count] = {&layer, layer.linkMode, kNoSublayer, g_linkGeneration.load()};
  return entries[count++];
}

// The records of the contexts this thread computes with, the most recently
// used first.
constexpr int kContexts = 4;
thread_local ContextLinks t_links[kContexts];

ContextLinks& LinksOf(const CalcContext& cx) {
  for (int i = 0; i < kContexts; ++i) {
    if (t_links[i].cx != &cx) continue;
    if (i != 0) std::rotate(t_links, t_links + i, t_links + i + 1);
    return t_links[0];
  }
  // A context new to the thread takes the least recently used record.
  std::rotate(t_links, t_links + kContexts - 1, t_links + kContexts);
  t_links[0] = ContextLinks{};
  t_links[0].cx = &cx;
  return t_links[0];
}

}  // namespace

int LayerLinkState(const CalcContext& cx, const LayerBase& layer) {
  const LinkEntry* e = LinksOf(cx).Find(layer);
  return e != nullptr && e->generation == g_linkGeneration.load() ? e->state : layer.linkMode;
}

void SetLayerLinkState(CalcContext& cx, const LayerBase& layer, int state) {
  LinkEntry& e = LinksOf(cx).Take(layer);
  e.state = state;
  e.generation = g_linkGeneration.load();
}

int LayerLinkSublayer(const CalcContext& cx, const LayerBase& layer, int unset) {
  const LinkEntry* e = LinksOf(cx).Find(layer);
  return e != nullptr && e->sublayer != kNoSublayer ? e->sublayer : unset;
}

void SetLayerLinkSublayer(CalcContext& cx, const LayerBase& layer, int sublayer) {
  LinkEntry& e = LinksOf(cx).Take(layer);
  const unsigned now = g_linkGeneration.load();
  if (e.generation != now) {
    // A state of an earlier link gives way to the layer's own, as a
    // lookup would give it.
    e.state = layer.linkMode;
    e.generation = now;
  }
  e.sublayer = sublayer;
}

SublayerWalk& ContextSublayerWalk(const CalcContext& cx) { return LinksOf(cx).walk; }

const LayerBase*& ContextNeighbourPass(const CalcContext& cx) { return LinksOf(cx).neighbourPass; }

void LinkStates_Relinked() { g_linkGeneration.fetch_add(1); }
