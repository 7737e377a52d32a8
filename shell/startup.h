// The program's front door: the entry, the start-up routines that register
// the window classes, read the settings, build the menus, create the windows
// and honour the command line, the message loop, and the message-filter hook
// that turns F1 inside menus and dialogs into the help command.
#pragma once
#include <string>

#include "platform/ui/messages.h"
#include "platform/win_types.h"

// Paths formed from the program folder at start-up.
extern std::string TempDataFile;     // "~zt32tmp.dat"
extern std::string HardwareCnfFile;  // "hardware.cnf"
// The data windows' line height and character width (of the list font).
extern int ListLineHeight;
extern int ListCharWidth;

// The entry: start-up, the message loop until the quit message, and its
// code (0 when start-up failed).
int WinMain(void* instance, void* previous, const std::string& command_line, int show_command);
// 0 on success, -1 when the main initialisation failed.
int InitInstance(void* instance, void* previous, const std::string& command_line, int show_command);
// 1 on success, 0 when a window could not be created.
int InitMainWindows(int show_command);
// The main window's title as the program starts (with the command port when
// it is not the default one).
std::string InitialMainTitle();
// Registers the remote servers (the D-Bus service in place of DDE, the
// TCP/IP ports) as the start-up's services; the executable does this, tests
// that start the shell in process leave them out.
void RegisterRemoteServices();

// The executable's lock file in the program folder, one per command port
// ("zolta-port<n>.lock"): a second instance on the same folder and port
// would share its settings, logs and port. False, with the reason on
// standard error and in the log, when another instance holds it. A program
// folder that does not exist is made first (with its parents); false, with
// the reason on standard error, when it cannot be.
bool TakeInstanceLock(int port);
std::string InstanceLockFile(int port);
void ReleaseInstanceLock();

// The one line the executable prints when it is ready: version, program
// folder, command port address and how to stop it.
std::string ReadyLine();

// F1 in a dialog or menu posts the help command to the main window.
bool HelpKeyHookProc(int code, platform::MSG& msg);
