// The simulated sub-measurement of the offline simulation: with the current
// sample model a bare substrate, the stored pair is the rotating
// analyzer's closed form of Fresnel's Psi and Delta at the polarizer, and
// the default noise settings give no noise and the 0.0005 sigma; with a
// model file loaded the offline point is its Psi and Delta.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/profile_path.h"
#include "data/data_types.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/model_mueller_at.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_point_result.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/material_folders.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "tests/hardware/measurement/offline_point.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

#include "tests/hardware/psg/acquire/fixtures/polarizer_offset_bias.inc"

constexpr double kSimulatedPointDeg = 3.141592653589793238462643383279502884 / 180.0;

// The port operation as the instrument's top installs it.
class ModelPort : public HardwarePort {
 public:
  bool ModelMuellerAt(double wvl, double aoi, RMat4* m) override {
    return ::ModelMuellerAt(wvl, aoi, m);
  }
};

class SimulatedPointTest : public GenCalcTest {
 protected:
  void SetUp() override {
    GenCalcTest::SetUp();
    ports::RegisterHardware(&port_);
    ResetSimulationConfig();
    SimulatorMode = 1;
    psg_ = std::make_unique<PSG_Class>();
    psg_->Equalisation.Attn[0] = 1.0;
  }
  void TearDown() override {
    ResetSimulationConfig();
    ports::RegisterHardware(nullptr);
    GenCalcTest::TearDown();
  }
  ModelPort port_;
  std::unique_ptr<PSG_Class> psg_;
};

// Psi and Delta (radians) of a bare substrate of index n at aoi degrees.
void Fresnel(std::complex<double> n, double aoi, double* psi, double* delta) {
  const double s = std::sin(aoi * kSimulatedPointDeg), c = std::cos(aoi * kSimulatedPointDeg);
  const std::complex<double> ct = std::sqrt(1.0 - s * s / (n * n));
  const std::complex<double> rho = ((n * c - ct) / (n * c + ct)) / ((c - n * ct) / (c + n * ct));
  *psi = std::atan(std::abs(rho));
  *delta = std::arg(rho);
}

TEST_F(SimulatedPointTest, TheStoredPairIsTheClosedFormOfTheModel) {
  const std::complex<double> n{3.9, 0.02};
  Build(0, {Layer({n.real(), n.imag()}, 0.0)});
  const double aoi = 70;
  double psi = 0, delta = 0;
  Fresnel(n, aoi, &psi, &delta);
  for (double p : {30.0, -20.0, 45.0}) {
    PSG_Class& g = *psg_;
    g.PointCount = 0;
    ASSERT_EQ(g.AddData(p, 6328, 0, 0, aoi, 0), 0);
    const CalPoint& r = g.CalPoints[0];
    const double n2 = std::cos(2 * psi), i0 = 1 - n2 * std::cos(2 * p * kSimulatedPointDeg);
    EXPECT_NEAR(r.AlphaMeas, (std::cos(2 * p * kSimulatedPointDeg) - n2) / i0, 1e-9) << p;
    EXPECT_NEAR(r.BetaMeas,
                std::sin(2 * psi) * std::cos(delta) * std::sin(2 * p * kSimulatedPointDeg) / i0,
                1e-9)
        << p;
    EXPECT_EQ(r.dAlpha, 0.0005);
    EXPECT_EQ(r.dBeta, 0.0005);
    EXPECT_EQ(r.DcLevel, 1.0);  // "SimulationDC" 1 0 5000 2000
  }
}

// Offline with the simulation switched on by the instrument file
// ([Simulation] Simulation 1, the acquisition not simulating buffers) and
// a model file loaded (the controller simulator's SiO2 on Si): the stored
// sub-measurement is the simulated point, the rotating analyzer's closed
// form of the model's Psi and Delta, and TakeData's result is the model's
// Psi and Delta as the point calculation ("genpoint") gives them.
class OfflineModelFileTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    RegisterDispersionLayers();
    CalcGenPoint_Startup();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = zt::SourceDir() + "/ctlsim/demo/";
    ports::RegisterHardware(&port_);
    ResetSimulationConfig();
  }
  void TearDown() override {
    ResetSimulationConfig();
    OfflineMode = 0;
    SysInitFlagRmv(0x3FFF);
    PSG_Class& g = *CurrentPsg();
    g.PolTracking = 1;
    g.PolSetting = 20;
    std::fill(g.Equalisation.Attn.begin(), g.Equalisation.Attn.end(), 0.0);
    ResetAllModels();
    ModelEnvTest::TearDown();
  }
  // The model file loaded and the simulation switched on by the instrument
  // file; the generator set for an offline point.
  PSG_Class& Loaded() {
    // This test's own instrument file (the path is kept once read).
    HardwareCnfPathSet(home.file("hardware.cnf"));
    ModelFileOpen((zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod").c_str());
    EXPECT_EQ(Models[0].layerCount, 2);
    HardwareCnfPut("Simulation", "Simulation", "1");
    SimulationConfig(0);
    EXPECT_EQ(OfflineMode.load(), 1);
    EXPECT_EQ(SimulatorMode.load(), 1);
    // The simulated point of the generator, not the buffer simulator.
    SimulateFullBuffer = 0;
    return zt::OfflineIsotropicPoint();
  }
  // The model's Psi and Delta at a record's wavelength and angle, as
  // "genpoint" computes them.
  static void ModelAt(const CalPoint& r, double* y) {
    DataPoint point{};
    point.wvl = static_cast<float>(r.wvl);
    point.angle = static_cast<float>(r.ang);
    point.type = DataTypeCodeNoCase("E");
    point.ellipsometerType = 255;
    DataSet one{};
    one.points = &point;
    one.numPoints = 1;
    PrepareModelsAndInvalidate(CalcCx(), nullptr);
    EXPECT_TRUE(CalcGenPoint(CalcCx(), y, &Models[0], &one, 0, 0).ok());
  }
  ModelPort port_;
};

TEST_F(OfflineModelFileTest, TheOfflinePointIsTheSimulatedPointOfTheLoadedModel) {
  PSG_Class& g = Loaded();
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(g.PointCount, 1);
  const CalPoint& r = g.CalPoints[0];
  double y[2] = {0, 0};
  ModelAt(r, y);
  const double psi = y[0] * kSimulatedPointDeg, delta = y[1] * kSimulatedPointDeg,
               p = r.pol * kSimulatedPointDeg;
  const double n2 = std::cos(2 * psi), i0 = 1 - n2 * std::cos(2 * p);
  EXPECT_NEAR(r.AlphaMeas, (std::cos(2 * p) - n2) / i0, 1e-9);
  EXPECT_NEAR(r.BetaMeas, std::sin(2 * psi) * std::cos(delta) * std::sin(2 * p) / i0, 1e-9);
  EXPECT_EQ(r.dAlpha, 0.0005);
  EXPECT_EQ(PsgPointResult.measured, 1);
  EXPECT_NEAR(PsgPointResult.psi, y[0], 2e-6);
  EXPECT_NEAR(std::abs(PsgPointResult.delta), std::abs(y[1]), 2e-6);
}

// A fixed simulation error of 0.1 degrees on the polarizer offset ([Simulation]
// "Ps"): the simulated instrument's polarizer stands 0.1 degrees further
// while the record's pair is computed, the program reduces at its own
// azimuth, and the point moves by the rotating analyzer's closed-form bias
// of fixtures/polarizer_offset_bias.py (kOffsetBias01); the program's own
// offset is back afterwards.
TEST_F(OfflineModelFileTest, APolarizerErrorOfTheParameterListBiasesThePointByTheClosedForm) {
  PSG_Class& g = Loaded();
  // The script's place: 6328 Angstrom (offline without a monochromator the
  // point takes the raw point's) at 70 degrees.
  CurrentRawPoint().wvl = 6328;
  ASSERT_NE(CurrentAngleBase(), nullptr);
  const double aoi = CurrentAngleBase()->AngleGet();
  CurrentAngleBase()->AngleSet(70, 0, 0);
  ASSERT_EQ(g.NamedCalParmsSetup(0, "Simulation"), 0);
  const double ps = g.Polarizer.ps;
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(PsgPointResult.measured, 1);
  ASSERT_EQ(g.CalPoints[0].wvl, 6328);
  ASSERT_EQ(g.CalPoints[0].ang, 70);
  ASSERT_EQ(g.CalPoints[0].pol, 30);
  // The model's point, as the script's own thin-film optics has it.
  EXPECT_NEAR(PsgPointResult.psi, kOffsetBias01[0], 1e-5);
  EXPECT_NEAR(std::abs(PsgPointResult.delta), kOffsetBias01[1], 1e-5);
  const double psi = PsgPointResult.psi, delta = std::abs(PsgPointResult.delta);
  HardwareCnfPut("Simulation", "Ps", "0 1 0 0 0.1 0 0");
  ASSERT_EQ(g.NamedCalParmsSetup(0, "Simulation"), 0);
  ASSERT_EQ(g.simParms[0].name, "Ps");
  ASSERT_EQ(g.simParms[0].sim_error, 0.1);
  EXPECT_EQ(g.Polarizer.ps, ps);  // the set-up adds no fixed error
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(PsgPointResult.measured, 1);
  EXPECT_NEAR(PsgPointResult.psi - psi, kOffsetBias01[6], 1e-5);
  EXPECT_NEAR(std::abs(PsgPointResult.delta) - delta, kOffsetBias01[7], 1e-5);
  EXPECT_EQ(g.Polarizer.ps, ps);
  g.simParms.clear();
  CurrentAngleBase()->AngleSet(aoi, 0, 0);
}

// The quick reduction of the current raw point: the point results are its
// Psi and Delta, the stored records and their count stay as they were.
TEST_F(OfflineModelFileTest, TheQuickReductionLeavesTheStoredRecords) {
  PSG_Class& g = Loaded();
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(g.PointCount, 1);
  const CalPoint before = g.CalPoints[0];
  PsgPointResultNotMeasured();
  g.PointQuickReduce(0);
  EXPECT_EQ(g.PointCount, 1);
  const CalPoint& r = g.CalPoints[0];
  EXPECT_EQ(r.subMeasCode, 2);
  EXPECT_EQ(r.pol, before.pol);
  EXPECT_EQ(r.AlphaMeas, before.AlphaMeas);
  EXPECT_EQ(r.BetaMeas, before.BetaMeas);
  double y[2] = {0, 0};
  ModelAt(r, y);
  EXPECT_EQ(PsgPointResult.measured, 1);
  EXPECT_NEAR(PsgPointResult.psi, y[0], 2e-6);
  EXPECT_EQ(CurrentRawPoint().noiseA, r.dAlpha);
}

// Tracking: the first sub-measurement's quick reduction gives Psi far from
// the polarizer's 20 degrees, so the pass starts again with the polarizer
// at Psi and the point is measured there.
TEST_F(OfflineModelFileTest, TrackingMovesThePolarizerToThePsiOfTheQuickReduction) {
  PSG_Class& g = Loaded();
  g.PolTracking = 1;
  g.PolMoveAzimuth(20, 1);
  ASSERT_NEAR(g.PolAzimuthEff(), 20, 1e-9);
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(g.PointCount, 1);
  const CalPoint& r = g.CalPoints[0];
  double y[2] = {0, 0};
  ModelAt(r, y);
  ASSERT_GT(y[0], 30);  // outside the tolerance of 20
  EXPECT_NEAR(r.pol - g.Polarizer.ps, y[0], 0.5 * g.PolGrain / g.PolStepsPerDegree + 1e-9);
  EXPECT_NEAR(PsgPointResult.psi, y[0], 2e-6);
  // Points at other fixed azimuths after it: each is the model's (the
  // train's kept light of a record never outlives the record).
  g.PolTracking = 0;
  for (double p : {20.0, 40.0, -65.0}) {
    g.PolSetting = p;
    ASSERT_EQ(g.TakeData(0), kPointTaken);
    EXPECT_NEAR(PsgPointResult.psi, y[0], 2e-6) << p;
  }
}

// Offline with the simulation on, a point of TakeData is the simulated
// point of the model: its Psi and Delta.
TEST_F(SimulatedPointTest, AnOfflinePointIsTheModelsPsiAndDelta) {
  const std::complex<double> n{3.9, 0.02};
  Build(0, {Layer({n.real(), n.imag()}, 0.0)});
  PSG_Class& g = zt::OfflineIsotropicPoint();
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(g.PointCount, 1);
  const CalPoint& r = g.CalPoints[0];
  double psi = 0, delta = 0;
  Fresnel(n, r.ang, &psi, &delta);
  EXPECT_EQ(PsgPointResult.measured, 1);
  EXPECT_NEAR(PsgPointResult.psi, psi / kSimulatedPointDeg, 2e-6) << r.wvl << " " << r.ang;
  EXPECT_NEAR(std::cos(PsgPointResult.delta * kSimulatedPointDeg), std::cos(delta), 1e-7);
  SysInitFlagRmv(0x3FFF);
  OfflineMode = 0;
  g.PolTracking = 1;
  g.PolSetting = 20;
  std::fill(g.Equalisation.Attn.begin(), g.Equalisation.Attn.end(), 0.0);
}

}  // namespace
