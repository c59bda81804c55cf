// The TCP transport against scripted loopback peers of our own.
//
// Scenarios: an answer leaves on the connection its request came on (RFC 3261 18.2.2); a request split over two
// writes is joined, two requests in one write are both answered, a request over 4000 bytes is received and CRLF
// keep-alives before a request are skipped (RFC 3261 18.3, RFC 5626 3.5.1); a peer that overflows the
// connection's buffer is closed; after the peer closes the stack's own connection the next request connects
// again; a host name reuses the connection of its address; a refused connect gives 1; a full connection table
// refuses own connections (-1) and closes new accepts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/sipua_internal.h"
#include "peers/loopback.h"
#include "peers/tcp_peer.h"
#include "support/stream_stack_fixture.h"
#include "transport/connection_table.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::bye_outside_dialog;
using sipua_test::eventually;

constexpr const char* kRefused = "SIP/2.0 481";

class TcpTransport : public sipua_test::StreamStackFixture {
 protected:
  void SetUp() override {
    StreamStackFixture::SetUp();
    listen(false);
  }

  std::string bye(const peers::TcpPeer& peer, const std::string& call_id, const std::string& extra = "") {
    return bye_outside_dialog("TCP", peer.local_port(), call_id, extra);
  }
};

TEST_F(TcpTransport, AnswerLeavesOnTheRequestsConnection) {
  peers::TcpPeer peer(listening_port());
  ASSERT_TRUE(peer.send(bye(peer, "tcp-same-connection")));
  EXPECT_TRUE(peer.receive_until(kRefused, 3s)) << peer.received();
  EXPECT_NE(peer.received().find("Call-ID: tcp-same-connection"), std::string::npos);
}

TEST_F(TcpTransport, RequestSplitOverTwoWritesIsJoined) {
  peers::TcpPeer peer(listening_port());
  const std::string text = bye(peer, "tcp-split");
  ASSERT_TRUE(peer.send(text.substr(0, 40)));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(peer.send(text.substr(40)));
  EXPECT_TRUE(peer.receive_until(kRefused, 3s)) << peer.received();
}

TEST_F(TcpTransport, TwoRequestsInOneWriteAreBothAnswered) {
  peers::TcpPeer peer(listening_port());
  ASSERT_TRUE(peer.send(bye(peer, "tcp-first") + bye(peer, "tcp-second")));
  ASSERT_TRUE(eventually([&] { return peer.receive_until("Call-ID: tcp-second", 100ms); }, 3s)) << peer.received();
  EXPECT_TRUE(peer.receive_until("Call-ID: tcp-first", 1s)) << peer.received();
  EXPECT_EQ(peer.count(kRefused), 2);
}

TEST_F(TcpTransport, RequestOverFourThousandBytesIsReceived) {
  peers::TcpPeer peer(listening_port());
  const std::string subject = "Subject: " + std::string(6000, 's') + "\r\n";
  ASSERT_TRUE(peer.send(bye(peer, "tcp-large", subject)));
  EXPECT_TRUE(peer.receive_until(kRefused, 3s)) << peer.received().substr(0, 200);
}

TEST_F(TcpTransport, KeepAlivesBeforeARequestAreSkipped) {
  peers::TcpPeer peer(listening_port());
  ASSERT_TRUE(peer.send("\r\n\r\n"));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(peer.send("\r\n\r\n" + bye(peer, "tcp-after-ping")));
  EXPECT_TRUE(peer.receive_until(kRefused, 3s)) << peer.received();
}

TEST_F(TcpTransport, OverflowingPeerIsClosed) {
  peers::TcpPeer peer(listening_port());
  const std::string endless = "BYE sip:bob@127.0.0.1 SIP/2.0\r\nSubject: " + std::string(70000, 'x');
  peer.send(endless);
  EXPECT_TRUE(peer.closed_within(3s));
  // The stack goes on serving others.
  peers::TcpPeer next(listening_port());
  ASSERT_TRUE(next.send(bye(next, "tcp-after-overflow")));
  EXPECT_TRUE(next.receive_until(kRefused, 3s));
}

TEST_F(TcpTransport, NextRequestConnectsAgainAfterThePeerClosed) {
  peers::TcpListener listener;
  const std::string request = bye_outside_dialog("TCP", listening_port(), "tcp-own");
  ASSERT_EQ(send_text(request, "127.0.0.1", listener.port()), 0);
  std::optional<peers::TcpPeer> first = listener.accept(3s);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->receive_until("Call-ID: tcp-own", 3s));
  first.reset();
  ASSERT_TRUE(eventually([&] { return trace.count_containing("End of stream") == 1; }));

  ASSERT_EQ(send_text(request, "127.0.0.1", listener.port()), 0);
  std::optional<peers::TcpPeer> second = listener.accept(3s);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->receive_until("Call-ID: tcp-own", 3s));
}

TEST_F(TcpTransport, HostNameReusesTheConnectionOfItsAddress) {
  sipua_dns_cache entry{};
  copy_text(entry.host, "peer.tavrinolex.test");
  copy_text(entry.ip, "127.0.0.1");
  locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), 0); });
  peers::TcpListener listener;
  ASSERT_EQ(send_text(bye_outside_dialog("TCP", listening_port(), "tcp-by-address"), "127.0.0.1", listener.port()), 0);
  std::optional<peers::TcpPeer> connection = listener.accept(3s);
  ASSERT_TRUE(connection);
  ASSERT_EQ(
      send_text(bye_outside_dialog("TCP", listening_port(), "tcp-by-name"), "peer.tavrinolex.test", listener.port()),
      0);
  EXPECT_TRUE(connection->receive_until("Call-ID: tcp-by-name", 3s));
  EXPECT_FALSE(listener.accept(300ms));
}

TEST_F(TcpTransport, RefusedConnectGivesOne) {
  const peers::RefusingTcpPort closed;
  EXPECT_EQ(send_text(bye_outside_dialog("TCP", listening_port(), "tcp-refused"), "127.0.0.1", closed.port()), 1);
}

TEST_F(TcpTransport, FullTableRefusesOwnConnectionsAndClosesNewAccepts) {
  int whole_table = kConnectionCount;
  locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_STREAM_SHARE_PER_ADDRESS, &whole_table), 0); });
  std::vector<std::unique_ptr<peers::TcpPeer>> peers_in_table;
  for (int i = 0; i < kConnectionCount; ++i)
    peers_in_table.push_back(std::make_unique<peers::TcpPeer>(listening_port()));
  ASSERT_TRUE(eventually([&] { return trace.count("New TCP connection accepted\n") == kConnectionCount; }, 10s));

  peers::TcpPeer one_too_many(listening_port());
  EXPECT_TRUE(one_too_many.closed_within(3s));
  peers::TcpListener listener;
  locked([&] { EXPECT_EQ(_tcp_tl_connect_socket("127.0.0.1", listener.port()), -1); });
  EXPECT_FALSE(listener.accept(200ms));

  // A freed entry takes the next connection.
  peers_in_table.pop_back();
  ASSERT_TRUE(eventually([&] { return trace.count_containing("End of stream") == 1; }));
  peers::TcpPeer next(listening_port());
  ASSERT_TRUE(next.send(bye(next, "tcp-after-full")));
  EXPECT_TRUE(next.receive_until(kRefused, 3s));
}

}  // namespace
}  // namespace sipua
