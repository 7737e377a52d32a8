// Configuration steps of the hardware initialisation: the 24-bit digital
// I/O boards (up to six, [Hardware] PIO24, PIO24hex, PIO24#N, PIO24#Nhex)
// and the read-back of the card registers.
#pragma once
#include <atomic>

// The internal I/O board's slot in the port dump (-1 until a board is
// configured at 664, 0x298).
extern std::atomic<int> InternalIoBoardOffset;

// Configures the boards on the controller (0x6004, then 0x6002 per board);
// system-initialisation bits 0xF0 are off meanwhile. 0.
int Pio24Config(int mode);
// 0: every card and board absent, registers 0. 1 (only once every used
// initialisation bit is set): each present card's register read back.
void IoCardRegistersRead(int flag);
