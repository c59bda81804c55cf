// The call pass: finished transactions, dialogs and calls leave on fixed timers.
#include <vector>

#include "call/call_lookup.h"
#include "common/osip_list_range.h"
#include "core/calls_to_look_at.h"
#include "core/clock.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"
#include "incoming/dispatch.h"
#include "release/release.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Longest wait for a BYE, REFER or INVITE to finish, or for a call's first final answer.
constexpr time_t kPendingWorkSeconds = 180;
// How long a finished transaction stays in its dialog, for retransmissions.
constexpr time_t kFinishedTransactionSeconds = 30;
// How long a call stays after its outgoing INVITE completed.
constexpr time_t kCompletedCallSeconds = 10;

// The limit itself is still in time: with a limit of 180, an age of 180 s is not overdue and 181 s
// is.
bool overdue(const osip_transaction_t* transaction, time_t now, time_t limit) {
  return transaction_age(transaction, now) > limit;
}

// Pending work holds the dialog back; an overdue BYE or REFER is given up.
bool pending_bye_or_refer(osip_list_t* transactions, const char* method, time_t now)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // Only the newest transaction of the method is looked at. Asking is not free of effects: one
  // that is overdue leaves the dialog's list here and goes to the release list, so `transactions`
  // must not be walked around this call.
  osip_transaction_t* transaction = newest_with_method(transactions, method);
  if (transaction == nullptr || transaction_terminated(transaction)) return false;
  if (!overdue(transaction, now, kPendingWorkSeconds)) return true;
  remove_transaction(transaction);
  remove_from_list(transactions, transaction);
  release_later(transaction);
  return false;
}

// Unlike an overdue BYE or REFER, an overdue INVITE stays where it is; it merely stops holding the
// dialog back, and the later steps decide about it.
bool pending_invite(const osip_transaction_t* invite, time_t now) {
  return invite != nullptr && !transaction_terminated(invite) && !overdue(invite, now, kPendingWorkSeconds);
}

bool releasable(const osip_transaction_t* transaction, state_t finished_request, state_t finished_invite,
                const osip_transaction_t* last_invite, time_t now) {
  // A terminated INVITE is kept while it is the last one in its direction, whatever its age. Other
  // requests need only the terminated state and an age above 30 s.
  bool finished =
      transaction->state == finished_request || (transaction->state == finished_invite && transaction != last_invite);
  return finished && overdue(transaction, now, kFinishedTransactionSeconds);
}

// The newest transaction of the list always stays.
osip_transaction_t* first_releasable(osip_list_t* transactions, state_t finished_request, state_t finished_invite,
                                     const osip_transaction_t* last_invite, time_t now) {
  // The flag drops after the first element, so a list of one never yields anything. With three
  // terminated INFO requests of 50, 40 and 35 s, the 35 s one is passed over and the 40 s one is
  // returned.
  bool newest = true;
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(transactions)) {
    if (!newest && releasable(transaction, finished_request, finished_invite, last_invite, now)) return transaction;
    newest = false;
  }
  return nullptr;
}

// The caller must have finished walking the list, as the element leaves it here. The transaction
// itself lives on in the release list until the waiting pass frees it.
void release_from_dialog(osip_list_t* transactions, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  remove_transaction(transaction);
  remove_from_list(transactions, transaction);
  release_later(transaction);
}

// The call's references to the dialog go first, while the dialog still exists. Afterwards the
// pointer is dead, so callers must have read `next` and `did` before.
void remove_dialog(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  __sipua_call_remove_dialog_reference_in_call(call, dialog);
  unlink(call->dialogs, dialog);
  sipua_dialog_free(dialog);
}

// The class of a final answer from 300 to 699, or 0.
int failure_class(const osip_transaction_t* transaction) {
  // Examples: 486 gives 4 and 603 gives 6, while 180, 200 or no answer at all give 0.
  const osip_message_t* answer = transaction->last_response;
  if (answer == nullptr || answer->status_code < 300 || answer->status_code > 699) return 0;
  return answer->status_code / 100;
}

// A call without dialogs: true when it is released.
bool release_call_without_dialog(sipua_call* call, time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_transaction_t* incoming = call->inc_tr;
  osip_transaction_t* outgoing = call->out_tr;
  // The overdue tests come first, because an unterminated INVITE would otherwise keep the call in
  // the waiting branch for good. A call with neither transaction falls through to the last branch
  // and goes at once. An outgoing INVITE that terminated 4 s after completing holds its call for 6
  // s more.
  if (incoming != nullptr && incoming->state != IST_TERMINATED && overdue(incoming, now, kPendingWorkSeconds)) {
    SIPUA_TRACE(trace_info, "sipua: remove an incoming call with no final answer\n");
  } else if (outgoing != nullptr && outgoing->state != ICT_TERMINATED && overdue(outgoing, now, kPendingWorkSeconds)) {
    SIPUA_TRACE(trace_info, "sipua: remove an outgoing call with no final answer\n");
  } else if ((incoming != nullptr && incoming->state != IST_TERMINATED) ||
             (outgoing != nullptr && outgoing->state != ICT_TERMINATED) ||
             (outgoing != nullptr && now - outgoing->completed_time < kCompletedCallSeconds)) {
    return false;
  } else {
    SIPUA_TRACE(trace_info, "sipua: remove a call\n");
  }
  __sipua_release_call(call, nullptr);
  return true;
}

// One dialog of the pass; false when the rest of the call's dialogs wait for the next pass.
bool release_in_dialog(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The order matters: pending work shields the dialog from all later steps, and each step that
  // applies ends the work on this dialog, since sipua_release_finished_calls may have freed it.
  // Only a dialog that no step touched is still valid when `did` is read below.
  if (sipua_pendingosip_transaction_exist(call, dialog) == 0) return true;
  if (sipua_release_finished_transactions(call, dialog) == 0) return true;
  if (sipua_release_finished_calls(call, dialog) == 0) return true;
  // This step may have freed the whole call, so the walk must stop without touching the call or
  // its other dialogs.
  if (sipua_release_aborted_calls(call, dialog) == 0) return false;
  if (dialog->did == -1) {
    SIPUA_TRACE(trace_info, "sipua: sipua_release_terminated_calls delete a removed dialog (cid=%i did=%i)\n",
                call->cid, dialog->did);
    remove_dialog(call, dialog);
  }
  return true;
}

// The call's dialogs, newest first, until one ends the pass for the others (the call may be released then).
void release_in_dialogs(sipua_call* call) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_dialog *dialog = call->dialogs, *next_dialog = nullptr; dialog != nullptr; dialog = next_dialog) {
    // Read before the steps run, as they may free this dialog.
    next_dialog = dialog->next;
    if (!release_in_dialog(call, dialog)) break;
  }
}

}  // namespace

int sipua_pendingosip_transaction_exist(sipua_call* call, sipua_dialog* dialog) {
  time_t now = sipua_now_seconds();
  // Each check stands to the left of `|| pending`, so it runs even when work was already found.
  // Turned round, a pending BYE would skip the later checks, and an overdue REFER would not be
  // given up in this pass.
  bool pending = pending_bye_or_refer(dialog->inc_trs, "BYE", now);
  pending = pending_bye_or_refer(dialog->out_trs, "BYE", now) || pending;
  pending = pending_invite(sipua_find_last_inc_invite(call, dialog), now) || pending;
  pending = pending_invite(sipua_find_last_out_invite(call, dialog), now) || pending;
  pending = pending_bye_or_refer(dialog->inc_trs, "REFER", now) || pending;
  pending = pending_bye_or_refer(dialog->out_trs, "REFER", now) || pending;
  return pending ? SIPUA_OK : SIPUA_UNDEFINED_ERROR;
}

int sipua_release_finished_transactions(sipua_call* call, sipua_dialog* dialog) {
  time_t now = sipua_now_seconds();
  bool released = false;
  // At most one server and one client transaction leave per call of this function. As a release
  // also ends the pass for the dialog, the dialog itself is considered only once nothing more is
  // releasable in it.
  if (osip_transaction_t* server = first_releasable(dialog->inc_trs, NIST_TERMINATED, IST_TERMINATED,
                                                    sipua_find_last_inc_invite(call, dialog), now)) {
    if (server->ctx_type == NIST)
      SIPUA_TRACE(trace_info, "sipua: release non-INVITE server transaction (did=%i)\n", dialog->did);
    else
      SIPUA_TRACE(trace_info, "sipua: release INVITE server transaction (did=%i)\n", dialog->did);
    release_from_dialog(dialog->inc_trs, server);
    released = true;
  }
  if (osip_transaction_t* client = first_releasable(dialog->out_trs, NICT_TERMINATED, ICT_TERMINATED,
                                                    sipua_find_last_out_invite(call, dialog), now)) {
    if (client->ctx_type == NICT)
      SIPUA_TRACE(trace_info, "sipua: release non INVITE client transaction (did=%i)\n", dialog->did);
    else
      SIPUA_TRACE(trace_info, "sipua: release INVITE client transaction (did=%i)\n", dialog->did);
    release_from_dialog(dialog->out_trs, client);
    released = true;
  }
  return released ? SIPUA_OK : SIPUA_UNDEFINED_ERROR;
}

int sipua_release_finished_calls(sipua_call* call, sipua_dialog* dialog) {
  osip_transaction_t* bye = newest_with_method(dialog->inc_trs, "BYE");
  // An outgoing BYE counts only when none came in. Only the dialog goes here; the call follows
  // when its last dialog is gone, possibly in the same pass.
  if (bye == nullptr) bye = newest_with_method(dialog->out_trs, "BYE");
  if (bye == nullptr || (bye->state != NIST_TERMINATED && bye->state != NICT_TERMINATED)) return SIPUA_UNDEFINED_ERROR;
  SIPUA_TRACE(trace_info, "sipua: sipua_release_finished_calls remove a dialog (cid=%i did=%i)\n", call->cid,
              dialog->did);
  remove_dialog(call, dialog);
  return SIPUA_OK;
}

int sipua_release_aborted_calls(sipua_call* call, sipua_dialog* dialog) {
  // The incoming INVITE takes precedence; the outgoing one is used only when there is none.
  osip_transaction_t* invite = call->inc_tr != nullptr ? call->inc_tr : call->out_tr;
  if (invite == nullptr) {
    if (dialog == nullptr) return SIPUA_UNDEFINED_ERROR;
    SIPUA_TRACE(trace_info, "sipua: sipua_release_aborted_calls remove an empty dialog\n");
    remove_dialog(call, dialog);
    return SIPUA_OK;
  }
  if (!transaction_terminated(invite)) {
    // Only the dialog is given up after 180 s; the call stays listed. The event is reported
    // between unlinking and freeing, because it still takes the dialog.
    if (dialog == nullptr || !overdue(invite, sipua_now_seconds(), kPendingWorkSeconds)) return SIPUA_UNDEFINED_ERROR;
    SIPUA_TRACE(trace_info, "sipua: sipua_release_aborted_calls remove a dialog for an unfinished transaction\n");
    __sipua_call_remove_dialog_reference_in_call(call, dialog);
    unlink(call->dialogs, dialog);
    report_call_event(SIPUA_CALL_NOANSWER, call, dialog, nullptr);
    sipua_dialog_free(dialog);
    __sipua_wakeup();
    return SIPUA_OK;
  }
  // From here the INVITE is terminated. A 2xx gives class 0 and keeps the call, a 300 to 699
  // answer releases it with its dialogs, and an outgoing INVITE without any answer releases it
  // too.
  int failure = failure_class(invite);
  if (invite == call->inc_tr) {
    if (failure == 0) return SIPUA_UNDEFINED_ERROR;
    SIPUA_TRACE(trace_info, "sipua: sipua_release_aborted_calls answered with a %ixx\n", failure);
  } else if (invite->last_response == nullptr) {
    SIPUA_TRACE(trace_info, "sipua: sipua_release_aborted_calls completed with no answer\n");
  } else {
    if (failure == 0) return SIPUA_UNDEFINED_ERROR;
    SIPUA_TRACE(trace_info, "sipua: sipua_release_aborted_calls completed answered with %ixx\n", failure);
  }
  __sipua_release_call(call, dialog);
  return SIPUA_OK;
}

void __sipua_release_call(sipua_call* call, sipua_dialog* dialog) {
  // The call leaves the list first but is freed only after the event, which still needs both call
  // and dialog. Callers must not use either afterwards.
  unlink(sipua_ctx.calls, call);
  report_call_event(SIPUA_CALL_RELEASED, call, dialog, nullptr);
  sipua_call_free(call);
  wakeup_for_indexed_work();
}

void sipua_release_terminated_calls() {
  // Every call, in list order: the look at them all holds whatever was asked already.
  drop_call_looks();
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) look_at_call_soon(call);
  release_looked_at_calls();
}

void release_looked_at_calls() {
  // Dialogs are handled for all calls before the calls without dialogs, so a call that loses its
  // last dialog in the first loop can leave in the second. Both loops must read the shared list
  // itself, not a copy, or they would miss entries that became null.
  const std::vector<sipua_call*>& calls = begin_call_looks();
  // A call released on the way becomes null in the list.
  for (sipua_call* call : calls)
    if (call != nullptr) release_in_dialogs(call);
  time_t now = sipua_now_seconds();
  for (sipua_call* call : calls)
    if (call != nullptr && call->dialogs == nullptr) release_call_without_dialog(call, now);
  end_call_looks();
}

}  // namespace sipua
