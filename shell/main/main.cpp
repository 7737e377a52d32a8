// The zolta executable: joins the arguments into the program's one-text
// command line (paths double-quoted, as a desktop passes files) and runs the
// application's entry. SIGTERM and SIGINT close the program as a close
// request that asks nothing and saves the settings. A second instance on the
// same program folder and command port is refused; once started, the
// program prints one line saying where it runs and how to stop it.
#include <cstdio>
#include <string>

#include "platform/ui/window.h"
#ifdef ZOLTA_HAVE_DRAW_RENDER
#include "platform/draw_render/render_files.h"
#endif
#include "shell/command_line.h"
#include "shell/shell_services.h"
#include "shell/shutdown_request.h"
#include "shell/startup.h"
#include "shell/subsystems.h"

int main(int argc, char** argv) {
  CloseSignalsStart();
  const std::string command_line = JoinArguments(argc, argv);
  CommandLineKeep(command_line);
  if (!TakeInstanceLock(CommandLinePort())) {
    CloseSignalsStop();
    return 1;
  }
  RegisterRemoteServices();
  RegisterSubsystems();
#ifdef ZOLTA_HAVE_DRAW_RENDER
  platform::draw::SetFileRenderer(platform::draw::QtFileRenderer());
#endif
  Services.announce_ready = [] {
    std::printf("%s\n", ReadyLine().c_str());
    std::fflush(stdout);
  };
  const int code = WinMain(nullptr, nullptr, command_line, platform::SW_SHOWNORMAL);
  CloseSignalsStop();
  ReleaseInstanceLock();
  return code;
}
