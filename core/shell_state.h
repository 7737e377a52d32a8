// Program-wide state of the application shell that lower layers read or set:
// the fit window and the hardware actions switch the long-operation mode and
// put their "&Cancel" bar up, long computations poll the abort flag that the
// Escape key sets, the graph holds the menu-rebuild guard while it refreshes
// its check marks, dialogs keep the help context, and the remote command
// "menudisable" stops bars from being installed. The shell owns the
// behaviour; the state lives here so those layers need not depend upward.
#pragma once
#include <atomic>

// 0 none, 1 a fit runs (the fit "&Cancel" bar is up), 2 a hardware
// procedure runs (the hardware "&Cancel" bar is up).
extern std::atomic<int> LongOperationMode;
// Set while menu bars are built or their check marks refreshed; the main
// window procedure and window activation keep away from half-built bars.
extern std::atomic<int> MenuRebuildGuard;
// Set to 1 by the Escape key in the main window; long computations poll and
// clear it.
extern std::atomic<int> AbortFlag;
// The help topic that F1 and the help command open.
extern std::atomic<int> HelpContext;
// Set by the remote command "menudisable": no bar is installed meanwhile.
extern std::atomic<int> MenusDisabled;

// The menu rebuilds and "&Cancel" bars that fit and hardware ask for go
// through the shell's port (core/shell_port.h).
namespace shell_state {

// Clears the state (tests).
void ResetShellState();

}  // namespace shell_state
