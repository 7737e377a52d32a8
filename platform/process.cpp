#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace platform {

bool StartProgram(const std::string& path, const std::vector<std::string>& args, std::string* error) {
  const std::string file = MapPath(path);
  if (::access(file.c_str(), X_OK) != 0) {
    if (error != nullptr) *error = file + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(file.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (error != nullptr) *error = file + ": " + std::strerror(rc);
    return false;
  }
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool EndWithStarter(int starter) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  // The starter may have died between the fork and the request, the child
  // then already handed to another parent that will never end it.
  return ::getppid() == static_cast<pid_t>(starter);
}

}  // namespace platform
