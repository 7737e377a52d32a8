// The compensator stage of the optical train: the tilted plate in the
// five-beam pattern with windows against the Mueller-calculus reference of
// fixtures/psg_train_reference.py (plate eigenwaves, Fresnel ratio,
// diattenuation), and the stage's own edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "core/profile_files.h"
#include "hardware/link/window_corrections.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/hardware/psg/fixtures/compensator_stage_reference.inc"

// Each test gets a fresh PSG_Class and drives it at one of two levels: the whole train through
// PSGCalc_ModelAlphaBeta after ScriptTrain, or CompensatorStage alone on the beams that OneSet
// prepares. Profile file state and the retarder material live outside that object, so set-up and
// tear-down put them back by hand.
class CompensatorStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
    psg_->Equalisation.Attn[0] = 1.0;
  }
  void TearDown() override {
    psg_.reset();
    // The thickness test switches the material to 4, and destroying psg_ does not undo that, so 5
    // is selected again for whichever test runs next.
    RetarderMaterialSet(5);
    ResetProfileFilesState();
  }
  // The script's train: pattern mode 2, windows, offsets and rotations,
  // and its plate constants.
  void ScriptTrain() {
    PSG_Class& g = *psg_;
    g.beampattern = 2;
    g.usesampleroll = 1;
    g.Sample.div = kCompDiv;
    g.calcwindows = 3;
    g.WinEffects.winEffectsMode = 2;
    g.WinEffects.Ret1 = 1.5;
    g.WinEffects.Ret2 = 0.8;
    g.WinEffects.offsetMode = 1;
    g.WinEffects.DelOff[0] = 2.0;
    g.WinEffects.DelSplit = 0.3;
    g.havewindows = 1;
    g.WinEffects.rmode = 2;
    g.WinEffects.rt1 = 0.7;
    g.WinEffects.rt2 = -0.4;
    g.comppresent = 1;
    RetarderElement& r = g.Retarder;
    r.azoff = 0.3, r.eloff = -0.2, r.K = 11.25;
    r.WobFreq = 0.1, r.wax = 0.4, r.wbx = -0.3, r.way = 0.2, r.wby = 0.5;
    r.g1 = 1.5, r.g3 = -2.0, r.g0 = 3.0;
    // The function ignores its argument, so one value, 0.004, holds for every reference case and
    // can be compared exactly.
    r.DiattenuationFn = [](double) { return 0.004; };
  }
  // One point and its light set ready for the stage alone.
  BeamSet& OneSet(int mode, double az, double el) {
    PSG_Class& g = *psg_;
    g.PointCount = 1;
    CalPoint& p = g.CalPoints[0];
    p.wvl = 5000, p.az = az, p.el = el, p.pol = 0;
    BeamSet& set = g.LightSets[0];
    BeamPatternInit(set, mode, 0.5, 0, 5000);
    set.PointIndex = 0;
    for (int k = 0; k < set.Count; ++k) {
      Beam& b = set.Beams[k];
      // S1 equal to S0 with S2 and S3 zero is fully linearly polarised light of unit intensity, so
      // a loss shows in S0 and a turn of the frame moves S1 into S2.
      b.S0 = 1, b.S1 = 1, b.S2 = 0, b.S3 = 0;
    }
    // The reference points into psg_->LightSets[0], so a later OneSet call refills the very set an
    // earlier caller still holds.
    return set;
  }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(CompensatorStageTest, TiltedPlateInTheTrainMatchesTheMuellerReference) {
  ScriptTrain();
  PSG_Class& g = *psg_;
  g.PointCount = 1;
  // Columns of a row: 0 plate mode, 1 and 2 plate az and el, 3 and 4 sample psi and delta, 5
  // polariser, 6 angle of incidence, 7 analyser, 8 and 9 the expected alpha and beta.
  for (const auto& c : kCompensatorCases) {
    g.Retarder.calcmode = static_cast<int>(c[0]);
    CalPoint& p = g.CalPoints[0];
    p.az = c[1], p.el = c[2], p.pol = c[5], p.ang = c[6], p.wvl = 5000;
    g.Sample.SlotPsi[0] = c[3];
    g.Sample.SlotDelta[0] = c[4];
    g.Sample.SlotDepol[0] = 0;
    g.Analyzer.As[0] = c[7];
    const AlphaBeta ab = g.PSGCalc_ModelAlphaBeta(0);
    ASSERT_EQ(g.TrainFailure, nullptr);
    EXPECT_NEAR(ab.alpha, c[8], 1e-12) << c[0] << " " << c[1] << " " << c[2] << " " << c[5];
    EXPECT_NEAR(ab.beta, c[9], 1e-12) << c[0] << " " << c[1] << " " << c[2] << " " << c[5];
    EXPECT_EQ(g.Retarder.Diattenuation, 0.004);
  }
}

TEST_F(CompensatorStageTest, CachedPlateIsBitIdenticalToTheUncachedOne) {
  ScriptTrain();
  PSG_Class& g = *psg_;
  g.Retarder.calcmode = 4;
  // Columns are pol, az, el and wavelength. All four differ from point to point, so a plate value
  // carried over from another point would change the result.
  const double pts[][4] = {
      {20, 6, -4, 5000}, {-35, -9.5, 2, 6300}, {60, 0.3, -0.2, 4200}, {85, 14, 11, 3000}};
  const int n = static_cast<int>(std::size(pts));
  g.PointCount = n;
  for (int i = 0; i < n; ++i) {
    CalPoint& p = g.CalPoints[static_cast<std::size_t>(i)];
    p.pol = pts[i][0], p.az = pts[i][1], p.el = pts[i][2], p.wvl = pts[i][3], p.ang = 70;
  }
  g.Sample.SlotPsi[0] = 30, g.Sample.SlotDelta[0] = 120;
  auto evaluate = [&](std::vector<double>& out, bool reversed) {
    out.assign(static_cast<std::size_t>(n) * 2, 0.0);
    for (int k = 0; k < n; ++k) {
      // Reversed order visits points 3, 2, 1, 0, but results are still stored by point number, so
      // the buffers stay comparable byte for byte while the evaluation sequence differs.
      const int i = reversed ? n - 1 - k : k;
      const AlphaBeta ab = g.PSGCalc_ModelAlphaBeta(i);
      out[static_cast<std::size_t>(i) * 2] = ab.alpha;
      out[static_cast<std::size_t>(i) * 2 + 1] = ab.beta;
    }
  };
  std::vector<double> plain, fit, valid;
  g.CalcCacheClear();
  evaluate(plain, false);
  g.CalcCacheFitMode();
  evaluate(fit, true);
  g.CalcCacheAllValid();
  evaluate(valid, true);
  // The byte comparison below would also accept two identical NaN patterns, so a finite first
  // value is required before it.
  ASSERT_TRUE(std::isfinite(plain[0]));
  EXPECT_EQ(std::memcmp(plain.data(), fit.data(), plain.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(plain.data(), valid.data(), plain.size() * sizeof(double)), 0);
}

TEST_F(CompensatorStageTest, WithoutCompensatorTheBeamsPassUnchanged) {
  BeamSet& set = OneSet(2, 5, 3);
  psg_->comppresent = 0;
  psg_->CompensatorStage(0);
  for (int k = 0; k < set.Count; ++k) {
    EXPECT_EQ(set.Beams[k].S0, 1.0);
    EXPECT_EQ(set.Beams[k].S1, 1.0);
  }
}

TEST_F(CompensatorStageTest, BeamAlongTheNormalMeetsOnlyTheDiattenuation) {
  // An untilted plate and frame: the single beam lies along W.
  BeamSet& set = OneSet(0, 0, 0);
  PSG_Class& g = *psg_;
  g.comppresent = 1;
  g.Retarder.calcmode = 4;
  g.Retarder.DiattenuationFn = [](double) { return 0.01; };
  g.CompensatorStage(0);
  const Beam& b = set.Beams[0];
  // The plate takes the fraction 0.01 from S0 and S1 alike: 1 * (1 - 0.01) = 0.99. The
  // polarisation state itself stays as it was.
  EXPECT_NEAR(b.S0, 0.99, 1e-15);
  EXPECT_NEAR(b.S1, 0.99, 1e-15);
  EXPECT_NEAR(b.S2, 0.0, 1e-15);
  EXPECT_NEAR(b.S3, 0.0, 1e-15);
  // Without a diattenuation function, nothing at all.
  g.Retarder.DiattenuationFn = nullptr;
  // The first run left the beams at 0.99, so they are refilled to 1 before the second; set still
  // refers to the same beams.
  OneSet(0, 0, 0);
  g.CompensatorStage(0);
  EXPECT_NEAR(set.Beams[0].S0, 1.0, 1e-15);
  EXPECT_NEAR(set.Beams[0].S1, 1.0, 1e-15);
  // The stored value must drop back to zero rather than keep the 0.01 of the previous run.
  EXPECT_EQ(g.Retarder.Diattenuation, 0.0);
}

TEST_F(CompensatorStageTest, LayerModelBlocksTheCentralBeamAndTurnsTheOthers) {
  PSG_Class& g = *psg_;
  g.comppresent = 1;
  g.Retarder.calcmode = 6;
  int calls = 0;
  double thickness = 0;
  // A layer model that passes half the light.
  g.ArLayerMuellerAt = [&](double, double, double, double t, double, double, double, double) {
    ++calls;
    thickness = t;
    RMat4 m{};
    // Indices 0, 5, 10 and 15 are the diagonal of the flat 4x4 matrix, so the layer halves every
    // Stokes component and leaves them unmixed.
    for (int i = 0; i < 4; ++i) m.m[5 * i] = 0.5;
    return m;
  };
  g.Retarder.K = 7;
  BeamSet& set = OneSet(2, 4, -3);
  g.CompensatorStage(0);
  // Of the five beams in the pattern the central one is blocked without asking the layer model,
  // which leaves four calls.
  EXPECT_EQ(calls, 4);
  // The model receives the base thickness of 2000 plus K, here 2000 + 7.
  EXPECT_EQ(thickness, 2007.0);
  for (int k = 0; k < set.Count; ++k) {
    const Beam& b = set.Beams[k];
    if (b.Centre != 0) {
      EXPECT_EQ(b.S0, 0.0);
      EXPECT_EQ(b.S1, 0.0);
    } else {
      EXPECT_NEAR(b.S0, 0.5, 1e-15);
      // A rotation shares the halved S1 between S1 and S2 but keeps the sum of squares, 0.5 * 0.5
      // = 0.25, so the check holds for any angle of turn.
      EXPECT_NEAR(b.S1 * b.S1 + b.S2 * b.S2, 0.25, 1e-15);
    }
  }
}

TEST_F(CompensatorStageTest, ThicknessFollowsGratingAndDispersionTerms) {
  RetarderElement& r = psg_->Retarder;
  r.K = 10, r.K_2[2] = 0.5;
  EXPECT_EQ(r.RetarderThicknessAt(0.4, 2), 2010.5);
  EXPECT_EQ(r.RetarderThicknessAt(0.4, 12), 2010.0);  // beyond the list: grating 0
  r.K1 = 2, r.K2 = 3;
  const double c = 0.5 / 0.4;
  // With c = 1.25 the K1 factor is 1 + 0.001 * 1.5625 = 1.0015625, giving 2013.6414, and the K2
  // term adds 3 * 0.25 = 0.75, about 2014.3914 in all. Both corrections vanish when K1 and K2 are
  // zero, as in the two checks above.
  EXPECT_DOUBLE_EQ(r.RetarderThicknessAt(0.4, 2), 2010.5 * (1 + 0.0005 * 2 * c * c) + 3 * (c - 1));
  // Material: the stage's model number picks the extraordinary index.
  RetarderMaterialSet(4);
  EXPECT_EQ(ExtIndex(0.5), ExtIndexE(0.5));
  RetarderMaterialSet(5);
  EXPECT_EQ(ExtIndex(0.5), ExtIndexA(0.5));
}

}  // namespace
