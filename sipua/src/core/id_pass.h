// The id pass: numbers new calls, dialogs and subscriptions both ways from one shared counter.
//
// The pass looks only at records that may need it, never at every record: new calls and subscriptions lead their
// lists (they are linked first), and the records below are handed to it when they change. A record handed to it
// stays owned by its list; a record being freed is forgotten here first.
//
// Lock: held (the counter, the lists and the records waiting for the pass are the lock's).
#pragma once

#include "core/lock.h"

namespace sipua {

struct sipua_call;
struct sipua_subscribe;
struct sipua_notify;
struct sipua_dialog;
struct jinfo;

// Ids already given are kept; a dialog record without SIP dialog gets -1 (no id).
void sipua_update() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// A dialog record was linked into this call or subscription: the next pass numbers it.
void await_id_pass(sipua_call* call) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void await_id_pass(sipua_subscribe* subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void await_id_pass(sipua_notify* subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The same for the call or subscription the owner record names.
void await_id_pass(const jinfo* owner) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The dialog record lost its SIP dialog: the next pass takes its id.
void await_id_pass(sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// The record is being freed: its id may be given again once the counter has wrapped, and no pass looks at it.
void forget_ids(const sipua_call* call) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void forget_ids(const sipua_subscribe* subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void forget_ids(const sipua_notify* subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void forget_ids(const sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
