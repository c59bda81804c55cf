// The STUN server text, random ports and the UDP helpers.
//
// Scenarios: a server text without a port takes 3478, with 5000 takes 5000, with 99 or 70000 is refused, with
// characters after the digits falls back to 3478 (RFC 3489 section 9.1 names the default port); a name that does
// not resolve leaves port 0xFFFF and address 127.0.0.1; host names resolve through the system resolver
// ("localhost"); random ports stay from 0x4000 to 0x7FFF; a datagram goes out and comes back with its sender's
// address and port; a datagram that fills the receive buffer, or leaves only its last byte free, is refused; a port
// in use cannot be opened twice.
#include "stun_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "stun_random.h"
#include "stun_udp.h"

namespace engine {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kSender = 0x7F000005;
constexpr uint32_t kReceiver = 0x7F000006;

TEST(StunServerText, PortIsTakenOrRefusedByItsRange) {
  struct server_case {
    std::string text;
    bool resolves;
    uint16_t port;
  };
  const server_case cases[] = {
      {"127.0.0.2", true, 3478},          {"127.0.0.2:5000", true, 5000},     {"127.0.0.2:99", false, 0xFFFF},
      {"127.0.0.2:70000", false, 0xFFFF}, {"127.0.0.2:5000x", true, 3478},    {"127.0.0.2:1024", true, 1024},
      {"127.0.0.2:65534", true, 65534},   {"127.0.0.2:65535", false, 0xFFFF}, {"localhost:4000", true, 4000},
  };
  for (const server_case& entry : cases) {
    StunAddress4 server{};
    EXPECT_EQ(stunParseServerName(entry.text.c_str(), server), entry.resolves) << entry.text;
    EXPECT_EQ(server.port, entry.port) << entry.text;
    if (entry.resolves) EXPECT_EQ(server.addr >> 24, 127u) << entry.text;
  }
}

TEST(StunServerText, NameThatDoesNotResolveLeavesLoopbackAndPortFFFF) {
  StunAddress4 server{};
  // An empty host name fails in the resolver itself, without asking any name server.
  EXPECT_FALSE(stunParseServerName(":5000", server));
  EXPECT_EQ(server.addr, kLoopback);
  EXPECT_EQ(server.port, 0xFFFF);
}

TEST(StunRandom, PortsStayInTheirRangeAndVary) {
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int port = stunRandomPort();
    ASSERT_GE(port, 0x4000);
    ASSERT_LE(port, 0x7FFF);
    seen.insert(port);
  }
  EXPECT_GT(seen.size(), 1500u);
}

class StunUdp : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver = openPort(0, kReceiver, false);
    sender = openPort(0, kSender, false);
    ASSERT_NE(receiver, INVALID_SOCKET);
    ASSERT_NE(sender, INVALID_SOCKET);
    receiver_port = port_of(receiver);
  }
  void TearDown() override {
    if (receiver != INVALID_SOCKET) close(receiver);
    if (sender != INVALID_SOCKET) close(sender);
  }
  static uint16_t port_of(Socket fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  Socket receiver = INVALID_SOCKET;
  Socket sender = INVALID_SOCKET;
  uint16_t receiver_port = 0;
};

TEST_F(StunUdp, DatagramArrivesWithItsSender) {
  ASSERT_TRUE(sendMessage(sender, "hello", 5, kReceiver, receiver_port, false));
  char buf[64];
  int len = sizeof buf;
  uint32_t from = 0;
  uint16_t from_port = 0;
  ASSERT_TRUE(getMessage(receiver, buf, &len, &from, &from_port, false));
  EXPECT_EQ(len, 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(from, kSender);
  EXPECT_EQ(from_port, port_of(sender));
}

TEST_F(StunUdp, DatagramThatFillsTheBufferIsRefused) {
  for (int size : {16, 15}) {
    char bytes[16];
    std::memset(bytes, 'x', sizeof bytes);
    ASSERT_TRUE(sendMessage(sender, bytes, size, kReceiver, receiver_port, false));
    char buf[16];
    int len = sizeof buf;
    uint32_t from = 0;
    uint16_t from_port = 0;
    EXPECT_FALSE(getMessage(receiver, buf, &len, &from, &from_port, false)) << size;
  }
}

TEST_F(StunUdp, PortInUseIsNotOpenedTwice) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(openPort(receiver_port, kReceiver, false), INVALID_SOCKET);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Port " + std::to_string(receiver_port) + " for receiving UDP is in use\n");
}

}  // namespace
}  // namespace engine
