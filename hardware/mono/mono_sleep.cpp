// The monochromator's standby. A background thread looks every cycle (about
// 15 s) at the time since the last monochromator activity and since the
// last activity of any kind: after MonoTimeout minutes it closes the slits
// and drives the slit-sleep output, after StandbyTimeout minutes the
// standby output. Any monochromator operation wakes it all up again through
// MonoSleepDeactivate, which also starts the thread when none runs.
//
// The thread ends when the system-initialisation flags drop (a lost link
// drops them at its first failed exchange) or when asked to stop; the
// hardware stop and the program's exit join it. It never waits on the link
// for long: a busy link postpones the step to the next cycle.
//
// After a configuration the monochromator counts as asleep and in standby,
// so the first wake-up writes both wake-up outputs.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/command_lock.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_util.h"
#include "platform/clock.h"

using namespace mono_detail;

std::atomic<std::uint32_t> LastMonoActivity{0}, LastActivity{0};
std::atomic<int> DeactivateBusy{0};
std::atomic<int> SleepRunning{0}, SleepStop{0}, SleepHold{0};
std::atomic<std::uint32_t> SleepNow{0};

namespace {

// The thread object: started by a wake-up, joined by the next start (when
// it has ended) or by MonoSleepStop.
std::mutex g_thread_m;
std::thread g_thread;
// One thread's own flags: the stop asked of it (a later start clears the
// shared SleepStop for its own thread, never for this one) and the end of
// its body.
struct ThreadFlags {
  std::atomic<bool> stop{false}, done{false};
};
std::shared_ptr<ThreadFlags> g_flags = std::make_shared<ThreadFlags>();
thread_local ThreadFlags* t_flags = nullptr;

constexpr unsigned kAllFlags = 0x3FFF;

// The wake-up output of a bit set (bit1, state1, bit2, state2); a negative
// bit is no output.
void WakeOutput(const int (&bits)[4], const char* what, double minutes) {
  if (bits[2] >= 0) WriteOutputBit(bits[2], bits[3]);
  MonoDiag(
      StrPrintf("Deactivate, %s=%.1fmin, bit2=%d, state2=%d", what, minutes, bits[2], bits[3]));
}

// The devices the standby also puts to rest are not driven by this
// version: the diagnose log says what was left out.
void NotDriven(const char* what) {
  MonoDiag(StrPrintf("Standby: %s is not driven by this version, skipped", what));
}

// A hardware action of the standby's own, opened only when no other runs.
class StandbyAction {
 public:
  explicit StandbyAction(const char* status) : open_(HardwareActionDepth() == 0) {
    if (!open_) return;
    HardwareActionStart("", 0, 0);
    HardwareStatusText(status);
  }
  ~StandbyAction() {
    if (open_) HardwareActionEnd();
  }
  StandbyAction(const StandbyAction&) = delete;
  StandbyAction& operator=(const StandbyAction&) = delete;

 private:
  bool open_;
};

}  // namespace

void MonoActivityStamp() { LastActivity = TickMs(); }

int Mono_Class::MonoSleepDeactivate() {
  if (NotInit || DeactivateBusy.exchange(1) != 0) return 0;
  {
    MonoLockHold hold(MonoLock);
    SlitsRestore();
    if (SleepRunning.load() == 0) NotDriven("the translator's return from its idle position");
    if (MonoAsleep.load()) {
      WakeOutput(MonoTimeoutBit, "MonoTimeout", MonoTimeout);
      MonoAsleep = 0;
    }
    if (InStandby.load()) {
      WakeOutput(StandbyBit, "StandbyTimeout", StandbyTimeout);
      if (!StandbyFirstWake.load()) NotDriven("the purge monitor's restart");
      InStandby = 0, StandbyFirstWake = 0;
    }
    LastActivity = LastMonoActivity = TickMs();
  }
  int started = 1;
  if (SleepRunning.load() == 0) started = MonoSleepStart();
  DeactivateBusy = 0;
  return started;
}

int Mono_Class::MonoSleepStart() {
  std::lock_guard<std::mutex> guard(g_thread_m);
  if (g_thread.joinable()) {
    if (!g_flags->done.load()) return 1;  // still running (or just ending)
    g_thread.join();
  }
  auto flags = std::make_shared<ThreadFlags>();
  SleepStop = 0;
  try {
    g_thread = std::thread([this, flags] {
      t_flags = flags.get();
      const OutsideCommands outside;
      MonoSleepThread();
      flags->done = true;
    });
  } catch (const std::system_error&) {
    if (SleepRunning.load() != 0) SleepStop = 1;
    LogMessage("Warning Sleep Thread unavailable");
    return 0;
  }
  g_flags = flags;
  return 1;
}

void MonoSleepStop() {
  std::thread thread;
  std::shared_ptr<ThreadFlags> flags;
  {
    std::lock_guard<std::mutex> guard(g_thread_m);
    SleepStop = 1;
    thread = std::move(g_thread);
    flags = g_flags;
    flags->stop = true;
  }
  if (!thread.joinable()) return;
  // The thread may be showing a box, which needs the UI thread: the wait
  // lets messages through. It sleeps in short slices and tests the stop
  // between its steps, and each step's exchanges end with their time-outs.
  while (!flags->done.load()) WaitWithMessages(20);
  thread.join();
}

bool Mono_Class::SleepStopped() {
  if (SleepStop.load() != 0 || (t_flags != nullptr && t_flags->stop.load())) return true;
  if (!SystemReady(kAllFlags)) {
    SleepStop = 1;
    return true;
  }
  return false;
}

void Mono_Class::MonoSleepThread() {
  if (SleepRunning.exchange(1) != 0) return;
  MonoDiag(StrPrintf("Sleep Running, MonoTimeout=%.1fmin, bit1=%d, state1=%d", MonoTimeout,
                     MonoTimeoutBit[0], MonoTimeoutBit[1]));
  MonoDiag(StrPrintf("Sleep Running, StandbyTimeout=%.1fmin, bit1=%d, state1=%d", StandbyTimeout,
                     StandbyBit[0], StandbyBit[1]));
  while (!SleepStopped()) {
    // The cycle's wait, in slices so that a stop is seen at once.
    const std::uint32_t start = TickMs();
    auto cycle = [&] { return static_cast<std::uint32_t>(std::max(SleepCycleMs.load(), 1)); };
    while (!SleepStopped() && TickMs() - start < cycle())
      platform::SleepMs(std::min<std::uint32_t>(50, cycle()));
    if (SleepStopped()) break;
    if (!CommandAvailable()) continue;
    DasKeepAlive(1);
    if (SleepStopped()) break;
    if (SleepHold.load() > 0) continue;
    const std::uint32_t now = TickMs();
    SleepNow = now;
    for (std::atomic<std::uint32_t>* tick : {&LastMonoActivity, &LastActivity})
      if (tick->load() > now) *tick = now;  // the clock wrapped
    if (now - LastMonoActivity.load() > MonoTimeout * 60000.0) SlitSleep(now);
    if (SleepStopped()) break;
    if (now - LastActivity.load() > StandbyTimeout * 60000.0) Standby(now);
  }
  SleepRunning = 0;
}

void Mono_Class::SlitSleep(std::uint32_t now) {
  // Scans do not declare their waits idle in this version: any hardware
  // action keeps the slits open.
  const bool allowed = HardwareActionDepth() == 0;
  if (MonoAsleep.load() || !allowed) {
    LastMonoActivity = now;
    return;
  }
  if (CmdLinkInUse.load() != 0) return;  // the next cycle tries again
  MonoLockHold hold(MonoLock);
  LastMonoActivity = now;
  StandbyAction action("Closing Monochromator Slits");
  if (SleepStopped()) return;
  if (CommandAlive(0) && curgrating > 2) {
    curgrating = 0;
    NotDriven("the alternate light source");
  }
  if (SleepStopped()) return;
  if (CommandAlive(0) && HasSlits) SlitsClose();
  if (SleepStopped()) return;
  NotDriven("the translator's idle position");
  if (CommandAlive(0) && MonoTimeoutBit[0] >= 0)
    WriteOutputBit(MonoTimeoutBit[0], MonoTimeoutBit[1]);
  MonoAsleep = 1;
}

void Mono_Class::Standby(std::uint32_t now) {
  const bool allowed = HardwareActionDepth() == 0;
  if (InStandby.load() || !allowed) {
    LastActivity = now;
    return;
  }
  if (CmdLinkInUse.load() != 0) return;
  MonoLockHold hold(MonoLock);
  LastActivity = now;
  StandbyAction action("Entering Standby Mode");
  if (SleepStopped()) return;
  if (CommandAlive(0) && StandbyBit[0] >= 0) WriteOutputBit(StandbyBit[0], StandbyBit[1]);
  NotDriven("the purge monitor");
  NotDriven("the load lock's standby state");
  InStandby = 1;
}
