/*
 * Keeps two parallel byte tables, indexed by position in the wavelength list, that say which
 * channels are fitted and which are graphed. The functions work on the same global record: a
 * selection clears and refills both tables, a reset or an environment file overwrites their
 * leading part, and the bounds-checked getters read them.
 */
#include "data/range_settings.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "core/tracked_memory.h"

RangeSettingsRecord RangeSettings;
std::atomic<int> RangeSelectBusy{0};
DynamicChannelSetup DynamicChannels;

void DynamicChannelsSelectRange(const double* wvl, int n) {
  RangeSettingsRecord& r = RangeSettings;
  std::fill(std::begin(r.channelsFit), std::end(r.channelsFit), 0);
  std::fill(std::begin(r.channelsGraph), std::end(r.channelsGraph), 0);
  const DynamicChannelSetup& d = DynamicChannels;
  const int limit = std::min(n, kChannelTableSize);
  int counted = 0, lo = -1, hi = -1;
  for (int i = 0; i < limit; ++i) {
    const double w = wvl[i];
    if (!(d.rangeLow <= w + 0.01 && d.rangeHigh >= w - 0.01)) continue;
    // The counter runs over the channels in range, not over list positions: wvlsToSkip 2 fits the
    // first, fourth and seventh of them.
    if (counted % (d.wvlsToSkip + 1) == 0) r.channelsFit[static_cast<std::size_t>(i)] = 1;
    ++counted;
    if (lo < 0 || w < wvl[lo]) lo = i;
    if (hi < 0 || w > wvl[hi]) hi = i;
  }
  if (counted == 0) return;
  if (d.wvlsToGraph <= 1) {
    r.channelsGraph[static_cast<std::size_t>((lo + hi + 1) / 2)] = 1;
    return;
  }
  for (int k = 0; k < d.wvlsToGraph; ++k) {
    // Spread by list index between the positions of the smallest and largest wavelength, so a
    // descending list works too: lo 10, hi 20 and three channels give 10, 15 and 20.
    const double at = lo + static_cast<double>(hi - lo) * k / (d.wvlsToGraph - 1);
    const long idx = std::lround(at);
    if (idx >= 0 && idx < limit) r.channelsGraph[static_cast<std::size_t>(idx)] = 1;
  }
}

void RangeSettings_ResetChannels() {
  for (int i = 0; i < kChannelTableUsed; ++i) {
    RangeSettings.channelsFit[static_cast<std::size_t>(i)] = 1;
    RangeSettings.channelsGraph[static_cast<std::size_t>(i)] = i % 20 == 0 ? 1 : 0;
  }
}

int ChannelFit(int i) {
  if (i < 0 || i >= kChannelTableSize) return 0;
  return RangeSettings.channelsFit[static_cast<std::size_t>(i)];
}

int ChannelGraph(int i) {
  if (i < 0 || i >= kChannelTableSize) return 0;
  return RangeSettings.channelsGraph[static_cast<std::size_t>(i)];
}

void RangeSettings_ChannelsToEnv(std::uint8_t fit[kChannelTableSize],
                                 std::uint8_t graph[kChannelTableSize]) {
  for (int i = 0; i < kChannelTableSize; ++i) {
    fit[i] = static_cast<std::uint8_t>(ChannelFit(i));
    graph[i] = static_cast<std::uint8_t>(ChannelGraph(i));
  }
}

void RangeSettings_ChannelsFromEnv(const std::uint8_t fit[kChannelTableSize],
                                   const std::uint8_t graph[kChannelTableSize]) {
  // Clamped at both ends, so a negative capacity copies nothing; entries from n on keep their
  // present values.
  const int n = std::min(kChannelTableSize, std::max(0, WvlCapacity.load()));
  for (int i = 0; i < n; ++i) {
    RangeSettings.channelsFit[static_cast<std::size_t>(i)] = fit[i];
    RangeSettings.channelsGraph[static_cast<std::size_t>(i)] = graph[i];
  }
}

void RangeSettings_ResetForTests() {
  RangeSettings = RangeSettingsRecord{};
  DynamicChannels = DynamicChannelSetup{};
  RangeSelectBusy = 0;
}
