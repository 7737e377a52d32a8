/*
 * Folds samples one at a time into running means, so that mean, variance and, in timed mode, a
 * fitted line are current after each add and no sample list is kept. The angle variants first
 * shift the sample by whole turns, then hand it to the plain ones. A count of zero makes the next
 * add start afresh, and the Fourier bundles pass that on by zeroing the counts of their
 * accumulators. The table functions write labels and exchange values in one shared order, whose
 * tail depends on the mode.
 */
#include "core/running_stats.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include "core/math_constants.h"
#include "core/tab_stream.h"

namespace {

// Clears the means of both modes. The adds would multiply old means by a count of 0 anyway, but an
// inf or NaN left in one would survive that as NaN.
void StartAfresh(RunningStats_Class& s, std::int32_t mode, double x) {
  s.mode = mode;
  s.x0 = x;
  s.xmax = s.xmin = x;
  s.xwave = s.wave = s.x2wave = s.x2ave = s.w2ave = 0.0;
  s.slope = s.xave_tc = s.sigx = 0.0;
}

void FollowRange(RunningStats_Class& s, double x) {
  if (x > s.xmax) s.xmax = x;
  if (x < s.xmin) s.xmin = x;
}

// Moves an angle by whole turns, at most two each way, to [r - 180, r + 180).
double UnwrapNear(double a, double r) {
  // With r = 0, 350 becomes -10, while 1000 stops at 280 after its two turns. A NaN fails both
  // comparisons and passes through.
  for (int k = 0; k < 2 && a < r - 180.0; ++k) a += 360.0;
  for (int k = 0; k < 2 && a >= r + 180.0; ++k) a -= 360.0;
  return a;
}

}  // namespace

void RunningStats_AddTimed(RunningStats_Class& s, double t, double x) {
  const std::int32_t c = s.num;
  const double dc = static_cast<double>(c);
  const double f = 1.0 / (dc + 1.0);
  s.last = x;
  if (c == 0) StartAfresh(s, 1, x);
  FollowRange(s, x);
  s.xave_tc = f * (x + dc * s.xave_tc);
  // Squares are taken about x0 rather than zero, so samples far from zero but close together lose
  // fewer digits when the variance is formed by subtraction.
  s.x2ave = f * (dc * s.x2ave + (x - s.x0) * (x - s.x0));
  s.xwave = f * (dc * s.xwave + x * t);
  s.wave = f * (t + dc * s.wave);
  s.w2ave = f * (dc * s.w2ave + t * t);
  const double v = s.w2ave - s.wave * s.wave;
  // One sample, or samples that share one t, fix no slope; the line is then flat at the mean, and
  // a division by v = 0 is avoided.
  if (c == 0 || v == 0.0) {
    s.slope = 0.0;
    s.xave = s.xave_tc;
  } else {
    // Covariance of x and t over the variance of t. Samples x = 1 at t = 0 and x = 3 at t = 1 give
    // (1.5 - 2 * 0.5) / 0.25 = 2, and the line value at t = 0 is 2 - 0.5 * 2 = 1.
    s.slope = (s.xwave - s.xave_tc * s.wave) / v;
    s.xave = s.xave_tc - s.wave * s.slope;
  }
  if (c == 0) {
    s.num = 1;
    s.varx = s.sigx = 0.0;
  } else {
    const double d = s.xave_tc - s.x0;
    // The first two terms are the variance about the mean, in which the shift by x0 cancels; the
    // last is the part the line explains. Rounding can leave a tiny negative, hence the clamp
    // before the root.
    s.varx = s.x2ave - d * d - s.slope * v * s.slope;
    if (s.varx < 0.0) s.varx = 0.0;
    s.sigx = std::sqrt(s.varx);
    s.num = c + 1;
  }
}

void RunningStats_AddWeighted(RunningStats_Class& s, double x, double w) {
  const std::int32_t c = s.num;
  const double dc = static_cast<double>(c);
  s.last = x;
  if (c == 0) StartAfresh(s, 0, x);
  FollowRange(s, x);
  const double d = x - s.x0;
  // Both means divide by the sample count, which cancels in xwave / wave. For x = 1 with weight 1
  // and x = 4 with weight 3 they are 6.5 and 2, so xave is 3.25.
  s.xwave = (x * w + dc * s.xwave) / (dc + 1.0);
  s.wave = (w + dc * s.wave) / (dc + 1.0);
  s.x2wave = (w * d * d + dc * s.x2wave) / (dc + 1.0);
  s.xave = s.xwave / s.wave;  // a mean weight of 0 gives inf or NaN, as callers expect
  if (s.wave == 0.0) {
    s.varx = s.sigx = 0.0;
  } else {
    const double m = s.xave - s.x0;
    s.varx = s.x2wave / s.wave - m * m;
    // Rounding may make it slightly negative; the value is kept, sigma is 0.
    s.sigx = s.varx >= 0.0 ? std::sqrt(s.varx) : 0.0;
  }
  s.num = c + 1;
}

void RunningStats_AddWeightedAngle(RunningStats_Class& s, double a, double w) {
  // The first angle is unwrapped about 0 and then becomes x0. After 179, an angle of -179 is
  // therefore taken as 181, and the mean is 180, not 0.
  if (s.num == 0) s.x0 = 0.0;
  RunningStats_AddWeighted(s, UnwrapNear(a, s.x0), w);
}

void RunningStats_AddTimedAngle(RunningStats_Class& s, double t, double a) {
  double r = 0.0;
  if (s.num == 0) {
    s.x0 = 0.0;
  } else {
    // xave is the line's value at t = 0, so the line at t is xave + slope * t.
    r = s.xave + s.slope * t;
  }
  RunningStats_AddTimed(s, t, UnwrapNear(a, r));
}

void FourierStats_Add(FourierStats_Class& s, double dc, double phase, double re1, double im1,
                      double re2, double im2) {
  // Zeroing the bundle's own count is enough to empty it, because the accumulators' counts follow
  // here on the next add.
  if (s.num == 0) {
    for (RunningStats_Class* r : {&s.dc, &s.re1, &s.im1, &s.mod1, &s.phase1, &s.re2, &s.im2,
                                  &s.mod2, &s.phase2, &s.phase, &s.product}) {
      r->num = 0;
    }
  }
  RunningStats_AddWeighted(s.dc, dc, 1.0);
  RunningStats_AddWeighted(s.re1, re1, 1.0);
  RunningStats_AddWeighted(s.im1, im1, 1.0);
  // Averages the modulus of each sample, which differs from the modulus of the averaged
  // coefficients: (1, 0) and (-1, 0) give 1 here while re1 averages to 0.
  RunningStats_AddWeighted(s.mod1, std::sqrt(re1 * re1 + im1 * im1), 1.0);
  RunningStats_AddWeightedAngle(s.phase1, std::atan2(im1, re1) * MathConstants.RadToDeg, 1.0);
  RunningStats_AddWeighted(s.re2, re2, 1.0);
  RunningStats_AddWeighted(s.im2, im2, 1.0);
  RunningStats_AddWeighted(s.mod2, std::sqrt(re2 * re2 + im2 * im2), 1.0);
  RunningStats_AddWeightedAngle(s.phase2, std::atan2(im2, re2) * MathConstants.RadToDeg, 1.0);
  RunningStats_AddWeightedAngle(s.phase, phase, 1.0);
  RunningStats_AddWeighted(s.product, re1 * im1, 1.0);
  ++s.num;
}

void FourierStats_AddProduct(FourierStats_Class& s, const FourierStats_Class& a,
                             const FourierStats_Class& b) {
  // Leaves out phase and product, which this function neither resets nor fills.
  RunningStats_Class FourierStats_Class::*const members[] = {
      &FourierStats_Class::dc,     &FourierStats_Class::re1, &FourierStats_Class::im1,
      &FourierStats_Class::mod1,   &FourierStats_Class::phase1, &FourierStats_Class::re2,
      &FourierStats_Class::im2,    &FourierStats_Class::mod2, &FourierStats_Class::phase2};
  if (s.num == 0) {
    for (auto m : members) (s.*m).num = 0;
  }
  // The phase products go through the plain add, since a product of two angles must not be shifted
  // by whole turns.
  for (auto m : members) RunningStats_AddWeighted(s.*m, (a.*m).last * (b.*m).last, 1.0);
  ++s.num;
}

void FourierTimeStats_Add(FourierTimeStats_Class& s, double t, double re1, double im1, double re2,
                          double im2) {
  if (s.num == 0) {
    for (RunningStats_Class* r :
         {&s.re1, &s.im1, &s.mod1, &s.phase1, &s.re2, &s.im2, &s.mod2, &s.phase2}) {
      r->num = 0;
    }
  }
  RunningStats_AddTimed(s.re1, t, re1);
  RunningStats_AddTimed(s.im1, t, im1);
  RunningStats_AddTimed(s.mod1, t, std::sqrt(re1 * re1 + im1 * im1));
  RunningStats_AddTimedAngle(s.phase1, t, std::atan2(im1, re1) * MathConstants.RadToDeg);
  RunningStats_AddTimed(s.re2, t, re2);
  RunningStats_AddTimed(s.im2, t, im2);
  RunningStats_AddTimed(s.mod2, t, std::sqrt(re2 * re2 + im2 * im2));
  RunningStats_AddTimedAngle(s.phase2, t, std::atan2(im2, re2) * MathConstants.RadToDeg);
  ++s.num;
}

// ---- Table records ------------------------------------------------------

namespace {

// Keeps the first failure but goes on, so reader and writer stay in step.
struct FirstResult {
  int value = 0;
  void operator+=(int r) {
    if (value == 0) value = r;
  }
};

// Entry i names accumulator i of TimeAccumulators; changing one order without the other would put
// values under the wrong group.
constexpr const char* kTimeGroups[8] = {"[ua", "[ub", "[um", "[up", "[na", "[nb", "[nm", "[np"};

// The accumulators in the order of the groups.
std::array<RunningStats_Class*, 8> TimeAccumulators(FourierTimeStats_Class& s) {
  return {&s.re1, &s.im1, &s.mod1, &s.phase1, &s.re2, &s.im2, &s.mod2, &s.phase2};
}
std::array<const RunningStats_Class*, 8> TimeAccumulators(const FourierTimeStats_Class& s) {
  return {&s.re1, &s.im1, &s.mod1, &s.phase1, &s.re2, &s.im2, &s.mod2, &s.phase2};
}

}  // namespace

// Gives 14 labels in timed mode and 11 in weighted mode. Order and mode test must match
// RunningStats_Xchg, or the columns shift.
int RunningStats_WriteNames(const RunningStats_Class& s, TabStream_Class& table) {
  FirstResult r;
  for (const char* label : {"mode", "num", "xmax", "xmin", "xave", "sigx", "varx", "x0", "xwave",
                            "wave"}) {
    r += table.TabXchgLabel(label);
  }
  if (s.mode == 1) {
    for (const char* label : {"slope", "xave_tc", "x2ave", "w2ave"}) r += table.TabXchgLabel(label);
  } else {
    r += table.TabXchgLabel("x2wave");
  }
  return r.value;
}

int RunningStats_Xchg(RunningStats_Class& s, TabStream_Class& table) {
  FirstResult r;
  r += table.TabXchgInt(s.mode);  // when reading, the mode read decides the tail
  r += table.TabXchgInt(s.num);
  for (double* v : {&s.xmax, &s.xmin, &s.xave, &s.sigx, &s.varx, &s.x0, &s.xwave, &s.wave}) {
    r += table.TableStreamDouble(*v);
  }
  if (s.mode == 1) {
    for (double* v : {&s.slope, &s.xave_tc, &s.x2ave, &s.w2ave}) r += table.TableStreamDouble(*v);
  } else {
    r += table.TableStreamDouble(s.x2wave);
  }
  return r.value;
}

int FourierTimeStats_WriteNames(const FourierTimeStats_Class& s, TabStream_Class& table) {
  FirstResult r;
  r += table.TabXchgLabel("f");
  r += table.TabXchgLabel("num");
  r += table.TabXchgLabel("hbuf");
  const auto accumulators = TimeAccumulators(s);
  for (int i = 0; i < 8; ++i) {
    r += table.TabStream_GroupBegin(kTimeGroups[i], "]");
    r += RunningStats_WriteNames(*accumulators[i], table);
    r += table.TabStream_GroupEnd();
  }
  return r.value;
}

int FourierTimeStats_Xchg(FourierTimeStats_Class& s, TabStream_Class& table) {
  FirstResult r;
  r += table.TableStreamDouble(s.f);
  r += table.TabXchgInt(s.num);
  r += table.TabXchgInt(s.hbuf);
  const auto accumulators = TimeAccumulators(s);
  for (int i = 0; i < 8; ++i) {
    r += table.TabStream_GroupBegin(kTimeGroups[i], "]");
    r += RunningStats_Xchg(*accumulators[i], table);
    r += table.TabStream_GroupEnd();
  }
  return r.value;
}
