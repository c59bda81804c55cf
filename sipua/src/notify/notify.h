// Incoming subscriptions: one record per watcher and dialog, with its expiry time and NOTIFY transactions.
//
// Lock: held, for every function and record here. The context's list owns the records; a record owns its dialogs
// and its two transactions; freeing hands them to the release list.
#pragma once

#include <ctime>
#include <string>

#include "core/lock.h"
#include "core/osip.h"
#include "dialog/dialog.h"

namespace sipua {

struct sipua_notify {
  int nid;        // 0 until the id pass numbers it
  int ss_status;  // sipua_subscription_status copied into events
  int ss_reason;
  time_t expires_at;           // stack clock (sipua_now_seconds): when the subscription runs out
  sipua_dialog* dialogs;       // newest first
  osip_transaction_t* inc_tr;  // the SUBSCRIBE that created the subscription
  osip_transaction_t* out_tr;  // a client transaction of the subscription (matched and released only)
  sipua_notify* next;
  sipua_notify* parent;
};

// Seconds a subscription lasts without Expires, and the most a watcher is granted.
constexpr int kDefaultSubscriptionSeconds = 600;
constexpr int kLongestSubscriptionSeconds = 3600;

// A zeroed, unlisted record for the SUBSCRIBE: SIPUA_OK, SIPUA_UNDEFINED_ERROR (no Contact with a URI),
// SIPUA_NOMEM.
int sipua_notify_init(sipua_notify** out, osip_message_t* subscribe);
// The record must be unlinked.
void sipua_notify_free(sipua_notify* subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Unlinks the record from the context's list and frees it.
void sipua_notify_release(sipua_notify* subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// By did: SIPUA_OK, SIPUA_BADPARAMETER (did <= 0), SIPUA_NOTFOUND (both outs null).
int sipua_notify_dialog_find(int did, sipua_notify** subscription_out, sipua_dialog** dialog_out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int _sipua_insubscription_transaction_find(int tid, sipua_notify** subscription_out, sipua_dialog** dialog_out,
                                           osip_transaction_t** transaction_out) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Newest SUBSCRIBE in the dialog's inc_trs, else inc_tr.
osip_transaction_t* sipua_find_last_inc_subscribe(sipua_notify* subscription, sipua_dialog* dialog);
// Newest NOTIFY in the dialog's out_trs, null without dialog or NOTIFY.
osip_transaction_t* sipua_find_last_out_notify(sipua_notify* subscription, sipua_dialog* dialog);
// `expires_at` = now + the request's Expires (600 without, at most 3600): SIPUA_OK, SIPUA_UNDEFINED_ERROR.
int _sipua_notify_set_refresh_interval(sipua_notify* subscription, osip_message_t* subscribe);
// Seconds left before `expires_at`, 0 once passed.
long seconds_left(const sipua_notify* subscription, time_t now);
// Expires with the seconds left on a 2xx: SIPUA_OK or SIPUA_NOMEM.
int _sipua_notify_add_expires_in_2XX_for_subscribe(sipua_notify* subscription, osip_message_t* answer);

// Default answers to the subscription's last SUBSCRIBE: 101 to 299 (a dialog made when there is none), and 300 and
// above. SIPUA_OK, SIPUA_NOTFOUND, or a build error.
int _sipua_insubscription_answer_1xx(sipua_notify* subscription, sipua_dialog* dialog, int status)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int _sipua_insubscription_answer_3456xx(sipua_notify* subscription, sipua_dialog* dialog, int status)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// The Subscription-State value of a NOTIFY for the state and reason, with the seconds left.
std::string subscription_state_value(int state, int reason, long seconds);

// Resends a challenged NOTIFY with credentials (transaction may be null): 0, -2, -6, -5, -4, or an error.
int _sipua_insubscription_send_request_with_credential(sipua_notify* subscription, sipua_dialog* dialog,
                                                       osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The NOTIFY of the "dialog" package listing the calls' dialogs, sent in the subscription's dialog.
int _sipua_insubscription_auto_send_notify(int did, int state, int reason) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The dialog-info document for the entity; every peer text in it is escaped.
std::string dialog_info_document(const char* entity) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
