// The DAS calibration's preparation and its two searches: the wavelength
// where the signal reaches the upper limit without overload, and the slit
// that brings it down to the lower limit.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_eq_func.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/calibration/das_eq/das_cal.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_stokes.h"
#include "remote/dde_args.h"

namespace {

// One reading of the calibration channel.
struct DasSearchReading {
  // Set when either the gains or the card report an overload. Both searches then treat the signal
  // as too high, whatever dc and det say.
  bool ol = false;
  double dc = 0, det = 0;
};

// The figures belong to the current point, so they are copied out straight after LowLevelAcquire,
// before another acquisition can replace them.
DasSearchReading DasSearchAcquire(int revs) {
  LowLevelAcquire(DetChannels()[kPsgDetChannel], revs, 0, nullptr);
  const RawPoint& p = CurrentRawPoint();
  return {p.gains.oload != 0 || p.card.oload != 0, CurPoint_DC(), CurPoint_PercentDet()};
}

bool DasSearchStopped() { return HardCancelFlag.load() != 0 || notinitall() != 0; }

// On failure neither stokes nor settingWavelength changes, so the stored pair still belongs
// together and a later move compares against the last setting that worked.
void DasSearchStokes(DasCal_Class& c, double wvl) {
  std::string text;
  double S[4] = {1, 0, 0, 0};
  StokesVector reached{};
  if (StokesVectorCommand(wvl, text, S, reached) == 0) return;
  for (int k = 0; k < 4; ++k) c.stokes[k] = S[k];
  c.settingWavelength = wvl;
}

// The ratio of DC level to percent of detector full scale of a reading.
void DasSearchRatio(const DasSearchReading& r, double* ratio) {
  // Overloaded or non-positive readings leave the earlier ratio standing, which also keeps the
  // division away from zero.
  if (!r.ol && r.dc > 0 && r.det > 0) *ratio = r.dc / r.det;
}

}  // namespace

// Returns 0 on every path, a stop included, so a caller has to check for cancellation itself.
int DasEq_Prep1(double wavelength) {
  DasCal_Class& c = DasCal();
  Mono_Class& m = *CurMono;
  DasSearchStokes(c, wavelength);
  if (DasSearchStopped()) return 0;
  m.CurMux = -1;
  m.CurCard = -1;
  m.Wvl(static_cast<float>(wavelength));
  if (DasSearchStopped()) return 0;
  m.MidSlitReset();
  m.MonoSlitWidthSet(m.SlitSet);
  if (DasSearchStopped()) return 0;
  m.MonoMidSlitWidthSet(m.midslit);
  if (DasSearchStopped()) return 0;
  ports::Hardware().GainIndexSet(0);
  // Ends on index 100, the gain at which the first pass of CalibDasEq_WvlFind starts.
  ports::Hardware().GainIndexSet(100);
  return 0;
}

// Climbs towards more signal until the upper limit or an overload, then backs off until the
// reading is no longer above it; a second pass repeats this. Returns 0, or -1 for a bad detector
// kind, -2 for too little signal, -3 for too much, -4 for an unstable end, -5 for no ratio, and -6
// or -7 for a stop. *wavelength changes only on success. *ratio must be set by the caller
// beforehand, because without a usable reading it keeps its old value.
int CalibDasEq_WvlFind(double* wavelength, double* ratio, int revs) {
  DasCal_Class& c = DasCal();
  Mono_Class& m = *CurMono;
  c.detKind = m.CurDetElement;
  DDE_GetInt(c.detKind, "detkind=");
  double wwmin = 0, wwmax = 0, wwmore = 0, wwless = 0;
  // wwmore is the step expected to raise the signal and wwless the one to lower it, so their signs
  // are opposite.
  switch (c.detKind) {
    case 0: wwmin = 1500, wwmax = 11000, wwmore = 20, wwless = -20; break;
    case 1:
    case 3: wwmin = 10000, wwmax = 31000, wwmore = -20, wwless = 20; break;
    case 2:
      // Starts on either side of 1600 climb towards it: 1500 goes up in steps of 2, 3000 goes down
      // in steps of 4.
      if (*wavelength <= 1600)
        wwmin = 1250, wwmax = 3000, wwmore = 2, wwless = -1;
      else
        wwmin = 1400, wwmax = 7000, wwmore = -4, wwless = 4;
      break;
    default: ShowErrorBoxS(StrPrintf("Invalid detector=%d", c.detKind)); return -1;
  }
  DDE_GetDouble(wwmin, "wwmin=");
  DDE_GetDouble(wwmax, "wwmax=");
  DDE_GetDouble(wwmore, "wwmore=");
  DDE_GetDouble(wwless, "wwless=");
  double ww = *wavelength;
  c.setupText = StrPrintf("wwstart=%.3f, element=%d, detkind=%d, s1=%.1f, s2=%.1f", ww,
                          m.CurDetElement, c.detKind, m.SlitGet(1), m.SlitGet(2));
  if (CalibDiagLevel().load() >= 1) LogDiagnoseS(c.setupText);
  const double upper = c.upperlimit;
  DasSearchReading now;
  double peakDet = 0, peakDc = 0, peakW = ww;
  int peakGrating = m.curgrating;
  // The lambda lets the nested loops leave with a code from any depth, while ww, now and the peak
  // values stay readable for the checks after it.
  const int rtn = [&]() -> int {
    // A fixed wavelength takes one reading where the monochromator stands and skips both the walk
    // and the stability test.
    if (c.fixedWavelength > 0) {
      if (c.fixedgain != 0) ports::Hardware().GainIndexSet(c.gainNumber);
      now = DasSearchAcquire(revs);
      peakDet = now.ol ? upper : now.det;
      peakDc = now.dc;
      DasSearchRatio(now, ratio);
      return 0;
    }
    // Both bounds are exclusive, so a start exactly on wwmin or wwmax ends the climb after its
    // first reading.
    auto inside = [&](double w) { return w > wwmin && w < wwmax; };
    auto move = [&](double w) {
      m.Wvl(static_cast<float>(w));
      // The Stokes setting is renewed only after a drift of more than 5 %: set at 2000, it holds
      // from 1900 to 2100.
      if (std::fabs(w - c.settingWavelength) > 0.05 * std::fabs(c.settingWavelength))
        DasSearchStokes(c, w);
    };
    // Equal readings move the peak to the newer wavelength. An overload pins peakDet to upper,
    // since its own percentage is no measure of the signal.
    auto takePeak = [&] {
      if (now.det >= peakDet) peakDet = now.det, peakDc = now.dc, peakW = ww;
      if (now.ol) peakDet = upper;
      DasSearchRatio(now, ratio);
    };
    const double start = ww;
    for (int pass = 0; pass < 2; ++pass) {
      ports::Hardware().GainIndexSet(pass == 1 && c.fixedgain != 0 ? c.gainNumber : 100);
      now = DasSearchAcquire(revs);
      if (pass == 0) {
        peakDet = now.ol ? upper : now.det, peakDc = now.dc, peakW = ww;
        peakGrating = m.curgrating;
      }
      DasSearchRatio(now, ratio);
      bool found = false;
      for (;;) {
        if (now.ol) {
          found = true;
          break;
        }
        if (!inside(ww) || now.det >= upper) {
          found = now.det > upper;
          break;
        }
        HardwareStatusText(
            StrPrintf("Searching for upper limit: type=%d, ol=%d, gain=%.3f(#%d), DC=%.6f, "
                      "%%DET=%.6f(%.3g), wvl=%.1f",
                      c.type, now.ol ? 1 : 0, CurPoint_Gain(), CurPoint_GainIndex(), now.dc,
                      now.det, upper, ww));
        if (DasSearchStopped()) return -7;
        ww += wwmore;
        move(ww);
        if (!inside(ww)) {
          // Past the range, a peak above 80 % of the limit is good enough: with upper = 50, a peak
          // of 42 sends the search back to peakW for a new reading.
          if (peakDet > 0.8 * upper) {
            ww = peakW;
            move(ww);
            now = DasSearchAcquire(revs);
            takePeak();
            found = now.ol || now.det > upper;
            break;
          }
          // A first-pass peak between 20 % and 80 % is not an error yet; it leads to the restart
          // below. The second pass gets no such allowance and fails with -2.
          if (pass == 0 && peakDet > 0.2 * upper) {
            found = now.det > upper;
            break;
          }
          ShowErrorBoxLoggedS(StrPrintf(
              "Calib: Could not find wavelength with sufficiently high intensity for "
              "calibration. (Target=%.4f, peak found=%.4f @ %.2f, DC=%.4f,  mux=%d, dbs=0x%x, "
              "dms=0x%x)",
              upper, peakDet, peakW, peakDc, m.CurMux, 0, 0));
          return -2;
        }
        now = DasSearchAcquire(revs);
        takePeak();
      }
      // From here the grating is held, so the remaining small steps stay on the one now in use.
      // The flag is still set when the function returns.
      if (pass == 1) {
        m.ForceGrating = 1;
        m.ForcedGrating = m.curgrating;
        move(ww);
      }
      // Restarts from the first wavelength with the grating of the pass's first reading forced.
      // The continue skips the scaling at the loop's end, so the second pass walks with full
      // steps.
      if (pass == 0 && !found && peakDet > 0.2 * upper) {
        m.ForceGrating = 1;
        m.ForcedGrating = peakGrating;
        ww = start;
        move(ww);
        continue;
      }
      while ((now.ol || now.det > upper) && inside(ww)) {
        HardwareStatusText(
            StrPrintf("Searching for upper limit: type=%d, ol=%d, gain=%.3f(#%d), DC=%.6f, "
                      "%%DET=%.6f(%.3g), wvl=%.1f",
                      c.type, now.ol ? 1 : 0, CurPoint_Gain(), CurPoint_GainIndex(), now.dc,
                      now.det, upper, ww));
        if (DasSearchStopped()) return -6;
        ww += wwless;
        if (!inside(ww)) {
          ShowErrorBoxLoggedS(StrPrintf(
              "Calib: Could not find wavelength with sufficiently low intensity for calibration. "
              "(Target=%.3g, peak found=%.6f @ %.1f,  mux=%d, dbs=0x%x, dms=0x%x)",
              upper, peakDc, peakW, m.CurMux, 0, 0));
          return -3;
        }
        move(ww);
        now = DasSearchAcquire(revs);
        takePeak();
      }
      // Refines the steps for the second pass. With upper = 50 and a step of 20, a reading of 42
      // is below 45 and gives 5, while 47 gives 10.
      const double scale = pass == 1 ? 0.5 : (now.det < 0.9 * upper ? 0.25 : 0.5);
      wwmore *= scale, wwless *= scale;
    }
    // Both comparisons must fail the reading: with upper and peak at 50, 30 is rejected because it
    // lies below 35.
    if (now.det < 0.7 * peakDet && now.det < 0.7 * upper) {
      ShowErrorBoxLoggedS(
          StrPrintf("Calib: Could not find stable wavelength for calibration. (Target=%.3g, "
                    "now%%DET=%.6f, peak%%DET=%.6f, nowDC=%.6f, peakDC=%.6f)",
                    upper, now.det, peakDet, now.dc, peakDc));
      return -4;
    }
    return 0;
  }();
  if (rtn != 0) return rtn;
  if (*ratio <= 0) {
    ShowErrorBoxLoggedS(
        StrPrintf("Calib: Could not identify DC/perDET ratio. ratio=%.3g, DC=%.3g, %%DET=%.3g, "
                  "peakDC=%.3g, peakDET=%.3g",
                  *ratio, now.dc, now.det, peakDc, peakDet));
    return -5;
  }
  *wavelength = ww;
  const std::string line = StrPrintf(
      "DAS Calibration: type=%d, wvl=%.1f, revs=%d, DC=%.6f, %%DET=%.6f, lims=%.3g,%.3g, "
      "gain=%.3f(#%d), det=%d, kind=%d,  mux=%d, dbs=0x%x, dms=0x%x\n",
      c.type, ww, revs, now.dc, now.det, c.lowerlimit, c.upperlimit, CurPoint_Gain(),
      CurPoint_GainIndex(), c.detElement, c.detKind, m.CurMux, 0, 0);
  DDE_Return += line;
  LogMessageS(line);
  // Moves tolerate a setting up to 5 % off, so it is renewed for the final wavelength.
  DasSearchStokes(c, ww);
  return 0;
}

// Narrows the slit from a fifth of its present width until DC falls to the target. *s1 receives
// the starting width, *s2 the narrow one. Returns -1 without points to take and -2 on a stop.
int CalibDasEq_LowerLimitFind(double slitmin, double* s1, double* s2, int revs, int pts) {
  DasCal_Class& c = DasCal();
  Mono_Class& m = *CurMono;
  // Turns the limit from percent of detector into DC: 2 % at a ratio of 0.03 gives 0.06. c.ratio
  // must therefore be filled in before the call.
  const double target = c.lowerlimit * c.ratio;
  double f = 1;
  *s1 = m.SlitGet(1);
  if (pts <= 0) return -1;
  *s2 = slitmin;
  if (c.lowerlimit <= 0) return 0;
  const double first = 0.2 * *s1;
  double slit = first;
  if (slitmin > first) {
    slit = slitmin;
    *s2 = slitmin;
  } else {
    *s2 = first;
  }
  m.MonoSlitWidthSet(slit);
  SettleWait(2);
  double last = slit;
  bool seen = false;
  bool ended = false;
  for (int loop = 0; slit > slitmin && slit > m.SlitMin; ++loop) {
    if (loop > 0) {
      *s2 = slit;
      // Steps are 5 % of the width but at least 5: 200 goes to 190, 80 goes to 75.
      const double step = (slit > 0 && 0.05 * slit < 5) ? 5 : std::max(0.05 * slit, 2.5);
      slit -= step;
      if (slit < slitmin) slit = slitmin, *s2 = slitmin;
      m.MonoSlitWidthSet(slit);
      SettleWait(2);
    }
    int r = static_cast<int>(f * revs);
    const int cycle = CurrentPsg()->Timing.rev_cycle;
    // Rounds up to whole cycles: 50 revolutions with a cycle of 8 become 56, while 48 stay 48.
    if (cycle > 1) r = std::max(cycle * static_cast<int>(std::ceil((r - 0.1) / cycle)), 1);
    r = std::max(r, 1);
    const DasSearchReading now = DasSearchAcquire(r);
    const bool above = now.ol || now.dc > target;
    seen = seen || above;
    HardwareStatusText(
        StrPrintf("Searching for lower limit: type=%d, ol=%d, gain=%.3f(#%d), DC=%.3f(%.3f), "
                  "%%DET=%.3f(%.3f), slit=%.3f. rvs=%d",
                  c.type, now.ol ? 1 : 0, CurPoint_Gain(), CurPoint_GainIndex(), now.dc, target,
                  now.det, c.lowerlimit, slit, r));
    // Weak signals lengthen the next reading: 0.05 % doubles it, 0.01 % hits the cap of 4. The
    // tiny floor prevents a division by zero.
    f = now.det > 0.1 ? 1 : std::min(0.1 / std::max(now.det, 1e-12), 4.0);
    if (DasSearchStopped()) return -2;
    if (above) {
      last = slit;
      continue;
    }
    // Once a reading was above the target, the slit goes back to the last width that still was. If
    // the very first reading is already low, the slit stays put and *s2 is kept at least 5 below
    // *s1.
    if (seen) {
      slit = last;
      m.MonoSlitWidthSet(slit);
      *s2 = std::min(last, first);
    } else {
      *s2 = std::min(last, *s1 - 5);
    }
    ended = true;
    break;
  }
  if (!ended) *s2 = std::min(last, first);
  if (CalibDiagLevel().load() >= 2) LogDiagnoseFlagS("FOUND lowerlimit", 1);
  return 0;
}
