// The controller simulator's own frame decoder: the input is the byte
// stream a program would send over the link (frames one after another, or
// anything else), served by the simulator's link loop on one end of a
// socket pair while the other end feeds it and drains the replies. The
// simulator's controller state is back at its defaults for each input, so
// every code's answer reads its arguments from the fuzzed frames alone; the
// log lines go to /dev/null, built but kept nowhere.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "ctlsim/sim_core.h"
#include "platform/fd_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  const int near = fds[0], far = fds[1];
  // Written whole, then the end of the stream; the replies are read on
  // their own thread so that neither side waits on a full socket buffer.
  std::thread feeder([far, data, size] {
    platform::WriteAllFd(far, data, size, 10000);
    ::shutdown(far, SHUT_WR);
  });
  std::thread drainer([far] {
    char buffer[4096];
    while (::read(far, buffer, sizeof buffer) > 0) {
    }
  });
  // One simulator for the run: its log stays open to the end.
  static ctlsim::Simulator& sim = *[] {
    auto* s = new ctlsim::Simulator();
    std::string error;
    s->OpenLog("/dev/null", &error);
    return s;
  }();
  sim.state() = ctlsim::ControllerState{};
  const std::atomic<bool> quit{false};
  ctlsim::ServeLink(sim, near, quit);
  ::shutdown(near, SHUT_RDWR);  // the drainer sees the end
  feeder.join();
  drainer.join();
  ::close(near);
  ::close(far);
  return 0;
}
