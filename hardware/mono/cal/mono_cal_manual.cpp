// The monochromator's manual control: direct moves, the signal once or
// continuously, and the timed motor exercise whose report goes to the
// calibration log.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/comm_library.h"
#include "hardware/link/link_state.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_measure.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "reports/rtf_window.h"

// The dialog's only instance, opened by MonoManualControlMenu. Its signal thread shares
// measureLock with the commands, so a reading and a motor move do not overlap.
MonoManualDlg_Class MonoManualDlg;

namespace {

// Posted by the signal thread after each reading: the window's thread shows
// it and runs a command that waited for it.
constexpr UINT kMcManualSignalShown = WM_USER + 0x195;

constexpr int kMcManualGratingIds[] = {3025, 3027, 3028, 3029, 3030, 3031, 3032};
// The index is the choice: 0 is no override, and choice k from 1 on means position (k - 1) / 2.
constexpr int kMcManualFilterIds[] = {3004, 3006, 3017, 3014, 3018, 3015, 3019, 3016, 3020};
constexpr int kMcManualSourceIds[] = {3036, 3112, 3037, 3038};
constexpr int kMcManualJogIds[] = {3050, 3052, 3054, 3056};
// Motor steps for a jog, picked by jogIndex; the order must match kMcManualJogIds.
constexpr int kMcManualJogSteps[] = {1, 10, 100, 1000};

// The commands the dialog runs (4288 and 3088 are handled apart).
constexpr int kMcManualCommands[] = {3021, 3023, 3024, 3033, 3039, 3041, 3045, 3047, 3049,
                                     3057, 3058, 3059, 3060, 3061, 3062, 3078, 3079, 3080,
                                     3081, 3082, 3083, 3084, 3103, 3105, 3114, 4462, 4471};

// The reading of the continuous signal is written by its thread and shown
// by the window's; the last one and its overload are kept here.
std::atomic<double> McManualSignal{-1.0};
// The link flag is raised by the reading and taken back by the window's thread when it reports the
// loss.
std::atomic<int> McManualOverload{0}, McManualLinkLost{0};
// A copy of revs for the signal thread, since revs itself is rewritten by the dialog exchange on
// the window's thread.
std::atomic<int> McManualRevs{1};

}  // namespace

MonoManualDlg_Class::MonoManualDlg_Class() {
  template_name = "MONO_MONOCAL1_DLG";
  channel.Reset();
}

MonoManualDlg_Class::~MonoManualDlg_Class() {
  // The thread works on this object, and destroying a std::thread that is still joinable ends the
  // program, so it is stopped and joined first.
  signalStop = 1;
  if (signalThread.joinable()) signalThread.join();
}

void MonoManualDlg_Class::McShowStatus() {
  MC_SummaryText(&summary[0], &summary[1], &summary[2]);
  if (window != nullptr) {
    DlgPutText(3000, summary[0]);
    DlgPutText(3002, summary[1]);
    if (CurMono != nullptr && CurMono->nturrets > 1) DlgPutText(3003, summary[2]);
    DlgPutText(3111, statusText);
    DlgPutText(4001, titleText + stepText);
  }
  // Lets the window's messages run: "Exercise Stop", Esc and Cancel reach
  // a running exercise here.
  WaitWithMessages(5);
}

// Also called directly, after a nested dialog and after a re-initialisation, so it has to reset
// the full state and cannot count on a freshly built dialog.
int MonoManualDlg_Class::DialogWM_INITDIALOG_Local() {
  Mono_Class* m = CurMono;
  // A signal thread left from before (a nested dialog's return) ends
  // before anything it reads changes.
  McSignalStop();
  dkFlag = m != nullptr && m->MonoName().find("DK") != std::string::npos ? 1 : 0;
  running = 0, exerciseRunning = 0;
  continuous = 0;
  // -1 stands for no reading yet, and the exchange shows a negative signal as an empty text.
  signal = -1.0, overload = 0;
  McManualSignal = -1.0, McManualOverload = 0, McManualLinkLost = 0;
  statusText.clear(), titleText.clear(), stepText.clear();
  queuedControl = 0;
  if (m != nullptr) {
    homeFilter = m->filter.homeFilter;
    gratingChoice = m->ForceGrating != 0 ? m->ForcedGrating + 1 : 0;
    // The reverse of the exchange's (choice - 1) * 0.5: position 1.5 gives choice 4. Rounding
    // absorbs a position that is slightly off in floating point.
    filterChoice = m->filter.overrideFlag != 0
                       ? static_cast<int>(std::lround(m->filter.overridePos * 2 + 1))
                       : 0;
    sourceChoice = m->SourceOverride != 0 ? m->OverrideSource + 1 : 0;
  }
  if (window != nullptr) BaseDialog_PutData();
  return 1;
}

int MonoManualDlg_Class::DialogExchange_Local() {
  Mono_Class* m = CurMono;
  if (window != nullptr) {
    if (exchange_direction != 0) {
      // The signal goes out only. It is taken from the atomics, because the last reading may have
      // come from the signal thread.
      signal = McManualSignal.load(), overload = McManualOverload.load();
      DlgPutText(3085, overload != 0 ? "overload" : signal < 0 ? "" : StrPrintf("%.5g", signal));
    }
    DlgExchangeInt(3087, revs);
    DlgExchangeCheck(3088, continuous);
    DlgExchangeDoubleFmt(3048, wavelength, "%.2f");
    DlgExchangeDouble(3076, turretWvl);
    DlgExchangeDouble(3077, turretAng);
    DlgExchangeDouble(3040, slitWidth[0]);
    DlgExchangeDouble(3044, slitWidth[1]);
    DlgExchangeInt(3022, homeFilter);
    DlgExchangeRadio(kMcManualGratingIds, 7, gratingChoice);
    DlgExchangeRadio(kMcManualFilterIds, 9, filterChoice);
    DlgExchangeRadio(kMcManualSourceIds, 4, sourceChoice);
    DlgExchangeRadio(kMcManualJogIds, 4, jogIndex);
    DlgExchangeCheck(3098, exTurrets);
    DlgExchangeCheck(3091, exSlits);
    DlgExchangeCheck(3093, exFilter);
    DlgExchangeCheck(3095, exSource);
    DlgExchangeCheck(3099, exTurretHome);
    DlgExchangeCheck(3100, exSlitsHome);
    DlgExchangeCheck(3101, exFilterHome);
    DlgExchangeCheck(3102, exSourceHome);
  }
  // Holds after both directions, so a typed 0 or negative number is replaced before the signal
  // thread gets its copy.
  revs = std::max(revs, 1);
  McManualRevs = revs;
  gratingChoice = std::clamp(gratingChoice, 0, 6);
  filterChoice = std::clamp(filterChoice, 0, 8);
  sourceChoice = std::clamp(sourceChoice, 0, 3);
  jogIndex = std::clamp(jogIndex, 0, 3);
  if (m == nullptr) return 0;
  m->ForceGrating = gratingChoice;
  m->ForcedGrating = gratingChoice - 1;
  m->filter.overrideFlag = filterChoice;
  m->filter.overridePos = (filterChoice - 1) * 0.5;
  m->SourceOverride = sourceChoice;
  m->OverrideSource = sourceChoice - 1;
  if (window == nullptr) return 0;
  const int two = m->nturrets > 1 ? 1 : 0;
  for (const int id : {3044, 3045, 3058, 3060, 3061, 3062, 3080, 3081, 3082, 3083})
    DlgEnableItem(id, two);
  for (int g = 1; g < 6; ++g) DlgEnableItem(kMcManualGratingIds[g + 1], g < m->nGratings ? 1 : 0);
  DlgEnableItem(4462, dkFlag);
  // Done last and only on a write, because it handles window messages and the fields and overrides
  // should be settled by then.
  if (exchange_direction != 0) McShowStatus();
  return 0;
}

// ---- the signal ----

bool MonoManualDlg_Class::MC_UpdateSignal() {
  // The exercise test comes first, so a refusal during an exercise does not claim the updating
  // flag. If the flag was already set, another reading is under way and will clear it itself.
  if (exerciseRunning != 0 || updating.exchange(1) != 0) return false;
  // A command running holds the lock: this reading is skipped, never
  // taken beside it.
  std::unique_lock<std::mutex> lock(measureLock, std::try_to_lock);
  if (!lock.owns_lock()) {
    // The flag was claimed above and must be given back here, or later readings would be refused
    // and commands queued without end.
    updating = 0;
    return false;
  }
  const int r = LowLevelAcquire(channel, std::max(McManualRevs.load(), 1), 0, nullptr);
  bool taken = true;
  if (r == kAcqNotMeasured) {
    // The link is gone: no reading, and the continuous signal ends here.
    McManualLinkLost = 1;
    // Ends the loop of the signal thread. The message it posts after this reading lets the
    // window's thread find McManualLinkLost.
    signalStop = 1;
    taken = false;
  } else {
    // A nonzero result other than kAcqNotMeasured is shown as an overload.
    McManualOverload = r != 0 ? 1 : 0;
    McManualSignal = CurPoint_DC();
  }
  // A command that gets the lock between these two lines still sees updating set and queues
  // itself. It then runs with the message the signal thread posts after this returns.
  lock.unlock();
  updating = 0;
  return taken;
}

void MonoManualDlg_Class::MC_SignalThread() {
  while (signalStop.load() == 0) {
    MC_UpdateSignal();
    HWND w = signalWindow.load();
    // Posted and not sent, so the thread does not wait for the window's thread, which may itself
    // be waiting for this one to end.
    if (w != nullptr) platform::PostMessage(w, kMcManualSignalShown, 0, 0);
    // Pauses about 250 ms between readings, in 25 steps of 10 ms, so a stop is noticed after one
    // step and not after the whole pause.
    for (int i = 0; i < 25 && signalStop.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Set as the thread's last act, since McSignalStop waits for it before joining.
  signalRunning = 0;
}

void MonoManualDlg_Class::McSignalStart() {
  if (signalRunning.load() != 0) return;
  // A thread that ended by itself, for instance on a lost link, is still joinable, and assigning a
  // new thread over it would end the program.
  if (signalThread.joinable()) signalThread.join();
  signalStop = 0;
  // Set here and not in the thread, so a second start that follows at once already sees it as
  // running.
  signalRunning = 1;
  signalWindow = window;
  signalThread = std::thread([this] { MC_SignalThread(); });
}

void MonoManualDlg_Class::McSignalStop() {
  signalStop = 1;
  // The thread only posts to the window, so pumping while it ends is not
  // needed for it; the pump keeps the window alive meanwhile.
  while (signalRunning.load() != 0) WaitWithMessages(5);
  if (signalThread.joinable()) signalThread.join();
}

INT_PTR MonoManualDlg_Class::BaseDialog_DefaultMessage(HWND, UINT msg, WPARAM, LPARAM) {
  if (msg != kMcManualSignalShown) return 0;
  signal = McManualSignal.load(), overload = McManualOverload.load();
  DlgPutText(3085, overload != 0 ? "overload" : signal < 0 ? "" : StrPrintf("%.5g", signal));
  // Counts the readings shown, whether they come from the thread or from the update command.
  ++signalRepaints;
  // Taken and cleared in one step, so one loss is reported once. The box is unticked as well,
  // since the thread has stopped.
  if (McManualLinkLost.exchange(0) != 0) {
    continuous = 0;
    DlgSetCheck(3088, 0);
    statusText = "Error: the controller link is lost";
    DlgPutText(3111, statusText);
  }
  // Runs after the reading is shown: the thread has let go of the lock by now, so a command that
  // waited for it can try again.
  McRunQueued();
  return 1;
}

void MonoManualDlg_Class::McRunQueued() {
  const int control = queuedControl, notification = queuedNotification;
  if (control == 0) return;
  // Cleared before the call, because DialogProcess may find the lock taken and queue the same
  // command again; clearing afterwards would lose it. There is one place only, so a later command
  // replaces an earlier one.
  queuedControl = 0;
  DialogProcess(control, notification);
}

// ---- the commands ----

int MonoManualDlg_Class::DialogProcess(int control, int notification) {
  // Handled before the test of running, since the exercise is itself a running command and this
  // control has to reach it.
  if (control == 4288) {
    exerciseStop = 1;
    return 1;
  }
  if (control == 3088) {
    if (window != nullptr) DlgGetCheckInto(3088, continuous);
    // Unticking only asks the thread to stop and does not wait for it. During an exercise no
    // thread is started, even if the box is ticked.
    if (continuous != 0 && exerciseRunning == 0)
      McSignalStart();
    else
      signalStop = 1;
    return 1;
  }
  if (std::find(std::begin(kMcManualCommands), std::end(kMcManualCommands), control) ==
      std::end(kMcManualCommands))
    return 0;
  // Commands handle window messages while they run, so another click can arrive here in the middle
  // of one. It is dropped, not queued. This also keeps this thread from trying a mutex it already
  // owns, which std::mutex does not allow.
  if (running != 0) return 1;
  // The exercise would wait for the continuous signal's lock, and a
  // re-initialisation replaces what the signal reads: both stop the signal
  // first.
  if (control == 3103 || control == 3024) McSignalStop();
  // Only tried, so the window's thread does not freeze while a reading is under way. If updating
  // is still set, the lock taken here is released on return.
  std::unique_lock<std::mutex> lock(measureLock, std::try_to_lock);
  if (!lock.owns_lock() || updating.load() != 0) {
    queuedControl = control, queuedNotification = notification;
    return 1;
  }
  running = 1;
  // The controls are read before the command runs, so it works with the values just typed.
  if (window != nullptr) BaseDialog_GetData();
  // A command's own message (an error, a refusal) stays on the status line.
  if (McCommand(control) != 2) statusText.clear();
  running = 0;
  // Released before the controls are written, because that write handles window messages, and a
  // command arriving then must find the lock free.
  lock.unlock();
  if (window != nullptr) {
    BaseDialog_PutData();
    platform::InvalidateRect(window, nullptr, true);
  }
  return 1;
}

// Returns 0 when the command ran, 1 without a monochromator and 2 when it was refused. On 2 the
// caller leaves the status text on screen.
int MonoManualDlg_Class::McCommand(int control) {
  Mono_Class* m = CurMono;
  auto status = [&](const char* text) {
    // Shown before the move starts, since the move that follows occupies the window's thread.
    statusText = text;
    McShowStatus();
  };
  // The calibration dialogs nested; afterwards the log they may have
  // opened is this dialog's too.
  auto nested = [&](BaseDialog_Class* d, const char* text) {
    status(text);
    DialogDisplayStacked(d, window);
    // The nested dialogs can change the filter, source and grating overrides, so the choices are
    // loaded from the monochromator again.
    DialogWM_INITDIALOG_Local();
  };
  switch (control) {
    case 3103: MC_RunExercise(); return 0;
    case 3105: nested(&MonoCalDlg, "Monochromator Grating Turret Calibration ..."); return 0;
    case 3114: nested(&MonoSlitCalDlg, "Monochromator Slit and Filter Calibration ..."); return 0;
    case 4462: nested(&MonoDKDlg, "Special DK Monochromator Functions ..."); return 0;
    case 4471:
      status("ZOLTA32 Log ...");
      if (!ports::Hardware().LogDialogNested(window)) {
        status("ZOLTA32 Log is not available");
        return 2;
      }
      return 0;
    case 3024:
      // The initialisation replaces what this dialog shows (the
      // monochromator object among it): the dialog starts again from it.
      status("ReInitializing Hardware ...");
      LogMessageEx("", 1);
      LogMessage("ReInitialized Hardware");
      if (!ports::Hardware().WarmReinitialise()) {
        status("Reinitialize Hardware is not available");
        return 2;
      }
      // m may point to the replaced object from here on and is not used again; the dialog reads
      // CurMono afresh.
      DialogWM_INITDIALOG_Local();
      return 0;
    default: break;
  }
  // The commands above also work without a monochromator; those below all move or read it.
  if (m == nullptr) return 1;
  switch (control) {
    case 3021:
      status("Setting Filter ...");
      m->FilterForWvl(static_cast<float>(m->MonoWvlGet()));
      break;
    case 3023:
      status("Homing Filter ...");
      m->filter.homeFilter = homeFilter;
      // The typed constant goes to the monochromator and also to the configuration, and both are
      // done before homing.
      HardwareCnfPut("Hardware", "HomeFilter", StrPrintf("%d", homeFilter).c_str());
      m->FilterHome(0, 1);
      break;
    case 3033:
      status("Setting Grating ...");
      m->Wvl(static_cast<float>(wavelength));
      break;
    case 3039:
      status("Selecting Source ...");
      // A forced source is moved to directly. Without one, the wavelength is set again, so that
      // the source follows from it.
      if (m->SourceOverride != 0)
        m->SourceForGrating(m->OverrideSource);
      else
        m->Wvl(static_cast<float>(wavelength));
      break;
    case 3041:
      status("Setting Slit#1 ...");
      // SetSlit takes both widths, so the other slit is given the one it has now.
      m->SetSlit(slitWidth[0], m->SlitGet(2));
      break;
    case 3045:
      status("Setting Slit#2 ...");
      m->SetSlit(m->SlitGet(1), slitWidth[1]);
      break;
    case 3047:
      status("Homing Slits ...");
      m->SlitHome();
      break;
    case 3049:
      status("Setting Wavelength ...");
      m->Wvl(static_cast<float>(wavelength));
      break;
    case 3057:
    case 3058:
    case 3059:
    case 3060:
    case 3061:
    case 3062: {
      status("Jogging Turrets ...");
      // 3057, 3058 and 3061 step backwards and the others forwards; 3061 and 3062 move both
      // turrets. With jogIndex 2, control 3061 moves both by -100 steps.
      const int d = kMcManualJogSteps[jogIndex] *
                    (control == 3057 || control == 3058 || control == 3061 ? -1 : 1);
      const bool t1 = control == 3057 || control == 3059 || control >= 3061;
      const bool t2 = control == 3058 || control == 3060 || control >= 3061;
      m->setstep(m->StepGet(1) + (t1 ? d : 0), m->StepGet(2) + (t2 ? d : 0));
      break;
    }
    case 3078:
    case 3080:
    case 3082:
      status("Setting Turret Wavelength ...");
      // 3078 sets turret 1, 3080 turret 2 and 3082 both. A turret not meant is given its present
      // wavelength, because the call takes both.
      m->setwvl(control != 3080 ? turretWvl : m->TurretWvlGet(1),
                control != 3078 ? turretWvl : m->TurretWvlGet(2));
      break;
    case 3079:
    case 3081:
    case 3083:
      status("Setting Turret Angle ...");
      // Works as for the wavelength: 3079 is turret 1, 3081 turret 2 and 3083 both.
      m->setang(control != 3081 ? turretAng : m->AngGet(1),
                control != 3079 ? turretAng : m->AngGet(2));
      break;
    case 3084:
      // The lock is this command's: the reading is taken here.
      status("Updating Signal ...");
      {
        // MC_UpdateSignal cannot be used here, as it would try the lock that DialogProcess already
        // holds on this thread.
        const int r = LowLevelAcquire(channel, std::max(revs, 1), 0, nullptr);
        if (r == kAcqNotMeasured) {
          statusText = "Error: the controller link is lost";
          return 2;
        }
        McManualSignal = CurPoint_DC();
        McManualOverload = r != 0 ? 1 : 0;
        ++signalRepaints;
      }
      break;
    default: break;
  }
  return 0;
}

// Exit and Cancel: refused while the exercise runs, which they stop instead.
// Otherwise the continuous signal ends, the controls are read, the
// overrides cleared and the calibration log saved and closed.
int MonoManualDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  // Returning 1 keeps the dialog open. The exercise sees the stop at its next check, and the user
  // can then leave.
  if (exerciseRunning != 0) {
    exerciseStop = 1;
    return 1;
  }
  McSignalStop();
  const int refused = BaseDialog_Class::BaseDialog_OkLocal(result);
  // Comes after the controls are read, because the exchange sets the overrides from the choices
  // and would undo the clearing.
  McClose();
  return refused;
}

int MonoManualDlg_Class::BaseDialog_CancelLocal(INT_PTR& result) {
  if (exerciseRunning != 0) {
    exerciseStop = 1;
    return 1;
  }
  McSignalStop();
  // Cancel reads the controls too, so the typed values remain in the fields; it differs from Exit
  // in the result of 0.
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  McClose();
  result = 0;
  return 0;
}

void MonoManualDlg_Class::McClose() {
  continuous = 0;
  if (CurMono != nullptr)
    CurMono->filter.overrideFlag = 0, CurMono->SourceOverride = 0, CurMono->ForceGrating = 0;
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  // The log is closed before the two calibration dialogs refresh, so that they meet the cleared
  // state.
  MC_LogClose();
  MonoCalDlg.McLogRefresh();
  MonoSlitCalDlg.McLogRefresh();
}

// ---- the exercise ----

double MonoManualDlg_Class::McSeconds(std::uint32_t since) const {
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
  // it is 512 ms, which gives 0.512 s.
  return static_cast<std::uint32_t>(TickMs() - since) / 1000.0;
}

void MonoManualDlg_Class::McExTitle(const std::string& title) {
  titleText = title;
  MonoCalDlg.McLogLine(title);
  McShowStatus();
}

void MonoManualDlg_Class::McExLine(const std::string& line) {
  statusText = line;
  MonoCalDlg.McLogLine(line);
  // Counts the result lines, not titles or errors, which go to the log by other ways.
  ++exerciseLines;
  McShowStatus();
}

// Asked after the moves of the exercise, so a stop or a lost link takes effect before the next
// one. A true result means the caller must restore what it changed and return.
bool MonoManualDlg_Class::McExStopped() {
  if (exerciseStop.load() != 0) return true;
  // A lost link closes the transport; the initialisation flags drop too
  // once a reading has met it.
  bool lost = SysInitFlagsHave(0x3fff) == 0;
  // Offline there is no transport to ask. Otherwise a nonzero status still counts as good if its
  // text begins with "Link open".
  if (!lost && OfflineMode.load() == 0) {
    std::string text;
    const std::shared_ptr<CommLibrary> library = CommLibraryLoaded();
    lost = library == nullptr ||
           (library->ControlComStatus(text) != 0 && text.rfind("Link open", 0) != 0);
  }
  if (lost) {
    // A move refused with the link gone: the monochromator stays where the
    // last good move put it, and nothing more is sent.
    MonoCalDlg.McLogLine("Error: exercise stopped: the controller link is lost");
    ++exerciseErrors;
    // Sets the stop as well, so later calls return at the first line and the loss is logged and
    // counted once.
    exerciseStop = 1;
    return true;
  }
  return false;
}

void MonoManualDlg_Class::McExSlits(bool open) {
  Mono_Class* m = CurMono;
  statusText = open ? "\tOpening Slits ..." : "\tClosing Slits ...";
  McShowStatus();
  // Uses the monochromator's own limits and moves both slits together.
  const double w = open ? m->SlitMax : m->SlitMin;
  m->SetSlit(w, w);
}

void MonoManualDlg_Class::McExWvlReset() {
  statusText = "\tReseting wavelength ...";
  McShowStatus();
  // Returns to the wavelength of the dialog after a part, since the part has left gratings, filter
  // or source elsewhere.
  CurMono->Wvl(static_cast<float>(wavelength));
  statusText = "Done";
  MonoCalDlg.McLogLine("Done");
  McShowStatus();
}

int MonoManualDlg_Class::MC_RunExercise() {
  // The signal thread is ended before exerciseRunning is set. From then on that flag makes
  // MC_UpdateSignal refuse readings and turns Exit and Cancel into a stop.
  McSignalStop();
  exerciseRunning = 1;
  exerciseErrors = 0, exerciseStop = 0;
  titleText.clear();
  if (MC_LogOpen() != 0) {
    ShowErrorBox("Unable to open log file");
    exerciseRunning = 0;
    return 1;
  }
  MonoCalDlg.McLog("\r\n\r\n");
  MonoCalDlg.McLogLine(TimeString24() + " Exercise Procedure Started");
  MC_Exercise();
  statusText.clear(), titleText.clear(), stepText.clear();
  const std::string end = exerciseErrors != 0
                              ? "Error: One or more errors detected during exercise procedure."
                              : "Exercise procedure ended.";
  if (exerciseErrors != 0)
    ShowErrorBox(end.c_str());
  else
    ShowInfoBox(end.c_str());
  MonoCalDlg.McLogLine(end);
  MonoCalDlg.McLog(TimeString24() + "\r\n\r\n\r\n");
  // Taken before the counter is reset below, or the result would be 0 in any case.
  const int result = exerciseErrors != 0 ? 1 : 0;
  exerciseRunning = 0, exerciseErrors = 0;
  exerciseStop = 0;
  McShowStatus();
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  return result;
}

int MonoManualDlg_Class::MC_Exercise() {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1;
  if (exTurrets + exTurretHome + exSlits + exSlitsHome + exFilter + exFilterHome + exSource == 0)
    return 0;
  const bool two = m->nturrets > 1;
  // Returns the wall time of a move in seconds, including any status display and message handling
  // done inside it.
  auto timed = [&](auto&& move) {
    const std::uint32_t t0 = TickMs();
    move();
    return McSeconds(t0);
  };
  // Parts this monochromator cannot run (the turrets with one grating, the
  // turret homing of a DK) leave nothing to repeat.
  if ((exTurrets == 0 || m->nGratings < 2) && (exTurretHome == 0 || dkFlag != 0) &&
      exSlits + exSlitsHome + exFilter + exFilterHome + exSource == 0)
    return 0;
  // The selected parts repeat until a stop. At least one must be able to run, which the tests
  // above see to: an empty round would handle no messages, so a stop could not arrive.
  while (exerciseStop.load() == 0) {
    if (exTurrets != 0 && m->nGratings > 1) {
      McExTitle("Exercise Turrets: ");
      // A forced grating would stand in the way of the moves, so it is lifted here and put back on
      // each way out of this part.
      const int keep = m->ForceGrating;
      m->ForceGrating = 0;
      auto restore = [&] { m->ForceGrating = keep; };
      McExSlits(false);
      if (McExStopped()) return restore(), 1;
      statusText = "\tMoving to Grating#1 ...";
      McShowStatus();
      m->GratingChangeKeepAngles(0);
      if (McExStopped()) return restore(), 1;
      // Starting from grating 1, the long list makes all six moves between three gratings, 1-2,
      // 2-1, 1-3, 3-2, 2-3 and 3-1, and ends at 1. With two it goes there and back. A fourth
      // grating is not visited.
      const std::vector<int> order =
          m->nGratings >= 3 ? std::vector<int>{2, 1, 3, 2, 3, 1} : std::vector<int>{2, 1};
      int from = 1;
      for (const int to : order) {
        statusText = StrPrintf("Moving Grating %d -> %d ...", from, to);
        McShowStatus();
        const double t = timed([&] { m->GratingChangeKeepAngles(to - 1); });
        if (McExStopped()) return restore(), 1;
        std::string line = StrPrintf("\t%d -> %d, %.2f sec", from, to, t);
        if (m->Turret1CheckOn != 0 || m->Turret2CheckOn != 0) {
          statusText = "Validating Turret Position ...";
          McShowStatus();
          bool problem = false;
          const double v = timed([&] {
            // The angles are noted before the check and set again after it, so check and recovery
            // leave the turrets where the move put them. With one turret, its angle is passed
            // twice.
            const double a1 = m->AngGetAlt(1), a2 = m->AngGetAlt(two ? 2 : 1);
            if (m->TableSpotCheck(1) == 0) {
              problem = true;
              // A failed check is an error, but the exercise goes on: the turrets are homed and
              // the grating selected again. This time is part of the validating time.
              m->TurretHome();
              m->GratingChangeKeepAngles(to - 1);
              ++exerciseErrors;
            }
            m->setang(a1, a2);
          });
          if (McExStopped()) return restore(), 1;
          line += StrPrintf(", validating=%.2f sec", v);
          if (problem) line += ", Problem Detected";
        }
        McExLine(line);
        from = to;
      }
      restore();
      McExWvlReset();
      if (McExStopped()) return 1;
    }
    if (exTurretHome != 0 && dkFlag == 0) {
      McExTitle("Exercise Turret Home Procedure: ");
      const int keep = m->ForceGrating;
      m->ForceGrating = 0;
      auto restore = [&] { m->ForceGrating = keep; };
      McExSlits(false);
      if (McExStopped()) return restore(), 1;
      // This part may start on another grating than the first, so the start is read from the
      // monochromator.
      int from = m->curgrating + 1;
      // Works down from the highest grating, at most the third: four gratings give 3, 2, 1.
      for (int g = std::min(m->nGratings, 3) - 1; g >= 0; --g) {
        statusText = StrPrintf("Moving Grating %d -> %d ...", from, g + 1);
        McShowStatus();
        const double t = timed([&] { m->GratingChangeKeepAngles(g); });
        if (McExStopped()) return restore(), 1;
        int ok = 1;
        const double h = timed([&] { ok = m->TurretReset(); });
        // Asked before ok is looked at, so a homing that failed because the link was lost is not
        // counted as a second error.
        if (McExStopped()) return restore(), 1;
        if (ok == 0) {
          MonoCalDlg.McLogLine(
              StrPrintf("\tError homing grating turrets, %s", TimeString24().c_str()));
          ++exerciseErrors;
        }
        McExLine(StrPrintf("\t%d -> %d, %.2f sec, homing time = %.2f sec", from, g + 1, t, h));
        from = g + 1;
      }
      restore();
      McExWvlReset();
      if (McExStopped()) return 1;
    }
    if (exSlits != 0) {
      McExTitle("Exercise Slits: ");
      McExSlits(false);
      if (McExStopped()) return 1;
      for (int cycle = 0; cycle < 4; ++cycle) {
        statusText = "Opening Slits ...";
        const double o = timed([&] { McExSlits(true); });
        if (McExStopped()) return 1;
        statusText = "Closing Slits ...";
        const double c = timed([&] { McExSlits(false); });
        if (McExStopped()) return 1;
        std::string line = StrPrintf("\topening=%.2f sec, closing=%.2f sec", o, c);
        if (m->Slit1CheckOn != 0 || m->Slit2CheckOn != 0) {
          statusText = "Validating Slits ...";
          McShowStatus();
          bool bad1 = false, bad2 = false;
          // Only slits whose check is on are tested. One bad slit is enough to home both, and the
          // slits are then closed as the next cycle expects.
          const double v = timed([&] {
            bad1 = m->Slit1CheckOn != 0 && m->Slit1SpotCheck(1) == 0;
            bad2 = m->Slit2CheckOn != 0 && m->Slit2SpotCheck(1) == 0;
            if (bad1 || bad2) m->SlitHome();
            McExSlits(false);
          });
          if (McExStopped()) return 1;
          line += StrPrintf(", validating=%.2f sec", v);
          if (bad1 || bad2) {
            line += ", Problem:";
            // Each bad slit counts as its own error, so one cycle can add two.
            if (bad1) line += " slit#1", ++exerciseErrors;
            if (bad2) line += " slit#2", ++exerciseErrors;
          }
        }
        McExLine(line);
      }
      MonoCalDlg.McLogLine("Done");
    }
    if (exSlitsHome != 0) {
      McExTitle("Exercise Slit Homing Procedure: ");
      for (int cycle = 0; cycle < 4; ++cycle) {
        // Index 0 is the time of homing from open slits and index 1 from closed ones, both
        // reported in one line per cycle.
        double h[2] = {0, 0};
        for (int closed = 0; closed < 2; ++closed) {
          McExSlits(closed != 0 ? false : true);
          if (McExStopped()) return 1;
          statusText = closed != 0 ? "\tHoming Slits ..." : "Homing Slits ...";
          McShowStatus();
          int ok = 1;
          h[closed] = timed([&] { ok = m->SlitHome(); });
          if (McExStopped()) return 1;
          if (ok == 0) {
            MonoCalDlg.McLogLine(StrPrintf(closed != 0
                                               ? "\tError homing slits from the closed position, %s"
                                               : "\tError homing slits from the open position, %s",
                                           TimeString24().c_str()));
            ++exerciseErrors;
          }
        }
        McExLine(StrPrintf("\thome from open=%.2f sec, home from closed=%.2f sec", h[0], h[1]));
      }
      MonoCalDlg.McLogLine("Done");
    }
    if (exFilter != 0 || exFilterHome != 0) {
      // Round 0 is the plain movement and round 1 the homing; each is skipped if it was not
      // selected.
      for (int homing = 0; homing < 2; ++homing) {
        if ((homing == 0 ? exFilter : exFilterHome) == 0) continue;
        McExTitle(homing == 0 ? "Exercise Filter Wheel: "
                              : "Exercise Filter Wheel Homing Procedure: ");
        McExSlits(false);
        if (McExStopped()) return 1;
        statusText = "\tMoving to Filter #0 ...";
        McShowStatus();
        m->FilterMoveTo(0);
        if (McExStopped()) return 1;
        // The plain round goes down from 3 to 0 after a first move to 0, while the homing round
        // goes up from 0 to 3.
        double p = homing == 0 ? 3 : 0;
        for (;;) {
          const double before = m->FilterPosGet();
          statusText = StrPrintf("\tMoving to Filter #%.1f", p);
          McShowStatus();
          const double t = timed([&] { m->FilterMoveTo(static_cast<float>(p)); });
          if (McExStopped()) return 1;
          // Read back from the monochromator, so the next target follows from the position
          // reported and not from the one asked for.
          p = m->FilterPosGet();
          if (homing == 0) {
            McExLine(StrPrintf("\tfilter %.1f -> %.1f, %.2f sec", before, p, t));
            // The margin allows for a position slightly off a whole number: at 0 the next would be
            // -1, which ends the round.
            if (p - 1 < -0.1) break;
            p -= 1;
          } else {
            statusText = "\tHoming Filter";
            McShowStatus();
            int ok = 1;
            const double h = timed([&] { ok = m->FilterHome(0, 0); });
            if (McExStopped()) return 1;
            if (ok == 0) {
              MonoCalDlg.McLogLine(StrPrintf("\tError homing filter from position %.1f, %s", p,
                                             TimeString24().c_str()));
              ++exerciseErrors;
            }
            McExLine(StrPrintf("\tfilter %.1f -> %.1f, %.2fsec,  homing time=%.2f sec", before, p,
                               t, h));
            // p is still the position before the homing, so the round goes on from there: 0, 1, 2,
            // 3, and at 3 the next would be 4 and the loop ends.
            if (p + 1 >= 3.9) break;
            p += 1;
          }
        }
        McExWvlReset();
        if (McExStopped()) return 1;
      }
    }
    if (exSource != 0) {
      McExTitle("Exercise Source Motor: ");
      McExSlits(false);
      if (McExStopped()) return 1;
      // Puts the source at 1 without timing it, so that the first timed move starts from a known
      // place.
      m->SourceForGrating(1);
      statusText = "\tMoving to Source #1 ...";
      McShowStatus();
      if (McExStopped()) return 1;
      for (int cycle = 0; cycle < 4; ++cycle) {
        statusText = "\tMoving to Source #2 ...";
        McShowStatus();
        const double t12 = timed([&] { m->SourceForGrating(2); });
        if (McExStopped()) return 1;
        statusText = "\tMoving to Source #1 ...";
        McShowStatus();
        const double t21 = timed([&] { m->SourceForGrating(1); });
        if (McExStopped()) return 1;
        McExLine(StrPrintf("\tsource 1->2 %.2f sec, 2->1 %.2f sec", t12, t21));
      }
      McExWvlReset();
      if (McExStopped()) return 1;
    }
  }
  return 0;
}

void MonoManualControlMenu(int ctrl, int shift) {
  int level = 0;
  if (DL_Mono.load() != 0 && ctrl != 0) {
    // The level decides what the fit writes. At 11 it logs its calls and the parameters of each
    // round; 111 adds the results that need a level above 100.
    level = shift != 0 ? 11 : 111;
    ShowInfoBox(shift != 0 ? "MonoCal debug level: medium" : "MonoCal debug level: maximum");
  }
  // Set at each opening, so opening the dialog without Ctrl puts both calibration dialogs back to
  // level 0.
  MonoCalDlg.logLevel = level;
  MonoSlitCalDlg.logLevel = level;
  DialogDisplay(&MonoManualDlg);
}
