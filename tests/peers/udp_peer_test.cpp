#include "peers/udp_peer.h"

#include <gtest/gtest.h>

#include <system_error>

#include "peers/free_port.h"

namespace {

using namespace std::chrono_literals;
using peers::Datagram;
using peers::UdpPeer;

TEST(UdpPeer, DeliversADatagramWithItsSenderPort) {
  UdpPeer sender;
  UdpPeer receiver;
  ASSERT_TRUE(sender.send_to(receiver.port(), "hello"));
  const auto datagram = receiver.receive(1s);
  ASSERT_TRUE(datagram);
  EXPECT_EQ(datagram->bytes, "hello");
  EXPECT_EQ(datagram->from_port, sender.port());
}

TEST(UdpPeer, BindsTheGivenPort) {
  // Another program may take the port before it is bound: then it throws, and another port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto port = peers::free_udp_port();
    try {
      EXPECT_EQ(UdpPeer(port).port(), port);
      return;
    } catch (const std::system_error&) {
    }
  }
  FAIL() << "every port picked was taken";
}

TEST(UdpPeer, ReceiveGivesUpAtItsTimeout) {
  UdpPeer silent_peer;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(silent_peer.receive(100ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 600ms);
}

TEST(UdpPeer, ReceiveMatchingDropsWhatDoesNotMatch) {
  UdpPeer sender;
  UdpPeer receiver;
  for (const auto* bytes : {"\r\n\r\n", "\r\n\r\n", "wanted", "after"}) {
    ASSERT_TRUE(sender.send_to(receiver.port(), bytes));
  }
  const auto datagram = receiver.receive_matching(1s, [](const Datagram& d) { return d.bytes == "wanted"; });
  ASSERT_TRUE(datagram);
  EXPECT_EQ(datagram->bytes, "wanted");
  const auto next = receiver.receive(1s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->bytes, "after");
}

TEST(UdpPeer, ReceiveMatchingGivesUpAtItsTimeoutDespiteOtherTraffic) {
  UdpPeer sender;
  UdpPeer receiver;
  ASSERT_TRUE(sender.send_to(receiver.port(), "keep-alive"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(receiver.receive_matching(100ms, [](const Datagram&) { return false; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);
}

TEST(UdpPeer, ReceiveAllCollectsTheWindowInOrder) {
  UdpPeer sender;
  UdpPeer receiver;
  for (const auto* bytes : {"one", "two", "three"}) {
    ASSERT_TRUE(sender.send_to(receiver.port(), bytes));
  }
  const auto datagrams = receiver.receive_all(200ms);
  ASSERT_EQ(datagrams.size(), 3u);
  EXPECT_EQ(datagrams[0].bytes, "one");
  EXPECT_EQ(datagrams[2].bytes, "three");
  EXPECT_LE(datagrams[0].received_at, datagrams[2].received_at);
}

}  // namespace
