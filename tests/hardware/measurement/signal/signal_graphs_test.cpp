// The Stats Graph and the spectrum page of the signal display, headless:
// where the curve's points lie for deviations and magnitudes known by
// construction, the flat line of fewer than two co-adds, and the decade
// range that only widens until the view changes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hardware/link/hardware_window.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_current.h"
#include "platform/draw/display_list.h"

namespace {

// The longest polyline of the hardware window's live frame.
std::vector<platform::draw::IntPoint> SignalGraphsCurve() {
  const platform::draw::DisplayList frame = HardwareLivePlotGet();
  std::vector<platform::draw::IntPoint> best;
  for (const auto& op : frame.ops)
    if (op.kind == platform::draw::OpKind::kPolyline && op.points.size() > best.size())
      best = op.points;
  return best;
}

class SignalGraphsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SignalDisplay_ResetForTests();
    ResetCurrentPsg();
    SignalDisplay_Class& s = SignalDisplay;
    s.SurfaceBegin();
    s.ResetTraces();
    s.RunReset();
  }
  void TearDown() override {
    SignalDisplay_ResetForTests();
    ResetCurrentPsg();
  }
};

// Two buffers on a level of 1e4 with offsets +-(i - 24.5) 1e-3 at sample i
// (each buffer's own mean is taken off first): the deviation (over n) of
// sample i is |i - 24.5| 1e-3, the largest at the top of the curves' band,
// the smallest at its foot, the rest in proportion between.
TEST_F(SignalGraphsTest, TheStatsGraphPlotsEachSamplesDeviation) {
  SignalDisplay_Class& s = SignalDisplay;
  constexpr int kN = 50;
  s.n_pts = kN;
  for (int k = 0; k < 2; ++k) {
    s.buf.assign(kN, 0);
    for (int i = 0; i < kN; ++i) s.buf[i] = 1e4 + (i % 7) + (k == 0 ? -1 : 1) * (i - 24.5) * 1e-3;
    s.BufferStats();
  }
  ASSERT_EQ(s.n_coadd, 2);
  ASSERT_EQ(s.DrawStatsGraph(), 0);
  const auto curve = SignalGraphsCurve();
  ASSERT_EQ(curve.size(), static_cast<std::size_t>(kN));
  const double foot = s.surface.bottom - s.y_offset;
  const double lo = 0.5e-3, hi = 24.5e-3;
  for (int i = 0; i < kN; ++i) {
    const double sd = std::abs(i - 24.5) * 1e-3;
    EXPECT_NEAR(curve[i].y, foot - (sd - lo) / (hi - lo) * s.y_scale, 1.0) << i;
  }
  EXPECT_LT(curve[0].x, curve[kN - 1].x);
}

TEST_F(SignalGraphsTest, FewerThanTwoCoAddsGiveAFlatLineAtTheFoot) {
  SignalDisplay_Class& s = SignalDisplay;
  s.n_pts = 20;
  s.buf.assign(20, 3.0);
  s.BufferStats();
  ASSERT_EQ(s.DrawStatsGraph(), 0);
  const auto curve = SignalGraphsCurve();
  ASSERT_EQ(curve.size(), 20u);
  for (const auto& p : curve) EXPECT_EQ(p.y, static_cast<int>(s.surface.bottom - s.y_offset));
}

// A buffer of amplitude 0.5 at harmonic 3 and 5e-4 at harmonic 5 and
// nothing else: the page spans the decades -9 to 0, each harmonic at its
// logarithm's place in the band, the empty harmonics at the bottom.
// A smaller spectrum next keeps the range; a changed view starts it afresh.
TEST_F(SignalGraphsTest, TheSpectrumPageIsLogarithmicAndItsDecadesOnlyWiden) {
  SignalDisplay_Class& s = SignalDisplay;
  const double pi = 3.14159265358979323846;
  constexpr int kN = 120;
  ScopeDlg.fmax = 10;
  ScopeDlg.fnorm = 3;
  ScopeDlg.spectrum_view = 1;
  ScopeDlg.display_mode = 1;
  auto feed = [&](double a3, double a5) {
    s.buf.assign(kN, 0);
    for (int k = 0; k < kN; ++k)
      s.buf[k] = 100 + a3 * std::cos(2 * pi * 3 * k / kN) + a5 * std::sin(2 * pi * 5 * k / kN);
    s.BufferStats();
    s.ExtractSpectrum();
  };
  feed(0.5, 5e-4);
  ASSERT_EQ(s.DrawSpectrum(), 0);
  EXPECT_EQ(s.spec_lo, -9.0);
  EXPECT_EQ(s.spec_hi, 0.0);
  EXPECT_EQ(s.spec_decades, 9);
  auto curve = SignalGraphsCurve();
  ASSERT_EQ(curve.size(), 10u);
  const double foot = s.surface.bottom - s.y_offset;
  auto at = [&](double v) { return foot - (std::log10(v) + 9) / 9 * s.y_scale; };
  EXPECT_NEAR(curve[3].y, at(0.5), 1.0);
  EXPECT_NEAR(curve[5].y, at(5e-4), 1.0);
  EXPECT_EQ(curve[7].y, s.surface.bottom);
  EXPECT_EQ(curve[0].x, curve[1].x);

  feed(5e-3, 5e-5);  // within the range: it stays
  ASSERT_EQ(s.DrawSpectrum(), 0);
  EXPECT_EQ(s.spec_lo, -9.0);
  EXPECT_EQ(s.spec_hi, 0.0);
  curve = SignalGraphsCurve();
  EXPECT_NEAR(curve[3].y, at(5e-3), 1.0);

  s.spectrum_view_changed = 1;  // a new view starts the range afresh
  ASSERT_EQ(s.DrawSpectrum(), 0);
  EXPECT_EQ(s.spec_lo, -9.0);
  EXPECT_EQ(s.spec_hi, -2.0);
}

}  // namespace
