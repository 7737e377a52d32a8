// The filter analysis of the simulator: card 0's digital filter chain
// driven harmonic by harmonic with a cosine until its output is stationary,
// its measured complex gain logged beside the chain's analytic response.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/acquisition/sim/sim_buffer.h"

namespace {

constexpr double kFilterAnalyzeDeg = 180.0 / std::numbers::pi;

// The phase in degrees, as the reference's plus the difference to it
// brought into (-180, 180].
double FilterAnalyzePhase(Complex z, double referenceDeg) {
  // With a reference of 170 degrees and a phase of -175, d goes from -345 to 15 and the result is
  // 185, so the logged phase does not jump by 360 near the reference.
  double d = std::atan2(z.im, z.re) * kFilterAnalyzeDeg - referenceDeg;
  while (d <= -180) d += 360;
  while (d > 180) d -= 360;
  return referenceDeg + d;
}

}  // namespace

int SimBuffer_FilterAnalyze(SimBuffer& sb, int harmonics, std::vector<Complex>* gains) {
  const int nb = sb.fbuf > 0 ? static_cast<int>(std::lround(sb.fblade / sb.fbuf)) : 0;
  // Widened to twice the blade harmonic, so H[nb] exists when the phase reference is taken from
  // it; *gains may thus be longer than harmonics asks for.
  const int a = std::max(harmonics, 2 * nb);
  const int N = std::max(sb.oversampAD, 1) * sb.nscan;
  if (sb.cards.empty() || N <= 0) return -1;
  SimCard& card = sb.cards[0];
  const std::vector<FilterStage>& stages = card.filter.stages;
  if (stages.size() > card.signal.size()) return -1;
  // Three identical periods of input in every buffer of the chain; the
  // sizes the acquisition uses are put back afterwards.
  std::vector<std::size_t> sizes;
  // Buffers are only ever lengthened here, and the old length of each is noted for the restoring
  // loop at the end.
  for (std::vector<double>& b : card.signal) {
    sizes.push_back(b.size());
    if (b.size() < static_cast<std::size_t>(3 * N)) b.resize(static_cast<std::size_t>(3 * N));
  }
  // Without stages the output is still read from buffer 1, which therefore has to exist.
  if (card.signal.size() < 2) card.signal.resize(2, std::vector<double>(3 * N));
  const std::size_t last = std::max<std::size_t>(stages.size(), 1);
  std::vector<Complex> e(static_cast<std::size_t>(N));
  std::vector<Complex> H(static_cast<std::size_t>(a + 1), Complex{1.0, 0.0});
  // Correlates one period of output, starting at p, with the driving cosine and sine. A whole
  // period cancels the mean and the other harmonics, and what is left is half the complex gain: an
  // unchanged cosine gives 0.5 + 0i.
  auto response = [&](int p) {
    const std::vector<double>& y = card.signal[last];
    double re = 0, im = 0;
    for (int n = 0; n < N; ++n) {
      re += y[static_cast<std::size_t>(p + n)] * e[static_cast<std::size_t>(n)].re;
      im += y[static_cast<std::size_t>(p + n)] * e[static_cast<std::size_t>(n)].im;
    }
    // 0.5 conj((2 / N) sum)
    return Complex{0.5 * 2.0 / N * re, -0.5 * 2.0 / N * im};
  };
  for (int k = 1; k <= a; ++k) {
    // k whole cycles fit in N samples, so the three copies join without a step that would disturb
    // the filter.
    const double w = 2 * std::numbers::pi * k / N;
    std::vector<double>& x = card.signal[0];
    for (int n = 0; n < N; ++n) {
      e[static_cast<std::size_t>(n)] = Complex{std::cos(n * w), std::sin(n * w)};
      const double v = std::cos(n * w);
      x[static_cast<std::size_t>(n)] = x[static_cast<std::size_t>(N + n)] =
          x[static_cast<std::size_t>(2 * N + n)] = v;
    }
    // The first period is left for settling; the second and third are compared to see whether the
    // output has become stationary.
    FilterCascade_Run(stages, card.signal, 0, 3 * N);
    Complex h1 = response(N), h2 = response(2 * N);
    auto dist = [](Complex p, Complex q) {
      return (q.re - p.re) * (q.re - p.re) + (q.im - p.im) * (q.im - p.im);
    };
    double d = dist(h1, h2);
    LogDiagnoseS(StrPrintf("%d\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g", k, h1.re, h1.im, h2.re, h2.im, d));
    // d is a squared distance, so 1e-14 means the two readings agree to 1e-7. After 19 further
    // passes the latest reading is used even if they still differ.
    for (int pass = 1; d > 1e-14 && pass <= 19; ++pass) {
      h1 = h2;
      // Drops the oldest period and filters only the newest, with the two before it as history.
      // The input needs no rewriting, as its periods are identical.
      ChannelSet_MoveWindow(card.signal, N, 2 * N);
      FilterCascade_Run(stages, card.signal, 2 * N, N);
      h2 = response(2 * N);
      d = dist(h1, h2);
      LogDiagnoseS(StrPrintf("%d\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g\t%d", k, h1.re, h1.im, h2.re, h2.im,
                             d, pass));
    }
    // Undoes the factor 0.5 that response leaves in.
    H[static_cast<std::size_t>(k)] = Complex{h2.re / 0.5, h2.im / 0.5};
  }
  // Measured and analytic phases are each unwrapped around their own value at the blade harmonic.
  // With nb 0, H[0] is still its initial 1 and the reference is 0 degrees.
  const double phiB = nb >= 0 && nb <= a ? std::atan2(H[static_cast<std::size_t>(nb)].im,
                                                      H[static_cast<std::size_t>(nb)].re) *
                                               kFilterAnalyzeDeg
                                         : 0.0;
  const Complex rb = DigitalFilter_Response(card.filter, nb * sb.fbuf);
  const double psiB = std::atan2(rb.im, rb.re) * kFilterAnalyzeDeg;
  for (int i = 1; i <= a; ++i) {
    const Complex h = H[static_cast<std::size_t>(i)];
    const Complex r = DigitalFilter_Response(card.filter, i * sb.fbuf);
    // Columns are harmonic and frequency, then real part, imaginary part, magnitude and phase,
    // first measured and then analytic; the last four are constants.
    LogDiagnoseS(StrPrintf(
        "%d\t%.3f\t%.6g\t%.6g\t%.6g\t%.6g\t\t%.6g\t%.6g\t%.6g\t%.6g\t\t%.6g\t%.6g\t%.6g\t%.6g", i,
        i * sb.fbuf, h.re, h.im, std::hypot(h.re, h.im), FilterAnalyzePhase(h, phiB), r.re, r.im,
        std::hypot(r.re, r.im), FilterAnalyzePhase(r, psiB), 1.0, 0.0, 1.0, 0.0));
  }
  for (std::size_t b = 0; b < sizes.size() && b < card.signal.size(); ++b)
    card.signal[b].resize(sizes[b]);
  if (gains != nullptr) *gains = H;
  return 0;
}
