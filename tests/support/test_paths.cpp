/*
 * Hands out paths fixed at build time by macros, each held in a static string built on first call,
 * so returned references stay valid.
 */
#include "tests/support/test_paths.h"

namespace zt {

const std::string& SourceDir() {
  static const std::string dir = ZOLTA_SOURCE_DIR;
  return dir;
}

const std::string& SharedDir() {
  static const std::string dir = ZOLTA_SHARED_DIR;
  return dir;
}

const std::string& ExePath() {
  static const std::string path = ZOLTA_EXE;
  return path;
}

const std::string& CtlSimPath() {
  static const std::string path = ZOLTA_CTLSIM;
  return path;
}

}  // namespace zt
