// The standard generator's construction, its type queries, the harmonic
// reset and the modulation it hands to the simulator.
#include "hardware/psg/psg_fitter.h"

#include <algorithm>
#include <cstdlib>

#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/link/simulation_config.h"

PSG_Class::PSG_Class() {
  MeasOptionsDefaults();
  gainTableLoaded.clear();
  for (int i = 0; i < 4; ++i) {
    const double v = 700.0 + i;
    gainTableLoaded.push_back(GainEntry{0, 0, v, v, v});
  }
  for (NamedCalEntry& e : namedCal) e = NamedCalEntry{};
  BackgroundSets_Clear();
  mmIdentity = RMat4{};
  // Every fifth element of the flat 4x4 array lies on the diagonal: 0, 5, 10 and 15.
  for (int i = 0; i < 4; ++i) mmIdentity.m[i * 5] = 1.0;
  adcMin1 = adcMin2 = -2047;
  adcMax1 = adcMax2 = 2048;
  gainScaleLimit = 999.9;
  CalibFailFactor = CalibIntensityFactor = 1;
}

// A retarder that is present still does not count in mode 0 or for sample types 2 and 6.
int PSG_Class::EllipsTypeQuery() const {
  const bool retarder = comppresent != 0 && RetarderMode != 0 && SampleType != 2 && SampleType != 6;
  return GetEllips_Type(retarder ? 1 : 0);
}

// Prepares the extraction with an empty list. HarmonicLowest and HarmonicHighest keep their values
// until HarmonicSetting runs.
int PSG_Class::HarmonicReset() {
  HarmonicList.clear();
  Harmonics_Prepare(Harm, 0, 0, 0, HarmonicList);
  return 0;
}

void PSG_Class::SimSignalKeep(double dc) {
  // A2 and B2 hold the normalised pair of the last evaluation: the
  // amplitudes are the DC level's share of it, so the modulation is
  // dc (1 + alpha cos 2t + beta sin 2t), the rotating analyzer's signal.
  simDc = dc;
  // A2 and B2 must still belong to the evaluation that gave dc, so keep the signal before
  // evaluating again. A dc of 2 with A2 0.1 gives an amplitude of 0.2.
  simA2 = dc * A2;
  simB2 = dc * B2;
}

// Hands out what SimSignalKeep stored last, as a constant term and a second-harmonic term with its
// cosine and sine amplitudes.
int PSG_Class::SimSignalComponents(std::vector<PsgTerm>& terms) const {
  terms.resize(2);
  terms[0] = PsgTerm{0, simDc, 0.0};
  terms[1] = PsgTerm{2, simA2, simB2};
  return 0;
}

// The order matters: the normalising harmonic, the quadrature one if different, 0, then the side
// harmonics. Negative orders fold to positive ones. For hnorm 2, hQ 4 and c 10 the list is 2, 4,
// 0, 38, 28, 18, 8, 12, 22, 32, 42. With c 0 no side harmonics are added.
std::vector<int> HarmonicSettingList(int hnorm, int hQ, int c) {
  std::vector<int> list{hnorm};
  if (hQ != hnorm) list.push_back(hQ);
  list.push_back(0);
  for (int k = -4; k <= 4; ++k) {
    const int h = std::abs(hnorm + k * c);
    // The first entries stay as they are; a later repeat is dropped.
    if (std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
  }
  return list;
}

// The list depends on HarmonicNorm and, through the side spacing, on Timing, so both must be set
// before this call.
int PSG_Class::HarmonicSetting(int quadrature, int samples) {
  hQ = std::abs(quadrature);
  HarmonicList = HarmonicSettingList(HarmonicNorm, hQ, SideHarmonicSpacing());
  // The list always holds at least hnorm and 0, so both iterators can be dereferenced.
  const auto [lo, hi] = std::minmax_element(HarmonicList.begin(), HarmonicList.end());
  HarmonicLowest = *lo;
  HarmonicHighest = *hi;
  Harmonics_Prepare(Harm, HarmonicHighest, 4, samples, HarmonicList);
  return 0;
}

std::string DetGroupName(int group) {
  static const char* const kNames[] = {"Main", "AuxRT", "RefRT", "AuxMain"};
  if (group >= 0 && group < 4) return kNames[group];
  return StrPrintf("DetGrp#%d", group);
}

// The format must take exactly one int. An empty list gives an empty text.
std::string IntListText(const std::vector<int>& list, const char* format, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += separator;
    text += StrPrintfFormat(format, list[i]);
  }
  return text;
}

int PSG_Class::SideHarmonicSpacing() const {
  // The analyzer value is cut to a whole number before the product: 10.9 with a sideband of 2
  // gives 20, not 21.
  return Timing.sideband * static_cast<int>(Timing.anl_per_buf);
}

int PSG_Class::SidebandList(std::vector<int>& list) const {
  const double nb = Timing.nblade, ne2 = Timing.anl_per_buf, k = Timing.sideband;
  // With nb 3, ne2 10 and k 1 the first four are 3, 23, 17 (from -17) and 48, and the second
  // harmonics add 20, 6, 26 and 14. Fractions are cut off before the sign is dropped, and repeats
  // are left out, so the returned count can be below 4 or 8.
  const double all[] = {nb,      2 * k * ne2 + nb, nb - 2 * k * ne2,     48,
                        2 * ne2, 2 * nb,           2 * k * ne2 + 2 * nb, 2 * nb - 2 * k * ne2};
  // Configurations created from version 3.618 on take the second harmonics too.
  const int count = VersionCreate.load() >= 3.618 ? 8 : 4;
  list.clear();
  for (int i = 0; i < count; ++i) {
    const int h = std::abs(static_cast<int>(all[i]));
    if (std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
  }
  return static_cast<int>(list.size());
}

// Appends to the caller's text, and leaves it untouched outside simulator mode.
void PSG_Class::DasTimingReport(std::string& text) const {
  if (SimulatorMode.load() == 0) return;
  const DasTiming& t = Timing;
  const char* const kBreak = "\n             ";
  text += StrPrintf("bufclock=%.3g, ctr0=%d, ctr1=%d, ctr2=%d", t.fclk, t.ctr0, t.ctr2a, t.ctr2b);
  text += kBreak;
  text += StrPrintf("fbuf=%.3f, fblade=%.3f, nchop=%.3g, nblade=%.3g, ne1=%.3g, ne2=%.3g", t.fbuf,
                    t.fblade, t.chop_per_buf, static_cast<double>(t.nblade), t.comp_per_buf,
                    t.anl_per_buf);
  text += kBreak;
  // Each rate is printed with the clock and its three divisors, so that it can be checked by hand
  // from the report.
  text += StrPrintf("fchop=%.3f=%.3g/(%d*%d*%d),   ", t.fchop, t.fclk, t.chopdiv, t.chopsteps,
                    t.divchop);
  text +=
      StrPrintf("fe1=%.3f=%.3g/(%d*%d*%d),   ", t.fcomp, t.fclk, t.compdiv, t.compsteps, t.divcomp);
  text += StrPrintf("fe2=%.3f=%.3g/(%d*%d*%d)", t.fanl, t.fclk, t.anldiv, t.anlsteps, t.divanl);
  text += kBreak;
  text +=
      StrPrintf("hnorm=%d, hM2=%d, hM1=%d, hQ=%d, hextract=[%s], hadddata=[%s], hgraph=[%s]",
                HarmonicNorm, hM2, hM1, hQ, IntListText(HarmonicList, "%d", ",").c_str(),
                IntListText(hadddata, "%d", ",").c_str(), IntListText(hgraph, "%d", ",").c_str());
  text += "\n            \n              ";
}
