// Start-up registration reaches the services the lower layers call upward.
#include "shell/subsystems.h"

#include <gtest/gtest.h>

#include "model/calc_hooks.h"
#include "tests/support/test_home.h"

namespace {

TEST(Subsystems, StartUpInstallsTheMuellerToJonesConversion) {
  zt::TestHome home;
  RegisterSubsystems();
  RMat4 identity{};
  identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0;
  double q = -1.0;
  EXPECT_TRUE(MuellerToJonesQuality(9, identity, &q));
  EXPECT_NEAR(q, 0.0, 1e-12);
  CalcHooks_ResetForTests();
}

}  // namespace
