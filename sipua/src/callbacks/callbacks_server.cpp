// Requests that the dispatcher handed to server transactions, and the progress of the answers sent to them.
#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"
#include "incoming/dispatch.h"
#include "incoming/incoming_subscriptions.h"
#include "incoming/options_by_rule.h"
#include "response/response_builders.h"

namespace sipua {

namespace {

bool names_nothing(const jinfo* owner) {
  return owner == nullptr ||
         (owner->call == nullptr && owner->subscription == nullptr && owner->in_subscription == nullptr);
}

int sent_progress(int status) {
  switch (status / 100) {
    case 3:
      return PROGRESS_REDIRECTED;
    case 4:
      return PROGRESS_REQUEST_FAILURE;
    case 5:
      return PROGRESS_SERVER_FAILURE;
    default:
      return PROGRESS_GLOBAL_FAILURE;
  }
}

// The application's rule answers an OPTIONS outside dialogs here on the worker, without an event, when the dispatcher
// could not answer it without a transaction: false when there is no rule, it leaves the request to the application
// or the answer could not be queued.
bool answered_by_options_rule(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int status = options_rule_status();
  if (status == 0) return false;
  osip_message_t* answer = nullptr;
  if (_sipua_build_response_default(&answer, nullptr, status, transaction->orig_request) != 0) return false;
  osip_message_set_content_length(answer, "0");
  return queue_answer(transaction, answer) == SIPUA_OK;
}

}  // namespace

void cb_rcvregister(int, osip_transaction_t* transaction, osip_message_t*) {
  trace_callback(trace_detail_more, "cb_rcvregister", transaction);
  report_event(sipua_event_init_for_message(SIPUA_MESSAGE_NEW, transaction));
}

void cb_rcvrequest(int, osip_transaction_t* transaction, osip_message_t* request) {
  trace_callback(trace_detail_more, "cb_rcvunkrequest", transaction);
  if (answered_by_stack(transaction)) return;
  jinfo* owner = owner_of(transaction);
  if (names_nothing(owner)) {
    if (MSG_IS_OPTIONS(request) && !answerable_without_transaction(request) && answered_by_options_rule(transaction))
      return;
    sipua_event* event = sipua_event_init_for_message(SIPUA_MESSAGE_NEW, transaction);
    if (event != nullptr) event->duplicate = reported_as_subscription_notify(transaction) ? 1 : 0;
    report_event(event);
    return;
  }
  if (owner->in_subscription != nullptr && MSG_IS_SUBSCRIBE(request)) {
    report_notify_event(SIPUA_IN_SUBSCRIPTION_NEW, owner->in_subscription, owner->dialog, transaction);
    return;
  }
  if (owner->subscription != nullptr && MSG_IS_NOTIFY(request)) {
    report_subscribe_event(SIPUA_SUBSCRIPTION_NOTIFY, owner->subscription, owner->dialog, transaction);
    return;
  }
  if (owner->call == nullptr) return;
  SIPUA_TRACE(trace_detail_more, "cb_rcv? (id=%i)\r\n", transaction->transactionid);
  // A BYE's events come from the dispatcher, which ends the call.
  if (!MSG_IS_BYE(request)) report_call_event(SIPUA_CALL_MESSAGE_NEW, owner->call, owner->dialog, transaction);
}

void cb_snd123456xx(int, osip_transaction_t* transaction, osip_message_t* answer) {
  trace_callback(trace_detail_more, "cb_snd123456xx", transaction);
  jinfo* owner = owner_of(transaction);
  if (owner == nullptr || owner->dialog == nullptr) return;
  sipua_dialog* dialog = owner->dialog;
  if (MSG_IS_STATUS_1XX(answer)) {
    sipua_dialog_set_state(dialog, PROGRESS_PROVISIONAL);
    return;
  }
  if (MSG_IS_STATUS_2XX(answer)) {
    sipua_dialog_set_state(dialog, PROGRESS_ANSWERED);
    return;
  }
  sipua_dialog_set_state(dialog, sent_progress(answer->status_code));
  bool invite = answers(answer, "INVITE");
  if (invite || answers(answer, "SUBSCRIBE")) sipua_delete_early_dialog(dialog);
  if (invite && owner->call != nullptr && owner->call->inc_tr == transaction)
    report_call_event(SIPUA_CALL_CLOSED, owner->call, dialog, transaction);
}

}  // namespace sipua
