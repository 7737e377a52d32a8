#include "shell/tcp_link.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "platform/net/tcp_socket.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "shell/process_dde.h"

int TCPPort = 2000;

namespace {

namespace net = platform::net;

constexpr std::size_t kReceiveRoom = 5000;
constexpr int kAcceptPollMs = 200;
// Connections the system completes while the accept thread is busy: a burst
// of clients waits here rather than having its connects dropped and retried.
constexpr int kListenBacklog = 64;
// A command client turned away (another one is connected) gets the busy
// reply at once; its connection then closes when the client closes its side,
// at the latest after this long. Closed at once with its input unread, the
// system would reset the connection, which may throw the reply away before
// the client reads it.
constexpr int kRefusedLingerMs = 5000;
constexpr std::size_t kRefusedMax = 64;  // the oldest goes first beyond this
constexpr int kRefusedPollMs = 20;
constexpr const char* kTooLong = "Error: Command longer than 5000 bytes, not run";
constexpr const char* kTooMany = "Error: Too many commands waiting, not run";

struct Port {
  std::mutex mu;  // guards client, the changes of connected and the sends
  net::Socket listener;
  net::Socket client;
  // Read without the lock, so that the status display never waits behind a
  // send.
  std::atomic<bool> connected{false};
  std::atomic<int> bound_port{0};
  std::string reason;  // why the listener could not open; guarded by Link::error_mu
};

// A command received and waiting its turn, or the refusal that stands in
// its place so that the replies keep the order of the commands.
struct Waiting {
  std::string command;
  const char* refusal = nullptr;
  int repeat = 1;  // consecutive refusals of the same kind share one entry
};

struct Link {
  TcpLinkOptions options;
  std::atomic<bool> stop{false};
  std::mutex wait_mu;
  std::condition_variable wait_cv;

  Port command;
  Port status;
  // Guarded by command.mu; work_cv tells of a change to any of them.
  std::condition_variable work_cv;
  std::uint64_t connection = 0;  // counts command clients taken
  bool lost = false;             // the command connection failed
  // The client has ended its sending side: what it sent still runs and is
  // answered, then the connection closes.
  bool input_ended = false;
  bool running = false;  // the runner holds a command (waiting for the interpreter or running it)
  // The client's commands write only where a confinement allows: a client
  // beyond this machine, or another user's, while the link listens beyond
  // loopback.
  bool confined = false;
  std::deque<Waiting> queue;

  std::mutex error_mu;
  std::string error;  // last set-up failure of the command port
  bool listen_failure_logged = false;  // guarded by error_mu
  std::mutex refused_mu;
  std::set<unsigned> refused_uids;  // logged once each

  std::thread command_accept, status_accept, receiver, runner;

  // What the receiver and the runner are doing, and how far they got:
  // written by them, read without a lock by TCPLinkStateText, so that a link
  // that stops answering can say where it waits.
  std::atomic<const char*> receiver_step{"starting"};
  std::atomic<const char*> runner_step{"starting"};
  std::atomic<std::uint64_t> bytes_received{0};
  std::atomic<std::uint64_t> replies_sent{0};
  std::atomic<std::uint64_t> clients_turned_away{0};  // busy reply: another one was connected
  std::atomic<std::uint64_t> clients_refused{0};      // another user's, or whose user is unknown

  // Sleeps up to ms, returning early (true) when the link stops.
  bool Rest(int ms) {
    std::unique_lock<std::mutex> lock(wait_mu);
    return wait_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop.load(); });
  }
  void SetError(const std::string& text) {
    std::lock_guard<std::mutex> lock(error_mu);
    error = text;
  }
  // Caller holds command.mu.
  bool Busy() const { return running || !queue.empty(); }
};

std::mutex g_link_mu;  // guards g_tcp_link_link itself (start, stop)
std::shared_ptr<Link> g_tcp_link_link;

std::shared_ptr<Link> CurrentLink() {
  std::lock_guard<std::mutex> lock(g_link_mu);
  return g_tcp_link_link;
}

std::string ShownAddress(const std::string& address) {
  return address.empty() ? net::kLoopbackAddress : address;
}

bool OpenListener(Link& link, Port& port, int number, bool is_command) {
  std::string error, reason;
  port.listener = net::Listen(link.options.address, number, kListenBacklog, &error, &reason);
  if (!port.listener.valid()) {
    if (is_command) link.SetError(error);
    std::lock_guard<std::mutex> lock(link.error_mu);
    port.reason = reason;
    return false;
  }
  port.bound_port = net::LocalPort(port.listener);
  if (!is_command) return true;
  if (!net::IsLoopbackAddress(link.options.address)) {
    LogMessageS(StrPrintf("TCP/IP ports listen on %s (TCPBindAddress in section [DRUX] of "
                          "zolta.cnf): any host that reaches this address can drive the program",
                          link.options.address.c_str()));
  }
  bool was_logged = false;
  {
    std::lock_guard<std::mutex> lock(link.error_mu);
    link.error.clear();
    was_logged = link.listen_failure_logged;
    link.listen_failure_logged = false;
  }
  // Logs are written outside the locks: a log that fails shows a box, which
  // may wait for the UI thread.
  if (was_logged) {
    LogMessageS(StrPrintf("TCP/IP command port listening on %s port %d",
                          ShownAddress(link.options.address).c_str(), port.bound_port.load()));
  }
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
    link.queue.clear();
  }
  link.work_cv.notify_all();
  std::lock_guard<std::mutex> lock(link.status.mu);
  link.status.client.Close();
  link.status.connected = false;
}

// Clients on this host must belong to the program's user unless the
// settings allow others: anyone else who can reach a loopback port could
// otherwise drive the program (and its files and instrument) as this user.
bool ClientAllowed(Link& link, const net::Socket& client, bool& confined) {
  const net::PeerCheck peer = net::CheckPeerUser(client);
  // Only the program's own user on this host writes wherever it names.
  confined = peer.user != net::PeerUser::kSameUser && !net::IsLoopbackAddress(link.options.address);
  if (link.options.allow_other_users) return true;
  switch (peer.user) {
    case net::PeerUser::kSameUser:
    case net::PeerUser::kRemoteHost:  // only reachable when the address setting opened the port
      return true;
    case net::PeerUser::kOtherUser: {
      std::lock_guard<std::mutex> lock(link.refused_mu);
      if (link.refused_uids.insert(peer.uid).second) {
        LogMessageS(StrPrintf(
            "TCP/IP client of another user (uid %u) refused; TCPAllowOtherUsers=1 in section "
            "[DRUX] of zolta.cnf allows it",
            peer.uid));
      }
      return false;
    }
    case net::PeerUser::kUnknown:
      break;
  }
  std::lock_guard<std::mutex> lock(link.refused_mu);
  if (link.refused_uids.insert(~0u).second)
    LogMessage("TCP/IP client refused: the user of its connection could not be found");
  return false;
}

// Command clients that were given the busy reply and are waiting to close.
struct Refused {
  net::Socket socket;
  std::chrono::steady_clock::time_point until;
};

void Refuse(net::Socket client, std::deque<Refused>& refused) {
  net::SetSendTimeout(client, kAcceptPollMs);  // a fresh connection takes the reply at once
  net::SendAll(client, std::string(kDdeBusyReply) + kTcpTerminator);
  net::ShutdownSend(client);
  if (refused.size() >= kRefusedMax) refused.pop_front();
  refused.push_back(Refused{std::move(client), std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(kRefusedLingerMs)});
}

// Reads and drops what the refused clients send; closes those that closed
// their side or had their time.
void TendRefused(std::deque<Refused>& refused) {
  const auto now = std::chrono::steady_clock::now();
  char scrap[512];
  for (auto it = refused.begin(); it != refused.end();) {
    bool done = now >= it->until;
    if (!done && net::WaitReadable(it->socket, 0) != 0)
      done = net::Receive(it->socket, scrap, sizeof scrap) <= 0;
    it = done ? refused.erase(it) : it + 1;
  }
}

void AcceptLoop(Link* link, Port* port, int number, bool is_command) {
  std::deque<Refused> refused;
  while (!link->stop.load()) {
    TendRefused(refused);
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
    if (net::WaitReadable(port->listener, refused.empty() ? kAcceptPollMs : kRefusedPollMs) <= 0)
      continue;
    net::Socket client = net::Accept(port->listener);
    if (!client.valid()) {
      if (is_command) {
        char text[64];
        std::snprintf(text, sizeof text, "Could not accept socket on Port %d", port->bound_port.load());
        link->SetError(text);
      }
      continue;
    }
    bool confined = false;
    if (!ClientAllowed(*link, client, confined)) {
      if (is_command) ++link->clients_refused;
      continue;  // closed at once
    }
    // One client at a time; a command client that finds another one there
    // gets the busy reply. A client that reconnects at once may find its
    // old connection not yet dropped by the receiver: when the old peer has
    // closed and nothing of it is left to answer, the newcomer waits (up to
    // a second) for it to be dropped.
    bool turned_away = false;
    for (int round = 0; client.valid() && !link->stop.load(); ++round) {
      {
        std::lock_guard<std::mutex> lock(port->mu);
        if (!port->connected) {
          net::SetNoDelay(client);
          net::SetSendTimeout(client, link->options.send_timeout_ms);
          port->client = std::move(client);
          port->connected = true;
          if (is_command) {
            ++link->connection;
            link->confined = confined;
            link->lost = false;
            link->input_ended = false;
            link->queue.clear();
            link->work_cv.notify_all();
          }
          break;
        }
        // (A command connection with commands still to answer is not
        // dropped soon: the newcomer is turned away at once.)
        if (round >= 100 || !net::PeerClosed(port->client) || (is_command && link->Busy())) {
          turned_away = true;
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
    if (turned_away && is_command) {
      ++link->clients_turned_away;
      Refuse(std::move(client), refused);
    } else {
      client.Close();  // a status client is closed at once
    }
  }
}

// Sends on a port; the caller holds port.mu. False when the send failed
// (the connection is then given up).
bool SendLocked(Link& link, Port& port, const std::string& text, bool is_command) {
  // A command connection that failed once gets nothing more: each further
  // send would wait out the time-out again.
  if (!port.connected || (is_command && link.lost)) return false;
  if (net::SendAll(port.client, text + kTcpTerminator)) {
    if (is_command) ++link.replies_sent;
    return true;
  }
  if (is_command) {
    link.lost = true;  // the receiver closes it
    link.queue.clear();
    link.work_cv.notify_all();
  } else {
    port.client.Close();
    port.connected = false;
  }
  return false;
}

int SendOn(Link& link, Port& port, const std::string& text, bool is_command) {
  std::unique_lock<std::mutex> lock(port.mu);
  // No status client is no failure of the command connection: status lines
  // are published whether anyone listens or not.
  if (!is_command && !port.connected) return 1;
  if (SendLocked(link, port, text, is_command)) return 0;
  if (!is_command) {
    // A status client that failed takes the command connection with it.
    lock.unlock();
    std::lock_guard<std::mutex> command_lock(link.command.mu);
    link.lost = true;
    link.queue.clear();
    link.work_cv.notify_all();
  }
  return 1;
}

bool StartsWithHardcancel(const std::string& text) {
  return text.size() >= 10 && strncasecmp(text.c_str(), "hardcancel", 10) == 0;
}

// Outside text for a log line: at most 200 bytes, control characters
// escaped.
std::string LoggedInput(const std::string& text) {
  constexpr std::size_t kShown = 200;
  std::string shown = LogSafeText(text.substr(0, kShown));
  if (text.size() > kShown) shown += StrPrintf("... (%zu bytes)", text.size());
  return shown;
}

// Queues a command (or its refusal) for the runner; the caller holds
// command.mu and writes the log lines left in logs once it has let go.
void EnqueueLocked(Link& link, std::string command, const char* refusal,
                   std::vector<std::string>& logs) {
  if (link.lost) return;
  if (link.queue.size() >= kTcpWaitingLimit) {
    if (link.queue.back().refusal == kTooMany) {
      ++link.queue.back().repeat;
    } else {
      // Logged once for a run of refusals, so that a flood cannot fill the log.
      logs.push_back("TCP/IP commands refused, too many waiting, from: " + LoggedInput(command));
      link.queue.push_back(Waiting{std::string(), kTooMany});
    }
  } else if (refusal != nullptr) {
    link.queue.push_back(Waiting{std::string(), refusal});
  } else {
    link.queue.push_back(Waiting{std::move(command), nullptr});
  }
  link.work_cv.notify_all();
}

// What one connection has sent so far and not yet handed on.
struct Incoming {
  std::uint64_t connection = 0;
  std::string pending;
  bool discarding = false;    // the command being received is already too long
  bool cancel_acted = false;  // the command being received is a "hardcancel" already acted on
};

// Cuts the received text into commands. "hardcancel" is never queued: it
// acts at once, so that it can stop what runs, and it gets no reply
// whenever it arrives, so that the replies a client counts never depend on
// timing.
void HandOnLocked(Link& link, Incoming& in, std::vector<std::string>& logs) {
  for (;;) {
    const std::size_t end = in.pending.find(kTcpTerminator);
    if (end == std::string::npos) {
      if (!in.cancel_acted && StartsWithHardcancel(in.pending)) {
        HardCancelFlag = 1;  // its end byte may follow later
        in.cancel_acted = true;
      }
      if (in.pending.size() > kTcpCommandLimit) {
        in.discarding = true;  // refused when its byte 26 arrives
        in.pending.clear();
      }
      return;
    }
    std::string command = in.pending.substr(0, end);
    in.pending.erase(0, end + 1);  // what follows is the start of the next command
    const bool cancel = in.cancel_acted || StartsWithHardcancel(command);
    const bool too_long = in.discarding || command.size() > kTcpCommandLimit;
    in.cancel_acted = false;
    in.discarding = false;
    if (cancel) {
      HardCancelFlag = 1;
    } else if (too_long) {
      EnqueueLocked(link, std::string(), kTooLong, logs);
    } else {
      EnqueueLocked(link, std::move(command), nullptr, logs);
    }
  }
}

void HandOn(Link& link, Incoming& in) {
  std::vector<std::string> logs;
  link.receiver_step = "queueing commands";
  {
    std::lock_guard<std::mutex> lock(link.command.mu);
    HandOnLocked(link, in, logs);
  }
  link.receiver_step = "writing the log";
  for (const std::string& line : logs) LogMessageS(line);
}

// Reads the command client at all times, so that input sent while a command
// runs is kept in order (and "hardcancel" seen at once). Only this thread
// closes the command client, and the accept thread replaces it only while
// nobody is connected: the socket is stable between the checks.
void ReceiverLoop(Link* link) {
  Incoming in;
  std::string buffer(kReceiveRoom, '\0');
  while (!link->stop.load()) {
    bool drop = false;
    bool connected = false;
    link->receiver_step = "taking the connection lock";
    {
      std::unique_lock<std::mutex> lock(link->command.mu);
      if (link->connection != in.connection) {
        in = Incoming();
        in.connection = link->connection;
      }
      connected = link->command.connected;
      if (connected && link->input_ended && !link->lost) {
        // Everything received runs and is answered before the close.
        link->receiver_step = "waiting for the last replies";
        link->work_cv.wait_for(lock, std::chrono::milliseconds(kAcceptPollMs), [&] {
          return link->stop.load() || link->lost || !link->Busy();
        });
        drop = link->lost || !link->Busy();
      } else {
        drop = connected && link->lost;
      }
    }
    if (drop) {
      link->receiver_step = "dropping the connections";
      DropConnections(*link);
      continue;
    }
    if (!connected) {
      link->receiver_step = "waiting for a client";
      std::unique_lock<std::mutex> lock(link->command.mu);
      link->work_cv.wait_for(lock, std::chrono::milliseconds(kAcceptPollMs),
                             [&] { return link->stop.load() || link->command.connected.load(); });
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(link->command.mu);
      if (link->input_ended) continue;
    }
    link->receiver_step = "waiting for input";
    const int ready = net::WaitReadable(link->command.client, kAcceptPollMs);
    if (ready == 0) continue;
    link->receiver_step = "reading";
    const long n =
        ready < 0 ? -1 : net::Receive(link->command.client, buffer.data(), buffer.size());
    if (n > 0) link->bytes_received += static_cast<std::uint64_t>(n);
    if (n <= 0) {
      link->receiver_step = "taking the connection lock";
      {
        std::lock_guard<std::mutex> lock(link->command.mu);
        if (n == 0) {
          // End of input: the client has finished sending, not gone.
          link->input_ended = true;
        } else {
          link->lost = true;
          link->queue.clear();
        }
      }
      link->work_cv.notify_all();
      if (n == 0 && !in.pending.empty() && !in.cancel_acted) {
        link->receiver_step = "writing the log";
        LogMessageS("TCP/IP input without its end byte discarded: " + LoggedInput(in.pending));
      }
      in.pending.clear();
      continue;
    }
    in.pending.append(buffer.data(), static_cast<std::size_t>(n));
    HandOn(*link, in);
  }
}

// Runs the waiting commands one after the other and sends each reply to the
// connection its command came from.
void RunnerLoop(Link* link) {
  for (;;) {
    Waiting next;
    std::uint64_t connection = 0;
    bool confined = false;
    link->runner_step = "waiting for a command";
    {
      std::unique_lock<std::mutex> lock(link->command.mu);
      link->work_cv.wait(lock, [&] { return link->stop.load() || !link->queue.empty(); });
      if (link->stop.load()) return;
      next = std::move(link->queue.front());
      link->queue.pop_front();
      link->running = true;
      connection = link->connection;
      confined = link->confined;
    }
    std::string reply;
    if (next.refusal != nullptr) {
      reply = next.refusal;
    } else {
      link->runner_step = "waiting for the interpreter";
      CommandLock lock = CommandLock::Wait();
      link->runner_step = "running a command";
      // Held inside the interpreter lock, so that it binds this command only.
      std::optional<RemoteWriteConfinement> confinement;
      if (confined) confinement.emplace(link->options.write_folders);
      reply = lock.Run(next.command);
      link->runner_step = "letting go of the interpreter";
    }
    link->runner_step = "taking the connection lock";
    {
      std::lock_guard<std::mutex> lock(link->command.mu);
      link->runner_step = "sending replies";
      // A reply never goes to a client other than the one that asked.
      for (int i = 0; i < next.repeat && connection == link->connection; ++i) {
        if (!SendLocked(*link, link->command, reply, true)) break;
      }
      link->running = false;
    }
    link->work_cv.notify_all();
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

std::vector<std::string> TCPWriteFoldersSetting() {
  const std::string value = platform::ProfileGet("DRUX", "TCPWriteFolders", "",
                                                 platform::ProgramFolder() + "zolta.cnf", 3000);
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string folder = value.substr(start, end - start);
    const std::size_t first = folder.find_first_not_of(" \t");
    const std::size_t last = folder.find_last_not_of(" \t");
    if (first != std::string::npos) folders.push_back(folder.substr(first, last - first + 1));
    start = end + 1;
  }
  return folders;
}

bool TCPAllowOtherUsersSetting() {
  const std::string value = platform::ProfileGet("DRUX", "TCPAllowOtherUsers", "0",
                                                 platform::ProgramFolder() + "zolta.cnf", 20);
  return std::strtol(value.c_str(), nullptr, 10) == 1;
}

void TCPInit() {
  TcpLinkOptions options;
  options.address = TCPBindAddressSetting();
  options.command_port = TCPPort;
  options.status_port = TCPPort + 1;
  options.allow_other_users = TCPAllowOtherUsersSetting();
  options.write_folders = TCPWriteFoldersSetting();
  if (!TCPStart(options)) return;
  const std::string shown = ShownAddress(options.address);
  auto link = CurrentLink();
  if (!link) return;
  const struct {
    Port* port;
    const char* name;
    int number;
  } ports[] = {{&link->command, "command", options.command_port},
               {&link->status, "status", options.status_port}};
  for (const auto& p : ports) {
    if (p.port->bound_port.load() != 0) continue;
    std::string reason;
    {
      std::lock_guard<std::mutex> lock(link->error_mu);
      reason = p.port->reason;
      if (p.port == &link->command) link->listen_failure_logged = true;
    }
    const std::string text =
        StrPrintf("TCP/IP %s port %s port %d cannot listen: %s; trying again every 200 ms", p.name,
                  shown.c_str(), p.number, reason.c_str());
    LogMessageS(text);
    std::fprintf(stderr, "zolta: %s\n", text.c_str());
  }
  if (options.allow_other_users) {
    LogMessage("TCP/IP clients of other users of this host are served (TCPAllowOtherUsers=1)");
  }
}

std::string TCPCommandAddressText() {
  auto link = CurrentLink();
  if (!link || link->command.bound_port.load() == 0) return "";
  const std::string address = ShownAddress(link->options.address);
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return host + ":" + std::to_string(link->command.bound_port.load());
}

bool TCPStart(const TcpLinkOptions& options) {
  std::lock_guard<std::mutex> lock(g_link_mu);
  if (g_tcp_link_link) return false;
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
    link->receiver = std::thread(ReceiverLoop, link.get());
    link->runner = std::thread(RunnerLoop, link.get());
  } catch (const std::system_error&) {
    link->stop = true;
    for (std::thread* t :
         {&link->command_accept, &link->status_accept, &link->receiver, &link->runner}) {
      if (t->joinable()) t->join();
    }
    ShowErrorBoxFlagS("Could not initialize TCP socket communication threads", 1);
    return false;
  }
  g_tcp_link_link = link;
  return true;
}

void TCPStop() {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(g_link_mu);
    link = std::move(g_tcp_link_link);
  }
  if (!link) return;
  {
    std::lock_guard<std::mutex> lock(link->wait_mu);
    link->stop = true;
  }
  link->wait_cv.notify_all();
  {
    std::lock_guard<std::mutex> lock(link->command.mu);
  }
  link->work_cv.notify_all();
  for (std::thread* t : {&link->command_accept, &link->status_accept, &link->receiver, &link->runner}) {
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

std::string TCPLinkStateText() {
  auto link = CurrentLink();
  if (!link) return "not running";
  std::string text =
      StrPrintf("connected %d, received %llu bytes, replies sent %llu, receiver: %s, runner: %s",
                link->command.connected.load() ? 1 : 0,
                static_cast<unsigned long long>(link->bytes_received.load()),
                static_cast<unsigned long long>(link->replies_sent.load()),
                link->receiver_step.load(), link->runner_step.load());
  // The rest is guarded by the connection lock, which a stuck thread may
  // hold: asked for a while, never waited on.
  std::unique_lock<std::mutex> lock(link->command.mu, std::defer_lock);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() > until) return text + ", connection lock held";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  long long refusals = 0;
  for (const Waiting& w : link->queue) refusals += w.refusal != nullptr ? w.repeat : 0;
  return text +
         StrPrintf(
             ", clients taken %llu, turned away %llu, refused %llu, lost %d, input ended %d, "
             "running %d, waiting %zu (%lld refusals)",
             static_cast<unsigned long long>(link->connection),
             static_cast<unsigned long long>(link->clients_turned_away.load()),
             static_cast<unsigned long long>(link->clients_refused.load()), link->lost ? 1 : 0,
             link->input_ended ? 1 : 0, link->running ? 1 : 0, link->queue.size(), refusals);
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
