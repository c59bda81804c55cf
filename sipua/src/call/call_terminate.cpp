// Ending a call: CANCEL while the INVITE is pending, 486 to a ringing incoming call, BYE once connected. A call
// hung up before any answer remembers it, so that the first answer still ends it.
#include "auth/authorization.h"
#include "call/call_api.h"
#include "call/call_lookup.h"
#include "core/id_pass.h"
#include "core/sipua_internal.h"
#include "request/request_builders.h"

namespace sipua {

namespace {

int status_of(const osip_transaction_t* transaction) {
  if (transaction == nullptr || transaction->last_response == nullptr) return 0;
  return transaction->last_response->status_code;
}

bool provisional(int status) { return status >= 100 && status <= 199; }

bool confirmed(const sipua_dialog* dialog) {
  return dialog != nullptr && dialog->dialog != nullptr && dialog->dialog->state == DIALOG_CONFIRMED;
}

int send_cancel(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* invite)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_message_t* cancel = nullptr;
  int result = generating_cancel(&cancel, invite->orig_request);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot terminate this call!\n");
    return result;
  }
  message_ptr owned(cancel);
  result = sipua_create_cancel_transaction(call, dialog, cancel);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot initiate SIP transaction!\n");
    return result;
  }
  static_cast<void>(owned.release());  // owned by what it was handed to above
  call->hangup = HANGUP_CANCELLED;
  if (dialog != nullptr && dialog->dialog != nullptr) {
    sipua_dialog_close(dialog);
    sipua_update();
  }
  return SIPUA_OK;
}

int send_bye(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (dialog == nullptr || dialog->dialog == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: cannot terminate this call!\n");
    return SIPUA_WRONG_STATE;
  }
  osip_message_t* bye = nullptr;
  int result = generating_bye(&bye, dialog->dialog, sipua_ctx.fixed.transport_name);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot terminate this call!\n");
    return result;
  }
  message_ptr owned(bye);
  sipua_add_authentication_information(bye, nullptr);
  result = sipua_create_transaction(call, dialog, bye);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot initiate SIP transaction!\n");
    return result;
  }
  static_cast<void>(owned.release());  // owned by what it was handed to above
  sipua_dialog_close(dialog);
  sipua_update();
  return SIPUA_OK;
}

// The peer's INVITE still ringing gets 486; an initial INVITE ends there, a re-INVITE goes on to BYE.
int refuse_incoming(sipua_call* call, sipua_dialog* dialog, bool& done) {
  done = false;
  osip_transaction_t* invite = sipua_find_last_inc_invite(call, dialog);
  if (invite == nullptr || !provisional(status_of(invite))) return SIPUA_OK;
  int result = sipua_call_send_answer(invite->transactionid, 486, nullptr);
  done = invite->orig_request == nullptr || tag_value(invite->orig_request->to) == nullptr;
  return result;
}

bool unanswered(const osip_transaction_t* invite) {
  return invite != nullptr && invite->last_response == nullptr && !transaction_terminated(invite);
}

}  // namespace

int sipua_call_terminate(int cid, int did) {
  global_lock.assert_held();
  if (cid < 1 && did < 1) return SIPUA_BADPARAMETER;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  if (did > 0) {
    if (sipua_call_dialog_find(did, &call, &dialog) != 0) {
      SIPUA_TRACE(trace_error, "sipua: No call here?\n");
      return SIPUA_NOTFOUND;
    }
  } else if (sipua_call_find(cid, &call) != 0) {
    return SIPUA_NOTFOUND;
  }
  osip_transaction_t* invite = sipua_find_last_out_invite(call, dialog);
  if (!confirmed(dialog) && invite != nullptr && provisional(status_of(invite)))
    return send_cancel(call, dialog, invite);
  if (invite == call->out_tr && unanswered(invite)) {
    // A CANCEL may only follow a provisional answer; the callbacks finish the hang-up.
    call->hangup = HANGUP_WAITING;
    return SIPUA_OK;
  }
  if (dialog == nullptr || dialog->dialog == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No established dialog!\n");
    return SIPUA_WRONG_STATE;
  }
  if (invite == nullptr) {
    bool done = false;
    int result = refuse_incoming(call, dialog, done);
    if (done) return result;
  }
  return send_bye(call, dialog);
}

void sipua_call_cancel_when_hung_up(sipua_call* call) {
  if (call == nullptr || call->hangup != HANGUP_WAITING || call->out_tr == nullptr) return;
  send_cancel(call, nullptr, call->out_tr);
}

}  // namespace sipua
