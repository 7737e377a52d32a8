#include "hardware/link/command_link_lock.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "platform/message_pump.h"
#include "platform/sync.h"

namespace {

struct LinkLock {
  std::mutex m;
  std::condition_variable cv;
  bool exists = false;
  std::uint32_t owner = 0;  // system thread id of the holder, 0 = free
  std::uint32_t main_thread = 0;
  int waiting = 0;  // threads inside Enter waiting for the holder
};

LinkLock& Lock() {
  static LinkLock lock;
  return lock;
}

// "<head> ProcessID -> ... IDs Comm,Remote,Main=..." as the link's
// diagnostics write it.
std::string IdsText(const char* head, unsigned last_cmd, std::uint32_t owner, std::uint32_t remote,
                    std::uint32_t main_thread) {
  char text[300];
  std::snprintf(
      text, sizeof text,
      "%s ProcessID -> %08X  ThreadID -> %08X Cmd -> %04X, IDs Comm,Remote,Main=%08X, %08X, %08X",
      head, CommandLinkThisProcess(), CommandLinkThisThread(), last_cmd & 0xFFFFu, owner, remote,
      main_thread);
  return text;
}

// Every start and end of a command asks who the caller is, and a system call
// is dear: each thread asks the kernel once. The process id changes only in
// the child of a fork (the simulator is started by vfork and exec, which runs
// none of this code in between): there the handler forgets both, in the one
// thread a child has, and the child asks again.
std::atomic<std::uint32_t> g_this_process{0};
thread_local std::uint32_t t_this_thread = 0;

void ForgetIdsInForkedChild() {
  g_this_process.store(0, std::memory_order_relaxed);
  t_this_thread = 0;
}

// Registered before the first id is kept, so no kept id outlives a fork.
void WatchForks() {
  static const int registered = ::pthread_atfork(nullptr, nullptr, &ForgetIdsInForkedChild);
  (void)registered;
}

}  // namespace

std::uint32_t CommandLinkThisThread() {
  if (t_this_thread == 0) {
    WatchForks();
    t_this_thread = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  }
  return t_this_thread;
}

std::uint32_t CommandLinkThisProcess() {
  std::uint32_t pid = g_this_process.load(std::memory_order_relaxed);
  if (pid == 0) {
    WatchForks();
    pid = static_cast<std::uint32_t>(::getpid());
    g_this_process.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

void CommandLinkLockCreate() {
  LinkLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.m);
  l.exists = true;
  l.owner = 0;
  l.main_thread = CommandLinkThisThread();
  l.cv.notify_all();
}

void CommandLinkLockDelete() {
  LinkLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.m);
  l.exists = false;
  l.owner = 0;
  l.cv.notify_all();
}

int CommandLinkLockEnter(unsigned last_cmd, std::uint32_t remote_thread) {
  LinkLock& l = Lock();
  const std::uint32_t me = CommandLinkThisThread();
  const bool ui = platform::IsUiThread();
  std::unique_lock<std::mutex> guard(l.m);
  if (!l.exists) return -2;
  if (l.owner == me) {
    // Waiting here would wait for ever on itself.
    std::string text = IdsText("Terminal Error in CommandStart()", last_cmd, l.owner, remote_thread,
                               l.main_thread);
    guard.unlock();
    ShowErrorBoxLoggedS(text);
    return -1;
  }
  const bool waits = l.owner != 0;
  if (waits) ++l.waiting;
  while (l.exists && l.owner != 0) {
    if (ui) {
      // Serve the holder's calls to the UI thread while waiting.
      guard.unlock();
      platform::PumpMessages();
      guard.lock();
      if (l.exists && l.owner != 0) l.cv.wait_for(guard, std::chrono::milliseconds(1));
    } else {
      l.cv.wait(guard);
    }
  }
  if (waits) --l.waiting;
  if (!l.exists) return -2;
  l.owner = me;
  return 0;
}

void CommandLinkLockLeave(unsigned last_cmd, std::uint32_t remote_thread) {
  LinkLock& l = Lock();
  std::unique_lock<std::mutex> guard(l.m);
  if (l.owner == 0) return;
  if (l.owner != CommandLinkThisThread()) {
    std::string text = IdsText("Warning: Mismatched thread IDs in CommandEnd()", last_cmd, l.owner,
                               remote_thread, l.main_thread);
    guard.unlock();
    LogMessageS(text);
    guard.lock();
  }
  l.owner = 0;
  l.cv.notify_all();
}

std::uint32_t CommandLinkOwner() {
  LinkLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.m);
  return l.owner;
}

bool CommandLinkHeldByMe() {
  LinkLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.m);
  return l.owner != 0 && l.owner == CommandLinkThisThread();
}

int CommandLinkWaiters() {
  LinkLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.m);
  return l.waiting;
}

std::uint32_t CommandLinkMainThread() {
  LinkLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.m);
  return l.main_thread;
}
