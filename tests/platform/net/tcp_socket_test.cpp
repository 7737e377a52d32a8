// Listening sockets bind to loopback unless told otherwise.
#include "platform/net/tcp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace {

namespace net = platform::net;

// This host's IPv4 addresses other than loopback.
std::vector<std::string> OtherAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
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
  net::Socket listener = net::Listen("", 0, 1, &error);
  ASSERT_TRUE(listener.valid()) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(net::LocalAddress(listener), "127.0.0.1");
  const int port = net::LocalPort(listener);
  ASSERT_GT(port, 0);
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
  EXPECT_FALSE(net::Listen("", port, 1, &error).valid());
  EXPECT_EQ(error, "Could not bind to port " + std::to_string(port));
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
  ASSERT_TRUE(net::SendAll(client, std::string("abc\x1a", 4)));
  ASSERT_EQ(net::WaitReadable(server, 5000), 1);
  EXPECT_EQ(net::BytesWaiting(server), 4);
  char buf[16];
  EXPECT_EQ(net::Receive(server, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("abc\x1a", 4));
  client.Close();
  ASSERT_EQ(net::WaitReadable(server, 5000), 1);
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
  EXPECT_LT(sends, 1000);
}

}  // namespace
