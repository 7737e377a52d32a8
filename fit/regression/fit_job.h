// Long fit-like work on a thread of its own: the fit of Ctrl+F, a global
// search, a Monte Carlo run. The job keeps the long-work hold of the command
// lock from its starter (or takes it), so that commands are answered busy
// while it runs; its thread serves that hold, so that it may change and
// compute the models. The body gives the hold back (EndLongWork) when the
// models are free again, before it says it has ended. The thread is joined,
// never left running alone: the next job and the program's end wait for it.
#pragma once
#include <functional>

namespace fit_job {

// Starts body on the job's thread once the last job's thread has returned;
// false (nothing held, nothing run) when no thread could be made.
bool Start(std::function<void()> body);
// Waits for the job's thread, if any, to end.
void Join();
// The job's abort flag: set when the program's end asks the running job to
// stop, cleared when the next job starts. The jobs' outer loops (the global
// search's trials, the Monte Carlo runs) end when they see it.
bool AbortRequested();
// At the program's end: asks a running job to stop after its current step
// and waits until its thread has ended, the messages going on meanwhile
// (the job's boxes and repaints are shown by this thread). Nothing is left
// running behind the models and windows that go next.
void StopAndJoin();

}  // namespace fit_job
