/*
 * Computes magnitude and phase corrections that depend on frequency and signal level, for A/D
 * channels and detector elements, and combines the two into one complex factor. Configuration
 * reads a group's functions and sorts them by frequency; evaluation turns them into knot values at
 * the current level and interpolates between the knots with a polynomial. Four layers save work:
 * the last result, the plans kept per frequency, the knot values stamped per level and the
 * remembered powers. Evaluation writes these into the group and shares the set's scratch, so
 * concurrent calls on one set need outside locking.
 */
#include "hardware/acquisition/das_eq_func.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"

namespace {

constexpr double kDasEqF = 312.5 / 21;  // the default fundamental frequency

// The exponents do not count: with all four coefficients at zero the formula gives magnitude 1 and
// phase 0 whatever the powers are.
bool FuncModelIsEmpty(const DasEqFuncModel& f) {
  return f.As1 == 0 && f.Mag1 == 0 && f.As2 == 0 && f.Mag2 == 0;
}

// magnitude = 1 + f^PowerMag (Mag1 + Mag2 t²), phase = -f^PowerAs (As1 + As2 t²);
// pow gives f^p (the same bits however it remembers them).
template <class Pow>
void FuncModelApply(const DasEqFuncModel& m, Pow&& pow, double t, double* mag, double* phase) {
  *mag = 1 + pow(m.PowerMag) * (m.Mag1 + m.Mag2 * t * t);
  *phase = -(pow(m.PowerAs) * (m.As1 + m.As2 * t * t));
}

// The level's terms (f, t) of the A/D formula; false where every A/D
// function gives (1, 0): at or above full scale, and above 0.9999 of it,
// where the decade term turns negative and has no real power (the chain
// is then as good as at full scale).
bool FuncLevelTermsAD(double dcLevel, double fullScale, double* f, double* t) {
  // Written as a negation so that a NaN level also ends in the neutral result.
  if (!(dcLevel < fullScale)) return false;
  const double y = std::max(dcLevel, 0.0);
  // The added 0.0001 of full scale bounds the base at 10000, so f is at most 4, reached at level 0
  // and for negative levels. At level 10 of 100 the base is 100 / 10.01 = 9.99, which makes f just
  // under 1 and t 0.1.
  const double base = fullScale / (y + 0.0001 * fullScale);
  if (!(base >= 1)) return false;
  *f = std::log10(base), *t = y / fullScale;
  return true;
}

// The level's terms (f, t) of the detector formula.
void FuncLevelTermsDET(double dcLevel, double* f, double* t) {
  *f = 1, *t = 0.0001;
  if (dcLevel > 0) {
    const double l = std::log10(1000 * dcLevel);
    // Below a level of 0.01 the logarithm is under 1 and the starting terms stay. They equal the
    // terms at 0.01 itself (log10(10) = 1, t = 0.0001), so the correction has no step there. A
    // level of 1 gives f = 3 and t = 0.01.
    if (l >= 1) *f = l, *t = 0.01 * dcLevel;
  }
}

}  // namespace

// The function-local static is built on first use, so the level can be used during the start-up of
// other static objects.
std::atomic<int>& CalibDiagLevel() {
  static std::atomic<int> level{0};
  return level;
}

// ---- values ----

void DasEqFuncModel_ValueAD(const DasEqFuncModel& f, double dcLevel, double fullScale, double* mag,
                            double* phase) {
  *mag = 1, *phase = 0;
  // Kind 1 is the one kind with a formula here; any other keeps magnitude 1 and phase 0.
  if (f.kind != 1 || FuncModelIsEmpty(f)) return;
  double x = 0, t = 0;
  if (!FuncLevelTermsAD(dcLevel, fullScale, &x, &t)) return;
  FuncModelApply(
      f, [x](double p) { return PowValue(x, p); }, t, mag, phase);
}

void DasEqFuncModel_ValueDET(const DasEqFuncModel& f, double dcLevel, double* mag, double* phase) {
  *mag = 1, *phase = 0;
  if (f.kind != 1 || FuncModelIsEmpty(f)) return;
  double x = 1, t = 0.0001;
  FuncLevelTermsDET(dcLevel, &x, &t);
  FuncModelApply(
      f, [x](double p) { return PowValue(x, p); }, t, mag, phase);
}

std::string DasEqFuncModel_Text(const DasEqFuncModel& f) {
  const double* x = f.further;
  const bool none = FuncModelIsEmpty(f) && std::all_of(x, x + 6, [](double v) { return v == 0; });
  // An empty text stands for a function of kind 0 or one whose coefficients and further values are
  // all zero.
  if (f.kind == 0 || none) return {};
  // The first eight fields come in the order FuncModelScanNew reads them; the odd entries of
  // further follow, then the even ones.
  return StrPrintf("%.3f %d %.5g %.6g %.6g %.5g %.5g %.5g %.6g %.6g %.6g %.5g %.5g %.5g",
                   f.frequency, f.kind, f.PowerMag, f.Mag1, f.Mag2, f.PowerAs, f.As1, f.As2, x[1],
                   x[3], x[5], x[0], x[2], x[4]);
}

// ---- interpolation ----

int SortedVecHunt(double x, const std::vector<double>& v, int* lo, int* hi) {
  // Finds the neighbouring knots around x, starting from the bracket the caller passes in lo and
  // hi. The result is 0 inside the table, -1 before its first knot, 1 beyond its last and -2 for
  // an empty table, which leaves lo and hi untouched. The knots must be sorted, in either
  // direction.
  const int n = static_cast<int>(v.size());
  if (n == 0) return -2;
  if (n == 1) {
    *lo = *hi = 0;
    // With a single knot, an x equal to it counts as beyond the table.
    return x < v[0] ? -1 : 1;
  }
  // The two end knots decide the direction, and before() hides it from the rest of the search.
  const bool ascending = v[static_cast<std::size_t>(n - 1)] > v[0];
  auto before = [ascending](double a, double b) { return ascending ? a < b : a > b; };
  auto at = [&v](int i) { return v[static_cast<std::size_t>(i)]; };
  // Outside the table the bracket is the end pair, so that a caller can extrapolate from it.
  if (before(x, at(0))) {
    *lo = 0, *hi = 1;
    return -1;
  }
  if (before(at(n - 1), x)) {
    *lo = n - 2, *hi = n - 1;
    return 1;
  }
  // Any starting bracket is forced into 0 <= l < h <= n - 1, so a stale one from another table
  // costs time but not correctness.
  int h = std::clamp(*hi, 0, n - 1);
  if (h == 0) h = 1;
  int l = std::max(*lo, 0);
  if (l >= h) l = h - 1;
  int width = h - l;
  if (before(at(h), x)) {
    // Hunt upwards, doubling the step, until hi passes x.
    for (;;) {
      // From l = 0, h = 1 the brackets tried are 1..2, 2..4 and 4..8. Reaching the last knot ends
      // the hunt, because x is already known not to lie beyond it.
      l = h;
      h = l + width;
      if (h >= n - 1) {
        h = n - 1;
        break;
      }
      if (!before(at(h), x)) break;
      width *= 2;
    }
  } else if (before(x, at(l))) {
    // The same hunt downwards, which ends at knot 0 at the latest.
    for (;;) {
      h = l;
      l = h - width;
      if (l <= 0) {
        l = 0;
        break;
      }
      if (!before(x, at(l))) break;
      width *= 2;
    }
  }
  // The bisection keeps x between knots l and h. An x equal to the middle knot moves l there.
  while (h - l > 1) {
    const int mid = (l + h) / 2;
    if (before(x, at(mid)))
      h = mid;
    else
      l = mid;
  }
  *lo = l, *hi = h;
  return 0;
}

namespace {

// The level-independent part of PolyInterpTable: the bracket, the order the
// table allows and the window. lo and hi are the search's start and result.
PolyInterpPlan PolyInterpPlanOf(double x, const std::vector<double>& knots, int n, int order,
                                int minOrder, int* lo, int* hi) {
  PolyInterpPlan plan;
  plan.x = x, plan.order = order, plan.minOrder = minOrder;
  if (n == 0) return plan;
  plan.status = 0;
  // A single knot supplies its value for any x, with status 0 and no search.
  if (n == 1) return plan;  // m = 0 at knot 0
  auto xa = [&knots](int i) { return knots[static_cast<std::size_t>(i)]; };
  const int found = SortedVecHunt(x, knots, lo, hi);
  if (found == -2) {
    plan.status = -2;
    return plan;
  }
  // The search covers all knots, but n can be smaller when there are fewer values; the bracket
  // then moves back to the last pair that has both.
  if (*hi > n - 1) *hi = n - 1, *lo = n - 2;
  const int l = *lo, h = *hi;
  // A polynomial of degree m needs m + 1 knots, so n - 1 is the highest degree the table can
  // carry, even when minOrder asks for more.
  int m = std::clamp(order, 0, n - 1);
  const int minimum = std::max(minOrder, 0);
  int status = 0, start = 0, anchor = 0;
  // The nearer of lo and hi (hi when both are equally near).
  const int centre = std::fabs(x - xa(l)) < std::fabs(x - xa(h)) ? l : h;
  // Outside the table the degree falls to the minimum, because high-degree polynomials run away
  // quickly when extrapolated. The window then sits at the nearer end.
  if (found == -1) {
    m = std::min(m, minimum);
    start = 0, anchor = 0, status = -1;
  } else if (found == 1) {
    m = std::min(m, minimum);
    start = n - 1 - m, anchor = n - 1, status = 1;
  } else {
    // An odd degree has an even number of knots and spreads evenly around the bracket: m = 3 with
    // bracket 4..5 uses 3..6. An even degree is centred on the nearer knot: m = 2 around 4 uses
    // 3..5.
    auto window = [&](int mm) {
      return mm % 2 == 1 ? std::make_pair(l - (mm - 1) / 2, h + (mm - 1) / 2)
                         : std::make_pair(centre - mm / 2, centre + mm / 2);
    };
    auto w = window(m);
    // Near an end the degree is lowered until the window fits. With bracket 0..1, centre 0 and m =
    // 3 the windows are -1..2, then -1..1, then 0..1 at m = 1, if the minimum allows it. The
    // status still tells which end forced this.
    while ((w.first < 0 || w.second > n - 1) && m > minimum) {
      status = w.first < 0 ? -1 : 1;
      --m;
      w = window(m);
    }
    // The minimum degree can still overhang; the window is then pushed inside the table instead of
    // shrinking further.
    if (w.first < 0) {
      status = -1, start = 0, anchor = 0;
    } else if (w.second > n - 1) {
      status = 1, start = n - 1 - m, anchor = n - 1;
    } else {
      start = w.first, anchor = centre;
    }
  }
  plan.status = status, plan.m = m, plan.start = start, plan.anchor = anchor;
  plan.centre = centre, plan.lo = l, plan.hi = h;
  return plan;
}

// The value-dependent part: the window's polynomial at the plan's abscissa.
int PolyInterpRun(const PolyInterpPlan& plan, const std::vector<double>& knots,
                  const std::vector<double>& values, double* y, double* dy,
                  PolyInterpScratch* scratch) {
  *dy = 0;
  // An empty table leaves y unwritten, so callers have to test for -2 before using it.
  if (plan.status == -2) return -2;
  auto xa = [&knots](int i) { return knots[static_cast<std::size_t>(i)]; };
  auto ya = [&values](int i) { return values[static_cast<std::size_t>(i)]; };
  const double x = plan.x;
  const int m = plan.m, start = plan.start, anchor = plan.anchor, l = plan.lo, h = plan.hi;
  // Degree 0 takes the nearer knot's value, which outside the table means holding the end value.
  if (m == 0) {
    *y = ya(plan.centre);
    return plan.status;
  }
  if (m == 1) {
    const double x0 = xa(l), x1 = xa(h);
    // Two knots at the same abscissa have no slope; their mean avoids the division by zero.
    if (x0 == x1) {
      *y = 0.5 * (ya(l) + ya(h));
      return plan.status;
    }
    *y = ya(l) + (x - x0) * (ya(h) - ya(l)) / (x1 - x0);
    *dy = *y - ya(anchor);
    return plan.status;
  }
  // Neville's tableau over knots start .. start + m, from the anchor.
  PolyInterpScratch local;
  // The caller's scratch saves an allocation per call. It only grows here, so entries beyond m may
  // be left over from a larger window and are not read.
  PolyInterpScratch& s = scratch != nullptr ? *scratch : local;
  const auto size = static_cast<std::size_t>(m + 1);
  if (s.C.size() < size) s.C.resize(size), s.D.resize(size);
  for (int i = 0; i <= m; ++i)
    s.C[static_cast<std::size_t>(i)] = s.D[static_cast<std::size_t>(i)] = ya(start + i);
  // k is the anchor's place within the window; y starts at the anchor's value and gains one
  // correction per column.
  int k = anchor - start;
  *y = ya(anchor);
  // Each column raises the degree by one. C[i] and D[i] become the corrections for the two ways
  // into the next column, and the last one added remains in dy as an error estimate.
  for (int col = 1; col <= m; ++col) {
    for (int i = 0; i <= m - col; ++i) {
      const double ho = xa(start + i) - x, hp = xa(start + i + col) - x;
      const double den = ho - hp;
      // Coinciding knots inside the window stop the tableau with -3, and y then holds the sum
      // reached so far.
      if (den == 0) return -3;
      const double r =
          (s.C[static_cast<std::size_t>(i + 1)] - s.D[static_cast<std::size_t>(i)]) / den;
      s.D[static_cast<std::size_t>(i)] = hp * r;
      s.C[static_cast<std::size_t>(i)] = ho * r;
    }
    // The correction that keeps the path nearest the centre line.
    if (2 * k < m + 1 - col)
      *dy = s.C[static_cast<std::size_t>(k)];
    else
      *dy = s.D[static_cast<std::size_t>(--k)];
    *y += *dy;
  }
  return plan.status;
}

}  // namespace

int PolyInterpTable(double x, const std::vector<double>& knots, const std::vector<double>& values,
                    int order, int minOrder, int* lo, int* hi, double* y, double* dy,
                    PolyInterpScratch* scratch) {
  // Surplus knots or values beyond the shorter of the two tables are ignored.
  const int n = static_cast<int>(std::min(knots.size(), values.size()));
  if (n == 0 && scratch != nullptr) {
    // Swapping with a temporary gives the memory back, which clear() would not do.
    std::vector<double>().swap(scratch->C);
    std::vector<double>().swap(scratch->D);
  }
  return PolyInterpRun(PolyInterpPlanOf(x, knots, n, order, minOrder, lo, hi), knots, values, y, dy,
                       scratch);
}

int PolyInterpVec(double x, const std::vector<double>& knots, const std::vector<double>& values,
                  int order, int minOrder, double* y, double* dy, PolyInterpScratch* scratch) {
  // Starting with the whole table as the bracket skips the hunt and leaves a plain bisection.
  int lo = 0, hi = static_cast<int>(knots.size());
  return PolyInterpTable(x, knots, values, order, minOrder, &lo, &hi, y, dy, scratch);
}

// ---- evaluation ----

namespace {

// The decade term to the power p at the cached level; the two exponents
// a group's functions mostly share are remembered.
double FuncGroupPow(DasEqFuncGroup& g, double p) {
  // The two slots hold powers of the current levelDecade only, so a new level has to void them.
  // NaN marks an empty slot, since it compares equal to nothing.
  for (int i = 0; i < 2; ++i)
    if (g.powExponent[i] == p) return g.powValue[i];
  const double v = PowValue(g.levelDecade, p);
  g.powExponent[g.powNext] = p, g.powValue[g.powNext] = v;
  // The slots are replaced in turn, so two alternating exponents both stay remembered.
  g.powNext = 1 - g.powNext;
  return v;
}

// Function j's magnitude and phase at the cached level into its knots.
void FuncGroupFillKnot(DasEqFuncGroup& g, std::size_t j) {
  const DasEqFuncModel& f = g.functions[j];
  double m = 1, ph = 0;
  if (g.levelActs && f.kind == 1 && !FuncModelIsEmpty(f))
    FuncModelApply(
        f, [&g](double p) { return FuncGroupPow(g, p); }, g.levelRatio, &m, &ph);
  g.magValues[j] = m;
  // The phase table has one knot more than the functions. With the zero-phase knot in slot 1,
  // functions 0, 1 and 2 write phase slots 0, 2 and 3.
  g.phaseValues[j < g.zeroPhaseSlot ? j : j + 1] = ph;
  g.knotStamp[j] = g.stamp;
}

// The knots a plan reads, first .. last (none: last < first).
std::pair<int, int> PlanKnotRange(const PolyInterpPlan& plan) {
  if (plan.status == -2) return {0, -1};
  if (plan.m == 0) return {plan.centre, plan.centre};
  // The straight line reads both bracket knots and also the anchor, for dy.
  if (plan.m == 1) return {std::min(plan.lo, plan.anchor), std::max(plan.hi, plan.anchor)};
  return {plan.start, plan.start + plan.m};
}

// The functions whose knots a pair of plans reads (the zero-phase knot
// belongs to none).
void PlanPairFunctions(PolyInterpPlanPair& p, std::size_t zeroSlot, std::size_t n) {
  auto [a, b] = PlanKnotRange(p.mag);
  auto [c, d] = PlanKnotRange(p.phase);
  const int zero = static_cast<int>(zeroSlot);
  // Phase slots are translated back to function numbers. With the zero-phase knot at 1, the slots
  // 1..2 become function 1 alone; a range holding just that knot becomes empty.
  if (c <= d) {
    c = c > zero ? c - 1 : c;
    d = d >= zero ? d - 1 : d;
  }
  // The starting values describe an empty range. The union of both ranges may take in a function
  // that neither plan reads, which costs work but changes no result.
  int first = static_cast<int>(n), last = -1;
  if (a <= b) first = std::min(first, a), last = std::max(last, b);
  if (c <= d) first = std::min(first, c), last = std::max(last, d);
  p.first = std::max(first, 0);
  p.last = std::min(last, static_cast<int>(n) - 1);
}

// The kept plans of a frequency, made when the frequency or the orders
// are new (the oldest pair then gives way).
PolyInterpPlanPair& FuncGroupPlans(DasEqFuncGroup& g, double frequency) {
  // Comparing bits lets a NaN frequency find its own plan again. The orders belong to the key
  // because they shape the window; the knots do not, so whatever moves a knot must call
  // FuncGroupForgetPlans.
  for (PolyInterpPlanPair& p : g.plans)
    if (p.used && std::memcmp(&p.mag.x, &frequency, sizeof frequency) == 0 &&
        p.mag.order == g.magOrder && p.mag.minOrder == g.magMinOrder &&
        p.phase.order == g.phaseOrder && p.phase.minOrder == g.phaseMinOrder)
      return p;
  PolyInterpPlanPair& p = g.plans[g.nextPlan];
  g.nextPlan = (g.nextPlan + 1) % DasEqFuncGroup::kPlanCount;
  auto planOf = [frequency](const std::vector<double>& knots, const std::vector<double>& values,
                            int order, int minOrder) {
    int lo = 0, hi = static_cast<int>(knots.size());
    // The plan depends on the sizes of the value tables too, so FuncGroupLayKnots must have sized
    // them before a plan is made.
    const int n = static_cast<int>(std::min(knots.size(), values.size()));
    return PolyInterpPlanOf(frequency, knots, n, order, minOrder, &lo, &hi);
  };
  p.mag = planOf(g.magKnots, g.magValues, g.magOrder, g.magMinOrder);
  p.phase = planOf(g.phaseKnots, g.phaseValues, g.phaseOrder, g.phaseMinOrder);
  PlanPairFunctions(p, g.zeroPhaseSlot, std::min(g.functions.size(), g.knotStamp.size()));
  // A reused pair must lose its old stamp, or its new range would pass as filled at the current
  // level without its knots having been computed.
  p.filled = 0;
  p.used = true;
  return p;
}

void FuncGroupForgetPlans(DasEqFuncGroup& g) {
  for (PolyInterpPlanPair& p : g.plans) p.used = false;
  g.nextPlan = 0;
}

// Interpolates the kept tables at a frequency (what PolyInterpVec gives,
// through the kept plans); a part whose table is empty stays at 1
// (magnitude) or 0 (phase).
void FuncGroupInterpolate(DasEqFuncGroup& g, double frequency, double* mag, double* phase,
                          PolyInterpScratch* scratch) {
  double y = 0, dy = 0;
  *mag = 1, *phase = 0;
  PolyInterpPlanPair& p = FuncGroupPlans(g, frequency);
  // Knots are computed on demand: just the functions this plan reads, and among them those not yet
  // done at this level for another frequency.
  if (p.filled != g.stamp) {
    for (int j = p.first; j <= p.last; ++j)
      if (g.knotStamp[static_cast<std::size_t>(j)] != g.stamp)
        FuncGroupFillKnot(g, static_cast<std::size_t>(j));
    p.filled = g.stamp;
  }
  // The result -2 marks an empty table and keeps the neutral value.
  if (PolyInterpRun(p.mag, g.magKnots, g.magValues, &y, &dy, scratch) != -2) *mag = y;
  if (PolyInterpRun(p.phase, g.phaseKnots, g.phaseValues, &y, &dy, scratch) != -2) *phase = y;
}

// Writes a knot; true when it changed (bitwise, so a NaN knot counts as
// changed and never keeps a plan).
bool SetKnot(double& knot, double frequency) {
  if (std::memcmp(&knot, &frequency, sizeof knot) == 0) return false;
  knot = frequency;
  return true;
}

// Lays the knots of the functions (and the zero-phase knot) in the
// tables when they are not there already; they do not depend on the level.
// The kept plans are forgotten when a knot moves.
void FuncGroupLayKnots(DasEqFuncGroup& g) {
  const std::size_t n = g.functions.size();
  // The size and slot tests come first because the comparison indexes the tables. SetKnot already
  // writes while comparing; after the first difference the full layout below writes all knots
  // again.
  bool same = g.magKnots.size() == n && g.phaseKnots.size() == n + 1 && g.zeroPhaseSlot <= n &&
              !SetKnot(g.phaseKnots[g.zeroPhaseSlot], g.zeroPhaseFrequency);
  for (std::size_t j = 0; same && j < n; ++j)
    same = !SetKnot(g.magKnots[j], g.functions[j].frequency);
  // The value tables are sized before the early return, since filling and planning use them in
  // either case.
  g.magValues.resize(n), g.phaseValues.resize(n + 1), g.knotStamp.resize(n);
  if (same) return;
  g.magKnots.resize(n), g.phaseKnots.resize(n + 1);
  std::size_t p = 0;
  bool zeroPlaced = false;
  for (std::size_t j = 0; j < n; ++j) {
    const double fj = g.functions[j].frequency;
    g.magKnots[j] = fj;
    // The functions must be sorted upwards by frequency for this insertion to keep the phase knots
    // in order. Functions at 100 and 300 with zero phase at 200 give the knots 100, 200, 300 and
    // slot 1. A function exactly at the zero-phase frequency stays before that knot.
    if (!zeroPlaced && fj > g.zeroPhaseFrequency) {
      g.zeroPhaseSlot = p;
      g.phaseKnots[p++] = g.zeroPhaseFrequency;
      zeroPlaced = true;
    }
    g.phaseKnots[p++] = fj;
  }
  // With no function above it, the zero-phase knot takes the last slot.
  if (!zeroPlaced) g.zeroPhaseSlot = p, g.phaseKnots[p] = g.zeroPhaseFrequency;
  FuncGroupForgetPlans(g);
}

}  // namespace

void DasEqFuncGroup_Eval(DasEqFuncGroup& g, bool useCache, bool detector, double frequency,
                         double dcLevel, double fullScale, double* mag, double* phase,
                         PolyInterpScratch* scratch) {
  // At an unchanged level the knot values stay valid, so a new frequency needs just the
  // interpolation. The key holds neither the functions nor the orders: code that changes those on
  // a used group must also void the cached level.
  if (useCache && dcLevel == g.cacheLevel && fullScale == g.cacheFullScale) {
    if (frequency != g.cacheFrequency) {
      FuncGroupInterpolate(g, frequency, &g.cacheMag, &g.cachePhase, scratch);
      g.cacheFrequency = frequency;
    }
    *mag = g.cacheMag, *phase = g.cachePhase;
    return;
  }
  *mag = 1, *phase = 0;
  const std::size_t n = g.functions.size();
  if (n == 0) {
    g.magKnots.clear(), g.magValues.clear(), g.phaseKnots.clear(), g.phaseValues.clear();
    FuncGroupForgetPlans(g);
  } else {
    // Laying the knots comes first because the zero-phase slot used below is settled there.
    FuncGroupLayKnots(g);
    // The level's terms once for all knots; each knot's value is then
    // what DasEqFuncModel_ValueDET or _ValueAD give, to the bit.
    double x = 1, t = 0.0001;
    bool acts = true;
    if (detector)
      FuncLevelTermsDET(dcLevel, &x, &t);
    else
      acts = FuncLevelTermsAD(dcLevel, fullScale, &x, &t);
    g.levelDecade = x, g.levelRatio = t, g.levelActs = acts;
    // The remembered powers belong to the previous level's decade term; NaN empties both slots.
    g.powExponent[0] = g.powExponent[1] = std::numeric_limits<double>::quiet_NaN();
    // Raising the stamp marks all knot values as out of date without touching them.
    ++g.stamp;
    // This fixed knot pulls the interpolated phase to zero at the zero-phase frequency.
    g.phaseValues[g.zeroPhaseSlot] = 0;
    // Without the cache all knots are filled at once, and the interpolation then finds them up to
    // date.
    if (!useCache)
      for (std::size_t j = 0; j < n; ++j) FuncGroupFillKnot(g, j);
    FuncGroupInterpolate(g, frequency, mag, phase, scratch);
  }
  g.cacheLevel = dcLevel, g.cacheFullScale = fullScale, g.cacheFrequency = frequency;
  g.cacheMag = *mag, g.cachePhase = *phase;
}

void DasEqFuncGroupSet_CorrAD(DasEqFuncGroupSet& set, int channel, double frequency, double dcLevel,
                              double scale, double* mag, double* phase) {
  *mag = 1, *phase = 0;
  // A disabled set or an unknown channel gives the neutral correction, so callers need not check
  // first.
  if (set.enabled == 0 || channel < 0 || channel >= static_cast<int>(set.adChannels.size())) return;
  DasEqFuncGroup& g = set.adChannels[static_cast<std::size_t>(channel)];
  if (g.functions.empty()) return;
  // The configured flag doubles as the permission to use the cache. Full scale is 100 times the
  // scale, so a scale of 1 means a full scale of 100.
  DasEqFuncGroup_Eval(g, set.configured != 0, false, frequency, dcLevel, 100 * scale, mag, phase,
                      &set.scratch);
}

void DasEqFuncGroupSet_CorrDET(DasEqFuncGroupSet& set, int group, int element, double frequency,
                               double dcLevel, double* mag, double* phase) {
  *mag = 1, *phase = 0;
  if (set.enabled == 0 || group < 0 || group >= static_cast<int>(set.detectors.size())) return;
  auto& elements = set.detectors[static_cast<std::size_t>(group)];
  if (element < 0 || element >= static_cast<int>(elements.size())) return;
  DasEqFuncGroup& g = elements[static_cast<std::size_t>(element)];
  if (g.functions.empty()) return;
  // The detector formula does not use full scale; the constant 100 merely keeps that part of the
  // cache key steady.
  DasEqFuncGroup_Eval(g, set.configured != 0, true, frequency, dcLevel, 100, mag, phase,
                      &set.scratch);
}

Complex DasEqTotal(DasEqFuncGroupSet& set, int card, int detGroup, int detElement, double frequency,
                   double dcLevel, double scale) {
  constexpr double kRad = std::numbers::pi / 180;
  double ma = 1, pa = 0, md = 1, pd = 0;
  DasEqFuncGroupSet_CorrAD(set, card, frequency, dcLevel, scale, &ma, &pa);
  DasEqFuncGroupSet_CorrDET(set, detGroup, detElement, frequency, dcLevel, &md, &pd);
  // Both phases are in degrees. The complex product multiplies the magnitudes and adds the phases:
  // 1.02 at 1 degree and 0.99 at 2 degrees give 1.0098 at 3 degrees.
  const Complex a{ma * std::cos(pa * kRad), ma * std::sin(pa * kRad)};
  const Complex d{md * std::cos(pd * kRad), md * std::sin(pd * kRad)};
  return Complex{a.re * d.re - a.im * d.im, a.re * d.im + a.im * d.re};
}

// ---- configuration ----

namespace {

bool CnfSectionHasKeys(const std::string& section) {
  return !HardwareCnfGet(section.c_str(), nullptr, "").empty();
}

// "%lf %d %lf %lf %lf %lf %lf %lf" over a default function: the number of
// fields scanned.
int FuncModelScanNew(const std::string& text, DasEqFuncModel& f) {
  // Fields the text does not reach keep the defaults of f. An empty text returns a negative
  // number, not 0.
  return std::sscanf(text.c_str(), "%lf %d %lf %lf %lf %lf %lf %lf", &f.frequency, &f.kind,
                     &f.PowerMag, &f.Mag1, &f.Mag2, &f.PowerAs, &f.As1, &f.As2);
}

void FuncGroupTrace(const DasEqFuncGroup& g, const std::string& head) {
  LogDiagnoseEx(head.c_str(), 1);
  for (const DasEqFuncModel& f : g.functions) LogDiagnoseS(DasEqFuncModel_Text(f));
}

// The new-form keys (Def key in defKey, functions in funcFormat with the
// number j) of one group: true when the Def key is valid and the list read.
bool FuncGroupReadNewForm(DasEqFuncGroup& g, const std::string& section, const std::string& defKey,
                          const std::function<std::string(int)>& funcKey) {
  int n = 0;
  std::sscanf(HardwareCnfGetS(section, defKey, "").c_str(), "%d %d %lf", &n, &g.harmonic,
              &g.fundamental);
  // The count, harmonic and fundamental must all be given; otherwise the caller falls back to the
  // older form, which sets harmonic and fundamental anew.
  if (!(n > 0 && g.harmonic != 0 && g.fundamental != 0)) return false;
  if (DasEqFuncGroup_ResizeModels(g, n) != 0) return false;
  std::size_t stored = 0;
  for (int j = 0; j < n; ++j) {
    const std::string text = HardwareCnfGetS(section, funcKey(j), "");
    if (text.empty()) continue;
    DasEqFuncModel f;
    // A function needs at least its frequency and kind. Missing or shorter entries are skipped and
    // the rest close up: with n = 3 and entry 1 absent, entries 0 and 2 are stored and the list is
    // cut to 2.
    if (FuncModelScanNew(text, f) > 1) g.functions[stored++] = f;
  }
  g.functions.resize(stored);
  return true;
}

// The older one-function form: a default function at 20 F with the six
// numbers of text; an empty text leaves the list empty.
void FuncGroupReadOlderForm(DasEqFuncGroup& g, const std::string& text) {
  g.fundamental = kDasEqF;
  // With F = 312.5 / 21, about 14.88, the phase is zero at 18 F, about 267.86.
  g.zeroPhaseFrequency = 18 * kDasEqF;
  g.harmonic = 18;
  g.functions.clear();
  if (text.empty()) return;
  DasEqFuncModel f;
  // The older text carries neither frequency nor kind, so both keep the function's defaults.
  std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &f.PowerMag, &f.Mag1, &f.Mag2, &f.PowerAs,
              &f.As1, &f.As2);
  g.functions.push_back(f);
}

}  // namespace

int DasEqFuncGroup_ResizeModels(DasEqFuncGroup& g, int n) {
  // A negative count has to be refused before the cast, which would make it an enormous size.
  if (n < 0) return -1;
  try {
    g.functions.resize(static_cast<std::size_t>(n));
  } catch (const std::exception&) {
    // A count too large to allocate is reported as -1, and the new-form reader then counts as
    // failed.
    return -1;
  }
  return 0;
}

void DasEqFuncGroup_SortModels(DasEqFuncGroup& g) {
  // Both the placing of the zero-phase knot and the knot search depend on this order. Functions of
  // equal frequency may end up in either order.
  std::sort(
      g.functions.begin(), g.functions.end(),
      [](const DasEqFuncModel& a, const DasEqFuncModel& b) { return a.frequency < b.frequency; });
}

int DasEqFuncGroup_ConfigAD(DasEqFuncGroup& g, const std::string& prefix, int channel,
                            const std::string& olderDefault) {
  g.adChannel = channel;
  // Clearing these first keeps values from an earlier configuration from passing the validity test
  // when the Def key gives just a count.
  g.harmonic = 0, g.fundamental = 0;
  const std::string section = prefix + "Das";
  if (!FuncGroupReadNewForm(g, section, StrPrintf("Das%dEqDef", channel),
                            [channel](int j) { return StrPrintf("Das%dEq_%d", channel, j); })) {
    std::string text = olderDefault;
    const std::string own = HardwareCnfGetS("Hardware", StrPrintf("Das%dEq", channel), "");
    // The channel's own key takes precedence over the default handed in.
    if (!own.empty()) text = own;
    FuncGroupReadOlderForm(g, text);
  }
  DasEqFuncGroup_SortModels(g);
  if (CalibDiagLevel().load() != 0)
    FuncGroupTrace(g, StrPrintf("DasEqFuncGroup_ConfigAD(%s,das#%d) Done: vecsize=%d",
                                prefix.c_str(), channel, static_cast<int>(g.functions.size())));
  return 0;
}

int DasEqFuncGroup_ConfigDET(DasEqFuncGroup& g, const std::string& prefix, int detGroup,
                             int element) {
  // The identity is stored before the early return, so the groups without keys carry their numbers
  // too.
  g.detGroup = detGroup, g.element = element;
  // Only the first detector group has keys.
  if (detGroup != 0) return 0;
  g.harmonic = 0, g.fundamental = 0;
  const std::string section = prefix + "Det";
  if (!FuncGroupReadNewForm(g, section, StrPrintf("Det%dnlDef", element),
                            [element](int j) { return StrPrintf("Det%dnl_%d", element, j); })) {
    const std::string key = StrPrintf("Det%dnl", element);
    std::string text;
    const std::string hardware = HardwareCnfGetS("Hardware", key, "");
    if (!hardware.empty()) text = hardware;
    const std::string det = HardwareCnfGetS("Det", key, "");
    // Read second, the Det section overrides the Hardware section when both hold the key.
    if (!det.empty()) text = det;
    FuncGroupReadOlderForm(g, text);
  }
  DasEqFuncGroup_SortModels(g);
  if (CalibDiagLevel().load() != 0)
    FuncGroupTrace(
        g, StrPrintf("DasEqFuncGroup_ConfigDET(%s,grp#%d,elem#%d) Done: vecsize=%d", prefix.c_str(),
                     detGroup, element, static_cast<int>(g.functions.size())));
  return 0;
}

int DasEqFuncGroupSet_Config(DasEqFuncGroupSet& set, const std::string& prefix, int adChannels,
                             int detGroups, int elementsPerGroup, int sizeA, int sizeB) {
  adChannels = std::max(adChannels, 0);
  detGroups = std::max(detGroups, 0);
  elementsPerGroup = std::max(elementsPerGroup, 0);
  // Fresh groups also drop the plans and cached results of an earlier configuration.
  set.adChannels.assign(static_cast<std::size_t>(adChannels), DasEqFuncGroup{});
  set.detectors.assign(static_cast<std::size_t>(detGroups),
                       std::vector<DasEqFuncGroup>(static_cast<std::size_t>(elementsPerGroup)));
  // Factors of 1 + 0i leave whatever they multiply unchanged.
  set.unitA.assign(static_cast<std::size_t>(std::max(sizeA, 0)), Complex{1.0, 0.0});
  set.unitB.assign(static_cast<std::size_t>(std::max(sizeB, 0)), Complex{1.0, 0.0});

  // The prefixed section is used when it has keys; otherwise the plain one serves. The detector
  // sections make this choice separately below.
  const std::string adPrefix = !prefix.empty() && CnfSectionHasKeys(prefix + "Das") ? prefix : "";
  std::string older = HardwareCnfGetS(adPrefix + "Hardware", "DasEq", "");
  // The search stops at the first numbered key with a value, and the loop after it gives that text
  // to channel 0 alone.
  for (int i = 0; older.empty() && i < adChannels; ++i)
    older = HardwareCnfGetS("Hardware", StrPrintf("DasEq%d", i), "");
  for (int ch = 0; ch < adChannels; ++ch)
    DasEqFuncGroup_ConfigAD(set.adChannels[static_cast<std::size_t>(ch)], adPrefix, ch,
                            ch == 0 ? older : std::string());
  // The older per-detector keys are a one-time source: now that the groups
  // hold what they said, they go, each logged first so that its value
  // stays on record.
  for (int i = 0; i < elementsPerGroup; ++i) {
    const std::string key = StrPrintf("DasEq%d", i);
    const std::string value = HardwareCnfGetS("Hardware", key, "");
    if (value.empty()) continue;
    LogMessageS(
        StrPrintf("Config: [Hardware] %s deleted (previous:%s)", key.c_str(), value.c_str()));
    HardwareCnfPut("Hardware", key.c_str(), nullptr);
  }

  const std::string detPrefix = !prefix.empty() && CnfSectionHasKeys(prefix + "Det") ? prefix : "";
  for (int grp = 0; grp < detGroups; ++grp)
    for (int e = 0; e < elementsPerGroup; ++e)
      DasEqFuncGroup_ConfigDET(
          set.detectors[static_cast<std::size_t>(grp)][static_cast<std::size_t>(e)], detPrefix, grp,
          e);

  if (CalibDiagLevel().load() != 0) {
    for (const DasEqFuncGroup& g : set.adChannels)
      if (!g.functions.empty())
        FuncGroupTrace(g, StrPrintf("vdasDEFG[%d].vesize(vDEFM)=%d", g.adChannel,
                                    static_cast<int>(g.functions.size())));
    for (const auto& elements : set.detectors)
      for (const DasEqFuncGroup& g : elements)
        if (!g.functions.empty())
          FuncGroupTrace(g, StrPrintf("vdasDEFG[grp=%d][elem=%d].vesize(vDEFM)=%d", g.detGroup,
                                      g.element, static_cast<int>(g.functions.size())));
  }
  // Set last, because this flag also switches the evaluation to its cached path.
  set.configured = 1;
  return 0;
}
