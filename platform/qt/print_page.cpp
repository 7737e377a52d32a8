/*
 * Prints a display list by writing it as a PDF and handing that to the CUPS command-line tools.
 * PrintPage first asks lpstat for the default destination; with none, the PDF goes to the fallback
 * path and lp is not run. Otherwise the PDF goes to a temporary file, lp is run on it, and the
 * file is removed whether or not that worked.
 */
#include "platform/qt/render_files.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace platform::draw {

namespace {

// Runs a program found on PATH with fixed arguments, no shell; its output
// when wanted. The exit status, -1 when it could not be started.
int Run(const std::vector<std::string>& args, std::string* out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to be closed before the read loop: while it is open, read would
  // never report the end of the output.
  close(fds[1]);
  std::string text;
  if (rc == 0) {
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait, so it is repeated; giving up there would leave the child
  // unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The default CUPS destination, empty when there is none.
std::string DefaultPrinter() {
  std::string out;
  if (Run({"lpstat", "-d"}, &out) != 0) return {};
  const std::string key = "system default destination: ";
  const auto at = out.find(key);
  if (at == std::string::npos) return {};
  std::string name = out.substr(at + key.size());
  name = name.substr(0, name.find_first_of("\r\n"));
  return name;
}

}  // namespace

bool PrintPage(const DisplayList& list, const std::string& document, const std::string& fallback_pdf,
               std::string* where, std::string& error) {
  const std::string printer = DefaultPrinter();
  if (printer.empty()) {
    if (!WritePdfFile(list, fallback_pdf, error)) return false;
    if (where) *where = fallback_pdf;
    return true;
  }
  char temp[] = "/tmp/zolta-print-XXXXXX";
  const int fd = mkstemp(temp);
  if (fd < 0) {
    error = "Could not make a file to print";
    return false;
  }
  close(fd);
  bool ok = WritePdfFile(list, temp, error);
  if (ok && Run({"lp", "-d", printer, "-t", document, "--", temp}, nullptr) != 0) {
    error = "The printer " + printer + " did not accept the document";
    ok = false;
  }
  // Run has waited for lp to exit, so lp itself no longer needs the file.
  std::remove(temp);
  if (ok && where) *where = printer;
  return ok;
}

}  // namespace platform::draw
