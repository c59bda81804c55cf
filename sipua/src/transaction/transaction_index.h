// The stack's own index of its live transactions by branch, and the transactions whose machines have events to run.
//
// libosip2 keeps its transactions in plain lists and matches a received message by comparing it with every one of
// them; the index finds the transaction at once. libosip2's machines still run every transaction: the index only
// says which one a message belongs to and which machines have work. All of it expects the global lock held; the
// transactions stay owned where they are (a call, a dialog, the release list).
#pragma once

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// Adds a transaction just made on libosip2's lists (by _sipua_transaction_init). Its first event runs in the next
// machine pass.
void index_transaction(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Takes it out when it leaves libosip2's lists; no later pass runs it.
void unindex_transaction(const osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Hands a received message's event to its transaction (the transaction's queue takes the event over): 0 done,
// SIPUA_NOTFOUND when none of the indexed transactions is its own, SIPUA_UNDEFINED_ERROR when the message carries no
// branch the index can use (libosip2's own match must decide).
int add_event_to_indexed(osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Queues an event on a transaction and has its machine run it in the next step (libosip2 takes the event over).
int transaction_add_event(osip_transaction_t* transaction, osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Has the transaction's machine run its queued events in the next machine pass.
void give_machine_work(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Runs the queued events of every transaction that was given one since the last run; each one's timers are read
// again after its run, and its call is looked at in the next call pass (calls_to_look_at.h).
void run_machines_with_work() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// True when a machine ran since the last call (a new timer may be due soon).
bool take_machines_ran() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Empties the index (sipua_quit, once every transaction is freed).
void clear_transaction_index() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
