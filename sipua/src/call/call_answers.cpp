// Answers to the requests of a call; a 2xx to INVITE is kept for resending until the ACK.
#include <utility>

#include "call/call_api.h"
#include "call/call_lookup.h"
#include "core/id_pass.h"
#include "core/sipua_internal.h"
#include "response/response_builders.h"

namespace sipua {

namespace {

// Lets the application build an answer to a request that a call received and send it in a second
// step, with the request found by transaction id each time. INVITE goes through
// _sipua_answer_invite_123456xx, other methods through build_default. Building hands the message
// to the caller, while sending takes it over whatever the outcome. Both steps need the global lock
// and refuse a status outside 101 to 699, so 100 cannot be sent from here.
bool valid_status(int status) { return status >= 101 && status <= 699; }

// One test for both kinds of server transaction. A provisional answer reaches none of these
// states, so 180 can still be followed by 200, while a second final answer is refused.
bool server_transaction_answered(const osip_transaction_t* transaction) {
  int state = transaction->state;
  return state == IST_COMPLETED || state == IST_CONFIRMED || state == IST_TERMINATED || state == NIST_COMPLETED ||
         state == NIST_TERMINATED;
}

int build_default(sipua_dialog* dialog, int status, osip_message_t* request, osip_message_t** answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int result = _sipua_build_response_default(answer, dialog->dialog, status, request);
  // A failed build or a refusal such as 404 ends here; 101 to 299 still have to be completed from
  // the request.
  if (result != 0 || status > 299) return result;
  // Emptying *answer while built holds the message means that a failed completion frees it and
  // leaves the caller with null, not a dangling pointer.
  message_ptr built(std::exchange(*answer, nullptr));
  result = complete_answer_that_establish_a_dialog(built.get(), request);
  if (result == 0) *answer = built.release();
  return result;
}

}  // namespace

int sipua_call_build_answer(int tid, int status, osip_message_t** answer) {
  global_lock.assert_held();
  *answer = nullptr;
  if (tid < 0 || !valid_status(status)) return SIPUA_BADPARAMETER;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* transaction = nullptr;
  // The result can be ignored because the lookup nulls all three pointers first. The call's own
  // INVITE comes with the call's first dialog, so a call without dialogs also ends in
  // SIPUA_NOTFOUND below.
  _sipua_call_transaction_find(tid, &call, &dialog, &transaction);
  if (transaction == nullptr || dialog == nullptr || transaction->orig_request == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No call here?\n");
    return SIPUA_NOTFOUND;
  }
  osip_message_t* request = transaction->orig_request;
  int result = MSG_IS_INVITE(request) ? _sipua_answer_invite_123456xx(call, dialog, status, answer, 0)
                                      : build_default(dialog, status, request, answer);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "ERROR: Could not create response for %s\n", request->sip_method);
    *answer = nullptr;
  }
  return result;
}

int sipua_call_send_answer(int tid, int status, osip_message_t* answer) {
  global_lock.assert_held();
  // Owned from here on, so each early return frees the message and the caller must not touch it
  // after the call.
  message_ptr owned(answer);
  if (tid < 0 || !valid_status(status)) return SIPUA_BADPARAMETER;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* transaction = nullptr;
  _sipua_call_transaction_find(tid, &call, &dialog, &transaction);
  if (dialog == nullptr || transaction == nullptr || transaction->orig_request == nullptr ||
      transaction->orig_request->sip_method == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No call here or no transaction for call\n");
    return SIPUA_NOTFOUND;
  }
  bool invite = MSG_IS_INVITE(transaction->orig_request);
  if (answer == nullptr && invite && status >= 200 && status <= 299) {
    // The application adds its SDP to a built 2xx first.
    SIPUA_TRACE(trace_error, "sipua: Wrong parameter?\n");
    return SIPUA_BADPARAMETER;
  }
  if (server_transaction_answered(transaction)) {
    SIPUA_TRACE(trace_error, "sipua: transaction already answered\n");
    return SIPUA_WRONG_STATE;
  }
  // Without a message only an INVITE can be answered. The 2xx case was refused above, which leaves
  // 101 to 199 and 300 to 699 for the stack to build and send itself.
  if (answer == nullptr)
    return invite ? _sipua_answer_invite_123456xx(call, dialog, status, nullptr, 1) : SIPUA_BADPARAMETER;
  if (invite && MSG_IS_STATUS_2XX(answer) && status >= 200 && status <= 299) {
    sipua_call_keep_200ok(call, dialog, answer);
    if (dialog->dialog != nullptr) osip_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
  }
  int result = queue_answer(transaction, owned.release());
  sipua_update();
  return result;
}

}  // namespace sipua
