#include "data/range_settings.h"

#include <algorithm>
#include <cmath>

#include "core/tracked_memory.h"

RangeSettingsRecord RangeSettings;
std::atomic<int> RangeSelectBusy{0};
DynamicChannelSetup DynamicChannels;

void DynamicChannelsSelectRange(const double* wvl, int n) {
  RangeSettings_SizeChannels();
  RangeSettingsRecord& r = RangeSettings;
  std::fill(r.channelsFit.begin(), r.channelsFit.end(), 0);
  std::fill(r.channelsGraph.begin(), r.channelsGraph.end(), 0);
  const DynamicChannelSetup& d = DynamicChannels;
  const int limit = std::min<int>(n, static_cast<int>(r.channelsFit.size()));
  int counted = 0, lo = -1, hi = -1;
  for (int i = 0; i < limit; ++i) {
    const double w = wvl[i];
    if (!(d.rangeLow <= w + 0.01 && d.rangeHigh >= w - 0.01)) continue;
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
    const double at = lo + static_cast<double>(hi - lo) * k / (d.wvlsToGraph - 1);
    const long idx = std::lround(at);
    if (idx >= 0 && idx < limit) r.channelsGraph[static_cast<std::size_t>(idx)] = 1;
  }
}

void RangeSettings_SizeChannels() {
  const std::size_t want =
      static_cast<std::size_t>(std::max<int>(kChannelTableSize, WvlCapacity.load()));
  if (RangeSettings.channelsFit.size() < want) RangeSettings.channelsFit.resize(want, 0);
  if (RangeSettings.channelsGraph.size() < want) RangeSettings.channelsGraph.resize(want, 0);
}

void RangeSettings_ResetChannels() {
  RangeSettings_SizeChannels();
  const int n = static_cast<int>(RangeSettings.channelsFit.size());
  for (int i = 0; i < n; ++i) {
    RangeSettings.channelsFit[static_cast<std::size_t>(i)] = 1;
    RangeSettings.channelsGraph[static_cast<std::size_t>(i)] = i % 20 == 0 ? 1 : 0;
  }
}

int ChannelFit(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= RangeSettings.channelsFit.size()) return 0;
  return RangeSettings.channelsFit[static_cast<std::size_t>(i)];
}

int ChannelGraph(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= RangeSettings.channelsGraph.size()) return 0;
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
  RangeSettings_SizeChannels();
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
