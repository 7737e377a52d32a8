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

// Installs the pump that WaitWithMessages and modal loops call; the window
// layer installs its own, which must also run PumpPending(). nullptr
// restores the default.
using PumpFn = int (*)();
void SetPumpFunction(PumpFn fn);
int PumpMessages();

}  // namespace platform
