/*
 * Builds the ordered list of measuring points of a system calibration from plain settings. The
 * first range's polarizer sweep comes first, then the retarder's tilts, then the other ranges'
 * sweeps and last the extra wavelengths of a window calibration. Markers on closing records
 * separate the groups: 1 after the first sweep, 2 once the retarder part is in, 10 after a further
 * range and 102 at the end of a multi-wavelength pattern. Later steps may overwrite or clear
 * earlier markers, so the order of the steps is part of the result.
 */
#include "hardware/calibration/cal_pattern.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCalPatPi = 3.141592653589793238462643383279502884;

// The values of a retarder pattern kind (kind 2 is computed from the tilt).
std::vector<double> CalPatFixedValues(int kind) {
  // The values are fractions of the full tilt, scaled later in CalPatternSplit. Any kind other
  // than 1 and 3 gets the eight quarter steps without 0.
  switch (kind) {
    case 1: return {-1, -1, 1, 1};
    case 3: return {-1, -0.9, -0.8, -1, 1, 0.8, 0.9, 1};
    default: return {-1, -0.75, -0.5, -0.25, 0.25, 0.5, 0.75, 1};
  }
}

// Kind 2: k d / R for k = -s .. s, d the resolution factor times the step,
// s the whole number of steps in R (rounded); skipInner leaves out k = -1,
// 0 and 1. A tilt of 0 has no step: the single value 0.
std::vector<double> CalPatComputed(double r, double d, bool skipInner) {
  if (!(r > 0) || !(d > 0)) return skipInner ? std::vector<double>{} : std::vector<double>{0.0};
  // With r 2 and d 0.6 this gives s = 3 and the values -0.9 to 0.9 in steps of 0.3; skipInner
  // keeps only -0.9, -0.6, 0.6 and 0.9. Rounding up can pass the full tilt slightly: r 2.2 gives s
  // = 4 and an outermost value of 1.09.
  const int s = static_cast<int>(r / d + 0.5);
  std::vector<double> v;
  for (int k = -s; k <= s; ++k) {
    if (skipInner && k >= -1 && k <= 1) continue;
    v.push_back(k * d / r);
  }
  return v;
}

// A sweep of pts points from `from` to `to` (each of the pattern's
// records a copy of rec).
void CalPatSweep(std::vector<CalSetupRec>& out, const CalSetupRec& rec, int pts, double from,
                 double to, int marker) {
  for (int i = 0; i < pts; ++i) {
    CalSetupRec r = rec;
    // Both ends are included: 5 points from -45 to 45 lie 22.5 apart. The lower bound of 1 avoids
    // a division by zero, so a single point sits at the start.
    r.pol = from + i * (to - from) / std::max(pts - 1, 1);
    out.push_back(r);
  }
  if (marker != 0 && !out.empty()) out.back().marker = marker;
}

}  // namespace

void CalPatternSplit(int s, double a, double b, double c, double* first, double* second) {
  const double v = b * c;
  // Comparing the sines of the double angle covers 0, 90 and their multiples at once. For v = 1,
  // azimuth 45 gives (1, 0) and with s set (0, 1); azimuth 5 gives (0.707, 0.707) and (0.707,
  // -0.707).
  if (std::fabs(std::sin(2 * a * kCalPatPi / 180)) > std::fabs(std::sin(20 * kCalPatPi / 180))) {
    *first = s != 0 ? 0 : v;
    *second = s != 0 ? v : 0;
  } else {
    *first = 0.707 * v;
    *second = s != 0 ? -0.707 * v : 0.707 * v;
  }
}

CalPattern CalPatternBuild(const CalPatternInput& in) {
  CalPattern pat;
  pat.type = in.type;
  pat.pts = in.pts;
  pat.detMask = in.detMask;
  // A missing callback counts as tilt 0 or range 0, so a pattern can still be built without
  // either.
  const auto tilt = [&in](double wvl, double ret) { return in.tilt ? in.tilt(wvl, ret) : 0.0; };
  const auto rangeOf = [&in](double wvl) { return in.rangeOf ? in.rangeOf(wvl) : 0; };
  double* calWvl = pat.calWvl;
  std::copy(in.calWvl, in.calWvl + 4, calWvl);

  // The multi-wavelength window set-up: n wavelengths equally spaced in
  // photon energy between the first two ranges' calibration wavelengths.
  struct MultiWvl {
    double wvl;
    int range, slot;
  };
  std::vector<MultiWvl> multi;
  const int L = in.level;
  if (L >= 102 && L <= 116) {
    // Type 0 would skip the other ranges' sweeps further down, which the multi-wavelength set-up
    // counts on.
    if (pat.type == 0) pat.type = 1;
    const int n = L - 100;
    // Shares the point budget among the wavelengths, 8 retarder records each and 100 kept back.
    // With maxAbs 2000 and n = 4, m is 1868 / 8 = 233 and a sweep may have at most 465 points. The
    // lower bound of 5 wins if the budget is too small.
    const int m = (in.maxAbs - 8 * n - 100) / (2 * n);
    pat.pts = std::max(5, std::min(pat.pts, 2 * m - 1));
    const double e1 = 12400 / in.calWvl[1], e0 = 12400 / in.calWvl[0];
    const double lo = std::min(e0, e1), hi = std::max(e0, e1);
    int previous = -1, counter = 4;
    for (int i = 0; i < n; ++i) {
      // For 5000 and 12000 Angstrom and n = 3 the energies are 1.033, 1.757 and 2.480 eV, hence
      // 12000, 7058.8 and 5000 Angstrom.
      const double e = lo + i * (hi - lo) / (L - 101);
      double w = 12400 / e;
      const int d = std::clamp(rangeOf(w), 0, 3);
      int slot;
      // The first wavelength after a change of range takes over that range's slot and its
      // calibration wavelength; those that follow in the same range get slots from 4 up. If 12000
      // is in range 1 and the other two in range 0, the slots are 1, 0 and 4. This must run before
      // base and ranges copy calWvl below.
      if (d != previous) {
        calWvl[d] = w;
        pat.detMask |= 1 << d;
        slot = d;
      } else {
        slot = counter++;
      }
      previous = d;
      multi.push_back({w, d, slot});
    }
  }

  CalSetupRec base;
  base.revs = in.revs;
  base.wvl = calWvl[0];
  base.angle = in.angle;
  std::vector<CalSetupRec> ranges;
  for (int k = 0; k < 4; ++k) {
    if ((pat.detMask & (1 << k)) == 0) continue;
    CalSetupRec r = base;
    r.range = r.kind = r.ndet = r.npsidel = k;
    r.wvl = calWvl[k];
    r.detBit = 1 << k;
    ranges.push_back(r);
  }
  // Type 18 sweeps at one wavelength only, and in the range that really serves it, whatever the
  // mask's first bit says.
  if (pat.type == 18 && !ranges.empty()) {
    const int k = std::clamp(rangeOf(calWvl[0]), 0, 3);
    CalSetupRec r = ranges.front();
    r.range = r.kind = r.ndet = r.npsidel = k;
    r.detBit = 1 << k;
    ranges.assign(1, r);
  }
  if (ranges.empty()) return pat;

  const double half = in.span / 2;
  std::vector<CalSetupRec>& out = pat.points;
  CalPatSweep(out, ranges[0], pat.pts, -half, half, 1);

  // The retarder's records: one record per value of every azimuth and axis.
  auto retarderRecord = [&](int range, int slot, int revs, double wvl, double angle, double pol,
                            double x, double y) {
    CalSetupRec r = base;
    r.range = r.ndet = range;
    r.kind = range + 10;
    r.npsidel = slot;
    r.revs = revs;
    r.wvl = wvl;
    r.angle = angle;
    r.pol = pol;
    r.arX = x, r.arY = y;
    r.arIn = 1;
    r.arDefault = 0;
    r.detBit = 1 << range;
    out.push_back(r);
  };
  if (in.comppresent != 0) {
    const int r = ranges[0].range;
    const double wvl = ranges[0].wvl;
    if (pat.type >= 10 && pat.type != 18) {
      // These types have no retarder records, so the sweep's closing marker is raised from 1 to 2.
      out.back().marker = 2;
    } else if (pat.type < 10) {
      std::vector<double> azimuths{45, -45};
      double retardance = in.arRetardance, step = in.arStep;
      int kind = in.arKind;
      if (pat.type == 8 || pat.type == 9)
        retardance = 80, step = pat.type == 8 ? 0.4 : 0.6, kind = 2;
      // Overrides the configured pattern: j runs from -1 to 2 in steps of 45 degrees, giving
      // azimuths -45, 0, 45 and 90.
      if (in.arMode == 1) {
        retardance = 40, kind = 0, step = 0.4;
        const int count = 2, mode = 1;
        azimuths.clear();
        for (int j = mode - count; j <= count; ++j)
          azimuths.push_back(90.0 / (count - mode + 1) * j);
        pat.byIndex = true;
      } else if (in.fitArG0) {
        retardance = 40, kind = 3;
      }
      const double R = tilt(wvl, retardance);
      const std::vector<double> values =
          kind == 2 ? CalPatComputed(R, in.arResFactor * step, false) : CalPatFixedValues(kind);
      if (kind == 2) pat.byIndex = true;
      // The order is azimuth, then axis, then value: two azimuths with eight values give 2 x 2 x 8
      // = 32 records.
      for (double az : azimuths)
        for (int a = 0; a < 2; ++a)
          for (double v : values) {
            double x = 0, y = 0;
            CalPatternSplit(a, az, R, v, &x, &y);
            retarderRecord(r, r, ranges[0].revs, wvl, in.angle, az, x, y);
          }
      out.back().marker = 2;
    } else {
      // Type 18: sub-patterns at their wavelengths, straight through from
      // the second on.
      const int e = in.wvl3 > 0 ? (in.wvl4 > 0 ? 5 : 4) : 3;
      int revsPrev = in.revs;
      for (int sp = 0; sp < e; ++sp) {
        if (sp == 0 && in.sthru) continue;
        double wvl = calWvl[0], step, angle = 90;
        int revs = in.revs;
        std::vector<double> az{-60, -30, 30, 60};
        if (sp <= 1) {
          step = wvl < 2500 ? 0.6 : 0.8;
          az = {-75, -45, -15, 15, 45, 75};
          if (sp == 0) angle = in.angle;
        } else if (sp == 2) {
          wvl = calWvl[1];
          step = wvl < 2500 ? 0.6 : 1.2;
          revs = in.revs2 > 0 ? in.revs2 : in.revs;
        } else {
          wvl = sp == 3 ? in.wvl3 : in.wvl4;
          step = wvl < 3500 ? 0.8 : 1.6;
          const int given = sp == 3 ? in.revs3 : in.revs4;
          revs = given > 0 ? given : revsPrev;
          // The last sub-pattern's azimuths as they stand (30 twice).
          if (sp == 4) az = {-60, 30, 30, 60};
        }
        revsPrev = revs;
        const int range = std::clamp(rangeOf(wvl), 0, 3);
        // Sub-patterns 1 to 4 get slots 7 to 10, clear of the range slots 0 to 3.
        const int slot = sp == 0 ? range : 6 + sp;
        const double R = tilt(wvl, 45);
        const std::vector<double> values = CalPatComputed(R, in.arResFactor * step, true);
        for (double a0 : az) {
          for (int a = 0; a < 2; ++a) {
            for (double v : values) {
              double x = 0, y = 0;
              CalPatternSplit(a, a0, R, v, &x, &y);
              retarderRecord(range, slot, revs, wvl, angle, a0, x, y);
            }
            // One untilted record per azimuth, between the two axes, stands in for the inner
            // values that skipInner left out.
            if (a == 0) {
              retarderRecord(range, slot, revs, wvl, angle, a0, 0, 0);
              out.back().arDefault = 1;
              out.back().arIn = 0;
            }
          }
        }
      }
      pat.slot2Straight = true;
      pat.byIndex = true;
      out.back().marker = 2;
    }
  }

  if (pat.type != 0 && pat.type != 18) {
    for (std::size_t k = 1; k < ranges.size(); ++k) {
      // Neighbouring ranges sweep in opposite directions, so each starts at the polarizer angle
      // where the range before it ended.
      const bool down = k % 2 == 1;
      CalPatSweep(out, ranges[k], pat.pts, down ? half : -half, down ? -half : half, 10);
    }
  }

  if (!multi.empty()) {
    // The fits per range are dropped: a multi-wavelength pattern closes with the single marker
    // 102.
    for (CalSetupRec& r : out)
      if (r.marker == 10) r.marker = 0;
    const double firstWvl = out.front().wvl;
    for (const MultiWvl& w : multi) {
      CalSetupRec r = base;
      r.range = r.kind = r.ndet = w.range;
      r.npsidel = w.slot;
      r.wvl = w.wvl;
      r.detBit = 1 << w.range;
      // A wavelength in its range's own slot was swept above and gets just the tilts here. The one
      // the pattern began with is skipped entirely.
      if (w.slot == w.range) {
        if (std::fabs(w.wvl - firstWvl) <= 0.1) continue;
      } else {
        CalPatSweep(out, r, pat.pts, -half, half, 0);
      }
      if (in.comppresent == 0) continue;
      const double R = tilt(w.wvl, 40);
      const double t[8][3] = {{-45, R, 0}, {-45, -R, 0}, {-45, 0, R}, {-45, 0, -R},
                              {45, 0, -R}, {45, 0, R},   {45, -R, 0}, {45, R, 0}};
      for (const auto& row : t) {
        retarderRecord(w.range, w.slot, in.revs, w.wvl, in.angle, row[0], row[1], row[2]);
        // Undoes the offset of 10 that retarderRecord put on the kind.
        out.back().kind = w.range;
      }
    }
    out.back().marker = 102;
  }
  // Offline, type 18 keeps only the marker of its last point, so no earlier group triggers a fit.
  if (in.offline && pat.type == 18) {
    for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i].marker = 0;
  }
  return pat;
}
