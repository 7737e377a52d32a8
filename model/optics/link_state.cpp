/*
 * Holds the link generation counter, the making of per-context entries and the two layer methods
 * that set a link. Both methods raise the counter, which outdates the link states held in every
 * context.
 */
#include "model/optics/link_state.h"

namespace link_state_detail {

std::atomic<unsigned> g_linkGeneration{1};

// When the record is full, the oldest entry is dropped by shifting the others down one place, so
// references obtained earlier may then name another layer.
LinkStateRecord::Entry& Take(LinkStateRecord& r, const LayerBase& layer) {
  if (const LinkStateRecord::Entry* e = Find(r, layer))
    return const_cast<LinkStateRecord::Entry&>(*e);
  if (r.count == LinkStateRecord::kRoom) {
    std::copy(r.entries + 1, r.entries + r.count, r.entries);
    --r.count;
  }
  LinkStateRecord::Entry& e = r.entries[r.count];
  e = LinkStateRecord::Entry{};
  e.layer = &layer;
  e.state = layer.linkMode;
  e.sublayer = kNoSublayer;
  e.generation = Generation();
  r.last = r.count;
  return r.entries[r.count++];
}

}  // namespace link_state_detail

// The preparation's links: every context's link states give way to the
// layer's own from here on.
LayerBase* LayerBase::LinkLayer(LayerBase* near, LayerBase* far, double value) {
  nearNeighbour = near;
  farNeighbour = far;
  linkValue = value;
  linkMode = 1;
  LinkStates_Relinked();
  return near;
}

void LayerBase::SetLinkMode(int mode) {
  linkMode = mode;
  LinkStates_Relinked();
}
