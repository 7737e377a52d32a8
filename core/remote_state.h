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

namespace remote {

// True when the running command's arguments hold the word (the interpreter
// installs its own test; until then a whole-word search of DDE_Args).
bool ArgsHaveWord(const char* word);
using HasWordFn = bool (*)(const char* word);
void SetHasWordFunction(HasWordFn fn);

// Clears the state (tests).
void ResetRemoteState();

}  // namespace remote
