// The command lock: the one permission to change models, data sets and
// options. A flag rather than a mutex, so that the UI thread can ask without
// waiting and without the same-thread re-entry a recursive lock would allow
// (a command that pumps would let a D-Bus request in). The shell holds it
// through its CommandLock objects (shell/process_dde.h); it lives here so
// that work below the shell can keep it (a fit on its own thread) and check
// it (the mutators' debug assertion).
#pragma once

// TryLockInterpreter never waits (the UI thread uses it: a buffer that is
// running may be waiting for the UI thread itself).
bool TryLockInterpreter();
// Waits its turn, unless long work holds the lock, or a user action holds it
// while it waits for the person in a dialog or message box: then false at
// once (the TCP/IP runner answers busy instead of waiting for a fit to end or
// for someone to close a dialog). With a refusal, *waits_for_user (when
// given) says whether it was for a person in a dialog or box.
bool LockInterpreterUnlessLongWork(bool* waits_for_user = nullptr);
// TryLockInterpreter for a reader that changes nothing (a window's paint):
// its release calls no freed hook, so a paint never asks for more paints.
bool TryLockInterpreterToRead();
// TryLockInterpreter for a user action (a click, a key, a menu command on
// the UI thread), which may wait for the person in a modal dialog.
bool TryLockInterpreterForUser();
// The UI thread starts (true) or stops (false) waiting for a person; the
// program installs it as the window layer's user-wait hook.
void InterpreterUserWaits(bool waiting);
void UnlockInterpreter();
bool InterpreterBusy();
// Called after the lock comes free, on the unlocking thread (the D-Bus
// service uses it to run an execute that waited).
void SetInterpreterIdleHook(void (*fn)());
// Also called each time the lock comes free from a holder other than a
// reader, on the unlocking thread, after the idle hook: whatever the holder
// changed (a model, a data set, a fit
// result) is there to be shown. The program installs its repaint of the
// windows that show them; it must not wait for the lock.
void SetInterpreterFreedHook(void (*fn)());

// Each hold of the lock has a token of its own (0: the lock is free). The
// thread that took the lock holds it; so does a thread that serves the hold
// (a command run on another thread than the one that took the lock for it,
// long work's thread, a merit worker computing for the thread it serves).
using CommandLockToken = unsigned long long;
CommandLockToken CurrentCommandLockToken();
// The hold this thread works for: the one it serves, or the one it took; 0
// when neither. A pool hands it to its workers with the task.
CommandLockToken CommandLockServedByThisThread();
// While it lives, this thread serves the hold of the token (0: none).
class CommandLockService final {
 public:
  explicit CommandLockService(CommandLockToken token);
  ~CommandLockService();
  CommandLockService(const CommandLockService&) = delete;
  CommandLockService& operator=(const CommandLockService&) = delete;

 private:
  CommandLockToken before_;
};

// A thread of the program's own that works for no command (the link's
// keep-alive check, the monochromator's standby, the load lock's purge
// monitor) carries this while it runs: it then has no say in any command's
// reply, also between commands, when the next command may be starting on
// another thread (a box it shows writes no reply).
class OutsideCommands final {
 public:
  OutsideCommands();
  ~OutsideCommands();
  OutsideCommands(const OutsideCommands&) = delete;
  OutsideCommands& operator=(const OutsideCommands&) = delete;

 private:
  bool before_;
};
bool ThisThreadWorksOutsideCommands();

// Long work that goes on after the command that started it returned (the
// fit thread of Ctrl+F): it keeps the starter's hold, or takes the lock
// when nobody held it, until EndLongWork gives that hold back. The token of
// the hold, for the work's threads to serve; once the starter lets go of
// its own hold, only they hold the lock.
CommandLockToken HoldCommandLockForLongWork();
void EndLongWork();
bool LongWorkHoldsCommandLock();

// The check of the rule: code that changes models, data sets or options,
// or computes from them, runs only on a thread that holds the lock or
// serves its hold. The check is armed by the program once its command
// threads may run (WinMain); unit tests of the lower layers run unarmed. A
// violation is logged ("command lock held" failed; once per hold) and, in a
// debug build, aborts, unless a test installed a handler. It costs two
// atomic loads, so it stays on in the shipped build.
void AssertCommandLockHeld(const char* where);
#define ZOLTA_ASSERT_COMMAND_LOCK(where) AssertCommandLockHeld(where)
void ArmCommandLockCheck(bool armed);
using CommandLockViolationFn = void (*)(const char* where);
void SetCommandLockViolationHandler(CommandLockViolationFn fn);

// Free, unarmed, no hook, no handler (tests).
void CommandLock_ResetForTests();
