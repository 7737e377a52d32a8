#include "shell/tcp_link.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "platform/net/tcp_socket.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "shell/process_dde.h"

int TCPPort = 2000;

namespace {

namespace net = platform::net;

constexpr std::size_t kReceiveRoom = 5000;
constexpr std::size_t kMonitorRoom = 1000;
constexpr int kAcceptPollMs = 200;
constexpr int kMonitorPollMs = 100;

struct Port {
  std::mutex mu;  // guards client, the changes of connected and the sends
  net::Socket listener;
  net::Socket client;
  // Read without the lock, so that the status display never waits behind a
  // send.
  std::atomic<bool> connected{false};
  std::atomic<int> bound_port{0};
};

struct Link {
  TcpLinkOptions options;
  std::atomic<bool> stop{false};
  std::mutex wait_mu;
  std::condition_variable wait_cv;

  Port command;
  Port status;
  bool lost = false;             // command connection failed; guarded by command.mu
  // The client has ended its sending side: what it sent still runs and is
  // answered, then the connection closes. Guarded by command.mu.
  bool input_ended = false;
  bool command_running = false;  // guarded by command.mu
  std::mutex error_mu;
  std::string error;  // last set-up failure of the command port

  std::thread command_accept, status_accept, reader, monitor;

  // Sleeps up to ms, returning early (true) when the link stops.
  bool Rest(int ms) {
    std::unique_lock<std::mutex> lock(wait_mu);
    return wait_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop.load(); });
  }
  void SetError(const std::string& text) {
    std::lock_guard<std::mutex> lock(error_mu);
    error = text;
  }
};

std::mutex g_link_mu;  // guards g_link itself (start, stop)
std::shared_ptr<Link> g_link;

std::shared_ptr<Link> CurrentLink() {
  std::lock_guard<std::mutex> lock(g_link_mu);
  return g_link;
}

bool OpenListener(Link& link, Port& port, int number, bool report) {
  std::string error;
  port.listener = net::Listen(link.options.address, number, 1, &error);
  if (!port.listener.valid()) {
    if (report) link.SetError(error);
    return false;
  }
  port.bound_port = net::LocalPort(port.listener);
  if (report) link.SetError("");
  return true;
}

// Both connections go together: losing one returns both ports to waiting.
void DropConnections(Link& link) {
  {
    std::lock_guard<std::mutex> lock(link.command.mu);
    link.command.client.Close();
    link.command.connected = false;
    link.lost = false;
    link.input_ended = false;
  }
  std::lock_guard<std::mutex> lock(link.status.mu);
  link.status.client.Close();
  link.status.connected = false;
}

void AcceptLoop(Link* link, Port* port, int number, bool is_command) {
  while (!link->stop.load()) {
    if (!port->listener.valid() && !OpenListener(*link, *port, number, is_command)) {
      link->Rest(kAcceptPollMs);
      continue;
    }
    if (!is_command) {
      // Nobody reads the status port: notice a client that went away here,
      // so that the next one can connect.
      std::lock_guard<std::mutex> lock(port->mu);
      if (port->connected && net::PeerClosed(port->client)) {
        port->client.Close();
        port->connected = false;
      }
    }
    if (net::WaitReadable(port->listener, kAcceptPollMs) <= 0) continue;
    net::Socket client = net::Accept(port->listener);
    if (!client.valid()) {
      if (is_command) {
        char text[64];
        std::snprintf(text, sizeof text, "Could not accept socket on Port %d", port->bound_port.load());
        link->SetError(text);
      }
      continue;
    }
    // One client at a time. A client that reconnects at once may find its
    // old connection not yet dropped by the reader: when the old peer has
    // closed, the newcomer waits (up to a second) for it to be dropped.
    for (int round = 0; client.valid() && !link->stop.load(); ++round) {
      {
        std::lock_guard<std::mutex> lock(port->mu);
        if (!port->connected) {
          net::SetNoDelay(client);
          net::SetSendTimeout(client, link->options.send_timeout_ms);
          port->client = std::move(client);
          port->connected = true;
          if (is_command) link->lost = false;
          break;
        }
        if (round >= 100 || !net::PeerClosed(port->client)) {
          client.Close();  // refused: the connection is closed at once
          break;
        }
        if (!is_command) {
          port->client.Close();
          port->connected = false;
          continue;
        }
      }
      link->Rest(10);
    }
  }
}

int SendOn(Link& link, Port& port, const std::string& text, bool is_command) {
  std::unique_lock<std::mutex> lock(port.mu);
  // A command connection that failed once gets nothing more: each further
  // send would wait out the time-out again.
  if (!port.connected || (is_command && link.lost)) return 1;
  if (net::SendAll(port.client, text + kTcpTerminator)) return 0;
  if (is_command) {
    link.lost = true;  // the reader closes it
  } else {
    port.client.Close();
    port.connected = false;
    lock.unlock();
    std::lock_guard<std::mutex> command_lock(link.command.mu);
    link.lost = true;
  }
  return 1;
}

// Runs one command and sends its reply: 0 sent, 1 the connection failed.
int RunOne(Link& link, const std::string& command) {
  {
    std::lock_guard<std::mutex> lock(link.command.mu);
    link.command_running = true;
  }
  const std::string reply = RunCommandBuffer(command);
  {
    // From here the cancel monitor leaves the socket to the reader.
    std::lock_guard<std::mutex> lock(link.command.mu);
    link.command_running = false;
  }
  return SendOn(link, link.command, reply, true);
}

void ReaderLoop(Link* link) {
  std::string pending;
  bool discarding = false;  // the command being received is already too long
  std::string buffer(kReceiveRoom, '\0');
  while (!link->stop.load()) {
    bool connected = false;
    bool lost = false;
    {
      std::lock_guard<std::mutex> lock(link->command.mu);
      connected = link->command.connected;
      lost = link->lost || link->input_ended;
    }
    if (lost) DropConnections(*link);
    if (!connected || lost) {
      pending.clear();
      discarding = false;
      link->Rest(50);
      continue;
    }
    // Only this thread closes the command client, and the accept thread
    // replaces it only while nobody is connected: the socket is stable here.
    const int ready = net::WaitReadable(link->command.client, kAcceptPollMs);
    if (ready == 0) continue;
    const long n = ready < 0 ? -1 : net::Receive(link->command.client, buffer.data(), buffer.size());
    if (n <= 0) {
      DropConnections(*link);
      continue;
    }
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    for (;;) {
      const std::size_t end = pending.find(kTcpTerminator);
      if (end == std::string::npos) {
        if (pending.size() > kTcpCommandLimit) {
          discarding = true;  // refused when its byte 26 arrives
          pending.clear();
        }
        break;
      }
      std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);  // what follows is the start of the next command
      // Once a reply could not be sent the rest is for a client that is
      // gone: the connection is dropped with what was pending.
      if (discarding || command.size() > kTcpCommandLimit) {
        discarding = false;
        const char* refusal = "Error: Command longer than 5000 bytes, not run";
        if (SendOn(*link, link->command, refusal, true) != 0) break;
        continue;
      }
      if (RunOne(*link, command) != 0) break;
    }
  }
}

void MonitorLoop(Link* link) {
  std::string buffer(kMonitorRoom, '\0');
  while (!link->Rest(kMonitorPollMs)) {
    std::lock_guard<std::mutex> lock(link->command.mu);
    if (!link->command_running || !link->command.connected || link->lost) continue;
    if (link->input_ended || net::WaitReadable(link->command.client, 0) == 0) continue;
    const long n = net::Receive(link->command.client, buffer.data(), buffer.size());
    if (n == 0) {
      // End of input, not a lost connection: the running command's reply
      // still goes out.
      link->input_ended = true;
      continue;
    }
    if (n < 0) {
      link->lost = true;
      continue;
    }
    const std::string text(buffer.data(), static_cast<std::size_t>(n));
    if (strncasecmp(text.c_str(), "hardcancel", 10) == 0) {
      HardCancelFlag = 1;
    } else {
      LogMessageS("TCP/IP overrun error, input discarded: " + text);
    }
  }
}

}  // namespace

std::string TCPBindAddressSetting() {
  std::string value = platform::ProfileGet("DRUX", "TCPBindAddress", "",
                                           platform::ProgramFolder() + "zolta.cnf", 200);
  // The value as written, without a trailing comment or blanks.
  std::size_t end = value.find_first_of("; \t");
  if (end != std::string::npos) value.resize(end);
  return value;
}

void TCPInit() {
  TcpLinkOptions options;
  options.address = TCPBindAddressSetting();
  options.command_port = TCPPort;
  options.status_port = TCPPort + 1;
  TCPStart(options);
}

bool TCPStart(const TcpLinkOptions& options) {
  std::lock_guard<std::mutex> lock(g_link_mu);
  if (g_link) return false;
  auto link = std::make_shared<Link>();
  link->options = options;
  // The listeners open here so that their ports are known on return; one
  // that fails is retried by its accept thread.
  OpenListener(*link, link->command, options.command_port, true);
  OpenListener(*link, link->status, options.status_port, false);
  try {
    link->command_accept =
        std::thread(AcceptLoop, link.get(), &link->command, options.command_port, true);
    link->status_accept =
        std::thread(AcceptLoop, link.get(), &link->status, options.status_port, false);
    link->reader = std::thread(ReaderLoop, link.get());
    link->monitor = std::thread(MonitorLoop, link.get());
  } catch (const std::system_error&) {
    link->stop = true;
    for (std::thread* t :
         {&link->command_accept, &link->status_accept, &link->reader, &link->monitor}) {
      if (t->joinable()) t->join();
    }
    ShowErrorBoxFlagS("Could not initialize TCP socket communication threads", 1);
    return false;
  }
  g_link = link;
  return true;
}

void TCPStop() {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(g_link_mu);
    link = std::move(g_link);
  }
  if (!link) return;
  {
    std::lock_guard<std::mutex> lock(link->wait_mu);
    link->stop = true;
  }
  link->wait_cv.notify_all();
  for (std::thread* t : {&link->command_accept, &link->status_accept, &link->reader, &link->monitor}) {
    if (t->joinable()) t->join();
  }
}

int TCPSendReply(const std::string& text) {
  auto link = CurrentLink();
  return link ? SendOn(*link, link->command, text, true) : 1;
}

int TCPSendStatus(const std::string& text) {
  auto link = CurrentLink();
  return link ? SendOn(*link, link->status, text, false) : 1;
}

void TCPLinkStatusText(std::string& out) {
  out.clear();
  auto link = CurrentLink();
  if (!link) return;
  char text[160];
  const int port = link->command.bound_port.load() != 0 ? link->command.bound_port.load()
                                                          : link->options.command_port;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(link->error_mu);
    error = link->error;
  }
  if (TCPCommandConnected()) {
    std::snprintf(text, sizeof text, "TCP/IP link:  Connected on Port %d", port);
  } else if (error.empty()) {
    std::snprintf(text, sizeof text, "TCP/IP link:  Listening on Port %d", port);
  } else if (error == "Could not create socket") {
    return;
  } else {
    std::snprintf(text, sizeof text, "TCP/IP link:  Error, %s", error.c_str());
  }
  out = text;
}

int TCPCommandPortBound() {
  auto link = CurrentLink();
  return link ? link->command.bound_port.load() : 0;
}

int TCPStatusPortBound() {
  auto link = CurrentLink();
  return link ? link->status.bound_port.load() : 0;
}

bool TCPCommandConnected() {
  auto link = CurrentLink();
  return link && link->command.connected.load();
}

bool TCPStatusConnected() {
  auto link = CurrentLink();
  return link && link->status.connected.load();
}
