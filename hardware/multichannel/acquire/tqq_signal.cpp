/*
 * Carries out the hardware signal action, either as a dialog followed by the live display or as a
 * remote command whose keywords choose what is measured and how the reply is written. TqqSignal is
 * the entry: it handles the keywords that need no measurement first, then sets revolutions, kills
 * and gain, and passes through one chain of branches. Most measuring branches call SignalAcquire
 * and read the results from the shared generator tables, so their helpers are valid only after a
 * successful acquisition. Replies are built in DDE_Return. TqqDcOffsetCorrect, which measures the
 * dark level at each gain step, serves both the dialog and the remote command.
 */
#include "hardware/multichannel/acquire/tqq_signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_busy.h"
#include "core/base_dialog.h"
#include "core/hardware_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/shutter_wheel.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_live_display.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/dialogs/tqq_signal_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "remote/dde_args.h"

namespace {

int g_signalRevs = 10;
int g_signalNoDcData = 0;

bool SignalRce() { return RceDetConfig.rceFlag != 0; }

// The modulus of channel k's normalised harmonics (four with all4).
double SignalAc(int k, bool all4) {
  // a2 = 0.3 and b2 = 0.4 give 0.5. The result is relative to the channel's intensity, so callers
  // multiply by intensity for an absolute amplitude.
  const TqqPSG_Class& g = TqqPSG();
  double s = g.a2[k] * g.a2[k] + g.b2[k] * g.b2[k];
  if (all4) s += g.a4[k] * g.a4[k] + g.b4[k] * g.b4[k];
  return std::sqrt(s);
}

// Every channel selected, started, measured; the status.
int SignalAcquire(int revs) {
  TqqSelectChannels(-1);
  TqqAcqStart(kTqqModeMeasure, revs, 0);
  return GetData(0, revs);
}

// Returns the negative send result when the link fails, else the controller's status.
int SignalSetGain(int gain, int timeout) {
  CommandStart(0xB003, 0);
  SendShort(0xB003);
  SendShort(gain);
  const int sent = SendCmd(timeout, 2);
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  return sent < 0 ? sent : status;
}

// Packs the channels into integer codes between the smallest and the largest value, so that the
// reply stays short. The two forms differ: the DC header carries minimum and maximum, the AC
// header minimum and scale.
void SignalNormDump(bool ac) {
  const int n = TqqChannels.count;
  const TqqPSG_Class& g = TqqPSG();
  std::vector<double> v(static_cast<std::size_t>(n));
  double lo = 1e10, hi = -1e10;
  for (int k = 0; k < n; ++k) {
    v[static_cast<std::size_t>(k)] = ac ? SignalAc(k, true) * g.intensity[k] : g.DC[k];
    lo = std::min(lo, v[static_cast<std::size_t>(k)]);
    hi = std::max(hi, v[static_cast<std::size_t>(k)]);
  }
  // Equal values have no spread to scale: every code is 0.
  const double span = hi > lo ? hi - lo : 0.0;
  if (!ac) {
    // With a range of 100 to 300, the value 150 becomes 2499.75 + 0.5, cut to code 2500.
    DDE_Return = StrPrintf("%10d\r%9.4f\r%9.4f", n, lo, hi);
    for (double x : v)
      DDE_Return +=
          StrPrintf("\r%4d", span > 0 ? static_cast<int>((x - lo) * 9999 / span + 0.5) : 0);
  } else {
    // The receiver gets a value back as lo + code / s. A range of 0 to 0.5 gives s = 199998, and
    // 0.25 becomes code 50000.
    const double s = span > 0 ? 99999 / span : 0.0;
    DDE_Return = StrPrintf("%20d\r%19.9f\r%19.9f", n, lo, s);
    for (double x : v) DDE_Return += StrPrintf("\r%5d", static_cast<int>((x - lo) * s + 0.5));
  }
}

// Fills out with the first detector's mean, the UV, DUV and NIR bands and the second detector's
// mean, in that order. With ac false the twoOmega and unnormalized choices have no effect. An
// empty range yields 0 instead of a division by zero.
void SignalAverages(bool ac, bool twoOmega, bool unnormalized, double out[5]) {
  const TqqPSG_Class& g = TqqPSG();
  const int n = TqqChannels.count, n1 = TqqChannels.count1, n2 = n - n1;
  auto val = [&](int k) {
    if (!ac) return g.DC[k];
    const double a = SignalAc(k, !twoOmega);
    return unnormalized ? a * g.intensity[k] : a;
  };
  double uv = 0, ave = 0, det2 = 0, duv = 0, nir = 0;
  for (int k = 0; k < n; ++k)
    if (k <= 0.1 * n) uv += val(k);
  uv = n > 0 ? uv / (0.1 * n) : 0;
  for (int k = 0; k < n1; ++k) ave += val(k);
  ave = n1 > 0 ? ave / n1 : 0;
  for (int k = n1; k < n; ++k) det2 += val(k);
  det2 = n2 > 0 ? det2 / n2 : 0;
  // With fewer than three channels the divisor is the channel count, so this stays a true mean;
  // the same holds for the last three below.
  for (int k = 0; k < 3 && k < n; ++k) duv += val(k) / std::min(3, n);
  for (int k = std::max(0, n - 3); k < n; ++k) nir += val(k) / std::min(3, n);
  // The display scale depends on the instrument: a mean DC of 0.5 is reported as 2 with the
  // rotating compensator and as 10 without it.
  const double f = SignalRce() ? 4 : 20;
  out[0] = ave * f, out[1] = uv * f, out[2] = duv * f, out[3] = nir * f;
  out[4] = det2 * (SignalRce() ? 4 : 1);
}

void SignalDefault(int revs) {
  if (TqqMeasure(revs, 1) == 0) return;  // the acquisition's message is the reply
  const TqqPSG_Class& g = TqqPSG();
  const bool fourier = DDE_HasKey("fourier");
  // A calibrated system answers with psi and delta of the measurement channels. Otherwise, or with
  // the fourier key, the reply holds coefficients and runs over the alignment channels too.
  if (SystemNotCalibrated.load() == 0) {
    TqqReduce(0, 100000.0f, 0);
    if (!fourier) {
      DDE_Return.clear();
      for (int k = 0; k < TqqChannels.count; ++k)
        DDE_Return += StrPrintf("%.5f,%.5f,", g.Psi[k], g.Delta[k]);
      return;
    }
  }
  // Cleared only after a successful measurement, so that a failure's message is not lost.
  DDE_Return.clear();
  const bool bars = DDE_HasKey("errorbars");
  for (int k = 0; k < TqqChannels.total; ++k) {
    if (!bars)
      DDE_Return += StrPrintf("%.5f,%.5f,", g.a2[k], g.b2[k]);
    else if (SignalRce())
      DDE_Return += StrPrintf("%.5f,%.5f,%.5f,", g.a4[k], g.b4[k], g.coefErr[k]);
    else
      DDE_Return += StrPrintf("%.5f,%.5f,%.5f,", g.a2[k], g.b2[k], g.coefErr[k]);
  }
}

// Closes every present shutter and the wheel: false (message shown) when
// one does not confirm.
bool SignalCloseShutters() {
  // Stops at the first shutter that does not confirm; the ones after it and the wheel are then not
  // moved.
  for (Shutter_Class& s : TqqShutters)
    if (s.enabled != 0 && s.Shutter_Close() == 0) {
      ShowErrorBoxLoggedFlagS(
          StrPrintf("%s did not close: the DC offsets were not measured and the previous ones "
                    "are kept.",
                    s.name),
          1);
      return false;
    }
  if (ShutterWheel().enable != 0) ShutterWheel().ShutterWheelClose();
  return true;
}

}  // namespace

// Closes the beam, measures the dark level at each gain step into separate buffers and puts them
// in force only if all steps succeed. Gain, busy state and corrFactor are restored at the end,
// whether or not the measurement worked. Returns 1 on success, else 0.
int TqqDcOffsetCorrect(int revs) {
  RceDetConfig_Record& r = RceDetConfig;
  const float keptFactor = r.corrFactor;
  // Held at 0 while the dark level is measured; both ways out of the function must put it back.
  r.corrFactor = 0;
  const bool rce = SignalRce();
  bool anyShutter = ShutterWheel().enable != 0;
  for (const Shutter_Class& s : TqqShutters) anyShutter = anyShutter || s.enabled != 0;
  if (rce && !anyShutter)
    ShowErrorBoxFlag("Block the beam for the DC Offset Correction, and hit 'OK'", 1);
  // No offset table has been touched yet, so leaving here keeps the previous offsets.
  if (!SignalCloseShutters()) {
    r.corrFactor = keptFactor;
    for (Shutter_Class& s : TqqShutters)
      if (s.enabled != 0 && s.openLevel == 1) s.Shutter_Open();
    return 0;
  }
  if (!rce) revs = std::min(revs, 25);
  revs = std::clamp(revs, 1, 2000);
  AppBusyOn();
  TqqPSG_Class& g = TqqPSG();
  // The number of gain steps is limited to the rows that the offset table has.
  const int steps = std::clamp(rce ? TqqMaxGainNum : 10, 0, kTqqGainRows);
  // The table is saved and then zeroed, since offsets still in force would be taken out of the
  // very readings that are to define them. The copy treats the two-dimensional table as one
  // contiguous run.
  std::vector<float> kept(&g.dcOffset[0][0], &g.dcOffset[0][0] + kTqqGainRows * kTqqMaxChannels);
  for (auto& row : g.dcOffset) std::fill(std::begin(row), std::end(row), 0.0f);
  std::vector<float> fresh(kept.size(), 0.0f);
  // The multi-revolution path takes its offsets per buffer position, with
  // the previous ones out of the readings while it measures.
  const bool multiRev = TqqIntrNum == -1;
  const std::vector<double> keptMultiRev = MultiRev.darkOffset;
  if (multiRev) std::fill(MultiRev.darkOffset.begin(), MultiRev.darkOffset.end(), 0.0);
  std::vector<double> freshMultiRev(MultiRev.darkOffset.size(), 0.0);
  const int elements = std::min(kTqqMaxChannels, TqqChannels.total + std::max(0, r.corrCount));
  bool ok = true;
  // Each pass sets a gain, restarts the acquisition and discards TqqAcq.kills revolutions before
  // the one reading that counts.
  for (int i = 0; i < steps && ok; ++i) {
    SignalSetGain(i, 5000);
    TqqSelectChannels(-1);
    TqqAcqStart(kTqqModeMeasure, revs, 0);
    TqqDiscardRevs(TqqAcq.kills);
    ok = GetData(0, revs) == kTqqAcqValid;
    if (TqqIntrNum != -1) TqqAcqStop();
    if (!ok) break;
    if (multiRev) {
      multirev_Class& m = MultiRev;
      // The row follows the gain setting the controller reported, not the loop counter, because
      // Tqq_GetData looks the offset up by that setting.
      const int row = TqqAcq.gainSetting;
      if (row >= 0 && row < m.nblks)
        for (int c = 0; c < m.nactual; ++c) {
          // Averaged over a full revolution's blocks. curRaw is already divided by revolutions and
          // gain, and the offset stays on that scale because Tqq_GetData subtracts it after the
          // same division.
          double sum = 0;
          for (int b = 0; b < m.nblks; ++b)
            sum += m.curRaw[static_cast<std::size_t>(c + b * m.nactual)];
          freshMultiRev[static_cast<std::size_t>(row * m.nactual + c)] = sum / m.nblks;
        }
    }
    // Unlike the multi-revolution offsets, these are multiplied back by the gain and so stored at
    // the scale of the amplified reading.
    for (int k = 0; k < elements; ++k)
      fresh[static_cast<std::size_t>(i * kTqqMaxChannels + k)] =
          static_cast<float>(g.DC[k] * std::max(1, TqqAcq.gain));
  }
  // A measurement that failed leaves the previous offsets in force.
  std::copy(ok ? fresh.begin() : kept.begin(), ok ? fresh.end() : kept.end(), &g.dcOffset[0][0]);
  // Both tables switch together, so a failed run cannot leave new offsets in one and old ones in
  // the other.
  if (multiRev) MultiRev.darkOffset = ok ? freshMultiRev : keptMultiRev;
  if (ok && rce) RceDcOffset_Write();
  if (rce) {
    for (Shutter_Class& s : TqqShutters)
      if (s.enabled != 0) (s.openLevel == 1 ? s.Shutter_Open() : s.Shutter_Close());
    if (ShutterWheel().enable != 0) ShutterWheel().ShutterWheelRestore();
    if (!anyShutter) ShowInfoBoxFlag("UnBlock the beam, and hit 'OK'", 1);
  } else {
    TqqShutters[0].Shutter_Open();
  }
  // The loop left the controller at its last gain step; this replaces that setting, also after a
  // failed run.
  SignalSetGain(-1, 10000);
  AppBusyOff();
  r.corrFactor = keptFactor;
  return ok ? 1 : 0;
}

// Returns 1 when a remote command was handled, even if it failed, so the outcome has to be read
// from DDE_Return. Simulation and the dialog path return 0.
int TqqSignal() {
  if (TqqSimulate != 0) return 0;
  const bool remote = DDE_mode.load() != 0;
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    // Only a remote command with the readfile key goes on without initialised hardware.
    if (!(remote && DDE_HasKey("readfile"))) return 0;
  }
  if (!remote) {
    TqqSignalDlg_Class& dlg = TqqSignalDlg();
    dlg.dcOffset = TqqDcOffsetCorrect;
    if (DialogDisplay(&dlg) != 1) return 0;
    TqqLiveDisplay(dlg);  // the settings OK returned
    return 0;
  }
  const TqqPSG_Class& g = TqqPSG();
  TqqAcqState& a = TqqAcq;
  // Answers from the values of the last acquisition and leaves the settings below unchanged.
  if (DDE_HasKey("getsensordata")) {
    DDE_Return = StrPrintf(
        "AlignX=%f, AlignY=%f, Intensity=%f, PhaseAngle=%f, PhaseJitter=%f, PhaseMSE=%f, "
        "Phase1A=%f, Phase1B=%f, Phase2A=%f, Phase2B=%f",
        a.quadX, a.quadY, a.quadSum, static_cast<double>(a.phase), 0.0, 0.0,
        static_cast<double>(a.statusFloats[0]), static_cast<double>(a.statusFloats[1]),
        static_cast<double>(a.statusFloats[2]), static_cast<double>(a.statusFloats[3]));
    return 1;
  }
  // Set anew by each command that gets this far, so the option does not carry over to the next
  // one. TqqMultiRevLoad reads it when it normalises.
  a.noPhaseCorr = DDE_HasKey("nophasecorr") ? 1 : 0;
  DDE_Return.clear();
  if (DDE_HasKey("shutter=closed") || DDE_HasKey("shutter=open")) {
    Shutter_Class& s = TqqShutters[0];
    // If both keys are given, closing wins.
    const bool close = DDE_HasKey("shutter=closed");
    // A move the controller did not confirm is no success.
    if ((close ? s.Shutter_Close() : s.Shutter_Open()) == 0)
      ShowErrorBoxS(StrPrintf(close ? "%s did not close" : "%s did not open", s.name));
    return 1;
  }
  int revs = 10;
  TqqRevsFromArgs(&revs);
  revs = std::clamp(revs, 1, 2000);
  g_signalRevs = revs;
  // The value is kept in the shared acquisition state, so it also holds for later commands that do
  // not give it.
  DDE_GetInt(a.kills, "kills=");
  if (DDE_HasKey("calcdcoffset")) {
    if (TqqDcOffsetCorrect(revs) != 0) DDE_Return += "OK";
    return 1;
  }
  // No branch below returns early, so the status set here is replaced by the one at the end.
  RemoteDisplayStatus(4);
  int gain = 0;
  if (DDE_GetInt(gain, "gainnum=")) SignalSetGain(gain, 5000);
  const int n = TqqChannels.count;
  // Large detectors send every fourth channel in the per-channel replies: 500 channels give 125
  // values.
  const int step = n > 250 ? 4 : 1;
  // Only the first matching branch runs when several of these keys are given.
  if (DDE_HasKey("dcallnorm") || DDE_HasKey("ac2norm")) {
    if (SignalAcquire(revs) == kTqqAcqValid) SignalNormDump(DDE_HasKey("ac2norm"));
    TqqAcqStop();
  } else if (DDE_HasKey("nodcdata")) {
    DDE_GetInt(g_signalNoDcData, "nodcdata=");
    DDE_Return = "OK";
  } else if (DDE_HasKey("sendbytes")) {
    // Times the link: the same request is repeated and the mean round trip is returned in ms. The
    // clamps keep the divisor at 1 or more and the reply at 4 * 4000 + 2 = 16002 bytes or less.
    int bytes = 1, ave = 10;
    DDE_GetInt(bytes, "sendbytes=");
    DDE_GetInt(ave, "ave=");
    bytes = std::clamp(bytes, 0, 4000);
    ave = std::max(1, ave);
    double sum = 0;
    for (int i = 0; i < ave; ++i) {
      CommandStart(0x6108, 0);
      SendShort(0x6108);
      SendShort(bytes);
      const std::uint32_t t0 = TickMs();
      SendCmd(5000, 4 * bytes + 2);
      sum += static_cast<double>(TickMs() - t0);
      CommandEnd();
    }
    DDE_Return = StrPrintf("%.1f", sum / ave);
  } else if (DDE_HasKey("ad_deinit")) {
    CommandStart(0xB007, 0);
    SendShort(0xB007);
    SendCmd(500, 2);
    CommandEnd();
    DDE_Return = "OK";
  } else if (DDE_HasKey("fouriernoise") || DDE_HasKey("nlcorrect") || DDE_HasKey("rawdata") ||
             DDE_HasKey("stopmotor")) {
    const char* which = DDE_HasKey("fouriernoise") ? "fouriernoise"
                        : DDE_HasKey("nlcorrect")  ? "nlcorrect"
                        : DDE_HasKey("rawdata")    ? "rawdata"
                                                   : "stopmotor";
    // The detector diagnostics live above the acquisition.
    if (!ports::Hardware().MultichannelDiagnostic(which, revs))
      ShowErrorBoxS(StrPrintf("hardsignal(%s) is not available yet", which));
  } else if (DDE_HasKey("aveintensities")) {
    if (SignalAcquire(revs) == kTqqAcqValid) {
      double dc[5], ac[5];
      const bool two = DDE_HasKey("2omegaonly"), un = DDE_HasKey("unnormalized");
      SignalAverages(false, two, un, dc);
      SignalAverages(true, two, un, ac);
      // The second detector's figures are added only when it has channels, so the reply's length
      // depends on the instrument.
      const bool det2 = TqqChannels.count2 > 0;
      std::string text =
          det2 ? StrPrintf("Ave.=%.3f, Gain=%d, UV=%.3f, DUV=%.4f, NIR=%.4f, AveDet#2=%.3f", dc[0],
                           a.gainSetting, dc[1], dc[2], dc[3], dc[4])
               : StrPrintf("Ave.=%.3f, Gain=%d, UV=%.3f, DUV=%.4f, NIR=%.4f", dc[0], a.gainSetting,
                           dc[1], dc[2], dc[3]);
      DDE_Return =
          det2 ? StrPrintf(
                     "%s, Ave_AC=%.4f, UV_AC=%.4f, DUV_AC=%.4f, NIR_AC=%.4f, Ave_AC_Det#2=%.4f",
                     text.c_str(), ac[0], ac[1], ac[2], ac[3], ac[4])
               : StrPrintf("%s, Ave_AC=%.4f, UV_AC=%.4f, DUV_AC=%.4f, NIR_AC=%.4f", text.c_str(),
                           ac[0], ac[1], ac[2], ac[3]);
    }
    TqqAcqStop();
  } else if (DDE_HasKey("intensity")) {
    // The amplitude uses all four coefficients with the rotating compensator and only a2 and b2
    // without it, and is scaled back by the intensity.
    if (SignalAcquire(revs) == kTqqAcqValid)
      for (int k = 0; k < n; k += step)
        DDE_Return +=
            StrPrintf(SignalRce() ? "%.2f," : "%.4f,", SignalAc(k, SignalRce()) * g.intensity[k]);
    TqqAcqStop();
  } else if (DDE_HasKey("dcallchansig")) {
    // Multiplying by the gain gives the signal as the detector delivered it, not the
    // gain-corrected value.
    if (SignalAcquire(revs) == kTqqAcqValid)
      for (int k = 0; k < n; k += step) DDE_Return += StrPrintf("%.2f,", a.gain * g.DC[k]);
    TqqAcqStop();
  } else {
    SignalDefault(revs);
  }
  // Not added to an error reply, so that its text stays as it was reported.
  if (DDE_HasKey("kills") && DDE_Return.rfind("Error", 0) != 0)
    DDE_Return += StrPrintf(", kills=%d", a.kills);
  RemoteDisplayStatus(2);
  return 1;
}
