// The transaction callbacks driven by libosip2's own machines, with a scripted loopback peer answering.
//
// Scenarios: provisional answers to an own INVITE make an early dialog and report proceeding or ringing,
// 100 makes none, 183 then 180 moves the dialog from 3 to 4, another To tag replaces the early dialog
// (RFC 3261 12.1.2, 13.2.2.1); a 2xx confirms the dialog, and a 2xx from a second forked party replaces it
// (RFC 3261 13.2.2.4); 3xx to 6xx end the early dialog with the class's state and event (RFC 3261
// 13.2.2.2, 13.2.2.3); answers to requests of a call and outside calls become their events, and none
// without owner record; a REGISTER 2xx shortens the period so that the refresh comes before the Expires or
// Contact "expires" grant ends (RFC 3261 10.2.4) and a failure reports the registration; a request that cannot be sent
// ends its transaction without answer; requests received in server transactions become events, and a failure sent to a
// call's initial INVITE drops its early dialog and closes the call (RFC 3261 13.3.1.4).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "call/call.h"
#include "core/id_pass.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "register/registration.h"
#include "registration_by_hand.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using event_ptr = std::unique_ptr<sipua_event, decltype(&sipua_event_free)>;
using sipua_test::parse_sip;

// Shared by the tests of the program and not reset, so a late datagram of one test does not match
// a transaction of the next.
int next_number = 1;

// A request from the stack's side towards the peer; the Via names the stack so answers come back to it.
std::string request_to(const std::string& method, int peer_port, int stack_port, const std::string& protocol = "UDP",
                       const std::string& extra = "") {
  // One number goes into branch, From tag and Call-ID, as in "z9hG4bKcb4", "a4" and "cb-4", which
  // keeps requests apart although they share "CSeq: 1". The extra text goes in front of
  // Content-Length and has to end its own lines with CRLF.
  std::string number = std::to_string(next_number++);
  return method + " sip:bob@127.0.0.1:" + std::to_string(peer_port) + " SIP/2.0\r\nVia: SIP/2.0/" + protocol +
         " 127.0.0.1:" + std::to_string(stack_port) + ";branch=z9hG4bKcb" + number +
         "\r\nFrom: <sip:alice@127.0.0.1>;tag=a" + number + "\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: cb-" + number +
         "\r\nCSeq: 1 " + method + "\r\nContact: <sip:alice@127.0.0.1:" + std::to_string(stack_port) + ">\r\n" + extra +
         "Content-Length: 0\r\n\r\n";
}

// The peer's answer to a request it received, with its own To tag when one is given.
std::string answer_to(const std::string& request, int status, const std::string& to_tag,
                      const std::string& extra = "") {
  // Via, From, Call-ID and CSeq are echoed from the request, because the client transaction
  // recognises its answer by the Via branch and the CSeq method. The tag is appended to the To as
  // it came, so the request must not have one yet.
  std::string to = peers::header_value(request, "To").value_or("");
  if (!to_tag.empty()) to += ";tag=" + to_tag;
  return "SIP/2.0 " + std::to_string(status) + " Answer\r\nVia: " + peers::header_value(request, "Via").value_or("") +
         "\r\nFrom: " + peers::header_value(request, "From").value_or("") + "\r\nTo: " + to +
         "\r\nCall-ID: " + peers::header_value(request, "Call-ID").value_or("") +
         "\r\nCSeq: " + peers::header_value(request, "CSeq").value_or("") + "\r\nContact: <sip:bob@127.0.0.1>\r\n" +
         extra + "Content-Length: 0\r\n\r\n";
}

// Plays one exchange in steps: a request is queued on a client transaction, the machine sends it
// to the loopback peer, the test reads it there and answers, and the callback turns the answer
// into an event that next_event picks up. The stack works alongside the test, so records are read
// or changed inside locked(), while waiting for datagrams and events happens outside it.
class TransactionCallbacks : public sipua_test::StackFixture {
 protected:
  // A call record whose INVITE the invite client machine sends to the peer.
  sipua_call* start_call() {
    // Linking, numbering and storing out_tr happen under one hold of the lock, so a callback
    // cannot meet a half-built call. sipua_update runs before the INVITE starts, so that events
    // about it already carry a positive cid.
    sipua_call* call = nullptr;
    locked([&] {
      ASSERT_EQ(sipua_call_init(&call), 0);
      link_first(sipua_ctx.calls, call);
      sipua_update();
      call->out_tr = start_transaction(ICT, request_to("INVITE", peer.port(), stack_port()),
                                       __sipua_new_jinfo(call, nullptr, nullptr, nullptr));
    });
    return call;
  }

  // Hands the request to a new client transaction; without an owner the release list keeps it.
  osip_transaction_t* start_transaction(osip_fsm_type_t kind, const std::string& text, jinfo* owner) {
    // Has to run under the lock. The message stays in use after this function, so it is released
    // from its holder and passes to the transaction with the event. A transaction owned by a call
    // or dialog is in no list yet when this returns; the test stores it in out_tr or out_trs under
    // the same lock.
    osip_message_t* request = parse_sip(text).release();  // the outgoing event takes it over
    osip_transaction_t* transaction = nullptr;
    EXPECT_EQ(_sipua_transaction_init(&transaction, kind, sipua_ctx.fixed.osip, request), 0);
    osip_transaction_set_your_instance(transaction, owner);
    // An owner record without call and dialog counts like no owner: no record would free the
    // transaction, so the release list takes it.
    if (owner == nullptr || (owner->call == nullptr && owner->dialog == nullptr))
      osip_list_add(&sipua_ctx.transactions, transaction, 0);
    // The event carries the transaction's id so that it belongs to this machine, and the wake-up
    // makes the stack take it from the queue now and not at its next regular turn.
    osip_event_t* event = osip_new_outgoing_sipmessage(request);
    event->transactionid = transaction->transactionid;
    osip_transaction_add_event(transaction, event);
    __sipua_wakeup();
    return transaction;
  }

  // Looks for a datagram whose first line starts with the method and a blank, so answers and the
  // ACKs of earlier INVITEs are passed over. When none comes within three seconds the test is
  // marked failed and an empty text is returned.
  std::string receive_request(const std::string& method) {
    auto datagram = peer.receive_matching(
        3s, [&](const peers::Datagram& d) { return peers::first_line(d.bytes).rfind(method + " ", 0) == 0; });
    EXPECT_TRUE(datagram.has_value()) << method;
    return datagram ? datagram->bytes : "";
  }

  void answer(const std::string& request, int status, const std::string& to_tag = "", const std::string& extra = "") {
    peer.send_to(stack_port(), answer_to(request, status, to_tag, extra));
  }

  // Has to be called without the lock, since the stack needs it to produce the event. Waits in
  // slices of 100 ms for up to three seconds and returns an empty pointer when nothing comes; a
  // received event is freed with the pointer.
  event_ptr next_event() {
    auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until)
      if (sipua_event* event = sipua_event_wait(0, 100)) return event_ptr(event, sipua_event_free);
    return event_ptr(nullptr, sipua_event_free);
  }

  // The type of the next event, -1 when none comes.
  int next_event_type() {
    event_ptr event = next_event();
    return event ? event->type : -1;
  }

  // Shows that no event came within 300 ms, so it belongs after the step that could have caused
  // one and costs that time when it succeeds.
  bool no_more_events() { return sipua_event_wait(0, 300) == nullptr; }

  int dialog_count(sipua_call* call) {
    int count = 0;
    locked([&] {
      for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) ++count;
    });
    return count;
  }

  // Reads the call's newest dialog record under the lock.
  sipua_dialog read_dialog(sipua_call* call) {
    // Copies the record's fields but not what they point to. Numbers and null checks are good
    // after the lock is gone; following a pointer such as dialog needs the lock again. Without a
    // dialog record the result is all zero, with state 0 and a null dialog.
    sipua_dialog copy{};
    locked([&] {
      if (call->dialogs != nullptr) copy = *call->dialogs;
    });
    return copy;
  }

  // The tag is copied as text under the lock, and is empty both when the call has no dialog record
  // and when the newest one has lost its SIP dialog.
  std::string remote_tag(sipua_call* call) {
    std::string tag;
    locked([&] {
      if (call->dialogs != nullptr && call->dialogs->dialog != nullptr) tag = call->dialogs->dialog->remote_tag;
    });
    return tag;
  }

  peers::UdpPeer peer;
};

TEST_F(TransactionCallbacks, ProvisionalAnswersMakeOneEarlyDialogAndReportProgress) {
  sipua_call* call = start_call();
  std::string invite = receive_request("INVITE");

  // A 100 comes without To tag and so cannot make a dialog: the event reports did 0, and no record
  // is added to the call.
  answer(invite, 100);
  event_ptr trying = next_event();
  ASSERT_TRUE(trying);
  EXPECT_EQ(trying->type, SIPUA_CALL_PROCEEDING);
  EXPECT_EQ(trying->did, 0);
  EXPECT_EQ(dialog_count(call), 0);

  answer(invite, 183, "b1");
  event_ptr progress = next_event();
  ASSERT_TRUE(progress);
  // A 183 is reported as ringing too; the event type separates 100 from the higher provisional
  // answers, and the application reads the exact status from the response.
  EXPECT_EQ(progress->type, SIPUA_CALL_RINGING);
  EXPECT_EQ(progress->cid, call->cid);
  EXPECT_GT(progress->did, 0);
  EXPECT_EQ(progress->response->status_code, 183);
  EXPECT_EQ(read_dialog(call).state, 3);

  // The same tag means the same dialog, so the record made by the 183 is updated from state 3 to 4
  // and no second one appears.
  answer(invite, 180, "b1");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_RINGING);
  EXPECT_EQ(read_dialog(call).state, 4);
  EXPECT_EQ(dialog_count(call), 1);
  EXPECT_EQ(remote_tag(call), "b1");
}

TEST_F(TransactionCallbacks, AProvisionalAnswerFromAnotherForkReplacesTheEarlyDialog) {
  sipua_call* call = start_call();
  std::string invite = receive_request("INVITE");
  answer(invite, 180, "b1");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_RINGING);
  // The tag b2 belongs to another party than b1. The call keeps one early dialog, now that of the
  // later answer, and its state is 2, the value for a 181, instead of the 4 that the earlier 180
  // had set.
  answer(invite, 181, "b2");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_RINGING);
  EXPECT_EQ(remote_tag(call), "b2");
  EXPECT_EQ(dialog_count(call), 1);
  EXPECT_EQ(read_dialog(call).state, 2);
  EXPECT_EQ(trace.count("The dialog has been replaced with the new one from 1xx.\r\n"), 1);
}

TEST_F(TransactionCallbacks, A2xxConfirmsTheDialogItAnswers) {
  sipua_call* call = start_call();
  std::string invite = receive_request("INVITE");
  answer(invite, 200, "b1");
  event_ptr answered = next_event();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->type, SIPUA_CALL_ANSWERED);
  EXPECT_GT(answered->did, 0);
  sipua_dialog dialog = read_dialog(call);
  EXPECT_EQ(dialog.state, 5);
  ASSERT_NE(dialog.dialog, nullptr);
  // The record's state and the SIP dialog's state are separate fields. The second lies behind the
  // pointer of the copied record, so it is read from the live call under the lock.
  locked([&] { EXPECT_EQ(call->dialogs->dialog->state, 21); });
}

TEST_F(TransactionCallbacks, A2xxFromASecondForkReplacesTheEarlyDialogAndStillAnswers) {
  sipua_call* call = start_call();
  std::string invite = receive_request("INVITE");
  answer(invite, 180, "b1");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_RINGING);
  locked([&] { call->dialogs->min_cseq = 2; });  // two PRACKs went out in the early dialog
  answer(invite, 200, "b2");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_ANSWERED);
  EXPECT_EQ(dialog_count(call), 1);
  EXPECT_EQ(remote_tag(call), "b2");
  EXPECT_EQ(trace.count("The dialog has been replaced with the new one from 200ok.\r\n"), 1);
  // The dialog made from the 200 starts with the INVITE's CSeq 1. The two numbers already used in
  // the early dialog are added, giving 3, so that the next request does not repeat one; min_cseq
  // then returns to 0, or they would be added again.
  locked([&] {
    EXPECT_EQ(call->dialogs->min_cseq, 0);
    EXPECT_EQ(call->dialogs->dialog->local_cseq, 1 + 2);
    EXPECT_EQ(call->dialogs->state, 5);
  });
}

TEST_F(TransactionCallbacks, FailureAnswersEndTheEarlyDialogWithTheirClassState) {
  // The state follows the class, with one split: 401 and 407, which ask for credentials, give 7,
  // while another 4xx such as 486 gives 8. The event type does not show that split, as the three
  // report a request failure.
  const struct {
    int status;
    int event;
    int state;
  } cases[] = {{.status = 302, .event = SIPUA_CALL_REDIRECTED, .state = 6},
               {.status = 401, .event = SIPUA_CALL_REQUESTFAILURE, .state = 7},
               {.status = 407, .event = SIPUA_CALL_REQUESTFAILURE, .state = 7},
               {.status = 486, .event = SIPUA_CALL_REQUESTFAILURE, .state = 8},
               {.status = 503, .event = SIPUA_CALL_SERVERFAILURE, .state = 9},
               {.status = 603, .event = SIPUA_CALL_GLOBALFAILURE, .state = 10}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.status);
    // A fresh call for each row, with its own Call-ID and branch, because a final answer ends the
    // INVITE transaction and the early dialog of the one before.
    sipua_call* call = start_call();
    std::string invite = receive_request("INVITE");
    answer(invite, 180, "b1");
    EXPECT_EQ(next_event_type(), SIPUA_CALL_RINGING);
    answer(invite, each.status, "b1");
    event_ptr failure = next_event();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->type, each.event);
    EXPECT_GT(failure->did, 0);  // reported before the early dialog goes
    sipua_dialog dialog = read_dialog(call);
    // The record stays in the call's list after its SIP dialog is gone, so the state can still be
    // read, while the did of -1 keeps it from being found by id.
    EXPECT_EQ(dialog.dialog, nullptr);
    EXPECT_EQ(dialog.did, -1);
    EXPECT_EQ(dialog.state, each.state);
  }
}

TEST_F(TransactionCallbacks, AFailureWithoutEarlyDialogMakesNone) {
  sipua_call* call = start_call();
  // The 486 carries the To tag b1, yet a tag in a failure must not create a dialog record.
  answer(receive_request("INVITE"), 486, "b1");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_REQUESTFAILURE);
  EXPECT_EQ(dialog_count(call), 0);
}

TEST_F(TransactionCallbacks, AnswersToRequestsOfACallBecomeCallMessageEvents) {
  sipua_call* call = start_call();
  answer(receive_request("INVITE"), 200, "b1");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_ANSWERED);
  // A provisional answer is reported for OPTIONS but not for INFO, which is marked by -1. The BYE
  // has to be the last row, because its 200 ends the dialog the other rows use.
  const struct {
    const char* method;
    int status;
    int event;
  } cases[] = {{.method = "OPTIONS", .status = 180, .event = SIPUA_CALL_MESSAGE_PROCEEDING},
               {.method = "INFO", .status = 180, .event = -1},
               {.method = "INFO", .status = 200, .event = SIPUA_CALL_MESSAGE_ANSWERED},
               {.method = "INFO", .status = 302, .event = SIPUA_CALL_MESSAGE_REDIRECTED},
               {.method = "INFO", .status = 481, .event = SIPUA_CALL_MESSAGE_REQUESTFAILURE},
               {.method = "INFO", .status = 500, .event = SIPUA_CALL_MESSAGE_SERVERFAILURE},
               {.method = "INFO", .status = 600, .event = SIPUA_CALL_MESSAGE_GLOBALFAILURE},
               {.method = "BYE", .status = 200, .event = SIPUA_CALL_MESSAGE_ANSWERED}};
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.method) + " " + std::to_string(each.status));
    locked([&] {
      sipua_dialog* dialog = call->dialogs;
      // The request has a Call-ID and From tag of its own and not the dialog's. Its answer reaches
      // the transaction through the branch, and the call through the owner record, so that record
      // decides the cid in the event.
      osip_transaction_t* transaction = start_transaction(NICT, request_to(each.method, peer.port(), stack_port()),
                                                          __sipua_new_jinfo(call, dialog, nullptr, nullptr));
      osip_list_add(dialog->out_trs, transaction, 0);
    });
    answer(receive_request(each.method), each.status, "b1");
    if (each.event < 0) {
      // Nothing may come for this row; an event left in the queue would be taken for the next
      // row's result.
      EXPECT_TRUE(no_more_events());
      continue;
    }
    event_ptr event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, each.event);
    EXPECT_EQ(event->cid, call->cid);
  }
  EXPECT_EQ(read_dialog(call).state, 11);  // the BYE was answered
}

TEST_F(TransactionCallbacks, AnswersOutsideCallsBecomeMessageEventsOnlyWithAnOwnerRecord) {
  const struct {
    const char* method;
    int status;
    int event;
  } cases[] = {{.method = "OPTIONS", .status = 180, .event = SIPUA_MESSAGE_PROCEEDING},
               {.method = "MESSAGE", .status = 200, .event = SIPUA_MESSAGE_ANSWERED},
               {.method = "MESSAGE", .status = 404, .event = SIPUA_MESSAGE_REQUESTFAILURE},
               {.method = "MESSAGE", .status = 603, .event = SIPUA_MESSAGE_GLOBALFAILURE},
               {.method = "PUBLISH", .status = 412, .event = SIPUA_MESSAGE_REQUESTFAILURE}};
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.method) + " " + std::to_string(each.status));
    locked([&] {
      // An owner record with four null fields is enough to have the answer reported; it names no
      // call, so the event is one outside calls, known by its tid.
      start_transaction(NICT, request_to(each.method, peer.port(), stack_port()),
                        __sipua_new_jinfo(nullptr, nullptr, nullptr, nullptr));
    });
    answer(receive_request(each.method), each.status, "b1");
    event_ptr event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, each.event);
    EXPECT_GT(event->tid, 0);
    ASSERT_NE(event->response, nullptr);
    EXPECT_EQ(event->response->status_code, each.status);
  }

  // The same exchange without an owner record: the 200 still finishes the transaction, but no
  // event is made for it.
  locked([&] { start_transaction(NICT, request_to("MESSAGE", peer.port(), stack_port()), nullptr); });
  answer(receive_request("MESSAGE"), 200, "b1");
  EXPECT_TRUE(no_more_events());
}

class RegistrationAnswers : public TransactionCallbacks {
 protected:
  // A registration of period 3600 whose REGISTER goes to the peer as registrar.
  sipua_reg* start_registration(const std::string& contact = "<sip:alice@127.0.0.1;line=abc123>") {
    // Exchanges the Contact value up to the end of its line. The text put in may hold a line break
    // and a second Contact header, which is how one test registers two contacts.
    std::string text = request_to("REGISTER", peer.port(), stack_port());
    text.replace(text.find("Contact: "), text.find("\r\n", text.find("Contact: ")) - text.find("Contact: "),
                 "Contact: " + contact);
    sipua_reg* registration = nullptr;
    locked([&] {
      registration = sipua_test::start_registration_by_hand(7, 3600, "abc123", text);
      // A count other than 0 lets the tests see that a 2xx resets it.
      registration->retry = 2;
    });
    return registration;
  }
};

// The refresh falls due once the last REGISTER is older than the period minus 60 s: a grant g leaves a period whose
// refresh comes at the later of g / 2 and g - 60, before the binding lapses.
TEST_F(RegistrationAnswers, A2xxShortensThePeriodSoTheRefreshComesBeforeTheGrantEnds) {
  // The period is the refresh time plus 60. For a grant of 30 that is max(15, -30) + 60 = 75, for
  // 40 it is max(20, -20) + 60 = 80, and from 120 on g - 60 is the later one, so period and grant
  // are equal. A grant of 0, no grant, or one on a Contact with another line value leaves 3600.
  // The line is compared without regard to case, and the Contact's 240 counts before the Expires
  // of 600.
  const struct {
    std::string extra;
    int period;
  } cases[] = {{.extra = "Expires: 30\r\n", .period = 75},
               {.extra = "Expires: 120\r\n", .period = 120},
               {.extra = "Expires: 600\r\n", .period = 600},
               {.extra = "Expires: 3590\r\n", .period = 3590},
               {.extra = "Expires: 0\r\n", .period = 3600},
               {.extra = "", .period = 3600},
               {.extra = "Contact: <sip:alice@127.0.0.1;line=ABC123>;expires=300\r\n", .period = 300},
               {.extra = "Contact: <sip:alice@127.0.0.1;line=abc123>;expires=40\r\n", .period = 80},
               {.extra = "Contact: <sip:alice@127.0.0.1;line=other>;expires=300\r\n", .period = 3600},
               {.extra = "Expires: 600\r\nContact: <sip:alice@127.0.0.1;line=abc123>;expires=240\r\n", .period = 240}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.extra);
    sipua_reg* registration = start_registration();
    answer(receive_request("REGISTER"), 200, "r1", each.extra);
    event_ptr event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, SIPUA_REGISTRATION_SUCCESS);
    EXPECT_EQ(event->rid, 7);
    // Registration events name their registration by rid; the transaction id stays 0.
    EXPECT_EQ(event->tid, 0);
    ASSERT_NE(event->response, nullptr);
    locked([&] {
      EXPECT_EQ(registration->reg_period, each.period);
      EXPECT_EQ(registration->retry, 0);
    });
  }
}

TEST_F(RegistrationAnswers, TheContactGrantCountsOnlyForASingleContact) {
  // Both contacts carry the line value of the registration, so a match on the line alone would
  // accept the 300 from the answer. With two contacts in the REGISTER the grant is left aside and
  // the period stays at 3600.
  sipua_reg* registration =
      start_registration("<sip:alice@127.0.0.1;line=abc123>\r\nContact: <sip:alice@192.0.2.9;line=abc123>");
  answer(receive_request("REGISTER"), 200, "r1", "Contact: <sip:alice@127.0.0.1;line=abc123>;expires=300\r\n");
  EXPECT_EQ(next_event_type(), SIPUA_REGISTRATION_SUCCESS);
  locked([&] { EXPECT_EQ(registration->reg_period, 3600); });
}

TEST_F(RegistrationAnswers, FailureAnswersReportTheRegistrationFailure) {
  for (int status : {302, 403, 503, 603}) {
    SCOPED_TRACE(status);
    sipua_reg* registration = start_registration();
    answer(receive_request("REGISTER"), status, "r1");
    event_ptr event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, SIPUA_REGISTRATION_FAILURE);
    EXPECT_EQ(event->rid, 7);
    // A failure grants nothing, so the period asked for stays in place for the next attempt.
    locked([&] { EXPECT_EQ(registration->reg_period, 3600); });
  }
}

// An SCTP Via fails the send at once: the machine reports a transport error and ends the transaction.
TEST_F(TransactionCallbacks, ARequestThatCannotBeSentEndsWithoutAnswer) {
  // No answer will come and there is no owner record, yet an event is reported. This differs from
  // a received 200 without owner, which stays silent.
  locked([&] { start_transaction(NICT, request_to("MESSAGE", peer.port(), stack_port(), "SCTP"), nullptr); });
  EXPECT_EQ(next_event_type(), SIPUA_MESSAGE_REQUESTFAILURE);
  // The traces show one transport error followed by one end of the transaction, so the failure is
  // handled a single time.
  EXPECT_EQ(trace.count_containing("cb_transport_error (id="), 1);
  EXPECT_EQ(trace.count_containing("cb_nict_kill_transaction (id="), 1);
  EXPECT_EQ(trace.count_containing("Could not remove transaction"), 0);

  sipua_call* call = start_call();
  answer(receive_request("INVITE"), 200, "b1");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_ANSWERED);
  locked([&] {
    // With an owner record that names the call, the same failure is reported with the call's event
    // type instead of the one for messages outside calls.
    osip_transaction_t* transaction = start_transaction(NICT, request_to("INFO", peer.port(), stack_port(), "SCTP"),
                                                        __sipua_new_jinfo(call, call->dialogs, nullptr, nullptr));
    osip_list_add(call->dialogs->out_trs, transaction, 0);
  });
  EXPECT_EQ(next_event_type(), SIPUA_CALL_MESSAGE_REQUESTFAILURE);
}

TEST_F(RegistrationAnswers, AREGISTERThatCannotBeSentReportsTheFailure) {
  // The record is built by hand with osip_malloc, since it joins the stack's own list, and is
  // cleared before use so that the fields not set here are zero or null.
  auto* registration = static_cast<sipua_reg*>(osip_malloc(sizeof(sipua_reg)));
  *registration = sipua_reg{};
  registration->rid = 9;
  locked([&] {
    link_first(sipua_ctx.registrations, registration);
    // The owner record has no field set for a registration, so the rid of 9 in the event has to
    // come from the registration whose last_tr is this transaction. That is why last_tr is set
    // before the lock is let go.
    registration->last_tr = start_transaction(NICT, request_to("REGISTER", peer.port(), stack_port(), "SCTP"),
                                              __sipua_new_jinfo(nullptr, nullptr, nullptr, nullptr));
    // The registration owns its transaction; the release list must not free it too.
    osip_list_remove(&sipua_ctx.transactions, 0);
  });
  event_ptr event = next_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->type, SIPUA_REGISTRATION_FAILURE);
  EXPECT_EQ(event->rid, 9);
}

// Requests from the peer, handed to server transactions as the dispatcher does.
class ServerTransactions : public TransactionCallbacks {
 protected:
  // Swapping the two ports turns the helper's request round: the URI names the stack, and the Via
  // names the peer, so the stack's answers go to the socket the test reads.
  std::string request_from_peer(const std::string& method, const std::string& to_tag = "") {
    std::string text = request_to(method, stack_port(), peer.port());
    if (!to_tag.empty())
      text.replace(text.find("To: <sip:bob@127.0.0.1>"), 23, "To: <sip:bob@127.0.0.1>;tag=" + to_tag);
    return text;
  }

  // Has to run under the lock. Parses the text into an incoming event and queues it directly,
  // without a datagram on the stack's socket. The event keeps the message and passes it to the
  // machine. Unlike start_transaction it puts the transaction in no list, so the caller adds it to
  // the release list, inc_trs or inc_tr.
  osip_transaction_t* receive_in_transaction(osip_fsm_type_t kind, const std::string& text, jinfo* owner) {
    osip_event_t* event = osip_parse(text.data(), text.size());
    osip_transaction_t* transaction = nullptr;
    EXPECT_EQ(_sipua_transaction_init(&transaction, kind, sipua_ctx.fixed.osip, event->sip), 0);
    osip_transaction_set_your_instance(transaction, owner);
    event->transactionid = transaction->transactionid;
    osip_transaction_add_event(transaction, event);
    __sipua_wakeup();
    return transaction;
  }

  // Queues an answer on the server transaction that holds the request. The message passes to the
  // event, so it is released from its holder; the text has to echo the request's Via, as answer_to
  // does, for the answer to reach the peer.
  void send_answer(osip_transaction_t* transaction, const std::string& text) {
    osip_event_t* event = osip_new_outgoing_sipmessage(parse_sip(text).release());
    event->transactionid = transaction->transactionid;
    osip_transaction_add_event(transaction, event);
    __sipua_wakeup();
  }
};

TEST_F(ServerTransactions, RequestsBecomeEventsOfTheirCallOrOutsideCalls) {
  locked([&] {
    // No owner record is needed here: a received request outside calls is reported even so, while
    // an answer without one is not.
    osip_list_add(&sipua_ctx.transactions, receive_in_transaction(NIST, request_from_peer("MESSAGE"), nullptr), 0);
  });
  event_ptr outside = next_event();
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->type, SIPUA_MESSAGE_NEW);
  EXPECT_GT(outside->tid, 0);
  ASSERT_NE(outside->request, nullptr);
  EXPECT_STREQ(outside->request->sip_method, "MESSAGE");

  sipua_call* call = start_call();
  answer(receive_request("INVITE"), 200, "b1");
  EXPECT_EQ(next_event_type(), SIPUA_CALL_ANSWERED);
  // The BYE goes first on purpose. The next event being the INFO then shows that the BYE made
  // none, without a separate wait between the two.
  for (const char* method : {"BYE", "INFO"}) {
    locked([&] {
      osip_list_add(call->dialogs->inc_trs,
                    receive_in_transaction(NIST, request_from_peer(method, "b1"),
                                           __sipua_new_jinfo(call, call->dialogs, nullptr, nullptr)),
                    0);
    });
  }
  event_ptr in_call = next_event();  // none for the BYE
  ASSERT_TRUE(in_call);
  EXPECT_EQ(in_call->type, SIPUA_CALL_MESSAGE_NEW);
  EXPECT_EQ(in_call->cid, call->cid);
  EXPECT_STREQ(in_call->request->sip_method, "INFO");
  EXPECT_TRUE(no_more_events());
}

TEST_F(ServerTransactions, AFailureSentToTheInitialInviteDropsTheEarlyDialogAndClosesTheCall) {
  std::string invite = request_from_peer("INVITE");
  sipua_call* call = nullptr;
  // The stack is the called side here, so own1 is its own tag. The 180 is used twice, to build the
  // dialog record and as the answer sent, which keeps both on the same tag.
  std::string ringing = answer_to(invite, 180, "own1");
  locked([&] {
    ASSERT_EQ(sipua_call_init(&call), 0);
    link_first(sipua_ctx.calls, call);
    auto request = parse_sip(invite);
    auto answer = parse_sip(ringing);
    sipua_dialog* dialog = nullptr;
    ASSERT_EQ(sipua_dialog_init_as_uas(&dialog, request.get(), answer.get()), 0);
    link_first(call->dialogs, dialog);
    sipua_update();
    // The dialog exists before the transaction starts, because the owner record has to name it:
    // sending the answers below changes the state of that dialog.
    call->inc_tr = receive_in_transaction(IST, invite, __sipua_new_jinfo(call, dialog, nullptr, nullptr));
    send_answer(call->inc_tr, ringing);
  });
  // Seeing the 180 at the peer shows that the machine has handled it; reading the state earlier
  // could still give the value from before.
  ASSERT_TRUE(peer.receive_matching(3s, [](const peers::Datagram& d) { return peers::status_code(d.bytes) == 180; }));
  EXPECT_EQ(read_dialog(call).state, 2);

  locked([&] { send_answer(call->inc_tr, answer_to(invite, 486, "own1")); });
  // This is the first event the test takes, so neither the INVITE handed in nor the 180 sent has
  // made one before the call was closed.
  event_ptr closed = next_event();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->type, SIPUA_CALL_CLOSED);
  EXPECT_EQ(closed->cid, call->cid);
  sipua_dialog dialog = read_dialog(call);
  EXPECT_EQ(dialog.dialog, nullptr);
  // The record ends in state 11, the same as after an answered BYE, and has lost its SIP dialog
  // while staying in the call's list.
  EXPECT_EQ(dialog.state, 11);
}

}  // namespace
}  // namespace sipua
