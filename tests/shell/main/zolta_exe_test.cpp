// The real executable: starts headless in a fresh program folder, closes on
// SIGTERM like a remote close (no question, settings saved), creates
// "zolta.cnf" on the way out and starts again from it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/profile.h"
#include "tests/support/test_home.h"

namespace {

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
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZOLTA_HOME", home.c_str(), 1);
    if (arg != nullptr)
      execl(ZOLTA_EXE, ZOLTA_EXE, arg, static_cast<char*>(nullptr));
    else
      execl(ZOLTA_EXE, ZOLTA_EXE, static_cast<char*>(nullptr));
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

}  // namespace
