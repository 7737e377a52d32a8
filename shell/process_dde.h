// The command interpreter: runs a command buffer line by line, matches each
// line's keyword by case-insensitive prefix in the keyword table's order,
// runs its handler with DDE_mode raised, and joins the replies of the lines
// with "\r\n". There is one interpreter in the process and one buffer runs
// at a time: callers take the interpreter lock (RunCommandBuffer does).
#pragma once
#include <cstddef>
#include <string>

// The buffer to run; the caller writes it before ProcessDDE.
extern std::string DDE_Command;
// The joined replies of the buffer: the result of ProcessDDE (never empty).
extern std::string AllDDE_Return;

// Runs DDE_Command. The caller holds the interpreter lock.
void ProcessDDE();

// The keyword table, in the order keywords are tested.
struct DdeKeyword {
  const char* name;
  std::size_t compare_length;  // characters compared (a few use fewer than the name has)
  void (*handler)();           // nullptr: the owner's handler is not there yet
};
const DdeKeyword* DdeKeywordTable(std::size_t* count);

// The interpreter lock. TryLockInterpreter never waits (the UI thread uses
// it: a buffer that is running may be waiting for the UI thread itself);
// LockInterpreter waits its turn (the TCP/IP reader).
bool TryLockInterpreter();
void LockInterpreter();
void UnlockInterpreter();
bool InterpreterBusy();
// Called after every unlock, on the unlocking thread (the D-Bus service
// uses it to run an execute that waited).
void SetInterpreterIdleHook(void (*fn)());

// Runs text as a buffer: waits for the lock, runs, unlocks; returns the
// joined reply.
std::string RunCommandBuffer(const std::string& text);

// "exit" asks the main window to close; the window layer installs this.
void SetDdeExitHandler(void (*fn)());

// Clears the interpreter's buffers and hooks (tests).
void ResetInterpreter();
