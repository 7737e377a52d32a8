// The detector elements' analog filters and their digital cascades: the
// stages, responses and filtered outputs against scipy.signal
// (fixtures/digital_filter.py), the analog response against the
// first-order RC formulas, and the Part's small cases.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <fstream>
#include <map>
#include <sstream>

#include "hardware/acquisition/cutoff_filter.h"
#include "tests/support/test_paths.h"

namespace {

// Runs the filter code on models built here and compares the results with two independent sources:
// the numbers in digital_filter.txt, and formulas written out in the tests. One path goes from a
// CutoffFilter through DigitalFilter_Build to its stages, then to their response and to samples
// run through a ChannelSet; the other evaluates the analog response directly. The digital tests
// share the sampling interval kT, so the fixture's coefficients hold only for this value. The last
// test pins the buffer operations on arrays small enough to work out by hand.
constexpr double kT = 1.0 / 17856.0;
constexpr double kPi = 3.14159265358979323846;

// Pairs are written high-pass corner first but stored low-pass first, hence the swapped names in
// the push_back. A corner of -1 leaves that half of the section out, so {-1, 362} is a low-pass
// alone.
CutoffFilter Model(double gain, double fref, std::vector<std::pair<double, double>> sections) {
  CutoffFilter f;
  f.gain = gain;
  f.fref = fref;
  for (auto [hp, lp] : sections) f.sections.push_back({1, lp, hp});
  return f;
}

const std::vector<std::pair<double, double>> kModel0 = {
    {-1, 362}, {159.2, 530.5}, {228, 308}, {258, 338}, {159.2, 530.5}};

struct Reference {
  std::vector<std::vector<double>> b, a;  // a in scipy's sign
  std::vector<std::array<double, 3>> h;
  std::vector<double> y;
};

// The case line must come before its data, because cur is null until then. The pointer stays good
// while more cases are added, since a std::map does not move its elements. Lines with other tags
// are read and dropped.
std::map<std::string, Reference> References() {
  std::map<std::string, Reference> out;
  std::ifstream in(zt::SourceDir() + "/tests/hardware/acquisition/fixtures/digital_filter.txt");
  Reference* cur = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    std::vector<double> v;
    if (tag == "case") {
      std::string name;
      s >> name;
      cur = &out[name];
      continue;
    }
    for (double x; s >> x;) v.push_back(x);
    if (tag == "b") cur->b.push_back(v);
    if (tag == "a") cur->a.push_back(v);
    if (tag == "h") cur->h.push_back({v[0], v[1], v[2]});
    // The output is one line per case and is assigned whole, while each b or a line appends the
    // coefficients of one more stage.
    if (tag == "y") cur->y = v;
  }
  return out;
}

TEST(CutoffFilterTest, DigitalCascadesMatchScipyBilinearFreqzAndLfilter) {
  const auto refs = References();
  ASSERT_EQ(refs.size(), 4u);
  std::vector<std::pair<double, double>> m103 = kModel0;
  for (int i = 0; i < 4; ++i) m103.push_back({-1, 600});
  const std::map<std::string, CutoffFilter> models = {
      {"model0", Model(8, 267.7, kModel0)},
      {"model2", Model(8, 267.7, {{-1, 408}, {268, 297.7}})},
      {"model103", Model(8, 267.7, m103)},
      {"none", Model(8, 267.7, {})}};
  for (const auto& [name, model] : models) {
    SCOPED_TRACE(name);
    const Reference& r = refs.at(name);
    DigitalFilter d;
    ASSERT_EQ(DigitalFilter_Build(d, model, kT), 0);
    ASSERT_EQ(d.stages.size(), r.b.size());
    for (std::size_t i = 0; i < d.stages.size(); ++i) {
      ASSERT_EQ(d.stages[i].b.size(), r.b[i].size());
      for (std::size_t k = 0; k < r.b[i].size(); ++k)
        EXPECT_NEAR(d.stages[i].b[k], r.b[i][k], 1e-9 * std::max(1.0, std::fabs(r.b[i][k])));
      // Our feedback coefficients carry the opposite sign of scipy's.
      for (std::size_t k = 1; k < r.a[i].size(); ++k)
        EXPECT_NEAR(d.stages[i].a.at(k), -r.a[i][k], 1e-9 * std::max(1.0, std::fabs(r.a[i][k])));
    }
    for (const auto& [f, re, im] : r.h) {
      const Complex h = DigitalFilter_Response(d, f);
      EXPECT_NEAR(h.re, re, 1e-9 * std::max(1.0, std::hypot(re, im))) << f;
      EXPECT_NEAR(h.im, im, 1e-9 * std::max(1.0, std::hypot(re, im))) << f;
    }
    std::vector<double> x(64, 0.0);
    // The eight leading zeros cover the outputs that IirFilter_Run sets to 0 for lack of past
    // samples; a filter at rest gives 0 there as well, so the start can be compared too.
    for (int n = 0; n < 56; ++n) x[8 + n] = std::sin(0.05 * n) + 0.3 * std::cos(0.31 * n);
    // Buffer 0 is the input and each stage writes the next buffer, so n stages need n + 1 buffers
    // and the last one holds the result.
    ChannelSet set(d.stages.size() + 1, std::vector<double>(64, 0.0));
    set[0] = x;
    ASSERT_EQ(FilterCascade_Run(d.stages, set, 0, 64), 0);
    ASSERT_EQ(r.y.size(), 64u);
    for (std::size_t n = 0; n < 64; ++n) EXPECT_NEAR(set.back()[n], r.y[n], 1e-9) << n;
  }
}

TEST(CutoffFilterTest, AnalogResponseIsTheProductOfFirstOrderRcSections) {
  // |H(f0)| is the gain; a section with both corners -1 changes nothing.
  const CutoffFilter f = Model(8, 267.7, {{100, 400}, {-1, -1}});
  EXPECT_NEAR(ComplexAbs(CutoffFilter_Response(f, 267.7)), 8.0, 1e-12);
  for (double freq : {5.0, 100.0, 267.7, 400.0, 3000.0}) {
    // RC high-pass j f / (fh + j f) times low-pass fl / (fl + j f), scaled.
    auto rc = [](double fr) {
      const double hp = fr / std::hypot(100.0, fr), lp = 400.0 / std::hypot(400.0, fr);
      // The high-pass leads and the low-pass lags. At 100 Hz this is 45 - 14.0 = 31.0 degrees; the
      // two cancel at 200 Hz, the geometric mean of the corners.
      const double phase = std::atan2(100.0, fr) - std::atan2(fr, 400.0);
      return std::pair{hp * lp, phase};
    };
    const auto [mag, phase] = rc(freq);
    // The gain is defined at the reference frequency, so the bare RC product, about 0.779 at 267.7
    // Hz, is scaled by about 10.28 to give 8. The factor is real and leaves the phase alone.
    const double scale = 8.0 / rc(267.7).first;
    const Complex h = CutoffFilter_Response(f, freq);
    EXPECT_NEAR(ComplexAbs(h), scale * mag, 1e-12 * scale) << freq;
    EXPECT_NEAR(std::atan2(h.im, h.re), phase, 1e-12) << freq;
  }
  const CutoffFilter none = Model(3, 282, {});
  const Complex h = CutoffFilter_Response(none, 1234);
  EXPECT_EQ(h.re, 3.0);
  EXPECT_EQ(h.im, 0.0);
}

TEST(CutoffFilterTest, StagesSectionsAndBufferOperations) {
  // Stage counts: three sections per stage and one more.
  for (auto [n, stages] : {std::pair{0, 1}, {3, 2}, {4, 2}}) {
    DigitalFilter d;
    CutoffFilter f = Model(8, 267.7, std::vector<std::pair<double, double>>(n, {40, 500}));
    DigitalFilter_Build(d, f, kT);
    EXPECT_EQ(static_cast<int>(d.stages.size()), stages) << n;
  }
  FilterStage s;
  FilterStage_AddLowPass(s, 300, 1, kT);
  // The bilinear transform with the corner prewarped by the tangent: at 300 Hz k is about 0.0528
  // and the pole p about 0.8996.
  const double k = std::tan(kPi * 300 * kT), p = (1 - k) / (1 + k);
  EXPECT_DOUBLE_EQ(s.b[0], k / (1 + k));
  EXPECT_DOUBLE_EQ(s.a[1], p);
  FilterStage_AddLowPass(s, 500, 1, kT);
  const double k2 = std::tan(kPi * 500 * kT), p2 = (1 - k2) / (1 + k2);
  EXPECT_EQ(s.b.size(), 3u);
  ASSERT_EQ(s.a.size(), 3u);
  // The second section is multiplied into the same stage: (1 - p z)(1 - p2 z) ends in p p2, and
  // the feedback sign turns it into about -0.7538.
  EXPECT_DOUBLE_EQ(s.a[2], -p * p2);

  std::vector<double> x = {1, 2, 3, 4}, y(4, 9);
  FilterStage copy;
  IirFilter_Run(x, y, copy, 0, 4);
  EXPECT_EQ(y, x);
  FilterStage three;
  three.b = {1, 1, 1};
  IirFilter_Run(x, y, three, 0, 4);
  // The sums are 1+2+3 and 2+3+4. The first two outputs lack a full history and are overwritten
  // with 0, not left at the 9 they held.
  EXPECT_EQ(y, (std::vector<double>{0, 0, 6, 9}));

  ChannelSet set = {{0, 1, 2, 3, 4, 5, 6}};
  ChannelSet_MoveWindow(set, 2, 3);
  // Three samples from index 2 move to the front and the tail stays. Source and target overlap at
  // index 2, so the copy must run forwards.
  EXPECT_EQ(set[0], (std::vector<double>{2, 3, 4, 3, 4, 5, 6}));
  EXPECT_EQ(ChannelSet_RemoveMean(set, 0, 0, 1, 10, 3), -3);
  EXPECT_EQ(set[0], (std::vector<double>{2, 3, 4, 3, 4, 5, 6}));
  ChannelSet three_buffers(3, std::vector<double>(4, 1.0));
  std::vector<FilterStage> five(5);
  for (FilterStage& st : five) st.b = {2};
  FilterCascade_Run(five, three_buffers, 0, 4);
  // Three buffers leave room for two stages, 1 * 2 * 2 = 4; the other three stages are dropped
  // without a write past the set.
  EXPECT_EQ(three_buffers[2][0], 4.0);  // two stages ran
  ChannelSet two = {{1, 2}, {0, 0}};
  FilterCascade_Run({}, two, 0, 0);
  EXPECT_EQ(two[1], (std::vector<double>{1, 2}));
}

}  // namespace
