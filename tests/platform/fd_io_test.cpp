// The bounded transfers of the instrument link: a deadline bounds how long
// they wait, never whether they take what is already there. A thread that
// comes to its read after the deadline (descheduled on a loaded machine
// while the reply arrived) must still get the reply, or the link is closed
// on an instrument that answered in time.
#include "platform/fd_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::FdResult;

// A connected socket pair, or a pipe (far end writes, near end reads): a
// descriptor that is not a socket is read the way a serial line is.
class FdIoPair {
 public:
  explicit FdIoPair(bool pipe = false) {
    if (pipe) {
      int p[2];
      ok_ = ::pipe(p) == 0;
      if (ok_) fds_[0] = p[0], fds_[1] = p[1];
    } else {
      ok_ = ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) == 0;
    }
  }
  ~FdIoPair() {
    if (ok_) {
      ::close(fds_[0]);
      if (fds_[1] >= 0) ::close(fds_[1]);
    }
  }
  FdIoPair(const FdIoPair&) = delete;
  FdIoPair& operator=(const FdIoPair&) = delete;
  bool ok() const { return ok_; }
  int near() const { return fds_[0]; }
  int far() const { return fds_[1]; }
  void CloseFar() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

// Every read here is given a deadline already passed; only what is there
// decides the outcome, so nothing depends on timing.
TEST(FdIo, ADeadlineAlreadyPassedStillTakesWhatIsWaiting) {
  const struct {
    const char* name;
    std::string waiting;  // bytes the peer sent before the read
    bool peer_closed;
    std::size_t want;
    FdResult result;
  } cases[] = {
      {"the whole reply waits", "ABCD", false, 4, FdResult::kDone},
      {"the whole reply waits, peer gone since", "ABCD", true, 4, FdResult::kDone},
      {"nothing waits", "", false, 4, FdResult::kTimeout},
      {"part of the reply waits", "AB", false, 4, FdResult::kTimeout},
      {"nothing waits and the peer is gone", "", true, 4, FdResult::kClosed},
  };
  for (const bool pipe : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pipe ? " (pipe)" : " (socket)"));
      FdIoPair pair(pipe);
      ASSERT_TRUE(pair.ok());
      if (!c.waiting.empty()) {
        ASSERT_EQ(::write(pair.far(), c.waiting.data(), c.waiting.size()),
                  static_cast<ssize_t>(c.waiting.size()));
      }
      if (c.peer_closed) pair.CloseFar();
      char got[8] = {};
      EXPECT_EQ(
          platform::ReadExactFdUntil(pair.near(), got, c.want, platform::MonotonicMs() - 1000),
          c.result);
      if (c.result == FdResult::kDone) {
        EXPECT_EQ(std::string(got, c.want), c.waiting.substr(0, c.want));
      }
      EXPECT_EQ(platform::ReadExactFd(pair.near(), got, 0, 0), FdResult::kDone);  // nothing asked
    }
}

TEST(FdIo, AZeroTimeOutStillWritesWhereThereIsRoom) {
  FdIoPair pair;
  ASSERT_TRUE(pair.ok());
  const std::string frame = "frame";
  ASSERT_EQ(platform::WriteAllFd(pair.near(), frame.data(), frame.size(), 0), FdResult::kDone);
  char got[5] = {};
  ASSERT_EQ(platform::ReadExactFd(pair.far(), got, sizeof got, 0), FdResult::kDone);
  EXPECT_EQ(std::string(got, sizeof got), frame);
}

// A send that finds no room waits for it only until the deadline: a peer
// that stops reading is a time-out, never a hang, and a peer gone is a
// closed link.
TEST(FdIo, ASendWithoutRoomEndsAtItsDeadlineAndAGonePeerIsClosed) {
  FdIoPair pair;
  ASSERT_TRUE(pair.ok());
  const std::vector<char> big(8 << 20, 'x');  // far more than a socket buffer
  EXPECT_EQ(platform::WriteAllFd(pair.near(), big.data(), big.size(), 0), FdResult::kTimeout);
  EXPECT_EQ(platform::WriteAllFd(pair.near(), big.data(), big.size(), 50), FdResult::kTimeout);
  pair.CloseFar();
  EXPECT_EQ(platform::WriteAllFd(pair.near(), "x", 1, 1000), FdResult::kClosed);
}

// A reply that comes after the read began, in pieces, is waited for and
// read whole, over a socket and over a pipe; the writer's bytes decide,
// not when they come (the deadline is far off).
TEST(FdIo, AReplyThatComesInPiecesIsReadWhole) {
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "socket");
    FdIoPair pair(pipe);
    ASSERT_TRUE(pair.ok());
    const std::string reply(100000, 'r');
    std::thread writer([&] {
      for (std::size_t at = 0; at < reply.size(); at += 7000) {
        const std::size_t n = std::min<std::size_t>(7000, reply.size() - at);
        ASSERT_EQ(platform::WriteAllFd(pair.far(), reply.data() + at, n, 60000), FdResult::kDone);
      }
    });
    std::string got(reply.size(), '\0');
    EXPECT_EQ(platform::ReadExactFd(pair.near(), got.data(), got.size(), 60000), FdResult::kDone);
    writer.join();
    EXPECT_EQ(got, reply);
  }
}

}  // namespace
