/*
 * Watches a remote controller from one background thread and turns a lost link or a restart into
 * cleared initialisation flags and a logged message. RemoteCheckThreadStart creates the thread and
 * waits for RemoteCheckRunning. The thread sends its time-outs, then alternates between waiting on
 * the stop event and sending a check, and ends itself after the first failure it reports.
 * RemoteCheckThreadStop raises the stop flag and the event, then waits for g_done before joining.
 * The display functions send their text as ordinary commands over the same link.
 */
#include "hardware/link/remote_check.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/command_lock.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/command_link_lock.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/versions.h"

std::atomic<int> RemoteCheckRunning{0};
std::atomic<int> RemoteCheckStopRequest{0};
std::atomic<int> ResetCheckSuppressed{1};

namespace {

constexpr std::uint32_t kLinkBits013 = 0x000B;

// The stop event: automatic reset.
struct StopEvent {
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
};

StopEvent& Event() {
  static StopEvent e;
  return e;
}

void SignalStop() {
  StopEvent& e = Event();
  std::lock_guard<std::mutex> guard(e.m);
  e.signalled = true;
  e.cv.notify_all();
}

// Waits up to ms for the event; true when it was signalled (and resets it).
bool WaitStop(int ms) {
  StopEvent& e = Event();
  std::unique_lock<std::mutex> guard(e.m);
  // The predicate is tested before sleeping, so a signal raised before the wait began ends it at
  // once, and a spurious wake-up goes back to waiting.
  e.cv.wait_for(guard, std::chrono::milliseconds(ms), [&] { return e.signalled; });
  const bool was = e.signalled;
  e.signalled = false;
  return was;
}

// Drops a signal nobody waited for; otherwise the next thread's first WaitStop would return true
// and end it.
void ClearStop() {
  StopEvent& e = Event();
  std::lock_guard<std::mutex> guard(e.m);
  e.signalled = false;
}

// The thread object; `done` is set as the body's last act.
std::mutex g_thread_mutex;
std::thread g_thread;
std::atomic<bool> g_done{true};

struct CheckSettings {
  long w = 30;
  int t1 = 60;
  long t2 = 60;
  int mode = 1;
  long interval = 15;
  long check_timeout = 30;
};

// sscanf leaves a field alone when its text is missing, so each derived value stands until the
// configuration overrides it. Only w is held to 2 to 500, and the others follow from it: with 30,
// t1 and t2 are 60, interval is 15 and check_timeout 30.
CheckSettings ReadSettings() {
  CheckSettings s;
  std::sscanf(HardwareCnfGet("Hardware", "CmdWaitConst", "30").c_str(), "%ld", &s.w);
  s.w = s.w < 2 ? 2 : (s.w > 500 ? 500 : s.w);
  s.t1 = static_cast<int>(2 * s.w);
  s.t2 = 2 * s.w;
  std::sscanf(HardwareCnfGet("Hardware", "SystemTimeOuts", "").c_str(), "%i %ld", &s.t1, &s.t2);
  s.interval = s.w / 2;
  s.check_timeout = s.w;
  std::sscanf(HardwareCnfGet("Hardware", "CmdCheck2", "").c_str(), "%i %ld %ld", &s.mode,
              &s.interval, &s.check_timeout);
  return s;
}

void CheckCommand(int mode_word, std::int32_t timeout_ms, int start_mode) {
  CommandStart(0x6107, start_mode);
  SendShort(0x6107);
  SendShort(mode_word);
  SendLong(timeout_ms);
}

void ThreadEnds() {
  RemoteCheckRunning = 0;
  RemoteThreadId = 0;
  SysInitFlagRmv(0x0004);
}

}  // namespace

void RemoteCheckThread() {
  if (OfflineMode.load() != 0) {
    RemoteCheckRunning = 0;
    return;
  }
  const CheckSettings s = ReadSettings();
  RemoteCheckStopRequest = 0;
  int status = 0;
  if (SysInitFlagsHave(kLinkBits013) && CommandAlive(-1)) {
    CommandStart(0x6109, 0);
    SendShort(0x6109);
    SendShort(s.t1);
    SendLong(static_cast<std::int32_t>(s.w * 1000));
    SendLong(static_cast<std::int32_t>(s.t2 * 1000));
    SendCmd(5000, 2);
    status = RecvShort() & 0xFFFF;
    CommandEnd();
  }
  if (status != kStatusAccepted) return ThreadEnds();
  RemoteThreadId = CommandLinkThisThread();
  RemoteCheckRunning = 1;
  SysInitFlagAdd(0x0004);
  // Mode 0 means no checks, but the time-outs have been sent by now. RemoteCheckRunning was 1 only
  // briefly, so RemoteCheckThreadStart may miss it and looks at the mode itself.
  if (s.mode == 0) return ThreadEnds();
  while (RemoteCheckStopRequest.load() == 0) {
    bool stop = false;
    // The interval is spent in one-second slices: SignalStop ends the wait at once, while a stop
    // request set without the event is noticed at the end of the current slice.
    for (long i = 0; i < s.interval && !stop; ++i) {
      if (WaitStop(1000)) return ThreadEnds();
      stop = RemoteCheckStopRequest.load() != 0;
    }
    if (stop) break;
    if (!CommandAlive(-1)) continue;
    CheckCommand(s.mode, static_cast<std::int32_t>(s.check_timeout * 1000), 0);
    const int result = SendCmd(5000, 4);
    const int reply_status = RecvShort() & 0xFFFF;
    const int alive = RecvShort();
    bool lost = false, restarted = false;
    // While hardware initialisation runs, a bad reply counts for nothing and the loop goes on. A
    // restart is considered only for an accepted reply, so a lost link is not reported as a reset
    // as well.
    if (HardwareInitRunning.load() == 0 && SysInitFlagsHave(kLinkBits013)) {
      lost = result == -1 || reply_status != kStatusAccepted;
      if (!lost && ResetCheckSuppressed.load() == 0) restarted = alive == 0;
    }
    CommandEnd();
    if (lost) {
      SysInitFlagRmv(0x000A);
      CommErrorLog(
          "ZOLTA32 could not reestablish communication with remote hardware. Try reinitializing "
          "the hardware.");
      return ThreadEnds();
    }
    if (restarted) {
      SysInitFlagRmv(0x0800);
      CommErrorLog("The remote system has reset. Try reinitializing the hardware.");
      if (CommandAlive(-1))
        LogMessage("DasIoStatusLog: the digital I/O report is not built yet, skipped");
      if (CommandAlive(-1)) RemoteDisplayStatus(22);
      // One last check with mode 0 and time-out 0; its reply is not looked at, since the thread
      // ends either way.
      if (CommandAlive(-1)) {
        CheckCommand(0, 0, 1);
        SendCmd(5000, 4);
        CommandEnd();
      }
      return ThreadEnds();
    }
  }
  ThreadEnds();
}

int RemoteCheckThreadStart() {
  if (!SysInitFlagsHave(kLinkBits013)) return -1024;
  {
    std::lock_guard<std::mutex> guard(g_thread_mutex);
    if (g_thread.joinable()) {
      if (!g_done.load()) return 0;  // one watch at a time
      g_thread.join();
    }
    ClearStop();
    // Lowered before the thread exists: done afterwards, it could overwrite the true that a
    // short-lived body had already stored, and a stop would wait its full 15 s.
    g_done = false;
    try {
      g_thread = std::thread([] {
        const OutsideCommands outside;
        RemoteCheckThread();
        g_done = true;
      });
    } catch (const std::system_error&) {
      g_done = true;
      CommErrorLogBox("Could not start RemoteCheckThread");
      return 64;
    }
  }
  std::uint32_t start = TickMs();
  for (;;) {
    HardwareStatusText("Starting RemoteCheckThread");
    if (RemoteCheckRunning.load() != 0) return 0;
    if (g_done.load() && RemoteCheckRunning.load() == 0) {
      // Ended before watching (0x6109 refused, or checks switched off).
      if (ReadSettings().mode == 0) return 0;
    }
    const std::uint32_t now = TickMs();
    if (now < start) start = now;
    if (now - start >= 10000) break;
    WaitWithMessages(100);
  }
  CommErrorLogBox("Could Not Start 'RemoteCheckThread'!");
  HardwareStatusText("Hardware NOT Initialized... ");
  return -64;
}

void RemoteCheckThreadStop() {
  std::lock_guard<std::mutex> guard(g_thread_mutex);
  if (!g_thread.joinable()) return;
  // Set ahead of the stop request so that a check still under way no longer takes alive == 0 for a
  // restart.
  if (RemoteCheckRunning.load() != 0 && RemoteLink.load() != 0) ResetCheckSuppressed = 1;
  RemoteCheckStopRequest = 1;
  SignalStop();
  std::uint32_t start = TickMs();
  while (!g_done.load()) {
    const std::uint32_t now = TickMs();
    if (now < start) start = now;
    if (now - start >= 15000) break;
    WaitWithMessages(100);
  }
  // A join on a body that is still running would block without limit, so that one is detached.
  // Either way g_thread is no longer joinable, which a later assignment needs: assigning to a
  // joinable std::thread terminates the program.
  if (g_done.load()) {
    g_thread.join();
  } else {
    ShowErrorBox("Could Not End 'RemoteCheckThread'!");
    g_thread.detach();
  }
  RemoteCheckRunning = 0;
}

// A completed send with status 0x0020 is a reset and clears flag 0x0800; any other refused status
// counts as a lost link, like send_result -1, and clears 0x0008. While ResetCheckSuppressed is
// set, status 0x0020 after a completed send gives 1, but send_result -1 still gives 0.
int RemoteLostCheck(int send_result, int status, int holding_link) {
  if (HardwareInitRunning.load() != 0) return 1;
  const bool suppressed = ResetCheckSuppressed.load() != 0;
  // A lost link is never data, whatever the suppression; the suppression
  // hides only what the controller reports in its status word.
  if (send_result != -1 && (suppressed || status == kStatusAccepted)) return 1;
  if (send_result != -1 && status == 0x0020) {
    CommErrorLog(
        "The remote system has reset. Please reinitialize the hardware.\nEnding data collection.");
    SysInitFlagRmv(0x0800);
    RemoteCheckStopRequest = 0;
    HardwareActionEnd();
    // The data command is closed first because RemoteDisplayStatus opens a command of its own.
    if (holding_link) CommandEnd();
    LogMessage("DasIoStatusLog: the digital I/O report is not built yet, skipped");
    RemoteDisplayStatus(23);
    return 0;
  }
  SysInitFlagRmv(0x0008);
  RemoteCheckStopRequest = 0;
  CommErrorLog("ZOLTA32 lost communication with remote hardware, ending data collection.");
  HardwareActionEnd();
  return 0;
}

namespace {

// The display needs a remote link that is up; elsewhere it quietly shows
// nothing.
bool DisplayReachable() {
  return RemoteLink.load() != 0 && OfflineMode.load() == 0 && SysInitFlagsHave(kSysInitLinkBits);
}

}  // namespace

int RemoteDisplayText(const char* text) {
  if (RemoteLink.load() == 0 || OfflineMode.load() != 0) return 1;
  if (!text) return 0;
  if (!DisplayReachable()) return 1;
  CommandStart(0x6012, 0);
  SendShort(0x6012);
  SendStr(text, static_cast<int>(std::strlen(text)));
  SendCmd(1000, 2);
  CommandEnd();
  return 1;
}

int RemoteDisplayText2(int mode, int position1, const char* text1, int position2,
                       const char* text2) {
  if (RemoteLink.load() == 0 || OfflineMode.load() != 0) return 1;
  if (!text1 || !text2) return 0;
  if (!DisplayReachable()) return 1;
  CommandStart(0x6018, 0);
  SendShort(0x6018);
  SendShort(mode);
  SendShort(position1);
  SendStr(text1, static_cast<int>(std::strlen(text1)));
  SendShort(position2);
  SendStr(text2, static_cast<int>(std::strlen(text2)));
  SendCmd(1000, 2);
  CommandEnd();
  return 1;
}

int RemoteDisplayStatus(int code) {
  const std::string ip = ControllerIpText();
  std::string text;
  switch (code) {
    case 1:
      // The version is kept in thousandths: 1234 shows as 1.2340.
      text = StrPrintf("  Initializing...\n Firmware  %5.4f",
                       VersionInfoGlobal().remote_hardware_use * 0.001);
      break;
    case 2: text = "      CONNECTED\nIP = " + ip; break;
    case 3: text = "\n  Data Acquisition"; break;
    case 4: text = "\n   Signal Display"; break;
    case 5: text = "\n System Calibration"; break;
    case 9: text = "Copying new FIRMWARE\n  to Remote System"; break;
    case 10: text = "    Copying new \n     Executable"; break;
    case 11: text = "\n  Auto Tilter Align"; break;
    case 12: text = "\n  Auto ZStage Align"; break;
    case 22: text = "  RE-CONNECTED #1\nIP = " + ip; break;
    case 23: text = "  RE-CONNECTED #2\nIP = " + ip; break;
    default: return 1;
  }
  RemoteDisplayText(text.c_str());
  return 1;
}

void DDE_LcdPrint() {
  // 11 is 0x000B, the same three bits as kLinkBits013.
  if (!SysInitFlagsHave(11)) {
    DDE_Return = "Error:  Hardware is NOT Initialized.";
    return;
  }
  RemoteDisplayText(DDE_ArgsCase.c_str());
}

void ResetRemoteCheck() {
  // Stopping comes first, since it sets the stop request and signals the event that the lines
  // below clear.
  RemoteCheckThreadStop();
  RemoteCheckRunning = 0;
  RemoteCheckStopRequest = 0;
  ResetCheckSuppressed = 1;
  ClearStop();
}
