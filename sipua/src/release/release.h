// The release passes of the execute step: finished calls, dialogs, registrations, publications, subscriptions and
// transactions go on fixed timers.
//
// Lock: held; the worker thread, after the machines ran.
#pragma once

#include "call/call.h"
#include "core/lock.h"

namespace sipua {

// The passes over calls, registrations, publications and subscriptions both ways, in order, after the machines ran.
// The call pass walks every call when `every_call`, else only the calls whose machines ran since it last looked.
void sipua_release_passes(bool every_call) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// True while records exist that those passes release after a time without any message: un-registrations,
// publications and subscriptions both ways (calls have their own walk).
bool records_released_in_time() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Every call; what its conditions of time (the ages of its transactions) release only this walk finds.
void sipua_release_terminated_calls() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The same for the calls whose machines ran since the last call pass (calls_to_look_at.h) and no other.
void release_looked_at_calls() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_release_terminated_registrations() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Outgoing subscriptions never confirmed 64 s after their SUBSCRIBE leave, at most one per pass.
void sipua_release_terminated_subscriptions() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Watchers leave 32 s after their time ran out.
void sipua_release_terminated_in_subscriptions() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// At most one finished transaction each way of a subscription dialog leaves per pass: SIPUA_OK, or
// SIPUA_UNDEFINED_ERROR without dialog.
int sipua_release_finished_transactions_for_subscription(sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Steps of the call pass for one call and dialog: SIPUA_OK when the step applied (for the first: work is still
// pending), SIPUA_UNDEFINED_ERROR otherwise.
int sipua_pendingosip_transaction_exist(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int sipua_release_finished_transactions(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int sipua_release_finished_calls(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int sipua_release_aborted_calls(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Unlinks and frees the call after reporting SIPUA_CALL_RELEASED (dialog may be null).
void __sipua_release_call(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Frees the transactions of the release list that are terminated or older than 180 s. The list holds every
// transaction outside dialogs, so the worker walks it on its own schedule, not on every step.
void sipua_release_waiting_transactions() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
