// The remote-command state every subsystem reads: the interpreter owns and
// drives it, but it lives here so that lower layers (the message-box rule,
// report writers, file choosers) can read it without depending upward.
#pragma once
#include <atomic>
#include <string>

// Non-zero while an interpreter line runs (the remote-command depth).
extern std::atomic<int> DDE_mode;
// The reply of the running line; handlers append to it or replace it.
extern std::string DDE_Return;
// The running line's arguments, lower-cased, and as the client wrote them.
extern std::string DDE_Args;
extern std::string DDE_ArgsCase;
// Trace level of the interpreter and the remote servers (0 none).
extern std::atomic<int> dl_dde;
// The status line that long hardware actions compose before they publish it
// with DDE_PostDynamicData (kept below 10,000 characters by its writers).
extern std::string DDE_Status;

// Publishes DDE_Status: on the TCP/IP status port when a client is there,
// else to the D-Bus dynamic-data clients, through the shell's port
// (ShellPort::PostDynamicData). Callable from any thread; callers ignore the
// result (1 when nothing could take the line).
int DDE_PostDynamicData();

namespace remote {

// (Whether the running command's arguments hold a word, the message-box
// rule's "nodialog" test, is the shell's: ports::Shell().ArgsHaveWord,
// core/shell_port.h.)

// Clears the state (tests).
void ResetRemoteState();

}  // namespace remote
