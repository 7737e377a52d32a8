// The soft calibration on the sample (sample type 10) against the
// simulator: the simulator's TRUE analyzer azimuth As[0] and retarder axis
// offset azoff lie 0.1 and 0.05 degrees from the program's, and one point
// of the reference sample (with the plate, retarder mode 1) finds those
// differences as its "Rs" and "Az" corrections and the plate's
// birefringence (n_e - n_o) x 1000 as "DelN". The bars are the fit's
// sigmas; a Gaussian value lies beyond 4 of them with probability 6e-5.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/str_utils.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"
#include "hardware/psg/retarder_optics.h"
#include "platform/profile.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

constexpr double kSoftAs = 0.1, kSoftAzoff = 0.05;

class SoftCalSimTest : public zt::ModelSimTest {
 protected:
  std::unique_ptr<zt::CtlSim> StartOff() {
    RetarderKeys();
    const std::string path = Instrument();
    platform::ProfileWriteString("Simulation", "As[0]", StrPrintf("0 0 0 %.17g", kSoftAs).c_str(),
                                 path);
    platform::ProfileWriteString("Simulation", "azoff",
                                 StrPrintf("0 0 0 %.17g", kSoftAzoff).c_str(), path);
    auto sim = StartWithModel("generator");
    if (sim) {
      PSG_Class& g = *CurrentPsg();
      g.Analyzer.As[0] = 0;
      g.Retarder.azoff = 0;
      g.SampleType = 10;
    }
    return sim;
  }
};

TEST_F(SoftCalSimTest, ARetarderPointFindsTheAnalyzerAndAxisOffsetsAndThePlate) {
  auto sim = StartOff();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  ASSERT_EQ(sim->Control("das seed 5"), "OK");
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.comppresent, 1);
  g.RetarderMode = 1;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
  ASSERT_EQ(PsgPointResult.measured, 1);
  EXPECT_GT(g.RsResultErr, 0);
  EXPECT_GT(g.AzResultErr, 0);
  EXPECT_LT(std::fabs(g.RsResult - kSoftAs), 4 * g.RsResultErr)
      << g.RsResult << " bar " << g.RsResultErr;
  EXPECT_LT(std::fabs(g.AzResult - kSoftAzoff), 4 * g.AzResultErr)
      << g.AzResult << " bar " << g.AzResultErr;
  const double x = g.CalPoints[0].wvl * 1e-4;
  const double dn = (ExtIndex(x) - OrdIndex(x)) * 1000;
  EXPECT_GT(g.DelNResultErr, 0);
  EXPECT_LT(std::fabs(g.DelNResult - dn), 4 * g.DelNResultErr) << g.DelNResult << " " << dn;
  EXPECT_EQ(g.DelNStart, dn);
  EXPECT_EQ(g.Retarder.DnOverride, 0);
}

// Without the plate only "Rs" and "Attn" are fitted: the retarder's
// results are 0 with the sigma of an absent parameter.
TEST_F(SoftCalSimTest, WithoutTheRetarderOnlyTheAnalyzerTermsAreFitted) {
  auto sim = StartOff();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.RetarderMode = 0;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
  ASSERT_EQ(PsgPointResult.measured, 1);
  EXPECT_EQ(g.AzResult, 0);
  EXPECT_EQ(g.ElResult, 0);
  EXPECT_EQ(g.KResult, 0);
  EXPECT_EQ(g.AzResultErr, -1);
  EXPECT_EQ(g.ElResultErr, -1);
  EXPECT_EQ(g.KResultErr, -1);
  EXPECT_GT(g.RsResultErr, 0);
  EXPECT_EQ(g.Retarder.DnOverride, 0);
}

}  // namespace
