// The simulator a test starts ends with that test's process however it
// ends: a sanitizer's abort skips the destructor that would have ended it,
// and on a CI machine the leftovers would pile up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/ctlsim.h"
#include "tests/support/test_home.h"

namespace {

using Clock = std::chrono::steady_clock;

// The simulator's process id the helper reports (-1 when it did not start),
// or 0 when nothing came within the deadline.
pid_t ReadPid(int fd, Clock::time_point deadline) {
  pid_t pid = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&pid);
  while (got < sizeof pid && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, bytes + got, sizeof pid - got);
    if (n <= 0) return 0;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof pid ? pid : 0;
}

// A helper process starts the simulator and dies without a word, by _exit
// or by abort (as a sanitizer's report ends a test). The simulator, handed
// to this process (a subreaper for the test's length, so that its end is an
// event to wait for), must end within the deadline.
TEST(CtlSimStarter, TheSimulatorEndsWhenTheProcessThatStartedItDies) {
  zt::TestHome home;
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const bool aborts : {false, true}) {
    SCOPED_TRACE(aborts ? "abort" : "_exit");
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
      ::close(report[0]);
      // Never ended: the helper dies holding it.
      auto* sim = new zt::CtlSim(home.path());
      const pid_t pid = sim->started() ? sim->pid() : -1;
      if (::write(report[1], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) ::_exit(3);
      if (aborts) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::abort();
      }
      ::_exit(1);
    }
    ::close(report[1]);
    const pid_t sim = ReadPid(report[0], Clock::now() + std::chrono::seconds(60));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(aborts ? WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT
                       : WIFEXITED(status) && WEXITSTATUS(status) == 1);
    ASSERT_GT(sim, 0) << "the helper did not start the simulator";
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = ::waitpid(sim, &status, WNOHANG)) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != sim) {
      ::kill(sim, SIGKILL);
      ::waitpid(sim, &status, 0);
      ADD_FAILURE() << "the simulator outlived its starter";
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
