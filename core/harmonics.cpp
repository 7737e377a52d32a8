/*
 * Turns sampled signals into Fourier coefficients by direct summation against cached tables, then
 * into ratios to a reference. The object must be sized before anything is computed;
 * Harmonics_Prepare does that and builds the tables ahead of time. Harmonics_Compute fills a
 * channel's raw coefficients, from which Harmonics_Normalize derives both normalised arrays. The
 * channels of one object share its tables, and nothing here locks them.
 */
#include "core/harmonics.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/math_constants.h"

namespace {

// Fills table f for n samples: (cos 2 pi f k / n, sin 2 pi f k / n).
int BuildTable(ComplexArray& table, int f, std::uint32_t n) {
  if (table.Resize(n) != 0) return -1;
  for (std::uint32_t k = 0; k < n; ++k) {
    const double angle = MathConstants.TwoPi * f * static_cast<double>(k) / static_cast<double>(n);
    table[k] = Complex{std::cos(angle), std::sin(angle)};
  }
  return 0;
}

template <class V>
int ResizeVector(V& v, std::size_t n) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

}  // namespace

int Harmonics_ResizeKeep(ComplexArray& a, std::uint32_t n) {
  if (a.size == n) return 0;
  const std::uint32_t old = a.size;
  if (a.Resize(n) != 0) return -1;
  // Elements past the old size may hold values from an earlier, larger size.
  for (std::uint32_t i = old; i < n; ++i) a[i] = Complex{};
  return a.size == n ? 0 : -1;
}

int Harmonics_HighestHarmonic(const Harmonics_Class& h) {
  // An unsized object gives -1, so highest + 1 is 0 and every harmonic is rejected as out of
  // range.
  return static_cast<int>(h.tables.size()) - 1;
}

int Harmonics_Resize(Harmonics_Class& h, int highest, int rows) {
  if (highest <= 0) {
    h.tables.clear();
    h.raw.clear();
    h.normalized.clear();
    h.normalized_copy.clear();
    // clear() alone keeps the capacity; shrink_to_fit asks for the memory back.
    h.tables.shrink_to_fit();
    h.raw.shrink_to_fit();
    h.normalized.shrink_to_fit();
    h.normalized_copy.shrink_to_fit();
    return kHarmonicsFreed;
  }
  // One more than highest because harmonic 0 has a table too: highest 4 makes five.
  if (ResizeVector(h.tables, static_cast<std::size_t>(highest) + 1) != 0) {
    return kHarmonicsBadArgument;
  }
  const std::size_t r = static_cast<std::size_t>(std::clamp(rows, 0, kHarmonicsMaxRows));
  if (ResizeVector(h.raw, r) != 0 || ResizeVector(h.normalized, r) != 0 ||
      ResizeVector(h.normalized_copy, r) != 0) {
    return kHarmonicsBadHarmonic;
  }
  return 0;
}

int Harmonics_Prepare(Harmonics_Class& h, int highest, int rows, int n,
                      const std::vector<int>& harmonics) {
  // The list of harmonics is not part of the record. A different list with the same three numbers
  // returns here, and Harmonics_Compute builds the tables it lacks when they are first used.
  if (highest == h.prepared_h && rows == h.prepared_rows && n == h.prepared_n) return 0;
  Harmonics_Resize(h, highest, rows);
  // The pass below runs on channel 0 and overwrites its raw coefficients, so prepare before
  // computing results that must be kept.
  DoubleArray zeros;
  if (n > 0) zeros.Resize(static_cast<std::uint32_t>(n));
  // A pass over silence builds the table of every listed harmonic for n samples.
  Harmonics_Compute(h, zeros, 1.0, harmonics, 0, 1, 0.0, 0.0);
  h.prepared_h = highest;
  h.prepared_rows = rows;
  h.prepared_n = n;
  return 0;
}

int Harmonics_Compute(Harmonics_Class& h, const DoubleArray& samples, double x,
                      const std::vector<int>& harmonics, int row, int stride, double phase1,
                      double phase2) {
  if (stride == 0) stride = 1;
  // A negative stride is below every valid row, so this test also ensures that the summing loop
  // steps forward.
  if (stride < row || row < 0 || row >= static_cast<int>(h.raw.size())) {
    return kHarmonicsBadArgument;
  }
  const int highest = Harmonics_HighestHarmonic(h);
  ComplexArray& out = h.raw[static_cast<std::size_t>(row)];
  // Keeps the old elements, so harmonics absent from the list retain their earlier coefficients.
  if (Harmonics_ResizeKeep(out, static_cast<std::uint32_t>(highest + 1)) != 0) {
    return kHarmonicsBadArgument;
  }
  const double phi = phase1 + phase2;
  const std::uint32_t n = samples.size;
  int result = 0;
  for (const int f : harmonics) {
    if (f < 0 || f > highest) {
      result = kHarmonicsBadHarmonic;
      continue;
    }
    // Cleared before the table is checked, so a failure below leaves zero and not a stale
    // coefficient.
    out[static_cast<std::size_t>(f)] = Complex{};
    ComplexArray& table = h.tables[static_cast<std::size_t>(f)];
    if (table.size != n && BuildTable(table, f, n) != 0) {
      result = kHarmonicsTableFailed;
      continue;
    }
    // Ends the whole call, unlike the cases above: harmonics later in the list are not touched.
    if (table.size == 0 || n == 0) return kHarmonicsEmpty;
    // A channel's samples are interleaved with the others': every stride-th
    // sample from its own offset.
    Complex c{};
    for (std::uint32_t k = static_cast<std::uint32_t>(row); k < n;
         k += static_cast<std::uint32_t>(stride)) {
      // The table is indexed by the position in the whole buffer, which accounts for the channel's
      // later sampling instant. Row 1 with stride 2 and n 8 uses k = 1, 3, 5, 7.
      c.re += samples[k] * table[k].re;
      c.im += samples[k] * table[k].im;
    }
    // A channel has n / stride samples, so this is a mean times scale / x; x must not be 0. With n
    // 8, stride 2 and both factors 1, norm is 1/4, and a unit cosine at f = 1 sums to 2 on row 0,
    // giving 0.5.
    const double norm = h.scale * stride / (x * static_cast<double>(n));
    c.re *= norm;
    c.im *= norm;
    if (phi != 0.0) {
      // phi counts turns of the fundamental: 0.25 rotates harmonic 1 by a quarter turn back and
      // harmonic 2 by a half turn.
      const double turn = -MathConstants.TwoPi * f * phi;
      c = ComplexMul(c, Complex{std::cos(turn), std::sin(turn)});
    }
    out[static_cast<std::size_t>(f)] = c;
  }
  return result;
}

int Harmonics_Normalize(Harmonics_Class& h, const std::vector<int>& harmonics, int row,
                        Complex reference) {
  if (row < 0 || row >= static_cast<int>(h.normalized.size())) return kHarmonicsBadArgument;
  const int highest = Harmonics_HighestHarmonic(h);
  const std::size_t r = static_cast<std::size_t>(row);
  if (Harmonics_ResizeKeep(h.normalized[r], static_cast<std::uint32_t>(highest + 1)) != 0 ||
      Harmonics_ResizeKeep(h.normalized_copy[r], static_cast<std::uint32_t>(highest + 1)) != 0) {
    return kHarmonicsBadArgument;
  }
  const ComplexArray& raw = h.raw[r];
  // A channel that was never computed reads as zero coefficients.
  auto raw_at = [&raw](int f) {
    return static_cast<std::uint32_t>(f) < raw.size ? raw[static_cast<std::size_t>(f)]
                                                    : Complex{};
  };
  Complex ref = reference;
  bool from_harmonic = false;
  // A zero reference asks for the object's own: harmonic hnorm, or 1 when hnorm is 0.
  if (ref.re == 0.0 && ref.im == 0.0) {
    if (h.hnorm != 0) {
      // With hnorm out of range the call reports 0 and writes no normalised value.
      if (h.hnorm < 0 || h.hnorm > highest) return 0;
      ref = raw_at(h.hnorm);
      // Avoids a division by zero below; the reference harmonic's own result then stays 0.
      if (ref.re == 0.0 && ref.im == 0.0) ref = Complex{1.0, 0.0};
      from_harmonic = true;
    } else {
      ref = Complex{1.0, 0.0};
    }
  }
  const double norm2 = ref.re * ref.re + ref.im * ref.im;
  const Complex conj_ref{ref.re, -ref.im};
  int result = 0;
  for (const int m : harmonics) {
    if (m < 0 || m > highest) {
      result = kHarmonicsBadHarmonic;
      continue;
    }
    // raw * conj(r) first, then * 2 / |r|^2: for the reference itself that is
    // exactly (2 |r|^2 / |r|^2, 0) = (2, 0), so halving gives exactly (1, 0).
    Complex value = ComplexMul(raw_at(m), conj_ref);
    // With reference 1, the factor 2 turns the coefficient 0.5 of a unit cosine into its amplitude
    // 1.
    value.re = value.re * 2.0 / norm2;
    value.im = value.im * 2.0 / norm2;
    if (from_harmonic && m == h.hnorm) {
      value.re *= 0.5;
      value.im *= 0.5;
    }
    h.normalized[r][static_cast<std::size_t>(m)] = value;
    h.normalized_copy[r][static_cast<std::size_t>(m)] = value;
  }
  return result;
}

int Harmonics_ComputeNormalized(Harmonics_Class& h, const DoubleArray& samples, double x,
                                const std::vector<int>& harmonics, int row, int stride,
                                double phase1, double phase2) {
  const int computed = Harmonics_Compute(h, samples, x, harmonics, row, stride, phase1, phase2);
  // Normalising runs even after a failed computation. The OR is non-zero if either step failed,
  // but keeps only the code nearer zero: -16 | -4 is -4.
  return computed | Harmonics_Normalize(h, harmonics, row, Complex{0.0, 0.0});
}
