/*
 * Models an analog filter made of first-order sections and runs its digital counterpart over
 * sampled buffers. DigitalFilter_Build turns each corner into a first-order section, multiplies up
 * to three filter sections into one stage, and finally scales the cascade to the wanted gain.
 * FilterCascade_Run then passes the data from buffer to buffer, one stage each. The response
 * functions evaluate both forms at one frequency, and the build needs the digital one for its
 * scaling. Throughout, feedback coefficients are added, so their signs are the reverse of the
 * usual denominator's.
 */
#include "hardware/acquisition/cutoff_filter.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The bilinear first-order section with the corner prewarped to K.
FilterStage Section(std::vector<double> b, double K) {
  FilterStage s;
  s.b = std::move(b);
  // Index 0 is only a placeholder for a0. A corner at a quarter of the sample rate gives K = 1 and
  // feedback 0, so the low-pass becomes the average of two samples.
  s.a = {0.0, (1 - K) / (1 + K)};
  return s;
}

}  // namespace

// H is the product of the sections at freq and R the same product at fref. Dividing by the modulus
// of R sets the gain at fref and leaves the phase alone. With a high-pass corner fref must not be
// 0, or R would be 0.
Complex CutoffFilter_Response(const CutoffFilter& f, double freq) {
  Complex H{1, 0}, R{1, 0};
  const Complex jf{0, freq}, jf0{0, f.fref};
  for (const CutoffSection& s : f.sections) {
    if (s.highPass > 0) {
      H = ComplexMul(H, ComplexDiv(jf, Complex{s.highPass, freq}));
      R = ComplexMul(R, ComplexDiv(jf0, Complex{s.highPass, f.fref}));
    }
    if (s.lowPass > 0) {
      H = ComplexMul(H, ComplexDiv(Complex{s.lowPass, 0}, Complex{s.lowPass, freq}));
      R = ComplexMul(R, ComplexDiv(Complex{s.lowPass, 0}, Complex{s.lowPass, f.fref}));
    }
  }
  return ComplexMulReal(H, f.gain / ComplexAbs(R));
}

Complex FilterStage_Response(const FilterStage& s, double freq, double T) {
  const double w = std::tan(kPi * freq * T);
  // This quotient equals exp(-j 2 pi freq T), the delay of one sample: at a quarter of the sample
  // rate w is 1 and zinv is -j.
  const Complex zinv = ComplexDiv(Complex{1, -w}, Complex{1, w});
  Complex B{0, 0}, D{1, 0}, zk{1, 0};
  const std::size_t n = std::max(s.b.size(), s.a.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (k < s.b.size()) B = ComplexAdd(B, ComplexMulReal(zk, s.b[k]));
    // Subtracted because a holds the negated denominator coefficients; D already starts with the
    // leading 1.
    if (k >= 1 && k < s.a.size()) D = ComplexSub(D, ComplexMulReal(zk, s.a[k]));
    zk = ComplexMul(zk, zinv);
  }
  return ComplexDiv(B, D);
}

Complex DigitalFilter_Response(const DigitalFilter& d, double freq) {
  Complex H{1, 0};
  for (const FilterStage& s : d.stages) H = ComplexMul(H, FilterStage_Response(s, freq, d.T));
  return H;
}

int DigitalFilter_Normalise(DigitalFilter& d, double gain, double freq) {
  if (d.stages.empty()) return 0;
  const double c = gain / ComplexAbs(DigitalFilter_Response(d, freq));
  // The stages multiply, so scaling the numerator of the first one scales the whole cascade.
  for (double& b : d.stages.front().b) b *= c;
  return 0;
}

int DigitalFilter_Build(DigitalFilter& d, const CutoffFilter& f, double T) {
  d.gain = f.gain;
  d.fref = f.fref;
  d.T = T;
  try {
    // Sections 0 to 2 share stage 0, the next three stage 1, and so on. Three sections therefore
    // give two stages, the second keeping its default b of 1, which passes samples through
    // unchanged.
    d.stages.assign(f.sections.size() / 3 + 1, FilterStage{});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (std::size_t i = 0; i < f.sections.size(); ++i) {
    FilterStage& s = d.stages[i / 3];
    // Corners must lie below half the sample rate, where the tangent used for prewarping is
    // positive. The gain of 1 is provisional, as the normalisation below sets the final one.
    if (f.sections[i].highPass > 0) FilterStage_AddHighPass(s, f.sections[i].highPass, 1, T);
    if (f.sections[i].lowPass > 0) FilterStage_AddLowPass(s, f.sections[i].lowPass, 1, T);
  }
  DigitalFilter_Normalise(d, d.gain, d.fref);
  return 0;
}

int FilterStage_AddLowPass(FilterStage& s, double fc, double g, double T) {
  const double K = std::tan(kPi * fc * T);
  return FilterStage_Combine(s, Section({g * K / (1 + K), g * K / (1 + K)}, K));
}

int FilterStage_AddHighPass(FilterStage& s, double fc, double g, double T) {
  const double K = std::tan(kPi * fc * T);
  return FilterStage_Combine(s, Section({g / (1 + K), -g / (1 + K)}, K));
}

// Puts two filters in series as one stage by multiplying their polynomials. An empty coefficient
// list in either one counts as absent, and the other's list is kept.
int FilterStage_Combine(FilterStage& s, const FilterStage& o) {
  if (!s.b.empty() && !o.b.empty()) {
    std::vector<double> B(s.b.size() + o.b.size() - 1, 0.0);
    for (std::size_t i = 0; i < s.b.size(); ++i)
      for (std::size_t j = 0; j < o.b.size(); ++j) B[i + j] += s.b[i] * o.b[j];
    s.b = std::move(B);
  } else if (s.b.empty()) {
    s.b = o.b;
  }
  if (!s.a.empty() && !o.a.empty()) {
    const std::size_t n = s.a.size() + o.a.size() - 1;
    auto at = [](const std::vector<double>& v, std::size_t k) { return k < v.size() ? v[k] : 0.0; };
    std::vector<double> A(n, 0.0);
    for (std::size_t k = 1; k < n; ++k) {
      double sum = at(s.a, k) + at(o.a, k);
      // The product term is subtracted because of the negated signs: feedback 0.5 and 0.2 combine
      // to 0.7 and -0.1, matching (1 - 0.5z)(1 - 0.2z) = 1 - 0.7z + 0.1z^2.
      for (std::size_t i = 1; i < k; ++i) sum -= at(s.a, i) * at(o.a, k - i);
      A[k] = sum;
    }
    s.a = std::move(A);
  } else if (s.a.empty()) {
    s.a = o.a;
  }
  return 0;
}

// Start must not be negative, as it is used as an index unchecked. With more than one b
// coefficient x and y must be separate buffers, because earlier inputs are read after the outputs
// at their positions were written.
int IirFilter_Run(const std::vector<double>& x, std::vector<double>& y, const FilterStage& s,
                  int start, int count) {
  const long end = std::min(
      {static_cast<long>(start) + count, static_cast<long>(x.size()), static_cast<long>(y.size())});
  if (s.b.empty()) {
    for (long n = start; n < end; ++n)
      y[static_cast<std::size_t>(n)] = x[static_cast<std::size_t>(n)];
    return 0;
  }
  const long nb = static_cast<long>(s.b.size());
  const long na = s.a.empty() ? 1 : static_cast<long>(s.a.size());
  // The first output needs nb - 1 earlier inputs and na - 1 earlier outputs. With start 0 and
  // three coefficients, y[0] and y[1] are set to 0 and filtering begins at 2. With a later start
  // the recursion continues from what y already holds before it.
  long g = std::max({nb - 1, na - 1, static_cast<long>(start)});
  g = std::min({g, static_cast<long>(x.size()), static_cast<long>(y.size())});
  for (long n = start; n < g; ++n) y[static_cast<std::size_t>(n)] = 0;
  for (long n = g; n < end; ++n) {
    double v = 0;
    for (long k = 0; k < nb; ++k)
      v += s.b[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(n - k)];
    for (long k = 1; k < na; ++k)
      v += s.a[static_cast<std::size_t>(k)] * y[static_cast<std::size_t>(n - k)];
    y[static_cast<std::size_t>(n)] = v;
  }
  return 0;
}

int FilterCascade_Run(const std::vector<FilterStage>& stages, ChannelSet& buffers, int start,
                      int count) {
  if (buffers.size() < 2) return -1;
  if (!stages.empty()) {
    // Stage i reads buffer i and writes buffer i + 1, so all stages run only with one buffer more
    // than there are stages. The result lies in buffer n: with three stages and four buffers, in
    // the last.
    const std::size_t n = std::min(buffers.size() - 1, stages.size());
    for (std::size_t i = 0; i < n; ++i)
      IirFilter_Run(buffers[i], buffers[i + 1], stages[i], start, count);
  } else {
    // Without stages the copy ignores start and count and covers the shorter of the two buffers.
    const std::size_t n = std::min(buffers[0].size(), buffers[1].size());
    std::copy(buffers[0].begin(), buffers[0].begin() + static_cast<long>(n), buffers[1].begin());
  }
  return 0;
}

// The mean is taken over the window alone, and samples outside it stay untouched. Samples 1, 2, 3
// with gain 2 become -2, 0, 2. Returns -1 for a bad index, -2 for an empty buffer and -3 for a
// negative start or an empty window.
int ChannelSet_RemoveMean(ChannelSet& set, int src, int dst, double gain, int start, int count) {
  if (set.empty() || src < 0 || dst < 0 || static_cast<std::size_t>(src) >= set.size() ||
      static_cast<std::size_t>(dst) >= set.size())
    return -1;
  std::vector<double>& s = set[static_cast<std::size_t>(src)];
  std::vector<double>& d = set[static_cast<std::size_t>(dst)];
  if (s.empty() || d.empty()) return -2;
  if (start < 0) return -3;
  const unsigned end =
      MinOf3(static_cast<unsigned>(start) + static_cast<unsigned>(std::max(count, 0)),
             static_cast<unsigned>(s.size()), static_cast<unsigned>(d.size()));
  // Also keeps the divisor of the mean above 0; a negative count was taken as 0 and ends here.
  if (static_cast<unsigned>(start) >= end) return -3;
  double m = 0;
  for (unsigned n = static_cast<unsigned>(start); n < end; ++n) m += s[n];
  m /= static_cast<double>(end - static_cast<unsigned>(start));
  // The mean is complete before the first write, so src and dst may be the same buffer.
  for (unsigned n = static_cast<unsigned>(start); n < end; ++n) d[n] = gain * (s[n] - m);
  return 0;
}

// Moves the window to the front of each buffer without resizing, so old samples remain behind it:
// start 2 and count 3 turn 1 2 3 4 5 6 into 3 4 5 4 5 6. Buffers that end before start are left as
// they are.
int ChannelSet_MoveWindow(ChannelSet& set, int start, int count) {
  if (start < 0) return 0;
  for (std::vector<double>& b : set) {
    const std::size_t n = std::min(
        static_cast<std::size_t>(start) + static_cast<std::size_t>(std::max(count, 0)), b.size());
    const auto s = static_cast<std::size_t>(start);
    if (s < n)
      std::copy(b.begin() + static_cast<long>(s), b.begin() + static_cast<long>(n), b.begin());
  }
  return 0;
}

unsigned MinOf3(unsigned a, unsigned b, unsigned c) { return std::min({a, b, c}); }
