// The refit of stored calibration points ("hardcal" types 400 to 420) and
// the equalisation table (type 500), after a fine calibration over the
// controller simulator. The simulator modulates with TRUE constants of its
// instrument file ([Simulation] Ps, As[0], Attn[0]); the program starts
// from nominal ones. A refit of the same points reaches the same optimum,
// so it prints the same constants; one from the file the run saved differs
// only by the file's rounding (5 decimals of the coefficients).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "data/data_set.h"
#include "graphs/graph_state.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

constexpr double kRefitPs = 0.35, kRefitAs = 1.7, kRefitAttn = 1.06;
constexpr const char* kRefitFine = "hardcal(type=1, pts=20, revs=3, det=0, nopolhome)";

class HardCalRefitSimTest : public zt::ModelSimTest {
 protected:
  std::unique_ptr<zt::CtlSim> StartTrue() {
    const std::string path = Instrument();
    auto put = [&path](const char* key, double value) {
      platform::ProfileWriteString("Simulation", key, StrPrintf("0 0 0 %.17g", value).c_str(),
                                   path);
    };
    put("Ps", kRefitPs);
    put("As[0]", kRefitAs);
    put("Attn[0]", kRefitAttn);
    auto sim = StartWithModel("generator");
    if (sim) Nominal();
    return sim;
  }
  static void Nominal() {
    PSG_Class& g = *CurrentPsg();
    g.Polarizer.ps = 0;
    g.Analyzer.As[0] = 0;
    g.Equalisation.Attn[0] = 1;
  }
  // The reply with its fit figures (MSE and chi-square) cut off: the
  // constants and their bars from ", Ps=" on, without the means.
  static std::string Constants(const std::string& reply) {
    const std::size_t at = reply.find(", Ps=");
    const std::size_t end = reply.find(", <I>=");
    if (at == std::string::npos || end == std::string::npos) return "no constants: " + reply;
    return reply.substr(at, end - at);
  }
  std::string Diagnose() { return zt::ReadFileBytes(home.file("diagnose.log")); }
};

// With noise (so that the fit has work to do) the refit of the kept
// points prints the run's constants to the printed digits, and is judged
// like the run: the system is calibrated again. Both end with the graph
// showing the calibration data, the run's points drawn over their
// polarizer, the refit's with "unwrapgraph=" over their place in the list.
TEST_F(HardCalRefitSimTest, ARefitOfTheBackupPointsRepliesTheRunsConstants) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  ASSERT_EQ(sim->Control("das seed 3"), "OK");
  GraphSel.graphClass = kGraphExpOnly;
  const std::string run = RunCommandBuffer(kRefitFine);
  ASSERT_EQ(run.rfind("MSE=", 0), 0u) << run;
  EXPECT_EQ(GraphSel.graphClass, kGraphCalibration);
  PSG_Class& g = *CurrentPsg();
  ASSERT_GT(g.SavedCount, 1);
  for (int i = 0; i < g.SavedCount; ++i) {
    const CalPoint& p = g.SavedCalPoints[static_cast<std::size_t>(i)];
    EXPECT_EQ(p.GraphAbscissa, p.pol) << i;
  }
  const std::size_t readings = sim->LogLines("> B010").size();
  Nominal();
  GraphSel.graphClass = kGraphExpOnly;
  const std::string refit = RunCommandBuffer("hardcal(type=401, usebackup, unwrapgraph=1)");
  EXPECT_EQ(GraphSel.graphClass, kGraphCalibration);
  for (int i = 0; i < g.SavedCount; ++i)
    EXPECT_EQ(g.SavedCalPoints[static_cast<std::size_t>(i)].GraphAbscissa, i);
  ASSERT_EQ(refit.rfind("MSE=", 0), 0u) << refit;
  EXPECT_EQ(Constants(refit), Constants(run));
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  EXPECT_EQ(sim->LogLines("> B010").size(), readings);
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_NE(log.find("ReFitting existing cal data type 1..."), std::string::npos);
}

// The round trip of the calibration data file: the points a run appends
// to "savefile=" come back from "openfile=" as they were measured (to the
// file's 5 decimals, whatever the polarizer offset held when the file is
// read: each block carries its own), and fitted again they give the run's
// constants. The rounding of each coefficient and azimuth (at most 5e-6)
// moves the noise-free optimum; the rotating analyzer's strong
// correlation of Ps with As magnifies that in Ps and As, so they are held
// to 3 units of the 4th decimal that the reply prints, Psi and Delta to
// 1e-4 degree and Attn to 1e-5.
TEST_F(HardCalRefitSimTest, AFileSavedByTheRunRefitsToTheRunsConstants) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  const std::string run =
      RunCommandBuffer("hardcal(type=1, pts=20, revs=3, det=0, nopolhome, savefile=t.cal)");
  ASSERT_EQ(run.rfind("MSE=", 0), 0u) << run;
  PSG_Class& g = *CurrentPsg();
  const double ps = g.Polarizer.ps, as = g.Analyzer.As[0], attn = g.Equalisation.Attn[0];
  const double psi = g.Sample.SlotPsi[0], delta = g.Sample.SlotDelta[0];
  std::vector<CalPoint> measured;
  for (int i = 0; i < g.SavedCount; ++i)
    measured.push_back(g.SavedCalPoints[static_cast<std::size_t>(i)]);
  g.SavedCount = 0;
  Nominal();
  g.Sample.SlotPsi[0] = 45, g.Sample.SlotDelta[0] = 90;
  const std::string refit = RunCommandBuffer("hardcal(type=401, openfile=t.cal)");
  ASSERT_EQ(refit.rfind("MSE=", 0), 0u) << refit;
  ASSERT_EQ(g.SavedCount, static_cast<int>(measured.size()));
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const CalPoint &a = measured[i], &b = g.SavedCalPoints[i];
    SCOPED_TRACE(i);
    EXPECT_NEAR(b.pol, a.pol, 5e-6 + 1e-12);
    EXPECT_NEAR(b.AlphaMeas, a.AlphaMeas, 5e-6 + 1e-12);
    EXPECT_NEAR(b.BetaMeas, a.BetaMeas, 5e-6 + 1e-12);
    EXPECT_NEAR(b.wvl, a.wvl, 5e-6);
    EXPECT_EQ(b.Detector, a.Detector);
    EXPECT_EQ(b.Slot, a.Slot);
  }
  EXPECT_NEAR(g.Polarizer.ps, ps, 3e-4);
  EXPECT_NEAR(g.Analyzer.As[0], as, 3e-4);
  EXPECT_NEAR(g.Equalisation.Attn[0], attn, 1e-5);
  EXPECT_NEAR(g.Sample.SlotPsi[0], psi, 1e-4);
  EXPECT_NEAR(g.Sample.SlotDelta[0], delta, 1e-4);
  // Type 405 reads the file, fits nothing and still gives the result
  // stage's reply with the constants as they stand.
  g.Polarizer.ps = 0.125;
  const std::string none = RunCommandBuffer("hardcal(type=405, openfile=t.cal)");
  EXPECT_EQ(none.rfind("MSE=0.000 (", 0), 0u) << none;
  EXPECT_NE(none.find(", Ps=0.1250\xB1"), std::string::npos) << none;
}

// Nothing to refit is an error, never a finished calibration.
TEST_F(HardCalRefitSimTest, ARefitWithoutPointsRepliesAnError) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.SavedCount = 0;
  const std::string cnfBefore = zt::ReadFileBytes(HardwareCnfPath());
  EXPECT_EQ(RunCommandBuffer("hardcal(type=401, usebackup)"), "Error: No backup data available");
  const std::string reply = RunCommandBuffer("hardcal(type=419)");
  const std::string none = "No data found in <" + platform::ProgramFolder() + "calwork.cal>";
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find(none), std::string::npos) << reply;
  EXPECT_NE(zt::ReadFileBytes(home.file("current.log")).find(none), std::string::npos);
  EXPECT_EQ(zt::ReadFileBytes(HardwareCnfPath()), cnfBefore);
  EXPECT_EQ(g.Polarizer.ps, 0);
}

// Type 500: pts + 1 rows from wvl1 to wvl2 inclusive, each with its photon
// energy (12400 / wvl eV); without equalisation entries the As column of
// the first range is 0 against its reference.
TEST_F(HardCalRefitSimTest, TheEqualisationTableWritesPtsPlusOneRows) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer("hardcal(type=500, pts=10, wvl1=3000, wvl2=5000)");
  EXPECT_EQ(reply, "OK");
  const std::string diag = Diagnose();
  const std::size_t head = diag.find("wvl\teph\tas0\tattn0\t");
  ASSERT_NE(head, std::string::npos) << diag;
  std::vector<std::string> rows;
  std::size_t at = diag.find('\n', head) + 1;
  while (at < diag.size()) {
    const std::size_t end = diag.find('\n', at);
    std::string line = diag.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    rows.push_back(line);
    at = end + 1;
  }
  ASSERT_EQ(rows.size(), 11u) << diag;
  double first = 0, last = 0, eph = 0, as0 = 1;
  ASSERT_EQ(std::sscanf(rows.front().c_str(), "%lf %lf %lf", &first, &eph, &as0), 3);
  EXPECT_EQ(as0, 0);
  ASSERT_EQ(std::sscanf(rows.back().c_str(), "%lf", &last), 1);
  EXPECT_EQ(first, 3000);
  EXPECT_EQ(last, 5000);
  EXPECT_NEAR(eph, 12400.0 / 3000, 5e-4);
}

// Bad input is refused with a clear error and reads or writes nothing.
TEST_F(HardCalRefitSimTest, BadInputGetsAClearErrorAndChangesNothing) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer(kRefitFine).rfind("MSE=", 0), 0u);
  PSG_Class& g = *CurrentPsg();
  const double ps = g.Polarizer.ps;
  const int saved = g.SavedCount;
  const std::string cnfBefore = zt::ReadFileBytes(HardwareCnfPath());
  const std::string diagBefore = Diagnose();
  zt::WriteFileBytes(home.file("up.cal"), "x\n");
  const char* const bad[] = {
      "hardcal(type=421)",
      "hardcal(type=401, openfile=/etc/hosts)",
      "hardcal(type=401, openfile=../up.cal)",
      "hardcal(type=401, openfile=nul)",
      "hardcal(type=401, openfile=)",
      "hardcal(type=500, pts=0)",
  };
  for (const char* command : bad) {
    const std::string reply = RunCommandBuffer(command);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << command << ": " << reply;
  }
  EXPECT_EQ(g.Polarizer.ps, ps);
  EXPECT_EQ(g.SavedCount, saved);
  EXPECT_EQ(zt::ReadFileBytes(HardwareCnfPath()), cnfBefore);
  EXPECT_EQ(Diagnose(), diagBefore);
}

// The refit needs no link: with the simulator gone it still fits the kept
// points, to the same constants, and the configuration stays as it was.
TEST_F(HardCalRefitSimTest, AKilledSimulatorLeavesTheRefitsConstantsAsTheyWere) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer(kRefitFine).rfind("MSE=", 0), 0u);
  PSG_Class& g = *CurrentPsg();
  const double ps = g.Polarizer.ps, as = g.Analyzer.As[0], attn = g.Equalisation.Attn[0];
  const std::string cnfBefore = zt::ReadFileBytes(HardwareCnfPath());
  sim->Kill();
  const std::string reply = RunCommandBuffer("hardcal(type=401, usebackup)");
  EXPECT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
  EXPECT_NEAR(g.Polarizer.ps, ps, 1e-9);
  EXPECT_NEAR(g.Analyzer.As[0], as, 1e-9);
  EXPECT_NEAR(g.Equalisation.Attn[0], attn, 1e-9);
  EXPECT_EQ(zt::ReadFileBytes(HardwareCnfPath()), cnfBefore);
}

// Only the polarizer's move back to its rest position at the end needs the
// link (after the killed refit above the polarizer already stands there,
// so nothing is sent): with the polarizer moved away before the link went,
// the reply says the link is lost before the result lines, and the
// refit's constants stand.
TEST_F(HardCalRefitSimTest, ARefitThatCannotMoveThePolarizerBackSaysTheLinkIsLost) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer(kRefitFine).rfind("MSE=", 0), 0u);
  PSG_Class& g = *CurrentPsg();
  const double ps = g.Polarizer.ps, as = g.Analyzer.As[0];
  ASSERT_EQ(g.PolMoveTo(ps + 75), 1);
  sim->Kill();
  const std::string reply = RunCommandBuffer("hardcal(type=401, usebackup)");
  // The link's own error, then the result lines.
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("\nMSE="), std::string::npos) << reply;
  EXPECT_NEAR(g.Polarizer.ps, ps, 1e-9);
  EXPECT_NEAR(g.Analyzer.As[0], as, 1e-9);
}

// "expappend=1": the reference sample's calibration points reduced like a
// measured point go into data set 0 (the user's other sets untouched), and
// their Psi and Delta are the simulator's sample ("genpoint" at the
// points' wavelength and angle) within 4 of the reduction's bars (the
// sigmas of the fit; a Gaussian value misses that with probability 6e-5).
// "simyd=1" adds each zone's figures to the reply.
TEST_F(HardCalRefitSimTest, TheCalibrationPointsGoIntoDataSetZeroAsTheSample) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  ASSERT_EQ(sim->Control("das seed 7"), "OK");
  // Data set 0 as the program's start makes it.
  DataSet_Allocate(&ExpData[0], 0, 0);
  const int otherBefore = ExpData[1].numPoints;
  CurrentPsg()->SampleType = 0;
  CurrentPsg()->RetarderMode = 0;
  const std::string reply = RunCommandBuffer(
      "hardcal(type=1, pts=20, revs=3, det=0, nopolhome, expappend=1, simyd=1, dl_calib=1)");
  ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
  // The calibration's trace: the zones chosen, then every point reduced.
  const std::string diag = Diagnose();
  EXPECT_NE(diag.find("Num=20, bNum=20, ndet=0, npsidel=0, ptarget="), std::string::npos);
  const std::size_t trace = diag.find("SimToExp:");
  ASSERT_NE(trace, std::string::npos);
  EXPECT_NE(diag.find("\ti=0, w=5000.000, det=0, psidelslot=0, p=", trace), std::string::npos);
  EXPECT_NE(diag.find("\ti=19, w=5000.000, det=0, psidelslot=0, p=", trace), std::string::npos);
  for (const char* piece : {", YDwvl=5000.0, Yzone=", ", Yminus=", ", Yplus="})
    EXPECT_NE(reply.find(piece), std::string::npos) << piece << " in " << reply;
  EXPECT_EQ(ExpData[1].numPoints, otherBefore);
  const DataSet& set = ExpData[0];
  ASSERT_NE(set.points, nullptr);
  ASSERT_GT(set.numPoints, 0) << reply;
  EXPECT_NE(std::string(set.comment).find("[simYD+SimToExp data: "), std::string::npos)
      << set.comment;
  // An R-Theta map (mode 2, no stamp kinds) whose Theta (the stamp) is the
  // reduction's code: -1, 0, +1 the zones, 2 all points; R (the time) 0.
  EXPECT_EQ(set.mode, 2);
  EXPECT_EQ(set.savedMode, 0);
  EXPECT_EQ(set.stamp1Kind, 0);
  EXPECT_EQ(set.stamp2Kind, 0);
  bool zoneCode = false, allCode = false;
  double psi = 0, delta = 0;
  Genpoint(5000, 70, &psi, &delta);
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.time, 0);
    EXPECT_TRUE(p.stamp == -1 || p.stamp == 0 || p.stamp == 1 || p.stamp == 2 || p.stamp == 3)
        << p.stamp;
    zoneCode = zoneCode || p.stamp == 0;
    allCode = allCode || p.stamp == 2;
    EXPECT_EQ(p.wvl, 5000);
    EXPECT_EQ(p.angle, 70);
    ASSERT_GT(p.sigma1, 0);
    ASSERT_GT(p.sigma2, 0);
    EXPECT_LT(std::fabs(p.value1 - psi), 4 * p.sigma1) << p.value1 << " " << psi;
    EXPECT_LT(std::fabs(std::fabs(p.value2) - delta), 4 * p.sigma2) << p.value2 << " " << delta;
  }
  EXPECT_TRUE(zoneCode);
  EXPECT_TRUE(allCode);
  // The working points are the whole calibration again, and the next
  // measurement keeps the user's sample type (not the Mueller matrix's 7).
  EXPECT_EQ(CurrentPsg()->PointCount, CurrentPsg()->SavedCount);
  EXPECT_EQ(CurrentPsg()->SampleType, 0);
  EXPECT_EQ(CurrentPsg()->RetarderMode, 0);
}

}  // namespace
