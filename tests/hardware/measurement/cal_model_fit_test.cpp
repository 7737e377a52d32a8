// The model-based window calibration: the calibration sample is model slot
// 0 (an oxide on silicon), its thickness a parameter of the analysis fit.
// The points come from the train with the model as its sample and TRUE
// window retardances, with seeded Gaussian noise at the sigma AddData gives
// a stored point at its noise floor. The fit reports 90 % bars (1.65
// sigma): a recovered value lies within 4 bars of the truth; without noise
// the fit reaches the truth itself.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/regression/fit_startup.h"
#include "fit/regression/program_fit.h"
#include "hardware/measurement/model_mueller_at.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/hardware/psg/cal_bar_honesty.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/test_home.h"

namespace {

constexpr double kCalModSigma = 0.0005;
constexpr double kCalModThickness = 1000.0;  // Angstrom
constexpr double kCalModWin1 = 1.5, kCalModWin2 = 0.8;

class CalModelPort : public HardwarePort {
 public:
  bool ModelMuellerAt(double wvl, double aoi, RMat4* m) override {
    return ::ModelMuellerAt(wvl, aoi, m);
  }
};

class CalModelFitTest : public GenCalcTest {
 protected:
  void SetUp() override {
    GenCalcTest::SetUp();
    ResetProfileFilesState();
    FitParmList_ResetForTests();
    FitArrays_ResetForTests();
    FitRegression_Startup();
    FitArraysAllocate();
    InstallFitPort();
    ports::RegisterHardware(&port_);
    psg_ = std::make_unique<PSG_Class>();
    CurrentPsgSet(psg_.get());
    oxide_ = Layer({1.46, 0.0}, kCalModThickness);
    Build(0, {Layer({3.87, 0.02}, 0.0), oxide_});
    ASSERT_EQ(FitParmAddRemove(1, static_cast<int>(FitParmKind::Thickness), 0, 0, 1, 0.0f, 5000.0f,
                               0.0f, -1, 1.0f),
              1);
  }
  void TearDown() override {
    ResetCurrentPsg();
    psg_.reset();
    ports::RegisterHardware(nullptr);
    FitParmList_ResetForTests();
    FitArrays_ResetForTests();
    ResetProfileFilesState();
    GenCalcTest::TearDown();
  }
  // Three wavelength slots of n points each over half a polarizer turn,
  // measured through the model with the TRUE windows, with noise. With
  // the retarder the points also pass the automatic retarder at a few
  // tilts, which the fitted train then leaves out (a wrong model).
  void Synthesise(double noise, unsigned seed, int n = 24, bool retarder = false) {
    PSG_Class& g = *psg_;
    ASSERT_EQ(g.PSGCalc_AllocStorage(3 * n + 2, 1), 0);
    g.SavedCount = 0;
    const double wvls[3] = {3000, 5000, 9000};
    for (int s = 0; s < 3; ++s) {
      for (int k = 0; k < n; ++k) {
        CalPoint p;
        p.pol = -80.0 + 180.0 * k / n;
        p.wvl = wvls[s];
        p.ang = 70;
        p.Slot = s;
        p.Detector = 0;
        p.dAlpha = p.dBeta = kCalModSigma;
        p.az = retarder ? 6.0 * (k % 3) - 6.0 : 0.0;
        p.el = retarder ? 4.0 * (k % 2) : 0.0;
        g.SavedCalPoints[static_cast<std::size_t>(g.SavedCount++)] = p;
      }
    }
    g.Equalisation.Attn[0] = 1.0;
    g.havewindows = 0;
    g.calcwindows = 3;
    g.win1 = g.win2 = 1;
    g.WinEffects.winEffectsMode = 2;
    g.WinEffects.Ret1 = kCalModWin1;
    g.WinEffects.Ret2 = kCalModWin2;
    g.WinEffects.CalWvlMin = 3000;
    g.WinEffects.CalWvlMax = 9000;
    g.FitSampleType = 10;
    g.comppresent = retarder ? 1 : 0;
    g.Retarder.calcmode = 5;
    g.Retarder.K = 11.25;
    oxide_->thickness = kCalModThickness;
    g.CalWorkingSelect([](const CalPoint&) { return true; });
    g.CalcCacheClear();
    g.CacheSnap.forceRefresh = 1;
    g.CalSetsGenerate(-1);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int k = 0; k < g.SavedCount; ++k) {
      CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
      ASSERT_TRUE(std::isfinite(p.AlphaGen)) << k;
      p.AlphaMeas = p.AlphaGen + noise * p.dAlpha * gauss(rng);
      p.BetaMeas = p.BetaGen + noise * p.dBeta * gauss(rng);
      g.SavedCalPoints[static_cast<std::size_t>(k)] = p;
    }
    // The calibration's start: no window retardance, the nominal oxide,
    // the train without the retarder.
    g.comppresent = 0;
    g.WinEffects.Ret1 = g.WinEffects.Ret2 = 0;
    oxide_->thickness = 900.0;
    g.CalcCacheClear();
    g.CacheSnap.forceRefresh = 1;
  }
  std::string DiagnoseLog() const { return zt::ReadFileBytes(home_.file("diagnose.log")); }

  zt::TestHome home_;
  CalModelPort port_;
  std::unique_ptr<PSG_Class> psg_;
  IndexLayer* oxide_ = nullptr;
};

TEST_F(CalModelFitTest, RecoversTheOxideThicknessAndTheWindowRetardances) {
  FitParmSet& parms = ProgramFitProblem().parms;
  for (double noise : {0.0, 1.0}) {
    Synthesise(noise, 71);
    PSG_Class& g = *psg_;
    const double chi = g.FCalMod(0);
    EXPECT_LT(chi, noise == 0 ? 1e-6 : 3.0);
    const std::string name = parms.records[0].name;
    const double barT = g.SRFit_ParmErrorByName(name);
    struct Value {
      const char* what;
      double value, bar, truth, exact;
    } const values[] = {
        {"thickness", oxide_->thickness, barT, kCalModThickness, 1e-4},
        {"Win1", g.WinEffects.Ret1, g.WinEffectsErr.Ret1, kCalModWin1, 1e-6},
        {"Win2", g.WinEffects.Ret2, g.WinEffectsErr.Ret2, kCalModWin2, 1e-6},
    };
    for (const Value& v : values) {
      if (noise == 0) {
        EXPECT_NEAR(v.value, v.truth, v.exact) << v.what;
      } else {
        EXPECT_GT(v.bar, 0) << v.what;
        EXPECT_LT(std::fabs(v.value - v.truth), 4 * v.bar) << v.what << " bar " << v.bar;
      }
    }
    // The sample model's own record stays neutral: the windows act once.
    EXPECT_EQ(Models[0].options.WinEffects.Ret1, 0);
    EXPECT_EQ(Models[0].options.WinEffects.Ret2, 0);
    EXPECT_EQ(g.FitSampleType, 10);
  }
}

// Over 20 seeds the thickness and window bars are honest (the band
// 0.45..1.7 of cal_bar_honesty.h: a false failure about 3e-4 for the three
// constants); points that passed the retarder, which the fitted train
// leaves out, fail the same check within four seeds. Eight points a slot
// keep each seed short.
TEST_F(CalModelFitTest, TheBarsAreHonestAndAWrongModelIsCaught) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const CalDrvRun run = [&](unsigned seed, bool wrong) {
    Synthesise(1.0, seed, 8, wrong);
    PSG_Class& g = *psg_;
    g.FCalMod(0);
    const double barT = g.SRFit_ParmErrorByName(parms.records[0].name);
    return std::vector<CalDrvValue>{
        {"thickness", oxide_->thickness, barT, kCalModThickness, 0},
        {"Win1", g.WinEffects.Ret1, g.WinEffectsErr.Ret1, kCalModWin1, 0},
        {"Win2", g.WinEffects.Ret2, g.WinEffectsErr.Ret2, kCalModWin2, 0}};
  };
  EXPECT_EQ(CalDrvHonesty(run, false, 20, 0.45, 1.7), "");
  EXPECT_NE(CalDrvHonesty(run, true, 4, 0.45, 1.7), "");
}

// Which window groups enter: the delta offsets only with fitdeloffsets,
// the dispersion only above level 102 and never with window mode 4.
TEST_F(CalModelFitTest, TheOptionsAndTheLevelGateTheWindowGroups) {
  struct Case {
    int fitdel, level, winMode;
    bool del1, disp1, disp2;
  } const cases[] = {{0, 0, 2, false, false, false},
                     {1, 0, 2, true, false, false},
                     {0, 104, 2, false, true, false},
                     {0, 107, 2, false, true, true},
                     {0, 107, 4, false, false, false}};
  for (const Case& c : cases) {
    zt::WriteFileBytes(home_.file("diagnose.log"), "");
    Synthesise(0, 73);
    PSG_Class& g = *psg_;
    g.fitLog = 1;
    g.fitdeloffsets = c.fitdel;
    g.level = c.level;
    g.WinEffects.winEffectsMode = c.winMode;
    g.FCalMod(0);
    const std::string log = DiagnoseLog();
    EXPECT_NE(log.find("FCmodWin12"), std::string::npos) << c.level;
    EXPECT_EQ(log.find("FCmodDel1") != std::string::npos, c.del1) << c.fitdel << " " << c.level;
    EXPECT_EQ(log.find("FCmodDisp1") != std::string::npos, c.disp1) << c.level << " " << c.winMode;
    EXPECT_EQ(log.find("FCmodDisp2") != std::string::npos, c.disp2) << c.level << " " << c.winMode;
    EXPECT_EQ(g.WinEffects.DelUsesWinDisp, 0) << c.fitdel;
  }
}

// A fit that cannot evaluate (no sample model answers) hands back the
// failure value with the windows and the sample as they were.
TEST_F(CalModelFitTest, AFailedFitKeepsTheStartConstants) {
  Synthesise(0, 79);
  ports::RegisterHardware(nullptr);
  PSG_Class& g = *psg_;
  g.WinEffects.Ret1 = 0.25;
  const double chi = g.FCalMod(0);
  EXPECT_FALSE(chi < 8e99) << chi;
  EXPECT_EQ(g.WinEffects.Ret1, 0.25);
  EXPECT_EQ(oxide_->thickness, 900.0);
}

}  // namespace
