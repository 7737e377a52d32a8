// The peak-search toolbox of the calibration: a reading kept out of
// overload by narrowing the slits (then by the align filter at white light),
// a slit setting that just reaches a target signal, the search sizes, a
// square spiral that finds the peak coarsely, a raster sweep over a sheared
// grid of turret angles into the map, and a 3 x 3 climb to the local
// maximum. Every step tests the abort flag; a lost link sets it, so no
// search goes on measuring nothing.
#include <algorithm>
#include <cmath>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/link_state.h"
#include "hardware/link/simulation_config.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_measure.h"

namespace {

constexpr double kMcSearchOverload = 70.0;  // volts: the largest signal kept
// Widths may go below zero here. Narrowing in MC_AutoRange continues until a slit reads -10 or
// less, and the closing loop of MC_ReduceSlits stops below the same width.
constexpr double kMcSearchSlitFloor = -10.0;

}  // namespace

void MonoCalDlg_Class::McStatus(const std::string& text) {
  statusText = text;
  MC_ShowStatus();
}

// The result tells whether the control is one of the three handled here, not whether anything was
// done. Without a monochromator it is still true.
bool MonoCalDlg_Class::McMonoButton(int control, Mono_Class* m) {
  if (control != 3021 && control != 3023 && control != 3039) return false;
  if (m == nullptr) return true;
  if (control == 3021) {
    McStatus("Setting Filter ...");
    m->FilterForWvl(static_cast<float>(m->MonoWvlGet()));
  } else if (control == 3023) {
    m->filter.homeFilter = homeFilter;
    HardwareCnfPut("Hardware", "HomeFilter", StrPrintf("%d", homeFilter).c_str());
    McStatus("Homing Filter ...");
    m->FilterHome(0, 1);
  } else {
    McStatus("Selecting Source ...");
    if (m->SourceOverride != 0)
      m->SourceForGrating(m->OverrideSource);
    else
      m->Wvl(static_cast<float>(m->MonoWvlGet()));
  }
  return true;
}

// A 0 from setang is a failed move, but it ends the search just when SysInitFlagsHave(0x3fff) is 0
// too. The abort flag is not tested here, so callers can still drive back to their start angles
// after an abort.
void MonoCalDlg_Class::McMove(double a1, double a2) {
  if (CurMono != nullptr && CurMono->setang(a1, a2) == 0 && SysInitFlagsHave(0x3fff) == 0)
    abort = 1;
}

// Any acquisition result other than kAcqNotMeasured gives a reading, with oload set to 1 when that
// result is not zero. The 0 returned after a lost link is no signal, so callers must test abort
// before they use the value.
double MonoCalDlg_Class::McMeasure(int revs, int* oload) {
  *oload = 0;
  const int r = LowLevelAcquire(channel, std::max(revs, 1), 0, nullptr);
  if (r == kAcqNotMeasured) {
    // The reading was not taken (a lost link): nothing to search on. Said
    // once: the abort ends every search at its next step.
    if (abort == 0) McLogLine("Error: measurement stopped: the controller link is lost");
    error = 1, abort = 1;
    return 0;
  }
  *oload = r != 0 ? 1 : 0;
  return CurPoint_DC();
}

// Returns the reading, its negative when an overload could not be cleared, or 1.0 after an abort
// or without a monochromator; test abort first. Slits narrowed here stay narrowed, so a caller
// that compares readings must check whether the widths changed on the way, as MC_Spiral does.
double MonoCalDlg_Class::MC_AutoRange(int revs) {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1.0;
  revs = std::max(revs, 1);
  int oload = 0;
  double sig = 0, s1 = 0, s2 = 0;
  for (;;) {
    sig = McMeasure(revs, &oload);
    if (abort != 0) return 1.0;
    // With one turret, slit 1 stands in for both, so the conditions on s2 below repeat those on
    // s1.
    s1 = m->SlitGet(1), s2 = m->SlitGet(m->nturrets > 1 ? 2 : 1);
    if (logLevel > 100)
      McLogLine(StrPrintf("\t\tautorangesig=%.5f, oload=%d, s1,s2=%.2f,%.2f", sig, oload, s1, s2));
    while ((oload != 0 || sig > kMcSearchOverload) && s1 > kMcSearchSlitFloor &&
           s2 > kMcSearchSlitFloor) {
      McStatus("clearing overload ...");
      // A step takes off a fifth of the width but at least 2. If the slit follows exactly, 100
      // goes to 80 and then 64, while 5 goes to 3, 1 and -1. Without the minimum the steps would
      // shrink towards zero width and never reach the floor.
      const double t1 = std::max(0.2 * s1, 2.0), t2 = std::max(0.2 * s2, 2.0);
      m->SetSlit(s1 - t1, s2 - t2);
      s1 = m->SlitGet(1), s2 = m->SlitGet(m->nturrets > 1 ? 2 : 1);
      sig = McMeasure(revs, &oload);
      if (abort != 0) return 1.0;
      if (logLevel > 100)
        McLogLine(StrPrintf("\t\tautorangesig=%.5f, oload=%d, s1,s2=%.2f,%.2f, t1,t2=%.2f,%.2f",
                            sig, oload, s1, s2, t1, t2));
      // A slit that no longer narrows ends the attempt.
      if (s1 - t1 < kMcSearchSlitFloor && s2 - t2 < kMcSearchSlitFloor) break;
    }
    if (oload == 0 && sig <= kMcSearchOverload) break;
    const double* table = m->filter.alignFilter;
    const int index = alignFilterIndex;
    // An index past the four table entries reads as -1, the same as a negative entry: there is no
    // filter left to try.
    const double entry = index >= 0 && index < 4 ? table[index] : -1;
    if (logLevel > 100)
      McLogLine(StrPrintf("\ttry filter, curfilterindex=%d,AlignFilter[%d]=%.1f", index, index + 1,
                          entry));
    if (std::fabs(m->MonoWvlGet()) < 100 && entry >= 0) {
      McStatus("trying to clearing overload with filter ...");
      // The index moves on before the filter does, so a further overload tries the next entry and
      // the outer loop must end. It is a member and is not reset here, so a later call carries on
      // from where this one stopped.
      ++alignFilterIndex;
      m->FilterMoveTo(static_cast<float>(entry));
      continue;
    }
    // A reading above the limit but without an overload is not an error: it falls through and is
    // returned as it is.
    if (oload != 0) {
      McStatus("Error: Unable to clear overload using slits");
      McLogLine("Error: Unable to clear overload using slits");
      error = 1;
      if (abortOnError != 0) abort = 1;
      return -sig;
    }
    break;
  }
  // Offline the signal is made up from the narrower slit, as a line that reaches zero at -10: a
  // width of 100 gives 110 * 0.15 = 16.5. The 0.01 keeps it positive at the closed end.
  if (OfflineMode.load() != 0) return std::max(0.01, (std::min(s1, s2) + 10) * 0.15);
  return sig;
}

// Opens the slits while the signal is under target, or closes them while it is over, with a
// reading through MC_AutoRange after each step. An abort returns 0 at entry and 1.0 later on, so
// the result counts only while abort is 0.
double MonoCalDlg_Class::MC_ReduceSlits(double minw, double target, int revs) {
  Mono_Class* m = CurMono;
  if (abort != 0 || m == nullptr) return 0;
  auto widths = [&](double* a, double* b) {
    *a = m->SlitGet(1), *b = m->SlitGet(m->nturrets > 1 ? 2 : 1);
  };
  double s1 = 0, s2 = 0;
  widths(&s1, &s2);
  McLogLine(StrPrintf("\t\treduceslit start=%.5f, oload=%d, s1,s2=%.2f,%.2f", -1.0, 0, s1, s2));
  McStatus("reducing slits - testing");
  double sig = MC_AutoRange(revs);
  if (abort != 0) return 1.0;
  McLogLine(StrPrintf("\t\treduceslits=%.5f, oload=%d, s1,s2=%.2f,%.2f", sig, 0, s1, s2));
  double keep1 = s1, keep2 = s2;
  if (sig < target) {
    while (s1 < m->SlitMax) {
      McStatus("opening slits ...");
      // Opening adds a quarter of the width, at least 2: 100 becomes 125, then 156.25. The minimum
      // lets a slit at or below zero open too.
      const double t1 = std::max(0.25 * s1, 2.0), t2 = std::max(0.25 * s2, 2.0);
      m->SetSlit(s1 + t1, s2 + t2);
      widths(&s1, &s2);
      sig = MC_AutoRange(revs);
      if (abort != 0) return 1.0;
      McStatus("reducing slits - opening ...");
      McLogLine(
          StrPrintf("\t\treduceslits-opening=%.5f, oload=%d, s1,s2=%.2f,%.2f, t1,t2=%.2f,%.2f", sig,
                    0, s1, s2, t1, t2));
      keep1 = s1, keep2 = s2;
      if (sig >= target) break;
    }
  } else if (sig > target) {
    while (s1 > minw && s2 > minw && s1 >= kMcSearchSlitFloor && s2 >= kMcSearchSlitFloor) {
      // The widths before this step are kept, so that the last step can be undone if it takes the
      // signal under the target.
      keep1 = s1, keep2 = s2;
      const double t1 = std::max(0.15 * s1, 2.0), t2 = std::max(0.15 * s2, 2.0);
      m->SetSlit(std::max(s1 - t1, minw), std::max(s2 - t2, minw));
      widths(&s1, &s2);
      sig = MC_AutoRange(revs);
      if (abort != 0) return 1.0;
      McStatus("reducing slits - closing ...");
      McLogLine(
          StrPrintf("\t\treduceslits - closing=%.5f, oload=%d, s1,s2=%.2f,%.2f, t1,t2=%.2f,%.2f",
                    sig, 0, s1, s2, t1, t2));
      if (sig <= target) break;
    }
  }
  // With target 5, suppose width 85 gives 5.5 and 72.25 gives 4.7. The closing loop ends at 72.25
  // and this line goes back to 85. Nothing is measured again, so the value returned is still 4.7.
  // After opening, the kept widths are the present ones.
  if (sig < target) m->SetSlit(keep1, keep2);
  widths(&s1, &s2);
  McLogLine(StrPrintf("\t\treduceslits done=%.5f, oload=%d, s1,s2=%.2f,%.2f", sig, 0, s1, s2));
  return sig;
}

namespace {

// The narrower slit (both turrets' on a double monochromator), at least x,
// not negative; and the turret-1 angle from the grating's white light.
void McSearchSizes(const MonoCalDlg_Class&, double x, double* r, double* a, double* ang,
                   double* awl) {
  Mono_Class* m = CurMono;
  *r = std::max(x, 0.0), *a = *ang = *awl = 0;
  // The outputs already hold defined values at this point, so the range formulas also work without
  // a monochromator.
  if (m == nullptr) return;
  const double s1 = m->SlitGet(1), s2 = m->nturrets > 1 ? m->SlitGet(2) : s1;
  *r = std::max(0.0, std::max(x, std::min(s1, s2)));
  const int g = std::clamp(m->curgrating, 0, 8);
  *ang = m->AngGet(1), *awl = m->awl[g][0];
  *a = *ang - *awl;
}

}  // namespace

// The range grows with the angle from white light and with the slit width, where x is the least
// width assumed. On a double monochromator with a = 20, r = 100 and dkFlag 0 it is 0.02 + 0.02 +
// 0.015 = 0.055.
double MonoCalDlg_Class::MC_BestRange(double x) {
  double r = 0, a = 0, ang = 0, awl = 0;
  McSearchSizes(*this, x, &r, &a, &ang, &awl);
  double range = 0.001 * std::fabs(a) + 0.0002 * r + 0.015;
  if (dkFlag != 0) range += 0.025;
  if (CurMono != nullptr && CurMono->nturrets < 2) range += 0.01;
  if (logLevel > 1)
    McLogLine(StrPrintf("bestrange=%.4f, a=%.4f=%.4f - %.4f, fcore=%.4f", range, a, ang, awl, x));
  return range;
}

// Unlike MC_BestRange this does not grow with the angle, which is just logged. A width of 140
// gives 0.01 + 0.025 = 0.035 before the two additions.
double MonoCalDlg_Class::MC_BestCheckRange(double x) {
  double r = 0, a = 0, ang = 0, awl = 0;
  McSearchSizes(*this, x, &r, &a, &ang, &awl);
  double range = r / 14000 + 0.025;
  if (dkFlag != 0) range += 0.005;
  if (CurMono != nullptr && CurMono->nturrets < 2) range += 0.01;
  if (logLevel > 1)
    McLogLine(
        StrPrintf("bestCheckrange=%.4f, a=%.4f=%.4f - %.4f, fcore=%.4f", range, a, ang, awl, x));
  return range;
}

// Leaves the turrets at the strongest point found and returns its signal, even when that is below
// mingood. The shortfall is reported as text without setting the error flag, so the caller has to
// compare. The step must not be zero, because the ring count divides by it.
double MonoCalDlg_Class::MC_Spiral(double range, double step, double mingood, int ndim, int revs) {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 0;
  if (logLevel > 10) McLogLine("\tSPIRAL start");
  const int n = static_cast<int>(std::fabs(range / step) + 0.5);
  const double d = std::fabs(step);
  const double start1 = m->AngGet(1), start2 = m->AngGet(2);
  double best = 0, F = start1, H = start2, bw = 0, bu = 0;
  bool restart = true;
  while (restart && abort == 0) {
    restart = false;
    // A restarted pass is centred on the point where the last one stopped, not on the start
    // angles.
    F = m->AngGet(1), H = m->AngGet(2);
    // The widths are read before the centre is measured. If that reading narrows a slit, the first
    // visited point notices it and the pass starts again.
    const double G = m->SlitGet(1), I = m->SlitGet(2);
    best = MC_AutoRange(revs);
    if (abort != 0) break;
    bw = bu = 0;
    double ringMax = -9e99;
    // One point of the spiral: false to stop this pass.
    auto visit = [&](double w, double u) {
      McMove(F + w, H + u);
      if (abort != 0) return false;
      const double S = MC_AutoRange(revs);
      if (abort != 0) return false;
      // A negative reading is an overload that could not be cleared. It counts as the new best
      // whatever its size, and it lifts ringMax so far that finishAfter cannot stop the pass on
      // these rings.
      if (std::fabs(S) > best || S < 0) best = std::fabs(S), bw = w, bu = u;
      if (std::fabs(S) > ringMax || S < 0) ringMax = S < 0 ? 9e99 : std::fabs(S);
      const std::string line = StrPrintf("%.4f, %.4f, sig=%.5f, max=%.5f", w, u, S, best);
      McStatus(line);
      if (logLevel > 10) McLogLine(line);
      // Signals taken at different slit widths cannot be compared, so a change throws away the
      // whole pass.
      if (m->SlitGet(1) != G || (ndim > 1 && m->SlitGet(2) != I)) {
        McStatus("restarting ...");
        restart = true;
        return false;
      }
      return true;
    };
    auto finishAfter = [&](int ring) {
      // Tested after rings 6, 8, 10 and so on. ringMax covers the rings since the last test, so
      // the pass ends early once the best is good enough and none of those rings reached it.
      if (ring < 6 || ring % 2 != 0) return false;
      if (best > mingood && best > ringMax) return true;
      ringMax = -9e99;
      return false;
    };
    bool going = true;
    if (ndim > 1) {
      double w = 0, u = 0, sign = 1;
      // Both arms of ring i have i + 1 points, and the direction flips after each ring. In units
      // of d the path is (1,0), (1,1), (0,1), (-1,1), (-1,0), (-1,-1), (0,-1) and onwards, n * (n
      // + 1) points in full.
      for (int i = 0; going && i < n; ++i) {
        m->MonoSleepDeactivate();
        for (int k = 0; going && k <= i; ++k) w += sign * d, going = visit(w, u);
        m->MonoSleepDeactivate();
        for (int k = 0; going && k <= i; ++k) u += sign * d, going = visit(w, u);
        sign = -sign;
        if (going && finishAfter(i)) break;
      }
    } else {
      for (int j = 0; going && j < n; ++j) {
        m->MonoSleepDeactivate();
        // In one dimension turret 1 alone moves, to +d, -d, +2d, -2d and so on. If the first side
        // stops the pass, the second is not visited.
        going = visit((j + 1) * d, 0) && visit(-(j + 1) * d, 0);
        if (going && finishAfter(j)) break;
      }
    }
  }
  if (abort != 0) {
    McMove(start1, start2);
    return best;
  }
  // The best offsets belong to the centre of the last pass, hence F and H and not the start
  // angles.
  McMove(F + bw, H + bu);
  McStatus("coarse done");
  if (best < mingood) {
    const std::string text = StrPrintf("Error: Peak signal is too low %.4f<%.4f", best, mingood);
    McStatus(text);
    if (logLevel > 10) McLogLine(text);
  }
  if (logLevel > 10) McLogLine("\tSPIRAL done");
  return best;
}

// Fills the map and returns the largest signal, but does not move to it: the turrets go back to
// where they started, also after an abort. The step must be above zero, or the loops that build
// the rows and columns would not end.
double MonoCalDlg_Class::MC_SearchPeakSweep(double range, double step, double, int revs) {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 0;
  const double A1 = m->AngGet(1), A2 = m->AngGet(2);
  const double rowStep = dkFlag != 0 ? step : step / 2;
  std::vector<double> ys, xs;
  // The extra 0.0003 keeps rounding in the repeated additions from dropping the last row. Range
  // 0.05 and step 0.01 give 11 columns, with 11 rows when dkFlag is set and 21 otherwise.
  for (double y = -range; y <= range + 0.0003; y += rowStep) ys.push_back(y);
  for (double x = -0.8 * range; x <= 0.8 * range + 0.0003; x += 0.8 * step) xs.push_back(x);
  if (MC_MapAlloc(static_cast<int>(xs.size()), static_cast<int>(ys.size())) != 0) return 0;
  MC_MapZero();
  if (logLevel > 10) McLogLine("start searchpeak sweep");
  double largest = 0;
  int k = 0;
  for (std::size_t j = 0; j < ys.size() && abort == 0; ++j) {
    const double y = ys[j];
    McMove(A1 - 0.8 * range - y - step, A2 + y - step);  // backlash taken up from below
    for (std::size_t i = 0; i < xs.size() && abort == 0; ++i, ++k) {
      const double x = xs[i];
      m->MonoSleepDeactivate();
      map.colValues[i] = x;
      // The shear: x moves turret 1 alone, while y moves the turrets in opposite directions. For x
      // = 0.01 and y = 0.02 turret 1 goes to A1 - 0.01 and turret 2 to A2 + 0.02.
      McMove(A1 + x - y, A2 + y);
      if (abort != 0) break;
      SettleWait(1);
      // The map stores y as the turret really reached it, but x as it was asked for.
      const double yy = m->AngGet(2) - A2;
      const double S = MC_AutoRange(revs);
      if (abort != 0) break;
      const auto kk = static_cast<std::size_t>(k);
      map.x[kk] = x, map.y[kk] = yy, map.z[kk] = std::fabs(S), map.g[kk] = 0;
      map.rowValues[j] = yy;
      map.Z(static_cast<int>(i), static_cast<int>(j)) = std::fabs(S);
      map.rowSlit1[j] = m->SlitGet(1), map.rowSlit2[j] = m->SlitGet(2);
      map.rowBacklash[j] = m->backlash;
      map.points = k + 1;
      largest = std::max(largest, std::fabs(S));
      McStatus(StrPrintf("x=%.4f, y=%.4f, sig=%.5f, max=%.5f", x, yy, S, largest));
    }
  }
  map.cols = static_cast<int>(xs.size()), map.rows = static_cast<int>(ys.size());
  if (logLevel > 10) McLogLine("done searchpeak sweep");
  McMove(A1, A2);
  if (abort == 0) McStatus("done");
  return largest;
}

// Measures the neighbours of the present centre, moves the centre to the strongest and repeats.
// The result may be below mingood, which is reported as text alone, without the error flag.
double MonoCalDlg_Class::MC_Climb(double range, double step, double mingood, int ndim, int revs) {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 0;
  const double start1 = m->AngGet(1), start2 = m->AngGet(2);
  int steps = static_cast<int>(std::fabs(range / step) + 0.5);
  const double d = std::fabs(step);
  // A negative backlash reverses the order in which the offsets are visited, so the grid is walked
  // from the other side.
  const double f = m->backlash < 0 ? -1 : 1;
  if (m->nturrets < 2) ndim = 1;
  double P1 = start1, P2 = start2;
  double best = MC_AutoRange(revs);
  if (abort != 0) {
    McMove(start1, start2);
    return best;
  }
  double grid[3][3] = {};
  double previous = 0;
  if (logLevel > 10)
    McLogLine(
        StrPrintf("\tCLIMB START=%.5f, sr,ss,mingood=%.3f,%.3f,%.4f @%.4f,%.4f(%.4f), "
                  "flash=%.1f, revs=%d, ndim=%d, max=%.5f",
                  best, range, step, mingood, P1, P2, P2 - P1, f, revs, ndim, best));
  McStatus("localizing peak ...");
  // Besides the step limit, the climb ends when the old centre was within 2% of the best (best 10
  // and centre 9.9: 9.8 is not above 9.9), when the signal is not above mingood, or when a pass
  // brought no gain. The zeroed grid lets the first pass through.
  while (steps > 0 && 0.98 * best > grid[1][1] && best > mingood && best > previous) {
    m->MonoSleepDeactivate();
    previous = best;
    // Reset so that the pass is judged by its own readings, with the centre measured again.
    best = -9e99;
    double bu = 0, bv = 0;
    for (int i = 0; i < 3 && abort == 0; ++i)
      for (int j = ndim > 1 ? 0 : 1; j < (ndim > 1 ? 3 : 2) && abort == 0; ++j) {
        // In one dimension j stays at 1 and v equals u, so both angles passed to McMove shift
        // together.
        const double u = (i - 1) * d, v = ndim > 1 ? (j - 1) * d : u;
        McMove(P1 + f * u, P2 + f * v);
        if (abort != 0) break;
        SettleWait(1);
        const double S = std::fabs(MC_AutoRange(revs));
        if (abort != 0) break;
        grid[i][j] = S;
        if (S > best) best = S, bu = u, bv = v;
        const std::string line = StrPrintf("i,j=%d,%d, @%.4f,%.4f(%.4f) sig(max)=%.4f,%.4f", i, j,
                                           P1 + f * u, P2 + f * v, P2 - P1, S, best);
        McStatus(line);
        if (logLevel > 10) McLogLine("\t" + line);
      }
    if (abort != 0) {
      McMove(start1, start2);
      return best;
    }
    P1 += f * bu, P2 += f * bv;
    --steps;
  }
  // The last grid point measured is a corner or an end, not the best one, so the turrets must be
  // driven to the final centre.
  McMove(P1, P2);
  McStatus("done");
  if (best < mingood) {
    const std::string text = StrPrintf("Error: Peak signal is too low %.4f<%.4f", best, mingood);
    McStatus(text);
    if (logLevel > 10) McLogLine(text);
  }
  if (logLevel > 10)
    McLogLine(StrPrintf("\tCLIMB DONE=%.5f, @%.4f,%.4f(%.4f)", best, P1, P2, P2 - P1));
  return best;
}
