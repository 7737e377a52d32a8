// The digital I/O of the controller: numbered bits (0 to 199 on the
// controller, 1000 to 1099 the soft switches kept by the program, any other
// number nowhere) and the port bytes of the acquisition (DAS) and parallel
// I/O (PIO) cards. Bit numbers compare as unsigned values, so a negative
// number counts as large. Each command is one CommandStart/CommandEnd pair.
#pragma once
#include <array>

// The card tables the card set-ups fill and the status log reads: a base
// port address (negative when the card is absent), the byte recorded at
// set-up ("was") and, for the DAS cards, the configured byte ("cnf").
struct DasCardEntry {
  int base = -1;
  int was = 0;
  int cnf = 0;
};
struct PioBoardEntry {
  int base = -1;
  int cnf = 0;  // the configuration byte, read back after the set-up
  int was = 0;
};
std::array<DasCardEntry, 4>& DasCards();
std::array<PioBoardEntry, 6>& PioBoards();

// 1 for the soft-switch bits 1000 to 1099, else 0.
int IsLocalIoBit(int bit);
// Writes state & 1; always 1.
int WriteOutputBit(int bit, int state);
// The state; 1 for a bit that does not exist or while the link is not up,
// 0 offline.
int ReadInputBit(int bit);
// 1 when the bit reads as state (any non-zero is 1) or cannot be read.
int InputBitMatches(int bit, int state);
// As InputBitMatches, but 0 when the bit cannot be read.
int InputBitMatchesStrict(int bit, int state);
// Port bytes: always 1; the byte, 0 when the link is not ready.
int WritePioByte(int port, int byte);
int ReadPioByte(int port);
// The current port bytes of every present card, one line of the
// communication log.
void DasIoStatusLog();

// The remote commands "byteset"/"setbyte" and "byteget"/"getbyte".
void DDE_ByteSet();
void DDE_ByteGet();
