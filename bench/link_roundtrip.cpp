// Round trips of the instrument link over loopback TCP: a 14-byte command
// answered by a status word, and a command answered by a 20 KB reply. The
// peer is the controller simulator's core, serving on a thread of this
// process.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/sys_init_flags.h"
#include "ctlsim/sim_core.h"
#include "hardware/link/comm_library.h"
#include "hardware/link/comm_transport.h"
#include "hardware/link/command_link.h"
#include "hardware/link/command_link_lock.h"
#include "platform/net/tcp_socket.h"
#include "platform/sync.h"

namespace {

// The simulator's core on a loopback port and the link's library open on it.
class LinkPeer {
 public:
  explicit LinkPeer(int reply_bytes) {
    platform::SetUiThread(std::this_thread::get_id());
    CommandLinkLockCreate();
    std::string error;
    listener_ = platform::net::Listen("127.0.0.1", 0, 4, &error);
    if (reply_bytes > 0) {
      bool quit = false;
      sim_.Control("reply 0x7100 0A40" + std::string(2 * (reply_bytes - 2), '5') + " 1000000000",
                   &quit);
    }
    server_ = std::thread([this] {
      platform::net::Socket client = platform::net::Accept(listener_);
      platform::net::SetNoDelay(client);
      ctlsim::ServeLink(sim_, client.fd(), quit_);
    });
    library_ = MakeBuiltInCommLibrary();
    const std::string connect =
        "127.0.0.1:" + std::to_string(platform::net::LocalPort(listener_)) + "-5000";
    ok_ = library_->HardComInit(connect.c_str(), 3) == 1;
    CommLibrarySet(library_);
    CommandBuffersReserve(kLinkStartCapacity);
  }
  ~LinkPeer() {
    CommLibrarySet(nullptr);
    library_->HardComDeInit();
    quit_ = true;
    server_.join();
    CommandLinkLockDelete();
  }
  bool ok() const { return ok_; }

 private:
  ctlsim::Simulator sim_;
  platform::net::Socket listener_;
  std::atomic<bool> quit_{false};
  std::thread server_;
  std::shared_ptr<CommLibrary> library_;
  bool ok_ = false;
};

void RoundTrip(benchmark::State& state, int code, int reply_size) {
  LinkPeer peer(code == 0x7100 ? reply_size : 0);
  if (!peer.ok()) {
    state.SkipWithError("the link did not open");
    return;
  }
  for (auto _ : state) {
    CommandStart(code, 0);
    SendShort(code);
    const int r = SendCmd(5000, reply_size);
    benchmark::DoNotOptimize(RecvShort());
    CommandEnd();
    if (r != 0) {
      state.SkipWithError("the round trip failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * (14 + 4 + static_cast<std::int64_t>(reply_size)));
}

void BM_LinkCommand14Bytes(benchmark::State& state) { RoundTrip(state, 0x0054, 4); }
void BM_LinkReply20KB(benchmark::State& state) { RoundTrip(state, 0x7100, 20 * 1024); }

BENCHMARK(BM_LinkCommand14Bytes)->UseRealTime();
BENCHMARK(BM_LinkReply20KB)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
