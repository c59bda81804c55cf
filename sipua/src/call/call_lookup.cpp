// Lookups of a call's transactions; transaction lists are kept newest first.
#include "call/call_lookup.h"

#include <initializer_list>

#include "common/osip_list_range.h"
#include "core/sipua_internal.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Finds a call's transactions by direction, method, age or id, and detaches one from its call. The
// INVITE searches try the dialog's list first and fall back to the call's own inc_tr or out_tr;
// the results of both directions then meet in newer, which picks by creation time. Because the
// lists are newest first, the first match is the newest and the last match the oldest. The code
// relies on the caller holding the lock and hands out plain pointers without passing on ownership.
bool is_invite(const osip_transaction_t* transaction) {
  return transaction->cseq != nullptr && transaction->cseq->method != nullptr &&
         strcmp(transaction->cseq->method, "INVITE") == 0;
}

// The newest INVITE of the list other than the excluded one.
osip_transaction_t* newest_invite(osip_list_t* transactions, const osip_transaction_t* excluded) {
  if (transactions == nullptr) return nullptr;
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(transactions)) {
    if (transaction != excluded && is_invite(transaction)) return transaction;
  }
  return nullptr;
}

// Keeps the fallback to the call's own INVITE from returning the very transaction that the caller
// wants to look behind.
osip_transaction_t* unless_excluded(osip_transaction_t* transaction, const osip_transaction_t* excluded) {
  return transaction != excluded ? transaction : nullptr;
}

// Equal creation seconds favour the outgoing one.
osip_transaction_t* newer(osip_transaction_t* incoming, osip_transaction_t* outgoing) {
  // With an incoming one born at second 100 and an outgoing one at 99, the incoming wins; with
  // both at 100 the test fails and the outgoing is returned. If only one exists it is returned,
  // and two nulls give null.
  if (incoming != nullptr && (outgoing == nullptr || outgoing->birth_time < incoming->birth_time)) return incoming;
  return outgoing;
}

osip_transaction_t* last_inc_invite(sipua_call* call, sipua_dialog* dialog, const osip_transaction_t* excluded) {
  osip_transaction_t* found = dialog != nullptr ? newest_invite(dialog->inc_trs, excluded) : nullptr;
  // Reached without a dialog too, and when the dialog's list holds no INVITE besides the excluded
  // one.
  if (found == nullptr && call != nullptr) found = unless_excluded(call->inc_tr, excluded);
  return found;
}

osip_transaction_t* last_out_invite(sipua_call* call, sipua_dialog* dialog, const osip_transaction_t* excluded) {
  osip_transaction_t* found = dialog != nullptr ? newest_invite(dialog->out_trs, excluded) : nullptr;
  if (found == nullptr && call != nullptr) found = unless_excluded(call->out_tr, excluded);
  return found;
}

// A miss leaves *out untouched, so that a caller can try one list after the other with the same
// output pointer.
bool holds(osip_list_t* transactions, int tid, osip_transaction_t** out) {
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(transactions)) {
    if (transaction->transactionid == tid) {
      *out = transaction;
      return true;
    }
  }
  return false;
}

osip_transaction_t* newest_in(osip_list_t* transactions, const char* method) {
  if (transactions == nullptr || method == nullptr || method[0] == '\0') return nullptr;
  return newest_with_method(transactions, method);
}

bool answered_2xx(const osip_transaction_t* transaction) {
  // Stays null until the first answer arrives, so an unanswered INVITE counts as not accepted.
  const osip_message_t* answer = transaction->last_response;
  return answer != nullptr && answer->status_code >= 200 && answer->status_code < 300;
}

// Our INVITE with a 2xx that the dialog's ACKs have not reached yet.
bool awaits_ack(const osip_transaction_t* transaction, int acknowledged) {
  // If the kept ACK has CSeq 2, an INVITE numbered 2 is settled, while one numbered 3 with a 200
  // still waits. The ICT test limits this to INVITEs that we sent.
  return transaction != nullptr && transaction->ctx_type == ICT && is_invite(transaction) &&
         answered_2xx(transaction) && cseq_number(transaction->cseq) > acknowledged;
}

bool is_call_invite(const osip_transaction_t* transaction, int tid) {
  return transaction != nullptr && transaction->transactionid == tid;
}

}  // namespace

osip_transaction_t* sipua_find_last_inc_invite(sipua_call* call, sipua_dialog* dialog) {
  return last_inc_invite(call, dialog, nullptr);
}

osip_transaction_t* sipua_find_last_out_invite(sipua_call* call, sipua_dialog* dialog) {
  return last_out_invite(call, dialog, nullptr);
}

osip_transaction_t* sipua_find_last_invite(sipua_call* call, sipua_dialog* dialog) {
  return newer(sipua_find_last_inc_invite(call, dialog), sipua_find_last_out_invite(call, dialog));
}

osip_transaction_t* sipua_find_previous_invite(sipua_call* call, sipua_dialog* dialog,
                                               osip_transaction_t* transaction) {
  // The excluded transaction goes to both searches, since its direction is not known here; it can
  // drop out of only the one that holds it.
  return newer(last_inc_invite(call, dialog, transaction), last_out_invite(call, dialog, transaction));
}

osip_transaction_t* sipua_find_unacknowledged_invite(sipua_call* call, sipua_dialog* dialog) {
  if (call == nullptr || dialog == nullptr) return nullptr;
  // Without a kept ACK the limit is 0, so an answered INVITE numbered 1 or higher counts as
  // unacknowledged.
  const int acknowledged = dialog->kept_ack != nullptr ? cseq_number(dialog->kept_ack->cseq) : 0;
  // The call's out_tr comes before the INVITEs in out_trs, so if it still waits it is the oldest
  // and the list need not be searched.
  if (awaits_ack(call->out_tr, acknowledged)) return call->out_tr;
  osip_transaction_t* oldest = nullptr;
  if (dialog->out_trs == nullptr) return nullptr;
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(dialog->out_trs)) {
    // There is no early exit on purpose: later matches in the list are older and overwrite earlier
    // ones. With INVITEs 4 and 3 both answered and an ACK for 2, the result is 3.
    if (awaits_ack(transaction, acknowledged)) oldest = transaction;
  }
  return oldest;
}

// The call is not consulted: unlike the INVITE lookups, this has no fallback to inc_tr, so asking
// for "INVITE" misses one that is held only by the call.
osip_transaction_t* sipua_find_last_inc_transaction(sipua_call*, sipua_dialog* dialog, const char* method) {
  return dialog != nullptr ? newest_in(dialog->inc_trs, method) : nullptr;
}

osip_transaction_t* sipua_find_last_out_transaction(sipua_call*, sipua_dialog* dialog, const char* method) {
  return dialog != nullptr ? newest_in(dialog->out_trs, method) : nullptr;
}

osip_transaction_t* sipua_find_last_transaction(sipua_call* call, sipua_dialog* dialog, const char* method) {
  return newer(sipua_find_last_inc_transaction(call, dialog, method),
               sipua_find_last_out_transaction(call, dialog, method));
}

int sipua_remove_transaction_from_call(osip_transaction_t* transaction, sipua_call* call) {
  // The places are tried in turn and the first hit ends the search. The call's own pointers are
  // merely cleared and the transaction is not freed, so the caller has to see to what becomes of
  // it.
  if (call->inc_tr == transaction) {
    call->inc_tr = nullptr;
    return SIPUA_OK;
  }
  for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->inc_trs != nullptr && remove_from_list(dialog->inc_trs, transaction)) return SIPUA_OK;
  }
  if (call->out_tr == transaction) {
    call->out_tr = nullptr;
    return SIPUA_OK;
  }
  for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->out_trs != nullptr && remove_from_list(dialog->out_trs, transaction)) return SIPUA_OK;
  }
  SIPUA_TRACE(trace_info, "sipua: No information.\n");
  return SIPUA_NOTFOUND;
}

int _sipua_call_transaction_find(int tid, sipua_call** call_out, sipua_dialog** dialog_out,
                                 osip_transaction_t** transaction_out) {
  *call_out = nullptr;
  *dialog_out = nullptr;
  *transaction_out = nullptr;
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    // These two are reported with the call's first dialog, which is null while the call has none.
    // Callers therefore have to check the dialog even after SIPUA_OK.
    for (osip_transaction_t* invite : {call->inc_tr, call->out_tr}) {
      if (!is_call_invite(invite, tid)) continue;
      *call_out = call;
      *dialog_out = call->dialogs;
      *transaction_out = invite;
      return SIPUA_OK;
    }
    for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (holds(dialog->inc_trs, tid, transaction_out) || holds(dialog->out_trs, tid, transaction_out)) {
        *call_out = call;
        *dialog_out = dialog;
        return SIPUA_OK;
      }
    }
  }
  return SIPUA_NOTFOUND;
}

}  // namespace sipua
