// The multichannel family's alignment objects and the Z alignment's
// measurement hooks on the detector array.
#include "hardware/multichannel/align/tqq_align_objects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "remote/dde_args.h"

namespace {

// Supplies the shared alignment code with two measuring objects, one reading the quad detector and
// one turning the detector array's channels into a single intensity. TqqAlignObjectsInit makes
// both current and then lets AuxADCardInit load their settings and, with a quad detector
// configured, set up its card. A Z alignment calls MeasurePrepare first, because that starts the
// acquisition and records the revolutions MeasureIntensity divides by; AcquireStop ends it. The
// two objects are single shared instances, and the channel flags and polarizer setting are shared
// globals, so alignments must not overlap.
constexpr int kTqqQuadCode = 0xB011;
// Two status bytes plus four channels of 26 bytes each: a short gain, four longs that are skipped
// and two longs of signal, so 2 + 4 * 26 = 106. A change to the reads in QuadAcquire has to change
// this count too.
constexpr int kTqqQuadReplyBytes = 106;
// The reply's quad values are in units of 1e-6 (a single-precision factor,
// as the controller's own arithmetic has it).
constexpr float kTqqQuadUnit = 1e-8f * 100;

// The polarizer's angle from its zero.
double TqqAlignPolRelative() { return static_cast<double>(TqqPolPos()) - TqqPSG().Az1; }

bool TqqAlignRce() { return RceDetConfig.rceFlag != 0; }

}  // namespace

TqqAlignProcedure_Class& TqqAlignProcedure() {
  static TqqAlignProcedure_Class object;
  return object;
}

TqqAutoAlignState& TqqAutoAlign() {
  static TqqAutoAlignState object;
  return object;
}

void TqqAlignObjectsInit() {
  // The alignment polarizer angle is the generator configuration's; the
  // tilt aligner is configured with the auxiliary card below.
  // The Z alignment runs once per request (the first value of Align-Z).
  AlignKindSettings& row = AlignSettings(0);
  // Raises a 0 to 1 but keeps a larger configured count, so 3 stays 3.
  row.enabled = std::max(row.enabled, 1);
  CurrentAlignProcedureSet(&TqqAlignProcedure());
  CurrentAutoAlignSet(&TqqAutoAlign());
  AuxADCardInit();
}

int AuxADCardInit() {
  TqqAlignProcedure_Class& p = TqqAlignProcedure();
  // Cleared before the settings are read, so a type from an earlier call cannot make the test
  // below set up a card that is no longer configured.
  p.quadType = 0;
  p.TiltAlignerConfig();
  TqqAutoAlign().Configure();
  if (p.quadType == 0) return 0;
  // The same defaults as in the key strings: sscanf leaves a value it cannot read untouched, so an
  // entry "700" gives 700, 0, 0.
  int card[3] = {624, 0, 0}, freq[5] = {1200, 140, 2, 28, 0};
  std::sscanf(HardwareCnfGetS("Hardware", "AuxADCard", "624 0 0").c_str(), "%d %d %d", &card[0],
              &card[1], &card[2]);
  std::sscanf(HardwareCnfGetS("Hardware", "AuxADCardFreq", "1200 140 2 28 0").c_str(),
              "%d %d %d %d %d", &freq[0], &freq[1], &freq[2], &freq[3], &freq[4]);
  CommandStart(0x6002, 11);
  SendShort(0x6002);
  SendShort(0);
  SendShort(card[0] + 3);
  SendShort(0);
  SendCmd(500, 2);
  RecvShort();
  // The opposite of the active level: an activeState of 0 gives 1, any other gives 0.
  CommandEnd();
  // The quad detector is held inactive while the card is set up.
  const int idle = p.activeState == 0 ? 1 : 0;
  WriteOutputBit(p.outputBit, idle);
  CommandStart(0xB022, 11);
  SendShort(0xB022);
  for (const int w : card) SendShort(w);
  SendShort(freq[0]);
  // The three middle values go out as longs, the first and last as shorts; the field widths are
  // part of the command's layout.
  for (int i = 1; i <= 3; ++i) SendLong(freq[i]);
  SendShort(freq[4]);
  SendCmd(10000, 4);
  RecvShort();
  RecvShort();
  CommandEnd();
  if (p.quadType == 2) {
    // A type-2 detector starts its acquisition afresh.
    p.acquisitions = 0;
    // With the count at 0 the call takes two readings: the first brings the count to 1 and is
    // repeated, and the second is the one kept.
    p.QuadAcquire();
  }
  // Written again after the set-up, so the detector is left inactive on return.
  WriteOutputBit(p.outputBit, idle);
  return 0;
}

// ---- the quad reading ---------------------------------------------------------------

int TqqAlignProcedure_Class::QuadAcquire() {
  lastOk = 1;
  for (;;) {
    // Offline, fixed values stand in for the controller: four equal signals of 10 at gain 1, after
    // a pause. lastOk stays 1 and the acquisition count does not move.
    if (OfflineMode.load() != 0) {
      gain = 1.0;
      for (int k = 0; k < 4; ++k) {
        overloaded[k] = 0;
        quad[k] = 10.0;
        quad2[k] = 0.0;
      }
      WaitWithMessages(500);
      return 0;
    }
    acquireRevolutions = std::clamp(acquireRevolutions, 1, 100);
    revolutions2 = std::clamp(revolutions2, 1, 100);
    CommandStart(kTqqQuadCode, 11);
    SendShort(kTqqQuadCode);
    SendShort(0);
    SendShort(0);
    SendShort(0);
    SendLong(quadF);
    SendLong(acquireRevolutions);
    SendShort(quadConfig5);
    for (const int o : quadOrder) SendShort(o);
    SendLong(revolutions2);
    const int sent = SendCmd(20000, kTqqQuadReplyBytes);
    const int status = RecvShort() & 0xFFFF;
    for (int k = 0; k < 4; ++k) {
      // Each channel's gain overwrites the one before, so the last channel's gain remains. The
      // four longs after it are not used but must be read to reach the signals; a raw 2500000
      // becomes 2.5.
      gain = RecvShort();
      for (int i = 0; i < 4; ++i) RecvLong();
      quad[k] = static_cast<float>(RecvLong()) * kTqqQuadUnit;
      quad2[k] = static_cast<float>(RecvLong()) * kTqqQuadUnit;
    }
    CommandEnd();
    // A lost link returns 0 just as a good reading does, so a caller has to look at lastOk. By
    // then quad and quad2 already hold whatever the failed reply gave.
    if (RemoteLostCheck(sent, status, 0) == 0) {
      lastOk = 0;
      return 0;
    }
    ++acquisitions;
    // The first reading after a reset of a type-2 detector settles it.
    if (acquisitions == 1 && quadType == 2) continue;
    return 0;
  }
}

int TqqAlignProcedure_Class::ProbeModeCheck() {
  AngleBase_Class* base = CurrentAngleBase();
  const int probes = base != nullptr ? base->FocusingProbesPresent(0, 0.0) : 0;
  // Makes the next QuadAcquire count from the start, so a type-2 detector gets its settling
  // reading again.
  acquisitions = 0;
  probeMode = focusing == 0 && probes == 0 ? 0 : 1;
  return probeMode;
}

void TqqAlignProcedure_Class::AcquireEnd() { RemoteDisplayStatus(2); }

void TqqAlignProcedure_Class::StatusLine() {
  slitText.clear();
  // The crosshair fractions are shown as percent with Y's sign turned: crossX 0.123 reads 12.3 and
  // crossY 0.05 reads -5.0.
  statusLine = StrPrintf("X=%3.1f, Y=%3.1f, Intensity=%.3f, Gain=%.0f, %sPol=%.1f ", crossX * 100,
                         crossY * -100, intensity, gain, slitText.c_str(), TqqAlignPolRelative());
}

// ---- the Z alignment's hooks ----------------------------------------------------------

void TqqAutoAlignState::Configure() {
  // Set before the key is parsed, so a missing or unreadable entry leaves 70.
  zAlignAngle = 70.0;
  const std::string angle = HardwareCnfGetS("Focusing", "ZAlignAngle", "");
  if (!angle.empty()) std::sscanf(angle.c_str(), "%lf", &zAlignAngle);
  fastMode = 0;
  fastStart = 0;
}

void AcqFlagsSave() {
  const int n = std::clamp(TqqChannels.total, 0, kTqqMaxChannels);
  // There is one saved set, so a second save before the restore replaces the first. The clamp
  // keeps the copy inside the arrays.
  std::copy_n(TqqChanEnabled.begin(), n, TqqChanEnabledSaved.begin());
}

void AcqFlagsRestore() {
  const int n = std::clamp(TqqChannels.total, 0, kTqqMaxChannels);
  std::copy_n(TqqChanEnabledSaved.begin(), n, TqqChanEnabled.begin());
}

void TqqWvlRangeSelect(double start, double end) {
  if (DDE_mode.load() != 0) {
    DDE_GetDouble(start, "wvlstart=");
    DDE_GetDouble(end, "wvlend=");
  }
  // A reversed range shrinks to its start: 5000 to 4000 becomes 5000 to 5000. Both limits are
  // inclusive, so a channel at exactly 5000 is still selected.
  if (end < start) end = start;
  const int n = std::clamp(TqqChannels.total, 0, kTqqMaxChannels);
  for (int k = 0; k < n; ++k) {
    const double w = TqqChannelWvl(k);
    TqqChanEnabled[static_cast<std::size_t>(k)] = start <= w && w <= end ? 1 : 0;
  }
  TqqSelectChannels(-3);
}

int TqqAutoAlignState::MeasurePrepare() {
  ZStage_Class* z = ActiveZStage();
  // Read afresh before each step, so a cancel during one step skips those after it. The function
  // still returns 0 then; 1 means the alignment angle was refused.
  const auto running = [] { return HardCancelFlag.load() == 0; };
  if (running() && TqqAlignPolarizer > -999) {
    HardwareStatusText("Moving Polarizer ..." + std::string(26, ' '), 1);
    // The setting counts from the polarizer's zero: with Az1 at 3.2, 45 moves it to 48.2. Settings
    // of -999 or below leave it where it is.
    TqqPSG().TqqPolMoveTo(TqqPSG().Az1 + TqqAlignPolarizer);
  }
  if (running() && intensityMode == 0) {
    HardwareStatusText("Calculating DC Offset ..." + std::string(23, ' '), 1);
    TqqDcOffsetCorrect(10);
  }
  // Replaces the intensity kept from an earlier alignment, so that value is not carried into this
  // one.
  previousIntensity = 999.0;
  AngleBase_Class* base = CurrentAngleBase();
  if (running() && z != nullptr && z->alignAoi > 0 && base != nullptr) {
    HardwareStatusText("Setting angle of incidence ..." + std::string(26, ' '), 1);
    // A nonzero result is a failure. With alignAngleCheck at 0 it is passed over and the
    // preparation goes on.
    if (base->AngleSet(z->alignAoi, 0, 0) != 0 && z->alignAngleCheck != 0) {
      // The sample cannot be measured at the alignment angle: no alignment.
      HardCancelFlag = 1;
      HardwareStatusText(std::string(54, ' '), 1);
      return 1;
    }
  }
  if (running()) {
    // Without a Z stage the range runs from 0 to 1e9, which leaves the choice to the channels'
    // wavelengths or the remote values.
    TqqWvlRangeSelect(z != nullptr ? z->alignWvl[0] : 0.0, z != nullptr ? z->alignWvl[1] : 1e9);
    HardwareStatusText("Starting data acquisition ..." + std::string(26, ' '), 1);
    // At least 1, because MeasureIntensity divides by it.
    runningRevs = std::max(1, z != nullptr ? z->alignRevs : 1);
    TqqAcqStart(kTqqModeMeasure, runningRevs, 0);
  }
  HardwareStatusText(std::string(54, ' '), 1);
  return 0;
}

int TqqAutoAlignState::MeasureIntensity(int revolutions) {
  // This first reading is followed at once by another, and the values below come from the second.
  // If the hardware drops out at either, the function returns 0 with the previous intensity still
  // in place.
  GetData(0, 1);
  if (notinitall() != 0) return 0;
  GetData(0, std::max(1, revolutions));
  if (notinitall() != 0) return 0;
  const TqqPSG_Class& g = TqqPSG();
  const TqqAcqState& acq = TqqAcq;
  const bool rce = TqqAlignRce();
  const double gainNow = std::max(1, acq.gain);
  const int nMeasured = std::clamp(TqqChannels.count, 0, kTqqMaxChannels);
  const int total = std::clamp(TqqChannels.total, 0, kTqqMaxChannels);
  double dcSum = 0, acSum = 0;
  for (int k = 0; k < total; ++k) {
    const auto u = static_cast<std::size_t>(k);
    if (TqqChanEnabled[u] == 0) continue;
    dcSum += gainNow * g.DC[u];
    // Placed after the DC sum on purpose: enabled channels beyond the measured count still add to
    // the DC signal but have no share in the AC sum.
    if (k >= nMeasured) continue;
    double m = g.a2[u] * g.a2[u] + g.b2[u] * g.b2[u];
    if (rce) m += g.a4[u] * g.a4[u] + g.b4[u] * g.b4[u];
    acSum += gainNow * g.intensity[u] * std::sqrt(m);
  }
  // The gain multiplied into both sums cancels here. For DC values 0.5 and 0.7 over 10 revolutions
  // without the RCE flag, the result is 1.2 / 10 * 20 = 2.4 at any gain.
  const double f = 1.0 / (std::max(1, runningRevs) * gainNow);
  const double dcIntensity = dcSum * f * (rce ? 4 : 20);
  const double acIntensity = acSum * f * 4;
  const double value = intensityMode != 0 ? acIntensity : dcIntensity;
  currentIntensity = value;
  LastAlignSignal = value;
  const double series[13] = {value,
                             dcIntensity,
                             acIntensity,
                             acq.quadX * acq.quadSum,
                             acq.quadY * acq.quadSum,
                             acq.quadSum,
                             acq.quad2X,
                             acq.quad2Y * acq.quad2Sum,
                             acq.quad2Sum,
                             gainNow,
                             acq.quadX,
                             acq.quadY,
                             acq.quadSum};
  for (int i = 0; i < 13; ++i) measured[i] = static_cast<float>(series[i]);
  recordedSeries = 13;
  seriesCount = 1;
  return 0;
}

void TqqAutoAlignState::AcquireStop() {
  // The acquisition is stopped only on initialised, real hardware with an interrupt number; the
  // display status is reset in either case.
  if (TqqIntrNum != -1 && TqqSimulate == 0 && notinitall() == 0) TqqAcqStop();
  RemoteDisplayStatus(2);
}

void TqqAutoAlignState::StatusText(std::string* line) {
  // The object's status (the shared search's "Auto Aligning" label) stays:
  // the search shows it beside this line.
  if (line == nullptr) return;
  *line = StrPrintf("Intensity=%.3f, Gain=%d, Pol=%.1f", currentIntensity, TqqAcq.gain,
                    TqqAlignPolRelative());
}

void ResetTqqAlignObjects() {
  TqqChanEnabledSaved.fill(0);
  TqqAlignPolarizer = 45.0;
  TqqAutoAlignState& a = TqqAutoAlign();
  a.intensityMode = 0;
  a.previousIntensity = a.currentIntensity = 0;
  a.seriesCount = a.recordedSeries = 0;
  a.zAlignAngle = 70.0;
  a.fastMode = 0;
  // Keeps the divisor in MeasureIntensity valid before the next preparation.
  a.runningRevs = 1;
  TqqAlignProcedure().acquisitions = 0;
  TqqAlignProcedure().lastOk = 1;
}
