/*
 * Exchanges command frames with the controller over a single descriptor, which belongs to a TCP
 * socket or a serial port. HardComInit drops the old connection, takes the connection string apart
 * and opens the new one; DLLSendCmd then writes a frame and reads the reply into the same buffer.
 * One mutex is held for the whole exchange, so commands run one after another and a status request
 * waits for them. A failed transfer or an impossible reply length closes the connection, and
 * HardComInit must run again before another command gets through.
 */
#include "hardware/link/comm_transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/link_setup.h"
#include "platform/fd_io.h"
#include "platform/net/tcp_socket.h"
#include "platform/serial_port.h"

namespace {

// Assembles the bytes lowest first, whatever the host's byte order: 0E 00 00 00 gives 14. The
// casts come before the shifts so that a high top byte does not shift into the sign of an int.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) out += StrPrintf("%02X", p[i]);
  return out;
}

// Four decimal numbers 0..255 (leading zeros read as decimal), rewritten as
// plain dotted decimal; false for anything else.
bool DecimalAddress(const std::string& text, std::string* out) {
  unsigned parts[4];
  int count = 0;
  std::size_t i = 0;
  while (count < 4) {
    std::size_t start = i;
    unsigned value = 0;
    // Three digits at most keep value below 1000, so it cannot overflow; "010" gives 10. A fourth
    // digit is left for the test of the dot, which refuses it.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
      value = value * 10 + (text[i++] - '0');
    if (i == start || value > 255) return false;
    parts[count++] = value;
    if (count < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  *out = StrPrintf("%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return true;
}

// fd_ only repeats the descriptor that socket_ or serial_ owns, and -1 means closed. The Open
// functions, Record and CloseLocked expect m_ to be held; the mutex is not recursive, so they must
// not call Close.
class BuiltInLibrary final : public CommLibrary {
 public:
  ~BuiltInLibrary() override { Close(); }

  int HardComInit(const char* connect, int link_type) override {
    std::lock_guard<std::mutex> guard(m_);
    CloseLocked();
    std::string why;
    const std::string text = connect ? connect : "";
    if (link_type == 3) {
      OpenTcp(text, &why);
    } else if (link_type == 1 || link_type == 2) {
      // Only the part after the first tilde names the port: "x~COM2:19200" opens "COM2:19200".
      const std::size_t tilde = text.find('~');
      OpenSerial(tilde == std::string::npos ? text : text.substr(tilde + 1), &why);
    } else {
      why = StrPrintf("link type %d is not served here", link_type);
    }
    // The Open functions return nothing; success shows in fd_, which CloseLocked had set to -1.
    if (fd_ < 0) {
      CommLogWrite(StrPrintf("HardComInit(%s): %s", text.c_str(), why.c_str()), 0);
      return 0;
    }
    CommLogWrite(StrPrintf("HardComInit(%s): open", text.c_str()), 0);
    return 1;
  }

  void HardComDeInit() override { Close(); }

  int DLLSendCmd(std::uint8_t* buffer, std::size_t room) override {
    std::lock_guard<std::mutex> guard(m_);
    // The header holds three 32-bit words, the frame's length, the largest reply and the time-out
    // in milliseconds, and then the 16-bit command code. A time-out of zero or less becomes 30
    // seconds.
    const std::uint32_t length = Le32(buffer);
    const std::int32_t expected = static_cast<std::int32_t>(Le32(buffer + 4));
    const std::int32_t timeout = static_cast<std::int32_t>(Le32(buffer + 8));
    const int wait = timeout > 0 ? timeout : 30000;
    auto fail = [&](int result, const std::string& why) {
      CommLogWrite(why, 0);
      // Clears the reply length for the caller. This also wipes the frame's own length, so a
      // failed frame must be built again before it is resent.
      std::memset(buffer, 0, 4);
      return result;
    };
    // The reply needs 4 bytes more for its length word: with room 100, an expected size of 97 is
    // refused because 101 does not fit. The sign is tested before the cast, which would turn a
    // negative size into a huge one.
    if (length < 14 || length > room || expected < 0 ||
        static_cast<std::size_t>(expected) + 4 > room) {
      return fail(kLinkBadFrame,
                  StrPrintf("DLLSendCmd: frame refused (length %u, reply size %d, buffer %zu)",
                            length, expected, room));
    }
    const unsigned code = buffer[12] | (buffer[13] << 8);
    if (fd_ < 0) return fail(-1, StrPrintf("DLLSendCmd %04X: the link is not open", code));
    Record('>', buffer, length);
    // One deadline covers both reads: if the length word takes 4000 of 5000 ms, the body has 1000
    // left.
    const std::int64_t deadline = platform::MonotonicMs() + wait;
    if (platform::WriteAllFd(fd_, buffer, length, wait) != platform::FdResult::kDone) {
      CloseLocked();
      return fail(-1, StrPrintf("DLLSendCmd %04X: link lost while sending", code));
    }
    std::uint8_t head[4];
    platform::FdResult r = platform::ReadExactFdUntil(fd_, head, 4, deadline);
    if (r != platform::FdResult::kDone) {
      // The connection has to go even after a mere time-out, or a late reply would be taken for
      // the answer to the next command.
      CloseLocked();
      return fail(-1, StrPrintf("DLLSendCmd %04X: %s", code,
                                r == platform::FdResult::kTimeout
                                    ? "no reply within the time-out, link closed"
                                    : "link lost"));
    }
    const std::int32_t n = static_cast<std::int32_t>(Le32(head));
    // This test bounds the read below: n is at most expected, and expected + 4 was found to fit
    // the buffer.
    if (n < 0 || n > expected) {
      // What follows cannot be framed any more: the connection goes.
      CloseLocked();
      return fail(
          kLinkBadReply,
          StrPrintf("DLLSendCmd %04X: bad reply length %d (expected at most %d), link closed", code,
                    n, expected));
    }
    r = platform::ReadExactFdUntil(fd_, buffer + 4, static_cast<std::size_t>(n), deadline);
    if (r != platform::FdResult::kDone) {
      CloseLocked();
      return fail(-1,
                  StrPrintf("DLLSendCmd %04X: reply of %d bytes cut short, link closed", code, n));
    }
    // The length word is copied only once the body is complete, so a non-zero length stands for a
    // whole reply.
    std::memcpy(buffer, head, 4);
    Record('<', buffer, 4 + static_cast<std::size_t>(n));
    return 0;
  }

  int DLLSetup(int, int, int, int) override { return kBuiltInLibraryVersion; }
  void DLLMode(int, int, int) override {}

  int ControlComStatus(std::string& text) override {
    std::lock_guard<std::mutex> guard(m_);
    text = fd_ >= 0 ? "Link open: " + where_ : "Link closed";
    return 1;
  }

  int ScriptRecord(const char* file, int mode) override {
    std::lock_guard<std::mutex> guard(m_);
    // Any call ends the recording in progress, even if the new file then cannot be opened.
    if (script_) std::fclose(script_);
    script_ = nullptr;
    if (mode == 0) return 0;
    if (!file || !*file || (mode != 1 && mode != 2)) return -1;
    // Never through a symbolic link, and never into anything but a file.
    const int fd = ::open(
        file,
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (mode == 1 ? O_TRUNC : O_APPEND),
        0644);
    // With O_NONBLOCK, opening a FIFO that has no reader fails here at once instead of waiting
    // with the mutex held.
    if (fd < 0) return -1;
    struct stat st {};
    // Tests the open descriptor, not the path, so the file checked is the one written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    script_ = ::fdopen(fd, mode == 1 ? "wb" : "ab");
    // A failed fdopen does not take over the descriptor; after success, fclose closes it.
    if (!script_) ::close(fd);
    return script_ ? 0 : -1;
  }

 private:
  void OpenTcp(const std::string& text, std::string* why) {
    // address:port-timeout[::local]
    std::string main = text, local;
    // The local part is cut off first, and the dash is looked for only after the colon.
    // "A:4000-2500::B" gives address A, port 4000, time-out 2500 and local address B.
    if (const std::size_t two = text.find("::"); two != std::string::npos) {
      main = text.substr(0, two);
      local = text.substr(two + 2);
    }
    const std::size_t colon = main.find(':');
    const std::size_t dash = main.find('-', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos) {
      *why = "no port in the connection string";
      return;
    }
    std::string address;
    if (!DecimalAddress(main.substr(0, colon), &address)) {
      *why = "\"" + main.substr(0, colon) + "\" is not an address of four decimal numbers";
      return;
    }
    int port = 0;
    long timeout = 30000;
    std::sscanf(main.c_str() + colon + 1, "%d", &port);
    if (dash != std::string::npos) std::sscanf(main.c_str() + dash + 1, "%ld", &timeout);
    if (port <= 0 || port > 65535) {
      *why = "port out of range";
      return;
    }
    platform::net::Socket s =
        platform::net::ConnectWithin(address, port, static_cast<int>(timeout), local, why);
    if (!s.valid()) return;
    platform::net::SetNoDelay(s);
    socket_ = std::move(s);
    // Taken from socket_ after the move, because s no longer owns the connection.
    fd_ = socket_.fd();
    where_ = address + ":" + std::to_string(port);
  }

  void OpenSerial(const std::string& text, std::string* why) {
    int port = 0;
    long baud = 9600;
    // The port number alone is enough: "COM2" keeps 9600 baud.
    if (std::sscanf(text.c_str(), "COM%d:%ld", &port, &baud) < 1 || port < 1) {
      *why = "\"" + text + "\" names no serial port";
      return;
    }
    std::string device = HardwareCnfGet("Hardware", StrPrintf("SerialDevice%d", port).c_str(), "");
    // Port names count from 1 and the devices from 0, so COM1 is /dev/ttyS0 unless SerialDevice1
    // names another.
    if (device.empty()) device = StrPrintf("/dev/ttyS%d", port - 1);
    serial_ = platform::OpenSerialPort(device, baud, why);
    fd_ = serial_;
    where_ = device;
  }

  void Record(char direction, const std::uint8_t* p, std::size_t n) {
    if (!script_) return;
    std::fprintf(script_, "%c %s\n", direction, Hex(p, n).c_str());
    // Flushed after each line, so the frames before an abrupt end of the program are already in
    // the file.
    std::fflush(script_);
  }

  void CloseLocked() {
    socket_.Close();
    platform::CloseSerialPort(serial_);
    serial_ = -1;
    fd_ = -1;
  }

  void Close() {
    std::lock_guard<std::mutex> guard(m_);
    // Unlike CloseLocked alone, Close also ends the recording; a reconnection through HardComInit
    // or a lost link leaves it running.
    CloseLocked();
    if (script_) std::fclose(script_);
    script_ = nullptr;
  }

  std::mutex m_;
  platform::net::Socket socket_;
  int serial_ = -1;
  int fd_ = -1;
  std::string where_;
  std::FILE* script_ = nullptr;
};

}  // namespace

std::shared_ptr<CommLibrary> MakeBuiltInCommLibrary() { return std::make_shared<BuiltInLibrary>(); }
