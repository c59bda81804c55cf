// Creating, finding and freeing transactions.
#include "common/osip_list_range.h"
#include "core/sipua_internal.h"
#include "transaction/transaction_append.h"
#include "transaction/transaction_index.h"
#include "transaction/transaction_lists.h"

namespace sipua {

// On failure nothing is indexed and the error is passed on. On success the transaction is indexed
// at once, which also tracks its timers and queues it for the next machine run.
int _sipua_transaction_init(osip_transaction_t** out, osip_fsm_type_t kind, osip_t* osip, osip_message_t* message) {
  int result = init_transaction_appended(out, kind, osip, message);
  if (result != 0) return result;
  index_transaction(*out);
  // The lookup fills the transaction's own record in place, which libosip2 has just cleared: no second record of
  // some 15 KB to clear and copy for every transaction.
  _sipua_srv_lookup(*out, message, &(*out)->record);
  return SIPUA_OK;
}

int sipua_transaction_find(int tid, osip_transaction_t** out) {
  *out = nullptr;
  // Only the release list is searched, so a transaction still held by a call or subscription is
  // not found here.
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(&sipua_ctx.transactions)) {
    if (transaction->transactionid == tid) {
      *out = transaction;
      return SIPUA_OK;
    }
  }
  return SIPUA_NOTFOUND;
}

int remove_transaction(osip_transaction_t* transaction) {
  // Done on each call, even when the transaction left libosip2's lists earlier: an event added
  // since may have put it back in with_work, where its pointer must not outlive it.
  unindex_transaction(transaction);
  if (!leave_transaction_lists(transaction)) return OSIP_UNDEFINED_ERROR;
  return osip_remove_transaction(sipua_ctx.fixed.osip, transaction);
}

// Stricter than transaction_finished: a completed transaction does not count, and null is not
// accepted.
bool transaction_terminated(const osip_transaction_t* transaction) {
  return transaction->state == ICT_TERMINATED || transaction->state == IST_TERMINATED ||
         transaction->state == NICT_TERMINATED || transaction->state == NIST_TERMINATED;
}

void sipua_kill_transaction(osip_list_t* transactions) {
  if (!osip_list_eol(transactions, 0))
    SIPUA_TRACE(trace_error, "module sfp: _osip_kill_transaction transaction should be released by modules!\n");
  while (!osip_list_eol(transactions, 0)) {
    auto* transaction = static_cast<osip_transaction_t*>(osip_list_get(transactions, 0));
    // Taken off before it is freed, so the list never holds a dangling pointer.
    osip_list_remove(transactions, 0);
    free_transaction(transaction);
  }
}

}  // namespace sipua
