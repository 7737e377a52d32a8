// The controller simulator's own frame decoder: the input is the byte
// stream a program would send over the link (frames one after another, or
// anything else), served by the simulator's link loop on one end of a
// socket pair. The input waits in the connection, then its end; a thread
// that lives for the run drains the replies from the other end, so that
// the simulator never waits on a full socket buffer. The simulator's
// controller state is back at its defaults for each input, so every
// code's answer reads its arguments from the fuzzed frames alone; the log
// lines go to /dev/null, built but kept nowhere.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "ctlsim/sim_core.h"
#include "platform/fd_io.h"

namespace {

// Reads each handed connection to its end, then closes it.
class Drainer {
 public:
  Drainer() {
    std::thread([this] { Run(); }).detach();
  }
  void Hand(int fd) {
    {
      std::lock_guard<std::mutex> g(m_);
      fds_.push_back(fd);
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      int fd = -1;
      {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [this] { return !fds_.empty(); });
        fd = fds_.front();
        fds_.pop_front();
      }
      char buffer[4096];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      ::close(fd);
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<int> fds_;
};

// What fits in a socket's send buffer whatever the system's setting.
constexpr std::size_t kWrittenAhead = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // For the run: the drainer, and one simulator whose log stays open.
  static Drainer& drainer = *new Drainer();
  static ctlsim::Simulator& sim = *[] {
    auto* s = new ctlsim::Simulator();
    std::string error;
    s->OpenLog("/dev/null", &error);
    return s;
  }();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  const int near = fds[0], far = fds[1];
  std::thread feeder;
  if (size <= kWrittenAhead) {
    platform::WriteAllFd(far, data, size, 10000);
    ::shutdown(far, SHUT_WR);
  } else {
    // Its own descriptor of the far end, which the drainer may close first.
    const int copy = ::dup(far);
    feeder = std::thread([copy, data, size] {
      platform::WriteAllFd(copy, data, size, 10000);
      ::shutdown(copy, SHUT_WR);
      ::close(copy);
    });
  }
  drainer.Hand(far);
  sim.state() = ctlsim::ControllerState{};
  const std::atomic<bool> quit{false};
  ctlsim::ServeLink(sim, near, quit);
  ::shutdown(near, SHUT_RDWR);  // a feeder still writing, and the drainer, see the end
  if (feeder.joinable()) feeder.join();
  ::close(near);
  return 0;
}
