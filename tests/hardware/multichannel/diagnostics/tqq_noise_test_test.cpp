// The multi-revolution noise test ("tqqmultirevtest") against the
// controller simulator on the multi-revolution path: the file set of a
// report mask in a folder of the output folder, each file read back by the
// data-file reader, and its statistics recomputed here from the rows of
// the written raw-reading file (straight-line spread, the rev-difference
// decorrelation, the lag-1 rev correlation, all population statistics) to
// 1e-6 relative, the files' seven-digit print. A killed simulator ends the
// test with the lost-link error and keeps what was written; a client never
// names a place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/shell_port.h"
#include "core/tracked_memory.h"
#include "core/sys_init_flags.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/fit_parm_commands.h"
#include "fit/regression/fit_startup.h"
#include "fit/regression/program_fit.h"
#include "hardware/link/angle_base.h"
#include "hardware/multichannel/diagnostics/tqq_noise_test.h"
#include "hardware/multichannel/tqq/tqq_multirev.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/material_folders.h"
#include "model/model_commands.h"
#include "tests/hardware/multichannel/diagnostics/diag_fixture.h"
#include "tests/support/port_fakes.h"

namespace {

// The published steps; a hook may act on one (the test's own thread).
struct NoiseTestStatus : ShellPort {
  int PostDynamicData() override {
    lines.push_back(DDE_Status);
    if (hook) hook(DDE_Status);
    return 0;
  }
  std::vector<std::string> lines;
  std::function<void(const std::string&)> hook;
};

struct DatFile {
  std::vector<std::string> header;  // the four lines above the rows
  std::vector<std::array<double, 7>> rows;
};

// The four header lines, and the rows when asked (else only counted).
DatFile ReadDat(const std::string& path, bool rows) {
  DatFile f;
  std::ifstream in(path);
  // Room for every row at once (a row is some sixty characters, never
  // under thirty): the largest files hold hundreds of thousands, and
  // grown by doubling their copies were a tenth of this program's time.
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (!ec) f.rows.reserve(static_cast<std::size_t>(bytes / 30));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (f.header.size() < 4) {
      f.header.push_back(line);
      continue;
    }
    std::array<double, 7> r{};
    if (rows) {
      const char* at = line.c_str() + 2;
      for (double& v : r) {
        char* end = nullptr;
        v = std::strtod(at, &end);
        at = end;
      }
    }
    f.rows.push_back(r);
  }
  return f;
}

class TqqNoiseTestSimTest : public zt::TqqDiagSimTest {
 protected:
  void SetUp() override {
    zt::TqqDiagSimTest::SetUp();
    DataSet_Allocate(&ExpData[0], 0, 0);
  }
  void TearDown() override {
    TqqNoiseTest() = TqqNoiseTestSettings{};
    zt::TqqDiagSimTest::TearDown();
  }
  std::string Folder() const { return RemoteFilePath("out"); }
  std::string File(const std::string& stem, const std::string& suffix) const {
    return Folder() + "/tqqmultirevtest1_" + stem + suffix + ".dat";
  }
  NoiseTestStatus status_;
  zt::ScopedPort<ShellPort> statusPort_{status_};
};

// Report 0xf: the raw readings (0x1), the coefficients (0x2), the raw
// statistics (0x4, with the signal display of 0x1) and the coefficient
// statistics (0x8).
TEST_F(TqqNoiseTestSimTest, TheRawAndCoefficientFileSetHoldsTheStatisticsOfTheRawRows) {
  ASSERT_TRUE(Start("intrnum=-1")) << sim_->Log();
  ASSERT_EQ(Remote(DDE_TqqMultiRevTest, "revs=2, reps=12, report=0xf, graph=0, path=out"), "OK");
  const multirev_Class& m = MultiRev;
  EXPECT_EQ(m.nmeas, 12);
  EXPECT_EQ(status_.lines.back(), "Tqq_Test1 Done");
  EXPECT_NE(std::find(status_.lines.begin(), status_.lines.end(),
                      "Tqq_Test1 (&0x8) computing decorr std for raw fc"),
            status_.lines.end());
  const std::vector<std::pair<std::string, std::string>> files = {{"dig", "_"},
                                                                  {"dig_diff", "_"},
                                                                  {"digstd", "_"},
                                                                  {"digab", "_"},
                                                                  {"wheelstd", "_"},
                                                                  {"digdecor1_chanused", "_"},
                                                                  {"digdecor1", "_"},
                                                                  {"digdecor2_chanused", "_"},
                                                                  {"digdecor2", "_"},
                                                                  {"digcorrrev", "_"},
                                                                  {"digcorrblock", "_"},
                                                                  {"digcorrpt", "_"},
                                                                  {"dig_sigdisplay", ""},
                                                                  {"dig_sigdisplay_diff", ""},
                                                                  {"fc", "_"},
                                                                  {"fc_diff", "_"},
                                                                  {"fcstd", "_cut"},
                                                                  {"fcab", "_cut"},
                                                                  {"fcstd", "_"},
                                                                  {"fcab", "_"},
                                                                  {"fcdecor1_chanused", "_"},
                                                                  {"fcdecor1", "_"},
                                                                  {"fcdecor2_chanused", "_"},
                                                                  {"fcdecor2", "_"},
                                                                  {"fccorrrev", "_"},
                                                                  {"fccorrblock", "_"},
                                                                  {"fccorrpt", "_"}};
  std::size_t inFolder = 0;
  for (const auto& e : std::filesystem::directory_iterator(Folder())) {
    (void)e;
    ++inFolder;
  }
  EXPECT_EQ(inFolder, files.size());
  std::map<std::string, DatFile> read;
  for (const auto& [stem, suffix] : files) {
    const std::string path = File(stem, suffix);
    const std::string key = stem + suffix;
    DatFile f = ReadDat(
        path, key == "dig_" || key == "digstd_" || key == "digdecor1_" || key == "digcorrrev_");
    ASSERT_EQ(f.header.size(), 4u) << path;
    EXPECT_EQ(f.header[0], "tqqmultirevtest1") << path;
    EXPECT_EQ(f.header[1].rfind("DRUXmethod[tqqmultirevtest1, ", 0), 0u) << f.header[1];
    EXPECT_NE(f.header[1].find(", nmeas=12, nblks=13, "), std::string::npos) << f.header[1];
    EXPECT_EQ(f.header[2], ", Aniso_Theta, ") << path;
    // The program's own reader takes every row as a point (tried on the
    // files within the data sets' capacity: the reader is slow, and a
    // larger file is cut at the capacity).
    if (f.rows.size() <= static_cast<std::size_t>(DataPointCapacity.load())) {
      ExpData[0].numPoints = 0;
      DataFileOpen(&ExpData[0], 0, 0, path.c_str());
      EXPECT_EQ(ExpData[0].numPoints, static_cast<int>(f.rows.size())) << path;
    }
    read[key] = std::move(f);
  }
  const int R = m.nblks * m.nactual;
  const DatFile& dig = read["dig_"];
  ASSERT_EQ(dig.rows.size(), static_cast<std::size_t>(12 * R));
  const double S = std::sqrt(static_cast<double>(m.nspins) * m.nrevs);
  const auto x = [&](int k, int i) { return dig.rows[static_cast<std::size_t>(k * R + i)][2]; };
  // Lag-1 rev correlations as written: (entry, value).
  std::map<int, double> rev1;
  for (const auto& r : read["digcorrrev_"].rows)
    if (r[6] == 1) rev1[static_cast<int>(r[0]) - 1] = r[2];
  for (int i = 0; i < R; i += 997) {
    // The straight line over the measurement index, population spread.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int k = 0; k < 12; ++k) sx += k, sy += x(k, i), sxx += k * k, sxy += k * x(k, i);
    const double slope = (12 * sxy - sx * sy) / (12 * sxx - sx * sx);
    const double icpt = (sy - slope * sx) / 12;
    double ss = 0;
    for (int k = 0; k < 12; ++k) ss += std::pow(x(k, i) - icpt - slope * k, 2);
    const double sigma = std::sqrt(ss / 12);
    const auto& std1 = read["digstd_"].rows[static_cast<std::size_t>(i)];
    EXPECT_NEAR(std1[2], S * sigma, 1e-6 * (1 + S * sigma)) << i;
    EXPECT_NEAR(std1[5], slope, 1e-6 * (1 + std::fabs(slope))) << i;
    // Rev difference: 0.707 of the spread of X_m - X_m+1 over 11 pairs.
    double d1 = 0, d2 = 0;
    for (int k = 0; k < 11; ++k) {
      const double d = x(k, i) - x(k + 1, i);
      d1 += d, d2 += d * d;
    }
    const double rev = 0.707 * std::sqrt(std::max(0.0, d2 / 11 - (d1 / 11) * (d1 / 11)));
    const DatFile& dec = read["digdecor1_"];
    EXPECT_NEAR(dec.rows[static_cast<std::size_t>(3 * R + i)][2], rev, 1e-6 * (1 + rev)) << i;
    EXPECT_EQ(dec.rows[static_cast<std::size_t>(3 * R + i)][6], 3.0);
    // Lag 1: the pairs (X_m, X_m+1).
    double a = 0, b = 0, aa = 0, bb = 0, ab = 0;
    for (int k = 0; k < 11; ++k) {
      const double u = x(k, i), v = x(k + 1, i);
      a += u, b += v, aa += u * u, bb += v * v, ab += u * v;
    }
    a /= 11, b /= 11, aa /= 11, bb /= 11, ab /= 11;
    const double sab = std::sqrt(std::max(0.0, aa - a * a) * std::max(0.0, bb - b * b));
    if (sab > 0) {
      ASSERT_EQ(rev1.count(i), 1u) << i;
      EXPECT_NEAR(rev1[i], (ab - a * b) / sab, 1e-5) << i;
    }
  }
}

// Report 0x30000: every measurement reduced to psi/delta, its data file
// (one row per measurement and channel), the spreads, and the
// correlations, whose lag 0 is 1 wherever a value varies.
TEST_F(TqqNoiseTestSimTest, ThePsiDeltaSectionsWriteTheDataSpreadsAndCorrelations) {
  ASSERT_TRUE(Start("intrnum=-1")) << sim_->Log();
  ASSERT_EQ(Remote(DDE_TqqMultiRevTest, "revs=1, reps=10, report=0x30000, graph=0, path=out"),
            "OK");
  const multirev_Class& m = MultiRev;
  const int n = m.nused;
  ASSERT_GT(n, 1000);
  const DatFile data = ReadDat(File("psideldata", "_"), true);
  ASSERT_EQ(data.rows.size(), static_cast<std::size_t>(10 * n));
  EXPECT_EQ(data.header[2], "DRUX-dynamic");
  for (int k = 0; k < 10; ++k) {
    const double* r = m.psiDelRows.data() + static_cast<std::size_t>(k) * m.PsiDelStride();
    for (int c = 0; c < n; c += 101) {
      const auto& row = data.rows[static_cast<std::size_t>(k * n + c)];
      EXPECT_NEAR(row[0], r[c], 0.05) << k << " " << c;          // wavelength
      EXPECT_NEAR(row[2], r[2 * n + c], 1e-6) << k << " " << c;  // psi
      EXPECT_EQ(row[6], k);
    }
  }
  EXPECT_EQ(ReadDat(File("psidelstd", "_"), false).rows.size(), static_cast<std::size_t>(6 * n));
  EXPECT_EQ(ReadDat(File("psidelab", "_"), false).rows.size(), static_cast<std::size_t>(6 * n));
  const DatFile rev = ReadDat(File("psidelcorrrev", "_"), true);
  int lag0 = 0;
  for (const auto& r : rev.rows)
    if (r[6] == 0) {
      ++lag0;
      ASSERT_NEAR(r[2], 1.0, 1e-6) << r[0];
    }
  EXPECT_GT(lag0, 5 * n);
  EXPECT_TRUE(std::filesystem::exists(File("psidelcorrpt", "_")));
}

// Report 0xC0000 over the simulator measuring SiO2 on Si
// (ctlsim/demo/sio2_on_si.mod), the program holding the same model with
// the oxide's thickness free, and a narrow band of the array (some fifteen
// channels, so that the 32 + 6 x channels fits of each measurement take
// seconds): the fitted thicknesses of every channel set are the rows of
// the data file, and their spread (scaled by the root of the fit's point
// count) and slope over the ten measurements, computed here from those
// rows, are the std file's within the files' seven-digit print; the
// rev-to-rev correlation's lag 0 is 1 wherever a thickness varies.
TEST_F(TqqNoiseTestSimTest, TheFitSectionsWriteTheFittedParametersTheirSpreadsAndCorrelations) {
  HardwareCnfPut("RCE", "WvlRange", "6000 6100");
  const std::string model = zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod";
  simArgs_ = {"--sample", model};
  ASSERT_TRUE(Start("intrnum=-1")) << sim_->Log();
  // At the simulator's angle of incidence, calibrated with its true
  // constants.
  const std::string pixel = sim_->Control("array pixels 500 1");
  ASSERT_NE(pixel.find("angle="), std::string::npos) << pixel;
  // A base that holds the angle it is set to.
  AngleBase_Class* const keptBase = CurrentAngleBase();
  AngleBase_Class base;
  base.storedAngle = std::strtod(pixel.c_str() + pixel.find("angle=") + 6, nullptr);
  CurrentAngleBaseSet(&base);
  TqqPSG_Class& g = TqqPSG();
  const double axisDeg = std::strtol(sim_->Control("axis 0x0405").c_str(), nullptr, 10) / 200.0;
  g.Az1 = truth_.polAz - (axisDeg - static_cast<double>(TqqPolPos()));
  g.Az3 = -truth_.anaAz;
  g.Az2 = truth_.anaAz - truth_.compAz;
  for (int i = 0; i < TqqChannels.count; ++i)
    g.Attn[i] = ctlsim::ArrayRetardance(truth_, TqqChannelWvl(i));
  TrueDarkOffsets();
  RegisterDispersionLayers();
  CalcGenPoint_Startup();
  FitRegression_Startup();
  FitMerit_Startup();
  FitArraysAllocate();
  InstallFitPort();
  MaterialFolders.count = 1;
  MaterialFolders.path[0] = zt::SourceDir() + "/ctlsim/demo/";
  ASSERT_EQ(Remote(DDE_ModelOpen, model), "OK");
  FitParmList_Clear(ProgramFitProblem());
  ASSERT_EQ(Remote(FitParmsCmd, "thick.1"), "OK");
  const std::string reply =
      Remote(DDE_TqqMultiRevTest, "revs=1, reps=10, report=0xC0000, graph=0, path=out");
  FitParmList_Clear(ProgramFitProblem());
  MaterialFolders_ResetForTests();
  CurrentAngleBaseSet(keptBase);
  ASSERT_EQ(reply, "OK");
  EXPECT_EQ(status_.lines.back(), "Tqq_Test1 Done");
  const multirev_Class& m = MultiRev;
  const int n = m.nused, P = 2 * m.fitGroups * n;
  ASSERT_GT(n, 5);
  ASSERT_LT(n, 40);
  EXPECT_EQ(m.fitName1, "Thick.1");
  const DatFile data = ReadDat(File("fitparmdata", "_"), true);
  ASSERT_EQ(data.rows.size(), static_cast<std::size_t>(10 * P));
  ExpData[0].numPoints = 0;
  DataFileOpen(&ExpData[0], 0, 0, File("fitparmdata", "_").c_str());
  EXPECT_EQ(ExpData[0].numPoints, 10 * P);
  const DatFile std1 = ReadDat(File("fitparm1std", "_"), true);
  ASSERT_EQ(std1.rows.size(), static_cast<std::size_t>(P));
  EXPECT_TRUE(std::filesystem::exists(File("fitparm1ab", "_")));
  EXPECT_FALSE(std::filesystem::exists(File("fitparm2std", "_")));  // one free parameter
  const double S = std::sqrt(static_cast<double>(m.nspins) * m.nrevs);
  // The fit of all channels finds the simulator's film: their mean over
  // the ten measurements lies within five of their spreads of the true
  // 1000 Angstrom (a loose check; a fit at a wrong angle of incidence
  // lands thousands of Angstrom off).
  double mean = 0, sq = 0;
  for (int k = 0; k < 10; ++k) {
    const double v = data.rows[static_cast<std::size_t>(k * P)][2];
    mean += v / 10, sq += v * v / 10;
  }
  EXPECT_LT(std::fabs(mean - 1000), 5 * std::sqrt(std::max(0.0, sq - mean * mean))) << mean;
  std::vector<bool> varies(static_cast<std::size_t>(P));
  int varying = 0;
  for (int i = 0; i < P; ++i) {
    const auto x = [&](int k) { return data.rows[static_cast<std::size_t>(k * P + i)][2]; };
    ASSERT_EQ(data.rows[static_cast<std::size_t>(9 * P + i)][6], 9.0);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int k = 0; k < 10; ++k) sx += k, sy += x(k), sxx += k * k, sxy += k * x(k);
    const double slope = (10 * sxy - sx * sy) / (10 * sxx - sx * sx);
    const double icpt = (sy - slope * sx) / 10;
    double ss = 0;
    for (int k = 0; k < 10; ++k) ss += std::pow(x(k) - icpt - slope * k, 2);
    // Scaled to one channel by the root of the fit's point count.
    const double count = TqqNoiseTestStats().normaliser[static_cast<std::size_t>(i)];
    ASSERT_GE(count, 1) << i;
    const double sigma = S * std::sqrt(count) * std::sqrt(ss / 10);
    varies[static_cast<std::size_t>(i)] = sigma > 1e-5;
    varying += sigma > 1e-5 ? 1 : 0;
    const auto& row = std1.rows[static_cast<std::size_t>(i)];
    EXPECT_NEAR(row[2], sigma, 1e-6 + 1e-6 * sigma) << i;
    EXPECT_NEAR(row[5], slope, 1e-6 + 1e-6 * std::fabs(slope)) << i;
    EXPECT_EQ(row[6], i / n) << i;
  }
  EXPECT_GT(varying, P / 2);
  const DatFile rev = ReadDat(File("fitparm1corrrev", "_"), true);
  int lag0 = 0;
  for (const auto& r : rev.rows) {
    const int i = static_cast<int>(r[0]) - 1;
    if (r[6] == 0 && i >= 0 && i < P && varies[static_cast<std::size_t>(i)]) {
      ++lag0;
      ASSERT_NEAR(r[2], 1.0, 1e-6) << r[0];
    }
  }
  EXPECT_EQ(lag0, varying);
  EXPECT_TRUE(std::filesystem::exists(File("fitparm1corrpt", "_")));
}

// A killed simulator at the fourth measurement: the lost-link error is the
// reply, and the files an earlier run wrote are untouched.
TEST_F(TqqNoiseTestSimTest, AKilledSimulatorIsALostLinkErrorAndKeepsTheFilesWritten) {
  ASSERT_TRUE(Start("intrnum=-1")) << sim_->Log();
  ASSERT_EQ(Remote(DDE_TqqMultiRevTest, "revs=1, reps=3, report=0x1, graph=0, path=out"), "OK");
  const std::string before = zt::ReadFileBytes(File("dig", "_"));
  ASSERT_FALSE(before.empty());
  status_.hook = [this](const std::string& line) {
    if (line.rfind("Tqq_Test1 measuring 4 of", 0) == 0) sim_->Kill();
  };
  const std::string reply =
      Remote(DDE_TqqMultiRevTest, "revs=1, reps=12, report=0x1, graph=0, path=out");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("lost communication"), std::string::npos) << reply;
  EXPECT_EQ(MultiRev.nmeas, 4);
  EXPECT_EQ(zt::ReadFileBytes(File("dig", "_")), before);
  EXPECT_EQ(status_.lines.back().rfind("Tqq_Test1 measuring 4 of 12", 0), 0u);
}

// "path=" and "name=" are bare names: anything else is refused before a
// measurement, and nothing is written.
TEST_F(TqqNoiseTestSimTest, APathOrNameThatNamesAPlaceIsRefused) {
  ASSERT_TRUE(Start("intrnum=-1")) << sim_->Log();
  const std::string outside = zt::SourceDir();  // never written
  for (const std::string& args :
       std::vector<std::string>{"path=../x", "path=" + outside, "name=../x", "name=a/b"}) {
    status_.lines.clear();
    const std::string reply = Remote(DDE_TqqMultiRevTest, "report=0x1, graph=0, " + args);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << args << ": " << reply;
    EXPECT_TRUE(status_.lines.empty()) << args;
  }
  EXPECT_FALSE(std::filesystem::exists(RemoteFilePath("x")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(RemoteFilePath("..")) / "x_dig_.dat"));
}

}  // namespace

TEST(TqqNoiseTestOffline, WithoutInitialisationItSaysSo) {
  ResetSysInitFlags();
  DDE_mode = 1;
  DDE_Args = DDE_ArgsCase = "reps=2";
  DDE_Return = "OK";
  DDE_TqqMultiRevTest();
  DDE_mode = 0;
  EXPECT_EQ(DDE_Return, "Error: Hardware NOT Initialized.");
}
