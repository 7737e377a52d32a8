// The multichannel instrument's own work on one spectrum of 1024 pixels,
// once the controller's coefficients are in the generator (the measurement
// itself is the controller's and the link's): for data types 0 and 1 the
// reduction, the window correction and the points
// (InstrumentSpectrumPoints); for type 2 each pixel's Jones fit over its
// three zone records (6 parameters, up to 20 iterations) and its three
// points (InstrumentRatioPoints). Types 3 and 4 are not measured by this
// instrument. The target of type 2's fits: under 200 ms for the 1024
// pixels, against the 1.28 s three zones of 10 revolutions take at 23.36
// revolutions per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "bench/tqq_measurement.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/scan_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"

namespace {

constexpr int kAcqBenchChannels = bench_tqq::kChannels;
constexpr double kAcqBenchRad = 3.14159265358979323846 / 180.0;

DataSet& AcqBenchSet() {
  DataPointCapacity = 4 * kAcqBenchChannels;
  DataSet& set = ExpData[0];
  if (set.points == nullptr) DataSet_Allocate(&set, 0, 0);
  set.numPoints = 0;
  return set;
}

// An anisotropic sample's Jones ratios at channel i: AnE, Aps, Asp.
void AcqBenchRatios(int i, std::complex<double> r[3]) {
  r[0] = std::polar(std::tan((30 + 0.01 * i) * kAcqBenchRad), (100 - 0.05 * i) * kAcqBenchRad);
  r[1] = std::polar(0.05 + 1e-5 * i, 30 * kAcqBenchRad);
  r[2] = std::polar(0.04 - 1e-5 * i, -20 * kAcqBenchRad);
}

// The zone records the type's three zones (+45, 0, +90) leave, made by
// the generator's own Jones model, and start ratios a percent or two off
// the truth, as the zones' closed forms give them; returns those ratios
// (zone k of pixel i at k n + i).
std::vector<std::complex<double>> AcqBenchZones() {
  bench_tqq::FillMeasurement(false);
  TqqPSG_Class& g = TqqPSG();
  const int n = kAcqBenchChannels;
  for (int i = 0; i < n; ++i) TqqChanMeasured[static_cast<std::size_t>(i)] = 1;
  g.recordStride = 3;
  g.pointsPerChannel = 0;
  TqqModelState& st = TqqModel;
  const int normalise = st.coefficientNormalisationFlag;
  st.coefficientNormalisationFlag = 1;
  st.modelMode = 3;
  const double zones[3] = {45, 0, 90};
  std::vector<std::complex<double>> z(3 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::complex<double> r[3];
    AcqBenchRatios(i, r);
    st.jones[0] = r[0].real(), st.jones[1] = r[0].imag();
    st.jones[2] = r[1].real(), st.jones[3] = r[1].imag();
    st.jones[4] = r[2].real(), st.jones[5] = r[2].imag();
    for (int k = 0; k < 3; ++k) {
      const int place = 3 * i + k;
      TqqCalRecord& rec = g.Record(place);
      rec.channel = i;
      rec.pol = static_cast<float>(g.Az1 + zones[k]);
      double c[4];
      TqqModelEval(place, c);
      rec.a2 = static_cast<float>(c[0]), rec.b2 = static_cast<float>(c[1]);
      rec.a4 = static_cast<float>(c[2]), rec.b4 = static_cast<float>(c[3]);
      rec.err = 1e-4f;
      rec.model[0] = rec.model[1] = 1.0f;
    }
    // The fit starts from h = AnE, Aps = z3 / h and Asp = h / z2, with
    // h = z2 (z1 + z3) / (z2 + z1).
    const std::complex<double> h = r[0] * 1.01, z2 = h / (r[2] * 0.99), z3 = r[1] * 1.02 * h;
    const std::complex<double> z1 = z2 * (z3 - h) / (h - z2);
    z[static_cast<std::size_t>(i)] = z1;
    z[static_cast<std::size_t>(n + i)] = z2;
    z[static_cast<std::size_t>(2 * n + i)] = z3;
  }
  g.pointsPerChannel = 3;
  st.modelMode = 0;
  st.coefficientNormalisationFlag = normalise;
  return z;
}

// Types 0 and 1 (the argument): the reduction and the points of one
// spectrum.
void BM_InstrumentSpectrumPoints(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  bench_tqq::FillMeasurement(false);
  for (int i = 0; i < kAcqBenchChannels; ++i) TqqChanMeasured[static_cast<std::size_t>(i)] = 1;
  // The polarizer stands at 45.2 degrees, where the measurement was made
  // (the reduction takes the polarizer's own angle).
  TqqPSG_Class& g = TqqPSG();
  g.stepsPerDegree = 200;
  g.polPosition = 9040;
  DataSet& set = AcqBenchSet();
  for (auto _ : state) {
    set.numPoints = 0;
    InstrumentSpectrumPoints(set, type, 0, 0, 70, 0, 0);
    benchmark::DoNotOptimize(set.points[0].value1);
  }
  // The measurement's first channel: Psi 20, Delta 150 (tqq_measurement.h).
  if (set.numPoints != (type + 1) * kAcqBenchChannels ||
      !(std::fabs(set.points[0].value1 - 20) < 1e-2))
    state.SkipWithError("the spectrum is not the measurement's");
}

// Type 2: every pixel's Jones fit and its three points.
void BM_InstrumentRatioPoints(benchmark::State& state) {
  const std::vector<std::complex<double>> z = AcqBenchZones();
  DataSet& set = AcqBenchSet();
  for (auto _ : state) {
    set.numPoints = 0;
    InstrumentRatioPoints(set, kAcqBenchChannels, 0, 70, 0, 0, z.data(), false);
    benchmark::DoNotOptimize(set.points[0].value1);
  }
  std::complex<double> r[3];
  AcqBenchRatios(0, r);
  if (set.numPoints != 3 * kAcqBenchChannels ||
      !(std::fabs(set.points[0].value1 - std::atan(std::abs(r[0])) / kAcqBenchRad) < 1e-3))
    state.SkipWithError("the fits did not find the sample's ratios");
}

}  // namespace

BENCHMARK(BM_InstrumentSpectrumPoints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstrumentRatioPoints)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
