// Received messages reach their transactions through the stack's index by branch.
//
// Scenarios (RFC 3261 17.2.3, 17.1.3): a retransmitted request reaches its server transaction, which answers it
// again without a second event; a request whose branch lacks the RFC 3261 cookie is matched the RFC 2543 way and is
// absorbed too; a request with the branch of a live transaction but another sent-by is a new request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "response/response_builders.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

std::string message_request(uint16_t peer_port, const std::string& branch, const std::string& sent_by_host,
                            const std::string& call_id) {
  return "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + sent_by_host + ":" + std::to_string(peer_port) +
         ";branch=" + branch +
         "\r\nFrom: <sip:alice@127.0.0.1>;tag=a1\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: " + call_id +
         "\r\nCSeq: 1 MESSAGE\r\nContent-Length: 0\r\n\r\n";
}

class TransactionIndex : public sipua_test::StackFixture {
 protected:
  // Answers the transaction of the first MESSAGE event with 200.
  void answer_first_message_with_200() {
    ASSERT_TRUE(events.wait_for(SIPUA_MESSAGE_NEW));
    int tid = events.first(SIPUA_MESSAGE_NEW)->tid;
    locked([&] {
      osip_transaction_t* transaction = nullptr;
      osip_message_t* answer = nullptr;
      ASSERT_EQ(sipua_transaction_find(tid, &transaction), 0);
      ASSERT_EQ(_sipua_build_response_default(&answer, nullptr, 200, transaction->orig_request), 0);
      _sipua_queue_answer(transaction, answer);
    });
  }

  bool receives_200() {
    return peer.receive_matching(3s, [](const peers::Datagram& d) { return peers::status_code(d.bytes) == 200; })
        .has_value();
  }

  peers::UdpPeer peer;
  sipua_test::EventLog events;
};

TEST_F(TransactionIndex, RetransmittedRequestsAreAnsweredAgainWithoutASecondEvent) {
  for (const char* branch : {"z9hG4bKindex1", "rfc2543-branch"}) {
    const std::string request = message_request(peer.port(), branch, "127.0.0.1", std::string("index-") + branch);
    peer.send_to(stack_port(), request);
    answer_first_message_with_200();
    EXPECT_TRUE(receives_200()) << branch;
    peer.send_to(stack_port(), request);
    EXPECT_TRUE(receives_200()) << branch << ": the retransmission was not answered";
    events.settle();
    EXPECT_EQ(events.count(SIPUA_MESSAGE_NEW), 1) << branch;
    events = sipua_test::EventLog();
  }
}

TEST_F(TransactionIndex, TheSameBranchFromAnotherSentByIsANewRequest) {
  peer.send_to(stack_port(), message_request(peer.port(), "z9hG4bKshared", "127.0.0.1", "index-sent-by-1"));
  ASSERT_TRUE(events.wait_for(SIPUA_MESSAGE_NEW));
  peer.send_to(stack_port(), message_request(peer.port(), "z9hG4bKshared", "127.0.0.2", "index-sent-by-2"));
  events.settle();
  EXPECT_EQ(events.count(SIPUA_MESSAGE_NEW), 2);
}

}  // namespace
}  // namespace sipua
