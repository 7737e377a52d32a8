// The signal display's run: the command and its callers (menu 8013, the
// key chords, the remote "hardsignal"), its settings dialog, the
// acquisition of a pass, the one-shot measurement of a remote command and
// the pass loop with its limits, keys and speed test.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/base_dialog.h"
#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "core/profile_files.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/acquisition/das_buf_info.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "platform/message_box.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"

namespace {

constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;
constexpr int kSignalChannel = 1;  // the signal display's detector channel
constexpr int kScanChannel = 0;

bool Remote() { return DDE_mode.load() != 0; }
bool Cancelled() { return HardCancelFlag.load() != 0; }
bool ReplyIsError() { return DDE_Return.rfind("Error", 0) == 0; }

// The settings dialog of the display: the detector and the revolutions.
class DisplaySigDlg_Class final : public BaseDialog_Class {
 public:
  DisplaySigDlg_Class() { template_name = "DRUX_DISPLAYSIG_DLG"; }
  int BaseDialog_ExchangeAll() override {
    static const int kRadios[4] = {14001, 14003, 14004, 14006};
    const Mono_Class* mono = CurMono;
    DlgEnableItem(14003, mono != nullptr && mono->AuxRTActive != 0 ? 1 : 0);
    DlgShowEnableItem(14004, mono != nullptr && mono->RefRTActive != 0 ? 1 : 0);
    DlgShowEnableItem(14006, mono != nullptr && mono->AuxMainActive != 0 ? 1 : 0);
    DlgExchangeRadio(kRadios, 4, detector);
    DlgExchangeInt(211, ::Revs);
    return 0;
  }
  int BaseDialog_InitDisplay() override {
    const Mono_Class* mono = CurMono;
    detector = 0;
    if (mono != nullptr) {
      if (mono->AuxRTActive != 0 && mono->UseAuxRT != 0)
        detector = 1;
      else if (mono->RefRTActive != 0 && mono->UseRefRT != 0)
        detector = 2;
      else if (mono->AuxMainActive != 0 && mono->UseAuxMain != 0)
        detector = 3;
    }
    exchange_direction = 1;
    BaseDialog_ExchangeAll();
    return 1;
  }
  int BaseDialog_OkLocal(INT_PTR& result) override {
    exchange_direction = 0;
    BaseDialog_ExchangeAll();
    ::Revs = std::max(::Revs, 1);
    if (Mono_Class* mono = CurMono) {
      mono->UseAuxRT = detector == 1 ? 1 : 0;
      mono->UseRefRT = detector == 2 ? 1 : 0;
      mono->UseAuxMain = detector == 3 ? 1 : 0;
    }
    result = 1;
    return 0;
  }
  int detector = 0;
};

DisplaySigDlg_Class DisplaySigDlg;

double Wavelength() { return CurMono != nullptr ? CurMono->MonoWvlGet() : 0.0; }

void MonoWake() {
  if (CurMono != nullptr) CurMono->MonoSleepDeactivate();
}

}  // namespace

// The analyser harmonic's phase in (-180, 180], less the polarizer's with
// "tesmorhack".
double SignalAnalyserPhase(int tesmorhack, double* pol_phase) {
  double ph = std::atan2(CurPoint_Cor_Beta(), CurPoint_Cor_Alpha()) * kRadToDeg;
  if (tesmorhack != 0) {
    const PSG_Class& psg = *CurrentPsg();
    double v = 2 * (psg.PolPos() - psg.Polarizer.ps);
    if (v <= ph - 360)
      v += 360;
    else if (v > ph + 360)
      v -= 360;
    *pol_phase = v;
    ph -= v;
  }
  if (ph <= -180) ph += 360;
  if (ph > 180) ph -= 360;
  return ph;
}

namespace {

const char* kWhiteLight =
    "This signal display procedure will use the white light setting of the monochromator."
    "\n\nThis will likely overload the DRUX detector and produce undefined results."
    "\n\nThis procedure is generally not recommended."
    "\n\nDo you want to continue anyway?\n\n";

}  // namespace

// The reduction of the current raw point into the point result; zero
// values when the system is not calibrated.
void SignalReducePoint() {
  PsgPointResultRec& r = PsgPointResult;
  r.psi = r.delta = r.psiErr = r.deltaErr = 0;
  if (SystemNotCalibrated.load() != 0) return;
  const int kept = DL_Acquire.load();
  DL_Acquire = 0;
  CurrentPsg()->PointQuickReduce(0);
  DL_Acquire = kept;
}

void SignalRawDataPoint(int rawdata) {
  if (rawdata != 1 && rawdata != 2) return;
  // The controller's own table of the buffer just taken; a table not read
  // anew (a lost link, a bad reply, a controller that keeps none) leaves
  // the point as the program reduced it rather than show an older one.
  if (GetRawHarmonics() != kStatusAccepted || notinitall() != 0) return;
  const RawHarmonicsTable& t = RawHarmonics();
  const RawHarmonicRow& r7 = t.rows[7];
  const RawHarmonicRow& r9 = t.rows[9];
  const double a7 = 1000 * r7.A, b7 = 1000 * r7.B, a9 = 1000 * r9.A, b9 = 1000 * r9.B;
  const PSG_Class& g = *CurrentPsg();
  RawPoint& p = CurrentRawPoint();
  // The pairs stand unnormalised in both places, so the values shown are
  // the controller's raw ones.
  RawPoint_SetFc(p, 0, g.HarmonicNorm, a7, b7, a7, b7);
  RawPoint_SetFc(p, 1, g.HarmonicF, a9, b9, a9, b9);
  RawPoint_SetMainHarmonic(p, g.HarmonicF, a9, b9, a9, b9, g.HarmonicF, a9, b9, a9, b9);
}

int SignalDisplay_Class::Acquire() {
  if (noscan == 0 || n_pass == 1) {
    const int per_rev = CurrentPsg()->Timing.nscan;
    int n = std::max(n_pts, 0);
    if (per_rev > 0) n = std::min(n, per_rev);
    buf.assign(static_cast<std::size_t>(n), 0.0);
    overload = AcquireSamples(n, buf) != 0 ? 1 : 0;
  }
  txt_overload = overload != 0 ? "Overloaded, " : "";
  const int ii = DetChannels()[kSignalChannel].slotStep;
  txt_ii = ii == 1 ? "" : StrPrintf(", ii=%d", ii);
  return 0;
}

int SignalDisplay_Class::Measure() {
  HardwareAction action("Signal", 1, 0);
  AngleBase_Class* base = CurrentAngleBase();
  if (base != nullptr) base->AngleSet(base->AngleGet(), 0, 0);
  DetChannel& c = DetChannels()[fixedslit != 0 ? kSignalChannel : kScanChannel];
  const int keptClose = c.allowClose, keptOpen = c.allowOpen;
  if (fixedslit != 0) c.allowClose = c.allowOpen = 0;
  const int result = MeasWithOverload(c, ::Revs);
  c.allowClose = keptClose, c.allowOpen = keptOpen;
  overload = result != 0 && result != kAcqNotMeasured ? 1 : 0;
  WaitWithMessages(0);
  // A lost link or an initialisation gone leaves the error it was told
  // with as the reply: no values of an earlier reading are sent.
  if (result == kAcqNotMeasured || notinitall() != 0) {
    if (!ReplyIsError()) ShowErrorBox("Hardware not initialized");
    return 0;
  }
  // An overload is no failure: the box that told of it during a remote
  // command gives way to the result with its prefix.
  if (overload != 0 && Remote() && ReplyIsError()) DDE_Return = "OK";
  SignalReducePoint();
  phase = SignalAnalyserPhase(tesmorhack, &pol_phase);
  txt_overload = overload != 0 ? "Overloaded: " : "";
  MonoWake();
  ResultText(txt_overload, txt_status);
  if (Remote() && !ReplyIsError()) DDE_Return = txt_status;
  return 0;
}

int SignalDisplay_Class::Loop(int detailed_switch, int time_limit) {
  PSG_Class& psg = *CurrentPsg();
  GainStateGuard gains(psg, psg.gainTableLoaded);
  speed = 0;
  ScopeDlg.max_time = time_limit;
  detailed = ScopeDlg.detailed_sel = detailed_switch;
  ScopeDlg.data_to_exp = time_limit < 0 ? 1 : 0;
  ScopeDlg.display_mode = 1;
  // Scope mode starts with the Scope Display dialog in place of the plain
  // settings dialog: [Hardware] "ScopeMode" as the initialisation read it,
  // or what "hardinfo(scopemode=)" set since.
  ScopeDlg.scope_mode = ScopeMode.load() != 0 ? 1 : 0;
  use_scope_dlg = ScopeDlg.scope_mode;
  ScopeDlg.noise_test = 0;
  ScopeDlg.bkgd_req = ScopeDlg.restart_req = 0;
  erase_req = reset_req = 0;
  fullbuffer = 0;
  dump_failure_told = 0;
  fit_harmonics.clear();
  fit_harmonics.push_back(0);
  if (psg.HarmonicF > 0) fit_harmonics.push_back(psg.HarmonicF);
  if (psg.HarmonicNorm > 0 && psg.HarmonicNorm != psg.HarmonicF)
    fit_harmonics.push_back(psg.HarmonicNorm);
  fit_a.assign(fit_harmonics.size(), 0);
  fit_b.assign(fit_harmonics.size(), 0);
  ResetOptions();
  if (ParseOptions() != 0) return 0;
  // "noisetime=" of a remote command stands for the time argument, a
  // negative one recording as the menu's does.
  ScopeDlg.data_to_exp = ScopeDlg.max_time < 0 ? 1 : 0;
  if (useb == 0) return 0;
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  if (!Remote()) {
    ScopeDlg.noise_test = ScopeDlg.max_time != 0 ? 1 : 0;
    if (DialogDisplay(use_scope_dlg != 0 ? static_cast<BaseDialog_Class*>(&ScopeDlg)
                                         : static_cast<BaseDialog_Class*>(&DisplaySigDlg)) != 1)
      return 0;
    if (Wavelength() == 0 &&
        platform::MessageBox(
            MainWindowHandle.load(), kWhiteLight, "Signal Display",
            platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2,
            false) != IDYES)
      return 0;
  } else {
    WaitWithMessages(0);
    ApplyGain();
    ScopeDlg.noise_test = ScopeDlg.max_time != 0 || ScopeDlg.max_pts > 0 || speed > 0 ? 1 : 0;
    MonoWake();
    if (ScopeDlg.noise_test == 0) {
      Measure();
      return 0;
    }
  }
  if (speed > 0) ScopeDlg.noise_test = 0;
  HardwareAction action("Signal", 1, 0);
  if (Mono_Class* mono = CurMono) {
    const double wvl = mono->MonoWvlGet();
    if (wvl > 0) mono->Wvl(static_cast<float>(wvl));
  }
  if (AngleBase_Class* base = CurrentAngleBase()) base->AngleSet(base->AngleGet(), 0, 0);
  if (ScopeDlg.shuttered != 0 && CurMono != nullptr) CurMono->FilterShutterOn();
  MonoWake();
  first_pass = 1;
  key_restart = key_next_mode = key_settings = 0;
  SurfaceBegin();
  int restarts = 0;
  // The run's averages into their dump files, when it measured.
  auto dump_averages = [&] {
    if (n_meas <= 0) return;
    OpenDumpFiles(0, 1);
    DumpAveStd();
  };
  auto restart = [&] {
    if (restarts > 0) dump_averages();
    SizeBuffers();
    RunReset();
    ResetTraces();
    HardwareLivePlotClear();
    ++restarts;
  };
  restart();
  while (!Cancelled() && n_meas_shown < max_meas - 1) {
    ++n_pass;
    // The keys and paints of the window, once per pass.
    WaitWithMessages(0);
    if (Cancelled()) break;
    if (ScopeDlg.noise_test != 0 && static_cast<std::int32_t>(TickMs() - t_run_end) > 0) {
      HardCancelFlag = 1;
      break;
    }
    if (key_settings.exchange(0) != 0) {
      // The settings while the display runs; Cancel ends the display.
      use_scope_dlg = 1;
      const int shutteredBefore = ScopeDlg.shuttered, viewBefore = ScopeDlg.spectrum_view;
      if (DialogDisplay(&ScopeDlg) != 1) {
        HardCancelFlag = 1;
        break;
      }
      if (ScopeDlg.shuttered != shutteredBefore) {
        if (Mono_Class* mono = CurMono)
          ScopeDlg.shuttered != 0 ? mono->FilterShutterOn() : mono->FilterShutterOff();
        ScopeDlg.restart_req = 1;
      }
      if (ScopeDlg.spectrum_view != viewBefore) spectrum_view_changed = 1;
      if (ScopeDlg.restart_req != 0) {
        ScopeDlg.restart_req = 0;
        restart();
      }
      if (ScopeDlg.bkgd_req != 0) {
        // The co-added average becomes the background taken off each buffer.
        ScopeDlg.bkgd_req = 0;
        bkgd_norm = buf_stats.mean;
        bkgd_disp.assign(bkgd_norm.size(), 0.0);
      }
    }
    if (key_next_mode.exchange(0) != 0) {
      // Modes step through the Scope Display dialog's five once it is in
      // use.
      if (use_scope_dlg != 0) ScopeDlg.display_mode = ScopeDlg.display_mode % 5 + 1;
    } else if (key_restart.exchange(0) != 0) {
      dump_averages();
      n_spec_coadd = n_coadd = n_meas = 0;
      buf_stats.Clear();
      fstats = FourierStats_Class{};
    }
    if (n_meas == 0) OpenDumpFiles(1, 0);
    const int mode = ScopeDlg.display_mode;
    if (mode >= 1 && mode <= 3 && (mode_prev < 1 || mode_prev > 3)) erase_req = 1;
    if (mode == 4 && mode_prev != 4) erase_req = 1;
    if (mode <= 4 && mode_prev == 5) reset_req = 1;
    if (mode == 5 && mode_prev != 5) reset_req = 1;
    if ((ScopeDlg.spectrum_view != 0) != (spectrum_prev != 0)) reset_req = 1;
    Acquire();
    // A lost link ends the display with the error that told of it.
    if (notinitall() != 0) {
      HardCancelFlag = 1;
      break;
    }
    if (first_pass != 0 && n_pts > 1) {
      reset_req = 1;
      first_pass = 0;
    }
    BufferStats();
    p2p = buf_max - buf_min;
    const double g = CurPoint_Gain() != 0 ? CurPoint_Gain() : 1.0;
    p2p_mv = p2p / full_scale * 20 * 1000 / g;
    const int len = static_cast<int>(buf.size());
    while (ScopeDlg.extract_step > 1 && len % ScopeDlg.extract_step != 0) --ScopeDlg.extract_step;
    if (ScopeDlg.extract_step < 1) ScopeDlg.extract_step = 1;
    if (ScopeDlg.extract_offset >= ScopeDlg.extract_step)
      ScopeDlg.extract_offset %= ScopeDlg.extract_step;
    if (ScopeDlg.extract_fc != 0)
      ExtractSpectrum();
    else
      ScopeDlg.spectrum_view = 0;
    SignalReducePoint();
    SignalRawDataPoint(rawdata);
    phase = SignalAnalyserPhase(tesmorhack, &pol_phase);
    if (ScopeDlg.data_to_exp != 0) RecordHarmonics();
    StatusText();
    FourierStats_Add(fstats, CurPoint_DC(), CurPoint_DCPhase(), CurPoint_Cor_Alpha(),
                     CurPoint_Cor_Beta(), 0, 0);
    n_meas = fstats.num;
    RunningStats_AddWeighted(noise_a_stats, CurPoint_NoiseA(), 1.0);
    RunningStats_AddWeighted(noise_b_stats, CurPoint_NoiseB(), 1.0);
    n_meas_shown = n_meas;
    if (ScopeDlg.noise_test != 0 || mode == 5) {
      StatsText("\n");
      txt_log += "\n" + txt_status;
    }
    if (reset_req != 0 || erase_req != 0) {
      for (SignalTrace& t : traces_sig) t.points = t.prev_points = PointArray{};
      for (SignalTrace& t : traces_fit) t.points = t.prev_points = PointArray{};
      if (reset_req != 0) ResetTraces();
      reset_req = erase_req = 0;
    }
    {
      // The new status text and the new frame appear in one repaint: the
      // window played each frame twice a pass otherwise, the first time
      // only to show the text beside the previous frame.
      platform::DeferredUpdates together;
      HardwareStatusText(txt_log);
      if (ScopeDlg.noise_test == 0 && n_pts > 1 && !(speed > 0 && nodraw != 0 && n_pass > 1)) {
        if (ScopeDlg.spectrum_view == 0) {
          if (mode >= 1 && mode <= 3) DrawSignal();
          if (mode == 4) DrawStatsGraph();
        } else if (mode >= 1 && mode <= 3) {
          DrawSpectrum();
        } else if (mode == 4) {
          DrawSpectrumStd();
        }
      }
    }
    if (ScopeDlg.noise_test != 0 &&
        (static_cast<std::int32_t>(TickMs() - t_run_end) > 0 || n_meas_shown > ScopeDlg.max_pts))
      HardCancelFlag = 1;
    if (speed > 0) {
      if (n_pass == 1) speed_t0 = TickMs();
      if (n_pass >= speed) {
        {
          HardCancelFlag = 1;
          speed_time = static_cast<std::uint32_t>(TickMs() - static_cast<std::uint32_t>(speed_t0));
          const double t = std::max(speed_time, 1e-3);
          const std::string text = StrPrintf(
              "useb=%d, noscan=%d, nodraw=%d, autoscale=%d, npts=%d, n=%d, time=%.2f mS, "
              "revfreq=%.3f Hz, revtime=%.3f mSec",
              useb, noscan, nodraw, classic_autoscale, n_pts, speed, speed_time, 1000.0 * speed / t,
              speed_time / speed);
          if (Remote() && !ReplyIsError()) DDE_Return = text;
          LogMessageS(text);
        }
      }
    }
    mode_prev = mode;
    spectrum_prev = ScopeDlg.spectrum_view;
    DumpLines();
  }
  if (restarts > 0) dump_averages();
  CloseDumpFiles(1, 1);
  MonoWake();
  if (ScopeDlg.noise_test != 0 && !ReplyIsError() && n_meas > 0) {
    StatusText();
    LogMessageS("\n" + txt_log + txt_status);
    if (Remote()) {
      std::string result;
      ResultText(txt_overload.empty() ? "" : "Overloaded: ", result);
      StatsText("\r\n");
      DDE_Return = result + txt_status;
    }
  }
  if (ScopeDlg.max_time < 0 || classic_spectrum != 0) {
    WaitWithMessages(2);
    ScanGraphFlush();
    WaitWithMessages(2);
  }
  RunFree();
  SurfaceEnd();
  return 0;
}

int DruxSignal(int noise_time) {
  if (BufferSimulatorActive()) useb = 1;
  if (useb != 0) return SignalDisplay.Loop(classic_autoscale, noise_time);
  // The classic display.
  speed = 0;
  PSG_Class& psg = *CurrentPsg();
  GainStateGuard gains(psg, psg.gainTableLoaded);
  SignalDisplay_Class& s = SignalDisplay;
  s.ResetOptions();
  int parsing = 0;
  if (Remote()) {
    DDE_GetInt(parsing, "parsing=");
    DDE_GetInt(parsing, "parse=");
    s.tesmorhack = DDE_HasWord("tesmorhack") ? 1 : 0;
    int p2c = 0;
    if (DDE_GetInt(p2c, "phase2cal=")) {
      if (p2c == 0)
        phase_ref = 0;
      else
        phase_ref_pending = 1;
    }
  }
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  if (OfflineMode.load() != 0 && !BufferSimulatorActive()) {
    // No instrument and no simulator: a fixed line a client can parse.
    if (Remote())
      DDE_Return =
          parsing == 0
              ? StrPrintf("%.3f,%.3f,%.4f,%.4f,%5g,%5g,%5g,%5g,%5g,%5g,%.0f,%.4f,%.2f", 45.01, 0.01,
                          0.1, 0.1, 0.01, 0.01, 0.001, 0.001, 1.1, 1.1, 1.01, 0.0, 0.0)
              : StrPrintf(
                    "testpsi=%.3f,testdelta=%.3f,testdpsi=%.4f,testddelta=%.4f,testA2=%.6f,"
                    "testB2=%.6f,testdA2=%.6f,testdB2=%.6f,testDC=%.8f,testMag2=%.8f,"
                    "testPh2=%.8f,testPhDC=%.8f,testGain=%.3f,testGIndex=%d,testOverload=%d,"
                    "testM1=%.4f,testM0=%.2f",
                    45.01, 0.01, 0.1, 0.1, 0.01, 0.01, 0.001, 0.001, 90.0, 90.0, 1.0, 1.0, 1.01, 0,
                    0, 0.0, 0.0);
    ShowInfoBox("DRUX Simulator Mode");
    return 0;
  }
  DetChannels()[kSignalChannel].enabled = 1;
  if (Remote()) {
    WaitWithMessages(0);
    // The options are checked before anything is applied; a bad one is
    // refused with its error.
    s.detailed = 0;
    const int keptUseb = useb;
    if (s.ParseOptions() != 0) {
      useb = keptUseb;
      return 0;
    }
    s.parsing = parsing;
    classic_autoscale = s.detailed;
    if (useb != 0) return 0;  // the next "hardsignal" runs the other display
    classic_spectrum = 0;
    DDE_GetInt(classic_spectrum, "spectrum=");
    DDE_GetInt(spectrum_maxfc, "spectrum_maxfc=");
    DDE_GetDouble(spectrum_unnormedscale, "spectrum_unnormedscale=");
    s.ApplyGain();
    double nt = noise_time;
    DDE_GetDouble(nt, "noisetime=");
    DDE_GetDouble(nt, "maxtime=");
    int noise_max = 50001;
    DDE_GetInt(noise_max, "noisenummax=");
    MonoWake();
    if (nt != 0 || speed >= 1) return SignalClassicLoop(nt, noise_max);
    s.Measure();
    return 0;
  }
  if (DialogDisplay(&DisplaySigDlg) != 1) return 0;
  if (Wavelength() == 0 &&
      platform::MessageBox(MainWindowHandle.load(), kWhiteLight, "Signal Display",
                           platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2,
                           false) != IDYES)
    return 0;
  return SignalClassicLoop(noise_time, 50001);
}

namespace {

// The burst's records, kept between bursts (emptied at the start of each).
std::vector<DasBufInfo> SignalBurstList;

// The burst test: n acquisitions of revs revolutions back to back, each
// timed into diagnose.log, then the buffer bookkeeping of every one. A lost
// link ends it with the error it was told with; false then, and the display
// does not follow.
bool SignalBurst(int n, int revs) {
  PSG_Class& psg = *CurrentPsg();
  const double revMs = psg.Timing.buf_ms;
  SignalBurstList.reserve(static_cast<std::size_t>(n) + 1);
  SignalBurstList.clear();
  while (SignalBurstList.size() < static_cast<std::size_t>(n)) {
    TickSince1(1);
    TickSince2(1);
    const int result = LowLevelAcquire(DetChannels()[kSignalChannel], revs, 0, nullptr);
    if (result == kAcqNotMeasured || notinitall() != 0) {
      if (!ReplyIsError()) ShowErrorBox("Hardware not initialized");
      return false;
    }
    LogDiagnoseS(StrPrintf("#%d: %s, %d*%.1f=%.1f", static_cast<int>(SignalBurstList.size()),
                           TickSince1(0).c_str(), revs, revMs, revs * revMs));
    const std::size_t before = SignalBurstList.size();
    try {
      SignalBurstList.push_back(DasBufInfoCurrent());
    } catch (const std::bad_alloc&) {
    }
    // A list that cannot grow would never reach n: the records so far are
    // reported and the burst ends there.
    const bool stuck = SignalBurstList.size() == before;
    if (SignalBurstList.size() == static_cast<std::size_t>(n) || stuck) {
      LogDiagnose("\n\n\n");
      LogDiagnoseFlagS(DasBufInfoInitText(DasBufInfoCurrent(),
                                          "-------------DDE::druxsignal burst test "
                                          "--------------------",
                                          psg.Timing.dostartpulse),
                       1);
      for (const DasBufInfo& info : SignalBurstList)
        LogDiagnoseS(DasBufferInfoLog(info, "druxsignal test"));
      LogDiagnose("-------------DDE::druxsignal burst test DONE--------------------\n\n\n");
      if (stuck) break;
    }
  }
  return true;
}

}  // namespace

void DDE_HardSignal() {
  if (InstrumentFamily.load() == 1) {
    TqqSignal();
    return;
  }
  SimulationSettings& sim = Simulation();
  if (DDE_GetFlagWord("noiseoff", 0) != 0) {
    sim.fcNoise[0] = 0.0;
    for (int& n : sim.noiseSwitch) n = 0;
  } else if (DDE_GetFlagWord("noiseon", 0) != 0) {
    sim.fcNoise[0] = 1.0;
    for (int& n : sim.noiseSwitch) n = 1;
  }
  if (DDE_GetFlagWord("burst", 0) != 0) {
    int n = 3;
    DDE_GetInt(n, "burst=");
    int revs = std::max(1, ArgToInt(DDE_Args.c_str()));
    DDE_GetInt(revs, "revs=");
    DDE_GetInt(revs, "rvs=");
    // A burst of thousands is no diagnosis; the bound keeps a typo from
    // holding the instrument for hours.
    if (n < 1 || n > 1000 || revs < 1 || revs > 100000) {
      ShowErrorBoxS(StrPrintf("hardsignal: burst=%d with %d revolutions is out of range", n, revs));
      return;
    }
    ::Revs = revs;
    if (!SignalBurst(n, revs)) return;
  }
  DruxSignal(0);
}

void SignalMenuCommand(int shift_held) {
  if (InstrumentFamily.load() == 1) {
    TqqSignal();
    return;
  }
  classic_autoscale = shift_held != 0 ? 1 : 0;
  DruxSignal(0);
}

void SignalKeyChord(char key) {
  if (key == 'S') {
    useb = useb != 0 ? 0 : 1;
    DruxSignal(useb != 0 ? 0 : -2100000);
  } else if (key == 'B') {
    DruxSignal(-2100000);
  }
}
