#include "fit/regression/merit_data_sets.h"

#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "fit/engine/grouped_merit.h"

namespace {

// Both sets of the slot allocated and emptied.
void EmptySlotSet(int slot, bool generated) {
  DataSet& s = generated ? GenData[slot] : ExpData[slot];
  if (s.points == nullptr) DataSet_Allocate(&s, slot, generated ? 1 : 0);
  DataSet_Delete(&s);
}

// A copy of the pattern point at the event's place and values, appended
// while the set has room.
void AppendToSlotSet(const MeritDataEvent& ev) {
  DataSet& s = ev.generated ? GenData[ev.slot] : ExpData[ev.slot];
  if (s.points == nullptr || s.numPoints >= DataPointCapacity.load()) return;
  DataPoint& p = s.points[s.numPoints++];
  p = *ev.pattern;
  p.wvl = ev.wvl;
  p.angle = ev.angle;
  p.value1 = static_cast<float>(ev.value1);
  p.value2 = static_cast<float>(ev.value2);
}

void ToDataSets(const MeritDataEvent& ev) {
  if (ev.slot <= 0 || ev.slot >= kDataSlots) return;
  if (ev.kind == MeritDataEvent::Kind::Clear) {
    EmptySlotSet(ev.slot, false);
    EmptySlotSet(ev.slot, true);
  } else if (ev.pattern != nullptr) {
    AppendToSlotSet(ev);
  }
}

}  // namespace

void MeritDataSets_Startup() { SetMeritDataSink(&ToDataSets); }
