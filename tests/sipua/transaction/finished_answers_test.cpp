// What is left of a finished non-INVITE server transaction over UDP while Timer J runs (RFC 3261 17.2.2).
//
// Scenarios: once a request outside dialogs has its final answer (given by the stack itself or by the application),
// its libosip2 transaction is freed and only the answer stays (an OPTIONS the application's rule answers gets no
// transaction at all); a retransmission inside Timer J's 32 s gets the very
// same bytes again and reaches neither a transaction nor the application; after Timer J the same request is a new
// one. Over TCP, where Timer J is 0, an answered transaction is freed at once with nothing kept.
#include "transaction/finished_answers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "caller_peer.h"
#include "core/clock.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/sip_text.h"
#include "peers/tcp_peer.h"
#include "response/response_builders.h"
#include "support/stack_fixture.h"
#include "support/stream_stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::CallerPeer;
using sipua_test::peer_request;

constexpr char kAbsorbed[] = "sipua: retransmitted request answered again from its finished transaction\n";

int answer_200(void* /*context*/) { return 200; }

class FinishedAnswers : public sipua_test::StackFixture {
 protected:
  void TearDown() override {
    sipua_clock_reset();
    StackFixture::TearDown();
  }

  // Answers the newest MESSAGE event's transaction with 200, as the application does.
  void answer_message_with_200() {
    ASSERT_TRUE(events.wait_for(SIPUA_MESSAGE_NEW));
    int tid = events.last(SIPUA_MESSAGE_NEW)->tid;
    locked([&] {
      osip_transaction_t* transaction = nullptr;
      osip_message_t* answer = nullptr;
      ASSERT_EQ(sipua_transaction_find(tid, &transaction), 0);
      ASSERT_EQ(_sipua_build_response_default(&answer, nullptr, 200, transaction->orig_request), 0);
      queue_answer(transaction, answer);
    });
  }

  // True once libosip2 holds no server transaction and the finished answers hold `count`.
  bool compacted_to(size_t count) {
    return sipua_test::eventually([&] {
      bool compacted = false;
      locked([&] {
        compacted =
            osip_list_size(&sipua_ctx.fixed.osip->osip_nist_transactions) == 0 && finished_answer_count() == count;
      });
      return compacted;
    });
  }

  sipua_test::EventLog events;
};

TEST_F(FinishedAnswers, RetransmissionsInsideTimerJGetTheSameBytesAndLaterOnesAreNewRequests) {
  struct finished_case {
    const char* name;
    peer_request request;
    int status;
    bool application_answers;
    bool by_options_rule = false;
  } const cases[] = {
      {.name = "answered by the application",
       .request = {.method = "MESSAGE", .call_id = "finished-message", .branch = "finishedmessage"},
       .status = 200,
       .application_answers = true},
      {.name = "answered by the stack",
       .request = {.method = "BYE", .call_id = "finished-bye", .to_tag = "b1", .branch = "finishedbye"},
       .status = 481,
       .application_answers = false},
      {.name = "answered by the OPTIONS rule",
       .request = {.method = "OPTIONS", .call_id = "finished-options", .branch = "finishedoptions"},
       .status = 200,
       .application_answers = false,
       .by_options_rule = true},
  };
  for (const finished_case& tried : cases) {
    SCOPED_TRACE(tried.name);
    sipua_clock_reset();
    events = sipua_test::EventLog();
    int absorbed_before = trace.count(kAbsorbed);
    CallerPeer peer(stack_port());
    sipua_options_rule rule{.status = tried.by_options_rule ? answer_200 : nullptr, .context = nullptr};
    locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_OPTIONS_ANSWER, &rule), 0); });

    ASSERT_TRUE(peer.send(tried.request));
    if (tried.application_answers) answer_message_with_200();
    std::optional<std::string> first = peer.answer_with(tried.status, tried.request.call_id, tried.request.method);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(compacted_to(1)) << "the answered transaction was kept whole";
    events.settle();
    const int reported = events.count(SIPUA_MESSAGE_NEW);

    ASSERT_TRUE(peer.send(tried.request));
    std::optional<std::string> again = peer.answer_with(tried.status, tried.request.call_id, tried.request.method);
    ASSERT_TRUE(again.has_value()) << "the retransmission was not answered";
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(trace.count(kAbsorbed), absorbed_before + 1);
    events.settle();
    EXPECT_EQ(events.count(SIPUA_MESSAGE_NEW), reported) << "the retransmission reached the application";

    // Past Timer J the request starts a transaction of its own, whose answer is kept in place of the old one.
    locked([] { sipua_clock_advance(33); });
    ASSERT_TRUE(peer.send(tried.request));
    if (tried.application_answers) {
      ASSERT_TRUE(sipua_test::eventually([&] {
        events.settle(50ms);
        return events.count(SIPUA_MESSAGE_NEW) == reported + 1;
      }));
      answer_message_with_200();
    }
    EXPECT_TRUE(peer.answer_with(tried.status, tried.request.call_id, tried.request.method).has_value());
    EXPECT_EQ(trace.count(kAbsorbed), absorbed_before + 1);
    EXPECT_TRUE(compacted_to(1));
    events.settle();
    locked([] { clear_finished_answers(); });
  }
}

class FinishedOverTcp : public sipua_test::StreamStackFixture {
 protected:
  void SetUp() override {
    StreamStackFixture::SetUp();
    listen(false);
  }
};

TEST_F(FinishedOverTcp, AnAnsweredTransactionIsFreedAtOnceWithNothingKept) {
  peers::TcpPeer peer(listening_port());
  for (int number = 0; number < 3; ++number) {
    const std::string call_id = "tcp-finished-" + std::to_string(number);
    ASSERT_TRUE(peer.send(sipua_test::bye_outside_dialog("TCP", peer.local_port(), call_id)));
    ASSERT_TRUE(peer.receive_until("Call-ID: " + call_id, 3s)) << peer.received();
  }
  bool freed = sipua_test::eventually(
      [&] {
        bool empty = false;
        locked([&] {
          empty = osip_list_size(&sipua_ctx.transactions) == 0 &&
                  osip_list_size(&sipua_ctx.fixed.osip->osip_nist_transactions) == 0 && finished_answer_count() == 0;
        });
        return empty;
      },
      3s);
  EXPECT_TRUE(freed);
  // Left to the once-a-second release walk, the transactions of a fast peer would pile up meanwhile.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(trace.count("Release a terminated transaction\n"), 0)
      << "answered transactions waited for the release walk";
}

}  // namespace
}  // namespace sipua
