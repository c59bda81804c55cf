// New transactions join libosip2's lists in constant time, and leave them without a walk when they already left.
//
// libosip2 appends each new transaction at the tail of its list by walking every live one (all those of the last
// 32 s under load). The stack remembers each list's tail node and links the new node there itself, keeping
// libosip2's oldest-first order, on which its removal (from the head) stays short. Lock: held. The lists stay
// libosip2's; only the stack creates (_sipua_transaction_init) and removes (remove_transaction) their
// entries, which is what keeps the remembered tails valid.
#pragma once

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// osip_transaction_init, with the new transaction appended to its list without the walk. Its result unchanged.
int init_transaction_appended(osip_transaction_t** out, osip_fsm_type_t kind, osip_t* osip, osip_message_t* message)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Called before a transaction leaves libosip2's lists: false when it left them before (the kill callback takes it
// off and its release later again), else a tail node that goes with it is forgotten. libosip2 would look for a
// transaction that left by walking every live one of its kind and find nothing.
bool leave_transaction_lists(const osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Forgets every tail and member (sipua_quit: the lists go with libosip2, and a new stack may get the same addresses).
void forget_transaction_lists() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
