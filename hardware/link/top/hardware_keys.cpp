#include "hardware/link/top/hardware_keys.h"

#include <cmath>
#include <string>

#include "core/dialog_item_demo.h"
#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/shell_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/attachments.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/measurement/procedures/monitoring.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/shutter_wheel.h"
#include "hardware/motion/loadlock/purge_monitor.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/ui/input.h"

std::atomic<int> DevKeysMode{0};
std::atomic<int> LogAnisotropicTensors{0};

namespace {

constexpr std::uint32_t kHwKeysAllInit = 0x3FFF;

bool HwKeyHeld(int vk) { return (platform::GetAsyncKeyState(vk) & 0xFFF0) != 0; }

bool HwKeysCtrlAltShift() {
  return HwKeyHeld(VK_CONTROL) && HwKeyHeld(VK_MENU) && HwKeyHeld(VK_SHIFT);
}
// Ctrl alone among the modifiers.
bool HwKeysCtrlOnly() {
  return HwKeyHeld(VK_CONTROL) && !HwKeyHeld(VK_MENU) && !HwKeyHeld(VK_SHIFT);
}
bool HwKeysSpectroscopic() { return InstrumentFamily.load() == 0; }
bool HwKeysReady() { return SysInitFlagsHave(kHwKeysAllInit) != 0 && CommandAvailable() != 0; }

// HardwareBusyBits held at 1 for a chord and put back to 0 on every way
// out.
class HwKeysBusy {
 public:
  HwKeysBusy() { HardwareBusyBits = 1; }
  ~HwKeysBusy() { HardwareBusyBits = 0; }
  HwKeysBusy(const HwKeysBusy&) = delete;
  HwKeysBusy& operator=(const HwKeysBusy&) = delete;
};

void HwKeysIoDisplayOff() {
  IoPortDisplayOn = 0;
  IoPortDisplayTimerSet(0);
  ShowInfoBox("I/O Port Display NOT active");
  HardwareStatusShow();
}

// The link timing report: ten and then a hundred no-operation commands,
// the mean time of each step of the link.
void HwKeysLinkTiming() {
  ShowInfoBox("DO_NOTHINGS timing");
  TickSince1(1);
  std::string report;
  for (int count : {10, 100}) {
    double sums[4] = {};
    for (int i = 0; i < count; ++i) {
      const double t0 = TickMs();
      CommandStart(0xA5AF, 0);
      const double t1 = TickMs();
      SendShort(0xA5AF);
      const double t2 = TickMs();
      SendCmd(500, 2);
      const double t3 = TickMs();
      CommandEnd();
      const double t4 = TickMs();
      sums[0] += t1 - t0, sums[1] += t2 - t1, sums[2] += t3 - t2, sums[3] += t4 - t3;
    }
    report +=
        StrPrintf("\nDO_NOTHINGS(wait=%d), cnt=%d, %s, xb=%.3f, xc=%.3f, xd=%.3f(%.3f), xe=%.3f",
                  500, count, TickSince1(0).c_str(), sums[0] / count, sums[1] / count,
                  sums[2] / count, 0.0, sums[3] / count);
    TickSince1(1);
  }
  ShowInfoBoxS(report);
}

bool HwKeysAsk(const char* text) {
  return platform::MessageBox(MainWindowHandle.load(), text, "D.R.U.X",
                              platform::kMbYesNo | platform::kMbIconQuestion, false) == IDYES;
}

// The developer chords (Ctrl+Alt+Shift held); true when the key is handled
// here and goes no further.
bool HwKeysDeveloper(int vk) {
  if (!HwKeysCtrlAltShift()) return false;
  PSG_Class* psg = CurrentPsg();
  switch (vk) {
    case VK_F11:
      ShowInfoBox(
          "S Signal w/ Noise Test\nH Log hardware.cnf\nC Toggle nocal\nQ Show Fit Info\nE PSG "
          "Config\nR AR Ssimple Model\nT Toggle AR present\nP Log Anisotropic\nM Mueller "
          "extras\nG Fast AR Mode Roll\nI I/O Port Display\nV DRUX Simulator\nZ VUV RT "
          "dithering\nF7 Serpintine\nF6 CompReNulling\nF5 Retardance_AdaptUse\nF4 TakeKills+5");
      return false;
    case VK_F9:
      ShowInfoBox("F9");
      IoCardMonitoring(250, 0, 127);
      return false;
    case VK_F8:
      ShowInfoBox("F8");
      DasCardMonitoring(5, 0, 0, 7);
      return false;
    case VK_F7:
      if (++psg->SerpPolMode > 1) psg->SerpPolMode = -1;
      ShowInfoBoxS(StrPrintf("PSG->SerpPolMode=%d", psg->SerpPolMode));
      return false;
    case VK_F5:
      psg->Retardance_AdaptUse = psg->Retardance_AdaptUse != 0 ? 0 : 1;
      ShowInfoBox(psg->Retardance_AdaptUse != 0 ? "Retardance_AdaptUse=TRUE"
                                                : "Retardance_AdaptUse=FALSE");
      return false;
    case VK_F4:
      psg->TakeKills += 5;
      if (psg->TakeKills > 20) psg->TakeKills = 0;
      ShowInfoBoxS(StrPrintf("TakeKills=%d", psg->TakeKills));
      return false;
    case VK_F2:
      psg->AR_Ellips_Type = psg->AR_Ellips_Type == 1 ? 5 : (psg->AR_Ellips_Type == 5 ? 6 : 1);
      ShowInfoBoxS(StrPrintf("AR_E_T=%d", psg->AR_Ellips_Type));
      return false;
    case 'Q':
      psg->fitLog = psg->fitLog != 0 ? 0 : 1;
      ShowInfoBox(psg->fitLog != 0 ? "Show Fit Info is now true" : "Show Fit Info is now false");
      return false;
    case 'R':
      psg->ARSimpleModel();
      ShowInfoBox("AR now using simple model");
      return false;
    case 'T':
      psg->comppresent = psg->comppresent != 0 ? 0 : 1;
      ShowInfoBox(psg->comppresent != 0 ? "AR now IS present" : "AR now NOT present");
      return false;
    case 'P':
      LogAnisotropicTensors = LogAnisotropicTensors.load() != 0 ? 0 : 1;
      ShowInfoBox(LogAnisotropicTensors.load() != 0
                      ? "Now showing Anisotropic Tensors in Log File"
                      : "Now NOT showing Anisotropic Tensors in Log File");
      return false;
    case 'M': ShowInfoBox(ToggleExtraMuellerTypes()); return false;
    case 'E':
      psg->Config(0);
      ShowInfoBox("PSG reconfigured");
      return false;
    case 'G':
      if (psg->FastConfig >= 0 && psg->FastConfig <= 3) {
        psg->FastConfig = (psg->FastConfig + 1) % 4;
        ShowInfoBoxS(StrPrintf("AR FastConfig=%d", psg->FastConfig));
      }
      return false;
    case 'I':
      if (SysInitFlagsHave(kHwKeysAllInit) == 0) {
        IoPortDisplayOn = 0;
        ShowInfoBox("I/O Port Display NOT active because system is not initialized.");
      } else if (IoPortDisplayOn.load() == 0) {
        IoPortDisplayOn = 1;
        IoPortDisplayTimerSet(10);
        ShowInfoBox("I/O Port Display now active");
      } else {
        HwKeysIoDisplayOff();
      }
      return false;
    case 'S':
      if (HardwareActionDepth() == 0) SignalKeyChord('S');
      return true;
    case 'A': {
      const int v = (psg->compnoise_use + 2 * psg->newnoiseest + 1) % 4;
      psg->compnoise_use = v & 1;
      psg->newnoiseest = v >> 1;
      ShowInfoBoxS(
          StrPrintf("compnoise_use=%d, newnoiseest=%d", psg->compnoise_use, psg->newnoiseest));
      return false;
    }
    case 'B':
      if (OfflineMode.load() != 0) return false;
      if (HardwareActionDepth() > 0) return true;
      SignalKeyChord('B');
      if (HardVer6257.load() == 0 && CommandStart(0xB021, 0) == 0) {
        SendShort(0xB021);
        SendShort(0);
        SendCmd(2000, 4);
        CommandEnd();
      }
      return true;
    case 'C':
      SystemNotCalibrated = SystemNotCalibrated.load() != 0 ? 0 : 1;
      if (SystemNotCalibrated.load() == 0 && CurMono != nullptr && CurMono->CalList == 0)
        CurMono->CalList = CurMono->ActiveList;
      ShowInfoBox(SystemNotCalibrated.load() == 0 ? "Now Calibrated" : "Now NOT Calibrated");
      return false;
    case 'D': DlgItemDemo1Show(); return false;
    case 'N': HwKeysLinkTiming(); return false;
    case 'H': {
      std::string text;
      HardwareCnfDump(&text);
      return false;
    }
    default: return false;
  }
}

// The multichannel family's I/O dump (chord N): the controller's ports in
// the status every half second until Escape. A dump that fails (the link
// lost) ends it: repeating it would only repeat the error.
void HwKeysIoDumpLoop() {
  HardwareAction action("IO Dump", 1, 0);
  if (HardCancelFlag.load() != 0) return;
  while (OfflineMode.load() == 0) {
    std::string dump;
    if (ports::Hardware().IoPortDump(dump, 3, 0) != 0) break;
    HardwareStatusText("\n\n" + dump + "\n\n");
    WaitWithMessages(500);
    if (HardCancelFlag.load() != 0) break;
  }
}

// The multichannel family's phase-wheel status (chord A): the phase
// sensor's record of ten revolutions (the raw data command's type 6). A
// lost link or a record cut short is told by the link, never shown as a
// report of zeros.
void HwKeysPhaseWheelReport() {
  if (CommandStart(0xB004, 0) != 0) return;
  SendShort(0xB004);
  SendShort(10);
  SendShort(6);
  SendShort(0);
  const int sent = SendCmd(5000, 58);
  const int status = RecvShort() & 0xFFFF;
  if (RemoteLostCheck(sent, status, 0) == 0) {
    CommandEnd();
    return;
  }
  RecvShort();
  std::string text = "Current Phase Wheel Status" + std::string(33, ' ');
  const double angle = RecvFloat(), spread = RecvFloat();
  text += StrPrintf("\n      Current Phase Angle    \t= %6.3f\xB1%.3f", angle, spread);
  static const char* const kCounts[11] = {
      "\n      Large Phase Jitter Count \t=  %i", "\n      Missing Ref Area Count \t=  %i",
      "\n      Missing Start Pulse \t=  %i",      "\n      Extra Start Pulse \t=  %i",
      "\n      Bad Start Pulse Spacing \t=  %i",  "\n      Missing Edge Count     \t=  %i",
      "\n      Extra Edge Count       \t=  %i",   "\n      Out of Range Count     \t=  %i",
      "\n      Backwards Rotation Cnt\t=  %i",    "\n      Start Pulse Pos Change\t=  %i",
      "\n      Time Out Count         \t=  %i"};
  for (const char* line : kCounts) text += StrPrintf(line, static_cast<int>(RecvShort()));
  text += StrPrintf("\n\nFree DOS Memory = %ld", static_cast<long>(RecvLong()));
  double f[5];
  for (double& v : f) v = RecvFloat();
  text += StrPrintf("\n\nPhase Wheel 1-omega = %.6f", std::sqrt(f[2] * f[2] + f[1] * f[1]));
  text += StrPrintf("\nPhase Wheel 2-omega = %.6f", std::sqrt(f[4] * f[4] + f[3] * f[3]));
  // A record cut short was told by the link itself; its missing values
  // would read as zeros.
  const bool cut = ReceiveErrorFlag() != 0;
  CommandEnd();
  if (cut) return;
  ShowInfoBoxTitledS(text, 0, "ZOLTA Message (TestInfo)");
  LogMessageS(text);
}

// The multichannel family's raw-buffer capture (chord Z): a hundred
// revolutions, then the controller's start-information buffer, 1201
// signed words, one "%6i" line each on the clipboard. A lost link or a
// buffer cut short is told by the link and leaves the clipboard as it was.
void HwKeysRawBufferCapture() {
  DasAdvance(100);
  if (notinitall() != 0 || CommandStart(0xB028, 0) != 0) return;
  SendShort(0xB028);
  const int sent = SendCmd(100000, 2404);
  const int status = RecvShort() & 0xFFFF;
  if (RemoteLostCheck(sent, status, 0) == 0) {
    CommandEnd();
    return;
  }
  std::string text;
  text.reserve(1201 * 8);
  for (int i = 0; i < 1201; ++i) text += StrPrintf("%6i\r\n", static_cast<int>(RecvShort()));
  const bool cut = ReceiveErrorFlag() != 0;
  CommandEnd();
  if (cut) return;
  if (!platform::SetClipboardText(text)) {
    ShowErrorBox("Not enough memory");
    return;
  }
  ShowInfoBoxTitledS("done", 0, "ZOLTA Message (TestInfo)");
}

// The diagnostic chords (step 9): B, D, F and U over a remote link, A, N
// and Z for the multichannel family.
void HwKeysDiagnostic(int vk) {
  if (!HwKeysCtrlAltShift()) return;
  if (vk == 'N' && !HwKeysSpectroscopic()) {
    HwKeysIoDumpLoop();
    return;
  }
  if (vk == 'A' && !HwKeysSpectroscopic()) {
    HwKeysPhaseWheelReport();
    return;
  }
  if (vk == 'Z' && !HwKeysSpectroscopic()) {
    HwKeysRawBufferCapture();
    return;
  }
  if (RemoteLink.load() == 0) return;
  switch (vk) {
    case 'B': {
      std::string text;
      if (ControlComStatusGet(text) == 0)
        ShowInfoBoxTitledS(text, 0, "ZOLTA Message (TestInfo)");
      else
        ShowInfoBoxTitledS("ControlComStatus Error", 0, "ZOLTA Message (TestInfo)");
      break;
    }
    case 'D': {
      const int on = ControllerDebugMode.load() == 0 ? 1 : 0;
      if (CommandStart(0x600C, 0) == 0) {
        SendShort(0x600C);
        SendShort(on != 0 ? 1 : 16);
        SendCmd(1000, 2);
        CommandEnd();
      }
      ControllerDebugMode = on;
      ShowInfoBox(on != 0 ? "Display Output ON" : "Display Output OFF");
      break;
    }
    // Both updates go through the link service's confirmed path: images only
    // from the manifest-checked update folder, confirmed again there.
    case 'F':
      if (HwKeysAsk("Are you sure you want to Start Developement Mode?"))
        ports::Hardware().ControllerProgramUpdateRun(0);
      break;
    case 'U':
      if (HwKeysAsk("Are you sure you want to update the FIRMWARE?")) {
        HardwareAction action("Updating FIRMWARE ... ", 0, 1);
        ports::Hardware().FirmwareUpdateRun(6);
      }
      break;
    default: break;
  }
}

// Step 6: the purge monitor's recording request and the tilt alignment's
// manual angle steps.
void HwKeysAlignStep(int vk) {
  const ZStage_Class* z = ActiveZStage();
  if (ZAlignRunning.load() == 1 && z != nullptr && z->present != 0) return;
  if (PurgeRecordingMode.load() != 0) {
    // A monitoring purge is asked to record its curve (from here on); a
    // recording already under way goes on.
    if ((vk == VK_SPACE || vk == VK_RETURN) && HwKeyHeld(VK_CONTROL) && HwKeyHeld(VK_SHIFT)) {
      int monitoring = 1;
      PurgeRecordingMode.compare_exchange_strong(monitoring, kPurgeRecordAsked);
    }
    return;
  }
  if (TiltAlignRunning.load() != 1) return;
  const SampleTilt_Class* tilt = ActiveSampleTilt();
  int sign = 0;
  // With a tilt stage the arrows are its jog's; the digits step the angle.
  if (tilt != nullptr && tilt->present != 0) {
    if (tilt->allowSetupJogs != 0 && (vk == '1' || vk == '2')) sign = vk == '1' ? -1 : 1;
  } else if (AttachAllowAlignJogs() != 0 && (vk == VK_LEFT || vk == VK_RIGHT)) {
    sign = vk == VK_LEFT ? -1 : 1;
  }
  if (sign == 0) return;
  const bool ctrl = HwKeyHeld(VK_CONTROL), shift = HwKeyHeld(VK_SHIFT);
  TiltStepRequest = sign * (!ctrl ? 1 : (shift ? 40 : 8));
}

}  // namespace

LRESULT HardwareKeyDown(int vk) {
  // 1. Escape: the I/O port display ends, a cancellable action is cancelled.
  if (vk == VK_ESCAPE) {
    if (IoPortDisplayOn.load() == 1) {
      if (HardwareBusyBits.load() != 0) return 1;
      HwKeysBusy busy;
      HwKeysIoDisplayOff();
    }
    if (HardwareActionCancellable() != 0 && HardwareActionDepth() > 0) {
      HardCancelFlag = 1;
      return 0;
    }
  }
  // 2. The running signal display's requests.
  if (vk == VK_SPACE) (HwKeyHeld(VK_SHIFT) ? key_next_mode : key_restart) = 1;
  if (vk == 'S' && HwKeysCtrlAltShift()) key_settings = 1;
  // 3. The shutters.
  if (HwKeysCtrlOnly() && (vk == 'S' || vk == '1' || vk == '2') && HwKeysReady()) {
    if (HardwareBusyBits.load() != 0) return 1;
    HwKeysBusy busy;
    TqqShutters[vk == 'S' ? 0 : (vk == '1' ? 1 : 2)].Shutter_Toggle();
    std::string text;
    for (Shutter_Class& s : TqqShutters) text += std::string(s.Shutter_Status()) + "\n";
    ShowInfoBoxS(text);
  }
  // 4. The shutter wheel: a digit with M and Ctrl held.
  if (vk >= '0' && vk <= '9' && HwKeyHeld('M') && HwKeysCtrlOnly() && HwKeysReady())
    ShutterWheel().ShutterWheelMoveTo(vk - '0');
  // 5. The developer chords, or the special-test initialisation.
  if (DevKeysMode.load() >= 1 && HwKeysSpectroscopic()) {
    if (HwKeysCtrlAltShift()) {
      if (HardwareBusyBits.load() != 0) return 1;
      bool handled = false;
      {
        HwKeysBusy busy;
        handled = HwKeysDeveloper(vk);
      }
      if (handled) return 0;
    }
  } else if (vk == 'I' && HwKeysCtrlAltShift() && HwKeysSpectroscopic() &&
             HardwareActionDepth() == 0) {
    if (HardwareBusyBits.load() != 0) return 1;
    HwKeysBusy busy;
    DruxInitHard(2);
    return 0;
  } else if ((vk == 'S' || vk == 'B') && HwKeysCtrlAltShift() && HardwareActionDepth() == 0 &&
             notinitall() == 0 && HardwareBusyBits.load() == 0 &&
             (vk == 'S' || OfflineMode.load() == 0)) {
    // The signal display's own chords start it outside developer mode too.
    HwKeysBusy busy;
    SignalKeyChord(static_cast<char>(vk));
    return 0;
  }
  // 6. The alignment step keys, left to the Z stage's jog while a Z
  // alignment runs.
  HwKeysAlignStep(vk);
  // 7. The keyboard moves, when no key filter serves them already. A filter
  // on another thread (an alignment a remote command runs) is handed the
  // key there.
  if (KbrdHookCount() == 0)
    KBMoveKeyDown(vk);
  else
    KBMoveKeyToHookThread(vk);
  // 8. The developer mode.
  if (vk == VK_F12 && HwKeysCtrlAltShift()) {
    DevKeysMode = (DevKeysMode.load() + 1) % 2;
    ShowInfoBoxS(StrPrintf("Acknowledged - %d", DevKeysMode.load()));
  }
  // 9. The diagnostic chords.
  if (SysInitFlagsHave(kHwKeysAllInit) != 0 && OfflineMode.load() == 0 &&
      (RemoteLink.load() == 1 || (HwKeysSpectroscopic() && DevKeysMode.load() >= 1)) &&
      CommandAvailable() != 0 && HardwareBusyBits.load() == 0) {
    HwKeysBusy busy;
    HwKeysDiagnostic(vk);
  }
  return 1;
}

void ResetHardwareKeys() {
  DevKeysMode = 0;
  LogAnisotropicTensors = 0;
}
