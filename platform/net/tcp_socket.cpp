#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::net {

namespace {

std::string Formatted(const char* format, int port) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, port);
  return buf;
}

// A numeric address for port (listener when passive): the first result of
// getaddrinfo, so that IPv4 and IPv6 texts both work and names never resolve.
bool NumericAddress(const std::string& address, int port, bool passive, sockaddr_storage& out,
                    socklen_t& length, int& family) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  std::memcpy(&out, found->ai_addr, found->ai_addrlen);
  length = found->ai_addrlen;
  family = found->ai_family;
  freeaddrinfo(found);
  return true;
}

}  // namespace

Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Socket Listen(const std::string& address, int port, int backlog, std::string* error) {
  const std::string where = address.empty() ? kLoopbackAddress : address;
  sockaddr_storage addr{};
  socklen_t length = 0;
  int family = AF_INET;
  if (!NumericAddress(where, port, true, addr, length, family)) {
    if (error != nullptr) *error = Formatted("Could not bind to port %d", port);
    return Socket();
  }
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) {
    if (error != nullptr) *error = "Could not create socket";
    return Socket();
  }
  int one = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    if (error != nullptr) *error = Formatted("Could not bind to port %d", port);
    return Socket();
  }
  if (::listen(s.fd(), backlog) != 0) {
    if (error != nullptr) *error = Formatted("Could not listen on Port %d", port);
    return Socket();
  }
  if (error != nullptr) error->clear();
  return s;
}

int LocalPort(const Socket& socket) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (!socket.valid() || ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return 0;
  }
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

std::string LocalAddress(const Socket& socket) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (!socket.valid() || ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return "";
  }
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
  }
  return text;
}

int WaitReadable(const Socket& socket, int timeout_ms) {
  if (!socket.valid()) return -1;
  pollfd p{socket.fd(), POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  if ((p.revents & POLLNVAL) != 0) return -1;
  return 1;  // input, hang-up or error: the next receive tells which
}

Socket Accept(const Socket& listener) {
  if (!listener.valid()) return Socket();
  return Socket(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
}

Socket Connect(const std::string& address, int port) {
  sockaddr_storage addr{};
  socklen_t length = 0;
  int family = AF_INET;
  if (!NumericAddress(address, port, false, addr, length, family)) return Socket();
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return Socket();
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), length) != 0) return Socket();
  return s;
}

long Receive(const Socket& socket, char* buffer, std::size_t room) {
  if (!socket.valid()) return -1;
  for (;;) {
    ssize_t r = ::recv(socket.fd(), buffer, room, 0);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

bool SendAll(const Socket& socket, const std::string& bytes) {
  if (!socket.valid()) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t r = ::send(socket.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<std::size_t>(r);
  }
  return true;
}

bool ShutdownSend(const Socket& socket) {
  return socket.valid() && ::shutdown(socket.fd(), SHUT_WR) == 0;
}

int BytesWaiting(const Socket& socket) {
  int n = 0;
  if (!socket.valid() || ::ioctl(socket.fd(), FIONREAD, &n) != 0) return -1;
  return n;
}

bool PeerClosed(const Socket& socket) {
  if (!socket.valid()) return true;
  pollfd p{socket.fd(), POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool SetNoDelay(const Socket& socket) {
  int one = 1;
  return socket.valid() &&
         ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool SetSendTimeout(const Socket& socket, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return socket.valid() &&
         ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace platform::net
