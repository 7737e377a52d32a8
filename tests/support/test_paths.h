// Where the tests find their fixtures. The folders are compiled into one
// object of the support library only, so that every other test object is the
// same in any clone and the compiler cache serves it across clones.
#pragma once
#include <string>

namespace zt {

// The repository root, without a trailing '/'.
const std::string& SourceDir();
// The shared folder beside the repository (reference data), without '/'.
const std::string& SharedDir();
// The program this build made (shell/zolta in the build folder).
const std::string& ExePath();

// The controller simulator this build made (ctlsim/zolta-ctlsim).
const std::string& CtlSimPath();

}  // namespace zt
