// The acquisition's settings the generator reads: the DAS channel map (a
// channel takes part when its entry is not negative) and the two switches
// that keep the gain-table commands from the controller.
#pragma once

#include <array>

struct AcqSettingsRec {
  // Per detector channel its DAS card input; negative: not configured.
  std::array<int, 4> dasChannelMap{0, -1, -1, -1};
  int gainTableOff = 0;  // 1: no gain-table clear (0xB013) is sent
  int gainResetOff = 0;  // 1: no gain reset (0xB003) after a shorter table
};

extern AcqSettingsRec AcqSettings;
