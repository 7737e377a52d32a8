// The automatic retarder's plate optics against the wave-equation reference
// of fixtures/retarder_optics_reference.py, the inverse steps of its
// positioning, the calibration layouts of hardware.cnf, the whole-step
// targets of its moves and its record in the motor position file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/sys_init_flags.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/hardware/psg/fixtures/retarder_optics_reference.inc"

constexpr double kRetOptTestDeg = 3.141592653589793238462643383279502884 / 180.0;

// The difference of two axis angles taken modulo 180 degrees.
double AxisDifference(double a, double b) {
  double d = std::fmod(a - b, 180.0);
  if (d > 90) d -= 180;
  if (d <= -90) d += 180;
  return d;
}

class RetarderOpticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    ResetMotorFile();
    OfflineMode = 1;
    ResetSysInitFlags();
    SysInitFlagAdd(0x3FFF);
    psg_ = std::make_unique<PSG_Class>();
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes_.push_back(r.text);
      return platform::DefaultBoxAnswer(r.flags);
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    psg_.reset();
    RetarderMaterialSet(5);
    OfflineMode = 0;
    ResetSysInitFlags();
    ResetMotorFile();
    ResetProfileFilesState();
  }
  // Retardance (radians) of the configured plate tilted by ty degrees.
  double RetardanceAt(double wvl, double ty) const {
    double r, a, t;
    psg_->ARRetardance(wvl, 0, ty * kRetOptTestDeg, r, a, t);
    return r;
  }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
  std::vector<std::string> boxes_;
};

TEST_F(RetarderOpticsTest, PlateMatchesTheWaveEquationOfATiltedUniaxialPlate) {
  PSG_Class& g = *psg_;
  for (const auto& c : kPlateCases) {
    RetarderMaterialSet(static_cast<int>(c[0]));
    g.Retarder.K = c[1] - 2000;
    double r, axis, ratio;
    g.ARRetardance(c[2], c[3] * kRetOptTestDeg, c[4] * kRetOptTestDeg, r, axis, ratio);
    const std::string what = "material " + std::to_string(c[0]) + " at " + std::to_string(c[2]) +
                             " A, tilts " + std::to_string(c[3]) + ", " + std::to_string(c[4]);
    EXPECT_NEAR(r, c[5], 1e-9) << what;
    EXPECT_NEAR(ratio, c[7], 1e-12) << what;
    // An untilted plate's axis has no direction: the program reports 0 for it.
    if (c[3] == 0 && c[4] == 0)
      EXPECT_EQ(axis, 0.0) << what;
    else
      EXPECT_NEAR(AxisDifference(axis, c[6]), 0.0, 1e-6) << what;
  }
}

TEST_F(RetarderOpticsTest, UntiltedPlateHasNoRetardanceAndATiltAboutAxisTwoPointsAlongX) {
  PSG_Class& g = *psg_;
  g.Retarder.K = 0;
  double r, axis, ratio;
  g.ARRetardance(5000, 0, 0, r, axis, ratio);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(axis, 0.0);
  EXPECT_EQ(ratio, 1.0);
  g.ARRetardance(5000, 0, 1e-3, r, axis, ratio);
  EXPECT_NEAR(axis, -90.0, 1e-3);
}

TEST_F(RetarderOpticsTest, TiltForRetardanceInvertsThePlateWithinItsBisection) {
  PSG_Class& g = *psg_;
  g.Retarder.K = 0;
  for (double wvl : {2500.0, 6328.0, 12000.0}) {
    const double reach = RetardanceAt(wvl, 20) / kRetOptTestDeg;
    for (double part : {0.05, 0.3, 0.77, 0.98}) {
      const double want = part * reach;
      const double tilt = g.ARTiltForRetardance(wvl, want, 1);
      // The bisection stops within 0.01 degree of the tilt.
      const double lo = RetardanceAt(wvl, tilt - 0.01) / kRetOptTestDeg;
      const double hi = RetardanceAt(wvl, tilt + 0.01) / kRetOptTestDeg;
      EXPECT_LE(lo, want) << wvl << " " << part;
      EXPECT_GE(hi, want) << wvl << " " << part;
      EXPECT_EQ(g.ARTiltForRetardance(wvl, -want, 1), tilt) << "the sign is dropped";
    }
    // Beyond the plate's reach: the end of the range.
    EXPECT_NEAR(g.ARTiltForRetardance(wvl, 2 * reach, 1), 20.0, 0.01) << wvl;
  }
  // Snapped down to the grain (0.2 degree at 40 steps of 200 per degree)
  // or to its half with flag 0x08; exact and flags without either: as is.
  g.arStepsPerDeg = 200, g.arGrain = 40;
  const double exact = g.ARTiltForRetardance(6328, 150, 1);
  const struct {
    int flags;
    double expected;
  } cases[] = {{0x01, 0.2 * std::trunc(exact / 0.2)},
               {0x08, 0.2 * std::trunc(2 * exact / 0.2) / 2},
               {0x02, exact}};
  for (const auto& c : cases) {
    g.arFlags = c.flags;
    EXPECT_NEAR(g.ARTiltForRetardance(6328, 150, 0), c.expected, 1e-12) << c.flags;
  }
}

TEST_F(RetarderOpticsTest, TiltSplitRecoversTheAxisTiltsOfATotalTilt) {
  const PSG_Class& g = *psg_;
  for (auto [tx, ty] : {std::pair{3.0, 4.0}, std::pair{-6.0, 2.5}, std::pair{8.0, -11.0},
                        std::pair{-1.5, -13.0}, std::pair{12.0, 0.5}}) {
    const double a =
        std::acos(std::cos(tx * kRetOptTestDeg) * std::cos(ty * kRetOptTestDeg)) / kRetOptTestDeg;
    const double e =
        std::atan2(std::tan(tx * kRetOptTestDeg), std::sin(ty * kRetOptTestDeg)) / kRetOptTestDeg;
    double y, x;
    g.ARTiltSplit(a, e, y, x);
    // The bisection finds the axis-1 tilt to 1e-5 radians; the axis-2 tilt
    // follows from it through acos, which magnifies that by dY/dA.
    const double A = std::fabs(tx) * kRetOptTestDeg, Y = std::fabs(ty) * kRetOptTestDeg;
    const double slope =
        std::cos(a * kRetOptTestDeg) * std::sin(A) / (std::cos(A) * std::cos(A) * std::sin(Y));
    EXPECT_NEAR(x, tx, 1e-5 / kRetOptTestDeg) << tx << ", " << ty;
    EXPECT_NEAR(y, ty, 1.01 * slope * 1e-5 / kRetOptTestDeg) << tx << ", " << ty;
    EXPECT_NEAR(std::cos(x * kRetOptTestDeg) * std::cos(y * kRetOptTestDeg),
                std::cos(a * kRetOptTestDeg), 1e-12);
  }
  double y = 1, x = 1;
  g.ARTiltSplit(0, 37, y, x);
  EXPECT_NEAR(x, 0.0, 1e-9);
  EXPECT_NEAR(y, 0.0, 1e-9);
  // Azimuth 90 is taken as 89.999: all of the tilt on axis 1 but what the
  // bisection's 1e-5 radians leave to axis 2, sqrt(2 tan(10) 1e-5) radians.
  g.ARTiltSplit(10, 90, y, x);
  EXPECT_NEAR(x, 10.0, 1e-5 / kRetOptTestDeg);
  EXPECT_GT(y, 0.0);
  EXPECT_LT(y, std::sqrt(2 * std::tan(10 * kRetOptTestDeg) * 1e-5) / kRetOptTestDeg);
}

TEST_F(RetarderOpticsTest, DispersionAdaptiveTargetAndIndexFormulas) {
  for (double p : {6.2, 9.0, 40.0}) EXPECT_NEAR(DispersionFactor(0.5, p), 1.0, 1e-15) << p;
  EXPECT_EQ(DispersionFactor(0.5, 6.0), 1.0);  // below E^2: no pole
  // ((p - 6.1504) / (p - E^2))^2 at 0.31 micrometres (E = 4 eV).
  EXPECT_NEAR(DispersionFactor(0.31, 20.0), std::pow((20 - 6.1504) / (20 - 16.0), 2), 1e-12);
  PSG_Class& g = *psg_;
  g.Retardance_AdaptUse = 1, g.adaptA = 20, g.adaptB = 40;
  for (auto [angle, expected] : {std::pair{90.0, 20.0}, std::pair{50.0, 30.0},
                                 std::pair{130.0, 30.0}, std::pair{5.0, 40.0}}) {
    double r = 99;
    g.ARAdaptRetardance(angle, r);
    EXPECT_DOUBLE_EQ(r, expected) << angle;
  }
  g.Retardance_AdaptUse = 0;
  double r = 99;
  g.ARAdaptRetardance(50, r);
  EXPECT_EQ(r, 99.0);
  // The one-term index at 2 eV (0.62 micrometre) and the shifted index.
  EXPECT_NEAR(IndexOneTerm(2.0), std::sqrt(79.6582 / (123.45654321 - 0.62 * 0.62) + 1.50447),
              1e-15);
  EXPECT_NEAR(OrdIndexShift(0.5, 3.0) - OrdIndex(0.5), 3e-9, 1e-15);
  EXPECT_EQ(OrdIndexShiftLast(), OrdIndexShift(0.5, 3.0));
  // The retardance scale: the ordinary index over its value at 0.5, per
  // micrometre; mode 2 with the pole's factor.
  RetardanceScaleModel m;
  EXPECT_NEAR(RetardanceScale(m, 0.5), 0.01, 1e-15);
  m.mode = 2, m.pole = 20.0;
  EXPECT_NEAR(RetardanceScale(m, 0.31),
              OrdIndex(0.31) * 0.005 / (0.31 * OrdIndex(0.5)) * DispersionFactor(0.31, 20.0),
              1e-15);
}

TEST_F(RetarderOpticsTest, ConfigurationReadsEveryCalibrationLayout) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    bool present, message;
    void (*check)(const PSG_Class&);
  };
  const Case cases[] = {
      {"5a..5wo",
       {{"Calibration5a", "2012.5 0.5 0.1 0.2 0.01 0.02 3 0.7 0.9"},
        {"Calibration5b", "8 1 2 3 4 5 6 7"},
        {"Calibration5c", "0.2 0.3 0.4 0.5 0.6"},
        {"Calibration5k", "1 2 3 4"},
        {"Calibration5g0", "5 6 7 8"},
        {"Calibration5wi", "0.1 0.2 0.3 0.4"},
        {"Calibration5wo", "-1 -2 -3 -4"},
        {"CalcMode", "5"},
        {"Offsets3", "0.25 -0.5"},
        {"Adapt", "1 15 35"},
        {"nHomes", "2"},
        {"NumModes", "3"}},
       true,
       false,
       [](const PSG_Class& g) {
         const RetarderElement& r = g.Retarder;
         EXPECT_DOUBLE_EQ(r.K, 12.5);
         EXPECT_EQ(r.K1, 0.5);
         EXPECT_EQ(g.arBeamdiv, 0.1);
         EXPECT_EQ(g.arBeamdivB, 0.2);
         EXPECT_EQ(r.d[0], 0.01);
         EXPECT_EQ(r.d[1], 0.02);
         EXPECT_EQ(r.Scale.pole, 9.0);  // squared
         EXPECT_EQ(r.Scale.mode, 2);
         EXPECT_EQ(r.K2, 0.7);
         EXPECT_EQ(g.arScale, 8.0);
         EXPECT_EQ(r.WobFreq, 0.125);
         EXPECT_EQ(r.wax, 1.0);
         EXPECT_EQ(r.wby, 4.0);
         EXPECT_EQ(r.g1, 5.0);
         EXPECT_EQ(r.g3, 6.0);
         EXPECT_EQ(r.g0, 7.0);
         EXPECT_EQ(g.arC5Extra, 0.2);
         EXPECT_EQ(r.w[1], 0.4);
         EXPECT_EQ(r.sr[1], 0.6);
         EXPECT_EQ(r.K_2[3], 4.0);
         EXPECT_EQ(r.ar_g0_2[0], 5.0);
         EXPECT_EQ(r.ar_win_2[2], 0.3);
         EXPECT_EQ(r.ar_del_2[1], -2.0);
         EXPECT_EQ(g.CalcMode, 5);
         EXPECT_EQ(g.arXOffsets[2], 0.25);
         EXPECT_EQ(g.arYOffsets[2], -0.5);
         EXPECT_EQ(g.arXOffsets[1], 0.0);
         EXPECT_EQ(g.Retardance_AdaptUse, 1);
         EXPECT_EQ(g.adaptB, 35.0);
         EXPECT_EQ(g.nHomes, 2);
         EXPECT_EQ(g.NumModes, 3);
       }},
      {"4a/4b without 5a",
       {{"Calibration4a", "1990 0.25"}, {"Calibration4b", "5 0.5"}, {"Calibration5c", "9 9"}},
       true,
       false,
       [](const PSG_Class& g) {
         EXPECT_DOUBLE_EQ(g.Retarder.K, -10.0);
         EXPECT_EQ(g.Retarder.K1, 0.25);
         EXPECT_EQ(g.arScale, 5.0);
         EXPECT_EQ(g.Retarder.wax, 0.5);
         EXPECT_EQ(g.arC5Extra, 0.15);  // 5c belongs to the newest layout only
         EXPECT_EQ(g.Retarder.Scale.mode, 1);
       }},
      {"2a",
       {{"Calibration2a", "2005 0.9 0.4 1 2 3 4 2 0"}},
       true,
       true,
       [](const PSG_Class& g) {
         EXPECT_DOUBLE_EQ(g.Retarder.K, 5.0);
         EXPECT_EQ(g.arBeamdiv, 0.3);
         EXPECT_EQ(g.arBeamdivB, 0.0);
         EXPECT_EQ(g.arOldTerms[3], 4.0);
         EXPECT_EQ(g.Retarder.Scale.pole, 4.0);
       }},
      {"oldest, no retarder: no message",
       {{"Calibration", "2003 1 2 3 4 5 6 7 8"}},
       false,
       false,
       [](const PSG_Class& g) {
         EXPECT_DOUBLE_EQ(g.Retarder.K, 3.0);
         EXPECT_EQ(g.arBeamdiv, 0.3);
         EXPECT_EQ(g.Retarder.K1, 0.0);
         EXPECT_EQ(g.Retarder.K2, 0.0);
         EXPECT_EQ(g.comppresent, 0);
       }},
      {"oldest with retarder",
       {{"Calibration", "2003"}},
       true,
       true,
       [](const PSG_Class& g) { EXPECT_DOUBLE_EQ(g.Retarder.K, 3.0); }},
      {"none", {}, true, true, [](const PSG_Class& g) { EXPECT_DOUBLE_EQ(g.Retarder.K, 0.0); }},
      {"a key holding xxx is absent",
       {{"Calibration5a", "xxx"}, {"Calibration4a", "2001"}},
       true,
       false,
       [](const PSG_Class& g) { EXPECT_DOUBLE_EQ(g.Retarder.K, 1.0); }},
  };
  const char* const allKeys[] = {
      "Calibration5a",  "Calibration5b",  "Calibration5c",  "Calibration5k",
      "Calibration5g0", "Calibration5wi", "Calibration5wo", "Calibration4a",
      "Calibration4b",  "Calibration2a",  "Calibration",    "CalcMode",
      "Offsets3",       "Adapt",          "nHomes",         "NumModes"};
  for (const Case& c : cases) {
    // "xxx" is how a key reads when absent.
    for (const char* key : allKeys) HardwareCnfPut("Retarder", key, "xxx");
    boxes_.clear();
    HardwareCnfPut("Hardware", "Veltrin", c.present ? "Yes" : "NO");
    for (const auto& [key, value] : c.keys) HardwareCnfPut("Retarder", key, value);
    psg_ = std::make_unique<PSG_Class>();
    EXPECT_EQ(psg_->Config_AR(), c.present ? 1 : 0) << c.name;
    EXPECT_EQ(HardwarePresence.autoRetarder.load(), c.present ? 1 : 0) << c.name;
    ASSERT_EQ(boxes_.size(), c.message ? 1u : 0u) << c.name;
    if (c.message) {
      const bool old = std::string(c.name) != "none";
      EXPECT_EQ(boxes_[0].rfind(old ? "An older Veltrin calibration configuration"
                                    : "No Veltrin calibration configuration",
                                0),
                0u)
          << boxes_[0];
    }
    c.check(*psg_);
  }
  HardwarePresence.autoRetarder = 0;
}

TEST_F(RetarderOpticsTest, MoveTargetsFollowTheGrainAndTheOffsets) {
  PSG_Class& g = *psg_;
  g.comppresent = 1;
  g.arStepsPerDeg = 200;
  g.azoff = g.eloff = 0;
  const struct {
    int grain, offset;
    double x, y;
    int fine;
    int steps1, steps2;
  } cases[] = {
      // trunc(20200.2 + 0.5) - 20000, and 4 x trunc(80200.2 / 4 + 0.5) - 80000.
      {1, 0, 1.001, 0, 0, 200, 0},
      {4, 0, 1.001, 0, 0, 200, 0},
      {4, 3, 1.001, -2.0, 0, 203, -397},
      {4, 3, 1.001, -2.0, 1, 200, -400},
      // Beyond 20 degrees: the axis goes to its offset.
      {1, 0, 25, -21, 0, 0, 0},
      // Grains above 0.4 x steps per degree are cut to it.
      {200, 0, 1.3, 0, 0, 240, 0},
  };
  for (const auto& c : cases) {
    g.arGrain = c.grain, g.arGrainOffset = c.offset;
    g.arSteps1 = 77, g.arSteps2 = -55;
    EXPECT_EQ(g.ARMove(c.x, c.y, c.fine, c.fine), 1) << c.x;
    EXPECT_EQ(g.arSteps1, c.steps1) << c.x << " grain " << c.grain;
    EXPECT_EQ(g.arSteps2, c.steps2) << c.y << " grain " << c.grain;
  }
  EXPECT_EQ(g.arGrain, 80);
  // Offsets: the current grating's plus the calibrated ones.
  g.arGrain = 1, g.arGrainOffset = 0;
  g.azoff = 0.5, g.eloff = -0.25;
  EXPECT_EQ(g.ARMove(0, 0, 0, 0), 1);
  EXPECT_EQ(g.arSteps1, 100);
  EXPECT_EQ(g.arSteps2, -50);
  EXPECT_DOUBLE_EQ(g.ARAxisRel(1), 0.0);
  EXPECT_DOUBLE_EQ(g.ARAxisPos(2), -0.25);
  // From where the offsets put it, (0, 0) moves nothing.
  EXPECT_EQ(g.ARMove(0, 0, 0, 0), 1);
  EXPECT_EQ(g.arSteps1, 100);
  // Absent or not initialised: nothing changes.
  g.comppresent = 0;
  EXPECT_EQ(g.ARMove(1, 1, 0, 0), 0);
  EXPECT_EQ(g.arSteps1, 100);
  g.comppresent = 1;
  ResetSysInitFlags();
  EXPECT_EQ(g.ARMove(1, 1, 0, 0), 0);
  EXPECT_EQ(g.arSteps1, 100);
}

TEST_F(RetarderOpticsTest, HomeChangeShiftsTheLowerLimitsAndStoresTheRanges) {
  PSG_Class& g = *psg_;
  g.arRange1[0] = -12.5, g.arRange2[0] = -12.5;
  g.azoff = 1.25, g.eloff = -0.5;
  g.CompHomeChange();
  EXPECT_EQ(g.arRange1[0], -13.75);
  EXPECT_EQ(g.arRange2[0], -12.0);
  EXPECT_EQ(HardwareCnfGet("Retarder", "range1", ""), "-13.750 15.000");
  EXPECT_EQ(HardwareCnfGet("Retarder", "range2", ""), "-12.000 15.000");
  // The configuration reads them back.
  g.ARConfigMotor();
  EXPECT_EQ(g.arRange1[0], -13.75);
  EXPECT_EQ(g.ARMotor.name, "Veltrin");
  EXPECT_EQ(g.arGrain, 40);
  EXPECT_EQ(g.ARMotor.dir1, 16);
}

TEST_F(RetarderOpticsTest, RecordAtByte800RoundTripsThroughTheMotorFile) {
  {
    PSG_Class& g = *psg_;
    g.arSteps1 = -2200, g.arSteps2 = 1234;
    g.Equalisation.Attn[2] = 0.875, g.Equalisation.Attn[3] = 1.125;
    std::FILE* f = nullptr;
    ASSERT_EQ(MotorCnfOpen(&f, 1), 0);
    EXPECT_EQ(g.SavePositionAR(f), 0);
    std::fclose(f);
  }
  psg_ = std::make_unique<PSG_Class>();
  PSG_Class& g = *psg_;
  EXPECT_EQ(g.GetPositionAR(nullptr), 1);
  EXPECT_EQ(g.arSteps1, -2200);
  EXPECT_EQ(g.arSteps2, 1234);
  EXPECT_EQ(g.Equalisation.Attn[2], 0.875);
  EXPECT_EQ(g.Equalisation.Attn[3], 1.125);
  // The bytes are where the record map says.
  std::FILE* f = nullptr;
  ASSERT_EQ(MotorCnfOpenRead(&f), 0);
  unsigned char b[4] = {};
  ASSERT_EQ(std::fseek(f, 816, SEEK_SET), 0);
  ASSERT_EQ(std::fread(b, 1, 4, f), 4u);
  std::fclose(f);
  EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24, -2200);
}

}  // namespace

namespace {

TEST_F(RetarderOpticsTest, StokesFitFindsPolarizerAndTiltsForACircularTarget) {
  PSG_Class& g = *psg_;
  g.comppresent = 1;
  g.Retarder.calcmode = 4;
  g.Retarder.K = 0;
  g.arStepsPerDeg = 10000;
  g.Equalisation.Attn[0] = 1;
  double S[4] = {1, 0, 0, 1};
  double P = 45, x = 0, y = 0;
  g.StokesTargetSettings(S, 5000, P, x, y, g.stokestolfine, 0, 0);
  const StokesVector a{g.stokesActual[0], g.stokesActual[1], g.stokesActual[2], g.stokesActual[3]};
  EXPECT_LE(std::sqrt(a.s2 * a.s2 + a.s3 * a.s3 + (a.s4 - 1) * (a.s4 - 1)), g.stokestolfine)
      << a.s1 << " " << a.s2 << " " << a.s3 << " " << a.s4 << " P=" << P << " x=" << x
      << " y=" << y;
  // The model at the fitted settings is what the fit reports.
  const StokesVector m = g.StokesModelAt(P, 5000, x, y, 70);
  EXPECT_NEAR(m.s4, a.s4, 1e-9);
  // An unpolarised target: azimuth 45, no ellipticity.
  double U[4] = {1, 0, 0, 0};
  double Pu = 0, xu = 9, yu = 9;
  g.comppresent = 0;
  g.StokesTargetSettings(U, 5000, Pu, xu, yu, g.stokestolfine, 0, 0);
  EXPECT_EQ(U[0], 0.0);
  EXPECT_EQ(xu, 0.0);
  EXPECT_EQ(yu, 0.0);
}

}  // namespace

namespace {

// The Stokes vector at given settings is computed for those settings even
// while a fit's cache holds every stage (as a calibration or a point's
// reduction leaves it) and an evaluation in between has taken the refresh:
// the plate tilted after an untilted call makes the light elliptical, and
// the untilted settings give the first vector back.
TEST_F(RetarderOpticsTest, TheStokesModelOfNewSettingsIgnoresAFitsCache) {
  PSG_Class& g = *psg_;
  g.comppresent = 1;
  g.Retarder.calcmode = 4;
  g.Retarder.K = 0;
  g.Equalisation.Attn[0] = 1;
  g.PointCount = 0;
  g.CalcCacheAllValid();
  const StokesVector flat = g.StokesModelAt(30, 5000, 0, 0, 70);
  EXPECT_NEAR(flat.s4, 0, 1e-12);
  // A fit's evaluation in between takes the refresh the call asked for.
  g.PointCount = 1;
  g.PSGCalc_ModelAlphaBeta(0);
  g.PointCount = 0;
  const StokesVector tilted = g.StokesModelAt(30, 5000, 6, 4, 70);
  EXPECT_GT(std::abs(tilted.s4), 1e-3) << tilted.s2 << " " << tilted.s3 << " " << tilted.s4;
  g.CalcCacheAllValid();
  const StokesVector again = g.StokesModelAt(30, 5000, 0, 0, 70);
  EXPECT_EQ(again.s2, flat.s2);
  EXPECT_EQ(again.s3, flat.s3);
  EXPECT_EQ(again.s4, flat.s4);
}

}  // namespace
