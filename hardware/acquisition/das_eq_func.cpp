#include "hardware/acquisition/das_eq_func.h"

#include <algorithm>

int DasEqFuncGroupSet_Config(DasEqFuncGroupSet& set, const std::string& /*prefix*/, int adChannels,
                             int detGroups, int elementsPerGroup, int sizeA, int sizeB) {
  set.adChannels.assign(static_cast<std::size_t>(std::max(adChannels, 0)), DasEqFuncGroup{});
  for (int ch = 0; ch < adChannels; ++ch)
    set.adChannels[static_cast<std::size_t>(ch)].adChannel = ch;
  set.detectors.assign(
      static_cast<std::size_t>(std::max(detGroups, 0)),
      std::vector<DasEqFuncGroup>(static_cast<std::size_t>(std::max(elementsPerGroup, 0))));
  for (int g = 0; g < detGroups; ++g)
    for (int e = 0; e < elementsPerGroup; ++e) {
      DasEqFuncGroup& group =
          set.detectors[static_cast<std::size_t>(g)][static_cast<std::size_t>(e)];
      group.detGroup = g, group.element = e;
    }
  set.unitA.assign(static_cast<std::size_t>(std::max(sizeA, 0)), Complex{1.0, 0.0});
  set.unitB.assign(static_cast<std::size_t>(std::max(sizeB, 0)), Complex{1.0, 0.0});
  set.configured = 1;
  return 0;
}
