// Listening sockets bind to loopback unless told otherwise.
#include "platform/net/tcp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace net = platform::net;

// This host's IPv4 addresses other than loopback.
std::vector<std::string> OtherAddresses() {
  // An empty result means either no other address or a failed query; the callers skip their
  // remaining checks in both cases.
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) out.push_back(text);
  }
  freeifaddrs(list);
  return out;
}

TEST(TcpSocket, ListensOnLoopbackOnlyByDefault) {
  std::string error = "unset";
  // Port 0 lets the kernel pick a free port, so the test does not collide with one in use;
  // LocalPort tells which it was. The error starts as "unset" to show that success clears it.
  net::Socket listener = net::Listen("", 0, 1, &error);
  ASSERT_TRUE(listener.valid()) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(net::LocalAddress(listener), "127.0.0.1");
  const int port = net::LocalPort(listener);
  ASSERT_GT(port, 0);
  // The kernel completes the handshake for a listening socket, so this succeeds without an Accept.
  EXPECT_TRUE(net::Connect("127.0.0.1", port).valid());
  const std::vector<std::string> others = OtherAddresses();
  if (others.empty()) GTEST_SKIP() << "this host has no address besides loopback";
  for (const std::string& address : others) {
    EXPECT_FALSE(net::Connect(address, port).valid()) << "reachable on " << address;
  }
}

TEST(TcpSocket, ASettingMayNameEveryInterface) {
  std::string error;
  net::Socket listener = net::Listen("0.0.0.0", 0, 1, &error);
  ASSERT_TRUE(listener.valid()) << error;
  EXPECT_EQ(net::LocalAddress(listener), "0.0.0.0");
  const std::vector<std::string> others = OtherAddresses();
  if (others.empty()) GTEST_SKIP() << "this host has no address besides loopback";
  EXPECT_TRUE(net::Connect(others.front(), net::LocalPort(listener)).valid());
}

TEST(TcpSocket, FailuresNameThePort) {
  std::string error;
  EXPECT_FALSE(net::Listen("localhost", 0, 1, &error).valid());  // names never resolve
  EXPECT_EQ(error, "Could not bind to port 0");
  net::Socket first = net::Listen("", 0, 1, &error);
  ASSERT_TRUE(first.valid());
  const int port = net::LocalPort(first);
  // The first socket still holds the port on the same address, so the second bind must fail.
  EXPECT_FALSE(net::Listen("", port, 1, &error).valid());
  EXPECT_EQ(error, "Could not bind to port " + std::to_string(port));
}

TEST(TcpSocket, FailuresSayWhy) {
  std::string error, reason;
  EXPECT_FALSE(net::Listen("localhost", 0, 1, &error, &reason).valid());
  EXPECT_EQ(reason, "\"localhost\" is not a numeric IPv4 or IPv6 address");
  net::Socket first = net::Listen("", 0, 1, &error, &reason);
  ASSERT_TRUE(first.valid());
  // A successful call also empties the reason that the failed one left behind.
  EXPECT_EQ(reason, "");
  EXPECT_FALSE(net::Listen("", net::LocalPort(first), 1, &error, &reason).valid());
  EXPECT_EQ(reason, "Address already in use");
  // 192.0.2.1 is reserved for documentation: never an address of this host.
  EXPECT_FALSE(net::Listen("192.0.2.1", 0, 1, &error, &reason).valid());
  EXPECT_EQ(reason, "Cannot assign requested address");
}

TEST(TcpSocket, LoopbackAddresses) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"", true},          {"127.0.0.1", true},   {"127.8.9.10", true},
      {"::1", true},       {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},
      {"::", false},       {"10.1.2.3", false},   {"::ffff:10.1.2.3", false},
      {"localhost", false}, {"128.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(net::IsLoopbackAddress(c.address), c.loopback) << c.address;
}

// A socket table row as the kernel writes it: addresses as the words in
// memory, ports in hexadecimal.
TEST(TcpSocket, SocketTableRowsAreMatchedByBothEnds) {
  net::Endpoint a, b, c;
  a.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  a.port = 2000;  // 07D0
  b = a;
  b.port = 0x9a3c;
  c.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // ::1
  c.port = 0x1234;
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:07D0 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0  0 1 1\n"
      "   1: 0100007F:9A3C 0100007F:07D0 01 00000000:00000000 00:00000000 00000000  1000  0 2 1\n"
      "   2: 0100007F:07D0 0100007F:9A3C 01 00000000:00000000 00:00000000 00000000     0  0 3 1\n";
  unsigned uid = 77;
  // The first end is matched to the local column and the second to the remote: b to a is row 1
  // with uid 1000, the reverse is row 2 with uid 0. Row 0 shares a's local end but has no remote,
  // so it must not answer for the pair.
  EXPECT_TRUE(net::FindSocketOwner(v4, b, a, &uid));
  EXPECT_EQ(uid, 1000u);
  EXPECT_TRUE(net::FindSocketOwner(v4, a, b, &uid));
  EXPECT_EQ(uid, 0u);
  EXPECT_FALSE(net::FindSocketOwner(v4, c, a, &uid));
  const std::string v6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:1234 00000000000000000000000001000000:07D0 01 "
      "00000000:00000000 00:00000000 00000000  65534  0 4 1\n";
  net::Endpoint c_server = c;
  c_server.port = 2000;
  EXPECT_TRUE(net::FindSocketOwner(v6, c, c_server, &uid));
  EXPECT_EQ(uid, 65534u);
  EXPECT_FALSE(net::FindSocketOwner("garbage\n  0: zz:1 yy:2 01 x x x 0\n", c, c_server, &uid));
  // Fields apart by tabs, a last row without its line end; a row whose
  // owner is no number or beyond an unsigned is passed over.
  const std::string rows =
      "heading\n"
      "   0: 0100007F:9A3C 0100007F:07D0 01 00000000:00000000 00:00000000 00000000  x1000\n"
      "   1: 0100007F:9A3C 0100007F:07D0 01 00000000:00000000 00:00000000 00000000  99999999999\n"
      "\t2:\t0100007F:9A3C\t0100007F:07D0\t01\t0:0\t00:0\t0\t4321";
  // x1000 is no number and 99999999999 exceeds the 32-bit limit of 4294967295, so the search goes
  // on to the tabbed row with uid 4321.
  EXPECT_TRUE(net::FindSocketOwner(rows, b, a, &uid));
  EXPECT_EQ(uid, 4321u);
  // Cut after the last line end, the text keeps just the heading and the two unusable rows, so no
  // owner is found.
  EXPECT_FALSE(net::FindSocketOwner(rows.substr(0, rows.rfind('\n') + 1), b, a, &uid));
}

// The kernel's own tables name this process's user as the owner of a
// loopback client, over IPv4 and over IPv6.
TEST(TcpSocket, TheOwnerOfALoopbackPeerIsFound) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    std::string error;
    net::Socket listener = net::Listen(address, 0, 1, &error);
    // IPv4 comes first in the list, so its checks are done before a host without IPv6 skips the
    // rest.
    if (!listener.valid() && std::string(address) == "::1") GTEST_SKIP() << "no IPv6 loopback";
    ASSERT_TRUE(listener.valid()) << error;
    net::Socket client = net::Connect(address, net::LocalPort(listener));
    ASSERT_TRUE(client.valid());
    ASSERT_EQ(net::WaitReadable(listener, 5000), 1);
    net::Socket server = net::Accept(listener);
    const net::PeerCheck check = net::CheckPeerUser(server);
    EXPECT_EQ(check.user, net::PeerUser::kSameUser);
    // Both ends belong to this process, so the peer's uid is its own effective uid.
    EXPECT_EQ(check.uid, static_cast<unsigned>(::geteuid()));
  }
}

// Asked for one socket, the kernel names the owner its text tables name,
// for either end of a loopback connection; a pair of ends that no
// connection has (the listener's end with a client's port that is not
// connected) is no socket, although the kernel's lookup falls back to the
// listener.
TEST(TcpSocket, TheKernelAskedForOneSocketNamesTheOwnerItsTablesName) {
  // The two tables are joined into one text, which puts the second heading among the rows, where
  // the search must pass over it.
  auto tables = [] {
    std::string text;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(path);
      text += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
    return text;
  };
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    std::string error;
    net::Socket listener = net::Listen(address, 0, 1, &error);
    if (!listener.valid() && std::string(address) == "::1") GTEST_SKIP() << "no IPv6 loopback";
    ASSERT_TRUE(listener.valid()) << error;
    net::Socket client = net::Connect(address, net::LocalPort(listener));
    ASSERT_TRUE(client.valid());
    ASSERT_EQ(net::WaitReadable(listener, 5000), 1);
    net::Socket server = net::Accept(listener);
    net::Endpoint client_end, server_end, listener_end;
    ASSERT_TRUE(net::LocalEndpoint(client, client_end));
    ASSERT_TRUE(net::LocalEndpoint(server, server_end));
    ASSERT_TRUE(net::LocalEndpoint(listener, listener_end));
    net::Endpoint stranger = client_end;
    // The port next to the client's stands for a peer that is not connected; 65535 goes to 1,
    // since 65536 would be cut to 0.
    stranger.port = static_cast<std::uint16_t>(client_end.port == 65535 ? 1 : client_end.port + 1);
    // The tables are read while both ends are open, or their rows could be missing.
    const std::string text = tables();
    const struct {
      net::Endpoint local, remote;
      int found;
    } cases[] = {
        {client_end, server_end, 1},
        {server_end, client_end, 1},
        {listener_end, stranger, 0},
    };
    for (const auto& c : cases) {
      // The two start values differ, so outputs that neither call wrote cannot compare equal.
      unsigned asked = 123456, listed = 654321;
      const int answer = net::AskSocketOwner(c.local, c.remote, &asked);
      // 1 is found and 0 is no such socket, while -1 means the question itself failed, which says
      // nothing about the owner.
      ASSERT_NE(answer, -1) << "the kernel's socket diagnostics could not be asked";
      EXPECT_EQ(answer, c.found);
      EXPECT_EQ(net::FindSocketOwner(text, c.local, c.remote, &listed), c.found == 1);
      if (c.found == 1) {
        EXPECT_EQ(asked, listed);
      }
    }
  }
}

TEST(TcpSocket, RoundTripAndPeerClose) {
  std::string error;
  net::Socket listener = net::Listen("", 0, 1, &error);
  ASSERT_TRUE(listener.valid());
  net::Socket client = net::Connect("127.0.0.1", net::LocalPort(listener));
  ASSERT_TRUE(client.valid());
  ASSERT_EQ(net::WaitReadable(listener, 5000), 1);
  net::Socket server = net::Accept(listener);
  ASSERT_TRUE(server.valid());
  EXPECT_TRUE(net::SetNoDelay(server));
  // The control byte 0x1A must arrive as plain data; the length counts it, making 4.
  ASSERT_TRUE(net::SendAll(client, std::string("abc\x1a", 4)));
  ASSERT_EQ(net::WaitReadable(server, 5000), 1);
  EXPECT_EQ(net::BytesWaiting(server), 4);
  char buf[16];
  EXPECT_EQ(net::Receive(server, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("abc\x1a", 4));
  client.Close();
  ASSERT_EQ(net::WaitReadable(server, 5000), 1);
  // After the peer closes, the socket turns readable and a receive of 0 marks the end of the
  // stream.
  EXPECT_EQ(net::Receive(server, buf, sizeof buf), 0);
  EXPECT_EQ(net::WaitReadable(client, 0), -1);  // a closed socket is not waited on
}

TEST(TcpSocket, ASendToAPeerThatDoesNotReadEndsAfterTheTimeOut) {
  std::string error;
  net::Socket listener = net::Listen("", 0, 1, &error);
  ASSERT_TRUE(listener.valid());
  net::Socket client = net::Connect("127.0.0.1", net::LocalPort(listener));
  ASSERT_EQ(net::WaitReadable(listener, 5000), 1);
  net::Socket server = net::Accept(listener);
  ASSERT_TRUE(net::SetSendTimeout(server, 200));
  // The client never reads: some send must fail instead of waiting for ever.
  const std::string block(1 << 20, 'x');
  int sends = 0;
  while (sends < 1000 && net::SendAll(server, block)) ++sends;
  // A thousand blocks of 1 MiB are far more than the socket buffers of both ends hold, so a send
  // has to time out before the count runs out.
  EXPECT_LT(sends, 1000);
}

}  // namespace
