// The stack's answer to a call's last incoming INVITE, built and, when asked, kept and sent.
#include "call/call_api.h"
#include "call/call_lookup.h"
#include "core/sipua_internal.h"
#include "response/response_builders.h"

namespace sipua {

namespace {

bool already_answered(const osip_transaction_t* invite) {
  return invite->state == IST_COMPLETED || invite->state == IST_CONFIRMED || invite->state == IST_TERMINATED;
}

}  // namespace

int _sipua_answer_invite_123456xx(sipua_call* call, sipua_dialog* dialog, int status, osip_message_t** out, int send) {
  if (out != nullptr) *out = nullptr;
  osip_transaction_t* invite = sipua_find_last_inc_invite(call, dialog);
  if (invite == nullptr || invite->orig_request == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: cannot find transaction to answer\n");
    return SIPUA_NOTFOUND;
  }
  if (status >= 200 && status < 300 && dialog != nullptr && dialog->dialog == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: cannot answer this closed transaction\n");
    return SIPUA_WRONG_STATE;
  }
  if (already_answered(invite)) {
    SIPUA_TRACE(trace_error, "sipua: transaction already answered\n");
    return SIPUA_WRONG_STATE;
  }
  osip_dialog* sip_dialog = dialog != nullptr ? dialog->dialog : nullptr;
  osip_message_t* built = nullptr;
  int result = _sipua_build_response_default(&built, sip_dialog, status, invite->orig_request);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "ERROR: Could not create response for invite\n");
    return result;
  }
  message_ptr answer(built);
  if (status > 100 && status < 300) {
    result = complete_answer_that_establish_a_dialog(built, invite->orig_request);
    if (result != 0) return result;
  }
  if (send != 1) {
    if (out == nullptr) return SIPUA_BADPARAMETER;
    *out = answer.release();
    return SIPUA_OK;
  }
  // A 2xx is kept for resending before it goes out; one that cannot be kept or queued is not sent at all.
  const bool kept = status >= 200 && status < 300 && dialog != nullptr;
  if (kept) {
    result = sipua_call_keep_200ok(call, dialog, built);
    if (result != 0) return result;
  }
  result = queue_answer(invite, answer.release());
  if (kept && result == 0) osip_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
  // The dialog resends a kept 2xx until it is acknowledged: one that never went out must not.
  if (kept && result != 0) sipua_dialog_forget_200ok(dialog);
  return result;
}

}  // namespace sipua
