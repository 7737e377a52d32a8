/*
 * Wraps the system's TCP calls around an owning descriptor, and works out which user runs the
 * program at the other end of a connection. Addresses are parsed as numbers only, and a socket
 * that fails halfway through its setup is closed by its owner on return. For the peer check, both
 * ends of the connection become endpoints in one common 16-byte form. They are then swapped and
 * looked up, first through a netlink query and then in the kernel's text tables, and the owner
 * found is compared with this process's effective user.
 */
#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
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
#include <limits>
#include <string_view>

#include "platform/fd_io.h"

namespace platform::net {

namespace {

// The format must hold exactly one int conversion; a text longer than the buffer is cut, still
// terminated.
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
  // The result belongs to getaddrinfo's list, so it is copied out before the list is freed. The
  // storage type has room for either address family.
  std::memcpy(&out, found->ai_addr, found->ai_addrlen);
  length = found->ai_addrlen;
  family = found->ai_family;
  freeaddrinfo(found);
  return true;
}

}  // namespace

Socket::~Socket() { Close(); }

// The source is left at -1 so that only one object ever closes the descriptor.
Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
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
    // Makes a second Close, or the destructor after an explicit one, do nothing. Otherwise it
    // could close an unrelated descriptor that has since been given the same number.
    fd_ = -1;
  }
}

Socket Listen(const std::string& address, int port, int backlog, std::string* error,
              std::string* reason) {
  const std::string where = address.empty() ? kLoopbackAddress : address;
  // Both texts are optional and set independently. The returned Socket is empty, and a descriptor
  // already opened is closed when the local Socket goes out of scope.
  auto fail = [&](std::string text, std::string why) {
    if (error != nullptr) *error = std::move(text);
    if (reason != nullptr) *reason = std::move(why);
    return Socket();
  };
  sockaddr_storage addr{};
  socklen_t length = 0;
  int family = AF_INET;
  if (!NumericAddress(where, port, true, addr, length, family)) {
    return fail(Formatted("Could not bind to port %d", port),
                "\"" + where + "\" is not a numeric IPv4 or IPv6 address");
  }
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return fail("Could not create socket", std::strerror(errno));
  // Must be set before bind to have effect: it lets a restarted program take its port again while
  // connections of the previous run are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    return fail(Formatted("Could not bind to port %d", port), std::strerror(errno));
  }
  if (::listen(s.fd(), backlog) != 0) {
    return fail(Formatted("Could not listen on Port %d", port), std::strerror(errno));
  }
  if (error != nullptr) error->clear();
  if (reason != nullptr) reason->clear();
  return s;
}

bool IsLoopbackAddress(const std::string& address) {
  if (address.empty()) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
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
  // The IPv6 length also covers every IPv4 text. The buffer starts empty, so a socket of another
  // family yields "".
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
  // A signal is reported as a time-out, so the wait can end before timeout_ms has passed; a caller
  // that loops just waits again.
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  if ((p.revents & POLLNVAL) != 0) return -1;
  return 1;  // input, hang-up or error: the next receive tells which
}

Socket Accept(const Socket& listener) {
  if (!listener.valid()) return Socket();
  // A failed accept4 returns -1, which makes an invalid Socket without a separate test. The flag
  // keeps the descriptor from being inherited by programs this process executes.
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

Socket ConnectWithin(const std::string& address, int port, int timeout_ms, const std::string& local_address,
                     std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return Socket();
  };
  sockaddr_storage addr{};
  socklen_t length = 0;
  int family = AF_INET;
  if (!NumericAddress(address, port, false, addr, length, family)) {
    return fail("\"" + address + "\" is not a numeric address");
  }
  // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below can bound
  // the wait.
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return fail(std::strerror(errno));
  if (!local_address.empty()) {
    sockaddr_storage local{};
    socklen_t local_length = 0;
    int local_family = AF_INET;
    // Port 0 leaves the choice of source port to the system. The families must agree because the
    // socket was made for the target's family, and bind would not take an address of the other.
    if (!NumericAddress(local_address, 0, true, local, local_length, local_family) || local_family != family) {
      return fail("local address \"" + local_address + "\" is not a numeric address of the same kind");
    }
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&local), local_length) != 0) return fail(std::strerror(errno));
  }
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    if (errno != EINPROGRESS) return fail(std::strerror(errno));
    pollfd p{s.fd(), POLLOUT, 0};
    int r;
    do {
      // poll takes a negative time-out as no limit, so with 0 or less the wait lasts until the
      // system itself gives up on the connection.
      r = ::poll(&p, 1, timeout_ms > 0 ? timeout_ms : -1);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return fail("timed out");
    if (r < 0) return fail(std::strerror(errno));
    // The descriptor becomes ready when the attempt ends, whether it succeeded or not; only the
    // socket's pending error tells the two apart.
    int so_error = 0;
    socklen_t so_length = sizeof so_error;
    ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &so_error, &so_length);
    if (so_error != 0) return fail(std::strerror(so_error));
  }
  return s;
}

long Receive(const Socket& socket, char* buffer, std::size_t room) {
  if (!socket.valid()) return -1;
  for (;;) {
    ssize_t r = ::recv(socket.fd(), buffer, room, 0);
    // Only an interrupted call is repeated. A closed peer (0) and other errors (-1) go straight to
    // the caller.
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

bool SendAll(const Socket& socket, const std::string& bytes) {
  if (!socket.valid()) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // One send may take only part of the data: if 4 of 10 bytes go, the next call starts at offset
    // 4 with 6 left. A false result can therefore follow a partly sent text, and an empty text
    // succeeds without any call.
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
  // The zero time-out makes this a look without waiting. POLLRDHUP is set as soon as the peer ends
  // its sending side, so a peer that is still receiving also counts as closed. The other three
  // conditions are reported by poll without being asked for.
  pollfd p{socket.fd(), POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

namespace {

bool EndpointOf(const sockaddr_storage& addr, Endpoint& out) {
  out = Endpoint();
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    out.address[10] = 0xff;
    out.address[11] = 0xff;
    std::memcpy(out.address.data() + 12, &a.sin_addr, 4);
    out.port = ntohs(a.sin_port);
    return true;
  }
  if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    std::memcpy(out.address.data(), &a.sin6_addr, 16);
    out.port = ntohs(a.sin6_port);
    return true;
  }
  return false;
}

// One address field of the socket table: 8 hex digits (IPv4) or 32 (IPv6),
// each group of 8 the 32-bit word as this machine holds it in memory.
bool ParseTableEndpoint(const std::string& field, Endpoint& out) {
  const std::size_t colon = field.find(':');
  // The colon's place gives the family, and it also bounds the digit loops below, which read only
  // in front of it.
  if (colon == std::string::npos || (colon != 8 && colon != 32)) return false;
  std::array<std::uint8_t, 16> bytes{};
  std::uint8_t* at = colon == 8 ? bytes.data() + 12 : bytes.data();
  for (std::size_t group = 0; group < colon / 8; ++group) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      const char c = field[group * 8 + i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else return false;
      word = (word << 4) | static_cast<std::uint32_t>(digit);
    }
    // Copying the word as it lies in memory restores network order. On a little-endian machine
    // "0100007F" is the word 0x0100007F, stored as 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(at + group * 4, &word, 4);
  }
  if (colon == 8) {
    bytes[10] = 0xff;
    bytes[11] = 0xff;
  }
  unsigned long port = 0;
  try {
    std::size_t used = 0;
    port = std::stoul(field.substr(colon + 1), &used, 16);
    // The whole rest of the field must be hex digits that fit a port. The table prints ports in
    // host order, so "1F90" is 8080 with no byte swap. stoul throws on an empty or overlong
    // number, which the catch turns into false.
    if (used != field.size() - colon - 1 || port > 0xffff) return false;
  } catch (...) {
    return false;
  }
  out.address = bytes;
  out.port = static_cast<std::uint16_t>(port);
  return true;
}

// A socket table as the kernel gives it now. Read straight into one string:
// the tables are read at every accepted client, and on a busy machine they
// are hundreds of lines.
std::string ReadWhole(const char* path) {
  std::string text;
  platform::AppendFileToEnd(path, &text);
  return text;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The owner's user id as a stream reads an unsigned number: decimal digits
// from the field's start; false with none or beyond the type's range.
bool ParseOwner(std::string_view field, unsigned* owner) {
  std::size_t i = field.size() > 0 && field[0] == '+' ? 1 : 0;
  if (i >= field.size() || field[i] < '0' || field[i] > '9') return false;
  unsigned long long v = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned>(field[i] - '0');
    // Tested after each digit, so the wider type can't wrap however long the field is. Digits end
    // the number: "1000x" still gives 1000.
    if (v > std::numeric_limits<unsigned>::max()) return false;
  }
  *owner = static_cast<unsigned>(v);
  return true;
}

}  // namespace

bool LocalEndpoint(const Socket& socket, Endpoint& out) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  return socket.valid() &&
         ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &length) == 0 &&
         EndpointOf(addr, out);
}

bool PeerEndpoint(const Socket& socket, Endpoint& out) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  return socket.valid() &&
         ::getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &length) == 0 &&
         EndpointOf(addr, out);
}

// Accepts the whole 127 block for IPv4, but only ::1 for IPv6.
bool IsLoopback(const Endpoint& e) {
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const std::uint8_t kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(e.address.data(), kMapped, 12) == 0) return e.address[12] == 127;
  return std::memcmp(e.address.data(), kV6Loopback, 16) == 0;
}

bool FindSocketOwner(const std::string& table, const Endpoint& local, const Endpoint& remote,
                     unsigned* uid) {
  // Split by hand: a string stream for each line cost more than all the
  // rest of accepting a client.
  std::size_t at = table.find('\n');  // past the heading
  if (at == std::string::npos) return false;
  for (++at; at < table.size();) {
    std::size_t end = table.find('\n', at);
    // A last line without a newline is still searched; stepping past its end then stops the loop.
    if (end == std::string::npos) end = table.size();
    const std::string_view line(table.data() + at, end - at);
    at = end + 1;
    // slot, local and remote address, state, queues, timer, retransmits,
    // owner
    std::string_view fields[8];
    std::size_t count = 0;
    // Stops after eight fields, as the owner is the eighth and the rest of the line isn't needed.
    // Runs of blanks count as one separator, so the padding in front of the slot number makes no
    // empty field.
    for (std::size_t i = 0; count < 8;) {
      while (i < line.size() && Blank(line[i])) ++i;
      if (i == line.size()) break;
      const std::size_t from = i;
      while (i < line.size() && !Blank(line[i])) ++i;
      fields[count++] = line.substr(from, i - from);
    }
    unsigned owner = 0;
    // A line that is too short or can't be parsed is skipped instead of ending the search; *uid is
    // written only on a match.
    if (count < 8 || !ParseOwner(fields[7], &owner)) continue;
    Endpoint l, r;
    if (!ParseTableEndpoint(std::string(fields[1]), l) ||
        !ParseTableEndpoint(std::string(fields[2]), r))
      continue;
    if (l == local && r == remote) {
      if (uid != nullptr) *uid = owner;
      return true;
    }
  }
  return false;
}

int AskSocketOwner(const Endpoint& local, const Endpoint& remote, unsigned* uid) {
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Both ends must be mapped addresses to ask in the IPv4 family; the query then takes only the
  // last 4 of the 16 bytes.
  const bool v4 = std::memcmp(local.address.data(), kMapped, 12) == 0 &&
                  std::memcmp(remote.address.data(), kMapped, 12) == 0;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump of the table
  ask.request.sdiag_family = v4 ? AF_INET : AF_INET6;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;
  inet_diag_sockid& id = ask.request.id;
  // The request wants network order throughout. Endpoint addresses already have it, so only the
  // ports are converted.
  id.idiag_sport = htons(local.port);
  id.idiag_dport = htons(remote.port);
  std::memcpy(id.idiag_src, local.address.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
  std::memcpy(id.idiag_dst, remote.address.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
  // This value tells the kernel not to compare cookies, since the caller knows the socket by its
  // ends alone.
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  int result = -1;
  alignas(nlmsghdr) char reply[8192];
  sockaddr_nl from{};
  socklen_t from_length = sizeof from;
  // Stays -1 when the request can't be sent, so that case leaves through the same test as a failed
  // receive, after the descriptor is closed.
  long n = -1;
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) == static_cast<long>(sizeof ask)) {
    do {
      n = ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    } while (n < 0 && errno == EINTR);
  }
  ::close(fd);
  if (n <= 0 || from.nl_pid != 0) return -1;  // only the kernel answers
  const std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
    const auto* h = reinterpret_cast<const nlmsghdr*>(reply + at);
    // Checked before the payload is read: a length below the header's size or beyond the received
    // bytes would lead the walk outside the reply.
    if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size - at) break;
    // Moves on before the type is looked at, so that the continue below reaches the next message.
    // Messages start on 4-byte boundaries: a length of 70 advances by 72.
    at += NLMSG_ALIGN(h->nlmsg_len);
    if (h->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // Netlink carries errors as negative errno values. ENOENT is a real answer, no such socket,
      // and gives 0; any other error leaves -1, not able to ask.
      if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT) result = 0;
      break;
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      continue;
    // The kernel looks a listener up when no connection has these ends:
    // only a socket with both ends is the one asked for.
    const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    Endpoint l, r;
    if (m->idiag_family == AF_INET) {
      std::memcpy(l.address.data(), kMapped, 12);
      std::memcpy(r.address.data(), kMapped, 12);
      std::memcpy(l.address.data() + 12, m->id.idiag_src, 4);
      std::memcpy(r.address.data() + 12, m->id.idiag_dst, 4);
    } else {
      std::memcpy(l.address.data(), m->id.idiag_src, 16);
      std::memcpy(r.address.data(), m->id.idiag_dst, 16);
    }
    l.port = ntohs(m->id.idiag_sport);
    r.port = ntohs(m->id.idiag_dport);
    // Set before the comparison because the kernel has answered: a reply about another socket,
    // such as a listener, means none found and not a failure.
    result = 0;
    if (l == local && r == remote) {
      if (uid != nullptr) *uid = m->idiag_uid;
      result = 1;
    }
    break;
  }
  return result;
}

PeerCheck CheckPeerUser(const Socket& connection) {
  PeerCheck check;
  Endpoint ours, peer;
  // Without both ends the result stays kUnknown with uid 0. As 0 is also root's id, uid means
  // something only with kSameUser or kOtherUser.
  if (!LocalEndpoint(connection, ours) || !PeerEndpoint(connection, peer)) return check;
  // The peer's own socket has our ends the other way round. An IPv4 client
  // of an IPv6 listener is in the IPv4 table, so both tables are searched.
  // The tables are read in pieces while the system's connections come and
  // go, and a read is no snapshot: an entry can be passed over while others
  // are added or removed. A loopback peer that must be in a table is looked
  // for again before it is taken as unknown (and its client refused).
  // The kernel is asked for the one socket first: the tables are read
  // whole at every client, and a machine that served many clients within
  // the last minute lists thousands of closed connections. When it cannot
  // be asked or knows no such socket, the tables decide as before.
  const int tries = IsLoopback(peer) ? 3 : 1;
  for (int attempt = 0; attempt < tries; ++attempt) {
    unsigned uid = 0;
    // The order matters for cost: each further step runs only when the one before found nothing,
    // so a direct answer from the kernel reads no table. The peer goes in as the local end because
    // its own socket is wanted, not ours.
    if (AskSocketOwner(peer, ours, &uid) == 1 ||
        FindSocketOwner(ReadWhole("/proc/net/tcp"), peer, ours, &uid) ||
        FindSocketOwner(ReadWhole("/proc/net/tcp6"), peer, ours, &uid)) {
      check.uid = uid;
      check.user = uid == ::geteuid() ? PeerUser::kSameUser : PeerUser::kOtherUser;
      return check;
    }
  }
  // A peer with a non-loopback address that is found nowhere here is taken to be on another host.
  // A loopback peer can't be, so it stays unknown.
  check.user = IsLoopback(peer) ? PeerUser::kUnknown : PeerUser::kRemoteHost;
  return check;
}

bool SetNoDelay(const Socket& socket) {
  // Without this, a small write may be held back until the peer acknowledges the data sent before
  // it.
  int one = 1;
  return socket.valid() &&
         ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool SetSendTimeout(const Socket& socket, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  // The microseconds must stay below one million, hence the split: 1500 ms becomes 1 s and 500000
  // µs. Zero in both fields means no time-out to the system.
  tv.tv_usec = (ms % 1000) * 1000;
  return socket.valid() &&
         ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace platform::net
