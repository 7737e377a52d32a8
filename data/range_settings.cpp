#include "data/range_settings.h"

#include <algorithm>

#include "core/tracked_memory.h"

RangeSettingsRecord RangeSettings;
std::atomic<int> RangeSelectBusy{0};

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
  RangeSelectBusy = 0;
}
