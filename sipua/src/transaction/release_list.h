// The context's release list: transactions that belong to no record wait there until the release pass frees them.
//
// Lock: held (sipua_quit frees the list after the worker was joined).
#pragma once

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// The one way a transaction leaves its owner: its owner record is freed and the transaction joins the release
// list, where its machine finishes it. When the list cannot grow for want of memory, the transaction is kept on a
// chain that needs none, and the next release pass lists it; it is never lost.
void release_later(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Lists the transactions that waited for memory, as far as it allows again; the release pass calls it.
void list_stranded_transactions() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// True when neither the list nor the chain holds a transaction: the release pass has nothing to wake up for.
bool nothing_to_release() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Frees the release list and the transactions that waited for memory (sipua_quit).
void free_release_list() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
