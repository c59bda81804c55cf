// The release passes of the execute step, with the stack's test clock standing in for the long timers.
//
// Scenarios: an un-REGISTER answered 2xx is freed at the next pass, an unanswered one once it is older than 60 s,
// a registration with a period is kept; an outgoing call with only provisional answers for more than 180 s loses
// its dialog with SIPUA_CALL_NOANSWER and then goes with SIPUA_CALL_RELEASED (RFC 3261 13.3.1.1 leaves the wait to
// the UA); an incoming call answered 486 is released once its INVITE server transaction terminates after the ACK
// (RFC 3261 17.2.1, timer I); after a BYE the dialog goes once the BYE's transaction terminates, then the call
// (RFC 3261 15.1.2), found by the walk over every call when no machine ran for it; between those walks the call pass
// looks only at the calls asked for; a transaction left on the release list is freed after 180 s; a transaction that
// finds no memory to join the release list is kept aside, listed by the next pass once memory is back (an idle
// worker is woken for it), and freed by quit when no pass came.
#include "release/release.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "call/call_api.h"
#include "caller_peer.h"
#include "core/calls_to_look_at.h"
#include "core/clock.h"
#include "core/jpipe.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "outgoing_call.h"
#include "register/registration.h"
#include "response/response_builders.h"
#include "support/failing_allocator.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"
#include "transaction/release_list.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::CallerPeer;
using sipua_test::EventLog;
using sipua_test::eventually;
using sipua_test::parse_sip;
using sipua_test::with_allocation_failing;

constexpr char kRegister[] =
    "REGISTER sip:127.0.0.1:5999 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5998;branch=z9hG4bKreg1\r\n"
    "From: <sip:alice@127.0.0.1>;tag=r1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: reg-1\r\nCSeq: 1 REGISTER\r\n"
    "Expires: 0\r\nContent-Length: 0\r\n\r\n";
constexpr char kRegisterOk[] =
    "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5998;branch=z9hG4bKreg1\r\n"
    "From: <sip:alice@127.0.0.1>;tag=r1\r\nTo: <sip:alice@127.0.0.1>;tag=x\r\nCall-ID: reg-1\r\nCSeq: 1 REGISTER\r\n"
    "Content-Length: 0\r\n\r\n";

class Release : public sipua_test::StackFixture {
 protected:
  void TearDown() override {
    StackFixture::TearDown();
    sipua_clock_reset();
  }

  // A registration whose last REGISTER never went out (its machine never ran); answered when asked.
  sipua_reg* add_registration(int period, bool answered) {
    auto* registration = static_cast<sipua_reg*>(osip_malloc(sizeof(sipua_reg)));
    *registration = sipua_reg{};
    registration->rid = 1;
    registration->reg_period = period;
    locked([&] {
      auto request = parse_sip(kRegister);
      ASSERT_EQ(_sipua_transaction_init(&registration->last_tr, NICT, sipua_ctx.fixed.osip, request.get()), 0);
      if (answered) registration->last_tr->last_response = parse_sip(kRegisterOk).release();
      link_first(sipua_ctx.registrations, registration);
    });
    return registration;
  }

  bool registered() {
    bool any = false;
    locked([&] { any = sipua_ctx.registrations != nullptr; });
    return any;
  }

  // Wakes the worker for a while, so that it runs several execute steps with their release passes.
  void pass() {
    auto until = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < until) {
      __sipua_wakeup();
      std::this_thread::sleep_for(20ms);
    }
  }

  // A server transaction of a request outside dialogs, owned by nothing yet.
  osip_transaction_t* new_server_transaction() {
    auto request = parse_sip(kRegister);
    osip_transaction_t* transaction = nullptr;
    EXPECT_EQ(_sipua_transaction_init(&transaction, NIST, sipua_ctx.fixed.osip, request.get()), 0);
    return transaction;
  }

  // An incoming call answered 200, acknowledged and ended by the peer's BYE, which the stack answers.
  void answer_and_end_call(CallerPeer& caller, const std::string& call_id) {
    caller.send({.method = "INVITE", .call_id = call_id, .branch = call_id + "invite"});
    auto ringing = caller.answer_with(101, call_id, "INVITE");
    ASSERT_TRUE(ringing.has_value());
    std::string tag = CallerPeer::to_tag(*ringing);
    locked([&] {
      sipua_call* call = sipua_ctx.calls;
      EXPECT_EQ(_sipua_answer_invite_123456xx(call, call->dialogs, 200, nullptr, 1), 0);
    });
    ASSERT_TRUE(caller.answer_with(200, call_id, "INVITE").has_value());
    caller.send({.method = "ACK", .call_id = call_id, .to_tag = tag, .branch = call_id + "ack"});
    caller.send({.method = "BYE", .call_id = call_id, .cseq = 2, .to_tag = tag, .branch = call_id + "bye"});
    ASSERT_TRUE(caller.answer_with(200, call_id, "BYE").has_value());
  }

  // Stands for timer J, which ends the BYE's server transaction 32 s after its answer.
  static void end_timer_j(sipua_call* call) {
    auto* bye = static_cast<osip_transaction_t*>(osip_list_get(call->dialogs->inc_trs, 0));
    bye->state = NIST_TERMINATED;
  }

  // Whether a wake-up waits in the worker's pipe.
  static bool worker_woken() {
    pollfd wakeup{jpipe_get_read_descr(sipua_ctx.fixed.wakeup_pipe), POLLIN, 0};
    return poll(&wakeup, 1, 0) == 1;
  }

  int waiting_transactions() {
    int count = 0;
    locked([&] { count = osip_list_size(&sipua_ctx.transactions); });
    return count;
  }

  EventLog events;
};

TEST_F(Release, AnAnsweredUnregisterIsFreedAtTheNextPass) {
  add_registration(0, true);
  pass();
  EXPECT_FALSE(registered());
  EXPECT_EQ(trace.count("Release a terminated registration with 2xx\n"), 1);
}

TEST_F(Release, ARegistrationWithAPeriodIsKept) {
  add_registration(3600, true);
  sipua_clock_advance(61);
  pass();
  EXPECT_TRUE(registered());
}

TEST_F(Release, AnUnansweredUnregisterIsFreedAfter60Seconds) {
  add_registration(0, false);
  sipua_clock_advance(59);
  pass();
  EXPECT_TRUE(registered());
  sipua_clock_advance(2);
  pass();
  EXPECT_FALSE(registered());
  EXPECT_EQ(trace.count("Release a terminated registration\n"), 1);
}

TEST_F(Release, AnOutgoingCallRingingForMoreThan180SecondsIsReleased) {
  peers::UdpPeer callee;
  locked([&] { sipua_test::start_outgoing_call(callee.port(), stack_port(), "ringing-1"); });
  auto invite = callee.receive_matching(
      3s, [](const peers::Datagram& d) { return peers::first_line(d.bytes).rfind("INVITE ", 0) == 0; });
  ASSERT_TRUE(invite.has_value());
  callee.send_to(stack_port(), sipua_test::answer_to(invite->bytes, 180, "callee1", callee.port()));
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_RINGING));

  sipua_clock_advance(170);
  pass();
  events.settle(100ms);
  EXPECT_EQ(events.count(SIPUA_CALL_NOANSWER), 0);

  sipua_clock_advance(11);
  pass();
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_RELEASED));
  std::vector<int> types = events.types();
  EXPECT_EQ(std::vector<int>(types.end() - 2, types.end()),
            (std::vector<int>{SIPUA_CALL_NOANSWER, SIPUA_CALL_RELEASED}));
  EXPECT_EQ(events.first(SIPUA_CALL_NOANSWER)->did, events.first(SIPUA_CALL_RINGING)->did);
  locked([&] { EXPECT_EQ(sipua_ctx.calls, nullptr); });
}

TEST_F(Release, AnIncomingCallAnswered486IsReleasedOnceItsInviteTerminates) {
  CallerPeer caller(stack_port());
  caller.send({.method = "INVITE"});
  auto ringing = caller.answer_with(101, "call-1", "INVITE");
  ASSERT_TRUE(ringing.has_value());
  locked([&] {
    sipua_call* call = sipua_ctx.calls;
    EXPECT_EQ(_sipua_answer_invite_123456xx(call, call->dialogs, 486, nullptr, 1), 0);
  });
  auto busy = caller.answer_with(486, "call-1", "INVITE");
  ASSERT_TRUE(busy.has_value());
  caller.send({.method = "ACK", .to_tag = CallerPeer::to_tag(*busy), .branch = "INVITE1"});

  // Timer I (T4, 5 s over UDP) ends the confirmed transaction.
  EXPECT_TRUE(events.wait_for(SIPUA_CALL_RELEASED, 10s));
  EXPECT_EQ(events.first(SIPUA_CALL_RELEASED)->cid, events.first(SIPUA_CALL_INVITE)->cid);
  EXPECT_EQ(trace.count("sipua: sipua_release_aborted_calls answered with a 4xx\n"), 1);
}

TEST_F(Release, AfterAByeTheDialogGoesOnceTheByeTerminatesAndThenTheCall) {
  CallerPeer caller(stack_port());
  answer_and_end_call(caller, "call-1");
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_CLOSED));

  pass();
  EXPECT_EQ(events.count(SIPUA_CALL_RELEASED), 0);
  // No machine ran for the change: the walk over every call finds it.
  locked([&] { end_timer_j(sipua_ctx.calls); });
  pass();
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_RELEASED));
  EXPECT_EQ(trace.count_containing("sipua: sipua_release_finished_calls remove a dialog"), 1);
  EXPECT_EQ(trace.count("sipua: remove a call\n"), 1);
  locked([&] { EXPECT_EQ(sipua_ctx.calls, nullptr); });
}

TEST_F(Release, BetweenWalksOverEveryCallOnlyTheCallsAskedForAreLookedAt) {
  CallerPeer caller(stack_port());
  answer_and_end_call(caller, "call-1");
  answer_and_end_call(caller, "call-2");
  locked([&] {
    sipua_call* second = sipua_ctx.calls;
    sipua_call* first = second->next;
    ASSERT_NE(first, nullptr);
    end_timer_j(first);
    end_timer_j(second);
    drop_call_looks();
    look_at_call_soon(first);
    sipua_release_passes(false);
    EXPECT_EQ(sipua_ctx.calls, second);
    EXPECT_EQ(second->next, nullptr);
    sipua_release_passes(true);
    EXPECT_EQ(sipua_ctx.calls, nullptr);
  });
  EXPECT_EQ(trace.count("sipua: remove a call\n"), 2);
}

TEST_F(Release, ATransactionOnTheReleaseListIsFreedAfter180Seconds) {
  CallerPeer caller(stack_port());
  // Left unanswered by the application: an answered one would leave only its answer behind.
  caller.send({.method = "MESSAGE"});
  ASSERT_TRUE(events.wait_for(SIPUA_MESSAGE_NEW));
  EXPECT_EQ(waiting_transactions(), 1);
  sipua_clock_advance(181);
  pass();
  EXPECT_EQ(waiting_transactions(), 0);
}

TEST_F(Release, ATransactionWithoutMemoryForTheReleaseListIsListedByTheNextPass) {
  // The test runs the worker's steps itself: no other step can list the transaction, and an idle worker has
  // nothing else to wake it.
  stop_worker();
  if (worker_woken()) jpipe_drain(sipua_ctx.fixed.wakeup_pipe);
  int tid = 0;
  locked([&] {
    osip_transaction_t* transaction = new_server_transaction();
    tid = transaction->transactionid;
    with_allocation_failing(1, [&] { release_later(transaction); });
    // Checked under the same lock: the worker's next release pass lists it.
    EXPECT_EQ(osip_list_size(&sipua_ctx.transactions), 0);
    // That pass is due at once, so the step the worker is woken for runs it.
    sipua_clock_advance(2);
  });
  EXPECT_EQ(trace.count_containing("sipua: no memory to list a transaction for release"), 1);

  ASSERT_TRUE(worker_woken()) << "the worker was not woken for the kept transaction";
  sipua_execute();
  int found_result = SIPUA_NOTFOUND;
  locked([&] {
    osip_transaction_t* found = nullptr;
    found_result = sipua_transaction_find(tid, &found);
  });
  EXPECT_EQ(found_result, 0);
}

TEST_F(Release, ATransactionKeptAsideForWantOfMemoryIsFreedByQuit) {
  locked([&] {
    osip_transaction_t* transaction = new_server_transaction();
    with_allocation_failing(1, [&] { release_later(transaction); });
  });
  sipua_quit();
  // A stack started again must not meet the freed transaction in its first pass (AddressSanitizer watches).
  SetUp();
  pass();
  EXPECT_EQ(waiting_transactions(), 0);
}

}  // namespace
}  // namespace sipua
