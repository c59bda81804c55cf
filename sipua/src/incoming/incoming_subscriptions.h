// The dispatcher's subscription steps: requests inside subscription dialogs, early NOTIFYs, new watchers.
//
// Lock: held; the worker thread, inside the incoming-message handler's lock. Every function that receives an osip
// event takes it over (it is queued on the request's transaction, which then owns it).
#pragma once

#include "core/lock.h"
#include "core/osip.h"
#include "notify/notify.h"
#include "subscribe/subscribe.h"

namespace sipua {

// A request outside call dialogs: true when it belongs to the subscriptions (in their dialogs, any NOTIFY, a new
// SUBSCRIBE) and was handled; false leaves it to the dispatcher.
bool sipua_process_subscription_request(osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// True when the request stands in the dialog of a subscription, either way.
bool in_subscription_dialog(osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_process_new_subscribe(osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// A watcher's refreshing SUBSCRIBE: its expiry anew, terminated when no time is left; the application answers.
void sipua_process_subscribe_within_call(sipua_notify* subscription, sipua_dialog* dialog,
                                         osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// A NOTIFY of an own subscription: 400 without Subscription-State, else 200; a terminating one ends the
// subscription.
void sipua_process_notify_within_dialog(sipua_subscribe* subscription, sipua_dialog* dialog,
                                        osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Whether a NOTIFY of no known dialog answers the subscription's SUBSCRIBE: SIPUA_OK, SIPUA_UNDEFINED_ERROR (not
// this one), SIPUA_BADPARAMETER, SIPUA_SYNTAXERROR (missing CSeq method, To or tags), SIPUA_NOTFOUND.
int sipua_match_notify_for_subscribe(sipua_subscribe* subscription, osip_message_t* notify);

// True once the transaction's terminating NOTIFY was already reported to the application as a subscription event.
bool reported_as_subscription_notify(osip_transaction_t* transaction);

}  // namespace sipua
