/*
 * Turns the simulator's optical state into one interleaved detector buffer. Slits, wavelength,
 * grating and polariser angle give a current and an estimated signal for each card; the enabled
 * cards are filled from these, and their outputs are merged in the order held by dasorder. The
 * functions share the SimBuffer passed to them. SimBuffer_Refresh has to run after a change of
 * clock or counters, because it sizes the buffer and configures the cards, and a card whose output
 * differs in length from the buffer contributes zeros.
 */
#include "hardware/acquisition/sim/sim_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/math_constants.h"
#include "hardware/psg/psg_current.h"

namespace {

// All three slits must be wider than zero; one closed slit is enough to block the light.
bool SlitsOpen(const double s[3]) { return s[0] > 0 && s[1] > 0 && s[2] > 0; }

// Relative light throughput of a slit setting: slits 1, 2 and 0.5 give 1 * min(2, 1) = 1.
double SlitFactor(double a, double b, double c) { return a * a * std::min(b, 2 * c); }

// Converts an entry's intensity from the slits it was recorded with, fields 1 to 3, to a setting
// of factor h. An intensity of 4 recorded at factor 2 becomes 2 for h = 1.
double Scaled(const SimRtPoint& e, double h) { return e[5] * h / SlitFactor(e[1], e[2], e[3]); }

// The table's intensity at wavelength x for slits s, or start for an
// empty table.
double TableValue(const std::vector<SimRtPoint>& t, double x, const double s[3], double start) {
  if (t.empty()) return start;
  const double h = SlitFactor(s[0], s[1], s[2]);
  // Outside the table the nearest end point is used, so nothing is extrapolated.
  if (t.size() == 1 || x < t.front()[0]) return Scaled(t.front(), h);
  if (x > t.back()[0]) return Scaled(t.back(), h);
  std::size_t lo = 0, hi = t.size() - 1;
  // Halves the interval until lo and hi are neighbours around x. The table must be sorted by
  // rising wavelength for this to find the right pair.
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (x > t[mid][0])
      lo = mid;
    else
      hi = mid;
  }
  const double dx = t[hi][0] - t[lo][0];
  // Two points at the same wavelength give weight 0, so the lower one is used and no division by
  // zero occurs. Otherwise, with scaled values 2 at 400 and 4 at 500, x = 425 gives u = 0.25 and
  // 2.5 as the result.
  const double u = dx != 0 ? (x - t[lo][0]) / dx : 0;
  return (1 - u) * Scaled(t[lo], h) + u * Scaled(t[hi], h);
}

// A card whose group and element have no entry gets a default preamplifier, shared by all such
// cards.
const Preamp& CardPreamp(SimBuffer& sb, const SimCard& c) {
  static const Preamp fallback{};
  const Preamp* p = PreampAt(sb.druxsim_preamp_db, c.grp, c.elem);
  return p ? *p : fallback;
}

}  // namespace

// Fills I0, I1 and I2 so that I0 + I1 cos 2P + I2 sin 2P reproduces the three tables at polariser
// angles 0, 90 and 45 degrees. Blocked light or a closed slit gives zeros. If the indices have no
// set of three tables, the caller's values stay unchanged, so they act as defaults. The return
// value is 0 in all cases.
int SimBuffer_IntensityLookup(const SimBuffer& sb, int grp, int elem, int grating, double wvl,
                              const double slits[3], double light_blocked, double& I0, double& I1,
                              double& I2) {
  if (light_blocked != 0 || !SlitsOpen(slits)) {
    I0 = I1 = I2 = 0;
    return 0;
  }
  if (grp < 0 || elem < 0 || grating < 0) return 0;
  const auto g = static_cast<std::size_t>(grp), e = static_cast<std::size_t>(elem),
             r = static_cast<std::size_t>(grating);
  if (g >= sb.intensity_db.size() || e >= sb.intensity_db[g].size() ||
      r >= sb.intensity_db[g][e].size() || sb.intensity_db[g][e][r].size() < 3)
    return 0;
  const auto& tabs = sb.intensity_db[g][e][r];
  // Each table falls back on what is already known: the first on the incoming I0, the second on
  // Ip, the third on the mean. Empty tables therefore mean unpolarised light.
  double Ip = TableValue(tabs[0], wvl, slits, I0);
  if (Ip < 0) Ip = 1;
  double Is = TableValue(tabs[1], wvl, slits, Ip);
  if (Ip + Is < 0) Is = Ip;
  // Mean and half difference of the two readings: Ip = 6 and Is = 2 give I0 = 4 and I1 = 2. A
  // third reading of 5 then gives I2 = 1.
  I0 = (Ip + Is) / 2;
  I1 = (Ip - Is) / 2;
  // The polarised part may not exceed the total, or the current would turn negative at some angle.
  // Ip = 3 and Is = -1 give I0 = 1 and I1 = 2, so I1 is dropped.
  if (I0 * I0 < I1 * I1) I1 = 0;
  double Iu = TableValue(tabs[2], wvl, slits, I0);
  if (Iu < 0) Iu = I0;
  I2 = Iu - I0;
  if (I1 * I1 + I2 * I2 > I0 * I0) I2 = 0;
  return 0;
}

// Sets nA and estsig of every card, enabled or not. Source model 0 uses the fixed current nAmps,
// model 1 a fixed signal chop_sig, and other values the intensity tables.
int SimBuffer_CardSignals(SimBuffer& sb) {
  const bool open = SlitsOpen(sb.slits) && !sb.light_blocked;
  const double P = sb.pol * MathConstants.Pi / 180;
  for (SimCard& c : sb.cards) {
    double I0 = 0.1, I1 = 0, I2 = 0;
    if (sb.source_model == 0)
      I0 = open ? sb.nAmps : 0;
    else
      SimBuffer_IntensityLookup(sb, c.grp, c.elem, sb.grating, sb.wvl, sb.slits, sb.light_blocked,
                                I0, I1, I2);
    // The angle enters doubled, so the current repeats every 180 degrees. With 4, 2 and 1 for I0,
    // I1 and I2, a polariser at 45 degrees gives 4 + 0 + 1 = 5.
    c.nA = I0 + I1 * std::cos(2 * P) + I2 * std::sin(2 * P);
    const Preamp& p = CardPreamp(sb, c);
    const double k = p.Rf * p.PM * p.filterGain * p.chopPerVolt * 4 / MathConstants.Pi;
    c.estsig = c.nA * 1e-9 * k;
    // Here the signal is the given quantity, so the current is computed back from it with the same
    // factor k.
    if (sb.source_model == 1) {
      c.estsig = open ? sb.chop_sig : 0;
      c.nA = c.estsig / (k * 1e-9);
    }
  }
  return 0;
}

int SimBuffer_SetOpticalState(SimBuffer& sb, double pol, double wvl, int grating, double s0,
                              double s1, double s2, int light_blocked) {
  sb.pol = pol, sb.wvl = wvl, sb.grating = grating;
  sb.slits[0] = s0, sb.slits[1] = s1, sb.slits[2] = s2;
  sb.light_blocked = light_blocked;
  SimBuffer_CardSignals(sb);
  for (SimCard& c : sb.cards) {
    const DigitalFilter* f = nullptr;
    if (c.grp >= 0 && c.elem >= 0 && static_cast<std::size_t>(c.grp) < sb.filter_db.size() &&
        static_cast<std::size_t>(c.elem) < sb.filter_db[static_cast<std::size_t>(c.grp)].size())
      f = &sb.filter_db[static_cast<std::size_t>(c.grp)][static_cast<std::size_t>(c.elem)];
    // A card without an entry in filter_db gets a default filter, so it does not keep the one of
    // an earlier element.
    SimCard_SetFilter(c, f ? *f : DigitalFilter{});
  }
  return 0;
}

// The caller must read revolutions back, since it may be rounded down to whole cycles. The signals
// are computed first because the cards are filled from nA.
int SimBuffer_SimulateBuffers(SimBuffer& sb, int& revolutions, int cycle) {
  SimBuffer_CardSignals(sb);
  int s = 1;
  for (std::size_t i = 0; i < sb.cards.size(); ++i) {
    SimCard& c = sb.cards[i];
    if (!c.enabled) continue;
    const Preamp pre = CardPreamp(sb, c);
    int revs = revolutions, coadd = 1;
    // With 50 revolutions and a cycle of 8, s is 6 and revolutions becomes 48; the card is filled
    // for 8 revolutions with a coadd of 6. The next card starts from 48 and arrives at the same
    // numbers.
    if (sb.max_coadd == 1 && cycle != 0 && revolutions >= cycle) {
      s = std::max(revolutions / cycle, 1);
      revolutions = s * cycle;
      revs = cycle, coadd = s;
    } else if (sb.max_coadd == 2) {
      s = revolutions;
      revs = 1, coadd = s;
    }
    SimBuffer_FillCard(sb, static_cast<int>(i), static_cast<unsigned>(std::max(revs, 0)), coadd,
                       c.nA, pre);
  }
  // The simulated time advances by the rounded count, once per call and not once per card.
  sb.sim_time += revolutions;
  const std::size_t L = sb.dasorder.size(), N = sb.buffer.size();
  for (std::size_t t = 0; t < L; ++t) {
    const int ci = sb.dasorder[t];
    const SimCard* c = ci >= 0 && static_cast<std::size_t>(ci) < sb.cards.size()
                           ? &sb.cards[static_cast<std::size_t>(ci)]
                           : nullptr;
    const bool ok = c && c->output.size() == N;
    // Slot t supplies every L-th sample starting at t, taken from the same position in the card's
    // output: with two slots and six samples, slot 0 fills 0, 2 and 4. An empty slot yields zeros.
    for (std::size_t p = t; p < N; p += L) sb.buffer[p] = ok ? c->output[p] : 0.0;
  }
  if (s > 1)
    for (double& v : sb.buffer) v *= s;
  return 0;
}

int SimBuffer_SetGainTable(SimBuffer& sb, const std::vector<GainEntry>& table, int index) {
  for (SimCard& c : sb.cards) {
    c.gain_table = table;
    // A request is taken if it indexes the new table or equals 100, which is accepted whatever the
    // table's size. With another index the table is still replaced but the earlier request stands.
    if (index == 100 || (index >= 0 && static_cast<std::size_t>(index) < table.size()))
      c.gain_request = index;
  }
  return 0;
}

// Enables exactly the cards that appear in a slot. With three slots and two cards, the list 1, 0,
// 7 becomes 1, 0, -1. The number of slots does not change: surplus entries are ignored and slots
// without an entry become -1.
int SimBuffer_SetCardOrder(SimBuffer& sb, const std::vector<int>& slots,
                           const std::vector<int>& groups) {
  for (std::size_t i = 0; i < sb.cards.size(); ++i) {
    sb.cards[i].enabled = 0;
    if (i < groups.size()) sb.cards[i].grp = groups[i];
  }
  // Each slot is cleared before its entry is read: passing dasorder itself
  // clears every slot.
  for (std::size_t j = 0; j < sb.dasorder.size(); ++j) {
    sb.dasorder[j] = -1;
    if (j >= slots.size()) continue;
    const int v = slots[j];
    if (v >= 0 && static_cast<std::size_t>(v) < sb.cards.size()) {
      sb.dasorder[j] = v;
      sb.cards[static_cast<std::size_t>(v)].enabled = 1;
    }
  }
  return 0;
}

// Cards beyond the end of either list keep their present element or mux.
int SimBuffer_SetCardElemMux(SimBuffer& sb, const std::vector<int>& elements,
                             const std::vector<int>& muxes) {
  for (std::size_t j = 0; j < sb.cards.size(); ++j) {
    if (j < elements.size()) sb.cards[j].elem = elements[j];
    if (j < muxes.size()) sb.cards[j].mux = muxes[j];
  }
  return 0;
}

// Brings everything that depends on the timing into step. The chopper gets its counts before its
// setup, and the buffer and cards are handled after DasTiming_Derive because they use nscan and
// fbuf.
int SimBuffer_Refresh(SimBuffer& sb) {
  if (sb.oversampAD == 0) sb.oversampAD = 1;
  sb.chopper.blades = sb.nblade;
  sb.chopper.chop_div = sb.divchop;
  sb.chopper.chop_steps = sb.chopsteps;
  sb.chopper.chop_drv = sb.chopdiv;
  ChopperModel_Setup(sb.chopper);
  DasTiming_Derive(sb);
  sb.buffer.resize(static_cast<std::size_t>(std::max(sb.nscan, 0)));
  for (SimCard& c : sb.cards) SimCard_Configure(c, sb.fbuf, sb.nscan, sb.oversampAD, 20);
  return 0;
}

// Needs a current fblade, at which the gains are computed. The digital filters are built last,
// after section "Simulation" has had its chance to change the tables.
int SimBuffer_LoadModels(SimBuffer& sb, const FilterTable& filters, const PreampTable& preamps) {
  sb.druxsim_preamp_db = preamps;
  sb.filter_models = filters;
  FilterGainsAt(sb.fblade, sb.druxsim_preamp_db, sb.filter_models);
  SimBuffer_ReloadSimulationModels(sb);
  return SimBuffer_BuildDigitalFilters(sb);
}

// Changes the two tables in place and does not rebuild the digital filters, which remains the
// caller's task.
int SimBuffer_ReloadSimulationModels(SimBuffer& sb) {
  // The models of section "Simulation", without a reset: an element with no
  // keys of its own takes the number read for an earlier one.
  CurrentPsg()->DetModelsFromList(0, "Simulation", sb.druxsim_preamp_db, sb.filter_models);
  return 0;
}

bool GainEntryEqual(const GainEntry& a, const GainEntry& b) {
  return a.bits == b.bits && a.bitsCopy == b.bitsCopy && a.configured == b.configured &&
         a.inUse == b.inUse && a.inUseCopy == b.inUseCopy;
}

// Appends to text without clearing it, and lists the enabled cards only. The two escaped bytes in
// the wavelength are the UTF-8 form of the ångström sign.
int SimBuffer_Report(const SimBuffer& sb, std::string& text) {
  char line[512];
  text += "DRUX buffer simulation:";
  text += "\n    ";
  std::snprintf(line, sizeof line, "pol=%.3f, wvl=%.3f\xC3\x85, grating=%d, slits=%.1f,%.1f,%.1f",
                sb.pol, sb.wvl, sb.grating, sb.slits[0], sb.slits[1], sb.slits[2]);
  text += line;
  text += "\n    ";
  text += "dasorder=";
  for (int v : sb.dasorder) {
    std::snprintf(line, sizeof line, "%d, ", v);
    text += line;
  }
  for (std::size_t i = 0; i < sb.cards.size(); ++i) {
    const SimCard& c = sb.cards[i];
    if (!c.enabled) continue;
    text += "\n    ";
    std::snprintf(line, sizeof line, "DAS#%d, buf[fbuf,npts,osmp,totfill]=[%.3f,%d,%d,%d], ",
                  static_cast<int>(i), c.fbuf, c.npts, c.osmp, c.totfill);
    text += line;
    std::snprintf(line, sizeof line, "ad[min,max,sc]=[%.1f,%.1f,%.3f]", c.code_min, c.code_max,
                  c.sc);
    text += line;
    text += "\n    ";
    std::snprintf(line, sizeof line, "        nA=%.6f, estsig=%.6f, det[grp,elem,mux]=[%d,%d,%d], ",
                  c.nA, c.estsig, c.grp, c.elem, c.mux);
    text += line;
  }
  text += "\n\n";
  return 0;
}
