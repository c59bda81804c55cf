// The bounds that keep one TCP peer from holding what other peers need, against loopback peers of our own.
//
// Scenarios: a silent accepted connection is closed after the idle time while CRLF keep-alives keep another one
// open (RFC 5626 4.4.1); a peer that sends its message byte by byte, or announces a longer body than it sends, is
// closed after the message time; one address holds at most its share of the table while another address still
// gets in; 20,000 pipelined requests over one connection are all answered while the heap stays bounded and UDP
// requests keep being answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#include <sanitizer/allocator_interface.h>
#define TVX_SANITIZER_HEAP 1
#endif
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/sipua_internal.h"
#include "peers/loopback.h"
#include "peers/tcp_peer.h"
#include "peers/udp_peer.h"
#include "support/stream_stack_fixture.h"
#include "transport/connection_table.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::bye_outside_dialog;
using sipua_test::eventually;

constexpr const char* kRefused = "SIP/2.0 481";

// Bytes the heap holds now; under a sanitizer its own count, which leaves out its quarantine of freed blocks.
size_t heap_in_use() {
#ifdef TVX_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A TCP connection to 127.0.0.1:port made from another loopback address.
peers::TcpPeer connect_from(const char* source, uint16_t port) {
  peers::UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  EXPECT_EQ(bind(socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in remote = peers::loopback_address(port);
  EXPECT_EQ(connect(socket.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
  return peers::TcpPeer(std::move(socket));
}

class StreamBounds : public sipua_test::StreamStackFixture {
 protected:
  void set(int option, int value) {
    locked([&] { ASSERT_EQ(sipua_set_option(option, &value), 0); });
  }

  std::string bye(const peers::TcpPeer& peer, const std::string& call_id) {
    return bye_outside_dialog("TCP", peer.local_port(), call_id);
  }
};

TEST_F(StreamBounds, SilentPeerIsClosedWhileKeepAlivesKeepAnotherOpen) {
  listen(false);
  set(SIPUA_OPT_STREAM_IDLE_TIME, 1500);
  peers::TcpPeer silent(listening_port());
  peers::TcpPeer pinging(listening_port());
  auto until = std::chrono::steady_clock::now() + 4s;
  bool silent_closed = false;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(pinging.send("\r\n\r\n"));
    silent_closed = silent_closed || silent.closed_within(300ms);
  }
  EXPECT_TRUE(silent_closed);
  EXPECT_TRUE(eventually([&] { return trace.count_containing("silent too long - close it") == 1; }));
  ASSERT_TRUE(pinging.send(bye(pinging, "tcp-pinging")));
  EXPECT_TRUE(pinging.receive_until(kRefused, 3s)) << pinging.received();
}

TEST_F(StreamBounds, UnfinishedMessageFreesItsSlot) {
  listen(false);
  set(SIPUA_OPT_STREAM_MESSAGE_TIME, 1500);
  peers::TcpPeer trickling(listening_port());
  peers::TcpPeer short_body(listening_port());
  const std::string request = bye(trickling, "tcp-trickle");
  std::string announced = bye(short_body, "tcp-short-body");
  announced.replace(announced.find("Content-Length: 0"), 17, "Content-Length: 500");
  ASSERT_TRUE(short_body.send(announced + "only a few bytes"));
  bool closed = false;
  for (size_t sent = 0; sent < request.size() && !closed; ++sent) {
    trickling.send(request.substr(sent, 1));
    closed = trickling.closed_within(100ms);
  }
  EXPECT_TRUE(closed || trickling.closed_within(3s));
  EXPECT_TRUE(short_body.closed_within(3s));
  EXPECT_EQ(trickling.count(kRefused), 0);
  EXPECT_EQ(trace.count_containing("did not finish its message in time - close it"), 2);
}

TEST_F(StreamBounds, OneAddressHoldsAtMostItsShare) {
  listen(false);
  constexpr int kShare = 3;
  set(SIPUA_OPT_STREAM_SHARE_PER_ADDRESS, kShare);
  std::vector<std::unique_ptr<peers::TcpPeer>> held;
  for (int i = 0; i < kShare; ++i) held.push_back(std::make_unique<peers::TcpPeer>(listening_port()));
  ASSERT_TRUE(eventually([&] { return trace.count("New TCP connection accepted\n") == kShare; }));
  peers::TcpPeer beyond(listening_port());
  EXPECT_TRUE(beyond.closed_within(3s));
  EXPECT_EQ(trace.count("TCP peer 127.0.0.1 holds its share of the connection table - new connection closed\n"), 1);

  peers::TcpPeer elsewhere = connect_from("127.0.0.2", static_cast<uint16_t>(listening_port()));
  ASSERT_TRUE(elsewhere.send(bye(elsewhere, "tcp-elsewhere")));
  EXPECT_TRUE(elsewhere.receive_until(kRefused, 3s)) << elsewhere.received();
  for (std::unique_ptr<peers::TcpPeer>& peer : held) {
    ASSERT_TRUE(peer->send(bye(*peer, "tcp-held")));
    EXPECT_TRUE(peer->receive_until(kRefused, 3s)) << peer->received();
  }
}

// Counts the answers arriving on a connection without keeping them: a flood's answers are tens of megabytes.
class AnswerCounter {
 public:
  explicit AnswerCounter(int socket) : socket_(socket) {}

  // Reads what arrives within the time; the number of answers so far.
  int read_for(std::chrono::milliseconds time) {
    auto until = std::chrono::steady_clock::now() + time;
    char buffer[65536];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd entry{socket_, POLLIN, 0};
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return answers_;
      ssize_t received = recv(socket_, buffer, sizeof buffer, 0);
      if (received <= 0) return answers_;
      count_in(std::string_view(buffer, static_cast<size_t>(received)));
    }
  }

 private:
  void count_in(std::string_view bytes) {
    tail_.append(bytes);
    for (size_t at = tail_.find(kRefused); at != std::string::npos; at = tail_.find(kRefused, at + 1)) ++answers_;
    size_t keep = std::string_view(kRefused).size() - 1;
    tail_.erase(0, tail_.size() > keep ? tail_.size() - keep : 0);
  }

  int socket_;
  std::string tail_;
  int answers_ = 0;
};

TEST_F(StreamBounds, PipelinedFloodIsAnsweredWithinABoundedHeapAndUdpGoesOn) {
  // The stack answers on UDP beside its TCP listener.
  tl_udp.family = AF_INET;
  tl_udp.port = 0;
  copy_text(tl_udp.interface, "127.0.0.1");
  ASSERT_EQ(tl_udp.tl_open(), 0);
  listen(false);
  constexpr int kRequests = 20000;
  // Without flow control every request is read and becomes a transaction at once, about 20 KB each (400 MB); with
  // it only those of the last second wait for their release.
  constexpr size_t kHeapBound = 256U << 20U;

  peers::UniqueFd flooding(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in stack_address = peers::loopback_address(static_cast<uint16_t>(listening_port()));
  ASSERT_EQ(connect(flooding.get(), reinterpret_cast<sockaddr*>(&stack_address), sizeof stack_address), 0);
  std::string flood;
  for (int i = 0; i < kRequests; ++i)
    flood += bye_outside_dialog("TCP", peers::bound_port(flooding.get()), "flood-" + std::to_string(i));
  const size_t heap_before = heap_in_use();
  std::thread writer([&] {
    for (std::string_view left = flood; !left.empty();) {
      ssize_t written = send(flooding.get(), left.data(), left.size(), MSG_NOSIGNAL);
      if (written <= 0) return;
      left.remove_prefix(static_cast<size_t>(written));
    }
  });

  AnswerCounter answers(flooding.get());
  peers::UdpPeer udp;
  size_t heap_peak = heap_before;
  int udp_asked = 0;
  int udp_answered = 0;
  auto deadline = std::chrono::steady_clock::now() + 100s;
  while (answers.read_for(100ms) < kRequests && std::chrono::steady_clock::now() < deadline) {
    heap_peak = std::max(heap_peak, heap_in_use());
    std::string call_id = "udp-beside-" + std::to_string(udp_asked++);
    udp.send_to(static_cast<uint16_t>(tl_udp.port), bye_outside_dialog("UDP", udp.port(), call_id));
    if (udp.receive_matching(2s, [&](const peers::Datagram& d) { return d.bytes.find(call_id) != std::string::npos; }))
      ++udp_answered;
  }
  writer.join();
  EXPECT_EQ(answers.read_for(0ms), kRequests);
  EXPECT_LT(heap_peak - heap_before, kHeapBound) << "peak heap growth in bytes";
  EXPECT_GT(udp_asked, 0);
  EXPECT_EQ(udp_answered, udp_asked);
}

}  // namespace
}  // namespace sipua
