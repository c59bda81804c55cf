// Outgoing subscriptions: one record per SUBSCRIBE dialog attempt, with its dialogs and SUBSCRIBE transactions.
//
// Lock: held, for every function and record here. The context's list owns the records; a record owns its dialogs
// (and through them their transactions) and its two transactions; freeing hands them to the release list.
#pragma once

#include <ctime>
#include <optional>

#include "core/lock.h"
#include "core/osip.h"
#include "core/refresh_timing.h"
#include "dialog/dialog.h"

namespace sipua {

struct sipua_subscribe {
  int sid;        // 0 until the id pass numbers it
  int ss_status;  // sipua_subscription_status from the last NOTIFY
  int ss_reason;
  int period;                  // refresh period in seconds: the Expires of the last SUBSCRIBE, then of its 2xx
  sipua_dialog* dialogs;       // newest first
  int retry;                   // credential resends made while no dialog exists
  osip_transaction_t* inc_tr;  // a server transaction of the subscription (matched and released only)
  osip_transaction_t* out_tr;  // the SUBSCRIBE that created the subscription
  sipua_subscribe* next;
  sipua_subscribe* parent;
};

// A zeroed, unlisted record: SIPUA_OK or SIPUA_NOMEM.
int sipua_subscribe_init(sipua_subscribe** out);
// The record must be unlinked.
void sipua_subscribe_free(sipua_subscribe* subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Unlinks the record from the context's list and frees it.
void sipua_subscribe_release(sipua_subscribe* subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// By sid (null dialog) or by did: SIPUA_OK, SIPUA_BADPARAMETER (id <= 0), SIPUA_NOTFOUND (both outs null).
int sipua_subscribe_dialog_find(int id, sipua_subscribe** subscription_out, sipua_dialog** dialog_out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The subscription, dialog and transaction of a transaction id: SIPUA_OK or SIPUA_NOTFOUND.
int _sipua_subscribe_transaction_find(int tid, sipua_subscribe** subscription_out, sipua_dialog** dialog_out,
                                      osip_transaction_t** transaction_out) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Newest SUBSCRIBE in the dialog's out_trs, else out_tr.
osip_transaction_t* sipua_find_last_out_subscribe(sipua_subscribe* subscription, sipua_dialog* dialog);
// Newest NOTIFY among the dialog's out_trs (never one in an outgoing subscription), null without dialog.
osip_transaction_t* sipua_find_last_inc_notify(sipua_subscribe* subscription, sipua_dialog* dialog);
// `period` from the message's Expires (negative gives 3600, none leaves it): SIPUA_OK, SIPUA_BADPARAMETER.
int _sipua_subscribe_set_refresh_interval(sipua_subscribe* subscription, osip_message_t* message);

// The second (stack clock) from which the dialog's newest SUBSCRIBE (else out_tr) is older than refresh_age(period)
// and the subscription is refreshed; none without a SUBSCRIBE.
std::optional<time_t> sipua_subscribe_refresh_due_at(sipua_subscribe* subscription, sipua_dialog* dialog);

// Refresh SUBSCRIBE copying Expires, Accept and Event of the given one: 0, -2, or an error.
int _sipua_subscribe_automatic_refresh(sipua_subscribe* subscription, sipua_dialog* dialog,
                                       osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Resends a challenged SUBSCRIBE with credentials (dialog and transaction may be null): 0, -2, -6, -5, -4, or an
// error.
int _sipua_subscribe_send_request_with_credential(sipua_subscribe* subscription, sipua_dialog* dialog,
                                                  osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
