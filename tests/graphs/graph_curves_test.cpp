// The model and result classes of the graph (optical constants, depth
// profiles, point-by-point parameters, calibration data) and the text that
// leaves the graph: data-point layouts, statistics rows and axis crossings.
// Numbers are checked against fixtures/graph_curves_ref.py.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "core/engine_state.h"
#include "core/hardware_state.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "fit/regression/pt_by_pt_store.h"
#include "graph_test_env.h"
#include "graphs/graph_model_curves.h"
#include "graphs/graph_text_out.h"
#include "hardware/psg/cal_graph.h"
#include "layers/dispersion/cauchy_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/model.h"
#include "platform/clipboard.h"
#include "platform/file_dialog.h"
#include "shell/process_dde.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_paths.h"

namespace zt {
namespace {

// Cuts at each separator and keeps empty pieces, so a text that ends with the separator yields a
// last empty string; the line counts in the tests rely on this. The separator must not be empty,
// or the search would never advance.
std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t k; (k = text.find(sep, at)) != std::string::npos; at = k + sep.size())
    out.push_back(text.substr(at, k - at));
  out.push_back(text.substr(at));
  return out;
}

// The sections of the reference file, by their heading line.
std::map<std::string, std::vector<std::string>> References() {
  // If the file cannot be opened the map stays empty, and the at() calls in the tests then throw.
  std::ifstream in(SourceDir() + "/tests/graphs/fixtures/graph_curves_ref.txt");
  std::map<std::string, std::vector<std::string>> out;
  std::string line, section;
  while (std::getline(in, line)) {
    // A line without a tab is a heading and opens a section; lines with tabs are rows of the
    // latest heading.
    if (line.find('\t') == std::string::npos)
      section = line;
    else
      out[section].push_back(line);
  }
  return out;
}

// Prepares the global state the graph reads: models, wavelengths, point-by-point tables and the
// remote arguments. The globals get raw pointers into the fixture's own vectors, so TearDown has
// to detach them before those vectors are destroyed.
class GraphCurvesTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ResetInterpreter();
    platform::ResetClipboard();
    GraphTextOut_ResetForTests();
    GraphModelCurves_ResetForTests();
    modelsInUse_ = ModelsInUseCount;
    ModelsInUseCount = 1;
  }
  void TearDown() override {
    ModelsInUseCount = modelsInUse_;
    // The layer array belongs to stack_, which dies with the fixture; the models must not keep
    // pointing at it.
    for (int i = 0; i < 2; ++i) {
      Models[i].layers = nullptr;
      Models[i].layerCount = Models[i].calcCount = Models[i].backCount = 0;
    }
    CurrentLayerIndex = 0;
    // These point into wvl_ and selected_, so they are cleared for the same reason as the layers.
    ProgramFitProblem().wvls.wvl = nullptr;
    ProgramFitProblem().wvls.wvlSelected = nullptr;
    ProgramFitProblem().wvls.nwvl = ProgramFitProblem().wvls.wvlFirst =
        ProgramFitProblem().wvls.wvlLast = 0;
    // The tests point these at static tables of their own; clearing them keeps one test's results
    // out of the next.
    PtByPtValue = PtByPtError = nullptr;
    PtByPtName = nullptr;
    PtByPtPointIndex = nullptr;
    PtByPtCount = PtByPtParmCount = 0;
    // Back to the values the other tests expect, after those that choose the multichannel
    // instrument or the epsilon display.
    InstrumentFamily = 0;
    OptConstForm = 1;
    GraphTextOut_ResetForTests();
    GraphModelCurves_ResetForTests();
    platform::ResetClipboard();
    platform::SetFileDialogResponder(nullptr);
    ResetInterpreter();
    GraphTest::TearDown();
  }

  // The curves of graph_curves.txt as Psi at one angle each, x the
  // wavelength 3000 + x.
  void LoadCurves() {
    std::ifstream in(SourceDir() + "/tests/graphs/fixtures/graph_curves.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      int c;
      double x, y;
      std::istringstream(line) >> c >> x >> y;
      // The curve number becomes the angle, 60 + 5 c, so curve 2 is measured at 70 degrees and the
      // graph separates the curves by angle.
      Add(ExpData[0], Point(0, 3000 + x, 60 + 5 * c, y, 10));
    }
    GraphSetData(kGraphExpOnly, 1);
  }
  // Puts the arguments where the remote commands look for them; call it before each command, as it
  // replaces the earlier ones.
  void Remote(const std::string& args) {
    DDE_mode = 1;
    DDE_Args = args;
  }

  // Model 0: the substrate and films of the given thicknesses, Cauchy each.
  Model& Stack(const std::vector<double>& thicknesses) {
    // The first thickness is the substrate's, the rest are films from the bottom up. A second call
    // builds a new stack, while the earlier layers stay alive in layers_ until the fixture ends.
    Model& m = Models[0];
    ModelOptions_SetDefaults(m.options);
    stack_.clear();
    for (double t : thicknesses) {
      layers_.push_back(std::make_unique<CauchyLayer>());
      layers_.back()->thickness = t;
      stack_.push_back(layers_.back().get());
    }
    // The address is taken only after the last push_back, since a growing vector may move its
    // storage.
    m.layers = stack_.data();
    m.backCount = 0;
    m.layerCount = m.calcCount = static_cast<int>(stack_.size());
    CurrentModelIndex = 0;
    return m;
  }
  // Fills the list with count wavelengths from first in equal steps, all of them selected. The
  // problem refers to the fixture's vectors, so a further call replaces the earlier list.
  void Wavelengths(int first, int count, int step) {
    wvl_.clear();
    for (int i = 0; i < count; ++i) wvl_.push_back(static_cast<float>(first + i * step));
    selected_.assign(wvl_.size(), 1);
    ProgramFitProblem().wvls.wvl = wvl_.data();
    ProgramFitProblem().wvls.wvlSelected = selected_.data();
    ProgramFitProblem().wvls.nwvl = count;
    ProgramFitProblem().wvls.wvlFirst = 0;
    // The last index is inclusive, hence count - 1.
    ProgramFitProblem().wvls.wvlLast = count - 1;
  }
  // A fixture curve store: curves of the given point counts, y = 10 x curve + point.
  void Store(const std::vector<int>& counts) {
    GraphCurveStore& c = GraphCurves;
    // Empties the store by its counters alone, then refills it through the graph's own append and
    // close calls. Counts {2, 1} give the points (1, 10), (2, 11) and (1, 20), with third values
    // 7, 7 and 8.
    c.pointCount = c.curveCount = 0;
    c.curveStart[0] = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
      for (int i = 0; i < counts[k]; ++i) GraphAppendPoint(i + 1, 10.0 * (k + 1) + i, 7 + k);
      GraphCloseCurve();
    }
  }
  std::string Write(int layout, int headers) {
    std::string text;
    GraphTextLayout = layout;
    GraphTextHeaders = headers;
    // The writer appends to this local string, so the pointer must be cleared again before the
    // function returns.
    GraphTextBuffer = &text;
    GraphDataText_Write();
    GraphTextBuffer = nullptr;
    return text;
  }

  int modelsInUse_ = 0;
  // Owns the layers; stack_ holds the same layers as the plain pointer array that the model reads.
  std::vector<std::unique_ptr<LayerBase>> layers_;
  std::vector<LayerBase*> stack_;
  std::vector<float> wvl_;
  std::vector<std::uint8_t> selected_;
};

// Layout 1 lists the curves one below the other, layout 2 has one x column and a value column per
// curve, layout 3 an x and y pair per curve. The second curve has a single point, so its cells in
// the second row stay empty.
TEST_F(GraphCurvesTest, LayoutsAndHeadersOfASmallStore) {
  std::snprintf(GraphTitle2D, kGraphTitleChars, "T");
  std::snprintf(XLabelMain, kGraphTitleChars, "X");
  std::snprintf(Y1Label, kGraphTitleChars, "Y");
  GraphTitlePointers();
  Store({2, 1});
  std::snprintf(GraphLegends.text[0], kGraphLegendChars, "a");
  GraphLegends.text[1][0] = '\0';  // a missing legend prints "*"
  struct Case {
    int layout, headers;
    const char* text;
  } cases[] = {
      {1, 0, "1\t10\r\n2\t11\r\n1\t20\r\n"},
      {1, 1, "T\r\nX\tY\tlegend\r\n1\t10\ta\r\n2\t11\r\n1\t20\t*\r\n"},
      {2, 0, "\t7\t8\t\r\n1\t10\t20\t\r\n2\t11\t\t"},
      {2, 1, "T\r\n\ta\t*\t\r\nX\tY\tY\t\r\n\t7\t8\t\r\n1\t10\t20\t\r\n2\t11\t\t"},
      {3, 0, "1\t10\t1\t20\t\r\n2\t11\t\t\t"},
      {3, 1, "T\r\n\ta\t\t*\t\r\nX\tY\tX\tY\t\r\n1\t10\t1\t20\t\r\n2\t11\t\t\t"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Write(c.layout, c.headers), c.text) << c.layout << c.headers;
}

TEST_F(GraphCurvesTest, LayoutTwoRowsFollowTheFirstCurveAndEndWithTheLast) {
  // The short curve in the middle leaves an empty cell in rows four and five, but does not end the
  // table, because the last curve still has points there.
  Store({5, 3, 5});
  std::string t = Write(2, 0);
  EXPECT_EQ(Split(t, "\r\n").size(),
            7u);  // the third values, five rows, nothing after the last end
  EXPECT_EQ(Split(t, "\r\n")[5], "5\t14\t\t34\t");
  // Now the last curve is the short one. Row four is the first it cannot fill: it is still
  // written, without a line end, and the first curve's fifth point is left out.
  Store({5, 3});
  t = Write(2, 0);
  const auto lines = Split(t, "\r\n");
  ASSERT_EQ(lines.size(), 5u);  // the fourth row has no line end
  EXPECT_EQ(lines[4], "4\t13\t\t");
}

TEST_F(GraphCurvesTest, SecondAxisAndLegendsOutsideTheTable) {
  GraphSel.secondAxisActive = 1;
  Store({2});
  // With a second axis active, y1Saved holds the first axis and y the second, so the row for x = 1
  // reads 5 and then 10.
  GraphCurves.y1Saved[0] = 5;
  GraphCurves.y1Saved[1] = 6;
  // An index outside the legend table must print as a missing legend, "*", and not be looked up.
  GraphCurves.secondAxisLegendBase = 250;  // beyond the 200 entries
  std::snprintf(GraphLegends.text[0], kGraphLegendChars, "n");
  const std::string t = Write(1, 1);
  EXPECT_NE(t.find("1\t5\t10\tn\t*\r\n2\t6\t11\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\tlegend1\tlegend2\r\n"), std::string::npos);
}

TEST_F(GraphCurvesTest, TooMuchTextStopsAtTheLineThatCrossedTheLimitAndSaysSo) {
  DataPointCapacity = 200000;
  ASSERT_TRUE(GraphArraysAllocate());
  Store(std::vector<int>(200, 2000));
  const std::string t = Write(2, 0);
  ASSERT_GE(t.size(), kGraphTextLimit);
  // The search starts three characters before the end, which skips the final line end and finds
  // the one before the last line.
  const std::size_t lastEnd = t.rfind("\r\n", t.size() - 3);
  EXPECT_LT(lastEnd, kGraphTextLimit);  // the line before stayed under the limit
  EXPECT_EQ(t.substr(t.size() - 2), "\r\n");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Too much data to transfer over clipboard.", 0), 0u);
}

// Each run filters the crossings by a minimum slope and a slope sign, and is compared with the
// reference section headed by the same keys.
TEST_F(GraphCurvesTest, CrossingsMatchTheLinearInterpolationOfTheScript) {
  LoadCurves();
  const auto ref = References();
  for (const char* keys :
       {"minslope=-1 sgnslope=0", "minslope=0.5 sgnslope=0", "minslope=-1 sgnslope=-1"}) {
    std::string args = keys;
    // The reference heading separates the two keys with a space, the remote command with a comma.
    args[args.find(' ')] = ',';
    Remote(args);
    GraphCrossingsToClipboard();
    const auto lines = Split(platform::GetClipboardText(), "\r\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "curve\taxis\tcrossing\tslope");
    const auto& want = ref.at(std::string("crossings ") + keys);
    // One line more than the reference, for the heading; the text has no line end after its last
    // row.
    ASSERT_EQ(lines.size(), want.size() + 1) << keys;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto got = Split(lines[i + 1], "\t");
      ASSERT_EQ(got.size(), 5u);
      EXPECT_EQ(got[0] + "\t" + got[1] + "\t" + got[2] + "\t" + got[3], want[i]) << keys;
    }
  }
}

TEST_F(GraphCurvesTest, StatisticsRowsMatchNumpy) {
  LoadCurves();
  Remote("9");
  DDE_GraphAsciiClip();
  const auto lines = Split(platform::GetClipboardText(), "\r\n");
  const auto ref = References();
  const auto& want = ref.at("statistics");
  // The extra line is the heading row.
  ASSERT_EQ(lines.size(), want.size() + 1);
  EXPECT_EQ(lines[0], "\tAverage\tStd. Dev.\tMinimum\tMaximum\tRange\tn\t");
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto got = Split(lines[i + 1], "\t");
    const auto w = Split(want[i], "\t");
    ASSERT_EQ(got.size(), 7u);
    // Average and standard deviation are compared as numbers, to about one part in a million. The
    // copied row begins with a label that the reference lacks, so its columns are shifted by one.
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(std::stod(got[k + 1]), std::stod(w[k]), 1e-6 * std::fabs(std::stod(w[k])) + 1e-12)
          << i;
    // Minimum, maximum and count must agree as text, digit for digit.
    EXPECT_EQ(got[3], w[2]);
    EXPECT_EQ(got[4], w[3]);
    EXPECT_EQ(got[6], w[5]);
  }
}

TEST_F(GraphCurvesTest, AllLayersGiveNAndKOfEachFilmAsTheCauchyFormulaWithUrbachTail) {
  // A substrate of thickness 0 and two films; only the films are expected in the output.
  Model& m = Stack({0, 1000, 2000});
  // One row per film: A, B, C, then the amplitude, exponent and band edge of the absorption tail.
  const double films[2][6] = {{1.46, 0.0035, 0.0001, 0.02, 1.5, 3500.0},
                              {2.0, 0.02, 0.0005, 0.1, 0.8, 4500.0}};
  for (int f = 0; f < 2; ++f) {
    auto* c = static_cast<CauchyLayer*>(m.layers[f + 1]);
    c->A = films[f][0], c->B = films[f][1], c->C = films[f][2];
    c->kAmp = films[f][3], c->exponent = films[f][4], c->bandEdge = films[f][5];
    std::snprintf(c->name, sizeof c->name, "film%d", f + 1);
  }
  Wavelengths(3000, 50, 100);
  // Argument 5 selects the class of all layers, as the check after the command confirms.
  Remote("5");
  DDE_GraphData();
  EXPECT_EQ(GraphSel.graphClass, kGraphAllLayers);
  Remote("4");
  DDE_GraphAsciiClip();
  EXPECT_EQ(DDE_Return, "");
  const auto lines = Split(platform::GetClipboardText(), "\r\n");
  const auto ref = References();
  const auto& want = ref.at("cauchy");
  // Two heading lines, 50 wavelengths for each of two films, and the empty piece after the last
  // line end: 103.
  ASSERT_EQ(lines.size(), 2u + 2 * 50 + 1) << platform::GetClipboardText().substr(0, 400);
  EXPECT_EQ(lines[0], "Optical Constants");
  EXPECT_EQ(lines[1],
            "Wavelength (\xC5)\tIndex of Refraction '\\in\\n'\tExtinction Coefficient "
            "'\\ik\\n'\tlegend1\tlegend2");
  for (int f = 0; f < 2; ++f) {
    for (int i = 0; i < 50; ++i) {
      const auto got = Split(lines[2 + 50 * f + i], "\t");
      const auto w = Split(want[static_cast<std::size_t>(i)], "\t");
      EXPECT_EQ(got[0], w[0]);
      // A reference row holds the wavelength and then n and k per film: columns 1 and 2 for the
      // first, 3 and 4 for the second.
      EXPECT_EQ(got[1], w[1 + 2 * f]) << f << " " << i;
      EXPECT_EQ(got[2], w[2 + 2 * f]) << f << " " << i;
      // Legends are written only on the first row of a curve.
      if (i == 0) {
        EXPECT_EQ(got[3], "film" + std::to_string(f + 1) + ", \\in\\n");
        EXPECT_EQ(got[4], "film" + std::to_string(f + 1) + ", \\ik\\n");
      }
    }
  }
  // with the display setting 0 the curves are epsilon 1 and 2
  OptConstForm = 0;
  // The display setting is read when the curves are computed, so they have to be refreshed before
  // the copy.
  GraphRefresh(0);
  GraphTextToClipboard(1, 1);
  const auto eps = Split(platform::GetClipboardText(), "\r\n");
  ASSERT_GE(eps.size(), 3u);
  const auto got = Split(eps[2], "\t");
  const auto w = Split(want[0], "\t");
  const double n = std::stod(w[1]), k = std::stod(w[2]);
  // The dielectric function is (n + ik) squared, so its real part is n * n - k * k and its
  // imaginary part 2nk. The tolerance allows for n and k being read back from printed digits.
  EXPECT_NEAR(std::stod(got[1]), n * n - k * k, 1e-3);
  EXPECT_NEAR(std::stod(got[2]), 2 * n * k, 1e-3);
  EXPECT_EQ(got[3], "film1, \\se\\n\\v1\\n");
}

TEST_F(GraphCurvesTest, AbsorptionCoefficientOfKOneTenthAt5000Angstrom) {
  Model& m = Stack({0, 1000});
  auto* c = static_cast<CauchyLayer*>(m.layers[1]);
  // With exponent 0 the exponential tail is 1 at every wavelength, so k equals the amplitude 0.1
  // wherever the band edge lies.
  c->kAmp = 0.1;
  c->exponent = 0;
  Wavelengths(5000, 1, 100);
  CurrentLayerIndex = 1;
  GraphSel.optConstKind = 3;
  GraphSetData(kGraphCurrentLayer, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  ASSERT_EQ(GraphCurves.pointCount, 1);
  // The coefficient is 4 pi k / wavelength, and 1e8 turns it from per Angstrom into per
  // centimetre: 4 pi * 0.1 / 5000 is 2.5133e-4, which gives 25133.
  EXPECT_NEAR(GraphCurves.y[0], 0.1 * 4 * M_PI / 5000 * 1e8, 0.01);
  EXPECT_NEAR(GraphCurves.y[0], 25133, 0.5);
  EXPECT_STREQ(GraphLegends.text[0], "");  // kind 3 of an isotropic layer carries no label
}

TEST_F(GraphCurvesTest, DepthProfilesStartBelowTheSubstrateAndEndInTheAmbient) {
  Stack({0, 1000});
  GraphSel.showSubstrate = 1;
  GraphSel.optConstKind = 1;
  GraphSetData(kGraphDepthProfile, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  const GraphCurveStore& c = GraphCurves;
  ASSERT_EQ(c.curveCount, 1);
  // The substrate is drawn to a depth of a tenth of the total film thickness: 100 below a film of
  // 1000, and 300 below the 3000 further down.
  EXPECT_EQ(c.x[0], -100.f);
  EXPECT_EQ(c.x[c.pointCount - 1], 1000.f);
  // The Cauchy formula takes the wavelength in micrometres: 0.5 squared is 0.25, so n is 1.45 +
  // 0.04 = 1.49.
  EXPECT_NEAR(c.y[c.pointCount - 1], 1.45 + 0.01 / 0.25, 1e-5);  // n at 5000 Angstrom
  GraphSel.showAmbient = 1;
  GraphPaint(dc_);
  // The end of the film stays as a point of its own, and the ambient adds one a tenth of the
  // thickness further up, with index 1.
  EXPECT_EQ(c.x[c.pointCount - 2], 1000.f);
  EXPECT_EQ(c.x[c.pointCount - 1], 1100.f);
  EXPECT_EQ(c.y[c.pointCount - 1], 1.f);
  GraphSel.showAmbient = 0;
  // The new stack has 3000 of film in total; the next paint must pick it up without the data class
  // being set again.
  Stack({0, 1000, 2000});
  GraphPaint(dc_);
  EXPECT_EQ(c.x[0], -300.f);
  EXPECT_EQ(c.x[c.pointCount - 1], 3000.f);
}

// The graph computes in a context of its own: the ambient line is the
// ambient layer's value, and the program's context keeps what its last point
// left there.
TEST_F(GraphCurvesTest, TheAmbientLineComesFromTheGraphsOwnContext) {
  Model& m = Stack({0, 1000, 0});
  // The topmost layer now acts as the ambient, so its Cauchy index is expected where the previous
  // test found 1.
  m.options.AmbientOnTop = 1;
  GraphSel.optConstKind = 1;
  GraphSel.showAmbient = 1;
  // A marker value in the program's context: it must neither appear in the curve nor be
  // overwritten by the drawing.
  TheCalcContext.AmbientEps = 0.5;
  GraphSetData(kGraphDepthProfile, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  const double n = 1.45 + 0.01 / 0.25;  // the ambient's Cauchy n at 5000 Angstrom
  const GraphCurveStore& c = GraphCurves;
  // The setting decides whether the curve shows n or epsilon, which is n squared for a layer
  // without absorption.
  EXPECT_NEAR(c.y[c.pointCount - 1], OptConstForm != 0 ? n : n * n, 1e-5);
  EXPECT_EQ(TheCalcContext.AmbientEps, 0.5);
  GraphSel.showAmbient = 0;
  // The context is global and TearDown does not reset it, so the test puts the value back itself.
  TheCalcContext.AmbientEps = 1.0;
}

TEST_F(GraphCurvesTest, PointByPointParametersPerWavelengthWithErrorsOnTheSecondAxis) {
  for (int i = 0; i < 4; ++i) Add(ExpData[0], Point(0, 4000 + 500 * i, 70, 0, 0));
  // A row per parameter and a column per point, with the MSE as an extra row after the two
  // parameters that PtByPtParmCount counts.
  static float values[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {0.1f, 0.1f, 0.1f, 0.1f}};
  static float errors[3][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {1, 1, 1, 1}, {0, 0, 0, 0}};
  static float* vrows[3] = {values[0], values[1], values[2]};
  static float* erows[3] = {errors[0], errors[1], errors[2]};
  static char names[3][20] = {"Thick.1", "An.1", "MSE"};
  static char* nrows[3] = {names[0], names[1], names[2]};
  // Ties each result column to its data point, which supplies the wavelength.
  static int index[4] = {0, 1, 2, 3};
  PtByPtValue = vrows;
  PtByPtError = erows;
  PtByPtName = nrows;
  PtByPtPointIndex = index;
  PtByPtCount = 4;
  PtByPtParmCount = 2;
  GraphSel.errorBars = 1;
  GraphSetData(kGraphPointByPoint, 1);
  GraphSel.shiftMode = 4;  // every parameter
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(GraphSel.secondAxisActive, 1);
  EXPECT_EQ(GraphCurves.curveCount, 2);
  EXPECT_STREQ(GraphLegends.text[0], "Thick.1");
  EXPECT_STREQ(GraphLegends.text[1], "An.1");
  EXPECT_STREQ(GraphLegends.text[2], "Error");
  EXPECT_EQ(GraphLegends.symbol[2], 1);
  // Each curve has four points, so index 5 is the second point of the second parameter.
  EXPECT_EQ(GraphCurves.y1Saved[5], 6.f);  // first axis: the values
  EXPECT_EQ(GraphCurves.y[1], 0.2f);       // second axis: the errors
  EXPECT_EQ(GraphCurves.x[3], 5500.f);
}

TEST_F(GraphCurvesTest, PointByPointScanRowsOrColumnsByExchangexy) {
  ExpData[0].mode = kModeXYScan;
  // a grid of 3 x positions (time field) by 2 y positions (stamp)
  for (int yi = 0; yi < 2; ++yi)
    for (int xi = 0; xi < 3; ++xi) {
      // The x position runs fastest, so point number and value are both 3 * yi + xi.
      DataPoint p = Point(0, 5000, 70, 0, 0);
      p.time = static_cast<float>(xi);
      p.stamp = static_cast<float>(10 + yi);
      Add(ExpData[0], p);
    }
  static float values[2][6] = {{0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}};
  static float* vrows[2] = {values[0], values[1]};
  static char names[2][20] = {"Thick.1", "MSE"};
  static char* nrows[2] = {names[0], names[1]};
  static int index[6] = {0, 1, 2, 3, 4, 5};
  PtByPtValue = PtByPtError = vrows;
  PtByPtName = nrows;
  PtByPtPointIndex = index;
  PtByPtCount = 6;
  PtByPtParmCount = 1;
  GraphSetData(kGraphPointByPoint, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  // One curve per y position, drawn against x. After the exchange there is one per x position,
  // drawn against y.
  EXPECT_EQ(GraphCurves.curveCount, 2);
  EXPECT_STREQ(GraphLegends.text[1], "Y=11 cm");
  EXPECT_EQ(GraphCurves.x[5], 2.f);
  GraphSel.exchangexy = 1;
  GraphRefresh(0);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(GraphCurves.curveCount, 3);
  EXPECT_STREQ(GraphLegends.text[2], "X=2 cm");
  // The last point is the same measurement in both drawings, x = 2, y = 11 and value 5; only the
  // coordinate on the axis changes.
  EXPECT_EQ(GraphCurves.x[5], 11.f);
  EXPECT_EQ(GraphCurves.y[5], 5.f);
}

TEST_F(GraphCurvesTest, CalibrationRowsOfTheMultichannelInstrument) {
  FakeHardwarePort port;
  port.calibrationRows = [](int, CalibrationRows* t) {
    t->channels = 2;
    t->fourthHarmonic = 0;
    t->rows = {{0, {0.5, 0.25, 0, 0}, {0.4, 0.2, 0, 0}},
               {10, {0.6, 0.1, 0, 0}, {0.55, 0.15, 0, 0}}};
    return true;
  };
  // Installs the fake for the rest of the test. The port is declared first, so it outlives the
  // scope that refers to it.
  ScopedPort<HardwarePort> scoped(port);
  InstrumentFamily = 1;
  GraphSel.calChannel = 7;  // clamped to the channels present
  GraphSetData(kGraphCalibration, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  // Two channels are present, so the request for 7 falls back to the last index, 1.
  EXPECT_EQ(GraphSel.calChannel, 1);
  // Three measured curves followed by their three fits, each with two points; the store therefore
  // holds the measured values at 0 to 5 and the model's at 6 to 11.
  EXPECT_EQ(GraphCurves.curveCount, 6);
  EXPECT_EQ(GraphCurves.legendCount, 6);
  EXPECT_STREQ(GraphLegends.text[2], "Residual");
  EXPECT_STREQ(GraphLegends.text[3], "Fit");
  // Index 4 is the first point of the third curve. The residual is one minus the squares of the
  // two measured values: 1 - 0.5 * 0.5 - 0.25 * 0.25 = 0.6875.
  EXPECT_NEAR(GraphCurves.y[4], 1 - 0.25 - 0.0625, 1e-7);  // the measured residual
  GraphSel.shiftMode = 2;
  ASSERT_EQ(GraphPaint(dc_), 1);
  for (int k = 6; k < 12; ++k) EXPECT_EQ(GraphCurves.y[k], 0.f) << k;  // the model curves
  // In shift mode 2 the measured curves become measured minus model, 0.5 - 0.4 here, and the model
  // curves become zero.
  EXPECT_NEAR(GraphCurves.y[0], 0.1, 1e-6);
}

TEST_F(GraphCurvesTest, CalibrationOfTheStandardInstrumentDrawsNothingAndSaysWhy) {
  // No multichannel instrument is chosen, so the standard path is taken; the paint returns 0 and
  // leaves its reason in the status text.
  GraphSetData(kGraphCalibration, 1);
  EXPECT_EQ(GraphPaint(dc_), 0);
  EXPECT_NE(std::string(GraphCurveStatusText()).find("polarization state generator"),
            std::string::npos);
}

// The standard instrument's generator hands its groups over: each group is
// a curve of its values (x the abscissa, y the ordinate, z the second
// ordinate), its label the legend, its marker code the legend's colour and
// its line mark the style; differences are asked for in shift mode 2. A
// generator with no points draws nothing and says so.
TEST_F(GraphCurvesTest, TheGeneratorsCalibrationGroupsAreCurves) {
  FakeHardwarePort port;
  // Starts at a value the graph does not pass, so the 0 checked later must come from the call
  // itself.
  int asked = -1;
  port.psgGraphCalData = [&asked](int differences, CalGraphArrays* a) {
    asked = differences;
    // One running point counter goes through every call, so the second group starts where the
    // first ended; Close then receives the number of groups and the total.
    int counter = 0;
    a->GroupBegin(0, counter, "AAlpha2", 0, 1);
    a->Add(0, 0.5, 10, counter);
    a->Add(0, 0.25, 20, counter);
    a->GroupBegin(1, counter, "Fit", 1, 0);
    a->Add(1, 0.4, 10, counter);
    a->Add(1, 0.2, 20, counter);
    a->Close(2, counter);
    return true;
  };
  ScopedPort<HardwarePort> scoped(port);
  GraphSetData(kGraphCalibration, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(GraphCurves.curveCount, 2);
  EXPECT_EQ(GraphCurves.legendCount, 2);
  EXPECT_STREQ(GraphLegends.text[0], "AAlpha2");
  EXPECT_EQ(GraphLegends.color[0], 1);
  EXPECT_EQ(GraphLegends.symbol[0], 0);
  EXPECT_STREQ(GraphLegends.text[1], "Fit");
  EXPECT_EQ(GraphLegends.color[1], 0);
  EXPECT_EQ(GraphLegends.symbol[1], 1);
  EXPECT_EQ(GraphCurves.y[1], 0.25f);
  EXPECT_EQ(GraphCurves.z[1], 20.f);
  // Point 2 is the first of the second group, so its abscissa is that group's 1.
  EXPECT_EQ(GraphCurves.x[2], 1.f);
  GraphSel.shiftMode = 2;
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(asked, 1);
  // The scoped port refers to this same object, so replacing the callback takes effect at the next
  // paint. It succeeds but reports no groups, which must count as nothing to draw.
  port.psgGraphCalData = [](int, CalGraphArrays* a) {
    a->Close(0, 0);
    return true;
  };
  EXPECT_EQ(GraphPaint(dc_), 0);
  EXPECT_NE(std::string(GraphCurveStatusText()).find("no calibration points"), std::string::npos);
}

TEST_F(GraphCurvesTest, TheTextFileIsWrittenWholeOrTheOldFileStays) {
  LoadCurves();
  const std::string path = home_.file("points.txt");
  { std::ofstream(path) << "old"; }
  // Stands in for the user choosing the file, and stays installed until it is replaced below or
  // cleared in TearDown.
  platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
    platform::FileDialogAnswer a;
    a.result = 1;
    a.path = path;
    return a;
  });
  GraphTextToFile(1, 0);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  // Twelve characters cover the whole first row, its line end and the start of the second, so this
  // also checks the separator and the line end.
  EXPECT_EQ(text.str().substr(0, 12), "3000\t0\r\n3001");  // a text file of the platform
  // a drawing that cannot run writes nothing and keeps the file
  { std::ofstream(path) << "old"; }
  // The busy flag makes the drawing refuse to run, which has to be noticed before the target file
  // is opened for writing.
  GraphCalcBusy = 1;
  GraphTextToFile(1, 0);
  GraphCalcBusy = 0;
  std::stringstream kept;
  kept << std::ifstream(path).rdbuf();
  EXPECT_EQ(kept.str(), "old");
  // a folder that is not there: the message, and nothing written
  platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
    platform::FileDialogAnswer a;
    a.result = 1;
    a.path = home_.file("missing/points.txt");
    return a;
  });
  // Drops any earlier messages, so the count below is that of the failed write alone.
  boxes.clear();
  GraphTextToFile(1, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Unable to open Preference file for output");
}

}  // namespace
}  // namespace zt
