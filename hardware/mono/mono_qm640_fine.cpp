// The QM640's staged fine home, run by the fine stage for calibration
// versions above 999.0: the primary stage (THFPr) brings each turret onto
// the leading edge of its fine pin, the secondary stage (THFPo) approaches
// that edge again slowly from below, and the pin stage (THFPi) measures
// both edges of the pin (TableMeasFinePinDo) and places the turret on the
// pin by the calibration (TMPA). A turret whose fault word has bits in a
// stage's mask takes no part in it; f[t] says whether turret t does.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"
#include "hardware/motion/stages/sensor_edge.h"

using mono_detail::MonoDiag;

namespace {

// The turret motor's fine-stop mode (the stages' m): edges are bisected to
// 2^m steps, and the pin measurement starts 2^(m-1) - 1 below the edge.
constexpr int kStagedFineMode = 3;

}  // namespace

void QM640Mono_Class::StageTurrets(std::uint32_t mask, int (&f)[2]) const {
  f[0] = (fault[0] & mask) == 0 ? 1 : 0;
  f[1] = nturrets == 2 && (fault[1] & mask) == 0 ? 1 : 0;
}

int QM640Mono_Class::TableLocalMove(int s1, int s2) {
  if (nturrets == 1) s2 = 0;
  return table.LocalMoveLash(s1, s2, kMoveNormal);
}

int QM640Mono_Class::THFStaged(int attempt, int passes) {
  MonoDiag("THF: >=3.623");
  const int pre[2] = {static_cast<int>(cal[0].v[2]), static_cast<int>(cal[1].v[2])};
  if (pre[0] != 0 || pre[1] != 0) TableMove(pre[0], pre[1], kMoveNormal);
  int status = 0;
  // A turret the primary stage faulted while the other went on is still
  // not homed: its code is the stage's result unless a later stage fails.
  int primary = 0;
  std::string primaryText;
  const int pr = THFPr(&status);
  if (pr != 0) {
    primary = pr - 6050;
    primaryText = "Monochromator fine home primary stage failed.";
    if (LastMotorError().code != 0) primaryText += "\n" + LastMotorError().text;
    LastMotorErrorSet(primary, primaryText, status);
    if (TurretsFailed() || TableLinkLost()) return primary;
  }
  const int po = THFPo(&status);
  if (po != 0) {
    std::string text = "Monochromator fine home secondary stage failed.";
    if (LastMotorError().code != 0) text += "\n" + LastMotorError().text;
    LastMotorErrorSet(po - 6150, text, status);
    if (TurretsFailed() || TableLinkLost()) return po;
  }
  table.localpos1 = table.localpos2 = 0;
  if (THFPi(passes) != 0) {
    // The pin was not measured: the turrets stay on the edge the secondary
    // stage found.
    TableLocalMove(-table.localpos1, -table.localpos2);
    if (attempt >= 2) LogMessage("Warning: Monochromator home procedure using mode=1");
  }
  if (po != 0) return po;
  if (primary != 0) LastMotorErrorSet(primary, primaryText, status);
  return primary;
}

int QM640Mono_Class::THFPr(int* status) {
  LastMotorErrorClear();
  *status = 0;
  if (TurretsFineFailed()) return -1;
  MonoDiag("THFPr: start");
  int f[2];
  StageTurrets(0x3f, f);
  const int m = kStagedFineMode, r = table.rampsize, b = std::abs(turretBacklash);
  const int back[2] = {-Deg(0.2, 0) - r - 32, -Deg(0.2, 1) - r - 32};
  const int jump[2] = {Deg(0.06, 0), Deg(0.06, 1)};
  auto active = [&](int st, int t) { return f[t] != 0 && (st & (t == 0 ? 0x02 : 0x10)) != 0; };
  int result = 0, st = 0;

  // The primary bisect: from the coarse pin by the calibrated distance onto
  // the fine pin's leading edge, then just below it.
  if (cal[0].v[0] != 0 && (nturrets == 1 || meas[1].v[0] != 0)) {
    MonoDiag(
        StrPrintf("THFPr: primary bisect start: localpos=%d,%d", table.localpos1, table.localpos2));
    const int before[2] = {table.localpos1, table.localpos2};
    TableLocalMove(f[0] * static_cast<int>(cal[0].v[1]), f[1] * static_cast<int>(cal[1].v[1]));
    const int p1 = table.localpos1, p2 = table.localpos2;
    const int rb = BasicMotor_Class::SensorEdgeBisect(
        1 << m, jump[0], p1 - jump[0], p1 + jump[0], p2 - jump[1], p2 + jump[1], 1, &table, f[0],
        f[1], m, f[0] != 0 ? finebit[0] : -1, f[1] != 0 ? finebit[1] : -1);
    if (rb == 0) {
      MonoDiag(StrPrintf("THFPr: primary bisect worked: localpos=%d,%d", table.localpos1,
                         table.localpos2));
      TableLocalMove(f[0] * (-jump[0] - 32), f[1] * (-jump[1] - 32));
    } else {
      MonoDiag(StrPrintf("THFPr: primary bisect failed: localpos=%d,%d", table.localpos1,
                         table.localpos2));
      TableLocalMove(before[0] - table.localpos1, before[1] - table.localpos2);
    }
  }

  // The searches onto the fine pins, both turrets, then each alone.
  TableMove(f[0] * Deg(10, 0), f[1] * Deg(10, 1), kMoveHomeApproach);
  MonoDiag(StrPrintf("THFPr: RH2a: rpos=%d,%d", table.remaining1, table.remaining2));
  TableMove(f[0] * back[0], f[1] * back[1], kMoveNormal);
  TableMove(f[0] * Deg(10, 0), 0, kMoveSensorSearch);
  MonoDiag(StrPrintf("THFPr: RH2b: rpos=%d,%d", table.remaining1, table.remaining2));
  TableMove(0, f[1] * Deg(10, 1), kMoveSensorSearch);
  MonoDiag(StrPrintf("THFPr: RH2c: rpos=%d,%d", table.remaining1, table.remaining2));
  // The searches stop on the sensors, and the check below wants them off
  // again: the same move back as the simple fine home makes after its
  // searches. A sensor still active after it is one that does not clear.
  st = TableMove(f[0] * back[0], f[1] * back[1], kMoveNormal);
  if (TableLinkLost()) return -1;
  for (int t = 0; t < nturrets; ++t) {
    if (!active(st, t)) continue;
    fault[t] |= 0x10, f[t] = 0, result += t + 1;
  }

  if (!TurretsFineFailed()) {
    // Clearing, with the backlash taken up, and once more if needed.
    st = TableMove(f[0] * (back[0] - b), f[1] * (back[1] - b), kMoveNormal);
    if (active(st, 0) || active(st, 1)) {
      st = TableMove(-f[0] * Deg(0.2, 0), -f[1] * Deg(0.2, 1), kMoveNormal);
      if (active(st, 0) || active(st, 1)) {
        for (int t = 0; t < nturrets; ++t) {
          if (!active(st, t)) continue;
          fault[t] |= 0x20, f[t] = 0, result += t + 1;
        }
        LastMotorErrorSet(
            result, "THFPr: Unable to clear a fine sensor during monochromator home procedure.",
            st);
      } else {
        MonoDiag("THFPr: Warning did not clear fine sensor on first attempt.");
      }
    }
  }

  if (!TurretsFineFailed() && !TableLinkLost()) {
    // The approach onto the leading edges; turrets that stopped together
    // short of a sensor approach again one at a time.
    st = TableMove(f[0] * Deg(10, 0), f[1] * Deg(10, 1), kMoveHomeApproach);
    if ((st & homeMask) != homeMask && table.remaining1 != 0 && table.remaining2 != 0) {
      MonoDiag(StrPrintf("THFPr: stagger: status=0x%x, thehomemask=0x%x, rpos=%d,%d", st, homeMask,
                         table.remaining1, table.remaining2));
      TableMove(-f[0] * Deg(0.2, 0), -f[1] * Deg(0.2, 1), kMoveNormal);
      st = TableMove(f[0] * Deg(5, 0), 0, kMoveHomeApproach);
      st |= TableMove(0, f[1] * Deg(5, 1), kMoveHomeApproach);
      MonoDiag(StrPrintf("THFPr: stagger: status=0x%x", st));
    }
    for (int t = 0; t < nturrets; ++t) {
      if (f[t] == 0 || (st & (t == 0 ? 0x02 : 0x10)) != 0) continue;
      fault[t] |= 0x20, result += t == 0 ? 4 : 8;
    }
  }

  if (result != 0) {
    std::string text = "THFPr: Monochromator problem.";
    if (result & 1) text += "Could not clear fine sensor#1.  ";
    if (result & 2) text += "Could not clear fine sensor#2.  ";
    if (result & 4) text += "Could not find fine sensor#1.  ";
    if (result & 8) text += "Could not find fine sensor#2.  ";
    LastMotorErrorSet(result, text, st);
  }
  MonoDiag(StrPrintf("THFPr: done, f12=%d,%d, RTN=%d", f[0], f[1], result));
  *status = st;
  return result;
}

int QM640Mono_Class::THFPo(int* status) {
  LastMotorErrorClear();
  *status = 0;
  if (TurretsFineFailed()) return 0;
  MonoDiag("THFPo: start");
  table.locallash1 = table.locallash2 = 0;
  int f[2];
  StageTurrets(0x3f, f);
  const int m2 = 1 << kStagedFineMode, b = std::abs(turretBacklash);
  int result = 0;
  // Below the edge with the backlash taken up in the approach direction.
  int st = TableMove(f[0] * (-2 * b - 3 * m2), f[1] * (-2 * b - 3 * m2), kMoveNormal);
  MonoDiag(StrPrintf("THFPo: status=0x%x", st));
  st = TableMove(f[0] * 2 * b, f[1] * 2 * b, kMoveNormal);
  MonoDiag(StrPrintf("THFPo: status=0x%x", st));
  if (TableLinkLost()) return (f[0] != 0 ? 4 : 0) | (f[1] != 0 ? 8 : 0);
  for (int t = 0; t < nturrets; ++t) {
    if (f[t] == 0 || (st & (t == 0 ? 0x02 : 0x10)) == 0) continue;
    fault[t] |= 0x10, f[t] = 0, result += t + 1;
  }
  if (!TurretsFineFailed()) {
    const int move1 = 5 * m2 + Deg(1, 0), move2 = Deg(1, 1) + 5 * m2;
    st = TableMove(f[0] * move1, 0, kMoveHomeApproach) & 0x02;
    MonoDiag(StrPrintf("THFPo: Hb: rpos=%d,%d, move=%d, status=", table.remaining1,
                       table.remaining2, move1));
    st |= TableMove(0, f[1] * move2, kMoveHomeApproach) & 0x10;
    MonoDiag(StrPrintf("THFPo: Hc: rpos=%d,%d", table.remaining1, table.remaining2));
    // The controller's home back-off after a stop, made good.
    if (table.homeback != 0) TableMove(f[0] * table.homeback, f[1] * table.homeback, kMoveNormal);
    for (int t = 0; t < nturrets; ++t) {
      if (f[t] == 0 || (st & (t == 0 ? 0x02 : 0x10)) != 0) continue;
      fault[t] |= 0x20, result += t == 0 ? 4 : 8;
    }
  }
  if (result != 0) {
    std::string text = "THFPo: Monochromator problem.";
    if (result & 1) text += "Could not clear fine sensor#1.  ";
    if (result & 2) text += "Could not clear fine sensor#2.  ";
    if (result & 4) text += "Could not find fine sensor#1.  ";
    if (result & 8) text += "Could not find fine sensor#2.  ";
    LastMotorErrorSet(result, text, st);
  }
  MonoDiag(StrPrintf("THFPo: done, f12=%d,%d, RTN=%d", f[0], f[1], result));
  *status = st;
  return result;
}

int QM640Mono_Class::THFPi(int passes) {
  MonoDiag(StrPrintf("THFPi: start fault12_00ff=0x%04x,0x%04x", fault[0] & 0xff, fault[1] & 0xff));
  LastMotorErrorClear();
  int f[2];
  StageTurrets(0xff, f);
  int result = 0;
  if (!TurretsFailedMask(0xff)) {
    result = TableMeasFinePinDo(passes);
    if (result == 0 || !TurretsFailedMask(0xff)) {
      TMPA();
      StageTurrets(0xff, f);
      MonoDiag(StrPrintf("THFPi: f12=%d,%d, bootstrap12=%.3f,%.3f", f[0], f[1],
                         spd[0] != 0 ? meas[0].v[5] / spd[0] : 0,
                         spd[1] != 0 ? meas[1].v[5] / spd[1] : 0));
      TableLocalMove(f[0] * static_cast<int>(meas[0].v[5]), f[1] * static_cast<int>(meas[1].v[5]));
      table.localpos1 = table.localpos2 = 0;
    }
  }
  MonoDiag(StrPrintf("THFPi: leave fault12_00ff=0x%04x,0x%04x, f12=%d,%d, RTN=%d", fault[0] & 0xff,
                     fault[1] & 0xff, f[0], f[1], result));
  return result;
}

int QM640Mono_Class::TableMeasFinePinDo(int passes) {
  MonoDiag("TableMeasFinePinDo(): START");
  std::string error;
  LastMotorErrorClear();
  for (int t = 0; t < 2; ++t) meas[t].v[3] = meas[t].v[4] = 0;
  const int m = kStagedFineMode, tol = 1 << m;
  const int below = (1 << (m - 1)) - 1;
  double start[2] = {static_cast<double>(table.localpos1 - below),
                     static_cast<double>(table.localpos2 - below)};
  double stop[2] = {start[0], start[1]};
  table.SetStopSwitchesDbl(-1, -1, finebit[0], -1, -1, finebit[1], m);
  table.ReInitDbl(tablePorts[0][0], tablePorts[0][1], tablePorts[0][2], tablePorts[1][0],
                  tablePorts[1][1], tablePorts[1][2]);
  int f[2];
  StageTurrets(0xff, f);
  int result = 0;
  auto none = [&] { return f[0] == 0 && f[1] == 0; };
  auto drop = [&](int t) { fault[t] |= 0x40, f[t] = 0; };
  // Brackets and bisects the edge; a turret that meets its bound drops out
  // and the other's edge is looked for again on its own, since the search
  // stops every axis at the first bound.
  auto bisect = [&](int etype, const char* text, int base) {
    for (int round = 0; round < 2 && !none(); ++round) {
      const int p1 = table.localpos1, p2 = table.localpos2;
      const int rb = BasicMotor_Class::SensorEdgeBisect(
          tol, Deg(0.06, 0), p1 - Deg(10, 0), p1 + Deg(10, 0), p2 - Deg(10, 1), p2 + Deg(10, 1),
          etype, &table, f[0], f[1], m, f[0] != 0 ? finebit[0] : -1, f[1] != 0 ? finebit[1] : -1);
      if (rb == 0) return;
      result = rb - base;
      error += StrPrintf(text, result);
      if (f[0] != 0 && (rb & 0x3) != 0) drop(0);
      if (f[1] != 0 && (rb & 0xc) != 0) drop(1);
      if (rb < 0 || TableLinkLost()) drop(0), drop(1);
    }
  };
  auto measure = [&](int etype, double(&edge)[2], const char* text, int base) {
    double e[2] = {0, 0}, sd[2] = {-1, -1};
    const int rm = SensorEdgeMeas(&e[0], &sd[0], &e[1], &sd[1], passes, etype, &table, f[0], f[1],
                                  5, 11, m, 2 * Deg(0.06, 0));
    for (int t = 0; t < 2; ++t) {
      if (f[t] == 0) continue;
      if (sd[t] < 0 || TableLinkLost()) {
        drop(t);
        result = rm - base;
        error += StrPrintf(text, result);
      } else {
        edge[t] = e[t];
      }
    }
  };

  MonoDiag("TMFPD: Bisect at current position to locate leading edge");
  bisect(1, "Fine sensor leading edge bisection error#%d.  ", 5050);
  if (!none()) {
    MonoDiag("TMFPD: measure leading edge");
    measure(1, start, "Fine sensor leading edge measure error#%d.  ", 5150);
  }
  if (!none()) {
    MonoDiag("TMFPD: make jump to far edge");
    int jump[2];
    for (int t = 0; t < 2; ++t) {
      const int width = cal[t].v[4] != 0 ? static_cast<int>(cal[t].v[4]) : Deg(0.16, t);
      jump[t] = f[t] * (width - tol / 2);
    }
    TableLocalMove(jump[0], jump[1]);
    MonoDiag("TMFPD: Bisect to locate far edge");
    bisect(-1, "Fine sensor far edge bisection error#%d.  ", 5250);
  }
  if (!none() && !TurretsFailed()) {
    MonoDiag("TMFPD: measure far edge");
    measure(-1, stop, "Fine sensor far edge measure error#%d.  ", 5350);
  }
  for (int t = 0; t < 2; ++t) meas[t].v[3] = start[t], meas[t].v[4] = stop[t] - start[t];
  if ((fault[0] & 0xff) == 0 && meas[0].v[4] > Deg(5, 0)) {
    fault[0] |= 0x40, result = -5401;
    error += StrPrintf("Fine sensor width error#%d.  ", result);
  }
  if (nturrets == 2 && (fault[1] & 0xff) == 0 && meas[1].v[4] > Deg(5, 1)) {
    fault[1] |= 0x40, result = -5402;
    error += StrPrintf("Fine sensor width error#%d.  ", result);
  }
  if (!error.empty()) LastMotorErrorSet(result, error, 0);
  MonoDiag(
      StrPrintf("TMFPD: pin1:stop,start,width,center=\t%.3f\t%.3f\t%.3f\t%.3f\t\tpin2:stop,"
                "start,width,center=\t%.3f\t%.3f\t%.3f\t%.3f",
                stop[0], start[0], stop[0] - start[0], (stop[0] + start[0]) / 2, stop[1], start[1],
                stop[1] - start[1], (stop[1] + start[1]) / 2));
  MonoDiag(StrPrintf("TableMeasFinePinDo():DONE, f12=%d,%d, rtn=%d", f[0], f[1], result));
  return result;
}

int QM640Mono_Class::TMPA() {
  int f[2];
  StageTurrets(0xff, f);
  MonoDiag(
      StrPrintf("TMPA: Table.HomeFine1WidthPulsesMeas=%.4f, Table.HomeFine1WidthPulsesCal=%.4f",
                meas[0].v[4], cal[0].v[4]));
  // The calibrated place on the pin lies this many microsteps above the
  // pin's centre less half its width.
  const double micro = (1 << (fineMode - 1)) - 1;
  double newpos[2] = {0, 0};
  for (int t = 0; t < nturrets; ++t) {
    const double narrow = Deg(0.06, t), wm = meas[t].v[4], wc = cal[t].v[4];
    if (!(wm > narrow || wc > narrow)) continue;
    const int n = t + 1;
    newpos[t] = meas[t].v[3] + wm / 2;
    MonoDiag(StrPrintf("TMPA: newpos%da=%.4f", n, newpos[t]));
    newpos[t] -= wc > narrow ? wc / 2 : wm / 2;
    MonoDiag(StrPrintf("TMPA: newpos%db=%.4f", n, newpos[t]));
    newpos[t] += micro;
    MonoDiag(StrPrintf("TMPA: newpos%dc=%.4f", n, newpos[t]));
  }
  // A turret left out of the pin stage goes back to where the stage began
  // (the edge the secondary stage found) rather than stay where the failed
  // measurement left it.
  const int local[2] = {table.localpos1, table.localpos2};
  int move[2];
  for (int t = 0; t < 2; ++t)
    move[t] = f[t] != 0 ? static_cast<int>(std::nearbyint(newpos[t] - local[t])) : -local[t];
  TableLocalMove(move[0], move[1]);
  MonoDiag(StrPrintf("TMPA: newpos1=%.2f, newpos2=%.2f", newpos[0], newpos[1]));
  finePinHome[0] = newpos[0], finePinHome[1] = newpos[1];
  table.localpos1 = table.localpos2 = 0;
  return 0;
}
