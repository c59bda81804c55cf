// Call records: creation, their dialogs and kept 2xx, lookup by call or dialog id, release.
#include "call/call.h"

#include <string>

#include "auth/auth.h"
#include "auth/authorization.h"
#include "core/calls_to_look_at.h"
#include "core/id_pass.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/osip_alloc.h"
#include "core/sipua_internal.h"
#include "dialog/call_dialog_index.h"
#include "dialog/resend_schedule.h"
#include "transaction/release_list.h"

namespace sipua {

namespace {

// Creates, finds and releases the call records in the context's list. A dialog becomes part of a
// call through sipua_call_link_dialog, which also indexes it and queues the call for numbering. A
// transaction can name a dialog in its owner record, and that reference is cleared here only if it
// is this very dialog. Releasing a call frees its dialogs at once but hands its transactions to
// the release list.
void forget_dialog_in_owner(osip_transaction_t* transaction, const sipua_dialog* dialog) {
  if (transaction == nullptr) return;
  jinfo* owner = owner_of(transaction);
  if (owner != nullptr && owner->dialog == dialog) owner->dialog = nullptr;
}

// The challenges cached for the call's Call-ID go with it.
void forget_nonces(const osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The Call-ID is read from the request, so without one there is nothing to look up.
  if (transaction == nullptr || transaction->orig_request == nullptr) return;
  std::string call_id = call_id_text(transaction->orig_request);
  // One Call-ID can have an entry for each realm, and this call drops all of them.
  if (!call_id.empty()) _sipua_delete_nonce(call_id.c_str());
}

}  // namespace

int sipua_call_init(sipua_call** out) {
  *out = osip_new<sipua_call>();
  if (*out == nullptr) return SIPUA_NOMEM;
  (*out)->cid = -1;
  return SIPUA_OK;
}

int sipua_call_find(int cid, sipua_call** out) {
  *out = nullptr;
  // Calls still waiting for their number carry cid -1, so looking for -1 would otherwise find one
  // of those.
  if (cid <= 0) return SIPUA_BADPARAMETER;
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    if (call->cid == cid) {
      *out = call;
      return SIPUA_OK;
    }
  }
  return SIPUA_NOTFOUND;
}

int sipua_call_dialog_find(int did, sipua_call** call_out, sipua_dialog** dialog_out) {
  *call_out = nullptr;
  *dialog_out = nullptr;
  if (did <= 0) return SIPUA_BADPARAMETER;
  // A dialog id does not tell its call, so the dialogs of one call after another are searched.
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (dialog->did == did) {
        *call_out = call;
        *dialog_out = dialog;
        return SIPUA_OK;
      }
    }
  }
  return SIPUA_NOTFOUND;
}

void sipua_call_link_dialog(sipua_call* call, sipua_dialog* dialog) {
  link_first(call->dialogs, dialog);
  index_call_dialog(call, dialog);
  await_id_pass(call);
}

int sipua_call_keep_200ok(sipua_call* call, sipua_dialog* dialog, osip_message_t* answer) {
  int result = sipua_dialog_set_200ok(dialog, answer);
  // When no copy was kept there is nothing to resend, so neither the schedule nor the event
  // consumer is touched.
  if (result != 0) return result;
  schedule_resend(call, dialog, dialog->resend_at);
  // The event consumer resends kept answers; it waits no longer than the earliest it knew of.
  __sipua_wakeup_event();
  return result;
}

// Either INVITE may refer to the dialog, so both are checked; a missing transaction is skipped.
void __sipua_call_remove_dialog_reference_in_call(sipua_call* call, sipua_dialog* dialog) {
  forget_dialog_in_owner(call->inc_tr, dialog);
  forget_dialog_in_owner(call->out_tr, dialog);
}

void sipua_call_free(sipua_call* call) {
  forget_ids(call);
  forget_call_look(call);
  // Has to come before the transactions are given away below, because the Call-ID is taken from
  // their requests.
  forget_nonces(call->out_tr);
  forget_nonces(call->inc_tr);
  while (sipua_dialog* dialog = call->dialogs) {
    // Taken off the list before it is freed, so the loop always continues from a live head.
    unlink(call->dialogs, dialog);
    sipua_dialog_free(dialog);
  }
  if (call->inc_tr != nullptr) release_later(call->inc_tr);
  if (call->out_tr != nullptr) release_later(call->out_tr);
  osip_free(call->tried_targets);
  osip_free(call);
}

}  // namespace sipua
