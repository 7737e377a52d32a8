// One R&T measurement: a baseline point (first measured, or measured again
// and interpolated in time to a numerator's moment, or replayed) and a
// numerator point, each on the R&T detector channel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"

// Sets the monochromator, polarizer and slits for one point, measures it and fills its entry in
// the stores below. For a given baseline index baselinemeas must run first, because numeratormeas
// takes grating, wavelength, polarizer azimuth and slits from the entry that BaseIndex names. Both
// measure through RtpMeasure, which leaves the signal divided by the reference intensity in
// RefNumerator, and both return 0 to go on or a nonzero code that ends the caller's pass. A
// numerator's Time later serves as the target time of a repeated or replayed baseline, which ties
// the two together.
std::vector<RTPoint> RTBaselineStore, RTNumeratorStore;
int RTBaselineCount = 0, RTNumeratorCount = 0;
int RTBaselineType = 0, RTBaselineGrating = 0;
// Starts at 1, so without a reference detector the ratio is simply the DC signal.
double RTRefIntensity = 1.0, RefNumerator = 0;
int RTSkippedBaselines = 0, RTSkippedData = 0;

namespace {

// The last real baseline measurement, which a replay gives again.
struct RtpReplayRecord {
  int overload = 0, underload = 0;
  double dc = 0, alpha = 0, beta = 0, refIntensity = 1, refNumerator = 0;
  double t1 = 0, t2 = 0;
  int result = 0;
};
// Overwritten by each completed real measurement whatever its index, so a replay fits only the
// baseline point measured last.
RtpReplayRecord RtpReplay;
// Starts at a value no real angle has, so the first comparison counts as a change of angle.
double RtpPreviousBaselineAngle = -9999;

bool RtpLost() { return notinitall() != 0; }

double RtpMinutesSinceStart() {
  // The unsigned 32-bit difference stays right when the tick counter wraps during a scan.
  return static_cast<std::uint32_t>(TickMs() - ScanStartTick) / 60000.0;
}

// The cancel check of both operations: true when the point must end.
bool RtpCancelSeen() {
  if (HardCancelFlag.load() == 0) return false;
  if (DDE_mode.load() != 0) ShowErrorBox("Escape key pressed");
  return true;
}

// The channel's auto-slit: the slit steps of an overload or underload.
void RtpChannelAutoSlit(DetChannel& c, int on) { c.allowClose = c.allowOpen = on != 0 ? 1 : 0; }

// One measurement on the R&T channel at the scan's revolutions: the
// overload, the times around it (minutes since the scan's start), the
// reference intensity and RefNumerator set. False when the link was lost.
bool RtpMeasure(DetChannel& c, int revs, int* overload, double* t1, double* t2) {
  *t1 = RtpMinutesSinceStart();
  c.noDialog = DDE_mode.load() != 0 ? 1 : 0;
  c.dynamicMode = CurrentPsg()->DynamicAveraging != 0 ? 1 : 0;
  const int r = MeasWithOverload(c, std::max(revs, 1));
  *overload = r != 0 && r != kAcqNotMeasured ? 1 : 0;
  if (CurMono != nullptr && CurMono->UseRefRT != 0) RTRefIntensity = CurPoint2_DC();
  *t2 = RtpMinutesSinceStart();
  if (r == kAcqNotMeasured || RtpLost()) {
    *overload = 0;
    return false;
  }
  // The floor keeps the division below finite when the reference reads zero or negative.
  RTRefIntensity = std::max(RTRefIntensity, 1e-6);
  RefNumerator = CurPoint_DC() / RTRefIntensity;
  return true;
}

}  // namespace

// Returns 0 when done, 1 when cancelled, lost on the way or refused a move, and 2 for a wavelength
// that can't be set or no hardware at entry. The entry's Measured decides the path: 0 stores a
// first value and ignores targetTime, otherwise the entry is interpolated in place. Since that
// overwrites the first value, a caller with several numerators must restore the entry before each
// replay. Some early exits leave *overload unwritten, so callers preset it to 0.
int baselinemeas(int ib, int* overload, float targetTime, int inum, int replay) {
  if (RtpLost() || CurMono == nullptr) return 2;
  Mono_Class& mono = *CurMono;
  const MonoSlitBoundsKept kept(mono);
  PSG_Class& psg = *CurrentPsg();
  DetChannel& c = DetChannels()[kRTDetChannel];
  RTPoint& p = RTBaselineStore[static_cast<std::size_t>(ib)];
  int ol = 0, ul = 0;
  double dc = 0, alpha = 0, beta = 0, t1 = 0, t2 = 0;
  // A replay moves nothing: it reloads the last readings and the current point, so that one second
  // baseline can serve numerators taken at different times.
  if (replay != 0) {
    ol = RtpReplay.overload, ul = RtpReplay.underload;
    RTRefIntensity = RtpReplay.refIntensity, RefNumerator = RtpReplay.refNumerator;
    t1 = RtpReplay.t1, t2 = RtpReplay.t2;
    dc = RtpReplay.dc, alpha = RtpReplay.alpha, beta = RtpReplay.beta;
    CurPoint_SetFc(dc, alpha, beta);
    CurPoint_SetCorrected(alpha, beta);
  } else {
    // Only the first measurement is tested for too little light; a repeat leaves the stored
    // Underload as it was.
    c.underloadLevel = p.Measured != 0 ? -1 : psg.I_MinUsable;
    c.underloadCheck = p.Measured != 0 ? 0 : 1;
    if (RtpLost()) {
      *overload = 0;
      return 1;
    }
    if (RtpCancelSeen()) return 1;
    // A negative grating means no change from the point before. After the first measurement the
    // entry holds the actual grating, so repeats and numerators select it explicitly.
    if (p.Grating >= 0) mono.GratingChange(p.Grating);
    if (mono.Wvl(p.Wvl) != 0) return 2;
    AngleBase_Class* base = CurrentAngleBase();
    if (base->AngleSet(p.Angle, p.TransGeom, 0) != 0) return 1;
    // The very first point is left out because the caller has already placed the sample for it.
    // Later the sample moves only when the angle changes to or from straight-through (about 90
    // degrees).
    if ((ib > 0 || inum > 0) && p.Angle != RtpPreviousBaselineAngle) {
      ZStage_Class* z = ActiveZStage();
      if (p.Angle >= 89.999) {
        if (z != nullptr)
          z->ShimBack("Move sample back out of the beam to acquire baseline scan.", 1);
        else
          ShowInfoBoxFlag("Move sample back out of the beam to acquire baseline scan.", 1);
      } else if (RtpPreviousBaselineAngle >= 89.999) {
        if (z != nullptr)
          z->ShimForward("Move sample forward into the beam to acquire baseline scan.", 1);
        else
          ShowInfoBoxFlag("Move sample forward into the beam to acquire baseline scan.", 1);
      }
    }
    RtpPreviousBaselineAngle = p.Angle;
    if (RtpCancelSeen()) return 1;
    psg.ARMoveDefault();
    // Remembers which sample type the baseline was taken for; the skip rules compare it with the
    // type of a later data run.
    if (ib == 0 && inum == 0) {
      RTBaselineGrating = mono.curgrating;
      RTBaselineType = ScanSettings.RTSampleType;
    }
    if (psg.PolMoveTo(p.Pol + psg.Polarizer.ps) == 0 || RtpLost()) return 1;
    // A repeat uses the first measurement's slits with ranging off, since readings at different
    // slit widths could not be interpolated.
    if (p.Measured != 0) {
      mono.MonoSlitWidthSet(p.Slit1);
      mono.MonoMidSlitWidthSet(p.Slit2);
      RtpChannelAutoSlit(c, 0);
    } else if (ScanSettings.RTAutoSlit != 0) {
      const double least = std::max(ScanSettings.RTMinSlit, kept.a);
      mono.SlitMin = mono.SlitFloor = mono.SlitClosed = least;
      RtpChannelAutoSlit(c, 1);
    } else {
      RtpChannelAutoSlit(c, 0);
    }
    if (!RtpMeasure(c, ScanSettings.Revs, &ol, &t1, &t2)) return 1;
    ul = c.underloaded;
    if (DL_Acquire.load() > 0 && ul != 0) LogDiagnose("baseline underloaded");
    dc = CurPoint_DC(), alpha = CurPoint_Cor_Alpha(), beta = CurPoint_Cor_Beta();
    RtpReplay = RtpReplayRecord{ol, ul, dc, alpha, beta, RTRefIntensity, RefNumerator, t1, t2, 0};
  }
  double M = (t1 + t2) / 2;
  if (p.Measured == 0) {
    // The wavelength moved to is the point's own (the skip rules compare
    // it with the requested range).
    p.DC = static_cast<float>(dc);
    p.Alpha = static_cast<float>(alpha);
    p.Beta = static_cast<float>(beta);
    p.Pol = static_cast<float>(psg.PolAzimuth());
    p.Slit1 = static_cast<float>(mono.SlitGet(1));
    p.Slit2 = static_cast<float>(mono.SlitGet(2));
    p.Grating = static_cast<std::int16_t>(mono.curgrating);
    p.Ratio = static_cast<float>(RefNumerator);
    // This is the end of the measurement, not its middle; the repeat branch corrects it.
    p.Time = static_cast<float>(t2);
    p.Overload = ol;
    p.Underload = ul;
    if (DL_Acquire.load() > 0 && ul != 0) LogDiagnose("baseline underload recorded");
    p.Measured = 1;
  } else {
    // Measured again: the stored value becomes the one at the target time,
    // interpolated between the two measurements' middles.
    p.Time = static_cast<float>(p.Time - (t2 - M));
    double O = p.Time, P = targetTime;
    if (M < O || P > M || P < O) {
      LogMessageS(
          StrPrintf("baselinemeas: ib=%d, times= %.3f <? %.3f <? %.3f, nave=%d, wvl=%.1f, "
                    "val=%.6f, ol=%d, ul=%d",
                    ib, M, P, O, p.Measured, p.Wvl, p.DC, p.Overload, p.Underload));
      if (O > M) LogMessage("This should not happen A");
      if (P > M) LogMessage("This should not happen B");
      if (P < O) LogMessage("This should not happen C");
      // Times out of order can't give valid weights, so these substitutes make both weights 0.5: a
      // plain average.
      M = O + 1, P = O + 0.5;
    } else if (M == O) {
      // Two measurements at one moment: 0.002 minutes apart, equal weights.
      M = O + 0.001, O = O - 0.001;
      p.Time = static_cast<float>(O);
    }
    // Each reading is weighted by the target's distance from the other one. For O = 0.90, M = 3.00
    // and P = 1.425, wOld is 1.575 and wNew 0.525, so the old value counts 75% and the new 25%: 10
    // and 12 give 10.5.
    const double wOld = M - P, wNew = P - O, r = 1.0 / (M - O);
    p.DC = static_cast<float>((dc * wNew + p.DC * wOld) * r);
    p.Alpha = static_cast<float>((alpha * wNew + p.Alpha * wOld) * r);
    p.Beta = static_cast<float>((beta * wNew + p.Beta * wOld) * r);
    p.Ratio = static_cast<float>((RefNumerator * wNew + p.Ratio * wOld) * r);
    // An overload in either measurement spoils the interpolated value, so the flag accumulates.
    p.Overload |= ol;
  }
  *overload = ol;
  if (replay != 0) return RtpReplay.result;
  if (DL_Acquire.load() > 0 && mono.MidSlitChanged != 0)
    LogDiagnoseS(StrPrintf("baseline closed midslit, wvl=%.1f", p.Wvl));
  mono.MidSlitReset();
  RtpReplay.result = 0;
  return 0;
}

// The caller has already turned the angle base and set the entry's Angle and BaseIndex. A result
// of 0 does not prove a measurement: an Angle of -999 marks a point that was skipped, and the
// caller must test for it before recording.
int numeratormeas(int inum, int* overload) {
  if (RtpLost() || CurMono == nullptr) return 2;
  Mono_Class& mono = *CurMono;
  PSG_Class& psg = *CurrentPsg();
  DetChannel& c = DetChannels()[kRTDetChannel];
  RTPoint& n = RTNumeratorStore[static_cast<std::size_t>(inum)];
  const RTPoint& b = RTBaselineStore[static_cast<std::size_t>(n.BaseIndex)];
  // A weak numerator is a legitimate low ratio, so the underload test is switched off.
  c.underloadLevel = -1;
  c.underloadCheck = 0;
  if (RtpCancelSeen()) return 1;
  if (b.Grating >= 0) mono.GratingChange(b.Grating);
  if (mono.Wvl(b.Wvl) != 0) return 2;
  psg.ARMoveDefault();
  AngleBase_Class* base = CurrentAngleBase();
  // The caller's last move was held back at the limits, so the point is counted and the run goes
  // on.
  if (base->keptOutside != 0) {
    n.Angle = -999;
    ++RTSkippedData;
    return 0;
  }
  if (psg.PolMoveTo(b.Pol + psg.Polarizer.ps) == 0 || RtpLost()) {
    *overload = 0;
    return 1;
  }
  // The baseline's own slit widths keep the ratio free of a slit factor.
  mono.MonoSlitWidthSet(b.Slit1);
  mono.MonoMidSlitWidthSet(b.Slit2);
  if (RtpLost()) {
    *overload = 0;
    return 1;
  }
  // Slit steps are allowed only with the reference detector in use, whose reading divides the
  // signal; otherwise a changed slit would go straight into the ratio.
  RtpChannelAutoSlit(
      c, RefDetInUse != 0 && ScanSettings.AutoSlitNumerator != 0 && ScanSettings.RTAutoSlit != 0);
  int ol = 0;
  double t1 = 0, t2 = 0;
  if (!RtpMeasure(c, ScanSettings.Revs, &ol, &t1, &t2)) {
    *overload = 0;
    return 1;
  }
  n.Wvl = b.Wvl;
  n.DC = static_cast<float>(CurPoint_DC());
  n.Alpha = static_cast<float>(CurPoint_Cor_Alpha());
  n.Beta = static_cast<float>(CurPoint_Cor_Beta());
  n.Pol = static_cast<float>(psg.PolAzimuth());
  n.Slit1 = static_cast<float>(mono.SlitGet(1));
  n.Slit2 = static_cast<float>(mono.SlitGet(2));
  n.Grating = static_cast<std::int16_t>(mono.curgrating);
  n.PolState = b.PolState;
  n.Ratio = static_cast<float>(RefNumerator);
  // Already the middle of the measurement, unlike a baseline's first stored time, so it can be
  // used directly as the interpolation target.
  n.Time = static_cast<float>((t1 + t2) / 2);
  n.Overload = ol;
  *overload = ol;
  return 0;
}
