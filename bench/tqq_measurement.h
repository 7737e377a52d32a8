// What the multichannel benchmarks measure: 1024 channels of a compensator
// whose retardance falls with the wavelength and a depolarising sample seen
// at P' = 45, its coefficients made by the generator's own model.
#pragma once

#include <cmath>
#include <cstddef>

#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"

namespace bench_tqq {

inline constexpr int kChannels = 1024;

// The generator's coefficients of that measurement, each channel enabled;
// with higherOrder, small higher-order terms of the compensator as well.
inline void FillMeasurement(bool higherOrder) {
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  RceDetConfig.rceFlag = 1;
  TqqChannels.count = kChannels;
  TqqChannels.total = kChannels + 4;
  TqqPSG_Class& g = TqqPSG();
  g.Az1 = 0.2, g.Az2 = -1.5, g.Az3 = 44.0;
  TqqWinEffects().winEffectsMode = 0;
  TqqWinEffects().offsetMode = 0;
  for (int i = 0; i < kChannels; ++i) {
    TqqChannels.wvl[static_cast<std::size_t>(i) + 1] = static_cast<float>(2450 + 6.4 * i);
    g.Attn[i] = 130 - 0.06 * i;
    g.Phase[i] = 0.5;
    g.Xc[i] = -0.3;
    if (higherOrder)
      for (int k = 0; k < 20; ++k) g.higherOrder[i][k] = 1e-3 * ((k % 5) - 2);
    TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  }
  TqqModel.modelMode = 2;
  for (int i = 0; i < kChannels; ++i) {
    TqqCalRecord& r = g.Record(0);
    r.channel = i;
    r.pol = 45.2f;
    const double psi = 20 + 0.04 * i, del = 150 - 0.1 * i;
    const double t = std::tan(psi * kRad);
    TqqModel.theta1 = std::atan(t * std::cos(del * kRad)) / kRad;
    TqqModel.theta2 = std::atan(t * std::sin(del * kRad)) / kRad;
    TqqModel.p = 0.97;
    double c[4];
    TqqModelEval(0, c);
    g.a2[i] = c[0], g.b2[i] = c[1], g.a4[i] = c[2], g.b4[i] = c[3];
    g.coefErr[i] = 1e-4;
  }
  TqqModel.modelMode = 0;
}

}  // namespace bench_tqq
