// The command link: the only road from the program to the instrument
// controller. A caller takes the link (CommandStart), writes the command
// code and its arguments into the command buffer with the put operations,
// sends it (SendCmd, through the communication library's DLLSendCmd), reads
// the reply with the get operations and gives the link back (CommandEnd).
//
// Frame: int32 total length (12 + body), int32 expected reply size, int32
// time-out in ms, uint16 command code, the arguments packed in put order;
// all little-endian. Reply: int32 N, then N bytes, beginning with a 16-bit
// status word (0x400A: accepted).
//
// In offline mode nothing is framed: CommandStart and CommandEnd return at
// once, puts do nothing, gets yield 0.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr int kStatusAccepted = 0x400A;
// The buffers hold at least this (plus 20 bytes) after a link start.
inline constexpr int kLinkStartCapacity = 32020;
// A frame or an expected reply larger than this is refused: nothing of that
// size is a controller command, and the length must fit its field.
inline constexpr int kLinkMaxCapacity = 16 * 1024 * 1024;
// SendStr: a longer string is reported, one of kSendStrRefused bytes or more
// is refused (nothing appended, the command not sent).
inline constexpr int kSendStrWarn = 5120;
inline constexpr int kSendStrRefused = 6400;

// SendCmd's own results: -999 no DLLSendCmd entry; -998 not sent because
// the frame would be malformed (a refused put, a collision); -996 set-up
// begun but no library; -997 no link set-up at all.
inline constexpr int kSendNoEntry = -999;
inline constexpr int kSendRefused = -998;
inline constexpr int kSendNoLibrary = -996;
inline constexpr int kSendUnregistered = -997;

// Number of CommandStart calls not yet ended (0 or 1).
extern std::atomic<int> CmdLinkInUse;
// 1 while the link is closed after having been open (CommandLinkClose),
// until the library's HardComInit succeeds again.
extern std::atomic<int> CmdLinkLocked;
// The keep-alive thread's id (0 when none), for the diagnostics.
extern std::atomic<std::uint32_t> RemoteThreadId;

// Lock.
int CommandStart(int code, int mode);
void CommandEnd();
int CommandWaitIdle(int timeout_ms);
int CommandAvailable();
int CommandAlive(int wait_ms);
int CommandBuffersReserve(int size);
// Frees both buffers (a link start reserves them again).
void CommandBuffersFree();

// Put operations.
void SendShort(int value);
void SendLong(std::int32_t value);
void SendFloat(float value);
void SendDouble(double value);
void SendStr(const void* bytes, int n);

// Frames and sends the command written since CommandStart; copies the reply.
int SendCmd(int timeout_ms, int reply_size);

// Get operations: 0 (and the receive-error flag) past the reply.
std::int16_t RecvShort();
std::int32_t RecvLong();
float RecvFloat();
double RecvDouble();
// Reads a counted string into dest (room bytes; the bytes beyond are
// skipped and the receive-error flag set); the length goes to length_out
// when given. dest is not terminated. 1 (0 offline).
int RecvStr(char* dest, int room, int* length_out);

// Serial pass-through replies (by the interface version in use).
int SerialReplyHeadSize();
int SerialReplySize(int n);
int SerialReplyRead(int n, char* dest, int room);

// The code sent at send depth d (0..9): entry 0 is the last command sent.
unsigned CmdListEntry(int d);
// The reply as received: length N and its bytes (tests, the fuzz target).
int ReplyLength();
const std::uint8_t* ReplyBytes();
int ReceiveErrorFlag();
int SendOverflowFlag();
// The command buffer's write cursor and bytes (tests).
int CommandWriteCursor();
const std::uint8_t* CommandBytes();

// Puts a reply into the reply buffer as if SendCmd had received it (the
// fuzz target and the tests of the get operations).
void ReplyLoadForTests(const std::uint8_t* bytes, int n);
// Back to the start: no buffers, nobody in the link (tests).
void ResetCommandLink();
