// The detector noise model over the link: the simulator's chain carries
// true noise terms of its detector element ([CtlSim] DetNoise0: N0, NDC,
// NRTDC), the DAS calibration's slit scan measures the scatter of the
// normalised pair at levels across the detector range, and the noise fit
// recovers the terms and stores them in the element's "det0n" key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "hardware/calibration/das_eq/das_eq_noise_fit.h"
#include "hardware/mono/mono.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

// The truth: modulation, background and shot level as the noise keys hold
// them.
constexpr double kNoiseTrueN0 = 0.0015, kNoiseTrueNdc = 0.0004, kNoiseTrueNrtdc = 0.0006;

// name=value±bar of the last line of text holding "fitN0=".
struct NoiseSimValue {
  double value = 0, bar = -1;
};
NoiseSimValue NoiseSimFitted(const std::string& text, const std::string& name) {
  const std::size_t line = text.rfind("fitN0=");
  if (line == std::string::npos) return {};
  const std::size_t at = text.find(name + "=", line);
  if (at == std::string::npos) return {};
  NoiseSimValue v;
  std::sscanf(text.c_str() + at + name.size() + 1, "%lf\xB1%lf", &v.value, &v.bar);
  return v;
}

TEST_F(DasCalSimTest, NoiseFitRecoversTheSimulatorsTrueTerms) {
  HardwareCnfPut("CtlSim", "DetNoise0",
                 (std::to_string(kNoiseTrueN0) + " " + std::to_string(kNoiseTrueNdc) + " " +
                  std::to_string(kNoiseTrueNrtdc))
                     .c_str());
  // The shot level is the multiplier's gain ((48000 NRTDC)^2): the light
  // is lowered by it to keep the scan's levels.
  const double pm = (48000 * kNoiseTrueNrtdc) * (48000 * kNoiseTrueNrtdc);
  auto sim = Start("", 0.035 / pm);
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer(
      "hardcal(type=200, fitn0=1, fitndc=1, fitnrtdc=1, pts=12, minn=10, maxn=10, "
      "lowerlimitabs=2, upperlimitabs=60, wwmin=4950, wwmax=5050)");
  std::printf("%s\n", reply.c_str());
  std::printf("%s\n", HardwareCnfGet("Hardware", "det0n", "").c_str());
  const NoiseSimValue n0 = NoiseSimFitted(reply, "fitN0");
  const NoiseSimValue ndc = NoiseSimFitted(reply, "fitNDC");
  const NoiseSimValue nrtdc = NoiseSimFitted(reply, "fitNRTDC");
  EXPECT_NEAR(n0.value, kNoiseTrueN0, 3 * n0.bar);
  EXPECT_NEAR(ndc.value, kNoiseTrueNdc, 3 * ndc.bar);
  EXPECT_NEAR(nrtdc.value, kNoiseTrueNrtdc, 3 * nrtdc.bar);
}

}  // namespace
