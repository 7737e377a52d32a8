// For the targets whose input could name a peer (hardware.cnf's link
// address): every connection the program opens goes through connect, and
// the link routes it here, where it is refused, so that a fuzzed address
// reaches nothing on this machine or beyond it.
#include <sys/socket.h>

#include <cerrno>

extern "C" int __wrap_connect(int, const struct sockaddr*, socklen_t) {
  errno = ECONNREFUSED;
  return -1;
}
