// Starting another program, as the tools menu does. The program is started
// directly with its arguments as a list (never through a shell, so nothing in
// a name or an argument is interpreted), its standard streams those of this
// process; the call does not wait for it, and its exit is collected in the
// background so no finished child lingers.
#pragma once
#include <string>
#include <vector>

namespace platform {

// False with error set when the program could not be started (missing, not
// executable).
bool StartProgram(const std::string& path, const std::vector<std::string>& args, std::string* error);

// For a child between its fork and its exec, or a started program at its
// start: the system ends this process (SIGKILL) when the thread that
// started it dies, however it dies (an abort skips every destructor that
// would have ended it), and the request lasts through an exec. False when
// the parent is no longer `starter` (its process id, read before the
// start): it died before the request, and the child should end at once.
// Only calls that are safe between fork and exec.
bool EndWithStarter(int starter);

}  // namespace platform
