// 200 OK answers to INVITE resent until their ACK comes (RFC 3261 section 13.3.1.4); a call that never gets one
// is ended with BYE.
#include "actions/actions.h"
#include "call/call.h"
#include "core/clock.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

constexpr int kLastResend = 9;

time_t resend_interval(int count) {
  if (count == 1) return 1;
  return count == 2 ? 2 : 4;
}

void check_dialog(sipua_call* call, sipua_dialog* dialog, time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (dialog->resend_count == kLastResend) {
    SIPUA_TRACE(trace_error, "sipua: no ACK received during 20s: dropping call\n");
    dialog->resend_count = 0;
    sipua_dialog_forget_200ok(dialog);
    sipua_call_terminate(call->cid, dialog->did);
    return;
  }
  if (dialog->resend_at >= now) return;
  ++dialog->resend_count;
  dialog->resend_at = now + resend_interval(dialog->resend_count);
  // No host: the answer's Via names the destination.
  send_message(nullptr, dialog->kept_200ok, nullptr, 0, -1);
}

}  // namespace

void sipua_retransmit_lost200ok() {
  global_lock.assert_held();
  time_t now = sipua_now_seconds();
  bool kept = false;
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
      kept = kept || dialog->kept_200ok != nullptr;
      if (call->cid > 0 && dialog->did > 0 && dialog->dialog != nullptr && dialog->kept_200ok != nullptr)
        check_dialog(call, dialog, now);
    }
  }
  if (!kept) sipua_dialogs_keep_no_200ok();
}

}  // namespace sipua
