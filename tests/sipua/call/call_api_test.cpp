// The call API against scripted loopback peers: hang-ups before any answer and the 2xx that gets no ACK.
//
// Scenarios (RFC 3261):
// - hanging up an outgoing call before any answer returns 0 and sends nothing yet; the first provisional answer
//   lets the CANCEL go (9.1), and a 200 that still comes is acknowledged (13.2.2.4) and ended with BYE (15.1.1);
// - a 200 that comes first to a call hung up before any answer is acknowledged and ended with BYE, no CANCEL;
// - a 200 to an INVITE that gets no ACK is resent with growing gaps (13.3.1.4), nine times, and the call is then
//   ended with BYE;
// - the ACK of an answered call carries the INVITE's CSeq number and its Contact;
// - while our re-INVITE's 200 waits for its ACK no new re-INVITE starts (14.1), and the ACK, built after a crossing
//   re-INVITE of the peer, still carries our re-INVITE's CSeq number and Contact (13.2.2.4); after it a re-INVITE
//   may start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "caller_peer.h"
#include "core/clock.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "outgoing_call.h"
#include "peers/udp_peer.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

bool is_request(const std::string& message, const std::string& method) {
  return peers::first_line(message).starts_with(method + " ");
}

std::string cseq_number(const std::string& message) {
  std::string cseq = peers::header_value(message, "CSeq").value_or("");
  return cseq.substr(0, cseq.find(' '));
}

class CallApi : public sipua_test::StackFixture {
 protected:
  void TearDown() override {
    StackFixture::TearDown();
    sipua_clock_reset();
  }

  // Places a call to the peer; the INVITE as the peer got it.
  std::string place_call(int& cid) {
    locked([&] {
      osip_message_t* invite = nullptr;
      std::string to = "<sip:bob@127.0.0.1:" + std::to_string(peer_.port()) + ">";
      ASSERT_EQ(sipua_call_build_initial_invite(&invite, to.c_str(), "<sip:alice@127.0.0.1>", nullptr, "hello"), 0);
      cid = sipua_call_send_initial_invite(invite);
      ASSERT_GT(cid, 0);
    });
    return next_request("INVITE", 2s);
  }

  std::string next_request(const std::string& method, std::chrono::milliseconds within) {
    auto request = peer_.receive_matching(
        within, [&](const peers::Datagram& datagram) { return is_request(datagram.bytes, method); });
    return request ? request->bytes : "";
  }

  void answer(const std::string& request, int status) {
    peer_.send_to(static_cast<uint16_t>(stack_port()), sipua_test::answer_to(request, status, "bob1", peer_.port()));
  }

  // Places a call that the peer answers 200: the INVITE as the peer got it; did is the dialog's id, 0 without one.
  std::string answered_call(sipua_test::EventLog& events, int& did) {
    int cid = 0;
    std::string invite = place_call(cid);
    if (invite.empty()) return invite;
    answer(invite, 200);
    EXPECT_TRUE(events.wait_for(SIPUA_CALL_ANSWERED));
    const sipua_test::seen_event* answered = events.first(SIPUA_CALL_ANSWERED);
    did = answered != nullptr ? answered->did : 0;
    return invite;
  }

  // The peer's own re-INVITE in the dialog of our answered INVITE.
  std::string peer_reinvite(const std::string& invite, int cseq) {
    std::string contact = peers::header_value(invite, "Contact").value_or("");
    std::string target = contact.substr(contact.find('<') + 1, contact.find('>') - contact.find('<') - 1);
    return "INVITE " + target + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer_.port()) +
           ";branch=z9hG4bKpeer" + std::to_string(cseq) +
           "\r\nFrom: " + peers::header_value(invite, "To").value_or("") +
           ";tag=bob1\r\nTo: " + peers::header_value(invite, "From").value_or("") +
           "\r\nCall-ID: " + peers::header_value(invite, "Call-ID").value_or("") + "\r\nCSeq: " + std::to_string(cseq) +
           " INVITE\r\nMax-Forwards: 70\r\nContact: <sip:bob@127.0.0.1:" + std::to_string(peer_.port()) +
           ">\r\nContent-Length: 0\r\n\r\n";
  }

  // Builds a re-INVITE in the dialog and sends it when built: the result of the build, else of the send.
  int reinvite(int did) {
    int result = 0;
    locked([&] {
      osip_message_t* request = nullptr;
      result = sipua_call_build_request(did, "INVITE", &request);
      if (result == 0) result = sipua_call_send_request(did, request);
    });
    return result;
  }

  peers::UdpPeer peer_;
};

TEST_F(CallApi, HangingUpBeforeAnyAnswerCancelsAtTheFirstProvisionalAndEndsALate200) {
  int cid = 0;
  std::string invite = place_call(cid);
  ASSERT_FALSE(invite.empty());
  EXPECT_EQ(peers::header_value(invite, "Subject"), "hello");
  locked([&] { EXPECT_EQ(sipua_call_terminate(cid, 0), 0); });
  EXPECT_EQ(next_request("CANCEL", 300ms), "");

  answer(invite, 180);
  std::string cancel = next_request("CANCEL", 2s);
  ASSERT_FALSE(cancel.empty());
  EXPECT_EQ(peers::header_value(cancel, "Call-ID"), peers::header_value(invite, "Call-ID"));

  answer(invite, 200);
  std::string ack = next_request("ACK", 2s);
  ASSERT_FALSE(ack.empty());
  EXPECT_EQ(cseq_number(ack), cseq_number(invite));
  EXPECT_FALSE(next_request("BYE", 2s).empty());
}

TEST_F(CallApi, AFirst200ToACallHungUpBeforeAnyAnswerIsAcknowledgedAndEnded) {
  int cid = 0;
  std::string invite = place_call(cid);
  ASSERT_FALSE(invite.empty());
  locked([&] { EXPECT_EQ(sipua_call_terminate(cid, 0), 0); });
  answer(invite, 200);
  std::vector<std::string> methods;
  for (const peers::Datagram& datagram : peer_.receive_all(1500ms))
    methods.push_back(peers::first_line(datagram.bytes).substr(0, peers::first_line(datagram.bytes).find(' ')));
  EXPECT_NE(std::find(methods.begin(), methods.end(), "ACK"), methods.end());
  EXPECT_NE(std::find(methods.begin(), methods.end(), "BYE"), methods.end());
  EXPECT_EQ(std::find(methods.begin(), methods.end(), "CANCEL"), methods.end());
}

TEST_F(CallApi, TheAckCarriesTheInvitesCseqAndContact) {
  sipua_test::EventLog events;
  int did = 0;
  std::string invite = answered_call(events, did);
  ASSERT_GT(did, 0);
  locked([&] { EXPECT_EQ(sipua_call_send_ack(did, nullptr), 0); });
  std::string ack = next_request("ACK", 2s);
  ASSERT_FALSE(ack.empty());
  EXPECT_EQ(peers::header_value(ack, "CSeq"), cseq_number(invite) + " ACK");
  EXPECT_EQ(peers::header_value(ack, "Contact"), peers::header_value(invite, "Contact"));
}

TEST_F(CallApi, OurReinvitesTwoHundredHoldsBackTheNextReinviteAndKeepsItsAckAgainstACrossingReinvite) {
  sipua_test::EventLog events;
  int did = 0;
  std::string invite = answered_call(events, did);
  ASSERT_GT(did, 0);
  locked([&] { EXPECT_EQ(sipua_call_send_ack(did, nullptr), 0); });
  ASSERT_FALSE(next_request("ACK", 2s).empty());

  ASSERT_EQ(reinvite(did), 0);
  std::string ours = next_request("INVITE", 2s);
  ASSERT_FALSE(ours.empty());
  answer(ours, 200);
  for (int tries = 0; tries < 30 && events.count(SIPUA_CALL_ANSWERED) < 2; ++tries) events.settle(100ms);
  ASSERT_EQ(events.count(SIPUA_CALL_ANSWERED), 2);
  EXPECT_EQ(reinvite(did), SIPUA_WRONG_STATE);
  EXPECT_EQ(next_request("INVITE", 300ms), "");

  // Creation times count in seconds: the peer's INVITE must be the newer one of the dialog.
  std::this_thread::sleep_for(1100ms);
  peer_.send_to(static_cast<uint16_t>(stack_port()), peer_reinvite(invite, 50));
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_REINVITE));
  locked([&] { EXPECT_EQ(sipua_call_send_ack(did, nullptr), 0); });
  std::string ack = next_request("ACK", 2s);
  ASSERT_FALSE(ack.empty());
  EXPECT_EQ(peers::header_value(ack, "CSeq"), cseq_number(ours) + " ACK");
  EXPECT_EQ(peers::header_value(ack, "Contact"), peers::header_value(ours, "Contact"));

  const int tid = events.first(SIPUA_CALL_REINVITE)->tid;
  locked([&] {
    osip_message_t* ok = nullptr;
    ASSERT_EQ(sipua_call_build_answer(tid, 200, &ok), 0);
    ASSERT_EQ(sipua_call_send_answer(tid, 200, ok), 0);
  });
  // Our 200 goes out from the worker: once the peer has it the peer's INVITE is over too.
  ASSERT_TRUE(peer_.receive_matching(
      2s, [](const peers::Datagram& datagram) { return peers::status_code(datagram.bytes) == 200; }));
  EXPECT_EQ(reinvite(did), 0);
  EXPECT_FALSE(next_request("INVITE", 2s).empty());
}

TEST_F(CallApi, A200WithoutAckIsResentNineTimesThenTheCallEndsWithBye) {
  sipua_test::CallerPeer caller(stack_port());
  sipua_test::EventLog events;
  ASSERT_TRUE(caller.send({.method = "INVITE"}));
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_INVITE));
  int tid = events.first(SIPUA_CALL_INVITE)->tid;
  locked([&] {
    osip_message_t* ok = nullptr;
    ASSERT_EQ(sipua_call_build_answer(tid, 200, &ok), 0);
    ASSERT_EQ(sipua_call_send_answer(tid, 200, ok), 0);
  });
  ASSERT_TRUE(caller.answer_with(200, "call-1", "INVITE").has_value());

  // The test drives the resend check once per stack second, as a consumer that waits a second at a time.
  std::vector<int> resent_at;
  int bye_at = 0;
  for (int second = 1; second <= 45 && bye_at == 0; ++second) {
    sipua_clock_advance(1);
    locked([] { sipua_retransmit_lost200ok(); });
    for (const peers::Datagram& datagram : caller.udp().receive_all(30ms)) {
      if (peers::status_code(datagram.bytes) == 200) resent_at.push_back(second);
      if (is_request(datagram.bytes, "BYE")) bye_at = second;
    }
  }
  ASSERT_EQ(resent_at.size(), 9u);
  EXPECT_GT(bye_at, resent_at.back());
  // Gaps of 2, 3 and then 5 s at one check a second (a real second passing during the loop may shorten one).
  const int gaps[] = {2, 3, 5, 5, 5, 5, 5, 5};
  for (size_t i = 0; i + 1 < resent_at.size(); ++i) {
    EXPECT_LE(resent_at[i + 1] - resent_at[i], gaps[i]) << "gap " << i;
    EXPECT_GE(resent_at[i + 1] - resent_at[i], gaps[i] - 1) << "gap " << i;
  }
  EXPECT_EQ(trace.count("sipua: no ACK received during 20s: dropping call\n"), 1);
}

}  // namespace
}  // namespace sipua
