// The UDP transport against a scripted loopback peer.
//
// Scenarios: keep-alive datagrams (exactly 6A 61 4B 00, one period apart, none with period 0,
// only to registrars a REGISTER went to); datagrams under 6 bytes are dropped, 6 bytes and more
// are handed to the parser, only the first 4000 bytes of a larger one are read; sending to the
// Request-URI without a pre-loaded Route outside dialogs (RFC 3261 8.1.2); the Via protocol
// helpers; Contact ports rewritten towards the masquerade address; a burst from several peers, answered in
// batches, each answer at its own sender.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/sipua_internal.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "register/registration.h"
#include "registration_by_hand.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::eventually;
using sipua_test::parse_sip;

// Builds a request outside any dialog, as To has no tag. Each extra header must end with its own
// CRLF. Other tests find and replace the Via address and branch, the To header and the Call-ID by
// their exact text and length, so a change here must be carried over to them.
std::string options_to(int port, const std::string& extra_headers = "") {
  return "OPTIONS sip:bob@127.0.0.1:" + std::to_string(port) +
         " SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKudp1\r\n"
         "From: <sip:alice@127.0.0.1>;tag=1\r\n"
         "To: <sip:bob@127.0.0.1>\r\n"
         "Call-ID: udp-test-1\r\n"
         "CSeq: 1 OPTIONS\r\n" +
         extra_headers + "Content-Length: 0\r\n\r\n";
}

class UdpTransport : public sipua_test::StackFixture {
 protected:
  // The keep-alive state and the moved clock would outlast the fixture, so both are reset after
  // the base teardown and the next test starts without them.
  void TearDown() override {
    StackFixture::TearDown();
    reset_keep_alive();
    sipua_clock_reset();
  }

  // A registration whose registrar is the peer, as after its first REGISTER over UDP.
  void add_registration_at(const peers::UdpPeer& registrar) {
    // The worker thread runs beside the test, so the registration list is changed through
    // locked().
    locked([&] { sipua_test::list_registration_at(registrar.port()); });
  }

  void set_keep_alive(int milliseconds) {
    locked([&] { sipua_set_option(SIPUA_OPT_KEEP_ALIVE, &milliseconds); });
  }

  // Keeps the worker stepping quickly, as traffic would, for at most `during` or until `done`.
  void keep_worker_busy(std::chrono::milliseconds during, const std::atomic<bool>& done = std::atomic<bool>{false}) {
    // The deadline uses the real steady clock and not the stack's, so moving the stack's clock
    // does not end the loop early. With the default flag, which stays false, the loop runs for its
    // full time.
    auto until = std::chrono::steady_clock::now() + during;
    while (!done && std::chrono::steady_clock::now() < until) {
      __sipua_wakeup();
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST_F(UdpTransport, KeepAlivesAreFourBytesOnePeriodApart) {
  // The period is read on the stack's clock, which the test moves: a minute each, far longer than the run takes, so
  // that only the test's moves make a keep-alive due, however late a loaded machine steps the worker.
  constexpr int kPeriodSeconds = 60;
  // Ten seconds short of the period: a move of 50 must bring nothing, and the further move of 10
  // completes the 60 and makes the next datagram due.
  constexpr int kEarlySeconds = 50;
  peers::UdpPeer registrar;
  set_keep_alive(kPeriodSeconds * 1000);
  add_registration_at(registrar);
  std::atomic<bool> done{false};
  // From here to the join the checks are EXPECT and not ASSERT. A fatal check would return with
  // the thread still joinable, and the destructor of std::thread would then end the whole program.
  std::thread busy([&] { keep_worker_busy(60s, done); });
  std::vector<std::string> received;
  // Keeps every datagram it sees, including one that came too early, so that the final count and
  // the byte comparison cover them all.
  const auto next = [&](std::chrono::milliseconds within) -> bool {
    std::optional<peers::Datagram> datagram = registrar.receive(within);
    if (datagram) received.push_back(datagram->bytes);
    return datagram.has_value();
  };
  // The first is due one period after the worker's first step with the option, which may come after a move.
  bool first = false;
  // If the worker takes its first step only after the first move, that move does not count towards
  // the period and the second one makes the keep-alive due. The loop stops at the first datagram
  // so that no further move disturbs the gaps measured below.
  for (int move = 0; move < 3 && !first; ++move) {
    sipua_clock_advance(kPeriodSeconds);
    first = next(3s);
  }
  EXPECT_TRUE(first) << "none once a period passed";
  // Skipped when the first keep-alive never came, since a gap can only be measured from a datagram
  // that was sent.
  for (int gap = 0; first && gap < 2; ++gap) {
    sipua_clock_advance(kEarlySeconds);
    EXPECT_FALSE(next(300ms)) << "one came before its period";
    sipua_clock_advance(kPeriodSeconds - kEarlySeconds);
    EXPECT_TRUE(next(10s)) << "none once the period passed";
  }
  // Must be set before the join, which would otherwise wait for the remainder of the 60 seconds.
  done = true;
  busy.join();

  // One from the opening loop and one for each of the two gaps.
  EXPECT_EQ(received.size(), 3u);
  // The explicit length keeps the zero byte at the end; built from the plain literal, the string
  // would have three bytes and never match.
  for (const std::string& bytes : received) EXPECT_EQ(bytes, std::string("jaK\0", 4));
  EXPECT_GE(trace.count("sipua: Keep Alive sent on UDP!\n"), 3);
}

TEST_F(UdpTransport, NoKeepAlivesWithPeriodZero) {
  peers::UdpPeer registrar;
  set_keep_alive(0);
  add_registration_at(registrar);
  // The worker is kept stepping for 800 ms, longer than the 700 ms of listening, so the silence is
  // not merely that of an idle worker.
  std::thread busy([&] { keep_worker_busy(800ms); });
  EXPECT_TRUE(registrar.receive_all(700ms).empty());
  busy.join();
}

TEST_F(UdpTransport, RegistrarAddressIsKeptOnlyWithKeepAlivesOn) {
  peers::UdpPeer registrar;
  const std::string text = "REGISTER sip:127.0.0.1:" + std::to_string(registrar.port()) +
                           " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKreg1\r\n"
                           "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\n"
                           "Call-ID: udp-reg-1\r\nCSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n";
  // Runs the same send with keep-alives off and on. The address length must stay zero for period 0
  // and become positive for 20000, while the REGISTER itself goes out both times.
  for (int period : {0, 20000}) {
    set_keep_alive(period);
    locked([&] {
      auto* registration = static_cast<sipua_reg*>(osip_malloc(sizeof(sipua_reg)));
      *registration = sipua_reg{};
      // release() gives up the test's ownership, because the request now belongs to the
      // transaction; a smart pointer still holding it would free it a second time.
      osip_message_t* request = parse_sip(text).release();
      ASSERT_EQ(_sipua_transaction_init(&registration->last_tr, NICT, sipua_ctx.fixed.osip, request), 0);
      registration->last_tr->orig_request = request;  // as the machine does when it sends the request
      // Puts the registration at the head of the stack's list, from where it is reachable after
      // the lambda ends, so the test does not free it.
      registration->next = sipua_ctx.registrations;
      sipua_ctx.registrations = registration;
      // No host and port 0 are passed, so the destination is taken from the Request-URI, which
      // carries the registrar's port.
      EXPECT_EQ(tl_udp.tl_send_message(registration->last_tr, request, nullptr, 0, 0), 0);
      EXPECT_EQ(registration->registrar_addr_len > 0, period > 0) << period;
    });
    // Takes this round's REGISTER off the socket, so that the next round cannot pass by reading
    // the earlier one.
    ASSERT_TRUE(registrar.receive(2s).has_value());
  }
}

TEST_F(UdpTransport, ShortDatagramsAreDroppedAndLongerOnesHandedToTheParser) {
  peers::UdpPeer peer;
  // Lengths 0 to 5 make six datagrams, hence the six traces awaited next. The first is an empty
  // datagram, which UDP allows.
  for (size_t length = 0; length < 6; ++length) peer.send_to(stack_port(), std::string(length, 'x'));
  ASSERT_TRUE(eventually([&] { return trace.count("Dummy SIP message received\n") == 6; }));
  // Six bytes are the shortest length that gets past the drop. The parse error shows that the
  // datagram reached the parser, even though it holds no SIP message.
  peer.send_to(stack_port(), "xxxxxx");
  ASSERT_TRUE(eventually([&] { return trace.count("could not parse message\n") == 1; }));
  peer.send_to(stack_port(), options_to(stack_port()));
  EXPECT_TRUE(eventually([&] { return trace.count("MESSAGE REC. CALLID:udp-test-1\n") == 1; }));
}

TEST_F(UdpTransport, OnlyTheFirst4000BytesOfADatagramAreRead) {
  peers::UdpPeer peer;
  std::string large = options_to(stack_port());
  // Pads the request with 'b' to exactly 5000 bytes, so that 1000 lie beyond the limit.
  // Content-Length is already written as 0, so the padding follows the headers without altering
  // them.
  large += std::string(5000 - large.size(), 'b');
  peer.send_to(stack_port(), large);
  ASSERT_TRUE(eventually([&] { return trace.count_containing("Received message: \n") == 1; }));
  // The trace repeats the bytes as they were read, so comparing the whole line shows both that the
  // first 4000 are intact and that nothing after them was taken.
  for (const sipua_test::trace_line& line : trace.lines())
    if (line.text.rfind("Received message: \n", 0) == 0)
      EXPECT_EQ(line.text, "Received message: \n" + large.substr(0, 4000) + "\n");
}

TEST_F(UdpTransport, GarbageDatagramsNeverStopTheWorker) {
  peers::UdpPeer peer;
  // The first entry needs its length of 8, or the zero bytes would make it empty and it would be
  // dropped as too short. The run of 0xff has 3999 bytes, one below the read limit, so it is taken
  // whole.
  const std::string garbage[] = {std::string("\0\0\0\0\0\0\0\0", 8), "SIP/2.0 200\r\n\r\n", "INVITE\r\n\r\n",
                                 std::string(3999, '\xff'), "REGISTER sip: SIP/2.0\r\nVia: \r\n\r\n"};
  for (const std::string& datagram : garbage) peer.send_to(stack_port(), datagram);
  // A valid request goes last; its trace shows that the worker is still reading and parsing after
  // all the garbage.
  peer.send_to(stack_port(), options_to(stack_port()));
  EXPECT_TRUE(eventually([&] { return trace.count("MESSAGE REC. CALLID:udp-test-1\n") == 1; }));
}

// More requests at once from several peers than one read or one held batch takes: the worker sends each step's
// answers together, and every answer still reaches the peer whose request it answers.
TEST_F(UdpTransport, ABurstFromSeveralPeersGetsEveryAnswerAtItsOwnSender) {
  int status = 200;
  // The callback reads the status through its context pointer each time it is asked, so the local
  // variable has to stay alive while requests are being answered.
  sipua_options_rule rule{.status = [](void* context) { return *static_cast<int*>(context); }, .context = &status};
  locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_OPTIONS_ANSWER, &rule), 0); });
  constexpr int kPeers = 3;
  constexpr int kEach = 40;
  std::vector<std::unique_ptr<peers::UdpPeer>> senders;
  for (int index = 0; index < kPeers; ++index) senders.push_back(std::make_unique<peers::UdpPeer>());
  auto call_id = [](int sender, int request) {
    return "burst-" + std::to_string(sender) + "-" + std::to_string(request);
  };
  // The senders take turns within each round, so neighbouring datagrams come from different peers.
  // A batch of answers then has mixed destinations, which is the case where an answer could go to
  // the wrong one. In all 3 * 40 = 120 requests are sent.
  for (int request = 0; request < kEach; ++request) {
    for (int sender = 0; sender < kPeers; ++sender) {
      std::string text = options_to(stack_port());
      const std::string id = call_id(sender, request);
      // 33 is the length of the text searched for. The Via gets the sender's own port, and a
      // branch of its own for each request; with a shared branch the requests could be taken for
      // retransmissions of one transaction.
      text.replace(text.find("127.0.0.1:5070;branch=z9hG4bKudp1"), 33,
                   "127.0.0.1:" + std::to_string(senders[sender]->port()) + ";branch=z9hG4bK" + id);
      text.replace(text.find("udp-test-1"), 10, id);
      ASSERT_TRUE(senders[sender]->send_to(stack_port(), text));
    }
  }
  for (int sender = 0; sender < kPeers; ++sender) {
    // A set counts a repeated answer once, so duplicates cannot make up for a missing one.
    std::set<std::string> answered;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (answered.size() < kEach && std::chrono::steady_clock::now() < deadline) {
      std::optional<peers::Datagram> answer = senders[sender]->receive(1s);
      // One second without a datagram is not yet a failure; the loop keeps trying until all 40 are
      // in or the deadline passes.
      if (!answer.has_value()) continue;
      EXPECT_EQ(peers::status_code(answer->bytes), 200);
      const std::string id = peers::header_value(answer->bytes, "Call-ID").value_or("");
      // The id must begin with this sender's prefix, for example "burst-1-" for sender 1. An
      // answer without a Call-ID gives an empty string and fails here too.
      EXPECT_EQ(id.rfind("burst-" + std::to_string(sender) + "-", 0), 0U) << "answer at the wrong peer: " << id;
      answered.insert(id);
    }
    EXPECT_EQ(answered.size(), static_cast<size_t>(kEach)) << "peer " << sender;
  }
}

TEST_F(UdpTransport, SendingGoesToTheRequestUriAndHidesAPreloadedRoute) {
  peers::UdpPeer peer;
  auto request = parse_sip(options_to(peer.port(), "Route: <sip:proxy.invalid;lr>\r\n"));
  // Without host and port the Request-URI decides the destination. The Route names a host under
  // .invalid, which is reserved never to resolve, so following it could not have reached the peer.
  locked([&] { EXPECT_EQ(tl_udp.tl_send_message(nullptr, request.get(), nullptr, 0, 0), 0); });
  auto datagram = peer.receive(2s);
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(peers::first_line(datagram->bytes),
            "OPTIONS sip:bob@127.0.0.1:" + std::to_string(peer.port()) + " SIP/2.0");
  EXPECT_FALSE(peers::header_value(datagram->bytes, "Route").has_value());
  // The Route is left out of the sent bytes only; the caller's message still holds it after the
  // send.
  EXPECT_EQ(osip_list_size(&request->routes), 1);
  EXPECT_EQ(trace.count_containing("Message sent: (to dest=127.0.0.1:" + std::to_string(peer.port()) + ")\n"), 1);
}

TEST_F(UdpTransport, ARouteInsideADialogIsSent) {
  peers::UdpPeer peer;
  std::string text = options_to(peer.port(), "Route: <sip:proxy.invalid;lr>\r\n");
  // The tag in To is what puts the request inside a dialog. The length 23 covers the header up to
  // the closing bracket, leaving the line end in place.
  text.replace(text.find("To: <sip:bob@127.0.0.1>"), 23, "To: <sip:bob@127.0.0.1>;tag=9");
  auto request = parse_sip(text);
  // Host and port are given here, so the destination does not depend on the Route and the test
  // looks only at whether the header is sent.
  locked([&] { EXPECT_EQ(tl_udp.tl_send_message(nullptr, request.get(), "127.0.0.1", peer.port(), 0), 0); });
  auto datagram = peer.receive(2s);
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(peers::header_value(datagram->bytes, "Route").value_or(""), "<sip:proxy.invalid;lr>");
}

TEST_F(UdpTransport, AnUnresolvableDestinationFailsTheSend) {
  auto request = parse_sip(options_to(5060));
  locked([&] { EXPECT_EQ(tl_udp.tl_send_message(nullptr, request.get(), "host.invalid", 5060, 0), -1); });
}

TEST_F(UdpTransport, TopViaProtocolIsReadAndReplaced) {
  auto owned = parse_sip(options_to(5060));
  osip_message_t* request = owned.get();
  EXPECT_STREQ(_sipua_transport_protocol(request), "UDP");
  EXPECT_EQ(_sipua_find_protocol(request), IPPROTO_UDP);
  auto* via = static_cast<osip_via_t*>(osip_list_get(&request->vias, 0));
  // The pointer is kept, not a copy of the text: the later comparison is of addresses and so shows
  // that the string was not even replaced by an equal one.
  const char* before = via->protocol;
  EXPECT_EQ(sipua_transport_set(request, "udp"), 0);
  EXPECT_EQ(via->protocol, before);  // the same name in another case leaves the message alone
  EXPECT_EQ(sipua_transport_set(request, "TLS"), 0);
  EXPECT_STREQ(_sipua_transport_protocol(request), "TLS");
  // Only UDP and TCP have a protocol number to report here; for TLS the lookup gives -1 although
  // the name itself is read correctly.
  EXPECT_EQ(_sipua_find_protocol(request), -1);
  EXPECT_EQ(sipua_transport_set(request, "TCP"), 0);
  EXPECT_EQ(_sipua_find_protocol(request), IPPROTO_TCP);

  // A message with no Via at all must give a null name and a failed replacement. It is made by
  // hand, not by parse_sip(), so it is also freed by hand.
  osip_message_t* without_via = nullptr;
  osip_message_init(&without_via);
  EXPECT_EQ(_sipua_transport_protocol(without_via), nullptr);
  EXPECT_EQ(sipua_transport_set(without_via, "UDP"), -1);
  osip_message_free(without_via);
}

TEST_F(UdpTransport, ContactPortsFollowTheMasqueradeAddress) {
  struct contact_case {
    const char* contact;
    const char* masquerade_port_text;
    const char* expected;
  };
  // Port 40000 is added when the Contact has none and replaces 5070 when it has one. The default
  // 5060 is not written out. The last row has another host than the masquerade address, so it
  // keeps its port.
  const contact_case cases[] = {
      {.contact = "<sip:alice@203.0.113.5>",
       .masquerade_port_text = "40000",
       .expected = "<sip:alice@203.0.113.5:40000>"},
      {.contact = "<sip:alice@203.0.113.5>", .masquerade_port_text = "5060", .expected = "<sip:alice@203.0.113.5>"},
      {.contact = "<sip:alice@203.0.113.5:5070>",
       .masquerade_port_text = "40000",
       .expected = "<sip:alice@203.0.113.5:40000>"},
      {.contact = "<sip:alice@198.51.100.1:5070>",
       .masquerade_port_text = "40000",
       .expected = "<sip:alice@198.51.100.1:5070>"},
  };
  for (const contact_case& tested : cases) {
    sipua_masquerade_contact("203.0.113.5", std::stoi(tested.masquerade_port_text));
    auto request = parse_sip(options_to(5060, std::string("Contact: ") + tested.contact + "\r\n"));
    // The result is 0 for every row, including those where the Contact is left as it was, so it
    // does not tell whether anything was rewritten.
    EXPECT_EQ(tl_update_local_target(request.get()), 0);
    auto* contact = static_cast<osip_contact_t*>(osip_list_get(&request->contacts, 0));
    char* text = nullptr;
    osip_contact_to_str(contact, &text);
    EXPECT_STREQ(text, tested.expected) << tested.contact;
    osip_free(text);
  }
  // The masquerade address is set outside the request and would also apply to later tests, so it
  // is cleared at the end.
  sipua_masquerade_contact(nullptr, 0);
}

}  // namespace
}  // namespace sipua
