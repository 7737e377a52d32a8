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

}  // namespace platform
