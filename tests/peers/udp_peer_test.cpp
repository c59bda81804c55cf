#include "peers/udp_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include "peers/free_port.h"

namespace {

using namespace std::chrono_literals;
using peers::Datagram;
using peers::UdpPeer;

// Far beyond any timeout below, however loaded the machine.
constexpr auto kHangGuard = 30s;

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

// Runs the receive on a thread of its own: a receive that never gives up is a failure, not a hung test.
bool gives_up(const std::function<bool()>& receive) {
  auto received = std::async(std::launch::async, receive);
  if (received.wait_for(kHangGuard) != std::future_status::ready) {
    // The thread still waits on the peer's socket: nothing to return to.
    std::fprintf(stderr, "the receive did not give up\n");
    std::abort();
  }
  return !received.get();
}

TEST(UdpPeer, ReceiveGivesUpAtItsTimeout) {
  UdpPeer silent_peer;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(gives_up([&] { return silent_peer.receive(100ms).has_value(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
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
  // Traffic that goes on for as long as the receive waits: a wait restarted by each datagram never ends.
  std::atomic<bool> receiving{true};
  std::thread keep_alives([&] {
    while (receiving) {
      sender.send_to(receiver.port(), "keep-alive");
      std::this_thread::sleep_for(20ms);
    }
  });
  EXPECT_TRUE(
      gives_up([&] { return receiver.receive_matching(100ms, [](const Datagram&) { return false; }).has_value(); }));
  receiving = false;
  keep_alives.join();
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
