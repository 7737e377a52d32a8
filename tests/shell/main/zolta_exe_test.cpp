// The real executable: starts headless in a fresh program folder, closes on
// SIGTERM like a remote close (no question, settings saved), creates
// "zolta.cnf" on the way out and starts again from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/net/tcp_socket.h"
#include "platform/profile.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

// A started program runs headless, whatever desktop the tests run on.
void ZoltaExeHeadless() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
}

// True once the process blocks SIGTERM: from then on the signal is a close
// request rather than the default end.
bool BlocksSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      const auto bit = [](int sig) { return 1ull << (sig - 1); };
      // A runtime that blocks every signal for a moment (ThreadSanitizer
      // does around thread creation) is not the program's own mask, which
      // never holds SIGUSR1.
      return (mask & bit(SIGTERM)) != 0 && (mask & bit(SIGINT)) != 0 && (mask & bit(SIGUSR1)) == 0;
    }
  }
  return false;
}

// Runs zolta with the argument, sends the signal once it listens for it,
// and returns its exit status (-1 when it did not end normally).
int RunAndTerminate(const std::string& home, const char* arg, int signal) {
  const char* exe = zt::ExePath().c_str();  // before the fork: the child only execs
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZOLTA_HOME", home.c_str(), 1);
    ZoltaExeHeadless();
    if (arg != nullptr)
      execl(exe, exe, arg, static_cast<char*>(nullptr));
    else
      execl(exe, exe, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Bounded wait for the start; generous so a loaded machine never fails it.
  for (int i = 0; i < 3000 && !BlocksSigterm(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ZoltaExecutable, StartsCreatesItsSettingsOnExitAndStartsAgainFromThem) {
  zt::TestHome home;
  ASSERT_EQ(RunAndTerminate(home.path(), "TCPPORT=2001", SIGTERM), 0);
  const std::string cnf = home.file("zolta.cnf");
  ASSERT_FALSE(zt::ReadFileBytes(cnf).empty());
  EXPECT_EQ(platform::ProfileGet("Windows", "Focus", "", cnf), "1");

  // A second start reads the file (the saved active window survives); an
  // interrupt closes it the same way.
  platform::ProfileWriteString("Windows", "Focus", "3", cnf);
  platform::ProfileWriteString("DRUX", "Dir", "c:\\kept", cnf);
  ASSERT_EQ(RunAndTerminate(home.path(), nullptr, SIGINT), 0);
  platform::ProfileFlushCache();
  EXPECT_EQ(platform::ProfileGet("Windows", "Focus", "", cnf), "3");
  EXPECT_EQ(platform::ProfileGet("DRUX", "Dir", "", cnf), "c:\\kept");
}

// A started zolta whose standard output and error are read here.
struct Started {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};
Started Start(const std::string& home, const std::string& arg) {
  int out[2], err[2];
  Started s;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return s;
  const char* exe = zt::ExePath().c_str();  // before the fork: the child only execs
  s.pid = fork();
  if (s.pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    setenv("ZOLTA_HOME", home.c_str(), 1);
    ZoltaExeHeadless();
    execl(exe, exe, arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  s.out = out[0];
  s.err = err[0];
  return s;
}
// What fd gives until a line feed, its end, or 60 s without anything.
std::string ReadLine(int fd) {
  std::string got;
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1 || ::read(fd, &c, 1) != 1 || c == '\n') return got;
    got += c;
  }
}
// The bytes the command client gets until its byte 26, or its end, or 60 s
// without anything.
std::string ReadReply(platform::net::Socket& client) {
  std::string reply;
  char buf[256];
  while (reply.find('\x1a') == std::string::npos &&
         platform::net::WaitReadable(client, 60000) == 1) {
    const long n = platform::net::Receive(client, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return reply;
}

int ZoltaExeWaitExit(pid_t pid);

// A zolta started on a free command port, its ready line read. A port taken
// by another run between the choice and the start is seen on the ready line;
// that program is ended and another port tried. pid is -1 when no start
// came to a ready line listening on its port.
struct Ready {
  Started run;
  int port = 0;
  std::string line;  // the ready line
};
Ready StartReady(const std::string& home) {
  Ready r;
  for (int attempt = 0; attempt < 5; ++attempt) {
    r.port = zt::FreeCommandPort();
    if (r.port <= 0) break;
    r.run = Start(home, "TCPPORT=" + std::to_string(r.port));
    if (r.run.pid <= 0) break;
    r.line = ReadLine(r.run.out);
    if (zt::ListensOn(r.line, r.port)) return r;
    ::kill(r.run.pid, SIGKILL);
    ZoltaExeWaitExit(r.run.pid);
    ::close(r.run.out);
    ::close(r.run.err);
    std::remove((home + "/current.log").c_str());             // the next run's log starts afresh
    if (r.line.find(" ready: ") == std::string::npos) break;  // not a lost port
  }
  r.run = {};
  return r;
}

// A zolta started on a free command port and ready, with a command client
// connected to it; the client is not valid when a step failed.
struct Connected {
  Started run;
  platform::net::Socket client;
};
Connected StartConnected(const zt::TestHome& home) {
  Connected c;
  const Ready ready = StartReady(home.path());
  c.run = ready.run;
  if (c.run.pid > 0) c.client = platform::net::Connect("127.0.0.1", ready.port);
  return c;
}

// True once the file holds the text (read again until then; 60 s at most).
bool FileGetsText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 6000; ++i) {
    if (zt::ReadFileBytes(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int ZoltaExeWaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ZoltaExeWaitExit with a bound: a program still running after two minutes is
// killed (no hanging test) and counts as not ended normally.
int WaitExitWithin(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 12000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Everything left to read on fd until its end (the writer has ended).
std::string ReadAll(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return got;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// Once ready the program says so on one line; a second instance on the same
// folder and port is refused with a message and leaves the first alone.
TEST(ZoltaExecutable, SaysWhenItIsReadyAndRefusesASecondInstance) {
  zt::TestHome home;
  const Ready started = StartReady(home.path());
  ASSERT_GT(started.run.pid, 0) << started.line;
  const Started& first = started.run;
  const int port = started.port;
  const std::string arg = "TCPPORT=" + std::to_string(port);
  const std::string& ready = started.line;
  EXPECT_EQ(ready, "Zolta 3.698 ready: program folder " + home.path() + ", command port 127.0.0.1:" +
                       std::to_string(port) +
                       "; stop it with Ctrl+C, SIGTERM or the remote command \"exit\"");

  Started second = Start(home.path(), arg);
  ASSERT_GT(second.pid, 0);
  const std::string refusal = ReadLine(second.err);
  EXPECT_EQ(ZoltaExeWaitExit(second.pid), 1);
  EXPECT_NE(refusal.find("Not started: Zolta already runs on program folder " + home.path() +
                         " with command port " + std::to_string(port) + " (process " +
                         std::to_string(first.pid) + ","),
            std::string::npos)
      << refusal;

  // The first still answers on its port.
  platform::net::Socket client = platform::net::Connect("127.0.0.1", port);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(platform::net::SendAll(client, "getversion\x1a"));
  EXPECT_EQ(ReadReply(client), "3.698\x1a");
  kill(first.pid, SIGTERM);
  EXPECT_EQ(ZoltaExeWaitExit(first.pid), 0);
  for (int fd : {first.out, first.err, second.out, second.err}) ::close(fd);
  // The log starts with what the run was.
  EXPECT_EQ(zt::ReadFileBytes(home.file("current.log"))
                .find("  Zolta 3.698 starting: program folder " + home.path() +
                      ", command port 127.0.0.1:" + std::to_string(port)),
            24u);
}

// Report windows open at exit, one of them released to the user, are freed
// with the program: under AddressSanitizer a leak would end it with a
// failure status instead of 0.
TEST(ZoltaExecutable, ExitFreesTheReportWindowsLeftOpen) {
  zt::TestHome home;
  auto [run, client] = StartConnected(home);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(platform::net::SendAll(client, "rtfcreate\nrtftext(kept)\nrtfcreate(canclose=1)\nrtfrelease(1)\x1a"));
  const std::string reply = ReadReply(client);
  EXPECT_NE(reply.find("rtfrelease: rtf_id=1"), std::string::npos) << reply;
  kill(run.pid, SIGTERM);
  EXPECT_EQ(ZoltaExeWaitExit(run.pid), 0);
  ::close(run.out);
  ::close(run.err);
}

}  // namespace


// A signal during a long command stops it at its next point: the client gets
// an error reply at once instead of after the command, and the program ends
// with status 0 and its settings whole. The command is held at a known point:
// its first line logs a marker, the second waits ten minutes, and the signal
// is sent once the marker is in the log (before the wait or in it, the reply
// is the same error).
TEST(ZoltaExecutable, ASignalStopsTheRunningCommandWithAnErrorReply) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    zt::TestHome home;
    auto [run, client] = StartConnected(home);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(platform::net::SendAll(client, "logfile(held here)\ndelay(600000)\x1a"));
    const bool held = FileGetsText(home.file("zolta.log"), "held here");
    kill(run.pid, sig);
    const std::string reply = ReadReply(client);
    if (reply.find('\x1a') == std::string::npos) kill(run.pid, SIGKILL);  // no hanging test
    EXPECT_TRUE(held);
    EXPECT_NE(reply.find("\r\nError: Stopped: the program is closing"), std::string::npos) << reply;
    EXPECT_EQ(ZoltaExeWaitExit(run.pid), 0);
    const std::string cnf = home.file("zolta.cnf");
    platform::ProfileFlushCache();
    EXPECT_EQ(platform::ProfileGet("Windows", "Focus", "", cnf), "1");
    ::close(run.out);
    ::close(run.err);
  }
}

// A program folder that does not exist is made with its parents, so that the
// run has its lock file, log and settings; one that cannot be made is refused
// with a message before anything starts.
TEST(ZoltaExecutable, MakesAMissingProgramFolderOrRefusesToStart) {
  zt::TestHome home;
  zt::WriteFileBytes(home.file("plain"), "a file, not a folder");
  const struct {
    std::string folder;
    bool starts;
  } cases[] = {
      {home.file("new/deeper"), true},
      {home.file("plain/sub"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Started run;
    if (c.starts) {
      const Ready ready = StartReady(c.folder);
      run = ready.run;
      ASSERT_GT(run.pid, 0) << ready.line;
      const int port = ready.port;
      EXPECT_EQ(zt::TcpExchange(port, "getversion\x1a", 1), "3.698\x1a");
      kill(run.pid, SIGTERM);
      EXPECT_EQ(ZoltaExeWaitExit(run.pid), 0);
      EXPECT_FALSE(zt::ReadFileBytes(c.folder + "/zolta.cnf").empty());
      EXPECT_FALSE(zt::ReadFileBytes(c.folder + "/zolta.log").empty());
    } else {
      run = Start(c.folder, "TCPPORT=" + std::to_string(zt::FreeCommandPort()));
      ASSERT_GT(run.pid, 0);
      const std::string refusal = ReadLine(run.err);
      const bool refused =
          refusal.find("Not started: the program folder " + c.folder + "/ could not be made") !=
          std::string::npos;
      if (!refused) kill(run.pid, SIGKILL);  // it started after all: no hanging test
      EXPECT_TRUE(refused) << refusal;
      EXPECT_EQ(ZoltaExeWaitExit(run.pid), 1);
    }
    ::close(run.out);
    ::close(run.err);
  }
}

// Once the controller link is lost (the simulator killed after "hardinit",
// and the keep-alive check has reported it), the program still ends with
// status 0 and no sanitizer report, by a signal and by the remote "exit":
// the keep-alive thread and the link are closed on that path too.
TEST(ZoltaExecutable, EndsCleanlyAfterTheControllerLinkIsLost) {
  for (const bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "exit");
    zt::TestHome home;
    // The keep-alive checks every second, so that the loss is seen soon.
    platform::ProfileWriteString("Hardware", "CmdWaitConst", "2", home.file("hardware.cnf"));
    zt::CtlSim sim(home.path());
    ASSERT_TRUE(sim.started());
    auto [run, client] = StartConnected(home);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(platform::net::SendAll(client, "hardinit\x1a"));
    const std::string init = ReadReply(client);
    const bool initialised = init == "OK\x1a";
    if (initialised) {
      sim.Kill();
      EXPECT_TRUE(FileGetsText(home.file("current.log"),
                               "could not reestablish communication with remote hardware"));
      if (by_signal) {
        ::kill(run.pid, SIGTERM);
      } else {
        ASSERT_TRUE(platform::net::SendAll(client, "exit\x1a"));
        EXPECT_NE(ReadReply(client).find('\x1a'), std::string::npos);
      }
    } else {
      ::kill(run.pid, SIGKILL);  // no point going on: no hanging test
    }
    EXPECT_TRUE(initialised) << init;
    EXPECT_EQ(WaitExitWithin(run.pid), 0);
    const std::string errors = ReadAll(run.err);
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("terminate"), std::string::npos) << errors;
    ::close(run.out);
    ::close(run.err);
  }
}
