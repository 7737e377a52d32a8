// "thzsttr_stats1" against the statistics of a numpy script, and its
// special cases and refusals.
#include "data/thz_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/log.h"
#include "tests/data/data_test_env.h"

namespace {

using zt::AddPoint;
using zt::MakePoint;

constexpr int kOn = 32, kOff = 34;  // ATpp, ATps

// One reference result of the script: the number of groups, their mean and their standard
// deviation.
struct Stat {
  int count;
  double mean, std;
};
// (stat "abs"/"norm", side "on"/"off", wavelength, harmonic) -> statistic.
using StatKey = std::tuple<std::string, std::string, double, int>;

class THzStatsTest : public zt::DataFileTest {
 protected:
  // Loads the script's points, the off points into the generated set, one
  // point of another type that must be left out, and the reference values.
  void LoadScripted() {
    std::ifstream in(Fixture("thz_stats.txt"));
    ASSERT_TRUE(in);
    std::string line;
    // The value 99 lies in the experimental set next to the source-on points, so it would distort
    // the statistics if points were not filtered by type.
    AddPoint(ExpData[0], MakePoint(0, 5000, 70, 99, 0, 0, 0));
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string kind, side;
      // The first word decides the layout. A point line goes on with side, wavelength, angle, time
      // and value; any other line with statistic, side, wavelength, harmonic, count, mean and
      // deviation.
      s >> kind;
      if (kind == "point") {
        double wvl, angle, time, value;
        s >> side >> wvl >> angle >> time >> value;
        DataPoint p = MakePoint(side == "on" ? kOn : kOff, static_cast<float>(wvl),
                                static_cast<float>(angle), static_cast<float>(value), 0, 0, 0);
        p.time = static_cast<float>(time);
        AddPoint(side == "on" ? ExpData[0] : GenData[0], p);
      } else {
        std::string stat;
        double wvl;
        int n;
        Stat v;
        s >> stat >> side >> wvl >> n >> v.count >> v.mean >> v.std;
        // The wavelength is a double inside the key. Looking it up by equality works because 5000
        // and 6000 are whole numbers that a double holds exactly.
        ref[{stat, side, wvl, n}] = v;
      }
    }
  }
  // Name and folder are joined without a separator, so home.path() has to end in one.
  bool Exists(const std::string& name) const { return std::filesystem::exists(home.path() + name); }
  int Count(const std::string& text, const std::string& part) const {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  }
  // The points of a written file, read back as experimental data.
  std::vector<DataPoint> Read(const std::string& name) {
    // Opens at index 0 and so replaces the contents of ExpData[0]. Whatever a test wants to know
    // about the set left by the command has to be checked before the first call.
    ExpFileOpen(&ExpData[0], 0, 0, (home.path() + name).c_str());
    return std::vector<DataPoint>(ExpData[0].points, ExpData[0].points + ExpData[0].numPoints);
  }
  std::map<StatKey, Stat> ref;
};

TEST_F(THzStatsTest, StatisticsMatchTheScript) {
  LoadScripted();
  // Name parts for a call that passes only the folder: resolution 1.0 written as "1p0", the two
  // data types, 6 harmonics and 12 points per group.
  const std::string stem = "thzsttr_res1p0_ATpp_ATps_nh6_nx12";
  Remote("filepath=" + home.path(), [] { THzSTTR_Stats1(); });
  const std::string reply = DDE_Return;
  EXPECT_EQ(Count(reply, ", file_"), 14) << reply;
  EXPECT_NE(
      reply.find(
          ", THzSTTR, res=1.00,nh=6,nx=12, on=ATpp,0.100min/spc,N=3, off=ATps,0.100min/spc,N=2"),
      std::string::npos)
      << reply;
  EXPECT_NE(reply.find("file_src_on='" + home.path() + stem + "_source_on.dat'"),
            std::string::npos);
  const char* files[] = {"_source_on",
                         "_source_off",
                         "_ave(on_DCi)",
                         "_ave(off_DCi)",
                         "_ave(on_aFCni)",
                         "_ave(off_aFCni)",
                         "_std(on_aFCni)",
                         "_std(off_aFCni)",
                         "_ave(on_nFCni)",
                         "_ave(off_nFCni)",
                         "_std(on_nFCni)",
                         "_std(off_nFCni)",
                         "_std(on_aFCni)_scaled",
                         "_std(off_aFCni)_scaled",
                         "_std(on_nFCni)_scaled",
                         "_std(off_nFCni)_scaled"};
  for (const char* f : files) EXPECT_TRUE(Exists(stem + f + ".dat")) << f;
  // These checks on the resulting sets come before the loop below, whose reads overwrite
  // ExpData[0]. The generated set, which held the off points, must be empty by now.
  EXPECT_EQ(ExpData[0].mode, kModeDruxDynamic);
  EXPECT_EQ(GenData[0].numPoints, 0);
  // The searched text has 19 characters, so finding it at size - 19 means that the comment ends
  // with it.
  EXPECT_EQ(std::string(ExpData[0].comment).find("_norm_per_min@1cm-1"),
            std::string(ExpData[0].comment).size() - 19);
  ASSERT_EQ(ExpData[0].numPoints, 14);  // 7 harmonics x 2 wavelengths

  struct Check {
    const char* file;
    const char* stat;
    const char* side;
    int harmonics;
    bool deviationFirst;
    double scale;  // of the deviation: sqrt(nx x 0.1 min) at res 1
  };
  // The square root of 1.2, about 1.095, by which the scaled files must exceed the plain
  // deviations.
  const double scaled = std::sqrt(12 * 0.1);
  // The DC file holds harmonic 0 alone, hence 2 points for the two wavelengths; the others hold
  // harmonics 0 to 6, hence 14.
  const Check checks[] = {
      {"_ave(on_DCi)", "abs", "on", 1, false, 1},
      {"_ave(off_aFCni)", "abs", "off", 7, false, 1},
      {"_std(on_aFCni)", "abs", "on", 7, true, 1},
      {"_ave(on_nFCni)", "norm", "on", 7, false, 1},
      {"_std(off_nFCni)", "norm", "off", 7, true, 1},
      {"_std(on_aFCni)_scaled", "abs", "on", 7, true, scaled},
      {"_std(off_nFCni)_scaled", "norm", "off", 7, true, scaled},
  };
  for (const Check& c : checks) {
    const std::vector<DataPoint> pts = Read(stem + c.file + ".dat");
    ASSERT_EQ(static_cast<int>(pts.size()), 2 * c.harmonics) << c.file;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const DataPoint& p = pts[i];
      // Points run through both wavelengths before the harmonic rises: index 5 is harmonic 2 at
      // 6000.
      const int n = static_cast<int>(i / 2);
      // at() throws on a missing key, so a gap in the reference file fails the test instead of
      // comparing with zeros.
      const Stat& r = ref.at({c.stat, c.side, i % 2 == 0 ? 5000.0 : 6000.0, n});
      // The second letter tells "on" from "off".
      EXPECT_EQ(p.type, c.side[1] == 'n' ? kOn : kOff) << c.file;
      EXPECT_FLOAT_EQ(p.wvl, i % 2 == 0 ? 5000.0f : 6000.0f) << c.file;
      EXPECT_FLOAT_EQ(p.angle, c.side[1] == 'n' ? 70.0f : 71.0f) << c.file;
      // In the result files the time column carries the harmonic number.
      EXPECT_EQ(p.time, n) << c.file;
      // Deviation files swap the roles: the deviation is the value and the mean stands in the
      // error column. Only the deviation is scaled.
      const double value = c.deviationFirst ? r.std * c.scale : r.mean;
      const double error = c.deviationFirst ? r.mean : r.std;
      // The script works on the same float32 values; the results pass
      // through float once more and through the file's printed digits.
      EXPECT_NEAR(p.value1, value, 2e-5 * std::fabs(value) + 1e-9) << c.file << " " << i;
      EXPECT_NEAR(p.sigma1, error, 2e-5 * std::fabs(error) + 1e-9) << c.file << " " << i;
    }
  }
}

TEST_F(THzStatsTest, SpecialCases) {
  double phases[4];
  THzSTTR_PhaseTable(4, 2, phases);
  // The phases are 90 degrees apart but not in rising order, and the comparison covers the order
  // too.
  EXPECT_EQ(std::vector<double>(phases, phases + 4), (std::vector<double>{0, 180, 90, 270}));
  // A constant signal: C_0 is the constant, every harmonic 0.
  std::vector<DataPoint> flat(12, MakePoint(kOn, 5000, 70, 2.5f, 0, 0, 0));
  std::vector<Complex> ph(12);
  // Steps of 60 degrees, so twelve points make two full turns. A constant signal then cancels in
  // harmonic 2 except for rounding, hence the margin of 1e-12, while harmonic 0 is expected to be
  // exact.
  for (int k = 0; k < 12; ++k)
    ph[static_cast<std::size_t>(k)] = {std::sin(k * M_PI / 3), std::cos(k * M_PI / 3)};
  EXPECT_EQ(THzSTTR_GroupCoefficient(flat.data(), ph.data(), 12, 0).re, 2.5);
  EXPECT_NEAR(ComplexAbs(THzSTTR_GroupCoefficient(flat.data(), ph.data(), 12, 2)), 0.0, 1e-12);

  // One wavelength of 25 on points (two groups, the 25th unused), one of
  // 5 (no group); no off data; a steady source clamps the normalised
  // deviation to 1.001e-6.
  for (int i = 0; i < 25; ++i) AddPoint(ExpData[0], MakePoint(kOn, 5000, 70, 3.0f, 0, 0, 0));
  for (int i = 0; i < 5; ++i) AddPoint(ExpData[0], MakePoint(kOn, 4000, 70, 3.0f, 0, 0, 0));
  // The prefix "t" takes the place of "thzsttr" at the start of the file names.
  Remote("filepath=" + home.path() + ",fileprefix=t", [] { THzSTTR_Stats1(); });
  // Eight fragments: the source file, the description and six result files.
  EXPECT_EQ(Count(DDE_Return, "='"), 7) << DDE_Return;
  EXPECT_NE(
      DDE_Return.find(", THzSTTR, res=1.00,nh=6,nx=12, on=ATpp,0.000min/spc,N=0, file_on_aFC_ave="),
      std::string::npos);
  // Without off points, neither the description nor the file list may mention that side.
  EXPECT_EQ(DDE_Return.find("off"), std::string::npos);
  EXPECT_TRUE(Exists("t_res1p0_ATpp_nh6_nx12_ave(on_DCi).dat"));
  EXPECT_FALSE(Exists("t_res1p0_ATpp_nh6_nx12_source_off.dat"));
  std::vector<DataPoint> dc = Read("t_res1p0_ATpp_nh6_nx12_ave(on_DCi).dat");
  ASSERT_EQ(dc.size(), 1u);  // 4000 A has no group
  EXPECT_EQ(dc[0].wvl, 5000.0f);
  EXPECT_EQ(dc[0].value1, 3.0f);
  std::vector<DataPoint> norm = Read("t_res1p0_ATpp_nh6_nx12_std(on_nFCni).dat");
  // Seven harmonics for the single wavelength that has groups.
  ASSERT_EQ(norm.size(), 7u);
  // In this deviation file value1 is the deviation and sigma1 the mean. Harmonic 0 divided by
  // itself has mean 1; harmonic 1 of a steady signal is zero, so its mean shows the same lower
  // bound as the deviation.
  EXPECT_FLOAT_EQ(norm[0].value1, 1.001e-6f);
  EXPECT_FLOAT_EQ(norm[0].sigma1, 1.0f);
  EXPECT_FLOAT_EQ(norm[1].sigma1, 1.001e-6f);
}

TEST_F(THzStatsTest, RefusalsChangeNoDataSet) {
  struct Case {
    std::string args;
    bool points;
  };
  LoadScripted();
  // The cases run one after another on the same loaded sets, so both counts are compared after
  // each call.
  const int n1 = ExpData[0].numPoints, n2 = GenData[0].numPoints;
  const Case cases[] = {{"nx=0", true},
                        {"nh=-1", true},
                        {"nc=13", true},
                        {"filepath=" + home.path() + "no/such/folder/", true}};
  for (const Case& c : cases) {
    Remote(c.args, [] { THzSTTR_Stats1(); });
    // A prefix test: the reply has to begin with "Error: ", whatever text follows.
    EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << c.args << ": " << DDE_Return;
    EXPECT_EQ(ExpData[0].numPoints, n1) << c.args;
    EXPECT_EQ(GenData[0].numPoints, n2) << c.args;
  }
  // Empties the experimental set alone. The off points are still in the generated set, and they do
  // not make up for it.
  ExpData[0].numPoints = 0;
  Remote("", [] { THzSTTR_Stats1(); });
  EXPECT_EQ(DDE_Return, "Error: no experimental data points");
  // A point of type 0 gets past the check for an empty set and reaches the next one, which looks
  // for a source-on type.
  AddPoint(ExpData[0], MakePoint(0, 5000, 70, 1, 0, 0, 0));
  Remote("", [] { THzSTTR_Stats1(); });
  EXPECT_EQ(DDE_Return, "Error: no experimental point has a source-on data type");
}

}  // namespace
