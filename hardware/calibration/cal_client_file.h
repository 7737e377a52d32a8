// The files a remote calibration command names for its client ("openfile="
// reads stored calibration points, "expsave=" writes the experimental data
// made from them). The name is the client's: a relative name under the
// current folder. An absolute name, a "..", a device name or a symbolic
// link is refused before anything is read or written, so that a command
// can neither read nor replace a file outside the client's folder.
#pragma once

#include <string>

// The path of the file the running command names under key. False with
// error set when the key holds no name or the name is refused; false with
// error empty when the key is absent.
bool CalClientFile(const char* key, std::string* path, std::string* error);
