// 200 OK answers to INVITE resent until their ACK comes (RFC 3261 section 13.3.1.4); a call that never gets one
// is ended with BYE. Only the dialogs whose resend is due are looked at.
#include "actions/actions.h"
#include "call/call.h"
#include "core/clock.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "dialog/resend_schedule.h"

namespace sipua {

namespace {

constexpr int kLastResend = 9;

time_t resend_interval(int count) {
  if (count == 1) return 1;
  return count == 2 ? 2 : 4;
}

// The ninth resend is followed by the drop at the next pass, whatever the clock says.
void check_dialog(const scheduled_resend& due, time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_call* call = due.call;
  sipua_dialog* dialog = due.dialog;
  // A dialog record never gets its SIP dialog back: a closed one has nothing more to resend.
  if (dialog->dialog == nullptr) return;
  if (!is_linked(sipua_ctx.calls, call) || call->cid <= 0 || dialog->did <= 0) {
    schedule_resend(call, dialog, kResendAtNextPass);
    return;
  }
  if (dialog->resend_count == kLastResend) {
    SIPUA_TRACE(trace_error, "sipua: no ACK received during 20s: dropping call\n");
    dialog->resend_count = 0;
    sipua_dialog_forget_200ok(dialog);
    sipua_call_terminate(call->cid, dialog->did);
    return;
  }
  if (dialog->resend_at >= now) {
    schedule_resend(call, dialog, dialog->resend_at);
    return;
  }
  ++dialog->resend_count;
  dialog->resend_at = now + resend_interval(dialog->resend_count);
  schedule_resend(call, dialog, dialog->resend_count == kLastResend ? kResendAtNextPass : dialog->resend_at);
  // No host: the answer's Via names the destination.
  send_message(nullptr, dialog->kept_200ok, nullptr, 0, -1);
}

}  // namespace

void sipua_retransmit_lost200ok() {
  global_lock.assert_held();
  time_t now = sipua_now_seconds();
  for (const scheduled_resend& due : take_due_resends(now)) check_dialog(due, now);
  if (!resends_scheduled()) sipua_dialogs_keep_no_200ok();
}

}  // namespace sipua
