#include "data/range_settings.h"

RangeSettingsRecord RangeSettings;

void RangeSettings_ResetChannels() {
  for (int i = 0; i < kChannelTableUsed; ++i) {
    RangeSettings.channelsFit[i] = 1;
    RangeSettings.channelsGraph[i] = i % 20 == 0 ? 1 : 0;
  }
}
