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

}  // namespace platform
