/*
 * Steps a motor through its home-input transition and turns the sampled states into an edge
 * position and width per axis. SensorEdgeMeas fills one Profile shared by both axes, so sample i
 * holds the two positions and states of the same moment, and an axis that is finished or left out
 * still gets an entry. Each status comes from the move that reached the position stored with it,
 * which is why the code records first and moves afterwards. Later passes rewrite the states in
 * place before the estimator reads them.
 */
#include "hardware/motion/stages/sensor_edge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/motion/basic_motor.h"

namespace {

int Sign(int d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

// Spins without sleeping until the millisecond counter changes, so successive samples fall in
// different ticks.
void WaitTickChange(std::uint32_t* tick) {
  const std::uint32_t start = TickMs();
  std::uint32_t now = start;
  while (now == start) now = TickMs();
  *tick = now;
}

struct Profile {
  std::vector<double> p1, p2, m1, m2, f1, f2, tk;
  void Clear() {
    for (auto* v : {&p1, &p2, &m1, &m2, &f1, &f2, &tk}) {
      v->clear();
      v->reserve(200);
    }
  }
  int Count() const { return static_cast<int>(p1.size()); }
};

// Divides by w even when fewer than w entries exist; the w lead-in entries ensure a full window by
// the first call.
double MeanOfLast(const std::vector<double>& m, int w) {
  const int n = static_cast<int>(m.size());
  double sum = 0;
  for (int k = std::max(0, n - w); k < n; ++k) sum += m[static_cast<std::size_t>(k)];
  return w > 0 ? sum / w : 0;
}

}  // namespace

int SensorEdgeMeas(double* edge1, double* width1, double* edge2, double* width2, int passes,
                   int edgetype, BasicMotor_Class* motor, int d1, int d2, int w, int n, int e,
                   int limit) {
  BasicMotor_Class& m = *motor;
  *edge1 = m.localpos1, *edge2 = m.localpos2;
  *width1 = *width2 = -1;
  if (!m.initsng && !m.initdbl) {
    LastMotorErrorSet(0, StrPrintf("SEMF: motor [%s] not initialized", m.name.c_str()), 0);
    return -3;
  }
  if (m.present == 0) {
    LastMotorErrorSet(0, StrPrintf("SEMF: motor [%s] not present", m.name.c_str()), 0);
    return -4;
  }
  if (w < 1) w = 1;
  const int dir1 = Sign(d1), dir2 = Sign(d2);
  // Any edge type other than -1 starts from the inactive state.
  const int startState = edgetype == -1 ? 1 : 0, changed = 1 - startState;
  const int lash = std::abs(m.backlash) + std::abs(m.backlash2);
  int result = 0;
  bool given1 = false, given2 = false;
  const bool use1 = d1 != 0, use2 = d2 != 0;
  // Evaluated afresh at each call, so setting given1 or given2 drops that axis from all later
  // tests and sampling moves.
  auto active1 = [&] { return use1 && !given1; };
  auto active2 = [&] { return use2 && !given2; };
  auto moveTo = [&](int t1, int t2) {
    return m.LocalMoveLash(t1 - m.localpos1, t2 - m.localpos2, kMoveNormal);
  };
  auto input1 = [](int status) { return (status & kStatusHome1) != 0 ? 1 : 0; };
  auto input2 = [](int status) { return (status & kStatusHome2) != 0 ? 1 : 0; };

  // 1. The start positions, w samples back, and a lash's approach.
  m.locallash1 = m.locallash2 = 0;
  m.LocalMoveLash(-w * dir1, -w * dir2, kMoveNormal);
  const int s1 = m.localpos1, s2 = m.localpos2;
  // Backs off past the start so that the forward move opening each attempt takes up the backlash
  // in the measuring direction.
  m.LocalMoveLash(-2 * lash * dir1, -2 * lash * dir2, kMoveNormal);

  Profile pr;
  std::uint32_t tick = 0;
  int failedStarts = 0;
  int offset1 = 0, offset2 = 0;
  bool started = false;
  bool failed = false;
  while (!started && !failed) {
    // 2. A start.
    pr.Clear();
    m.LocalMoveLash(2 * lash * dir1, 2 * lash * dir2, kMoveNormal);
    int status = m.LocalMoveLash(0, 0, kMoveNormal);
    // 3. The lead-in: every sample must show the starting state.
    started = true;
    for (int j = 0; j < w; ++j) {
      tick = TickMs();
      const bool bad1 = active1() && input1(status) != startState;
      const bool bad2 = active2() && input2(status) != startState;
      if (bad1 || bad2 || m.linkFailed) {
        started = false;
        if (m.linkFailed) {
          failed = true;
          result += (use1 ? -16 : 0) + (use2 ? -32 : 0);
          break;
        }
        // The count is shared by both axes and not reset: from the sixth failed start on,
        // whichever axis is bad is given up at once, while the other may go on retrying.
        if (++failedStarts >= 6) {
          const char* text = edgetype == 1 ? "SEMF: Unable to clear sensor. err#1"
                                           : "SEMF: Unable to find sensor. err#2";
          if (bad1) given1 = true, result += edgetype == 1 ? -1 : -4;
          if (bad2) given2 = true, result += edgetype == 1 ? -2 : -8;
          LastMotorErrorSet(result, text, status);
          if (!active1() && !active2()) failed = true;
        }
        if (!failed) {
          // The offset accumulates. With e = 3 and a positive direction, successive retries start
          // at s1 - 8, s1 - 16 and so on; an axis that was not bad keeps its offset.
          if (bad1 && active1()) offset1 += (1 << e) * dir1;
          if (bad2 && active2()) offset2 += (1 << e) * dir2;
          moveTo(s1 - 2 * lash * dir1 - offset1, s2 - 2 * lash * dir2 - offset2);
        }
        break;
      }
      pr.p1.push_back(m.localpos1), pr.p2.push_back(m.localpos2);
      pr.m1.push_back(startState), pr.m2.push_back(startState);
      pr.f1.push_back(startState), pr.f2.push_back(startState);
      pr.tk.push_back(tick);
      status = m.LocalMoveLash(active1() ? d1 : 0, active2() ? d2 : 0, kMoveLash2);
      WaitTickChange(&tick);
    }
    if (!started || failed) continue;

    // 4. The first pass.
    int cross1 = -1, cross2 = -1, stop1 = -1, stop2 = -1;
    bool stepping1 = active1(), stepping2 = active2();
    for (;;) {
      const int i = pr.Count();
      tick = TickMs();
      // An axis that has stopped reports the changed state without reading its input, so its
      // entries stay consistent while the other axis is still stepping.
      auto state = [&](bool active, bool stepping, int input) {
        if (!active) return startState;
        return stepping ? input : changed;
      };
      pr.p1.push_back(m.localpos1), pr.p2.push_back(m.localpos2);
      pr.m1.push_back(state(active1(), stepping1, input1(status)));
      pr.m2.push_back(state(active2(), stepping2, input2(status)));
      pr.f1.push_back(MeanOfLast(pr.m1, w)), pr.f2.push_back(MeanOfLast(pr.m2, w));
      pr.tk.push_back(tick);
      if (m.linkFailed) {
        result += (active1() ? -16 : 0) + (active2() ? -32 : 0);
        failed = true;
        break;
      }
      if (i <= limit) {
        // An axis that is not active counts as crossed immediately, otherwise the loop would wait
        // for it until the limit.
        auto crossed = [&](bool active, double f) {
          return !active || (edgetype == 1 ? f > 0.5 : f < 0.5);
        };
        // With w = 4, edge type 1 and the input turning active at sample 10, the means are 0.25,
        // 0.5 and 0.75, so the crossing is sample 12 and the stop sample 17.
        if (cross1 < 0 && crossed(active1(), pr.f1.back())) cross1 = i, stop1 = i + w + 1;
        if (cross2 < 0 && crossed(active2(), pr.f2.back())) cross2 = i, stop2 = i + w + 1;
        if (stop1 >= 0 && stop2 >= 0 && i >= stop1 && i >= stop2) break;
      } else {
        if (cross1 < 0) result += -16;
        if (cross2 < 0) result += -32;
        failed = true;
        break;
      }
      // Decides the move towards sample i + 1, so the stop sample itself is still reached by a
      // real step and measured.
      stepping1 = active1() && !(stop1 >= 0 && i + 1 > stop1);
      stepping2 = active2() && !(stop2 >= 0 && i + 1 > stop2);
      status = m.LocalMoveLash(stepping1 ? d1 : 0, stepping2 ? d2 : 0, kMoveLash2);
      WaitTickChange(&tick);
    }
  }

  if (!failed) {
    // 5.
    if (pr.Count() > n) n = pr.Count();
    // 6. Further passes average the states at the same positions.
    const int first = std::max(0, pr.Count() - n);
    for (int k = 1; k < passes && !m.linkFailed; ++k) {
      const auto f = static_cast<std::size_t>(first);
      // Approaches from before the first revisited sample, so the positions are reached in the
      // same direction as in the first pass.
      moveTo(active1() ? static_cast<int>(pr.p1[f]) - 2 * lash * dir1 : m.localpos1,
             active2() ? static_cast<int>(pr.p2[f]) - 2 * lash * dir2 : m.localpos2);
      for (int i = first; i < pr.Count() && !m.linkFailed; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const int status = moveTo(active1() ? static_cast<int>(pr.p1[at]) : m.localpos1,
                                  active2() ? static_cast<int>(pr.p2[at]) : m.localpos2);
        WaitTickChange(&tick);
        pr.tk[at] = tick;
        const int st1 = active1() ? input1(status) : startState;
        const int st2 = active2() ? input2(status) : startState;
        // Running average over k + 1 passes: a state of 1, then 0, then 1 gives 1, 0.5 and 0.667.
        pr.m1[at] = (st1 + k * pr.m1[at]) / (k + 1);
        pr.m2[at] = (st2 + k * pr.m2[at]) / (k + 1);
      }
    }
    // A link lost during the later passes skips the estimate, so the outputs keep their preset
    // values.
    if (m.linkFailed) {
      result += (active1() ? -64 : 0) + (active2() ? -128 : 0);
    } else {
      // 7.
      if (active1() &&
          BasicMotor_Class::SensorEdgeEstimate(edge1, width1, edgetype, pr.p1, pr.m1, w, n) != 0)
        result += -64;
      if (active2() &&
          BasicMotor_Class::SensorEdgeEstimate(edge2, width2, edgetype, pr.p2, pr.m2, w, n) != 0)
        result += -128;
    }
  }
  // 8. Back where it started, from the same side.
  if (!m.linkFailed) {
    // Runs after a failed measurement too, unless the link is lost; stopping one lash short first
    // makes the final move go in the measuring direction.
    moveTo(s1 - lash * dir1, s2 - lash * dir2);
    moveTo(s1, s2);
  }
  return result;
}
