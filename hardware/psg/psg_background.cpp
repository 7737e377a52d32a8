// The stored background sets: the harmonic data of background (dark)
// measurements, one per acquisition configuration, stored independent of
// the detector gain and subtracted from every later acquisition of the
// same configuration.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "hardware/psg/psg_fitter.h"

namespace {

bool SameConfiguration(const HarmonicAnalysis& stored, const HarmonicAnalysis& given) {
  if (given.values.empty() || stored.values.size() != given.values.size()) return false;
  if (stored.signals.size() != given.signals.size()) return false;
  const double top = std::max(given.fbuf, stored.fbuf);
  if (!(top > 0) || std::fabs(stored.fbuf - given.fbuf) / top >= 0.01) return false;
  return stored.signals == given.signals;
}

}  // namespace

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

int PSG_Class::BackgroundStore(const HarmonicAnalysis& record) {
  HarmonicAnalysis copy = record;
  // Stored per unit of gain: each channel's values divided by its scale.
  const std::size_t c = copy.channelScales.size(), n = copy.values.size();
  for (std::size_t j = 0; j < c; ++j) {
    const double x = copy.channelScales[j];
    for (std::size_t k = j; k < n; k += c) copy.values[k] *= 1 / x;
  }
  for (HarmonicAnalysis& set : bgSets)
    if (SameConfiguration(set, record)) {
      set = std::move(copy);
      return 0;
    }
  BackgroundSets_Append(bgSets, copy);
  return 0;
}

int BackgroundSets_Append(std::vector<HarmonicAnalysis>& list, const HarmonicAnalysis& record,
                          std::size_t limit) {
  if (list.size() == list.capacity()) {
    const std::size_t m = list.size() + 1;
    const std::size_t want = list.capacity() == 0 ? m : m + m / 20;
    if (want <= limit) {
      try {
        list.reserve(want);
      } catch (const std::bad_alloc&) {
      }
    }
  }
  if (list.size() == list.capacity() || list.size() >= limit) return -1;
  list.push_back(record);
  return 0;
}

int CalRec_CompareSeq(const CalPoint& a, const CalPoint& b) {
  return a.Index < b.Index ? -1 : (a.Index > b.Index ? 1 : 0);
}
