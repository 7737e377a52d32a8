// The real executable on a display: under a virtual X server it shows its
// main window, and the close message ends it as a close request does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/net/tcp_socket.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

// Only the variables of this run name a display.
void Headless() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
}

// A port nobody listens on now (taken from the system, then let go).
int FreePort() {
  std::string error;
  platform::net::Socket s = platform::net::Listen("", 0, 1, &error);
  return platform::net::LocalPort(s);
}

int WaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With a display the program shows its main window: started under a
// virtual X server, the window appears, and the remote "exit" closes it
// through the close message (asking nothing), the settings written.
TEST(ZoltaExecutable, OnADisplayShowsItsMainWindowAndClosesOnTheCloseMessage) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("xvfb-run");
  ZT_REQUIRE_TOOL("xwininfo");
  zt::TestHome home;
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string display_file = home.file("display.txt");
  // The display and its authority file, which xvfb-run makes for the run.
  const std::string command = "echo \"$DISPLAY $XAUTHORITY\" > " + zt::ShellQuote(display_file) + " && exec " +
                              zt::ShellQuote(zt::ExePath()) + " TCPPORT=" + std::to_string(port);
  pid_t pid = fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    setenv("ZOLTA_HOME", home.path().c_str(), 1);
    Headless();
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", command.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  struct Stop {
    pid_t pid;
    bool ended = false;
    ~Stop() {
      if (!ended) ::kill(-pid, SIGTERM);
    }
  } stop{pid};

  // The main window appears on the virtual display (bounded wait).
  std::string display;
  bool shown = false;
  for (int i = 0; i < 600 && !shown; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (display.empty()) {
      display = zt::ReadFileBytes(display_file);
      while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
      if (display.empty()) continue;
    }
    const std::size_t space = display.find(' ');
    if (space == std::string::npos) continue;
    const zt::ToolResult tree = zt::RunTool("DISPLAY=" + zt::ShellQuote(display.substr(0, space)) +
                                            " XAUTHORITY=" + zt::ShellQuote(display.substr(space + 1)) +
                                            " xwininfo -root -tree");
    shown = tree.status == 0 && tree.out.find("\"D.R.U.X. for Windows, Port #" + std::to_string(port) + "\"") !=
                                    std::string::npos;
  }
  ASSERT_TRUE(shown) << "no main window on display " << display;

  platform::net::Socket client = platform::net::Connect("127.0.0.1", port);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(platform::net::SendAll(client, "exit\x1a"));
  EXPECT_EQ(WaitExit(pid), 0);
  stop.ended = true;
  EXPECT_FALSE(zt::ReadFileBytes(home.file("zolta.cnf")).empty());
}

}  // namespace
