// Serial lines for the instrument link: a device (or the slave side of a
// pseudo-terminal) opened raw, 8 data bits, no parity, one stop bit, at a
// baud rate; and a pseudo-terminal pair for a peer that plays the far end.
#pragma once
#include <string>

namespace platform {

// Opens the device raw 8N1 at baud; the descriptor, or -1 with *error set
// ("<device>: <system reason>" or "unsupported baud rate <n>").
int OpenSerialPort(const std::string& device, long baud, std::string* error);

// Opens a new pseudo-terminal: the master descriptor (raw) and the slave's
// path, or -1 with *error set.
int OpenPseudoTerminal(std::string* slave_path, std::string* error);

// Closes a descriptor these calls returned (nothing for -1).
void CloseSerialPort(int fd);

}  // namespace platform
