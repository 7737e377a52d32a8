// The detector channel's measurement with overload handling and the
// generator's one reading.
#include <algorithm>
#include <cmath>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "platform/message_box.h"
#include "platform/win_types.h"

namespace {

// Offline means any non-zero OfflineMode. It does not tell whether the buffer simulator runs, so
// callers that care ask BufferSimulatorActive() as well.
bool Offline() { return OfflineMode.load() != 0; }
int EqualiserIndex() { return CurMono != nullptr ? CurMono->CurDetElement : 0; }
bool AcqLog() { return DL_Acquire.load() > 0; }

// The offline reading: a fixed one, its modelled noise (the buffer
// simulator, when it runs, replaces it).
void OfflineReading(DetChannel& c, int revs) {
  PSG_Class& g = *CurrentPsg();
  c.DC = 1, c.A2 = c.B2 = 0.1, c.chop2A = 1, c.revsUsed = revs, c.noise1rv = -1;
  CurPoint_SetFc(1, 0.1, 0.1);
  // The noise is modelled from the DC, A2 and B2 set just above, so this call must come after
  // them. The -1 only stands in until then.
  c.noise1rv = g.DetElemNoise(c.DC, c.A2, c.B2, EqualiserIndex());
  CurrentRawPoint().sigma = c.noise1rv;
}

// The offline point without the buffer simulator: the whole raw point from
// the offline reading.
void OfflinePoint(DetChannel& c, int revs) {
  PSG_Class& g = *CurrentPsg();
  OfflineReading(c, revs);
  RawPoint& p = CurrentRawPoint();
  c.dcA = c.DC, c.dcB = 0;
  const double now = FileTimeMs() - ProgramStartTimeMs();
  RawPoint_SetTime1(p, now);
  RawPoint_SetTime2(p, now);
  RawGainRec gains;
  RawPoint_SetGains(p, gains);
  RawPoint_SetCard(p, RawCardRec{});
  if (Mono_Class* m = CurMono) {
    RawPoint_SetMono(p, m->CachedWvl, m->SlitGet(1), m->SlitGet(2), m->FilterPosGet(),
                     m->curgrating, m->filter.shuttered, 200.0);
  }
  AngleBase_Class* base = CurrentAngleBase();
  RawPoint_SetPositions(p, g.PolPos(), g.ARAxisPos(1), g.ARAxisPos(2),
                        base != nullptr ? base->AngleGet() : p.ang, 0, 0);
  RawPoint_SetBuffer(p, g.HarmonicNorm, g.Timing.fbuf, revs, 0, 1, 0);
  RawPoint_SetFc(p, 0, g.HarmonicNorm, c.dcA, c.dcB, 1.0, 0);
  RawPoint_SetMainHarmonic(p, g.HarmonicF, c.DC * c.A2, c.DC * c.B2, c.A2, c.B2, g.HarmonicF,
                           c.DC * c.A2, c.DC * c.B2, c.A2, c.B2);
  RawPoint_SetRefs(p, 0.2, 0, 0, 0);
  // Copied last, so that the second raw point holds everything set above.
  SecondRawPoint() = p;
}

void Settle(const DetChannel& c) { SettleWait(c.settleCount); }

}  // namespace

// Returns 1 when the caller must not acquire: either the hardware is not initialised, or the whole
// offline point has already been filled in. Callers tell the two apart by asking notinitall()
// again. A 0 means go on, with *revs brought into 1..9900 and the result and underload flags
// cleared.
int DetChannel_Prepare(DetChannel& c, int* revs) {
  if (notinitall() != 0) return 1;
  if (Offline() && !BufferSimulatorActive()) {
    OfflinePoint(c, *revs);
    return 1;
  }
  if (Offline()) OfflineReading(c, *revs);
  *revs = std::clamp(*revs, 1, 9900);
  c.result = 0;
  c.underloaded = 0;
  return 0;
}

int DetectorOverloadAsk() {
  const char* text =
      "Detector is overloaded! Close down the detector iris and/or the monochromator slit, and "
      "select 'Retry' (or select 'Cancel' to ignore the overload condition at this wavelength)";
  // Nobody waits at the screen for a remote command: Cancel at once, and
  // the reply names the overload.
  if (DDE_mode.load() != 0) {
    ShowErrorBoxS(text);
    return 0;
  }
  // Cancel is the default button: a box nobody answers (no display) ends
  // the reading with its overload instead of retrying, unchanged, for ever.
  const int button = platform::MessageBox(
      nullptr, text, "Detector Overload",
      platform::kMbRetryCancel | platform::kMbIconError | platform::kMbDefButton2);
  return button == IDRETRY ? 1 : 0;
}

// Returns 1 only when the slit really became narrower, which tells the caller to measure again.
// The settle wait comes before that reading. A 0 leaves the overload to the caller, for instance
// because SlitNarrow() could not go further.
int CloseSlitStep(DetChannel& c) {
  Mono_Class* m = CurMono;
  if (c.enabled == 0 || c.allowClose == 0 || m == nullptr || m->HasSlits == 0) return 0;
  if (m->SlitNarrow() == 0) return 0;
  if (c.showStatus != 0) HardwareStatusText(c.closeText);
  ++c.closeCount;
  Settle(c);
  return 1;
}

// Widens the slit when the detector is at 50 percent or less, and returns 1 if it moved. The
// conditions are tested in stages, and the numbered diagnoses show how far a call came.
int OpenSlitStep(DetChannel& c) {
  Mono_Class* m = CurMono;
  const bool midLog = AcqLog() && m != nullptr && m->MidSlitChanged != 0;
  if (midLog) LogDiagnose("midslitclearedoverload=TRUE in OSC #1");
  if (c.enabled == 0 || c.allowOpen == 0 || m == nullptr) return 0;
  const double percent = CurPoint_PercentDet();
  if (percent > 50) return 0;
  if (midLog) LogDiagnose("midslitclearedoverload=TRUE in OSC #2");
  const double w = m->curslit, wmax = m->SlitMax;
  if (m->HasSlits == 0 || !(w < wmax)) return 0;
  if (midLog) LogDiagnose("midslitclearedoverload=TRUE in OSC #3");
  if (c.showStatus != 0) HardwareStatusText(c.openText);
  // The mid slit is reset only if this measurement has not yet closed the slit.
  if (c.closeCount == 0) {
    if (midLog) LogDiagnose("midslitclearedoverload=TRUE in OSC #4");
    m->MidSlitReset();
  }
  // The step is a factor 2.5 for a very weak signal and 1.5 otherwise, or once the open/close
  // cycles reach loopLimit, but at least 5. At 5 percent a width of 100 becomes 250; at 30 percent
  // a width of 4 would become 6 and is taken to 9. Above 90 percent of the maximum it goes fully
  // open.
  const double t = percent < 10 && c.cycleCount < c.loopLimit ? 2.5 * w : 1.5 * w;
  double width = w + std::max(t - w, 5.0);
  if (width > 0.9 * wmax) width = wmax;
  m->MonoSlitWidthSet(width);
  m->curslit = width;
  ++c.openCount;
  Settle(c);
  return 1;
}

// Returns 1 when the slit was moved and the reading has to be repeated. Closing on an overload
// goes first. Opening is refused once the cycles reach twice loopLimit, which ends a slit that
// keeps swinging between too wide and too narrow.
int OverloadStep(DetChannel& c) {
  if (c.enabled == 0 || CurMono == nullptr) return 0;
  if (c.result != 0 && CloseSlitStep(c) == 1) return 1;
  if (AcqLog() && CurMono->MidSlitChanged != 0)
    LogDiagnose("midslitclearedoverload=TRUE in SetSlit()");
  if (c.cycleCount < 2 * c.loopLimit) return OpenSlitStep(c) == 1 ? 1 : 0;
  LogMessage("Warning: Overload loop detected (#2)");
  return 0;
}

// Works in stages: single revolutions until the slit no longer moves, then the number of
// revolutions from the noise of one, then a probe for too little light, and last the full reading
// if it needs more revolutions than the latest one had.
int MeasWithOverload(DetChannel& c, int revs) {
  PSG_Class& g = *CurrentPsg();
  c.auxDC = 1.0, c.auxB2 = 0, c.auxA2 = 0;
  if (DetChannel_Prepare(c, &revs) == 1) return notinitall() != 0 ? kAcqNotMeasured : 0;
  c.revsAsked = revs;
  c.openCount = c.closeCount = c.cycleCount = 0;
  int lastRevs = 0;
  const bool noMsg = g.NoOverloadMsg != 0;
  bool measured = false;
  for (;;) {
    // A cycle is one opening paired with one closing: 3 openings and 2 closings count as 2. Steps
    // in one direction alone never count as a loop.
    c.cycleCount = std::min(c.openCount, c.closeCount);
    c.underloaded = 0;
    c.result = 0;
    // With no automatic slit, no message and no dynamic averaging, the trial revolution is left
    // out. lastRevs then stays 0, so the full reading below is still made.
    if (c.enabled == 0 && noMsg && c.dynamicMode == 0) break;
    c.result = LowLevelAcquire(c, 1, 0, nullptr);
    if (c.result == kAcqNotMeasured) return kAcqNotMeasured;
    measured = true;
    c.underloaded = 0;
    lastRevs = c.revsUsed;
    if (c.cycleCount == c.loopLimit) LogMessage("Warning possible overload loop detected (#1)");
    if (OverloadStep(c) == 1) continue;
    // The user is asked only after the slit steps have given up. Retry measures again without
    // moving the slit, so the wait gives time for a change made by hand.
    if (!noMsg && c.result != 0 && c.noDialog == 0 && c.allowClose != 0 && c.enabled != 0) {
      if (DetectorOverloadAsk() == 1) {
        Settle(c);
        continue;
      }
    }
    break;
  }
  if (measured && c.dynamicMode != 0) c.targetNoise = g.DetElemNoise(c.dynoLevel, 0, 0, 0);
  if (c.dynamicMode != 0 || c.targetedMode != 0) {
    // Noise falls with the square root of the revolutions, so the ratio is squared. A
    // one-revolution noise of 0.02 against a target of 0.01 gives 4, and 10 revolutions become 40.
    // maxRevs caps this, but the result never drops below the revolutions asked for.
    c.revsFactor = std::max(c.noise1rv / c.targetNoise, 1.0);
    c.revsFactor *= c.revsFactor;
    revs = std::max(std::min(static_cast<int>(c.revsFactor * revs), c.maxRevs), c.revsAsked);
  }
  c.underloaded = 0;
  if (c.dynamicMode != 0 && CurPoint_DC() < 4 * c.underloadLevel && c.underloadCheck != 0 &&
      c.revsAsked > 1) {
    // Near the underload level a longer probe decides: 200 revolutions asked give a probe of 10,
    // and 600 or more give 30. Below 40 the quotient is at most 1, and the single revolution
    // already taken is used instead.
    c.probeRevs = std::clamp(c.revsAsked / 20, 1, 30);
    if (c.probeRevs > 1) {
      c.result = LowLevelAcquire(c, c.probeRevs, 0, nullptr);
      lastRevs = c.revsUsed;
    }
    if (CurPoint_DC() < c.underloadLevel) {
      c.underloaded = 1;
      // One revolution does not exceed a lastRevs of 1 or more, so no time is spent on a full
      // reading without light.
      revs = 1;
      if (AcqLog()) LogDiagnose("dyno_do underloaded");
    }
  }
  if (revs > lastRevs && (c.result == 0 || c.skipAfterOverload == 0)) {
    c.result = LowLevelAcquire(c, revs, 0, nullptr);
    c.actNoise = g.DetElemNoise(CurPoint_DC() * (c.actScale + 1e-10), 0, 0, EqualiserIndex());
  }
  if (AcqLog() && c.targetedMode != 0) {
    LogDiagnoseFlagS(
        StrPrintf("Meas=%d, revs=(%d,%d,%d), DC,A2,B2=(%.4f,%.4f,%.4f), nask,1rv,act=(%.4f,%.4f,"
                  "%.5f), ddo,tdo=(%d,%d), dyno=(%.4f,%.1f,%d,%.1f), open,close,cycle=(%d,%d,%d), "
                  "allows=(%d,%d,%d)",
                  c.result, c.revsAsked, revs, c.revsUsed, CurPoint_DC(), CurPoint_Cor_Alpha(),
                  CurPoint_Cor_Beta(), c.targetNoise, c.noise1rv,
                  c.noise1rv / std::sqrt(std::max(c.revsUsed, 1)), c.dynamicMode, c.targetedMode,
                  c.underloadLevel, c.dynoLevel, c.maxRevs, c.revsFactor, c.openCount, c.closeCount,
                  c.cycleCount, c.enabled, c.allowClose, c.allowOpen),
        1);
  }
  // Both modes hold for one measurement only. MeasurePoint and MeasTargeted set theirs again
  // before each call.
  c.dynamicMode = c.targetedMode = 0;
  return c.result;
}

int MeasTargeted(DetChannel& c, int mrevs, double target, double f) {
  int revs = mrevs;
  if (DetChannel_Prepare(c, &revs) == 1) return notinitall() != 0 ? kAcqNotMeasured : 0;
  if (target > 0) c.targetedMode = 1;
  target = std::max(target, 1e-6);
  // The target is for the mean of mrevs revolutions, so it is scaled up to the noise of one. With
  // mrevs 25 and target 0.01 this is 0.05; a measured one-revolution noise of 0.1 then gives a
  // factor of 4 and 100 revolutions, whose mean has a noise of 0.01. The floor of 1e-6 above keeps
  // the later division away from zero.
  c.targetNoise = std::sqrt(static_cast<double>(mrevs)) * target;
  c.maxRevs = static_cast<int>(mrevs * f);
  if (AcqLog() && c.targetedMode != 0)
    LogDiagnoseFlagS(StrPrintf("MeasTargeted: mrevs=%d, target=%.4f, f=%.4f, ask=%.4f max=%d",
                               mrevs, target, f, c.targetNoise, c.maxRevs),
                     1);
  return MeasWithOverload(c, mrevs);
}

int AcquireSamples(int nValues, std::vector<double>& values) {
  const int n = CurrentPsg()->Timing.nscan;
  // With nscan 1000, a request for 5000 values becomes 1000 and a negative one becomes 0.
  if (n >= 0 && (nValues < 0 || nValues > n)) nValues = nValues < 0 ? 0 : n;
  values.resize(static_cast<std::size_t>(nValues));
  return LowLevelAcquire(DetChannels()[1], Revs, nValues, &values);
}

// The number of readings a point is split into, by sample type, retarder mode and zone averaging.
// MeasurePoint divides by it, so no entry may be 0. Sample type 0 in mode 2, for example, takes 2
// readings, or 4 with zone averaging.
int PSG_Class::MeasSubCount() const {
  const int za = ZoneAverage != 0;
  const int mode = RetarderMode;
  auto pick = [&](int m0, int m1, int m2, int m3, int m8, int other) {
    switch (mode) {
      case 0: return m0;
      case 1: return m1;
      case 2: return m2;
      case 3: return m3;
      case 8: return m8;
      default: return other;
    }
  };
  switch (SampleType) {
    case 0:
    case 5: return za ? pick(2, 10, 4, 10, 10, 1) : pick(1, 5, 2, 5, 5, 1);
    case 1:
    case 8:
    case 10: return za ? pick(4, 12, 6, 12, 12, 3) : pick(3, 7, 4, 7, 7, 3);
    case 2: return 4;
    case 3:
    case 4:
    case 7:
    case 9: return pick(8, 16, 10, 16, 3, 3);
    default: return 1;
  }
}

// A negative factor means a scale of 1 with the underload check on; otherwise the factor scales
// the revolutions. Sample type -1 takes Revs undivided and without dynamic averaging.
int PSG_Class::MeasurePoint(double factor) {
  DetChannel& c = DetChannels()[kPsgDetChannel];
  c.dynoLevel = I_Threshold;
  c.underloadLevel = I_MinUsable;
  c.maxRevs = MaxRevs;
  c.dynamicMode = DynamicAveraging != 0 && SampleType != -1;
  c.enabled = AutoSlit;
  c.underloadCheck = factor < 0;
  if (notinitall() != 0) {
    LastStatus = 0;
    CurrentRawPoint().revs = 0;
    return kAcqNotMeasured;
  }
  const double f = factor < 0 ? 1.0 : factor;
  int revs = Revs;
  if (SampleType != -1) {
    const int n = MeasSubCount();
    // Revs is the budget of the whole point: 100 revolutions over 4 readings give 25 each.
    revs = static_cast<int>(Revs * f / n);
    int maximum = std::max(static_cast<int>(MaxRevs * f / n), 1);
    const int cycle = Timing.rev_cycle;
    if (cycle > 1 && maximum > 1)
      maximum = std::max(static_cast<int>(GridStepUp(maximum - 0.1, cycle)), 1);
    c.maxRevs = maximum;
  }
  if (revs < 1) revs = 1;
  // Revs 10 over 8 readings would leave 1; it is raised to 2, which also keeps the underload check
  // possible, as that needs more than one revolution asked.
  if (revs == 1 && Revs > 1) revs = 2;
  if (PendingSettle > 0) SettleWait(TakeKills);
  LastStatus = MeasWithOverload(c, revs);
  RevsSpent += c.revsUsed;
  if (factor < 0 && DynamicAveraging != 0 && CurPoint_DC() < I_MinUsable) LowIntensity = 1;
  return LastStatus;
}
