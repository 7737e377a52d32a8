// The stored background sets: the harmonic data of background (dark)
// measurements, one per acquisition configuration, stored independent of
// the detector gain and subtracted from every later acquisition of the
// same configuration.
#include <algorithm>
#include <cmath>

#include "hardware/psg/psg_background.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// Two records match when their value counts and signals agree and fbuf differs by less than 1% of
// the larger one. With 200 and 199 the ratio is 0.005, a match; with 200 and 198 it is 0.01, no
// match. A record without values matches nothing.
bool SameConfiguration(const HarmonicAnalysis& stored, const HarmonicAnalysis& given) {
  if (given.values.empty() || stored.values.size() != given.values.size()) return false;
  if (stored.signals.size() != given.signals.size()) return false;
  const double top = std::max(given.fbuf, stored.fbuf);
  if (!(top > 0) || std::fabs(stored.fbuf - given.fbuf) / top >= 0.01) return false;
  return stored.signals == given.signals;
}

}  // namespace

// The pointer handed back leads into bgSets itself, so it holds only until that list is changed;
// it is null when no set matches.
int PSG_Class::BackgroundSets_Find(const HarmonicAnalysis& record,
                                   const std::vector<double>** values) const {
  *values = nullptr;
  for (const HarmonicAnalysis& set : bgSets)
    if (SameConfiguration(set, record)) {
      *values = &set.values;
      break;
    }
  return 0;
}

int PSG_Class::BackgroundSubtract(HarmonicAnalysis& record) const {
  if (bgMeasuring != 0 || record.channelScales.empty()) return 0;
  const std::vector<double>* stored = nullptr;
  BackgroundSets_Find(record, &stored);
  if (stored == nullptr || stored->empty()) return 0;
  const std::size_t c = record.channelScales.size(), n = record.values.size();
  // Values are interleaved by channel: with c = 2, scale 0 applies to k = 0, 2, 4 and scale 1 to k
  // = 1, 3, 5. Indexing the stored set by k stays in range because a match requires equal value
  // counts.
  for (std::size_t i = 0; i < c; ++i)
    for (std::size_t k = i; k < n; k += c)
      record.values[k] -= record.channelScales[i] * (*stored)[k];
  return 0;
}

int PSG_Class::BackgroundSets_Clear() {
  bgSets.clear();
  bgMeasuring = 0;
  return 0;
}

int BackgroundStore(PSG_Class& g) {
  const HarmonicAnalysis& record = g.harmonicData;
  if (record.values.empty()) return 0;
  for (HarmonicAnalysis& set : g.bgSets)
    if (SameConfiguration(set, record)) {
      set = record;
      return 0;
    }
  g.bgSets.push_back(record);
  return 0;
}
