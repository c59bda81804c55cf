// Received messages reach their transactions through the stack's index by branch.
//
// Scenarios (RFC 3261 17.2.3, 17.1.3): a retransmitted request reaches its server transaction, which answers it
// again without a second event; a request whose branch lacks the RFC 3261 cookie is matched the RFC 2543 way and is
// absorbed too; a request with the branch of a live transaction but another sent-by is a new request.
// libosip2's lists, which its timers and machines walk, hold every transaction exactly once in the order they were
// made, whichever of them (the newest, the oldest, one between) leaves first and after a stack restart.
// A Via parameter left without a name (a copy inside libosip2 that ran out of memory) is passed over when the
// branch is looked up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/osip_list_range.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "response/response_builders.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"
#include "transaction/release_list.h"
#include "transaction/transaction_lists.h"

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
      queue_answer(transaction, answer);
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

std::vector<osip_transaction_t*> listed(osip_list_t* list) {
  std::vector<osip_transaction_t*> transactions;
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(list)) transactions.push_back(transaction);
  return transactions;
}

class TransactionLists : public sipua_test::StackFixture {
 protected:
  osip_transaction_t* make(osip_fsm_type_t kind, int number) {
    const std::string text =
        message_request(5999, "z9hG4bKlist" + std::to_string(number), "127.0.0.1", "list-" + std::to_string(number));
    sipua_test::parsed_message request = sipua_test::parse_sip(text);
    EXPECT_NE(request, nullptr);
    osip_transaction_t* transaction = nullptr;
    EXPECT_EQ(_sipua_transaction_init(&transaction, kind, sipua_ctx.fixed.osip, request.get()), 0);
    return transaction;
  }

  // Makes and frees transactions in the order given (a positive number makes one, a negative frees the one made
  // under that number) and returns what libosip2's list holds, by number.
  std::vector<int> after(osip_fsm_type_t kind, osip_list_t* list, const std::vector<int>& steps) {
    std::vector<osip_transaction_t*> made(steps.size() + 1, nullptr);
    std::vector<int> numbers;
    locked([&] {
      for (int step : steps) {
        if (step > 0) {
          made[step] = make(kind, step);
        } else {
          free_transaction(made[-step]);
          made[-step] = nullptr;
        }
      }
      EXPECT_EQ(list->nb_elt, static_cast<int>(listed(list).size()));
      for (osip_transaction_t* transaction : listed(list)) {
        for (size_t number = 1; number < made.size(); ++number)
          if (made[number] == transaction) numbers.push_back(static_cast<int>(number));
      }
      for (osip_transaction_t* transaction : made)
        if (transaction != nullptr) free_transaction(transaction);
      EXPECT_EQ(list->nb_elt, 0);
      EXPECT_EQ(list->node, nullptr);
    });
    return numbers;
  }
};

TEST_F(TransactionLists, NewTransactionsJoinLibosipListsOldestFirstWhicheverLeft) {
  struct order_case {
    const char* name;
    std::vector<int> steps;
    std::vector<int> listed;
  } const cases[] = {
      {.name = "made in turn", .steps = {1, 2, 3, 4}, .listed = {1, 2, 3, 4}},
      {.name = "newest left", .steps = {1, 2, 3, -3, 4, 5}, .listed = {1, 2, 4, 5}},
      {.name = "oldest left", .steps = {1, 2, -1, 3}, .listed = {2, 3}},
      {.name = "one between left", .steps = {1, 2, 3, -2, 4}, .listed = {1, 3, 4}},
      {.name = "all left", .steps = {1, 2, -2, -1, 3, 4}, .listed = {3, 4}},
  };
  for (const auto& example : cases) {
    for (osip_fsm_type_t kind : {ICT, IST, NICT, NIST}) {
      osip_list_t* list = kind == ICT    ? &sipua_ctx.fixed.osip->osip_ict_transactions
                          : kind == IST  ? &sipua_ctx.fixed.osip->osip_ist_transactions
                          : kind == NICT ? &sipua_ctx.fixed.osip->osip_nict_transactions
                                         : &sipua_ctx.fixed.osip->osip_nist_transactions;
      EXPECT_EQ(after(kind, list, example.steps), example.listed) << example.name << ", kind " << kind;
    }
  }
}

TEST(ViaParameters, AParameterWithoutANameIsPassedOverWhenTheBranchIsLookedUp) {
  osip_list_t params;
  osip_list_init(&params);
  osip_generic_param_t* nameless = nullptr;
  ASSERT_EQ(osip_uri_param_init(&nameless), 0);
  nameless->gvalue = osip_strdup("lost");
  osip_list_add(&params, nameless, -1);
  osip_generic_param_add(&params, osip_strdup("branch"), osip_strdup("z9hG4bKnamed"));
  osip_generic_param_t* found = find_param(&params, "Branch");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->gvalue, "z9hG4bKnamed");
  EXPECT_EQ(find_param(&params, "rport"), nullptr);
  osip_generic_param_freelist(&params);
}

TEST_F(TransactionLists, AStackStartedAgainListsItsTransactionsFromEmpty) {
  locked([&] { free_transaction(make(NIST, 1)); });
  locked([&] { release_later(make(NIST, 2)); });  // left for quit to free, as the newest on the list
  sipua_quit();
  StackFixture::SetUp();
  EXPECT_EQ(after(NIST, &sipua_ctx.fixed.osip->osip_nist_transactions, {1, 2}), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace sipua
