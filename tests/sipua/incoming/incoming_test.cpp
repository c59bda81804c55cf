// The stack's own answers to incoming requests and the events each request produces, against a loopback peer.
//
// Scenarios (RFC 3261 unless named):
// - a request the stack answers by itself raises no event, but for the unsolicited NOTIFY below;
// - outside dialogs: INFO and BYE get 481 (12.2.2); an INVITE whose To carries a tag gets 100 then 481 and makes
//   no call (12.2.2); one whose dialog cannot be built (no memory) gets 500 and leaves no call record;
//   a new INVITE gets 100 (8.2.6.1) then 101 with a To tag and a Contact (12.1.1) and is reported;
//   MESSAGE and OPTIONS are left to the application (8.2); an ACK of nothing is dropped (17.2.3);
//   a CANCEL of nothing gets 481 (9.2);
// - unsolicited NOTIFY (RFC 3842 message-waiting, RFC 6665 4.1.3): "Messages-Waiting:" in the body or an Event
//   "check-sync" gets 200, any other 481 "Subscription Does Not Exist";
// - inside the dialog of an incoming call: other requests reach the application; a lower CSeq gets 500 with
//   Retry-After (12.2.2); a repeated CSeq is dropped; a re-INVITE while the INVITE is unanswered gets 500
//   "Retry Later" (14.2); BYE gets 200 and closes the call (15.1.2); a BYE without To tag gets 481; ACK is reported;
//   a request after our own BYE gets 481; a re-INVITE after the answer goes to the application, one while our own
//   re-INVITE is pending gets 491 (14.2);
// - CANCEL of the pending INVITE (same branch) gets 200 and the INVITE 487 (9.2), of an answered INVITE 481;
// - answers outside transactions: a 2xx retransmitted after the ACK gets the same ACK again, before any ACK it is
//   only traced (13.2.2.4); a 2xx from a second fork gets an ACK and a BYE with the INVITE's CSeq plus 5, and the
//   application hears nothing of it (13.2.2.4); a stray answer of no call is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "call/call.h"
#include "call/call_api.h"
#include "call/call_lookup.h"
#include "caller_peer.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "outgoing_call.h"
#include "request/request_builders.h"
#include "response/response_builders.h"
#include "support/failing_allocator.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::CallerPeer;
using sipua_test::EventLog;
using sipua_test::eventually;
using sipua_test::peer_request;

constexpr int kNoEvent = -1;
constexpr int kInviteCseq = 10;

class Incoming : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    peer.emplace(stack_port());
  }

  // A new incoming call from the peer, unanswered: the To tag of its 101.
  std::string start_call() { return sipua_test::ringing_call(*peer, events, kInviteCseq); }

  sipua_call* only_call() {
    sipua_call* call = nullptr;
    locked([&] { call = sipua_ctx.calls; });
    return call;
  }

  std::optional<CallerPeer> peer;
  EventLog events;
};

struct own_answer_case {
  const char* name;
  bool in_call;  // sent in the dialog of an unanswered incoming call (INVITE CSeq 10)
  peer_request request;
  std::vector<int> statuses;
  const char* reason;  // of the last answer; null: not checked
  bool retry_after;
  int event;
};

const char kSummaryYes[] = "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n";
const char kSummaryNo[] = "Messages-Waiting: no\r\n";
const char kSummaryEvent[] = "Event: message-summary\r\nContent-Type: application/simple-message-summary\r\n";

const own_answer_case kOwnAnswers[] = {
    {.name = "InfoOutsideDialogs",
     .in_call = false,
     .request = {.method = "INFO"},
     .statuses = {481},
     .reason = "Call Leg/Transaction Does Not Exist",
     .retry_after = false,
     .event = kNoEvent},
    {.name = "ByeOutsideDialogs",
     .in_call = false,
     .request = {.method = "BYE"},
     .statuses = {481},
     .reason = nullptr,
     .retry_after = false,
     .event = kNoEvent},
    {.name = "InviteWithToTagOutsideDialogs",
     .in_call = false,
     .request = {.method = "INVITE", .to_tag = "stray"},
     .statuses = {100, 481},
     .reason = nullptr,
     .retry_after = false,
     .event = kNoEvent},
    {.name = "NewInvite",
     .in_call = false,
     .request = {.method = "INVITE"},
     .statuses = {100, 101},
     .reason = "Dialog Establishement",
     .retry_after = false,
     .event = SIPUA_CALL_INVITE},
    {.name = "MessageOutsideDialogs",
     .in_call = false,
     .request = {.method = "MESSAGE", .extra_headers = "Content-Type: text/plain\r\n", .body = "hello"},
     .statuses = {},
     .reason = nullptr,
     .retry_after = false,
     .event = SIPUA_MESSAGE_NEW},
    {.name = "OptionsOutsideDialogs",
     .in_call = false,
     .request = {.method = "OPTIONS"},
     .statuses = {},
     .reason = nullptr,
     .retry_after = false,
     .event = SIPUA_MESSAGE_NEW},
    {.name = "AckOutsideDialogs",
     .in_call = false,
     .request = {.method = "ACK"},
     .statuses = {},
     .reason = nullptr,
     .retry_after = false,
     .event = kNoEvent},
    {.name = "CancelOfNothing",
     .in_call = false,
     .request = {.method = "CANCEL"},
     .statuses = {481},
     .reason = nullptr,
     .retry_after = false,
     .event = kNoEvent},
    {.name = "NotifyWithWaitingMessages",
     .in_call = false,
     .request = {.method = "NOTIFY", .extra_headers = kSummaryEvent, .body = kSummaryYes},
     .statuses = {200},
     .reason = "OK",
     .retry_after = false,
     .event = SIPUA_MESSAGE_NEW},
    {.name = "NotifyWithoutWaitingMessages",
     .in_call = false,
     .request = {.method = "NOTIFY", .extra_headers = kSummaryEvent, .body = kSummaryNo},
     .statuses = {200},
     .reason = "OK",
     .retry_after = false,
     .event = SIPUA_MESSAGE_NEW},
    {.name = "NotifyOfSummaryWithoutBody",
     .in_call = false,
     .request = {.method = "NOTIFY", .extra_headers = "Event: message-summary\r\n"},
     .statuses = {481},
     .reason = "Subscription Does Not Exist",
     .retry_after = false,
     .event = SIPUA_MESSAGE_NEW},
    {.name = "NotifyWithCheckSyncAfterAnotherEvent",
     .in_call = false,
     .request = {.method = "NOTIFY", .extra_headers = "Event: presence\r\nEvent: check-sync\r\n"},
     .statuses = {200},
     .reason = "OK",
     .retry_after = false,
     .event = SIPUA_MESSAGE_NEW},
    {.name = "InfoInCall",
     .in_call = true,
     .request = {.method = "INFO", .cseq = kInviteCseq + 1},
     .statuses = {},
     .reason = nullptr,
     .retry_after = false,
     .event = SIPUA_CALL_MESSAGE_NEW},
    {.name = "LowerCseqInCall",
     .in_call = true,
     .request = {.method = "INFO", .cseq = kInviteCseq - 5},
     .statuses = {500},
     .reason = "Internal Server Error",
     .retry_after = true,
     .event = kNoEvent},
    {.name = "SameCseqInCall",
     .in_call = true,
     .request = {.method = "INFO", .cseq = kInviteCseq},
     .statuses = {},
     .reason = nullptr,
     .retry_after = false,
     .event = kNoEvent},
    {.name = "ReinviteWhileInviteUnanswered",
     .in_call = true,
     .request = {.method = "INVITE", .cseq = kInviteCseq + 1},
     .statuses = {100, 500},
     .reason = "Retry Later",
     .retry_after = true,
     .event = kNoEvent},
    {.name = "ByeInCall",
     .in_call = true,
     .request = {.method = "BYE", .cseq = kInviteCseq + 1},
     .statuses = {200},
     .reason = "OK",
     .retry_after = false,
     .event = SIPUA_CALL_CLOSED},
    {.name = "AckInCall",
     .in_call = true,
     .request = {.method = "ACK", .cseq = kInviteCseq},
     .statuses = {},
     .reason = nullptr,
     .retry_after = false,
     .event = SIPUA_CALL_ACK},
};

class OwnAnswers : public Incoming, public ::testing::WithParamInterface<own_answer_case> {};

TEST_P(OwnAnswers, AnswersAndEventsFollowTheRules) {
  own_answer_case example = GetParam();
  peer_request request = example.request;
  if (example.in_call) request.to_tag = start_call();
  ASSERT_TRUE(peer->send(request));

  std::vector<std::string> answers = peer->answers(request.call_id, request.method);
  EXPECT_EQ(CallerPeer::statuses(answers), example.statuses);
  if (example.reason != nullptr && !answers.empty())
    EXPECT_EQ(peers::first_line(answers.back()),
              "SIP/2.0 " + std::to_string(example.statuses.back()) + " " + example.reason);
  if (!answers.empty()) {
    EXPECT_EQ(peers::header_value(answers.back(), "Retry-After").has_value(), example.retry_after);
    EXPECT_EQ(peers::header_value(answers.back(), "Content-Length"), "0");
  }
  if (example.event != kNoEvent) {
    EXPECT_TRUE(events.wait_for(example.event)) << sipua_event_name(example.event);
  } else {
    events.settle();
    int expected_invites = example.in_call ? 1 : 0;
    EXPECT_EQ(events.count(SIPUA_CALL_INVITE), expected_invites);
    EXPECT_EQ(events.types().size(), static_cast<size_t>(expected_invites));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OwnAnswers, ::testing::ValuesIn(kOwnAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Incoming, ANewInviteMakesOneNumberedCallWhoseDialogAnswersWithTagAndContact) {
  ASSERT_TRUE(peer->send({.method = "INVITE"}));
  auto ringing = peer->answer_with(101, "call-1", "INVITE");
  ASSERT_TRUE(ringing.has_value());
  EXPECT_FALSE(CallerPeer::to_tag(*ringing).empty());
  EXPECT_TRUE(peers::header_value(*ringing, "Contact").has_value());
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_INVITE));
  const auto* invite = events.first(SIPUA_CALL_INVITE);
  EXPECT_GT(invite->cid, 0);
  EXPECT_GT(invite->did, 0);
  EXPECT_EQ(invite->request_method, "INVITE");
  locked([&] {
    ASSERT_NE(sipua_ctx.calls, nullptr);
    EXPECT_EQ(sipua_ctx.calls->cid, invite->cid);
    EXPECT_EQ(sipua_ctx.calls->next, nullptr);
    EXPECT_NE(sipua_ctx.calls->inc_tr, nullptr);
  });
}

TEST_F(Incoming, AnInviteWithToTagMakesNoCall) {
  ASSERT_TRUE(peer->send({.method = "INVITE", .to_tag = "stray"}));
  ASSERT_TRUE(peer->answer_with(481, "call-1", "INVITE").has_value());
  EXPECT_EQ(trace.count("ERROR: Existing To-Tag in new INVITE -> reject with 481\n"), 1);
  EXPECT_EQ(only_call(), nullptr);
}

// No input that passes screening makes libosip2 refuse the callee dialog, so memory runs out for the stack's own
// dialog record instead, on the worker, where the INVITE is handled.
TEST_F(Incoming, AnInviteWhoseDialogCannotBeBuiltGets500AndLeavesNoCall) {
  std::optional<std::string> refusal;
  EXPECT_TRUE(sipua_test::with_allocation_of_size_failing(sizeof(sipua_dialog), [&] {
    ASSERT_TRUE(peer->send({.method = "INVITE"}));
    refusal = peer->answer_with(500, "call-1", "INVITE");
  }));
  EXPECT_TRUE(refusal.has_value());
  EXPECT_EQ(trace.count("sipua: cannot create dialog!\n"), 1);
  EXPECT_EQ(only_call(), nullptr);
  EXPECT_EQ(events.count(SIPUA_CALL_INVITE), 0);
}

TEST_F(Incoming, ARepeatedCseqInTheDialogIsDroppedWithATrace) {
  std::string tag = start_call();
  ASSERT_TRUE(peer->send({.method = "INFO", .cseq = kInviteCseq, .to_tag = tag}));
  EXPECT_TRUE(eventually([&] { return trace.count("sipua: receive a request with same cseq??\n") == 1; }));
}

TEST_F(Incoming, AByeWithLowerCseqIsStillAccepted) {
  std::string tag = start_call();
  ASSERT_TRUE(peer->send({.method = "BYE", .cseq = kInviteCseq - 1, .to_tag = tag}));
  EXPECT_TRUE(peer->answer_with(200, "call-1", "BYE").has_value());
}

TEST_F(Incoming, AByeClosesTheDialogSoLaterRequestsMatchNoDialog) {
  std::string tag = start_call();
  ASSERT_TRUE(peer->send({.method = "BYE", .cseq = kInviteCseq + 1, .to_tag = tag}));
  ASSERT_TRUE(peer->answer_with(200, "call-1", "BYE").has_value());
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_CLOSED));
  EXPECT_EQ(events.count(SIPUA_CALL_MESSAGE_NEW), 1);
  EXPECT_EQ(events.first(SIPUA_CALL_CLOSED)->cid, events.first(SIPUA_CALL_INVITE)->cid);
  EXPECT_EQ(events.first(SIPUA_CALL_CLOSED)->did, events.first(SIPUA_CALL_INVITE)->did);

  ASSERT_TRUE(peer->send({.method = "INFO", .cseq = kInviteCseq + 2, .to_tag = tag}));
  EXPECT_TRUE(peer->answer_with(481, "call-1", "INFO").has_value());
}

TEST_F(Incoming, AByeWithoutToTagIsRefusedInsideTheDialog) {
  start_call();
  ASSERT_TRUE(peer->send({.method = "BYE", .cseq = kInviteCseq + 1}));
  auto refused = peer->answer_with(481, "call-1", "BYE");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(peers::first_line(*refused), "SIP/2.0 481 Missing tags in BYE");
  EXPECT_EQ(trace.count("Uncompliant user agent: missing a tag in To of incoming BYE\n"), 1);
}

TEST_F(Incoming, AnAckIsReportedWithTheInviteExchangeAndEndsThe200Resends) {
  std::string tag = start_call();
  locked([&] { sipua_ctx.calls->dialogs->resend_count = 3; });
  ASSERT_TRUE(peer->send({.method = "ACK", .cseq = kInviteCseq, .to_tag = tag}));
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_ACK));
  const auto* ack = events.first(SIPUA_CALL_ACK);
  EXPECT_TRUE(ack->has_ack);
  EXPECT_EQ(ack->request_method, "INVITE");
  EXPECT_EQ(ack->tid, events.first(SIPUA_CALL_INVITE)->tid);
  locked([&] { EXPECT_EQ(sipua_ctx.calls->dialogs->resend_count, 0); });
}

TEST_F(Incoming, ACancelWithTheInviteBranchCancelsThePendingInvite) {
  std::string tag = start_call();
  peer_request cancel{.method = "CANCEL", .cseq = kInviteCseq, .branch = "INVITE" + std::to_string(kInviteCseq)};
  ASSERT_TRUE(peer->send(cancel));
  EXPECT_TRUE(peer->answer_with(200, "call-1", "CANCEL").has_value());
  auto cancelled = peer->answer_with(487, "call-1", "INVITE");
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(CallerPeer::to_tag(*cancelled), tag);
}

TEST_F(Incoming, ACancelAfterTheFinalAnswerGets481) {
  start_call();
  locked([&] {
    sipua_call* call = sipua_ctx.calls;
    EXPECT_EQ(_sipua_answer_invite_123456xx(call, call->dialogs, 486, nullptr, 1), 0);
  });
  ASSERT_TRUE(peer->answer_with(486, "call-1", "INVITE").has_value());
  ASSERT_TRUE(peer->send({.method = "CANCEL", .cseq = kInviteCseq, .branch = "INVITE" + std::to_string(kInviteCseq)}));
  EXPECT_TRUE(peer->answer_with(481, "call-1", "CANCEL").has_value());
}

TEST_F(Incoming, AReinviteAfterTheAnswerGoesToTheApplication) {
  std::string tag = start_call();
  locked([&] {
    sipua_call* call = sipua_ctx.calls;
    EXPECT_EQ(_sipua_answer_invite_123456xx(call, call->dialogs, 200, nullptr, 1), 0);
  });
  ASSERT_TRUE(peer->answer_with(200, "call-1", "INVITE").has_value());
  ASSERT_TRUE(peer->send({.method = "ACK", .cseq = kInviteCseq, .to_tag = tag}));
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_ACK));

  ASSERT_TRUE(peer->send({.method = "INVITE", .cseq = kInviteCseq + 1, .to_tag = tag}));
  EXPECT_EQ(CallerPeer::statuses(peer->answers("call-1", "INVITE")), std::vector<int>{100});
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_REINVITE));
  EXPECT_EQ(events.first(SIPUA_CALL_REINVITE)->did, events.first(SIPUA_CALL_INVITE)->did);
}

// Puts a client transaction of the method, never sent, into the dialog: it stands for our own pending request.
void add_own_pending_request(sipua_dialog* dialog, const char* method) {
  osip_message_t* request = nullptr;
  ASSERT_EQ(_sipua_build_request_within_dialog(&request, method, dialog->dialog, "UDP"), 0);
  osip_transaction_t* transaction = nullptr;
  ASSERT_EQ(_sipua_transaction_init(&transaction, MSG_IS_INVITE(request) ? ICT : NICT, sipua_ctx.fixed.osip, request),
            0);
  osip_message_free(request);
  osip_list_add(dialog->out_trs, transaction, 0);
}

TEST_F(Incoming, AReinviteWhileOurOwnReinviteIsPendingGets491) {
  std::string tag = start_call();
  locked([&] {
    sipua_call* call = sipua_ctx.calls;
    EXPECT_EQ(_sipua_answer_invite_123456xx(call, call->dialogs, 200, nullptr, 1), 0);
  });
  ASSERT_TRUE(peer->answer_with(200, "call-1", "INVITE").has_value());
  locked([&] { add_own_pending_request(sipua_ctx.calls->dialogs, "INVITE"); });
  ASSERT_TRUE(peer->send({.method = "INVITE", .cseq = kInviteCseq + 1, .to_tag = tag}));
  EXPECT_EQ(CallerPeer::statuses(peer->answers("call-1", "INVITE")), (std::vector<int>{100, 491}));
  events.settle();
  EXPECT_EQ(events.count(SIPUA_CALL_REINVITE), 0);
}

TEST_F(Incoming, ARequestAfterOurOwnByeGets481) {
  std::string tag = start_call();
  locked([&] { add_own_pending_request(sipua_ctx.calls->dialogs, "BYE"); });
  ASSERT_TRUE(peer->send({.method = "INFO", .cseq = kInviteCseq + 1, .to_tag = tag}));
  EXPECT_TRUE(peer->answer_with(481, "call-1", "INFO").has_value());
}

class AnswersOutsideTransactions : public Incoming {
 protected:
  std::string answered_call(peers::UdpPeer& callee) {
    return sipua_test::answered_outgoing_call(callee, stack_port(), events);
  }
};

using sipua_test::is_request;

TEST_F(AnswersOutsideTransactions, ARetransmitted2xxGetsTheKeptAckAgain) {
  peers::UdpPeer callee;
  std::string invite = answered_call(callee);
  locked([&] {
    sipua_dialog* dialog = sipua_ctx.calls->dialogs;
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(_sipua_build_request_within_dialog(&dialog->kept_ack, "ACK", dialog->dialog, "UDP"), 0);
  });
  callee.send_to(stack_port(), sipua_test::answer_to(invite, 200, "callee1", callee.port()));
  auto ack = callee.receive_matching(3s, [](const peers::Datagram& d) { return is_request(d, "ACK"); });
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(peers::header_value(ack->bytes, "CSeq"), "20 ACK");
  // The worker writes the trace line after the datagram is out, so the ACK may arrive first.
  EXPECT_TRUE(eventually([&] { return trace.count("ACK restransmission sent.\r\n") == 1; }));
}

TEST_F(AnswersOutsideTransactions, A2xxRetransmittedBeforeAnyAckIsOnlyTraced) {
  peers::UdpPeer callee;
  std::string invite = answered_call(callee);
  callee.send_to(stack_port(), sipua_test::answer_to(invite, 200, "callee1", callee.port()));
  EXPECT_TRUE(eventually([&] { return trace.count("2xx restransmission receveid.\r\n") == 1; }));
  EXPECT_TRUE(callee.receive_all(300ms).empty());
}

TEST_F(AnswersOutsideTransactions, A2xxFromASecondForkIsAcknowledgedAndHungUp) {
  peers::UdpPeer callee;
  std::string invite = answered_call(callee);
  callee.send_to(stack_port(), sipua_test::answer_to(invite, 200, "callee2", callee.port()));
  auto ack = callee.receive_matching(3s, [](const peers::Datagram& d) { return is_request(d, "ACK"); });
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(CallerPeer::to_tag(ack->bytes), "callee2");
  auto bye = callee.receive_matching(3s, [](const peers::Datagram& d) { return is_request(d, "BYE"); });
  ASSERT_TRUE(bye.has_value());
  EXPECT_EQ(CallerPeer::to_tag(bye->bytes), "callee2");
  EXPECT_EQ(peers::header_value(bye->bytes, "CSeq"), "25 BYE");
  events.settle();
  EXPECT_EQ(events.count(SIPUA_CALL_ANSWERED), 1);
}

TEST_F(AnswersOutsideTransactions, AnAnswerOfNoCallIsDropped) {
  ASSERT_TRUE(peer->send_raw(sipua_test::answer_to(peer->text({.method = "INVITE"}), 200, "x", peer->port())));
  EXPECT_TRUE(eventually(
      [&] { return trace.count("Incoming 2xx has no relations with current calls: Message discarded.\r\n") == 1; }));
}

}  // namespace
}  // namespace sipua
