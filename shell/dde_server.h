// The remote-command service on D-Bus, in place of the DDE server (see
// platform/dbus/remote_bus.h for the bus name, objects and methods).
//
// Control Request: runs the command text (at most 1,999 characters) and
// answers the joined reply. A text that begins with "hardcancel" sets the
// hardware cancel flag and answers "OK" at once, without the interpreter.
// While another buffer runs, a Request answers a busy error at once: the UI
// thread never waits for the interpreter.
// Control Execute: queues the command text (at most 20,000 bytes) and
// returns; the queued texts run one after another on the UI thread as soon
// as the interpreter is free, and each reply is published as the Data of
// the asynchronous-response object.
// Dynamic data: DDE_PostDynamicData publishes DDE_Status there when no
// client is connected on the TCP/IP status port (the shell's port carries
// it: DdePublishDynamicData).
#pragma once
#include <cstddef>
#include <string>

#include "shell/process_dde.h"  // kDdeBusyReply

constexpr std::size_t kDdeRequestLimit = 1999;
constexpr std::size_t kDdeExecuteLimit = 20000;
// Executes waiting at most; more are refused.
constexpr std::size_t kDdeExecuteQueueLimit = 64;

// The status line that dynamic-data clients read.
extern std::string SaveDDE_Return2;

// Publishes DDE_Status to the TCP/IP status client when one is connected,
// else to the dynamic-data object while the service runs; 1 when neither
// took it. Callable from any thread.
int DdePublishDynamicData();

// Starts the service on the user's session bus, served on the calling
// (UI) thread. Without a session bus the program goes on without it and the
// reason is logged. Also installs the dynamic-data publisher.
bool ZOLTADdeInit();
// The same on the bus at a given address (tests).
bool ZOLTADdeInitOn(const std::string& address);
void ZOLTADdeUnInit();
bool DdeServiceRunning();
