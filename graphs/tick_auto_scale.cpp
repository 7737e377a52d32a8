/*
 * Turns a data range into axis ticks and a label format. TickAutoScale first replaces or widens
 * ranges it cannot scale, then writes the range as a mantissa times a power of ten, adjusts the
 * step until roughly three to six steps fit, and snaps both ends to multiples of that step. The
 * label precision follows from the largest absolute value divided by the step. GraphFloatCheck and
 * TickAutoScale share GraphFloatError: while it is set, a fixed axis from 0 to 1 comes back.
 */
#include "graphs/tick_auto_scale.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/log.h"

namespace {
void Log(const char* fmt, auto... args) {
  char line[400];
  std::snprintf(line, sizeof line, fmt, args...);
  LogMessage(line);
}

// 10^n as an exact power formed by repeated squaring (its reciprocal for n < 0).
double PowerOfTen(int n) {
  double result = 1, base = 10;
  // Each set bit of the exponent multiplies in the matching square: n = 5 takes 10 and 10^4.
  for (unsigned k = static_cast<unsigned>(n < 0 ? -n : n); k != 0; k >>= 1) {
    if (k & 1u) result *= base;
    base *= base;
  }
  return n < 0 ? 1 / result : result;
}

// The smallest integer multiple of step that is at least v. The multiple is
// formed from an integer count, so ticks far from zero stay exact.
double MultipleAtLeast(double v, double step) {
  double k = std::ceil(v / step);
  // ceil of a quotient that rounded up past an exact multiple
  if ((k - 1) * step >= v) k -= 1;
  return k * step;
}
}  // namespace

int GraphFloatError = 0;

// The state is sticky: after one non-finite x, a finite x also returns 1 until the flag is
// cleared.
int GraphFloatCheck(double x) {
  if (!std::isfinite(x)) GraphFloatError = 1;
  return GraphFloatError;
}

void TickAutoScale(double min, double max, double* outerMin, double* innerMin, double* outerMax,
                   double* innerMax, int* count, char* format) {
  Log("TickAutoScale: minmax=%g,%g", min, max);
  if (min > max) std::swap(min, max);
  // The difference is not finite for NaN, for infinite ends and when it overflows, so one test
  // covers them all.
  if (!std::isfinite(max - min) || GraphFloatError != 0) {
    *outerMin = *innerMin = 0;
    *outerMax = *innerMax = 1.0;
    *count = 5;
    std::snprintf(format, 8, ".1f");
    return;
  }
  // log10(r) below needs r above 0, so a single value is widened by 1 %, at least 0.01: 5 becomes
  // 4.95 to 5.05, and 0 becomes -0.01 to 0.01.
  if (min == max) {
    double d = std::fabs(max) * 0.01;
    if (d < 0.01) d = 0.01;
    min -= d;
    max += d;
  }
  double r = max - min;
  double e = std::fmax(std::fabs(min), std::fabs(max));
  Log("TickAutoScale: minmax=%g,%g, r=%g, e=%g", min, max, r, e);
  // So narrow a range beside such large values leaves a double few digits to tell neighbouring
  // ticks apart.
  if (r / e < 1e-10) {
    const double d = e * 1e-10;
    min -= d;
    max += d;
    r = max - min;
    e = std::fmax(std::fabs(min), std::fabs(max));
    Log("TickAutoScale: minmax=%g,%g, r=%g, e=%g, log10(r)=%g", min, max, r, e, std::log10(r));
  }
  // Pulls both ends inward, so that a limit lying on a tick becomes the outer tick: 0 to 10 with
  // step 2 gives outer ticks 0 and 10, inner ticks 2 and 8, and a count of 4.
  const double eps = std::fabs(r) * 0.0001;
  // trunc rounds toward zero, so below 1 the exponent comes out one too high and is corrected
  // further down: r = 0.03 starts with step 0.1 and rn 0.3, then gets step 0.01 and rn 3.
  int ir = static_cast<int>(std::trunc(std::log10(r)));
  double step = PowerOfTen(ir);
  double rn = r / step;
  int ie = static_cast<int>(std::trunc(std::log10(e)));
  const double en = e / PowerOfTen(ie);
  if (rn > 6) {
    ir += 1;
    rn *= 0.1;
    step *= 10;
  }
  if (en > 10) ie += 1;
  if (rn < 0.999) {
    ir -= 1;
    rn *= 10;
    step *= 0.1;
  }
  if (en < 1) ie -= 1;
  // r = 70 arrives here with step 10 and rn 7; doubling the step to 20 leaves 3.5 steps.
  if (rn > 6.001) {
    rn *= 0.5;
    step *= 2;
  }
  int ifmt = 0;
  double q = std::nearbyint(e / step);
  Log("TickAutoScale: r=%g, sr=%g, ir=%d, ifmt=%d, xy=%g,%g", rn, step, ir, ifmt, q, q * step);
  // Too few steps fit, so the step is refined: r = 10 goes from step 10 to 2, r = 20 from 10 to 5,
  // and r = 12.5 from 10 through 5 to 2.5. ifmt counts the extra digits the finer step needs in
  // its labels.
  if (rn < 1.1990000000000003) {
    rn *= 5;
    step *= 0.2;
    ifmt = 1;
  } else if (rn < 2.999) {
    rn *= 2;
    step *= 0.5;
    ifmt = 1;
    if (rn < 2.999) {
      rn *= 2;
      step *= 0.5;
      ifmt = 2;
    }
  }
  q = std::nearbyint(e / step);
  Log("TickAutoScale: r=%g, sr=%g, ir=%d, ifmt=%d, xy=%g,%g", rn, step, ir, ifmt, q, q * step);
  *innerMin = MultipleAtLeast(min + eps, step);
  *outerMin = *innerMin - step;
  *outerMax = MultipleAtLeast(max - eps, step);
  *innerMax = *outerMax - step;
  *count = static_cast<int>(std::nearbyint((*innerMax - *innerMin) / step)) + 1;
  Log("TickAutoScale: r=%g, sr=%g, ir=%d, ifmt=%d, xy=%g,%g, i,j=%d,%d", rn, step, ir, ifmt, q, q * step,
      static_cast<int>(std::nearbyint(*innerMin / step)), static_cast<int>(std::nearbyint(*outerMax / step)));
  Log("TickAutoScale: r=%g, sr=%g, ir=%d, ifmt=%d, %g,%g to %g,%g, n=%d", rn, step, ir, ifmt, *outerMin,
      *innerMin, *innerMax, *outerMax, *count);
  // For 0 to 10 with step 2, log10(5) rounds to 1 and ifmt adds 1; ie = 1 then leaves one decimal,
  // ".1f".
  const int sigfig = static_cast<int>(std::nearbyint(std::log10(e / step))) + ifmt;
  // The writes below are bounded by 16 bytes, so the caller's buffer must hold that many.
  if (ie > 6 && sigfig < ie) {
    std::snprintf(format, 16, ".%de", sigfig);
  } else {
    int p = sigfig - ie;
    if (ie >= 1) {
      std::snprintf(format, 16, ".%df", p < 0 ? 0 : p);
    } else if (ie >= -2) {
      std::snprintf(format, 16, ".%df", p);
    } else {
      std::snprintf(format, 16, ".%de", p);
    }
  }
  Log("TickAutoScale: r=%g, sr=%g, ir=%d, ifmt=%d, %g,%g to %g,%g, n=%d", rn, step, ir, ifmt, *outerMin,
      *innerMin, *innerMax, *outerMax, *count);
  Log("TickAutoScale: ie=%d, sigfig=%d, fmt=%s", ie, sigfig, format);
  Log("TickAutoScale: minmax=%.20g,%.20g, sr=%.20g, n=%d", min, max, step, *count);
  const std::string fmt = std::string("%") + format;
  const struct {
    const char* name;
    double value;
  } ends[] = {{"max0", *outerMax}, {"max1", *innerMax}, {"min1", *innerMin}, {"min0", *outerMin}};
  for (const auto& end : ends) {
    char shown[64];
    std::snprintf(shown, sizeof shown, fmt.c_str(), end.value);
    Log("%s=%.20g, formatted=%s", end.name, end.value, shown);
  }
}
