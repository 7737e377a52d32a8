// The controller's serial pass-through: a serial port of the controller
// opened for a device (0xD000), byte strings exchanged with a time-out
// (0xD001, modes send, receive, send then receive), and the line status
// (0xD003). Each call is one transaction on the command link; a caller that
// needs several transfers in a row holds its own device lock over them.
//
// A lost link, a reply of another length than the one asked for or a
// status that is not success is a failed transfer, never data.
#pragma once
#include <cstdint>

inline constexpr int kCmdSerialOpen = 0xD000, kCmdSerialTransfer = 0xD001,
                     kCmdSerialLineStatus = 0xD003;
inline constexpr int kSerialSend = 0xD004, kSerialReceive = 0xD005, kSerialSendReceive = 0xD006;

// Opens port at baud: 0 success, 1 (interface below 1010 and no 0x400A), 8
// (0xD009 seen but no 0x400A), 16 (no 0xD009, or no reply).
int SerialPortOpen(int port, int baud);
inline constexpr int kSerialWrongLength = -1, kSerialNoReply = -2;

// Sends n bytes and receives m into in (room for m): 0 success, 1 bad
// status, 2 missing 0x400A, kSerialWrongLength a reply of another length,
// kSerialNoReply no reply from the controller.
int SerialTransfer(const std::uint8_t* out, int n, std::uint8_t* in, int m, int mode, int timeoutMs,
                   int linkTimeoutMs);
// The second word of the line status (bit 0x10: a device is connected);
// -1 when the link failed.
int SerialLineStatus(int linkTimeoutMs);
