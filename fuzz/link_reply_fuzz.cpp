// The instrument link's reply as a controller could send it: the input is
// what arrives after one frame (a 32-bit length and the bytes, or anything
// else), read by the built-in communication library over a loopback
// connection, then taken apart by SendCmd and every get operation in an
// order the input's first byte picks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "core/sys_init_flags.h"
#include "hardware/link/comm_library.h"
#include "hardware/link/command_link.h"
#include "hardware/link/command_link_lock.h"
#include "hardware/link/comm_transport.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/versions.h"
#include "platform/net/tcp_socket.h"
#include "platform/sync.h"

namespace {

struct Peer {
  platform::net::Socket listener;
  int port = 0;
  Peer() {
    std::string error;
    listener = platform::net::Listen("127.0.0.1", 0, 4, &error);
    port = platform::net::LocalPort(listener);
    // Boxes (a receive error) are answered on this thread, headless.
    platform::SetUiThread(std::this_thread::get_id());
    CommandLinkLockCreate();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Peer peer;
  if (size < 1) return 0;
  const std::uint8_t order = data[0];
  const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

  std::shared_ptr<CommLibrary> library = MakeBuiltInCommLibrary();
  const std::string connect = "127.0.0.1:" + std::to_string(peer.port) + "-1000";
  if (library->HardComInit(connect.c_str(), 3) != 1) return 0;
  platform::net::Socket far = platform::net::Accept(peer.listener);
  // The whole reply waits in the connection, then its end: nothing blocks.
  platform::net::SendAll(far, reply);
  platform::net::ShutdownSend(far);
  CommLibrarySet(library);

  VersionInfoGlobal().common_use = (order & 1) ? 1020 : 1000;
  CommandStart(0x7000, 0);
  SendShort(0x7000);
  SendStr("probe", 5);
  SendCmd(200, (order >> 1) & 1 ? 64 : 40000);
  char text[32];
  int length = 0;
  for (int i = 0; i < 12; ++i) {
    switch ((order >> ((i % 4) * 2)) & 3) {
      case 0: RecvShort(); break;
      case 1:
        RecvLong();
        RecvFloat();
        break;
      case 2: RecvDouble(); break;
      case 3: RecvStr(text, sizeof text, &length); break;
    }
  }
  SerialReplyRead(order % 20, text, sizeof text);
  // The receive error, if any, is a box: answered headless without a window.
  CommandEnd();
  CommLibrarySet(nullptr);
  library->HardComDeInit();
  return 0;
}
