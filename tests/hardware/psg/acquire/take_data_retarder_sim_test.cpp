// A point measured with the automatic retarder (retarder mode 1) against
// the simulator's generator modulation: the simulator passes its light
// through the plate at the axes' true tilts, the program reduces the five
// readings (one without, four with the plate tilted each way) through the
// same optical train, and the point is the model's "genpoint"; with the
// plate as its layer model (calcmode 6) in both processes too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/hardware_port.h"
#include "core/spectral_units.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/measurement/veltrin_model_mueller.h"
#include "hardware/psg/psg_point_result.h"
#include "layers/aniso/aniso_layers.h"
#include "tests/support/port_fakes.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

using zt::CtlSim;

class TakeDataRetarderTest : public zt::ModelSimTest {
 protected:
  // A scan's "nm" switches the program's spectral unit.
  void TearDown() override {
    SpectralUnit = unit_;
    ModelSimTest::TearDown();
  }
  const int unit_ = SpectralUnit;
};

double RetTdDistance(const StokesVector& v, double s2, double s3, double s4) {
  return std::sqrt((v.s2 - s2) * (v.s2 - s2) + (v.s3 - s3) * (v.s3 - s3) +
                   (v.s4 - s4) * (v.s4 - s4));
}

std::pair<int, int> RetTdSteps(const PSG_Class& g) { return {g.arSteps1, g.arSteps2}; }

TEST_F(TakeDataRetarderTest, ARetarderModeOnePointIsGenpointOfTheModel) {
  RetarderKeys();
  auto sim = StartWithModel("generator");
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.comppresent, 1);
  const std::string das = sim->Control("das");
  EXPECT_EQ(das.find("-error="), std::string::npos) << das;
  double psi = 0, delta = 0;
  {
    const auto state = zt::ControlFields(sim->Control("state"));
    const std::string reply = RunCommandBuffer(
        StrPrintf("genpoint(wvl=%.17g,ang=%.17g,type=E)", state.at("wvl"), state.at("angle")));
    ASSERT_EQ(std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", &psi, &delta), 2) << reply;
  }
  g.RetarderMode = 1;
  const std::size_t moves = sim->LogLines("> 8002 " + std::to_string(g.ARMotor.refdbl)).size();
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
  ASSERT_EQ(PsgPointResult.measured, 1);
  EXPECT_EQ(g.PointCount, 5);
  // Four tilts: each axis each way.
  EXPECT_GE(sim->LogLines("> 8002 " + std::to_string(g.ARMotor.refdbl)).size(), moves + 4);
  // Noise off: the reduction of the five readings is the model's point
  // (its sign of Delta too, which the plate's readings decide).
  EXPECT_NEAR(PsgPointResult.psi, psi, 2e-6) << das;
  EXPECT_NEAR(PsgPointResult.delta, delta, 2e-6) << das;
  // With noise, the points of ten seeds lie within four of their bars.
  ASSERT_EQ(sim->Control("das noise 0.02"), "OK");
  double spread = 0;
  for (int seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
    ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
    ASSERT_EQ(PsgPointResult.measured, 1);
    const double off[2] = {PsgPointResult.psi - psi, PsgPointResult.delta - delta};
    const double bar[2] = {PsgPointResult.psiErr, PsgPointResult.deltaErr};
    for (int i = 0; i < 2; ++i) {
      EXPECT_GT(bar[i], 0);
      EXPECT_LT(std::abs(off[i]), 4 * bar[i]) << i << ": " << off[i];
      spread = std::max(spread, std::abs(off[i]));
    }
  }
  EXPECT_GT(spread, 1e-4);  // the noise does reach the points
}

// The plate as the retarder's layer model (calcmode 6) in the simulator's
// instrument file and the program's configuration alike: both trains ask
// their process's hardware port for the plate's matrix, the program's as
// its instrument top answers it, and the point is "genpoint" again. The
// program's other plate model (calcmode 4) does not reduce the same
// readings to it: the simulator's plate is the layer model.
TEST_F(TakeDataRetarderTest, ACalcmodeSixPointIsGenpointOfTheModel) {
  struct LayerModelPort : HardwarePort {
    bool RetarderLayerMuellerAt(double wvl, double aoi, double rotation, double thickness,
                                double thetaX, double thetaY, double phi2, double deltaN,
                                RMat4* m) override {
      return HardwareTopOwner().RetarderLayerMuellerAt(wvl, aoi, rotation, thickness, thetaX,
                                                       thetaY, phi2, deltaN, m);
    }
    bool RetarderIndices(double lambda, double shift, double* n, double* nShifted,
                         double* second) override {
      return HardwareTopOwner().RetarderIndices(lambda, shift, n, nShifted, second);
    }
  } port;
  zt::ScopedPort<HardwarePort> scoped(port);
  RegisterAnisoLayers();  // the program registers its layers at start-up
  RetarderKeys();
  HardwareCnfPut("Retarder", "CalcMode", "6");
  platform::ProfileWriteString("Retarder", "CalcMode", "6", home.file("instrument.ini"));
  auto sim = StartWithModel("generator");
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.comppresent, 1);
  ASSERT_EQ(g.CalcMode, 6);
  const auto state = zt::ControlFields(sim->Control("state"));
  const std::string reply = RunCommandBuffer(
      StrPrintf("genpoint(wvl=%.17g,ang=%.17g,type=E)", state.at("wvl"), state.at("angle")));
  double psi = 0, delta = 0;
  ASSERT_EQ(std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", &psi, &delta), 2) << reply;
  g.RetarderMode = 1;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
  ASSERT_EQ(PsgPointResult.measured, 1);
  EXPECT_EQ(g.PointCount, 5);
  EXPECT_NEAR(PsgPointResult.psi, psi, 2e-6) << sim->Log();
  EXPECT_NEAR(PsgPointResult.delta, delta, 2e-6);
  g.CalcMode = 4;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
  EXPECT_GT(std::abs(PsgPointResult.psi - psi) + std::abs(PsgPointResult.delta - delta), 1e-3);
  g.CalcMode = 6;
  VeltrinModelMueller_ResetForTests();
}

// A linear Stokes target with the plate tilted far off: the polarizer and
// the plate are set together so that the light is that state again, and
// the retarder's backlashes are put back. The null position does the same
// for the polarizer where it stands, without turning it.
TEST_F(TakeDataRetarderTest, LinearTargetsAndTheNullPositionSetThePlateBack) {
  RetarderKeys();
  auto sim = StartWithModel("generator");
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.comppresent, 1);
  const double tol = g.stokestolfine;
  const int lash1 = g.ARMotor.backlash, lash2 = g.ARMotor.backlash2;
  constexpr double kAz = 30;
  const double c2 = std::cos(2 * kAz * zt::kDeg), s2 = std::sin(2 * kAz * zt::kDeg);
  struct Case {
    const char* name;
    bool null;
  } cases[] = {{"PolToStokesAzimuth", false}, {"ARMoveNull", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.PolMoveAzimuth(kAz, 1);
    ASSERT_EQ(RunCommandBuffer("moveretarder(x=6, y=4)").rfind("OK, X=6.000, Y=4.000", 0), 0u);
    // The tilted plate does make the light elliptical.
    ASSERT_GT(RetTdDistance(g.PsgStokesNow(), c2, s2, 0), 10 * tol);
    const double pol = g.PolPos();
    if (c.null)
      EXPECT_EQ(g.ARMoveNull(), 1);
    else
      EXPECT_EQ(g.PolToStokesAzimuth(kAz, tol), 1);
    // The null position aims at the polarizer's own azimuth, whole steps
    // off 30 degrees.
    const double a = (c.null ? g.PolAzimuthEff() : kAz) * zt::kDeg;
    const StokesVector now = g.PsgStokesNow();
    EXPECT_LE(RetTdDistance(now, std::cos(2 * a), std::sin(2 * a), 0), tol)
        << now.s2 << " " << now.s3 << " " << now.s4 << " at " << g.ARAxisRel(1) << ", "
        << g.ARAxisRel(2);
    if (c.null) {
      EXPECT_EQ(g.PolPos(), pol);
    }
    EXPECT_EQ(g.ARMotor.backlash, lash1);
    EXPECT_EQ(g.ARMotor.backlash2, lash2);
  }
}

// A scan leaves the retarder at its default position for the wavelength,
// wherever the point left it.
TEST_F(TakeDataRetarderTest, AScanEndsWithTheRetarderAtItsDefault) {
  RetarderKeys();
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.comppresent, 1);
  g.Retarder.d[0] = 1.5;  // a plate whose own retardance the default cancels
  ASSERT_EQ(g.ARMoveDefault(), 1);
  const std::pair<int, int> home = RetTdSteps(g);
  ASSERT_NE(home, std::make_pair(0, 0));
  ASSERT_EQ(RunCommandBuffer("moveretarder(x=6, y=4)").rfind("OK, X=6.000, Y=4.000", 0), 0u);
  ASSERT_EQ(RunCommandBuffer("spectroscan(wvlstart=632.8nm, wvlend=632.8nm, angstart=70, "
                             "angend=70)"),
            "OK")
      << sim->Log();
  // At the wavelength the scan ends at, the default is where the axes stand.
  const std::pair<int, int> end = RetTdSteps(g);
  EXPECT_NEAR(end.first, home.first, 100);
  EXPECT_NEAR(end.second, home.second, 100);
  ASSERT_EQ(g.ARMoveDefault(), 1);
  EXPECT_EQ(RetTdSteps(g), end) << CurMono->MonoWvlGet();
}

}  // namespace
