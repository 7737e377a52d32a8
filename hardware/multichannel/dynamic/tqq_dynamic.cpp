#include "hardware/multichannel/dynamic/tqq_dynamic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/base_dialog.h"
#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parm_list.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "graphs/graph_select.h"
#include "hardware/link/angle_base.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/dialogs/tqq_scan_dlg.h"
#include "hardware/mono/shutter_wheel.h"
#include "hardware/multichannel/dynamic/point_list.h"
#include "hardware/multichannel/dynamic/tqq_dynamic_state.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "model/optics/calc_context.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/one_shot_timer.h"
#include "platform/program_folder.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "remote/dde_args.h"

namespace {

std::mutex g_settingsMutex;
TqqDynSettings g_settings;
TqqDynChannelList g_channels;
// The worker's copy, taken once per time point (the worker alone uses it).
TqqDynSettings g_cycle;
TqqDynChannelList g_cycleChannels;
TqqDynRunState g_run;
TqqDynFiles g_files;
std::mutex g_statusMutex;
std::mutex g_endTextMutex;
std::string g_endText;
std::mutex g_threadMutex;
std::thread g_worker;
std::atomic<bool> g_forceFallback{false};
platform::OneShotTimer g_markTimer;

constexpr int kDynLockTries = 1000;  // of 10 ms
// The hold a waiting command offers and the loop's sections that serve it:
// the command takes its offer back, then waits until no section serves it,
// so that nothing is written under its hold once it has returned.
std::mutex g_holdMutex;
int g_serving = 0;

void DynOfferHold() {
  std::lock_guard<std::mutex> hold(g_holdMutex);
  g_run.waitingHold = CurrentCommandLockToken();
}

void DynWithdrawHold() {
  {
    std::lock_guard<std::mutex> hold(g_holdMutex);
    g_run.waitingHold = 0;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(g_holdMutex);
      if (g_serving == 0) return;
    }
    WaitWithMessages(1);
  }
}

bool DynRemote() { return DDE_mode.load() != 0; }

bool DynRce() { return RceDetConfig.rceFlag != 0; }

std::string DynProgramFile(const char* name) { return platform::ProgramFolder() + name; }

// A whole number option: false after an error reply (not a number).
bool DynWholeOption(const char* key, int* out) {
  long long v = 0;
  bool wellFormed = true;
  if (!DDE_GetWholeNumber(v, key, &wellFormed)) return true;
  if (!wellFormed || v < -2000000000LL || v > 2000000000LL) {
    ShowErrorBoxS(StrPrintf("\"%s\" needs a whole number", key));
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

bool DynNumberOption(const char* key, double* out) {
  double v = 0;
  if (!DDE_GetDouble(v, key)) return true;
  if (!std::isfinite(v)) {
    ShowErrorBoxS(StrPrintf("\"%s\" needs a number", key));
    return false;
  }
  *out = v;
  return true;
}

std::vector<float> DynAllChannelWvls() {
  std::vector<float> w;
  for (int i = 0; i < TqqChannels.count; ++i) w.push_back(static_cast<float>(TqqChannelWvl(i)));
  return w;
}

// The run's wavelength list from the acquire flags.
TqqDynChannelList DynChannelList(const TqqDynSettings& s) {
  TqqDynChannelList list;
  for (int i = 0; i < TqqChannels.count && i < static_cast<int>(s.acquire.size()); ++i)
    if (s.acquire[static_cast<std::size_t>(i)] != 0) {
      list.channel.push_back(i);
      list.wvl.push_back(static_cast<float>(TqqChannelWvl(i)));
    }
  return list;
}

// Whether the base turns the angle of incidence with a motor of its own
// (not by hand, and not fixed).
bool DynBaseMotorised(const AngleBase_Class* base) {
  return base != nullptr && base->noMotor == 0 && base->manualPosition == 0;
}

// The options of a remote command into s (nothing is kept when one is
// wrong: false after its error reply).
bool DynReadOptions(TqqDynSettings& s, bool running) {
  if (!running) {
    int save = s.saveIncr;
    if (!DynWholeOption("saveincr=", &save)) return false;
    s.saveIncr = save != 0 ? 1 : 0;
  }
  if (DDE_HasWord("logpwdata")) s.logPwData = 1;
  if (DDE_HasWord("logaligndata")) s.logAlign = 1;
  if (DDE_HasWord("nophasecorr")) s.noPhaseCorr = 1;
  int kills = s.kills;
  if (!DynWholeOption("kills=", &kills)) return false;
  if (kills < 0 || kills > 2000) {
    ShowErrorBox("\"kills=\" lies in 0 to 2000 revolutions");
    return false;
  }
  s.kills = kills;
  double period = s.period;
  if (!DynNumberOption("period=", &period)) return false;
  if (period < 0 || period > 86400) {
    ShowErrorBox("\"period=\" lies in 0 to 86400 seconds");
    return false;
  }
  s.period = period;
  s.highAccuracy = DDE_HasKey("highaccuracy") && TqqSimulate == 0 ? 1 : 0;
  if (DDE_HasWord("report")) s.report = 1;
  int revs = s.revs;
  if (!DynWholeOption("revs=", &revs)) return false;
  double acqTime = 0;
  if (!DynNumberOption("acqtime=", &acqTime)) return false;
  if (DDE_HasKey("acqtime=")) revs = static_cast<int>(acqTime * s.revRate + 0.5);
  if (revs > 2000) {
    ShowErrorBox("\"revs=\" lies in 1 to 2000 revolutions");
    return false;
  }
  s.revs = std::max(1, revs);
  TqqPSG_Class& g = TqqPSG();
  // (While the loop runs the polarizer is the worker's: its position is
  // not read from here.)
  double pol = running ? s.polSetting : static_cast<double>(TqqPolPos()) - g.Az1;
  const bool polGiven = DDE_HasKey("pol=");
  if (!DynNumberOption("pol=", &pol)) return false;
  if (DynRce()) pol = pol > 0 ? 45.0 : -45.0;
  if (!DynNumberOption("vorlekpol=", &pol)) return false;
  if (polGiven || DDE_HasKey("vorlekpol=") || !running) s.polSetting = pol;
  if (TqqSimulate == 0) {
    AngleBase_Class* base = CurrentAngleBase();
    if (!DynBaseMotorised(base)) {
      // A base set by hand: the angle given is the one recorded.
      if (!DynNumberOption("aoi=", &s.angle)) return false;
      if (!DynNumberOption("ang=", &s.angle)) return false;
    } else {
      // A motorised base goes to the angle given; the angle recorded is
      // the one it then reports.
      double angle = -999;
      if (!DynNumberOption("aoi=", &angle)) return false;
      if (!DynNumberOption("ang=", &angle)) return false;
      if (angle != -999) {
        if (!(angle >= 0 && angle <= 90)) {
          ShowErrorBox("\"aoi=\" lies in 0 to 90 degrees");
          return false;
        }
        if (running) {
          ShowErrorBox("The angle of incidence cannot change while the dynamic acquisition runs");
          return false;
        }
        if (base->MoveTo(angle, 0, 0) != 0) {
          // The base's own reason, when it gave one, is the reply.
          if (DDE_Return.rfind("Error", 0) != 0)
            ShowErrorBoxS(StrPrintf("The angle base did not reach %.3f degrees", angle));
          return false;
        }
      }
      if (!running) s.angle = base->AngleGet();
    }
  }
  int type = s.typeCode[0];
  if (!DynWholeOption("type=", &type)) return false;
  s.typeCode[0] = type;
  s.dataTypeChoice = 0;
  s.pointsPerChannel = 1;
  s.fitRealTime = DDE_HasWord("fit") ? 1 : 0;
  if (DDE_HasKey("update=")) {
    int interval = s.updateInterval;
    if (!DynWholeOption("update=", &interval)) return false;
    s.graphUpdate = 1;
    s.updateInterval = std::max(1, interval);
  } else {
    s.graphUpdate = 0;
  }
  s.vibeTest = DDE_HasKey("vibetest1") ? 1 : 0;
  if (s.vibeTest != 0) {
    int v = 1;
    if (!DynWholeOption("vibetest1=", &v)) return false;
    s.vibeTest = v;
    LogMessage("VibeTest1 started");
  }
  const std::vector<float> all = DynAllChannelWvls();
  const PointListTarget channels{&all, nullptr};
  s.rawReport = DDE_HasKey("rawdata[") ? 1 : 0;
  if (PointListOption("rawdata[", s.rawdata, channels) != 0 ||
      (!running && PointListOption("channels[", s.acquire, channels) != 0)) {
    ShowErrorBox("A channel list needs its closing ']' within 499 characters");
    return false;
  }
  if (!running && DDE_HasKey("channels[") &&
      std::none_of(s.acquire.begin(), s.acquire.end(), [](std::uint8_t f) { return f != 0; })) {
    ShowErrorBoxS(
        StrPrintf("\"channels[...]\" selects none of the %d channels", TqqChannels.count));
    return false;
  }
  const TqqDynChannelList list = DynChannelList(s);
  std::vector<std::uint8_t> fitFlags = s.fit;
  fitFlags.resize(list.wvl.size(), 1);
  const PointListTarget acquired{&list.wvl, &fitFlags};
  if (PointListOption("channelsfit[", s.fit, acquired) != 0 ||
      PointListOption("channelsgraph[", s.graph, acquired, true) != 0) {
    ShowErrorBox("A channel list needs its closing ']' within 499 characters");
    return false;
  }
  return true;
}

// The acquire flags when none were ever set: the channels the channel table
// enables, else every channel.
void DynDefaultChannels(TqqDynSettings& s) {
  const auto n = static_cast<std::size_t>(TqqChannels.count);
  if (s.acquire.size() == n &&
      std::any_of(s.acquire.begin(), s.acquire.end(), [](std::uint8_t f) { return f != 0; }))
    return;
  s.acquire.assign(n, 0);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i)
    if (TqqChanEnabled[i] != 0) s.acquire[i] = 1, any = true;
  if (!any) std::fill(s.acquire.begin(), s.acquire.end(), std::uint8_t{1});
}

// "dcoffset" while the loop runs: queued for the loop, which runs it between
// two time points. A caller on another thread than the loop's waits for
// it; one on the loop's own thread (the timer fallback, a command on the UI
// thread) cannot, and is told it is queued.
void DynDcOffsetRequest() {
  TqqDynRunState& r = g_run;
  int revs = 3;
  if (!DynWholeOption("dcoffset=", &revs)) return;
  r.dcRevs = std::clamp(revs, 1, 2000);
  r.dcDone = 0;
  r.dcRequest = 1;
  const bool loopHere = r.workerThread.load() == 0 && platform::IsUiThread();
  if (loopHere) {
    DDE_Return = "OK: the dark-offset correction runs before the next time point";
    return;
  }
  // The time point under way finishes with this command's hold, which it
  // would otherwise wait for.
  DynOfferHold();
  while (r.dcDone.load() == 0 && r.running.load() != 0) WaitWithMessages(1);
  DynWithdrawHold();
  if (r.dcDone.load() == 0) {
    r.dcRequest = 0;
    ShowErrorBox("The run ended before the dark offsets were corrected");
  } else if (r.dcResult.load() == 0) {
    ShowErrorBox("The dark offsets were not corrected; the previous ones are kept");
  }
}

// The fit's wavelength list is the run's: the acquired channels in channel
// order, each selected by its fit flag, at the one angle of the run; a time
// point's fit takes the last (list count) points of the set.
void DynFitWavelengths(const TqqDynChannelList& list, const TqqDynSettings& s) {
  FitWvlList& l = ProgramFitProblem().wvls;
  if (l.wvl == nullptr) FitArraysAllocate();
  std::vector<std::pair<float, std::uint8_t>> w;
  for (std::size_t i = 0; i < list.wvl.size(); ++i)
    w.emplace_back(list.wvl[i], i >= s.fit.size() || s.fit[i] != 0 ? 1 : 0);
  std::stable_sort(w.begin(), w.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Within the capacity and within the arrays, which a growth whose hook is
  // not set leaves behind it.
  const int n = std::min({static_cast<int>(w.size()), WvlCapacity.load(), l.wvlCapacity});
  for (int i = 0; i < n; ++i) {
    l.wvl[i] = l.selWvl[i] = w[static_cast<std::size_t>(i)].first;
    l.wvlSelected[i] = w[static_cast<std::size_t>(i)].second;
    l.selWvlIndex[i] = i;
  }
  l.nwvl = l.nselWvl = n;
  l.wvlFirst = 0;
  l.wvlLast = n - 1;
  l.dynSpectrumPoints = n;
  l.nangles = 1;
  l.angleNominal[0] = static_cast<float>(s.angle);
  l.angleValue[0] = static_cast<float>(s.angle);
  FitWavelengths_PublishToCalc(l, TheCalcContext);
}

// The fit of every time point, asked for by "fit": its parameters expanded
// for a Dynamic set and the history emptied. False (after the error reply)
// without parameters.
bool DynFitPrepare(DataSet& set) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (FitParmList.count <= 0) {
    ShowErrorBox("No fit parameters defined");
    return false;
  }
  const int mode = set.mode, extra = set.modeExtra;
  set.mode = kModeDynamic;
  set.modeExtra = 0;
  const int expanded = FitParmExpandAll(ProgramFitProblem());
  set.mode = mode;
  set.modeExtra = extra;
  if (expanded == 0 || parms.nfit <= 0) {
    ShowErrorBox("No fit parameters defined");
    return false;
  }
  PtByPtHistoryReset();
  return true;
}

// The three shutters and the shutter wheel together, for a run that
// closes them between its time points; opening waits 100 ms for the light.
void DynShutters(bool open) {
  for (Shutter_Class& sh : TqqShutters) {
    if (sh.enabled == 0) continue;
    if (open)
      sh.Shutter_Open();
    else
      sh.Shutter_Close();
  }
  if (open) {
    ShutterWheel().ShutterWheelOpen();
    WaitWithMessages(100);
  } else {
    ShutterWheel().ShutterWheelClose();
  }
}

void DynWorkerMain() { TqqAcqThread(0); }

bool DynStartWorker() {
  std::lock_guard<std::mutex> hold(g_threadMutex);
  if (g_worker.joinable()) g_worker.join();
  if (g_forceFallback.load()) return false;
  try {
    g_worker = std::thread(DynWorkerMain);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// The settings dialog of a command from the menu: false when it was
// cancelled or asked for the single measurement (which it then made);
// else s holds what OK gave.
bool DynSettingsDialog(TqqDynSettings& s, bool running) {
  TqqScanDlg_Class& dlg = TqqScanDlg();
  dlg.settings = s;
  dlg.running = running;
  dlg.singleRequested = 0;
  const INT_PTR result = DialogDisplay(&dlg);
  if (dlg.singleRequested != 0) {
    // The instrument's base goes to the dialog's angle, unless it turns by
    // its own motor: then the angle recorded is the one it stands at (as
    // is a fixed base's one angle, which the dialog does not offer).
    AngleBase_Class* base = CurrentAngleBase();
    if (InstrumentClassInUse.load() != 0 && TqqSimulate == 0) {
      const bool fixed = base == &ManualAngle() && ManualAngle().isFixed != 0;
      if (!DynBaseMotorised(base) && !fixed) base->MoveTo(dlg.settings.angle, 0, 0);
      dlg.settings.angle = base->AngleGet();
    }
    TqqDynSettingsPut(dlg.settings);
    TqqSingleMeasurement(dlg.polSetting);
    return false;
  }
  if (result != 1) return false;
  // A replay holds the points it stored: a run that would record other
  // types under their codes is refused.
  const int choice = dlg.settings.dataTypeChoice;
  if (!running && choice != 0 && TqqSimulate != 0) {
    ShowErrorBox(choice == 2
                     ? "A simulated dynamic acquisition replays its points without anisotropy"
                     : "A simulated dynamic acquisition replays its points without depolarization");
    return false;
  }
  s = dlg.settings;
  // The run measures at the polarizer the dialog shows (45 degrees from Az1
  // with the rotating compensator): the settings' own start, 0, is the
  // plane of incidence, where Psi and Delta cannot be measured.
  if (!running) s.polSetting = dlg.polSetting;
  return true;
}

}  // namespace

TqqDynRunState& TqqDynRun() { return g_run; }
TqqDynFiles& TqqDynFilesOpen() { return g_files; }

void TqqDynFilesClose() {
  for (std::FILE** f : {&g_files.bdt, &g_files.pwdata, &g_files.alignLog})
    if (*f != nullptr) std::fclose(*f), *f = nullptr;
}

const TqqDynSettings& TqqDynCycleSettings() { return g_cycle; }
const TqqDynChannelList& TqqDynCycleChannels() { return g_cycleChannels; }

void TqqDynCycleSettingsRefresh() {
  std::lock_guard<std::mutex> hold(g_settingsMutex);
  g_cycle = g_settings;
  g_cycleChannels = g_channels;
}

TqqDynSettings TqqDynSettingsGet() {
  std::lock_guard<std::mutex> hold(g_settingsMutex);
  return g_settings;
}

void TqqDynSettingsPut(const TqqDynSettings& s) {
  std::lock_guard<std::mutex> hold(g_settingsMutex);
  g_settings = s;
}

void TqqDynFitOff() {
  std::lock_guard<std::mutex> hold(g_settingsMutex);
  g_settings.fitRealTime = 0;
}

TqqDynChannelList TqqDynChannels() {
  std::lock_guard<std::mutex> hold(g_settingsMutex);
  return g_channels;
}

void TqqDynPublish(const std::string& text) {
  std::unique_lock<std::mutex> hold(g_statusMutex, std::defer_lock);
  while (!hold.try_lock()) WaitWithMessages(1);
  DDE_Status = text.substr(0, 9999);
  DDE_PostDynamicData();
}

TqqDynDataLock::TqqDynDataLock(bool giveUpOnCancel) {
  for (int i = 0; i < kDynLockTries; ++i) {
    {
      std::lock_guard<std::mutex> hold(g_holdMutex);
      const CommandLockToken waiting = g_run.waitingHold.load();
      if (waiting != 0) {
        ++g_serving;
        served_ = new CommandLockService(waiting);
        return;
      }
    }
    if (TryLockInterpreter()) {
      taken_ = true;
      return;
    }
    // (A hold that "end" offers comes before its cancel: seen here at the
    // latest.)
    if (giveUpOnCancel && HardCancelFlag.load() != 0 && g_run.waitingHold.load() == 0) return;
    WaitWithMessages(10);
  }
}

TqqDynDataLock::~TqqDynDataLock() {
  if (served_ != nullptr) {
    delete served_;
    std::lock_guard<std::mutex> hold(g_holdMutex);
    --g_serving;
  }
  if (taken_) UnlockInterpreter();
}

void TqqDynGraphRefresh() {
  platform::PostToUi([] {
    if (!TryLockInterpreter()) return;  // the next refresh or the lock's own repaint shows it
    GraphRefresh(0);
    UnlockInterpreter();
  });
}

void TqqDynEndTextSet(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_endTextMutex);
  g_endText = text;
}

std::string TqqAcqEndText() {
  std::lock_guard<std::mutex> hold(g_endTextMutex);
  return g_endText;
}

double TqqDynNowMinutes() {
  const std::uint32_t d = TickMs() - g_run.startTick.load();  // wraps as the tick does
  return g_run.timeOffset.load() + d / 60000.0;
}

bool TqqAcqRunning() { return g_run.running.load() != 0; }
int TqqAcqTimePoints() { return g_run.timePoints.load(); }
int TqqAcqSkippedPoints() { return g_run.skipped.load(); }
void TqqAcqForceTimerFallback(bool on) { g_forceFallback = on; }

double TqqAcqTimeEstimate() { return TqqAcqTimeEstimateOf(TqqDynSettingsGet()); }

void TqqSetRealTimeMark(float minutes) {
  g_run.realTimeMark = minutes;
  if (TqqSimulate != 0) return;
  g_markTimer.Cancel();
  g_run.ctlMark =
      static_cast<int>(std::clamp((minutes - g_run.timeOffset.load()) * 60000.0 + 0.5, -2e9, 2e9));
  const double delay = (minutes - TqqDynNowMinutes()) * 60000.0 + 0.5;
  if (delay < 1.0) {
    TqqRealTimeMarkCallback();
    return;
  }
  if (!g_markTimer.Arm(static_cast<std::uint32_t>(std::min(delay, 4e9)), TqqRealTimeMarkCallback))
    ShowErrorBoxFlag("Could not set RealTime", 1);
}

void TqqRealTimeMarkCallback() { TqqDynPublish(StrPrintf("Realtime=%.3f", TqqDynNowMinutes())); }

void TqqAcqTimerProc(HWND /*window*/, UINT /*message*/, std::uintptr_t id, DWORD /*time*/) {
  platform::KillTimer(nullptr, id);
  TqqAcqThread(0);
}

void TqqAcqThread(int /*unused*/) {
  TqqDynRunState& r = g_run;
  r.running = 1;
  RemoteDisplayStatus(3);
  const bool shutters = TqqAcq.dynamicShutterClose != 0;
  while (HardCancelFlag.load() == 0) {
    TqqDynCycleSettingsRefresh();
    const TqqDynSettings& s = g_cycle;
    std::uint32_t cycleStart = TickMs();
    if (s.period > 0) {
      if (shutters) DynShutters(true);
      TqqDiscardRevs(s.kills);
    }
    TqqAcquirePoint();
    if (s.period > 0) {
      if (shutters) DynShutters(false);
      while (HardCancelFlag.load() == 0) {
        const std::uint32_t now = TickMs();
        if (now < cycleStart) cycleStart = now;
        if ((now - cycleStart) / 1000 >= s.period) break;
        WaitWithMessages(1);
      }
    }
  }
  if (r.endRequest.load() == 0 && TqqAcqEndText().empty()) {
    TqqDynEndTextSet("Data acquisition cancelled");
    TqqDynPublish("Error: Data acquisition cancelled");
  }
  TqqAcqEnd();
  RemoteDisplayStatus(2);
  if (shutters) DynShutters(true);
}

void TqqAcqEnd() {
  TqqDynRunState& r = g_run;
  if (r.running.load() == 0) return;
  TqqAcqStop();
  g_markTimer.Cancel();
  // The link's loss may have ended the action already.
  const int level = r.actionLevel.exchange(0);
  if (level > 0 && HardwareActionDepth() >= level) HardwareActionEnd();
  TqqDynFilesClose();
  {
    TqqDynDataLock lock(false);
    if (lock.held()) {
      DataSet& set = ExpData[std::clamp(r.acqSet.load(), 0, kDataSlots - 1)];
      if (TqqSimulate == 0 && set.points != nullptr) {
        set.methodLine[0] = set.rtMethodLine[0] = '\0';
        MethodLineSource header;
        TqqPSG_FillDataHeader(header);
        BuildMeasMethodDescription(&set, header);
        DataSet_ParseMethod(&set, nullptr, 0, 0);
      }
      DataChanged = 1;
      TqqDynGraphRefresh();
    } else {
      LogMessage(
          "Dynamic acquisition: the data set's method line was not written (the data "
          "were busy)");
    }
  }
  r.running = 0;
  const bool ask =
      !DynRemote() && TqqSimulate == 0 && r.endRequest.load() == 0 && r.remoteAtStart.load() == 0;
  if (ask && platform::MessageBox(nullptr, "Save experimental data?", "Dynamic Scan",
                                  platform::kMbYesNo | platform::kMbIconQuestion) == IDYES) {
    DataSet& set = ExpData[std::clamp(r.acqSet.load(), 0, kDataSlots - 1)];
    if (DataFileSave(&set, 0, 0)) LogMessageS(StrPrintf("File %s  %s", set.fileName, set.comment));
  }
  r.endRequest = 0;
}

bool TqqAcqJoin(int timeoutMs) {
  const std::uint32_t start = TickMs();
  while (g_run.running.load() != 0) {
    if (static_cast<int>(TickMs() - start) > timeoutMs) return false;
    WaitWithMessages(1);
  }
  std::lock_guard<std::mutex> hold(g_threadMutex);
  if (g_worker.joinable() && g_worker.get_id() != std::this_thread::get_id()) g_worker.join();
  return true;
}

void TqqAcquireData() {
  TqqDynRunState& r = g_run;
  const bool remote = DynRemote();
  // "end" needs no hardware: it stops a run, or tells how the last one
  // ended, also after the link was lost.
  if (DDE_HasWord("end")) {
    // The hold first: a time point measured when the cancel comes is still
    // stored, by the loop serving this command's hold.
    const bool wait = r.running.load() != 0 && r.workerThread.load() != 0;
    if (wait) DynOfferHold();
    // The request before the cancel: the run's thread, seeing the cancel,
    // tells an end asked for from one nobody asked for by the request.
    r.endRequest = 1;
    HardCancelFlag = 1;
    if (wait) {
      TqqAcqJoin(1 << 30);
      DynWithdrawHold();
    }
    // How the run ended, told once: a run a cancel, a full set or the link's
    // loss ended is no run that "end" ended.
    const std::string ended = TqqAcqEndText();
    TqqDynEndTextSet("");
    if (!ended.empty()) ShowErrorBoxS(ended);
    return;
  }
  if (SysInitFlagsHave(0x3FFF) == 0 && TqqSimulate == 0) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  // Every configuration needs its calibration first: without one the
  // reduction's constants are no instrument's, and the points no data. A
  // simulation replays stored points, at the angle they were taken at.
  TqqDynSettings s = TqqDynSettingsGet();
  if (TqqSimulate != 0) {
    const DataSet& sim = ExpData[0];
    if (sim.points != nullptr && TqqSimulationPoints > 0) s.angle = sim.points[0].angle;
  } else if (SystemNotCalibrated.load() != 0) {
    ShowErrorBox("Must perform a 'Normal' Calibration before acquiring data");
    return;
  }
  const bool running = r.running.load() != 0;
  bool append = remote && DDE_HasWord("add");
  const int oldFit = s.fitRealTime;
  DynDefaultChannels(s);
  if (!remote) {
    if (!running && ExpData[CurrentDataSlot].numPoints > 0 &&
        ExpData[CurrentDataSlot].mode == kModeDynamic) {
      const int answer = platform::MessageBox(MainWindowHandle.load(), "Append to existing data?",
                                              "Acquire Dynamic Data",
                                              platform::kMbYesNoCancel | platform::kMbIconQuestion);
      if (answer == IDCANCEL) return;
      append = answer == IDYES;
    }
    if (!DynSettingsDialog(s, running)) return;
    // A motorised base stands where it stands: its angle is the one recorded.
    AngleBase_Class* base = CurrentAngleBase();
    if (TqqSimulate == 0 && !running && DynBaseMotorised(base)) s.angle = base->AngleGet();
  } else {
    if (DDE_HasWord("dcoffset") || DDE_HasKey("dcoffset=")) {
      if (running)
        DynDcOffsetRequest();
      else
        ShowErrorBox("\"dcoffset\" corrects the dark offsets of a running acquisition only");
      return;
    }
    if (!DynReadOptions(s, running)) return;
    if (DDE_HasKey("realtime=")) {
      double mark = 0;
      if (!DynNumberOption("realtime=", &mark)) return;
      TqqSetRealTimeMark(static_cast<float>(mark));
    }
    if (DDE_HasWord("single")) {
      if (running) {
        ShowErrorBox("\"single\" is refused while the dynamic acquisition runs");
        return;
      }
      TqqDynSettingsPut(s);
      TqqSingleMeasurement(s.polSetting);
      return;
    }
  }
  // The fit flag is set only where the fit can run: asked for and newly,
  // or at a new run, with parameters to fit.
  const bool fitAsked = s.fitRealTime != 0;
  s.fitRealTime = fitAsked ? oldFit : 0;
  if (fitAsked && (oldFit == 0 || !running)) {
    DataSet& target =
        ExpData[running ? std::clamp(r.acqSet.load(), 0, kDataSlots - 1) : CurrentDataSlot];
    DynFitWavelengths(running ? TqqDynChannels() : DynChannelList(s), s);
    if (!DynFitPrepare(target)) {
      std::lock_guard<std::mutex> hold(g_settingsMutex);
      g_settings.fitRealTime = 0;
      return;
    }
    s.fitRealTime = 1;
  }
  if (running) {
    // The running loop takes the new settings at its next time point; what
    // it acquires and how stays as it started.
    TqqDynSettings now = TqqDynSettingsGet();
    s.acquire = now.acquire;
    s.dataTypeChoice = now.dataTypeChoice;
    std::copy(std::begin(now.typeCode), std::end(now.typeCode), std::begin(s.typeCode));
    s.pointsPerChannel = now.pointsPerChannel;
    s.modeChoice = now.modeChoice;
    s.polSetting = now.polSetting;
    s.angle = now.angle;
    s.highAccuracy = now.highAccuracy;
    s.saveIncr = now.saveIncr;
    TqqDynSettingsPut(s);
    return;
  }
  const int slot = CurrentDataSlot;
  DataSet& set = ExpData[slot];
  if (set.points == nullptr) DataSet_Allocate(&set, slot, 0);
  if (set.points == nullptr) {
    ShowErrorBox("The data set has no room for points");
    return;
  }
  HardCancelFlag = 0;
  r.graphCounter = 0;
  r.acqSet = slot;
  r.remoteAtStart = remote ? 1 : 0;
  r.endRequest = 0;
  r.timePoints = 0;
  r.skipped = 0;
  r.firstPoint = 1;
  TqqDynEndTextSet("");
  TqqPSG_Class& g = TqqPSG();
  // The acquired channels are the channel table's enabled ones.
  for (int i = 0; i < TqqChannels.count; ++i)
    TqqChanEnabled[static_cast<std::size_t>(i)] = s.acquire[static_cast<std::size_t>(i)];
  if (append) {
    TqqSelectChannels(-3);
    const std::uint32_t d = TickMs() - r.startTick.load();
    r.timeOffset = r.timeOffset.load() + d / 60000.0;
  } else {
    g.TqqPolMoveTo(g.Az1 + s.polSetting);
    TqqDiscardRevs(s.kills);
    TqqSelectChannels(-3);
    if (TqqSimulate != 0) {
      // The simulation's points stay where they are (the run counts them
      // off one time point after the other), with their method line.
      std::string method(set.methodLine);
      DataSet_Delete(&set);
      std::snprintf(set.methodLine, sizeof set.methodLine, "%s", method.c_str());
    } else {
      DataSet_Delete(&set);
      set.methodLine[0] = set.rtMethodLine[0] = '\0';
      MethodLineSource header;
      TqqPSG_FillDataHeader(header);
      BuildMeasMethodDescription(&set, header);
    }
    set.mode = s.dataTypeChoice == 0 ? kModeDynamic : kModeDruxDynamic;
    r.timeOffset = 0.0;
  }
  {
    std::lock_guard<std::mutex> hold(g_settingsMutex);
    g_settings = s;
    g_channels = DynChannelList(s);
  }
  if (s.fitRealTime == 0) DynFitWavelengths(g_channels, s);
  TqqDynFilesClose();
  if (s.saveIncr != 0) {
    const std::string path = DynProgramFile("temp.bdt");
    g_files.bdt = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (g_files.bdt != nullptr && !append) {
      TqqDynWriteBdtHeader(g_files.bdt, set, s, g_channels);
    } else if (g_files.bdt == nullptr) {
      LogMessageS("Dynamic acquisition: cannot write " + path);
    }
  }
  if (s.logPwData != 0)
    g_files.pwdata = std::fopen(DynProgramFile("pwdata.txt").c_str(), append ? "a" : "w");
  if (s.logAlign != 0)
    g_files.alignLog = std::fopen(DynProgramFile("AlignLog.txt").c_str(), append ? "a" : "w");
  r.realTimeMark = kTqqNoMark;
  r.ctlMark = kTqqNoCtlMark;
  HardwareActionStart("Data Acquisition", 1, 1);
  r.actionLevel = HardwareActionDepth();
  TqqAcqStart(kTqqModeMeasure, s.revs, 0);
  r.startTick = TqqAcq.startTick;
  g.nominalPol = s.polSetting;
  // The anisotropic points' polarizer moves take the command's "backlash=";
  // it is read here, on the command's thread: the loop runs while later
  // commands come in, each with arguments of its own.
  if (DynRemote()) DDE_GetInt(g.polMotor.backlash, "backlash=");
  // The loop runs from here on: a second command sees it running at once.
  r.running = 1;
  r.workerThread = 1;
  if (!DynStartWorker()) {
    r.workerThread = 0;
    platform::PostToUi([] { platform::SetTimer(nullptr, 0, 100, TqqAcqTimerProc); });
  }
}

void ResetTqqDynamic() {
  if (g_run.running.load() != 0) {
    g_run.endRequest = 1;  // before the cancel, as for "end"
    HardCancelFlag = 1;
  }
  TqqAcqJoin(60000);
  g_markTimer.Cancel();
  TqqDynFilesClose();
  g_run.running = 0;
  g_run.workerThread = 0;
  g_run.timeOffset = 0.0;
  g_run.realTimeMark = kTqqNoMark;
  g_run.ctlMark = kTqqNoCtlMark;
  g_run.dcRequest = g_run.dcDone = 0;
  g_run.timePoints = g_run.skipped = 0;
  g_run.actionLevel = 0;
  g_run.waitingHold = 0;
  g_forceFallback = false;
  TqqDynSettingsPut(TqqDynSettings{});
  {
    std::lock_guard<std::mutex> hold(g_settingsMutex);
    g_channels = {};
  }
  TqqDynEndTextSet("");
}
