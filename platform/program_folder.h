// The program folder: where settings, the instrument configuration and the
// logs live. It is the folder named by the environment variable ZOLTA_HOME
// when that is set, else the folder of the executable. Always returned with a
// trailing '/', never truncated.
#pragma once
#include <string>

namespace platform {

// The program folder with a trailing '/'.
const std::string& ProgramFolder();

// Replaces the program folder (tests; the start-up sequence). A trailing '/'
// is added when missing. An empty text re-reads ZOLTA_HOME / the executable.
void SetProgramFolder(const std::string& folder);

// The folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

}  // namespace platform
