// The DAS calibration command over the link.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/profile_files.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

TEST_F(DasCalSimTest, Explore) {
  auto sim = Start("1.5 0.01 0.02 1.5 0.3 0.2", 5);
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer(
      "hardcal(type=200, admeas=1, areset=1, dreset=1, dfit=1, pts=12, maxn=10)");
  std::printf("REPLY\n%s\n", reply.c_str());
  std::printf("LOG\n%s\n", ReadCurrentLogHead().c_str());
}

}  // namespace
