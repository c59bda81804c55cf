// The call API against scripted loopback peers: hang-ups before any answer and the 2xx that gets no ACK.
//
// Scenarios (RFC 3261):
// - hanging up an outgoing call before any answer returns 0 and sends nothing yet; the first provisional answer
//   lets the CANCEL go (9.1), and a 200 that still comes is acknowledged (13.2.2.4) and ended with BYE (15.1.1);
// - a 200 that comes first to a call hung up before any answer is acknowledged and ended with BYE, no CANCEL;
// - a 200 to an INVITE that gets no ACK is resent with growing gaps (13.3.1.4), nine times, and the call is then
//   ended with BYE;
// - the ACK of an answered call carries the INVITE's CSeq number and its Contact.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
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
  int cid = 0;
  std::string invite = place_call(cid);
  ASSERT_FALSE(invite.empty());
  answer(invite, 200);
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_ANSWERED));
  locked([&] { EXPECT_EQ(sipua_call_send_ack(events.first(SIPUA_CALL_ANSWERED)->did, nullptr), 0); });
  std::string ack = next_request("ACK", 2s);
  ASSERT_FALSE(ack.empty());
  EXPECT_EQ(peers::header_value(ack, "CSeq"), cseq_number(invite) + " ACK");
  EXPECT_EQ(peers::header_value(ack, "Contact"), peers::header_value(invite, "Contact"));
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
