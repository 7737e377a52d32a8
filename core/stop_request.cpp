/*
 * Holds the program-wide stop flag and its reset for tests.
 */
#include "core/stop_request.h"

std::atomic<int> ProgramStopRequested{0};

void ResetProgramStopForTests() { ProgramStopRequested = 0; }
