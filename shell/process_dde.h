// The command interpreter: runs a command buffer line by line, matches each
// line's keyword by case-insensitive prefix in the keyword table's order,
// runs its handler with DDE_mode raised, and joins the replies of the lines
// with "\r\n". There is one interpreter in the process and one buffer runs
// at a time: callers take the interpreter lock (RunCommandBuffer does).
#pragma once
#include <cstddef>
#include <string>

#include "core/command_lock.h"  // the interpreter lock the CommandLock objects hold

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

// The answer to a command that finds another buffer running.
inline constexpr const char* kDdeBusyReply =
    "Error: Another command is running, try again when it has finished";
// The answer to a command that finds no command running but a person
// answering a dialog or message box that a click, key or menu command
// opened: the command would wait for that person.
inline constexpr const char* kDdeDialogOpenReply =
    "Error: A dialog is open in the program, try again when it has been closed";

// Holds the interpreter lock for its lifetime: the one way a buffer is run.
// Wait() takes its turn (the TCP/IP runner), but holds nothing while long
// work (a fit on its own thread) holds the lock, so that the command is
// answered busy at once; Try() never waits and holds nothing when a buffer
// runs (the UI thread). The lock is given back when
// the holder goes, on whatever path it leaves, and the idle hook then runs
// on that thread.
class CommandLock final {
 public:
  static CommandLock Wait();
  static CommandLock Try();
  // Try() for a window's paint, which changes nothing: its release does not
  // repaint the windows (SetInterpreterFreedHook).
  static CommandLock TryToRead();
  // Try() for a user action on the UI thread: while it waits for the person
  // in a dialog or box, Wait() answers busy at once.
  static CommandLock TryForUser();
  CommandLock() = default;  // holds nothing
  CommandLock(CommandLock&& other) noexcept : held_(other.held_), for_dialog_(other.for_dialog_) {
    other.held_ = false;
  }
  CommandLock& operator=(CommandLock&& other) noexcept;
  CommandLock(const CommandLock&) = delete;
  CommandLock& operator=(const CommandLock&) = delete;
  ~CommandLock() { Release(); }

  bool held() const { return held_; }
  explicit operator bool() const { return held_; }
  // Runs text as a buffer under this lock; the joined reply. Without the
  // lock the refusal: busy, or a dialog is open.
  std::string Run(const std::string& text);
  void Release();

 private:
  explicit CommandLock(bool held, bool for_dialog = false) : held_(held), for_dialog_(for_dialog) {}
  bool held_ = false;
  bool for_dialog_ = false;  // Wait() refused for a person in a dialog
};

// Runs text as a buffer: waits for the lock, runs, unlocks; returns the
// joined reply.
std::string RunCommandBuffer(const std::string& text);

// "exit" asks the main window to close; the window layer installs this.
void SetDdeExitHandler(void (*fn)());

// Clears the interpreter's buffers and hooks (tests).
void ResetInterpreter();
