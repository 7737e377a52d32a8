// How the command functions of this folder report an error: through the
// program's error box, which during a remote command makes the reply
// "Error: " followed by the message.
#pragma once
#include <string>

void DdeReportError(const std::string& message);
