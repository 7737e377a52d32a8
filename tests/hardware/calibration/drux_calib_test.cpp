// The calibration command's type -1 against the controller simulator: the
// stored calibration declared valid after "hardinit", its other setters and
// the refusals.
#include <gtest/gtest.h>

#include <memory>

#include "core/profile_files.h"
#include "hardware/calibration/cal_system.h"
#include "hardware/calibration/drux_calib.h"
#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/hardware/link/top/init_fixture.h"

namespace {

using zt::CtlSim;

class DruxCalibTest : public zt::InitTest {};

TEST_F(DruxCalibTest, NotcalZeroDeclaresTheStoredCalibrationValid) {
  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Remote(DDE_HardInit, ""), "OK");
  ASSERT_EQ(Remote(DDE_HardStatus, ""), "Init=1, Cal=0");
  ASSERT_NE(CurMono, nullptr);
  CurMono->CalList = 0;
  ASSERT_NE(CurMono->ActiveList, 0);
  EXPECT_EQ(Remote(DDE_HardCal, "type=-1, notcal=0"), "OK");
  EXPECT_EQ(Remote(DDE_HardStatus, ""), "Init=1, Cal=1");
  // No calibrated detector was listed: the active ones count as calibrated.
  EXPECT_EQ(CurMono->CalList, CurMono->ActiveList);
  EXPECT_EQ(Remote(DDE_HardCal, "type=-1, notcal=1"), "OK");
  EXPECT_EQ(Remote(DDE_HardStatus, ""), "Init=1, Cal=0");
}

TEST_F(DruxCalibTest, TypeMinusOneSetsTheNamedConstantsAndRefusesOtherTypes) {
  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Remote(DDE_HardInit, ""), "OK");
  PSG_Class& psg = *CurrentPsg();
  EXPECT_EQ(Remote(DDE_HardCal,
                   "type=-1, ps=1.25, asuv=-2.5, attnir=0.9, callist=3, comppresent=1, "
                   "usesampleroll=1"),
            "OK");
  EXPECT_DOUBLE_EQ(psg.Polarizer.ps, 1.25);
  EXPECT_DOUBLE_EQ(psg.Analyzer.As[0], -2.5);
  EXPECT_DOUBLE_EQ(psg.Equalisation.Attn[1], 0.9);
  EXPECT_EQ(CurMono->CalList, 3);
  EXPECT_EQ(psg.comppresent, 1);
  EXPECT_EQ(psg.usesampleroll, 1);
  // The retarder's offsets and K (given as K + 2000).
  EXPECT_EQ(Remote(DDE_HardCal, "type=-1, azoff=0.5, eloff=-0.25, k=2001.5"), "OK");
  EXPECT_DOUBLE_EQ(psg.azoff, 0.5);
  EXPECT_DOUBLE_EQ(psg.eloff, -0.25);
  EXPECT_DOUBLE_EQ(psg.Retarder.K, 1.5);
  EXPECT_EQ(Remote(DDE_HardCal, "type=-1, stokestolfine=0.0005"),
            "OK TolFine=0.000500, TolCoarse=0.002000, LashF=0.1");

  struct Case {
    const char* args;
    const char* reply;
  } cases[] = {
      {"type=700, step=x", "Error: hardcal: step= needs a number"},
      {"type=421", "Error: Calibration type 421 is not available"},
      {"type=7", "Error: Calibration type 7 is not available"},
      {"type=1, revs=x", "Error: hardcal: revs= needs a number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Remote(DDE_HardCal, c.args), c.reply) << c.args;
    // A refused command changes nothing.
    EXPECT_EQ(Remote(DDE_HardStatus, ""), "Init=1, Cal=0") << c.args;
  }
}

TEST_F(DruxCalibTest, BeforeHardinitNothingIsSet) {
  EXPECT_EQ(Remote(DDE_HardCal, "type=-1, notcal=0"), "Error: Hardware not initialized");
  EXPECT_NE(SystemNotCalibrated.load(), 0);
}

// The window options of a remote call: the level (held to 102 .. 116 above
// 100), the fit mode's digits (units: ask, tens: which window), and the
// terms' modes switched on above level 100.
TEST_F(DruxCalibTest, TheWindowOptionsSetTheLevelAndTheWindowsToRecalibrate) {
  struct Case {
    const char* args;
    int level, mode, something, win1, win2, calcwindows;
  } cases[] = {
      {"", 0, 0, 0, 0, 0, 0},
      {"havewindows=150", 116, 0, 1, 1, 1, 3},
      {"fitwindows=101", 102, 0, 1, 1, 1, 3},
      {"fitwindows=3, havewindows=4", 4, 0, 1, 1, 1, 3},
      {"fitwindows=3, winfitmode=10", 3, 10, 1, 1, 0, 3},
      {"fitwindows=3, winfitmode=21", 3, 21, 1, 0, 1, 3},
      // Units digit 2: a remote call does not recalibrate, 3 never does; a
      // multi-wavelength level still fits, with neither window.
      {"fitwindows=3, winfitmode=2", 3, 2, 0, 0, 0, 3},
      {"fitwindows=3, winfitmode=13", 3, 13, 0, 0, 0, 3},
      {"fitwindows=104, winfitmode=22", 104, 22, 1, 0, 0, 3},
  };
  // No attachment with window effects: the level starts at 0, the fit mode
  // at 0.
  ResetAttachments();
  PSG_Class& g = *CurrentPsg();
  for (const Case& c : cases) {
    DDE_mode = 1;
    DDE_Args = c.args;
    g.WinEffects.offsetMode = g.WinEffects.winEffectsMode = g.WinEffects.rmode = 0;
    CalWindowOptions(g);
    DDE_mode = 0;
    EXPECT_EQ(g.level, c.level) << c.args;
    EXPECT_EQ(g.havewindows, c.level) << c.args;
    EXPECT_EQ(g.winfitmode, c.mode) << c.args;
    EXPECT_EQ(g.something, c.something) << c.args;
    EXPECT_EQ(g.fitwindows, c.something) << c.args;
    EXPECT_EQ(g.win1, c.win1) << c.args;
    EXPECT_EQ(g.win2, c.win2) << c.args;
    EXPECT_EQ(g.calcwindows, c.calcwindows) << c.args;
    const int modes = c.level > 100 ? 2 : 0;
    EXPECT_EQ(g.WinEffects.winEffectsMode, modes) << c.args;
    EXPECT_EQ(g.WinEffects.offsetMode, modes) << c.args;
    EXPECT_EQ(g.WinEffects.rmode, modes) << c.args;
  }
  // The delta-offset level alone also switches the modes on, for one call.
  DDE_mode = 1;
  DDE_Args = "fitdeloffsets=102";
  g.WinEffects.winEffectsMode = 4;
  g.WinEffects.offsetMode = g.WinEffects.rmode = 0;
  CalWindowOptions(g);
  EXPECT_EQ(g.fitdeloffsets, 102);
  EXPECT_EQ(g.WinEffects.winEffectsMode, 4);
  EXPECT_EQ(g.WinEffects.offsetMode, 2);
  DDE_Args = "";
  CalWindowOptions(g);
  EXPECT_EQ(g.fitdeloffsets, 0);
  DDE_mode = 0;
  DDE_Args.clear();
}

// The run's settings from CalConfig and the options, with their limits.
TEST_F(DruxCalibTest, TheRunsSettingsKeepTheirLimits) {
  struct Case {
    const char* config;
    int type;
    const char* args;
    int revs, pts;
    double span;
  } cases[] = {
      {"30 60 60 5 100 180", 1, "", 30, 60, 60},
      {"30 60 60 5 100 180", 1, "revs=0", 30, 60, 60},
      {"30 60 60 5 100 180", 1, "revs=-3", 30, 60, 60},
      {"30 60 60 5 100 180", 1, "revs=7, pts=3", 7, 5, 60},
      // The least span holds for the signed value.
      {"30 60 60 5 100 180", 1, "span=-90", 30, 60, 5},
      {"30 60 60 5 100 180", 0, "", 5, 100, 180},
      {"30 60 60 5 100 180", 0, "span=270", 5, 100, 180},
      {"0 60 60 5 100 180", 1, "", 5, 60, 60},
  };
  for (const Case& c : cases) {
    HardwareCnfPut("Hardware", "CalConfig", c.config);
    DDE_mode = 1;
    DDE_Args = c.args;
    CalSettingsFromOptions(c.type);
    DDE_mode = 0;
    EXPECT_EQ(CalSettings.revs, c.revs) << c.args;
    EXPECT_EQ(CalSettings.pts, c.pts) << c.args;
    EXPECT_EQ(CalSettings.span, c.span) << c.args;
  }
  DDE_Args.clear();
}

}  // namespace

namespace {

// A monochromator sensor test ends in the calibration command's common end
// like every other type: the detector mask "det=" chose is put back, the
// last calibration no longer counts as just made good, and the test's
// "pts=" (its passes) leaves the calibration's point count alone.
TEST_F(DruxCalibTest, AMonochromatorTestEndsInTheCommonEnd) {
  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Remote(DDE_HardInit, ""), "OK");
  ASSERT_NE(CurMono, nullptr);
  CalSettings = CalSettingsRec{};
  const int active = CurMono->ActiveList, pts = CalSettings.pts;
  CalibOkLast = 1;
  EXPECT_EQ(Remote(DDE_HardCal, "type=610, det=102, pts=3"), "Error: Wrong Monochromator Type");
  EXPECT_EQ(CalibOkLast.load(), 0);
  EXPECT_EQ(CurMono->ActiveList, active);
  EXPECT_EQ(CalSettings.pts, pts);
  EXPECT_EQ(CurrentPsg()->calibrating, 0);
}

}  // namespace
