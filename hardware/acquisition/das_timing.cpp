/*
 * Turns counter settings into divisors, then frequencies and counts per buffer, all held in the
 * caller's record. Initialisation restores the defaults and derives at once; after changing a
 * configured field, derive again or the results are stale.
 */
#include "hardware/acquisition/das_timing.h"

#include <cmath>

namespace {

// The divisor a selector gives a motor channel: 0 for an unused selector.
int MotorDivisor(int selector, int c0, int c1, int c2) {
  switch (selector) {
    case 0: return c0;
    case 1: return c1;
    case 2: return c2;
    default: return 0;
  }
}

}  // namespace

int DasTiming_Init(DasTiming& t) {
  t = DasTiming{};
  DasTiming_Derive(t);
  return 0;
}

int DasTiming_Derive(DasTiming& t) {
  int c0 = t.ctr0, c2 = t.ctr2b;
  // Cascading affects only these local copies, so repeated derivation does not multiply the
  // configured counters again.
  if (t.ctrcascade == 1) {
    c0 = t.ctr0 * 10;
    c2 = t.ctr2b * t.ctr2a;
  }
  t.divAD = t.ctrad == 0 ? c0 : (t.ctrad == 1 ? t.ctr2a : c2);
  t.divcomp = MotorDivisor(t.ctrcomp, c0, t.ctr2a, c2);
  t.divanl = MotorDivisor(t.ctranl, c0, t.ctr2a, c2);
  t.divchop = MotorDivisor(t.ctrchop, c0, t.ctr2a, c2);

  // Cleared first, so a channel skipped below for a zero divisor or step count reads 0 rather than
  // an earlier result.
  t.fbuf = t.fcomp = t.fanl = t.fchop = t.fblade = 0;
  t.fAD_clk = t.fAD_sample = t.fAD_bin = 0;
  t.comp_per_buf = t.anl_per_buf = t.chop_per_buf = t.blade_per_buf = 0;
  t.buf_ms = 67.2;
  if (t.divAD_sample < 1) t.divAD_sample = 1;
  if (t.divAD_bin_lowlevel < 1) t.divAD_bin_lowlevel = 1;

  t.ticks_per_sample = t.divAD * t.divAD_bin_lowlevel * t.divAD_sample;
  // Ticks per buffer in double: the product may pass the range of an int.
  const double ticks = static_cast<double>(t.nscan) * t.ticks_per_sample;
  if (t.divAD != 0) {
    t.fAD_clk = t.fclk / t.divAD;
    if (t.nscan != 0) {
      // With the defaults, 1200 points of 56 ticks make 67200 ticks, or 67.2 ms at 1 MHz.
      t.fbuf = t.fclk / ticks;
      t.buf_ms = 1000.0 / t.fbuf;
    }
  }
  t.fAD_sample = t.fAD_clk / t.divAD_sample;
  t.fAD_bin = t.fAD_sample / t.divAD_bin_lowlevel;

  if (t.divcomp != 0 && t.compsteps != 0 && t.compdiv != 0) {
    const double d = static_cast<double>(t.compdiv) * t.compsteps * t.divcomp;
    t.fcomp = t.fclk / d;
    t.comp_per_buf = ticks / d;
  }
  if (t.divanl != 0 && t.anlsteps != 0 && t.anldiv != 0) {
    const double d = static_cast<double>(t.anldiv) * t.anlsteps * t.divanl;
    t.fanl = t.fclk / d;
    t.anl_per_buf = ticks / d;
  }
  if (t.divchop != 0 && t.chopsteps != 0 && t.chopdiv != 0) {
    const double d = static_cast<double>(t.chopdiv) * t.chopsteps * t.divchop;
    t.fchop = t.fclk / d;
    t.fblade = t.fchop * t.nblade;
    t.chop_per_buf = ticks / d;
    t.blade_per_buf = t.nblade * ticks / d;
    t.rev_cycle = 50;
    // Finds the fewest buffers holding whole chopper turns; 50 stands if none up to 49 does. By
    // default 67200 / 112000 gives 0.6 turns per buffer, so k = 5 (3 turns).
    for (int k = 1; k <= 49; ++k) {
      const double x = k * ticks / d;
      if (std::nearbyint(x) == x) {
        t.rev_cycle = k;
        break;
      }
    }
  }
  return 0;
}
