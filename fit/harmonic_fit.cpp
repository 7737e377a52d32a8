/*
 * Fits a mean level and one harmonic to stored samples through the inherited least-squares fitter.
 * HarmonicSetSamples has to come first, as it fills the samples and sizes the cache;
 * HarmonicFitRun then sets the step and the starting values that HarmonicValue works from.
 */
#include "fit/harmonic_fit.h"

#include <cmath>
#include <memory>
#include <new>

#include "core/complex.h"

int HarmonicFit::NumPoints(int* maxCh) {
  *maxCh = 1;
  return static_cast<int>(samples.size);
}

int HarmonicFit::LoadPoint(int i) {
  const bool inside = i >= 0 && static_cast<std::uint32_t>(i) < samples.size;
  // An index outside the samples gets weight 0 and so no pull on the fit.
  channels[0].measured = inside ? samples[static_cast<std::size_t>(i)] : 0.0;
  channels[0].weight = inside ? 1.0 : 0.0;
  return 1;
}

void HarmonicFit::EvalPoint(int i) {
  const bool inside = i >= 0 && static_cast<std::uint32_t>(i) < samples.size &&
                      static_cast<std::size_t>(i) < cache.size();
  channels[0].model = inside ? HarmonicValue(i) : 0.0;
}

void HarmonicFit::HarmonicClear() {
  samples.Free();
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<CacheRecord>().swap(cache);
}

double HarmonicFit::HarmonicValue(int i) {
  CacheRecord& r = cache[static_cast<std::size_t>(i)];
  const double angle = i * step;
  // The angle is the cache's key, so a new step refills each record without an explicit reset.
  if (r.angle != angle) {
    r.cosine = std::cos(angle);
    r.sine = std::sin(angle);
    r.angle = angle;
  }
  return dc + a * r.cosine + b * r.sine;
}

int HarmonicFit::HarmonicSetSamples(const DoubleArray& values) {
  DoubleArrayAssign(samples, values);
  cache.assign(samples.size, CacheRecord{});
  return 0;
}

int HarmonicFit::HarmonicFitRun(int harmonic, int samplesPerPeriod, double* dcOut,
                                double* amplitudeOut) {
  if (samples.size == 0 || samplesPerPeriod == 0) return -1;
  // Harmonic 2 at 8 samples per period gives a step of pi / 2.
  step = harmonic * 2.0 * M_PI / static_cast<unsigned>(samplesPerPeriod);
  mean = DoubleArraySum(samples) / samples.size;
  dc = mean;
  a = b = 0.0;
  // Drops the parameters of an earlier run. The fitter is then given the members' addresses, so
  // the results are read from dc, a and b.
  SRFit_Clear();
  SRFit_AddParm(&dc, "dcdc", -1e9, 1e9, 0, 0.0);
  SRFit_AddParm(&a, "fcabr", -1e9, 1e9, 0, 0.0);
  SRFit_AddParm(&b, "fcabi", -1e9, 1e9, 0, 0.0);
  SRFit_FitNoLambda(2);
  *dcOut = dc;
  *amplitudeOut = ComplexAbs(Complex{a, b});
  return 0;
}

HarmonicFit* HarmonicFitShared() {
  // Made once; a failed allocation leaves the holder empty for the next call.
  static std::unique_ptr<HarmonicFit> shared;
  if (!shared) shared.reset(new (std::nothrow) HarmonicFit());
  return shared.get();
}
