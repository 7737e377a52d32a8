/*
 * Couples the buffer simulator to the current generator and monochromator. Timing and card order
 * are followed first, then the optical state is taken over, then the buffers are simulated and
 * copied out; SimBuffer_Acquire runs this whole path. The functions that touch the simulator hold
 * one shared lock for their full length, so a caller gets buffer, gains and card order from the
 * same run.
 */
#include "hardware/acquisition/sim/sim_instrument.h"

#include <algorithm>
#include <vector>

#include "core/hardware_state.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"

namespace {

// Slot j of the combined buffer takes the card of a buffer order word (card
// bits 8-9, step bits 2-6, offset bits 0-1) when j falls on the word's
// offset within its step.
void OrderSlots(int word, std::vector<int>& slots) {
  // Word 0x109 gives card 1, step 2 and offset 1, so slots 1, 3, 5 and so on take card 1. A step
  // of 0 counts as 1, and the offset is held below the step so that it can match a slot.
  const int card = (word >> 8) & 3, step = std::max(1, (word >> 2) & 0x1F),
            offset = std::min(word & 3, step - 1);
  for (std::size_t j = 0; j < slots.size(); ++j)
    if (static_cast<int>(j) % step == offset) slots[j] = card;
}

}  // namespace

// Recursive because SimBuffer_Acquire and others call functions that take it again while they hold
// it.
std::recursive_mutex& SimBufferLock() {
  static std::recursive_mutex m;
  return m;
}

int SimBuffer_TakeInstrumentState(SimBuffer& sb, int revolutions) {
  std::lock_guard<std::recursive_mutex> lock(SimBufferLock());
  const PSG_Class& g = *CurrentPsg();
  // A monochromator without slits passes its light as the simulator's
  // default slits (2000) would.
  double wvl = sb.wvl, s1 = 2000, s2 = 2000;
  // Without a monochromator the simulator keeps its previous wavelength and grating, and the light
  // counts as unblocked.
  int grating = sb.grating, blocked = 0;
  if (Mono_Class* m = CurMono) {
    wvl = m->MonoWvlGet();
    grating = m->curgrating;
    if (m->HasSlits != 0) {
      // Offline the slits keep only the widths they were set to.
      const bool offline = OfflineMode.load() != 0;
      s1 = offline ? m->curslit : m->SlitGet(1);
      s2 = offline ? m->midslit : m->SlitGet(2);
    }
    blocked = m->filter.shuttered;
  }
  SimBuffer_SetOpticalState(sb, g.PolAzimuth(), wvl, grating, 200.0, s1, s2, blocked);
  // For callers that let time pass without simulating; SimBuffer_Acquire passes 0, as
  // SimBuffer_SimulateBuffers advances sim_time itself.
  if (revolutions > 0) sb.sim_time += revolutions;
  return 0;
}

int SimBuffer_FollowInstrument(SimBuffer& sb) {
  std::lock_guard<std::recursive_mutex> lock(SimBufferLock());
  const DasTiming& t = CurrentPsg()->Timing;
  // Refreshes only when the timing changed. Signal buffers left too short for a new timing would
  // make SimBuffer_FillCard return -1.
  if (!(static_cast<const DasTiming&>(sb) == t)) {
    static_cast<DasTiming&>(sb) = t;
    SimBuffer_Refresh(sb);
  }
  const Mono_Class* m = CurMono;
  if (m == nullptr) return 0;
  // Kept between calls: following the order allocates nothing.
  static std::vector<int> slots, groups, elements, muxes;
  // Slots that no order word claims stay -1, meaning no card.
  slots.assign(sb.dasorder.size(), -1);
  if (m->Aux1 != 0) OrderSlots(m->Aux1, slots);
  // Applied after Aux1, so Dual wins a slot that both words claim.
  OrderSlots(m->Dual, slots);
  groups.assign(std::begin(m->CardGroup), std::end(m->CardGroup));
  elements.assign(std::begin(m->CardElement), std::end(m->CardElement));
  muxes.assign(std::begin(m->CardMux), std::end(m->CardMux));
  SimBuffer_SetCardOrder(sb, slots, groups);
  return SimBuffer_SetCardElemMux(sb, elements, muxes);
}

bool SimBuffer_Acquire(SimBuffer& sb, int revs, int cycle, SimAcquisition& out) {
  std::lock_guard<std::recursive_mutex> lock(SimBufferLock());
  SimBuffer_FollowInstrument(sb);
  SimBuffer_TakeInstrumentState(sb, 0);
  SimBuffer_SimulateBuffers(sb, revs, cycle);
  out.buffer.assign(sb.buffer.begin(), sb.buffer.end());
  // revs may have been rounded down by the co-add mode in the call above, so this is the count
  // really summed in the buffer.
  out.coadd = revs;
  out.cards.resize(sb.cards.size());
  for (std::size_t j = 0; j < sb.cards.size(); ++j) {
    const SimCard& c = sb.cards[j];
    out.cards[j] = SimCardReading{c.gain, c.gain_index, c.overloads != 0 ? 1 : 0};
  }
  out.order.assign(sb.dasorder.begin(), sb.dasorder.end());
  return true;
}

int SimBuffer_InstrumentInit(SimBuffer& sb, bool reloadModels, const std::string& rtPath) {
  std::lock_guard<std::recursive_mutex> lock(SimBufferLock());
  PSG_Class& g = *CurrentPsg();
  SimBuffer_FollowInstrument(sb);
  // 100 equals the default gain_request, which SimCard_Convert treats as automatic ranging as long
  // as the table has no such index.
  SimBuffer_SetGainTable(sb, g.gainTable, 100);
  if (reloadModels) SimBuffer_LoadModels(sb, g.ElemFilters, g.ElemPreamps);
  // The result is not passed on: if loading fails the table is left empty, and the set-up still
  // returns 0.
  SimRtFileLoad(sb, rtPath, sb.intensity_db);
  return 0;
}

int SimBuffer_InstrumentGain(SimBuffer& sb, int index) {
  std::lock_guard<std::recursive_mutex> lock(SimBufferLock());
  return SimBuffer_SetGainTable(sb, CurrentPsg()->gainTable, index);
}

int SimBuffer_InstrumentReport(SimBuffer& sb, std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(SimBufferLock());
  // Brings the optical state up to date for the report without advancing time; timing and card
  // order are left as last followed.
  SimBuffer_TakeInstrumentState(sb, 0);
  return SimBuffer_Report(sb, text);
}
