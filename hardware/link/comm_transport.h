// The built-in communication library: the frames of the command link over
// TCP/IP ("a.b.c.d:port-timeout[::local address]", the address four decimal
// numbers) or a serial line ("COMn:baud-timeout", the device [Hardware]
// SerialDevice<n> when set, else /dev/ttyS<n-1>; raw 8N1).
//
// One exchange: the frame is written, then a 32-bit reply length N and N
// bytes are read, however they arrive, all within the frame's time-out. N
// below 0 or above the expected reply size (or the buffer) is a bad reply;
// no whole reply in time, end of stream or a reset is a lost link, and the
// connection is closed so that a late reply is never read as the next
// command's. Every failure is logged to the communication log and leaves a
// reply length of 0.
#pragma once
#include <memory>

#include "hardware/link/comm_library.h"

// DLLSendCmd results beyond 0 (answered) and -1 (link lost).
inline constexpr int kLinkBadReply = -2;  // N < 0, or longer than expected
inline constexpr int kLinkBadFrame = -3;  // the frame's own header is wrong

// The library's version: what the link expects.
inline constexpr int kBuiltInLibraryVersion = 2002;

std::shared_ptr<CommLibrary> MakeBuiltInCommLibrary();
