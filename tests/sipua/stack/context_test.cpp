// Lifecycle of the stack context and its numbered options.
//
// Scenarios: init/listen/quit and a second quit; an init that runs out of memory at any of its allocations frees
// what it made and leaves a stopped stack; a second listen; unknown protocols; port 0
// gives the bound port; a socket handed over twice to a running stack replaces the worker and closes the socket
// it replaces; option table with texts cut to their fields; the DNS cache and the
// per-proxy public addresses (add, update, delete, full); the private-address prefixes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "core/sipua_internal.h"
#include "peers/port_holder.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "peers/unique_fd.h"
#include "sipua/sipua.h"
#include "support/failing_allocator.h"
#include "support/trace_capture.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::TraceCapture;

// Gives a test a stack that is initialised but not yet listening. The state under test is the
// global sipua_ctx, so TearDown has to quit before the next test's init. The trace is a member: it
// exists before SetUp runs and outlives TearDown, which lets it catch the lines of init and quit
// too. A test may quit and init again itself, as long as one more quit at the end does no harm.
class StackContext : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sipua_init(), 0); }
  void TearDown() override { sipua_quit(); }
  TraceCapture trace;
};

// The two gateway addresses are checked just for being filled, while the other defaults are
// compared exactly. No transport and port 0 mean that init alone opens no SIP socket; the tests
// that listen rely on it.
TEST_F(StackContext, InitGivesTheDocumentedDefaults) {
  EXPECT_STREQ(sipua_ctx.user_agent, "sipua/1.0.0");
  EXPECT_EQ(sipua_ctx.keep_alive, 17000);
  EXPECT_EQ(sipua_ctx.use_rport, 1);
  EXPECT_EQ(sipua_ctx.dns_capabilities, 1);
  EXPECT_STREQ(sipua_ctx.event_package, "dialog");
  EXPECT_NE(sipua_ctx.ipv4_for_gateway[0], '\0');
  EXPECT_NE(sipua_ctx.ipv6_for_gateway[0], '\0');
  EXPECT_EQ(sipua_ctx.fixed.transport, nullptr);
  EXPECT_EQ(sipua_get_sip_port(), 0);
}

// A count of one after two quits shows that the quit of a running stack does not write this line
// and the quit of a stopped one does.
TEST_F(StackContext, SecondQuitOnlyTraces) {
  sipua_quit();
  EXPECT_EQ(stack_stop_state(), -1);
  sipua_quit();
  EXPECT_EQ(trace.count("sipua: already stopped!\n"), 1);
  // The fixture's TearDown quits a third time: still harmless.
}

// Uses no fixture, since the test must make the init calls itself. Round nth lets the nth
// allocation inside init fail, so the failure moves one allocation further each time. If init made
// 8 allocations, rounds 1 to 8 would hit one and round 9 would find none left to fail and end the
// loop.
TEST(StackInit, RunningOutOfMemoryAnywhereFreesWhatWasMadeAndLeavesTheStackStopped) {
  TraceCapture trace;
  int failed_inits = 0;
  for (int nth = 1;; ++nth) {
    int result = SIPUA_OK;
    bool reached = sipua_test::with_allocation_failing(nth, [&] { result = sipua_init(); });
    // Success has two meanings here. With no allocation reached, the whole of init has been
    // covered and the loop ends. With one reached, init got by without that memory, and the next
    // allocation is tried. Both need the quit first, because the next round must start from a
    // stopped stack.
    if (result == SIPUA_OK) {
      sipua_quit();
      if (!reached) break;
      continue;
    }
    ++failed_inits;
    // A failed init must look like a stack after quit: the same stop state, a lock that is
    // refused, and a null user agent instead of a pointer to freed text.
    EXPECT_EQ(stack_stop_state(), -1) << "allocation " << nth;
    EXPECT_EQ(sipua_lock(), SIPUA_WRONG_STATE) << "allocation " << nth;
    EXPECT_EQ(sipua_ctx.user_agent, nullptr) << "allocation " << nth;
    // Dropping the earlier lines makes the count of one below belong to this round's quit.
    trace.clear();
    sipua_quit();
    EXPECT_EQ(trace.count("sipua: already stopped!\n"), 1) << "allocation " << nth;
  }
  // The user agent, the condition, the transaction stack, the two pipes and the queue each allocate.
  EXPECT_GE(failed_inits, 6);
  // What was made before each failure is freed: LeakSanitizer fails the test otherwise.
}

// Port 0 lets the system choose, so the test can compare the places that report the port with each
// other but not with a fixed number. The masquerade contact gives the port as text and leaves the
// address empty; no public address has been set at this point.
TEST_F(StackContext, ListenOnPortZeroWritesTheBoundPortAndStartsTheWorker) {
  ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  EXPECT_EQ(sipua_ctx.fixed.transport, &tl_udp);
  EXPECT_STREQ(sipua_ctx.fixed.transport_name, "UDP");
  EXPECT_GT(tl_udp.port, 0);
  EXPECT_EQ(sipua_get_sip_port(), tl_udp.port);
  EXPECT_TRUE(worker_exists());
  char address[64];
  char port[16];
  tl_udp.tl_get_masquerade_contact(address, sizeof address, port, sizeof port);
  EXPECT_STREQ(address, "");
  EXPECT_EQ(std::stoi(port), tl_udp.port);
}

// The refused protocol comes first to show that a bad argument does not use up the single listen:
// the valid call after it still succeeds. The last check shows that the refused second listen left
// the bound port alone.
TEST_F(StackContext, SecondListenIsRefusedAndUnknownProtocolsAreBadArguments) {
  EXPECT_EQ(sipua_listen_addr(132, nullptr, 0, AF_INET, 0), SIPUA_BADPARAMETER);
  ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  int port = tl_udp.port;
  EXPECT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), SIPUA_WRONG_STATE);
  EXPECT_EQ(trace.count("sipua: already listening somewhere\n"), 1);
  EXPECT_EQ(tl_udp.port, port);
}

// The first listen serves to find a free port, and the quit releases it so that a plain socket can
// take it. The listen on port 0 at the end would give SIPUA_WRONG_STATE if the failed one had left
// its transport set. The holder must stay open until the failing listen has returned.
TEST_F(StackContext, ListenOnAPortInUseFailsAndLeavesNoTransport) {
  ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  int taken = tl_udp.port;
  sipua_quit();
  // A second stack cannot have the port while another socket holds it.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(taken));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(sipua_init(), 0);
  EXPECT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", taken, AF_INET, 0), -1);
  EXPECT_EQ(sipua_ctx.fixed.transport, nullptr);
  EXPECT_GE(trace.count_containing("sipua: Cannot bind on port: "), 1);
  EXPECT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  close(holder);
}

// Binds a loopback socket with sin_port left at 0 and reads back the port the system chose,
// converted to host byte order. The caller owns the returned descriptor.
int bound_udp_socket(uint16_t* port) {
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // getsockname takes the buffer size from this variable and writes the real length into it, so it
  // must be set before the call.
  socklen_t length = sizeof address;
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return sock;
}

// An INFO outside any dialog is answered 481 by the stack itself: proof that a worker reads the socket.
bool answers_on(uint16_t port) {
  // The peer's own port goes into the Via, which is where the answer is sent. The probed port goes
  // into the branch and the Call-ID, so probes of different ports are not taken for one
  // transaction.
  peers::UdpPeer peer;
  const std::string info =
      "INFO sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port()) +
      ";branch=z9hG4bKsock" + std::to_string(port) +
      "\r\nFrom: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>\r\n"
      "Call-ID: socket-" +
      std::to_string(port) + "\r\nCSeq: 1 INFO\r\nContent-Length: 0\r\n\r\n";
  peer.send_to(port, info);
  // Matching on 481 keeps another datagram from counting as the answer. A port where nobody reads
  // costs the full 3 seconds before the result is false.
  return peer.receive_matching(3000ms, [](const peers::Datagram& d) { return peers::status_code(d.bytes) == 481; })
      .has_value();
}

// Round 0 replaces the socket opened by the listen, round 1 the one handed over in round 0. The
// two need different proofs that the old socket is gone, because the test holds a copy of the
// second but not of the first.
TEST_F(StackContext, ASocketHandedOverTwiceToARunningStackReplacesTheWorkerAndTheSocket) {
  ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  // A copy of each handed socket keeps its port bound after the stack closed its own, so that nobody else answers
  // there.
  tvx::UniqueFd kept_bound;
  for (int round = 0; round < 2; ++round) {
    uint16_t port = 0;
    // Must be read before the handover, which changes the port the stack reports.
    const auto replaced = static_cast<uint16_t>(tl_udp.port);
    int sock = bound_udp_socket(&port);
    // The duplicate refers to the same bound socket, so the port stays taken when the stack closes
    // its descriptor. It has to be made before the handover, after which the descriptor belongs to
    // the stack.
    tvx::UniqueFd copy(dup(sock));
    // Runs on a thread of its own so that the time until it returns can be measured, as the call
    // has to replace a worker that is still running.
    auto handing = std::async(std::launch::async, [&] { return sipua_set_socket(IPPROTO_UDP, sock, port); });
    ASSERT_EQ(handing.wait_for(3000ms), std::future_status::ready);
    EXPECT_EQ(handing.get(), 0);
    EXPECT_TRUE(worker_exists());
    EXPECT_EQ(sipua_get_sip_port(), port);
    EXPECT_TRUE(answers_on(port));
    // In round 0 kept_bound is empty and the old port must no longer be held by this process. In
    // round 1 the copy itself holds the old port, so that check would fail even after a correct
    // close; silence on the port is checked instead.
    if (kept_bound.valid()) {
      EXPECT_FALSE(answers_on(replaced)) << "the replaced socket still answers";
    } else {
      EXPECT_FALSE(peers::holds_port(getpid(), SOCK_DGRAM, replaced)) << "the socket of the listen is still open";
    }
    // Comes after the checks, since the copy from round 0 must keep its port bound until round 1
    // has probed it.
    kept_bound = std::move(copy);
  }
  // The fixture's quit joins the last worker only.
}

// keep_alive is changed to 5 beforehand, so 17000 afterwards proves that init writes the default
// again. The last listen would be refused if quit had left the old transport in place.
TEST_F(StackContext, InitAgainAfterQuitStartsFresh) {
  int keep_alive = 5;
  ASSERT_EQ(sipua_set_option(SIPUA_OPT_KEEP_ALIVE, &keep_alive), 0);
  ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  sipua_quit();
  ASSERT_EQ(sipua_init(), 0);
  EXPECT_EQ(sipua_ctx.keep_alive, 17000);
  EXPECT_EQ(sipua_ctx.stream_idle_time, 64000);
  EXPECT_EQ(sipua_ctx.stream_message_time, 32000);
  EXPECT_EQ(sipua_ctx.stream_share_per_address, 50);
  EXPECT_EQ(sipua_ctx.live_transactions, 20000);
  EXPECT_EQ(stack_stop_state(), 0);
  EXPECT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
}

// Changing the caller's buffer after the call would show in the stack's text if it had kept the
// pointer.
TEST_F(StackContext, UserAgentIsReplacedByACopy) {
  std::string text = "Tavrinolex/1.0";
  sipua_set_user_agent(text.c_str());
  text[0] = 'X';
  EXPECT_STREQ(sipua_ctx.user_agent, "Tavrinolex/1.0");
}

TEST_F(StackContext, NumberOptionsSetTheirFields) {
  struct number_case {
    int option;
    int* field;
  };
  const number_case cases[] = {
      {.option = SIPUA_OPT_KEEP_ALIVE, .field = &sipua_ctx.keep_alive},
      {.option = SIPUA_OPT_LEARN_PORT, .field = &sipua_ctx.learn_port},
      {.option = SIPUA_OPT_HTTP_PORT, .field = &sipua_ctx.http_port},
      {.option = SIPUA_OPT_DONT_SEND_101, .field = &sipua_ctx.dont_send_101},
      {.option = SIPUA_OPT_USE_RPORT, .field = &sipua_ctx.use_rport},
      {.option = SIPUA_OPT_DNS_CAPABILITIES, .field = &sipua_ctx.dns_capabilities},
      {.option = SIPUA_OPT_STREAM_IDLE_TIME, .field = &sipua_ctx.stream_idle_time},
      {.option = SIPUA_OPT_STREAM_MESSAGE_TIME, .field = &sipua_ctx.stream_message_time},
      {.option = SIPUA_OPT_STREAM_SHARE_PER_ADDRESS, .field = &sipua_ctx.stream_share_per_address},
      {.option = SIPUA_OPT_LIVE_TRANSACTIONS, .field = &sipua_ctx.live_transactions},
  };
  for (const number_case& tested : cases) {
    // The value differs per option, so a number left over from another row cannot pass. It also
    // fixes the trace expected below: 4245 is 4242 plus 3, the number of SIPUA_OPT_HTTP_PORT.
    int value = 4242 + tested.option;
    EXPECT_EQ(sipua_set_option(tested.option, &value), 0) << tested.option;
    EXPECT_EQ(*tested.field, value) << tested.option;
    EXPECT_EQ(sipua_set_option(tested.option, nullptr), SIPUA_BADPARAMETER) << tested.option;
  }
  EXPECT_EQ(trace.count("sipua option set: http_port:4245!\n"), 1);
}

// Null empties a text option, whereas the number options refuse it. The order of the calls
// matters: null comes last, on a field that is full, so that the emptying can be seen. Of the 300
// characters 255 are kept, which with the terminator takes 256 bytes.
TEST_F(StackContext, TextOptionsAreCutTo255CharactersAndEmptiedByNull) {
  struct text_case {
    int option;
    const char* field;
    const char* trace_prefix;
  };
  const text_case cases[] = {
      {.option = SIPUA_OPT_HTTP_PROXY, .field = sipua_ctx.http_proxy, .trace_prefix = "sipua option set: http_proxy:"},
      {.option = SIPUA_OPT_HTTP_OUTBOUND_PROXY,
       .field = sipua_ctx.http_outbound_proxy,
       .trace_prefix = "sipua option set: http_outbound_proxy:"},
      {.option = SIPUA_OPT_IPV4_FOR_GATEWAY,
       .field = sipua_ctx.ipv4_for_gateway,
       .trace_prefix = "sipua option set: ipv4_for_gateway:"},
      {.option = SIPUA_OPT_EVENT_PACKAGE,
       .field = sipua_ctx.event_package,
       .trace_prefix = "sipua option set: event_package:"},
      {.option = SIPUA_OPT_IPV6_FOR_GATEWAY,
       .field = sipua_ctx.ipv6_for_gateway,
       .trace_prefix = "sipua option set: ipv6_for_gateway:"},
  };
  const std::string long_text(300, 'a');
  for (const text_case& tested : cases) {
    EXPECT_EQ(sipua_set_option(tested.option, "presence"), 0);
    EXPECT_STREQ(tested.field, "presence");
    EXPECT_EQ(trace.count(std::string(tested.trace_prefix) + "presence!\n"), 1);
    EXPECT_EQ(sipua_set_option(tested.option, long_text.c_str()), 0);
    EXPECT_EQ(std::string(tested.field), long_text.substr(0, 255));
    EXPECT_EQ(sipua_set_option(tested.option, nullptr), 0);
    EXPECT_STREQ(tested.field, "");
  }
}

// The pointer is valid for 0, 19 and -1, so the number itself must be the reason for the refusal.
// SIPUA_OPT_OPTIONS_ANSWER is refused with a null argument; the test says nothing about a call
// with a value.
TEST_F(StackContext, OptionNumbersOutsideTheTableAreBadArguments) {
  int value = 1;
  EXPECT_EQ(sipua_set_option(0, &value), SIPUA_BADPARAMETER);
  EXPECT_EQ(sipua_set_option(19, &value), SIPUA_BADPARAMETER);
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_OPTIONS_ANSWER, nullptr), SIPUA_BADPARAMETER);
  EXPECT_EQ(sipua_set_option(-1, &value), SIPUA_BADPARAMETER);
}

// Builds the argument of SIPUA_OPT_DNS_CACHE. The texts are copied into the entry's own arrays, so
// temporaries may be passed. An empty ip asks for the host to be deleted.
sipua_dns_cache dns(const std::string& host, const std::string& ip) {
  sipua_dns_cache entry{};
  copy_text(entry.host, host.c_str());
  copy_text(entry.ip, ip.c_str());
  return entry;
}

// The host is matched without regard to case, and an update keeps the spelling first stored, which
// is why the traces still say Proxy.Example after proxy.example was passed.
TEST_F(StackContext, DnsCacheAddsUpdatesDeletesAndFillsUp) {
  sipua_dns_cache entry = dns("Proxy.Example", "192.0.2.1");
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), 0);
  EXPECT_EQ(trace.count("sipua option set: dns cache added:Proxy.Example -> 192.0.2.1\n"), 1);
  entry = dns("proxy.example", "192.0.2.2");
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), 0);
  EXPECT_STREQ(sipua_ctx.dns_cache[0].ip, "192.0.2.2");
  EXPECT_EQ(trace.count("sipua option set: dns cache updated:Proxy.Example -> 192.0.2.2\n"), 1);
  entry = dns("PROXY.example", "");
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), 0);
  EXPECT_EQ(sipua_ctx.dns_cache[0].host[0], '\0');
  EXPECT_EQ(trace.count("sipua option set: dns cache deleted :Proxy.Example\n"), 1);

  // Deleting a host that is not cached, an empty host and a null entry are argument errors, unlike
  // the full table below, which has its own code.
  entry = dns("unknown.example", "");
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), SIPUA_BADPARAMETER);
  entry = dns("", "192.0.2.9");
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), SIPUA_BADPARAMETER);
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, nullptr), SIPUA_BADPARAMETER);

  // The ten hosts fit because the deletion above freed slot 0; otherwise host9 would already be
  // refused. They fill slots 0 to 9 in order, and the eleventh must not overwrite the last one.
  for (int host = 0; host < 10; ++host) {
    entry = dns("host" + std::to_string(host), "192.0.2.10");
    EXPECT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), 0);
  }
  entry = dns("eleventh", "192.0.2.11");
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), SIPUA_UNDEFINED_ERROR);
  EXPECT_STREQ(sipua_ctx.dns_cache[9].host, "host9");
}

// The proxy host is the key, compared without regard to case, and the first spelling stays stored.
// An empty nat_ip deletes the entry even though nat_port still holds 40002. Repeating the deletion
// finds no entry and is therefore a bad argument.
TEST_F(StackContext, AccountInfoAddsUpdatesAndDeletesByProxyHost) {
  sipua_account_info entry{};
  copy_text(entry.proxy, "sip.example");
  copy_text(entry.nat_ip, "198.51.100.7");
  entry.nat_port = 40000;
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_ACCOUNT_INFO, &entry), 0);
  EXPECT_EQ(trace.count("sipua option set: account info added:sip.example -> 198.51.100.7:40000\n"), 1);
  entry.nat_port = 40002;
  copy_text(entry.proxy, "SIP.example");
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_ACCOUNT_INFO, &entry), 0);
  EXPECT_EQ(sipua_ctx.account_info[0].nat_port, 40002);
  EXPECT_EQ(trace.count("sipua option set: account info updated:sip.example -> 198.51.100.7:40002\n"), 1);
  entry.nat_ip[0] = '\0';
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_ACCOUNT_INFO, &entry), 0);
  EXPECT_EQ(sipua_ctx.account_info[0].proxy[0], '\0');
  EXPECT_EQ(sipua_set_option(SIPUA_OPT_ACCOUNT_INFO, &entry), SIPUA_BADPARAMETER);
}

TEST(PublicAddress, PrivateRangesArePlainPrefixes) {
  struct address_case {
    const char* address;
    int is_public;
  };
  const address_case cases[] = {
      {.address = "172.15.0.1", .is_public = 1},  {.address = "172.32.0.1", .is_public = 1},
      {.address = "192.169.0.1", .is_public = 1}, {.address = "8.8.8.8", .is_public = 1},
      {.address = "172.16.0.1", .is_public = 0},  {.address = "172.31.255.255", .is_public = 0},
      {.address = "10.1.1.1", .is_public = 0},    {.address = "169.254.1.1", .is_public = 0},
      {.address = "192.168.0.1", .is_public = 0}, {.address = "192.1680.1.1", .is_public = 0},
      {.address = "1.10.0.1", .is_public = 1},    {.address = "", .is_public = 1},
  };
  for (const address_case& tested : cases)
    EXPECT_EQ(sipua_is_public_address(tested.address), tested.is_public) << tested.address;
}

}  // namespace
}  // namespace sipua
