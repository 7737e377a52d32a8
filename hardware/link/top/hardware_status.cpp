#include "hardware/link/top/hardware_status.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/acquisition/sim/sim_instrument.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/versions.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/stages/stages.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "platform/ui/messages.h"
#include "remote/dde_args.h"

std::atomic<int> IoPortDisplayOn{0};
std::atomic<int> SysPurgedOverride{0};

namespace {

std::atomic<std::uintptr_t> g_timer{0};
std::atomic<int> g_interval{0};
// A plain re-entry guard: the timer and the procedures that call in while a
// component's text is built run on the thread that already holds it.
std::atomic<int> g_running{0};

void TimerTick(HWND, UINT, std::uintptr_t, DWORD) { HardwareStatusShow(); }

// The diagnostic switches line; DL_Mono and DL_Meas are shown but do not
// bring the line on their own.
void AppendDiagnostics(std::string& text) {
  const bool any = DL_Update != 0 || DL_Calib != 0 || DL_Acquire != 0 || DL_Align != 0 ||
                   DL_Fit != 0 || DL_File != 0 || DL_Gen != 0 || DL_Exp != 0 || DL_Model != 0;
  if (!any) return;
  text += StrPrintf(
      "\nDL_Update=%d,Calib=%d,Acquire=%d,Align=%d,Mono=%d,Meas=%d\nDL_Fit=%d,File=%d,Gen=%d,Exp=%"
      "d,Model=%d",
      DL_Update.load(), DL_Calib.load(), DL_Acquire.load(), DL_Align.load(), DL_Mono.load(),
      DL_Meas.load(), DL_Fit.load(), DL_File.load(), DL_Gen.load(), DL_Exp.load(), DL_Model.load());
}

void ReadOption(std::atomic<int>& target, const char* key) {
  int value = 0;
  if (DDE_GetInt(value, key)) target = value;
}

void ReadOption(std::atomic<double>& target, const char* key) {
  double value = 0.0;
  if (DDE_GetDouble(value, key)) target = value;
}

// The load lock is in use when the first number of [loadlock] waitconfig is
// above 0.
bool LoadLockInUse() {
  int first = 0;
  return std::sscanf(HardwareCnfGet("loadlock", "waitconfig", "0").c_str(), "%d", &first) == 1 &&
         first > 0;
}

// The fragments both families share after their own first ones. No angle
// base, Z stage or tilt stage is set up until their set-ups exist; each
// then reports what it found.
std::string PositionerFragments() {
  std::string text;
  Translator_Class* t = ActiveTranslator();
  const bool present = t != nullptr && t->GeometryType() != 0 && t->IsPresent() != 0;
  int xy = 0;
  if (present && t->isRTheta() == 0)
    xy = t->isXaxisOnly() ? 2 : (t->isYaxisOnly() ? 4 : (t->isThetaOnly() ? 8 : 1));
  text += StrPrintf("$sysxy=%d, ", xy);
  text +=
      StrPrintf("$sysrt=%d, ", present && t->isRTheta() != 0 && t->isThetaLimited() != 0 ? 1 : 0);
  text += StrPrintf("$autoaoi=%d, ", 0);
  return text;
}

std::string SpectroscopicList() {
  std::string text;
  text += StrPrintf("$sysinit=%d, ", 1);
  text += StrPrintf("$syscal=%d, ", SystemNotCalibrated.load() == 0 ? 1 : 0);
  text += StrPrintf("$sysar=%d, ", HardwarePresence.autoRetarder.load() != 0 ? 1 : 0);
  text += StrPrintf("$pl210=%d, ", CtrlBoxType == 3 || CtrlBoxType == 6 ? 1 : 0);
  text += PositionerFragments();
  text += StrPrintf("$autoz=%d, ", HardwarePresence.zStage.load());
  text += StrPrintf("$autotilt=%d, ", HardwarePresence.tiltStage.load());
  text += StrPrintf("$syswindows=%d, ", 0);
  if (LoadLockInUse()) {
    text += StrPrintf("$sysloadlock=%d, ", 1);
    text += StrPrintf("$syspurged=%d, ", SysPurgedOverride.load() != 0 ? 1 : 0);
  }
  return text;
}

std::string MultichannelList() {
  std::string text;
  text += StrPrintf("$sysinit=%d, ", 1);
  text += StrPrintf("$syscal=%d, ", SystemNotCalibrated.load() == 0 ? 1 : 0);
  static const char* const kBoxes[] = {"$kt105=%d, ", "$kt210=%d, ", "$pl210=%d, ",
                                       "$kt220=%d, ", "$kt221=%d, ", "$pl221=%d, "};
  const int box = CtrlBoxType;
  if (box >= 1 && box <= 6)
    text += StrPrintf(kBoxes[box - 1], 1);
  else
    text += StrPrintf("$kt210=%d, ", 0);
  text += PositionerFragments();
  text += StrPrintf("$autoz=%d, ", HardwarePresence.zStage.load());
  text += StrPrintf("$autotilt=%d, ", HardwarePresence.tiltStage.load());
  return text;
}

}  // namespace

void HardwareStatusShow() {
  // The instrument object owns the status text while its class is in use.
  if (InstrumentClassInUse.load() != 0) {
    InstrumentObject()->InstrumentStatusText();
    return;
  }
  int expected = 0;
  if (!g_running.compare_exchange_strong(expected, 1)) return;
  if (IoPortDisplayOn.load() == 1) IoPortDisplayTimerSet(0);
  std::string text;
  if (notinitall() != 0) {
    text = kHardwareNotInitialized;
  } else {
    const std::string ip = ControllerIpText();
    text = StrPrintf("Hardware Initialized %s ", ip.empty() ? "" : ("@ " + ip).c_str());
    text += SystemNotCalibrated.load() != 0 ? "but NOT Calibrated\n\n" : "& Calibrated\n\n";
    if (IoPortDisplayOn.load() == 1) {
      // The port dump needs the digital I/O report, which is not built yet:
      // the port area stays blank, as when no link is there.
      for (int i = 0; i < 20; ++i) text.append(71, ' ').push_back('\n');
    }
    if (Simulation().displayOff == 0 && BufferSimulatorActive()) {
      SimBuffer_InstrumentReport(simbuffer, text);
    } else if (OfflineMode.load() != 0) {
      text += "DRUX Simulator Mode\n\n";
    }
    const PSG_Class& psg = *CurrentPsg();
    if (CurMono) CurMono->MonoStatusText(text);
    psg.PsgStatusText(text);
    Translator_StatusText(text);
    ZStage_StatusText(text);
    SampleTilt_StatusText(text);
    StagesStatusText(text, 0);
    if (CurMono) CurMono->MonoDetStatusText(text);
    StagesStatusText(text, 1);
    StagesStatusText(text, 2);
    psg.PsgStatusDetails(text);
    if (Simulation().displayOff == 0) psg.DasTimingReport(text);
    // Each further component appends its own block once it exists.
    UserChan &user1 = UserChannel1(), &user2 = UserChannel2();
    if (user1.UserChan_Avail(0) != 0 || user2.UserChan_Avail(0) != 0)
      text += StrPrintf("User1=%.6g, User2=%.6g\n\n", user1.value, user2.value);
  }
  AppendDiagnostics(text);
  HardwareStatusText(text, 0);
  if (IoPortDisplayOn.load() == 1) {
    if (notinitall() != 0 || OfflineMode.load() != 0)
      IoPortDisplayOn = 0;
    else
      IoPortDisplayTimerSet(100);
  }
  g_running = 0;
}

void IoPortDisplayTimerSet(int interval_ms) {
  if (const std::uintptr_t id = g_timer.exchange(0)) platform::KillTimer(nullptr, id);
  g_interval = interval_ms;
  if (interval_ms > 0)
    g_timer = platform::SetTimer(nullptr, 0, static_cast<UINT>(interval_ms), TimerTick);
}

void DDE_HardStatus() {
  DDE_Return = StrPrintf("Init=%d, Cal=%d", notinitall() == 0 ? 1 : 0,
                         SystemNotCalibrated.load() == 0 ? 1 : 0);
}

void DDE_HardInfo() {
  if (DDE_mode.load() == 0) return;
  ReadOption(DL_Calib, "dl_calib=");
  ReadOption(DL_Acquire, "dl_acquire=");
  ReadOption(DL_Align, "dl_align=");
  ReadOption(dl_dde, "dl_dde=");
  ReadOption(VersionCreate, "versioncreate=");
  ReadOption(VersionMonoCal, "versionmonocal=");
  ReadOption(ScopeMode, "scopemode=");
  if (InstrumentFamily.load() != 0) {
    DDE_Return = notinitall() != 0 ? "$sysinit=0, $syscal=0" : MultichannelList();
    return;
  }
  // (The polarization state generator reads its own options here once it
  // exists; no monochromator is set up to take the channel words.)
  ReadOption(SysPurgedOverride, "syspurged=");
  DDE_Return = notinitall() != 0 ? "$sysinit=0, $syscal=0" : SpectroscopicList();
}

void ResetHardwareStatus() {
  IoPortDisplayTimerSet(0);
  IoPortDisplayOn = 0;
  SysPurgedOverride = 0;
  g_running = 0;
}
