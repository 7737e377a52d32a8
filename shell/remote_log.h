// Log lines of the remote servers (overruns, a service that could not start).
#pragma once
#include <string>

void RemoteLog(const std::string& text);
