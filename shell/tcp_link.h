// The TCP/IP command port and status port. One client at a time on each: a
// command client that finds another one connected is answered with the busy
// reply at once and disconnected; a second status client is disconnected.
// A command is text ended by the byte 26. The receiver thread reads the
// client at all times and queues each command it completes; the runner
// thread runs them in order through the interpreter (waiting its turn when
// another buffer runs) and sends each joined reply followed by the byte 26.
// So a client may send several commands without waiting, and gets one reply
// for each, in order, however TCP cut its bytes. "hardcancel" is never
// queued: it sets the hardware cancel flag at once and gets no reply.
// A client that ends its sending side still gets every reply; then the
// connection closes. The status port carries the status lines that long
// hardware actions publish, each followed by the byte 26.
//
// The ports listen on loopback unless the setting "TCPBindAddress" in the
// section "DRUX" of "zolta.cnf" names another numeric address ("0.0.0.0"
// for every IPv4 interface). A client on this host whose user is not the
// program's user is refused unless "TCPAllowOtherUsers=1" in that section
// allows it. While the ports listen beyond loopback, the commands of a
// client that is not the program's user on this host write files only under
// the program folder and the folders that "TCPWriteFolders" in that section
// lists, separated by ";".
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The command port (2000 unless the command line gave "TCPPORT="); the
// status port is the next number.
extern int TCPPort;

// The longest command text (without its byte 26) that is run; a longer one
// is answered with an error and not run.
constexpr std::size_t kTcpCommandLimit = 5000;
constexpr char kTcpTerminator = 26;
// At most this many commands wait behind the running one; further commands
// are answered "Error: Too many commands waiting, not run".
constexpr std::size_t kTcpWaitingLimit = 100;

// The address named by the setting, or "" for loopback.
std::string TCPBindAddressSetting();
// "TCPAllowOtherUsers=1": clients of other users on this host are served.
bool TCPAllowOtherUsersSetting();
// The folders of "TCPWriteFolders", as written.
std::vector<std::string> TCPWriteFoldersSetting();

// Starts the link on TCPPort and TCPPort + 1 at the configured address. A
// port that cannot listen is logged with the reason and told on standard
// error; an address beyond loopback is logged as open to every host that
// reaches it.
void TCPInit();

struct TcpLinkOptions {
  std::string address;  // numeric; "" = loopback
  int command_port = 2000;  // 0 = any free port (tests)
  int status_port = 2001;
  // A client that leaves replies or status lines unread this long, once
  // they fill the connection, is dropped rather than holding up the link.
  int send_timeout_ms = 10000;
  // Clients of other users on this host are served too.
  bool allow_other_users = false;
  // Where clients beyond this machine may write besides the program folder.
  std::vector<std::string> write_folders;
};
// Starts the four threads (accept x2, receiver, runner). False when
// the link already runs; a port that cannot be bound is retried every
// 200 ms and shows in TCPLinkStatusText.
bool TCPStart(const TcpLinkOptions& options);
// Stops the threads and closes the sockets (shutdown, tests).
void TCPStop();

// Sends text and the byte 26 to the command (status) client: 0 sent,
// 1 no client or the send failed (the connection is then dropped).
int TCPSendReply(const std::string& text);
int TCPSendStatus(const std::string& text);

// The link's line for the hardware status display.
void TCPLinkStatusText(std::string& out);

// "address:port" of the listening command port ("" when not listening).
std::string TCPCommandAddressText();

// What the command connection's threads are doing and how far they got
// (bytes received, replies sent, clients taken or turned away, commands
// waiting), for a diagnosis of a link that stops answering.
std::string TCPLinkStateText();

// The ports actually listened on (0 when not listening).
int TCPCommandPortBound();
int TCPStatusPortBound();
bool TCPCommandConnected();
bool TCPStatusConnected();
