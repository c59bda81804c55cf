// Final 3xx to 6xx answers to own requests: failure events and the end of early dialogs.
#include <string_view>

#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"
#include "publish/publish.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// Handles final failures of own requests by reporting an event for the answer's class and then
// ending the early dialog that an INVITE or SUBSCRIBE had opened. The four callbacks share
// failure_answer, which sends PUBLISH and REGISTER to their own records and other methods to
// request_failed through the transaction's owner. The dialog's progress comes from the status, and
// is set last so that it replaces the closed state.
int failure_progress(const sipua_dialog* dialog, int status) {
  switch (status / 100) {
    case 3:
      // A confirmed dialog stays as it was: the redirect ended only a new offer.
      return dialog->dialog == nullptr ? PROGRESS_REDIRECTED : dialog->state;
    case 4:
      // 401 and 407 ask for credentials, so they count as a challenge; 403 or 486, for example, is
      // a plain request failure.
      return status == 401 || status == 407 ? PROGRESS_CHALLENGED : PROGRESS_REQUEST_FAILURE;
    case 5:
      return PROGRESS_SERVER_FAILURE;
    default:
      return PROGRESS_GLOBAL_FAILURE;
  }
}

// The order matters: closing an early dialog sets PROGRESS_CLOSED, which the failure's own
// progress then overwrites. A 3xx is judged by dialog->dialog as the closing left it.
void end_early_dialog(sipua_dialog* dialog, int status) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_delete_early_dialog(dialog);
  sipua_dialog_set_state(dialog, failure_progress(dialog, status));
}

// Serves methods other than INVITE and SUBSCRIBE: an INFO in a call answered with 404 gives
// SIPUA_CALL_MESSAGE_ANSWERED + 2. An owner that has a subscription record but no call gets no
// event.
void report_request_failure(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (owner->call != nullptr)
    report_call_event(event_for_class(SIPUA_CALL_MESSAGE_ANSWERED, answer), owner->call, owner->dialog, transaction);
  else if (owner->subscription == nullptr && owner->in_subscription == nullptr)
    report_event(sipua_event_init_for_message(event_for_class(SIPUA_MESSAGE_ANSWERED, answer), transaction));
}

void request_failed(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  bool invite = answers(answer, "INVITE");
  bool subscribe = answers(answer, "SUBSCRIBE");
  bool notify_of_watcher = answers(answer, "NOTIFY") && owner->in_subscription != nullptr;
  // The events of SUBSCRIBE answers and of the NOTIFYs to watchers name the subscription records.
  if (!invite && !subscribe && !notify_of_watcher) {
    report_request_failure(owner, transaction, answer);
    return;
  }
  if (invite) report_call_event(event_for_class(SIPUA_CALL_ANSWERED, answer), owner->call, owner->dialog, transaction);
  if (notify_of_watcher)
    report_notify_event(event_for_class(SIPUA_NOTIFICATION_ANSWERED, answer), owner->in_subscription, owner->dialog,
                        transaction);
  if (subscribe)
    report_subscribe_event(event_for_class(SIPUA_SUBSCRIPTION_ANSWERED, answer), owner->subscription, owner->dialog,
                           transaction);
  // The event goes out before the early dialog is closed. A failed NOTIFY leaves the dialog alone
  // here; its subscription record is ended when the transaction is killed.
  if ((invite || subscribe) && owner->dialog != nullptr) end_early_dialog(owner->dialog, answer->status_code);
}

void failure_answer(const char* name, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  trace_callback(trace_detail_more, name, transaction);
  udp_tl_learn_port_from_via(answer);
  // PUBLISH and REGISTER are tested before the owner is looked up, since their records are found
  // through the transaction. A PUBLISH answer is reported even when no publication matches.
  if (answers(answer, "PUBLISH")) {
    sipua_pub* publication = nullptr;
    if (_sipua_pub_update(&publication, transaction, answer) != 0)
      SIPUA_TRACE(trace_error, "%s (id=%i) No publication to update\r\n",
                  name == std::string_view("cb_rcv5xx") ? "cb_rcv3xx" : name, transaction->transactionid);
    report_event(sipua_event_init_for_message(event_for_class(SIPUA_MESSAGE_ANSWERED, answer), transaction));
  } else if (answers(answer, "REGISTER")) {
    rcvregister_failure(transaction);
  } else if (jinfo* owner = owner_of(transaction)) {
    request_failed(owner, transaction, answer);
  }
}

}  // namespace

// Also serves a REGISTER that got no answer and a 2xx whose binding the registrar dropped, so the
// event type does not depend on the answer's class. A transaction without a registration reports
// nothing.
void rcvregister_failure(osip_transaction_t* transaction) {
  sipua_reg* registration = nullptr;
  if (_sipua_reg_find(&registration, transaction) != 0) return;
  report_event(sipua_event_init_for_reg(SIPUA_REGISTRATION_FAILURE, registration, transaction));
}

void cb_rcv3xx(int, osip_transaction_t* transaction, osip_message_t* answer) {
  failure_answer("cb_rcv3xx", transaction, answer);
}

void cb_rcv4xx(int, osip_transaction_t* transaction, osip_message_t* answer) {
  failure_answer("cb_rcv4xx", transaction, answer);
}

void cb_rcv5xx(int, osip_transaction_t* transaction, osip_message_t* answer) {
  failure_answer("cb_rcv5xx", transaction, answer);
}

void cb_rcv6xx(int, osip_transaction_t* transaction, osip_message_t* answer) {
  failure_answer("cb_rcv6xx", transaction, answer);
}

}  // namespace sipua
