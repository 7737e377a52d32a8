// The least of the message layer that waiting needs: each thread has a
// queue of posted work; pumping runs what is pending on the calling thread.
// The window layer builds its messages on this queue.
#pragma once
#include <functional>
#include <thread>

namespace platform {

// Queues fn to run on the given thread's next pump.
void PostToThread(std::thread::id thread, std::function<void()> fn);

// Runs every item pending for the calling thread (items posted while it
// runs are also run). Returns the number run.
int PumpPending();

// Queues fn for the UI thread (see sync.h SetUiThread).
void PostToUi(std::function<void()> fn);

// Runs fn on the UI thread and returns when it has run. On the UI thread it
// runs at once. Every pump and modal loop of the UI thread services these
// calls, as Windows does for sent messages; the caller only waits, so the
// UI thread must never block on a lock the caller holds.
void InvokeSync(const std::function<void()>& fn);

// Installs the pump that WaitWithMessages and modal loops call; the window
// layer installs its own, which must also run PumpPending(). nullptr
// restores the default.
using PumpFn = int (*)();
void SetPumpFunction(PumpFn fn);
int PumpMessages();

// An on-screen view runs its event loop on the UI thread too. It installs a
// waiter, which the UI thread calls where it would otherwise sleep (a message
// get with nothing queued, a modal loop, a WaitWithMessages step): the
// waiter handles the view's events until one arrives, the UI thread is woken
// or the time-out passes. PumpMessages on the UI thread also lets the
// waiter handle what the view has pending, without waiting. Without a
// waiter (headless) nothing of this runs.
struct UiWaiter {
  void (*wait)(int timeout_ms);  // timeout_ms -1: until something arrives
  void (*poll)();
};
void SetUiWaiter(const UiWaiter* waiter);  // nullptr removes it
bool HasUiWaiter();
// On the UI thread with a waiter: waits at most timeout_ms (-1 no limit),
// and no longer than the next window-layer timer, and returns true; else
// returns false at once (the caller sleeps its own way).
bool WaitForUiWork(int timeout_ms);
// Any thread: wakes the UI thread's waiter (posts, sends, quits and timers
// aimed at the UI thread call it). Nothing happens without a waiter.
void WakeUi();
// The event counter WakeUi writes (an eventfd; -1 when it cannot be made):
// the view watches it for reading and empties it with DrainUiWake.
int UiWakeFd();
void DrainUiWake();
// How long until the calling thread's next timer is due (-1: none); the
// window layer installs it with its pump.
using DeadlineFn = int (*)();
void SetNextDeadlineFunction(DeadlineFn fn);

}  // namespace platform
