// Events about the stack's records: calls, registrations and subscriptions both ways.
//
// Lock: held. A built event is the caller's until it is queued (sipua_event_add takes it over).
#pragma once

#include "call/call.h"
#include "core/lock.h"
#include "notify/notify.h"
#include "register/registration.h"
#include "sipua/sipua.h"
#include "subscribe/subscribe.h"

namespace sipua {

// Null when out of memory or without a call; dialog and transaction may be null.
sipua_event* sipua_event_init_for_call(int type, sipua_call* call, sipua_dialog* dialog,
                                       osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Carries the registration's rid and the transaction's messages, never its tid. Null without a registration.
sipua_event* sipua_event_init_for_reg(int type, sipua_reg* registration, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// With the subscription's id, state and reason; null without a subscription. Dialog and transaction may be null.
sipua_event* sipua_event_init_for_subscribe(int type, sipua_subscribe* subscription, sipua_dialog* dialog,
                                            osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
sipua_event* sipua_event_init_for_notify(int type, sipua_notify* subscription, sipua_dialog* dialog,
                                         osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int report_subscribe_event(int type, sipua_subscribe* subscription, sipua_dialog* dialog,
                           osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int report_notify_event(int type, sipua_notify* subscription, sipua_dialog* dialog, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Builds a call event and queues it; 0 when nothing could be built.
int report_call_event(int type, sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
