// One reading's hot path: reading one acquisition reply (firmware 6256
// layout) of 1200 samples on each of four interleaved cards and reducing it
// to the raw point. The counter allocs counts the heap allocations of one
// iteration after the first call (there should be none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "hardware/acquisition/das_commands.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_setup.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"

namespace {

std::atomic<long> g_allocs{0};

void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutD(std::vector<std::uint8_t>& out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  Put(out, bits, 8);
}

// The reply of a reading of n samples: a sine blade of 18 periods and one
// analyzer turn, alpha 0.3 and beta -0.2, co-added over 10 revolutions.
std::vector<std::uint8_t> Reply(int n) {
  std::vector<std::uint8_t> r;
  Put(r, 0x400A, 2);
  for (int c = 0; c < 4; ++c) Put(r, 0, 2);
  Put(r, 0, 2);
  PutD(r, 4.0);
  Put(r, 2, 2);
  PutD(r, 0);
  for (int i = 0; i < 8; ++i) Put(r, 1000, 4);
  Put(r, 4, 2);
  Put(r, 10, 4);
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * pi * k / n;
    PutD(r,
         10 * 4.0 * (1 + std::cos(18 * a)) * (1 + 0.3 * std::cos(2 * a) - 0.2 * std::sin(2 * a)));
  }
  Put(r, 0x400A, 2);
  for (int i = 0; i < 24; ++i) Put(r, 0, 4);
  return r;
}

void BM_AcquisitionReplyToRawPoint(benchmark::State& state) {
  HardVer6252 = 1;
  HardVer6257 = HardVer6258 = 0;
  AcqReplyLayoutSet();
  PSG_Class& g = StandardPsg();
  g.Timing.nscan = 4 * 1200;
  g.Timing.fbuf = 14.88;
  g.HarmonicNorm = 18, g.HarmonicK = 19, g.HarmonicF = 20;
  g.ElementPreampsDefault();
  Mono_Class& m = MonoModelObject(0);
  m.Dual = 4 << 2;  // four slots, card 0 at offset 0
  CurMono = &m;
  const std::vector<std::uint8_t> reply = Reply(g.Timing.nscan);
  DetChannel& c = DetChannels()[kPsgDetChannel];
  ReplyLoadForTests(reply.data(), static_cast<int>(reply.size()));
  AcqBuffersReset();
  AcqReplyTake(c, 0, 0, nullptr, false);  // the first call sizes everything
  long allocs = 0;
  for (auto _ : state) {
    ReplyLoadForTests(reply.data(), static_cast<int>(reply.size()));
    const long before = g_allocs.load();
    AcqBuffersReset();
    benchmark::DoNotOptimize(AcqReplyTake(c, 0, 0, nullptr, false));
    allocs += g_allocs.load() - before;
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["alpha"] = CurrentRawPoint().fcCor[1].alpha;
  CurMono = nullptr;
}
BENCHMARK(BM_AcquisitionReplyToRawPoint)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t n) {
  ++g_allocs;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The counting operator new takes its memory from malloc, so free is its
// match (GCC cannot see that through the replacement).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

BENCHMARK_MAIN();
