// Helpers over the transaction lists of dialogs and of the context's release list.
//
// Lock: held. The lists own their transactions.
#pragma once

#include <ctime>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// The newest transaction of the method in a newest-first list, or null.
osip_transaction_t* newest_with_method(osip_list_t* transactions, const char* method);
// Takes the transaction out of the list when it is there: true when it was.
bool remove_from_list(osip_list_t* transactions, const osip_transaction_t* transaction);
// Frees it now with its owner record and queued events, off the transaction layer; it must be on no list.
void free_transaction(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Every transaction on libosip2's four lists, and the finished answers that stand for finished ones.
int live_transaction_count() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Whole seconds since the transaction was created.
time_t transaction_age(const osip_transaction_t* transaction, time_t now);

}  // namespace sipua
