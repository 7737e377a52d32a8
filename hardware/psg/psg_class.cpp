// The standard generator's construction, its type queries, the harmonic
// reset and the modulation it hands to the simulator.
#include "hardware/psg/psg_fitter.h"

#include <algorithm>
#include <cstdlib>

#include "core/str_utils.h"

PSG_Class::PSG_Class() {
  measDefaults = MeasDefaults{};
  gainTableLoaded.clear();
  for (int i = 0; i < 4; ++i) {
    const double v = 700.0 + i;
    gainTableLoaded.push_back(GainEntry{0, 0, v, v, v});
  }
  for (NamedCalEntry& e : namedCal) e = NamedCalEntry{};
  bgSets.clear();
  mmIdentity = RMat4{};
  for (int i = 0; i < 4; ++i) mmIdentity.m[i * 5] = 1.0;
  adcMin1 = adcMin2 = -2047;
  adcMax1 = adcMax2 = 2048;
  gainScaleLimit = 999.9;
  CalibFailFactor = CalibIntensityFactor = 1;
}

int PSG_Class::EllipsTypeQuery() const {
  const bool retarder = comppresent != 0 && RetarderMode != 0 && SampleType != 2 && SampleType != 6;
  return GetEllips_Type(retarder ? 1 : 0);
}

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
  simA2 = dc * A2;
  simB2 = dc * B2;
}

int PSG_Class::SimSignalComponents(std::vector<PsgTerm>& terms) const {
  terms.resize(2);
  terms[0] = PsgTerm{0, simDc, 0.0};
  terms[1] = PsgTerm{2, simA2, simB2};
  return 0;
}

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

int PSG_Class::HarmonicSetting(int quadrature, int samples) {
  hQ = std::abs(quadrature);
  HarmonicList = HarmonicSettingList(HarmonicNorm, hQ, SidebandSpacing);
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

std::string IntListText(const std::vector<int>& list, const char* format, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += separator;
    text += StrPrintfFormat(format, list[i]);
  }
  return text;
}
