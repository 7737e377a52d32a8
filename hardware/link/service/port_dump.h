// The controller's digital-I/O dump (0x6019): 200 bits, each defined or
// not and its state, written 16 to a line; and the remote command
// "portdump2".
#pragma once
#include <string>

// text gets the dump; 0, or -1 (text empty, the error reported: the system
// not initialised or offline, or the controller did not answer).
int IoPortDump(std::string& text, int switch_count, int group);
void DDE_PortDump2();
