// Client transactions of calls: creation, queueing of their request, and the transactions of CANCEL.
#include "call/call_api.h"
#include "core/jinfo.h"
#include "core/sipua_internal.h"
#include "transaction/transaction_index.h"

namespace sipua {

// A client transaction does nothing until its request is queued as an event, which also wakes the
// worker. By then it sits in a list: the dialog's or, for a CANCEL, the context's general one. If
// creation fails, nothing is listed or queued and the request stays with the caller.
void queue_request(osip_transaction_t* transaction, osip_message_t* request) {
  osip_event_t* sending = osip_new_outgoing_sipmessage(request);
  sending->transactionid = transaction->transactionid;
  transaction_add_event(transaction, sending);
  wakeup_for_indexed_work();
}

int new_client_transaction(osip_transaction_t** out, osip_message_t* request) {
  osip_fsm_type_t kind = MSG_IS_INVITE(request) ? ICT : NICT;
  return _sipua_transaction_init(out, kind, sipua_ctx.fixed.osip, request);
}

int sipua_create_transaction(sipua_call* call, sipua_dialog* dialog, osip_message_t* request) {
  osip_transaction_t* transaction = nullptr;
  // The kind is fixed as NICT, so an INVITE must go through new_client_transaction instead.
  int result = _sipua_transaction_init(&transaction, NICT, sipua_ctx.fixed.osip, request);
  if (result != 0) return result;
  osip_list_add(dialog->out_trs, transaction, 0);
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(call, dialog, nullptr, nullptr));
  queue_request(transaction, request);
  return SIPUA_OK;
}

int sipua_create_cancel_transaction(sipua_call*, sipua_dialog*, osip_message_t* cancel) {
  osip_transaction_t* transaction = nullptr;
  int result = _sipua_transaction_init(&transaction, NICT, sipua_ctx.fixed.osip, cancel);
  if (result != 0) return result;
  // No owner record is attached here, so a CANCEL is not tied to its call or dialog.
  osip_list_add(&sipua_ctx.transactions, transaction, 0);
  queue_request(transaction, cancel);
  return SIPUA_OK;
}

}  // namespace sipua
