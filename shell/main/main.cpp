// The zolta executable: joins the arguments into the program's one-text
// command line (paths double-quoted, as a desktop passes files) and runs the
// application's entry. SIGTERM and SIGINT close the program as a close
// request that asks nothing and saves the settings.
#include <string>

#include "platform/ui/window.h"
#include "shell/command_line.h"
#include "shell/shutdown_request.h"
#include "shell/startup.h"
#include "shell/subsystems.h"

int main(int argc, char** argv) {
  CloseSignalsStart();
  RegisterRemoteServices();
  RegisterSubsystems();
  const std::string command_line = JoinArguments(argc, argv);
  const int code = WinMain(nullptr, nullptr, command_line, platform::SW_SHOWNORMAL);
  CloseSignalsStop();
  return code;
}
