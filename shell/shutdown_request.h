// Closing the program from outside: SIGTERM and SIGINT arrive as a close
// request of the main window, handled like one that comes while a remote
// command runs (no question is asked, the settings are saved). The command
// that runs is asked to stop first (core/stop_request.h); the close lets it
// answer its client before the settings are saved.
#pragma once
#include <atomic>

// Set while a close request must not ask or refuse.
extern std::atomic<int> CloseWithoutQuestions;

// Blocks SIGTERM and SIGINT in the calling thread (and the threads it
// starts later) and starts the thread that turns them into close requests.
// Call first thing on the main thread.
void CloseSignalsStart();
// A close request that arrived before the main window existed is delivered
// now (after start-up).
void CloseSignalsMainWindowReady();
// Stops the watcher thread.
void CloseSignalsStop();
