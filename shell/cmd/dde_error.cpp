#include "shell/cmd/dde_error.h"

#include "core/remote_state.h"

void DdeReportError(const std::string& message) {
  // Every caller runs inside an interpreter line, where the error box's rule
  // is to replace the reply; nothing is shown.
  if (DDE_mode.load() != 0) DDE_Return = "Error: " + message;
}
