// The small pool of threads that share the grouped merit's points. The
// thread that runs the merit (the fit's) is one of the workers; the others
// wait here between merits. The workers compute only: the caller holds the
// command lock and changes nothing while they run, and everything they
// write is their own chunk's place in the caller's arrays.
#pragma once

#include <functional>

// Runs task(worker, chunk) for every chunk 0 .. chunks - 1 on `threads`
// threads (the caller is worker 0; the others are 1 .. threads - 1) and
// returns when all chunks are done. Which worker takes which chunk varies;
// a task's result must depend on its chunk only.
void MeritPoolRun(int threads, int chunks, const std::function<void(int worker, int chunk)>& task);

// Ends the pool's threads (tests; the pool starts them again when asked).
void MeritPool_ResetForTests();

// The threads the pool has started besides its callers (tests).
int MeritPoolThreads();
