// Stream sockets with the few operations the remote-command ports need:
// a listener bound to one address, accept with a time-out, waits for input,
// the count of bytes waiting, whole sends, and Nagle's delay switched off.
// Every wait takes a time-out so that the threads that use them can stop.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::net {

// Owns one socket descriptor; closes it when destroyed.
class Socket final {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

// The address listeners use when no setting names another: loopback only.
inline constexpr const char* kLoopbackAddress = "127.0.0.1";

// A listening stream socket on address:port with address reuse and the given
// backlog. The address is numeric (IPv4 or IPv6); an empty text means
// loopback. Port 0 takes a free port (see LocalPort). On failure the socket
// is invalid and *error holds "Could not create socket", "Could not bind to
// port %d" or "Could not listen on Port %d"; *reason (when given) says why
// in the system's words ("Address already in use", an address that is not
// numeric, ...).
Socket Listen(const std::string& address, int port, int backlog, std::string* error,
              std::string* reason = nullptr);

// True for "" (the default, loopback), 127.x.x.x, "::1" and IPv4-mapped
// loopback; false for every other address, numeric or not.
bool IsLoopbackAddress(const std::string& address);

// The port a socket is bound to (0 when unknown).
int LocalPort(const Socket& socket);
// The numeric address a socket is bound to ("" when unknown).
std::string LocalAddress(const Socket& socket);

// Waits up to timeout_ms for input (or a connection, on a listener):
// 1 ready, 0 time-out, -1 error.
int WaitReadable(const Socket& socket, int timeout_ms);

// Accepts one waiting connection; invalid when none could be taken.
Socket Accept(const Socket& listener);

// Connects to a numeric address and port (tests and clients); invalid on
// failure.
Socket Connect(const std::string& address, int port);

// Connects to a numeric address and port within timeout_ms (0 or less: the
// system's own limit), from local_address when that is not empty. Invalid
// on failure, with *error saying why in the system's words ("Connection
// refused", "timed out", "not a numeric address").
Socket ConnectWithin(const std::string& address, int port, int timeout_ms, const std::string& local_address,
                     std::string* error);

// recv(): the count received, 0 when the peer closed, -1 on error.
long Receive(const Socket& socket, char* buffer, std::size_t room);

// Sends every byte (no SIGPIPE); false when the connection failed.
bool SendAll(const Socket& socket, const std::string& bytes);

// Ends the sending side (the peer reads end of input); receiving goes on.
bool ShutdownSend(const Socket& socket);

// The count of bytes waiting to be received (-1 on error).
int BytesWaiting(const Socket& socket);

// True when the peer has closed its side or the connection broke; what is
// waiting to be read stays there.
bool PeerClosed(const Socket& socket);

// One end of a TCP connection: the address as 16 bytes (IPv4 as an
// IPv4-mapped IPv6 address) and the port.
struct Endpoint {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};
bool LocalEndpoint(const Socket& socket, Endpoint& out);
bool PeerEndpoint(const Socket& socket, Endpoint& out);
bool IsLoopback(const Endpoint& endpoint);

// Searches the text of a kernel socket table ("/proc/net/tcp" or
// "/proc/net/tcp6" format) for the socket whose local end is `local` and
// whose remote end is `remote`; true with its owner's user id when found.
bool FindSocketOwner(const std::string& table, const Endpoint& local, const Endpoint& remote,
                     unsigned* uid);

// Asks the kernel's socket diagnostics for the TCP socket whose local end
// is `local` and whose remote end is `remote`: 1 with its owner's user id
// when there is one, 0 when the kernel knows none, -1 when it could not be
// asked.
int AskSocketOwner(const Endpoint& local, const Endpoint& remote, unsigned* uid);

// Who is at the other end of an accepted connection.
enum class PeerUser {
  kSameUser,     // a socket of this host owned by this process's user
  kOtherUser,    // a socket of this host owned by another user (uid set)
  kRemoteHost,   // not a socket of this host: a client elsewhere
  kUnknown,      // a loopback peer whose owner could not be found
};
struct PeerCheck {
  PeerUser user = PeerUser::kUnknown;
  unsigned uid = 0;
};
// Looks the peer's socket up: asked of the kernel (AskSocketOwner), else in
// its socket tables (IPv4 and IPv6).
PeerCheck CheckPeerUser(const Socket& connection);

// Switches off Nagle's delay so that short replies leave at once.
bool SetNoDelay(const Socket& socket);

// Bounds how long a send waits for a peer that does not read: after ms
// milliseconds without progress SendAll fails (0 = wait for ever).
bool SetSendTimeout(const Socket& socket, int ms);

}  // namespace platform::net
