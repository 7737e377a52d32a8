/*
 * Builds command frames in one shared buffer, passes them to the loaded communication library and
 * unpacks the replies from a second buffer. CommandStart takes the lock and rewinds the write
 * cursor, the put operations append arguments, SendCmd fills in the header and copies the reply
 * out, the get operations move a read cursor through it, and CommandEnd gives the link back. Puts
 * and gets return no failure: a put that does not fit raises a flag that makes SendCmd refuse the
 * frame, and a get past the reply raises one that CommandEnd reports.
 */
#include "hardware/link/command_link.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/comm_library.h"
#include "hardware/link/command_link_lock.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/versions.h"
#include "platform/clock.h"

std::atomic<int> CmdLinkInUse{0};
std::atomic<int> CmdLinkLocked{0};
std::atomic<std::uint32_t> RemoteThreadId{0};

namespace {

// Three 32-bit words come before the command code, so the write cursor starts at 12 and the code
// lies at bytes 12 and 13.
constexpr int kHeader = 12;
constexpr int kSlack = 20;

// The buffers, cursors and flags belong to the holder of the link.
struct LinkBuffers {
  std::vector<std::uint8_t> command;
  std::vector<std::uint8_t> reply;
  // The size last reserved, without the slack. CommandRoom may grow the command buffer past it
  // without changing it.
  int capacity = 0;
  int write = kHeader;
  // Starts at 4 because the reply buffer keeps the length word N in front of the reply's bytes.
  int read = 4;
  int reply_length = 0;
  int receive_error = 0;
  int send_overflow = 0;
  int last_result = 0;
};

LinkBuffers& CommandLinkB() {
  static LinkBuffers b;
  return b;
}

// Atomic because CommandStart reads the last command before it has the lock. The depth counts
// SendCmd calls in progress; entries are not cleared afterwards, so cmd[0] still names the last
// command once its send is over.
struct Bookkeeping {
  std::atomic<int> depth{0};
  std::atomic<unsigned> cmd[10]{};
  std::atomic<std::uint32_t> process[10]{};
  std::atomic<std::uint32_t> thread[10]{};
  std::atomic<std::uint32_t> prior_process{0}, prior_thread{0};
  std::atomic<unsigned> prior_cmd{0};
};

Bookkeeping& K() {
  static Bookkeeping k;
  return k;
}

bool Offline() { return OfflineMode.load() != 0; }

// Shifts instead of copying memory, so the byte order is the same on any machine: 0x0049 in two
// bytes becomes 49 00.
void PutLe(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetLe(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// Room for n more bytes in the command buffer: grows it (keeping what is
// written); refuses (send-overflow flag) past the largest frame.
bool CommandRoom(int n) {
  LinkBuffers& b = CommandLinkB();
  if (b.command.empty()) CommandBuffersReserve(kLinkStartCapacity);
  const long need = static_cast<long>(b.write) + n;
  if (need > kLinkMaxCapacity) {
    b.send_overflow = 1;
    return false;
  }
  if (need > static_cast<long>(b.command.size())) {
    // Doubling keeps a long run of small puts from resizing each time: with 32040 bytes held and
    // 40000 needed, the buffer becomes 64080.
    std::size_t grown = b.command.size() * 2;
    while (static_cast<long>(grown) < need) grown *= 2;
    b.command.resize(grown, 0);
  }
  return true;
}

void PutBytes(const void* p, int n) {
  if (Offline() || !CommandRoom(n)) return;
  // The data pointer is taken only after CommandRoom, since growing may move the buffer.
  LinkBuffers& b = CommandLinkB();
  std::memcpy(b.command.data() + b.write, p, static_cast<std::size_t>(n));
  b.write += n;
}

void PutWord(std::uint32_t v, int bytes) {
  std::uint8_t le[4];
  PutLe(le, v, bytes);
  PutBytes(le, bytes);
}

// The next n reply bytes, or null (and the receive-error flag) past N.
const std::uint8_t* Take(int n) {
  LinkBuffers& b = CommandLinkB();
  // With N = 6, a short moves the cursor from 4 to 6 and a long moves it to 10, the end; the next
  // get fails. A failed get leaves the cursor where it was.
  if (b.reply.empty() || b.read + n > 4 + b.reply_length) {
    b.receive_error = 1;
    return nullptr;
  }
  const std::uint8_t* p = b.reply.data() + b.read;
  b.read += n;
  return p;
}

// Must be read before the library is called, because the reply is written over the same buffer.
unsigned CodeInBuffer() {
  const LinkBuffers& b = CommandLinkB();
  return b.command.size() >= 14 ? GetLe(b.command.data() + 12, 2) : 0;
}

std::string IdsTail() {
  return StrPrintf("IDs Comm,Remote,Main=%08X, %08X, %08X", CommandLinkOwner(),
                   RemoteThreadId.load(), CommandLinkMainThread());
}

}  // namespace

// Code and mode serve only the log texts here; the caller still puts the code itself as the first
// short. Any result other than 0 means the link was not taken, so no CommandEnd may follow.
int CommandStart(int code, int mode) {
  if (Offline()) return 0;
  Bookkeeping& k = K();
  const int entered = CommandLinkLockEnter(k.cmd[0].load(), RemoteThreadId.load());
  // Refused (a second start from the holder, or no lock): the existing lock
  // reported it; nothing here changes.
  if (entered != 0) return entered;
  if (CmdLinkInUse.load() != 0) {
    // Only a count left behind by an unbalanced end can be seen here: the
    // lock admits one holder. It is logged and cleared.
    LogMessageS(StrPrintf(
        "Waiting in CommandStart(%04X,%d) ProcessID -> %08X  ThreadID -> %08X Cmd -> %04X, %s, "
        "tick=%d, prior ProcessID -> %08X  ThreadID -> %08X Cmd -> %04X",
        static_cast<unsigned>(code) & 0xFFFFu, mode, CommandLinkThisProcess(),
        CommandLinkThisThread(), k.cmd[0].load(), IdsTail().c_str(), static_cast<int>(TickMs()),
        k.prior_process.load(), k.prior_thread.load(), k.prior_cmd.load()));
    CmdLinkInUse = 0;
    LogMessageS(StrPrintf(
        "Cleared CommandStart(%04X,%d) ProcessID -> %08X  ThreadID -> %08X Cmd -> %04X, "
        "%s, tick=%d",
        static_cast<unsigned>(code) & 0xFFFFu, mode, CommandLinkThisProcess(),
        CommandLinkThisThread(), k.cmd[0].load(), IdsTail().c_str(), static_cast<int>(TickMs())));
  }
  ++CmdLinkInUse;
  // Kept for the log line above, which names the previous holder if a later start finds the count
  // still raised.
  k.prior_process = CommandLinkThisProcess();
  k.prior_thread = CommandLinkThisThread();
  k.prior_cmd = k.cmd[0].load();
  LinkBuffers& b = CommandLinkB();
  b.receive_error = 0;
  b.send_overflow = 0;
  // Bytes an earlier holder put but never sent must not go out with this
  // command.
  b.write = kHeader;
  return 0;
}

void CommandEnd() {
  if (Offline()) return;
  // A balanced end brings the count from 1 to 0. An end without a start gives -1, and both that
  // and 2 or more are logged and set back to 0.
  const int now = --CmdLinkInUse;
  if (now < 0 || now >= 2) {
    LogMessageS(StrPrintf(now < 0 ? "Error#1 in CommandEnd() CmdLinkInUse = %i"
                                  : "Error#2 in CommandEnd() CmdLinkInUse = %i",
                          now));
    CmdLinkInUse = 0;
  } else if (CommandLinkB().receive_error != 0 && CommandLinkHeldByMe() &&
             !(CommandLinkB().last_result == -1 && SysInitFlagsHave(0x0008) == 0)) {
    // A command sent over a link already reported lost (its flag taken
    // down) has no reply to read: that is not a fault of the reply's
    // length, and a second message would take the place of the lost-link
    // error in a remote reply.
    const int d = K().depth.load();
    ShowErrorBoxS(StrPrintf("Receive Error command #%hX has exceeded the buffer",
                            static_cast<unsigned short>(K().cmd[d < 10 ? d : 0].load())));
  }
  // Always given back: an unbalanced end never leaves the link held (the
  // lock logs an end by a thread that does not hold it).
  CommandLinkLockLeave(K().cmd[0].load(), RemoteThreadId.load());
}

// Waits without taking the link, so another thread may still get in before the caller's
// CommandStart. Each round counts as 50 ms whatever it really took: with a limit of 100, the third
// round reaches 150 and returns 1. A limit of 0 or less waits until the link is free.
int CommandWaitIdle(int timeout_ms) {
  if (Offline()) return 0;
  int counted = 0;
  for (;;) {
    const std::uint32_t owner = CommandLinkOwner();
    if (owner == 0 || CommandLinkHeldByMe()) return 0;
    WaitWithMessages(25);
    platform::SleepMs(25);
    if (timeout_ms > 0) {
      counted += 50;
      if (counted > timeout_ms) return 1;
    }
  }
}

namespace {

// Bits 0 and 1 that the use mask selects are set.
bool LinkBitsReady() { return SysInitFlagsHave(0x0003) != 0; }

}  // namespace

int CommandAvailable() {
  if (Offline() || !LinkBitsReady()) return 0;
  if (CmdLinkInUse.load() == 0 && CmdLinkLocked.load() != 0) {
    CommLogWrite("****************CommandAvailable: (!CmdLinkInUse && CmdLinkLocked)=TRUE", 1);
  }
  return CmdLinkInUse.load() == 0 && CmdLinkLocked.load() == 0 ? 1 : 0;
}

// Unlike CommandAvailable, this still answers 1 while another thread is using the link; it answers
// 0 to the thread that holds it. The outcome of the wait is not looked at.
int CommandAlive(int wait_ms) {
  if (wait_ms > 0) CommandWaitIdle(wait_ms);
  if (Offline() || !LinkBitsReady() || CommandLinkHeldByMe()) return 0;
  if (CmdLinkInUse.load() == 0 && CmdLinkLocked.load() != 0) {
    CommLogWrite("****************CommandAlive: (!CmdLinkInUse && CmdLinkLocked)=TRUE", 1);
  }
  return 1;
}

// Only ever enlarges buffers that exist: after a reserve of 32020, asking for 100 changes nothing.
// SendCmd calls this when the command is already written, so those bytes must be kept, while an
// old reply may be thrown away.
int CommandBuffersReserve(int size) {
  if (size < 0 || size > kLinkMaxCapacity) return 0;
  LinkBuffers& b = CommandLinkB();
  bool new_reply = false;
  if (b.reply.empty() || b.capacity < size) {
    b.reply.assign(static_cast<std::size_t>(size) + kSlack, 0);
    // The old reply is gone with the reassigned buffer, so its cursor and length must not outlive
    // it.
    b.read = 4;
    b.reply_length = 0;
    new_reply = true;
  }
  if (b.command.empty()) {
    b.command.assign(static_cast<std::size_t>(size) + kSlack, 0);
    b.write = kHeader;
    b.capacity = size;
  } else if (b.capacity < size) {
    // The command written so far survives.
    if (b.command.size() < static_cast<std::size_t>(size) + kSlack)
      b.command.resize(static_cast<std::size_t>(size) + kSlack, 0);
    b.capacity = size;
  } else if (new_reply) {
    b.capacity = size;
  }
  return !b.command.empty() && !b.reply.empty() ? 1 : 0;
}

void CommandBuffersFree() {
  LinkBuffers& b = CommandLinkB();
  b.command.clear();
  b.command.shrink_to_fit();
  b.reply.clear();
  b.reply.shrink_to_fit();
  b.capacity = 0;
  b.write = kHeader;
  b.read = 4;
  b.reply_length = 0;
}

// Only the low 16 bits go out: -1 is sent as FFFF and 70000 as 1170 (hex).
void SendShort(int value) { PutWord(static_cast<std::uint32_t>(value) & 0xFFFFu, 2); }
void SendLong(std::int32_t value) { PutWord(static_cast<std::uint32_t>(value), 4); }
void SendFloat(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutWord(bits, 4);
}
void SendDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // Low half first, which makes the two words together one little-endian 64-bit value, as
  // RecvDouble expects.
  PutWord(static_cast<std::uint32_t>(bits), 4);
  PutWord(static_cast<std::uint32_t>(bits >> 32), 4);
}

void SendStr(const void* bytes, int n) {
  if (Offline()) return;
  if (n < 0 || (bytes == nullptr && n > 0) || n >= kSendStrRefused) {
    // A length word without its bytes would be a malformed frame: nothing is
    // appended and SendCmd refuses the command.
    CommandLinkB().send_overflow = 1;
    return;
  }
  if (n > kSendStrWarn)
    CommErrorLogBox("Error!  A 'SendStr()' should not be longer than 5120 bytes.");
  SendLong(n);
  if (n > 0) PutBytes(bytes, n);
  // A zero byte brings an odd string to an even size, but the length word keeps the true count: 3
  // characters take 4 + 3 + 1 = 8 bytes. RecvStr skips the same padding.
  if (n % 2 != 0) PutWord(0, 1);
}

int SendCmd(int timeout_ms, int reply_size) {
  LinkBuffers& b = CommandLinkB();
  Bookkeeping& k = K();
  b.last_result = 0;
  if (reply_size < 0) reply_size = 0;
  if (!CommandBuffersReserve(reply_size)) b.send_overflow = 1;
  const unsigned code = CodeInBuffer();
  // The value before the increment is this call's slot, so 0 is the normal case and 1 or more
  // means another send is still running. Both ways out must lower the depth again, or the next
  // send would count as a collision.
  const int d = k.depth.fetch_add(1);
  if (d < 10) {
    k.cmd[d] = code;
    k.process[d] = CommandLinkThisProcess();
    k.thread[d] = CommandLinkThisThread();
  }
  bool refused = false;
  if (d + 1 >= 2) {
    // Two commands share one buffer at once: one of them would go out torn.
    std::string words = "CmdProcess:  ";
    for (int i = 0; i < 10 && b.command.size() >= 20; ++i) {
      words += StrPrintf("%02X%02X ", b.command[2 * i + 1], b.command[2 * i]);
    }
    LogMessageS(words);
    std::string codes = "CmdList   : ", procs = "ProcessID : ", threads = "ThreadID  : ";
    for (int i = 0; i < 10; ++i) {
      codes += StrPrintf(" %04X", k.cmd[i].load());
      procs += StrPrintf(" %08X", k.process[i].load());
      threads += StrPrintf(" %08X", k.thread[i].load());
    }
    LogMessageS(codes);
    LogMessageS(procs);
    LogMessageS(threads);
    ShowErrorBoxFlagS("Collision in CommandProcess", 1);
    refused = true;
  }
  if (!refused && b.send_overflow != 0) {
    ShowErrorBoxS(StrPrintf("Send Error command #%hX exceeded the buffer",
                            static_cast<unsigned short>(code)));
    refused = true;
  }
  if (refused) {
    b.last_result = kSendRefused;
    b.write = kHeader;
    b.read = 4;
    b.reply_length = 0;
    // An empty reply is left behind, so gets after a refused send return 0 instead of data from an
    // earlier command.
    if (!b.reply.empty()) PutLe(b.reply.data(), 0, 4);
    --k.depth;
    return b.last_result;
  }
  // The total includes the header: a code and one short argument give 12 + 2 + 2 = 16.
  PutLe(b.command.data(), static_cast<std::uint32_t>(b.write), 4);
  PutLe(b.command.data() + 4, static_cast<std::uint32_t>(reply_size), 4);
  PutLe(b.command.data() + 8, static_cast<std::uint32_t>(timeout_ms), 4);
  b.read = 4;
  b.write = kHeader;
  bool library_answered = false;
  if (std::shared_ptr<CommLibrary> library = CommLibraryLoaded()) {
    // The library gets the size of the whole buffer, not of the frame, because it puts the reply
    // length and bytes into that same memory.
    b.last_result = library->DLLSendCmd(b.command.data(), b.command.size());
    library_answered = true;
  } else if (LinkSetupBegun.load() != 0) {
    b.last_result = kSendNoLibrary;
    CommErrorLogBox(
        StrPrintf("Unable to process SendCmd without properly loaded %s.", kCommLibraryName));
  } else {
    b.last_result = kSendUnregistered;
    const std::uint8_t* h = b.command.data();
    CommErrorLogBox(StrPrintf(
        "Unable to process SendCmd for unregistered process.\n0x%02X%02X 0x%02X%02X 0x%02X%02X "
        "0x%02X%02X 0x%02X%02X 0x%02X%02X",
        h[1], h[0], h[3], h[2], h[5], h[4], h[7], h[6], h[9], h[8], h[11], h[10]));
  }
  // The reply length as the library wrote it, bounded by what the buffers
  // hold; without an answer there is no reply to read.
  long n = library_answered ? static_cast<std::int32_t>(GetLe(b.command.data(), 4)) : 0;
  // The reply must fit both buffers after the 4-byte length: with 32040 bytes in each, at most
  // 32036 are kept. A longer one is cut and flagged, a negative length becomes 0.
  const long room = static_cast<long>(std::min(b.command.size(), b.reply.size())) - 4;
  if (n < 0 || n > room) {
    b.receive_error = 1;
    n = n < 0 ? 0 : room;
  }
  b.reply_length = static_cast<int>(n);
  PutLe(b.reply.data(), static_cast<std::uint32_t>(n), 4);
  if (n > 0) std::memcpy(b.reply.data() + 4, b.command.data() + 4, static_cast<std::size_t>(n));
  --k.depth;
  return b.last_result;
}

std::int16_t RecvShort() {
  if (Offline()) return 0;
  const std::uint8_t* p = Take(2);
  return p ? static_cast<std::int16_t>(GetLe(p, 2)) : 0;
}

std::int32_t RecvLong() {
  if (Offline()) return 0;
  const std::uint8_t* p = Take(4);
  return p ? static_cast<std::int32_t>(GetLe(p, 4)) : 0;
}

float RecvFloat() {
  if (Offline()) return 0;
  const std::uint8_t* p = Take(4);
  if (!p) return 0;
  const std::uint32_t bits = GetLe(p, 4);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

double RecvDouble() {
  if (Offline()) return 0;
  // All eight bytes are taken at once, so a reply that ends halfway yields 0 and not half a
  // number.
  const std::uint8_t* p = Take(8);
  if (!p) return 0;
  const std::uint64_t bits = GetLe(p, 4) | (static_cast<std::uint64_t>(GetLe(p + 4, 4)) << 32);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

int RecvStr(char* dest, int room, int* length_out) {
  if (Offline()) return 0;
  LinkBuffers& b = CommandLinkB();
  const std::int32_t n = RecvLong();
  if (length_out) *length_out = n;
  // Computed as long so that adding the padding byte to a huge length cannot overflow an int.
  const long padded = static_cast<long>(n) + (n % 2 != 0 ? 1 : 0);
  if (n < 0 || b.read + padded > 4L + b.reply_length) {
    b.receive_error = 1;
    if (dest && room > 0) dest[0] = 0;
    return 1;
  }
  const int copied = n < room ? n : (room > 0 ? room : 0);
  if (copied < n) b.receive_error = 1;
  if (dest && copied > 0)
    std::memcpy(dest, b.reply.data() + b.read, static_cast<std::size_t>(copied));
  // Moves past the whole string even when dest was too small: length 5 with room 3 stores 3 bytes,
  // sets the flag and advances 6, so the next get starts at the right place.
  b.read += static_cast<int>(padded);
  return 1;
}

int SerialReplyHeadSize() { return VersionInfoGlobal().common_use < 1010 ? 2 : 4; }

// Each character travels as a 16-bit word: for n = 10 the reply is 22 bytes below version 1010, 24
// from 1010 and 26 from 1020.
int SerialReplySize(int n) {
  const int common = VersionInfoGlobal().common_use;
  return 2 * n + 2 + (common >= 1010 ? 2 : 0) + (common >= 1020 ? 2 : 0);
}

int SerialReplyRead(int n, char* dest, int room) {
  int result = 0;
  // The version is tested first, so below 1010 no status word is consumed and the next read is the
  // serial result. A nonzero serial result replaces 2 with 1.
  if (VersionInfoGlobal().common_use >= 1010 && (RecvShort() & 0xFFFF) != kStatusAccepted)
    result = 2;
  if (RecvShort() != 0) result = 1;
  if (n >= 0 && dest && room > 0) {
    const int stored = n < room - 1 ? n : room - 1;
    if (stored < n) CommandLinkB().receive_error = 1;
    // Reads all n words even when dest is full, to keep the cursor in step: n = 6 with room 4
    // stores 3 characters and the terminator.
    for (int i = 0; i < n; ++i) {
      const std::int16_t w = RecvShort();
      if (i < stored) dest[i] = static_cast<char>(w & 0xFF);
    }
    dest[stored] = 0;
  }
  return result;
}

unsigned CmdListEntry(int d) { return d >= 0 && d < 10 ? K().cmd[d].load() : 0; }
int ReplyLength() { return CommandLinkB().reply_length; }
const std::uint8_t* ReplyBytes() {
  return CommandLinkB().reply.empty() ? nullptr : CommandLinkB().reply.data() + 4;
}
int ReceiveErrorFlag() { return CommandLinkB().receive_error; }
int SendOverflowFlag() { return CommandLinkB().send_overflow; }
int CommandWriteCursor() { return CommandLinkB().write; }
const std::uint8_t* CommandBytes() {
  return CommandLinkB().command.empty() ? nullptr : CommandLinkB().command.data();
}

void ReplyLoadForTests(const std::uint8_t* bytes, int n) {
  LinkBuffers& b = CommandLinkB();
  if (n < 0) n = 0;
  // Reserving comes first because it may replace the reply buffer and reset its cursor and length.
  CommandBuffersReserve(n);
  PutLe(b.reply.data(), static_cast<std::uint32_t>(n), 4);
  if (n > 0) std::memcpy(b.reply.data() + 4, bytes, static_cast<std::size_t>(n));
  b.reply_length = n;
  b.read = 4;
  b.receive_error = 0;
}

void ResetCommandLink() {
  CommandBuffersFree();
  LinkBuffers& b = CommandLinkB();
  b.receive_error = 0;
  b.send_overflow = 0;
  b.last_result = 0;
  CmdLinkInUse = 0;
  CmdLinkLocked = 0;
  RemoteThreadId = 0;
  Bookkeeping& k = K();
  k.depth = 0;
  for (int i = 0; i < 10; ++i) k.cmd[i] = 0, k.process[i] = 0, k.thread[i] = 0;
}
