// A stop of the whole program asked from outside (SIGTERM, Ctrl+C). The
// command that runs then ends at its next point where it can stop (the waits
// of "delay" and every other wait, the point loop of a generation, a fit
// after its iteration) and answers its client with an error; the program then
// closes as a stop at rest does, the settings saved.
#pragma once
#include <atomic>

// 0 until a stop was asked; never cleared while the program runs.
extern std::atomic<int> ProgramStopRequested;

// The reply of a command cut short by the stop.
inline constexpr const char* kProgramStoppingText = "Stopped: the program is closing";

// Back to 0 (tests).
void ResetProgramStopForTests();
