// The DAS calibration's stored runs over the link: a run saved with its
// ".bin" reanalysed ("openfile="), appended to the held list ("append"),
// and the refusals of bad input, each leaving the held list and
// hardware.cnf as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/profile_files.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

constexpr const char* kReanalysisRun =
    "hardcal(type=200, admeas=1, areset=1, dreset=1, dfit=1, pts=6, maxn=10, keepdata, "
    "lowerlimitabs=2, upperlimitabs=60, wwmin=4950, wwmax=5050, dl_calib=1, savemode=1, "
    "savefile=";

std::vector<double> ReanalysisNumbers(const std::string& text) {
  std::vector<double> out(6, 0.0);
  std::istringstream in(text);
  for (double& v : out) in >> v;
  return out;
}

std::vector<int> ReanalysisGroups() {
  std::vector<int> out;
  for (const CalDataSet& r : DasCalPoints()) out.push_back(r.grp);
  return out;
}

TEST_F(DasCalSimTest, TheSavedRunReanalysedGivesItsEntriesAgain) {
  auto sim = Start("1.5 0.01 0 1.5 0.3 0", 0.035);
  ASSERT_TRUE(sim);
  const std::string base = home.path() + "run1";
  std::string reply = RunCommandBuffer(kReanalysisRun + base + ".dat)");
  ASSERT_EQ(reply.rfind("OKDAS Calibration", 0), 0u) << reply;
  ASSERT_TRUE(std::filesystem::exists(base + ".bin"));
  ASSERT_TRUE(std::filesystem::exists(base + "_exp.dat"));
  const std::string measured = HardwareCnfGet("Hardware", "Det0nl", "");
  ASSERT_FALSE(measured.empty());
  const std::size_t points = DasCalPoints().size();
  ASSERT_GE(points, 7u);

  // The list written with six significant digits: the same entries at the
  // precision hardware.cnf keeps them.
  const std::string again =
      "hardcal(type=200, admeas=1, dreset=1, dfit=1, keepdata, openfile=" + base + ".dat)";
  reply = RunCommandBuffer(again);
  ASSERT_NE(reply.find("openfile=" + base + ".dat"), std::string::npos) << reply;
  const std::string first = HardwareCnfGet("Hardware", "Det0nl", "");
  // The table keeps six significant digits of every statistic: the fit
  // moves by far less than its bars (0.0008 and 0.02), within two units of
  // the last digit hardware.cnf keeps.
  const std::vector<double> a = ReanalysisNumbers(measured), b = ReanalysisNumbers(first);
  EXPECT_NEAR(b[1], a[1], 2e-6) << first << " / " << measured;
  EXPECT_NEAR(b[4], a[4], 2e-5) << first << " / " << measured;
  EXPECT_EQ(b[2], a[2]);
  EXPECT_EQ(b[5], a[5]);
  EXPECT_EQ(DasCalPoints().size(), points);
  // The same file again: the same entries to the bit.
  reply = RunCommandBuffer(again);
  EXPECT_EQ(HardwareCnfGet("Hardware", "Det0nl", ""), first);

  // "dosim=": beside the measured points, the model's synthetic gain
  // points: 49 levels a / g (a = 2 .. 50, 2 % to 50 % of the full scale
  // 100 / g) for every gain of the table, gains descending, levels
  // ascending.
  const std::string simBase = home.path() + "run2";
  reply = RunCommandBuffer("hardcal(type=200, admeas=1, keepdata, openfile=" + base +
                           ".dat, savemode=1, dosim=1, savefile=" + simBase + ".dat)");
  ASSERT_NE(reply.find("savefile=" + simBase + ".dat"), std::string::npos) << reply;
  EXPECT_TRUE(std::filesystem::exists(simBase + "_exp.dat"));
  std::ifstream simFile(simBase + "_sim.dat");
  ASSERT_TRUE(simFile) << reply;
  std::vector<std::pair<double, double>> gainLevels;  // (gain, level) of each "E" line
  for (std::string line; std::getline(simFile, line);) {
    if (line.rfind("E ", 0) != 0) continue;
    std::istringstream in(line.substr(2));
    double level = 0, gain = 0;
    in >> level >> gain;
    gainLevels.emplace_back(gain, level);
  }
  ASSERT_FALSE(gainLevels.empty());
  ASSERT_EQ(gainLevels.size() % 49, 0u);
  for (std::size_t i = 0; i < gainLevels.size(); ++i) {
    const auto [gain, level] = gainLevels[i];
    const int a = static_cast<int>(i % 49) + 2;
    EXPECT_EQ(gain, gainLevels[i - i % 49].first) << i;
    EXPECT_NEAR(level, a / gain, 5e-6 * (1 + 1e-9)) << i;
    if (i >= 49 && i % 49 == 0) {
      EXPECT_LT(gain, gainLevels[i - 1].first) << i;
    }
  }

  // Appended to the held list: the held series first, the file's after it.
  reply =
      RunCommandBuffer("hardcal(type=200, admeas=1, keepdata, append, openfile=" + base + ".dat)");
  ASSERT_EQ(DasCalPoints().size(), 2 * points) << reply;
  const std::vector<int> groups = ReanalysisGroups();
  EXPECT_EQ(std::count(groups.begin(), groups.end(), 0), static_cast<long>(points));
  EXPECT_EQ(std::count(groups.begin(), groups.end(), 1), static_cast<long>(points));
}

TEST_F(DasCalSimTest, BadFilesAreRefusedAndTheHeldListStays) {
  auto sim = Start("", 0.035);
  ASSERT_TRUE(sim);
  const std::string dir = home.path();
  CalDataSet held;
  held.grp = 7;
  DasCalPoints().assign(3, held);
  HardwareCnfPut("Hardware", "Det0nl", "1.50000 0.010000 0.000000 1.50000 0.30000 0.00000");
  ASSERT_EQ(DasEqComp_Config(DasEqComps()[0], 0), 0);
  {
    std::ofstream(dir + "damaged.bin") << "[vCDE\t{num\tfive\t}\n";
    std::ofstream(dir + "huge.bin") << "[vCDE\t{num\t4000000000\t}\n";
    // Three elements announced, the file cut inside the first.
    std::ofstream(dir + "truncated.bin") << "[vCDE\t{num\t3\t}\n{\tslitgroupid\tok\n";
  }
  struct Case {
    const char* file;
    const char* error;
  };
  const Case cases[] = {{"missing.dat", "Error: Could not open file: <"},
                        {"damaged.dat", "Error: Could not read file: <"},
                        {"huge.dat", "Error: Could not read file: <"},
                        {"truncated.dat", "Error: Could not read file: <"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string reply = RunCommandBuffer(
        "hardcal(type=200, admeas=1, dfit=1, keepdata, openfile=" + dir + c.file + ")");
    EXPECT_EQ(reply.rfind(c.error, 0), 0u) << reply;
    EXPECT_EQ(DasCalPoints().size(), 3u);
    EXPECT_EQ(ReanalysisGroups(), (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(HardwareCnfGet("Hardware", "Det0nl", ""),
              "1.50000 0.010000 0.000000 1.50000 0.30000 0.00000");
  }
}

TEST_F(DasCalSimTest, BadOptionsMeasureNothing) {
  auto sim = Start("", 0.035);
  ASSERT_TRUE(sim);
  const auto acquisitions = [&] {
    return sim->LogLines("> b010").size() + sim->LogLines("> B010").size();
  };
  const std::size_t before = acquisitions();
  struct Case {
    const char* args;
    const char* reply;
  };
  const Case cases[] = {
      {"type=231, fixedgain=1, admeas=1",
       "Error: Type 231 calibration specifying invalid gain #31. Max gainnum="},
      {"type=200, admeas=yes", "Error: hardcal: admeas= needs a number; nothing was measured."},
      {"type=200, admeas=1, maxn=1e",
       "Error: hardcal: maxn= needs a number; nothing was measured."},
      {"type=200, admeas=1, upperlimitabs=nan",
       "Error: hardcal: upperlimitabs= needs a number; nothing was measured."},
      {"type=200, lowerlimitabs=10, upperlimitabs=10",
       "Error: Type 200 calibration: the lower limit 10 must lie below the upper limit 10, "},
      {"type=200, lowerlimitabs=20, upperlimitabs=10",
       "Error: Type 200 calibration: the lower limit 20 must lie below the upper limit 10, "},
      {"type=200, upperlimitabs=0", "Error: Type 200 calibration: the lower limit 0.02 must"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string reply = RunCommandBuffer(std::string("hardcal(") + c.args + ")");
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
  }
  EXPECT_EQ(acquisitions(), before);
  // Nothing asked of the run: no work requested.
  EXPECT_FALSE(DasCal_WorkRequested(DasCal_Class{}));
}

}  // namespace
