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

// The number of entries at the end of the eleven Mueller-matrix measurement
// types that the scan settings leave out: 3 until the polarization state
// generator says it can measure them all.
extern std::atomic<int> ExtraMuellerTypesHidden;
// The PSG configuration's "MMavailable": any value but 0 offers all types.
void SetExtraMuellerTypes(int available);
// The hardware window's developer key; returns the message it then shows.
const char* ToggleExtraMuellerTypes();

// The menu rebuilds and "&Cancel" bars that fit and hardware ask for go
// through the shell's port (core/shell_port.h).
namespace shell_state {

// Clears the state (tests).
void ResetShellState();

}  // namespace shell_state
