/*
 * Routes hardware menu commands to their procedures, on one path: HardwareCommand filters the
 * message, finds the id in a constant table, holds the busy flag for a scope and lets RunRow pick
 * the branch. The log dialogs and Cancel are served before the busy test, so they work during an
 * action; other commands are passed back while HardwareBusyBits is not 0. When an instrument
 * object is in use it receives the id instead of the table. RunRow raises the flag from 1 to 3 for
 * some procedures, and the scope in HardwareCommand clears it.
 */
#include "hardware/measurement/align/align_commands.h"
#include "hardware/link/top/hardware_command.h"

#include <string>

#include "core/fit_port.h"
#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/acquisition/sim/dialogs/sim_general_dialog.h"
#include "hardware/acquisition/sim/dialogs/sim_noise_dialog.h"
#include "hardware/acquisition/sim/dialogs/sim_timing_dialog.h"
#include "hardware/calibration/drux_calib.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/soft_switches.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_keys.h"
#include "hardware/link/top/hardware_log_dialogs.h"
#include "hardware/link/top/hardware_menu.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/motor_settings_dialog.h"
#include "hardware/link/top/move_dialog.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/motion/loadlock/purge_monitor.h"
#include "hardware/motion/loadlock/sample_load.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/prism/prism_experiment.h"
#include "hardware/psg/psg_retarder_command.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "platform/menu.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

// ScanMenuCommand sets this just before a scan and puts it back to 0 afterwards, so it holds a
// meaningful value only while the scan call runs.
std::atomic<int> ScanShiftHeld{0};
std::atomic<int> SignalShiftHeld{0};

namespace {

struct Row {
  int id;
  // Read only by the last step of RunRow, for rows without a branch of their own; a branch that
  // needs 3 sets it itself, so a change here does not alter such a row.
  int busy;           // HardwareBusyBits while its action runs
  const char* label;  // what "... is not available yet" names
};

// The command table. Which rows have a procedure is HardwareCommandAvailable's
// to say (the menu greys the others); a row without one answers "... is not
// available yet" and reaches nothing.
constexpr Row kRows[] = {
    {8001, 3, "Initialize"},
    {8002, 3, "Align Sample"},
    {8003, 1, "Calibrate System"},
    {8004, 1, "Spectroscopic Scan"},
    {8005, 1, "Dynamic Scan"},
    {8006, 1, "R&T Data"},
    {8007, 1, "Translation Scan"},
    {8008, 1, "Move Monochromator"},
    {8009, 1, "Move Angle of Incidence"},
    {8010, 1, "Move Polarizer"},
    {8011, 1, "Move Translator"},
    {8012, 1, "Current Motor Settings"},
    {8013, 1, "Display Signal"},
    {8014, 1, "Home Filter"},
    {8015, 3, "Initialize"},
    {8016, 3, "Align"},
    {8017, 1, "Calibrate"},
    {8018, 1, "Ellipsometric Data"},
    {8019, 3, "Signal"},
    {8025, 3, "Sample Z-Translation Alignment"},
    {8026, 3, "Focusing Probe Alignment"},
    {8030, 3, "Soft switch 0"},
    {8031, 3, "Soft switch 1"},
    {8032, 3, "Soft switch 2"},
    {8033, 3, "Soft switch 3"},
    {8034, 3, "Soft switch 4"},
    {8035, 3, "Soft switch 5"},
    {8036, 3, "Soft switch 6"},
    {8037, 3, "Soft switch 7"},
    {8038, 3, "Soft switch 8"},
    {8039, 3, "Soft switch 9"},
    {8041, 1, "Move Z-Stage"},
    {8042, 1, "Move Tilter"},
    {8043, 1, "Polarizer homing"},
    {8044, 1, "Home automatic retarder"},
    {8045, 1, "Move Quad Motor"},
    {8046, 1, "Move MonoSource"},
    {8048, 3, "Load Sample"},
    {8049, 3, "UnLoad Sample"},
    {8050, 3, "Purge Monitoring"},
    {8052, 3, "Monitor Xenon Lamp Intensity"},
    {8053, 3, "Monitor D2 (Deuterium) Lamp Intensity"},
    {8054, 1, "Monochromator Manual Control"},
    {8055, 1, "Monochromator calibration notice"},
    {8056, 1, "Prism Min. Deviation Testing"},
    {8058, 3, "Load Sample for Focused Meas"},
    {8059, 1, "Move Beam Splitter"},
    {8060, 3, "Load Sample"},
    {8061, 1, "Simulator settings"},
    {8062, 1, "Simulator timing"},
    {8063, 1, "Simulator noise model"},
    {8065, 1, "Positioner install 1"},
    {8066, 1, "Positioner install 2"},
    {8067, 1, "Positioner install 3"},
    {8068, 3, "Focusing Probe Set#2 Alignment"},
    {8069, 3, "Focusing Probe Set#3 Alignment"},
};

// The first match wins. Ids in the gaps of the table, such as 8047, give nullptr, which
// HardwareCommand turns into "pass it on".
const Row* FindRow(int id) {
  for (const Row& r : kRows)
    if (r.id == id) return &r;
  return nullptr;
}

// The label starts the sentence: row 8002 gives "Align Sample is not available yet".
void NotAvailable(const char* label) {
  HardwareStatusText(StrPrintf("%s is not available yet", label), 0);
}

// Holds HardwareBusyBits at a value for a scope and puts 0 back on every way
// out.
class BusyScope {
 public:
  explicit BusyScope(int value) { HardwareBusyBits = value; }
  // The earlier value is not restored, so a nested scope would clear the flag while the outer
  // action still runs; create one only after the flag was seen at 0.
  ~BusyScope() { HardwareBusyBits = 0; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// A procedure on another thread may end as soon as the flag is up: the
// title is set before, so that its end's "Hardware" comes after, and the bar
// greyed is the one shown when Cancel was chosen (the hardware "&Cancel" bar
// while an action runs; the next action enables its item again).
void Cancel() {
  HWND main = HardwareMainWindow.load();
  HMENU bar = main != nullptr ? platform::GetMenu(main) : nullptr;
  HWND hw = HardwareWindowHandle.load();
  if (hw != nullptr && HardwareActionDepth() > 0)
    platform::SetWindowText(hw, "Cancelling Hardware Action ...");
  HardCancelFlag = 1;
  WaitWithMessages(5);
  if (bar != nullptr) platform::EnableMenuItem(bar, 8020, platform::MF_GRAYED);
  // A changed menu bar is not repainted by itself; the greyed item shows once the bar is drawn
  // again.
  if (main != nullptr) platform::DrawMenuBar(main);
}

// A key counts as held when any of the high twelve bits of its state is set.
bool KeyHeld(int vkey) { return (platform::GetAsyncKeyState(vkey) & 0xFFF0) != 0; }

// No active translator counts as absent, so callers need no null test of their own.
bool TranslatorPresent() {
  Translator_Class* t = ActiveTranslator();
  return t != nullptr && t->IsPresent() != 0;
}

// The scans of the "Acquire Data" menu: the spectroscopic (8004), dynamic
// (8005), R&T (8006) and translation (8007) scans, each through its
// settings dialog, then the fit's wavelength list rebuilt for the new data.
void ScanMenuCommand(int id) {
  // Tested before the light is switched and the Shift state stored, so this return has nothing to
  // undo.
  if (id == 8007 && !TranslatorPresent()) {
    ShowErrorBox("A translation scan needs a sample translator, and none is present.");
    return;
  }
  const bool lamp = id == 8005 || id == 8007;
  if (lamp) LightSwitch(kLightBusy, 1);
  // Sampled before the scan starts, because the key may be released while its dialog is open.
  if (id == 8004 || id == 8006) ScanShiftHeld = KeyHeld(VK_SHIFT) ? 1 : 0;
  // DruxScan gets 0 for 8004, 2 for 8005 and 1 for 8007.
  if (id == 8006)
    RTScan(-1);
  else
    DruxScan(id == 8004 ? 0 : id == 8005 ? 2 : 1);
  // A dynamic scan may return while its acquisition is still running; the wavelength list is then
  // left alone.
  if (!(id == 8005 && TqqAcqRunning())) ports::Fit().BuildWavelengthList(1);
  // This reset and the light below are plain statements, not a scope: a return added above them
  // would leave the flag set and the light on.
  ScanShiftHeld = 0;
  if (lamp) LightSwitch(kLightBusy, 0);
}

// The first matching test wins, so the order matters: ids taken by an earlier branch never reach a
// later one, and a row that fails a family test falls through to the tests below and finally to
// the "not available" text.
void RunRow(const Row& row) {
  if (row.id == 8001) {
    HardwareBusyBits = 3;
    // Shift asks for a warm start (1); DruxInitHard turns that into a full one unless the
    // initialisation has already been completed.
    DruxInitHard(KeyHeld(VK_SHIFT) ? 1 : 0);
    return;
  }
  if (row.id >= 8065 && row.id <= 8067) {
    HardwareStatusShow();
    return;
  }
  if (row.id >= 8030 && row.id <= 8039) {
    HardwareBusyBits = 3;
    SoftSwitchMenuToggle(row.id);
    HardwareStatusShow();
    return;
  }
  // Sees each id not matched above; a true result means the command was carried out there.
  if (MoveMenuCommand(row.id)) return;
  if (row.id == 8012) {
    CurrentMotorSettings();
    return;
  }
  if (row.id == 8013) {
    SignalMenuCommand(KeyHeld(VK_SHIFT) ? 1 : 0);
    return;
  }
  if (row.id == 8017 && InstrumentFamily.load() == 1) {
    HardwareBusyBits = 3;
    TqqSystemCalibrate(KeyHeld(VK_SHIFT) ? 1 : 0);
    HardwareStatusShow();
    return;
  }
  if (row.id == 8018 && InstrumentFamily.load() == 1) {
    TqqAcquireData();
    HardwareStatusShow();
    return;
  }
  if (row.id == 8019 && InstrumentFamily.load() == 1) {
    HardwareBusyBits = 3;
    TqqSignal();
    HardwareStatusShow();
    return;
  }
  if (row.id == 8054) {
    MonoManualControlMenu(KeyHeld(VK_CONTROL) ? 1 : 0, KeyHeld(VK_SHIFT) ? 1 : 0);
    HardwareStatusShow();
    return;
  }
  if (row.id == 8055) {
    ShowInfoBox("hmMONOCAL2");
    return;
  }
  if (row.id == 8056) {
    const bool ctrl = KeyHeld(VK_CONTROL), shift = KeyHeld(VK_SHIFT);
    // Ctrl with Shift gives 11, Ctrl alone 111; without Ctrl it is 0, whether Shift is held or
    // not.
    PrismDlg_Show(ctrl ? (shift ? 11 : 111) : 0);
    return;
  }
  // The family is tested first, so AlignMenuCommand is not even asked for other families.
  if (InstrumentFamily.load() == 0 && AlignMenuCommand(row.id)) {
    HardwareStatusShow();
    return;
  }
  if (row.id == 8044) {
    {
      // The inner block ends the action before HardwareStatusShow is called.
      HardwareAction action("", 1, 0);
      HardwareStatusText("Homing Veltrin ...");
      CompHomeMenu();
    }
    HardwareStatusShow();
    return;
  }
  if (row.id == 8058 || row.id == 8060) {
    HardwareBusyBits = 3;
    SampleLoadCmd(SampleLoadSettingsNow(), 0, 0);
    HardwareStatusShow();
    return;
  }
  if (row.id == 8048 || row.id == 8049 || row.id == 8050) {
    HardwareBusyBits = 3;
    if (row.id == 8048)
      LoadLockLoadSample();
    else if (row.id == 8049)
      SampleUnloadLoad(1);
    else
      DDE_PurgeMonitor();
    HardwareStatusShow();
    return;
  }
  if (row.id >= 8061 && row.id <= 8063) {
    if (row.id == 8061)
      DruxSimDlg_General_Show();
    else if (row.id == 8062)
      DruxSimDlg_Timing_Show();
    else
      DruxNoiseDlgShow();
    HardwareStatusShow();
    return;
  }
  if (row.id >= 8004 && row.id <= 8007 && InstrumentFamily.load() == 0) {
    ScanMenuCommand(row.id);
    HardwareStatusShow();
    return;
  }
  if (row.id == 8003) {
    DruxCalib();
    HardwareStatusShow();
    return;
  }
  if (row.id == 8014) {
    // A null CurMono is reported as hardware not initialised instead of being called through.
    if (CurMono != nullptr) {
      CurMono->FilterHomeManual();
    } else {
      ShowErrorBox("Hardware not initialized");
      HardwareStatusShow();
    }
    return;
  }
  // Every other row's procedure is not built yet; the status says so and
  // nothing reaches the instrument.
  if (row.busy == 3) HardwareBusyBits = 3;
  NotAvailable(row.label);
}

}  // namespace

LRESULT HardwareCommand(UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_KEYDOWN) return HardwareKeyDown(static_cast<int>(wp));
  if (msg != WM_COMMAND) return 1;
  // The low word of a WM_COMMAND parameter is the id; the high word is dropped.
  const int id = LOWORD(wp);
  switch (id) {
    case 8000: DialogDisplay(&HardLogDlg); return 0;
    case 8024: DialogDisplay(&HardLogCommentDlg); return 0;
    // Has to come before the busy tests, which would otherwise refuse Cancel exactly while there
    // is something to cancel.
    case 8020:
    case 8021: Cancel(); return 0;
    default: break;
  }
  if (InstrumentClassInUse.load() != 0) {
    // Tested before the scope is created, whose end would otherwise clear the flag of the action
    // already running.
    if (HardwareBusyBits.load() != 0) return 1;
    BusyScope busy(1);
    InstrumentObject()->InstrumentCommand(id);
    return 0;
  }
  if (HardwareBusyBits.load() != 0) return 1;
  // Comes before the lookup, so the switch configuration for the shown angle is activated even
  // when the id turns out to be unknown.
  if (SysInitFlagsHave(0x3FFF) != 0) SwitchConfigActivate(CurrentAngleBase()->AngleShown(), 0);
  const Row* row = FindRow(id);
  if (row == nullptr) return 1;
  // Lives until RunRow has returned, so a 3 set in there is cleared as well.
  BusyScope busy(1);
  RunRow(*row);
  return 0;
}

int SoftSwitchMenuToggle(int id) {
  // No range check here; RunRow passes 8030 to 8039, giving switches 0 to 9.
  const int n = id - 8030;
  {
    HardwareAction action("", 0, 1);
    // With id 8033 and switch 3 on, this asks for bit 1003 to become 0; with it off, 1.
    OutputBitChangeCheck(1000 + n, SoftSwitchGet(n) != 0 ? 0 : 1, 1);
  }
  ports::Shell().RebuildMenus();
  return 0;
}
