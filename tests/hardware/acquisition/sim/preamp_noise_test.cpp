// The preamplifier noise terms against fixtures/preamp_noise.py (numpy): the
// instrument's 4kT against the SI Boltzmann constant, the Johnson current
// noise, the shot term's scaling, the combined level and its limits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hardware/psg/det_model.h"
#include "tests/support/test_paths.h"

namespace {

struct Reference {
  double four_kT = 0, johnson = 0;
  std::vector<std::array<double, 4>> levels;
};

Reference Load() {
  Reference r;
  std::ifstream in(zt::SourceDir() + "/tests/hardware/acquisition/sim/fixtures/preamp_noise.txt");
  std::string key;
  while (in >> key) {
    if (key == "four_kT") in >> r.four_kT;
    if (key == "johnson") in >> r.johnson;
    if (key == "level") {
      std::array<double, 4> l{};
      in >> l[0] >> l[1] >> l[2] >> l[3];
      r.levels.push_back(l);
    }
  }
  return r;
}

constexpr double kB = 14.880952380952381;

TEST(PreampNoise, ThermalAndShotTermsFollowThePhysics) {
  const Reference ref = Load();
  ASSERT_GT(ref.four_kT, 0);
  EXPECT_NEAR(1.65684e-20 / ref.four_kT, 1, 1e-4);
  Preamp p;
  // The thermal term is sqrt(2) x 1.6e10 x the Johnson current noise.
  EXPECT_NEAR(Preamp_ThermalNoise(p, kB) / (std::sqrt(2.0) * 1.6e10) / ref.johnson, 1, 1e-4);
  p.Rn = 0;
  EXPECT_EQ(Preamp_ThermalNoise(p, kB), 0);
  const double s = Preamp_ShotNoise(p, kB);
  EXPECT_NEAR(Preamp_ShotNoise(p, 4 * kB) / s, 2, 1e-12);
  p.PM = 9;
  EXPECT_NEAR(Preamp_ShotNoise(p, kB) / s, 3, 1e-12);
}

TEST(PreampNoise, CombinedLevel) {
  const Reference ref = Load();
  ASSERT_EQ(ref.levels.size(), 3u);
  const Preamp p;
  for (const auto& l : ref.levels)
    EXPECT_NEAR(Preamp_NoiseLevel(p, l[0], l[1], l[2], kB) / l[3], 1, 1e-12) << l[0];
  EXPECT_EQ(Preamp_NoiseLevel(p, 0, 0.1, 0.1, kB), 1);
  Preamp q;
  q.Rn = 0, q.Ns = 0, q.Nm = 0, q.Nq = 0;
  EXPECT_EQ(Preamp_NoiseLevel(q, 1, 0, 0, kB), 1e-9);
}

}  // namespace
