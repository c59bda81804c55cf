// PRACK (RFC 3262): sent for a reliable provisional answer to an own INVITE, answered when the peer sends one.
#include <string>

#include "call/call_api.h"
#include "call/call_lookup.h"
#include "core/jinfo.h"
#include "core/sipua_internal.h"
#include "request/request_builders.h"
#include "response/response_builders.h"

namespace sipua {

namespace {

// Acknowledges a provisional answer to our INVITE with a PRACK, and answers a PRACK from the peer
// with 200. For our own, the application passes the INVITE's transaction id to the build step and
// again to the send step. Both repeat the same check, because the INVITE may have received its
// final answer in between. The sent PRACK gets a transaction of its own in the dialog, and the
// INVITE's transaction stays as it is.
int find_proceeding_invite(int tid, sipua_call** call, sipua_dialog** dialog, osip_transaction_t** invite)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  _sipua_call_transaction_find(tid, call, dialog, invite);
  // A failed lookup shows as null pointers. The dialog record must also still have its osip
  // dialog, because the PRACK is built from it.
  if (*invite == nullptr || *dialog == nullptr || (*dialog)->dialog == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No call here or no transaction for call\n");
    return SIPUA_NOTFOUND;
  }
  // An INVITE client transaction is in this state from its first provisional answer until the
  // final one. A PRACK before a 1xx or after a 200 is thus refused, as is the id of an incoming
  // INVITE, whose states are different ones.
  return (*invite)->state == ICT_PROCEEDING ? SIPUA_OK : SIPUA_WRONG_STATE;
}

// "RAck: <RSeq> <CSeq number> <method>" of the provisional answer.
int add_rack(osip_message_t* prack, osip_message_t* provisional) {
  osip_header_t* rseq = nullptr;
  // A provisional answer without RSeq was not sent reliably, so there is nothing for a PRACK to
  // name.
  if (provisional == nullptr || provisional->cseq == nullptr ||
      osip_message_header_get_byname(provisional, "rseq", 0, &rseq) < 0 || rseq->hvalue == nullptr)
    return SIPUA_SYNTAXERROR;
  // An answer with RSeq 5 and CSeq "1 INVITE" gives "5 1 INVITE".
  std::string rack = std::string(rseq->hvalue) + " " + provisional->cseq->number + " " + provisional->cseq->method;
  return osip_message_set_header(prack, "RAck", rack.c_str());
}

}  // namespace

int sipua_call_build_prack(int tid, osip_message_t** prack) {
  global_lock.assert_held();
  *prack = nullptr;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* invite = nullptr;
  int result = find_proceeding_invite(tid, &call, &dialog, &invite);
  if (result != 0) return result;
  osip_message_t* raw = nullptr;
  result = _sipua_build_request_within_dialog(&raw, "PRACK", dialog->dialog, sipua_ctx.fixed.transport_name);
  if (result != 0) return result;
  message_ptr built(raw);
  // The RAck is taken from the latest answer at this moment, so a PRACK has to be built before
  // another provisional answer replaces the one it is meant for.
  result = add_rack(raw, invite->last_response);
  if (result != 0) return result;
  *prack = built.release();
  return SIPUA_OK;
}

int sipua_call_send_prack(int tid, osip_message_t* prack) {
  global_lock.assert_held();
  if (prack == nullptr) return SIPUA_BADPARAMETER;
  message_ptr owned(prack);
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* invite = nullptr;
  int result = find_proceeding_invite(tid, &call, &dialog, &invite);
  // If no transaction can be created, owned still holds the message and frees it. On success the
  // transaction has it, and the release below prevents a second free.
  if (result == 0) result = sipua_create_transaction(call, dialog, prack);
  if (result != 0) return result;
  static_cast<void>(owned.release());  // owned by what it was handed to above
  // A forked 2xx replaces the early dialog; its CSeq must pass the PRACKs sent here.
  ++dialog->min_cseq;
  return SIPUA_OK;
}

void sipua_process_prack(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction) {
  // Position 0 keeps the list newest first, as the lookups expect. The transaction is added before
  // the answer is built, so the dialog holds it even if that build fails.
  osip_list_add(dialog->inc_trs, transaction, 0);
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(call, dialog, nullptr, nullptr));
  osip_message_t* answer = nullptr;
  if (_sipua_build_response_default(&answer, dialog->dialog, 200, transaction->orig_request) != 0) return;
  queue_answer(transaction, answer);
}

}  // namespace sipua
