// One point of the rotating-compensator generator, offline: readings made
// by fixtures/rcae_point_reference.py (Mueller calculus sampled over one
// cycle of chopper, compensator and analyzer, with three plates and
// secondary beams) reduce to the sample's Psi and Delta, and a true
// compensator offset the reduction does not know biases the point as the
// script's own reduction predicts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "hardware/psg/optical_elements.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/hardware/psg/rcae/fixtures/rcae_point_reference.inc"

// Sets a generator up for the case's timing, plates and offset.
void RcaePointSetUp(PSGRCAE_Class* g, const double* c, double cs) {
  g->Timing.blade_per_buf = c[0];
  g->Timing.comp_per_buf = c[1];
  g->Timing.anl_per_buf = c[2];
  g->Timing.nscan = 1200;
  g->Timing.sideband = 1;
  g->rcae.nblade = static_cast<int>(c[0]);
  g->rcae.ncomp = static_cast<int>(c[1]);
  g->rcae.nanl = static_cast<int>(c[2]);
  g->rcae.sband = 1;
  g->rcae.npts = 1200;
  g->rcae.modelbeampattern = c[5] != 0 ? 1 : 0;
  for (int n = 0; n < 3; ++n) {
    g->rcae.ret[n].type = 999;
    g->rcae.ret[n].retardation = c[6 + 2 * n];
    g->rcae.ret[n].azimuth = c[7 + 2 * n];
  }
  g->rcae.Cs = cs;
  g->chopperHarmonic = static_cast<int>(c[0]);
}

std::unique_ptr<PSGRCAE_Class> RcaePointPsg(const double* c, double cs) {
  auto g = std::make_unique<PSGRCAE_Class>();
  RcaePointSetUp(g.get(), c, cs);
  return g;
}

std::vector<Complex> RcaePointReading(std::size_t k) {
  std::vector<Complex> m;
  for (const auto& z : kPointRefCoeffs[k]) m.push_back({z[0], z[1]});
  return m;
}

TEST(RcaePoint, ReadingsReduceToTheSample) {
  zt::TestHome home;
  for (std::size_t k = 0; k < std::size(kPointRefCases); ++k) {
    const double* c = kPointRefCases[k];
    // Reduced with the true offset: the sample itself.
    auto g = RcaePointPsg(c, c[14]);
    for (int h : kPointRefFitted[k])
      if (h >= 0) g->fittedList.push_back(h);
    PSGRCAE_Class::PointReduction r;
    ASSERT_EQ(g->RcaePointReduce(c[3], c[4], RcaePointReading(k), r), 0) << k;
    EXPECT_NEAR(r.psi, c[12], 1e-9) << k;
    EXPECT_NEAR(r.delta, c[13], 1e-9) << k;
    EXPECT_EQ(r.withS, g->fittedList.size() > 2 ? 1 : 0) << k;
    // Noise-free: the residuals vanish and so do the bars (mode-1 lists have
    // no redundancy and take the floor).
    if (r.dof > 0) {
      EXPECT_LT(r.psiErr, 1e-8) << k;
      EXPECT_LT(r.deltaErr, 1e-8) << k;
    }
  }
}

// The true compensator offset 0.3 degrees, the nominal 0: the point's bias
// is the one the script's reduction predicts, and it is no rounding (a
// reading made without the offset would not show it).
TEST(RcaePoint, AnUnknownCompensatorOffsetBiasesThePointAsPredicted) {
  zt::TestHome home;
  const std::size_t k = 3;
  const double* c = kPointRefCases[k];
  ASSERT_EQ(c[14], 0.3);
  auto g = RcaePointPsg(c, c[15]);
  for (int h : kPointRefFitted[k])
    if (h >= 0) g->fittedList.push_back(h);
  PSGRCAE_Class::PointReduction r;
  ASSERT_EQ(g->RcaePointReduce(c[3], c[4], RcaePointReading(k), r), 0);
  EXPECT_NEAR(r.psi, c[16], 1e-9);
  EXPECT_NEAR(r.delta, c[17], 1e-9);
  EXPECT_GT(std::fabs(r.delta - c[13]), 1e-3);
  // The residuals now exceed the floor-free case: the bars see the misfit.
  EXPECT_GT(r.deltaErr, 1e-4);
}

TEST(RcaePoint, ADarkChopperHarmonicIsNoPoint) {
  zt::TestHome home;
  auto g = RcaePointPsg(kPointRefCases[0], 0);
  g->fittedList = {20, 22};
  std::vector<Complex> dark(64, Complex{0, 0});
  dark[22] = {0.1, 0.1};
  PSGRCAE_Class::PointReduction r;
  EXPECT_EQ(g->RcaePointReduce(30, 6328, dark, r), -1);
}

// The train as it was computed before the generator kept its series: every
// list made afresh for the call and the chopper's product a new series.
std::vector<Complex> RcaeTrainAfresh(const PSGRCAE_Class& g, double p,
                                     const std::vector<RMat4>& beams,
                                     const std::vector<double>& weights, const RMat4& sample,
                                     double a) {
  const double deg = 3.14159265358979323846 / 180.0;
  auto polarizer = [deg](double x) {
    const double c = std::cos(2 * x * deg), s = std::sin(2 * x * deg);
    return RMat4Scale(0.5,
                      RMat4Set(1, c, s, 0, c, c * c, c * s, 0, s, c * s, s * s, 0, 0, 0, 0, 0));
  };
  OpticalElement pol, comp, smp, anl;
  pol.Matrix = polarizer(p);
  smp.Matrix = sample;
  anl.Matrix = polarizer(a);
  comp.RotationRate = g.rcae.ncomp;
  anl.RotationRate = g.rcae.nanl * g.rcae.sband;
  HarmonicSeries light;
  const CalPoint none{};
  for (std::size_t b = 0; b < beams.size(); ++b) {
    HarmonicComponent in;
    in.S[0] = {weights[b], 0.0};
    HarmonicSeries beam{{in}};
    comp.Matrix = beams[b];
    for (OpticalElement* e : {&pol, &comp, &smp, &anl}) ApplyToSeries(*e, none, beam);
    light.items.insert(light.items.end(), beam.items.begin(), beam.items.end());
  }
  Series_Merge(light);
  HarmonicComponent dc, chop;
  dc.S[0] = {1.0, 0.0};
  chop.harmonic = g.rcae.nblade;
  chop.S[0] = {1.0, 0.0};
  HarmonicSeries signal = Series_Product(HarmonicSeries{{dc, chop}}, light);
  Series_Merge(signal);
  std::vector<Complex> out(static_cast<std::size_t>(std::max(g.rcae.DRUXMaxFCMeas, 1)));
  for (const HarmonicComponent& c : signal.items)
    if (c.harmonic >= 0 && static_cast<std::size_t>(c.harmonic) < out.size())
      out[static_cast<std::size_t>(c.harmonic)] = c.S[0];
  return out;
}

// One generator reused for every case (one plate or three with secondary
// beams, so that its kept series hold more or fewer components than the
// next call needs), forwards and backwards, at two analyzer azimuths and
// four samples: each train equals, bit for bit, the one computed afresh.
TEST(RcaePoint, TheKeptSeriesGiveTheSameBitsAsFreshOnes) {
  zt::TestHome home;
  const RMat4 samples[] = {RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                           RMat4Set(0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                           RMat4Set(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0),
                           RMat4Set(1, -0.5, 0, 0, -0.5, 1, 0, 0, 0, 0, 0.6, 0.6, 0, 0, -0.6, 0.6)};
  const std::size_t n = std::size(kPointRefCases);
  PSGRCAE_Class kept;
  std::vector<Complex> got;
  for (std::size_t step = 0; step < 2 * n; ++step) {
    const std::size_t k = step < n ? step : 2 * n - 1 - step;
    const double* c = kPointRefCases[k];
    RcaePointSetUp(&kept, c, c[14]);
    kept.Prep(0, c[4]);
    std::vector<RMat4> beams;
    std::vector<double> weights;
    kept.RcaeCompensatorBeams(0, c[4], beams, weights);
    ASSERT_EQ(beams.size(), c[5] != 0 ? 1u + (c[8] != 0) + (c[10] != 0) + 1u : 1u) << k;
    for (double a : {0.0, 17.0})
      for (const RMat4& sample : samples) {
        kept.RcaeTrainCoefficients(c[3], beams, weights, sample, got, a);
        const std::vector<Complex> want = RcaeTrainAfresh(kept, c[3], beams, weights, sample, a);
        ASSERT_EQ(got.size(), want.size()) << k;
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(Complex)), 0)
            << "case " << k << ", analyzer " << a;
      }
  }
}

// The DFT of a buffer gives the cosine/sine pairs by harmonic.
TEST(RcaePoint, BufferCoefficients) {
  std::vector<double> x(1200);
  for (std::size_t m = 0; m < x.size(); ++m) {
    const double u = 2 * 3.14159265358979323846 * static_cast<double>(m) / 1200;
    x[m] = 0.7 + 0.3 * std::cos(20 * u) - 0.2 * std::sin(20 * u) + 0.05 * std::sin(26 * u);
  }
  std::vector<Complex> out;
  PSGRCAE_Class::RcaeBufferCoefficients(x, 64, out);
  ASSERT_EQ(out.size(), 64u);
  EXPECT_NEAR(out[0].re, 0.7, 1e-14);
  EXPECT_NEAR(out[20].re, 0.3, 1e-14);
  EXPECT_NEAR(out[20].im, -0.2, 1e-14);
  EXPECT_NEAR(out[26].im, 0.05, 1e-14);
  EXPECT_NEAR(out[22].re, 0.0, 1e-14);
}

}  // namespace
