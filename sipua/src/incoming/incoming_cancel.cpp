// CANCEL: finding the pending INVITE it cancels and answering both.
#include <cstring>

#include "common/osip_list_range.h"
#include "core/sipua_internal.h"
#include "incoming/dispatch.h"

namespace sipua {

namespace {

// A null invite means that nothing matched. The dialog can be null beside a found invite, when the
// call has no dialog yet.
struct cancelled_invite {
  sipua_call* call;
  sipua_dialog* dialog;
  osip_transaction_t* invite;
};

// Keeps two cases apart: null when the Via has no branch at all, an empty string when the
// parameter has no value. The caller can then test for presence and still hand strcmp a real
// string.
const char* branch_of(osip_via_t* via) {
  osip_generic_param_t* branch = find_param(&via->via_params, "branch");
  if (branch == nullptr) return nullptr;
  return branch->gvalue != nullptr ? branch->gvalue : "";
}

// The comparison for a pair of Vias without branches: Call-ID, both tags and the top Via must all
// agree. Each of these match functions returns 0 for equal.
bool same_dialog_identifiers(osip_transaction_t* invite, osip_message_t* cancel, osip_via_t* cancel_via) {
  return osip_call_id_match(invite->callid, cancel->call_id) == 0 && osip_to_tag_match(invite->to, cancel->to) == 0 &&
         osip_from_tag_match(invite->from, cancel->from) == 0 && osip_via_match(invite->topvia, cancel_via) == 0;
}

osip_transaction_t* matching_in(osip_list_t* transactions, osip_message_t* cancel) {
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(transactions)) {
    if (cancel_match_invite(transaction, cancel) == 0) return transaction;
  }
  return nullptr;
}

cancelled_invite find_cancelled_invite(osip_message_t* cancel) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    // The INVITE that opened the call is kept in inc_tr and not in a dialog's list, whereas
    // re-INVITEs are put in inc_trs. Both places have to be searched, or one of the two kinds
    // could not be cancelled.
    if (call->inc_tr != nullptr && cancel_match_invite(call->inc_tr, cancel) == 0)
      return {call, call->dialogs, call->inc_tr};
    for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (osip_transaction_t* invite = matching_in(dialog->inc_trs, cancel)) return {call, dialog, invite};
    }
  }
  return {nullptr, nullptr, nullptr};
}

// In these states the INVITE has had its final answer, so a 487 could no longer be sent on it.
bool already_answered(const osip_transaction_t* invite) {
  return invite->state == IST_COMPLETED || invite->state == IST_CONFIRMED || invite->state == IST_TERMINATED;
}

// The CANCEL's transaction has no owner: it stays with the dialog, or waits for release.
void keep_cancel(sipua_dialog* dialog, osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (dialog == nullptr) {
    release_later(transaction);
    return;
  }
  __sipua_delete_jinfo(transaction);
  osip_list_add(dialog->inc_trs, transaction, 0);
}

// Reached when no answer to the CANCEL could be built: the transaction goes to the release list
// without joining a dialog.
void give_up(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  SIPUA_TRACE(trace_error, "sipua: cannot cancel transaction.\n");
  release_later(transaction);
}

}  // namespace

int cancel_match_invite(osip_transaction_t* invite, osip_message_t* cancel) {
  auto* cancel_via = static_cast<osip_via_t*>(osip_list_get(&cancel->vias, 0));
  if (cancel_via == nullptr) return SIPUA_SYNTAXERROR;
  if (invite->topvia == nullptr) return SIPUA_UNDEFINED_ERROR;
  const char* invite_branch = branch_of(invite->topvia);
  const char* cancel_branch = branch_of(cancel_via);
  // A branch on one side only is a mismatch. Past this line both are null or both are strings, so
  // testing invite_branch alone is enough to choose the comparison.
  if ((invite_branch == nullptr) != (cancel_branch == nullptr)) return SIPUA_UNDEFINED_ERROR;
  bool match = invite_branch != nullptr ? strcmp(invite_branch, cancel_branch) == 0
                                        : same_dialog_identifiers(invite, cancel, cancel_via);
  return match ? SIPUA_OK : SIPUA_UNDEFINED_ERROR;
}

void sipua_process_cancel(osip_transaction_t* transaction, osip_event_t* event) {
  osip_message_t* cancel = event->sip;
  cancelled_invite found = find_cancelled_invite(cancel);
  // An INVITE that was found but already has its final answer is treated like an unknown one: the
  // CANCEL gets 481 and the INVITE is left as it is.
  if (found.invite == nullptr || already_answered(found.invite)) {
    if (answer_with_dialog_tags(found.dialog, transaction, cancel, 481) != 0) {
      give_up(transaction);
      return;
    }
    keep_cancel(found.dialog, transaction);
    __sipua_wakeup();
    return;
  }
  // CANCEL and INVITE are separate transactions, each needing its own final answer: 200 here for
  // the CANCEL, then 487 for the INVITE.
  if (answer_with_dialog_tags(found.dialog, transaction, cancel, 200) != 0) {
    give_up(transaction);
    return;
  }
  __sipua_wakeup();
  keep_cancel(found.dialog, transaction);
  // The 487 is built from the stored INVITE, not from the CANCEL. A failure here is only logged,
  // since the CANCEL is already answered and kept.
  if (found.invite->orig_request == nullptr ||
      answer_with_dialog_tags(found.dialog, found.invite, found.invite->orig_request, 487) != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot cancel transaction.\n");
    return;
  }
  __sipua_wakeup();
}

}  // namespace sipua
