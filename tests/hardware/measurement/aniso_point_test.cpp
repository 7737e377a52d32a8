// The anisotropic and Mueller-matrix points taken offline: the offline
// simulation stores each sub-measurement as the optical train gives it for
// the sample matrix the hardware port returns, so the sequences (azimuths,
// codes, counts) and the Mueller-matrix reduction can be checked against a
// sample whose matrix is known. The anisotropic sample is the tilted
// uniaxial film of tests/model/fixtures/berreman_expm.py (Berreman 4x4 with
// scipy's matrix exponential), independent of the program's layer code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/complex.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/polarization.h"
#include "core/profile_files.h"
#include "core/profile_path.h"
#include "core/str_utils.h"
#include "model/optics/model_calculator.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "tests/hardware/measurement/offline_point.h"
#include "tests/model/test_model_env.h"

namespace {

constexpr double kAnisoPointDeg = 3.141592653589793238462643383279502884 / 180.0;

struct AnisoPointRef {
  double exr, exi, eyr, eyi, ezr, ezi, phi, theta, psi, d, wvl, angle, azimuth;
  double m[16];
};
const AnisoPointRef kAnisoPointRefs[] = {
#include "tests/model/fixtures/berreman_expm.inc"
};

// The tilted uniaxial film at 5000 Angstrom, 70 degrees, turned 30 degrees:
// normalised by its m11.
RMat4 AnisoPointFilm() {
  for (const AnisoPointRef& r : kAnisoPointRefs)
    if (r.ezr == 2.6 && r.azimuth == 30.0) {
      RMat4 m{};
      for (int i = 0; i < 16; ++i) m.m[i] = r.m[i] / r.m[0];
      return m;
    }
  ADD_FAILURE() << "no reference row";
  return MuellerIdentity();
}

// An isotropic sample's normalised matrix of Psi and Delta (degrees).
RMat4 AnisoPointIsotropic(double psi, double delta) {
  const double t = std::tan(psi * kAnisoPointDeg);
  return MuellerNormalize(
      JonesToMueller({t * std::cos(delta * kAnisoPointDeg), t * std::sin(delta * kAnisoPointDeg)},
                     {1, 0}, {0, 0}, {0, 0}));
}

// The sample of the offline simulation: one fixed matrix at every point,
// or, with a step angle set, Delta 120 below it and 60 above.
class AnisoPointPort : public HardwarePort {
 public:
  bool ModelMuellerAt(double, double aoi, RMat4* m) override {
    *m = step > 0 ? AnisoPointIsotropic(25, aoi < step ? 120 : 60) : matrix;
    return true;
  }
  RMat4 matrix = MuellerIdentity();
  double step = 0;
};

// A goniometer that cannot move beyond its limit (the move fails, the
// angle stays).
class AnisoPointBase : public AngleBase_Class {
 public:
  int AngleSet(double angle, int, int) override {
    if (angle > limit) return 1;
    storedAngle = angle;
    return 0;
  }
  double limit = 1e9;
};

class AnisoPointTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    ports::RegisterHardware(&port_);
    ResetSimulationConfig();
    HardwareCnfPathSet(home.file("hardware.cnf"));
    HardwareCnfPut("Simulation", "Simulation", "1");
    SimulationConfig(0);
    SimulateFullBuffer = 0;
    PSG_Class& g = zt::OfflineIsotropicPoint();
    g.ZoneAverage = 0;
    g.RetarderMode = 0;
    g.DynamicAveraging = 0;
    g.PolMoveAzimuth(30, 0);
  }
  void TearDown() override {
    ResetSimulationConfig();
    OfflineMode = 0;
    SysInitFlagRmv(0x3FFF);
    PSG_Class& g = *CurrentPsg();
    g.PolTracking = 1;
    g.PolSetting = 20;
    g.SampleType = 0;
    g.RetarderMode = 0;
    g.comppresent = 0;
    g.DynamicAveraging = 0;
    g.I_MinUsable = 0.005;
    std::fill(g.Equalisation.Attn.begin(), g.Equalisation.Attn.end(), 0.0);
    ports::RegisterHardware(nullptr);
    ModelEnvTest::TearDown();
  }
  static std::vector<int> Codes(const PSG_Class& g) {
    std::vector<int> codes;
    for (int i = 0; i < g.PointCount; ++i)
      codes.push_back(g.CalPoints[static_cast<std::size_t>(i)].subMeasCode);
    return codes;
  }
  static std::vector<double> Azimuths(const PSG_Class& g) {
    std::vector<double> a;
    for (int i = 0; i < g.PointCount; ++i)
      a.push_back(
          std::round(100 * (g.CalPoints[static_cast<std::size_t>(i)].pol - g.Polarizer.ps)) / 100);
    return a;
  }
  AnisoPointPort port_;
};

TEST_F(AnisoPointTest, FourAzimuthsEachReducedAloneInTheOrderOfTheStartingAzimuth) {
  PSG_Class& g = *CurrentPsg();
  // An isotropic sample of known Psi and Delta: every azimuth gives them.
  const double psi = 25, delta = 110;
  port_.matrix = MuellerNormalize(
      JonesToMueller({std::tan(psi * kAnisoPointDeg) * std::cos(delta * kAnisoPointDeg),
                      std::tan(psi * kAnisoPointDeg) * std::sin(delta * kAnisoPointDeg)},
                     {1, 0}, {0, 0}, {0, 0}));
  struct Case {
    double start;
    std::vector<double> order;
  };
  for (const Case& c : {Case{22.5, {-45, 0, 45, 90}}, Case{30, {90, 45, 0, -45}}}) {
    SCOPED_TRACE(c.start);
    g.PolMoveAzimuth(c.start, 1);
    g.SampleType = 2;
    ASSERT_EQ(g.TakeData(0), kPointTaken);
    EXPECT_EQ(g.PointCount, 4);
    EXPECT_EQ(g.MeasSubCount(), 4);
    EXPECT_EQ(Azimuths(g), c.order);
    EXPECT_EQ(Codes(g), std::vector<int>(4, -1));
    const PsgPointResultRec& r = PsgPointResult;
    // At 45 the main result; at -45 the reduction alone sees 180 - Delta,
    // and pair C (180 - that) is the sample's again.
    EXPECT_EQ(r.measured, 1);
    EXPECT_NEAR(r.psi, psi, 1e-5);
    EXPECT_NEAR(r.delta, delta, 1e-5);
    EXPECT_NEAR(r.aniso[2][0], psi, 1e-5);
    EXPECT_NEAR(r.aniso[2][1], delta, 1e-5);
    // A at 90 as its record's reduction gives it, B at 0 as 90 - Psi.
    auto record = [&](double a) -> const CalPoint& {
      const int i =
          static_cast<int>(std::find(c.order.begin(), c.order.end(), a) - c.order.begin());
      return g.CalPoints[static_cast<std::size_t>(i)];
    };
    EXPECT_EQ(r.aniso[0][0], record(90).Psi);
    EXPECT_EQ(r.aniso[0][1], record(90).Delta);
    EXPECT_EQ(r.aniso[0][2], record(90).PsiErr);
    EXPECT_EQ(r.aniso[1][0], 90 - record(0).Psi);
    EXPECT_EQ(r.aniso[1][1], record(0).Delta);
    EXPECT_EQ(r.aniso[2][1], 180 - record(-45).Delta);
    EXPECT_EQ(r.aniso[2][3], record(-45).DeltaErr);
    EXPECT_GT(r.aniso[2][3], 0);
  }
}

TEST_F(AnisoPointTest, TheFixedPolarizerAzimuthFoldsTheMeasuredAzimuthTowardsIt) {
  struct Case {
    double measured, fixed, folded;
  };
  for (const Case& c : {Case{-80, 45, 100}, Case{170, 45, -10}, Case{30, 45, 30},
                        Case{-89, -45, -89}, Case{91, 0, -89}})
    EXPECT_DOUBLE_EQ(FoldMeasuredAzimuth(c.measured, c.fixed), c.folded) << c.measured;
  PSG_Class& g = *CurrentPsg();
  g.SampleType = 6;
  g.fixedPolAzimuth = 45;
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  EXPECT_EQ(g.PointCount, 1);
  EXPECT_EQ(Azimuths(g), std::vector<double>{45});
  EXPECT_EQ(PsgPointResult.measured, 1);
  EXPECT_LT(std::abs(g.measuredAzimuth - 45), 90);
}

// The sweep without the retarder: eight azimuths, the codes at 0, 90, 45
// and -45; a matrix the eight readings leave ill determined takes a second
// pass at shifted azimuths with no codes.
TEST_F(AnisoPointTest, TheSweepTakesEightAzimuthsWithTheirCodes) {
  PSG_Class& g = *CurrentPsg();
  port_.matrix = AnisoPointFilm();
  for (int type : {3, 4, 7, 9}) {
    SCOPED_TRACE(type);
    g.SampleType = type;
    ASSERT_EQ(g.TakeData(0), kPointTaken);
    const std::vector<double> first{-67.5, -45, -22.5, 0, 22.5, 45, 67.5, 90};
    const std::vector<int> codes{-1, 3, -1, 0, -1, 2, -1, 1};
    ASSERT_GE(g.PointCount, 8);
    const std::vector<double> az = Azimuths(g);
    const std::vector<int> got = Codes(g);
    EXPECT_EQ(std::vector<double>(az.begin(), az.begin() + 8), first);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 8), codes);
    if (g.PointCount == 16) {
      const std::vector<double> second{-78.75, -56.25, -33.75, -11.25, 11.25, 33.75, 56.25, 78.75};
      EXPECT_EQ(std::vector<double>(az.begin() + 8, az.end()), second);
      EXPECT_EQ(std::vector<int>(got.begin() + 8, got.end()), std::vector<int>(8, -1));
    } else {
      EXPECT_EQ(g.PointCount, 8);
    }
  }
}

// With the retarder the sweep adds its readings at the two zones (45 and
// -45): eight in modes 1 and 3 (the first with code 4, the fourth with
// code 5), two in mode 2.
TEST_F(AnisoPointTest, TheRetarderAddsEightOrTwoReadingsToTheSweep) {
  PSG_Class& g = *CurrentPsg();
  port_.matrix = AnisoPointFilm();
  struct Case {
    int mode;
    std::vector<double> azimuths;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {1, {45, -45, -45, 45, 45, -45, -45, 45}, {4, -1, -1, 5, -1, -1, -1, -1}},
      {3, {45, -45, -45, 45, 45, -45, -45, 45}, {4, -1, -1, 5, -1, -1, -1, -1}},
      {2, {45, -45}, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g.comppresent = 1;
    g.SampleType = 7;
    g.RetarderMode = c.mode;
    g.TakeData(0);
    const std::size_t n = 8 + c.codes.size();
    ASSERT_GE(static_cast<std::size_t>(g.PointCount), n);
    const std::vector<double> az = Azimuths(g);
    const std::vector<int> codes = Codes(g);
    EXPECT_EQ(std::vector<double>(az.begin() + 8, az.begin() + static_cast<long>(n)), c.azimuths);
    EXPECT_EQ(std::vector<int>(codes.begin() + 8, codes.begin() + static_cast<long>(n)), c.codes);
    // A second pass repeats them all without codes.
    EXPECT_TRUE(static_cast<std::size_t>(g.PointCount) == n ||
                static_cast<std::size_t>(g.PointCount) == 2 * n)
        << g.PointCount;
  }
}

// Without the retarder the fourth column is not measured: its elements
// have error -1 and come from the Jones description; the rest are the
// film's matrix.
TEST_F(AnisoPointTest, AMuellerMatrixPointWithoutTheRetarderIsTheFilmsMatrix) {
  PSG_Class& g = *CurrentPsg();
  const RMat4 film = AnisoPointFilm();
  port_.matrix = film;
  g.SampleType = 7;
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(PsgPointResult.measured, 1);
  const RMat4& mm = g.Sample.SampleMueller;
  const RMat4& err = g.Sample.SampleMuellerErr;
  for (int k : {1, 2, 4, 5, 6, 8, 9, 10}) {
    EXPECT_NEAR(mm.m[k], film.m[k], 1e-6) << k;
    EXPECT_GT(err.m[k], 0) << k;
  }
  for (int k : {3, 7, 11}) {
    EXPECT_EQ(err.m[k], -1) << k;
    // A non-depolarising sample: its Jones description gives the column.
    EXPECT_NEAR(mm.m[k], film.m[k], 1e-3) << k;
  }
  // The Jones ratios reproduce the film's matrix.
  const double t = kAnisoPointDeg;
  auto ratio = [t](double psi, double delta) {
    return Complex{std::tan(psi * t) * std::cos(delta * t),
                   std::tan(psi * t) * std::sin(delta * t)};
  };
  const Complex pp = ratio(PsgPointResult.psi, PsgPointResult.delta);
  const Complex sp = ratio(PsiDeltaSet.value[0], PsiDeltaSet.value[1]);
  const Complex ps = ratio(PsiDeltaSet.value[2], PsiDeltaSet.value[3]);
  const RMat4 j = MuellerNormalize(JonesToMueller(pp, {1, 0}, sp, ComplexMul(ps, pp)));
  for (int k : {1, 4, 5, 10}) EXPECT_NEAR(j.m[k], film.m[k], 1e-4) << k;
  EXPECT_LT(JonesQJ, 1e-4);
}

// Dynamic averaging on and every azimuth too dark: the sweep fails after
// its third azimuth and keeps the records it took.
TEST_F(AnisoPointTest, ADarkSweepFailsAndKeepsItsRecords) {
  PSG_Class& g = *CurrentPsg();
  g.SampleType = 7;
  g.DynamicAveraging = 1;
  g.I_MinUsable = 1e9;
  EXPECT_EQ(g.TakeData(0), kPointFailed);
  EXPECT_EQ(g.PointCount, 3);
  EXPECT_EQ(g.pointFailed, 1);
  EXPECT_EQ(PsgPointResult.measured, 0);
  // Off, the same light never fails the sweep.
  g.DynamicAveraging = 0;
  EXPECT_EQ(g.TakeData(0), kPointTaken);
}

// A generator whose Mueller-matrix preparation always finds the matrix ill
// determined: every point takes its second pass.
class AnisoPointIllDetermined : public PSG_Class {
 public:
  void MM_prep() override {
    PSG_Class::MM_prep();
    mm_nsing = 1;
    scales.push_back(mmScale);
  }
  std::vector<double> scales;
};

TEST_F(AnisoPointTest, TheSecondPassesAddTheirRecordsAtShiftedAzimuths) {
  port_.matrix = AnisoPointFilm();
  struct Case {
    int type;
    std::vector<double> azimuths;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {7,
       {-67.5, -45, -22.5, 0, 22.5, 45, 67.5, 90, -78.75, -56.25, -33.75, -11.25, 11.25, 33.75,
        56.25, 78.75},
       {-1, 3, -1, 0, -1, 2, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
      // The slightly anisotropic type: the first zone 15 degrees nearer to
      // 0, the pass started in the zone the polarizer is in, the extras at
      // -10 and 80.
      {1, {30, 90, 0, -30, -30, -10, 80, 15}, {2, 1, 0, 3, -1, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    AnisoPointIllDetermined g;
    g.Equalisation.Attn = CurrentPsg()->Equalisation.Attn;
    g.SampleType = c.type;
    g.PolTracking = 0;
    g.PolSetting = 30;
    g.PolMoveAzimuth(30, 0);
    ASSERT_EQ(g.TakeData(0), kPointTaken);
    EXPECT_EQ(Azimuths(g), c.azimuths);
    EXPECT_EQ(Codes(g), c.codes);
    // One second pass, at a tenth of the cut-off.
    ASSERT_EQ(g.scales.size(), 2u);
    EXPECT_DOUBLE_EQ(g.scales[0], 0.01);
    EXPECT_DOUBLE_EQ(g.scales[1], 0.001);
    EXPECT_EQ(PsgPointResult.measured, 1);
  }
}

// A Jones matrix with ss (or rho_pp) at 0 is divided by the 0.00001 of the
// reduction instead: the results are numbers.
TEST_F(AnisoPointTest, AVanishingSsOrRhoPpGivesFiniteResults) {
  PSG_Class& g = *CurrentPsg();
  const Complex zero{0, 0}, one{1, 0}, small{0.3, 0.1};
  for (const RMat4& m : {MuellerNormalize(JonesToMueller(one, zero, small, small)),
                         MuellerNormalize(JonesToMueller(zero, one, small, small))}) {
    port_.matrix = m;
    g.SampleType = 7;
    ASSERT_EQ(g.TakeData(0), kPointTaken);
    for (double v : {PsgPointResult.psi, PsgPointResult.delta, PsiDeltaSet.value[0],
                     PsiDeltaSet.value[1], PsiDeltaSet.value[2], PsiDeltaSet.value[3], JonesQJ})
      EXPECT_TRUE(std::isfinite(v)) << v;
    for (double v : g.Sample.SampleMueller.m) EXPECT_TRUE(std::isfinite(v));
  }
}

// A sample type outside 0 to 10 is refused with its number before anything
// moves or is measured; the type stays as it was set.
TEST_F(AnisoPointTest, AnUnknownSampleTypeIsRefusedAndNothingIsMeasured) {
  PSG_Class& g = *CurrentPsg();
  for (int type : {-1, 11}) {
    SCOPED_TRACE(type);
    const double azimuth = g.PolPos();
    boxes.boxes.clear();
    g.SampleType = type;
    EXPECT_EQ(g.TakeData(0), kPointNotMeasured);
    EXPECT_TRUE(boxes.Saw(StrPrintf("The sample type %d is not known.", type)));
    EXPECT_EQ(g.SampleType, type);
    EXPECT_EQ(g.PointCount, 0);
    EXPECT_EQ(PsgPointResult.measured, 0);
    EXPECT_EQ(g.PolPos(), azimuth);
  }
}

TEST_F(AnisoPointTest, ThePrincipalDeltaWindowIsAtLeastATenthWide) {
  double lo = 90, hi = 90;
  PrincipalDeltaWindow(&lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 89.95);
  EXPECT_DOUBLE_EQ(hi, 90.05);
  lo = 89, hi = 91;
  PrincipalDeltaWindow(&lo, &hi);
  EXPECT_EQ(lo, 89);
  EXPECT_EQ(hi, 91);
}

// A Delta that jumps over its window: the search halves its step at every
// change of direction and ends after 30 readings.
TEST_F(AnisoPointTest, ThePrincipalAngleSearchEndsAfterThirtyReadings) {
  PSG_Class& g = *CurrentPsg();
  AngleBase_Class* kept = CurrentAngleBase();
  AnisoPointBase base;
  CurrentAngleBaseSet(&base);
  base.storedAngle = 70;
  port_.step = 75.3;
  g.PrincipalAngleMin = 60, g.PrincipalAngleMax = 85, g.PrincipalAngleStep = 2;
  const double pol = g.PolPos();
  const int revs = Revs;
  const double found = g.PrincipalAngleSearch();
  CurrentAngleBaseSet(kept);
  EXPECT_NEAR(found, 75.3, 2.0 / 1024);
  EXPECT_EQ(base.storedAngle, found);
  EXPECT_EQ(Revs, revs);
  EXPECT_EQ(g.PolPos(), pol);
  EXPECT_NE(zt::ReadFileBytes(home.file("current.log")).find("ended after 30 readings"),
            std::string::npos);
}

// A move the goniometer refuses ends the search where it stands.
TEST_F(AnisoPointTest, AFailedMoveEndsThePrincipalAngleSearchWhereTheGoniometerStands) {
  PSG_Class& g = *CurrentPsg();
  AngleBase_Class* kept = CurrentAngleBase();
  AnisoPointBase base;
  CurrentAngleBaseSet(&base);
  base.storedAngle = 70;
  base.limit = 77;
  port_.matrix = AnisoPointIsotropic(25, 120);
  g.PrincipalAngleMin = 60, g.PrincipalAngleMax = 85, g.PrincipalAngleStep = 2;
  const double found = g.PrincipalAngleSearch();
  CurrentAngleBaseSet(kept);
  EXPECT_EQ(found, 76);
  EXPECT_NE(zt::ReadFileBytes(home.file("current.log")).find("ended early"), std::string::npos);
}

}  // namespace
