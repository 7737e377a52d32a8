// The zolta executable: joins the arguments into the program's one-text
// command line (paths double-quoted, as a desktop passes files) and runs the
// application's entry. SIGTERM and SIGINT close the program as a close
// request that asks nothing and saves the settings. A second instance on the
// same program folder and command port is refused; once started, the
// program prints one line saying where it runs and how to stop it. With a
// display the window layer is shown on screen (platform/qt/view.h); without
// one, or with the switch "--headless", it runs headless.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphs/static/startup_objects.h"
#include "platform/sync.h"
#include "platform/ui/window.h"
#ifdef ZOLTA_HAVE_QT
#include "platform/qt/render_files.h"
#include "platform/qt/view.h"
#endif
#include "shell/command_line.h"
#include "shell/shell_services.h"
#include "shell/shutdown_request.h"
#include "shell/startup.h"
#include "shell/subsystems.h"

int main(int argc, char** argv) {
  CloseSignalsStart();
  // "--headless" is the executable's own switch, not part of the program's
  // command line.
  bool headless = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--headless") == 0)
      headless = true;
    else
      args.push_back(argv[i]);
  }
  const std::string command_line = JoinArguments(static_cast<int>(args.size()), args.data());
  CommandLineKeep(command_line);
  if (!TakeInstanceLock(CommandLinePort())) {
    CloseSignalsStop();
    return 1;
  }
  RegisterRemoteServices();
  RegisterSubsystems();
#ifdef ZOLTA_HAVE_QT
  platform::draw::SetFileRenderer(platform::draw::QtFileRenderer());
  if (!headless && platform::qtview::DisplayAvailable()) {
    // The view shares the main thread, which start-up makes the UI thread.
    platform::SetUiThread(platform::CurrentThreadId());
    std::string why;
    if (!platform::qtview::StartView(&why))
      std::fprintf(stderr, "zolta: no on-screen view (%s); running headless\n", why.c_str());
  }
#else
  const std::string notice =
      NoViewNotice(false, headless, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
#endif
  Services.announce_ready = [] {
    std::printf("%s\n", ReadyLine().c_str());
    std::fflush(stdout);
  };
  int code = 0;
  {
    // The static graph document and its templates live while the program runs.
    StaticGraphObjects static_graphs;
    code = WinMain(nullptr, nullptr, command_line, platform::SW_SHOWNORMAL);
  }
#ifdef ZOLTA_HAVE_QT
  platform::qtview::StopView();
#endif
  CloseSignalsStop();
  ReleaseInstanceLock();
  return code;
}
