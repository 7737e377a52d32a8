/*
 * Writes each message to standard error as one line.
 */
#include "shell/remote_log.h"

#include <cstdio>

void RemoteLog(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
