// Threads, critical sections and events with the semantics the program uses.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

// A re-entrant lock (a Windows critical section).
class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Leave() { m_.unlock(); }
  // For std::lock_guard.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex m_;
};

// An event, auto-reset unless made manual-reset.
class Event {
 public:
  explicit Event(bool manual_reset = false, bool initially_set = false)
      : manual_(manual_reset), set_(initially_set) {}
  void Set();
  void Reset();
  // Waits up to ms milliseconds (real time); true when the event was set.
  // An auto-reset event is cleared by the wait that sees it.
  bool Wait(std::uint32_t ms);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

// Identity of the calling thread, and whether it is the UI (main) thread.
std::thread::id CurrentThreadId();
void SetUiThread(std::thread::id id);  // recorded by the start-up sequence
bool IsUiThread();

}  // namespace platform

namespace platform {
// The UI thread recorded by SetUiThread (the first thread that asked, when
// none was recorded: the process's main thread in practice).
std::thread::id UiThreadId();
}  // namespace platform
