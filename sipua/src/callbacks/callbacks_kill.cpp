// Transactions that ended or could not send: requests that never got an answer, and the subscriptions they end.
#include <cstring>

#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"
#include "notify/notify.h"
#include "subscribe/subscribe.h"

namespace sipua {

namespace {

// Cleans up after transactions that ended or failed to send, and reports requests that never got
// an answer. Each ended transaction is first removed from the stack; only client transactions of
// requests other than INVITE go further, to the registration, the subscription, the call or a
// plain message event. A transport error releases the subscription at once, without waiting for
// the transaction's end.
bool expires_zero(osip_message_t* request) {
  osip_header_t* expires = nullptr;
  osip_message_get_expires(request, 0, &expires);
  return expires != nullptr && expires->hvalue != nullptr && std::strcmp(expires->hvalue, "0") == 0;
}

// A NOTIFY that got no answer or a failure, or that ended an answered subscription, and a SUBSCRIBE that got no
// final answer or removed the subscription, end their subscription record.
void end_subscription_of(jinfo* owner, osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_message_t* request = transaction->orig_request;
  osip_message_t* answer = transaction->last_response;
  if (request == nullptr) return;
  if (MSG_IS_NOTIFY(request) && owner->in_subscription != nullptr) {
    sipua_notify* subscription = owner->in_subscription;
    // Status 0 stands for no answer and makes both tests below false, which is why the release
    // condition names the missing answer as well.
    int status = answer != nullptr ? answer->status_code : 0;
    if (answer == nullptr)
      report_notify_event(SIPUA_NOTIFICATION_REQUESTFAILURE, subscription, owner->dialog, transaction);
    // 401 and 407 keep the record, because the NOTIFY can be sent again with credentials. A 481
    // ends it, and a 200 ends it only when the subscription is already terminated.
    bool failed = status >= 300 && status != 401 && status != 407;
    bool finished = status >= 200 && status <= 299 && subscription->ss_status == SIPUA_SS_TERMINATED;
    if (answer == nullptr || failed || finished) sipua_notify_release(subscription);
  } else if (MSG_IS_SUBSCRIBE(request) && owner->subscription != nullptr) {
    sipua_subscribe* subscription = owner->subscription;
    // A last answer of 1xx, say 180, is not final, so it counts as no answer. The event is
    // reported before the release because it names the record.
    if (answer == nullptr || MSG_IS_STATUS_1XX(answer)) {
      report_subscribe_event(SIPUA_SUBSCRIPTION_REQUESTFAILURE, subscription, owner->dialog, transaction);
      sipua_subscribe_release(subscription);
    } else if (expires_zero(request)) {
      sipua_subscribe_release(subscription);
    }
  }
}

}  // namespace

void cb_xixt_kill_transaction(int kind, osip_transaction_t* transaction) {
  trace_callback(trace_info, "cb_nict_kill_transaction", transaction);
  // Removal comes first and for every kind, so the early returns below cannot leave an ended
  // transaction in the stack.
  if (remove_transaction(transaction) != 0)
    SIPUA_TRACE(trace_bug,
                "cb_nict_kill_transaction Error: Could not remove transaction from the oSIP stack? (id=%i)\r\n",
                transaction->transactionid);
  if (kind != OSIP_NICT_KILL_TRANSACTION) return;
  bool unanswered = transaction->last_response == nullptr;
  osip_message_t* request = transaction->orig_request;
  if (request != nullptr && MSG_IS_REGISTER(request)) {
    // Answered REGISTERs were already reported when their answer came in, so this reports just the
    // silent ones.
    if (unanswered) rcvregister_failure(transaction);
    return;
  }
  jinfo* owner = owner_of(transaction);
  // Subscription owners are handled even when the request was answered, since a final answer can
  // end the record too. The other owners matter only without an answer.
  if (owner != nullptr && (owner->subscription != nullptr || owner->in_subscription != nullptr)) {
    end_subscription_of(owner, transaction);
    return;
  }
  if (!unanswered) return;
  if (owner != nullptr && owner->call != nullptr)
    report_call_event(SIPUA_CALL_MESSAGE_REQUESTFAILURE, owner->call, owner->dialog, transaction);
  else
    report_event(sipua_event_init_for_message(SIPUA_MESSAGE_REQUESTFAILURE, transaction));
}

void cb_transport_error(int kind, osip_transaction_t* transaction, int) {
  trace_callback(trace_info, "cb_transport_error", transaction);
  jinfo* owner = owner_of(transaction);
  osip_message_t* request = transaction->orig_request;
  // Errors of INVITE and server transactions are traced and nothing more.
  if (kind != OSIP_NICT_TRANSPORT_ERROR || owner == nullptr || request == nullptr) return;
  // Freeing the subscription detaches the transaction, whose end is then reported as a request without answer.
  if (MSG_IS_NOTIFY(request) && owner->in_subscription != nullptr)
    sipua_notify_release(owner->in_subscription);
  else if (MSG_IS_SUBSCRIBE(request) && owner->subscription != nullptr)
    sipua_subscribe_release(owner->subscription);
}

}  // namespace sipua
