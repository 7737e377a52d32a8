// Stream sockets with the few operations the remote-command ports need:
// a listener bound to one address, accept with a time-out, waits for input,
// the count of bytes waiting, whole sends, and Nagle's delay switched off.
// Every wait takes a time-out so that the threads that use them can stop.
#pragma once
#include <cstddef>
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
// port %d" or "Could not listen on Port %d".
Socket Listen(const std::string& address, int port, int backlog, std::string* error);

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

// Switches off Nagle's delay so that short replies leave at once.
bool SetNoDelay(const Socket& socket);

// Bounds how long a send waits for a peer that does not read: after ms
// milliseconds without progress SendAll fails (0 = wait for ever).
bool SetSendTimeout(const Socket& socket, int ms);

}  // namespace platform::net
