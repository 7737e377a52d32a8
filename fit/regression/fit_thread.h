// The one entry of every regression of the main model fitter: Fit refuses a
// second fit while one runs, puts the fit window into its busy state and
// runs FitThread on a worker thread, or on the caller's own thread while a
// remote command runs (so the command's reply follows the finished fit).
// FitThread runs the single fit (NormalFit) and fills FitOutcome.
#pragma once

#include <atomic>
#include <cstdint>

// The fit thread's flags, which the fit drivers, the fit window and the
// user-interface thread read (the engine reads none of them).
extern std::atomic<int> FitThreadActive;        // a fit started by Fit runs
extern std::atomic<int> GlobalFitThreadActive;  // a global search runs on its thread
extern std::atomic<int> FitLoopKind;            // 0 single, 1 point-by-point, 2 global search
// The running fit study stops after its current point or fit ("Cancel
// &Immediately", or Cancel with Ctrl or Shift held).
extern std::atomic<int> FitStudyHalt;

// The record of the last finished fit.
struct FitOutcomeRecord {
  double mse = 0.0;
  double mse0 = 0.0;
  std::int32_t iterations = 0;
  std::int32_t maxIterations = 0;
  std::int32_t stopRequested = 0;
  std::int32_t abortState = 0;
  std::int32_t altInversion = 0;
  std::int32_t ndata = 0;
  std::int32_t nfit = 0;
  std::int32_t nfit2 = 0;
};
extern FitOutcomeRecord FitOutcome;

// type 1 normal, 6 extended, 0 point-by-point.
void Fit(int type);
void FitThread(int type);
void NormalFit(int type);

// The fit window's busy state (title, "&Cancel" bar, wait cursor, the
// long-operation mode) and its end.
void FitWindowBusyBegin(const char* title);
void FitWindowBusyEnd();
// Repaints the fit window, at most every 125 ms during loops.
void FitWindowRefresh();

// The fit window's title ("Fit" when idle); the window itself is drawn by
// its owner.
const char* FitWindowTitle();
// Sets that title (a fit study shows its progress there; the fit's own
// titles stay away while the study runs).
void FitWindowSetTitle(const char* title);

// What the fit asks of the windows: the graph rebuilt and repainted, menus
// rebuilt, the generated-data, graph and model windows repainted.
void FitGraphRefresh();
void FitRebuildMenus();
void FitRepaintDataWindows();

// Waits until a fit started on the worker thread has ended, dispatching the
// calling thread's messages meanwhile (the fit thread's boxes run on the
// user-interface thread); false when it did not end within timeoutMs.
bool FitWaitIdle(int timeoutMs);

// The title, the repaint timing, the flags and the record above back to
// their start (tests).
void FitThread_ResetForTests();
