// The absorption report: its grid, its table's columns and values (against
// the independent transfer-matrix reference of tests/model/fixtures), the
// generated points and the report file.
#include "fit/regression/absorption_report.h"

#include <cstdlib>
#include <sstream>

#include "core/capacity_hooks.h"
#include "core/tracked_memory.h"
#include "platform/paths.h"
#include "platform/rich_text.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/port_fakes.h"

namespace {

class AbsorptionReportTest : public GenCalcTest {
 protected:
  void SetUp() override {
    GenCalcTest::SetUp();
    ModelsInUseCount = 1;
    ResetInterpreter();
    RtfWindow_ResetAll();
    AbsorptionReport_ResetForTests();
    ResetCapacityHooks();
    DataSets_ResetForTests();
    DataSets_RegisterCapacityHooks();
    DataPointCapacity = 2000;
    DataSet_Allocate(&ExpData[0], 0, 0);
    DataSet_Allocate(&GenData[0], 0, 1);
    CurrentDataSlot = 0;
    platform::SetCurrentFolder(home_.path());
  }
  void TearDown() override {
    AbsorptionReport_ResetForTests();
    RtfWindow_ResetAll();
    ResetInterpreter();
    DataSets_ResetForTests();
    ResetCapacityHooks();
    platform::ResetCurrentFolderForTests();
    SpectralUnitsReset();
    GenCalcTest::TearDown();
  }
  // Si with a 1000 A SiO2 film and 80 A of an absorbing film on it, as the
  // reference's sixth case.
  void ThreeLayers() {
    Build(0, {Layer({3.875, 0.016}, 0.0), Layer({1.457, 0.0}, 1000.0), Layer({1.9, 0.8}, 80.0)});
  }
  // The report's table: its lines as fields.
  static std::vector<std::vector<std::string>> Table(const std::string& text, const std::string& header_start) {
    std::vector<std::vector<std::string>> rows;
    const std::size_t at = text.find(header_start);
    if (at == std::string::npos) return rows;
    std::istringstream in(text.substr(at));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      std::vector<std::string> fields;
      std::size_t p = 0;
      for (;;) {
        const std::size_t t = line.find('\t', p);
        fields.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
        if (t == std::string::npos) break;
        p = t + 1;
      }
      rows.push_back(fields);
    }
    return rows;
  }
  static std::string ReportText() {
    RtfWindow* w = RtfWindow_FindById(-1);
    return w != nullptr && w->window != nullptr ? w->window->PlainText() : "";
  }
};

}  // namespace

// Every layer position as a column, from the ambient (reflection) down to
// the substrate (what is transmitted into it); at 45 degrees of polarizer
// each is the mean of the p and s shares of the reference.
TEST_F(AbsorptionReportTest, AllLayersGiveReflectionEachLayerAndTransmission) {
  ThreeLayers();
  const std::string file = home_.file("abs.rtf");
  EXPECT_EQ(RunCommandBuffer("absorptionreport(alllayers, wvlstart=6328, wvlend=6328, wvlby=1, ang=70, angby=0, "
                             "pol=45, file=" + file + ")"),
            "OK");
  // One angle: the rows run over the wavelengths.
  const auto rows = Table(ReportText(), "wvl\t");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"wvl", "R", "A#2", "A#1", "T"}));
  ASSERT_EQ(rows[1].size(), 5u);
  EXPECT_EQ(rows[1][0], "6328.000");
  // tests/model/fixtures/absorption_reference.inc, case 6.
  const double rp = 0.1832490442314062, rs = 0.18279363618172195;
  const double ap[3] = {0.64978632037215678, 0, 0.16696463539643702};
  const double as[3] = {0.50443590340328115, 0, 0.31277046041499668};
  EXPECT_NEAR(std::atof(rows[1][1].c_str()), (rp + rs) / 2, 1e-6);
  EXPECT_NEAR(std::atof(rows[1][2].c_str()), (ap[2] + as[2]) / 2, 1e-6);
  EXPECT_NEAR(std::atof(rows[1][3].c_str()), (ap[1] + as[1]) / 2, 1e-6);
  EXPECT_NEAR(std::atof(rows[1][4].c_str()), (ap[0] + as[0]) / 2, 1e-6);
  // The points went to the generated set, one per column, stamped with
  // minus their layer position.
  ASSERT_EQ(GenData[0].numPoints, 4);
  EXPECT_STREQ(GenData[0].comment, "Absorption Analysis, Theta=-layer#");
  // The report file holds the same table.
  const std::string saved = zt::ReadFileBytes(file);
  EXPECT_NE(saved.find("Absorption Analysis Report"), std::string::npos);
  EXPECT_NE(saved.find("wvl\\tab R\\tab A#2\\tab A#1\\tab T"), std::string::npos);
  EXPECT_EQ(RunCommandBuffer("absorptionreport(close)"), "OK");
  EXPECT_EQ(RtfRegisteredCount(), 0);
}

// The points are graphed as the report says: several layers over one
// wavelength and angle exchange x with the layer number, one legend per row.
TEST_F(AbsorptionReportTest, TheGraphTakesTheReportsTitlesAndLegends) {
  struct Capture : GraphPort {
    std::vector<ComputedSetGraph> shown;
    void ShowComputedSet(const ComputedSetGraph& g) override { shown.push_back(g); }
  } graphs;
  zt::ScopedPort<GraphPort> scoped(graphs);
  ThreeLayers();
  ASSERT_EQ(RunCommandBuffer("absorptionreport(layerstart=0, layerend=3, wvlstart=6328, wvlend=6328, ang=70, "
                             "angby=0)"),
            "OK");
  ASSERT_EQ(graphs.shown.size(), 1u);
  const ComputedSetGraph& g = graphs.shown[0];
  EXPECT_EQ(g.title, "Absorption Analysis: Layer#0 to #3");
  EXPECT_EQ(g.y1Title, "R, T, A");
  EXPECT_TRUE(g.exchangeXY);
  EXPECT_EQ(g.xTitle, "Layer #");
  EXPECT_EQ(g.legends, (std::vector<std::string>{"6328.000 \xC5"}));
  // One layer over wavelengths and three angles: by angle of incidence off,
  // a legend per angle.
  ASSERT_EQ(RunCommandBuffer("absorptionreport(layer=2, wvlstart=5000, wvlend=6000, wvlby=500, angstart=60, "
                             "angend=70, angby=5)"),
            "OK");
  ASSERT_EQ(graphs.shown.size(), 2u);
  EXPECT_EQ(graphs.shown[1].title, "Absorption Analysis: Layer#2");
  EXPECT_EQ(graphs.shown[1].y1Title, "Absorption #2");
  EXPECT_FALSE(graphs.shown[1].byAngle);
  EXPECT_EQ(graphs.shown[1].legends, (std::vector<std::string>{"60.0\xB0", "65.0\xB0", "70.0\xB0"}));
}

// One layer over wavelengths and angles: rows over the longer axis.
TEST_F(AbsorptionReportTest, OneLayerGridAndTheRangeRules) {
  ThreeLayers();
  // 7000 down to 3000 by -100 counts 41 wavelengths and leaves the range
  // ascending by 100.
  EXPECT_EQ(RunCommandBuffer("absorptionreport(layer=0, wvlstart=7000, wvlend=3000, wvlby=-100, angstart=60, "
                             "angend=70, angby=5)"),
            "OK");
  EXPECT_DOUBLE_EQ(WvlStart, 3000.0);
  EXPECT_DOUBLE_EQ(WvlEnd, 7000.0);
  EXPECT_DOUBLE_EQ(WvlBy, 100.0);
  const auto rows = Table(ReportText(), "wvl\t");
  ASSERT_EQ(rows.size(), 42u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"wvl", "60.000", "65.000", "70.000"}));
  EXPECT_EQ(rows[1][0], "3000.000");
  EXPECT_EQ(GenData[0].numPoints, 41 * 3);
  // Without a negative step the same ends count the start only.
  WvlStart = 7000;
  WvlEnd = 3000;
  WvlBy = 100;
  EXPECT_EQ(RunCommandBuffer("absorptionreport(layer=0, ang=70, angby=0)"), "OK");
  EXPECT_EQ(GenData[0].numPoints, 1);
}

TEST_F(AbsorptionReportTest, RefusalsAndTheCloseWithoutAReport) {
  EXPECT_EQ(RunCommandBuffer("absorptionreport(close)"), "OK");
  EXPECT_EQ(RunCommandBuffer("absorptionreport(layer=0)"),
            "Error: Need at least 1 layer to perform absorption analysis.");
  ThreeLayers();
  EXPECT_EQ(RunCommandBuffer("absorptionreport(layer=0, wvlstart=1, wvlend=1001, wvlby=1, angstart=1, angend=1000, "
                             "angby=1)"),
            "Error: Maximum of 1000000 output points exceeded.");
  EXPECT_EQ(RtfRegisteredCount(), 0);
}
