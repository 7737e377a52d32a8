#include "tests/support/ctlsim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/fd_io.h"
#include "platform/profile.h"
#include "tests/support/test_paths.h"

extern char** environ;

namespace zt {

namespace {

using Clock = std::chrono::steady_clock;

// One line from fd within the deadline ("" on failure).
std::string ReadLine(int fd, Clock::time_point deadline) {
  std::string line;
  char c;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return "";
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

}  // namespace

CtlSim::CtlSim(const std::string& folder, std::vector<std::string> extra, bool pty)
    : folder_(folder), extra_(std::move(extra)), pty_(pty) {
  // The simulator's devices are at rest the moment they answer, so the
  // program's fixed settle waits only cost the test time.
  platform::SetSettleScale(kSettleScale);
  log_path_ = folder_ + "ctlsim.log";
  if (!Start()) return;
  const std::string cnf = folder_ + "hardware.cnf";
  if (pty_) {
    remote_ = "yes 1 115200";
    platform::ProfileWriteString("Hardware", "SerialDevice1", pty_path_.c_str(), cnf);
  } else {
    remote_ = "tcp 127.0.0.1 " + std::to_string(link_port_);
  }
  platform::ProfileWriteString("Hardware", "remote", remote_.c_str(), cnf);
}

CtlSim::~CtlSim() {
  Stop();
  platform::SetSettleScale(1.0);
}

bool CtlSim::Start() {
  // A test that aborts (a sanitizer's report) skips the destructor that
  // ends the simulator: it then ends with the test instead of lingering.
  std::vector<std::string> args = {CtlSimPath(), "--end-with", std::to_string(::getpid()), "--log",
                                   log_path_};
  if (pty_) {
    args.push_back("--pty");
  } else {
    args.push_back("--listen");
    args.push_back("127.0.0.1:" + std::to_string(link_port_));
  }
  args.push_back("--control");
  args.push_back("127.0.0.1:" + std::to_string(control_port_));
  args.insert(args.end(), extra_.begin(), extra_.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  // posix_spawn: the C library's child borrows this process's memory until
  // its exec, where a fork copied the page tables of a test process of
  // gigabytes (the sanitizers' shadow) and left every page it had written
  // to be copied on its next write, at every simulator start. Not vfork,
  // which ThreadSanitizer turns into a fork (it cannot follow a child that
  // shares its memory); the spawn's child runs the C library's own code
  // only, which no sanitizer sees. The stdout the child gets is the pipe's
  // write end, without its close-on-exec.
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    ::close(out[0]), ::close(out[1]);
    return false;
  }
  pid_t pid = -1;
  const bool spawned = ::posix_spawn_file_actions_adddup2(&actions, out[1], 1) == 0 &&
                       ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!spawned) {
    ::close(out[0]), ::close(out[1]);
    return false;
  }
  ::close(out[1]);
  pid_ = pid;
  const std::string ready = ReadLine(out[0], Clock::now() + std::chrono::seconds(60));
  ::close(out[0]);
  char where[512] = {};
  int control = 0;
  bool parsed = false;
  if (pty_) {
    parsed = std::sscanf(ready.c_str(), "ctlsim ready: pty %511s control 127.0.0.1:%d", where,
                         &control) == 2;
    pty_path_ = where;
  } else {
    parsed = std::sscanf(ready.c_str(), "ctlsim ready: link 127.0.0.1:%d control 127.0.0.1:%d",
                         &link_port_, &control) == 2;
  }
  if (!parsed) {
    std::fprintf(stderr, "zolta-ctlsim did not start: \"%s\"\n", ready.c_str());
    Stop();
    return false;
  }
  control_port_ = control;
  return true;
}

void CtlSim::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

void CtlSim::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool CtlSim::Restart() {
  Stop();
  return Start();
}

std::string CtlSim::Control(const std::string& line) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(control_port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string text = line + "\n";
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
      reply = ReadLine(fd, Clock::now() + std::chrono::seconds(60));
    }
  }
  ::close(fd);
  return reply;
}

std::string CtlSim::Log() const {
  // Read straight into one string of the file's size: the log holds every
  // frame in hex, megabytes by the end of a long test, and the tests read it
  // again and again while they wait (a stream copied it three times over).
  std::string text;
  struct stat st {};
  if (::stat(log_path_.c_str(), &st) == 0 && st.st_size > 0)
    text.reserve(static_cast<std::size_t>(st.st_size));
  // The simulator may still be writing: read to the end as it is now.
  platform::AppendFileToEnd(log_path_.c_str(), &text);
  return text;
}

std::vector<std::string> CtlSim::LogLines(const std::string& prefix) const {
  std::vector<std::string> out;
  const std::string log = Log();
  // Lines as std::getline splits them: a last line without its newline
  // counts, an empty tail does not.
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    if (end - at >= prefix.size() && log.compare(at, prefix.size(), prefix) == 0)
      out.emplace_back(log, at, end - at);
    at = end + 1;
  }
  return out;
}

bool CtlSim::WaitForLog(const std::function<bool(const std::string&)>& pred, int seconds) const {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (pred(Log())) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace zt
