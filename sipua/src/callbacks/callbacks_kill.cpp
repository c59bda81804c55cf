// Transactions that ended or could not send: requests that never got an answer.
#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"

namespace sipua {

void cb_xixt_kill_transaction(int kind, osip_transaction_t* transaction) {
  trace_callback(trace_info, "cb_nict_kill_transaction", transaction);
  if (_sipua_remove_transaction(transaction) != 0)
    SIPUA_TRACE(trace_bug,
                "cb_nict_kill_transaction Error: Could not remove transaction from the oSIP stack? (id=%i)\r\n",
                transaction->transactionid);
  if (kind != OSIP_NICT_KILL_TRANSACTION) return;
  bool unanswered = transaction->last_response == nullptr;
  osip_message_t* request = transaction->orig_request;
  if (request != nullptr && MSG_IS_REGISTER(request)) {
    if (unanswered) rcvregister_failure(transaction);
    return;
  }
  jinfo* owner = owner_of(transaction);
  // Subscription records end their own subscriptions.
  if (!unanswered || (owner != nullptr && (owner->subscription != nullptr || owner->in_subscription != nullptr)))
    return;
  if (owner != nullptr && owner->call != nullptr)
    report_call_event(SIPUA_CALL_MESSAGE_REQUESTFAILURE, owner->call, owner->dialog, transaction);
  else
    report_event(sipua_event_init_for_message(SIPUA_MESSAGE_REQUESTFAILURE, transaction));
}

void cb_transport_error(int, osip_transaction_t* transaction, int) {
  trace_callback(trace_info, "cb_transport_error", transaction);
}

}  // namespace sipua
