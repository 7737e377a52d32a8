/*
 * Turns filtered volts into A/D codes for one simulated card. SimCard_Configure derives the
 * converter's constants from its range and bits, and it and SimCard_SetFilter size the chain of
 * signal buffers. SimCard_Convert then works once per revolution: revolution 1 picks the gain and
 * clears the sums, and later ones add their codes with that same gain. The gain and the overload
 * count live in the card between calls, so a run has to begin with revolution 1.
 */
#include "hardware/acquisition/sim/sim_card.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "core/random_numbers.h"
#include "core/scalar_functions.h"

int SimCard_Init(SimCard& c) {
  c = SimCard{};
  return 0;
}

namespace {

// (stages + 1) buffers, 2 without stages, each npts x totfill x osmp long;
// false when they cannot be sized.
bool SizeSignals(SimCard& c) {
  try {
    // Buffer 0 holds the chain's input and the result is read from the buffer numbered by the
    // stage count, hence one more buffer than stages.
    const std::size_t n = std::max<std::size_t>(c.filter.stages.size() + 1, 2);
    const long len = static_cast<long>(c.npts) * c.totfill * c.osmp;
    c.signal.resize(n);
    for (std::vector<double>& b : c.signal) b.resize(static_cast<std::size_t>(std::max(len, 0L)));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace

int SimCard_Configure(SimCard& c, double fbuf, int npts, int osmp, double settle) {
  c.fbuf = fbuf;
  c.npts = std::max(npts, 0);
  c.osmp = std::max(osmp, 1);
  c.rate = fbuf * c.npts * c.osmp;
  c.inv_rate = c.rate != 0 ? 1 / c.rate : 0;
  // The window has to outlast the filter's settling, as only its newest buffer is converted. With
  // fbuf 10 and settle 4 it is 5 + 3 = 8 buffers.
  c.totfill = settle > 0 ? static_cast<int>(RoundNearest(2 * fbuf / settle)) + 3 : 3;
  c.centre = (c.vmin + c.vmax) / 2;
  c.span = c.vmax - c.vmin;
  c.inv_span = 1 / c.span;
  // 12 bits over -10 to 10 V give codes -2048 to 2047, sc 204.8 codes per volt and lsb about 4.9
  // mV.
  c.code_min = -std::ldexp(1.0, c.bits - 1);
  c.code_max = std::ldexp(1.0, c.bits - 1) - 1;
  c.sc = std::ldexp(1.0, c.bits) / c.span;
  c.lsb = 1 / c.sc;
  c.output.resize(static_cast<std::size_t>(c.npts));
  // A failed sizing shows only as an empty signal, which SimBuffer_FillCard answers with -1; the
  // return value stays 0.
  if (!SizeSignals(c)) c.signal.clear();
  return 0;
}

int SimCard_SetFilter(SimCard& c, const DigitalFilter& f) {
  c.filter = f;
  if (SizeSignals(c)) return 0;
  c.signal.clear();
  return -2;
}

double SimCard_ConvertSample(const SimCard& c, double v, int& overloads, int coadd) {
  if (v < c.vmin) return ++overloads, c.code_min;
  if (v > c.vmax) return ++overloads, c.code_max;
  // Inside the range but past the overload margin, a sample counts as an overload and is still
  // converted.
  if (v > c.ovl_hi || v < c.ovl_lo) ++overloads;
  if (c.das_nonlin && !c.das_nonlin_coef.empty()) {
    // e runs from -1 to 1 over the range, so the factor 1 - e * e makes the error vanish at both
    // ends. The coefficients are in codes, hence the lsb.
    const double e = 2 * (v - c.centre) * c.inv_span;
    double S = 0, p = 1;
    for (double cj : c.das_nonlin_coef) S += cj * p, p *= e;
    v += S * (1 - e * e) * c.lsb;
  }
  if (!c.quantize) return (v - c.vmin) * c.sc + c.code_min;
  if (coadd < 2) return RoundNearest((v - c.vmin) * c.sc) + c.code_min;
  // Rounds to 1/coadd of a code. At 12 bits and +-10 V, 0.012 V gives 2.5 with coadd 4, but 2 with
  // a single revolution.
  return RoundNearest((v - c.vmin) * c.sc * coadd) / coadd + c.code_min;
}

int SimCard_Convert(SimCard& c, std::vector<double>& output, int revolution,
                    const std::vector<double>& input, int start, int coadd) {
  const std::size_t first = static_cast<std::size_t>(std::max(start, 0));
  const std::size_t end = std::min(first + static_cast<std::size_t>(c.npts) * c.osmp, input.size());
  const std::size_t m = output.size();
  // With inner_frac 0.85 and a 20 V span, w is 1.5 V and the inner range is +-8.5 V.
  const double w = c.span * (1 - c.inner_frac) / 2;
  c.inner_lo = c.vmin + w, c.inner_hi = c.vmax - w;
  const double wo = c.span * (1 - (revolution == 1 ? c.first_frac : c.later_frac)) / 2;
  c.ovl_lo = c.vmin + wo, c.ovl_hi = c.vmax - wo;
  if (revolution == 1) {
    double lo = c.vmax, hi = c.vmin;
    for (std::size_t p = first; p < end; ++p)
      lo = std::min(lo, input[p]), hi = std::max(hi, input[p]);
    const int n = static_cast<int>(c.gain_table.size());
    int i = 0;
    if (c.gain_request >= 0 && c.gain_request < n) {
      i = c.gain_request;
    } else if (n > 0) {
      const double mid = (c.vmin + c.vmax) / 2;
      // Climbs while the next gain keeps both extremes in the inner range, and stops at the first
      // that does not, so the table must rise. A 3 V peak with gains 1, 2, 4 stops at 2, since 12
      // V exceeds 8.5 V. Entry 0 is taken untested.
      while (i < n - 1) {
        const double g = c.gain_table[static_cast<std::size_t>(i + 1)].inUse;
        if (mid + (lo - mid) * g < c.inner_lo || mid + (hi - mid) * g > c.inner_hi) break;
        ++i;
      }
    }
    c.gain_index = i;
    c.gain = n > 0 ? c.gain_table[static_cast<std::size_t>(i)].inUse : 1;
    c.overloads = 0;
    std::fill(output.begin(), output.end(), 0.0);
  }
  const double d = c.quantize ? c.dither * c.lsb : 0;
  const std::size_t step = static_cast<std::size_t>(std::max(c.osmp, 1));
  // The dither's draws of the whole buffer at once, two per code.
  static thread_local std::vector<int> r;
  const int* next = nullptr;
  if (d != 0) {
    // Counted under the same conditions as the conversion loop below, so that next never runs past
    // the draws.
    std::size_t codes = 0;
    for (std::size_t p = first; p < end && codes < m; p += step) ++codes;
    if (r.size() < 2 * codes) r.resize(2 * codes);
    RandDraws(r.data(), static_cast<int>(2 * codes));
    next = r.data();
  }
  std::size_t i = 0;
  for (std::size_t p = first; p < end && i < m; p += step, ++i) {
    double v;
    if (step < 2) {
      v = input[p] * c.gain;
    } else {
      double sum = 0;
      for (std::size_t q = p; q < std::min(p + step, end); ++q) sum += input[q];
      v = sum * c.gain / static_cast<double>(step);
    }
    if (d != 0) {
      v += d * (RandUniformFrom(next) - 0.5);
      next += 2;
    }
    output[i] += SimCard_ConvertSample(c, v, c.overloads, coadd);
  }
  return 0;
}
