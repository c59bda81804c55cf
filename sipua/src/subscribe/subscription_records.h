// What outgoing and incoming subscriptions share: dialog and transaction lookups, release of their parts, and the
// credential resend of a request inside their dialog.
//
// Lock: held. The transactions and dialogs found stay owned by their subscription.
#pragma once

#include "core/lock.h"
#include "core/osip.h"
#include "dialog/dialog.h"

namespace sipua {

struct sipua_subscribe;
struct sipua_notify;

sipua_dialog* dialog_with_id(sipua_dialog* dialogs, int did);

struct transaction_match {
  sipua_dialog* dialog;
  osip_transaction_t* transaction;  // null when nothing matched
};
// The subscription's own two transactions (with its first dialog), then each dialog's inc_trs and out_trs.
transaction_match find_subscription_transaction(int tid, sipua_dialog* dialogs, osip_transaction_t* inc_tr,
                                                osip_transaction_t* out_tr);

// The subscription of the list and its dialog of a did, or of a transaction id: SIPUA_OK, or SIPUA_NOTFOUND with
// null outs.
template <typename Subscription>
int find_dialog_in(Subscription* subscriptions, int did, Subscription** subscription_out, sipua_dialog** dialog_out) {
  for (Subscription* subscription = subscriptions; subscription != nullptr; subscription = subscription->next) {
    if (sipua_dialog* dialog = dialog_with_id(subscription->dialogs, did)) {
      *subscription_out = subscription;
      *dialog_out = dialog;
      return 0;
    }
  }
  *subscription_out = nullptr;
  *dialog_out = nullptr;
  return -6;
}

template <typename Subscription>
int find_transaction_in(Subscription* subscriptions, int tid, Subscription** subscription_out,
                        sipua_dialog** dialog_out, osip_transaction_t** transaction_out) {
  for (Subscription* subscription = subscriptions; subscription != nullptr; subscription = subscription->next) {
    transaction_match match =
        find_subscription_transaction(tid, subscription->dialogs, subscription->inc_tr, subscription->out_tr);
    if (match.transaction == nullptr) continue;
    *subscription_out = subscription;
    *dialog_out = match.dialog;
    *transaction_out = match.transaction;
    return 0;
  }
  *subscription_out = nullptr;
  *dialog_out = nullptr;
  *transaction_out = nullptr;
  return -6;
}

// Forgets the cached challenges of the subscription's Call-ID, frees its dialogs and hands its two transactions to
// the release list.
void free_subscription_parts(sipua_dialog* dialogs, osip_transaction_t* inc_tr, osip_transaction_t* out_tr)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// True once the transaction's machine has finished (completed or terminated, either kind), or without one.
bool transaction_finished(const osip_transaction_t* transaction);

// A copy of the transaction's request for a resend: next CSeq (also in the dialog's), a new Via branch and
// credentials for its answer when that is a challenge, else cached ones. SIPUA_OK with the copy, or -5, -4, or
// an error (traced).
int copy_for_credential_resend(osip_transaction_t* transaction, sipua_dialog* dialog, osip_message_t** out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Sends a request in a new non-INVITE transaction, first in the dialog's out_trs (or, without dialog, in the slot),
// owned by the subscription; takes the request. SIPUA_OK or the transaction's error.
int send_in_subscription(osip_message_t* request, sipua_dialog* dialog, osip_transaction_t** slot,
                         sipua_subscribe* subscription, sipua_notify* in_subscription)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
