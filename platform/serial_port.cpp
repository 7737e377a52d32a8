/*
 * Opens serial devices and pseudo-terminals as raw byte streams. Both ways take a descriptor,
 * switch it to raw mode and return it, or close it again, fill in the error text and return -1.
 * The caller owns a returned descriptor and gives it back through the close call.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Leaves *out untouched for a rate outside the table.
bool BaudConstant(long baud, speed_t* out) {
  static const struct {
    long baud;
    speed_t constant;
  } kRates[] = {{1200, B1200},   {2400, B2400},     {4800, B4800},
                {9600, B9600},   {19200, B19200},   {38400, B38400},
                {57600, B57600}, {115200, B115200}, {230400, B230400}};
  for (const auto& r : kRates) {
    if (r.baud == baud) {
      *out = r.constant;
      return true;
    }
  }
  return false;
}

bool MakeRaw(int fd, speed_t speed) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  ::cfmakeraw(&t);
  // The character size is a field of several bits, so it is cleared before CS8 is set.
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // A blocking read returns once at least one byte is there.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

int OpenSerialPort(const std::string& device, long baud, std::string* error) {
  speed_t speed{};
  if (!BaudConstant(baud, &speed)) {
    if (error) *error = "unsupported baud rate " + std::to_string(baud);
    return -1;
  }
  // O_NONBLOCK keeps open from waiting for a carrier and stays set on the descriptor.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = device + ": " + std::strerror(errno);
    return -1;
  }
  if (!MakeRaw(fd, speed)) {
    // The text is built before close, which may change errno.
    if (error) *error = device + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenPseudoTerminal(std::string* slave_path, std::string* error) {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    if (error) *error = std::string("pseudo-terminal: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  char name[256] = {};
  if (::ptsname_r(fd, name, sizeof name) != 0 || !MakeRaw(fd, B115200)) {
    if (error) *error = std::string("pseudo-terminal: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (slave_path) *slave_path = name;
  return fd;
}

void CloseSerialPort(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
