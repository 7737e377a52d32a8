// A client of the TCP/IP command port on loopback, for the studies that
// remote commands start or meet.
#pragma once

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "core/time_utils.h"
#include "platform/net/tcp_socket.h"
#include "shell/process_dde.h"
#include "shell/tcp_link.h"

namespace zt {

// The command port listening on a free port on loopback while the object
// lives (port() is 0 when it did not start).
class CommandPort {
 public:
  CommandPort() {
    TcpLinkOptions options;
    options.command_port = 0;  // free ports, so that tests never collide
    options.status_port = 0;
    if (TCPStart(options)) port_ = TCPCommandPortBound();
  }
  ~CommandPort() {
    TCPStop();
    ResetInterpreter();
  }
  CommandPort(const CommandPort&) = delete;
  CommandPort& operator=(const CommandPort&) = delete;
  int port() const { return port_; }

 private:
  int port_ = 0;
};

// Sends bytes to the command port and hands back what came back once
// `replies` end bytes have arrived (or the port closed, or nothing came for
// 60 s: a lost reply fails, never hangs).
inline std::string TcpCommands(int port, const std::string& bytes, int replies) {
  namespace net = platform::net;
  const net::Socket client = net::Connect("127.0.0.1", port);
  std::string got;
  if (!net::SendAll(client, bytes)) return got;
  char buf[4096];
  while (std::count(got.begin(), got.end(), kTcpTerminator) < replies &&
         net::WaitReadable(client, 60000) == 1) {
    const long n = net::Receive(client, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// TcpCommands from another thread while this one, the user-interface
// thread, keeps handling the messages the command posts to it.
inline std::string TcpCommandsPumping(int port, const std::string& bytes, int replies) {
  auto reply = std::async(std::launch::async, TcpCommands, port, bytes, replies);
  while (reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready) WaitWithMessages(1);
  return reply.get();
}

}  // namespace zt
